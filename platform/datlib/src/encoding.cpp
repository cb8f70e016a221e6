// Texts between the suite (UTF-8) and a server that keeps them in another encoding. Such a server is
// read and written in its own encoding, and the driver converts each text itself: asked to convert for
// us, the server refuses a whole statement for one value of its rows that has no UTF-8 equivalent,
// and no row of it comes. Converted here, that one value is named and the rows around it still come.
#include "internal.h"
#include "utf8/characters.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace datlib {
namespace {

// The converter's name of a server encoding that the driver converts itself (empty: none).
const char* converterName(const std::string& server) {
    static const struct {
        const char* server;
        const char* converter;
    } kNames[] = {
        {"LATIN1", "ISO-8859-1"},   {"LATIN2", "ISO-8859-2"},   {"LATIN3", "ISO-8859-3"},   {"LATIN4", "ISO-8859-4"},
        {"LATIN5", "ISO-8859-9"},   {"LATIN6", "ISO-8859-10"},  {"LATIN7", "ISO-8859-13"},  {"LATIN8", "ISO-8859-14"},
        {"LATIN9", "ISO-8859-15"},  {"LATIN10", "ISO-8859-16"}, {"ISO_8859_5", "ISO-8859-5"}, {"ISO_8859_6", "ISO-8859-6"},
        {"ISO_8859_7", "ISO-8859-7"}, {"ISO_8859_8", "ISO-8859-8"}, {"WIN866", "CP866"},     {"WIN874", "CP874"},
        {"WIN1250", "CP1250"},      {"WIN1251", "CP1251"},      {"WIN1252", "CP1252"},      {"WIN1253", "CP1253"},
        {"WIN1254", "CP1254"},      {"WIN1255", "CP1255"},      {"WIN1256", "CP1256"},      {"WIN1257", "CP1257"},
        {"WIN1258", "CP1258"},      {"KOI8R", "KOI8-R"},        {"KOI8U", "KOI8-U"},        {"EUC_JP", "EUC-JP"},
        {"EUC_CN", "EUC-CN"},       {"EUC_KR", "EUC-KR"},       {"EUC_TW", "EUC-TW"},       {"EUC_JIS_2004", "EUC-JISX0213"},
    };
    for (const auto& n : kNames)
        if (server == n.server) return n.converter;
    return "";
}

bool ascii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// Converts the whole text with `cd`; false with `at` the byte of the input where conversion stopped.
bool convert(iconv_t cd, std::string_view in, std::string& out, std::size_t& at) {
    out.clear();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    std::size_t left = in.size();
    char chunk[1024];
    // Once the input is taken, one call more without input writes what a converter held back, such as
    // a letter waiting for the accent that may follow it.
    bool flushing = false;
    for (;;) {
        char* dst = chunk;
        std::size_t room = sizeof chunk;
        const std::size_t r = flushing ? iconv(cd, nullptr, nullptr, &dst, &room) : iconv(cd, &src, &left, &dst, &room);
        const int why = errno;  // before the append, which may set it
        out.append(chunk, static_cast<std::size_t>(dst - chunk));
        if (r == static_cast<std::size_t>(-1)) {
            if (why == E2BIG) continue;
            // What stopped it lies within the input: a flush that fails blames the last byte.
            at = std::min(in.size() - left, in.size() - 1);
            return false;
        }
        if (flushing) return true;
        flushing = true;
    }
}

}  // namespace

ServerText::~ServerText() { close(); }

void ServerText::close() {
    if (toUtf8_ != kNone) iconv_close(toUtf8_);
    if (fromUtf8_ != kNone) iconv_close(fromUtf8_);
    toUtf8_ = fromUtf8_ = kNone;
    name_.clear();
    bytes_ = false;
    byteText_.clear();
    textByte_.clear();
}

bool ServerText::open(const std::string& server) {
    close();
    if (server == "SQL_ASCII") {
        name_ = server;
        bytes_ = true;
        return true;
    }
    const char* converter = converterName(server);
    if (!*converter) return false;
    toUtf8_ = iconv_open("UTF-8", converter);
    fromUtf8_ = iconv_open(converter, "UTF-8");
    if (toUtf8_ == kNone || fromUtf8_ == kNone) {
        close();
        return false;
    }
    name_ = server;
    if (std::strncmp(converter, "EUC", 3) == 0) return true;
    // A single-byte encoding is converted byte for byte, as the server's own tables do: a converter
    // that joins a letter and the accent after it into one character would give texts the server
    // never holds, and send back other bytes than it gave.
    byteText_.assign(256, std::string());
    for (int b = 0x80; b < 0x100; ++b) {
        std::string text;
        std::size_t at = 0;
        if (!convert(toUtf8_, std::string(1, static_cast<char>(b)), text, at) || text.empty()) continue;
        if (utf8::CountCharacters(text, 2).characters != 1) continue;
        textByte_.emplace(text, static_cast<char>(b));
        byteText_[static_cast<std::size_t>(b)] = std::move(text);
    }
    iconv_close(toUtf8_);
    iconv_close(fromUtf8_);
    toUtf8_ = fromUtf8_ = kNone;
    return true;
}

