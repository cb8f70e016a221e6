// Process-wide test environment: before any test runs, the server folder (where the server log goes), the
// temporary folder, the user's cache folder and the registry root point into one fresh folder of this test process, removed at the end.
// Fixtures that need their own folders still set them; this only makes sure nothing a test starts writes into
// the work tree or the folder the tests were started from.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

class ProcessFolders : public testing::Environment {
public:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "pdfbuilder-testXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        for (const char* sub : {"bin", "tmp", "registry", "files", "cache"})
            std::filesystem::create_directories(root_ / sub);
        setenv("ZAZIZOVIV_BIN", (root_ / "bin").c_str(), 1);
        setenv("TMP", (root_ / "tmp").c_str(), 1);
        setenv("SUITE_REGISTRY_ROOT", (root_ / "registry").c_str(), 1);
        setenv("PDFBUILDER_TEST_FILES", (root_ / "files").c_str(), 1);
        // The server's default resource cache folder lies below the user's cache folder.
        setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(root_, ec);
    }

private:
    std::filesystem::path root_;
};

[[maybe_unused]] testing::Environment* const kFolders = testing::AddGlobalTestEnvironment(new ProcessFolders);

}  // namespace
