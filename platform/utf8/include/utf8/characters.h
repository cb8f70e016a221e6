// Characters of a text that should be UTF-8 but may be anything (a file's, a server database's in another
// encoding, a client's bytes): one count and one cut for every bound a user sees. A well-formed UTF-8
// sequence is one character; every byte that starts none (a stray continuation byte, a lead byte without
// its followers, an overlong or surrogate form, a byte that is never UTF-8) is a character of its own. So
// a text that is not UTF-8 is counted and cut as bytes, a cut never splits a real character, and a text
// of n characters never takes more than 4n bytes, whatever its bytes are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace utf8 {

// The bytes of the character that starts at `at` (at < text.size()): 1 to 4.
std::size_t SequenceLength(std::string_view text, std::size_t at);

// How many characters the text has, and the byte where it is cut to keep the first `keep` of them (the
// text's length when it has no more).
struct CharacterCount {
    std::size_t characters = 0;
    std::size_t cutAt = 0;
};
CharacterCount CountCharacters(std::string_view text, std::size_t keep);

// The number of characters alone.
std::size_t Characters(std::string_view text);

// The first `n` characters of the text (all of it when it has no more).
std::string_view FirstCharacters(std::string_view text, std::size_t n);

// The longest start of the text of at most `bytes` bytes that ends between two characters.
std::size_t CutBefore(std::string_view text, std::size_t bytes);

// Where the first byte that starts no well-formed character lies (npos for a text that is all UTF-8).
std::size_t FirstStrayByte(std::string_view text);

// The code point of the character that starts at `at` (at < text.size()), its bytes in `length`; a byte that
// starts no well-formed character stands for its own value.
char32_t CodePoint(std::string_view text, std::size_t at, std::size_t& length);

// Appends the UTF-8 form of a code point below 0x110000 (a surrogate's too: callers that read UTF-16 put
// U+FFFD in a lone half's place first).
void AppendCharacter(std::string& out, char32_t cp);

} // namespace utf8
