// Values between the driver's forms (the item data buffers) and the server's text forms. Kept on
// its own because every statement path (parameters, procedure outputs, rows) goes through it.
#include "internal.h"
#include "automation/dayserial.h"
#include "utf8/characters.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace datlib {
namespace {

// Server type ids that the driver maps.
constexpr uint32_t kOidBool = 16, kOidBytea = 17, kOidName = 19, kOidInt8 = 20, kOidInt2 = 21, kOidInt4 = 23,
                   kOidText = 25, kOidOid = 26, kOidFloat4 = 700, kOidFloat8 = 701, kOidBpchar = 1042,
                   kOidVarchar = 1043, kOidDate = 1082, kOidTimestamp = 1114, kOidTimestamptz = 1184,
                   kOidNumeric = 1700;

// Text parameters of SQL statements carry no declared length; this is the most they take.
constexpr int32_t kParameterTextLength = 4000;
// The largest item of a 16-bit count and its bytes.
constexpr int64_t kLongestCounted = 32767;

template <typename T>
T load(const Item& item) {
    T v{};
    std::memcpy(&v, item.data.data(), sizeof v);
    return v;
}

template <typename T>
void store(Item& item, T v) {
    std::memcpy(item.data.data(), &v, sizeof v);
}

bool fits(const Item& item, std::size_t bytes) {
    return item.length >= 0 && static_cast<std::size_t>(item.length) >= bytes && item.data.size() >= bytes;
}

// The number of `digits` decimal digits at s (all of them digits), or -1.
int fixedNumber(const char* s, int digits) {
    int v = 0;
    for (int i = 0; i < digits; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// The server's ISO form "yyyy-mm-dd" (read for every date of every row, so without a scanner). A
// year after 9999 comes with five or six digits; the yyyymmdd form holds years up to 214747.
bool parseDate(const char* s, int len, int32_t& yyyymmdd, int& consumed) {
    int digits = 0;
    while (digits < len && digits < 7 && s[digits] >= '0' && s[digits] <= '9') ++digits;
    if (digits < 4 || digits > 6 || len < digits + 6 || s[digits] != '-' || s[digits + 3] != '-') return false;
    const int y = fixedNumber(s, digits), m = fixedNumber(s + digits + 1, 2), d = fixedNumber(s + digits + 4, 2);
    if (y < 0 || m < 0 || d < 0 || y > 214747) return false;
    yyyymmdd = y * 10000 + m * 100 + d;
    consumed = digits + 6;
    return true;
}

// Whether a date or timestamp of the server's text form lies before the common era (it ends in " BC").
bool beforeEra(const char* s, int len) { return len >= 3 && std::memcmp(s + len - 3, " BC", 3) == 0; }

// "hh:mm:ss" after blanks, each part of one or two digits, and the fraction of a second after it:
// `seconds` of the day to the whole second below the time, `up` when the fraction is half a second or
// more, which the day-serial rule rounds up to the next. What follows (a zone) is not read.
bool parseTime(const char* s, int len, int& seconds, bool& up) {
    int i = 0;
    while (i < len && s[i] == ' ') ++i;
    seconds = 0;
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            if (i >= len || s[i] != ':') return false;
            ++i;
        }
        int digits = 0, v = 0;
        while (digits < 2 && i < len && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0'), ++digits;
        if (digits == 0) return false;
        seconds = seconds * 60 + v;
    }
    up = i + 1 < len && s[i] == '.' && s[i + 1] >= '5' && s[i + 1] <= '9';
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool decodeBytea(const char* s, int len, std::string& out) {
    out.clear();
    if (len >= 2 && s[0] == '\\' && s[1] == 'x') {
        if ((len - 2) % 2) return false;
        out.reserve(static_cast<std::size_t>(len - 2) / 2);
        for (int i = 2; i < len; i += 2) {
            int hi = hexValue(s[i]), lo = hexValue(s[i + 1]);
            if (hi < 0 || lo < 0) return false;
            out.push_back(static_cast<char>(hi * 16 + lo));
        }
        return true;
    }
    // Older escape form.
    std::size_t n = 0;
    unsigned char* p = PQunescapeBytea(reinterpret_cast<const unsigned char*>(s), &n);
    if (!p) return false;
    out.assign(reinterpret_cast<char*>(p), n);
    PQfreemem(p);
    return true;
}

// A number of the server's text form, the whole text of it, in the forms C reads whatever locale the
// caller's process runs in (a decimal mark of its own would read "1.5" as 1). A value beyond the type,
// or one that is not 0 but nearer to 0 than the type holds, is no value of it: false, and `why` tells.
template <typename T>
bool parseNumber(const char* s, std::size_t len, T& v, std::string* why = nullptr) {
    const std::from_chars_result r = std::from_chars(s, s + len, v);
    if (r.ec == std::errc::result_out_of_range && why)
        *why = std::string("it lies outside what a ") + (sizeof(T) == 4 ? "float" : "double") +
               " holds (beyond its largest number, or nearer to 0 than its smallest)";
    return r.ec == std::errc() && r.ptr == s + len;
}

bool parseInteger(const char* s, int64_t lo, int64_t hi, int64_t& v) {
    if (std::strcmp(s, "t") == 0) { v = 1; return true; }
    if (std::strcmp(s, "f") == 0) { v = 0; return true; }
    errno = 0;
    char* end = nullptr;
    long long x = std::strtoll(s, &end, 10);
    if (errno || end == s || *end != '\0' || x < lo || x > hi) {
        // numeric values with a fraction: round to the nearest integer
        double d = 0;
        if (!parseNumber(s, std::strlen(s), d) || !std::isfinite(d)) return false;
        d = std::round(d);
        // The limits as doubles: the largest 64-bit integer has none of its own, and its nearest, 2^63,
        // is past it.
        if (d < static_cast<double>(lo) || d >= static_cast<double>(hi) + 1.0) return false;
        x = static_cast<long long>(d);
    }
    v = x;
    return true;
}

}  // namespace

namespace {

// The bytes of the character at `at` of a text that ends at a NUL or at `room` bytes, whichever comes
// first; 0 when the room ends inside it. The continuation bytes are looked at one by one, so a NUL or
// the end of the room stops the reading before anything behind it. A byte that starts no well-formed
// character is one of its own.
std::size_t characterAt(const unsigned char* text, std::size_t at, std::size_t room) {
    const unsigned char lead = text[at];
    const std::size_t len = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    std::size_t k = 1;
    while (k < len && at + k < room && (text[at + k] & 0xC0) == 0x80) ++k;
    if (k < len) return at + k >= room ? 0 : 1;
    return len;
}

// The code point of a character of `length` bytes; a byte that starts no character joins nothing.
char32_t codePointOf(const unsigned char* text, std::size_t length) {
    std::size_t n = 0;
    const char32_t cp = utf8::CodePoint(std::string_view(reinterpret_cast<const char*>(text), length), 0, n);
    return n == length && (n > 1 || cp < 0x80) ? cp : 0;
}

}  // namespace

std::size_t textFit(const unsigned char* text, std::size_t length, std::size_t room, const Connection* conn) {
    // A text that is not UTF-8 (a database's in another encoding) is cut as bytes: stepping back over
    // every byte that merely looks like the middle of a character could leave nothing of it.
    const std::string_view view(reinterpret_cast<const char*>(text), length);
    const std::size_t cut = utf8::CutBefore(view, room);
    if (cut == length || !conn || !conn->characters.pairs()) return cut;
    // Never between a letter and the mark its server keeps with it as one character: before the
    // letter then, and before the first of a run of characters that pair up one with the next (the
    // server may have paired them either way).
    std::size_t between = 0;
    char32_t before = 0;
    for (std::size_t at = 0; at <= cut;) {  // cut < length: a character starts at each place
        const std::size_t n = utf8::SequenceLength(view, at);
        const char32_t cp = codePointOf(text + at, n);
        if (!conn->characters.joins(before, cp)) between = at;
        before = cp;
        at += n;
    }
    return between;
}

std::size_t textChars(const unsigned char* text, std::size_t maxChars, std::size_t room, std::size_t& chars,
                      const Connection* conn) {
    const bool pairs = conn && conn->characters.pairs();
    std::size_t at = 0;
    chars = 0;
    while (chars < maxChars && at < room && text[at] != 0) {
        std::size_t len = characterAt(text, at, room);
        if (len == 0) break;  // a character cut by the end of the room is not taken
        // A mark the server keeps with the letter before it as one character is taken with it, as
        // the driver sends the two.
        if (pairs && len > 1 && at + len < room && text[at + len] != 0) {
            const std::size_t next = at + len, mark = characterAt(text, next, room);
            const char32_t letter = codePointOf(text + at, len);
            // The room ends inside what follows: the letter stays out only when that may be its mark.
            const std::string_view head(reinterpret_cast<const char*>(text) + next, room - next);
            if (mark == 0 && conn->characters.mayJoin(letter, head)) break;
            if (mark > 1 && conn->characters.joins(letter, codePointOf(text + next, mark))) len += mark;
        }
        at += len;
        ++chars;
    }
    return at;
}

std::size_t longestCharacter(const Connection& conn) { return conn.characters.longest(); }

void typeForServer(uint32_t oid, int typmod, bool parameter, Item& item, const std::string& serverEncoding) {
    int32_t& type = item.type;
    int32_t& length = item.length;
    item.chars = 0;
    item.zoned = oid == kOidTimestamptz;
    switch (oid) {
    case kOidBool:
    case kOidInt2: type = kSmallInt; length = 2; return;
    case kOidInt4:
    case kOidOid: type = kInteger; length = 4; return;
    case kOidInt8: type = kBigInt; length = 8; return;
    case kOidFloat4: type = kReal; length = 4; return;
    case kOidFloat8:
    case kOidNumeric: type = kDouble; length = 8; return;
    case kOidDate: type = kDate; length = 4; return;
    case kOidTimestamp:
    case kOidTimestamptz: type = kTimestamp; length = 8; return;
    case kOidBytea: type = kBinaryBlob; length = 4; return;
    case kOidName: {
        // 63 bytes of the server's encoding. An unsized buffer keeps its 64 bytes, as the
        // declaration says; a sized one gets the name whole in UTF-8, of up to three times as many.
        const std::size_t width = parameter ? 1 : ServerText::widestByte(serverEncoding);
        type = kVarChar;
        length = static_cast<int32_t>(63 * width + 1 + 2);
        if (width > 1) item.chars = 63;
        return;
    }
    case kOidBpchar:
    case kOidVarchar:
        if (!parameter && typmod > 4) {
            // char(n) and varchar(n) hold n characters of the server, each of at most
            // as many bytes of UTF-8 as its longest character takes.
            item.chars = typmod - 4;
            const bool counted = oid == kOidVarchar;
            const std::size_t longest = ServerText::longestCharacter(serverEncoding);
            const int64_t bytes = static_cast<int64_t>(std::min<std::size_t>(longest, 8)) * item.chars;
            if (bytes + (counted ? 2 : 0) > kLongestCounted) {
                type = kTextBlob;
                length = 4;
            } else {
                type = counted ? kVarChar : kChar;
                length = static_cast<int32_t>(bytes) + (counted ? 2 : 0);
            }
            return;
        }
        break;
    default: break;
    }
    // Texts of no declared length: a bounded counted text for parameters, a text blob for columns.
    (void)kOidText;
    if (parameter) { type = kVarChar; length = kParameterTextLength + 2; }
    else { type = kTextBlob; length = 4; }
}

int32_t itemToServer(const Item& item, std::optional<std::string>& out, bool& binary) {
    binary = false;
    out.reset();
    if (item.nullable && item.indicator) return kOk;
    char buf[64];
    switch (item.type) {
    case kChar: {
        std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(item.length, 0)), item.data.size());
        const char* p = reinterpret_cast<const char*>(item.data.data());
        out = std::string(p, strnlen(p, n));
        return kOk;
    }
    case kVarChar:
    case kVarBinary: {
        if (!fits(item, 2)) return kErrType;
        int32_t count = load<int16_t>(item);
        if (count < 0 || count > item.length - 2 || static_cast<std::size_t>(count) + 2 > item.data.size()) return kErrType;
        out = std::string(reinterpret_cast<const char*>(item.data.data()) + 2, static_cast<std::size_t>(count));
        binary = item.type == kVarBinary;
        return kOk;
    }
    case kLongVarChar: {
        if (!fits(item, 4)) return kErrType;
        const int32_t count = load<int32_t>(item);
        if (count < 0 || count > item.length - 4 || static_cast<std::size_t>(count) + 4 > item.data.size()) return kErrType;
        out = std::string(reinterpret_cast<const char*>(item.data.data()) + 4, static_cast<std::size_t>(count));
        return kOk;
    }
    case kBinary: {
        std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(item.length, 0)), item.data.size());
        out = std::string(reinterpret_cast<const char*>(item.data.data()), n);
        binary = true;
        return kOk;
    }
    case kSmallInt:
        if (!fits(item, 2)) return kErrType;
        out = std::to_string(load<int16_t>(item));
        return kOk;
    case kInteger:
        if (!fits(item, 4)) return kErrType;
        out = std::to_string(load<int32_t>(item));
        return kOk;
    case kBigInt:
        if (!fits(item, 8)) return kErrType;
        out = std::to_string(load<int64_t>(item));
        return kOk;
    // The shortest text that reads back as the same value, in the form C writes whatever locale the
    // caller's process runs in: a numeric parameter stores what the caller's number says (0.1, not
    // 0.10000000000000001), a floating-point one the very value.
    case kReal:
    case kDouble: {
        if (!fits(item, item.type == kReal ? 4 : 8)) return kErrType;
        const std::to_chars_result r = item.type == kReal ? std::to_chars(buf, buf + sizeof buf, load<float>(item))
                                                          : std::to_chars(buf, buf + sizeof buf, load<double>(item));
        if (r.ec != std::errc()) return kErrType;
        out = std::string(buf, r.ptr);
        return kOk;
    }
    case kDate:
    case kTimestamp: {
        if (!fits(item, item.type == kDate ? 4 : 8)) return kErrType;
        int32_t date = load<int32_t>(item);
        int y = date / 10000, m = date / 100 % 100, d = date % 100;
        if (date < 0) return kErrType;
        if (item.type == kDate) {
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
        } else {
            int32_t time;
            std::memcpy(&time, item.data.data() + 4, 4);
            if (time < 0) return kErrType;
            int hh = time / 10000000, mm = time / 100000 % 100, ss = time / 1000 % 100;
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, hh, mm, ss);
        }
        out = buf;
        return kOk;
    }
    default:
        return kErrType;
    }
}

