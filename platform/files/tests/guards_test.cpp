// The writer's guards where others write too, each shown by the state it keeps out: a link changed between
// its check and the reading of what it says; what lies at a work file's name that no killed save left there
// (a second name of a file, a pipe, a folder, the work file of a save still running); a folder's default
// access list; attributes that cannot be put on the new content, or whose size a file system claims past the
// system's bound; a name given to a pipe between the look and the open. Rows that need a second account run
// as root with made-up accounts.
#include "files/files.h"
#include "files/access_list.h"
#include "files/other_account.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {
// What a file system claims as the size of an attribute list or of a value when it is asked (a size of 0)
// while a test arms it; 0 while it tells the truth.
std::atomic<ssize_t> g_claimedList{0}, g_claimedValue{0};
} // namespace

// Every attribute read of this program (its libraries' too) passes through here, and on to the system's
// unless a claim is armed: a file system that says an attribute is larger than any call can hand over.
#define CLAIMING(call, claim, params, args)                                                                  \
    extern "C" ssize_t call params noexcept {                                                                \
        if (size == 0 && claim.load() != 0) return claim.load();                                             \
        static const auto system = reinterpret_cast<ssize_t(*) params>(::dlsym(RTLD_NEXT, #call));          \
        return system args;                                                                                  \
    }
CLAIMING(listxattr, g_claimedList, (const char* path, char* list, size_t size), (path, list, size))
CLAIMING(llistxattr, g_claimedList, (const char* path, char* list, size_t size), (path, list, size))
CLAIMING(flistxattr, g_claimedList, (int fd, char* list, size_t size), (fd, list, size))
CLAIMING(getxattr, g_claimedValue, (const char* path, const char* name, void* value, size_t size),
         (path, name, value, size))
CLAIMING(lgetxattr, g_claimedValue, (const char* path, const char* name, void* value, size_t size),
         (path, name, value, size))
CLAIMING(fgetxattr, g_claimedValue, (int fd, const char* name, void* value, size_t size), (fd, name, value, size))
#undef CLAIMING

namespace {

// Made-up accounts: the user who saves, another who plants links, and a team the user belongs to.
constexpr uid_t kUser = 46201, kOther = 46202;
constexpr gid_t kTeam = 46250;

using Clock = std::chrono::steady_clock;

// Each test works in a folder of its own, made afresh below the temporary folder.
class Guards : public ::testing::Test {
protected:
    void SetUp() override {
        std::string made = (fs::temp_directory_path() / "guards-XXXXXX").string();
        ASSERT_NE(::mkdtemp(made.data()), nullptr) << std::strerror(errno);
        dir = made;
        // Made private; the made-up accounts must reach what lies below it.
        ASSERT_EQ(::chmod(made.c_str(), 0755), 0);
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }

    // What a file holds, "" where nothing can be read.
    static std::string read(const fs::path& p) {
        std::ostringstream content;
        if (std::ifstream in{p, std::ios::binary}; in) content << in.rdbuf();
        return content.str();
    }
    static struct stat info(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        return st;
    }
    static std::set<std::string> names(const fs::path& folder) {
        std::set<std::string> found;
        for (auto& e : fs::directory_iterator(folder)) found.insert(e.path().filename().string());
        return found;
    }
    fs::path dir;
};

// Runs what in a child process as the account (as this process's own when it may not change it): "" when it
// did not throw, what the file services said when they did, "killed" when the child was.
std::string saying(uid_t uid, const std::function<void()>& what) { return files::saidAsAccount(uid, kTeam, what); }

// What a filtered call answers: an error, or the end of the process, as a kill -9 at that step would.
uint32_t failsWith(int error) { return SECCOMP_RET_ERRNO | (static_cast<uint32_t>(error) & SECCOMP_RET_DATA); }
constexpr uint32_t kEnds = SECCOMP_RET_KILL_PROCESS;

// Filters this process's calls from here on, for good (a child's; no privilege needed): each call named answers
// as it says, and, where asked, no file without a name is made, as on a file system that cannot make one.
bool filterCalls(const std::vector<std::pair<long, uint32_t>>& answers, bool noFileWithoutAName) {
    std::vector<sock_filter> program{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    for (const auto& [call, answer] : answers) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call), 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, answer));
    }
    if (noFileWithoutAName) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3));
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])));
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_TMPFILE & ~O_DIRECTORY, 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, failsWith(EOPNOTSUPP)));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

