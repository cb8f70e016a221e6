// A started PDF builder in folders of the test's own (registry root, temporary, server and cache folders),
// reached only through the wrappers; the folders go with the test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "CppPDFFrame.h"

namespace wraptest {

class Folder {
public:
    Folder() {
        static const std::filesystem::path base = std::filesystem::temp_directory_path();
        std::string pattern = (base / "pdfwrapXXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

class StartedWrapper : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* sub : {"registry", "tmp", "bin", "cache"}) std::filesystem::create_directories(root.path / sub);
        setenv("SUITE_REGISTRY_ROOT", (root.path / "registry").c_str(), 1);
        setenv("TMP", (root.path / "tmp").c_str(), 1);
        setenv("ZAZIZOVIV_BIN", (root.path / "bin").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root.path / "cache").c_str(), 1);
        CppPDFApplication::run(nullptr);
    }
    void TearDown() override { CppPDFApplication::terminate(); }
    std::string file(const char* name) const { return (root.path / name).string(); }
    Folder root;
};

// What a wrapper call threw: its number, message and backtrace (empty texts for null); error 0 when it
// threw nothing.
struct Thrown {
    int32_t error = 0;
    std::string message;
    std::string backtrace;
    bool hasBacktrace = false;
};
template <class F>
Thrown thrownBy(F&& f) {
    Thrown t;
    try {
        f();
    } catch (const CppPDFException& e) {
        t.error = e.error();
        t.message = e.message() ? e.message() : "";
        t.hasBacktrace = e.backtrace() != nullptr;
        t.backtrace = e.backtrace() ? e.backtrace() : "";
    }
    return t;
}

// A packed 24-bit device-independent bitmap (header and bottom-up rows, each padded to four bytes) whose
// pixel colour is given as 0x00RRGGBB by colour(x, y), x and y from the top left.
inline std::string makeDib(int width, int height, const std::function<uint32_t(int, int)>& colour) {
    std::string dib;
    auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) dib.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
    };
    put(40, 4);
    put(static_cast<uint32_t>(width), 4);
    put(static_cast<uint32_t>(height), 4);
    put(1, 2);
    put(24, 2);
    for (int i = 0; i < 6; ++i) put(0, 4);
    const int pad = (4 - width * 3 % 4) % 4;
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) put(colour(x, y), 3);  // blue, green, red
        put(0, pad);
    }
    return dib;
}

}  // namespace wraptest
