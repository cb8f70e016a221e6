// Replacing stored files: the mode, owner and group stay, links are written through, new secrets are
// private from the start, and a file whose owner cannot be kept is left alone.
#include "files/access_list.h"
#include "files/files.h"
#include "files/folder_held.h"
#include "files/other_account.h"
#include "files/size_limit.h"
#include "files/failing_sync.h"
#include "files/system_calls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <set>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <cstddef>
#include <sys/file.h>
#include <dirent.h>
#include <sys/mount.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <cstring>
#include <tuple>
#include <thread>
#include <mutex>
#include <csignal>
#include <functional>
#include <chrono>
#include <grp.h>
#include <cstdio>
#include <vector>
#include <sstream>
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

// An output's lock: a second save is refused at once, the companion goes when the save ends (and one its
// holder removed meanwhile locks nothing), the folder must be there, and the longest names have one too.
TEST_F(Files, AnOutputsLockIsRefusedWhileHeldAndLeavesNothingBehind) {
    const files::FileLock::Options output{.exclusive = true, .wait = false, .removeWhenDone = true,
                                          .folders = files::Folders::MustExist};
    const std::string longName = std::string(250, 'l') + ".pdf";
    for (const std::string& name : {std::string("out.pdf"), longName}) {
        SCOPED_TRACE(name.size());
        {
            files::FileLock held(dir / name, output);
            std::set<std::string> found;
            for (auto& e : fs::directory_iterator(dir)) found.insert(e.path().filename().string());
            ASSERT_EQ(found.size(), 1u);
            EXPECT_LE(found.begin()->size(), 255u);
            EXPECT_TRUE(found.begin()->ends_with(".lock"));
            try {
                files::FileLock second(dir / name, output);
                ADD_FAILURE() << "a held lock was taken twice";
            } catch (const std::system_error& e) {
                EXPECT_NE(std::string(e.what()).find((dir / name).string() + " is in use"), std::string::npos)
                    << e.what();
            }
        }
        onlyThese({});
    }
    EXPECT_THROW(files::FileLock(dir / "missing" / "out.pdf", output), std::system_error);
    onlyThese({});
}

// An access list in the system's stored form: user::rw-, user:nobody:r--, group::---, mask::r--, other::---.
const std::string kNobodyReads = files::acl::stored({{files::acl::kOwner, 6, files::acl::kNoAccount},
                                                     {files::acl::kNamedUser, 4, 65534},
                                                     {files::acl::kOwningGroup, 0, files::acl::kNoAccount},
                                                     {files::acl::kMask, 4, files::acl::kNoAccount},
                                                     {files::acl::kEveryone, 0, files::acl::kNoAccount}});

// An extended attribute of a file, "" when it has none.
std::string attribute(const fs::path& p, const char* name) {
    char value[4096];
    const ssize_t n = ::getxattr(p.c_str(), name, value, sizeof value);
    return n > 0 ? std::string(value, static_cast<size_t>(n)) : std::string();
}

// Accounts of the table below, made up for it: the user who writes, another who plants links, and a
// colleague who shares a group folder with the user.
constexpr uid_t kUser = 46101, kOther = 46102, kColleague = 46103;
constexpr gid_t kTeam = 46150;

// Runs what as the account and answers what the writer said ("" when it did not throw).
std::string asAccount(uid_t uid, const std::function<void()>& what) { return files::saidAsAccount(uid, kTeam, what); }

// ReplacingWriter where others write too: links another account planted, a colleague's file in a group
// folder, a read-only file, the longest names, a writer killed before its commit. The rows that need a second
// account run as root with made-up accounts (the writer itself in a child process as the user).
TEST_F(Files, WritesWhereOthersWriteTooFollowTheRules) {
    const bool root = ::geteuid() == 0;
    const uid_t user = root ? kUser : ::geteuid();
    const std::string notes = "the user's private notes";
    const std::string diary = "the user's diary";
    const fs::path home = dir / "home", sticky = dir / "sticky", group = dir / "group", team = dir / "team",
                   common = dir / "common";
    auto own = [&](const fs::path& p, uid_t uid, gid_t gid, mode_t mode) {
        if (root) {
            ASSERT_EQ(::lchown(p.c_str(), uid, gid), 0) << p;
        }
        if (!fs::is_symlink(p)) {
            ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
        }
    };
    auto link = [&](const fs::path& at, const fs::path& to, uid_t owner) {
        fs::create_symlink(to, at);
        if (root) {
            ASSERT_EQ(::lchown(at.c_str(), owner, owner), 0);
        }
    };
    auto names = [](const fs::path& folder) {
        std::set<std::string> found;
        for (auto& e : fs::directory_iterator(folder)) found.insert(e.path().filename().string());
        return found;
    };
    const std::string longName = std::string(251, 'n') + ".pdf";
    ASSERT_EQ(longName.size(), 255u);
    struct Case {
        const char* what;
        bool accounts;          // needs a second account
        fs::path name;          // what the user writes
        const char* said;       // part of the refusal, or nullptr when it is written
        std::function<void()> setUp, check;
        bool killed = false;    // the writer is killed before its commit
    };
    const Case cases[] = {
        {"another user's link in a sticky folder", true, sticky / "report.rss", "refusing to follow",
         [&] { link(sticky / "report.rss", home / "notes.txt", kOther); },
         [&] {
             EXPECT_EQ(read(home / "notes.txt"), notes);
             EXPECT_TRUE(fs::is_symlink(sticky / "report.rss"));
         }},
        {"another user's link in a group-writable folder", true, group / "out.pdf", "refusing to follow",
         [&] { link(group / "out.pdf", home / "notes.txt", kOther); },
         [&] { EXPECT_EQ(read(home / "notes.txt"), notes); }},
        {"another user's dangling link", true, sticky / "x.desktop", "refusing to follow",
         [&] { link(sticky / "x.desktop", home / ".config" / "autostart" / "x.desktop", kOther); },
         [&] { EXPECT_FALSE(fs::exists(home / ".config")); }},
        {"this user's own link in a sticky folder", false, sticky / "mine.rss", nullptr,
         [&] { link(sticky / "mine.rss", home / "notes.txt", user); },
         [&] {
             EXPECT_EQ(read(home / "notes.txt"), "new");
             EXPECT_TRUE(fs::is_symlink(sticky / "mine.rss"));
             EXPECT_EQ(info(home / "notes.txt").st_mode & 07777, 0600u);
         }},
        {"root's link in root's sticky folder", true, sticky / "roots.pdf", nullptr,
         [&] { link(sticky / "roots.pdf", home / "fromroot.txt", 0); },
         [&] { EXPECT_EQ(read(home / "fromroot.txt"), "new"); }},
        // A folder's owner may rename its entries at will: only this user's or root's folders are trusted.
        {"the folder owner's link in a sticky folder of another user's", true, common / "owners.pdf",
         "another user (46103) owns", [&] { link(common / "owners.pdf", home / "diary.txt", kColleague); },
         [&] { EXPECT_EQ(read(home / "diary.txt"), diary); }},
        {"a member's 0755 folder put where the team's sub-folder was, holding his link", true,
         team / "reports" / "weekly.rss", "another user (46102) owns",
         [&] {
             fs::create_directory(team / "reports");
             own(team / "reports", kOther, kOther, 0755);
             link(team / "reports" / "weekly.rss", home / "diary.txt", kOther);
         },
         [&] { EXPECT_EQ(read(home / "diary.txt"), diary); }},
        {"a stranger's 0755 folder in a sticky folder, holding the user's own link", true,
         sticky / "theirs" / "weekly.rss", "another user (46102) owns",
         [&] {
             fs::create_directory(sticky / "theirs");
             own(sticky / "theirs", kOther, kOther, 0755);
             link(sticky / "theirs" / "weekly.rss", home / "diary.txt", user);
         },
         [&] { EXPECT_EQ(read(home / "diary.txt"), diary); }},
        // Where any member may put another link in its place, no link is followed, whoever made it.
        {"the folder owner's link in a folder the team shares", true, team / "owners.pdf", "refusing to follow",
         [&] { link(team / "owners.pdf", home / "diary.txt", kColleague); },
         [&] { EXPECT_EQ(read(home / "diary.txt"), diary); }},
        {"this user's own link in a folder the team may write", false, group / "mine.pdf", "refusing to follow",
         [&] { link(group / "mine.pdf", home / "diary.txt", user); },
         [&] { EXPECT_EQ(read(home / "diary.txt"), diary); }},
        // A folder on the way is entered without following a link either.
        {"another user's link to a folder, on the way", true, sticky / "via" / "diary.txt", "refusing to follow",
         [&] { link(sticky / "via", home, kOther); },
         [&] { EXPECT_EQ(read(home / "diary.txt"), diary); }},
        {"this user's own link to a folder, on the way, in a folder the team may write", false,
         group / "way" / "diary.txt", "refusing to follow", [&] { link(group / "way", home, user); },
         [&] { EXPECT_EQ(read(home / "diary.txt"), diary); }},
        {"this user's own link to a folder, on the way, in a sticky folder", false, sticky / "own" / "later.txt",
         nullptr, [&] { link(sticky / "own", home, user); },
         [&] { EXPECT_EQ(read(home / "later.txt"), "new"); }},
        {"this user's own dangling link into a missing folder", false, sticky / "later.pdf", "there is no folder",
         [&] { link(sticky / "later.pdf", home / "missing" / "later.pdf", user); },
         [&] { EXPECT_FALSE(fs::exists(home / "missing")); }},
        {"a colleague's group-writable file in a set-group-ID folder", true, team / "weekly.rss", nullptr,
         [&] {
             std::ofstream(team / "weekly.rss") << "colleague's";
             own(team / "weekly.rss", kColleague, kTeam, 0664);
         },
         [&] {
             EXPECT_EQ(read(team / "weekly.rss"), "new");
             const auto st = info(team / "weekly.rss");
             EXPECT_EQ(st.st_uid, kUser);
             EXPECT_EQ(st.st_gid, kTeam);
             EXPECT_EQ(st.st_mode & 07777, 0664u);
         }},
        // A colleague's file becomes the user's: it must not run as the user, nor open to a group it never had.
        {"a colleague's set-user-ID file", true, team / "tool", nullptr,
         [&] {
             std::ofstream(team / "tool") << "colleague's";
             own(team / "tool", kColleague, kTeam, 04775);
         },
         [&] {
             const auto st = info(team / "tool");
             EXPECT_EQ(st.st_uid, kUser);
             EXPECT_EQ(st.st_gid, kTeam);
             EXPECT_EQ(st.st_mode & 07777, 0775u);
         }},
        {"a colleague's file of a group the user is not in, in the set-group-ID folder", true, team / "own.rss",
         nullptr,
         [&] {
             std::ofstream(team / "own.rss") << "colleague's";
             own(team / "own.rss", kColleague, kColleague, 0666);
         },
         [&] {
             const auto st = info(team / "own.rss");
             EXPECT_EQ(st.st_gid, kTeam);
             EXPECT_EQ(st.st_mode & 07777, 0666u);
         }},
        {"a colleague's file of a group the user is not in, in a folder without set-group-ID", true,
         group / "own.rss", nullptr,
         [&] {
             std::ofstream(group / "own.rss") << "colleague's";
             own(group / "own.rss", kColleague, kColleague, 0666);
         },
         [&] {
             const auto st = info(group / "own.rss");
             // The user's group had the rights of others, and keeps no more.
             EXPECT_EQ(st.st_gid, kUser);
             EXPECT_EQ(st.st_mode & 07777, 0666u);
         }},
        // Who may read it beyond its mode, and what other programs noted on it, stay.
        {"a file with an access list and a user attribute", false, home / "acl.pdf", nullptr,
         [&] {
             std::ofstream(home / "acl.pdf") << "earlier";
             own(home / "acl.pdf", user, user, 0640);
             ASSERT_EQ(::setxattr((home / "acl.pdf").c_str(), "system.posix_acl_access", kNobodyReads.data(),
                                  kNobodyReads.size(), 0), 0) << std::strerror(errno);
             ASSERT_EQ(::setxattr((home / "acl.pdf").c_str(), "user.origin", "scanner", 7, 0), 0);
         },
         [&] {
             EXPECT_EQ(read(home / "acl.pdf"), "new");
             EXPECT_EQ(attribute(home / "acl.pdf", "system.posix_acl_access"), kNobodyReads);
             EXPECT_EQ(attribute(home / "acl.pdf", "user.origin"), "scanner");
             EXPECT_EQ(info(home / "acl.pdf").st_mode & 07777, 0640u);
         }},
        {"a colleague's file in a sticky folder", true, sticky / "theirs.rss", "only a file's owner may replace",
         [&] {
             std::ofstream(sticky / "theirs.rss") << "colleague's";
             own(sticky / "theirs.rss", kColleague, kTeam, 0666);
         },
         [&] { EXPECT_EQ(read(sticky / "theirs.rss"), "colleague's"); }},
        {"a read-only file of the user's", false, home / "final.pdf", "final.pdf is read-only",
         [&] {
             std::ofstream(home / "final.pdf") << "final";
             own(home / "final.pdf", user, user, 0444);
         },
         [&] {
             EXPECT_EQ(read(home / "final.pdf"), "final");
             EXPECT_EQ(info(home / "final.pdf").st_mode & 07777, 0444u);
         }},
        {"a new 255-byte name", false, home / longName, nullptr, [] {},
         [&] { EXPECT_EQ(read(home / longName), "new"); }},
        {"an earlier file of a 255-byte name", false, home / longName, nullptr,
         [&] { own(home / longName, user, user, 0640); },
         [&] {
             EXPECT_EQ(read(home / longName), "new");
             EXPECT_EQ(info(home / longName).st_mode & 07777, 0640u);
         }},
        {"a device", false, "/dev/full", "the name must be that of a regular file", [] {}, [] {}},
        {"a writer killed before its commit, over an earlier file", false, home / "kept.pdf", "killed",
         [&] {
             std::ofstream(home / "kept.pdf") << "earlier";
             own(home / "kept.pdf", user, user, 0644);
         },
         [&] { EXPECT_EQ(read(home / "kept.pdf"), "earlier"); }, true},
        {"a writer killed before its commit, to a new name", false, home / "never.pdf", "killed", [] {},
         [&] { EXPECT_FALSE(fs::exists(home / "never.pdf")); }, true},
    };

    // The user's home with private notes; a sticky shared folder; a folder of the user's that the team may
    // write; a set-group-ID folder of the colleague's for the team; a sticky folder of the colleague's.
    for (const fs::path& d : {home, sticky, group, team, common}) fs::create_directories(d);
    std::ofstream(home / "notes.txt") << notes;
    own(home / "notes.txt", user, user, 0600);
    std::ofstream(home / "diary.txt") << diary;
    own(home / "diary.txt", user, user, 0600);
    own(common, kColleague, kColleague, 01777);
    own(home, user, user, 0700);
    own(sticky, 0, 0, 01777);
    own(group, user, kTeam, 0770);
    own(team, kColleague, kTeam, 02775);
    std::vector<std::string> skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.accounts && !root) {
            skipped.push_back(c.what);
            continue;
        }
        c.setUp();
        const fs::path folder = c.name.parent_path();
        const auto before = folder.string().starts_with(dir.string()) ? names(folder) : std::set<std::string>{};
        const std::string said = asAccount(user, [&] {
            files::ReplacingWriter writer(c.name);
            writer.write("new");
            if (c.killed) ::kill(::getpid(), SIGKILL);
            writer.commit();
        });
        if (c.said) {
            EXPECT_NE(said.find(c.said), std::string::npos) << "said: " << said;
        } else {
            EXPECT_EQ(said, "");
        }
        c.check();
        // Nothing is left beside the target: no work file, no lock, no folder.
        auto expected = before;
        if (!c.said) expected.insert(c.name.filename().string());
        if (folder.string().starts_with(dir.string())) {
            EXPECT_EQ(names(folder), expected);
        }
    }
    if (!skipped.empty()) {
        std::string list;
        for (const auto& s : skipped) list += "\n  " + s;
        GTEST_SKIP() << "needs a second account; run as root to check:" << list;
    }
}

