// Counting and cutting texts of any bytes: UTF-8 by its characters, everything else by its bytes, so
// that every bound holds and no cut splits a character.
#include "utf8/characters.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Characters, EachWellFormedSequenceIsOneCharacterAndEveryOtherByteOneOfItsOwn) {
    constexpr std::size_t kNone = std::string::npos;
    struct Case {
        const char* what;
        std::string text;
        std::size_t characters;
        std::size_t stray;  // the first byte that starts no character
    } cases[] = {
        {"empty", "", 0, kNone},
        {"ASCII", "abc", 3, kNone},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 3, kNone},
        {"continuation bytes alone", std::string(4000, '\x80'), 4000, 0},
        {"letters then bytes 0x80 to 0xBF", "ninechars" + std::string("\x80\x9F\xA0\xBF"), 13, 9},
        {"a lead byte without its followers", "\xE2\x82" "a", 3, 0},
        {"a lead byte at the end", "a\xF0", 2, 1},
        {"overlong forms", "\xC0\xAF\xE0\x80\xAF", 5, 0},
        {"a surrogate", "\xED\xA0\x80", 3, 0},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 4, 0},
        {"the last of each range", "\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", 3, kNone},
        {"Latin-1 text", "caf\xE9 cr\xE8me", 10, 3},
        {"bytes that are never UTF-8", "\xF5\xFF\xFE", 3, 0},
        {"a stray byte after characters of every width", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80M\xFCller", 9, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf8::Characters(c.text), c.characters);
        EXPECT_EQ(utf8::CountCharacters(c.text, 1000000).characters, c.characters);
        EXPECT_EQ(utf8::FirstStrayByte(c.text), c.stray);
    }
}

TEST(Characters, CutsFallBetweenCharactersAndBoundTheBytes) {
    const std::string mixed = "a\xE2\x82\xAC" "b\x80\x80\xF0\x9F\x98\x80";
    // Characters: a, euro, b, 0x80, 0x80, emoji.
    const std::size_t starts[] = {0, 1, 4, 5, 6, 7, 11};
    for (std::size_t keep = 0; keep <= 6; ++keep) {
        SCOPED_TRACE(keep);
        const auto count = utf8::CountCharacters(mixed, keep);
        EXPECT_EQ(count.characters, 6u);
        EXPECT_EQ(count.cutAt, starts[keep]);
        EXPECT_EQ(utf8::FirstCharacters(mixed, keep), mixed.substr(0, starts[keep]));
    }
    for (std::size_t bytes = 0; bytes <= mixed.size() + 1; ++bytes) {
        SCOPED_TRACE(bytes);
        std::size_t expected = 0;
        for (std::size_t s : starts)
            if (s <= bytes) expected = s;
        EXPECT_EQ(utf8::CutBefore(mixed, bytes), expected);
    }
    // However the bytes go, n characters never take more than 4n bytes.
    const std::string stray(4000, '\xA5');
    EXPECT_EQ(utf8::FirstCharacters(stray, 60).size(), 60u);
    EXPECT_EQ(utf8::CountCharacters(stray, 60).cutAt, 60u);
}

} // namespace
