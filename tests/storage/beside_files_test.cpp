// What a held database's open and close do beside it (its log, shared index, rollback journal): another account
// at those names (a member of a 2775 folder, a stranger in a sticky one) putting the user's own files there (his
// notes, his other databases and their files), a kill at each step, files SQLite itself left, descriptor counts.
// Each case prints what happened; the expectations are what the user's data needs.
// Runs as root (made-up accounts in child processes).
//
// As in last_close_test.cpp, SQLite's own system-call table is hooked before the engine first uses SQLite, so the
// engine's plain calls come through here too: a child stops (SIGSTOP) or kills itself (SIGKILL) at the moment asked.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "files/other_account.h"
#include "files/planted.h"
#include "held_files_harness.h"
#include "localdb/localdb.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kUser = 46711, kOther = 46712, kColleague = 46713;
constexpr gid_t kTeam = 46750;

// ---- SQLite's system calls, hooked ----

using namespace heldtest;  // the moments (Pause, gPause ...), the accounts, the user's process, the folders
// The kill sweep: the process kills itself at the gKillAt-th changing call (1-based), before it (gKillAfter false)
// or right after it returns.
long gKillAt = 0, gCalls = 0;
bool gKillAfter = false;
// Kill right after SQLite truncates a shared index to this size (-1: never).
long gKillAfterShmTruncateTo = -1;

using WriteFn = ssize_t (*)(int, const void*, size_t);
using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
using TruncFn = int (*)(int, off_t);
OpenFn gRealOpen = nullptr;
UnlinkFn gRealUnlink = nullptr;
WriteFn gRealWrite = nullptr;
PwriteFn gRealPwrite = nullptr, gRealPwrite64 = nullptr;
TruncFn gRealTrunc = nullptr;

void Counted() {
  if (gKillAt > 0 && ++gCalls == gKillAt && !gKillAfter) ::raise(SIGKILL);
}
void CountedAfter() {
  if (gKillAt > 0 && gCalls == gKillAt && gKillAfter) ::raise(SIGKILL);
}
std::string fdName(int fd) {
  std::error_code ec;
  return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
}
int HookOpen(const char* p, int f, int m) {
  if (gPause == Pause::BeforeLook && f == kLookFlags && Matches(p) && gSkip-- <= 0) StopHere();
  Counted();
  const int rc = gRealOpen(p, f, m);
  const int e = errno;
  CountedAfter();
  errno = e;
  return rc;
}
int HookUnlink(const char* p) {
  if (gPause == Pause::BeforeRemoval && Matches(p) && gSkip-- <= 0) StopHere();
  Counted();
  const int rc = gRealUnlink(p);
  const int e = errno;
  CountedAfter();
  errno = e;
  return rc;
}
ssize_t HookWrite(int fd, const void* b, size_t n) {
  Counted();
  const ssize_t rc = gRealWrite(fd, b, n);
  CountedAfter();
  return rc;
}
ssize_t HookPwrite(int fd, const void* b, size_t n, off_t o) {
  Counted();
  const ssize_t rc = gRealPwrite(fd, b, n, o);
  CountedAfter();
  return rc;
}
ssize_t HookPwrite64(int fd, const void* b, size_t n, off_t o) {
  Counted();
  const ssize_t rc = gRealPwrite64(fd, b, n, o);
  CountedAfter();
  return rc;
}
int HookTrunc(int fd, off_t n) {
  Counted();
  const int rc = gRealTrunc(fd, n);
  if (gKillAfterShmTruncateTo >= 0 && n == gKillAfterShmTruncateTo && fdName(fd).ends_with("-shm")) ::raise(SIGKILL);
  CountedAfter();
  return rc;
}
struct Install {
  Install() {
    heldtest::HookSqliteCall<OpenFn>("open", &HookOpen, gRealOpen);
    heldtest::HookSqliteCall<UnlinkFn>("unlink", &HookUnlink, gRealUnlink);
    heldtest::HookSqliteCall<WriteFn>("write", &HookWrite, gRealWrite);
    heldtest::HookSqliteCall<PwriteFn>("pwrite", &HookPwrite, gRealPwrite);
    heldtest::HookSqliteCall<PwriteFn>("pwrite64", &HookPwrite64, gRealPwrite64);
    heldtest::HookSqliteCall<TruncFn>("ftruncate", &HookTrunc, gRealTrunc);
  }
} gInstall;

// ---- helpers (the accounts, the user's process and the folders: held_files_harness.h) ----

