// The PDF token writer. Tokens are appended straight into the buffer: a page of text is tens of thousands
// of numbers and strings, so no token builds a string of its own on the way.
#include "pdfservices/PDFPrimitive.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "pdfservices/SvsFontMetrics.h"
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
// "(", ")", "\\"): text is mostly plain, so it is looked at eight bytes at a time.
inline bool anyToEscape(uint64_t w) {
    constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    auto hasByte = [](uint64_t x, uint64_t b) {
        uint64_t y = x ^ (ones * b);
        return (y - ones) & ~y & highs;
    };
    uint64_t below = (w - ones * 0x20) & ~w & highs;
    return (below | (w & highs) | hasByte(w, 0x7F) | hasByte(w, '(') | hasByte(w, ')') | hasByte(w, '\\')) != 0;
}

void appendEscapedString(std::string& out, const char* text, size_t len) {
    size_t run = 0;
    for (size_t i = 0; i < len; ++i) {
        if ((i & 7) == 0 && i + 8 <= len) {
            uint64_t w;
            std::memcpy(&w, text + i, 8);
            if (!anyToEscape(w)) {
                i += 7;
                continue;
            }
        }
        unsigned char c = static_cast<unsigned char>(text[i]);
        char e = kStringEscape[c];
        if (!e) continue;
        out.append(text + run, i - run);
        run = i + 1;
        if (e != 'o') {
            char two[2] = {'\\', e};
            out.append(two, 2);
        } else {
            char oct[4] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                           static_cast<char>('0' + (c & 7))};
            out.append(oct, 4);
        }
    }
    out.append(text + run, len - run);
}

// Decimal digits of v, most significant first, into the end of buf; returns where they start.
char* digitsOf(uint64_t v, char* end) {
    char* p = end;
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    return p;
}

