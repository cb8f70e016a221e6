// The automation value: one type that carries every value a late-bound call passes or returns, with the
// coercions automation clients expect of it (halves rounded to even, overflow, type mismatch, invalid use
// of Null). Dates are day serials (day 0 = 30 December 1899, the fraction is the time of day).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "automation/dayserial.h"
#include "utf8/characters.h"

namespace automation {

class Dispatch;
// An object reference; the object lives while anyone holds it.
using ObjectRef = std::shared_ptr<Dispatch>;

enum class VarType : uint8_t {
    Empty,
    Null,
    Integer,   // 16-bit
    Long,      // 32-bit
    Double,
    Date,
    String,
    Boolean,
    Object,
    Error,     // an error value; the omitted optional argument is one of these
    Array,     // array of variants
    ByteArray,
};

class Variant {
public:
    Variant() = default;  // Empty
    Variant(int16_t v) : type_(VarType::Integer), value_(int64_t{v}) {}
    Variant(int32_t v) : type_(VarType::Long), value_(int64_t{v}) {}
    Variant(double v) : type_(VarType::Double), value_(v) {}
    Variant(bool v) : type_(VarType::Boolean), value_(int64_t{v ? -1 : 0}) {}
    Variant(std::string v) : type_(VarType::String), value_(std::move(v)) {}
    Variant(std::string_view v) : Variant(std::string(v)) {}
    Variant(const char* v) : Variant(std::string(v)) {}
    Variant(ObjectRef v) : type_(VarType::Object), value_(std::move(v)) {}
    Variant(std::vector<Variant> v) : type_(VarType::Array), value_(std::move(v)) {}
    Variant(std::vector<uint8_t> v) : type_(VarType::ByteArray), value_(std::move(v)) {}

    static Variant Null();
    static Variant Date(double daySerial);
    static Variant ErrorValue(int32_t code);
    // The value an omitted optional argument carries.
    static Variant Missing();

    VarType type() const noexcept { return type_; }
    bool IsEmpty() const noexcept { return type_ == VarType::Empty; }
    bool IsNull() const noexcept { return type_ == VarType::Null; }
    bool IsMissing() const noexcept;
    bool IsObject() const noexcept { return type_ == VarType::Object; }
    bool IsText() const noexcept { return type_ == VarType::String; }
    // Integer, Long or Double (the types that count as numbers when stored).
    bool IsNumber() const noexcept;

    // Coercions. Each raises 94 for Null, 13 for a value that cannot become the type, 6 when the value
    // does not fit.
    int16_t ToInt16() const;   // halves to even
    int32_t ToInt32() const;   // halves to even
    double ToDouble() const;
    bool ToBool() const;
    std::string ToString() const;
    double ToDate() const;
    ObjectRef ToObject() const;  // 424 when not an object; null reference for Nothing

    // Direct access to the array kinds (13 when the value is of another kind).
    const std::vector<Variant>& AsArray() const;
    std::vector<Variant>& AsArray();
    const std::vector<uint8_t>& AsBytes() const;
    int32_t ErrorCode() const;

    // The type's name as automation clients see it ("Integer", "String", "Variant()" ...).
    std::string TypeName() const;

    // Same type and same value (objects: same reference).
    friend bool operator==(const Variant& a, const Variant& b);

private:
    VarType type_ = VarType::Empty;
    std::variant<std::monostate, int64_t, double, std::string, ObjectRef, std::vector<Variant>,
                 std::vector<uint8_t>>
        value_;
};

// For diagnostics: the type name and the value ("Long 42", "String \"a\"").
std::ostream& operator<<(std::ostream& out, const Variant& value);

// Text to number the way automation clients read numbers: blanks around, a sign, digits with one decimal
// point, an exponent (E or D), or &H / &O for hexadecimal and octal. nullopt when the text is no number.
std::optional<double> ParseNumber(std::string_view text);
bool IsNumericText(std::string_view text);
// The leading number of a text, as a text box's contents are read: blanks, tabs and line feeds anywhere
// are skipped, the longest start that is a number (in the form above, exponent included) is taken and
// the rest ignored; a text that starts with no number is 0. Too large a number gives an infinity.
double LeadingNumber(std::string_view text);
// Empty, numbers, booleans and numeric texts count as numeric.
bool IsNumeric(const Variant& value);

// Number to text: up to 15 significant digits, no trailing zeros, exponent form for very large or very
// small magnitudes ("1E+20").
std::string FormatNumber(double value);
// A text as an error message names the value it refuses: in quotes, cut after 60 characters (between two
// characters, never inside one) with "..." and how many characters the whole text has.
std::string QuotedText(std::string_view text);
// How many characters a text has, and the byte where it is cut to keep the first `keep` of them: the
// suite's one count (a byte that starts no UTF-8 character is one of its own).
using utf8::CharacterCount;
using utf8::CountCharacters;
// Date serial to text: "M/D/YYYY", with " h:mm:ss AM" when there is a time of day; a serial below one day
// and with a time gives the time alone. A serial that is no date (see IsDate) gives the number's text.
std::string FormatDate(double daySerial);

// Rounding of the integer conversions: halves go to the even neighbour.
double RoundHalfEven(double value);

// Date serials (see dayserial.h for the rule that turns fields into serials and back). A date value holds
// a moment from 1 January 100 0:00:00 to 31 December 9999 23:59:59, to the second: every time of the
// first day kFirstDate, none past the last day kEndOfDates - 1. ToDate refuses anything else with
// overflow (6), as it refuses a number that is no date at all (an infinity, NaN).
constexpr double kFirstDate = static_cast<double>(DayNumber(100, 1, 1));
constexpr double kEndOfDates = static_cast<double>(DayNumber(10000, 1, 1));
bool IsDate(double daySerial);
// The serial of a date (whole days; months and days outside their range carry over) and the fraction
// of a time of day. Their sum is the serial of a date and time only from 30 December 1899 on: before
// it the time goes the other way (EncodeDate does both).
double DateSerial(int year, int month, int day);
double TimeSerial(int hour, int minute, int second);

} // namespace automation
