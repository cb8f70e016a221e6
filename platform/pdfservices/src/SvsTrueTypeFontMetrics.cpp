// TrueType font files as the PDF writer needs them: metrics, widths in the Windows character order and the
// program bytes, read from the file with every table bound checked; the search by font name through a font
// folder and the folders below it; and the Windows character order itself, shared with text layout.
#include "pdfservices/SvsFontMetrics.h"

#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>

namespace {
// Indexed by character code; an empty string marks a code without a glyph. Besides 0 to 31 and 127
// these are 129, 141, 143, 144 and 157, the same gaps that kWinAnsi80 fills with 0, so the two
// tables must change together. Codes 160 and 173 repeat "space" and "hyphen".
const char* const kWinAnsiNames[256] = {
    "","","","","","","","",
    "","","","","","","","",
    "","","","","","","","",
    "","","","","","","","",
    "space","exclam","quotedbl","numbersign","dollar","percent","ampersand","quotesingle",
    "parenleft","parenright","asterisk","plus","comma","hyphen","period","slash",
    "zero","one","two","three","four","five","six","seven",
    "eight","nine","colon","semicolon","less","equal","greater","question",
    "at","A","B","C","D","E","F","G",
    "H","I","J","K","L","M","N","O",
    "P","Q","R","S","T","U","V","W",
    "X","Y","Z","bracketleft","backslash","bracketright","asciicircum","underscore",
    "grave","a","b","c","d","e","f","g",
    "h","i","j","k","l","m","n","o",
    "p","q","r","s","t","u","v","w",
    "x","y","z","braceleft","bar","braceright","asciitilde","",
    "Euro","","quotesinglbase","florin","quotedblbase","ellipsis","dagger","daggerdbl",
    "circumflex","perthousand","Scaron","guilsinglleft","OE","","Zcaron","",
    "","quoteleft","quoteright","quotedblleft","quotedblright","bullet","endash","emdash",
    "tilde","trademark","scaron","guilsinglright","oe","","zcaron","Ydieresis",
    "space","exclamdown","cent","sterling","currency","yen","brokenbar","section",
    "dieresis","copyright","ordfeminine","guillemotleft","logicalnot","hyphen","registered","macron",
    "degree","plusminus","twosuperior","threesuperior","acute","mu","paragraph","periodcentered",
    "cedilla","onesuperior","ordmasculine","guillemotright","onequarter","onehalf","threequarters","questiondown",
    "Agrave","Aacute","Acircumflex","Atilde","Adieresis","Aring","AE","Ccedilla",
    "Egrave","Eacute","Ecircumflex","Edieresis","Igrave","Iacute","Icircumflex","Idieresis",
    "Eth","Ntilde","Ograve","Oacute","Ocircumflex","Otilde","Odieresis","multiply",
    "Oslash","Ugrave","Uacute","Ucircumflex","Udieresis","Yacute","Thorn","germandbls",
    "agrave","aacute","acircumflex","atilde","adieresis","aring","ae","ccedilla",
    "egrave","eacute","ecircumflex","edieresis","igrave","iacute","icircumflex","idieresis",
    "eth","ntilde","ograve","oacute","ocircumflex","otilde","odieresis","divide",
    "oslash","ugrave","uacute","ucircumflex","udieresis","yacute","thorn","ydieresis",
};

// Unicode values of codes 128..159; the rest of the order is Latin-1.
const char16_t kWinAnsi80[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                 0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Big-endian reads that fail instead of reading past the data.
class Reader {
public:
    explicit Reader(std::string_view d) : d_(d) {}
    // The offset is tested first, so the subtraction cannot wrap, and off + n, which could
    // overflow, is never formed. With 10 bytes of data, offset 8 and length 4 fail because 4 > 2.
    bool has(size_t off, size_t n) const { return off <= d_.size() && n <= d_.size() - off; }
    uint16_t u16(size_t off) const {
        if (!has(off, 2)) throw std::out_of_range("font table read out of range");
        return static_cast<uint16_t>((uint8_t(d_[off]) << 8) | uint8_t(d_[off + 1]));
    }
    int16_t s16(size_t off) const { return static_cast<int16_t>(u16(off)); }
    // Each half is checked by its own u16 call, so a value cut off after two bytes still throws.
    uint32_t u32(size_t off) const { return (uint32_t(u16(off)) << 16) | u16(off + 2); }
    std::string_view bytes(size_t off, size_t n) const {
        if (!has(off, n)) throw std::out_of_range("font table read out of range");
        return d_.substr(off, n);
    }

private:
    // Only a view: the string behind it must outlive the Reader and must not be reassigned or
    // moved while reads are still to come.
    std::string_view d_;
};

struct Table {
    // Counted from the start of the data the Reader views: the whole file in readTrueTypeFile, but
    // the name table alone in readFontNames, where off is 0.
    size_t off = 0, len = 0;
    bool present = false;
};

// Reduces a name to its search form: "Arial-Bold MT" and "arial bold_mt" both become
// "arialboldmt". Index keys and searched names must both pass through here, or they stop matching.
// Dots stay, which the ".ttf" test in indexFolder needs.
std::string squash(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '-' && c != '_') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

struct FontNames {
    std::string postScript, family, subfamily, full;
};

// An empty file gives an empty string and true; the parser then refuses it at its first read.
bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return static_cast<bool>(in) || in.eof();
}

// Parses the table directory and the name table; throws std::out_of_range on a damaged file.
std::map<std::string, Table> directory(const Reader& r, size_t size) {
    uint32_t version = r.u32(0);
    // Collections ('ttcf') and OpenType fonts with CFF outlines ('OTTO') start with other tags and
    // are refused here.
    if (version != 0x00010000u && version != 0x74727565u /* 'true' */)
        throw std::out_of_range("not a TrueType font file");
    uint16_t n = r.u16(4);
    std::map<std::string, Table> tables;
    for (uint16_t i = 0; i < n; ++i) {
        // Records of 16 bytes follow the 12-byte header: tag, checksum, offset, length. Record 2
        // starts at 44, with its offset at 52 and its length at 56.
        size_t rec = 12 + size_t(i) * 16;
        std::string tag(r.bytes(rec, 4));
        Table t{r.u32(rec + 8), r.u32(rec + 12), true};
        // size is the length of the whole file, not of r's data, because readFontNames passes a
        // Reader holding just the directory. Testing the offset first keeps size - t.off from
        // wrapping.
        if (t.off > size || t.len > size - t.off) throw std::out_of_range("font table outside the file");
        // If a tag occurs twice, the later record replaces the earlier one.
        tables[tag] = t;
    }
    return tables;
}

// Platforms 3 and 0 store two-byte big-endian units: ASCII is kept, any other unit becomes '?',
// and an odd last byte is dropped. Platform 1 strings are copied byte for byte.
std::string nameString(const Reader& r, size_t off, size_t len, uint16_t platform) {
    std::string_view b = r.bytes(off, len);
    std::string out;
    if (platform == 3 || platform == 0) {
        for (size_t i = 0; i + 1 < b.size(); i += 2) {
            unsigned v = (uint8_t(b[i]) << 8) | uint8_t(b[i + 1]);
            out += v < 128 ? static_cast<char>(v) : '?';
        }
    } else {
        out.assign(b);
    }
    return out;
}

FontNames readNames(const Reader& r, const std::map<std::string, Table>& tables) {
    FontNames names;
    auto it = tables.find("name");
    if (it == tables.end()) return names;
    size_t base = it->second.off;
    uint16_t count = r.u16(base + 2);
    // String offsets in the records count from this storage area, whose own position is given
    // relative to the table's start.
    size_t strings = base + r.u16(base + 4);
    for (uint16_t i = 0; i < count; ++i) {
        size_t rec = base + 6 + size_t(i) * 12;
        // A record is six 16-bit fields; the encoding at +2 and the language at +4 are not looked
        // at.
        uint16_t platform = r.u16(rec), id = r.u16(rec + 6), len = r.u16(rec + 8), off = r.u16(rec + 10);
        if (platform != 3 && platform != 1 && platform != 0) continue;
        std::string* slot = id == 1 ? &names.family : id == 2 ? &names.subfamily : id == 4 ? &names.full
                          : id == 6 ? &names.postScript : nullptr;
        // Windows names win over Macintosh ones; the first of a platform is kept.
        if (slot && (slot->empty() || platform == 3)) {
            // A wanted string that lies outside the data throws, which fails the whole parse and
            // not just this one name.
            std::string v = nameString(r, strings + off, len, platform);
            // An empty string must not wipe out a name found in an earlier record.
            if (!v.empty()) *slot = v;
        }
    }
    return names;
}

// Looks a character up in a format 4 map: four parallel arrays with one 16-bit entry per segment,
// ordered by end code. Returns 0, the missing glyph, for a character the map does not cover.
uint16_t glyphOf(const Reader& r, size_t sub, char32_t c) {
    uint16_t segX2 = r.u16(sub + 6);
    // segX2 is twice the segment count, so it is also each array's size in bytes; the extra 2
    // skips a padding word after the end codes. With segX2 = 8 the arrays start at sub + 14, 24,
    // 32 and 40.
    size_t ends = sub + 14, starts = ends + segX2 + 2, deltas = starts + segX2, ranges = deltas + segX2;
    for (size_t s = 0; s < segX2 / 2u; ++s) {
        uint16_t end = r.u16(ends + 2 * s);
        if (end < c) continue;
        uint16_t start = r.u16(starts + 2 * s);
        // The first segment ending at or after c is the only one that can hold it; if it starts
        // later, c falls in a gap.
        if (start > c) return 0;
        uint16_t delta = r.u16(deltas + 2 * s), range = r.u16(ranges + 2 * s);
        // The sum is meant to wrap at 65536: c = 65 with delta 65507 gives 65572, which is glyph
        // 36.
        if (range == 0) return static_cast<uint16_t>(c + delta);
        // range is a byte distance from its own entry in the ranges array, hence the 2 * s. For s
        // = 1, range = 10, start = 0x20 and c = 0x41 the glyph is read 2 + 10 + 66 = 78 bytes past
        // ranges.
        uint16_t g = r.u16(ranges + 2 * s + range + 2 * (c - start));
        // A stored 0 means no glyph and must not be shifted by delta into a real one.
        return g ? static_cast<uint16_t>(g + delta) : 0;
    }
    return 0;
}

// Font units to thousandths of an em, rounded to nearest: 1229 of 2048 units becomes 600.
// unitsPerEm must not be 0, which readTrueTypeFile checks before its first call.
int scale(double v, double unitsPerEm) { return static_cast<int>(std::lround(v * 1000.0 / unitsPerEm)); }

struct FolderEntry {
    std::string path;
    // Squashed names this file answers to; findTrueTypeFont compares them for equality, not by
    // prefix.
    std::vector<std::string> keys;
};

// Guards gFolders. It is held while a folder is indexed, so the first search in a folder makes
// other searches wait.
std::mutex gFolderMutex;
// Keyed by the folder text as given, so "/fonts" and "/fonts/" are indexed separately. Lists are
// never changed once stored.
std::map<std::string, std::vector<FolderEntry>> gFolders;

// The names of a font file, read from its table directory and name table alone: a folder of fonts is
// indexed without reading every font program. False for a file that is not a TrueType font.
bool readFontNames(const std::string& path, FontNames& names) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    auto readAt = [fd](size_t off, size_t len, std::string& out) {
        // len has been checked against the file size before each call, so a damaged length field
        // cannot ask for a huge buffer.
        out.assign(len, '\0');
        size_t done = 0;
        while (done < len) {
            ssize_t n = ::pread(fd, out.data() + done, len - done, static_cast<off_t>(off + done));
            // pread may be interrupted or return fewer bytes than asked for, so the loop goes on
            // from done; reaching the end of the file early counts as failure.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    };
    bool ok = false;
    struct stat st {};
    std::string head, table;
    // Parse errors are caught inside the function so that control still reaches the close of fd.
    try {
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 12 && readAt(0, 12, head)) {
            size_t size = static_cast<size_t>(st.st_size);
            // The table count in the header tells how much to read next: 14 tables make 12 + 14 *
            // 16 = 236 bytes. This temporary Reader is gone before head is refilled.
            size_t dirEnd = 12 + size_t(Reader(head).u16(4)) * 16;
            if (dirEnd <= size && readAt(0, dirEnd, head)) {
                Reader r(head);
                auto tables = directory(r, size);
                auto it = tables.find("name");
                if (it != tables.end() && readAt(it->second.off, it->second.len, table)) {
                    // table holds the name table's bytes alone, so readNames gets a directory in
                    // which that table starts at 0.
                    std::map<std::string, Table> own{{"name", Table{0, it->second.len, true}}};
                    names = readNames(Reader(table), own);
                    ok = true;
                } else {
                    ok = it == tables.end();  // a font without names is found by its file name only
                }
            }
        }
    } catch (const std::out_of_range&) {
        ok = false;
    }
    ::close(fd);
    return ok;
}

// Adds the TrueType files of folder and of every folder below it (font packages install into subfolders
// of the system's font folder). Each folder is walked once, so folders linked into each other end.
void indexFolder(const std::string& folder, int depth, std::set<std::pair<dev_t, ino_t>>& seen,
                 std::vector<FolderEntry>& entries) {
    struct stat st {};
    // The starting folder has depth 0. stat follows links, so a linked folder is entered like a
    // real one.
    if (depth > 16 || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    // Device and inode identify a folder whatever path led to it; a second visit ends here.
    if (!seen.emplace(st.st_dev, st.st_ino).second) return;
    DIR* d = opendir(folder.c_str());
    if (!d) return;
    // Subfolders are collected and walked after closedir, so the recursion keeps just one
    // directory stream open at a time.
    std::vector<std::string> subfolders;
    while (dirent* e = readdir(d)) {
        std::string file = e->d_name;
        if (file == "." || file == "..") continue;
        std::string path = folder + (folder.back() == '/' ? "" : "/") + file;
        struct stat fs {};
        // A link whose target is gone fails here and is passed over.
        if (::stat(path.c_str(), &fs) != 0) continue;
        if (S_ISDIR(fs.st_mode)) {
            subfolders.push_back(path);
            continue;
        }
        // At least five characters means something stands before the extension, and keeps size() -
        // 4 from wrapping. squash lowers the case, so "ARIAL.TTF" is accepted too.
        if (file.size() < 5 || squash(file.substr(file.size() - 4)) != ".ttf") continue;
        FontNames n;
        if (!readFontNames(path, n)) continue;  // a damaged file is simply not offered
        FolderEntry fe{path, {squash(file.substr(0, file.size() - 4))}};
        if (!n.postScript.empty()) fe.keys.push_back(squash(n.postScript));
        if (!n.full.empty()) fe.keys.push_back(squash(n.full));
        std::string sub = squash(n.subfamily);
        // The bare family name belongs to the regular face alone; otherwise a search for "Arial"
        // could return Arial Bold, whose family name is also "Arial".
        if (!n.family.empty() && (sub == "regular" || sub == "normal" || sub == "roman" || sub.empty()))
            fe.keys.push_back(squash(n.family));
        entries.push_back(std::move(fe));
    }
    closedir(d);
    for (const std::string& sub : subfolders) indexFolder(sub, depth + 1, seen, entries);
}

const std::vector<FolderEntry>& folderIndex(const std::string& folder) {
    // Called under gFolderMutex. A folder is indexed once per process: font folders change rarely and the
    // server restarts to take new fonts, as it does for every other setting.
    auto it = gFolders.find(folder);
    if (it != gFolders.end()) return it->second;
    std::vector<FolderEntry> entries;
    std::set<std::pair<dev_t, ino_t>> seen;
    indexFolder(folder, 0, seen, entries);
    // The same font found in two folders is offered from the first path in name order.
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.path < b.path; });
    // A folder that cannot be opened gets an empty list, which is remembered as well. The returned
    // reference stays valid when other folders are added, since map nodes do not move.
    return gFolders.emplace(folder, std::move(entries)).first->second;
}
}  // namespace

