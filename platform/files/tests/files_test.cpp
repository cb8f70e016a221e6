// Replacing stored files: the mode, owner and group stay, links are written through, new secrets are
// private from the start, and a file whose owner cannot be kept is left alone.
#include "files/files.h"
#include "files/size_limit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("files-test-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static struct stat info(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        return st;
    }
    // Only the named files are in the folder: no work file was left behind.
    void onlyThese(std::set<std::string> names) {
        std::set<std::string> found;
        for (auto& e : fs::directory_iterator(dir)) found.insert(e.path().filename().string());
        EXPECT_EQ(found, names);
    }
    fs::path dir;
};

TEST_F(Files, ReplacingKeepsModeOwnerAndGroup) {
    const bool root = ::geteuid() == 0;
    struct Case {
        mode_t mode;
        files::Holds holds;
        mode_t after;
    } cases[] = {
        {0600, files::Holds::Plain, 0600}, {0640, files::Holds::Plain, 0640}, {0444, files::Holds::Plain, 0444},
        {0755, files::Holds::Plain, 0755}, {0664, files::Holds::Secret, 0660}, {0600, files::Holds::Secret, 0600},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode));
        auto f = dir / "kept";
        fs::remove(f);
        std::ofstream(f) << "old";
        ASSERT_EQ(::chmod(f.c_str(), c.mode), 0);
        // A file of another user and group, as an administrator's shared configuration can be.
        if (root) {
            ASSERT_EQ(::chown(f.c_str(), 4321, 4322), 0);
        }
        if (c.mode & S_IWUSR || root) {
            files::replaceFile(f, "new", c.holds);
            EXPECT_EQ(read(f), "new");
            auto st = info(f);
            EXPECT_EQ(st.st_mode & 07777, c.after);
            if (root) {
                EXPECT_EQ(st.st_uid, 4321u);
                EXPECT_EQ(st.st_gid, 4322u);
            }
        }
    }
    onlyThese({"kept"});
}

TEST_F(Files, NewFilesGetTheirModeAtCreation) {
    mode_t mask = ::umask(022);
    files::replaceFile(dir / "plain", "x");
    files::replaceFile(dir / "secret", "x", files::Holds::Secret);
    ::umask(mask);
    EXPECT_EQ(info(dir / "plain").st_mode & 07777, 0644u);
    EXPECT_EQ(info(dir / "secret").st_mode & 07777, 0600u);
}

TEST_F(Files, LinksAreWrittenThroughToTheirTarget) {
    fs::create_directories(dir / "real");
    std::ofstream(dir / "real" / "target") << "old";
    ::chmod((dir / "real" / "target").c_str(), 0640);
    fs::create_symlink("real/target", dir / "second");
    fs::create_symlink(dir / "second", dir / "first");  // a chain, absolute then relative
    files::replaceFile(dir / "first", "new");
    EXPECT_TRUE(fs::is_symlink(dir / "first"));
    EXPECT_TRUE(fs::is_symlink(dir / "second"));
    EXPECT_EQ(read(dir / "real" / "target"), "new");
    EXPECT_EQ(info(dir / "real" / "target").st_mode & 07777, 0640u);
    EXPECT_EQ(files::linkTarget(dir / "first"), dir / "real" / "target");

    // A link to a file not made yet makes it.
    fs::create_symlink("real/later", dir / "dangling");
    files::replaceFile(dir / "dangling", "made");
    EXPECT_EQ(read(dir / "real" / "later"), "made");
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));

    // A loop is an error, and nothing is made.
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    EXPECT_THROW(files::replaceFile(dir / "loop-a", "x"), std::system_error);
    onlyThese({"real", "first", "second", "dangling", "loop-a", "loop-b"});
}

TEST_F(Files, LockFilesAreNeverOpenedThroughALink) {
    std::ofstream(dir / "store") << "x";
    fs::create_symlink(dir / "elsewhere", dir / "store.lock");
    EXPECT_THROW(files::FileLock lock(dir / "store"), std::system_error);
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
    // Every name of one file shares one lock, beside the file itself.
    fs::remove(dir / "store.lock");
    fs::create_symlink("store", dir / "alias");
    { files::FileLock lock(dir / "alias"); }
    EXPECT_TRUE(fs::exists(dir / "store.lock"));
    EXPECT_FALSE(fs::exists(dir / "alias.lock"));
}

