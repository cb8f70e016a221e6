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
#include <iconv.h>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace datlib {
namespace {

// The converter's name of a single-byte server encoding, whose table the driver makes once from the
// system's converter (empty: none).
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
        {"WIN1258", "CP1258"},      {"KOI8R", "KOI8-R"},        {"KOI8U", "KOI8-U"},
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

// The character of one byte by the system's converter: one call for the byte and one more that writes
// what a converter held back (a letter waiting for the accent that may follow it). Both are bounded by
// the room given; a converter that wants more than a character's room gives no character.
bool byteCharacter(iconv_t cd, unsigned char byte, std::string& text) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in[1] = {static_cast<char>(byte)};
    char* src = in;
    std::size_t left = 1;
    char room[32];
    char* dst = room;
    std::size_t free = sizeof room;
    if (iconv(cd, &src, &left, &dst, &free) == static_cast<std::size_t>(-1) || left != 0) return false;
    if (iconv(cd, nullptr, nullptr, &dst, &free) == static_cast<std::size_t>(-1)) return false;
    text.assign(room, static_cast<std::size_t>(dst - room));
    return true;
}

// The codes of the EUC encodings as the server itself converts them (tables asked of a server once,
// see tools/make-euc-tables.sh): the system's converter maps a few codes to other characters than the
// server does, and refuses some the server converts.
#include "euc_tables.inc"

constexpr uint32_t kWritten = 0x80000000u;

}  // namespace

// One EUC encoding: its codes in order (a code is its bytes read as one number, so that codes of
// one length sort by their bytes and shorter ones first), and the code the server writes for each
// character or pair of characters it reads one as.
class EucCodes {
public:
    // How long a code is after its first byte: 0x8E and 0x8F shift to further sets in some encodings.
    enum class Shifts { kNone, kJapanese, kTaiwanese };

    EucCodes(const uint32_t* single, std::size_t singleCount, const uint32_t* pairs, std::size_t pairCount, Shifts shifts)
        : single_(single), singles_(singleCount / 2), pairs_(pairs), pairCount_(pairCount), shifts_(shifts) {
        for (std::size_t k = 0; k < singles_; ++k)
            if (single_[2 * k + 1] & kWritten) written_.emplace(key(single_[2 * k + 1] & ~kWritten, 0), single_[2 * k]);
        for (std::size_t k = 0; k < pairCount_; ++k)
            if (pairs_[3 * k + 2] & kWritten) written_.emplace(key(pairs_[3 * k + 1], pairs_[3 * k + 2] & ~kWritten), pairs_[3 * k]);
        std::string text;
        for (std::size_t k = 0; k < singles_; ++k) {
            text.clear();
            utf8::AppendCharacter(text, single_[2 * k + 1] & ~kWritten);
            longest_ = std::max(longest_, text.size());
        }
        for (std::size_t k = 0; k < pairCount_; ++k) {
            text.clear();
            utf8::AppendCharacter(text, pairs_[3 * k + 1]);
            utf8::AppendCharacter(text, pairs_[3 * k + 2] & ~kWritten);
            longest_ = std::max(longest_, text.size());
        }
    }

    std::size_t longestCharacter() const { return longest_; }
    // Whether the encoding has characters that read as two.
    bool joinsPairs() const { return pairCount_ > 0; }
    // Whether the server writes the two characters, one after the other, as one code of its own.
    bool joins(char32_t first, char32_t second) const { return second != 0 && written_.count(key(first, second)) > 0; }
    // Whether a character the server writes together with `first` starts with the UTF-8 bytes `head`.
    bool mayJoin(char32_t first, std::string_view head) const {
        std::string mark;
        for (std::size_t k = 0; k < pairCount_; ++k) {
            if (pairs_[3 * k + 1] != first || !(pairs_[3 * k + 2] & kWritten)) continue;
            mark.clear();
            utf8::AppendCharacter(mark, pairs_[3 * k + 2] & ~kWritten);
            if (mark.compare(0, head.size(), head) == 0) return true;
        }
        return false;
    }

    // The bytes of the code that starts with `lead` (0: no code starts so).
    std::size_t codeLength(unsigned char lead) const {
        if (lead == 0x8E && shifts_ != Shifts::kNone) return shifts_ == Shifts::kJapanese ? 2 : 4;
        if (lead == 0x8F && shifts_ != Shifts::kNone) return 3;
        return lead >= 0xA1 && lead <= 0xFE ? 2 : 0;
    }