// An output's lock where others write too: what lies at the companion's name is never waited on, never
// removed unless this save made it, and a companion a colleague left behind keeps no member out.
TEST_F(Files, AnOutputsLockWhereOthersWriteNeitherWaitsNorRemovesWhatItDidNotMake) {
    const bool root = ::geteuid() == 0;
    const uid_t user = root ? kUser : ::geteuid();
    const files::FileLock::Options output{.exclusive = true, .wait = false, .removeWhenDone = true,
                                          .folders = files::Folders::MustExist};
    const fs::path home = dir / "home", sticky = dir / "sticky", team = dir / "team";
    for (const fs::path& d : {home, sticky, team}) fs::create_directories(d);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    if (root) {
        ASSERT_EQ(::chown(home.c_str(), user, user), 0);
        ASSERT_EQ(::chown(team.c_str(), kColleague, kTeam), 0);
    }
    ASSERT_EQ(::chmod(team.c_str(), 02775), 0);
    const std::string bytes(37, 'b');
    struct Case {
        const char* what;
        bool accounts;
        fs::path locked;
        const char* said; // part of the refusal, or nullptr when the lock is taken
        std::function<void()> setUp, check;
    };
    const Case cases[] = {
        {"a pipe at the companion's name", false, sticky / "report.pdf", "is a pipe, not a regular file",
         [&] { ASSERT_EQ(::mkfifo((sticky / "report.pdf.lock").c_str(), 0666), 0); }, [] {}},
        {"a link to a pipe at the companion's name", false, sticky / "chart.pdf", "is a symbolic link",
         [&] { fs::create_symlink(sticky / "report.pdf.lock", sticky / "chart.pdf.lock"); }, [] {}},
        {"a file of the user's that only shares the name", false, home / "build", nullptr,
         [&] {
             std::ofstream(home / "build.lock") << bytes;
             if (root) {
                 ASSERT_EQ(::chown((home / "build.lock").c_str(), user, user), 0);
             }
         },
         [&] { EXPECT_EQ(read(home / "build.lock"), bytes); }},
        {"a companion a colleague with umask 077 left when killed", true, team / "k.pdf", nullptr,
         [&] {
             EXPECT_EQ(asAccount(kColleague, [&] {
                           ::umask(077);
                           files::FileLock held(team / "k.pdf", output);
                           ::kill(::getpid(), SIGKILL);
                       }),
                       "killed");
             ASSERT_TRUE(fs::exists(team / "k.pdf.lock"));
         },
         [&] { EXPECT_TRUE(fs::exists(team / "k.pdf.lock")) << "the colleague's companion stays"; }},
        {"a companion this save makes", false, home / "new.pdf", nullptr, [] {},
         [&] { EXPECT_FALSE(fs::exists(home / "new.pdf.lock")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.accounts && !root) continue;
        c.setUp();
        const std::string said = asAccount(user, [&] {
            // A wait on the pipe's reader would end here.
            ::alarm(60);
            files::FileLock lock(c.locked, output);
        });
        if (c.said) {
            EXPECT_NE(said.find(c.said), std::string::npos) << "said: " << said;
        } else {
            EXPECT_EQ(said, "");
        }
        c.check();
    }
    if (!root) GTEST_SKIP() << "needs a second account for the colleague's companion; run as root to check that row";
}

// A member's process that exchanges (RENAME_EXCHANGE) two names of the team's folder until it is stopped, as
// the other account.
class Exchanger : public files::NameExchanger {
public:
    Exchanger(const fs::path& a, const fs::path& b) : NameExchanger(a, b, kOther, kTeam) {}
};

// A member of a team exchanges (RENAME_EXCHANGE) the user's own link in the team's folder with one of his,
// which leads to the user's notes, while the user saves through the name again and again: no save lands in
// the notes.
TEST_F(Files, ALinkExchangedWhileTheUserSavesNeverLeadsTheSaveElsewhere) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a second account; run as root to check";
    const fs::path home = dir / "home", team = dir / "team";
    fs::create_directories(home);
    fs::create_directories(team);
    const std::string notes = "the user's private notes";
    std::ofstream(home / "notes.txt") << notes;
    std::ofstream(home / "weekly.rss") << "last week's";
    for (const fs::path& p : {home, home / "notes.txt", home / "weekly.rss"})
        ASSERT_EQ(::chown(p.c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chmod(home.c_str(), 0711), 0);
    ASSERT_EQ(::chmod((home / "notes.txt").c_str(), 0600), 0);
    ASSERT_EQ(::chown(team.c_str(), kColleague, kTeam), 0);
    ASSERT_EQ(::chmod(team.c_str(), 02775), 0);
    fs::create_symlink(home / "weekly.rss", team / "weekly.rss");
    ASSERT_EQ(::lchown((team / "weekly.rss").c_str(), kUser, kTeam), 0);
    fs::create_symlink(home / "notes.txt", team / "decoy");
    ASSERT_EQ(::lchown((team / "decoy").c_str(), kOther, kTeam), 0);

    Exchanger member(team / "weekly.rss", team / "decoy");
    const std::string saved = asAccount(kUser, [&] {
        long tries = 0;
        files::untilEnough(
            [&] {
                ++tries;
                try {
                    files::replaceFile(team / "weekly.rss", "this week's result");
                } catch (const std::system_error&) {
                }
            },
            [&] { return member.made() < 0 || (tries >= 300 && member.made() >= 2000); });
    });
    EXPECT_EQ(saved, "");
    EXPECT_GT(member.exchanges(), 0) << "the member's exchanges failed";
    EXPECT_EQ(read(home / "notes.txt"), notes);
    EXPECT_EQ(info(home / "notes.txt").st_uid, kUser);
}

// What an account may do with a file (as the system answers it in a process of that account, of the given
// group too): "r", "w", "rw" or "-".
std::string rightsOf(uid_t uid, gid_t group, const fs::path& p) {
    return files::runAsAccount(uid, group, [&] {
        std::string r;
        if (::access(p.c_str(), R_OK) == 0) r += 'r';
        if (::access(p.c_str(), W_OK) == 0) r += 'w';
        return r.empty() ? std::string("-") : r;
    });
}

// A save over a colleague's file whose group the user cannot keep, where an access list says who else may
// read and write it: no account gains a right, and the named entries keep theirs. In a set-group-ID team
// folder of another group the file takes the team's group; in a share run by access lists (0770, a default
// entry for the team, no set-group-ID) it takes the user's own.
TEST_F(Files, NoAccountGainsARightWhenASavedFileTakesAnotherGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs made-up accounts; run as root to check";
    constexpr uid_t kStranger = 46104, kNamed = 46105;
    constexpr gid_t kNamedGroup = 46160;
    // Every account that might gain, with the group it is of besides its own.
    const std::vector<std::pair<uid_t, gid_t>> accounts = {
        {kOther, kTeam}, {kColleague, kColleague}, {kStranger, kStranger}, {kNamed, kNamedGroup}, {kUser, kTeam}};
    namespace acl = files::acl;
    constexpr uint32_t owner = acl::kOwner, named = acl::kNamedUser, group = acl::kOwningGroup,
                       namedGroup = acl::kNamedGroup, mask = acl::kMask, others = acl::kEveryone, none = acl::kNoAccount;
    struct Scene {
        const char* what;
        mode_t folderMode;
        gid_t folderGroup;
        std::string folderList, folderDefault; // the folder's access lists, "" for none
        uid_t author;
        mode_t mode;
        std::string list;
        std::vector<std::pair<uid_t, std::string>> keep; // accounts whose rights must stay
    };
    const std::vector<Scene> scenes = {
        {"set-group-ID team folder, an entry for the user, the owning group may write", 02775, kTeam, "", "",
         kColleague, 0664,
         acl::stored({{owner, 6, none}, {named, 6, kUser}, {group, 6, none}, {mask, 6, none}, {others, 4, none}}),
         {{kNamed, "r"}}},
        {"set-group-ID team folder, an entry for another group, others may not read", 02775, kTeam, "", "",
         kColleague, 0660,
         acl::stored({{owner, 6, none}, {named, 6, kUser}, {group, 4, none}, {namedGroup, 6, kNamedGroup},
                     {mask, 6, none}, {others, 0, none}}),
         {{kNamed, "rw"}}},
        {"a share run by access lists", 0770, kColleague,
         acl::stored({{owner, 7, none}, {group, 7, none}, {namedGroup, 7, kTeam}, {mask, 7, none}, {others, 0, none}}),
         acl::stored({{owner, 7, none}, {group, 7, none}, {namedGroup, 7, kTeam}, {mask, 7, none}, {others, 0, none}}),
         kOther, 0660,
         acl::stored({{owner, 6, none}, {group, 6, none}, {namedGroup, 6, kTeam}, {mask, 6, none}, {others, 0, none}}),
         {{kOther, "rw"}}},
        // Without an access list the mode alone says it: the team's group gets no more than others had (here
        // writing only), so its members may not read the file after the save.
        {"set-group-ID team folder of another group, no access list, others may only write", 02775, kTeam, "", "",
         kColleague, 0662, "", {{kOther, "w"}}},
    };
    int n = 0;
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.what);
        const fs::path folder = dir / ("share" + std::to_string(++n)), file = folder / "plan.odt";
        fs::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), kColleague, scene.folderGroup), 0);
        ASSERT_EQ(::chmod(folder.c_str(), scene.folderMode), 0);
        for (const auto& [name, list] : {std::pair{"system.posix_acl_access", scene.folderList},
                                         std::pair{"system.posix_acl_default", scene.folderDefault}}) {
            if (!list.empty()) {
                ASSERT_EQ(::setxattr(folder.c_str(), name, list.data(), list.size(), 0), 0) << std::strerror(errno);
            }
        }
        std::ofstream(file) << "the plan";
        ASSERT_EQ(::chown(file.c_str(), scene.author, scene.author), 0);
        ASSERT_EQ(::chmod(file.c_str(), scene.mode), 0);
        if (!scene.list.empty()) {
            ASSERT_EQ(::setxattr(file.c_str(), "system.posix_acl_access", scene.list.data(), scene.list.size(), 0), 0)
                << std::strerror(errno);
        }
        std::vector<std::string> before;
        for (const auto& [uid, gid] : accounts) before.push_back(rightsOf(uid, gid, file));
        ASSERT_NE(before.back().find('w'), std::string::npos) << "the user must be able to write the file";

        EXPECT_EQ(asAccount(kUser, [&] { files::replaceFile(file, "the user's plan"); }), "");

        EXPECT_EQ(read(file), "the user's plan");
        EXPECT_NE(info(file).st_gid, static_cast<gid_t>(scene.author));
        for (size_t i = 0; i + 1 < accounts.size(); ++i) {
            const std::string now = rightsOf(accounts[i].first, accounts[i].second, file);
            for (char right : now) {
                if (right == '-') continue;
                EXPECT_NE(before[i].find(right), std::string::npos)
                    << "account " << accounts[i].first << " gained '" << right << "': " << before[i] << " -> " << now;
            }
        }
        for (const auto& [uid, rights] : scene.keep) {
            const auto it = std::find_if(accounts.begin(), accounts.end(), [&](auto& a) { return a.first == uid; });
            EXPECT_EQ(rightsOf(uid, it->second, file), rights) << "account " << uid << " lost its named rights";
        }
    }
}

