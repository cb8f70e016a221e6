// A message set: texts by 32-bit message number, with numbered arguments %1, %2 ... placed in them.
// The file form is ours: one message per line, the number in hexadecimal, blanks, then the text; lines
// starting with '#' are comments. A number the set does not hold yields a text that names the number.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class EFMessageSet {
public:
    EFMessageSet() = default;
    void add(uint32_t number, const std::string& text);
    // Reads a message file; false when it cannot be opened (what it held before stays).
    bool load(const std::string& path);
    std::string getMessage(uint32_t number, const std::vector<std::string>& args = {}) const;
    bool has(uint32_t number) const;
    // The text of the last system error (errno).
    static std::string systemError();

private:
    mutable std::mutex m_;
    std::map<uint32_t, std::string> texts_;
};
