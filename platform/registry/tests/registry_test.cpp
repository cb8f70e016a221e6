// The registry stand-in: values of every kind persist, names ignore case, enumeration and buffer sizes
// behave as callers expect, damaged hives are reported and kept, and concurrent writers lose nothing.
#include "registry/registry.h"

#include "files/system_calls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace registry;
namespace fs = std::filesystem;

class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("reg-test-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        ::setenv("SUITE_REGISTRY_ROOT", root.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

TEST_F(Registry, ValuesOfEveryKindRoundTripAndIgnoreCase) {
    ASSERT_EQ(writeString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Talvex\\App", "Name", "Base"), ERROR_SUCCESS);
    ASSERT_EQ(writeString(HKEY_LOCAL_MACHINE, "software\\talvex\\app", "Path", "%TEMP%\\x", REG_EXPAND_SZ),
              ERROR_SUCCESS);
    ASSERT_EQ(writeDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Talvex\\App", "Count", 0xDEADBEEF), ERROR_SUCCESS);
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\TALVEX\\app", &k), ERROR_SUCCESS);
    const uint8_t bin[] = {0, 1, 2, 255};
    ASSERT_EQ(RegSetValueEx(k, "Blob", REG_BINARY, bin, 4), ERROR_SUCCESS);
    const char multi[] = "one\0two\0";
    ASSERT_EQ(RegSetValueEx(k, "List", REG_MULTI_SZ, reinterpret_cast<const uint8_t*>(multi), sizeof multi),
              ERROR_SUCCESS);

    EXPECT_EQ(readString(HKEY_LOCAL_MACHINE, "SOFTWARE\\TALVEX\\APP", "NAME"), "Base");
    EXPECT_EQ(readString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Talvex\\App", "Path"), "%TEMP%\\x");
    EXPECT_EQ(readDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Talvex\\App", "count"), 0xDEADBEEFu);

    uint32_t type = 0, size = 2;
    uint8_t small[2];
    EXPECT_EQ(RegQueryValueEx(k, "blob", &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    uint8_t buf[16];
    size = sizeof buf;
    ASSERT_EQ(RegQueryValueEx(k, "blob", &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), size), std::string("\0\1\2\xff", 4));
    size = sizeof buf;
    ASSERT_EQ(RegQueryValueEx(k, "LIST", &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_MULTI_SZ);
    EXPECT_EQ(size, sizeof multi);
    EXPECT_EQ(RegQueryValueEx(k, "missing", &type, buf, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(k);

    // What was written is in the file and is read by another process.
    pid_t pid = fork();
    if (pid == 0) _exit(readString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Talvex\\App", "Name") == "Base" ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::exists(root / "HKEY_LOCAL_MACHINE.hive"));
}

TEST_F(Registry, KeysEnumerateInNameOrderAndDeleteOnlyWhenEmpty) {
    for (auto n : {"Zeta", "alpha", "Mid"}) writeString(HKEY_CURRENT_USER, std::string("P\\") + n, "v", "x");
    writeString(HKEY_CURRENT_USER, "P\\Mid\\Deep", "v", "x");
    HKEY p = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "P", &p), ERROR_SUCCESS);
    uint32_t n = 0, longest = 0;
    ASSERT_EQ(RegQueryInfoKey(p, &n, &longest, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(longest, 5u);
    std::vector<std::string> names;
    char name[8];
    for (uint32_t i = 0;; ++i) {
        uint32_t len = sizeof name;
        LSTATUS st = RegEnumKeyEx(p, i, name, &len);
        if (st == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(st, ERROR_SUCCESS);
        names.emplace_back(name, len);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Mid", "Zeta"}));
    uint32_t tiny = 3;
    EXPECT_EQ(RegEnumKeyEx(p, 0, name, &tiny), ERROR_MORE_DATA);

    EXPECT_EQ(RegDeleteKey(p, "Mid"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKey(p, "Mid\\Deep"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(p, "Mid"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(p, "Mid"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(subKeyNames(HKEY_CURRENT_USER, "P"), (std::vector<std::string>{"alpha", "Zeta"}));
    EXPECT_EQ(deleteTree(HKEY_CURRENT_USER, "P"), ERROR_SUCCESS);
    uint32_t type = 0;
    EXPECT_EQ(RegQueryValueEx(p, "v", &type, nullptr, nullptr), ERROR_KEY_DELETED);
    RegCloseKey(p);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "P", &gone), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, AnotherComputerIsARootOfItsOwn) {
    HKEY remote = nullptr;
    EXPECT_EQ(RegConnectRegistry("\\\\nowhere", HKEY_LOCAL_MACHINE, &remote), ERROR_BAD_NETPATH);
    EXPECT_EQ(RegConnectRegistry("..", HKEY_LOCAL_MACHINE, &remote), ERROR_BAD_NETPATH);
    fs::create_directories(root / "computers" / "server7");
    ASSERT_EQ(RegConnectRegistry("\\\\SERVER7", HKEY_LOCAL_MACHINE, &remote), ERROR_SUCCESS);
    ASSERT_EQ(writeString(remote, "SOFTWARE\\X", "Where", "remote"), ERROR_SUCCESS);
    EXPECT_FALSE(readString(HKEY_LOCAL_MACHINE, "SOFTWARE\\X", "Where"));
    EXPECT_EQ(readString(remote, "SOFTWARE\\X", "Where"), "remote");
    RegCloseKey(remote);
    HKEY local = nullptr;
    ASSERT_EQ(RegConnectRegistry("", HKEY_LOCAL_MACHINE, &local), ERROR_SUCCESS);
    writeString(local, "SOFTWARE\\X", "Where", "here");
    EXPECT_EQ(readString(HKEY_LOCAL_MACHINE, "SOFTWARE\\X", "Where"), "here");
    RegCloseKey(local);
}

TEST_F(Registry, DamagedHiveIsReportedAndNotReplaced) {
    writeString(HKEY_LOCAL_MACHINE, "SOFTWARE\\A", "v", "1");
    writeString(HKEY_LOCAL_MACHINE, "SOFTWARE\\B", "v", "2");
    auto file = root / "HKEY_LOCAL_MACHINE.hive";
    auto size = fs::file_size(file);
    fs::resize_file(file, size - 10); // cut off the end, as a crash of a foreign writer would
    auto damaged = fs::file_size(file);
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\A", &k), ERROR_BADDB);
    EXPECT_EQ(writeString(HKEY_LOCAL_MACHINE, "SOFTWARE\\C", "v", "3"), ERROR_BADDB);
    EXPECT_EQ(fs::file_size(file), damaged);
    {
        std::ofstream(file, std::ios::trunc) << "garbage\n";
    }
    EXPECT_EQ(writeString(HKEY_LOCAL_MACHINE, "SOFTWARE\\C", "v", "3"), ERROR_BADDB);
    EXPECT_FALSE(readString(HKEY_LOCAL_MACHINE, "SOFTWARE\\A", "v"));
}

namespace {
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
} // namespace

TEST_F(Registry, HandEditedHivesAreReadAndKeepTheirLineEndings) {
    // One key with one text value "A", as an editor may leave the file.
    struct Case {
        const char* name;
        std::string text;
        bool crlf;
    } cases[] = {
        {"as written", "TALVEX-REGISTRY 1\nK :\nK :SOFTWARE\nV :Name 1 :4100\nEND 2 1\n", false},
        {"blank lines", "TALVEX-REGISTRY 1\n\nK :\n  \nK :SOFTWARE\n\t\nV :Name 1 :4100\nEND 2 1\n\n\n", false},
        {"no final newline", "TALVEX-REGISTRY 1\nK :\nK :SOFTWARE\nV :Name 1 :4100\nEND 2 1", false},
        {"crlf", "TALVEX-REGISTRY 1\r\nK :\r\nK :SOFTWARE\r\n\r\nV  :Name\t1 :4100\r\nEND 2 1\r\n\r\n", true},
    };
    auto file = root / "HKEY_LOCAL_MACHINE.hive";
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        fs::permissions(file, fs::perms(0640));
        EXPECT_EQ(readString(HKEY_LOCAL_MACHINE, "SOFTWARE", "Name"), "A");
        EXPECT_EQ(hiveDamage(HKEY_LOCAL_MACHINE), "");
        ASSERT_EQ(writeString(HKEY_LOCAL_MACHINE, "SOFTWARE", "Other", "B"), ERROR_SUCCESS);
        EXPECT_EQ(readString(HKEY_LOCAL_MACHINE, "SOFTWARE", "Name"), "A");
        std::string after = slurp(file);
        EXPECT_EQ(after.find("\r\n") != std::string::npos, c.crlf) << after;
        if (c.crlf) {
            for (size_t at = after.find('\n'); at != std::string::npos; at = after.find('\n', at + 1))
                EXPECT_EQ(after[at - 1], '\r') << after;
        }
        EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
    }
}

TEST_F(Registry, ImpossibleTypesAndForeignLinesAreDamage) {
    auto file = root / "HKEY_LOCAL_MACHINE.hive";
    auto hive = [](const std::string& valueLine) {
        return "TALVEX-REGISTRY 1\nK :\nK :SOFTWARE\n" + valueLine + "\nEND 2 1\n";
    };
    struct Case {
        std::string text;
        const char* damage; // in the explanation
    } cases[] = {
        {hive("V :Name 4294967296 :4100"), "line 4: the value type '4294967296' is no 32-bit number"},
        {hive("V :Name 99999999999999999999999 :4100"), "no 32-bit number"},
        {hive("V :Name -1 :4100"), "no 32-bit number"},
        {hive("V :Name +1 :4100"), "no 32-bit number"},
        {hive("V :Name 1x :4100"), "no 32-bit number"},
        {hive("V :Name 1 :4100 extra"), "line 4: a line that is neither"},
        {hive("V :Name 1 :410"), "value data that cannot be read"},
        {"TALVEX-REGISTRY 1\nV :Name 1 :4100\nEND 0 1\n", "a value outside any key"},
        {hive("V :Name 1 :4100") + "K :late\n", "text after the closing line"},
        {"TALVEX-REGISTRY 1\nK :\nEND 1 0 0\n", "neither"},
        {"TALVEX-REGISTRY 1\nK :\nEND 2 0\n", "closing counts"},
        {"TALVEX-REGISTRY 2\nK :\nEND 1 0\n", "line 1: not a hive file"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        EXPECT_FALSE(readString(HKEY_LOCAL_MACHINE, "SOFTWARE", "Name"));
        EXPECT_EQ(writeString(HKEY_LOCAL_MACHINE, "SOFTWARE", "Other", "B"), ERROR_BADDB);
        EXPECT_EQ(slurp(file), c.text);
        std::string why = hiveDamage(HKEY_LOCAL_MACHINE);
        EXPECT_NE(why.find(c.damage), std::string::npos) << why;
        EXPECT_NE(why.find(file.string()), std::string::npos) << why;
    }
    // The largest 32-bit type is a type like any other.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << hive("V :Name 4294967295 :4100");
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE", &k), ERROR_SUCCESS);
    uint32_t type = 0, size = 0;
    EXPECT_EQ(RegQueryValueEx(k, "Name", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, 4294967295u);
    RegCloseKey(k);
}

TEST_F(Registry, TwoWriterProcessesLoseNoValue) {
    constexpr int kEach = 150;
    pid_t kids[2];
    for (int w = 0; w < 2; ++w) {
        kids[w] = fork();
        if (kids[w] == 0) {
            for (int i = 0; i < kEach; ++i)
                if (writeDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Race", "w" + std::to_string(w) + "_" +
                               std::to_string(i), static_cast<uint32_t>(i)) != ERROR_SUCCESS)
                    _exit(1);
            _exit(0);
        }
    }
    for (pid_t k : kids) {
        int status = 0;
        waitpid(k, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Race", &k), ERROR_SUCCESS);
    uint32_t values = 0;
    ASSERT_EQ(RegQueryInfoKey(k, nullptr, nullptr, &values, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(values, 2u * kEach);
    RegCloseKey(k);
    for (int i = 0; i < kEach; i += 37)
        EXPECT_EQ(readDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Race", "w1_" + std::to_string(i)), uint32_t(i));
}

// Storing what a value already holds leaves the hive file alone (it is not rewritten and flushed again);
// a change of the data or of the type alone is written.
TEST_F(Registry, StoringAnUnchangedValueDoesNotRewriteTheHive) {
    const std::string key = "SOFTWARE\\Talvex\\App";
    ASSERT_EQ(writeString(HKEY_LOCAL_MACHINE, key, "Path", "C:\\x"), ERROR_SUCCESS);
    ASSERT_EQ(writeDword(HKEY_LOCAL_MACHINE, key, "Count", 7), ERROR_SUCCESS);
    const fs::path hive = root / "HKEY_LOCAL_MACHINE.hive";
    // The file is dated long ago: a rewrite dates it now.
    auto rewritten = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(hive.c_str(), &st), 0);
        return st.st_mtime > 1000000000;
    };
    auto dateBack = [&] {
        fs::last_write_time(hive, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 40));
        struct stat st {};
        ::stat(hive.c_str(), &st);
        ASSERT_LT(st.st_mtime, 1000000000);
    };
    dateBack();
    ASSERT_EQ(writeString(HKEY_LOCAL_MACHINE, key, "PATH", "C:\\x"), ERROR_SUCCESS);
    ASSERT_EQ(writeDword(HKEY_LOCAL_MACHINE, key, "Count", 7), ERROR_SUCCESS);
    EXPECT_FALSE(rewritten());

    ASSERT_EQ(writeString(HKEY_LOCAL_MACHINE, key, "Path", "C:\\x", REG_EXPAND_SZ), ERROR_SUCCESS);
    EXPECT_TRUE(rewritten());
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, key, &k), ERROR_SUCCESS);
    uint32_t type = 0, size = 0;
    ASSERT_EQ(RegQueryValueEx(k, "Path", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_EXPAND_SZ);
    RegCloseKey(k);
    dateBack();
    ASSERT_EQ(writeDword(HKEY_LOCAL_MACHINE, key, "Count", 8), ERROR_SUCCESS);
    EXPECT_TRUE(rewritten());
    EXPECT_EQ(readDword(HKEY_LOCAL_MACHINE, key, "Count"), 8u);
}

// A value read again from a hive the process has read, and that did not change, costs a look at the hive's
// name, not a walk of every folder on its way: counted in calls (100 reads; the earlier walk made 105 a read).
TEST_F(Registry, AValueOfAnUnchangedHiveIsReadWithoutAWalk) {
    constexpr int kReads = 100;
    if (files::underCount()) {
        // A hive some folders down, as a user's data folder is.
        const fs::path deep = root / "a" / "b" / "c" / "d";
        fs::create_directories(deep);
        ::setenv("SUITE_REGISTRY_ROOT", deep.c_str(), 1);
        if (writeString(HKEY_CURRENT_USER, "Software\\Talvex\\PDF", "Fonts", "/usr/share/fonts") != ERROR_SUCCESS) return;
        if (readString(HKEY_CURRENT_USER, "Software\\Talvex\\PDF", "Fonts") != "/usr/share/fonts") return;
        files::countFrom();
        for (int i = 0; i < kReads; ++i) (void)readString(HKEY_CURRENT_USER, "Software\\Talvex\\PDF", "Fonts");
        files::countTo();
        return;
    }
    const auto calls = files::countedCalls();
    if (!calls) GTEST_SKIP() << "strace cannot run here";
    EXPECT_LE(calls->at("total"), 6 * kReads) << files::shown(*calls);
}

// A hive read before is read again whenever its name leads to anything but that same file unchanged: another
// file put in its place, a folder on the way put in another's place, a rewrite whose time was set back (only
// the time of its change tells), a file that grew. Every read sees what the name holds now.
TEST_F(Registry, ACachedHiveIsReadAgainWhenItsNameLeadsToAnythingNew) {
    const fs::path folder = root / "hives";
    fs::create_directories(folder);
    ::setenv("SUITE_REGISTRY_ROOT", folder.c_str(), 1);
    const fs::path hive = folder / "HKEY_CURRENT_USER.hive";
    const std::string key = "Software\\Talvex\\PDF";
    auto stamped = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st;
    };
    // Sets a file's times of content to those given (its time of change becomes now, which no one can set).
    auto dated = [](const fs::path& p, const struct stat& like) {
        const struct timespec times[2] = {like.st_atim, like.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    };
    // The hive as the registry would write it with the value given (of one length for every case).
    auto written = [&](const fs::path& p, const std::string& value) {
        const fs::path other = root / "other";
        fs::create_directories(other);
        ::setenv("SUITE_REGISTRY_ROOT", other.c_str(), 1);
        EXPECT_EQ(writeString(HKEY_CURRENT_USER, key, "Fonts", value), ERROR_SUCCESS);
        ::setenv("SUITE_REGISTRY_ROOT", folder.c_str(), 1);
        fs::create_directories(p.parent_path());
        fs::copy_file(other / hive.filename(), p, fs::copy_options::overwrite_existing);
        fs::remove_all(other);
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string now;
    };
    const std::vector<Case> cases = {
        {"rewritten in place, its times set back",
         [&] {
             const struct stat before = stamped(hive);
             written(hive, "second");
             dated(hive, before);
             // Until the clock moved on, no stamp could tell: the case is made again until it does.
             for (int tries = 0; tries < 1000000; ++tries) {
                 const struct stat now = stamped(hive);
                 if (now.st_ctim.tv_sec != before.st_ctim.tv_sec || now.st_ctim.tv_nsec != before.st_ctim.tv_nsec) break;
                 dated(hive, before);
             }
         },
         "second"},
        {"another file renamed into its place, dated as it was",
         [&] {
             const struct stat before = stamped(hive);
             written(folder / "next", "thirdd");
             dated(folder / "next", before);
             fs::rename(folder / "next", hive);
         },
         "thirdd"},
        {"the folder on the way moved aside and another put in its place",
         [&] {
             const struct stat before = stamped(hive);
             written(root / "spare" / hive.filename(), "fourth");
             dated(root / "spare" / hive.filename(), before);
             fs::rename(folder, root / "aside");
             fs::rename(root / "spare", folder);
         },
         "fourth"},
        {"grown",
         [&] { written(hive, "the fifth, longer"); },
         "the fifth, longer"},
    };
    ASSERT_EQ(writeString(HKEY_CURRENT_USER, key, "Fonts", "firstt"), ERROR_SUCCESS);
    for (const Case& c : cases) {
        // Read, so that the hive is kept, then changed behind the registry's back.
        ASSERT_TRUE(readString(HKEY_CURRENT_USER, key, "Fonts").has_value()) << c.what;
        c.change();
        EXPECT_EQ(readString(HKEY_CURRENT_USER, key, "Fonts"), c.now) << c.what;
    }
    // A folder on the way that became another account's link in a folder others may write, leading to his own
    // hive: walked again and refused, neither his value nor the one kept handed out.
    if (::geteuid() == 0) {
        ASSERT_EQ(readString(HKEY_CURRENT_USER, key, "Fonts"), "the fifth, longer");
        const fs::path theirs = root / "theirs";
        written(theirs / hive.filename(), "planted");
        fs::rename(folder, root / "mine");
        fs::create_symlink(theirs, folder);
        ASSERT_EQ(::chmod(root.c_str(), 0777), 0);
        ASSERT_EQ(::lchown(folder.c_str(), 46301, 46301), 0);
        EXPECT_EQ(readString(HKEY_CURRENT_USER, key, "Fonts"), std::nullopt) << "read through another's link";
        ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
    }
}

// Threads of one process writing and reading one hive at once (as the PDF server's workers do): each sees its
// own last write at once, and no thread ever sees a value go back to an earlier one.
TEST_F(Registry, ThreadsReadingAndWritingOneHiveSeeTheirOwnWritesAndNothingOlder) {
    constexpr int kWriters = 3, kReaders = 3, kWrites = 60;
    const std::string key = "Software\\Talvex\\PDF";
    std::atomic<int> wrong{0}, done{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            const std::string name = "Count" + std::to_string(w);
            for (uint32_t i = 1; i <= kWrites; ++i) {
                if (writeDword(HKEY_CURRENT_USER, key, name, i) != ERROR_SUCCESS) ++wrong;
                if (readDword(HKEY_CURRENT_USER, key, name) != i) ++wrong;
            }
            ++done;
        });
    for (int r = 0; r < kReaders; ++r)
        threads.emplace_back([&] {
            uint32_t seen[kWriters] = {};
            while (done < kWriters)
                for (int w = 0; w < kWriters; ++w) {
                    const uint32_t now = readDword(HKEY_CURRENT_USER, key, "Count" + std::to_string(w)).value_or(0);
                    if (now < seen[w]) ++wrong;
                    seen[w] = now;
                }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
    for (int w = 0; w < kWriters; ++w)
        EXPECT_EQ(readDword(HKEY_CURRENT_USER, key, "Count" + std::to_string(w)), uint32_t(kWrites));
}