constexpr heldtest::Accounts kAccounts{kUser, kOther, kColleague, kTeam};
using files::contents;
using files::put;
bool becomeUser(uid_t uid) { return heldtest::become(uid, kTeam); }
std::string as(uid_t uid, const std::function<std::string()>& what) { return files::runAsAccount(uid, kTeam, what); }
std::string renameAs(uid_t who, const fs::path& from, const fs::path& to) {
  return as(who, [&] { return ::rename(from.c_str(), to.c_str()) == 0 ? std::string() : err("rename"); });
}
struct UserProcess : StepProcess {
  explicit UserProcess(std::vector<std::function<std::string()>> steps, uid_t uid = kUser)
      : StepProcess(std::move(steps), uid, kTeam) {}
};

std::string makeDatabase(const fs::path& db, const std::vector<std::string>& rows) {
  return heldtest::makeDatabase(kAccounts, db, rows);
}
std::string rowsAsUser(const fs::path& db) { return heldtest::rowsAsUser(kAccounts, db); }
// The rows of table "kept" as SQLite alone reads them at path (" r1 r2 ..."), or its error.
std::string rowsAlone(const fs::path& path) {
  sqlite3* h = nullptr;
  std::string out;
  if (sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, "SELECT x FROM kept", -1, &st, nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) out += " " + std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
      sqlite3_finalize(st);
    } else {
      out = sqlite3_errmsg(h);
    }
  }
  sqlite3_close(h);
  return out;
}
// The user opens db, writes the row and closes it: "written", or "refused: <why>".
std::string writeAsUser(const fs::path& db, const std::string& row) {
  return as(kUser, [&]() -> std::string {
    try {
      auto d = localdb::Workspace0().OpenDatabase(db.string());
      d->Execute("INSERT INTO kept VALUES ('" + row + "')");
      d->Close();
      return "written";
    } catch (const std::exception& e) {
      return std::string("refused: ") + e.what();
    }
  });
}
// A database of the user's left with its log (and index) beside it: a process of his wrote rows and was killed
// before it closed.
std::string leaveLog(const fs::path& db, const std::vector<std::string>& rows) {
  return as(kUser, [&]() -> std::string {
    try {
      auto d = localdb::Workspace0().OpenDatabase(db.string());
      for (const auto& r : rows) d->Execute("INSERT INTO kept VALUES ('" + r + "')");
      _exit(0);  // killed before its close: the log stays
    } catch (const std::exception& e) {
      return e.what();
    }
  });
}
// A file of the user's kept with a rollback journal (another program of his), and rows in it.
std::string makeRollbackFile(const fs::path& db, int rows, const char* mode = "DELETE", const std::string& prefix = "r") {
  return as(kUser, [&]() -> std::string {
    sqlite3* h = nullptr;
    sqlite3_open(db.c_str(), &h);
    std::string sql = std::string("PRAGMA journal_mode=") + mode + "; CREATE TABLE kept (x); BEGIN;";
    for (int i = 0; i < rows; ++i) sql += "INSERT INTO kept VALUES ('" + prefix + std::to_string(i) + "-" + std::string(600, 'p') + "');";
    sql += "COMMIT;";
    char* e = nullptr;
    const int rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &e);
    sqlite3_close(h);
    return rc == SQLITE_OK ? "" : std::string(e ? e : "?");
  });
}
int countFds() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class BesideFiles : public heldtest::Folders {
 protected:
  BesideFiles() : Folders(kAccounts, "/tmp/xca") {}
  void SetUp() override {
    Folders::SetUp();
    team = top / "team";
  }
  fs::path team;
};

const std::string kKept = "the user's own lines\n";

}  // namespace


