// Process services: temporary files, the one-copy lock across processes, waiting with the pump.
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "process/process.h"

namespace fs = std::filesystem;

TEST(Process, UniqueTempFilesAreNewAndEmpty) {
  std::string a = process::UniqueTempFile(process::TempFolder(), "SCOxyz");
  std::string b = process::UniqueTempFile(process::TempFolder(), "SCO");
  EXPECT_NE(a, b);
  EXPECT_EQ(fs::path(a).filename().string().substr(0, 3), "SCO");
  EXPECT_EQ(fs::file_size(a), 0u);
  fs::remove(a);
  fs::remove(b);
  EXPECT_THROW(process::UniqueTempFile("/nonexistent-folder/", "x"), std::system_error);
}

TEST(Process, InstanceLockHeldAgainstOtherProcessesUntilReleased) {
  std::string path = process::TempFolder() + "lock-test-" + std::to_string(::getpid());
  auto tryInChild = [&] {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(process::InstanceLock::Acquire(path) ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WEXITSTATUS(status) == 0;
  };
  {
    auto lock = process::InstanceLock::Acquire(path);
    ASSERT_TRUE(lock);
    EXPECT_FALSE(tryInChild());
  }
  EXPECT_TRUE(tryInChild());
  fs::remove(path);
}

TEST(Process, ShellCommandsAreWaitedForWithThePump) {
  // The child ends once the pump has run three times (or, as a net, after a minute without that, with
  // another code): decided by the pump's count, not by how often it ran in a fixed time.
  const fs::path pumped = fs::temp_directory_path() / ("pumped-" + std::to_string(::getpid()));
  fs::remove(pumped);
  int pumps = 0;
  pid_t pid = process::StartShell("i=0; while [ ! -e '" + pumped.string() +
                                  "' ] && [ $i -lt 3000 ]; do sleep 0.02; i=$((i + 1)); done; [ -e '" +
                                  pumped.string() + "' ] && exit 7; exit 9");
  EXPECT_EQ(process::WaitWithPump(pid, 20, [&] {
              if (++pumps == 3) std::ofstream{pumped};
            }),
            7);
  EXPECT_GE(pumps, 3);
  fs::remove(pumped);
  pid = process::StartShell("sleep 5");
  EXPECT_EQ(process::WaitWithPump(pid, 20, nullptr, 100), -1);
  ::kill(pid, SIGKILL);
  EXPECT_EQ(process::WaitWithPump(pid, 20, nullptr), 128 + SIGKILL);
  EXPECT_THROW(process::Start({"/no/such/program"}), std::system_error);
}

TEST(Process, ChildrenStartWithDefaultSignalHandling) {
  // A program that takes its ending signals itself blocks them (or ignores them); the programs it
  // starts must still end when they are sent one.
  sigset_t blocked, before;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGHUP);
  ::sigprocmask(SIG_BLOCK, &blocked, &before);
  struct sigaction ignore {}, oldInt {}, oldQuit {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGINT, &ignore, &oldInt);
  ::sigaction(SIGQUIT, &ignore, &oldQuit);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(sig);
    pid_t pid = process::StartShell("kill -" + std::to_string(sig) + " $$; exit 3");
    EXPECT_EQ(process::WaitWithPump(pid, 10, nullptr, 10000), 128 + sig);
    pid = process::Start({"/bin/sh", "-c", "kill -" + std::to_string(sig) + " $$; exit 3"});
    EXPECT_EQ(process::WaitWithPump(pid, 10, nullptr, 10000), 128 + sig);
  }
  ::sigaction(SIGINT, &oldInt, nullptr);
  ::sigaction(SIGQUIT, &oldQuit, nullptr);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

TEST(Process, ShellOpenAsksTheHandlerFirst) {
  EXPECT_EQ(process::ShellOpen("/no/such/file"), 2);
  std::string seen;
  process::SetOpenHandler([&](const std::string& p) {
    seen = p;
    return 42;
  });
  EXPECT_EQ(process::ShellOpen("/"), 42);
  EXPECT_EQ(seen, "/");
  process::SetOpenHandler(nullptr);
}

