// Processes, waits, the command interpreter, temporary files, the one-copy-per-user lock and
// the shell's "open" as the scheduler programs use them.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace process {

// The temporary folder ($TMPDIR, else /tmp), always ending in '/'.
std::string TempFolder();
// A new, empty, uniquely named file "<prefix, at most 3 characters><6 unique characters>.tmp" in
// the folder; throws std::system_error when it cannot be made.
std::string UniqueTempFile(const std::string& folder, const std::string& prefix);
std::string ProgramFolder();
std::string CurrentFolder();

// One running copy per user: an exclusive advisory lock (flock) held on a file for as long as
// the object lives; the kernel releases it when the process ends, however it ends.
class InstanceLock {
 public:
  // Empty when another process holds the lock; throws std::system_error when the lock file
  // cannot be opened.
  static std::optional<InstanceLock> Acquire(const std::string& path);
  // "$HOME/.<program>.lock"; without HOME "/tmp/.<program>-<uid>.lock".
  static std::string DefaultPath(const std::string& program);
  InstanceLock(InstanceLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  InstanceLock& operator=(InstanceLock&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~InstanceLock();

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_;
};

// Starts "/bin/sh -c command" (the command interpreter) or a program with its arguments; the child
// inherits no descriptor beyond 0, 1 and 2. Throws std::system_error when the process cannot start.
pid_t StartShell(const std::string& command, const std::string& folder = "");
pid_t Start(const std::vector<std::string>& argv, const std::string& folder = "");
// As Start, with the child leading a process group of its own, so that it and everything it starts
// can be ended together (EndGroup).
pid_t StartGroup(const std::vector<std::string>& argv, const std::string& folder = "");
// Ends the process group led by pid: SIGTERM, then SIGKILL when it has not ended within graceMs; reaps
// the leader.
void EndGroup(pid_t pid, int graceMs = 2000);
// Waits for the child, running pump every stepMs. Returns the exit code, 128 + the signal number
// for a child ended by a signal, or -1 when timeoutMs (>= 0) passed first (the child is left running).
int WaitWithPump(pid_t pid, int stepMs, const std::function<void()>& pump, int timeoutMs = -1);

// Opens a document with its default program. Results follow the shell: above 32 is success;
// 2 the file is missing, 31 nothing is associated with it. An installed handler (the job-type
// registry of the program) is asked first; it answers 0 when it does not know the file.
using OpenHandler = std::function<int(const std::string& path)>;
void SetOpenHandler(OpenHandler handler);
int ShellOpen(const std::string& path);

}  // namespace process