    bool read(std::string_view in, std::string& out, std::size_t& at) const {
        out.clear();
        out.reserve(in.size() * 3 / 2);
        for (std::size_t i = 0; i < in.size();) {
            const auto lead = static_cast<unsigned char>(in[i]);
            if (lead < 0x80) {
                out += in[i++];
                continue;
            }
            const std::size_t n = codeLength(lead);
            if (n == 0 || n > in.size() - i) {
                at = i;
                return false;
            }
            uint32_t code = 0;
            for (std::size_t k = 0; k < n; ++k) code = code << 8 | static_cast<unsigned char>(in[i + k]);
            if (const uint32_t* one = find(single_, singles_, 2, code)) {
                utf8::AppendCharacter(out, one[1] & ~kWritten);
            } else if (const uint32_t* two = find(pairs_, pairCount_, 3, code)) {
                utf8::AppendCharacter(out, two[1]);
                utf8::AppendCharacter(out, two[2] & ~kWritten);
            } else {
                at = i;
                return false;
            }
            i += n;
        }
        return true;
    }

    // `in` is well-formed UTF-8. A character followed by one the server writes together with it
    // (a kana and its sound mark) goes as their one code.
    bool write(std::string_view in, std::string& out, std::size_t& at) const {
        out.clear();
        out.reserve(in.size());
        for (std::size_t i = 0; i < in.size();) {
            if (static_cast<unsigned char>(in[i]) < 0x80) {
                out += in[i++];
                continue;
            }
            std::size_t n = 0, m = 0;
            const uint32_t cp = utf8::CodePoint(in, i, n);
            auto code = written_.end();
            if (pairCount_ && i + n < in.size()) {
                const uint32_t next = utf8::CodePoint(in, i + n, m);
                code = written_.find(key(cp, next));
                if (code != written_.end()) n += m;
            }
            if (code == written_.end()) code = written_.find(key(cp, 0));
            if (code == written_.end()) {
                at = i;
                return false;
            }
            const uint32_t c = code->second;
            for (int shift = c > 0xFFFFFF ? 24 : c > 0xFFFF ? 16 : 8; shift >= 0; shift -= 8)
                out += static_cast<char>(c >> shift & 0xFF);
            i += n;
        }
        return true;
    }

private:
    static uint64_t key(uint32_t first, uint32_t second) { return uint64_t{first} << 32 | second; }
    // The entry of `code` in a table of `count` entries of `width` numbers, ordered by their first.
    static const uint32_t* find(const uint32_t* table, std::size_t count, std::size_t width, uint32_t code) {
        std::size_t lo = 0, hi = count;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            const uint32_t here = table[mid * width];
            if (here == code) return table + mid * width;
            if (here < code) lo = mid + 1;
            else hi = mid;
        }
        return nullptr;
    }

    const uint32_t* single_;
    std::size_t singles_;
    const uint32_t* pairs_;
    std::size_t pairCount_;
    Shifts shifts_;
    std::unordered_map<uint64_t, uint32_t> written_;
    std::size_t longest_ = 1;
};

// A single-byte encoding: each byte's character as UTF-8 (empty for a byte that stands for none), and
// the byte of each character.
struct SingleBytes {
    std::vector<std::string> byteText;
    std::map<std::string, char> textByte;
};

