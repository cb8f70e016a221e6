// Files a test puts in place as a given account would leave them, and what a file holds afterwards: for tests of
// what the suite does with files others may change. Only tests use it.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace files {

// What the file holds now ("" when it cannot be read).
inline std::string contents(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file holding text, owned by owner and group, with the mode given.
inline void put(const std::filesystem::path& p, const std::string& text, uid_t owner, gid_t group, mode_t mode) {
    std::ofstream(p, std::ios::binary) << text;
    ASSERT_EQ(::chown(p.c_str(), owner, group), 0) << p;
    ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
}

} // namespace files