constexpr double kPow10[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
constexpr uint64_t kPow10i[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// The C library's "%.*f" with trailing zeros (and a trailing point) removed and "-0" written as "0".
void appendRealSlow(std::string& out, double value, int decimals) {
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string_view s(buf, n > 0 ? static_cast<size_t>(n) : 0);
    if (s.find('.') != std::string_view::npos) {
        while (!s.empty() && s.back() == '0') s.remove_suffix(1);
        if (!s.empty() && s.back() == '.') s.remove_suffix(1);
    }
    if (s == "-0") s = "0";
    out.append(s);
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

// Writes what appendRealSlow writes. value * 10^decimals is exact to far less than a millionth below 2^33,
// so rounding it to the nearest integer agrees with the library's rounding of the exact binary value
// everywhere except near a half, where the library's own rounding decides.
void appendReal(std::string& out, double value, int decimals) {
    if (decimals < 0) decimals = 0;
    if (decimals > 9) decimals = 9;
    if (value > PDFPrimitive::kMaxReal) value = PDFPrimitive::kMaxReal;
    if (value < -PDFPrimitive::kMaxReal) value = -PDFPrimitive::kMaxReal;
    double scaled = std::fabs(value) * kPow10[decimals];
    if (scaled >= 8589934592.0) {
        appendRealSlow(out, value, decimals);
        return;
    }
    uint64_t whole = static_cast<uint64_t>(scaled);  // the floor, scaled being positive
    double fraction = scaled - static_cast<double>(whole);
    if (std::fabs(fraction - 0.5) < 1e-6) {
        appendRealSlow(out, value, decimals);
        return;
    }
    uint64_t n = whole + (fraction > 0.5 ? 1 : 0);
    if (n == 0) {
        out += '0';
        return;
    }
    char buf[32];
    char* end = buf + sizeof buf;
    char* p;
    switch (decimals) {
        case 3: p = fixedDigits<3>(n, end); break;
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
    out.append(p, static_cast<size_t>(end - p));
}

[[noreturn]] void notFinite(double value) {
    talspRaise(static_cast<int32_t>(svsmsg::notFinite),
               pdfMessage(svsmsg::notFinite, {std::isnan(value) ? "A number to be written (NaN)"
                                                                 : "A number to be written (infinity)"}),
               "PDFPrimitive", __LINE__);
}

// PDFDocEncoding's codes 0x80 to 0x9E, by Unicode value; every other code it shares with Latin-1 (tab, line
// feed, carriage return, 0x20 to 0x7E and 0xA1 to 0xFF but 0xAD). 0xA0 (the euro) is left out: files of
// this format's version predate it.
const char16_t kDocEncoding80[31] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,
                                     0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,
                                     0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,
                                     0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E};

// The PDFDocEncoding byte of a character, or -1 when it has none.
int docEncodingOf(char32_t u) {
    if (u == '\t' || u == '\n' || u == '\r' || (u >= 0x20 && u <= 0x7E)) return static_cast<int>(u);
    if (u >= 0xA1 && u <= 0xFF && u != 0xAD) return static_cast<int>(u);
    for (int k = 0; k < 31; ++k)
        if (kDocEncoding80[k] == u) return 0x80 + k;
    return -1;
}

// The characters of UTF-8 text; a byte that does not start a valid sequence is a Windows character.
std::u32string decodeUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        char32_t u = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        bool ok = extra >= 0 && i + static_cast<size_t>(extra) < text.size();
        for (int k = 1; ok && k <= extra; ++k) {
            unsigned char d = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((d & 0xC0) != 0x80) ok = false;
            u = (u << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are not characters either.
        static const char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        if (ok && (u < kSmallest[extra] || (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF)) ok = false;
        if (!ok) {
            char32_t w = svsWinAnsiToUnicode(c);
            out += w ? w : U'\uFFFD';
            ++i;
            continue;
        }
        out += u;
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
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
    out.reserve(len + 8);
    appendEscapedString(out, text, len);
    return out;
}

void PDFPrimitive::addString(const char* text, size_t len) { addStringBytes(text, lengthOf(text, len)); }

void PDFPrimitive::addStringBytes(const char* text, size_t len) {
    buf_ += '(';
    appendEscapedString(buf_, text ? text : "", len);
    buf_ += ") ";
}

std::string PDFPrimitive::encodeTextString(std::string_view utf8) {
    std::u32string chars = decodeUtf8(utf8);
    std::string out;
    out.reserve(chars.size());
    bool docEncoded = true;
    for (char32_t u : chars) {
        int b = docEncodingOf(u);
        if (b < 0) {
            docEncoded = false;
            break;
        }
        out += static_cast<char>(b);
    }
    if (docEncoded) return out;
    out.assign("\xFE\xFF");
    auto unit = [&](char32_t v) {
        out += static_cast<char>((v >> 8) & 0xFF);
        out += static_cast<char>(v & 0xFF);
    };
    for (char32_t u : chars) {
        if (u < 0x10000) {
            unit(u);
        } else {
            u -= 0x10000;
            unit(0xD800 + (u >> 10));
            unit(0xDC00 + (u & 0x3FF));
        }
    }
    return out;
}

void PDFPrimitive::addTextString(std::string_view utf8) {
    std::string bytes = encodeTextString(utf8);
    addStringBytes(bytes.data(), bytes.size());
}

void PDFPrimitive::addVerbatim(const char* text, size_t len) { buf_.append(text ? text : "", lengthOf(text, len)); }

void PDFPrimitive::prependConstant(const char* text, size_t len) {
    size_t n = lengthOf(text, len);
    buf_.insert(0, 1, ' ');
    buf_.insert(0, text ? text : "", n);
}

void PDFPrimitive::prependVerbatim(const char* text, size_t len) {
    buf_.insert(0, text ? text : "", lengthOf(text, len));
}

std::string PDFPrimitive::formatReal(double value, int decimals) {
    if (!std::isfinite(value)) notFinite(value);
    std::string s;
    appendReal(s, value, decimals);
    return s;
}

void PDFPrimitive::addReal(double value, int decimals) {
    if (!std::isfinite(value)) notFinite(value);
    appendReal(buf_, value, decimals);
    buf_ += ' ';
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
