// The registry stand-in: each hive is one text file of keys and hex-coded values. Readers take a parsed
// copy that is cached until the file changes; writers lock the hive, re-read it, change it and replace the
// file whole. A hive file that does not parse is reported as damaged and is never written over.
#include "registry/registry.h"

#include "files/files.h"
#include "files/kept_reads.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace registry {

// What an HKEY points to. It holds only names, no open file and no pointer into a parsed hive, so
// each call finds its key afresh and notices when another process has deleted it.
struct KeyHandle {
    std::string hive;      // file stem: "HKEY_LOCAL_MACHINE" ...
    std::string computer;  // empty for this computer
    std::string path;      // full key path, lower case, parts joined by backslashes ("" is the hive's root)
    // True only for the four static roots below; RegCloseKey must not delete those, while handles
    // made with new have it false.
    bool predefined = false;
};

namespace {

// The roots have static storage and an empty path, so they name the top key of their hive. Callers
// get their addresses through the HKEY constants further down.
KeyHandle classesRoot{"HKEY_CLASSES_ROOT", "", "", true};
KeyHandle currentUser{"HKEY_CURRENT_USER", "", "", true};
KeyHandle localMachine{"HKEY_LOCAL_MACHINE", "", "", true};
KeyHandle users{"HKEY_USERS", "", "", true};

// The first line of a hive file must equal this text exactly, or parse reports the file as
// damaged.
const char kMagic[] = "TALVEX-REGISTRY 1";

// Makes the form in which key paths and value names are compared and looked up. The cast to
// unsigned char matters because tolower is undefined for the negative numbers that bytes from 0x80
// up can be as plain char.
std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Value {
    std::string name;
    uint32_t type = REG_NONE;
    // Raw bytes of any type, including NULs; a text carries its closing NUL here when the writer
    // passed one.
    std::string data;
};

// One key with its values. Its parent and subkeys are not linked; that relation follows from the
// paths in Hive::keys.
struct Key {
    std::string name; // full path as first created
    // Kept in the order of first writing, which is the order RegEnumValue shows; new values go to
    // the end.
    std::vector<Value> values;

