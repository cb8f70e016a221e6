// POSIX implementations of the process services.
#include "process/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>

#include "files/files.h"
#include "utf8/characters.h"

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
  // open until someone writes to it. Anything but a plain file is refused, and a link is not followed: the
  // lock would otherwise make a file wherever a link another user planted points.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, mode);
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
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
  // In the user's home also when HOME is not set: a lock file in the shared temporary folder could be made
  // first by another user, who would then hold this user's one copy.
  return (files::userHomeDirectory() / ("." + program + ".lock")).string();
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

// ---- requests to the holder of a lock ----

namespace {

// The socket's name: the lock file's device and inode, so that every process that finds the same file
// reaches the same holder, and a lock file made anew under the same path is not answered by the holder
// of the one before. Empty when there is no such file.
std::string RequestName(const std::string& lockPath) {
  struct stat st {};
  if (::stat(lockPath.c_str(), &st) != 0) return {};
  return "lock-" + std::to_string(static_cast<unsigned long long>(st.st_dev)) + "-" +
         std::to_string(static_cast<unsigned long long>(st.st_ino));
}

// The socket lies in a folder beside the lock file that only its user may enter. A name in the abstract
// namespace (or in a folder others may write) could be bound first, or reached, by any account on the
// machine, and so keep the user from their own program.
std::string RequestFolder(const std::string& lockPath) { return lockPath + ".requests"; }

// Opens the folder, made first when `make` (the holder's side), when it is a folder of this user that
// nobody else may enter; a folder of the user with wider rights is narrowed by the holder and refused by
// the asker. Anything else the holder finds under the name (a file, a link) was left there and goes: the
// holder of the lock owns the name. Throws std::system_error saying why it is not used.
int OpenRequestFolder(const std::string& folder, bool make) {
  // What was left goes through the file services' walk: never through a link put in place of a folder on the
  // way, and only the entry that walk reached.
  const auto removeLeft = [&] {
    std::error_code ec;
    if (files::removeFile(folder, ec, files::Removes::Entry)) return true;
    errno = ec ? ec.value() : ENOENT;
    return false;
  };
  if (make && ::mkdir(folder.c_str(), 0700) != 0) {
    struct stat found {};
    if (errno != EEXIST || (::lstat(folder.c_str(), &found) == 0 && !S_ISDIR(found.st_mode) &&
                            (!removeLeft() || ::mkdir(folder.c_str(), 0700) != 0)))
      throw std::system_error(errno, std::generic_category(), "cannot make the folder " + folder);
  }
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open the folder " + folder);
  struct stat st {};
  const auto refuse = [&](int error, const std::string& why) {
    ::close(fd);
    throw std::system_error(error, std::generic_category(), "the folder " + folder + " " + why);
  };
  if (::fstat(fd, &st) != 0) refuse(errno, "cannot be read");
  if (st.st_uid != ::getuid()) refuse(EPERM, "belongs to another user (" + std::to_string(st.st_uid) + ")");
  if ((st.st_mode & 077) != 0 && !(make && ::fchmod(fd, 0700) == 0))
    refuse(EPERM, "may be entered by other users");
  return fd;
}

// The socket's address through the opened folder, so that it is the folder checked (not whatever the path
// names a moment later), and the address is short however long the path to the folder is.
socklen_t RequestAddress(int folder, const std::string& name, sockaddr_un* a) {
  *a = {};
  a->sun_family = AF_UNIX;
  const int n = std::snprintf(a->sun_path, sizeof a->sun_path, "/proc/self/fd/%d/%s", folder, name.c_str());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + static_cast<std::size_t>(n) + 1);
}

bool PeerIsThisUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  return left > 0 ? static_cast<int>(std::min<long long>(left, INT_MAX)) : 0;
}