bool ServerText::toUtf8(std::string_view in, std::string& out, std::size_t& at) const {
    if (bytes_ || ascii(in)) {
        at = utf8::FirstStrayByte(in);
        if (at != std::string_view::npos) return false;
        out.assign(in);
        return true;
    }
    if (byteText_.empty()) return convert(toUtf8_, in, out, at);
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto byte = static_cast<unsigned char>(in[i]);
        if (byte < 0x80) {
            out += in[i];
            continue;
        }
        const std::string& text = byteText_[byte];
        if (text.empty()) {
            at = i;
            return false;
        }
        out += text;
    }
    return true;
}

bool ServerText::fromUtf8(std::string_view in, std::string& out, std::size_t& at) const {
    at = utf8::FirstStrayByte(in);
    if (at != std::string_view::npos) return false;
    if (bytes_ || ascii(in)) {
        out.assign(in);
        return true;
    }
    if (byteText_.empty()) return convert(fromUtf8_, in, out, at);
    out.clear();
    for (std::size_t i = 0; i < in.size();) {
        if (static_cast<unsigned char>(in[i]) < 0x80) {
            out += in[i++];
            continue;
        }
        const std::size_t n = utf8::SequenceLength(in, i);
        const auto found = textByte_.find(std::string(in.substr(i, n)));
        if (found == textByte_.end()) {
            at = i;
            return false;
        }
        out += found->second;
        i += n;
    }
    return true;
}

std::string ServerText::readable(const char* text) const {
    if (!text) return {};
    if (!converts()) return text;
    // Bytes with no UTF-8 equivalent are shown by their values (see escapeStrayBytes), and what lies
    // around them converted as it is.
    if (bytes_) return escapeStrayBytes(text);
    std::string shown, out;
    std::string_view rest(text);
    for (std::size_t at = 0; !toUtf8(rest, out, at); rest.remove_prefix(at + 1)) {
        shown += out;
        shown += escapeStrayBytes(std::string(1, rest[at]));
    }
    return shown + out;
}

std::string ServerText::unreadable(std::string_view text) const {
    std::string out;
    std::size_t at = 0;
    if (!converts() || toUtf8(text, out, at)) return {};
    char said[160];
    if (bytes_)
        std::snprintf(said, sizeof said, "bytes that are no UTF-8 text (0x%02X at byte %zu)",
                      static_cast<unsigned char>(text[at]), at + 1);
    else
        std::snprintf(said, sizeof said, "bytes of the database's encoding %s with no UTF-8 equivalent (0x%02X at byte %zu)",
                      name_.c_str(), static_cast<unsigned char>(text[at]), at + 1);
    return said;
}

std::string ServerText::unsendable(std::string_view text) const {
    std::string out;
    std::size_t at = 0;
    if (!converts() || fromUtf8(text, out, at)) return {};
    char said[160];
    if (utf8::FirstStrayByte(text) == at) {
        std::snprintf(said, sizeof said, "is no UTF-8 text (0x%02X at byte %zu)", static_cast<unsigned char>(text[at]), at + 1);
        return said;
    }
    // A character the server's encoding has no place for, by its code point.
    const std::size_t n = utf8::SequenceLength(text, at);
    const auto* b = reinterpret_cast<const unsigned char*>(text.data() + at);
    uint32_t cp = n == 2 ? (b[0] & 0x1Fu) << 6 | (b[1] & 0x3Fu)
                : n == 3 ? (b[0] & 0x0Fu) << 12 | (b[1] & 0x3Fu) << 6 | (b[2] & 0x3Fu)
                : n == 4 ? (b[0] & 0x07u) << 18 | (b[1] & 0x3Fu) << 12 | (b[2] & 0x3Fu) << 6 | (b[3] & 0x3Fu)
                         : b[0];
    std::snprintf(said, sizeof said, "holds a character the database's encoding %s cannot hold (U+%04X at byte %zu)",
                  name_.c_str(), static_cast<unsigned>(cp), at + 1);
    return said;
}

}  // namespace datlib
