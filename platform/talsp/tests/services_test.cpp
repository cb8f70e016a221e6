// The services library: option parsing, message arguments, the exception manager's records, events.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "files/other_account.h"
#include "files/system_calls.h"
#include "talsp/containers.h"
#include "talsp/errors.h"
#include "talsp/log.h"
#include "talsp/messages.h"
#include "talsp/services.h"
#include "talsp/sync.h"

TEST(Talsp, OptionParserTakesArgumentsAndReportsErrors) {
    std::string args[] = {"prog", "-k", "SOFTWARE\\X", "-sother.ini", "-M", "-w", "5", "-q"};
    char* argv[8];
    for (int i = 0; i < 8; ++i) argv[i] = args[i].data();
    SPGetOpt opt;
    EXPECT_EQ(opt.getOpt(8, argv, "Mmw:W:k:s:"), 'k');
    EXPECT_EQ(opt.getOptArg(), "SOFTWARE\\X");
    EXPECT_EQ(opt.getOpt(8, argv, "Mmw:W:k:s:"), 's');
    EXPECT_EQ(opt.getOptArg(), "other.ini");
    EXPECT_EQ(opt.getOpt(8, argv, "Mmw:W:k:s:"), 'M');
    EXPECT_EQ(opt.getOpt(8, argv, "Mmw:W:k:s:"), 'w');
    EXPECT_EQ(opt.getOptArg(), "5");
    EXPECT_EQ(opt.getOpt(8, argv, "Mmw:W:k:s:"), 0);
    EXPECT_FALSE(opt.getErrorMsg().empty());
    EXPECT_EQ(opt.getOpt(8, argv, "Mmw:W:k:s:"), -1);

    std::string missing[] = {"prog", "-k"};
    char* mv[] = {missing[0].data(), missing[1].data()};
    SPGetOpt m;
    EXPECT_EQ(m.getOpt(2, mv, "k:"), 0);
}

TEST(Talsp, MessagesPlaceArgumentsAndNameUnknownNumbers) {
    EFMessageSet set;
    set.add(0x7D4225CD, "The script is longer than %1 bytes (%2)");
    EXPECT_EQ(set.getMessage(0x7D4225CD, {"65535", "x"}), "The script is longer than 65535 bytes (x)");
    EXPECT_EQ(set.getMessage(0x12345678, {"7"}), "message 0x12345678 7");
}

TEST(Talsp, ManagerKeepsCopiesSoRegisteredErrorsMayBeDeleted) {
    ExManager* m = ExManager::instance();
    m->reportExceptions();
    auto* a = talspMakeError(1, "first", "here", 1);
    auto* b = talspMakeError(2, "second", "here", 2);
    delete b;  // the manager still holds its record
    EXPECT_TRUE(m->existsException(-1));
    m->unRegisterException(a);
    EXPECT_FALSE(a->isRegistered());
    EXPECT_EQ(m->reportExceptions(true, "head\n"), "head\nsecond");
    EXPECT_FALSE(m->existsException(-1));
    m->addException(ExMemory::instance());  // the shared memory error is never recorded
    EXPECT_FALSE(m->existsException(-1));
    delete a;
}

TEST(Talsp, ManualResetEventStaysSignalledUntilReset) {
    TFEvent e(true, false);
    EXPECT_FALSE(e.waitFor(std::chrono::milliseconds(1)));
    std::thread t([&] { e.signal(); });
    e.wait();
    t.join();
    EXPECT_TRUE(e.waitFor(std::chrono::milliseconds(0)));
    e.reset();
    EXPECT_FALSE(e.isSignalled());
    TFMutex mx;
    TFGuard g1(mx);
    TFGuard g2(mx);  // the owning thread may lock again
}

