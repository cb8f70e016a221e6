// POSIX implementations of the process services.
#include "process/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

namespace process {

std::string TempFolder() {
  const char* t = std::getenv("TMPDIR");
  std::string dir = (t && *t) ? t : "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::string UniqueTempFile(const std::string& folder, const std::string& prefix) {
  std::string dir = folder.empty() ? TempFolder() : folder;
  if (dir.back() != '/') dir += '/';
  std::string tmpl = dir + prefix.substr(0, 3) + "XXXXXX.tmp";
  int fd = ::mkstemps(tmpl.data(), 4);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot create a temporary file in " + dir);
  ::close(fd);
  return tmpl;
}

std::string ProgramFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? CurrentFolder() : exe.parent_path().string();
}

std::string CurrentFolder() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string(".") : p.string();
}

std::optional<InstanceLock> InstanceLock::Acquire(const std::string& path, mode_t mode) {
  // Never waits on the open: a pipe left at the path (by a crash or another user) would hold a read-only
  // open until someone writes to it. Anything but a plain file is refused.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, mode);
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open the lock file " + path);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw std::system_error(EINVAL, std::generic_category(), "the lock file " + path + " is not a plain file");
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return std::nullopt;
    throw std::system_error(err, std::generic_category(), "cannot lock " + path);
  }
  return InstanceLock(fd);
}

std::string InstanceLock::DefaultPath(const std::string& program) {
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/." + program + ".lock";
  // Without a home the shared temporary folder holds one lock file per user.
  return "/tmp/." + program + "-" + std::to_string(::getuid()) + ".lock";
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// Starts the program the way every program of the suite is started: posix_spawn (no copy of this
// process's memory, which the windows and the sanitizers make large), no descriptor beyond 0, 1 and 2
// (closed by the kernel at once, not one call each), no signal blocked, and only the signals this
// process ignores put back to their default (handlers go by themselves at exec). errorOutput, when
// given, becomes the child's error output.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& folder, bool ownGroup = false,
            int errorOutput = -1) {
  if (argv.empty()) throw std::system_error(EINVAL, std::generic_category(), "no program to start");
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  ::posix_spawnattr_init(&attr);
  ::posix_spawn_file_actions_init(&actions);
  struct Release {
    posix_spawnattr_t& a;
    posix_spawn_file_actions_t& f;
    ~Release() {
      ::posix_spawnattr_destroy(&a);
      ::posix_spawn_file_actions_destroy(&f);
    }
  } release{attr, actions};

  sigset_t none, ignored;
  sigemptyset(&none);
  sigemptyset(&ignored);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN)
      sigaddset(&ignored, sig);
  }
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setsigdefault(&attr, &ignored);
  if (ownGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    ::posix_spawnattr_setpgroup(&attr, 0);
  }
  ::posix_spawnattr_setflags(&attr, flags);
  if (!folder.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  if (errorOutput >= 0) ::posix_spawn_file_actions_adddup2(&actions, errorOutput, 2);
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  pid_t pid = -1;
  const int e = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  if (e != 0) throw std::system_error(e, std::generic_category(), "cannot start " + argv[0]);
  return pid;
}

// Waits for the child as WaitWithPump does; `stop` is asked after each pump, and `drain` reads what
// dataFd has whenever it is readable (answering false once the other end is closed).
int WaitLoop(pid_t pid, int stepMs, const std::function<void()>& pump, int timeoutMs,
             const std::function<bool()>& stop, int dataFd, const std::function<bool()>& drain) {
  auto start = std::chrono::steady_clock::now();
  // A descriptor that becomes readable when the child ends, so each step returns as soon as it has
  // ended instead of sleeping out the whole step (kernels without it: short sleeps).
#ifdef SYS_pidfd_open
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  const int pidfd = -1;
#endif
  auto done = [&](int code) {
    if (pidfd >= 0) ::close(pidfd);
    return code;
  };
  bool dataOpen = dataFd >= 0;
  while (true) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (dataOpen) drain();
      if (WIFEXITED(status)) return done(WEXITSTATUS(status));
      if (WIFSIGNALED(status)) return done(128 + WTERMSIG(status));
      continue;
    }
    if (r < 0 && errno != EINTR) return done(-1);
    if (pump) pump();
    if (stop && stop()) return done(ProgramRun::kStopped);
    int step = stepMs > 0 ? stepMs : 1;
    if (timeoutMs >= 0) {
      auto left = std::chrono::milliseconds(timeoutMs) -
                  std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      if (left.count() <= 0) return done(-1);
      step = static_cast<int>(std::min<long long>(step, left.count()));
    }
    pollfd fds[2];
    nfds_t n = 0;
    if (pidfd >= 0) fds[n++] = {pidfd, POLLIN, 0};
    const nfds_t data = n;
    if (dataOpen) fds[n++] = {dataFd, POLLIN, 0};
    if (pidfd >= 0) {
      ::poll(fds, n, step);
    } else {
      ::poll(fds, n, std::min(step, 5));
    }
    if (dataOpen && (fds[data].revents & (POLLIN | POLLHUP | POLLERR))) dataOpen = drain();
  }
}

}  // namespace