// A copy kept beside a log of a group the user is not of (one the administrator gave it, its members may read
// it) cannot take the log's group: it takes the group it is made with, the team's in a set-group-ID team
// folder, the user's own elsewhere, and that group gets no right the log gives others (here none), whatever
// the log gives its own group.
TEST_F(Files, ALogsCopyOfAnotherGroupGivesItsGroupNothingOthersLack) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs made-up accounts; run as root to check";
    constexpr gid_t kLogReaders = 46161;
    struct Scene {
        const char* what;
        mode_t folderMode;
        gid_t folderGroup;
        gid_t copysGroup; // the group the copy is made with
    };
    const Scene scenes[] = {
        {"a set-group-ID team folder", 02775, kTeam, kTeam},
        {"the user's own folder", 0755, kUser, kUser},
    };
    int n = 0;
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.what);
        const fs::path folder = dir / ("logs" + std::to_string(++n)), log = folder / "server.log";
        fs::create_directory(folder);
        const uid_t folderOwner = scene.folderMode & S_ISGID ? kColleague : kUser;
        ASSERT_EQ(::chown(folder.c_str(), folderOwner, scene.folderGroup), 0);
        ASSERT_EQ(::chmod(folder.c_str(), scene.folderMode), 0);
        std::ofstream(log) << "the log's lines\n";
        ASSERT_EQ(::chown(log.c_str(), kUser, kLogReaders), 0);
        ASSERT_EQ(::chmod(log.c_str(), 0640), 0);
        EXPECT_EQ(asAccount(kUser, [&] {
            const int like = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
            if (like < 0) throw std::system_error(errno, std::generic_category(), "cannot open the log");
            files::ReplacingWriter copy(folder / "server.log.old", files::Holds::Secret);
            copy.giveNoMoreThan(like);
            copy.write("the log's lines\n");
            copy.commit();
            ::close(like);
        }),
                  "");
        const struct stat copy = info(folder / "server.log.old");
        EXPECT_EQ(copy.st_uid, kUser);
        ASSERT_EQ(copy.st_gid, scene.copysGroup);
        EXPECT_EQ(copy.st_mode & 07777, 0600u);
        EXPECT_EQ(rightsOf(kOther, scene.copysGroup, folder / "server.log.old"), "-")
            << "a member of the copy's group reads what the log does not give him";
        EXPECT_EQ(rightsOf(kOther, kLogReaders, folder / "server.log"), "r");
    }
}

// A team's file that a member exchanges (RENAME_EXCHANGE) with his link to the user's private notes, again and
// again, while the user's program rewrites it from what it holds (one entry changed, as the profile, the
// registry and the effect presets do): nothing of the notes ever lands in the team's file, nor are the notes
// changed, and the rewrites that went through read the team's file.
TEST_F(Files, ARewriteReadsOnlyTheFileItReplacesWhileAMemberExchangesItWithALink) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a second account; run as root to check";
    const fs::path home = dir / "home", team = dir / "team", settings = team / "settings.ini";
    fs::create_directories(home);
    fs::create_directories(team);
    const std::string notes = "[private]\nsecret=the user's private notes\n";
    std::ofstream(home / "notes.txt") << notes;
    ASSERT_EQ(::chown(home.c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chmod(home.c_str(), 0711), 0);
    ASSERT_EQ(::chown((home / "notes.txt").c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chmod((home / "notes.txt").c_str(), 0600), 0);
    ASSERT_EQ(::chown(team.c_str(), kColleague, kTeam), 0);
    ASSERT_EQ(::chmod(team.c_str(), 02775), 0);
    std::ofstream(settings) << "[team]\nround=0\n";
    ASSERT_EQ(::chown(settings.c_str(), kColleague, kTeam), 0);
    ASSERT_EQ(::chmod(settings.c_str(), 0664), 0);
    fs::create_symlink(home / "notes.txt", team / "decoy");
    ASSERT_EQ(::lchown((team / "decoy").c_str(), kOther, kTeam), 0);

    Exchanger member(settings, team / "decoy");
    const std::string said = files::runAsAccount(kUser, kTeam, [&]() -> std::string {
        long rewritten = 0, tries = 0;
        std::string wrong;
        files::untilEnough(
            [&] {
                ++tries;
                try {
                    files::rewriteFile(settings, [&](const std::optional<std::string>& now) -> std::optional<std::string> {
                        if (now && now->find("secret") != std::string::npos) wrong = "read the notes: " + *now;
                        return now.value_or("") + "round=" + std::to_string(rewritten) + "\n";
                    });
                    ++rewritten;
                } catch (const std::system_error&) {
                }
            },
            [&] { return member.made() < 0 || (rewritten >= 50 && tries >= 300 && member.made() >= 2000); });
        return wrong.empty() ? std::to_string(rewritten) : wrong;
    });
    EXPECT_GT(member.exchanges(), 0) << "the member's exchanges failed";
    EXPECT_GT(std::atol(said.c_str()), 0) << said;
    EXPECT_EQ(read(home / "notes.txt"), notes);
    EXPECT_EQ(info(home / "notes.txt").st_uid, kUser);
    // Wherever the exchanges left the team's file, it holds nothing of the notes.
    for (const fs::path& p : {settings, team / "decoy"}) {
        if (fs::is_symlink(p)) continue;
        const std::string text = read(p);
        EXPECT_EQ(text.find("secret"), std::string::npos) << p << ": " << text;
        EXPECT_EQ(text.rfind("[team]\n", 0), 0u) << p << ": " << text;
    }
}

// Runs save in a child process as the account, which stops itself when it calls its pause (a save
// descheduled there), runs meanwhile while it is stopped, then lets it go on: answers what the save said ("" when
// it went through, what it threw else).
std::string pausedAs(uid_t uid, const std::function<void(const std::function<void()>& pause)>& save,
                     const std::function<void()>& meanwhile) {
    int paused[2], out[2];
    if (::pipe(paused) != 0 || ::pipe(out) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid < 0) return "no process";
    if (pid == 0) {
        ::close(paused[0]);
        ::close(out[0]);
        const gid_t groups[] = {kTeam};
        if (::setgroups(1, groups) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) _exit(3);
        std::string said;
        try {
            save([&] {
                if (::write(paused[1], "p", 1) != 1) _exit(4);
                ::raise(SIGSTOP);
            });
        } catch (const std::system_error& e) {
            said = e.what();
        }
        if (::write(out[1], said.data(), said.size()) < 0) _exit(5);
        _exit(0);
    }
    ::close(paused[1]);
    ::close(out[1]);
    char p = 0;
    const bool reached = ::read(paused[0], &p, 1) == 1;
    int status = 0;
    if (reached) {
        ::waitpid(pid, &status, WUNTRACED);
        meanwhile();
        ::kill(pid, SIGCONT);
    }
    std::string said;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    ::close(paused[0]);
    ::close(out[0]);
    ::waitpid(pid, &status, 0);
    if (!reached) return "the save never paused (" + said + ")";
    return said;
}

// A save paused after its walk while another save commits: it never replaces the file the other one put
// there, nor one that took the place of the file it found; it is refused as "in use", its work file gone.
TEST_F(Files, ASavePausedAfterItsWalkNeverReplacesWhatAnotherSavePutThereMeanwhile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs made-up accounts; run as root to check";
    const fs::path team = dir / "team";
    fs::create_directories(team);
    ASSERT_EQ(::chown(team.c_str(), kColleague, kTeam), 0);
    ASSERT_EQ(::chmod(team.c_str(), 02775), 0);
    struct Case {
        const char* what;
        uid_t other;   // who commits meanwhile
        bool earlier;  // a file of the user's was there when the paused save walked
    };
    const Case cases[] = {
        {"another account's document made meanwhile at a new name", kOther, false},
        {"the user's own second process, over a new name", kUser, false},
        {"the user's own second process, over an earlier file", kUser, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path doc = team / "report.pdf";
        fs::remove(doc);
        if (c.earlier) {
            std::ofstream(doc) << "earlier";
            ASSERT_EQ(::chown(doc.c_str(), kUser, kTeam), 0);
            ASSERT_EQ(::chmod(doc.c_str(), 0644), 0);
        }
        const std::string said = pausedAs(
            kUser,
            [&](const std::function<void()>& pause) {
                files::ReplacingWriter writer(doc);
                writer.write("the paused save's");
                pause();
                writer.commit();
            },
            [&] {
                EXPECT_EQ(asAccount(c.other, [&] { files::replaceFile(doc, "committed meanwhile"); }), "");
            });
        EXPECT_NE(said.find("in use"), std::string::npos) << said;
        EXPECT_EQ(read(doc), "committed meanwhile");
        EXPECT_EQ(info(doc).st_uid, c.other);
        std::set<std::string> left;
        for (auto& e : fs::directory_iterator(team)) left.insert(e.path().filename().string());
        EXPECT_EQ(left, std::set<std::string>{"report.pdf"});
    }
}

// What a writer of this process found at its name, read through the descriptor it holds of that file (the one
// regular file this process holds opened for reaching only): "" when it found nothing.
std::string foundByWriter() {
    for (int fd = 3; fd < 256; ++fd) {
        struct stat st {};
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || !(flags & O_PATH) || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const int opened = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
        char buf[64];
        const ssize_t n = opened >= 0 ? ::read(opened, buf, sizeof buf) : -1;
        if (opened >= 0) ::close(opened);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }
    return "";
}

// What a writer made on this thread found at its name (foundByWriter), where other threads make writers too: its
// descriptor is the one the writer's making added (writers are made one at a time, and saved all at once).
std::string foundByWriterOfThread(std::mutex& making, std::optional<files::ReplacingWriter>& writer,
                                  const fs::path& doc) {
    // (Other threads' saves meanwhile look at their turns file the same way: those are not the writer's; a number
    // given out again is told by the file it names.)
    auto reaching = [] {
        std::set<std::tuple<int, dev_t, ino_t>> fds;
        std::vector<int> open;
        if (DIR* listed = ::opendir("/proc/self/fd")) {
            for (const dirent* e; (e = ::readdir(listed));)
                if (e->d_name[0] != '.') open.push_back(std::atoi(e->d_name));
            ::closedir(listed);
        }
        for (const int fd : open) {
            struct stat st {};
            const int flags = ::fcntl(fd, F_GETFL);
            char name[4096];
            const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), name, sizeof name - 1);
            if (flags >= 0 && (flags & O_PATH) && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                !(n > 0 && std::string_view(name, size_t(n)).find(".talvex-save-turns") != std::string_view::npos))
                fds.emplace(fd, st.st_dev, st.st_ino);
        }
        return fds;
    };
    int mine = -1;
    {
        std::lock_guard<std::mutex> one(making);
        const auto before = reaching();
        writer.emplace(doc);
        for (const auto& fd : reaching())
            if (!before.count(fd)) mine = std::get<0>(fd);
    }
    const int opened = mine >= 0 ? ::open(("/proc/self/fd/" + std::to_string(mine)).c_str(), O_RDONLY | O_CLOEXEC) : -1;
    char buf[64];
    const ssize_t n = opened >= 0 ? ::read(opened, buf, sizeof buf) : -1;
    if (opened >= 0) ::close(opened);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// A process of the account's holding a lock of the type given over the whole of a file (an open description's lock,
// let go only as it ends), from the moment it answers until it is killed: its number, or -1 where it could not
// take the lock.
pid_t holdingWholeFile(const fs::path& file, uid_t account, short type) {
    int holds[2];
    if (::pipe(holds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(account) != 0 || ::setuid(account) != 0) _exit(3);
        const int fd = ::open(file.c_str(), (type == F_RDLCK ? O_RDONLY : O_RDWR) | O_CLOEXEC);
        struct flock all {};
        all.l_type = type;
        all.l_whence = SEEK_SET;
        if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &all) != 0 || ::write(holds[1], "y", 1) != 1) _exit(4);
        ::pause();
        _exit(0);
    }
    char y = 0;
    const bool held = pid > 0 && ::read(holds[0], &y, 1) == 1;
    ::close(holds[0]);
    ::close(holds[1]);
    if (pid > 0 && !held) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return held ? pid : -1;
}