// C. The live shared index of another database of the user's (open in another process of his), moved by a member
//    to the index's name of a.db (closed).
TEST_F(BesideFiles, AnotherDatabasesLiveIndexIsNotTakenForThisOnes) {
  const fs::path a = team / "a.db", b = team / "b.db";
  ASSERT_EQ(makeDatabase(a, {"a1", "a2"}), "");
  ASSERT_EQ(makeDatabase(b, {"b1"}), "");
  std::unique_ptr<localdb::Database> db;
  UserProcess holder({[&]() -> std::string {
                        db = localdb::Workspace0().OpenDatabase(b.string());
                        for (int i = 0; i < 20; ++i) db->Execute("INSERT INTO kept VALUES ('b-live" + std::to_string(i) + "')");
                        return "open";
                      },
                      [&]() -> std::string {
                        db->Execute("INSERT INTO kept VALUES ('b-late')");
                        const std::string r = rowsOf(*db);
                        db->Close();
                        return r;
                      }});
  ASSERT_EQ(holder.step(), "open");
  ASSERT_EQ(renameAs(kOther, b.string() + "-shm", a.string() + "-shm"), "");
  const std::string seen = as(kUser, [&]() -> std::string {
    try {
      auto d = localdb::Workspace0().OpenDatabase(a.string());
      std::string r = rowsOf(*d);
      try {
        d->Execute("INSERT INTO kept VALUES ('a3')");
        r += " | wrote a3";
      } catch (const std::exception& e) {
        r += std::string(" | write: ") + e.what();
      }
      d->Close();
      return r;
    } catch (const std::exception& e) {
      return std::string("refused: ") + e.what();
    }
  });
  // The member puts the index back where it was, as if nothing happened.
  renameAs(kOther, a.string() + "-shm", b.string() + "-shm");
  const std::string bSays = holder.step();
  const std::string aAfter = rowsAsUser(a), bAfter = rowsAsUser(b);
  std::cout << "[a.db opened with b's live index] " << seen.substr(0, 300) << "\n[b's holder afterwards] "
            << bSays.substr(0, 300) << "\n[a.db after] " << aAfter.substr(0, 200) << "\n[b.db after] "
            << bAfter.substr(0, 300) << "\n";
  EXPECT_TRUE(seen.starts_with("refused") || seen == "ok: a1 a2 | wrote a3") << seen;
  EXPECT_EQ(aAfter.substr(0, 12), "ok: a1 a2") << aAfter;
  EXPECT_NE(bAfter.find("b-late"), std::string::npos) << bAfter;
  EXPECT_EQ(bAfter.substr(0, 3), "ok:") << bAfter;
}

// E. The user's notes (one name: moved, not linked) moved by a member onto the log's or index's name while the
//    database is open: the close removes that name.
TEST_F(BesideFiles, AUsersFileMovedOntoANameWhileOpenKeepsItsBytes) {
  std::vector<std::string> wrong;
  for (const char* suffix : {"-wal", "-shm"}) {
    clear(team);
    const fs::path a = team / "a.db", notes = team / "notes.txt", name = a.string() + suffix;
    ASSERT_EQ(makeDatabase(a, {"a1"}), "");
    put(notes, kKept, kUser, kTeam, 0664);
    std::unique_ptr<localdb::Database> d;
    UserProcess user({[&]() -> std::string {
                        d = localdb::Workspace0().OpenDatabase(a.string());
                        d->Execute("INSERT INTO kept VALUES ('a2')");
                        return "open";
                      },
                      [&]() -> std::string {
                        d->Close();
                        return "closed";
                      }});
    ASSERT_EQ(user.step(), "open");
    ASSERT_EQ(renameAs(kOther, notes, name), "");
    const std::string closed = user.step();
    const bool kept = fs::exists(name) && contents(name) == kKept;
    const std::string line = std::string(suffix) + ": close '" + closed + "'; the notes " +
                             (kept ? "kept at the name" : fs::exists(name) ? "CHANGED" : "GONE (their only name removed)") +
                             "; a.db: " + rowsAsUser(a);
    std::cout << "[moved while open] " << line << "\n";
    if (!kept) wrong.push_back(line);
  }
  // The journal: a rollback-kept file's switch to the log, the notes moved onto the journal's name just before
  // SQLite removes it.
  {
    clear(team);
    const fs::path a = team / "a.db", notes = team / "notes.txt", name = a.string() + "-journal";
    ASSERT_EQ(makeRollbackFile(a, 3), "");
    put(notes, kKept, kUser, kTeam, 0664);
    UserProcess user({[&]() -> std::string {
      gSuffix = "-journal";
      gPause = Pause::BeforeRemoval;
      try {
        localdb::Workspace0().OpenDatabase(a.string())->Close();
        return "opened";
      } catch (const std::exception& e) {
        return e.what();
      }
    }});
    std::string s = user.step();
    std::string acted = "never stopped";
    if (s == "stopped") {
      acted = renameAs(kOther, notes, name);
      s = user.resume();
    }
    const bool kept = fs::exists(name) && contents(name) == kKept;
    const std::string line = std::string("-journal: moved: '") + acted + "'; open '" + s + "'; the notes " +
                             (kept ? "kept at the name" : fs::exists(name) ? "CHANGED" : "GONE (their only name removed)");
    std::cout << "[moved while open] " << line << "\n";
    if (!kept) wrong.push_back(line);
  }
  std::string t;
  for (auto& w : wrong) t += "\n  " + w;
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " lost the notes:" << t;
}