TEST_F(Files, AFileWhoseOwnerCannotBeKeptIsLeftAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another user; run as root to check it";
    // Another user's file in a folder this user may write: replacing it would hand it to this user.
    ::chmod(dir.c_str(), 0777);
    auto f = dir / "theirs";
    std::ofstream(f) << "theirs";
    ::chmod(f.c_str(), 0666);
    const uid_t other = 65534;
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(other) != 0 || ::setuid(other) != 0) _exit(3);
        try {
            files::replaceFile(f, "mine");
        } catch (const std::system_error&) {
            _exit(0);
        }
        _exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the replacement was not refused";
    EXPECT_EQ(read(f), "theirs");
    EXPECT_EQ(info(f).st_uid, 0u);
    onlyThese({"theirs"});
}

}  // namespace

TEST_F(Files, AReplacementThatFailsForWantOfRoomLeavesTheOldFileWhole) {
    auto f = dir / "report";
    const std::string old(100 * 1024, 'o');
    std::ofstream(f, std::ios::binary) << old;
    ::chmod(f.c_str(), 0640);
    {
        files::FileSizeLimit full(64 * 1024);
        // In one piece and streamed, as a large document is written.
        EXPECT_THROW(files::replaceFile(f, std::string(200 * 1024, 'n')), std::system_error);
        files::ReplacingWriter w(f);
        std::string piece(16 * 1024, 'n');
        EXPECT_THROW(for (int i = 0; i < 10; ++i) w.write(piece), std::system_error);
        EXPECT_THROW(w.commit(), std::system_error);
    }
    EXPECT_EQ(read(f), old);
    EXPECT_EQ(info(f).st_mode & 07777, 0640u);
    onlyThese({"report"});
}

TEST_F(Files, AStreamedReplacementAppearsOnlyAtCommit) {
    auto f = dir / "report";
    std::ofstream(f) << "old";
    {
        files::ReplacingWriter w(f);
        w.write("new ");
        w.write("c?????");
        // A placeholder filled in over what was written; the next write follows the last one.
        w.writeAt(5, "onten", 5);
        w.write("t");
        EXPECT_EQ(read(f), "old");
        EXPECT_TRUE(fs::exists(w.workFile()));
        w.commit();
        EXPECT_THROW(w.write("late"), std::system_error);
    }
    EXPECT_EQ(read(f), "new content");
    { // abandoned: the writer is destroyed without commit
        files::ReplacingWriter w(f);
        w.write("lost");
    }
    EXPECT_EQ(read(f), "new content");
    onlyThese({"report"});
}

// Restores an environment variable at the end of a scope.
class SavedVariable {
public:
    explicit SavedVariable(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) value_ = v;
    }
    ~SavedVariable() {
        if (value_) ::setenv(name_, value_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> value_;
};

// A service started without an environment (neither HOME nor XDG_DATA_HOME) keeps its stores in the
// user's home from the password database, never in the shared temporary folder, and the suite's data
// folder it makes is the user's alone.
TEST_F(Files, TheUsersFoldersComeFromTheirHomeAlsoWithoutAnEnvironment) {
    SavedVariable home("HOME"), data("XDG_DATA_HOME");
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    for (const char* unset : std::initializer_list<const char*>{"", nullptr}) {
        if (unset) ::setenv("HOME", unset, 1);
        else ::unsetenv("HOME");
        EXPECT_EQ(files::userHomeDirectory(), fs::path(entry->pw_dir));
    }

    // Made private where it is missing; what the user made otherwise stays as it is.
    ::setenv("HOME", dir.c_str(), 1);
    for (const char* relative : {"", "data-home"}) {
        ::setenv("XDG_DATA_HOME", relative, 1);
        const fs::path made = files::userDataDirectory();
        EXPECT_EQ(made, dir / ".local" / "share" / "talvex");
        EXPECT_EQ(info(made).st_mode & 07777, 0700u);
    }
    ::setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    fs::create_directories(dir / "xdg" / "talvex");
    ASSERT_EQ(::chmod((dir / "xdg" / "talvex").c_str(), 0750), 0);
    EXPECT_EQ(files::userDataDirectory(), dir / "xdg" / "talvex");
    EXPECT_EQ(info(dir / "xdg" / "talvex").st_mode & 07777, 0750u);
}
