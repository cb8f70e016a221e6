// Coercions, number parsing and formatting, and date serials of the automation value.
#include "automation/variant.h"

#include "automation/error.h"

#include <algorithm>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>

namespace automation {

namespace {

// Converts automation values between numbers, texts, truth values and dates, and raises a numbered
// error where no result exists. Texts go through ParseNumber and ParseDateText, which return an
// empty optional instead of raising; the conversion methods try one or both and turn a failure
// into an error. Whole numbers, truth values and error codes share one integer alternative of the
// stored value, and doubles and dates share another, so type_ decides what a value means. A
// missing argument is an Error value with one reserved code.
constexpr int32_t kParamNotFound = static_cast<int32_t>(0x80020004u);

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<double> ParseRadix(std::string_view digits, int radix) {
    // Eight hex digits fill 32 bits exactly, but eleven octal digits can reach 33, which is why
    // the value is tested against 0xFFFFFFFF as well.
    if (digits.empty() || digits.size() > (radix == 16 ? 8u : 11u)) return std::nullopt;
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, radix);
    // The end pointer must reach the last digit, so "12G" is refused rather than read as 12.
    if (ec != std::errc() || p != digits.data() + digits.size() || v > 0xFFFFFFFFull) return std::nullopt;
    // Like the literals: four hex digits or fewer make a 16-bit value, more a 32-bit one; both signed.
    if (radix == 16 && digits.size() <= 4) return static_cast<double>(static_cast<int16_t>(v));
    // Octal goes by value where hex goes by digit count: &O177777 is -1, and so is &HFFFF, but
    // &H0FFFF has five digits and stays 65535.
    if (v <= 0xFFFF && radix == 8) return static_cast<double>(static_cast<int16_t>(v));
    return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(v)));
}

// Converts a double to an integer type after rounding halves to even; 6 when it does not fit, naming the
// value and what fits.
template <class Int>
Int ToIntegral(double d) {
    // Rounding comes before the range test: for 16 bits, 32767.4 becomes 32767 and fits, while
    // 32767.5 becomes 32768 and overflows. 2.5 gives 2 and 3.5 gives 4.
    double r = RoundHalfEven(d);
    constexpr Int low = std::numeric_limits<Int>::min(), high = std::numeric_limits<Int>::max();
    if (std::isnan(r) || r < static_cast<double>(low) || r > static_cast<double>(high))
        RaiseError(kOverflow, {},
                   StandardErrorText(kOverflow) + ": " + FormatNumber(d) + " does not fit " +
                       (sizeof(Int) == 2 ? "a 16-bit" : "a 32-bit") + " whole number (" + std::to_string(low) +
                       " to " + std::to_string(high) + ")");
    // The cast is defined only for values in range, and NaN passes both comparisons above, hence
    // its separate test.
    return static_cast<Int>(r);
}

constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};

// The month must be 1 to 12, as it indexes the table. 1900 has a 28-day February, 2000 a 29-day
// one.
int DaysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

constexpr const char* kOutsideYears = "the calendar's years run from 100 to 9999";

// Digits at the start of `text` (at most `most` of them); false when there are none or more.
bool TakeDigits(std::string_view& text, size_t most, int* value) {
    size_t n = 0;
    int64_t v = 0;
    while (n < text.size() && std::isdigit(static_cast<unsigned char>(text[n]))) {
        // One digit too many fails the whole run instead of leaving the rest for the next step.
        // The text and the value change only on success, and with at most six digits asked for,
        // the number fits an int.
        if (n == most) return false;
        v = v * 10 + (text[n] - '0');
        ++n;
    }
    if (n == 0) return false;
    *value = static_cast<int>(v);
    text.remove_prefix(n);
    return true;
}

