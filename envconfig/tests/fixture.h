// A throwaway installation for the tests: a registry root and a Windows folder of its own, and helpers
// to put values and configuration files in place.
#pragma once

#include "registry/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace envtest {

namespace fs = std::filesystem;

// Gives a test its own registry root and Windows folder under the temporary directory and
// publishes both through environment variables. SetUp must run before the helpers are used,
// because root_ is empty until then; a derived fixture that overrides SetUp has to call this one
// first. TearDown removes the folder tree but leaves the variables set.
class Installation : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps parallel runs of one test apart: a test ReadsPath in process 4711
        // gets envconfig-ReadsPath-4711.
        root_ = fs::temp_directory_path() /
                ("envconfig-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "registry");
        fs::create_directories(root_ / "windows");
        fs::create_directories(root_ / "install");
        ::setenv("SUITE_REGISTRY_ROOT", (root_ / "registry").c_str(), 1);
        ::setenv("SUITE_WINDOWS_DIR", (root_ / "windows").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(root_); }

    static void SetText(registry::HKEY hive, const std::string& key, const std::string& name,
                        const std::string& value, uint32_t type = registry::REG_SZ) {
        // A failed ASSERT_EQ returns from this helper, not from the calling test, which carries on
        // with the failure recorded.
        ASSERT_EQ(registry::writeString(hive, key, name, value, type), registry::ERROR_SUCCESS);
    }
    static void SetText(const std::string& key, const std::string& name, const std::string& value,
                        uint32_t type = registry::REG_SZ) {
        SetText(registry::HKEY_LOCAL_MACHINE, key, name, value, type);
    }
    static void SetDword(const std::string& key, const std::string& name, uint32_t value) {
        ASSERT_EQ(registry::writeDword(registry::HKEY_LOCAL_MACHINE, key, name, value), registry::ERROR_SUCCESS);
    }
    static void WriteFile(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string ReadFile(const fs::path& path) {
        // A file that cannot be opened reads as an empty string, just like an empty file.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path root_;
};

} // namespace envtest
