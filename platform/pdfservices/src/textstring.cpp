// UTF-8 to PDF text strings.
#include "pdfservices/textstring.h"

#include "pdfservices/SvsFontMetrics.h"

namespace {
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

std::string pdfTextString(std::string_view utf8) {
    bool ascii = true;
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (ascii) return std::string(utf8);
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
