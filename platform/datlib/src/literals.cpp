// Keeping values out of explanations: the literals of a statement text found and masked, and the
// values a statement carried taken out of the server's texts. Its own file because the gateway's
// explanation of a failed statement and the driver's messages both depend on it.
#include "datlib/datlib.h"

#include <algorithm>
#include <cctype>

namespace datlib {
namespace {

bool identStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool identPart(unsigned char c) { return identStart(c) || std::isdigit(c) || c == '$'; }

// The end of a quoted body that starts after an opening quote at `i`. A doubled quote stays inside;
// a backslash also keeps the next character inside, whatever the server's setting for plain
// literals: where that is wrong the literal only reaches further, and more is masked, never less.
std::size_t quotedEnd(const std::string& s, std::size_t i) {
    while (i < s.size()) {
        if (s[i] == '\\') {
            i += 2;
            continue;
        }
        if (s[i] == '\'') {
            if (i + 1 < s.size() && s[i + 1] == '\'') {
                i += 2;
                continue;
            }
            return i;
        }
        ++i;
    }
    return s.size();
}

// The body as the server reads it under either setting: quotes undoubled, and escapes undone.
void addBodies(const std::string& raw, std::vector<std::string>* bodies) {
    if (!bodies || raw.empty()) return;
    bodies->push_back(raw);
    std::string plain, escaped;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\'' && i + 1 < raw.size() && raw[i + 1] == '\'') {
            plain += '\'';
            escaped += '\'';
            ++i;
            continue;
        }
        plain += raw[i];
        if (raw[i] == '\\' && i + 1 < raw.size()) escaped += raw[++i];
        else escaped += raw[i];
    }
    for (auto* t : {&plain, &escaped})
        if (!t->empty() && *t != raw) bodies->push_back(std::move(*t));
}

// "$tag$" at `i` (the tag may be empty): its length, or 0 when none starts there.
std::size_t dollarTag(const std::string& s, std::size_t i) {
    std::size_t j = i + 1;
    if (j < s.size() && identStart(static_cast<unsigned char>(s[j]))) {
        while (j < s.size() && (identStart(static_cast<unsigned char>(s[j])) || std::isdigit(static_cast<unsigned char>(s[j]))))
            ++j;
    }
    return j < s.size() && s[j] == '$' ? j + 1 - i : 0;
}

bool delimiter(const std::string& s, std::size_t at) {
    return at >= s.size() || !std::isalnum(static_cast<unsigned char>(s[at]));
}

}  // namespace

std::string maskLiterals(const std::string& sql, std::vector<std::string>* bodies) {
    std::string out;
    out.reserve(sql.size());
    std::size_t i = 0;
    const std::size_t n = sql.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(sql[i]);
        if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            std::size_t e = sql.find('\n', i);
            e = e == std::string::npos ? n : e;
            out.append(sql, i, e - i);
            i = e;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            std::size_t j = i + 2;
            for (int depth = 1; j < n && depth > 0;) {
                if (sql.compare(j, 2, "/*") == 0) ++depth, j += 2;
                else if (sql.compare(j, 2, "*/") == 0) --depth, j += 2;
                else ++j;
            }
            out.append(sql, i, std::min(j, n) - i);
            i = std::min(j, n);
        } else if (c == '"') {
            // A quoted name, shown as it is; its quotes never open a literal.
            std::size_t j = i + 1;
            while (j < n && !(sql[j] == '"' && !(j + 1 < n && sql[j + 1] == '"'))) j += sql[j] == '"' ? 2 : 1;
            j = std::min(j + 1, n);
            out.append(sql, i, j - i);
            i = j;
        } else if (identStart(c)) {
            std::size_t j = i;
            while (j < n && identPart(static_cast<unsigned char>(sql[j]))) ++j;
            const std::string word = sql.substr(i, j - i);
            out += word;
            i = j;
            // E'..', B'..', X'..', N'..' and U&'..' are literals whose prefix is shown.
            const bool prefix = word.size() == 1 && std::string("EeBbXxNn").find(word[0]) != std::string::npos;
            if (word.size() == 1 && (word[0] == 'U' || word[0] == 'u') && sql.compare(i, 2, "&'") == 0) {
                out += '&';
                ++i;
            } else if (!(prefix && i < n && sql[i] == '\'')) {
                continue;
            }
            const std::size_t end = quotedEnd(sql, i + 1);
            addBodies(sql.substr(i + 1, end - i - 1), bodies);
            out += "'...'";
            i = std::min(end + 1, n);
        } else if (c == '\'') {
            const std::size_t end = quotedEnd(sql, i + 1);
            addBodies(sql.substr(i + 1, end - i - 1), bodies);
            out += "'...'";
            i = std::min(end + 1, n);
        } else if (c == '$' && i + 1 < n && std::isdigit(static_cast<unsigned char>(sql[i + 1]))) {
            // A parameter marker, not a value.
            std::size_t j = i + 1;
            while (j < n && std::isdigit(static_cast<unsigned char>(sql[j]))) ++j;
            out.append(sql, i, j - i);
            i = j;
        } else if (c == '$' && dollarTag(sql, i)) {
            const std::size_t len = dollarTag(sql, i);
            const std::string tag = sql.substr(i, len);
            std::size_t end = sql.find(tag, i + len);
            if (end == std::string::npos) end = n;
            if (bodies && end > i + len) bodies->push_back(sql.substr(i + len, end - i - len));
            out += "$$...$$";
            i = std::min(end + len, n);
        } else if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(sql[i + 1])))) {
            std::size_t j = i;
            while (j < n && (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '_' || sql[j] == '.')) {
                const bool exponent = (sql[j] == 'e' || sql[j] == 'E') && j + 2 < n && (sql[j + 1] == '+' || sql[j + 1] == '-') &&
                                      std::isdigit(static_cast<unsigned char>(sql[j + 2]));
                j += exponent ? 2 : 1;
            }
            if (bodies) bodies->push_back(sql.substr(i, j - i));
            out += "...";
            i = j;
        } else {
            out += static_cast<char>(c);
            ++i;
        }
    }
    return out;
}

std::string scrubValues(std::string text, std::vector<std::string> values) {
    // One pass over the text as it came, longest value first at each place: what was put in never
    // becomes part of a later match, however many values there are and whatever they hold.
    std::sort(values.begin(), values.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    values.erase(std::unique(values.begin(), values.end()), values.end());
    std::vector<const std::string*> byFirst[256];
    for (const auto& v : values)
        if (v.find_first_not_of(" \t\r\n") != std::string::npos)  // blanks say nothing
            byFirst[static_cast<unsigned char>(v[0])].push_back(&v);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t taken = 0;
        for (const std::string* v : byFirst[static_cast<unsigned char>(text[i])]) {
            if (text.compare(i, v->size(), *v) != 0) continue;
            // A short value ("1", "t", "ab") goes only where it stands as a word of its own, so that it
            // does not take the letters out of every other word of the text.
            if (v->size() < 4 && !((i == 0 || delimiter(text, i - 1)) && delimiter(text, i + v->size()))) continue;
            taken = v->size();
            break;
        }
        if (taken) {
            out += "...";
            i += taken;
        } else {
            out += text[i++];
        }
    }
    return out;
}

}  // namespace datlib