using Exchanging = files::NameExchanger;

using namespace files::acl;

// An extended attribute of a file, "" when it has none.
std::string attribute(const fs::path& p, const char* name) {
    char value[4096];
    const ssize_t n = ::getxattr(p.c_str(), name, value, sizeof value);
    return n > 0 ? std::string(value, static_cast<size_t>(n)) : std::string();
}

// A name exchanged, between the check of the link at it and the reading of what the link says, with another
// account's link: in a sticky folder the user's own link is followed and the other account's is not, and
// here the administrator exchanges them (in a sticky folder of a colleague's, the colleague could). The walk
// reads the link it checked, so the user's name never leads where the refused link points.
TEST_F(Guards, ALinkChangedAfterItsCheckNeverLeadsWhereARefusedLinkPoints) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a second account; run as root to check";
    const fs::path home = dir / "home", sticky = dir / "sticky";
    const fs::path weekly = home / "weekly.rss", notes = home / "notes.txt";
    fs::create_directories(home);
    fs::create_directories(sticky);
    std::ofstream(weekly) << "last week's";
    std::ofstream(notes) << "the user's private notes";
    for (const fs::path& p : {home, weekly, notes}) ASSERT_EQ(::chown(p.c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    fs::create_symlink(weekly, sticky / "weekly.rss");
    ASSERT_EQ(::lchown((sticky / "weekly.rss").c_str(), kUser, kUser), 0);
    fs::create_symlink(notes, sticky / "planted");
    ASSERT_EQ(::lchown((sticky / "planted").c_str(), kOther, kOther), 0);

    Exchanging administrator(sticky / "weekly.rss", sticky / "planted");
    const std::string counted = files::runAsAccount(kUser, kTeam, [&] {
        long elsewhere = 0, followed = 0, refused = 0;
        // Until the user's own link was followed, and the other account's refused, often enough while the
        // exchanges went on: by counts, so that a loaded machine only makes it take longer.
        files::untilEnough(
            [&] {
                try {
                    const fs::path reached = files::linkTarget(sticky / "weekly.rss");
                    ++(reached == weekly ? followed : elsewhere);
                } catch (const std::system_error&) {
                    ++refused; // the other account's link
                }
            },
            [&] { return administrator.made() < 0 || (followed >= 50 && refused >= 50 && administrator.made() >= 2000); });
        return std::to_string(elsewhere) + " " + std::to_string(followed);
    });
    long elsewhere = -1, followed = -1;
    ASSERT_EQ(std::sscanf(counted.c_str(), "%ld %ld", &elsewhere, &followed), 2) << counted;
    EXPECT_GT(administrator.exchanges(), 0);
    EXPECT_EQ(elsewhere, 0) << "the user's name led where the other account's link points, " << elsewhere
                            << " times (" << followed << " times to the user's own file)";
    EXPECT_GT(followed, 0);
    EXPECT_EQ(read(notes), "the user's private notes");
}

// Saves content over path in a child process as this process's account, its work file named from the start
// (as on a file system that cannot make a file without a name) or only at the commit, and killed at its
// rename when asked: what it said, as saying() tells it.
std::string save(const fs::path& path, const std::string& content, bool namedFromStart, bool killedAtRename) {
    return saying(::geteuid(), [&] {
        std::vector<std::pair<long, uint32_t>> answers;
        if (killedAtRename) answers = {{__NR_rename, kEnds}, {__NR_renameat, kEnds}, {__NR_renameat2, kEnds}};
        if (!filterCalls(answers, namedFromStart))
            throw std::system_error(errno, std::generic_category(), "no call filter");
        files::replaceFile(path, content);
    });
}

// What lies at the work name a killed save leaves, but that no killed save left there, is no save's leftover:
// a second name of another file of the user's, a pipe, a folder. The next save takes another name, leaves
// the thing as it was, and leaves nothing of its own; whether its work file has no name until the commit, or
// (where the file system cannot make such a file) has one from the start.
TEST_F(Guards, WhatNoKilledSaveLeftAtAWorkNameStaysAsItWas) {
    const fs::path report = dir / "report", keep = dir / "keep";
    std::ofstream(keep) << "kept";
    std::ofstream(report) << "earlier";
    ASSERT_EQ(save(report, "lost", true, true), "killed");
    std::set<std::string> left = names(dir);
    left.erase("report");
    left.erase("keep");
    ASSERT_EQ(left.size(), 1u) << "the killed save left no work file";
    const fs::path work = dir / *left.begin();
    fs::remove(work);
    struct Row {
        const char* what;
        std::function<void()> put, check;
    };
    const Row rows[] = {
        {"a second name of another file", [&] { ASSERT_EQ(::link(keep.c_str(), work.c_str()), 0); },
         [&] {
             EXPECT_EQ(info(work).st_ino, info(keep).st_ino);
             EXPECT_EQ(read(keep), "kept");
         }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(work.c_str(), 0600), 0); },
         [&] { EXPECT_TRUE(S_ISFIFO(info(work).st_mode)); }},
        {"a folder",
         [&] {
             fs::create_directory(work);
             std::ofstream(work / "inside") << "inside";
         },
         [&] { EXPECT_EQ(read(work / "inside"), "inside"); }},
    };
    for (const Row& row : rows) {
        for (bool named : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (named ? ", work file named from the start" : ""));
            row.put();
            EXPECT_EQ(save(report, row.what, named, false), "");
            EXPECT_EQ(read(report), row.what);
            row.check();
            EXPECT_EQ(names(dir), (std::set<std::string>{"report", "keep", work.filename().string()}));
            fs::remove_all(work);
        }
    }
}