    // The pointer leads into the vector and is good only until a value is added or erased.
    Value* find(const std::string& n) {
        auto ln = lower(n);
        for (auto& v : values)
            if (lower(v.name) == ln) return &v;
        return nullptr;
    }
};

struct Hive {
    // Being sorted, the map puts all keys below a path next to each other, which children relies
    // on. Each index must be lower(name) of its entry, or lookups miss the key.
    std::map<std::string, Key> keys; // by lower-case full path
    bool damaged = false;
    std::string damage; // what is wrong, with its line, when damaged
    bool crlf = false;  // the file's lines end in CRLF, and are written back so
};

// --- the hive file's text form ---

std::string escape(const std::string& s) {
    static const char hex[] = "0123456789ABCDEF";
    // The leading ':' keeps an empty name visible as a field, since fields drops empty ones. The
    // hive's root key is therefore written as "K :".
    std::string out = ":";
    for (unsigned char c : s) {
        // Blanks, control characters and bytes from 0x7F up are coded so that a name stays one
        // field on one line. "My App" becomes ":My%20App"; the '%' itself is coded too, so that
        // unescape can undo it.
        if (c <= 0x20 || c == '%' || c >= 0x7f) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Accepts both letter cases, since escape writes capitals and toHex small letters; -1 marks a
// character that is no hex digit.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reverses escape. On false, out may hold a partly decoded name, so a caller must drop it.
bool unescape(const std::string& s, std::string& out) {
    if (s.empty() || s[0] != ':') return false;
    out.clear();
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Both digits must lie inside the text: in ":%41" the '%' is at 1 and the last digit at 3,
        // below the size of 4, while ":%4" is refused.
        if (i + 2 >= s.size()) return false;
        int a = hexDigit(s[i + 1]), b = hexDigit(s[i + 2]);
        if (a < 0 || b < 0) return false;
        out += static_cast<char>(a * 16 + b);
        i += 2;
    }
    return true;
}

// Writes two digits for each byte behind a ':', so empty data still makes a field: "A" followed by
// NUL gives ":4100", and no data gives ":".
std::string toHex(const std::string& d) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(d.size() * 2 + 1);
    out += ':';
    for (unsigned char c : d) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

bool fromHex(const std::string& s, std::string& out) {
    // Without the ':' the length must be even; this is also what lets the loop read s[i + 1]
    // without a bound check of its own.
    if (s.empty() || s[0] != ':' || (s.size() - 1) % 2 != 0) return false;
    out.clear();
    for (size_t i = 1; i < s.size(); i += 2) {
        int a = hexDigit(s[i]), b = hexDigit(s[i + 1]);
        if (a < 0 || b < 0) return false;
        out += static_cast<char>(a * 16 + b);
    }
    return true;
}

// Each key line is followed by the lines of its values, as parse assigns a value to the last key
// it read. The output depends only on the hive's content and line ending.
std::string serialize(const Hive& h) {
    const char* nl = h.crlf ? "\r\n" : "\n";
    std::ostringstream os;
    os << kMagic << nl;
    size_t nk = 0, nv = 0;
    for (auto& [lp, k] : h.keys) {
        os << "K " << escape(k.name) << nl;
        ++nk;
        for (auto& v : k.values) {
            os << "V " << escape(v.name) << ' ' << v.type << ' ' << toHex(v.data) << nl;
            ++nv;
        }
    }
    // The closing counts let a reader tell a whole file from a cut one.
    os << "END " << nk << ' ' << nv << nl;
    return os.str();
}

// A decimal number of at most max, digits only.
bool number(const std::string& s, uint64_t max, uint64_t& out) {
    if (s.empty() || s.size() > 20) return false;
    out = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        uint64_t d = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so out never wraps. For max 4294967295 with out at 429496729,
        // a next digit of 5 passes, but 6 makes the limit 429496728 and the number is refused.
        if (out > (max - d) / 10) return false;
        out = out * 10 + d;
    }
    return true;
}

// The blank-separated fields of a line.
std::vector<std::string> fields(std::string_view line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t b = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        // Runs of blanks count as one separator and blanks at either end add nothing, so a blank
        // line gives an empty list.
        if (i > b) out.emplace_back(line.substr(b, i - b));
    }
    return out;
}

// Reads a hive file. Blank lines and CRLF endings (a hive copied through an editor) are read; anything
// else that is not what the writer makes is damage, reported with its line.
Hive parse(const std::string& text) {
    Hive h;
    // Marks the hive and returns a copy of it, so that each check below can leave with one
    // statement. What was read so far stays in the copy; users of a hive must look at damaged
    // first.
    auto damage = [&h](size_t lineNo, const std::string& what) {
        h.damaged = true;
        h.damage = "line " + std::to_string(lineNo) + ": " + what;
        return h;
    };
    std::vector<std::string_view> lines;
    // Splits the text into views without copying, so text must outlive lines. A last line without
    // a line feed still counts, and a line feed at the very end adds no empty line.
    for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        size_t end = nl == std::string::npos ? text.size() : nl;
        std::string_view line(text.data() + at, end - at);
        // The first line alone decides which ending the whole file gets when it is written again;
        // a file with mixed endings comes out uniform.
        if (lines.empty()) h.crlf = !line.empty() && line.back() == '\r' && nl != std::string::npos;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    if (lines.empty() || lines[0] != kMagic) return damage(1, "not a hive file of this registry");
    Key* cur = nullptr;
    size_t nk = 0, nv = 0;
    bool ended = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        auto f = fields(lines[i]);
        if (f.empty()) continue;
        if (ended) return damage(i + 1, "text after the closing line");
        if (f[0] == "K" && f.size() == 2) {
            std::string name;
            if (!unescape(f[1], name)) return damage(i + 1, "a key name that cannot be read");
            // The reference stays good while further keys are added, because inserting into a
            // std::map moves no entries. A repeated key line continues the same entry, taking the
            // later spelling and counting again in nk.
            cur = &h.keys[lower(name)];
            cur->name = name;
            ++nk;
        } else if (f[0] == "V" && f.size() == 4) {
            if (!cur) return damage(i + 1, "a value outside any key");
            Value v;
            uint64_t type = 0;
            if (!unescape(f[1], v.name)) return damage(i + 1, "a value name that cannot be read");
            // Types are 32-bit numbers: a larger one is damage, never a value of another kind.
            if (!number(f[2], UINT32_MAX, type)) return damage(i + 1, "the value type '" + f[2] + "' is no 32-bit number");
            if (!fromHex(f[3], v.data)) return damage(i + 1, "value data that cannot be read");
            v.type = static_cast<uint32_t>(type);
            cur->values.push_back(std::move(v));
            ++nv;
        } else if (f[0] == "END" && f.size() == 3) {
            uint64_t ek = 0, ev = 0;
            // The counts are of lines read, so a file that lost a value line in the middle is
            // caught even though its closing line is there.
            if (!number(f[1], UINT64_MAX, ek) || !number(f[2], UINT64_MAX, ev) || ek != nk || ev != nv)
                return damage(i + 1, "the closing counts do not match the keys and values (the file was cut or changed)");
            ended = true;
        } else {
            return damage(i + 1, "a line that is neither a key, a value nor the closing line");
        }
    }
    // Catches a file that ends early at a line boundary, where each remaining line is well formed
    // by itself.
    if (!ended) return damage(lines.size(), "no closing line (the file was cut)");
    return h;
}