// Reads one line (without its line break) within the time given; nothing when it does not come whole.
constexpr std::size_t kMaxRequest = 4096;
std::optional<std::string> ReadLine(int fd, Clock::time_point until) {
  std::string text;
  while (text.size() < kMaxRequest) {
    const int left = MillisecondsLeft(until);
    if (left <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return std::nullopt;
    text.append(buf, static_cast<std::size_t>(n));
    if (const auto end = text.find('\n'); end != std::string::npos) return text.substr(0, end);
  }
  return std::nullopt;
}

bool WriteLine(int fd, const std::string& text, Clock::time_point until) {
  const std::string line = text + "\n";
  for (std::size_t done = 0; done < line.size();) {
    const ssize_t w = ::send(fd, line.data() + done, line.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      if (MillisecondsLeft(until) <= 0 || ::poll(&p, 1, MillisecondsLeft(until)) <= 0) return false;
      continue;
    }
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

// Connects within the time given: a holder that does not take the connection (it hangs, or its queue is
// full) keeps the asker no longer than that.
bool ConnectBefore(int fd, const sockaddr_un& a, socklen_t length, Clock::time_point until) {
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), length) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {
      // A full queue of a Unix socket says so at once instead of waiting: asked again shortly.
      if (MillisecondsLeft(until) <= 0) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, MillisecondsLeft(until))));
      continue;
    }
    if (errno != EINPROGRESS) return false;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, MillisecondsLeft(until)) <= 0) return false;
    int error = 0;
    socklen_t size = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
}

}  // namespace

LockRequests::LockRequests(const std::string& lockPath) : path_(lockPath), name_(RequestName(lockPath)) {
  if (name_.empty()) throw std::system_error(errno, std::generic_category(), "cannot read the lock file " + lockPath);
  const std::string folder = RequestFolder(lockPath);
  folder_ = OpenRequestFolder(folder, true);
  const auto fail = [&](const std::string& what) {
    const int err = errno;
    if (fd_ >= 0) ::close(fd_);
    ::close(folder_);
    fd_ = folder_ = -1;
    throw std::system_error(err, std::generic_category(), what);
  };
  // Whatever lies under the name was left by a holder that has ended (the caller holds the lock now,
  // and nobody else can make anything in the folder): it goes.
  if (::unlinkat(folder_, name_.c_str(), 0) != 0 && errno != ENOENT) fail("cannot remove " + folder + "/" + name_);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) fail("socket");
  sockaddr_un address;
  const socklen_t length = RequestAddress(folder_, name_, &address);
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd_, 8) != 0)
    fail("cannot take requests for the lock " + lockPath + " at " + folder + "/" + name_);
  struct stat st {};
  if (::fstatat(folder_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) socket_ = st.st_ino;
}

LockRequests::~LockRequests() {
  if (fd_ >= 0) ::close(fd_);
  // The socket goes with its holder, unless a later holder has made its own under the name meanwhile.
  struct stat st {};
  if (folder_ >= 0 && ::fstatat(folder_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_ino == socket_)
    ::unlinkat(folder_, name_.c_str(), 0);
  if (folder_ >= 0) ::close(folder_);
}

void LockRequests::AnswerOne(const std::function<std::string(const std::string&)>& answer) {
  // A connection that brings no request (its asker gave up) does not use up the turn of the one behind it.
  for (bool answered = false; !answered;) {
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    // A file removed since (its folder with it) may have left its inode number to another lock file,
    // whose requests then come here: they are not this holder's to answer.
    if (PeerIsThisUser(c) && RequestName(path_) == name_)
      if (const auto request = ReadLine(c, Clock::now() + std::chrono::seconds(1))) {
        WriteLine(c, answer(*request), Clock::now() + std::chrono::seconds(1));
        answered = true;
      }
    ::close(c);
  }
}

std::optional<std::string> LockRequests::Ask(const std::string& lockPath, const std::string& request, int timeoutMs) {
  const auto until = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  const std::string name = RequestName(lockPath);
  if (name.empty()) return std::nullopt;
  int folder = -1;
  try {
    folder = OpenRequestFolder(RequestFolder(lockPath), false);
  } catch (const std::system_error&) {
    return std::nullopt;  // no holder ever listened, or the folder is not one this user can trust
  }
  std::optional<std::string> answer;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    sockaddr_un address;
    const socklen_t length = RequestAddress(folder, name, &address);
    if (ConnectBefore(fd, address, length, until) && PeerIsThisUser(fd) && WriteLine(fd, request, until))
      answer = ReadLine(fd, until);
    ::close(fd);
  }
  ::close(folder);
  return answer;
}

namespace {

std::mutex childEnvironmentMutex;
std::map<std::string, std::string>& ChildEnvironmentValues() {
  static std::map<std::string, std::string> values;
  return values;
}

}  // namespace