// Four processes save one name again and again, each a bounded number of times, each save a text of its own: no
// two saves that answered "ok" replaced the same file (each replaced the one it found), nothing an "ok" save wrote
// is lost or left hidden beside the name, and what stays at the name is one of theirs. In the user's own folder;
// in another account's folder the user may write but not list (a drop folder); in the user's folder while
// another account holds its lock (any account that may read a folder may lock it), or a lock over the whole file
// (any account that may read a file may lock it so); and by two accounts of a team, two processes each, in the
// team's folder. Four threads of one process take turns as four processes do: in the drop folder, and in the
// user's folder whose lock another account holds.
TEST_F(Files, ProcessesSavingOneNameNeverBothReplaceTheFileTheyFoundNorHideOne) {
    struct Case {
        const char* what;
        mode_t mode;                // the folder's
        uid_t owner;                // the folder's (and its group kTeam where it is kColleague's)
        std::vector<uid_t> savers;  // one process each
        bool folderHeld = false;    // another account holds a lock of the folder all along
        bool fileHeld = false;      // another account holds a lock over the whole first file all along
        int saves = 10000;          // each process's (fewer where each save waits a while for a turn held)
        bool threads = false;       // the savers are threads of one process (of the first saver's account)
    };
    const bool root = ::geteuid() == 0;
    const uid_t me = ::geteuid();
    std::vector<Case> cases = {{"the user's own folder", 0755, me, {me, me, me, me}}};
    if (root) {
        cases.push_back({"another account's folder the user may write but not list", 0733, kColleague,
                         {kUser, kUser, kUser, kUser}});
        cases.push_back({"the user's folder, its lock held by another account", 0755, kUser,
                         {kUser, kUser, kUser, kUser}, true, false, 2000});
        cases.push_back({"the user's folder, a lock over the whole file held by another account", 0755, kUser,
                         {kUser, kUser, kUser, kUser}, false, true});
        cases.push_back({"the team's folder, two accounts", 02775, kColleague, {kUser, kUser, kColleague, kColleague}});
        cases.push_back({"four threads, in another account's folder the user may write but not list", 0733, kColleague,
                         {kUser, kUser, kUser, kUser}, false, false, 10000, true});
        cases.push_back({"four threads, in the user's folder, its lock held by another account", 0755, kUser,
                         {kUser, kUser, kUser, kUser}, true, false, 2000, true});
    }
    // Where a save costs little (no disk to wait for), so that the saves meet often.
    const fs::path top = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") / dir.filename() : dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = top / "saves";
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path doc = folder / "weekly.rss";
        std::ofstream(doc) << "initial";
        if (root) {
            ASSERT_EQ(::chown(doc.c_str(), c.savers.front(), kTeam), 0);
            ASSERT_EQ(::chmod(doc.c_str(), 0664), 0);
            ASSERT_EQ(::chown(folder.c_str(), c.owner, kTeam), 0);
        }
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        std::optional<files::FolderHeld> held;
        if (c.folderHeld) {
            held.emplace(folder, kOther);
            ASSERT_TRUE(held->Holds()) << "the other account could not lock the folder";
        }
        // (A reader's lock over the whole file, taken by another account as the saves begin.)
        std::optional<pid_t> reader;
        if (c.fileHeld) {
            reader = holdingWholeFile(doc, kOther, F_RDLCK);
            ASSERT_GT(*reader, 0) << "the other account could not lock the file";
        }
        // Each account's own private folder (its data folder), as every account has one.
        for (const uid_t uid : c.savers) {
            const fs::path home = top / ("home-" + std::to_string(uid));
            fs::create_directories(home);
            if (root) {
                ASSERT_EQ(::chown(home.c_str(), uid, uid), 0);
            }
            ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
        }
        // Each in a process of its own, all started before any is waited for (more than two, so that a third
        // save's exchange can land between another's exchange and its swap-back); each says what it saved and
        // what it found, once it is done.
        const auto start = [&](const std::string& who, uid_t uid) -> std::pair<pid_t, int> {
            int out[2];
            if (::pipe(out) != 0) return {-1, -1};
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(out[0]);
                const gid_t groups[] = {kTeam};
                if (uid != ::geteuid() && (::setgroups(1, groups) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0))
                    _exit(3);
                ::setenv("HOME", (top / ("home-" + std::to_string(uid))).c_str(), 1);
                ::unsetenv("XDG_RUNTIME_DIR");
                ::unsetenv("XDG_DATA_HOME");
                ::umask(0002);
                std::string said;
                if (!c.threads) {
                    for (int i = 0; i < c.saves; ++i) {
                        const std::string mine = who + std::to_string(i);
                        try {
                            files::ReplacingWriter writer(doc);
                            const std::string found = foundByWriter();
                            writer.write(mine);
                            writer.commit();
                            said += mine + " " + found + "\n";
                        } catch (const std::system_error&) {
                        }
                    }
                } else {
                    std::mutex making;
                    std::vector<std::string> saids(c.savers.size());
                    std::vector<std::thread> threads;
                    for (size_t t = 0; t < c.savers.size(); ++t)
                        threads.emplace_back([&, t] {
                            for (int i = 0; i < c.saves; ++i) {
                                const std::string mine = std::string(1, char('a' + t)) + std::to_string(i);
                                try {
                                    std::optional<files::ReplacingWriter> writer;
                                    const std::string found = foundByWriterOfThread(making, writer, doc);
                                    writer->write(mine);
                                    writer->commit();
                                    saids[t] += mine + " " + found + "\n";
                                } catch (const std::system_error&) {
                                }
                            }
                        });
                    for (auto& t : threads) t.join();
                    for (const auto& one : saids) said += one;
                }
                _exit(::write(out[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0 : 4);
            }
            ::close(out[1]);
            return {pid, out[0]};
        };
        const auto finish = [](std::pair<pid_t, int> child) {
            std::string said;
            char buf[65536];
            for (ssize_t n; (n = ::read(child.second, buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
            ::close(child.second);
            ::waitpid(child.first, nullptr, 0);
            return said;
        };
        std::vector<std::pair<pid_t, int>> children;
        const char* names[] = {"a", "b", "c", "d"};
        for (size_t k = 0; k < (c.threads ? 1 : c.savers.size()); ++k) {
            children.push_back(start(names[k], c.savers[k]));
            ASSERT_GT(children.back().first, 0);
        }
        std::vector<std::string> says;
        for (const auto& child : children) says.push_back(finish(child));
        held.reset();
        if (reader) {
            ::kill(*reader, SIGKILL);
            ::waitpid(*reader, nullptr, 0);
        }
        std::set<std::string> saved, found;
        size_t ok = 0;
        std::vector<std::string> twice;
        for (const std::string& said : says) {
            std::istringstream lines(said);
            for (std::string mine, theirs; lines >> mine >> theirs;) {
                ++ok;
                saved.insert(mine);
                if (!found.insert(theirs).second) twice.push_back(theirs);
            }
        }
        EXPECT_GT(ok, 0u) << says.front().substr(0, 200);
        EXPECT_TRUE(twice.empty()) << twice.size() << " of " << ok << " saves answered \"ok\" over a file another "
                                   << "save had replaced already, first " << twice.front();
        // The name holds an "ok" save's file, never one whose save was refused.
        EXPECT_EQ(saved.count(read(doc)), 1u) << read(doc) << " is at the name, though its save was refused";
        // Nothing is left beside the name, and nothing an "ok" save wrote is lost: it was found by a later save,
        // or it is at the name.
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path() != doc) left.push_back(e.path().filename().string() + " holding " + read(e.path()));
        EXPECT_TRUE(left.empty()) << left.size() << " left beside the name, first " << left.front();
        std::set<std::string> kept = found;
        kept.insert(read(doc));
        size_t lost = 0;
        for (const std::string& mine : saved) lost += kept.count(mine) == 0;
        EXPECT_EQ(lost, 0u) << lost << " of " << ok << " \"ok\" saves were lost";
    }
    if (top != dir) fs::remove_all(top);
}

// A child process, killed and reaped at the end of the scope unless it was reaped before (release): a test that
// stops early leaves no child behind holding its output open.
struct Child {
    pid_t pid;
    ~Child() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    void release() { pid = -1; }
};

// Where a save of the user's, stopped in its turn (before its exchange), holds it: for each file given, whether a
// lock of the save's is on it there. `env` is the save's environment; the save runs as user in a process of its
// own.
std::vector<bool> turnHeldIn(uid_t user, const std::vector<std::pair<const char*, std::string>>& env, const fs::path& doc,
                             const std::vector<fs::path>& files) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) _exit(3);
        for (const char* v : {"HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME"}) ::unsetenv(v);
        for (const auto& [name, value] : env) ::setenv(name, value.c_str(), 1);
        files::pauseForTestsAt(files::TestPause::BeforeExchanging, doc);
        try {
            files::replaceFile(doc, "saved");
        } catch (const std::system_error&) {
            _exit(5);
        }
        _exit(0);
    }
    Child child{pid};
    std::vector<bool> held;
    int status = 0;
    if (::waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) {
        if (WIFEXITED(status) || WIFSIGNALED(status)) child.release();
        ADD_FAILURE() << "the save never stopped before its exchange";
        return held;
    }
    for (const fs::path& f : files) {
        const int turns = ::open(f.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        held.push_back(turns >= 0 && ::fcntl(turns, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_WRLCK);
        if (turns >= 0) ::close(turns);
    }
    ::kill(pid, SIGCONT);
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    child.release();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return held;
}

// The folder of the user's turns file where his processes take their turns when they have no home of their own to
// take them in. (The tests of where turns are taken each save as an account of their own: other tests' saves, run
// meanwhile, take their turns in the one place of theirs.)
fs::path sharedTurns(uid_t user) { return fs::path("/tmp") / (".talvex-save-turns-" + std::to_string(user) + ".d"); }
constexpr uid_t kEveryProcess = 46141, kOneName = 46142, kEachSave = 46143, kNoProc = 46144, kTurnHeld = 46145;

// Every process of the user takes its turns in one place, whatever its environment: a scheduled run has no
// XDG_RUNTIME_DIR where a desktop's program has one, its XDG_DATA_HOME may differ, and a service may have no
// home at all; saves that took their turns in two places would take none, and in a folder the user may not list
// (where the folder's lock cannot be had) three such saves could hide an "ok" one's file. A save stopped in its
// turn holds it in the one place a save under any other environment takes it. A data folder that is not the
// user's alone (another account's, or one others may write) is no place for it: the shared one is taken.
TEST_F(Files, EveryProcessOfTheUserTakesItsTurnsInOnePlaceWhateverItsEnvironment) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs made-up accounts; run as root to check";
    ASSERT_EQ(::getpwuid(kEveryProcess), nullptr) << "the made-up account is known to the system; its HOME would not count";
    const fs::path folder = dir / "drop", doc = folder / "weekly.rss", home = dir / "home", run = dir / "run",
                   data = dir / "data", theirs = dir / "theirs", open = dir / "open";
    fs::create_directories(folder);
    std::ofstream(doc) << "earlier";
    ASSERT_EQ(::chown(doc.c_str(), kEveryProcess, kEveryProcess), 0);
    ASSERT_EQ(::chown(folder.c_str(), kColleague, kColleague), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0733), 0);
    for (const fs::path& own : {home, run, data, theirs, open}) {
        fs::create_directories(own);
        ASSERT_EQ(::chown(own.c_str(), kEveryProcess, kEveryProcess), 0);
        ASSERT_EQ(::chmod(own.c_str(), 0700), 0);
    }
    // Data folders that are not the user's alone: another account's (which the user may pass through, to a turns file
    // of his there), and one his group may write.
    for (const auto& [base, owner, mode] : {std::tuple{theirs, kOther, 0711}, std::tuple{open, kEveryProcess, 0770}}) {
        const fs::path talvex = base / ".local" / "share" / "talvex";
        fs::create_directories(talvex);
        ASSERT_EQ(::chown(talvex.c_str(), owner, owner), 0);
        ASSERT_EQ(::chmod(talvex.c_str(), mode_t(mode)), 0);
    }
    const fs::path inHome = home / ".local" / "share" / "talvex" / ".talvex-save-turns",
                   shared = sharedTurns(kEveryProcess) / ".talvex-save-turns",
                   inTheirs = theirs / ".local" / "share" / "talvex" / ".talvex-save-turns",
                   inOpen = open / ".local" / "share" / "talvex" / ".talvex-save-turns";
    std::ofstream(inTheirs) << "";
    ASSERT_EQ(::chown(inTheirs.c_str(), kEveryProcess, kEveryProcess), 0);
    ASSERT_EQ(::chmod(inTheirs.c_str(), 0600), 0);
    fs::remove_all(sharedTurns(kEveryProcess));
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> env;
        fs::path turns;  // where every save of the user under that environment takes its turn
    };
    const Case cases[] = {
        {"HOME alone", {{"HOME", home.string()}}, inHome},
        {"XDG_RUNTIME_DIR and XDG_DATA_HOME besides",
         {{"HOME", home.string()}, {"XDG_RUNTIME_DIR", run.string()}, {"XDG_DATA_HOME", data.string()}},
         inHome},
        {"no home folder", {{"HOME", "/nonexistent"}, {"XDG_RUNTIME_DIR", run.string()}}, shared},
        {"a data folder of another account's", {{"HOME", theirs.string()}}, shared},
        {"a data folder others may write", {{"HOME", open.string()}}, shared},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<bool> held = turnHeldIn(kEveryProcess, c.env, doc, {c.turns, inHome, shared, inTheirs, inOpen});
        ASSERT_EQ(held.size(), 5u);
        EXPECT_TRUE(held[0]) << "the save held no turn in " << c.turns;
        EXPECT_EQ(held[1] + held[2] + held[3] + held[4], 1) << "the save held turns elsewhere";
        EXPECT_EQ(read(doc), "saved");
    }
    EXPECT_FALSE(fs::exists(inOpen));
    fs::remove_all(sharedTurns(kEveryProcess));
}