bool TakeChar(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

// A date text: "YYYY-MM-DD" or "M/D/YYYY", optionally followed by "hh:mm[:ss]". A text of that form that
// names no day of the calendar (a 30 February, a year 10000) is no date either: `why` says what is wrong
// with it. A text of another form leaves `why` empty.
std::optional<double> ParseDateText(std::string_view text, std::string* why = nullptr) {
    text = Trim(text);
    int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
    std::string_view rest = text;
    // Up to six year digits are taken so that a year such as 10000 is recognised as a date and
    // refused with a reason, not as an unknown form.
    const bool iso = TakeDigits(rest, 6, &y) && TakeChar(rest, '-') && TakeDigits(rest, 2, &m) &&
                     TakeChar(rest, '-') && TakeDigits(rest, 2, &d);
    if (!iso) {
        // The failed first attempt may have consumed text and set a field, as "6/1/2031" sets the
        // year to 6. Reading restarts from the beginning and overwrites all three fields.
        rest = text;
        if (!(TakeDigits(rest, 2, &m) && TakeChar(rest, '/') && TakeDigits(rest, 2, &d) && TakeChar(rest, '/') &&
              TakeDigits(rest, 6, &y)))
            return std::nullopt;
    }
    rest = Trim(rest);
    // The time's half of the day, as dates are shown ("6:30:00 PM"): 12 AM is midnight, 12 PM noon.
    int half = -1;
    if (!rest.empty()) {
        if (!(TakeDigits(rest, 2, &hh) && TakeChar(rest, ':') && TakeDigits(rest, 2, &mm))) return std::nullopt;
        // Seconds are optional, but a second colon must be followed by digits.
        if (TakeChar(rest, ':') && !TakeDigits(rest, 2, &ss)) return std::nullopt;
        rest = Trim(rest);
        if (rest.size() == 2 && std::toupper(static_cast<unsigned char>(rest[1])) == 'M') {
            const char h = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
            if (h == 'A') half = 0;
            if (h == 'P') half = 1;
            if (half >= 0) rest = {};
        }
        // Anything left after the time and its AM or PM makes the text another form, so no reason
        // is given.
        if (!rest.empty()) return std::nullopt;
    }
    // The order of the tests matters: the month is proved valid before DaysInMonth uses it as an
    // index, and the hour is judged as written, before AM or PM shifts it.
    std::string wrong;
    if (y < 100 || y > 9999)
        wrong = kOutsideYears;
    else if (m < 1 || m > 12)
        wrong = "there is no month " + std::to_string(m);
    else if (d < 1 || d > DaysInMonth(y, m))
        wrong = std::string(kMonthNames[m - 1]) + " " + std::to_string(y) + " has " +
                std::to_string(DaysInMonth(y, m)) + " days";
    else if (half >= 0 && (hh < 1 || hh > 12 || mm > 59 || ss > 59))
        wrong = "a time with AM or PM runs from 12:00:00 to 11:59:59";
    else if (hh > 23 || mm > 59 || ss > 59)
        wrong = "a time of day runs from 0:00:00 to 23:59:59";
    // 12 AM becomes 0, 12 PM becomes 12 and 6 PM becomes 18, because the remainder by 12 turns a
    // written 12 into 0 first.
    if (half >= 0) hh = hh % 12 + 12 * half;
    if (!wrong.empty()) {
        if (why) *why = wrong;
        return std::nullopt;
    }
    return EncodeDate(y, m, d, hh, mm, ss);
}

// 13 for a text that is no date, saying why; 6 for one of a year outside the calendar, as for a serial
// outside it.
[[noreturn]] void NoDateText(std::string_view text) {
    std::string why;
    // The text is parsed again only to learn the reason, which the first attempt did not ask for.
    ParseDateText(text, &why);
    // The shared constant doubles as a marker: a reason that begins with it selects overflow, and
    // another reason or none selects type mismatch.
    const int32_t number = why.rfind(kOutsideYears, 0) == 0 ? kOverflow : kTypeMismatch;
    RaiseError(number, {},
               StandardErrorText(number) + ": " + QuotedText(text) + " is no date" +
                   (why.empty() ? std::string(" (a date is written 2031-06-01 or 6/1/2031, a time after it as 6:30)")
                                : " (" + why + ")"));
}

// 13 for a text that is no number.
[[noreturn]] void NoNumberText(std::string_view text) {
    RaiseError(kTypeMismatch, {}, StandardErrorText(kTypeMismatch) + ": " + QuotedText(text) + " is no number");
}

} // namespace

Variant Variant::Null() {
    Variant v;
    v.type_ = VarType::Null;
    return v;
}

Variant Variant::Date(double daySerial) {
    // Built as a Double and then retagged, without a range test; a serial outside the calendar is
    // refused only when ToDate reads it.
    Variant v(daySerial);
    v.type_ = VarType::Date;
    return v;
}

Variant Variant::ErrorValue(int32_t code) {
    Variant v;
    v.type_ = VarType::Error;
    v.value_ = int64_t{code};
    return v;
}