// --- hives on disk, with a cache of parsed copies ---

std::filesystem::path hiveFile(const KeyHandle& k) {
    // For example, HKEY_USERS of computer "alpha" is "computers/alpha/HKEY_USERS.hive" below the
    // root folder, while the local one is "HKEY_USERS.hive" directly in it.
    std::filesystem::path p = rootFolder();
    if (!k.computer.empty()) p = p / "computers" / k.computer;
    return p / (k.hive + ".hive");
}

// A hive parsed from its text (its root key made when the hive is new or sound).
std::shared_ptr<Hive> parsed(const std::optional<std::string>& text) {
    // No text gives a sound, empty hive rather than an error, so reads find just the root key and
    // a first write starts from there.
    if (!text) {
        auto h = std::make_shared<Hive>();
        h->keys[""].name = "";
        return h;
    }
    auto h = std::make_shared<Hive>(parse(*text));
    // Adds the root key if the file has none, so that creating and opening below a predefined root
    // finds its starting entry. A damaged hive gets no such repair.
    if (!h->damaged) h->keys[""].name = "";
    return h;
}

// Wraps a read failure as a hive, so that readKey and hiveDamage treat it just like a file that
// does not parse.
std::shared_ptr<const Hive> damagedHive(const std::string& why) {
    auto h = std::make_shared<Hive>();
    h->damaged = true;
    h->damage = why;
    return h;
}

// The hive as it is on disk now, read through the file services' walk (links followed by their rule only,
// nothing but a regular file) and kept while its name leads to that very file, unchanged (files::KeptReads). A
// hive that cannot be read is damaged, and is not kept.
files::KeptReads<Hive> hives;

// Returns a shared copy for reading only; the pointer keeps it alive for its holder even if a
// newer one is cached. A std::system_error from the read turns into a damaged hive, which readers
// report as ERROR_BADDB.
std::shared_ptr<const Hive> load(const std::filesystem::path& file) {
    try {
        return hives.get(file, [](const std::optional<std::string>& text) { return parsed(text); });
    } catch (const std::system_error& e) {
        return damagedHive(e.what());
    }
}

// Drops leading, trailing and doubled backslashes but keeps the letter case: "\Software\\App\"
// becomes "Software\App". Thus the different spellings of a path meet at one map entry once
// lowered.
std::string normalize(const std::string& p) {
    std::string out, part;
    auto flush = [&] {
        if (part.empty()) return;
        if (!out.empty()) out += '\\';
        out += part;
        part.clear();
    };
    for (char c : p) {
        if (c == '\\') flush();
        else part += c;
    }
    flush();
    return out;
}

// Puts a backslash only between two non-empty parts, as a path starting with one would never match
// a map entry.
std::string join(const std::string& base, const std::string& sub) {
    if (base.empty()) return sub;
    if (sub.empty()) return base;
    return base + "\\" + sub;
}