// The shared temporary folder holds the user's turns only where no other account can move or remove what he
// keeps there: a folder of the administrator's with the sticky bit. In a temporary folder of another account's, or
// one without that bit (each mounted for the save alone), the save takes no turn there and makes nothing.
TEST_F(Files, TheSharedTemporaryFolderHoldsTurnsOnlyWhereOthersCannotMoveThem) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs made-up accounts and a mount of its own; run as root to check";
    // (The document outside the temporary folder, which the mount hides.)
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no folder outside /tmp to save in";
    const fs::path folder = fs::path("/dev/shm") / dir.filename(), doc = folder / "weekly.rss";
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(doc) << "earlier";
    ASSERT_EQ(::chown(doc.c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chown(folder.c_str(), kUser, kUser), 0);
    struct Case {
        const char* what;
        std::string options;  // of the temporary folder mounted for the save
        bool made;            // whether the user's turns are kept there
    };
    const Case cases[] = {{"the administrator's, sticky", "mode=1777", true},
                          {"another account's, sticky", "mode=1777,uid=" + std::to_string(kOther), false},
                          {"the administrator's, not sticky", "mode=0777", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(out[0]);
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("none", "/tmp", "tmpfs", 0, c.options.c_str()) != 0)
                _exit(6);
            if (::setgroups(0, nullptr) != 0 || ::setgid(kUser) != 0 || ::setuid(kUser) != 0) _exit(3);
            ::setenv("HOME", "/nonexistent", 1);
            try {
                files::replaceFile(doc, c.what);
            } catch (const std::system_error&) {
                _exit(5);
            }
            const char made = fs::exists(sharedTurns(kUser) / ".talvex-save-turns") ? 'y' : 'n';
            _exit(::write(out[1], &made, 1) == 1 ? 0 : 4);
        }
        ::close(out[1]);
        char made = 0;
        const bool said = ::read(out[0], &made, 1) == 1;
        ::close(out[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 6) GTEST_SKIP() << "no mount of its own can be made here";
        ASSERT_TRUE(said && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(made == 'y', c.made);
        EXPECT_EQ(read(doc), c.what);
    }
    fs::remove_all(folder);
}

// The turn is taken only in a file of the user's with one name, and what stands at the turn's name is looked at
// before anything is opened: a second name of a file the saving process holds a lock on (one of its databases), made
// there (by the administrator, standing in for an account where the system lets anyone link any file), is never
// opened, and the process keeps its lock; nor is a file of another account's there taken for the turn. In the data
// folder, in the user's folder in the shared temporary folder, and at that folder's own name.
TEST_F(Files, TheTurnIsTakenOnlyInAFileOfTheUsersWithOneName) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs made-up accounts; run as root to check";
    const fs::path doc = dir / "weekly.rss", held = dir / "held.db", home = dir / "home",
                   data = home / ".local" / "share" / "talvex";
    fs::create_directories(data);
    for (const fs::path& own : {dir, home, home / ".local", home / ".local" / "share", data}) {
        ASSERT_EQ(::chown(own.c_str(), kOneName, kOneName), 0);
        ASSERT_EQ(::chmod(own.c_str(), 0700), 0);
    }
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    std::ofstream(doc) << "earlier";
    std::ofstream(held) << "the user's database";
    for (const fs::path& f : {doc, held}) ASSERT_EQ(::chown(f.c_str(), kOneName, kOneName), 0);
    struct Case {
        const char* what;
        std::string home;  // the save's HOME
        fs::path at;       // where the entry is put
        bool link;         // a second name of the held file; else a file of another account's
    };
    const fs::path inData = data / ".talvex-save-turns", inShared = sharedTurns(kOneName) / ".talvex-save-turns";
    const Case cases[] = {
        {"a second name of the held file in the data folder", home.string(), inData, true},
        {"a second name of the held file in the shared folder", "/nonexistent", inShared, true},
        {"a second name of the held file at the shared folder's name", "/nonexistent", sharedTurns(kOneName), true},
        {"another account's file in the data folder", home.string(), inData, false},
        {"another account's file in the shared folder", "/nonexistent", inShared, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(sharedTurns(kOneName));
        fs::remove(inData);
        if (c.at != sharedTurns(kOneName)) {
            fs::create_directories(sharedTurns(kOneName));
            ASSERT_EQ(::chown(sharedTurns(kOneName).c_str(), kOneName, kOneName), 0);
            ASSERT_EQ(::chmod(sharedTurns(kOneName).c_str(), 0700), 0);
        }
        int ready[2], go[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(go), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kOneName) != 0 || ::setuid(kOneName) != 0) _exit(3);
            ::setenv("HOME", c.home.c_str(), 1);
            // The process's lock on its database, as SQLite takes one.
            const int db = ::open(held.c_str(), O_RDWR | O_CLOEXEC);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_len = 1;
            char c1 = 'r';
            if (db < 0 || ::fcntl(db, F_SETLK, &lock) != 0 || ::write(ready[1], &c1, 1) != 1 || ::read(go[0], &c1, 1) != 1)
                _exit(4);
            files::pauseForTestsAt(files::TestPause::BeforeExchanging, doc);
            try {
                files::replaceFile(doc, "saved");
            } catch (const std::system_error&) {
                _exit(5);
            }
            ::pause();  // holds the database open until it is killed
            _exit(0);
        }
        Child child{pid};
        char c1 = 0;
        ASSERT_EQ(::read(ready[0], &c1, 1), 1);
        if (c.link) {
            ASSERT_EQ(::link(held.c_str(), c.at.c_str()), 0);
        } else {
            std::ofstream(c.at) << "another account's";
            ASSERT_EQ(::chown(c.at.c_str(), kOther, kOther), 0);
            ASSERT_EQ(::chmod(c.at.c_str(), 0666), 0);
        }
        ASSERT_EQ(::write(go[1], "g", 1), 1);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
        ASSERT_TRUE(WIFSTOPPED(status)) << "the save never stopped before its exchange";
        // Whose lock stands on the database, and whether the save holds its turn in the entry put there.
        auto lockOn = [&](const fs::path& f, bool ofd) {
            const int fd = ::open(f.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            struct flock l {};
            l.l_type = F_WRLCK;
            l.l_whence = SEEK_SET;
            const bool locked = fd >= 0 && ::fcntl(fd, ofd ? F_OFD_GETLK : F_GETLK, &l) == 0 && l.l_type != F_UNLCK;
            if (fd >= 0) ::close(fd);
            return locked;
        };
        // (The process's own lock on its database shows on a second name of it too.)
        if (!c.link) {
            EXPECT_FALSE(lockOn(c.at, true)) << "the save took its turn in " << c.at;
        }
        ::kill(pid, SIGCONT);
        // The save goes on to its end; the process holds its database until then, and after.
        for (int polls = 0; polls < 100000 && read(doc) != "saved"; ++polls) ::usleep(100);
        EXPECT_EQ(read(doc), "saved");
        EXPECT_TRUE(lockOn(held, false)) << "the process lost its lock on its database";
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        child.release();
        for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
        std::ofstream(doc) << "earlier";
        fs::remove(c.at);
    }
    fs::remove_all(sharedTurns(kOneName));
}