// The owner may take the mutex again at any depth; another thread gets it only after the last release,
// and threads that nest their takes still exclude one another.
TEST(Talsp, MutexIsRecursiveForItsOwnerAndExclusiveForOthers) {
    TFMutex mx;
    auto otherTakes = [&] {
        bool got = false;
        std::thread t([&] {
            got = mx.try_lock();
            if (got) mx.unlock();
        });
        t.join();
        return got;
    };
    mx.lock();
    EXPECT_TRUE(mx.try_lock());
    mx.lock();
    EXPECT_FALSE(otherTakes());
    mx.unlock();
    mx.unlock();
    EXPECT_FALSE(otherTakes());  // one take is still held
    mx.unlock();
    EXPECT_TRUE(otherTakes());

    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            TFGuard outer(mx);
            TFGuard inner(mx);
            long seen = counter;
            counter = seen + 1;
        }
    };
    std::thread a(work), b(work), c(work);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(counter, 60000);

    // Threads that find it held sleep until the release; each is woken in turn (a lost wake hangs here).
    mx.lock();
    std::atomic<int> done{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) waiters.emplace_back([&] {
        TFGuard g(mx);
        ++done;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(done.load(), 0);
    mx.unlock();
    for (std::thread& t : waiters) t.join();
    EXPECT_EQ(done.load(), 4);
}

TEST(Talsp, ListNodesMoveBetweenThreadsAndOutliveTheStoreTheyCameFrom) {
    // A list takes its nodes from a store of freed ones that each thread keeps (the sanitizer sees any use
    // of a node while it is stored): nodes are freed on another thread than the one that made them and
    // used again there, more are freed than a store keeps, and lists outlive the thread whose store they
    // drew from, also lists its own end destroys after the store is gone.
    TSTValDlist<int> kept;
    std::thread([&] {
        thread_local TSTValDlist<int> late;  // made before the store, so destroyed after it
        late.append(1);
        TSTValDlist<int> many;
        for (int i = 0; i < 10000; ++i) many.append(i);
        many.items().clear();
        for (int i = 0; i < 100; ++i) kept.append(i);
        late.append(2);
    }).join();
    ASSERT_EQ(kept.items().size(), 100u);
    int sum = 0;
    for (int v : kept.items()) sum += v;
    EXPECT_EQ(sum, 4950);
    TSTValDlist<int> moved;
    moved.items().splice(moved.items().end(), kept.items());
    moved.items().clear();
    for (int i = 0; i < 50; ++i) moved.append(i);
    EXPECT_EQ(moved.items().front(), 0);
    EXPECT_EQ(moved.items().back(), 49);
    EXPECT_TRUE(kept.items().empty());
}

// The numbers of a log's lines that follow word, in the order the log holds them.
static std::vector<int> lineNumbers(const std::string& path, const std::string& word) {
    std::vector<int> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (auto at = line.find(word); at != std::string::npos) out.push_back(std::stoi(line.substr(at + word.size())));
    return out;
}

// The server's log may be kept in a folder others write too: a link another account planted under its name
// takes none of its lines to the file it names.
TEST(Talsp, FileLogFollowsNoLinkAnotherAccountPlanted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a second account to plant the link; run as root to check";
    char dir[] = "/tmp/talsp-shared-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    ASSERT_EQ(::chmod(dir, 01777), 0);
    const std::string notes = std::string(dir) + "/notes.txt", planted = std::string(dir) + "/server.log";
    std::ofstream(notes) << "notes";
    ASSERT_EQ(::symlink(notes.c_str(), planted.c_str()), 0);
    ASSERT_EQ(::lchown(planted.c_str(), 46102, 46102), 0);
    {
        EFFileLog log(dir, "server.log", 512, 256, true);
        log.write(2, "source", "an entry");
    }
    std::ifstream in(notes);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "notes");
    std::filesystem::remove_all(dir);
}