// Reads the key a handle names; the status tells why there is none.
LSTATUS readKey(HKEY key, std::shared_ptr<const Hive>& hive, const Key*& k) {
    // On success k points into the hive, so the caller must hold the shared pointer for as long as
    // it uses k.
    if (!key) return ERROR_INVALID_HANDLE;
    hive = load(hiveFile(*key));
    if (hive->damaged) return ERROR_BADDB;
    auto it = hive->keys.find(key->path);
    // A handle that was opened or created had its key at that time, so a missing entry means that
    // the key was deleted since.
    if (it == hive->keys.end()) return key->predefined ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    k = &it->second;
    return ERROR_SUCCESS;
}

// Changes a hive under its lock, then writes it back whole.
// What a change returns when it leaves the hive as it was: nothing is written (a program that stores its
// settings at every start would otherwise rewrite and flush the whole hive once for every value).
constexpr LSTATUS kUnchanged = -1;

// Runs fn on a freshly parsed hive that nobody else holds, not on the cached copy. If fn fails
// after changing something, the change is simply dropped, because only ERROR_SUCCESS leads to
// serialize.
template <class Fn> LSTATUS modify(const KeyHandle& key, Fn&& fn) {
    auto file = hiveFile(key);
    LSTATUS status = ERROR_SUCCESS;
    try {
        // Read under the hive's lock from the very file that is then replaced, in one walk of its name.
        files::rewriteFile(
            file,
            [&](const std::optional<std::string>& text) -> std::optional<std::string> {
                auto current = parsed(text);
                if (current->damaged) {
                    status = ERROR_BADDB;
                    return std::nullopt;
                }
                Hive& h = *current;
                const LSTATUS st = fn(h);
                // Leaves status at ERROR_SUCCESS, so callers of modify never see kUnchanged.
                if (st == kUnchanged) return std::nullopt;
                status = st;
                if (st != ERROR_SUCCESS) return std::nullopt;
                return serialize(h);
            },
            {.folders = files::Folders::Made});
    } catch (const std::exception&) {
        // Any exception ends up here, from reading, from fn or from writing, and overrides the
        // status set before it.
        return ERROR_WRITE_FAULT;
    }
    return status;
}

// Finds direct subkeys only, in the order of their lower-case paths. The pointers lead into h and
// are good while h lives and those keys are not erased.
std::vector<const Key*> children(const Hive& h, const std::string& path) {
    std::vector<const Key*> out;
    // The closing backslash keeps siblings out: for "software\app" the prefix is "software\app\",
    // which "software\apple" does not start with.
    std::string prefix = path.empty() ? "" : path + "\\";
    for (auto it = h.keys.lower_bound(prefix); it != h.keys.end(); ++it) {
        // Everything with the prefix is contiguous in the sorted map, so the first entry without
        // it ends the search.
        if (it->first.compare(0, prefix.size(), prefix) != 0) break;
        if (it->first.size() == prefix.size()) continue; // the key itself when the path is the root
        // A further backslash means a deeper level: below "software", "software\app" is taken and
        // "software\app\fonts" is skipped.
        if (it->first.find('\\', prefix.size()) != std::string::npos) continue;
        out.push_back(&it->second);
    }
    return out;
}

// Used on Key::name, not on the map index, so the result shows the case the key was created with.
std::string lastPart(const std::string& full) {
    auto p = full.rfind('\\');
    return p == std::string::npos ? full : full.substr(p + 1);
}

// The caller owns the handle and frees it with RegCloseKey. lpath must already be normalized and
// lower case, because readKey looks it up as it is.
HKEY newHandle(const KeyHandle& parent, const std::string& lpath) {
    return new KeyHandle{parent.hive, parent.computer, lpath, false};
}

// The name becomes one folder below "computers", so slashes and the two dot names must be refused;
// otherwise the path could lead out of that folder.
bool safeComputerName(const std::string& n) {
    if (n.empty() || n == "." || n == "..") return false;
    return std::all_of(n.begin(), n.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c == '.'; });
}