// A program that cannot reach the system's folder of descriptors (a container without /proc) still takes its turns
// in the user's turns file, the one his other programs take them in.
TEST_F(Files, ASaveTakesItsTurnWithoutTheFolderOfDescriptors) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs made-up accounts and a mount of its own; run as root to check";
    const fs::path doc = dir / "weekly.rss", home = dir / "home", data = home / ".local" / "share" / "talvex",
                   turns = data / ".talvex-save-turns";
    fs::create_directories(data);
    for (const fs::path& own : {dir, home, home / ".local", home / ".local" / "share", data}) {
        ASSERT_EQ(::chown(own.c_str(), kNoProc, kNoProc), 0);
        ASSERT_EQ(::chmod(own.c_str(), 0700), 0);
    }
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    std::ofstream(doc) << "earlier";
    ASSERT_EQ(::chown(doc.c_str(), kNoProc, kNoProc), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
            _exit(6);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNoProc) != 0 || ::setuid(kNoProc) != 0) _exit(3);
        ::setenv("HOME", home.c_str(), 1);
        try {
            files::replaceFile(doc, "first");  // makes the turns file
            files::pauseForTestsAt(files::TestPause::BeforeExchanging, doc);
            files::replaceFile(doc, "second");  // takes its turn in the one made
        } catch (const std::system_error&) {
            _exit(5);
        }
        _exit(0);
    }
    Child child{pid};
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
    if (WIFEXITED(status)) child.release();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 6) GTEST_SKIP() << "no mount of its own can be made here";
    ASSERT_TRUE(WIFSTOPPED(status)) << "the second save never stopped before its exchange: " << status;
    const int fd = ::open(turns.c_str(), O_RDONLY | O_CLOEXEC);
    struct flock held {};
    held.l_type = F_WRLCK;
    held.l_whence = SEEK_SET;
    EXPECT_TRUE(fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &held) == 0 && held.l_type == F_WRLCK) << "no turn held in " << turns;
    if (fd >= 0) ::close(fd);
    ::kill(pid, SIGCONT);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    child.release();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read(doc), "second");
}

// A lock of the folder's that another account holds (any account that may read a folder may lock it) keeps a save
// from it for a few tries only, counted in calls: the save goes on with its own turn.
TEST_F(Files, AFolderLockAnotherAccountHoldsIsTriedAFewTimesOnly) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs made-up accounts; run as root to check";
    if (files::underCount()) {
        const fs::path folder = dir / "held", doc = folder / "weekly.rss";
        fs::create_directories(folder);
        std::ofstream(doc) << "earlier";
        files::FolderHeld held(folder, kOther);
        if (!held.Holds()) return;
        files::countFrom();
        files::replaceFile(doc, "saved");
        files::countTo();
        return;
    }
    const auto calls = files::countedCalls("access,flock");
    if (!calls) GTEST_SKIP() << "strace cannot run here";
    const long tries = calls->count("flock") ? calls->at("flock") : 0;
    // Ten tries of the folder's lock, and the save's own lock of its work file.
    EXPECT_GE(tries, 2) << files::shown(*calls);
    EXPECT_LE(tries, 12) << files::shown(*calls);
}

// Each save takes its turn in the file that stands at the turn's name as it saves: a long-running program whose turns
// file was removed (and made anew by another program's save), or that found no data folder it could take its turns
// in when it started (his home full, or not yet his alone), takes its next turn where his other programs take theirs.
TEST_F(Files, EachSaveTakesItsTurnInTheFileAtTheTurnsNameThen) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs made-up accounts; run as root to check";
    const fs::path doc = dir / "weekly.rss", home = dir / "home", data = home / ".local" / "share" / "talvex",
                   inHome = data / ".talvex-save-turns";
    fs::create_directories(data);
    for (const fs::path& own : {home, home / ".local", home / ".local" / "share", data}) {
        ASSERT_EQ(::chown(own.c_str(), kEachSave, kEachSave), 0);
        ASSERT_EQ(::chmod(own.c_str(), 0700), 0);
    }
    ASSERT_EQ(::chown(dir.c_str(), kEachSave, kEachSave), 0);
    std::ofstream(doc) << "earlier";
    ASSERT_EQ(::chown(doc.c_str(), kEachSave, kEachSave), 0);
    struct Case {
        const char* what;
        std::function<void()> before;  // before the program's first save
        std::function<void()> after;   // between its first save and its second
    };
    const Case cases[] = {
        {"the turns file removed, and made anew by another program", [] {},
         [&] {
             fs::remove(inHome);
             EXPECT_EQ(turnHeldIn(kEachSave, {{"HOME", home.string()}}, doc, {inHome}), std::vector<bool>{true});
         }},
        {"a data folder not the user's alone when it started", [&] { ::chmod(data.c_str(), 0777); },
         [&] { ::chmod(data.c_str(), 0700); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(inHome);
        c.before();
        int saved[2], go[2];
        ASSERT_EQ(::pipe(saved), 0);
        ASSERT_EQ(::pipe(go), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kEachSave) != 0 || ::setuid(kEachSave) != 0) _exit(3);
            ::setenv("HOME", home.c_str(), 1);
            char c1 = 's';
            try {
                files::replaceFile(doc, "first");
                if (::write(saved[1], &c1, 1) != 1 || ::read(go[0], &c1, 1) != 1) _exit(4);
                files::pauseForTestsAt(files::TestPause::BeforeExchanging, doc);
                files::replaceFile(doc, "second");
            } catch (const std::system_error&) {
                _exit(5);
            }
            _exit(0);
        }
        Child child{pid};
        char c1 = 0;
        ASSERT_EQ(::read(saved[0], &c1, 1), 1);
        c.after();
        ASSERT_EQ(::write(go[1], "g", 1), 1);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
        ASSERT_TRUE(WIFSTOPPED(status)) << "the second save never stopped before its exchange";
        const int turns = ::open(inHome.c_str(), O_RDONLY | O_CLOEXEC);
        struct flock held {};
        held.l_type = F_WRLCK;
        held.l_whence = SEEK_SET;
        EXPECT_TRUE(turns >= 0 && ::fcntl(turns, F_OFD_GETLK, &held) == 0 && held.l_type == F_WRLCK)
            << "the second save took its turn elsewhere than in " << inHome;
        if (turns >= 0) ::close(turns);
        ::kill(pid, SIGCONT);
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        child.release();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(read(doc), "second");
        for (int fd : {saved[0], saved[1], go[0], go[1]}) ::close(fd);
    }
    fs::remove_all(sharedTurns(kEachSave));
}

// A save whose turn another save of the user's keeps past all its tries (a busy machine, a program stopped in its
// save) is refused, the file left as it was: one that went on without its turn could replace the file that other
// save had just put there, which would go unseen.
TEST_F(Files, ASaveThatCannotHaveItsTurnIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs made-up accounts; run as root to check";
    const fs::path doc = dir / "weekly.rss", home = dir / "home", data = home / ".local" / "share" / "talvex",
                   inHome = data / ".talvex-save-turns";
    fs::create_directories(data);
    std::ofstream(inHome) << "";
    std::ofstream(doc) << "earlier";
    for (const fs::path& own : {dir, home, home / ".local", home / ".local" / "share", data, inHome, doc}) {
        ASSERT_EQ(::chown(own.c_str(), kTurnHeld, kTurnHeld), 0);
        ASSERT_EQ(::chmod(own.c_str(), fs::is_directory(own) ? 0700 : 0600), 0);
    }
    // The other save's turn: every turn of the file, held by another process of the user's.
    Child holder{holdingWholeFile(inHome, kTurnHeld, F_WRLCK)};
    ASSERT_GT(holder.pid, 0) << "the user's other process could not take the turns";
    const std::string said = files::saidAsAccount(kTurnHeld, kTurnHeld, [&] {
        ::setenv("HOME", home.c_str(), 1);
        files::replaceFile(doc, "mine");
    });
    EXPECT_NE(said.find("in use"), std::string::npos) << said;
    EXPECT_EQ(read(doc), "earlier");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path() != doc && e.path() != home) left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.size() << " left beside the name, first " << left.front();
}

// A save never answers "ok" over a file it did not find, nor hides one: a program that does not take turns puts
// its own file at the name between the save's look and its exchange, and the save gives it back, refused as in
// use. A program's lock over the whole file (one that reads it holds such a lock) keeps no save out. Either way
// nothing is left beside the name.
TEST_F(Files, ASaveGivesBackWhatItDidNotFindAndIsNotKeptOutByAProgramsLock) {
    struct Case {
        const char* what;
        bool locked;  // the program holds a lock over the whole file; else it renames its file over the name
    };
    for (const Case& c : {Case{"another program's file put at the name before the exchange", false},
                          Case{"a program reading the file under a lock over all of it", true}}) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir / "given-back", doc = folder / "weekly.rss", theirs = folder / "theirs.tmp";
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::ofstream(doc) << "earlier";
        int lockFd = -1;
        if (c.locked) {
            lockFd = ::open(doc.c_str(), O_RDONLY | O_CLOEXEC);
            struct flock all {};
            all.l_type = F_RDLCK;
            all.l_whence = SEEK_SET;
            ASSERT_EQ(::fcntl(lockFd, F_OFD_SETLK, &all), 0);
        }
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(out[0]);
            if (!c.locked) files::pauseForTestsAt(files::TestPause::BeforeExchanging, doc);
            std::string said = "ok";
            try {
                files::ReplacingWriter writer(doc);
                writer.write("the save's");
                writer.commit();
            } catch (const std::system_error& e) {
                said = e.what();
            }
            _exit(::write(out[1], said.data(), said.size()) < 0 ? 4 : 0);
        }
        ::close(out[1]);
        int status = 0;
        if (!c.locked) {
            ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
            ASSERT_TRUE(WIFSTOPPED(status)) << "the save never stopped before its exchange";
            std::ofstream(theirs) << "another program's";
            ASSERT_EQ(::rename(theirs.c_str(), doc.c_str()), 0);
            ::kill(pid, SIGCONT);
        }
        std::string said;
        char buf[4096];
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
        ::close(out[0]);
        ::waitpid(pid, &status, 0);
        if (lockFd >= 0) ::close(lockFd);
        EXPECT_EQ(said.find("in use") != std::string::npos, !c.locked) << said;
        EXPECT_EQ(read(doc), c.locked ? "the save's" : "another program's");
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
        EXPECT_EQ(names, std::set<std::string>{"weekly.rss"});
    }
}

// A rewrite reads only the file it replaces: a regular file (the user's private one beside it, no link) given
// the name after the rewrite looked at it under its lock is not read into the team's file, even where the
// team's file is given its name back before the rewrite commits. The rewrite is refused and both files keep
// their bytes.
TEST_F(Files, ARewriteNeverReadsARegularFileExchangedInAfterItsLook) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs made-up accounts; run as root to check";
    const fs::path team = dir / "team", settings = team / "settings.ini", decoy = team / "private.ini";
    fs::create_directories(team);
    ASSERT_EQ(::chown(team.c_str(), kColleague, kTeam), 0);
    ASSERT_EQ(::chmod(team.c_str(), 02775), 0);
    std::ofstream(settings) << "[team]\nround=0\n";
    ASSERT_EQ(::chown(settings.c_str(), kColleague, kTeam), 0);
    ASSERT_EQ(::chmod(settings.c_str(), 0664), 0);
    const std::string secret = "[private]\nsecret=the user's\n";
    std::ofstream(decoy) << secret;
    ASSERT_EQ(::chown(decoy.c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chmod(decoy.c_str(), 0600), 0);
    const auto exchange = [&] {
        ASSERT_EQ(::renameat2(AT_FDCWD, settings.c_str(), AT_FDCWD, decoy.c_str(), RENAME_EXCHANGE), 0);
    };
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(out[0]);
        const gid_t groups[] = {kTeam};
        if (::setgroups(1, groups) != 0 || ::setgid(kUser) != 0 || ::setuid(kUser) != 0) _exit(3);
        std::string said = "rewritten";
        try {
            files::pauseForTestsAt(files::TestPause::AfterLooking, settings);
            files::rewriteFile(settings, [&](const std::optional<std::string>& now) -> std::optional<std::string> {
                // Stopped again once the writer decided, for the team's file to be given its name back.
                files::pauseForTestsAt(files::TestPause::AfterDeciding, settings);
                return now.value_or("") + "round=1\n";
            });
        } catch (const std::system_error& e) {
            said = e.what();
        }
        if (::write(out[1], said.data(), said.size()) < 0) _exit(4);
        _exit(0);
    }
    ::close(out[1]);
    int status = 0;
    // First stop: the rewrite has looked; the user's file takes the name. Second: the team's file takes it back.
    ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the rewrite never stopped after its look";
    exchange();
    ::kill(pid, SIGCONT);
    ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
    if (WIFSTOPPED(status)) {
        exchange();
        ::kill(pid, SIGCONT);
        ::waitpid(pid, &status, 0);
    }
    std::string said;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    EXPECT_EQ(read(settings).find("secret"), std::string::npos) << "the user's file was read into the team's: "
                                                                  << read(settings);
    EXPECT_NE(said.find("in use"), std::string::npos) << said;
    EXPECT_EQ(read(settings), "[team]\nround=0\n");
    EXPECT_EQ(read(decoy), secret);
}