// This process's environment with the values set for its programs in place of its own.
std::vector<std::string> ChildEnvironment() {
  std::lock_guard lock(childEnvironmentMutex);
  const auto& values = ChildEnvironmentValues();
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const auto equals = entry.find('=');
    if (equals != std::string_view::npos && values.count(std::string(entry.substr(0, equals)))) continue;
    entries.emplace_back(entry);
  }
  for (const auto& [name, value] : values) entries.push_back(name + "=" + value);
  return entries;
}

void SetChildEnvironment(const std::string& name, const std::string& value) {
  std::lock_guard lock(childEnvironmentMutex);
  ChildEnvironmentValues()[name] = value;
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

  std::vector<std::string> environment = ChildEnvironment();
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int e = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data());
  if (e != 0) throw std::system_error(e, std::generic_category(), "cannot start " + argv[0]);
  return pid;
}

EventWait& InstalledEventWait() {
  static EventWait wait;
  return wait;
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
    if (pidfd < 0) step = std::min(step, 5);
    const EventWait& loop = InstalledEventWait();
    if (pump && loop) {
      // The loop's own events are handled as they come; the step only bounds how long a stop or a
      // time-out may go unnoticed when nothing happens at all.
      std::vector<int> descriptors;
      for (nfds_t i = 0; i < n; ++i) descriptors.push_back(fds[i].fd);
      loop(descriptors, step);
      ::poll(fds, n, 0);
    } else {
      ::poll(fds, n, step);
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

void SetEventWait(EventWait wait) { InstalledEventWait() = std::move(wait); }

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

ProgramRun::ProgramRun(const std::vector<std::string>& argv, const std::string& folder, ErrorTailShape shape)
    : shape_(shape) {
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

namespace {
// A UTF-8 character takes at most four bytes: a line keeps that many beyond its cut, so that the cut can
// step back to where a character begins.
constexpr std::size_t kCharacterBytes = 4;

bool Blank(char c) { return c == ' '; }
}  // namespace

// The line as it is kept: trailing blanks dropped; one longer than the shape's bytes (or with more than
// blanks after the bytes seen) cut there, before the character the cut would split, with "...".
std::string ProgramRun::Finished(const std::string& line, bool longer) const {
  std::string kept = line;
  while (!kept.empty() && Blank(kept.back())) kept.pop_back();
  if (!longer && kept.size() <= shape_.lineBytes) return kept;
  kept.resize(utf8::CutBefore(kept, shape_.lineBytes));
  while (!kept.empty() && Blank(kept.back())) kept.pop_back();
  return kept + "...";
}

// Lines are cut as they arrive, so a line of any length costs at most a few hundred bytes and the last
// lines are kept whatever came before them.
void ProgramRun::Take(const char* bytes, std::size_t n) {
  const std::size_t room = shape_.lineBytes + kCharacterBytes;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = bytes[i];
    if (c == '\n') {
      std::string done = Finished(line_, lineLonger_);
      if (!done.empty()) {
        lines_.push_back(std::move(done));
        while (lines_.size() > shape_.lines) lines_.pop_front();
      }
      line_.clear();
      lineLonger_ = false;
      continue;
    }
    // Control characters (the tab, a carriage return, an escape) would move what a reader sees.
    const char shown = (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? ' ' : c;
    if (line_.size() < room)
      line_ += shown;
    else if (!Blank(shown))
      lineLonger_ = true;
  }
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
      Take(buf, static_cast<std::size_t>(n));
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
  std::vector<std::string> lines(lines_.begin(), lines_.end());
  // The output may end without a line break: its last line counts as well.
  if (std::string last = Finished(line_, lineLonger_); !last.empty()) {
    lines.push_back(std::move(last));
    if (lines.size() > shape_.lines) lines.erase(lines.begin());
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
  std::error_code ignored;
  if (fd_ >= 0 && lines_.empty()) files::removeFile(path_, ignored, files::Removes::Entry);
}

void RunRecord::Write() {
  // Rewritten in place, one write and a cut, as each run starts and ends: a scheduler killed in between
  // leaves at most a line cut short or one of a run that has ended, and EndLeftovers ends only groups
  // that are still the ones started.
  if (fd_ < 0) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot write " + path_);
    // The database's folder may be shared: a file another account left under the name, or a second name
    // of another file, is not written into.
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
      ::close(fd_);
      fd_ = -1;
      throw std::system_error(EPERM, std::generic_category(),
                              "cannot write " + path_ + ": it is not a plain file of this user with no other name");
    }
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
  std::error_code ignored;
  files::removeFile(path_, ignored, files::Removes::Entry);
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