TEST(Process, ProgramRunPassesItsErrorOutputOnAndKeepsItsLastLines) {
  // More than a pipe holds: the run never blocks on its error output, and keeps the last lines whole.
  process::ProgramRun run({"/bin/sh", "-c",
                           "i=0; while [ $i -lt 8000 ]; do echo \"line $i\" >&2; i=$((i+1)); done; exit 4"});
  EXPECT_EQ(run.Wait(20, nullptr, 60000, nullptr), 4);
  EXPECT_EQ(run.ErrorTail(3), (std::vector<std::string>{"line 7997", "line 7998", "line 7999"}));
  // A stop asked for while it runs leaves it running until it is ended, with what it started.
  process::ProgramRun slow({"/bin/sh", "-c", "sleep 30 & wait"});
  int pumps = 0;
  EXPECT_EQ(slow.Wait(20, [&] { ++pumps; }, 60000, [&] { return pumps >= 3; }), process::ProgramRun::kStopped);
  EXPECT_TRUE(process::GroupRuns(slow.Pid()));
  slow.End(1000);
  EXPECT_FALSE(process::GroupRuns(slow.Pid()));
  EXPECT_THROW(process::ProgramRun({"/no/such/program"}), std::system_error);
}

// However long a line of error output is, whether or not it ends with a line break, the last lines are
// kept, each cut at the line's bytes between two characters with "...", control characters made blanks.
TEST(Process, ErrorOutputKeepsItsLastLinesCutHoweverLong) {
  const std::string euro = "\xe2\x82\xac";  // three bytes
  struct Case {
    const char* what;
    std::string script;  // writes to its error output
    std::vector<std::string> kept;
  };
  const std::string x300(300, 'x'), ab298 = "ab" + std::string(296, 'y');
  const std::vector<Case> cases{
      {"an unterminated line of 20,000 bytes", "head -c 20000 /dev/zero | tr '\\0' x >&2", {x300 + "..."}},
      {"a line of 9,000 bytes, then a last line",
       "head -c 9000 /dev/zero | tr '\\0' x >&2; printf '\\nlast line\\n' >&2", {x300 + "...", "last line"}},
      {"a cut that would split a character",
       "printf '%s' '" + std::string(299, 'y') + "' >&2; i=0; while [ $i -lt 50 ]; do printf '" + euro +
           "' >&2; i=$((i+1)); done",
       {std::string(299, 'y') + "..."}},
      {"exactly the line's bytes, with blanks after them", "printf '%s      \\n' '" + x300 + "' >&2", {x300}},
      {"tabs and other control characters",
       "printf 'a\\tb\\033[1mc\\r\\n\\n   \\n' >&2", {"a b [1mc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    process::ProgramRun run({"/bin/sh", "-c", c.script + "; exit 1"});
    EXPECT_EQ(run.Wait(20, nullptr, 60000, nullptr), 1);
    EXPECT_EQ(run.ErrorTail(10), c.kept);
  }
  // Only the last ten are kept, of lines of every length.
  process::ProgramRun many({"/bin/sh", "-c",
                            "i=0; while [ $i -lt 30 ]; do head -c $((i * 997)) /dev/zero | tr '\\0' z >&2; "
                            "echo \" $i\" >&2; i=$((i+1)); done; printf 'end' >&2"});
  EXPECT_EQ(many.Wait(20, nullptr, 60000, nullptr), 0);
  const auto tail = many.ErrorTail(10);
  ASSERT_EQ(tail.size(), 10u);
  EXPECT_EQ(tail.front(), std::string(300, 'z') + "...");
  EXPECT_EQ(tail.back(), "end");
  EXPECT_EQ(many.ErrorTail(2).front(), std::string(300, 'z') + "...");
}

// The holder of a lock answers requests of the same user sent to its lock file; without a holder there
// is no answer.
TEST(Process, TheHolderOfALockAnswersRequests) {
  const std::string path = process::TempFolder() + "lock-requests-" + std::to_string(::getpid());
  auto lock = process::InstanceLock::Acquire(path);
  ASSERT_TRUE(lock);
  EXPECT_EQ(process::LockRequests::Ask(path, "anyone?", 200), std::nullopt) << "nobody listens yet";
  {
    process::LockRequests requests(path);
    // The request is sent from another process, as a second copy of a program sends it.
    pid_t asker = ::fork();
    if (asker == 0) {
      const auto answer = process::LockRequests::Ask(path, "follow unix:path=/x", 60000);
      ::_exit(answer == std::optional<std::string>("following unix:path=/x") ? 0 : 1);
    }
    pollfd p{requests.Descriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 60000), 1);
    requests.AnswerOne([](const std::string& request) { return "following " + request.substr(7); });
    int status = 0;
    ::waitpid(asker, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The holder's lock file replaced by another (kept aside meanwhile, so that the new one cannot get
    // its inode): requests to the new one are no longer this holder's.
    const std::string aside = path + ".aside";
    fs::rename(path, aside);
    std::ofstream(path).close();
    asker = ::fork();
    if (asker == 0) ::_exit(process::LockRequests::Ask(path, "follow x", 1000) ? 1 : 0);
    if (::poll(&p, 1, 1500) == 1) requests.AnswerOne([](const std::string&) { return std::string("yes"); });
    ::waitpid(asker, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "answered for a lock file it no longer holds";
    fs::rename(aside, path);
  }
  EXPECT_EQ(process::LockRequests::Ask(path, "anyone?", 200), std::nullopt);
  fs::remove(path);
  fs::remove_all(path + ".requests");
}

namespace {

// A listening socket at a Unix address (a path, or an abstract name after a leading zero) that never takes
// a connection, its queue filled, as a hung or hostile listener leaves it.
class DeafListener {
 public:
  explicit DeafListener(const std::string& address) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, address.data(), address.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&a), length) == 0 && ::listen(fd_, 0) == 0;
    for (int i = 0; bound_ && i < 16; ++i) {
      const int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (::connect(c, reinterpret_cast<const sockaddr*>(&a), length) != 0) {
        ::close(c);
        break;
      }
      queued_.push_back(c);
    }
  }
  ~DeafListener() {
    for (int c : queued_) ::close(c);
    ::close(fd_);
  }
  bool Bound() const { return bound_; }

 private:
  int fd_ = -1;
  bool bound_ = false;
  std::vector<int> queued_;
};

std::string LockName(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return "lock-" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino);
}