const char* svsWinAnsiGlyphName(uint8_t code) { return kWinAnsiNames[code]; }

// Returns 0 for a code that stands for no character, including the gaps in kWinAnsi80;
// readTrueTypeFile gives such codes the width of glyph 0.
char32_t svsWinAnsiToUnicode(uint8_t code) {
    if (code < 32 || code == 127) return 0;
    if (code >= 128 && code < 160) return kWinAnsi80[code - 128];
    return code;
}

std::string svsUtf8ToWinAnsi(std::string_view text) {
    std::string out;
    svsUtf8ToWinAnsi(text, out);
    return out;
}

// Returns the number of bytes before the first one with its top bit set, or the full length if
// there is none.
size_t svsAsciiPrefix(std::string_view text) {
    // Looked at a block at a time (sixteen bytes, or eight); a short end is looked at as the last block.
    const char* p = text.data();
    const size_t n = text.size();
#ifdef __SSE2__
    constexpr size_t kBlock = 16;
    auto high = [](const char* at) {
        // Gathers the top bit of all sixteen bytes into one integer, so nonzero means at least one
        // byte is not ASCII.
        return _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))) != 0;
    };
#else
    constexpr size_t kBlock = 8;
    auto high = [](const char* at) {
        uint64_t w;
        std::memcpy(&w, at, 8);
        return (w & 0x8080808080808080ULL) != 0;
    };