// The work file of a save still running (named from the start, as on a file system that cannot make a file
// without a name) lies at the name a killed save would leave it at: a second save of the file meanwhile, in
// another process, takes it for no leftover, and the first save's commit puts the first save's content in
// place.
TEST_F(Guards, AWorkFileOfASaveStillRunningIsNoLeftover) {
    const fs::path report = dir / "report";
    std::ofstream(report) << "earlier";
    const std::string said = files::runInChild([&]() -> std::string {
        if (!filterCalls({}, true)) return "no call filter";
        files::ReplacingWriter first(report);
        first.write("first");
        // Ended without a commit (or, where it waits for the first save, at its deadline, having taken nothing).
        const std::string second = saying(::geteuid(), [&] {
            ::alarm(60);
            files::ReplacingWriter writer(report);
            writer.write("second");
        });
        if (read(first.workFile()) != "first")
            return "the second save took the first one's work file away (it said \"" + second + "\")";
        try {
            first.commit();
        } catch (const std::system_error& e) {
            return std::string("the first save failed: ") + e.what();
        }
        return read(report);
    });
    EXPECT_EQ(said, "first");
    EXPECT_EQ(names(dir), std::set<std::string>{"report"});
}

// A folder whose default access list lets another account read and write what is made there: a file saved
// over keeps the rights it had, none for that account, not the default every file made anew there takes.
TEST_F(Guards, AFoldersDefaultAccessListIsNotLeftOnAReplacedFile) {
    const fs::path shared = dir / "shared", plan = shared / "plan.txt";
    fs::create_directories(shared);
    std::ofstream(plan) << "earlier";
    ASSERT_EQ(::chmod(plan.c_str(), 0640), 0);
    const std::string othersWrite = stored({{kOwner, 7, kNoAccount}, {kNamedUser, 6, kOther},
                                            {kOwningGroup, 5, kNoAccount}, {kMask, 7, kNoAccount},
                                            {kEveryone, 5, kNoAccount}});
    ASSERT_EQ(::setxattr(shared.c_str(), "system.posix_acl_default", othersWrite.data(), othersWrite.size(), 0), 0)
        << std::strerror(errno);
    ASSERT_EQ(saying(::geteuid(), [&] { files::replaceFile(plan, "new"); }), "");
    EXPECT_EQ(read(plan), "new");
    EXPECT_EQ(info(plan).st_mode & 07777, 0640u);
    EXPECT_EQ(attribute(plan, "system.posix_acl_access"), "") << "the folder's default access list was left on it";
    if (::geteuid() != 0) GTEST_SKIP() << "needs a second account to try reading it; run as root to check";
    const std::string theOtherAccount = files::runAsAccount(kOther, kOther, [&]() -> std::string {
        const int fd = ::open(plan.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::strerror(errno);
        ::close(fd);
        return "read it";
    });
    EXPECT_EQ(theOtherAccount, std::strerror(EACCES));
}

// What a file carries (a user attribute, an access list) that the file system refuses to put on the new
// content (out of room for attributes, as a full disk can say) refuses the save: the earlier file stays, with
// its content and what it carried, and nothing is left beside it. A file that carries nothing is saved.
TEST_F(Guards, AnAttributeThatCannotBeKeptRefusesTheSave) {
    const fs::path report = dir / "report";
    const std::string nobodyReads = stored({{kOwner, 6, kNoAccount}, {kNamedUser, 4, kOther},
                                            {kOwningGroup, 0, kNoAccount}, {kMask, 4, kNoAccount},
                                            {kEveryone, 0, kNoAccount}});
    struct Row {
        const char* what;
        const char* attribute; // nullptr: the file carries none
        std::string value;
    };
    const Row rows[] = {
        {"a user attribute", "user.origin", "scanner"},
        {"an access list", "system.posix_acl_access", nobodyReads},
        {"nothing", nullptr, ""},
    };
    std::vector<std::pair<long, uint32_t>> noRoom = {
        {__NR_setxattr, failsWith(ENOSPC)}, {__NR_lsetxattr, failsWith(ENOSPC)}, {__NR_fsetxattr, failsWith(ENOSPC)}};
#ifdef __NR_setxattrat
    noRoom.emplace_back(__NR_setxattrat, failsWith(ENOSPC));
#endif
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove(report);
        std::ofstream(report) << "earlier";
        ASSERT_EQ(::chmod(report.c_str(), 0640), 0);
        if (row.attribute) {
            ASSERT_EQ(::setxattr(report.c_str(), row.attribute, row.value.data(), row.value.size(), 0), 0)
                << std::strerror(errno);
        }
        const std::string said = saying(::geteuid(), [&] {
            if (!filterCalls(noRoom, false)) throw std::system_error(errno, std::generic_category(), "no call filter");
            files::replaceFile(report, "new");
        });
        if (row.attribute) {
            EXPECT_NE(said.find(report.string()), std::string::npos) << "said: " << said;
            EXPECT_EQ(read(report), "earlier");
            EXPECT_EQ(attribute(report, row.attribute), row.value);
        } else {
            EXPECT_EQ(said, "");
            EXPECT_EQ(read(report), "new");
        }
        EXPECT_EQ(info(report).st_mode & 07777, 0640u);
        EXPECT_EQ(names(dir), std::set<std::string>{"report"});
    }
}