pid_t StartShell(const std::string& command, const std::string& folder) {
  return Spawn({"/bin/sh", "-c", command}, folder);
}

pid_t Start(const std::vector<std::string>& argv, const std::string& folder) { return Spawn(argv, folder); }

pid_t StartGroup(const std::vector<std::string>& argv, const std::string& folder) { return Spawn(argv, folder, true); }

void EndGroup(pid_t pid, int graceMs) {
  if (pid <= 0) return;
  ::kill(-pid, SIGTERM);
  auto start = std::chrono::steady_clock::now();
  bool reaped = false;
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(graceMs)) {
    pid_t r = ::waitpid(pid, nullptr, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) {
      reaped = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Whatever of the group is still there (the leader, or children it left behind) ends now.
  ::kill(-pid, SIGKILL);
  if (!reaped) ::waitpid(pid, nullptr, 0);
}

int WaitWithPump(pid_t pid, int stepMs, const std::function<void()>& pump, int timeoutMs) {
  return WaitLoop(pid, stepMs, pump, timeoutMs, nullptr, -1, nullptr);
}

bool IsExecutableProgram(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (::access(path.c_str(), X_OK) != 0) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A program the user may run but not read is a binary: a script could not be read by its interpreter.
  if (fd < 0) return errno == EACCES;
  char head[4] = {};
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  return (n >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) || (n >= 2 && head[0] == '#' && head[1] == '!');
}

// ---- a program run with its error output ----

namespace {
// What is kept of a run's error output: enough for its last lines, however much it writes.
constexpr std::size_t kTailBytes = 8192;
}  // namespace

ProgramRun::ProgramRun(const std::vector<std::string>& argv, const std::string& folder) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  try {
    pid_ = Spawn(argv, folder, true, fds[1]);
  } catch (...) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw;
  }
  ::close(fds[1]);
  errors_ = fds[0];
  ::fcntl(errors_, F_SETFL, ::fcntl(errors_, F_GETFL) | O_NONBLOCK);
}

ProgramRun::~ProgramRun() {
  if (errors_ >= 0) ::close(errors_);
  if (!reaped_ && pid_ > 0) ::waitpid(pid_, nullptr, WNOHANG);
}

void ProgramRun::Drain() {
  if (errors_ < 0) return;
  char buf[4096];
  while (true) {
    const ssize_t n = ::read(errors_, buf, sizeof buf);
    if (n > 0) {
      // Passed on as it comes, so the scheduler's own error output still shows it.
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(2, buf + done, static_cast<size_t>(n - done));
        if (w <= 0) break;
        done += w;
      }
      tail_.append(buf, static_cast<size_t>(n));
      if (tail_.size() > 2 * kTailBytes) tail_.erase(0, tail_.size() - kTailBytes);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      // The last writer closed it: nothing more comes.
      ::close(errors_);
      errors_ = -1;
    }
    return;
  }
}

int ProgramRun::Wait(int stepMs, const std::function<void()>& pump, int timeoutMs, const std::function<bool()>& stop) {
  const int code = WaitLoop(pid_, stepMs, pump, timeoutMs, stop, errors_, [this] {
    Drain();
    return errors_ >= 0;
  });
  if (code >= 0) reaped_ = true;
  return code;
}

void ProgramRun::End(int graceMs) {
  if (reaped_) return;
  EndGroup(pid_, graceMs);
  reaped_ = true;
  Drain();
}

std::vector<std::string> ProgramRun::ErrorTail(std::size_t count) const {
  std::string text = tail_.size() > kTailBytes ? tail_.substr(tail_.size() - kTailBytes) : tail_;
  std::vector<std::string> lines;
  std::size_t from = 0;
  // A tail cut in the middle of a line starts at the next one.
  if (tail_.size() > kTailBytes) from = text.find('\n') == std::string::npos ? text.size() : text.find('\n') + 1;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    for (char& c : line)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) c = ' ';
    const auto last = line.find_last_not_of(" \t");
    if (last != std::string::npos) lines.push_back(line.substr(0, last + 1));
    from = end + 1;
  }
  if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
  return lines;
}

// ---- the record of runs not seen to end ----

namespace {

std::string BootId() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(in, id);
  return id;
}