// For names, which get a closing NUL. Both outcomes set *size to the length without it, so "Fonts"
// reports 5 but needs a buffer of 6; a null buffer gives ERROR_MORE_DATA with that length.
LSTATUS copyOut(const std::string& src, char* buf, uint32_t* size) {
    if (!size) return ERROR_INVALID_PARAMETER;
    if (!buf || *size < src.size() + 1) {
        *size = static_cast<uint32_t>(src.size());
        return ERROR_MORE_DATA;
    }
    std::memcpy(buf, src.data(), src.size());
    buf[src.size()] = 0;
    *size = static_cast<uint32_t>(src.size());
    return ERROR_SUCCESS;
}

// For value data, copied with no NUL added. A null buffer is a question for the size and succeeds,
// unlike in copyOut; a buffer that is too small stays untouched.
LSTATUS copyData(const std::string& src, uint8_t* data, uint32_t* size) {
    if (!size) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    if (!data) {
        *size = static_cast<uint32_t>(src.size());
        return ERROR_SUCCESS;
    }
    if (*size < src.size()) {
        *size = static_cast<uint32_t>(src.size());
        return ERROR_MORE_DATA;
    }
    if (!src.empty()) std::memcpy(data, src.data(), src.size());
    *size = static_cast<uint32_t>(src.size());
    return ERROR_SUCCESS;
}

} // namespace

// RegConnectRegistry compares against these addresses, so a root is recognized by its identity and
// not by its content.
const HKEY HKEY_CLASSES_ROOT = &classesRoot;
const HKEY HKEY_CURRENT_USER = &currentUser;
const HKEY HKEY_LOCAL_MACHINE = &localMachine;
const HKEY HKEY_USERS = &users;

// Reads the environment at each call, so a changed variable takes effect at once; an empty one
// counts as not set.
std::string rootFolder() {
    const char* r = std::getenv("SUITE_REGISTRY_ROOT");
    if (r && *r) return r;
    return (files::userDataDirectory() / "registry").string();
}

// Reads only and never creates a key. An empty subKey gives a second, separate handle to the same
// key, which needs its own closing.
LSTATUS RegOpenKeyEx(HKEY key, const std::string& subKey, HKEY* result) {
    if (!key || !result) return ERROR_INVALID_HANDLE;
    *result = nullptr;
    std::shared_ptr<const Hive> hive;
    const Key* k = nullptr;
    if (LSTATUS st = readKey(key, hive, k)) return st;
    auto lpath = lower(join(key->path, normalize(subKey)));
    if (!hive->keys.count(lpath) && !lpath.empty()) return ERROR_FILE_NOT_FOUND;
    *result = newHandle(*key, lpath);
    return ERROR_SUCCESS;
}

// Makes every missing level of the path within one change of the hive, so that either all of them
// are written or none. On failure *result is null and *created is left as it was.
LSTATUS RegCreateKeyEx(HKEY key, const std::string& subKey, HKEY* result, bool* created) {
    if (!key) return ERROR_INVALID_HANDLE;
    if (result) *result = nullptr;
    auto sub = normalize(subKey);
    std::string lfull;
    bool made = false;
    LSTATUS st = modify(*key, [&](Hive& h) -> LSTATUS {
        auto base = h.keys.find(key->path);
        if (base == h.keys.end()) return ERROR_KEY_DELETED;
        // Starts from the stored spelling of the parent, so new keys carry its case in their full
        // names.
        std::string name = base->second.name;
        std::string part;
        std::istringstream ps(sub);
        while (std::getline(ps, part, '\\')) {
            name = join(name, part);
            // try_emplace leaves an existing key and its values alone. With "Software" present,
            // "SOFTWARE\App" adds just one entry, indexed "software\app" and named "Software\App".
            auto [it, inserted] = h.keys.try_emplace(lower(name));
            if (inserted) {
                it->second.name = name;
                made = true;
            }
            name = it->second.name; // keep the case it was created with
        }
        lfull = lower(name);
        return made ? ERROR_SUCCESS : kUnchanged;
    });
    if (st != ERROR_SUCCESS) return st;
    if (created) *created = made;
    if (result) *result = newHandle(*key, lfull);
    return ERROR_SUCCESS;
}