namespace {

// A single-byte encoding's table, made once from the system's converter by the first connection to a
// server of it and shared by the later ones (nullptr: the converter does not know the encoding).
const SingleBytes* singleBytes(const std::string& server) {
    const char* converter = converterName(server);
    if (!*converter) return nullptr;
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<const SingleBytes>> made;
    const std::lock_guard<std::mutex> held(lock);
    if (const auto found = made.find(server); found != made.end()) return found->second.get();
    iconv_t toUtf8 = iconv_open("UTF-8", converter);
    if (toUtf8 == reinterpret_cast<iconv_t>(-1)) return nullptr;
    // A single-byte encoding is converted byte for byte, as the server's own tables do: a converter
    // that joins a letter and the accent after it into one character would give texts the server
    // never holds, and send back other bytes than it gave.
    auto table = std::make_unique<SingleBytes>();
    table->byteText.assign(256, std::string());
    for (int b = 0x80; b < 0x100; ++b) {
        std::string text;
        if (!byteCharacter(toUtf8, static_cast<unsigned char>(b), text) || text.empty()) continue;
        if (utf8::CountCharacters(text, 2).characters != 1) continue;
        table->textByte.emplace(text, static_cast<char>(b));
        table->byteText[static_cast<std::size_t>(b)] = std::move(text);
    }
    iconv_close(toUtf8);
    return (made[server] = std::move(table)).get();
}

// Each table is made into its look-ups once, by the first connection to a server of its encoding.
const EucCodes* eucCodes(const std::string& server) {
    using S = EucCodes::Shifts;
#define KX_EUC(NAME, TABLE, SHIFTS)                                                                             \
    static_assert(std::size(k##TABLE##Single) % 2 == 0 &&                                                     \
                  std::size(k##TABLE##Double) == 3 * std::max<std::size_t>(k##TABLE##Doubles, 1));            \
    if (server == NAME) {                                                                                       \
        static const EucCodes codes(k##TABLE##Single, std::size(k##TABLE##Single), k##TABLE##Double, k##TABLE##Doubles, \
                                    SHIFTS);                                                                    \
        return &codes;                                                                                          \
    }
    KX_EUC("EUC_JP", EucJp, S::kJapanese)
    KX_EUC("EUC_JIS_2004", EucJis2004, S::kJapanese)
    KX_EUC("EUC_TW", EucTw, S::kTaiwanese)
    KX_EUC("EUC_CN", EucCn, S::kNone)
    KX_EUC("EUC_KR", EucKr, S::kNone)
#undef KX_EUC
    return nullptr;
}

}  // namespace

ServerText::~ServerText() { close(); }

void ServerCharacters::open(const std::string& serverEncoding) {
    const EucCodes* euc = eucCodes(serverEncoding);
    pairs_ = euc && euc->joinsPairs() ? euc : nullptr;
    longest_ = ServerText::longestCharacter(serverEncoding);
}

bool ServerCharacters::joins(char32_t first, char32_t second) const { return pairs_ && pairs_->joins(first, second); }
bool ServerCharacters::mayJoin(char32_t first, std::string_view head) const { return pairs_ && pairs_->mayJoin(first, head); }

bool ServerText::knows(const std::string& encoding) {
    // A single-byte encoding whose converter the system lacks is not taken by open either.
    return encoding == "SQL_ASCII" || eucCodes(encoding) || singleBytes(encoding);
}

bool ServerText::singleByte(const std::string& encoding) { return *converterName(encoding); }

void ServerText::close() {
    name_.clear();
    bytes_ = false;
    euc_ = nullptr;
    single_ = nullptr;
}

bool ServerText::open(const std::string& server) {
    close();
    if (server == "SQL_ASCII") {
        name_ = server;
        bytes_ = true;
        return true;
    }
    if ((euc_ = eucCodes(server))) {
        name_ = server;
        return true;
    }
    if (!(single_ = singleBytes(server))) return false;
    name_ = server;
    return true;
}

std::size_t ServerText::longestCharacter(const std::string& encoding) {
    // Four bytes hold every character of UTF-8 and of the single-byte encodings.
    const EucCodes* euc = eucCodes(encoding);
    return std::max<std::size_t>(4, euc ? euc->longestCharacter() : 0);
}

std::size_t ServerText::widestByte(const std::string& encoding) {
    // A byte of a single-byte encoding reads as a character of up to three bytes; a code of an EUC
    // encoding of n bytes as at most 3n (two bytes as a letter and its mark, three bytes each).
    return encoding == "UTF8" || encoding == "SQL_ASCII" || !knows(encoding) ? 1 : 3;
}

bool ServerText::toUtf8(std::string_view in, std::string& out, std::size_t& at) const {
    if (bytes_ || ascii(in)) {
        at = utf8::FirstStrayByte(in);
        if (at != std::string_view::npos) return false;
        out.assign(in);
        return true;
    }
    if (euc_) return euc_->read(in, out, at);
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto byte = static_cast<unsigned char>(in[i]);
        if (byte < 0x80) {
            out += in[i];
            continue;
        }
        const std::string& text = single_->byteText[byte];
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
    if (euc_) return euc_->write(in, out, at);
    out.clear();
    for (std::size_t i = 0; i < in.size();) {
        if (static_cast<unsigned char>(in[i]) < 0x80) {
            out += in[i++];
            continue;
        }
        const std::size_t n = utf8::SequenceLength(in, i);
        const auto found = single_->textByte.find(std::string(in.substr(i, n)));
        if (found == single_->textByte.end()) {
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
    std::size_t n = 0;
    const uint32_t cp = utf8::CodePoint(text, at, n);
    std::snprintf(said, sizeof said, "holds a character the database's encoding %s cannot hold (U+%04X at byte %zu)",
                  name_.c_str(), static_cast<unsigned>(cp), at + 1);
    return said;
}

}  // namespace datlib
