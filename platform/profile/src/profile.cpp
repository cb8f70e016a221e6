// Profile files: parsed into lines on each call (they are small and other processes change them), changed
// line by line so that comments and layout survive a write, and written back whole under a lock.
#include "profile/profile.h"

#include "files/files.h"
#include "files/kept_reads.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace profile {

namespace {

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

// One line of the file, classified once.
struct Line {
    std::string raw;
    enum Kind { Other, Section, Entry } kind = Other;
    std::string name;  // section or entry name, trimmed
    std::string value; // entry value, trimmed
    // The line's own ending as read ("\n" or "\r\n"; empty for a last line without one), so that a
    // write gives back every line it did not change byte for byte. Lines a write makes have none yet.
    std::string eol;
    bool read = false;
};

// A byte-order mark that an editor may have put before the first line.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

Line classify(const std::string& raw) {
    Line l;
    l.raw = raw;
    std::string_view text = raw;
    if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
    std::string t = trim(text);
    if (t.empty() || t[0] == ';') return l;
    if (t[0] == '[') {
        auto close = t.find(']');
        l.kind = Line::Section;
        l.name = trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        return l;
    }
    l.kind = Line::Entry;
    auto eq = t.find('=');
    l.name = trim(t.substr(0, eq));
    if (eq != std::string::npos) l.value = trim(t.substr(eq + 1));
    return l;
}

std::vector<Line> parse(const std::string& text) {
    std::vector<Line> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        size_t end = nl == std::string::npos ? text.size() : nl;
        // A CR belongs to the ending only before a LF; a last line's final CR is its own.
        bool cr = nl != std::string::npos && end > at && text[end - 1] == '\r';
        Line l = classify(text.substr(at, end - at - (cr ? 1 : 0)));
        if (nl != std::string::npos) l.eol = cr ? "\r\n" : "\n";
        l.read = true;
        lines.push_back(std::move(l));
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return lines;
}

// The ending new lines get: the one the file's first line has, so a file written on Windows stays so.
std::string newLineOf(const std::vector<Line>& lines) {
    for (auto& l : lines)
        if (!l.eol.empty()) return l.eol;
    return "\n";
}

// The lines of a file as it is on disk now, read through the file services' walk and kept while the name leads
// to that very file, unchanged (files::KeptReads), for at most 64 files at once. A file that cannot be read has
// no lines (and is not kept).
using Lines = std::shared_ptr<const std::vector<Line>>;

files::KeptReads<std::vector<Line>> keptFiles(64);

Lines load(const std::filesystem::path& file) {
    try {
        return keptFiles.get(file, [](const std::optional<std::string>& text) {
            return std::make_shared<const std::vector<Line>>(text ? parse(*text) : std::vector<Line>{});
        });
    } catch (...) {
        return std::make_shared<const std::vector<Line>>();
    }
}

std::string unquote(std::string v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// [first, last) line indexes of the entries of a section; nullopt when the section is missing.
std::optional<std::pair<size_t, size_t>> findSection(const std::vector<Line>& lines, std::string_view section) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != Line::Section || !iequals(lines[i].name, section)) continue;
        size_t j = i + 1;
        while (j < lines.size() && lines[j].kind != Line::Section) ++j;
        return std::make_pair(i + 1, j);
    }
    return std::nullopt;
}

uint32_t copyValue(const std::string& v, char* buf, uint32_t size) {
    if (!buf || size == 0) return 0;
    if (v.size() < size) {
        std::memcpy(buf, v.data(), v.size());
        buf[v.size()] = 0;
        return static_cast<uint32_t>(v.size());
    }
    std::memcpy(buf, v.data(), size - 1);
    buf[size - 1] = 0;
    return size - 1;
}

// Copies NUL-separated items followed by one more NUL; a list that does not fit is cut and gives size - 2.
uint32_t copyList(const std::vector<std::string>& items, char* buf, uint32_t size) {
    if (!buf || size == 0) return 0;
    if (size == 1) {
        buf[0] = 0;
        return 0;
    }
    std::string all;
    for (auto& s : items) {
        all += s;
        all += '\0';
    }
    if (all.size() + 1 <= size) {
        std::memcpy(buf, all.data(), all.size());
        buf[all.size()] = 0;
        return static_cast<uint32_t>(all.size());
    }
    std::memcpy(buf, all.data(), size - 2);
    buf[size - 2] = 0;
    buf[size - 1] = 0;
    return size - 2;
}

// Lines keep the ending they were read with; lines made by a write take the file's own.
std::string serialize(const std::vector<Line>& lines, const std::string& newLine) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        out += lines[i].raw;
        // A last line read without an ending keeps none while it stays last.
        bool keepsNone = lines[i].read && i + 1 == lines.size();
        out += !lines[i].eol.empty() ? lines[i].eol : keepsNone ? std::string() : newLine;
    }
    return out;
}