// The handle must not be used afterwards, nor closed twice, unless it is one of the predefined
// roots.
LSTATUS RegCloseKey(HKEY key) {
    if (!key) return ERROR_INVALID_HANDLE;
    if (!key->predefined) delete key;
    return ERROR_SUCCESS;
}

// The type is set before the data is copied, so a caller gets it even with ERROR_MORE_DATA and can
// size its buffer and try again.
LSTATUS RegQueryValueEx(HKEY key, const std::string& valueName, uint32_t* type, uint8_t* data, uint32_t* size) {
    std::shared_ptr<const Hive> hive;
    const Key* k = nullptr;
    if (LSTATUS st = readKey(key, hive, k)) return st;
    auto ln = lower(valueName);
    for (auto& v : k->values) {
        if (lower(v.name) != ln) continue;
        if (type) *type = v.type;
        return copyData(v.data, data, size);
    }
    return ERROR_FILE_NOT_FOUND;
}

// Copies the caller's bytes first and then compares them under the lock, so storing the same type
// and data again writes nothing.
LSTATUS RegSetValueEx(HKEY key, const std::string& valueName, uint32_t type, const uint8_t* data, uint32_t size) {
    if (!key) return ERROR_INVALID_HANDLE;
    if (size > 0 && !data) return ERROR_INVALID_PARAMETER;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    return modify(*key, [&](Hive& h) -> LSTATUS {
        auto it = h.keys.find(key->path);
        if (it == h.keys.end()) return ERROR_KEY_DELETED;
        // An existing value keeps its place in the order and the spelling of its name; only type
        // and data change.
        if (Value* v = it->second.find(valueName)) {
            if (v->type == type && v->data == bytes) return kUnchanged;
            v->type = type;
            v->data = bytes;
        } else {
            it->second.values.push_back(Value{valueName, type, bytes});
        }
        return ERROR_SUCCESS;
    });
}

// Unlike storing a value twice, deleting one that is not there is reported, with
// ERROR_FILE_NOT_FOUND, and the file is not written.
LSTATUS RegDeleteValue(HKEY key, const std::string& valueName) {
    if (!key) return ERROR_INVALID_HANDLE;
    return modify(*key, [&](Hive& h) -> LSTATUS {
        auto it = h.keys.find(key->path);
        if (it == h.keys.end()) return ERROR_KEY_DELETED;
        auto& vals = it->second.values;
        auto ln = lower(valueName);
        auto v = std::find_if(vals.begin(), vals.end(), [&](const Value& x) { return lower(x.name) == ln; });
        if (v == vals.end()) return ERROR_FILE_NOT_FOUND;
        vals.erase(v);
        return ERROR_SUCCESS;
    });
}

LSTATUS RegDeleteKey(HKEY key, const std::string& subKey) {
    if (!key) return ERROR_INVALID_HANDLE;
    auto sub = normalize(subKey);
    if (sub.empty()) return ERROR_ACCESS_DENIED; // a key cannot delete itself through its own handle
    return modify(*key, [&](Hive& h) -> LSTATUS {
        if (!h.keys.count(key->path)) return ERROR_KEY_DELETED;
        auto lpath = lower(join(key->path, sub));
        auto it = h.keys.find(lpath);
        if (it == h.keys.end()) return ERROR_FILE_NOT_FOUND;
        // Checked under the same lock as the erase, so no other writer can add a subkey in between
        // and leave it without its parent.
        if (!children(h, lpath).empty()) return ERROR_ACCESS_DENIED;
        h.keys.erase(it);
        return ERROR_SUCCESS;
    });
}

// Each call builds the list anew from the current hive. Deleting a subkey moves the later ones
// down by one, so a loop that deletes as it goes must ask for the same index again.
LSTATUS RegEnumKeyEx(HKEY key, uint32_t index, char* name, uint32_t* nameSize) {
    std::shared_ptr<const Hive> hive;
    const Key* k = nullptr;
    if (LSTATUS st = readKey(key, hive, k)) return st;
    auto kids = children(*hive, key->path);
    if (index >= kids.size()) return ERROR_NO_MORE_ITEMS;
    return copyOut(lastPart(kids[index]->name), name, nameSize);
}