// A file system that claims an attribute list, or a value, far larger than any call can hand over (the system
// hands over 64 KiB at the most): the save makes no room in proportion to the claim. It is refused naming the
// file, the earlier file as it was, or goes through with what the file carried; it never ends the program.
TEST_F(Guards, AnAttributeSizePastTheSystemsBoundIsNeverMadeRoomFor) {
    const fs::path report = dir / "report";
    const ssize_t claim = ssize_t{1} << 41;
    for (std::atomic<ssize_t>* claimed : {&g_claimedList, &g_claimedValue}) {
        SCOPED_TRACE(claimed == &g_claimedList ? "the list's size" : "a value's size");
        std::ofstream(report) << "earlier";
        ASSERT_EQ(::setxattr(report.c_str(), "user.origin", "scanner", 7, 0), 0) << std::strerror(errno);
        const std::string said = saying(::geteuid(), [&] {
            claimed->store(claim);
            files::replaceFile(report, "new");
        });
        if (said.empty()) {
            EXPECT_EQ(read(report), "new");
        } else {
            // A save that ended its process, or threw what is no refusal, is told apart from one refused.
            EXPECT_NE(said.find(report.string()), std::string::npos) << "said: " << said;
            EXPECT_EQ(read(report), "earlier");
        }
        EXPECT_EQ(attribute(report, "user.origin"), "scanner");
        EXPECT_EQ(names(dir), std::set<std::string>{"report"});
    }
}