// F. Another database this process holds open (b.db, in the team folder), moved by a member onto the log's name of
//    a.db (one name: a rename, no link): the open of a.db refuses it for its content, after opening it; the close
//    of that descriptor takes every lock this process holds on b.db. The member moves it back; another program of
//    the user's then finds itself b.db's only user, removes its log at its close, and the holder's next commit
//    lives in a log no name reaches.
TEST_F(BesideFiles, ARefusedFileBesideDropsNoLockOfAnotherDatabase) {
  for (const char* how : {"b.db moved onto a.db-wal", "b.db moved onto a.db (the file's own header read)"}) {
    SCOPED_TRACE(how);
    clear(team);
    const bool asFile = std::string(how).find("own header") != std::string::npos;
    const fs::path a = team / "a.db", b = team / "b.db", at = asFile ? a : fs::path(a.string() + "-wal");
    if (!asFile) {
      ASSERT_EQ(makeDatabase(a, {"a1"}), "");
    }
    ASSERT_EQ(makeDatabase(b, {"b1"}), "");
    std::unique_ptr<localdb::Database> db;
    UserProcess user({[&]() -> std::string {
                        db = localdb::Workspace0().OpenDatabase(b.string());
                        db->Execute("INSERT INTO kept VALUES ('b2')");
                        return "open";
                      },
                      [&]() -> std::string {
                        try {
                          localdb::Workspace0().OpenDatabase(a.string())->Close();
                          return "a.db opened";
                        } catch (const std::exception& e) {
                          return std::string("a.db refused: ") + e.what();
                        }
                      },
                      [&]() -> std::string {
                        db->Execute("INSERT INTO kept VALUES ('b-committed-late')");
                        return "committed: " + rowsOf(*db);
                      }});
    ASSERT_EQ(user.step(), "open");
    const std::string before = lockOn(b);
    ASSERT_EQ(renameAs(kOther, b, at), "");
    const std::string opened = user.step();
    ASSERT_EQ(renameAs(kOther, at, b), "");
    const std::string after = lockOn(b);
    const std::string q = heldtest::writeAndCloseAsUser(kAccounts, b, "b3");
    const std::string late = user.step();
    user.kill();
    const std::string rows = rowsAsUser(b);
    std::cout << "[" << how << "] a.db's open: " << opened.substr(0, 160) << "\n  lock on b.db while open: " << before
              << "; after a.db's open: " << after << "\n  other program: " << q << "\n  holder: " << late
              << "\n  b.db after the holder was killed: " << rows << "\n";
    EXPECT_EQ(after, before) << "the process no longer holds its lock on b.db";
    EXPECT_NE(rows.find("b-committed-late"), std::string::npos) << "a committed row was lost: " << rows;
  }
}