LSTATUS RegEnumValue(HKEY key, uint32_t index, char* name, uint32_t* nameSize, uint32_t* type, uint8_t* data,
                     uint32_t* dataSize) {
    std::shared_ptr<const Hive> hive;
    const Key* k = nullptr;
    if (LSTATUS st = readKey(key, hive, k)) return st;
    if (index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = k->values[index];
    // The name comes first: if its buffer is too small, the call ends here with *type, data and
    // *dataSize untouched.
    if (LSTATUS st = copyOut(v.name, name, nameSize)) return st;
    if (type) *type = v.type;
    return copyData(v.data, data, dataSize);
}

// Lengths are in bytes and leave out the closing NUL that RegEnumKeyEx and RegEnumValue add to
// names, so a buffer sized from them needs one more. Any of the outputs may be null.
LSTATUS RegQueryInfoKey(HKEY key, uint32_t* subKeys, uint32_t* maxSubKeyLen, uint32_t* values,
                        uint32_t* maxValueNameLen, uint32_t* maxValueLen) {
    std::shared_ptr<const Hive> hive;
    const Key* k = nullptr;
    if (LSTATUS st = readKey(key, hive, k)) return st;
    auto kids = children(*hive, key->path);
    size_t longest = 0, longestName = 0, longestData = 0;
    for (auto* c : kids) longest = std::max(longest, lastPart(c->name).size());
    for (auto& v : k->values) {
        longestName = std::max(longestName, v.name.size());
        longestData = std::max(longestData, v.data.size());
    }
    if (subKeys) *subKeys = static_cast<uint32_t>(kids.size());
    if (maxSubKeyLen) *maxSubKeyLen = static_cast<uint32_t>(longest);
    if (values) *values = static_cast<uint32_t>(k->values.size());
    if (maxValueNameLen) *maxValueNameLen = static_cast<uint32_t>(longestName);
    if (maxValueLen) *maxValueLen = static_cast<uint32_t>(longestData);
    return ERROR_SUCCESS;
}

// The new handle stands for the hive's top key but is not predefined, so the caller must close it,
// even when it leads to the local registry.
LSTATUS RegConnectRegistry(const std::string& machineName, HKEY root, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (root != HKEY_LOCAL_MACHINE && root != HKEY_USERS) return ERROR_INVALID_HANDLE;
    std::string name = machineName;
    while (!name.empty() && name[0] == '\\') name.erase(0, 1);
    // Lowered before both the comparison and the folder lookup: "\\ALPHA" is looked for as
    // "computers/alpha", so on a case-sensitive file system the folder needs a lower-case name.
    name = lower(name);
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    if (name.empty() || name == lower(host)) {
        *result = new KeyHandle{root->hive, "", "", false};
        return ERROR_SUCCESS;
    }
    // Must come before the folder check, which already builds a path from the name.
    if (!safeComputerName(name)) return ERROR_BAD_NETPATH;
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::path(rootFolder()) / "computers" / name, ec))
        return ERROR_BAD_NETPATH;
    *result = new KeyHandle{root->hive, name, "", false};
    return ERROR_SUCCESS;
}

// Gives an empty text for a null handle too. A hive that could not be read is reported here like
// one that does not parse, with the read error as the reason.
std::string hiveDamage(HKEY key) {
    if (!key) return "";
    auto file = hiveFile(*key);
    auto hive = load(file);
    return hive->damaged ? "The registry file '" + file.string() + "' is damaged (" + hive->damage +
                               "); it is left as it is and nothing is written to it."
                         : "";
}