Variant Variant::Missing() { return ErrorValue(kParamNotFound); }

bool Variant::IsMissing() const noexcept {
    // The type is tested first because std::get throws when the value holds another alternative.
    return type_ == VarType::Error && std::get<int64_t>(value_) == kParamNotFound;
}

bool Variant::IsNumber() const noexcept {
    return type_ == VarType::Integer || type_ == VarType::Long || type_ == VarType::Double;
}

double Variant::ToDouble() const {
    switch (type_) {
    case VarType::Empty: return 0.0;
    case VarType::Null: RaiseError(kInvalidUseOfNull);
    case VarType::Integer:
    case VarType::Long:
    case VarType::Boolean: return static_cast<double>(std::get<int64_t>(value_));
    case VarType::Double:
    case VarType::Date: return std::get<double>(value_);
    case VarType::String: {
        const std::string& text = std::get<std::string>(value_);
        // A text that is no number may still be a date, in which case its day serial is the
        // result.
        if (auto n = ParseNumber(text)) return *n;
        if (auto d = ParseDateText(text)) return *d;
        NoNumberText(text);
    }
    default: RaiseError(kTypeMismatch);
    }
}

int16_t Variant::ToInt16() const {
    if (type_ == VarType::Integer || type_ == VarType::Boolean)
        return static_cast<int16_t>(std::get<int64_t>(value_));
    return ToIntegral<int16_t>(ToDouble());
}

int32_t Variant::ToInt32() const {
    if (type_ == VarType::Integer || type_ == VarType::Long || type_ == VarType::Boolean)
        return static_cast<int32_t>(std::get<int64_t>(value_));
    // Doubles, dates and texts are rounded half to even and range-checked here; Empty gives 0 and
    // Null raises.
    return ToIntegral<int32_t>(ToDouble());
}

bool Variant::ToBool() const {
    switch (type_) {
    case VarType::Empty: return false;
    case VarType::Null: RaiseError(kInvalidUseOfNull);
    case VarType::Integer:
    case VarType::Long:
    case VarType::Boolean: return std::get<int64_t>(value_) != 0;
    case VarType::Double:
    case VarType::Date: return std::get<double>(value_) != 0.0;
    case VarType::String: {
        // Blanks around the text and letter case do not matter. After the two words only a number
        // is tried, so "0" is false and "&H10" true, while an empty text or a date text raises.
        std::string_view t = Trim(std::get<std::string>(value_));
        // The word to compare with must be in lower case, as only the text's letters are folded.
        auto eq = [&](std::string_view w) {
            if (t.size() != w.size()) return false;
            for (size_t i = 0; i < t.size(); ++i)
                if (std::tolower(static_cast<unsigned char>(t[i])) != w[i]) return false;
            return true;
        };
        if (eq("true")) return true;
        if (eq("false")) return false;
        auto n = ParseNumber(t);
        if (!n)
            RaiseError(kTypeMismatch, {},
                       StandardErrorText(kTypeMismatch) + ": " + QuotedText(t) + " is neither True, False nor a number");
        return *n != 0.0;
    }
    default: RaiseError(kTypeMismatch);
    }
}

std::string Variant::ToString() const {
    switch (type_) {
    case VarType::Empty: return {};
    case VarType::Null: RaiseError(kInvalidUseOfNull);
    case VarType::Integer:
    case VarType::Long: return std::to_string(std::get<int64_t>(value_));
    case VarType::Boolean: return std::get<int64_t>(value_) ? "True" : "False";
    case VarType::Double: return FormatNumber(std::get<double>(value_));
    case VarType::Date: return FormatDate(std::get<double>(value_));
    case VarType::String: return std::get<std::string>(value_);
    // Objects, errors and both kinds of array have no text form and raise.
    default: RaiseError(kTypeMismatch);
    }
}

namespace {
// A serial as a date, or overflow naming the value: every date conversion ends here.
double CheckedDate(double serial) {
    // NaN and infinities fail this test too, so a text such as "1e999" ends in overflow and not in
    // a date.
    if (!IsDate(serial))
        RaiseError(kOverflow, {},
                   StandardErrorText(kOverflow) + ": " + FormatNumber(serial) +
                       " is no date (dates run from 1/1/100 12:00:00 AM to 12/31/9999 11:59:59 PM)");
    return serial;
}
} // namespace