// A name given to a pipe between the walk's look at it and the open (a member of a team exchanging names in
// the team's folder, again and again): what is opened is the regular file the walk found, or nothing, never
// the pipe, which would hold its reader for ever.
TEST_F(Guards, AFileOpenedWhereItIsIsTheRegularFileTheWalkFound) {
    const fs::path presets = dir / "SFX.XFX", pipe = dir / "pipe";
    std::ofstream(presets) << "kept";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
    Exchanging member(presets, pipe);
    long regular = 0, other = 0, refused = 0;
    files::untilEnough(
        [&] {
            try {
                const int fd = files::openExisting(presets, O_RDONLY);
                struct stat st {};
                ++(::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? regular : other);
                ::close(fd);
            } catch (const std::system_error&) {
                ++refused; // the pipe
            }
        },
        [&] { return member.made() < 0 || (regular >= 50 && refused >= 50 && member.made() >= 2000); });
    EXPECT_GT(member.exchanges(), 0);
    EXPECT_EQ(other, 0) << "opened what is no regular file " << other << " times (" << regular << " times the file)";
    EXPECT_GT(regular, 0);
}

} // namespace

namespace {

// A team's folder (2775, the team's group) in the test's folder, with a sub-folder the given account made.
fs::path teamFolder(const fs::path& dir, const char* sub, uid_t subOwner) {
    const fs::path team = dir / "team";
    fs::create_directories(team / sub);
    EXPECT_EQ(::chown(team.c_str(), 0, kTeam), 0);
    EXPECT_EQ(::chmod(team.c_str(), 02775), 0);
    EXPECT_EQ(::chown((team / sub).c_str(), subOwner, kTeam), 0);
    EXPECT_EQ(::chmod((team / sub).c_str(), 02775), 0);
    return team;
}

} // namespace

// A member moves the team's logs folder aside and puts a folder of his own there (0755: no one else may write
// it), holding a file of his that anyone may write, and a second name of it: the user's lines would land in
// his file, which the rule for a folder others may write keeps out; a folder another account owns is one he
// may change at will, so the same rule holds there. In the user's own folder, and in one root owns, a file
// another account gave the user is still appended to.
TEST_F(Guards, ALogInAFolderAnotherAccountPutInItsPlaceTakesNoLine) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a second account; run as root";
    const fs::path team = teamFolder(dir, "logs", kUser);
    ASSERT_EQ(saying(kOther, [&] {
                  fs::rename(team / "logs", team / "logs.moved");
                  fs::create_directory(team / "logs");
                  ::chmod((team / "logs").c_str(), 0755);
                  std::ofstream(team / "logs" / "app.log") << "his\n";
                  ::chmod((team / "logs" / "app.log").c_str(), 0666);
              }),
              "");
    ASSERT_EQ(info(team / "logs").st_uid, kOther);
    const auto append = [&](const fs::path& log) {
        return saying(kUser, [&] {
            const int fd = files::openForAppend(log, 0600);
            const bool ok = ::write(fd, "mine\n", 5) == 5;
            ::close(fd);
            if (!ok) throw std::system_error(errno, std::generic_category(), "write");
        });
    };
    EXPECT_NE(append(team / "logs" / "app.log").find("user 46202's"), std::string::npos);
    EXPECT_EQ(read(team / "logs" / "app.log"), "his\n");
    // A folder of the user's own, and one of root's that no one else may write: the file there is appended to.
    for (const auto& [folder, owner] : {std::pair{dir / "mine", kUser}, std::pair{dir / "roots", uid_t{0}}}) {
        fs::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), owner, owner), 0);
        std::ofstream(folder / "app.log") << "given\n";
        ASSERT_EQ(::chown((folder / "app.log").c_str(), kOther, kOther), 0);
        ASSERT_EQ(::chmod((folder / "app.log").c_str(), 0666), 0);
        EXPECT_EQ(append(folder / "app.log"), "") << folder;
        EXPECT_EQ(read(folder / "app.log"), "given\nmine\n") << folder;
    }
}

