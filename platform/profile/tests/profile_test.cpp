// Profile files: lookups ignore case, values are trimmed, buffers are respected, writes keep the rest of
// the file, bare names resolve in the Windows folder, and writers in two processes lose nothing.
#include "profile/profile.h"

#include "files/system_calls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace profile;
namespace fs = std::filesystem;

class Profile : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("profile-test-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        ::setenv("SUITE_WINDOWS_DIR", dir.c_str(), 1);
        std::ofstream(dir / "Product.INI") << "; the product's settings\r\n"
                                              "[Talvex Locations]\r\n"
                                              "  Home =  /opt/talvex  \r\n"
                                              "Quoted=\"  spaced  \"\r\n"
                                              "\r\n"
                                              "[Databases]\r\n"
                                              "Sales=PG,sales,,\r\n"
                                              "count = 0042xyz\r\n";
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(Profile, ReadsWithWindowsSemantics) {
    char buf[64];
    // The bare name finds the file in the Windows folder without regard to case.
    EXPECT_EQ(GetPrivateProfileString("talvex locations", "HOME", "", buf, sizeof buf, "product.ini"), 11u);
    EXPECT_STREQ(buf, "/opt/talvex");
    EXPECT_EQ(GetPrivateProfileString("Talvex Locations", "Quoted", "", buf, sizeof buf, "Product.INI"), 10u);
    EXPECT_STREQ(buf, "  spaced  ");
    EXPECT_EQ(GetPrivateProfileString("Talvex Locations", "Missing", "dflt   ", buf, sizeof buf, "product.ini"), 4u);
    EXPECT_STREQ(buf, "dflt");
    EXPECT_EQ(GetPrivateProfileString("Nowhere", "x", nullptr, buf, sizeof buf, "product.ini"), 0u);
    EXPECT_EQ(GetPrivateProfileString("Talvex Locations", "Home", "", buf, 5, "product.ini"), 4u);
    EXPECT_STREQ(buf, "/opt");
    EXPECT_EQ(GetPrivateProfileInt("Databases", "Count", 7, "product.ini"), 42);
    EXPECT_EQ(GetPrivateProfileInt("Databases", "none", 7, "product.ini"), 7);

    // Lists: section names, entry names, and whole sections as NUL-separated lines.
    uint32_t n = GetPrivateProfileString(nullptr, nullptr, nullptr, buf, sizeof buf, "product.ini");
    EXPECT_EQ(std::string(buf, n), std::string("Talvex Locations\0Databases\0", 27));
    n = GetPrivateProfileString("Databases", nullptr, nullptr, buf, sizeof buf, "product.ini");
    EXPECT_EQ(std::string(buf, n), std::string("Sales\0count\0", 12));
    n = GetPrivateProfileSection("DATABASES", buf, sizeof buf, "product.ini");
    EXPECT_EQ(std::string(buf, n), std::string("Sales=PG,sales,,\0count = 0042xyz\0", 33));
    EXPECT_EQ(buf[n], '\0');
    n = GetPrivateProfileSection("Databases", buf, 8, "product.ini");
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(GetPrivateProfileSection("Nothing", buf, sizeof buf, "product.ini"), 0u);
}

TEST_F(Profile, WritesCreateChangeAndRemoveKeepingTheRest) {
    ASSERT_TRUE(WritePrivateProfileString("Databases", "SALES", "OR,orders,u,p", "product.ini"));
    ASSERT_TRUE(WritePrivateProfileString("Databases", "New", "1", "product.ini"));
    ASSERT_TRUE(WritePrivateProfileString("Scheduler", "Poll", "5", "product.ini"));
    EXPECT_EQ(readEntry("databases", "sales", "product.ini"), "OR,orders,u,p");
    EXPECT_EQ(readEntry("Scheduler", "poll", "", "product.ini"), "5");
    auto db = readSection("Databases", "product.ini");
    ASSERT_EQ(db.size(), 3u);
    EXPECT_EQ(db[2].first, "New");
    ASSERT_TRUE(WritePrivateProfileString("Databases", "count", nullptr, "product.ini"));
    EXPECT_FALSE(readEntry("Databases", "count", "product.ini"));
    ASSERT_TRUE(WritePrivateProfileString("Talvex Locations", nullptr, nullptr, "product.ini"));
    EXPECT_EQ(sectionNames("product.ini"), (std::vector<std::string>{"Databases", "Scheduler"}));
    std::ifstream in(dir / "Product.INI", std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    // Comments survive writes, and a file written on Windows keeps its CRLF endings, new lines included.
    EXPECT_EQ(text.rfind("; the product's settings\r\n", 0), 0u) << text;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        EXPECT_EQ(text[at - 1], '\r') << text;

    ASSERT_TRUE(WritePrivateProfileSection("Macros", "a=1\0b=2\0", "other.ini"));
    EXPECT_EQ(readSection("macros", "OTHER.ini").size(), 2u);
    ASSERT_TRUE(WriteProfileString("intl", "sDecimal", ","));
    char buf[8];
    EXPECT_EQ(GetProfileString("INTL", "sdecimal", ".", buf, sizeof buf), 1u);
    EXPECT_STREQ(buf, ",");
    // A path with a folder is used as it stands.
    auto abs = (dir / "sub" / "x.ini").string();
    ASSERT_TRUE(writeEntry("S", "k", "v", abs));
    EXPECT_TRUE(fs::exists(abs));
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Profile, WritesKeepEveryLineTheyDoNotChangeByteForByte) {
    struct Case {
        const char* name;
        std::string before, after; // the file before and after writing [S] k=new
    } cases[] = {
        {"crlf", "[S]\r\nk=old\r\n; note\r\n", "[S]\r\nk=new\r\n; note\r\n"},
        {"lf without a final newline", "[S]\nother=1", "[S]\nother=1\nk=new\n"},
        {"mixed endings stay as they are", "[S]\r\nk=old\nx=1\r\n", "[S]\r\nk=new\nx=1\r\n"},
        {"byte-order mark", "\xEF\xBB\xBF[S]\r\nk=old\r\n", "\xEF\xBB\xBF[S]\r\nk=new\r\n"},
        {"new section in a crlf file", "[T]\r\nx=1", "[T]\r\nx=1\r\n\r\n[S]\r\nk=new\r\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = dir / "endings.ini";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.before;
        if (c.before.find("k=old") != std::string::npos) {
            EXPECT_EQ(readEntry("s", "K", "endings.ini"), "old");
        }
        ASSERT_TRUE(writeEntry("S", "k", "new", "endings.ini"));
        EXPECT_EQ(slurp(file), c.after);
    }
}

TEST_F(Profile, WritesKeepTheModeAndGoThroughLinks) {
    for (auto mode : {fs::perms(0600), fs::perms(0640), fs::perms(0664)}) {
        auto file = dir / "mode.ini";
        std::ofstream(file) << "[S]\nk=1\n";
        fs::permissions(file, mode);
        ASSERT_TRUE(writeEntry("S", "k", "2", "mode.ini"));
        EXPECT_EQ(fs::status(file).permissions(), mode);
    }
    // A profile kept elsewhere and linked into the Windows folder: the link stays, its target changes.
    fs::create_directories(dir / "shared");
    std::ofstream(dir / "shared" / "real.ini") << "[S]\nk=1\n";
    fs::create_symlink("shared/real.ini", dir / "linked.ini");
    ASSERT_TRUE(writeEntry("S", "k", "2", "linked.ini"));
    EXPECT_TRUE(fs::is_symlink(dir / "linked.ini"));
    EXPECT_EQ(slurp(dir / "shared" / "real.ini"), "[S]\nk=2\n");
}

TEST_F(Profile, SecretEntryIsMadeOnceIntoAPrivateFile) {
    int made = 0;
    auto make = [&] { return "secret" + std::to_string(++made); };
    EXPECT_EQ(secretEntry("Cipher", "Secret", make, "new.ini"), "secret1");
    EXPECT_EQ(secretEntry("cipher", "secret", make, "new.ini"), "secret1");
    EXPECT_EQ(made, 1);
    EXPECT_EQ(fs::status(dir / "new.ini").permissions(), fs::perms(0600));
    // Added to a file others could read: they lose that right; the owner's and group's stay.
    std::ofstream(dir / "open.ini") << "[Cipher]\nSeed=7\n";
    fs::permissions(dir / "open.ini", fs::perms(0664));
    EXPECT_EQ(secretEntry("Cipher", "Secret", make, "open.ini"), "secret2");
    EXPECT_EQ(fs::status(dir / "open.ini").permissions(), fs::perms(0660));
    EXPECT_EQ(readEntry("Cipher", "Seed", "open.ini"), "7");
}

TEST_F(Profile, TwoWriterProcessesLoseNoEntry) {
    constexpr int kEach = 100;
    pid_t kids[2];
    for (int w = 0; w < 2; ++w) {
        kids[w] = fork();
        if (kids[w] == 0) {
            for (int i = 0; i < kEach; ++i)
                if (!writeEntry("Race", "w" + std::to_string(w) + "_" + std::to_string(i), std::to_string(i),
                                "race.ini"))
                    _exit(1);
            _exit(0);
        }
    }
    for (pid_t k : kids) {
        int status = 0;
        waitpid(k, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(readSection("Race", "race.ini").size(), 2u * kEach);
}

// An entry read again from a file the process has read, and that did not change, costs a look at the file's
// name, not a walk of every folder on its way and a read: counted in calls (100 reads; the walk made 31 a read).
TEST_F(Profile, AnEntryOfAnUnchangedFileIsReadWithoutAWalk) {
    constexpr int kReads = 100;
    if (files::underCount()) {
        const fs::path deep = dir / "a" / "b" / "c" / "d";
        fs::create_directories(deep);
        fs::copy_file(dir / "Product.INI", deep / "Product.INI");
        const std::string file = (deep / "Product.INI").string();
        char buf[64];
        if (GetPrivateProfileString("Databases", "Sales", "", buf, sizeof buf, file.c_str()) == 0) return;
        files::countFrom();
        for (int i = 0; i < kReads; ++i) GetPrivateProfileString("Databases", "Sales", "", buf, sizeof buf, file.c_str());
        files::countTo();
        return;
    }
    const auto calls = files::countedCalls();
    if (!calls) GTEST_SKIP() << "strace cannot run here";
    EXPECT_LE(calls->at("total"), 8 * kReads) << files::shown(*calls);
}

// What was kept of a file is handed out only while its name leads to that same file unchanged: a rewrite of
// the same length whose time was set back, another file put in its place, are read again.
TEST_F(Profile, AKeptFileIsReadAgainWhenItChanged) {
    const fs::path file = dir / "kept.ini";
    const std::string name = file.string();
    std::ofstream(file) << "[S]\nk=first\n";
    char buf[64];
    ASSERT_EQ(GetPrivateProfileString("S", "k", "", buf, sizeof buf, name.c_str()), 5u);
    struct stat before {};
    ASSERT_EQ(::stat(name.c_str(), &before), 0);
    std::ofstream(file, std::ios::trunc) << "[S]\nk=again\n";
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    for (int tries = 0; tries < 1000000; ++tries) {
        ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
        struct stat now {};
        ASSERT_EQ(::stat(name.c_str(), &now), 0);
        if (now.st_ctim.tv_sec != before.st_ctim.tv_sec || now.st_ctim.tv_nsec != before.st_ctim.tv_nsec) break;
    }
    GetPrivateProfileString("S", "k", "", buf, sizeof buf, name.c_str());
    EXPECT_STREQ(buf, "again");
    std::ofstream(dir / "next.ini") << "[S]\nk=third\n";
    fs::rename(dir / "next.ini", file);
    GetPrivateProfileString("S", "k", "", buf, sizeof buf, name.c_str());
    EXPECT_STREQ(buf, "third");
}