// Answers one request from another process (a minute at most); answers whether it came whole.
bool AnsweredFromAnotherProcess(process::LockRequests& requests, const std::string& path) {
  const pid_t asker = ::fork();
  if (asker == 0) ::_exit(process::LockRequests::Ask(path, "ping", 60000) == std::optional<std::string>("pong") ? 0 : 1);
  pollfd p{requests.Descriptor(), POLLIN, 0};
  if (::poll(&p, 1, 60000) == 1) requests.AnswerOne([](const std::string&) { return std::string("pong"); });
  int status = 0;
  ::waitpid(asker, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// No other account can keep the holder of a user's lock from its requests: the name a socket in the
// machine-wide abstract namespace had, bound first by someone else, no longer matters; the socket lies
// in a folder of the user's alone, where a socket left by an ended holder is replaced; a listener that
// never takes the connection keeps an asker no longer than its time limit; and a folder of another user,
// or one others may enter, is not used.
TEST(Process, NoOtherAccountCanKeepTheHolderOfALockFromItsRequests) {
  const std::string path = process::TempFolder() + "lock-foreign-" + std::to_string(::getpid());
  const std::string folder = path + ".requests";
  fs::remove_all(folder);
  auto lock = process::InstanceLock::Acquire(path);
  ASSERT_TRUE(lock);
  const std::string name = LockName(path);

  // The old name taken by a listener that never answers, and a socket left at the new one by a holder
  // that was killed.
  DeafListener squatter(std::string(1, '\0') + "talvex-" + name);
  ASSERT_TRUE(squatter.Bound());
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  { DeafListener killed(folder + "/" + name); }
  ASSERT_TRUE(fs::is_socket(folder + "/" + name));
  auto started = std::chrono::steady_clock::now();
  // Asked with a limit far beyond the bound below: a wait for the dead socket would run into it, an answer at
  // once never does, however loaded the machine.
  EXPECT_EQ(process::LockRequests::Ask(path, "anyone?", 120000), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60)) << "a socket nobody listens at is no wait";
  {
    process::LockRequests requests(path);
    EXPECT_TRUE(AnsweredFromAnotherProcess(requests, path));
  }
  EXPECT_FALSE(fs::exists(folder + "/" + name)) << "the socket goes with its holder";

  // A listener under the name that never takes the connection: the asker gives up at its time limit.
  {
    DeafListener hung(folder + "/" + name);
    ASSERT_TRUE(hung.Bound());
    started = std::chrono::steady_clock::now();
    EXPECT_EQ(process::LockRequests::Ask(path, "anyone?", 300), std::nullopt);
    // It gives up rather than waiting for good: the bound only tells the two apart.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  }
  fs::remove(folder + "/" + name);

  // A folder others may enter is narrowed by the holder and not trusted by an asker meanwhile.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  {
    DeafListener listener(folder + "/" + name);
    EXPECT_EQ(process::LockRequests::Ask(path, "anyone?", 300), std::nullopt);
  }
  {
    process::LockRequests requests(path);
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::mask, fs::perms::owner_all);
    EXPECT_TRUE(AnsweredFromAnotherProcess(requests, path));
  }
  // A file or a link left under the folder's name (by an older program, a restore) is the holder's to
  // replace: it would otherwise keep every next session from the holder.
  for (const char* left : {"file", "link"}) {
    SCOPED_TRACE(left);
    fs::remove_all(folder);
    if (std::string(left) == "file") std::ofstream(folder) << "left";
    else fs::create_directory_symlink(process::TempFolder(), folder);
    EXPECT_EQ(process::LockRequests::Ask(path, "anyone?", 300), std::nullopt);
    process::LockRequests requests(path);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
    EXPECT_TRUE(AnsweredFromAnotherProcess(requests, path));
  }
  // A folder of another user (one made in a folder others may write to) is used by neither side.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(folder.c_str(), 4321, 4321), 0);
    EXPECT_THROW(process::LockRequests{path}, std::system_error);
    EXPECT_EQ(process::LockRequests::Ask(path, "anyone?", 300), std::nullopt);
  }
  fs::remove_all(folder);
  fs::remove(path);
}