// A link made over another is made beside it first: a maker killed between that and the rename (or before
// the link beside it had a name) leaves at most that link, which the next making of the name takes away, so
// that a folder never fills with them.
TEST_F(Guards, ALinkMakerKilledOnTheWayLeavesNothingTheNextOneKeeps) {
    const fs::path link = dir / "latest";
    fs::create_symlink("first", link);
    for (const long call : {long{__NR_renameat}, long{__NR_renameat2}, long{__NR_symlinkat}}) {
        const std::string said = files::runInChild([&] {
            if (!filterCalls({{__NR_renameat, kEnds}, {__NR_renameat2, kEnds}, {call, kEnds}}, false))
                return std::string("no call filter");
            files::makeLink("killed", link);
            return std::string("not killed");
        });
        ASSERT_EQ(said, "killed") << call;
        EXPECT_EQ(fs::read_symlink(link), "first") << call;
    }
    EXPECT_EQ(saying(0, [&] { files::makeLink("second", link); }), "");
    EXPECT_EQ(fs::read_symlink(link), "second");
    std::set<std::string> left = names(dir);
    left.erase("latest.lock"); // a killed maker's lock companion is taken as it is, as a killed save's
    EXPECT_EQ(left, std::set<std::string>{"latest"});
}

// A rewrite of what cannot be read (a pipe, a folder, a socket, a device, a file this user may write but not
// read) is refused and changes nothing: none is ever taken for a file that is not there and written over.
// Rewrites of one file in several processes at once take turns: none loses another's change.
TEST_F(Guards, ARewriteTakesNothingUnreadableForEmptyAndLosesNoUpdate) {
    const fs::path pipe = dir / "pipe.ini", folder = dir / "folder.ini", socket = dir / "socket.ini",
                   device = dir / "device.ini", unreadable = dir / "unreadable.ini";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
    fs::create_directory(folder);
    ASSERT_EQ(::mknod(socket.c_str(), S_IFSOCK | 0666, 0), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    }
    std::ofstream(unreadable) << "kept";
    ASSERT_EQ(::chown(unreadable.c_str(), root ? kUser : ::geteuid(), root ? kUser : ::getegid()), 0);
    ASSERT_EQ(::chmod(unreadable.c_str(), 0200), 0);
    for (const fs::path& p : {pipe, folder, socket, device, unreadable}) {
        if (!root && p == device) continue;
        bool asked = false;
        const std::string said = saying(root ? kUser : ::geteuid(), [&] {
            files::rewriteFile(p, [&](const std::optional<std::string>&) -> std::optional<std::string> {
                asked = true;
                return std::string("written over");
            });
        });
        EXPECT_NE(said, "") << p;
        EXPECT_FALSE(asked) << p;
        const struct stat st = info(p);
        EXPECT_EQ(p == unreadable, S_ISREG(st.st_mode)) << p;
    }
    ASSERT_EQ(::chmod(unreadable.c_str(), 0600), 0);
    EXPECT_EQ(read(unreadable), "kept");

    const fs::path counter = dir / "counter.ini";
    std::ofstream(counter) << 0;
    constexpr int kProcesses = 4, kEach = 40;
    std::vector<pid_t> started;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (int i = 0; i < kEach; ++i)
                files::rewriteFile(counter, [](const std::optional<std::string>& now) -> std::optional<std::string> {
                    return std::to_string(std::stoi(now.value_or("0")) + 1);
                });
            _exit(0);
        }
        started.push_back(pid);
    }
    for (const pid_t pid : started) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(read(counter), std::to_string(kProcesses * kEach));
}

