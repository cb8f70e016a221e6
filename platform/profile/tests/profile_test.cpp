// Profile files: lookups ignore case, values are trimmed, buffers are respected, writes keep the rest of
// the file, bare names resolve in the Windows folder, and writers in two processes lose nothing.
#include "profile/profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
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
    std::ifstream in(dir / "Product.INI");
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "; the product's settings"); // comments survive writes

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