TEST(Process, LeftoverRunsAreEndedOnlyWhenTheyAreStillTheOnesStarted) {
  const std::string path = process::TempFolder() + "runs-test-" + std::to_string(::getpid());
  const pid_t group = process::StartGroup({"/bin/sh", "-c", "sleep 30 & wait"});
  {
    process::RunRecord record(path);
    record.Started(group);  // the scheduler is killed here: the record stays
  }
  const std::string line = [&] {
    std::ifstream in(path);
    std::string l;
    std::getline(in, l);
    return l;
  }();
  std::istringstream fields(line);
  long long id = 0;
  unsigned long long start = 0;
  std::string boot;
  ASSERT_TRUE(fields >> id >> start >> boot) << line;
  ASSERT_EQ(id, group);
  // The id names a group of another start (the system gave it out again), or the record is of another
  // boot: nothing is touched.
  for (const std::string& other : {std::to_string(group) + " " + std::to_string(start + 1) + " " + boot,
                                   std::to_string(group) + " " + std::to_string(start) + " another-boot"}) {
    std::ofstream(path) << other << "\n";
    EXPECT_EQ(process::RunRecord(path).EndLeftovers(), 0) << other;
    EXPECT_TRUE(process::GroupRuns(group)) << other;
    EXPECT_FALSE(fs::exists(path));
  }
  // A record that others could have written, or a link to one, may name any group of this user: it is
  // not acted on.
  const std::string real = path + "-real";
  std::ofstream(real) << line << "\n";
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write);
  fs::copy_file(real, path);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write);
  EXPECT_EQ(process::RunRecord(path).EndLeftovers(), 0);
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(real, path);
  EXPECT_EQ(process::RunRecord(path).EndLeftovers(), 0);
  EXPECT_TRUE(process::GroupRuns(group));
  fs::remove(real);
  // The group as it was started: it ends with everything in it.
  std::ofstream(path) << line << "\n";
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(process::RunRecord(path).EndLeftovers(200), 1);
  EXPECT_FALSE(process::GroupRuns(group));
  int status = 0;
  ASSERT_EQ(::waitpid(group, &status, 0), group);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(fs::exists(path));
  // A second name of another file under the record's name is not written into.
  std::ofstream(real) << "another file\n";
  fs::create_hard_link(real, path);
  {
    process::RunRecord record(path);
    const pid_t quick = process::StartGroup({"/bin/sh", "-c", "exit 0"});
    EXPECT_THROW(record.Started(quick), std::system_error);
    process::WaitWithPump(quick, 10, nullptr);
  }
  std::ifstream again(real);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "another file\n");
  fs::remove(real);
  fs::remove(path);
  // A run seen to end leaves no record.
  {
    process::RunRecord record(path);
    const pid_t quick = process::StartGroup({"/bin/sh", "-c", "sleep 1"});
    record.Started(quick);
    EXPECT_GT(fs::file_size(path), 0u);
    record.Ended(quick);
    process::WaitWithPump(quick, 10, nullptr);
    EXPECT_EQ(fs::file_size(path), 0u);
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(Process, ALockFileThatIsNotAPlainFileIsRefusedWithoutWaiting) {
  // A pipe left where the lock goes, not writable by this user: opening it to read must not wait for a writer.
  const std::string path = process::TempFolder() + "lock-fifo-" + std::to_string(::getpid());
  ASSERT_EQ(::mkfifo(path.c_str(), 0444), 0);
  EXPECT_THROW(process::InstanceLock::Acquire(path), std::system_error);
  fs::remove(path);
  // A link where the lock goes is not followed: no file is made where it points.
  const std::string target = path + ".elsewhere";
  fs::create_symlink(target, path);
  EXPECT_THROW(process::InstanceLock::Acquire(path), std::system_error);
  EXPECT_FALSE(fs::exists(target));
  fs::remove(path);
}

TEST(Process, ExecutableProgramsAreThoseTheUserMayRunAsTheyAre) {
  const fs::path dir = fs::path(process::TempFolder()) / ("exec-test-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto make = [&](const char* name, const std::string& text, fs::perms perms) {
    std::ofstream(dir / name) << text;
    fs::permissions(dir / name, perms);
    return (dir / name).string();
  };
  const fs::perms rwx = fs::perms::owner_all, rw = fs::perms::owner_read | fs::perms::owner_write;
  EXPECT_TRUE(process::IsExecutableProgram("/bin/sh"));
  EXPECT_TRUE(process::IsExecutableProgram(make("script", "#!/bin/sh\n", rwx)));
  EXPECT_FALSE(process::IsExecutableProgram(make("unmarked", "#!/bin/sh\n", rw)));
  EXPECT_FALSE(process::IsExecutableProgram(make("text", "hello\n", rwx)));
  EXPECT_FALSE(process::IsExecutableProgram(make("empty", "", rwx)));
  EXPECT_FALSE(process::IsExecutableProgram(dir.string()));
  EXPECT_FALSE(process::IsExecutableProgram((dir / "missing").string()));
  fs::remove_all(dir);
}

// A value set for the programs to come (the session bus followed after a hand-over) reaches each program
// started from then on, whichever way it is started, while this process's own environment, which other
// threads may be reading, stays as it is.
TEST(Process, ProgramsGetTheValuesSetForThemWithoutAChangeOfThisProcesssEnvironment) {
  ::setenv("SUITE_TEST_BUS", "unix:path=/dead", 1);
  ::setenv("SUITE_TEST_KEPT", "kept", 1);
  process::SetChildEnvironment("SUITE_TEST_BUS", "unix:path=/live");
  process::SetChildEnvironment("SUITE_TEST_NEW", "new");
  const std::string script = "echo \"$SUITE_TEST_BUS|$SUITE_TEST_KEPT|$SUITE_TEST_NEW\" >&2; exit 3";
  process::ProgramRun run({"/bin/sh", "-c", script});
  EXPECT_EQ(run.Wait(20, nullptr, 60000, nullptr), 3);
  EXPECT_EQ(run.ErrorTail(1), std::vector<std::string>{"unix:path=/live|kept|new"});
  const std::string out = process::TempFolder() + "child-env-" + std::to_string(::getpid());
  EXPECT_EQ(process::WaitWithPump(process::StartShell("printf %s \"$SUITE_TEST_BUS\" >'" + out + "'"), 10, nullptr), 0);
  std::ifstream in(out);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "unix:path=/live");
  fs::remove(out);
  EXPECT_STREQ(std::getenv("SUITE_TEST_BUS"), "unix:path=/dead");
  EXPECT_EQ(std::getenv("SUITE_TEST_NEW"), nullptr);
}