// A stranger's empty lock companion of a name, which this user may not open, in a shared drop folder (sticky,
// where only its owner may remove it): every save of the name is refused, and the refusal names the account
// that owns the lock and what to do.
TEST_F(Files, AStrangersLockThatKeepsSavesOutNamesItsOwnerAndWhatToDo) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs made-up accounts; run as root to check";
    const fs::path drop = dir / "drop", doc = drop / "plan.odt", lock = drop / "plan.odt.lock";
    fs::create_directories(drop);
    ASSERT_EQ(::chmod(drop.c_str(), 01777), 0);
    std::ofstream(doc) << "the user's plan";
    ASSERT_EQ(::chown(doc.c_str(), kUser, kUser), 0);
    std::ofstream{lock};
    ASSERT_EQ(::chown(lock.c_str(), kOther, kOther), 0);
    ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
    const files::FileLock::Options output{.exclusive = true, .wait = false, .removeWhenDone = true,
                                          .folders = files::Folders::MustExist};
    for (const auto& [what, save] : std::vector<std::pair<const char*, std::function<void()>>>{
             {"an output's lock", [&] { files::FileLock taken(doc, output); }},
             {"a rewrite", [&] { files::rewriteFile(doc, [](const std::optional<std::string>&) { return "new"; }); }}}) {
        SCOPED_TRACE(what);
        const std::string said = asAccount(kUser, save);
        EXPECT_NE(said.find(lock.string()), std::string::npos) << said;
        EXPECT_NE(said.find("user " + std::to_string(kOther)), std::string::npos) << said;
        EXPECT_NE(said.find("administrator to remove it, or save under another name"), std::string::npos) << said;
    }
    EXPECT_EQ(read(doc), "the user's plan");
}

// A removal takes the regular file the walk found, through a link the rule follows too, and nothing else: a
// pipe or a folder at the name is refused and stays, nothing there answers false, and a link the rule refuses
// (the user's own in a folder others may rename entries of) leaves what it leads to.
TEST_F(Files, ARemovalTakesOnlyTheRegularFileItsWalkFound) {
    std::ofstream(dir / "plain") << "x";
    fs::create_directories(dir / "real");
    std::ofstream(dir / "real" / "target") << "x";
    fs::create_symlink("real/target", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_TRUE(files::removeFile(dir / "plain"));
    EXPECT_FALSE(fs::exists(dir / "plain"));
    EXPECT_TRUE(files::removeFile(dir / "link"));
    EXPECT_FALSE(fs::exists(dir / "real" / "target"));
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_FALSE(files::removeFile(dir / "plain"));
    EXPECT_FALSE(files::removeFile(dir / "missing" / "plain"));
    EXPECT_THROW(files::removeFile(dir / "pipe"), std::system_error);
    EXPECT_THROW(files::removeFile(dir / "real"), std::system_error);
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
    std::error_code ec;
    EXPECT_FALSE(files::removeFile(dir / "pipe", ec));
    EXPECT_EQ(ec.value(), EINVAL);
    // In a folder its group may write, not sticky: the user's own link there is not followed.
    const fs::path shared = dir / "shared";
    fs::create_directories(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 0775), 0);
    std::ofstream(dir / "real" / "kept") << "kept";
    fs::create_symlink(dir / "real" / "kept", shared / "kept");
    try {
        files::removeFile(shared / "kept");
        ADD_FAILURE() << "removed through a link in a folder others may change";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find("refusing to follow"), std::string::npos) << e.what();
    }
    EXPECT_EQ(read(dir / "real" / "kept"), "kept");
}

}  // namespace

// Makes every later open of a file without a name in this process fail, as on a file system that cannot make
// one (the system's filter of calls; no privilege needed).
bool refuseFilesWithoutAName() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_TMPFILE & ~O_DIRECTORY, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// On a file system that cannot make a file without a name, the work file is a hidden one beside the target
// from the start: its name fits whatever the target's length, and it goes when the writer commits or gives up.
// Logs are appended to where others write too: a link another account planted under a log's name is refused
// and what it leads to stays as it was; the user's own link is followed; a pipe or a folder under the name is
// refused without waiting on a reader; a log's folder is never made.
TEST_F(Files, LogsAppendedInSharedFoldersFollowNoPlantedLink) {
    const bool root = ::geteuid() == 0;
    const uid_t user = root ? kUser : ::geteuid();
    const fs::path home = dir / "home", sticky = dir / "sticky";
    fs::create_directories(home);
    fs::create_directories(sticky);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    if (root) {
        ASSERT_EQ(::chown(home.c_str(), user, user), 0);
    }
    const fs::path notes = home / "notes.txt";
    std::ofstream(notes) << "notes";
    if (root) {
        ASSERT_EQ(::chown(notes.c_str(), user, user), 0);
    }
    auto append = [&](const fs::path& log, const std::string& line) {
        return asAccount(user, [&] {
            const int fd = files::openForAppend(log, 0600);
            const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
            ::close(fd);
            if (!ok) throw std::system_error(errno, std::generic_category(), "write");
        });
    };
    // A new log, then a second line at its end.
    EXPECT_EQ(append(sticky / "requests.log", "one\n"), "");
    EXPECT_EQ(append(sticky / "requests.log", "two\n"), "");
    EXPECT_EQ(read(sticky / "requests.log"), "one\ntwo\n");
    EXPECT_EQ(info(sticky / "requests.log").st_mode & 07777, 0600u);
    // This user's own link is followed.
    fs::create_symlink(notes, sticky / "mine.log");
    if (root) {
        ASSERT_EQ(::lchown((sticky / "mine.log").c_str(), user, user), 0);
    }
    EXPECT_EQ(append(sticky / "mine.log", "+"), "");
    EXPECT_EQ(read(notes), "notes+");
    // A pipe and a folder are refused at once; a missing folder is not made.
    ASSERT_EQ(::mkfifo((sticky / "pipe.log").c_str(), 0666), 0);
    EXPECT_NE(append(sticky / "pipe.log", "x").find("not a regular file"), std::string::npos);
    fs::create_directory(sticky / "folder.log");
    EXPECT_NE(append(sticky / "folder.log", "x").find("not a regular file"), std::string::npos);
    EXPECT_NE(append(sticky / "gone" / "x.log", "x").find("there is no folder"), std::string::npos);
    EXPECT_FALSE(fs::exists(sticky / "gone"));
    if (!root) GTEST_SKIP() << "needs a second account to plant a link; run as root to check that row";
    fs::create_symlink(notes, sticky / "planted.log");
    ASSERT_EQ(::lchown((sticky / "planted.log").c_str(), kOther, kOther), 0);
    EXPECT_NE(append(sticky / "planted.log", "stolen").find("refusing to follow"), std::string::npos);
    EXPECT_EQ(read(notes), "notes+");
    // Another account's file that anyone may write, and a second name another account gave the user's notes:
    // the lines would land in a file that is not the user's log.
    std::ofstream(sticky / "theirs.log") << "theirs\n";
    ASSERT_EQ(::chown((sticky / "theirs.log").c_str(), kOther, kOther), 0);
    ASSERT_EQ(::chmod((sticky / "theirs.log").c_str(), 0666), 0);
    EXPECT_NE(append(sticky / "theirs.log", "mine").find("user 46102's"), std::string::npos);
    EXPECT_EQ(read(sticky / "theirs.log"), "theirs\n");
    ASSERT_EQ(::link(notes.c_str(), (sticky / "linked.log").c_str()), 0);
    EXPECT_NE(append(sticky / "linked.log", "mine").find("a hard link"), std::string::npos);
    EXPECT_EQ(read(notes), "notes+");
}

TEST_F(Files, AFileOpenedWhereItIsFollowsTheRulesAndWaitsOnNothing) {
    const fs::path team = dir / "team";
    fs::create_directories(team);
    std::ofstream(dir / "presets") << "kept";
    const auto open = [](const fs::path& p) -> std::string {
        try {
            const int fd = files::openExisting(p, O_RDWR);
            char got[4] = {};
            const bool read = ::read(fd, got, 4) == 4;
            ::close(fd);
            return read ? std::string(got, 4) : "unread";
        } catch (const std::system_error& e) {
            return e.what();
        }
    };
    fs::create_symlink(dir / "presets", dir / "mine");
    EXPECT_EQ(open(dir / "mine"), "kept");
    // A link in a folder any member of its group may write, whoever made it; a pipe (never waited on), a
    // folder, and nothing at all.
    fs::create_symlink(dir / "presets", team / "presets");
    ASSERT_EQ(::chmod(team.c_str(), 02775), 0);
    EXPECT_NE(open(team / "presets").find("refusing to follow"), std::string::npos);
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0666), 0);
    EXPECT_NE(open(dir / "pipe").find("a pipe"), std::string::npos);
    EXPECT_NE(open(team).find("a folder"), std::string::npos);
    EXPECT_NE(open(dir / "gone").find("no such file"), std::string::npos);
    EXPECT_EQ(read(dir / "presets"), "kept");
    // A stored file read whole: the same refusals, none of them waited on.
    EXPECT_EQ(files::readFile(dir / "mine"), "kept");
    EXPECT_EQ(files::readFile(dir / "gone"), std::nullopt);
    for (const fs::path& p : {dir / "pipe", team})
        EXPECT_THROW(files::readFile(p), files::Refused) << p;
}

TEST_F(Files, AWorkFileThatMustHaveANameFitsBesideAnyName) {
    const fs::path longest = dir / (std::string(251, 'n') + ".pdf");
    std::ofstream(longest) << "earlier";
    const std::string said = asAccount(::geteuid(), [&] {
        if (!refuseFilesWithoutAName()) throw std::system_error(errno, std::generic_category(), "no call filter");
        {
            files::ReplacingWriter abandoned(longest);
            abandoned.write("lost");
            const fs::path work = abandoned.workFile();
            if (work.parent_path() != dir || work.filename().string().size() > 255 || !fs::exists(work))
                throw std::system_error(EINVAL, std::generic_category(), "work file " + work.string());
        }
        files::replaceFile(longest, "new");
    });
    EXPECT_EQ(said, "");
    EXPECT_EQ(read(longest), "new");
    onlyThese({longest.filename().string()});
}

// Ends this process at its next rename, as a kill -9 between a save's last two steps would.
bool killAtRename() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_rename, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A save killed when its work file has a name but is not yet in place leaves that file; the next save of
// the name takes it away, whether the work file had no name until then or (where the file system cannot make
// such a file) had one from the start.
TEST_F(Files, AWorkFileASaveKilledBeforeItsRenameLeftIsRemovedByTheNextSave) {
    const fs::path report = dir / "report";
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named from the start" : "named at the commit");
        std::ofstream(report) << "earlier";
        const auto save = [&](const std::string& content, bool killed) {
            return asAccount(::geteuid(), [&] {
                if ((named && !refuseFilesWithoutAName()) || (killed && !killAtRename()))
                    throw std::system_error(errno, std::generic_category(), "no call filter");
                files::replaceFile(report, content);
            });
        };
        EXPECT_EQ(save("lost", true), "killed");
        EXPECT_EQ(read(report), "earlier");
        std::set<std::string> left;
        for (auto& e : fs::directory_iterator(dir)) left.insert(e.path().filename().string());
        ASSERT_EQ(left.size(), 2u) << "the killed save left its work file";
        if (::geteuid() == 0) {
            // Another account's file at that name (as if it made the name first) is neither removed nor
            // written into, and keeps no save from its end: the save takes another name.
            left.erase("report");
            const fs::path theirs = dir / *left.begin();
            ASSERT_EQ(::chown(theirs.c_str(), kOther, kOther), 0);
            ASSERT_EQ(::chmod(theirs.c_str(), 0666), 0);
            EXPECT_EQ(save("beside theirs", false), "");
            EXPECT_EQ(read(report), "beside theirs");
            EXPECT_EQ(read(theirs), "lost");
            EXPECT_EQ(info(theirs).st_uid, kOther);
            onlyThese({"report", theirs.filename().string()});
            ASSERT_EQ(::chown(theirs.c_str(), ::geteuid(), ::getegid()), 0);
        }
        EXPECT_EQ(save("new", false), "");
        EXPECT_EQ(read(report), "new");
        onlyThese({"report"});
    }
}

