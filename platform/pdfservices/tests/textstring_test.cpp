// Host texts as PDF text strings: ASCII unchanged, anything else UTF-16BE behind its byte order mark,
// bytes that are not UTF-8 unchanged.
#include <gtest/gtest.h>

#include "pdfservices/textstring.h"

TEST(TextString, AsciiStaysAndTheRestBecomesUtf16) {
    struct Row {
        std::string in, out;
    } rows[] = {
        {"", ""},
        {"plain (text) \\ 1", "plain (text) \\ 1"},
        {"caf\xC3\xA9", std::string("\xFE\xFF\x00" "c\x00" "a\x00" "f\x00\xE9", 10)},
        {"\xE6\xBC\xA2", std::string("\xFE\xFF\x6F\x22", 4)},
        {"\xF0\x9F\x93\x84", std::string("\xFE\xFF\xD8\x3D\xDC\xC4", 6)},  // a pair of surrogates
        {"bad \xC3", "bad \xC3"},                                        // cut sequence
        {"bad \xC0\xAF", "bad \xC0\xAF"},                                // overlong
        {"bad \xED\xA0\x80", "bad \xED\xA0\x80"},                        // a lone surrogate
    };
    for (const Row& r : rows) EXPECT_EQ(pdfTextString(r.in), r.out) << r.in;
}
