// What the tests of a held database's files beside it share: made-up accounts (a user, a member of his team, a
// colleague owning the team's folders), a process of the user's that runs its steps when told (and may stop or
// kill itself inside one), the folders (the user's home, a sticky folder, two team folders) and the user's
// databases. Only tests use it; they run as root.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/other_account.h"
#include "localdb/localdb.h"

namespace heldtest {

namespace fs = std::filesystem;

// ---- the moments of an open or a close, reached through SQLite's own system-call table ----
// (A test puts its own "open" and "unlink" under SQLite's unix files before the engine first uses SQLite, so the
// engine's plain calls come through them too; a child then stops itself at the moment asked.)

enum class Pause { None, BeforeLook, BeforeRemoval, AfterRemoval, AtOpen };
inline Pause gPause = Pause::None;  // set in a child only
inline std::string gSuffix;
inline int gSkip = 0;  // matching calls to let pass before the one paused at

using OpenFn = int (*)(const char*, int, int);
using UnlinkFn = int (*)(const char*);

// Puts hook in the place of SQLite's unix system call name, keeping the call it replaces in real (left as it
// was, with nothing put, where SQLite has no such call).
template <class Fn>
void HookSqliteCall(const char* name, Fn hook, Fn& real) {
  sqlite3_vfs* v = sqlite3_vfs_find("unix");
  real = reinterpret_cast<Fn>(v->xGetSystemCall(v, name));
  if (real) v->xSetSystemCall(v, name, reinterpret_cast<sqlite3_syscall_ptr>(hook));
}

// A held name ending in gSuffix.
inline bool Matches(const char* p) {
  const std::string_view s(p);
  return s.starts_with("/proc/self/fd/") && s.ends_with(gSuffix);
}
inline void StopHere() {
  gPause = Pause::None;
  ::raise(SIGSTOP);
}
// A look at a name without opening it: the plain open the engine makes with exactly these flags.
constexpr int kLookFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

struct Accounts {
  uid_t user, other, colleague;
  gid_t team;
};

inline bool become(uid_t uid, gid_t team) {
  const gid_t groups[] = {team};
  return ::setgroups(1, groups) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0;
}
inline std::string err(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A process of the user's that runs its steps one at a time, when told, and answers what each said; it may stop
// itself inside a step, which step() then reports as "stopped" (resume() goes on with it), or end, reported as
// "ended (status)".
class StepProcess {
 public:
  StepProcess(std::vector<std::function<std::string()>> steps, uid_t uid, gid_t team) {
    if (::pipe(to_) != 0 || ::pipe(from_) != 0) return;
    pid_ = ::fork();
    if (pid_ != 0) return;
    if (uid != 0 && !become(uid, team)) _exit(3);
    ::umask(002);
    for (auto& s : steps) {
      char c;
      if (::read(to_[0], &c, 1) != 1) _exit(0);
      std::string said;
      try {
        said = s();
      } catch (const std::exception& e) {
        said = std::string("threw: ") + e.what();
      }
      const uint32_t n = said.size();
      if (::write(from_[1], &n, 4) != 4 || ::write(from_[1], said.data(), n) != static_cast<ssize_t>(n)) _exit(4);
    }
    _exit(0);
  }
  ~StepProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::kill(pid_, SIGCONT);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {to_[0], to_[1], from_[0], from_[1]}) ::close(fd);
  }
  StepProcess(const StepProcess&) = delete;
  StepProcess& operator=(const StepProcess&) = delete;
  // Runs the next step; answers what it said, "stopped" when it stopped itself, or "ended (status)".
  std::string step() {
    if (::write(to_[1], "s", 1) != 1) return "no pipe";
    return answer();
  }
  std::string resume() {
    ::kill(pid_, SIGCONT);
    return answer();
  }
  void kill() {
    ::kill(pid_, SIGKILL);
    ::kill(pid_, SIGCONT);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t pid() const { return pid_; }

 private:
  std::string answer() {
    // Waits for the answer or for the process to stop or end.
    for (;;) {
      pollfd p{from_[0], POLLIN, 0};
      if (::poll(&p, 1, 10) == 1 && (p.revents & POLLIN)) {
        uint32_t n = 0;
        if (::read(from_[0], &n, 4) != 4) return "no answer";
        std::string s(n, '\0');
        size_t got = 0;
        while (got < n) {
          const ssize_t r = ::read(from_[0], s.data() + got, n - got);
          if (r <= 0) return "short answer";
          got += r;
        }
        return s;
      }
      int status = 0;
      const pid_t seen = ::waitpid(pid_, &status, WUNTRACED | WNOHANG);
      if (seen == pid_ && WIFSTOPPED(status)) return "stopped";
      if (seen == pid_) {
        pid_ = -1;
        return "ended (" + std::to_string(status) + ")";
      }
    }
  }
  int to_[2] = {-1, -1}, from_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// The check's verdict and the rows of table "kept", as "<verdict>: r1 r2 ...".
inline std::string rowsOf(localdb::Database& d) {
  std::string out = d.IntegrityCheck() + ":";
  for (auto rs = d.OpenRecordset("kept"); !rs->EOF_(); rs->MoveNext()) out += " " + rs->Field("x").AsText();
  return out;
}

// The user's database with a table "kept" and the rows given, made as the user.
inline std::string makeDatabase(const Accounts& a, const fs::path& db, const std::vector<std::string>& rows) {
  return files::runAsAccount(a.user, a.team, [&]() -> std::string {
    ::umask(002);
    try {
      auto d = localdb::Workspace0().CreateDatabase(db.string(), "");
      d->Execute("CREATE TABLE kept (x)");
      for (const auto& r : rows) d->Execute("INSERT INTO kept VALUES ('" + r + "')");
      d->Close();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  });
}
// What the user's open of db reads (rowsOf), or why it was refused.
inline std::string rowsAsUser(const Accounts& a, const fs::path& db) {
  return files::runAsAccount(a.user, a.team, [&]() -> std::string {
    try {
      auto d = localdb::Workspace0().OpenDatabase(db.string());
      return rowsOf(*d);
    } catch (const std::exception& e) {
      return e.what();
    }
  });
}

// Another program of the user's opens db, writes row and closes it: answers whether the log stood there after its
// close ("log after its close: there" or "... removed"), or why it failed.
inline std::string writeAndCloseAsUser(const Accounts& a, const fs::path& db, const std::string& row) {
  return files::runAsAccount(a.user, a.team, [&]() -> std::string {
    try {
      auto d = localdb::Workspace0().OpenDatabase(db.string());
      d->Execute("INSERT INTO kept VALUES ('" + row + "')");
      d->Close();
      return std::string("log after its close: ") + (fs::exists(db.string() + "-wal") ? "there" : "removed");
    } catch (const std::exception& e) {
      return e.what();
    }
  });
}

// Whether some process holds a lock on the shared range of a database file (as SQLite takes it).
inline std::string lockOn(const fs::path& db) {
  const int fd = ::open(db.c_str(), O_RDONLY | O_CLOEXEC);
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = 0x40000002;  // the shared range's first byte (pending byte + 2)
  l.l_len = 510;
  const int rc = ::fcntl(fd, F_GETLK, &l);
  ::close(fd);
  if (rc != 0) return err("F_GETLK");
  return l.l_type == F_UNLCK ? "no lock" : "locked by " + std::to_string(l.l_pid);
}

// The folders: top (0755) holding home (the user's, 0700), sticky (01777), team and team2 (the colleague's,
// group team, 02775).
class Folders : public ::testing::Test {
 protected:
  Folders(Accounts accounts, std::string prefix) : accounts_(accounts), prefix_(std::move(prefix)) {}
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs made-up accounts: run as root";
    std::string pattern = prefix_ + "XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    top = pattern;
    ASSERT_EQ(::chmod(top.c_str(), 0755), 0);
    for (const char* d : {"home", "sticky", "team", "team2"}) fs::create_directory(top / d);
    ASSERT_EQ(::chown((top / "home").c_str(), accounts_.user, accounts_.user), 0);
    ASSERT_EQ(::chmod((top / "home").c_str(), 0700), 0);
    ASSERT_EQ(::chmod((top / "sticky").c_str(), 01777), 0);
    for (const char* d : {"team", "team2"}) {
      ASSERT_EQ(::chown((top / d).c_str(), accounts_.colleague, accounts_.team), 0);
      ASSERT_EQ(::chmod((top / d).c_str(), 02775), 0);
    }
  }
  void TearDown() override {
    std::error_code ec;
    if (!top.empty()) fs::remove_all(top, ec);
  }
  void clear(const fs::path& dir) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path(), ec);
  }
  fs::path top;

 private:
  Accounts accounts_;
  std::string prefix_;
};

}  // namespace heldtest