// The folder is synced once the new file has its name there: else a crash can bring back the earlier one.
TEST_F(Files, TheFolderIsSyncedOnceTheNewFileHasItsName) {
    const fs::path report = dir / "report";
    std::ofstream(report) << "earlier";
    struct stat folder = info(dir);
    std::vector<std::string> seen; // what the name held at each sync of the folder
    {
        files::FailingSync watch([&](int fd) {
            struct stat st {};
            if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_ino == folder.st_ino)
                seen.push_back(read(report));
            return false;
        });
        files::replaceFile(report, "new");
    }
    EXPECT_EQ(seen, std::vector<std::string>{"new"});
}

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
    // Through a C library's callback: no throw, the reason kept, the earlier file as it was.
    {
        files::FileSizeLimit full(64 * 1024);
        files::ReplacingWriter w(f);
        const std::string piece(16 * 1024, 'n');
        bool written = true;
        for (int i = 0; i < 10 && written; ++i) written = w.tryWrite(piece.data(), piece.size());
        EXPECT_FALSE(written);
        EXPECT_EQ(errno, EFBIG) << "the reason passed on to the callback's caller";
        EXPECT_NE(w.failure().find("cannot write " + f.string()), std::string::npos) << w.failure();
        EXPECT_THROW(w.commit(), std::system_error);
    }
    EXPECT_EQ(read(f), old);
    onlyThese({"report"});
}

// A store read whole (a profile, a hive, a presets file) that another account grew past the bound, here a
// sparse file that costs no disk, is refused before room is made for it, and a rewrite of it leaves it as it
// was without asking what to write; what never ends (a device) is refused once the bound is read.
TEST_F(Files, AFileReadWholeIsRefusedPastItsBound) {
    const fs::path store = dir / "settings.ini";
    std::ofstream(store) << "[team]\nshared=1\n";
    fs::resize_file(store, files::kLargestWholeFile + 1);
    const auto refusedAsTooLarge = [](const std::function<void()>& what) {
        try {
            what();
        } catch (const std::system_error& e) {
            return e.code().value() == EFBIG;
        }
        return false;
    };
    EXPECT_TRUE(refusedAsTooLarge([&] { files::readFile(store); }));
    bool asked = false;
    EXPECT_TRUE(refusedAsTooLarge([&] {
        files::rewriteFile(store, [&](const std::optional<std::string>&) -> std::optional<std::string> {
            asked = true;
            return "[team]\n";
        });
    }));
    EXPECT_FALSE(asked);
    EXPECT_EQ(fs::file_size(store), files::kLargestWholeFile + 1);
    onlyThese({"settings.ini", "settings.ini.lock"});
    const int endless = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(endless, 0);
    EXPECT_TRUE(refusedAsTooLarge([&] { files::readOpened(endless, "/dev/zero"); }));
    ::close(endless);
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
    // Where ~/.local/share is there already (the usual case), the suite's folder is made private and marked.
    ::setenv("HOME", (dir / "settled").c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    fs::create_directories(dir / "settled" / ".local" / "share");
    ASSERT_EQ(::chmod((dir / "settled" / ".local" / "share").c_str(), 0755), 0);
    EXPECT_EQ(info(files::userDataDirectory()).st_mode & 07777, 0700u);
    EXPECT_TRUE(fs::exists(dir / "settled" / ".local" / "share" / "talvex" / ".narrowed"));
    ::setenv("HOME", dir.c_str(), 1);

    ::setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    fs::create_directories(dir / "xdg" / "talvex");
    ASSERT_EQ(::chmod((dir / "xdg" / "talvex").c_str(), 0750), 0);
    EXPECT_EQ(files::userDataDirectory(), dir / "xdg" / "talvex");
    EXPECT_EQ(info(dir / "xdg" / "talvex").st_mode & 07777, 0750u);
}

// An installation of an earlier version left its data folder 0755 and its stores 0644: narrowed once, the
// user's files only, without following links; what the user sets afterwards, and folders named elsewhere,
// stay as they are.
TEST_F(Files, AnEarlierInstallationsDataFolderIsNarrowedOnce) {
    SavedVariable home("HOME"), data("XDG_DATA_HOME");
    ::setenv("HOME", dir.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    const fs::path suite = dir / ".local" / "share" / "talvex", elsewhere = dir / "registry-elsewhere";
    for (const fs::path& d : {suite / "registry", suite / "windows", suite / "KX Reports", elsewhere})
        fs::create_directories(d);
    const fs::path hive = suite / "registry" / "HKEY_CURRENT_USER.hive", ini = suite / "windows" / "KX Reports.ini",
                   db = suite / "KX Reports" / "schedule.mdb", outside = elsewhere / "HKEY_LOCAL_MACHINE.hive";
    for (const fs::path& f : {hive, ini, db, outside}) std::ofstream(f) << "x";
    for (const fs::path& p : {suite, suite / "registry", suite / "windows", suite / "KX Reports", elsewhere})
        ASSERT_EQ(::chmod(p.c_str(), 0755), 0);
    for (const fs::path& f : {hive, ini, db, outside}) ASSERT_EQ(::chmod(f.c_str(), 0644), 0);
    fs::create_symlink(outside, suite / "registry" / "linked.hive");
    // A second name in the folder for a file outside it: the file is not the suite's alone.
    const fs::path shared = elsewhere / "shared.ini";
    std::ofstream(shared) << "x";
    ASSERT_EQ(::chmod(shared.c_str(), 0644), 0);
    ASSERT_EQ(::link(shared.c_str(), (suite / "windows" / "shared.ini").c_str()), 0);
    const bool root = ::geteuid() == 0;
    const fs::path theirs = suite / "windows" / "theirs.ini";
    if (root) {
        std::ofstream(theirs) << "x";
        ASSERT_EQ(::chmod(theirs.c_str(), 0644), 0);
        ASSERT_EQ(::chown(theirs.c_str(), kOther, kOther), 0);
    }

    const auto narrowed = files::narrowUserDataDirectory();
    EXPECT_EQ(std::set<fs::path>(narrowed.begin(), narrowed.end()),
              (std::set<fs::path>{suite, suite / "registry", suite / "windows", suite / "KX Reports", hive, ini, db}));
    EXPECT_EQ(info(suite).st_mode & 07777, 0700u);
    for (const fs::path& f : {hive, ini, db}) EXPECT_EQ(info(f).st_mode & 07777, 0600u) << f;
    EXPECT_EQ(info(outside).st_mode & 07777, 0644u) << "a link's target is left alone";
    EXPECT_EQ(info(shared).st_mode & 07777, 0644u) << "a file with a name outside is left alone";
    EXPECT_EQ(info(elsewhere).st_mode & 07777, 0755u);
    if (root) {
        EXPECT_EQ(info(theirs).st_mode & 07777, 0644u) << "another user's file is left alone";
    }

    // Once: what the user widens afterwards stays.
    ASSERT_EQ(::chmod(suite.c_str(), 0750), 0);
    EXPECT_TRUE(files::narrowUserDataDirectory().empty());
    EXPECT_EQ(info(suite).st_mode & 07777, 0750u);

    // A data folder this version makes is private from the start, with nothing to narrow.
    ::setenv("XDG_DATA_HOME", (dir / "fresh").c_str(), 1);
    EXPECT_EQ(info(files::userDataDirectory()).st_mode & 07777, 0700u);
    EXPECT_TRUE(files::narrowUserDataDirectory().empty());
}

// The first free number of a sequence of names, from one listing through a descriptor for reaching only: past
// every number another's entries hold, however many (any part of a number's names takes it), or at one the
// caller takes as its own; only taken numbers are handed to the caller.
TEST_F(Files, TheFirstFreeNameIsPastEveryNameTakenHoweverMany) {
    auto names = [](int n) {
        const std::string name = "log.old" + (n ? std::to_string(n) : std::string());
        return std::vector<std::string>{name, name + "-part"};
    };
    const int reach = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(reach, 0);
    std::vector<int> asked;
    auto mine = [&](std::set<int> own) {
        return [&asked, own](int n) {
            asked.push_back(n);
            return own.count(n) > 0;
        };
    };
    EXPECT_EQ(files::firstFreeNumber(reach, names, mine({})), 0);
    EXPECT_TRUE(asked.empty());
    for (int n = 0; n < 40; ++n) std::ofstream(dir / (names(n)[n % 2])) << "taken";
    std::ofstream(dir / "log.old40x") << "another name";
    EXPECT_EQ(files::firstFreeNumber(reach, names, mine({})), 40);
    EXPECT_EQ(asked.size(), 40u);
    asked.clear();
    EXPECT_EQ(files::firstFreeNumber(reach, names, mine({7, 9})), 7);
    EXPECT_EQ(asked, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    ::close(reach);
}

// A name given as text with a NUL in it names no file: the system would read it only up to the NUL, and open
// another file than the one named.
TEST_F(Files, ANameWithANulInItIsRefusedNotCutShort) {
    std::ofstream(dir / "a") << "other";
    const std::string named = (dir / "a").string() + std::string(1, '\0') + "b";
    for (int round = 0; round < 2; ++round) { // walked, then in the folder kept by the first
        struct stat opened {};
        int fd = -1;
        try {
            fd = files::openRegularAtOnce(named, opened);
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), EINVAL) << e.what();
        }
        EXPECT_LT(fd, 0) << "opened " << (dir / "a");
        if (fd >= 0) ::close(fd);
        const int plain = files::openExistingForReading(dir / "a");
        ::close(plain);
    }
}

// Odd names for a file opened at once, each asked twice (walked, then in the folder the first kept): the file
// named is read, or the name is refused; never another file. A relative name after a change of the current
// folder names a file of the new one.
TEST_F(Files, OddNamesOpenedAtOnceReadTheFileNamedOrAreRefused) {
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "a") << "top";
    std::ofstream(dir / "sub" / "a") << "sub";
    const auto readAtOnce = [](const std::string& name) -> std::string {
        struct stat opened {};
        try {
            const int fd = files::openRegularAtOnce(name, opened);
            char got[8] = {};
            const ssize_t n = ::read(fd, got, sizeof got);
            ::close(fd);
            return n == opened.st_size ? std::string(got, size_t(n)) : "size " + std::to_string(opened.st_size);
        } catch (const std::system_error&) {
            return "refused";
        }
    };
    const std::string d = dir.string();
    const std::string longFolder = d + "/" + std::string(PATH_MAX, 'x');
    const std::pair<std::string, std::string> cases[] = {
        {d + "/a", "top"},          {d + "//a", "top"},           {d + "/./a", "top"},
        {d + "/sub/../a", "top"},   {d + "/sub//a", "sub"},       {d + "/a/", "refused"},
        {d + "/", "refused"},       {d + "/.", "refused"},        {d + "/sub/..", "refused"},
        {longFolder + "/a", "refused"}, {d + "/" + std::string(NAME_MAX + 1, 'a'), "refused"},
        {"", "refused"},
    };
    for (const auto& [name, expected] : cases)
        for (int round = 0; round < 2; ++round) EXPECT_EQ(readAtOnce(name), expected) << name.substr(0, 80);
    const fs::path was = fs::current_path();
    for (const auto& [into, expected] : {std::pair{dir, "top"}, {dir / "sub", "sub"}, {dir, "top"}}) {
        fs::current_path(into);
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(readAtOnce("a"), expected) << into;
            EXPECT_EQ(readAtOnce("./a"), expected) << into;
        }
    }
    fs::current_path(was);
}