namespace {

bool textItem(const Item& item) {
    return item.type == kChar || item.type == kVarChar || item.type == kLongVarChar || item.type == kTextBlob;
}

}  // namespace

std::string notText(const Statement& stmt, const Item& item, const char* value, int length) {
    if (!stmt.conn || !stmt.conn->codec.converts() || !textItem(item)) return {};
    return stmt.conn->codec.unreadable(std::string_view(value, static_cast<std::size_t>(std::max(length, 0))));
}

int32_t serverToItem(const char* text, int length, bool isNull, Item& item, Statement& stmt) {
    stmt.refusedWhy.clear();
    if (item.data.size() < static_cast<std::size_t>(std::max(item.length, 0))) item.data.resize(static_cast<std::size_t>(item.length));
    if (isNull) {
        item.indicator = 1;
        return kOk;
    }
    item.indicator = 0;
    item.cut = false;
    // A text of a server of another encoding reaches the caller as UTF-8, or not at all (see
    // Connection::codec).
    std::string converted;
    if (stmt.conn && stmt.conn->codec.converts() && textItem(item)) {
        std::size_t at = 0;
        if (!stmt.conn->codec.toUtf8(std::string_view(text, static_cast<std::size_t>(std::max(length, 0))), converted, at))
            return kErrType;
        text = converted.c_str();
        length = static_cast<int>(converted.size());
    }
    int64_t v = 0;
    switch (item.type) {
    case kChar: {
        // A fixed text longer than its length keeps what fits; blanks beyond it are only padding.
        std::size_t n = static_cast<std::size_t>(std::max(item.length, 0));
        const auto len = static_cast<std::size_t>(std::max(length, 0));
        const std::size_t kept = textFit(reinterpret_cast<const unsigned char*>(text), len, n, stmt.conn);
        std::memset(item.data.data(), ' ', n);
        std::memcpy(item.data.data(), text, kept);
        item.given = kept;
        for (std::size_t i = kept; i < len && !item.cut; ++i) item.cut = text[i] != ' ';
        return kOk;
    }
    case kVarChar: {
        if (!fits(item, 2)) return kErrType;
        const auto len = static_cast<std::size_t>(std::max(length, 0));
        const std::size_t count =
            textFit(reinterpret_cast<const unsigned char*>(text), len, static_cast<std::size_t>(item.length - 2), stmt.conn);
        item.cut = count < len;
        store<int16_t>(item, static_cast<int16_t>(count));
        std::memcpy(item.data.data() + 2, text, count);
        return kOk;
    }
    case kBinary:
    case kVarBinary: {
        std::string bytes;
        if (!decodeBytea(text, length, bytes)) return kErrType;
        if (item.type == kBinary) {
            std::size_t n = static_cast<std::size_t>(std::max(item.length, 0));
            std::memset(item.data.data(), 0, n);
            std::memcpy(item.data.data(), bytes.data(), std::min(n, bytes.size()));
            item.cut = bytes.size() > n;
        } else {
            if (!fits(item, 2)) return kErrType;
            std::size_t count = std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(item.length - 2));
            item.cut = count < bytes.size();
            store<int16_t>(item, static_cast<int16_t>(count));
            std::memcpy(item.data.data() + 2, bytes.data(), count);
        }
        return kOk;
    }
    case kSmallInt:
        if (!fits(item, 2) || !parseInteger(text, INT16_MIN, INT16_MAX, v)) return kErrType;
        store<int16_t>(item, static_cast<int16_t>(v));
        return kOk;
    case kInteger:
        if (!fits(item, 4) || !parseInteger(text, INT32_MIN, INT32_MAX, v)) return kErrType;
        store<int32_t>(item, static_cast<int32_t>(v));
        return kOk;
    case kBigInt:
        if (!fits(item, 8) || !parseInteger(text, INT64_MIN, INT64_MAX, v)) return kErrType;
        store<int64_t>(item, v);
        return kOk;
    case kReal:
    case kDouble: {
        // A float4 is read as a float: read through a double and narrowed, its shortest text may give
        // the float next to it.
        const auto len = static_cast<std::size_t>(std::max(length, 0));
        const bool truth = std::strcmp(text, "t") == 0, untruth = std::strcmp(text, "f") == 0;
        if (item.type == kReal) {
            float f = truth ? 1.0f : 0.0f;
            if (!fits(item, 4) || (!truth && !untruth && !parseNumber(text, len, f, &stmt.refusedWhy))) return kErrType;
            store<float>(item, f);
        } else {
            double d = truth ? 1.0 : 0.0;
            if (!fits(item, 8) || (!truth && !untruth && !parseNumber(text, len, d, &stmt.refusedWhy))) return kErrType;
            store<double>(item, d);
        }
        return kOk;
    }
    case kDate:
    case kTimestamp: {
        int32_t date = 0;
        int used = 0;
        if (beforeEra(text, length)) {
            stmt.refusedWhy = "a date before the year 1, which the driver's dates do not hold";
            return kErrType;
        }
        if (!parseDate(text, length, date, used)) return kErrType;
        if (item.type == kDate) {
            if (!fits(item, 4)) return kErrType;
            store<int32_t>(item, date);
            return kOk;
        }
        if (!fits(item, 8)) return kErrType;
        int seconds = 0;
        bool up = false;
        if (used < length) {
            if (!parseTime(text + used, length - used, seconds, up)) return kErrType;
        }
        // A time with zone is a time of day of the session's zone. Where the zone's clocks go back, a
        // time of day in between is said twice, and names no one moment: written back it would be
        // stored as the other. Such a time is refused, as is one that the rounding below takes into
        // such an hour (its moment and that time of day are an hour or so apart).
        if (item.zoned) {
            const int year = date / 10000;
            const int64_t wall = (automation::DayNumber(year, date / 100 % 100, date % 100) - automation::DayNumber(1970, 1, 1)) *
                                     automation::kSecondsPerDay + seconds;
            const std::optional<bool> below = stmt.conn ? stmt.conn->saidTwice(stmt.zone, year, wall) : std::nullopt;
            const std::optional<bool> above = up && below ? stmt.conn->saidTwice(stmt.zone, year, wall + 1) : below;
            if (!below || !above) {
                stmt.refusedWhy = "where the clocks of the time zone " + stmt.zone + " go back in its year is not known";
                return kErrType;
            }
            if (*below || *above) {
                stmt.refusedWhy = "the time zone " + stmt.zone + " says that time of day twice (its clocks go back over " +
                                  "it), so it names no one moment";
                return kErrType;
            }
        }
        // To the nearest second, as a day serial holds it; a time that rounds up to a whole day is hour
        // 24 of its date.
        seconds += up ? 1 : 0;
        const int32_t time = seconds / 3600 * 10000000 + seconds / 60 % 60 * 100000 + seconds % 60 * 1000;
        store<int32_t>(item, date);
        std::memcpy(item.data.data() + 4, &time, 4);
        return kOk;
    }
    case kTextBlob:
    case kBinaryBlob: {
        if (!fits(item, 4)) return kErrType;
        Blob b;
        b.stmt = &stmt;
        b.text = item.type == kTextBlob;
        if (b.text) b.bytes.assign(text, static_cast<std::size_t>(length));
        else if (!decodeBytea(text, length, b.bytes)) return kErrType;
        stmt.values.push_back(std::move(b));
        store<uint32_t>(item, static_cast<uint32_t>(stmt.values.size()));
        return kOk;
    }
    default:
        return kErrType;
    }
}

}  // namespace datlib