// A program reads its environment with getenv, which takes the first entry of a name where the shell
// takes the last: a value set for the programs stands in the place of this process's own, in one entry,
// for a real program started either way.
TEST(Process, AProgramReadingItsEnvironmentWithGetenvSeesTheValueSetForIt) {
  ::setenv("SUITE_TEST_PROBED", "this process's own", 1);
  process::SetChildEnvironment("SUITE_TEST_PROBED", "set for its programs");
  const std::vector<std::string> probe{ENV_PROBE, "SUITE_TEST_PROBED", "HOME"};
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "(none)";
  const std::vector<std::string> expected{"SUITE_TEST_PROBED=set for its programs (1)", "HOME=" + home + " (1)"};
  process::ProgramRun run(probe);
  EXPECT_EQ(run.Wait(20, nullptr, 60000, nullptr), 3);
  EXPECT_EQ(run.ErrorTail(2), expected);
  const std::string out = process::TempFolder() + "child-env-probe-" + std::to_string(::getpid());
  EXPECT_EQ(process::WaitWithPump(process::StartShell("'" + probe[0] + "' SUITE_TEST_PROBED HOME 2>'" + out + "'"), 10,
                                  nullptr),
            3);
  std::ifstream in(out);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected[0] + "\n" + expected[1] + "\n");
  fs::remove(out);
  EXPECT_STREQ(std::getenv("SUITE_TEST_PROBED"), "this process's own");
}

// The one-copy lock of a program started without HOME (a service started with an empty environment)
// lies in the user's home from the password database, not in the shared temporary folder.
TEST(Process, TheUsersLockLiesInTheirHomeAlsoWithoutHOME) {
  const char* home = std::getenv("HOME");
  const std::string saved = home ? home : "";
  ::unsetenv("HOME");
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(process::InstanceLock::DefaultPath("taskhost"), std::string(entry->pw_dir) + "/.taskhost.lock");
  if (home) ::setenv("HOME", saved.c_str(), 1);
}
