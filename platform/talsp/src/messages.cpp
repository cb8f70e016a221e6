// Message sets: loading our message file form and placing arguments.
#include "talsp/messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

// Maps message numbers to text patterns, added singly or loaded from a text file, and builds a
// message by placing the caller's arguments at %1 to %9. A later text for a number replaces the
// earlier one. The map is touched only under m_; file parsing and argument placing work on local
// copies outside the lock.
void EFMessageSet::add(uint32_t number, const std::string& text) {
    std::lock_guard<std::mutex> g(m_);
    texts_[number] = text;
}

// Each line holds a hexadecimal number, blanks and the text: "0x1F Too long" and "1F Too long"
// both set entry 31. Lines without a readable number are skipped silently; only a file that cannot
// be opened gives false.
bool EFMessageSet::load(const std::string& path) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    std::map<uint32_t, std::string> read;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t sp = line.find_first_of(" \t");
        if (sp == std::string::npos) continue;
        std::string num = line.substr(0, sp);
        if (num.rfind("0x", 0) == 0 || num.rfind("0X", 0) == 0) num = num.substr(2);
        char* end = nullptr;
        unsigned long n = std::strtoul(num.c_str(), &end, 16);
        if (num.empty() || *end != '\0') continue;
        size_t t = line.find_first_not_of(" \t", sp);
        read[static_cast<uint32_t>(n)] = t == std::string::npos ? std::string() : line.substr(t);
    }
    std::lock_guard<std::mutex> g(m_);
    for (auto& [k, v] : read) texts_[k] = v;
    return true;
}

bool EFMessageSet::has(uint32_t number) const {
    std::lock_guard<std::mutex> g(m_);
    return texts_.count(number) != 0;
}

std::string EFMessageSet::getMessage(uint32_t number, const std::vector<std::string>& args) const {
    std::string pattern;
    bool found;
    {
        std::lock_guard<std::mutex> g(m_);
        auto it = texts_.find(number);
        found = it != texts_.end();
        if (found) pattern = it->second;
    }
    if (!found) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "message 0x%08X", number);
        std::string out = buf;
        for (const auto& a : args) out += " " + a;
        return out;
    }
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // Only one digit is read, so "%10" gives the first argument followed by "0". A placeholder
        // whose argument is missing vanishes; any other % stays.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            size_t k = static_cast<size_t>(pattern[i + 1] - '1');
            if (k < args.size()) out += args[k];
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

std::string EFMessageSet::systemError() { return std::strerror(errno); }