// G. Descriptors: a long-running process keeps one database open and opens and closes the same file again and
//    again (a second database of it); then many databases opened and closed; then a low limit of descriptors.
TEST_F(BesideFiles, DescriptorsDoNotGrowWithOpensAndCloses) {
  const fs::path a = team / "a.db", c = top / "home" / "c.db";
  ASSERT_EQ(makeDatabase(a, {"a1"}), "");
  ASSERT_EQ(makeDatabase(c, {"c1"}), "");
  const std::string said = as(kUser, [&]() -> std::string {
    std::ostringstream out;
    const int start = countFds();
    {
      auto keep = localdb::Workspace0().OpenDatabase(a.string());
      const int held = countFds();
      for (int i = 0; i < 500; ++i) {
        auto d = localdb::Workspace0().OpenDatabase(a.string());
        d->Execute("INSERT INTO kept VALUES ('x" + std::to_string(i) + "')");
        d->Close();
      }
      out << "one kept open: " << held - start << " descriptors; after 500 opens+closes of a second: "
          << countFds() - start;
      keep->Close();
      out << "; after the kept one closed: " << countFds() - start;
    }
    for (int i = 0; i < 300; ++i) {
      auto d = localdb::Workspace0().OpenDatabase((i % 2 ? a : c).string());
      d->Execute("INSERT INTO kept VALUES ('y" + std::to_string(i) + "')");
      d->Close();
    }
    out << "; after 300 opens+closes alternating two files: " << countFds() - start;
    return out.str();
  });
  std::cout << "[descriptors] " << said << "\n";
  // A limit of 64 descriptors: how many opens and closes of a second database the kept one allows. (In the
  // sanitized tree the sanitizer itself needs descriptors to report on, and ends the child once none is left: run
  // this part in a tree built without it.)
  const std::string limited = as(kUser, [&]() -> std::string {
    struct rlimit lim {64, 64};
    ::setrlimit(RLIMIT_NOFILE, &lim);
    auto keep = localdb::Workspace0().OpenDatabase(a.string());
    int i = 0;
    std::string failed;
    for (; i < 200; ++i) {
      try {
        auto d = localdb::Workspace0().OpenDatabase(a.string());
        d->Close();
      } catch (const std::exception& e) {
        failed = e.what();
        break;
      }
    }
    std::cerr << "[limited] " << i << " went through; then: " << failed << "\n";
    std::string write;
    try {
      keep->Execute("INSERT INTO kept VALUES ('k')");
      write = "the kept one still writes";
    } catch (const std::exception& e) {
      write = std::string("the kept one's write: ") + e.what();
    }
    return "with 64 descriptors: " + std::to_string(i) + " opens+closes of a second database went through" +
           (failed.empty() ? "" : ", then: " + failed) + "; " + write;
  });
  std::cout << "[descriptors] " << limited << "\n";
  // As many as one database kept open holds, and a folder besides (the first one's, which SQLite names the file's
  // shared index through until the last of them closes): none more for each database opened and closed.
  int held = -1, after = -1, closed = -1;
  ASSERT_EQ(std::sscanf(said.c_str(), "one kept open: %d descriptors; after 500 opens+closes of a second: %d; after the "
                                      "kept one closed: %d",
                        &held, &after, &closed),
            3)
      << said;
  EXPECT_LE(after, held + 1) << said;
  EXPECT_EQ(closed, 0) << said;
  EXPECT_NE(limited.find("200 opens+closes"), std::string::npos) << limited;
}

// H. A shared index SQLite itself left short: a process of the user's killed right after SQLite, as the file's
//    first user, cut the index left by an earlier killed process down to 3 bytes. The user's next open.
TEST_F(BesideFiles, AnIndexSQLiteLeftShortAfterAKillIsNotRefused) {
  const fs::path a = team / "a.db", shm = a.string() + "-shm";
  ASSERT_EQ(makeDatabase(a, {"a1"}), "");
  ASSERT_EQ(leaveLog(a, {"a2"}), "");
  struct stat st {};
  ::stat(shm.c_str(), &st);
  const long left = st.st_size;
  const std::string killed = as(kUser, [&]() -> std::string {
    gKillAfterShmTruncateTo = 3;
    try {
      auto d = localdb::Workspace0().OpenDatabase(a.string());
      return "not killed: " + rowsOf(*d);
    } catch (const std::exception& e) {
      return std::string("not killed: ") + e.what();
    }
  });
  ::stat(shm.c_str(), &st);
  const std::string head = contents(shm);
  std::string hex;
  for (unsigned char ch : head.substr(0, 8)) hex += " " + std::to_string(ch);
  const std::string rows = rowsAsUser(a), again = rowsAsUser(a);
  // SQLite alone, in place, as the user: it takes the short index as its own (rebuilds it) and reads the rows.
  const std::string alone = as(kUser, [&] { return rowsAlone(a); });
  std::cout << "[short index] a second open by the engine: " << again.substr(0, 120) << "\n[short index] then SQLite alone, in place, reads:" << alone << "\n";
  std::cout << "[short index] left by the first kill: " << left << " bytes; second process: " << killed
            << "; index now " << st.st_size << " bytes (" << hex << "); the user's next open: " << rows << "\n";
  EXPECT_EQ(rows, "ok: a1 a2");
}

