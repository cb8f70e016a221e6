// The PDF token writer. Tokens are appended straight into the buffer: a page of text is tens of thousands
// of numbers and strings, so no token builds a string of its own on the way.
#include "pdfservices/PDFPrimitive.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "pdfservices/SvsMessage.h"
#include "talsp/errors.h"

namespace {
size_t lengthOf(const char* text, size_t len) { return text ? (len ? len : std::strlen(text)) : 0; }

// What a byte becomes in a name: 1 when it must be written as #xx.
constexpr auto kNameEscape = [] {
    std::array<char, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = c < 0x21 || c > 0x7E || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' ||
               c == '{' || c == '}' || c == '/' || c == '%' || c == '#';
    return t;
}();

// What a byte becomes in a literal string: 0 when it stands for itself, else the character after the
// backslash, or 'o' for a three-digit octal escape.
constexpr auto kStringEscape = [] {
    std::array<char, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = c < 0x20 || c >= 0x7F ? 'o' : 0;
    t['('] = '(';
    t[')'] = ')';
    t['\\'] = '\\';
    t['\n'] = 'n';
    t['\r'] = 'r';
    t['\t'] = 't';
    t['\b'] = 'b';
    t['\f'] = 'f';
    return t;
}();

const char kHex[] = "0123456789ABCDEF";

void appendEscapedName(std::string& out, const char* name, size_t len) {
    size_t run = 0;  // start of the bytes not yet appended that need no escape
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (!kNameEscape[c]) continue;
        out.append(name + run, i - run);
        run = i + 1;
        char e[3] = {'#', kHex[c >> 4], kHex[c & 15]};
        out.append(e, 3);
    }
    out.append(name + run, len - run);
}

// True when any of the eight bytes of w needs an escape in a literal string (below 0x20, 0x7F and above,
// "(", ")", "\\"): text is mostly plain, so it is looked at a block of bytes at a time.
[[maybe_unused]] inline bool anyToEscape(uint64_t w) {
    constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    auto hasByte = [](uint64_t x, uint64_t b) {
        uint64_t y = x ^ (ones * b);
        return (y - ones) & ~y & highs;
    };
    uint64_t below = (w - ones * 0x20) & ~w & highs;
    return (below | (w & highs) | hasByte(w, 0x7F) | hasByte(w, '(') | hasByte(w, ')') | hasByte(w, '\\')) != 0;
}

#ifdef __SSE2__
constexpr size_t kBlock = 16;
// The same for the sixteen bytes at p.
inline bool blockToEscape(const char* p) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Below 0x20 and 0x80 and above are the bytes below 0x20 as signed bytes; "(" and ")" differ in the
    // lowest bit only.
    __m128i control = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
    __m128i del = _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F));
    __m128i paren = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(1)), _mm_set1_epi8(')'));
    __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
    return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(control, del), _mm_or_si128(paren, backslash))) != 0;
}
#else
constexpr size_t kBlock = 8;
inline bool blockToEscape(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return anyToEscape(w);
}
#endif

// The escaped bytes of a literal string's body, written at out, which has room for 4 * len bytes (every
// byte an octal escape); returns the end. Plain blocks are copied whole; a block with a byte to escape is
// written byte by byte.
char* writeEscaped(char* out, const char* text, size_t len) {
    size_t i = 0;
    while (i < len) {
        for (; i + kBlock <= len; i += kBlock) {
            if (blockToEscape(text + i)) break;
            std::memcpy(out, text + i, kBlock);
            out += kBlock;
        }
        size_t rest = len - i;
        if (rest < kBlock && rest && len >= kBlock && !blockToEscape(text + len - kBlock)) {
            // The short end is plain and so are the bytes of the last block before it, which were written
            // one for one: the whole last block is written again over them.
            std::memcpy(out + rest - kBlock, text + len - kBlock, kBlock);
            return out + rest;
        }
        size_t stop = std::min(len, i + kBlock);
        for (; i < stop; ++i) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            char e = kStringEscape[c];
            if (!e) {
                *out++ = static_cast<char>(c);
            } else if (e != 'o') {
                out[0] = '\\';
                out[1] = e;
                out += 2;
            } else {
                out[0] = '\\';
                out[1] = static_cast<char>('0' + (c >> 6));
                out[2] = static_cast<char>('0' + ((c >> 3) & 7));
                out[3] = static_cast<char>('0' + (c & 7));
                out += 4;
            }
        }
    }
    return out;
}

