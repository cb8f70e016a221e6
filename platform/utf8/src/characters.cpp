// Well-formed UTF-8 as the Unicode standard defines it (its table of byte ranges): no overlong form, no
// surrogate, nothing beyond U+10FFFF. Anything else is a byte of its own.
#include "utf8/characters.h"

namespace utf8 {

namespace {

// Decides where each character of a byte string ends, and builds counting, cutting, searching and
// decoding on that one decision. SequenceLength judges the bytes at one position; the walkers
// start at 0 and advance by its answer, so they agree on every boundary. That answer is at least
// 1, which is what ends their loops. AppendCharacter goes the other way, from a code point to
// bytes, and checks nothing.
bool InRange(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }

} // namespace

std::size_t SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // The range the second byte must lie in; the later ones are any continuation byte.
    unsigned char low = 0x80, high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which one byte
    // already holds.
    if (InRange(lead, 0xC2, 0xDF)) {
        length = 2;
    } else if (InRange(lead, 0xE0, 0xEF)) {
        length = 3;
        // Without this, E0 80 AF would pass as a three-byte form of 0x2F.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (InRange(lead, 0xF0, 0xF4)) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        // F4 90 80 80 would decode to 0x110000, one past the last code point.
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 1;
    }
    // The size test must come first: it keeps byte(1) and the loop below inside the text. A
    // failure gives up the lead alone, so E2 82 61 counts as three characters.
    if (text.size() - at < length || !InRange(byte(1), low, high)) return 1;
    for (std::size_t k = 2; k < length; ++k)
        if (!InRange(byte(k), 0x80, 0xBF)) return 1;
    return length;
}

CharacterCount CountCharacters(std::string_view text, std::size_t keep) {
    CharacterCount count{0, text.size()};
    for (std::size_t at = 0; at < text.size(); at += SequenceLength(text, at)) {
        // Tested before counting, so keep 0 cuts at byte 0; if the text has no more than keep
        // characters, the initial text.size() stands.
        if (count.characters == keep) count.cutAt = at;
        ++count.characters;
    }
    return count;
}

std::size_t Characters(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t at = 0; at < text.size(); at += SequenceLength(text, at)) ++n;
    return n;
}

std::string_view FirstCharacters(std::string_view text, std::size_t n) {
    std::size_t at = 0;
    for (std::size_t taken = 0; taken < n && at < text.size(); ++taken) at += SequenceLength(text, at);
    return text.substr(0, at);
}

std::size_t CutBefore(std::string_view text, std::size_t bytes) {
    // Also bounds the loop below: with bytes < text.size(), next exceeds bytes before at can reach
    // the end.
    if (bytes >= text.size()) return text.size();
    std::size_t at = 0;
    for (;;) {
        const std::size_t next = at + SequenceLength(text, at);
        if (next > bytes) return at;
        at = next;
    }
}

std::size_t FirstStrayByte(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = SequenceLength(text, at);
        // ASCII has length 1 too; only the high bit tells a stray byte from it.
        if (length == 1 && static_cast<unsigned char>(text[at]) >= 0x80) return at;
        at += length;
    }
    return std::string_view::npos;
}

char32_t CodePoint(std::string_view text, std::size_t at, std::size_t& length) {
    length = SequenceLength(text, at);
    const auto* b = reinterpret_cast<const unsigned char*>(text.data() + at);
    switch (length) {
    case 2: return (b[0] & 0x1Fu) << 6 | (b[1] & 0x3Fu);
    // E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
    case 3: return (b[0] & 0x0Fu) << 12 | (b[1] & 0x3Fu) << 6 | (b[2] & 0x3Fu);
    case 4: return (b[0] & 0x07u) << 18 | (b[1] & 0x3Fu) << 12 | (b[2] & 0x3Fu) << 6 | (b[3] & 0x3Fu);
    default: return b[0];
    }
}

void AppendCharacter(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace utf8