namespace {
// One run of the kill sweep: a child of the user's does `work` (reporting each committed row through the pipe as
// "+row\n"), killing itself at the killAt-th changing call (before or after it). Answers the rows it reported
// committed, and whether it was killed.
struct Swept {
  std::vector<std::string> committed;
  bool killed = false;
};
Swept sweepOnce(long killAt, bool after, const std::function<void(int out)>& work) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t p = ::fork();
  if (p == 0) {
    ::close(out[0]);
    if (!becomeUser(kUser)) _exit(3);
    ::umask(002);
    gKillAt = killAt;
    gKillAfter = after;
    gCalls = 0;
    try {
      work(out[1]);
    } catch (...) {
    }
    _exit(0);
  }
  ::close(out[1]);
  std::string said;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, n);
  ::close(out[0]);
  int status = 0;
  ::waitpid(p, &status, 0);
  Swept s;
  s.killed = WIFSIGNALED(status);
  std::istringstream in(said);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("+")) s.committed.push_back(line.substr(1));
  return s;
}
void say(int out, const std::string& row) {
  const std::string l = "+" + row + "\n";
  (void)!::write(out, l.data(), l.size());
}
}  // namespace

// I. A writer killed at each changing system call of its work, again and again on the same file (what one kill
//    leaves, the next writer meets), then the user's open through the engine: never refused, every committed row
//    there. Writers: the engine on its own file; the engine opening a file kept with a rollback journal (its switch
//    to the log); another program of the user's with SQLite alone in each journal mode.
TEST_F(BesideFiles, AWriterKilledAtEachStepLeavesFilesTheNextOpenTakes) {
  struct Writer {
    const char* what;
    std::function<std::string(const fs::path&)> make;  // the file as the sweep begins
    std::function<void(const fs::path&, int out, int round)> work;
    bool fresh = false;  // the file made anew for each run (the verifying open changes what the kill left)
    bool leftOpen = false;  // before each run, a process of the user's writes a row and is killed before its close
  };
  auto engineWork = [](const fs::path& db, int out, int round) {
    auto d = localdb::Workspace0().OpenDatabase(db.string());
    for (int t = 0; t < 3; ++t) {
      const std::string row = "w" + std::to_string(round) + "-" + std::to_string(t);
      d->Execute("INSERT INTO kept VALUES ('" + row + "')");
      say(out, row);
    }
    d->Close();
  };
  auto plainWork = [](const char* mode) {
    return [mode](const fs::path& db, int out, int round) {
      sqlite3* h = nullptr;
      if (sqlite3_open(db.c_str(), &h) != SQLITE_OK) return;
      sqlite3_exec(h, (std::string("PRAGMA journal_mode=") + mode).c_str(), nullptr, nullptr, nullptr);
      for (int t = 0; t < 3; ++t) {
        const std::string row = "w" + std::to_string(round) + "-" + std::to_string(t);
        if (sqlite3_exec(h, ("INSERT INTO kept VALUES ('" + row + "')").c_str(), nullptr, nullptr, nullptr) == SQLITE_OK)
          say(out, row);
      }
      sqlite3_close(h);
    };
  };
  const std::vector<Writer> writers = {
      {"the engine on its file", [](const fs::path& db) { return makeDatabase(db, {"w"}); }, engineWork},
      {"the engine on its file, its last user killed before each run", [](const fs::path& db) { return makeDatabase(db, {"w"}); },
       engineWork, false, true},
      {"the engine opening a rollback-kept file", [](const fs::path& db) { return makeRollbackFile(db, 1); },
       engineWork, true},
      {"SQLite alone, DELETE", [](const fs::path& db) { return makeRollbackFile(db, 1, "DELETE"); }, plainWork("DELETE")},
      {"SQLite alone, PERSIST", [](const fs::path& db) { return makeRollbackFile(db, 1, "PERSIST"); },
       plainWork("PERSIST")},
      {"SQLite alone, TRUNCATE", [](const fs::path& db) { return makeRollbackFile(db, 1, "TRUNCATE"); },
       plainWork("TRUNCATE")},
      {"SQLite alone, WAL", [](const fs::path& db) { return makeRollbackFile(db, 1, "WAL"); }, plainWork("WAL")},
  };
  std::vector<std::string> wrong;
  long runs = 0;
  const char* only = std::getenv("SWEEP_ONLY");
  for (const Writer& w : writers) {
    if (only && std::string(w.what).find(only) == std::string::npos) continue;
    for (const bool after : {false, true}) {
      clear(team);
      const fs::path db = team / "a.db";
      ASSERT_EQ(w.make(db), "") << w.what;
      std::vector<std::string> all;
      int refused = 0, lost = 0, kills = 0;
      std::string firstWrong;
      // Kill points 1, 2, ... until a run goes through whole; each run starts from what the last left.
      for (long k = 1; k < 400; ++k) {
        ++runs;
        if (w.fresh && k > 1) {
          clear(team);
          ASSERT_EQ(w.make(db), "");
          all.clear();
        }
        if (w.leftOpen) {
          const std::string row = "left" + std::to_string(k);
          if (const std::string left = leaveLog(db, {row}); left.empty()) {
            all.push_back(row);
          } else {
            ++refused;
            if (firstWrong.empty()) firstWrong = "the killed user's own open before run " + std::to_string(k) + ": " + left.substr(0, 300);
          }
        }
        const Swept s = sweepOnce(k, after, [&](int out) { w.work(db, out, int(k)); });
        for (auto& r : s.committed) all.push_back(r);
        if (s.killed) ++kills;
        const std::string rows = rowsAsUser(db);
        bool bad = false;
        if (!rows.starts_with("ok:")) {
          ++refused;
          bad = true;
        } else {
          for (auto& r : all)
            if (rows.find(" " + r) == std::string::npos) {
              ++lost;
              bad = true;
              break;
            }
        }
        if (bad && firstWrong.empty()) firstWrong = "kill at call " + std::to_string(k) + ": " + rows.substr(0, 400);
        if (!s.killed) break;
      }
      const std::string line = std::string(w.what) + (after ? " | killed after the call" : " | killed before the call") +
                               ": " + std::to_string(kills) + " kills, " + std::to_string(all.size()) +
                               " rows committed; opens refused " + std::to_string(refused) + ", opens missing a row " +
                               std::to_string(lost) + (firstWrong.empty() ? "" : "; first: " + firstWrong);
      std::cout << "[sweep] " << line << "\n";
      if (refused || lost) wrong.push_back(line);
    }
  }
  std::cout << "[sweep] runs: " << runs << "\n";
  std::string t;
  for (auto& w : wrong) t += "\n  " + w;
  EXPECT_TRUE(wrong.empty()) << t;
}