// A full log is kept beside it as ".old" and starts again; the rotation acts on the file the log's checked
// descriptor reaches, so that a stranger's link in a shared folder that leads into the user's own folder moves
// and replaces none of the user's files there.
TEST(Talsp, FileLogRotatesOnlyTheFileItAppendsTo) {
    char dir[] = "/tmp/talsp-rotate-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string own = std::string(dir) + "/own";
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    auto read = [](const std::string& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    {
        EFFileLog log(own, "server.log", 1, 1, true);
        for (int i = 0; i < 40; ++i) log.write(2, "source", "entry " + std::to_string(i) + std::string(40, '.'));
    }
    // The log starts again past 1 KB; the copy ends with the line before the log's first: none is lost.
    const std::vector<int> kept = lineNumbers(own + "/server.log.old", "entry "),
                           now = lineNumbers(own + "/server.log", "entry ");
    ASSERT_FALSE(kept.empty());
    ASSERT_FALSE(now.empty());
    EXPECT_EQ(kept.back() + 1, now.front());
    EXPECT_EQ(now.back(), 39);
    EXPECT_LE(std::filesystem::file_size(own + "/server.log"), 1024u + 200u);
    for (size_t i = 1; i < kept.size(); ++i) EXPECT_EQ(kept[i], kept[i - 1] + 1);

    // A log named by the user's own link to a file of another name elsewhere: its copies lie beside the name
    // (a pipe left at the first one's name passed over), not beside the file it leads to.
    {
        const std::string named = std::string(dir) + "/named", real = std::string(dir) + "/real";
        ASSERT_EQ(::mkdir(named.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
        std::ofstream(real + "/real.log") << std::string(2048, 'x') << "\n";
        ASSERT_EQ(::symlink("../real/real.log", (named + "/server.log").c_str()), 0);
        ASSERT_EQ(::mkfifo((named + "/server.log.old").c_str(), 0600), 0);
        EFFileLog log(named, "server.log", 1, 1, true);
        log.write(2, "source", "past the limit");
        EXPECT_EQ(std::filesystem::file_size(named + "/server.log.old1"), 2049u);
        EXPECT_LT(std::filesystem::file_size(real + "/real.log"), 2048u);
    }

    if (::geteuid() == 0) {
        // A stranger's link in a sticky shared folder, leading to the user's folder with a full log in it.
        const std::string share = std::string(dir) + "/share", sub = share + "/sub";
        ASSERT_EQ(::mkdir(share.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(share.c_str(), 01777), 0);
        ASSERT_EQ(::symlink(own.c_str(), sub.c_str()), 0);
        ASSERT_EQ(::lchown(sub.c_str(), 46103, 46103), 0);
        std::ofstream(own + "/server.log.old", std::ios::trunc) << "precious";
        std::ofstream(own + "/server.log", std::ios::trunc) << std::string(4096, 'x');
        {
            EFFileLog log(sub, "server.log", 1, 1, true);
            log.write(2, "source", "through the stranger's link");
        }
        EXPECT_EQ(read(own + "/server.log.old"), "precious");
        EXPECT_EQ(std::filesystem::file_size(own + "/server.log"), 4096u);
    }
    std::filesystem::remove_all(dir);
}

// A line another process is adding while a write finds the log full is never emptied away: the rotation waits
// for that line's lock, and a line that cannot take the lock after a few tries goes without a rotation; the
// next line after the other lets go rotates, and every line is in the copy or the log.
TEST(Talsp, ARotationWaitsForALineAnotherProcessIsAdding) {
    char dir[] = "/tmp/talsp-rotate-turns-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string log = std::string(dir) + "/server.log";
    std::ofstream(log) << std::string(2048, 'x') << "\n";
    // The other process's appender, between its lock and its line.
    const int theirs = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(theirs, 0);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(theirs, F_OFD_SETLK, &whole), 0);
    EFFileLog file(dir, "server.log", 1, 1, true);
    file.write(2, "source", "ours");
    EXPECT_FALSE(std::filesystem::exists(log + ".old")) << "rotated while another line was being added";
    const std::string line = "their line\n";
    ASSERT_EQ(::write(theirs, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    whole.l_type = F_UNLCK;
    ASSERT_EQ(::fcntl(theirs, F_OFD_SETLK, &whole), 0);
    ::close(theirs);
    file.write(2, "source", "after theirs");
    auto read = [](const std::string& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string kept = read(log + ".old"), now = read(log);
    EXPECT_NE(kept.find("their line"), std::string::npos) << "their line was lost";
    EXPECT_NE(kept.find("ours"), std::string::npos);
    EXPECT_NE(now.find("after theirs"), std::string::npos);
    std::filesystem::remove_all(dir);
}

// Lines that go without the log's lock while a rotation copies a large log (writers of other loggers of the
// same file, as other processes are) are never emptied away: every line is in the log or in a rotation's
// copy, once or twice, never lost. The rotations are those of one logger, whose copy is moved aside after
// each, so that every copy counts; the others never rotate.
TEST(Talsp, NoLineIsLostWhileARotationHoldsTheLog) {
    char dir[] = "/tmp/talsp-rotate-flight-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    constexpr int kWriters = 3, kLines = 3000;
    const std::string log = std::string(dir) + "/server.log";
    std::atomic<int> done{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            EFFileLog mine(dir, "server.log", 0, 0, true);
            const std::string padding(200, '.');
            for (int i = 0; i < kLines; ++i) mine.write(2, "source", "w" + std::to_string(w) + " " + std::to_string(i) + padding);
            ++done;
        });
    // A copy of a log that was kept whole (a line was in flight) is the start of the next one, which stands
    // for it.
    auto read = [](const std::string& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EFFileLog rotating(dir, "server.log", 1, 1, true);
    int copies = 0, rotations = 0;
    std::string last;
    while (done < kWriters) {
        rotating.write(2, "source", "rotating");
        const std::string copy = log + ".copy" + std::to_string(copies);
        if (::rename((log + ".old").c_str(), copy.c_str()) != 0) continue;
        ++rotations;
        std::string now = read(copy);
        if (copies > 0 && now.compare(0, last.size(), last) == 0) {
            ASSERT_EQ(::rename(copy.c_str(), (log + ".copy" + std::to_string(copies - 1)).c_str()), 0);
        } else {
            ++copies;
        }
        last = std::move(now);
    }
    for (auto& t : writers) t.join();
    std::vector<std::vector<int>> seen(kWriters, std::vector<int>(kLines, 0));
    auto count = [&](const std::string& p) {
        std::ifstream in(p);
        for (std::string line; std::getline(in, line);)
            if (auto at = line.find(": w"); at != std::string::npos) {
                const int w = std::stoi(line.substr(at + 3));
                const int i = std::stoi(line.substr(line.find(' ', at + 3) + 1));
                ASSERT_TRUE(w >= 0 && w < kWriters && i >= 0 && i < kLines) << line;
                ++seen[w][i];
            }
    };
    count(log);
    for (int c = 0; c < copies; ++c) count(log + ".copy" + std::to_string(c));
    int lost = 0, more = 0;
    for (auto& lines : seen)
        for (int n : lines) {
            lost += n == 0;
            more += n > 2;
        }
    EXPECT_EQ(lost, 0) << "lines lost over " << rotations << " rotations, " << copies << " emptying the log";
    EXPECT_EQ(more, 0) << "lines kept more than twice";
    EXPECT_GT(copies, 0);
    std::filesystem::remove_all(dir);
}

// A lock on a range of the log through the test's own open file of it, as another process's writer holds
// one: the log's write lock lies before 1 << 62, the 4096 marks of lines in flight from there on.
static bool holdRange(int fd, off_t start, off_t length, short type = F_WRLCK) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}
constexpr off_t kMarksAt = off_t(1) << 62, kMarks = 4096;

// A log past a limit of 1 KB in a folder of its own, and another process's writer of it (an open file of its
// own, appending); the folder goes with it.
struct FullLog {
    std::string dir, log;
    int theirs = -1;
    explicit FullLog(const std::string& name) {
        std::string made = "/tmp/talsp-" + name + "-XXXXXX";
        if (!mkdtemp(made.data())) return;
        dir = made;
        log = dir + "/server.log";
        std::ofstream(log) << std::string(2048, 'x') << "\n";
        theirs = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    ~FullLog() {
        if (theirs >= 0) ::close(theirs);
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    bool add(const std::string& line) const {
        return ::write(theirs, line.data(), line.size()) == ssize_t(line.size());
    }
};

// How often the log and its copy hold a line with the text.
static int linesWith(const std::string& log, const std::string& text) {
    int n = 0;
    for (const std::string& p : {log, log + ".old"}) {
        std::ifstream in(p);
        for (std::string line; std::getline(in, line);) n += line.find(text) != std::string::npos;
    }
    return n;
}

// Another process's line in flight holds a mark (it could not have the log's lock, which a rotation holds) and
// is added while a rotation of a full log stands between its last look at the log's size and the emptying: the
// rotation never empties the log while that mark is held, so the line is in the log or the copy.
TEST(Talsp, ARotationEmptiesNoLogWhileALineInFlightHoldsItsMark) {
    const FullLog full("rotate-marked");
    ASSERT_GE(full.theirs, 0);
    ASSERT_TRUE(holdRange(full.theirs, kMarksAt, 0));
    const std::string line = "their line in flight\n";
    int added = 0;
    efObserveLogSteps([&](const std::string& step) {
        if (step == "emptying" && !added++) {
            EXPECT_TRUE(full.add(line));
        }
    });
    {
        EFFileLog file(full.dir, "server.log", 1, 1, true);
        file.write(2, "source", "rotating");
    }
    efObserveLogSteps({});
    if (!added++) {
        ASSERT_TRUE(full.add(line));
    }
    EXPECT_EQ(linesWith(full.log, "their line in flight"), 1) << "a marked line was emptied away";
    EXPECT_EQ(linesWith(full.log, "rotating"), 1);
}

// A line that could have neither the log's lock nor a mark (another process's rotation holds both, between
// its last look at the log's size and the emptying) goes all the same; the rotation then empties the log, and
// the line, looked for where it ended once a mark can be had, goes again: it is in the log.
TEST(Talsp, ALineThatWentWithNeitherLockNorMarkIsAddedAgainWhereTheLogWasEmptied) {
    // The other process's rotation: its copy made, the lock and every mark held.
    const FullLog full("rotate-unmarked");
    ASSERT_GE(full.theirs, 0);
    ASSERT_TRUE(holdRange(full.theirs, 0, 0));
    int unmarked = 0;
    efObserveLogSteps([&](const std::string& step) {
        if (step != "unmarked" || unmarked++) return;
        // Its emptying, then its locks let go.
        EXPECT_EQ(::ftruncate(full.theirs, 0), 0);
        EXPECT_TRUE(holdRange(full.theirs, 0, 0, F_UNLCK));
    });
    {
        EFFileLog file(full.dir, "server.log", 0, 0, true);
        file.write(2, "source", "a line with neither");
    }
    efObserveLogSteps({});
    ASSERT_EQ(unmarked, 1) << "the line went with the lock or a mark";
    EXPECT_EQ(linesWith(full.log, "a line with neither"), 1) << "the line was emptied away unkept";
}

// How often a thread of this process has given way of itself so far, as the system counts it: a line that
// tries for its mark again waits a moment between its tries, giving way once each time.
static long timesGivenWay(pid_t thread) {
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(line.find(':') + 1));
    return -1;
}

// A line that went with neither the log's lock nor a mark while another logger's rotation stands between its
// last look at the log's size and the emptying is looked for only once that rotation has let the marks go: it
// was emptied away, and goes again. The rotation is held there until the line has tried for its mark many more
// times than a few, or its write has ended (a line looked for while the rotation still held the marks was found
// in place, then emptied away).
TEST(Talsp, ALineWithNeitherLockNorMarkWaitsForTheRotationThatHoldsTheMarks) {
    const FullLog full("rotate-waited");
    ASSERT_FALSE(full.dir.empty());
    // The rotation's word ('r': held before its emptying, 'd': its write ended), the line's (the thread that
    // went unmarked and how often it had given way then; no thread: its write ended), and the test's to the
    // rotation to go on.
    int rotationSaid[2], lineSaid[2], goOn[2];
    ASSERT_EQ(::pipe(rotationSaid), 0);
    ASSERT_EQ(::pipe(lineSaid), 0);
    ASSERT_EQ(::pipe(goOn), 0);
    struct Said {
        pid_t thread;
        long givenWay;
    };
    efObserveLogSteps([&](const std::string& step) {
        if (step == "emptying") {
            char go = 0;
            EXPECT_EQ(::write(rotationSaid[1], "r", 1), 1);
            EXPECT_EQ(::read(goOn[0], &go, 1), 1);
        } else if (step == "unmarked") {
            const Said said{::gettid(), timesGivenWay(::gettid())};
            EXPECT_EQ(::write(lineSaid[1], &said, sizeof said), ssize_t(sizeof said));
        }
    });
    std::thread rotation([&] {
        EFFileLog file(full.dir, "server.log", 1, 1, true);
        file.write(2, "source", "rotating");
        EXPECT_EQ(::write(rotationSaid[1], "d", 1), 1);
    });
    char held = 0;
    EXPECT_EQ(::read(rotationSaid[0], &held, 1), 1);
    std::atomic<bool> written{false};
    std::thread line([&] {
        EFFileLog file(full.dir, "server.log", 0, 0, true);
        file.write(2, "source", "a line while the rotation is held");
        written = true;
        const Said ended{0, 0};
        EXPECT_EQ(::write(lineSaid[1], &ended, sizeof ended), ssize_t(sizeof ended));
    });
    Said unmarked{};
    EXPECT_EQ(::read(lineSaid[0], &unmarked, sizeof unmarked), ssize_t(sizeof unmarked));
    long tries = 0;
    while (held == 'r' && unmarked.thread != 0 && !written && tries <= 20) {
        const long now = timesGivenWay(unmarked.thread);
        if (now < 0) break;
        tries = now - unmarked.givenWay;
        std::this_thread::yield();
    }
    EXPECT_EQ(::write(goOn[1], "g", 1), 1);
    rotation.join();
    line.join();
    efObserveLogSteps({});
    for (int fd : {rotationSaid[0], rotationSaid[1], lineSaid[0], lineSaid[1], goOn[0], goOn[1]}) ::close(fd);
    ASSERT_EQ(held, 'r') << "the rotation did not come to its emptying";
    ASSERT_NE(unmarked.thread, 0) << "the line went with the lock or a mark";
    EXPECT_GT(tries, 4) << "the line was looked for while the rotation still held the marks";
    EXPECT_EQ(linesWith(full.log, "a line while the rotation is held"), 1) << "the line was emptied away unkept";
    EXPECT_EQ(linesWith(full.log, std::string(2048, 'x')), 1) << "the log was not copied and emptied";
}

// A full log that a line in flight keeps whole (its copy made, the emptying kept from it) is copied again only
// once it has grown by another limit, not at every line past it, every line still in it; once another
// process's rotation empties it, it is copied and emptied again at its limit, not first at another limit past
// where it was kept whole. Counted in copies (each copy of a growing log is larger than the one before).
TEST(Talsp, ALogALineInFlightKeptWholeIsCopiedAgainOnlyAfterAnotherLimit) {
    const FullLog full("rotate-kept");
    const std::string& log = full.log;
    ASSERT_GE(full.theirs, 0);
    ASSERT_TRUE(holdRange(full.theirs, kMarksAt, 0));
    constexpr int kLines = 200;
    EFFileLog file(full.dir, "server.log", 1, 1, true);
    std::set<uintmax_t> copies;
    for (int i = 0; i < kLines; ++i) {
        file.write(2, "source", "kept " + std::to_string(i) + std::string(40, '.'));
        if (std::filesystem::exists(log + ".old")) copies.insert(std::filesystem::file_size(log + ".old"));
    }
    const uintmax_t grown = std::filesystem::file_size(log) - 2049;
    EXPECT_GE(copies.size(), 2u);
    EXPECT_LE(copies.size(), grown / 1024 + 1) << "copied at " << copies.size() << " lines of " << kLines;
    EXPECT_EQ(lineNumbers(log, "kept ").size(), size_t(kLines)) << "a line of a log kept whole went";

    // Another process's rotation empties it (the line in flight gone).
    ASSERT_TRUE(holdRange(full.theirs, kMarksAt, 0, F_UNLCK));
    ASSERT_EQ(::ftruncate(full.theirs, 0), 0);
    // Some 1.6 KB of lines: one rotation, past 1 KB.
    for (int i = 0; i < 20; ++i) file.write(2, "source", "after " + std::to_string(i) + std::string(40, '.'));
    const std::vector<int> kept = lineNumbers(log + ".old", "after "), now = lineNumbers(log, "after ");
    ASSERT_FALSE(kept.empty()) << "not copied past its limit after another process emptied it";
    EXPECT_EQ(kept.front(), 0);
    ASSERT_FALSE(now.empty());
    EXPECT_EQ(kept.back() + 1, now.front());
    EXPECT_EQ(now.back(), 19);
}

// One who may write the log and keeps its lock holds no line up for long, nor every thread that logs through
// the same logger: a line tries the lock a few times, then goes without a rotation. Nor does a lock of anyone
// else's on the marks of lines in flight that is no rotation's (a rotation's is one write lock from the log's
// start to the marks' end): while it is held no rotation empties the log, and the line is looked for at once.
// Counted in calls, each row's lines in a run of their own (a line that waited as long as it may would try the
// lock thousands of times).
TEST(Talsp, ALockKeptOnTheLogHoldsALineForAFewTriesOnly) {
    constexpr int kLines = 5;
    struct Range {
        off_t start, length;
        short type = F_WRLCK;
    };
    struct Kept {
        const char* what;
        std::vector<Range> locks;  // each through an open file of its own
    };
    const Kept rows[] = {
        {"the whole log, by one who may write it", {{0, 0}}},
        {"the log's lock and every mark but the last, the last another's",
         {{0, kMarksAt + kMarks - 1}, {kMarksAt + kMarks - 1, 1}}},
        {"a rotation's range a byte on", {{1, kMarksAt + kMarks}}},
        {"a rotation's range, for reading", {{0, kMarksAt + kMarks, F_RDLCK}}},
    };
    // The row's locks on the log (the open files to close), none where one could not be taken.
    auto keep = [](const FullLog& full, const Kept& kept) {
        std::vector<int> theirs;
        for (const Range& range : kept.locks) {
            theirs.push_back(::open(full.log.c_str(), O_RDWR | O_CLOEXEC));
            if (theirs.back() < 0 || !holdRange(theirs.back(), range.start, range.length, range.type)) {
                for (int fd : theirs) ::close(fd);
                return std::vector<int>{};
            }
        }
        return theirs;
    };
    if (files::underCount()) {
        const char* row = std::getenv("TALSP_KEPT_ROW");
        const FullLog full("kept-lock");
        const std::vector<int> theirs = row ? keep(full, rows[std::atoi(row)]) : std::vector<int>{};
        if (theirs.empty()) return;
        EFFileLog file(full.dir, "server.log", 1, 1, true);
        files::countFrom();
        for (int i = 0; i < kLines; ++i) file.write(2, "source", "held up " + std::to_string(i));
        files::countTo();
        for (int fd : theirs) ::close(fd);
        return;
    }
    for (size_t row = 0; row < std::size(rows); ++row) {
        const Kept& kept = rows[row];
        {
            // The row's line goes with neither the lock nor a mark.
            const FullLog full("kept-lock");
            const std::vector<int> theirs = keep(full, kept);
            ASSERT_FALSE(theirs.empty()) << kept.what;
            int unmarked = 0;
            efObserveLogSteps([&](const std::string& step) { unmarked += step == "unmarked"; });
            EFFileLog(full.dir, "server.log", 1, 1, true).write(2, "source", "held up");
            efObserveLogSteps({});
            for (int fd : theirs) ::close(fd);
            ASSERT_EQ(unmarked, 1) << kept.what << ": the line went with the lock or a mark";
        }
        ::setenv("TALSP_KEPT_ROW", std::to_string(row).c_str(), 1);
        const auto calls = files::countedCalls("%file,%desc,nanosleep,clock_nanosleep");
        ::unsetenv("TALSP_KEPT_ROW");
        if (!calls) GTEST_SKIP() << "strace cannot run here";
        auto count = [&](const char* name) { return calls->count(name) ? calls->at(name) : 0; };
        // The lock, then the mark of a line in flight before and after the line, a few tries each.
        EXPECT_LE(count("fcntl"), 16 * kLines) << kept.what << files::shown(*calls);
        EXPECT_LE(count("nanosleep") + count("clock_nanosleep"), 12 * kLines) << kept.what << files::shown(*calls);
        EXPECT_GE(count("write"), kLines) << kept.what << ": every line goes out" << files::shown(*calls);
    }
}

// A log's copy gives no right the log does not give, whatever stood at the copy's name before: a private log's
// copy is private to its user, its group's rights included, whether it is made new or replaces the user's own
// earlier copy of wider rights; beside a member's own file open to all (in a team's folder), which is his and
// stays, it takes the next name.
TEST(Talsp, APrivateLogsRotatedCopyIsPrivateToo) {
    char dir[] = "/tmp/talsp-rotate-private-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    ASSERT_EQ(::chmod(dir, 0755), 0);
    auto mode = [](const std::string& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    };
    constexpr uid_t kUser = 46111, kMember = 46112, kColleague = 46113;
    constexpr gid_t kTeam = 46150;
    struct Case {
        const char* what;
        bool team;       // in a team's folder (2775), the user's log beside a member's file (needs root)
        mode_t earlier;  // the mode of what stands at the copy's name, 0: nothing
        mode_t log;
    };
    const Case cases[] = {
        {"made new", false, 0, 0600},
        {"over the user's earlier copy of 0644", false, 0644, 0600},
        {"over the user's earlier copy of 0664", false, 0664, 0600},
        {"a group-readable log over the user's earlier copy of 0666", false, 0666, 0640},
        {"over a member's own 0666 file in a team's folder", true, 0666, 0600},
        {"over the user's earlier 0664 copy in a team's folder", true, 0664, 0600},
    };
    for (const Case& c : cases) {
        if (c.team && ::geteuid() != 0) continue;
        const std::string folder = std::string(dir) + (c.team ? "/team" : "/own");
        std::filesystem::remove_all(folder);
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        const std::string log = folder + "/server.log", old = log + ".old";
        const uid_t user = c.team ? kUser : ::geteuid();
        if (c.team) {
            ASSERT_EQ(::chown(folder.c_str(), kColleague, kTeam), 0);
            ASSERT_EQ(::chmod(folder.c_str(), 02775), 0);
        }
        if (c.earlier) {
            std::ofstream(old) << "an earlier copy";
            ASSERT_EQ(::chown(old.c_str(), c.team && c.earlier == 0666 ? kMember : user, c.team ? kTeam : ::getegid()), 0);
            ASSERT_EQ(::chmod(old.c_str(), c.earlier), 0);
        }
        std::ofstream(log, std::ios::trunc) << std::string(4096, 'x');
        ASSERT_EQ(::chown(log.c_str(), user, c.team ? kTeam : ::getegid()), 0);
        ASSERT_EQ(::chmod(log.c_str(), c.log), 0);
        const std::string said = files::runAsAccount(user, kTeam, [&] {
            EFFileLog file(folder, "server.log", 1, 1, true);
            file.write(2, "source", "past the limit");
            return std::string("written");
        });
        ASSERT_EQ(said, "written") << c.what;
        // A member's file is his: the copy takes the next name, and his file stays as it was.
        const bool his = c.team && c.earlier == 0666;
        const std::string kept = his ? old + "1" : old;
        if (his) {
            std::ifstream in(old);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "an earlier copy") << c.what;
        }
        ASSERT_EQ(std::filesystem::file_size(kept), 4096u) << c.what;
        struct stat copy {}, now {};
        ASSERT_EQ(::stat(kept.c_str(), &copy), 0);
        ASSERT_EQ(::stat(log.c_str(), &now), 0);
        EXPECT_EQ(copy.st_mode & 07777 & ~c.log, 0u) << c.what << ": the copy is " << std::oct << mode(kept);
        if (copy.st_gid != now.st_gid) {
            EXPECT_EQ((copy.st_mode >> 3) & 07 & ~(copy.st_mode & 07), 0u) << c.what << ": another group gains";
        }
        EXPECT_EQ(copy.st_uid, user) << c.what;
        EXPECT_EQ(mode(log), c.log) << c.what;
    }
    std::filesystem::remove_all(dir);
}

// A full log is kept under a free name of its own where another account left a pipe or a link at "<log>.old"
// (which the copy rightly never goes through), or where a second name of one of the user's own files stands
// there (his notes, which no copy takes for his earlier one), and it stays near its limit: before, it was
// never emptied and grew without end.
TEST(Talsp, AFullLogStaysNearItsLimitWhateverStandsAtItsCopysName) {
    char dir[] = "/tmp/talsp-rotate-blocked-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    ASSERT_EQ(::chmod(dir, 0755), 0);
    constexpr uid_t kUser = 46121, kMember = 46122, kColleague = 46123;
    constexpr gid_t kTeam = 46160;
    const bool root = ::geteuid() == 0;
    const std::string notes = std::string(dir) + "/notes";
    std::ofstream(notes) << "the user's notes";
    struct stat notesFile {};
    ASSERT_EQ(::stat(notes.c_str(), &notesFile), 0);
    for (const char* state : {"a pipe", "a second name of the user's notes", "a member's pipe", "a member's link",
                              "every name taken"}) {
        const bool linkedNotes = std::string(state) == "a second name of the user's notes";
        const bool member = std::string(state) != "a pipe" && !linkedNotes;
        if (member && !root) continue;
        const std::string folder = std::string(dir) + "/logs";
        std::filesystem::remove_all(folder);
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        if (member) {
            ASSERT_EQ(::chown(folder.c_str(), kColleague, kTeam), 0);
            ASSERT_EQ(::chmod(folder.c_str(), 02775), 0);
        }
        const std::string log = folder + "/server.log";
        const int names = std::string(state) == "every name taken" ? 12 : 1;
        for (int n = 0; n < names; ++n) {
            const std::string at = log + ".old" + (n ? std::to_string(n) : "");
            // Every name taken: the member's pipes, links and files open to all, in turn.
            const int kind = names == 1 ? 0 : n % 3;
            if (linkedNotes) {
                ASSERT_EQ(::link(notes.c_str(), at.c_str()), 0);
            } else if (std::string(state) == "a member's link" || kind == 1) {
                ASSERT_EQ(::symlink(notes.c_str(), at.c_str()), 0);
            } else if (kind == 2) {
                std::ofstream(at) << "his own";
                ASSERT_EQ(::chmod(at.c_str(), 0666), 0);
            } else {
                ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0);
            }
            if (member) {
                ASSERT_EQ(::lchown(at.c_str(), kMember, kTeam), 0);
            }
        }
        const std::string said = files::runAsAccount(member ? kUser : ::geteuid(), kTeam, [&] {
            EFFileLog file(folder, "server.log", 4, 4, true);
            for (int i = 0; i < 2000; ++i) file.write(2, "source", "line " + std::to_string(i));
            return std::string("written");
        });
        ASSERT_EQ(said, "written") << state;
        EXPECT_LE(std::filesystem::file_size(log), 4096u + 200u) << state << ": the log grew past its limit";
        std::ifstream in(notes);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's notes") << state;
        // The copy under the first free name, the only one of the user's: no line between it and the log lost.
        const std::string copy = log + ".old" + std::to_string(names);
        EXPECT_TRUE(std::filesystem::is_regular_file(copy)) << state << ": no copy under a free name";
        EXPECT_LE(std::filesystem::file_size(copy), 4096u + 200u) << state;
        EXPECT_FALSE(std::filesystem::exists(log + ".old" + std::to_string(names + 1))) << state;
        const std::vector<int> kept = lineNumbers(copy, "line "), now = lineNumbers(log, "line ");
        ASSERT_FALSE(kept.empty()) << state;
        ASSERT_FALSE(now.empty()) << state;
        EXPECT_EQ(kept.back() + 1, now.front()) << state;
        EXPECT_EQ(now.back(), 1999) << state;
        for (int n = 0; n < names; ++n) {
            const std::string at = log + ".old" + (n ? std::to_string(n) : "");
            struct stat st {};
            EXPECT_TRUE(::lstat(at.c_str(), &st) == 0 && st.st_uid == (member ? kMember : ::geteuid()) &&
                        (!S_ISREG(st.st_mode) || st.st_size == 7 || st.st_ino == notesFile.st_ino))
                << state << ": " << at << " was taken";
        }
    }
    std::filesystem::remove_all(dir);
}

// A log in a folder where the user may write the log but make no file (no copy can be written at any name)
// is kept whole, every line in it, and says so once; it is tried again only once it has grown by another
// limit, so that a line past the limit does not copy the whole log each time.
TEST(Talsp, ALogThatCannotBeCopiedIsKeptWholeAndSaysSoOnce) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a second account";
    char dir[] = "/tmp/talsp-rotate-nocopy-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    ASSERT_EQ(::chmod(dir, 0755), 0);
    constexpr uid_t kUser = 46131;
    constexpr gid_t kTeam = 46170;
    const std::string log = std::string(dir) + "/server.log";
    std::ofstream(log) << "";
    ASSERT_EQ(::chown(log.c_str(), kUser, kTeam), 0);
    ASSERT_EQ(::chmod(log.c_str(), 0600), 0);
    const std::string said = files::runAsAccount(kUser, kTeam, [&] {
        EFFileLog file(dir, "server.log", 1, 1, true);
        for (int i = 0; i < 400; ++i) file.write(2, "source", "line " + std::to_string(i));
        return std::string("written");
    });
    ASSERT_EQ(said, "written");
    const std::vector<int> now = lineNumbers(log, "line ");
    ASSERT_EQ(now.size(), 400u) << "a line was emptied away unkept";
    for (int i = 0; i < 400; ++i) EXPECT_EQ(now[size_t(i)], i);
    std::ifstream in(log);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    size_t notes = 0;
    for (size_t at = text.find("is kept whole"); at != std::string::npos; at = text.find("is kept whole", at + 1)) ++notes;
    EXPECT_EQ(notes, 1u) << text.substr(0, 400);
    EXPECT_FALSE(std::filesystem::exists(log + ".old"));
    std::filesystem::remove_all(dir);
}

// A folder the user may write and pass through but not list (a drop folder of mode 0300) still takes the
// copies: the names are tried in turn where the folder cannot be listed, and the log stays near its limit.
TEST(Talsp, AFullLogIsCopiedInAFolderThatCannotBeListed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a second account";
    char dir[] = "/tmp/talsp-rotate-unlisted-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    constexpr uid_t kUser = 46131;
    constexpr gid_t kTeam = 46170;
    ASSERT_EQ(::chown(dir, kUser, kTeam), 0);
    ASSERT_EQ(::chmod(dir, 0300), 0);
    const std::string log = std::string(dir) + "/server.log";
    const std::string said = files::runAsAccount(kUser, kTeam, [&] {
        EFFileLog file(dir, "server.log", 1, 1, true);
        for (int i = 0; i < 400; ++i) file.write(2, "source", "line " + std::to_string(i));
        return std::string("written");
    });
    ASSERT_EQ(said, "written");
    ASSERT_EQ(::chmod(dir, 0700), 0);
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_LT(st.st_size, 4096) << "the log was never emptied";
    EXPECT_TRUE(std::filesystem::exists(log + ".old"));
    std::vector<int> seen = lineNumbers(log + ".old", "line ");
    for (int n : lineNumbers(log, "line ")) seen.push_back(n);
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(seen.back(), 399);
    std::filesystem::remove_all(dir);
}

// A text from outside (a font name a host gave) is one entry of one line, whatever characters it holds:
// none of them starts a line of its own making or reaches the terminal that shows the log.
TEST(Talsp, FileLogWritesEveryEntryOnOneLineOfItsOwn) {
    char dir[] = "/tmp/talsp-log-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    {
        EFFileLog log(dir, "server.log", 512, 256, true);
        log.setName("server\nname");
        log.write(2, "Tal\rSource", "Font Evil\nFont 2031-01-01 FAKE LOG LINE\r\n\x1b[2J\tand \xC2\x9B" "31m caf\xC3\xA9");
        log.write(2, "source", "the second entry");
        std::ifstream in(log.path());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[0].find(" [2] server name Tal Source: Font Evil Font 2031-01-01 FAKE LOG LINE   [2J and  31m caf\xC3\xA9"),
                  std::string::npos)
            << lines[0];
        EXPECT_NE(lines[1].find("source: the second entry"), std::string::npos) << lines[1];
    }
    std::filesystem::remove_all(dir);
}
