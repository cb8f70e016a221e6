// The PDF token writer.
#include "pdfservices/PDFPrimitive.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
size_t lengthOf(const char* text, size_t len) { return text ? (len ? len : std::strlen(text)) : 0; }

bool isDelimiter(unsigned char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%' || c == '#';
}
}  // namespace

PDFPrimitive::PDFPrimitive(size_t capacity) { buf_.reserve(capacity); }

void PDFPrimitive::addConstant(const char* text, size_t len) {
    size_t n = lengthOf(text, len);
    buf_.append(text ? text : "", n);
    buf_ += ' ';
}

std::string PDFPrimitive::escapeName(const char* name, size_t len) {
    std::string out;
    static const char* hex = "0123456789ABCDEF";
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x21 || c > 0x7E || isDelimiter(c)) {
            out += '#';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void PDFPrimitive::addName(const char* name, size_t len) { addName(name, lengthOf(name, len), true); }

void PDFPrimitive::addName(const char* name, size_t len, bool) {
    buf_ += '/';
    buf_ += escapeName(name ? name : "", len);
    buf_ += ' ';
}

std::string PDFPrimitive::escapeString(const char* text, size_t len) {
    std::string out;
    out.reserve(len + 8);
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '(': out += "\\("; break;
            case ')': out += "\\)"; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    char oct[5];
                    std::snprintf(oct, sizeof oct, "\\%03o", c);
                    out += oct;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

void PDFPrimitive::addString(const char* text, size_t len) { addStringBytes(text, lengthOf(text, len)); }

void PDFPrimitive::addStringBytes(const char* text, size_t len) {
    buf_ += '(';
    buf_ += escapeString(text ? text : "", len);
    buf_ += ") ";
}

void PDFPrimitive::addVerbatim(const char* text, size_t len) { buf_.append(text ? text : "", lengthOf(text, len)); }

void PDFPrimitive::prependConstant(const char* text, size_t len) {
    std::string t(text ? text : "", lengthOf(text, len));
    t += ' ';
    buf_.insert(0, t);
}

void PDFPrimitive::prependVerbatim(const char* text, size_t len) {
    buf_.insert(0, std::string(text ? text : "", lengthOf(text, len)));
}

std::string PDFPrimitive::formatReal(double value, int decimals) {
    if (!std::isfinite(value)) value = 0;
    if (decimals < 0) decimals = 0;
    if (decimals > 9) decimals = 9;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string s = buf;
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    if (s == "-0") s = "0";
    return s;
}

void PDFPrimitive::addReal(double value, int decimals) {
    buf_ += formatReal(value, decimals);
    buf_ += ' ';
}

void longCvt(std::string& out, int64_t value, int width, char fill, bool sign, char plus, char minus) {
    std::string digits = std::to_string(value < 0 ? -(value + 1) + 1ULL : static_cast<uint64_t>(value));
    std::string prefix;
    if (value < 0)
        prefix = std::string(1, minus);
    else if (sign)
        prefix = std::string(1, plus);
    int total = static_cast<int>(prefix.size() + digits.size());
    if (width > total) {
        if (fill == '0')
            digits.insert(0, static_cast<size_t>(width - total), '0');
        else
            prefix.insert(0, static_cast<size_t>(width - total), fill);
    }
    out += prefix + digits;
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
    buf_ += std::to_string(number);
    buf_ += " 0 obj\n";
}

void PDFPrimitive::endIndirectObject() { buf_ += "\nendobj\n"; }

void PDFPrimitive::startStreamData() { buf_ += "\nstream\n"; }

void PDFPrimitive::endStreamData() { buf_ += "\nendstream\n"; }

void PDFPrimitive::addXRef(uint32_t offset, uint16_t generation, bool free) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010u %05u %c\r\n", offset, static_cast<unsigned>(generation),
                  free ? 'f' : 'n');
    buf_.append(entry, 20);
}

bool PDFPrimitive::replaceVerbatim(size_t offset, const char* bytes, size_t len) {
    size_t n = lengthOf(bytes, len);
    if (offset > buf_.size() || n > buf_.size() - offset) return false;
    buf_.replace(offset, n, bytes, n);
    return true;
}