template <class Fn>
bool change(const char* fileName, Fn&& fn, files::Holds holds = files::Holds::Plain) {
    if (!fileName) return false;
    auto file = resolve(fileName);
    try {
        // Read under the file's lock from the very file that is then replaced, in one walk of its name.
        files::rewriteFile(
            file,
            [&](const std::optional<std::string>& text) -> std::optional<std::string> {
                auto lines = text ? parse(*text) : std::vector<Line>{};
                const std::string newLine = newLineOf(lines);
                if (!fn(lines)) return std::nullopt; // nothing to change
                return serialize(lines, newLine);
            },
            {.holds = holds, .folders = files::Folders::Made});
        return true;
    } catch (...) {
        return false;
    }
}

void setEntry(std::vector<Line>& lines, const std::string& section, const std::string& entry,
              const std::string& value) {
    Line fresh = classify(entry + "=" + value);
    auto sec = findSection(lines, section);
    if (!sec) {
        if (!lines.empty() && !trim(lines.back().raw).empty()) lines.push_back(classify(""));
        lines.push_back(classify("[" + section + "]"));
        lines.push_back(fresh);
        return;
    }
    for (size_t i = sec->first; i < sec->second; ++i)
        if (lines[i].kind == Line::Entry && iequals(lines[i].name, entry)) {
            fresh.eol = lines[i].eol;
            fresh.read = lines[i].read;
            lines[i] = fresh;
            return;
        }
    // New entries go after the section's last non-blank line, so blank separators stay between sections.
    size_t at = sec->second;
    while (at > sec->first && trim(lines[at - 1].raw).empty()) --at;
    lines.insert(lines.begin() + static_cast<long>(at), fresh);
}

} // namespace

std::filesystem::path windowsFolder() {
    const char* w = std::getenv("SUITE_WINDOWS_DIR");
    if (w && *w) return w;
    return files::userDataDirectory() / "windows";
}

std::filesystem::path resolve(const std::string& fileName) {
    std::filesystem::path p(fileName);
    if (fileName.find('/') != std::string::npos) return p;
    auto dir = windowsFolder();
    auto exact = dir / p;
    std::error_code ec;
    if (std::filesystem::exists(exact, ec)) return exact;
    for (auto& e : std::filesystem::directory_iterator(dir, ec))
        if (iequals(e.path().filename().string(), fileName)) return e.path();
    return exact;
}

uint32_t GetPrivateProfileString(const char* section, const char* entry, const char* defaultValue, char* buffer,
                                 uint32_t size, const char* fileName) {
    if (!fileName) return 0;
    const Lines kept = load(resolve(fileName));
    const std::vector<Line>& lines = *kept;
    if (!section) {
        std::vector<std::string> names;
        for (auto& l : lines)
            if (l.kind == Line::Section) names.push_back(l.name);
        return copyList(names, buffer, size);
    }
    auto sec = findSection(lines, section);
    if (!entry) {
        std::vector<std::string> names;
        if (sec)
            for (size_t i = sec->first; i < sec->second; ++i)
                if (lines[i].kind == Line::Entry) names.push_back(lines[i].name);
        return copyList(names, buffer, size);
    }
    if (sec)
        for (size_t i = sec->first; i < sec->second; ++i)
            if (lines[i].kind == Line::Entry && iequals(lines[i].name, entry))
                return copyValue(unquote(lines[i].value), buffer, size);
    std::string def = defaultValue ? defaultValue : "";
    while (!def.empty() && def.back() == ' ') def.pop_back();
    return copyValue(def, buffer, size);
}

int32_t GetPrivateProfileInt(const char* section, const char* entry, int32_t defaultValue, const char* fileName) {
    if (!section || !entry || !fileName) return defaultValue;
    auto v = readEntry(section, entry, fileName);
    if (!v) return defaultValue;
    // Like the platform: the leading digits count, anything else reads as 0.
    const char* s = v->c_str();
    bool neg = *s == '-';
    if (neg || *s == '+') ++s;
    int64_t n = 0;
    while (std::isdigit(static_cast<unsigned char>(*s)) && n < (int64_t(1) << 32)) n = n * 10 + (*s++ - '0');
    return static_cast<int32_t>(neg ? -n : n);
}

uint32_t GetPrivateProfileSection(const char* section, char* buffer, uint32_t size, const char* fileName) {
    if (!section || !fileName) return copyList({}, buffer, size);
    std::vector<std::string> items;
    const Lines kept = load(resolve(fileName));
    const std::vector<Line>& lines = *kept;
    if (auto sec = findSection(lines, section))
        for (size_t i = sec->first; i < sec->second; ++i)
            if (lines[i].kind == Line::Entry) items.push_back(trim(lines[i].raw));
    return copyList(items, buffer, size);
}