// A member who takes the lock of a team's settings file and never lets go keeps the user's rewrite of it
// waiting a while, then refused as in use, the file as it was: never a program that hangs for good.
TEST_F(Guards, ARewriteWaitsForALockHeldForGoodOnlyAWhile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a second account; run as root";
    const fs::path team = teamFolder(dir, "settings", kUser) / "settings", settings = team / "settings.ini";
    std::ofstream(settings) << "[a]\nb=1\n";
    ASSERT_EQ(::chown(settings.c_str(), kUser, kTeam), 0);
    ASSERT_EQ(::chmod(settings.c_str(), 0664), 0);
    int held[2], release[2];
    ASSERT_EQ(::pipe(held), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t member = ::fork();
    if (member == 0) {
        ::close(release[1]);
        const gid_t groups[] = {kTeam};
        if (::setgroups(1, groups) != 0 || ::setgid(kOther) != 0 || ::setuid(kOther) != 0) _exit(3);
        const int fd = ::open((team / "settings.ini.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(held[1], "y", 1) != 1) _exit(4);
        char c;
        (void)!::read(release[0], &c, 1);
        _exit(0);
    }
    ::close(held[1]);
    ::close(release[0]);
    char c = 0;
    ASSERT_EQ(::read(held[0], &c, 1), 1);
    const auto start = Clock::now();
    const std::string said = saying(kUser, [&] {
        files::rewriteFile(settings, [](const std::optional<std::string>& now) -> std::optional<std::string> {
            return now.value_or("") + "c=2\n";
        });
    });
    const auto took = Clock::now() - start;
    ::close(release[1]);
    ::waitpid(member, nullptr, 0);
    ::close(held[0]);
    EXPECT_NE(said.find("is in use"), std::string::npos) << said;
    EXPECT_LT(took, std::chrono::seconds(60));
    EXPECT_EQ(read(settings), "[a]\nb=1\n");
}

// A member exchanges a folder of his in the team's folder with one of his elsewhere, again and again, while
// the user saves "team/his/../report.txt": ".." leads back to the team's folder or the save is refused, and
// nothing of the user's lands in the member's other folder.
TEST_F(Guards, DotDotLeadsBackToTheFolderTheWalkCameFrom) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a second account; run as root";
    const fs::path team = teamFolder(dir, "his", kOther), elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere / "his");
    for (const fs::path& p : {elsewhere, elsewhere / "his", team / "his"}) {
        ASSERT_EQ(::chown(p.c_str(), kOther, kOther), 0);
        ASSERT_EQ(::chmod(p.c_str(), 0777), 0);
    }
    Exchanging member(team / "his", elsewhere / "his", kOther, kTeam);
    const std::string said = saying(kUser, [&] {
        long saved = 0, tries = 0;
        files::untilEnough(
            [&] {
                ++tries;
                try {
                    files::replaceFile(team / "his" / ".." / "report.txt", "the user's report");
                    ++saved;
                } catch (const std::system_error&) {
                }
            },
            [&] { return member.made() < 0 || (saved >= 20 && tries >= 300 && member.made() >= 2000); });
    });
    EXPECT_GT(member.exchanges(), 0) << "the member's exchanges failed";
    EXPECT_EQ(said, "");
    EXPECT_EQ(read(team / "report.txt"), "the user's report");
    EXPECT_FALSE(fs::exists(elsewhere / "report.txt"));
}