#endif
    size_t i = 0;
    for (; i + kBlock <= n; i += kBlock)
        if (high(p + i)) break;
    // i + kBlock > n tells that the loop ran out of whole blocks and did not stop at a high byte.
    // The last block then overlaps bytes already tested: with n = 20 and blocks of 16, bytes 4 to
    // 19 are tested. Texts shorter than a block go to the byte loop.
    if (i < n && i + kBlock > n && n >= kBlock && !high(p + n - kBlock)) return n;
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
    return i;
}

// Replaces out, giving one byte per decoded character. Malformed UTF-8 does not fail: its bytes
// are passed on one at a time.
void svsUtf8ToWinAnsi(std::string_view text, std::string& out) {
    // Most text is plain ASCII: that part is taken over as it stands.
    size_t i = svsAsciiPrefix(text);
    out.assign(text.data(), i);
    if (i == text.size()) return;
    // Enough for any input, since every output byte uses up at least one input byte.
    out.reserve(text.size());
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The number of continuation bytes the lead byte announces; -1 for a stray continuation
        // byte or a lead of 0xF8 and above.
        int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        char32_t u = extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        bool ok = extra > 0;
        for (int k = 1; ok && k <= extra; ++k) {
            // The length test comes first, so a sequence cut off by the end of the text is not
            // read past it.
            if (i + static_cast<size_t>(k) >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) ok = false;
            else u = (u << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        // The byte is copied unchanged and only it is consumed, so text already in Windows order
        // mostly survives: 0xE9 followed by a space stays 0xE9.
        if (!ok) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        i += static_cast<size_t>(extra) + 1;
        // Stands for a character that has no place in the Windows order.
        char mapped = '?';
        if (u >= 0xA0 && u <= 0xFF) {
            mapped = static_cast<char>(u);
        } else {
            // The Euro sign, E2 82 AC, decodes to 0x20AC, matches k = 0 and becomes code 128. Zero
            // entries are skipped so that a decoded 0 is not taken for an unused code.
            for (int k = 0; k < 32; ++k)
                if (kWinAnsi80[k] && kWinAnsi80[k] == u) mapped = static_cast<char>(128 + k);
        }
        out += mapped;
    }
}

// Unlike squash, this keeps case and hyphens: "Times New Roman" becomes "TimesNewRoman".
std::string SvsFont::fixFontName(std::string_view name) {
    std::string out;
    for (char c : name)
        if (c != ' ') out += c;
    return out;
}

// out is filled while parsing goes on, so after false it may hold a mixture of old and new values.
// reason may be null.
bool SvsFont::readTrueTypeFile(const std::string& path, SvsFont& out, std::string* reason) {
    std::string data;
    if (!readFile(path, data)) {
        if (reason) *reason = "cannot read " + path;
        return false;
    }
    try {
        Reader r(data);
        auto tables = directory(r, data.size());
        // Without these four no widths can be worked out; "OS/2", "post" and "name" are optional
        // and have fallbacks below.
        for (const char* need : {"head", "hhea", "hmtx", "cmap"})
            if (!tables.count(need)) throw std::out_of_range(std::string("missing table ") + need);
        size_t head = tables["head"].off, hhea = tables["hhea"].off, hmtx = tables["hmtx"].off;
        double upem = r.u16(head + 18);
        // Also rules out 0, by which scale would divide.
        if (upem < 16) throw std::out_of_range("bad units per em");
        uint16_t macStyle = r.u16(head + 44);
        int16_t ascender = r.s16(hhea + 4), descender = r.s16(hhea + 6), lineGap = r.s16(hhea + 8);
        uint16_t advanceMax = r.u16(hhea + 10), nMetrics = r.u16(hhea + 34);
        // Each metric takes four bytes, advance and left side bearing. After this test the width
        // reads below stay inside the table, and nMetrics - 1 cannot wrap.
        if (nMetrics == 0 || size_t(nMetrics) * 4 > tables["hmtx"].len) throw std::out_of_range("bad hmtx");

        // The Windows Unicode character map (format 4).
        size_t cmap = tables["cmap"].off, sub = 0;
        uint16_t nSub = r.u16(cmap + 2);
        for (uint16_t i = 0; i < nSub && !sub; ++i) {
            size_t rec = cmap + 4 + size_t(i) * 8;
            // Encoding 1 is Unicode and 0 is symbol; the first of either that has format 4 is
            // used, in file order.
            if (r.u16(rec) == 3 && (r.u16(rec + 2) == 1 || r.u16(rec + 2) == 0)) {
                size_t at = cmap + r.u32(rec + 4);
                if (r.u16(at) == 4) sub = at;
            }
        }
        if (!sub) throw std::out_of_range("no Unicode character map of format 4");

        out.widths.assign(256, 0);
        for (int code = 0; code < 256; ++code) {
            char32_t u = svsWinAnsiToUnicode(static_cast<uint8_t>(code));
            uint16_t g = u ? glyphOf(r, sub, u) : 0;
            // Glyphs past the last metric share its advance, as in fixed-pitch fonts: with
            // nMetrics = 3, glyph 200 takes the advance at index 2.
            uint16_t idx = g < nMetrics ? g : static_cast<uint16_t>(nMetrics - 1);
            out.widths[code] = static_cast<uint32_t>(scale(r.u16(hmtx + size_t(idx) * 4), upem));
        }

        SvsFontDescriptorMetrics& m = out.metrics;
        m = SvsFontDescriptorMetrics{};
        m.bbox[0] = scale(r.s16(head + 36), upem);
        m.bbox[1] = scale(r.s16(head + 38), upem);
        m.bbox[2] = scale(r.s16(head + 40), upem);
        m.bbox[3] = scale(r.s16(head + 42), upem);
        m.ascent = scale(ascender, upem);
        m.descent = scale(descender, upem);
        m.leading = scale(lineGap, upem);
        m.maxWidth = scale(advanceMax, upem);
        // An estimate from the ascent, 905 giving 633, that stands unless the OS/2 table below
        // supplies a measured height.
        m.capHeight = m.ascent * 7 / 10;
        uint16_t weight = 400;
        bool serif = false;
        out.flags = 0;
        if (tables.count("OS/2")) {
            size_t os2 = tables["OS/2"].off;
            m.avgWidth = scale(r.s16(os2 + 2), upem);
            weight = r.u16(os2 + 4);
            uint16_t fsType = r.u16(os2 + 8);
            // Restricted licence embedding: the font may not be embedded without an explicit grant.
            if ((fsType & 0x000F) == 0x0002) out.flags |= kLicensed;
            // The class is the high byte: 0x0200 gives 2, a serif class, while 0x0800 gives 8,
            // sans serif.
            int familyClass = r.s16(os2 + 30) >> 8;
            serif = familyClass >= 1 && familyClass <= 7;
            // The cap height field came with version 2 of the table and occupies bytes 88 and 89,
            // hence the length of 90.
            if (r.u16(os2) >= 2 && tables["OS/2"].len >= 90) m.capHeight = scale(r.s16(os2 + 88), upem);
        }
        bool fixedPitch = false;
        if (tables.count("post")) {
            size_t post = tables["post"].off;
            // The angle is signed 16.16 fixed point: 0xFFF40000 is -12.0. The cast to a signed
            // type is what keeps a slant to the right negative.
            double angle = static_cast<int32_t>(r.u32(post + 4)) / 65536.0;
            m.italicAngle = static_cast<int32_t>(std::lround(angle));
            fixedPitch = r.u32(post + 12) != 0;
        }
        // Stem widths are estimated from the weight alone, 600 and up counting as bold; without an
        // OS/2 table the weight is 400.
        m.stemV = weight >= 600 ? 140 : 80;
        m.stemH = weight >= 600 ? 70 : 40;
        m.flags = 32;  // non-symbolic: the writer gives TrueType fonts WinAnsiEncoding
        if (fixedPitch) m.flags |= 1;
        if (serif) m.flags |= 2;
        // Bit 1 of macStyle is italic, so a face marked italic there gets the flag even if its
        // angle is 0.
        if (m.italicAngle != 0 || (macStyle & 2)) m.flags |= 64;

        FontNames names = readNames(r, tables);
        // PostScript name first, then full name, then the file name without its last four
        // characters.
        std::string base = names.postScript.empty() ? names.full : names.postScript;
        if (base.empty()) {
            size_t slash = path.find_last_of('/');
            base = path.substr(slash == std::string::npos ? 0 : slash + 1);
            if (base.size() > 4) base.resize(base.size() - 4);
        }
        out.name = fixFontName(base);
        out.type = 1057;
        // r views data, so the move has to come after the last read through it, including
        // readNames.
        out.program = std::move(data);
        return true;
    } catch (const std::out_of_range& e) {
        if (reason) *reason = path + ": " + e.what();
        return false;
    }
}

bool SvsFont::findTrueTypeFont(const std::string& folder, std::string_view name, SvsFont& out) {
    if (folder.empty() || name.empty()) return false;
    std::string key = squash(name), path;
    {
        // The lock covers just the search; the chosen path is copied out so that the font file is
        // read without holding up other searches.
        std::lock_guard<std::mutex> lock(gFolderMutex);
        for (const FolderEntry& e : folderIndex(folder))
            if (std::find(e.keys.begin(), e.keys.end(), key) != e.keys.end()) {
                path = e.path;
                break;
            }
    }
    // The index keeps names and paths, not font data, so each call reads the file anew. If that
    // fails the result is false; later entries with the same key are not tried.
    return !path.empty() && readTrueTypeFile(path, out);
}