bool WritePrivateProfileString(const char* section, const char* entry, const char* value, const char* fileName) {
    if (!section) return false;
    return change(fileName, [&](std::vector<Line>& lines) {
        auto sec = findSection(lines, section);
        if (!entry) { // remove the whole section with its header
            if (!sec) return false;
            lines.erase(lines.begin() + static_cast<long>(sec->first - 1), lines.begin() + static_cast<long>(sec->second));
            return true;
        }
        if (!value) {
            if (!sec) return false;
            for (size_t i = sec->first; i < sec->second; ++i)
                if (lines[i].kind == Line::Entry && iequals(lines[i].name, entry)) {
                    lines.erase(lines.begin() + static_cast<long>(i));
                    return true;
                }
            return false;
        }
        setEntry(lines, section, entry, value);
        return true;
    });
}

bool WritePrivateProfileSection(const char* section, const char* data, const char* fileName) {
    if (!section || !data) return false;
    std::vector<std::string> items;
    for (const char* p = data; *p; p += std::strlen(p) + 1) items.emplace_back(p);
    return change(fileName, [&](std::vector<Line>& lines) {
        auto sec = findSection(lines, section);
        if (sec) {
            // Drop the old entries, keep comments and blank lines where they were.
            for (size_t i = sec->second; i-- > sec->first;)
                if (lines[i].kind == Line::Entry) lines.erase(lines.begin() + static_cast<long>(i));
        }
        for (auto& it : items) {
            Line l = classify(it);
            if (l.kind == Line::Entry) setEntry(lines, section, l.name, l.value);
        }
        if (!findSection(lines, section)) { // an empty section still gets its header
            lines.push_back(classify(std::string("[") + section + "]"));
        }
        return true;
    });
}

uint32_t GetProfileString(const char* section, const char* entry, const char* defaultValue, char* buffer,
                          uint32_t size) {
    return GetPrivateProfileString(section, entry, defaultValue, buffer, size, "win.ini");
}

int32_t GetProfileInt(const char* section, const char* entry, int32_t defaultValue) {
    return GetPrivateProfileInt(section, entry, defaultValue, "win.ini");
}

bool WriteProfileString(const char* section, const char* entry, const char* value) {
    return WritePrivateProfileString(section, entry, value, "win.ini");
}

std::optional<std::string> readEntry(const std::string& section, const std::string& entry,
                                     const std::string& fileName) {
    const Lines kept = load(resolve(fileName));
    const std::vector<Line>& lines = *kept;
    if (auto sec = findSection(lines, section))
        for (size_t i = sec->first; i < sec->second; ++i)
            if (lines[i].kind == Line::Entry && iequals(lines[i].name, entry)) return unquote(lines[i].value);
    return std::nullopt;
}

std::string readEntry(const std::string& section, const std::string& entry, const std::string& defaultValue,
                      const std::string& fileName) {
    return readEntry(section, entry, fileName).value_or(defaultValue);
}

std::vector<std::pair<std::string, std::string>> readSection(const std::string& section,
                                                             const std::string& fileName) {
    std::vector<std::pair<std::string, std::string>> out;
    const Lines kept = load(resolve(fileName));
    const std::vector<Line>& lines = *kept;
    if (auto sec = findSection(lines, section))
        for (size_t i = sec->first; i < sec->second; ++i)
            if (lines[i].kind == Line::Entry) out.emplace_back(lines[i].name, unquote(lines[i].value));
    return out;
}

std::vector<std::string> sectionNames(const std::string& fileName) {
    std::vector<std::string> out;
    const Lines kept = load(resolve(fileName));
    for (auto& l : *kept)
        if (l.kind == Line::Section) out.push_back(l.name);
    return out;
}

bool writeEntry(const std::string& section, const std::string& entry, const std::string& value,
                const std::string& fileName) {
    return WritePrivateProfileString(section.c_str(), entry.c_str(), value.c_str(), fileName.c_str());
}

std::optional<std::string> secretEntry(const std::string& section, const std::string& entry,
                                       const std::function<std::string()>& make, const std::string& fileName) {
    if (auto v = readEntry(section, entry, fileName); v && !v->empty()) return v;
    std::optional<std::string> result;
    bool ok = change(
        fileName.c_str(),
        [&](std::vector<Line>& lines) {
            // Looked at again under the lock: another process may have made it meanwhile.
            if (auto sec = findSection(lines, section))
                for (size_t i = sec->first; i < sec->second; ++i)
                    if (lines[i].kind == Line::Entry && iequals(lines[i].name, entry)) {
                        std::string v = unquote(lines[i].value);
                        if (!v.empty()) {
                            result = v;
                            return false;
                        }
                    }
            result = make();
            if (result->empty()) return false;
            setEntry(lines, section, entry, *result);
            return true;
        },
        files::Holds::Secret);
    if (!ok || !result || result->empty()) return std::nullopt;
    return result;
}

} // namespace profile