namespace {

// A value of a key below root, from one copy of the hive (one look at its file for the whole read, the key and
// its value from the same copy); nullptr where the key or the value is not there, or the hive is damaged.
const Value* valueOf(HKEY root, const std::string& path, const std::string& name, std::shared_ptr<const Hive>& hive) {
    if (!root) return nullptr;
    // A temporary handle on the stack does for readKey and needs no closing. The returned pointer
    // leads into hive, which the caller passes in and must keep while it uses the value.
    KeyHandle at{root->hive, root->computer, lower(join(root->path, normalize(path))), false};
    const Key* k = nullptr;
    if (readKey(&at, hive, k) != ERROR_SUCCESS) return nullptr;
    const std::string ln = lower(name);
    for (const Value& v : k->values)
        if (lower(v.name) == ln) return &v;
    return nullptr;
}

} // namespace

std::optional<std::string> readString(HKEY root, const std::string& path, const std::string& name) {
    std::shared_ptr<const Hive> hive;
    const Value* v = valueOf(root, path, name, hive);
    if (!v || (v->type != REG_SZ && v->type != REG_EXPAND_SZ)) return std::nullopt;
    // Works on a copy, as the cached hive is shared. All NULs at the end are stripped, not just
    // one, while those inside the text stay.
    std::string text = v->data;
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

std::optional<uint32_t> readDword(HKEY root, const std::string& path, const std::string& name) {
    std::shared_ptr<const Hive> hive;
    const Value* v = valueOf(root, path, name, hive);
    if (!v || v->type != REG_DWORD || v->data.size() != 4) return std::nullopt;
    // Goes through uint8_t so that a byte from 0x80 up is not sign-extended over the others. The
    // lowest byte comes first: 2C 01 00 00 gives 0x2C + 0x100 = 300.
    const auto b = [&](size_t i) { return uint32_t(static_cast<uint8_t>(v->data[i])); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

// Creating the key and setting the value are two separate changes of the hive, so a failure of the
// second can leave the new key without the value.
LSTATUS writeString(HKEY root, const std::string& path, const std::string& name, const std::string& value,
                    uint32_t type) {
    HKEY k = nullptr;
    if (LSTATUS st = RegCreateKeyEx(root, path, &k)) return st;
    // The closing NUL is part of the stored data: "." is kept as two bytes, and an empty text as
    // one.
    std::string data = value + '\0';
    LSTATUS st = RegSetValueEx(k, name, type, reinterpret_cast<const uint8_t*>(data.data()),
                               static_cast<uint32_t>(data.size()));
    RegCloseKey(k);
    return st;
}

LSTATUS writeDword(HKEY root, const std::string& path, const std::string& name, uint32_t value) {
    HKEY k = nullptr;
    if (LSTATUS st = RegCreateKeyEx(root, path, &k)) return st;
    // Stored little-endian, as the value kind fixes it.
    uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    LSTATUS st = RegSetValueEx(k, name, REG_DWORD, b, 4);
    RegCloseKey(k);
    return st;
}

LSTATUS deleteTree(HKEY root, const std::string& path) {
    auto sub = normalize(path);
    // An empty path would mean the root key itself, and with it the start of every other path, so
    // it is refused.
    if (sub.empty()) return ERROR_ACCESS_DENIED;
    return modify(*root, [&](Hive& h) -> LSTATUS {
        auto lpath = lower(join(root->path, sub));
        if (!h.keys.count(lpath)) return ERROR_FILE_NOT_FOUND;
        // Matching with the backslash spares siblings: deleting "software\app" takes
        // "software\app\fonts" but not "software\apple".
        std::string prefix = lpath + "\\";
        for (auto it = h.keys.begin(); it != h.keys.end();) {
            if (it->first == lpath || it->first.compare(0, prefix.size(), prefix) == 0) it = h.keys.erase(it);
            else ++it;
        }
        return ERROR_SUCCESS;
    });
}

// If the key is deleted between the opening and the read, the list is empty, the same as for a key
// that was never there.
std::vector<std::string> subKeyNames(HKEY root, const std::string& path) {
    std::vector<std::string> out;
    HKEY k = nullptr;
    if (RegOpenKeyEx(root, path, &k) != ERROR_SUCCESS) return out;
    std::shared_ptr<const Hive> hive;
    const Key* key = nullptr;
    if (readKey(k, hive, key) == ERROR_SUCCESS)
        for (auto* c : children(*hive, k->path)) out.push_back(lastPart(c->name));
    RegCloseKey(k);
    return out;
}

} // namespace registry