// L. A stranger's entries at every name beside the user's database in a sticky folder, before the open: his own
//    files (with bytes, empty, or beginning as SQLite's own: a log, index or journal of a database of his), a pipe,
//    a socket, a folder, links. The user's open is refused or goes through; his rows stay, no byte of the user's
//    reaches the stranger's entry, and the stranger's entry keeps its bytes.
TEST_F(BesideFiles, AStrangersEntryAtEachNameInAStickyFolder) {
  const fs::path sticky = top / "sticky", src = top / "sticky" / "his.db";
  // A database of the stranger's with its log, index and a hot journal, for their first bytes.
  std::map<std::string, std::string> sqliteHead;
  {
    ASSERT_EQ(as(kOther, [&]() -> std::string {
                sqlite3* h = nullptr;
                sqlite3_open(src.c_str(), &h);
                sqlite3_exec(h, "PRAGMA journal_mode=WAL; CREATE TABLE kept (x); INSERT INTO kept VALUES ('his row');",
                             nullptr, nullptr, nullptr);
                _exit(0);
              }),
              "");
    sqliteHead["-wal"] = contents(src.string() + "-wal");
    sqliteHead["-shm"] = contents(src.string() + "-shm");
    sqliteHead["-journal"] = std::string("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8) + std::string(504, '\0');
  }
  struct Entry {
    const char* what;
    std::function<std::string(const fs::path& name, const std::string& suffix)> make;
  };
  const fs::path privateNotes = top / "home" / "private.txt";
  const std::vector<Entry> entries = {
      {"his file with bytes", [](const fs::path& n, const std::string&) { return as(kOther, [&]() -> std::string { std::ofstream(n) << "his bytes"; ::chmod(n.c_str(), 0666); return ""; }); }},
      {"his empty file", [](const fs::path& n, const std::string&) { return as(kOther, [&]() -> std::string { std::ofstream{n}; ::chmod(n.c_str(), 0666); return ""; }); }},
      {"his file begun as SQLite's", [&](const fs::path& n, const std::string& s) { return as(kOther, [&]() -> std::string { std::ofstream(n, std::ios::binary) << sqliteHead[s]; ::chmod(n.c_str(), 0666); return ""; }); }},
      {"his fifo", [](const fs::path& n, const std::string&) { return as(kOther, [&] { return ::mkfifo(n.c_str(), 0666) == 0 ? std::string() : err("mkfifo"); }); }},
      {"his folder", [](const fs::path& n, const std::string&) { return as(kOther, [&] { return ::mkdir(n.c_str(), 0777) == 0 ? std::string() : err("mkdir"); }); }},
      {"his link to the user's private notes", [&](const fs::path& n, const std::string&) { return as(kOther, [&] { return ::symlink(privateNotes.c_str(), n.c_str()) == 0 ? std::string() : err("symlink"); }); }},
      {"his link to a missing name", [&](const fs::path& n, const std::string&) { return as(kOther, [&] { return ::symlink((top / "sticky" / "nothing").c_str(), n.c_str()) == 0 ? std::string() : err("symlink"); }); }},
  };
  std::vector<std::string> wrong;
  int tried = 0;
  std::map<std::string, int> outcomes;
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    for (const Entry& e : entries) {
      ++tried;
      const fs::path a = sticky / "a.db", name = a.string() + suffix;
      std::error_code ec;
      fs::remove(a, ec);
      for (const char* s : {"-wal", "-shm", "-journal"}) fs::remove(a.string() + s, ec);
      fs::remove(top / "sticky" / "nothing", ec);
      ASSERT_EQ(makeDatabase(a, {"a1"}), "");
      put(privateNotes, kKept, kUser, kUser, 0600);
      const std::string made = e.make(name, suffix);
      struct stat before {};
      ::lstat(name.c_str(), &before);
      const std::string hisBefore = S_ISREG(before.st_mode) ? contents(name) : "";
      const std::string fileBefore = contents(a);
      const std::string said = writeAsUser(a, "a-secret");
      struct stat now {};
      const bool there = ::lstat(name.c_str(), &now) == 0;
      std::vector<std::string> problems;
      if (!made.empty()) problems.push_back("made: " + made);
      if (S_ISREG(before.st_mode) && (!there || contents(name) != hisBefore)) problems.push_back("HIS ENTRY CHANGED");
      if (fs::exists(top / "sticky" / "nothing")) problems.push_back("A FILE WAS MADE THROUGH HIS LINK");
      if (contents(privateNotes) != kKept) problems.push_back("PRIVATE NOTES CHANGED");
      if (said == "written") {
        if (const std::string rows = rowsAsUser(a); rows != "ok: a1 a-secret") problems.push_back("rows: " + rows);
      } else if (contents(a) != fileBefore) {
        problems.push_back("the refused file changed");
      }
      const std::string kind = said.starts_with("refused") ? "refused" : "written";
      ++outcomes[std::string(suffix) + " " + kind];
      const std::string line = std::string(suffix) + " | " + e.what + ": " + said.substr(0, 150);
      std::cout << "[sticky] " << line << "\n";
      if (!problems.empty()) {
        std::string l = line;
        for (auto& p : problems) l += "; " + p;
        wrong.push_back(l);
      }
    }
  }
  std::cout << "[sticky] tried " << tried;
  for (auto& [k, v] : outcomes) std::cout << "; " << k << " " << v;
  std::cout << "\n";
  std::string t;
  for (auto& w : wrong) t += "\n  " + w;
  EXPECT_TRUE(wrong.empty()) << t;
}