double Variant::ToDate() const {
    if (type_ == VarType::String) {
        const auto& s = std::get<std::string>(value_);
        if (auto d = ParseDateText(s)) return CheckedDate(*d);
        if (auto n = ParseNumber(s)) return CheckedDate(*n);
        NoDateText(s);
    }
    if (type_ == VarType::Boolean)
        RaiseError(kTypeMismatch, {}, StandardErrorText(kTypeMismatch) + ": a truth value is no date");
    return CheckedDate(ToDouble());
}

ObjectRef Variant::ToObject() const {
    // Only the type is tested: an Object value whose reference is empty, which TypeName calls
    // "Nothing", is returned as it is.
    if (type_ != VarType::Object) RaiseError(kObjectRequired);
    return std::get<ObjectRef>(value_);
}

const std::vector<Variant>& Variant::AsArray() const {
    if (type_ != VarType::Array) RaiseError(kTypeMismatch);
    return std::get<std::vector<Variant>>(value_);
}

std::vector<Variant>& Variant::AsArray() {
    if (type_ != VarType::Array) RaiseError(kTypeMismatch);
    // The reference leads into this value itself, so changes made through it change the stored
    // array, and it must not be used once the value is assigned anew or destroyed.
    return std::get<std::vector<Variant>>(value_);
}

const std::vector<uint8_t>& Variant::AsBytes() const {
    if (type_ != VarType::ByteArray) RaiseError(kTypeMismatch);
    return std::get<std::vector<uint8_t>>(value_);
}

int32_t Variant::ErrorCode() const {
    if (type_ != VarType::Error) RaiseError(kTypeMismatch);
    return static_cast<int32_t>(std::get<int64_t>(value_));
}

std::string Variant::TypeName() const {
    switch (type_) {
    case VarType::Empty: return "Empty";
    case VarType::Null: return "Null";
    case VarType::Integer: return "Integer";
    case VarType::Long: return "Long";
    case VarType::Double: return "Double";
    case VarType::Date: return "Date";
    case VarType::String: return "String";
    case VarType::Boolean: return "Boolean";
    case VarType::Object: return std::get<ObjectRef>(value_) ? "Object" : "Nothing";
    case VarType::Error: return "Error";
    case VarType::Array: return "Variant()";
    case VarType::ByteArray: return "Byte()";
    }
    return "Unknown";
}

bool operator==(const Variant& a, const Variant& b) {
    // No coercion takes place: an Integer 1 and a Long 1 differ, and a Double NaN does not equal
    // itself. Arrays compare element by element by the same rule.
    return a.type_ == b.type_ && a.value_ == b.value_;
}

std::ostream& operator<<(std::ostream& out, const Variant& value) {
    out << value.TypeName();
    // The text is asked for only where ToString has one, so printing a Null or an Object shows the
    // type name alone instead of raising. Arrays show their size.
    switch (value.type()) {
    case VarType::String: return out << " \"" << value.ToString() << '"';
    case VarType::Integer:
    case VarType::Long:
    case VarType::Double:
    case VarType::Date:
    case VarType::Boolean: return out << ' ' << value.ToString();
    case VarType::Error: return out << ' ' << value.ErrorCode();
    case VarType::Array: return out << '[' << value.AsArray().size() << ']';
    case VarType::ByteArray: return out << '[' << value.AsBytes().size() << ']';
    default: return out;
    }
}

namespace {

// The power of ten of the first significant digit of a well-formed number text ("0.00012" gives -4,
// "12e3" gives 4): what tells a number too small for a double from one too large, whichever way it is
// written. The exponent is taken with saturation, so that any count of its digits is safe.
int64_t DecimalMagnitude(std::string_view number) {
    // Only a lower-case "e" is looked for, which suffices because ParseNumber writes every
    // exponent letter that way.
    const size_t e = number.find('e');
    const std::string_view mantissa = number.substr(0, e);
    int64_t exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view x = number.substr(e + 1);
        const bool negative = !x.empty() && x[0] == '-';
        if (!x.empty() && (x[0] == '-' || x[0] == '+')) x.remove_prefix(1);
        // The cap of 2 to the power 40 lies far beyond a double's range, yet leaves room for the
        // next multiplication by ten within 64 bits.
        for (char c : x) exponent = std::min<int64_t>(exponent * 10 + (c - '0'), int64_t{1} << 40);
        if (negative) exponent = -exponent;
    }
    // Digits before the point put the first digit at their count minus one; each digit passed lowers it.
    const size_t intEnd = std::min(mantissa.find('.'), mantissa.size());
    // For "0.05e-2" the one digit before the point sets the position to 0, two zeros lower it to
    // -2, and the 5 returns -2 plus the exponent -2, so -4. Signs and the point are skipped.
    int64_t position = -1;
    for (size_t i = 0; i < intEnd; ++i) position += std::isdigit(static_cast<unsigned char>(mantissa[i])) ? 1 : 0;
    for (char c : mantissa) {
        if (!std::isdigit(static_cast<unsigned char>(c))) continue;
        if (c != '0') return position + exponent;
        --position;
    }
    // A value far below zero puts a text of nothing but zeros on the "too small" side, whatever
    // its exponent says.
    return std::numeric_limits<int64_t>::min() / 2;  // zero
}

} // namespace