// "00" to "99", for two digits at a time.
constexpr auto kDigitPairs = [] {
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[size_t(2 * i)] = static_cast<char>('0' + i / 10);
        t[size_t(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return t;
}();

// Decimal digits of v, most significant first, into the end of buf; returns where they start.
char* digitsOf(uint64_t v, char* end) {
    char* p = end;
    while (v >= 100) {
        p -= 2;
        std::memcpy(p, &kDigitPairs[size_t(2 * (v % 100))], 2);
        v /= 100;
    }
    if (v >= 10) {
        p -= 2;
        std::memcpy(p, &kDigitPairs[size_t(2 * v)], 2);
    } else {
        *--p = static_cast<char>('0' + v);
    }
    return p;
}

// The fraction of every thousandth as written with three decimals: "." and its digits without trailing
// zeros (empty for none). Three decimals are what nearly every number of a page has.
struct Thousandths {
    std::array<std::array<char, 4>, 1000> text{};
    std::array<uint8_t, 1000> length{};
};
constexpr Thousandths kThousandths = [] {
    Thousandths t;
    for (int f = 1; f < 1000; ++f) {
        char d[3] = {static_cast<char>('0' + f / 100), static_cast<char>('0' + f / 10 % 10), static_cast<char>('0' + f % 10)};
        t.text[size_t(f)] = {'.', d[0], d[1], d[2]};
        t.length[size_t(f)] = static_cast<uint8_t>(f % 10 ? 4 : f % 100 ? 3 : 2);
    }
    return t;
}();

constexpr double kPow10[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
constexpr uint64_t kPow10i[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// The C library's "%.*f" with trailing zeros (and a trailing point) removed and "-0" written as "0",
// written at out; returns the end.
char* writeRealSlow(char* out, double value, int decimals) {
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string_view s(buf, n > 0 ? static_cast<size_t>(n) : 0);
    if (s.find('.') != std::string_view::npos) {
        while (!s.empty() && s.back() == '0') s.remove_suffix(1);
        if (!s.empty() && s.back() == '.') s.remove_suffix(1);
    }
    if (s == "-0") s = "0";
    std::memcpy(out, s.data(), s.size());
    return out + s.size();
}

// The digits of n / 10^D with D decimals, trailing zeros and point left out; D fixed, so that the
// divisions are multiplications.
template <int D>
char* fixedDigits(uint64_t n, char* end) {
    constexpr uint64_t scale = kPow10i[D];
    char* p = end;
    uint64_t fraction = n % scale;
    if (fraction) {
        int width = D;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --width;
        }
        char* start = digitsOf(fraction, end);
        while (end - start < width) *--start = '0';
        p = start;
        *--p = '.';
    }
    return digitsOf(n / scale, p);
}

// The room writeReal needs at out: the longest number it writes (sign, digits, point, decimals, blank)
// is far shorter, but its copies are of this fixed size.
constexpr size_t kRealRoom = 32;

// The decimal digits of v < 100000 at out; returns the end.
inline char* writeSmall(char* out, uint32_t v) {
    auto pair = [](char* at, uint32_t two) { std::memcpy(at, &kDigitPairs[size_t(2 * two)], 2); };
    if (v < 10) {
        *out = static_cast<char>('0' + v);
        return out + 1;
    }
    if (v < 100) {
        pair(out, v);
        return out + 2;
    }
    if (v < 1000) {
        *out = static_cast<char>('0' + v / 100);
        pair(out + 1, v % 100);
        return out + 3;
    }
    if (v < 10000) {
        pair(out, v / 100);
        pair(out + 2, v % 100);
        return out + 4;
    }
    *out = static_cast<char>('0' + v / 10000);
    pair(out + 1, v / 100 % 100);
    pair(out + 3, v % 100);
    return out + 5;
}

// writeReal with three decimals, what nearly every number of a page has: written forward at out (which
// has kRealRoom bytes), the whole part at most five digits, the fraction's text looked up.
inline char* writeReal3(char* out, double value, bool blank) {
    value = std::clamp(value, -PDFPrimitive::kMaxReal, PDFPrimitive::kMaxReal);
    double scaled = std::fabs(value) * 1000.0;  // below 2^33: the cast is exact
    int64_t whole = static_cast<int64_t>(scaled);
    double fraction = scaled - static_cast<double>(whole);
    if (std::fabs(fraction - 0.5) < 1e-6) {
        out = writeRealSlow(out, value, 3);
        if (blank) *out++ = ' ';
        return out;
    }
    uint64_t n = static_cast<uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
    *out = '-';
    out += value < 0 && n != 0;
    out = writeSmall(out, static_cast<uint32_t>(n / 1000));
    uint64_t f = n % 1000;
    std::memcpy(out, kThousandths.text[f].data(), 4);
    out += kThousandths.length[f];
    *out = ' ';
    return out + (blank ? 1 : 0);
}

// Writes at out what writeRealSlow writes, for a finite value; returns the end. value * 10^decimals is
// exact to far less than a millionth below 2^33, so rounding it to the nearest integer agrees with the
// library's rounding of the exact binary value everywhere except near a half, where the library's own
// rounding decides. The digits are made backwards in a buffer of its own and copied in one fixed-size
// move. blank: a blank follows the number.
char* writeReal(char* out, double value, int decimals, bool blank) {
    if (decimals == 3) return writeReal3(out, value, blank);
    if (decimals < 0) decimals = 0;
    if (decimals > 9) decimals = 9;
    value = std::clamp(value, -PDFPrimitive::kMaxReal, PDFPrimitive::kMaxReal);
    double scaled = std::fabs(value) * kPow10[decimals];
    uint64_t whole = static_cast<uint64_t>(scaled);  // the floor, scaled being positive
    double fraction = scaled - static_cast<double>(whole);
    if (scaled >= 8589934592.0 || std::fabs(fraction - 0.5) < 1e-6) {
        out = writeRealSlow(out, value, decimals);
        if (blank) *out++ = ' ';
        return out;
    }
    uint64_t n = whole + (fraction > 0.5 ? 1 : 0);
    if (n == 0) {
        out[0] = '0';
        out[1] = ' ';
        return out + (blank ? 2 : 1);
    }
    // The digits end at buf + 24; kRealRoom bytes from any start at or after buf stay inside buf.
    char buf[24 + kRealRoom];
    char* end = buf + 24;
    char* p;
    switch (decimals) {
        case 0: p = digitsOf(n, end); break;
        case 1: p = fixedDigits<1>(n, end); break;
        case 2: p = fixedDigits<2>(n, end); break;
        case 4: p = fixedDigits<4>(n, end); break;
        case 5: p = fixedDigits<5>(n, end); break;
        case 6: p = fixedDigits<6>(n, end); break;
        case 7: p = fixedDigits<7>(n, end); break;
        case 8: p = fixedDigits<8>(n, end); break;
        default: p = fixedDigits<9>(n, end); break;
    }
    if (value < 0) *--p = '-';
    *end = ' ';
    std::memcpy(out, p, kRealRoom);
    return out + (end - p) + (blank ? 1 : 0);
}

template <class Write>
void appendInPlace(std::string& out, size_t room, Write write) {
    size_t old = out.size();
    out.resize(old + room);
    char* end = write(out.data() + old);
    out.erase(static_cast<size_t>(end - out.data()));  // keeps only what was written
}

// Strings longer than this are escaped piece by piece, so that the room made for their escapes stays small.
constexpr size_t kEscapeChunk = 1024;

// The escaped body of a literal string; delimited: with its parentheses and the blank after it.
void appendEscapedString(std::string& out, const char* text, size_t len, bool delimited) {
    size_t at = 0;
    do {
        size_t k = std::min(len - at, kEscapeChunk);
        bool first = at == 0, last = at + k == len;
        appendInPlace(out, 4 * k + 3, [&](char* p) {
            if (delimited && first) *p++ = '(';
            p = writeEscaped(p, text + at, k);
            if (delimited && last) {
                p[0] = ')';
                p[1] = ' ';
                p += 2;
            }
            return p;
        });
        at += k;
    } while (at < len);
}

[[noreturn]] void notFinite(double value) {
    talspRaise(static_cast<int32_t>(svsmsg::notFinite),
               pdfMessage(svsmsg::notFinite, {std::isnan(value) ? "A number to be written (NaN)"
                                                                 : "A number to be written (infinity)"}),
               "PDFPrimitive", __LINE__);
}

}  // namespace

PDFPrimitive::PDFPrimitive(size_t capacity) { buf_.reserve(capacity); }

std::string PDFPrimitive::escapeName(const char* name, size_t len) {
    std::string out;
    appendEscapedName(out, name, len);
    return out;
}

void PDFPrimitive::addName(const char* name, size_t len) { addName(name, lengthOf(name, len), true); }

void PDFPrimitive::addName(const char* name, size_t len, bool) {
    buf_ += '/';
    appendEscapedName(buf_, name ? name : "", len);
    buf_ += ' ';
}

std::string PDFPrimitive::escapeString(const char* text, size_t len) {
    std::string out;
    appendEscapedString(out, text, len, false);
    return out;
}

void PDFPrimitive::addString(const char* text, size_t len) { addStringBytes(text, lengthOf(text, len)); }

void PDFPrimitive::addStringBytes(const char* text, size_t len) {
    appendEscapedString(buf_, text ? text : "", text ? len : 0, true);
}

void PDFPrimitive::addVerbatim(const char* text, size_t len) { buf_.append(text ? text : "", lengthOf(text, len)); }

void PDFPrimitive::prependConstant(const char* text, size_t len) {
    // The token and its blank go in with one move of what is there. Room for a short token (an operator)
    // is made blank by blank, which is cheaper than the general insertion.
    size_t n = lengthOf(text, len);
    if (n > 8) {
        buf_.insert(0, n + 1, ' ');
        std::memcpy(buf_.data(), text, n);
        return;
    }
    const size_t old = buf_.size();
    for (size_t i = 0; i <= n; ++i) buf_.push_back(' ');
    char* d = buf_.data();
    std::memmove(d + n + 1, d, old);
    if (n) std::memcpy(d, text, n);
    d[n] = ' ';
}

void PDFPrimitive::prependVerbatim(const char* text, size_t len) {
    buf_.insert(0, text ? text : "", lengthOf(text, len));
}

std::string PDFPrimitive::formatReal(double value, int decimals) {
    if (!std::isfinite(value)) notFinite(value);
    char buf[kRealRoom];
    return std::string(buf, writeReal(buf, value, decimals, false));
}

void PDFPrimitive::addReal(double value, int decimals) {
    if (!std::isfinite(value)) notFinite(value);
    char buf[kRealRoom];
    buf_.append(buf, writeReal(buf, value, decimals, true));
}

void PDFPrimitive::addTextLine(std::string_view head, double x, double y, const char* text, size_t len) {
    if (!std::isfinite(x)) notFinite(x);
    if (!std::isfinite(y)) notFinite(y);
    if (!text) {
        text = "";
        len = 0;
    }
    auto start = [&](char* p) {
        std::memcpy(p, head.data(), head.size());
        p = writeReal3(p + head.size(), x, true);
        p = writeReal3(p, y, true);
        std::memcpy(p, "Tm ", 3);
        return p + 3;
    };
    if (len > kEscapeChunk) {
        appendInPlace(buf_, head.size() + 2 * kRealRoom, start);
        appendEscapedString(buf_, text, len, true);
        buf_.append("Tj ", 3);
        return;
    }
    // The whole line in one piece of room: the numbers, the string with its escapes and the operators.
    appendInPlace(buf_, head.size() + 2 * kRealRoom + 4 * len + 8, [&](char* p) {
        p = start(p);
        *p++ = '(';
        p = writeEscaped(p, text, len);
        std::memcpy(p, ") Tj ", 5);
        return p + 5;
    });
}

void longCvt(std::string& out, int64_t value, int width, char fill, bool sign, char plus, char minus) {
    char buf[24];
    char* end = buf + sizeof buf;
    uint64_t magnitude = value < 0 ? uint64_t(0) - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char* digits = digitsOf(magnitude, end);
    size_t count = static_cast<size_t>(end - digits);
    bool hasSign = value < 0 || sign;
    size_t total = count + (hasSign ? 1 : 0);
    size_t pad = width > 0 && static_cast<size_t>(width) > total ? static_cast<size_t>(width) - total : 0;
    // Zeros go between the sign and the digits, any other fill before the sign.
    if (pad && fill != '0') out.append(pad, fill);
    if (hasSign) out += value < 0 ? minus : plus;
    if (pad && fill == '0') out.append(pad, '0');
    out.append(digits, count);
}

void PDFPrimitive::addInteger(int64_t value, int width, char fill, bool sign, char plus, char minus) {
    longCvt(buf_, value, width, fill, sign, plus, minus);
    buf_ += ' ';
}

void PDFPrimitive::addNull() { buf_ += "null "; }

void PDFPrimitive::addBool(bool v) { buf_ += v ? "true " : "false "; }

void PDFPrimitive::addDate(std::time_t t) {
    std::tm tmv{};
    localtime_r(&t, &tmv);
    char buf[32];
    std::strftime(buf, sizeof buf, "D:%Y%m%d%H%M%S", &tmv);
    addString(buf);
}

void PDFPrimitive::addObjectReference(uint32_t number, int width) {
    longCvt(buf_, number, width, ' ');
    buf_ += " 0 R ";
}

void PDFPrimitive::addMatrix(double a, double b, double c, double d, double e, double f) {
    // Checked first, so that a refused matrix leaves nothing half written.
    for (double v : {a, b, c, d, e, f})
        if (!std::isfinite(v)) notFinite(v);
    for (double v : {a, b, c, d, e, f}) addReal(v, 3);
    buf_ += "cm ";
}

void PDFPrimitive::addDoName(const char* name, size_t len) {
    addName(name, len);
    buf_ += "Do ";
}

void PDFPrimitive::startArray() { buf_ += "[ "; }
void PDFPrimitive::endArray() { buf_ += "] "; }
void PDFPrimitive::startDictionary() { buf_ += "<< "; }
void PDFPrimitive::endDictionary() { buf_ += ">> "; }

void PDFPrimitive::startIndirectObject(uint32_t number) {
    buf_ += '\n';
    longCvt(buf_, number);
    buf_ += " 0 obj\n";
}

void PDFPrimitive::endIndirectObject() { buf_ += "\nendobj\n"; }

void PDFPrimitive::startStreamData() { buf_ += "\nstream\n"; }

void PDFPrimitive::endStreamData() { buf_ += "\nendstream\n"; }

void PDFPrimitive::addXRef(uint32_t offset, uint16_t generation, bool free) {
    char entry[20];
    char* p = entry + 10;
    for (int i = 0; i < 10; ++i, offset /= 10) *--p = static_cast<char>('0' + offset % 10);
    entry[10] = ' ';
    p = entry + 16;
    unsigned g = generation;
    for (int i = 0; i < 5; ++i, g /= 10) *--p = static_cast<char>('0' + g % 10);
    entry[16] = ' ';
    entry[17] = free ? 'f' : 'n';
    entry[18] = '\r';
    entry[19] = '\n';
    buf_.append(entry, 20);
}

bool PDFPrimitive::replaceVerbatim(size_t offset, const char* bytes, size_t len) {
    size_t n = lengthOf(bytes, len);
    if (offset > buf_.size() || n > buf_.size() - offset) return false;
    buf_.replace(offset, n, bytes, n);
    return true;
}