// M. A file of the user's at the log's name that begins with zeros: a log's header only where none of its bytes was
//    ever written (SQLite writes a log's header before anything else). A disk's image (zeros written, then its data)
//    is refused, saying why, and keeps every byte; a log of the same length with nothing written (holes only) is
//    taken, and the user's row goes in.
TEST_F(BesideFiles, AHeaderOfZerosIsALogsOnlyWhereNothingWasWritten) {
  const fs::path a = team / "a.db", log = team / "a.db-wal";
  const std::string image = std::string(32, '\0') + "the user's disk image" + std::string(200, 'i');
  for (const bool written : {true, false}) {
    SCOPED_TRACE(written ? "zeros written, then data" : "holes only");
    clear(team);
    ASSERT_EQ(makeDatabase(a, {"a1"}), "");
    put(log, written ? image : "", kUser, kTeam, 0664);
    fs::resize_file(log, image.size());
    const std::string said = writeAsUser(a, "a2");
    if (written) {
      EXPECT_NE(said.find("'a.db-wal' beside it, where its log is kept, is a file SQLite did not make"), std::string::npos)
          << said;
      EXPECT_TRUE(contents(log) == image) << "the image lost bytes";
      ASSERT_EQ(::rename(log.c_str(), (team / "image").c_str()), 0);
      EXPECT_EQ(rowsAsUser(a), "ok: a1");
    } else {
      EXPECT_EQ(said, "written");
      EXPECT_EQ(rowsAsUser(a), "ok: a1 a2");
    }
  }
}
