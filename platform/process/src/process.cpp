// POSIX implementations of the process services.
#include "process/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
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

std::optional<InstanceLock> InstanceLock::Acquire(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open the lock file " + path);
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
pid_t Spawn(const std::vector<std::string>& argv, const std::string& folder, bool ownGroup = false) {
  if (argv.empty()) throw std::system_error(EINVAL, std::generic_category(), "no program to start");
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int errPipe[2];
  if (::pipe2(errPipe, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    ::close(errPipe[0]);
    ::close(errPipe[1]);
    throw std::system_error(e, std::generic_category(), "cannot start " + argv[0]);
  }
  if (pid == 0) {
    // The child starts as any program expects to: no signal blocked and none ignored, whatever the
    // parent (which takes its ending signals itself) has set. Handlers go by themselves at exec.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig)
      if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Only the standard descriptors go to the child (and the error pipe, closed by exec).
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != errPipe[1]) ::close(fd);
    if (ownGroup) ::setpgid(0, 0);
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
      int e = errno;
      (void)!::write(errPipe[1], &e, sizeof e);
      ::_exit(127);
    }
    ::execvp(args[0], args.data());
    int e = errno;
    (void)!::write(errPipe[1], &e, sizeof e);
    ::_exit(127);
  }
  // Set from both sides, so the group exists whichever of the two runs first.
  if (ownGroup) ::setpgid(pid, pid);
  ::close(errPipe[1]);
  int childErr = 0;
  ssize_t n = ::read(errPipe[0], &childErr, sizeof childErr);
  ::close(errPipe[0]);
  if (n == sizeof childErr) {
    ::waitpid(pid, nullptr, 0);
    throw std::system_error(childErr, std::generic_category(), "cannot start " + argv[0]);
  }
  return pid;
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
  while (true) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (WIFEXITED(status)) return done(WEXITSTATUS(status));
      if (WIFSIGNALED(status)) return done(128 + WTERMSIG(status));
      continue;
    }
    if (r < 0 && errno != EINTR) return done(-1);
    if (pump) pump();
    int step = stepMs > 0 ? stepMs : 1;
    if (timeoutMs >= 0) {
      auto left = std::chrono::milliseconds(timeoutMs) -
                  std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      if (left.count() <= 0) return done(-1);
      step = static_cast<int>(std::min<long long>(step, left.count()));
    }
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      ::poll(&p, 1, step);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(step, 5)));
    }
  }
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
