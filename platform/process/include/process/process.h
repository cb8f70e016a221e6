// Processes, waits, the command interpreter, temporary files, the one-copy-per-user lock (and the
// requests other copies send its holder) and the shell's "open" as the scheduler programs use them.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <deque>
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

// One running copy: an exclusive advisory lock (flock) held on a file for as long as the object
// lives; the kernel releases it when the process ends, however it ends. It guards one copy per user
// (DefaultPath) and one scheduler per database (a lock file beside it).
class InstanceLock {
 public:
  // Empty when another process holds the lock; throws std::system_error when the lock file
  // cannot be opened. A new lock file gets `mode`; one of another user that this user may only read
  // still locks (whoever holds it, no second copy starts).
  static std::optional<InstanceLock> Acquire(const std::string& path, mode_t mode = 0600);
  // "<home>/.<program>.lock", the home of the password database when HOME is not set; throws
  // std::system_error when the user has none.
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

// Requests to the process that holds an instance lock, from processes of the same user: one line of text
// and one line of answer, over a socket named after the lock file (its device and inode) in a folder
// beside it that only the user may enter ("<lock file>.requests", 0700, checked for owner and rights at
// every use), so that no other account can take the name first or reach the holder. Each side checks that
// the other runs as this user.
class LockRequests {
 public:
  // Listens for requests to the holder of the lock file at lockPath (the caller holds it, so a socket
  // left under the name is an earlier holder's, and is replaced). Throws std::system_error when it cannot (the folder
  // is another user's, or cannot be made).
  explicit LockRequests(const std::string& lockPath);
  ~LockRequests();
  LockRequests(const LockRequests&) = delete;
  LockRequests& operator=(const LockRequests&) = delete;
  // Readable when a request waits.
  int Descriptor() const { return fd_; }
  // Takes one waiting request and sends back what `answer` makes of its text. A request of another user,
  // one that does not arrive whole within a second, or one that comes when the lock file is no longer
  // the file this holder locked (removed, or replaced), is dropped unanswered, and the next waiting one
  // is taken in its place.
  void AnswerOne(const std::function<std::string(const std::string& request)>& answer);
  // Sends a request to the holder of the lock file at lockPath and waits up to timeoutMs for its answer,
  // the connection included; nothing when no process of this user listens for that lock or none answers
  // in time.
  static std::optional<std::string> Ask(const std::string& lockPath, const std::string& request, int timeoutMs);

 private:
  std::string path_;
  std::string name_;
  int fd_ = -1;
  int folder_ = -1;
  ino_t socket_ = 0;
};

// The environment of the programs this process starts: its own, with the values set here in place of its
// own. A value that changes while the process runs (the session bus it has followed) reaches the programs
// it starts this way: changing the process's own environment is unsafe while other threads run (they may
// read it at the same moment), and no other code of the process is meant to see the change.
void SetChildEnvironment(const std::string& name, const std::string& value);
// That environment as "NAME=value" entries, for a program started another way (the window system's own
// detached start).
std::vector<std::string> ChildEnvironment();

// Starts "/bin/sh -c command" (the command interpreter) or a program with its arguments; the child gets
// the environment above and inherits no descriptor beyond 0, 1 and 2 and starts with the default handling of every signal and
// none blocked. Throws std::system_error when the process cannot start.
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

// How a wait with a pump lets the program's own loop run between its steps. Without one, a wait sleeps
// until the child ends, its output arrives or the step has passed, and the loop's events (a call from a
// client, a window's repaint) wait for the next pump. A program whose loop carries such events installs
// one: it runs the loop until an event was handled, one of the descriptors is readable or timeoutMs has
// passed, so that the events are handled as they come while the wait goes on.
using EventWait = std::function<void(const std::vector<int>& descriptors, int timeoutMs)>;
void SetEventWait(EventWait wait);

// Whether a process of this user in the group still runs (one that has ended and waits to be reaped by
// whoever adopted it does not).
bool GroupRuns(pid_t group);

// Whether the file is a program this user may run as it is: a plain file with execute permission for
// the user that is an ELF binary or a script with a "#!" line.
bool IsExecutableProgram(const std::string& path);

// What is kept of a program's error output: its last `lines` lines, each at most `lineBytes` bytes.
struct ErrorTailShape {
  std::size_t lines = 10;
  std::size_t lineBytes = 300;
};

// A program run in a process group of its own whose error output is passed on to this program's and
// whose last lines are kept, for a caller that says what a failed run wrote.
class ProgramRun {
 public:
  static constexpr int kStopped = -2;
  // Starts the program with its arguments (never through a shell). Throws std::system_error when it
  // cannot start.
  explicit ProgramRun(const std::vector<std::string>& argv, const std::string& folder = "",
                      ErrorTailShape shape = {});
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  pid_t Pid() const { return pid_; }
  // As WaitWithPump; answers kStopped as soon as `stop` (asked after each pump) says so. After a timeout
  // or a stop the program is left running (End ends it).
  int Wait(int stepMs, const std::function<void()>& pump, int timeoutMs, const std::function<bool()>& stop);
  // Ends the program's group as EndGroup does.
  void End(int graceMs);
  // The last lines (at most `count`, and at most the shape's) of the program's error output, the one it
  // did not end with a line break included: without empty lines, every control character (the tab too)
  // made a blank, and a line longer than the shape's bytes cut there, between two characters, with
  // "..." after it, however long it was.
  std::vector<std::string> ErrorTail(std::size_t count) const;

 private:
  void Drain();
  void Take(const char* bytes, std::size_t n);
  std::string Finished(const std::string& line, bool longer) const;
  pid_t pid_ = -1;
  int errors_ = -1;
  bool reaped_ = false;
  ErrorTailShape shape_;
  // The lines kept, each already cut, and the line being written: its first bytes (a few more than
  // a line keeps, to cut between characters) and whether anything but blanks came after them.
  std::deque<std::string> lines_;
  std::string line_;
  bool lineLonger_ = false;
};

// The process groups of runs that a scheduler started and has not seen end, kept in a file beside its
// database, so that the next scheduler on that database can end what a killed one left running. Each
// group is kept with its leader's start (boot and start time), so that a group id the system has since
// given to an unrelated process is never touched.
class RunRecord {
 public:
  explicit RunRecord(std::string path) : path_(std::move(path)) {}
  // A record left empty is removed.
  ~RunRecord();
  RunRecord(const RunRecord&) = delete;
  RunRecord& operator=(const RunRecord&) = delete;
  const std::string& Path() const { return path_; }
  void Started(pid_t group);
  void Ended(pid_t group);
  // Ends (SIGTERM, after graceMs SIGKILL) what is left of every recorded group whose processes are the
  // ones that run started, then forgets them all. Answers how many groups were ended.
  int EndLeftovers(int graceMs = 1000);

 private:
  void Write();
  std::string path_;
  int fd_ = -1;
  std::vector<std::string> lines_;
};

// Opens a document with its default program. Results follow the shell: above 32 is success;
// 2 the file is missing, 31 nothing is associated with it. An installed handler (the job-type
// registry of the program) is asked first; it answers 0 when it does not know the file.
using OpenHandler = std::function<int(const std::string& path)>;
void SetOpenHandler(OpenHandler handler);
int ShellOpen(const std::string& path);

}  // namespace process
