// Host texts as PDF text strings: PDFDocEncoding where every character has a code there, anything else
// UTF-16BE behind its byte order mark; bytes that are not UTF-8 are Windows characters.
#include <gtest/gtest.h>

#include "pdfservices/PDFPrimitive.h"
#include "pdfservices/textstring.h"

TEST(TextString, PdfDocEncodingWhereItHoldsElseUtf16) {
    struct Row {
        std::string in, out;
    } rows[] = {
        {"", ""},
        {"plain (text) \\ 1", "plain (text) \\ 1"},
        {"caf\xC3\xA9 \xC3\xBF", "caf\xE9 \xFF"},                              // Latin-1 letters
        {"\xE2\x80\xA2\xE2\x80\x94\xC5\x93\xEF\xAC\x81", "\x80\x84\x9C\x93"},  // bullet, dash, oe, fi
        {"5 \xE2\x82\xAC", std::string("\xFE\xFF\0" "5\0 \x20\xAC", 8)},       // the euro: UTF-16
        {"\xE6\xBC\xA2", std::string("\xFE\xFF\x6F\x22", 4)},
        {"\xF0\x9F\x93\x84", std::string("\xFE\xFF\xD8\x3D\xDC\xC4", 6)},  // beyond 16 bits: a pair
        {"soft\xC2\xADhyphen", std::string("\xFE\xFF\0s\0o\0f\0t\0\xAD\0h\0y\0p\0h\0e\0n", 24)},
        // Not UTF-8: Windows characters, whether a lone byte, a cut sequence, an overlong form or a surrogate.
        {"\xE9t\xE9", "\xE9t\xE9"},
        {"bad \xC3", "bad \xC3"},
        {"\xC0\x80", std::string("\xFE\xFF\0\xC0\x20\xAC", 6)},
        {"\xED\xA0\x80", std::string("\xFE\xFF\0\xED\0\xA0\x20\xAC", 8)},
    };
    for (const Row& r : rows) EXPECT_EQ(pdfTextString(r.in), r.out) << r.in;
    // In a dictionary the bytes are escaped like any other string's.
    PDFPrimitive p;
    p.addString(pdfTextString("\xC3\xA9()"));
    EXPECT_EQ(p.str(), "(\\351\\(\\)) ");
}