std::optional<double> ParseNumber(std::string_view text) {
    text = Trim(text);
    // A bare "&H" is too short for this branch and fails below for want of digits. A sign before
    // "&" is not accepted.
    if (text.size() > 2 && text[0] == '&') {
        char k = static_cast<char>(std::toupper(static_cast<unsigned char>(text[1])));
        if (k == 'H') return ParseRadix(text.substr(2), 16);
        if (k == 'O') return ParseRadix(text.substr(2), 8);
        return std::nullopt;
    }
    // The number is rebuilt because from_chars takes no leading plus and knows only "e" as
    // exponent letter: "+1D3" becomes "1e3", which is 1000.
    std::string buf;
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') buf += '-';
        ++i;
    }
    size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) buf += text[i++], ++digits;
    if (i < text.size() && text[i] == '.') {
        buf += text[i++];
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) buf += text[i++], ++digits;
    }
    // Digits on both sides of the point count together, so ".5" and "5." are numbers and "." is
    // not.
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
        buf += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) buf += text[i++];
        size_t expDigits = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) buf += text[i++], ++expDigits;
        if (expDigits == 0) return std::nullopt;
    }
    // The whole text must be used up: "12abc" is no number here, whereas LeadingNumber reads 12
    // from it.
    if (i != text.size()) return std::nullopt;
    double v = 0;
    auto [p, ec] = std::from_chars(buf.data(), buf.data() + buf.size(), v);
    // from_chars reports both extremes with this one code and leaves v unchanged, so the magnitude
    // decides: "1e-400" gives 0 and "-1e400" negative infinity.
    if (ec == std::errc::result_out_of_range) {
        // Too small rounds to zero; too large is an infinity that every integer conversion refuses.
        if (DecimalMagnitude(buf) < 0) return 0.0;
        return buf[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (ec != std::errc() || p != buf.data() + buf.size()) return std::nullopt;
    return v;
}

bool IsNumericText(std::string_view text) { return ParseNumber(text).has_value(); }

double LeadingNumber(std::string_view text) {
    // Blanks are dropped everywhere, also between digits: "1 234 kg" becomes "1234kg" and reads as
    // 1234.
    std::string t;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') t += c;
    // Returns the index of the first character that is no digit of the radix, or the starting
    // index when there is none.
    auto digitsFrom = [&t](size_t i, int radix) {
        while (i < t.size()) {
            const int c = std::toupper(static_cast<unsigned char>(t[i]));
            const bool ok = radix == 16 ? std::isxdigit(c) != 0 : radix == 8 ? (c >= '0' && c <= '7') : std::isdigit(c) != 0;
            if (!ok) break;
            ++i;
        }
        return i;
    };
    size_t end = 0;
    if (t.size() > 2 && t[0] == '&') {
        const int k = std::toupper(static_cast<unsigned char>(t[1]));
        if (k == 'H' || k == 'O') end = digitsFrom(2, k == 'H' ? 16 : 8);
        // An end of 2 or less means that no digit followed the prefix, or that the letter was
        // neither H nor O.
        if (end <= 2) return 0;
    } else {
        size_t i = 0;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        const size_t start = i;
        i = digitsFrom(i, 10);
        // Counts digits only, without sign and point, so that "-." gives 0 instead of passing for
        // a number.
        size_t mantissa = i - start;
        if (i < t.size() && t[i] == '.') {
            const size_t after = digitsFrom(i + 1, 10);
            mantissa += after - (i + 1);
            i = after;
        }
        if (mantissa == 0) return 0;
        end = i;
        // An exponent counts only with at least one digit: "2e" is 2.
        if (i < t.size() && (t[i] == 'e' || t[i] == 'E' || t[i] == 'd' || t[i] == 'D')) {
            // The exponent is read ahead with j and k, and end moves only when a digit was found:
            // "2e+5x" stops after the 5, "2e+x" after the 2.
            size_t j = i + 1;
            if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
            const size_t k = digitsFrom(j, 10);
            if (k > j) end = k;
        }
    }
    // The prefix is measured here but valued by ParseNumber, so both read radix digits and
    // exponents alike. A prefix it refuses, such as nine hex digits, gives 0.
    return ParseNumber(std::string_view(t).substr(0, end)).value_or(0.0);
}

bool IsNumeric(const Variant& value) {
    // Empty and truth values count as numeric, dates and Null do not. Nothing raises here, as
    // ToString is asked only of a String.
    switch (value.type()) {
    case VarType::Empty:
    case VarType::Integer:
    case VarType::Long:
    case VarType::Double:
    case VarType::Boolean: return true;
    case VarType::String: return IsNumericText(value.ToString());
    default: return false;
    }
}

std::string QuotedText(std::string_view text) {
    constexpr size_t kShown = 60;
    // The limit is in characters, while cutAt is the position at which the text is cut. A longer
    // text is shown up to there, with its full character count after it.
    const CharacterCount count = CountCharacters(text, kShown);
    if (count.characters <= kShown) return "'" + std::string(text) + "'";
    return "'" + std::string(text.substr(0, count.cutAt)) + "...' (" + std::to_string(count.characters) + " characters)";
}

std::string FormatNumber(double value) {
    // Negative zero also equals 0.0 and is shown without its sign.
    if (value == 0.0) return "0";
    char buf[64];
    // Fifteen significant digits hide binary residue: 0.1 + 0.2 shows as 0.3. From 1E+15 upwards
    // the exponent form is used.
    std::snprintf(buf, sizeof buf, "%.15G", value);
    return buf;
}

double RoundHalfEven(double value) {
    // nearbyint rounds in the current mode; make sure it is the nearest-even mode.
    const int mode = std::fegetround();
    if (mode == FE_TONEAREST) return std::nearbyint(value);
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(value);
    // The rounding mode belongs to the whole thread, so it is put back before returning; otherwise
    // the caller's later arithmetic would round differently.
    std::fesetround(mode);
    return r;
}

double DateSerial(int year, int month, int day) { return static_cast<double>(DayNumber(year, month, day)); }

double TimeSerial(int hour, int minute, int second) {
    // The parts are not range-checked: 6:30:00 is 23400 / 86400, about 0.2708, and 25 hours give
    // more than one day. The double factors keep large parts from overflowing an int.
    return (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

bool IsDate(double daySerial) { return WithinYears(daySerial, 100, 9999); }

std::string FormatDate(double daySerial) {
    // A value that is no date (a damaged stored one) is shown as the number it is, so that a message that
    // names it can still be written.
    if (!IsDate(daySerial)) return FormatNumber(daySerial);
    // The serial is turned into whole seconds once, and both the fields and the choice of parts
    // below come from that number, so they cannot disagree.
    const int64_t at = SerialSeconds(daySerial);
    const CivilTime t = DecodeSeconds(at);
    // The day the serial stands for, not its whole part: -0.25 is 30 December 1899 at 6:00.
    const bool hasDate = at < 0 || at >= kSecondsPerDay;
    const bool hasTime = t.hour || t.minute || t.second;
    char buf[64];
    std::string out;
    // Serial 0 has neither a day of its own nor a time, and is shown as "12/30/1899" rather than
    // as nothing. 0.25 shows only "6:00:00 AM", 1.25 shows "12/31/1899 6:00:00 AM".
    if (hasDate || !hasTime) {
        std::snprintf(buf, sizeof buf, "%d/%d/%d", t.month, t.day, t.year);
        out = buf;
    }
    if (hasTime) {
        // Hours 0 and 12 both show as 12, told apart by AM and PM; 13 shows as 1 PM.
        int h12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
        std::snprintf(buf, sizeof buf, "%s%d:%02d:%02d %s", out.empty() ? "" : " ", h12, t.minute, t.second,
                      t.hour < 12 ? "AM" : "PM");
        out += buf;
    }
    return out;
}

} // namespace automation