struct ProcessStat {
  pid_t pid = 0;
  pid_t group = 0;
  char state = '?';
  unsigned long long start = 0;  // clock ticks after boot
  uid_t owner = 0;
};

std::optional<ProcessStat> ReadStat(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
  std::ifstream in(dir + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The command name may hold blanks and parentheses: the fields follow its last ')'.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  ProcessStat s;
  s.pid = pid;
  s.owner = st.st_uid;
  std::string skip;
  long long ppid = 0, group = 0;
  fields >> s.state >> ppid >> group;
  for (int i = 0; i < 16 && fields; ++i) fields >> skip;  // session ... itrealvalue
  fields >> s.start;
  if (!fields) return std::nullopt;
  s.group = static_cast<pid_t>(group);
  return s;
}

// The living processes of a group that belong to this user.
std::vector<ProcessStat> Members(pid_t group) {
  std::vector<ProcessStat> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto s = ReadStat(static_cast<pid_t>(std::stoll(name)));
    if (s && s->group == group && s->state != 'Z' && s->owner == ::getuid()) out.push_back(*s);
  }
  return out;
}

}  // namespace

bool GroupRuns(pid_t group) { return !Members(group).empty(); }

RunRecord::~RunRecord() {
  if (fd_ >= 0) ::close(fd_);
  if (fd_ >= 0 && lines_.empty()) ::unlink(path_.c_str());
}

void RunRecord::Write() {
  // Rewritten in place, one write and a cut, as each run starts and ends: a scheduler killed in between
  // leaves at most a line cut short or one of a run that has ended, and EndLeftovers ends only groups
  // that are still the ones started.
  if (fd_ < 0) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot write " + path_);
  }
  std::string text;
  for (const auto& l : lines_) text += l + "\n";
  if (::pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()) ||
      ::ftruncate(fd_, static_cast<off_t>(text.size())) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot write " + path_);
}

void RunRecord::Started(pid_t group) {
  const auto leader = ReadStat(group);
  if (!leader) return;  // already ended and reaped: nothing can be left of it
  static const std::string boot = BootId();
  lines_.push_back(std::to_string(group) + " " + std::to_string(leader->start) + " " + boot);
  Write();
}

void RunRecord::Ended(pid_t group) {
  const std::string key = std::to_string(group) + " ";
  const auto before = lines_.size();
  std::erase_if(lines_, [&](const std::string& l) { return l.rfind(key, 0) == 0; });
  if (lines_.size() != before) Write();
}

namespace {

// What a record holds when it is this user's own plain file, as its scheduler wrote it (private); empty
// otherwise. A record another user could have written may name groups of this user that it never started.
std::string ReadOwnRecord(const std::string& path) {
  // Far more than the runs one scheduler has going at once.
  constexpr off_t kMaxRecord = 1 << 20;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return {};
  std::string text;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0022) == 0 &&
      st.st_size <= kMaxRecord) {
    text.resize(static_cast<std::size_t>(st.st_size));
    const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  ::close(fd);
  return text;
}

}  // namespace

int RunRecord::EndLeftovers(int graceMs) {
  std::istringstream in(ReadOwnRecord(path_));
  std::vector<std::pair<pid_t, unsigned long long>> groups;
  const std::string boot = BootId();
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    long long group = 0;
    unsigned long long start = 0;
    std::string recordedBoot;
    // A line that is not whole, or of another boot (every process of it is gone), is passed over.
    if (!(fields >> group >> start >> recordedBoot) || group <= 1 || group > INT32_MAX || recordedBoot != boot) continue;
    groups.emplace_back(static_cast<pid_t>(group), start);
  }
  int ended = 0;
  for (const auto& [group, start] : groups) {
    const auto members = Members(group);
    // Every process of the run's group was started with or after its leader; a process that is older,
    // or a leader of another start, means the id now names someone else's group.
    const bool ours = !members.empty() && std::all_of(members.begin(), members.end(), [&, g = group, s = start](const ProcessStat& m) {
      return m.start >= s && (m.pid != g || m.start == s);
    });
    if (!ours) continue;
    ::kill(-group, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    while (GroupRuns(group) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(-group, SIGKILL);
    ++ended;
  }
  lines_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(path_.c_str());
  return ended;
}

namespace {
OpenHandler& Handler() {
  static OpenHandler h;
  return h;
}
}  // namespace

void SetOpenHandler(OpenHandler handler) { Handler() = std::move(handler); }

int ShellOpen(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 2;
  if (Handler())
    if (int r = Handler()(path); r != 0) return r;
  try {
    pid_t pid = Spawn({"xdg-open", path}, "");
    int code = WaitWithPump(pid, 50, nullptr, 10000);
    return code == 0 ? 33 : 31;
  } catch (const std::system_error&) {
    return 31;
  }
}

}  // namespace process
