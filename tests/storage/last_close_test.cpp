// What a database's last close removes beside it (the log, the shared index, a rollback journal), against another
// account at each name and at each moment of the close, a process stopped or killed there, a descriptor number
// given out again: no file but the very one SQLite opened there loses a byte, nothing of the database lives on under
// another name to be played into another one, and the database keeps its rows. Runs as root (made-up accounts in
// child processes).
//
// The moments inside the close are reached exactly: before the engine first uses SQLite, this test puts its own
// "open" and "unlink" under SQLite's unix files, so the engine's plain calls (taken from SQLite) come through
// here; a child process stops itself (SIGSTOP) at the moment asked, and the parent acts as the other account
// meanwhile.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files/other_account.h"
#include "files/planted.h"
#include "held_files_harness.h"
#include "localdb/localdb.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kUser = 46601, kOther = 46602, kColleague = 46603;
constexpr gid_t kTeam = 46650;

// ---- the moments of a close, reached through SQLite's own system-call table ----

using namespace heldtest;  // the moments (Pause, gPause ...), the accounts, the user's process, the folders
OpenFn gRealOpen = nullptr;
UnlinkFn gRealUnlink = nullptr;

int HookOpen(const char* p, int f, int m) {
  if (gPause == Pause::BeforeLook && f == kLookFlags && Matches(p)) {
    if (gSkip-- <= 0) StopHere();
  } else if (gPause == Pause::AtOpen && f != kLookFlags && Matches(p)) {
    if (gSkip-- <= 0) StopHere();
  }
  return gRealOpen(p, f, m);
}
// Where a rollback journal SQLite removes is kept by a second name first (set in a child only), to stand in for a
// journal left behind as a crash leaves it.
std::string gKeepJournalAs;
int HookUnlink(const char* p) {
  if (!gKeepJournalAs.empty() && std::string_view(p).ends_with("-journal")) ::link(p, gKeepJournalAs.c_str());
  if (gPause == Pause::BeforeRemoval && Matches(p) && gSkip-- <= 0) StopHere();
  const int rc = gRealUnlink(p);
  const int e = errno;
  if (gPause == Pause::AfterRemoval && Matches(p) && gSkip-- <= 0) StopHere();
  errno = e;
  return rc;
}
struct Install {
  Install() {
    heldtest::HookSqliteCall<OpenFn>("open", &HookOpen, gRealOpen);
    heldtest::HookSqliteCall<UnlinkFn>("unlink", &HookUnlink, gRealUnlink);
  }
} gInstall;

// ---- small helpers ----

using files::contents;
using files::put;
constexpr heldtest::Accounts kAccounts{kUser, kOther, kColleague, kTeam};
bool becomeUser(uid_t uid) { return heldtest::become(uid, kTeam); }
std::string as(uid_t uid, const std::function<std::string()>& what) { return files::runAsAccount(uid, kTeam, what); }

// A process of the user's that runs its steps one at a time, when told (heldtest::StepProcess); it may stop itself
// inside a step (gPause).
struct UserProcess : StepProcess {
  explicit UserProcess(std::vector<std::function<std::string()>> steps, uid_t uid = kUser)
      : StepProcess(std::move(steps), uid, kTeam) {}
};

// The member's loop: a child process of his that does `act` again and again until the end of the scope, counting
// how often it went through and how often not (counts shared with this process).
class MemberLoop {
 public:
  explicit MemberLoop(const std::function<bool()>& act) {
    counts_ = new (::mmap(nullptr, sizeof(Counts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0)) Counts;
    pid_ = ::fork();
    if (pid_ != 0) return;
    if (!becomeUser(kOther)) _exit(3);
    while (!counts_->stop) ++(act() ? counts_->made : counts_->missed);
    _exit(0);
  }
  ~MemberLoop() { stop(); }
  MemberLoop(const MemberLoop&) = delete;
  MemberLoop& operator=(const MemberLoop&) = delete;
  void stop() {
    counts_->stop = true;
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  long made() const { return counts_->made; }
  long missed() const { return counts_->missed; }

 private:
  struct Counts {
    std::atomic<long> made{0}, missed{0};
    std::atomic<bool> stop{false};
  };
  Counts* counts_ = nullptr;
  pid_t pid_ = -1;
};

std::string makeDatabase(const fs::path& db, const std::vector<std::string>& rows) {
  return heldtest::makeDatabase(kAccounts, db, rows);
}
std::string rowsAsUser(const fs::path& db) { return heldtest::rowsAsUser(kAccounts, db); }

// The user's process that opens db and writes a row (first step), then closes it, stopping itself at the moment
// asked of the removal of "<db><suffix>" (second step).
std::unique_ptr<UserProcess> writeThenClose(const fs::path& db, Pause pause, const std::string& suffix,
                                            const std::string& sql = "INSERT INTO kept VALUES ('after')") {
  std::unique_ptr<localdb::Database> d;  // the child's
  return std::make_unique<UserProcess>(std::vector<std::function<std::string()>>{
      [&]() -> std::string {
        d = localdb::Workspace0().OpenDatabase(db.string());
        d->Execute(sql);
        return "open";
      },
      [&]() -> std::string {
        gSuffix = suffix;
        gPause = pause;
        d->Close();
        return "closed";
      }});
}

// SQL on db through SQLite alone, as another program runs it: "" when it went, else why not.
std::string plainSql(const fs::path& db, const std::string& sql) {
  sqlite3* h = nullptr;
  sqlite3_open(db.c_str(), &h);
  char* e = nullptr;
  const int rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &e);
  const std::string said = rc == SQLITE_OK ? "" : std::string(e ? e : "?");
  sqlite3_free(e);
  sqlite3_close(h);
  return said;
}
// A file kept with a rollback journal, the user's (as another program of his would have left it).
const std::string kRollbackKept =
    "PRAGMA journal_mode=DELETE; CREATE TABLE kept (x); INSERT INTO kept VALUES ('r1'); INSERT INTO kept VALUES ('r2');";

// What the user's open of db reads of a table: "<verdict>: <rows>", or why it was refused.
std::string rowCountAsUser(const fs::path& db, const std::string& table) {
  return as(kUser, [&]() -> std::string {
    try {
      auto d = localdb::Workspace0().OpenDatabase(db.string());
      int n = 0;
      for (auto rs = d->OpenRecordset(table); !rs->EOF_(); rs->MoveNext()) ++n;
      return d->IntegrityCheck() + ": " + std::to_string(n);
    } catch (const std::exception& e) {
      return e.what();
    }
  });
}

// A transaction of uid's on db that empties table `emptied`, killed once its pages went out to the file: the file as
// it stands lacks that table's rows, which only its rollback journal, left beside it, gives back. "" when it is so.
std::string crashedTransaction(uid_t uid, const fs::path& db, const std::string& emptied) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!becomeUser(uid)) _exit(3);
    sqlite3* h = nullptr;
    sqlite3_open(db.c_str(), &h);
    std::string sql = "PRAGMA cache_size=10; BEGIN; DELETE FROM " + emptied + "; CREATE TABLE filler (x);";
    for (int i = 0; i < 200; ++i) sql += "INSERT INTO filler VALUES (randomblob(900));";
    _exit(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 4);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the transaction ended " + std::to_string(status);
  return fs::exists(db.string() + "-journal") ? "" : "no journal was left";
}

// A file kept with a rollback journal, the user's: 40 rows in table t, 30 in table u.
const std::string kFortyAndThirty = [] {
  std::string sql = "PRAGMA journal_mode=DELETE; CREATE TABLE t (x); CREATE TABLE u (x);";
  for (int i = 0; i < 40; ++i) sql += "INSERT INTO t VALUES ('t" + std::to_string(i) + "');";
  for (int i = 0; i < 30; ++i) sql += "INSERT INTO u VALUES ('u" + std::to_string(i) + "');";
  return sql;
}();

class LastClose : public heldtest::Folders {
 protected:
  LastClose() : Folders(kAccounts, "/tmp/xc") {}
};

const std::string kKept = "the user's own lines\n";

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// 1. Every moment of the close x every thing another account can put at the name: no file but the one SQLite
//    opened loses a byte; the database keeps its rows. Also reports where the real log (or index) SQLite opened
//    lives on with bytes under another name (the earlier guarantee: nothing of the database lives on).
TEST_F(LastClose, EveryMomentEveryEntry) {
  const fs::path team = top / "team", home = top / "home";
  const fs::path notes = team / "notes.txt", priv = home / "private.txt", inFolder = team / "mine.txt";
  struct Act {
    const char* what;
    std::function<std::string(const fs::path& name)> act;  // run while the user's close is stopped
  };
  const fs::path aside = team / "aside", nl = team / "nl";
  auto moveAside = [&](const fs::path& name) {
    return as(kOther, [&]() -> std::string {
      struct stat st;
      if (::lstat(name.c_str(), &st) != 0) return "";
      return ::rename(name.c_str(), aside.c_str()) == 0 ? "" : err("rename");
    });
  };
  // The entry aside, then put: put(n) runs as who (root: standing in for protected_hardlinks=0).
  auto asideThen = [&](uid_t who, std::function<int(const fs::path&)> put) {
    return [&, who, put](const fs::path& n) {
      const std::string s = moveAside(n);
      auto step = [&] { return put(n) == 0 ? std::string() : err("put"); };
      return s + (who == 0 ? step() : as(who, step));
    };
  };
  const std::vector<Act> acts = {
      {"nothing", [](const fs::path&) { return std::string(); }},
      {"aside + link of the 0664 notes (member)",
       asideThen(kOther, [&](const fs::path& n) { return ::link(notes.c_str(), n.c_str()); })},
      {"aside + link of a private 0600 file (root)",
       asideThen(0, [&](const fs::path& n) { return ::link(priv.c_str(), n.c_str()); })},
      {"exchange with a link of the notes (member)",
       [&](const fs::path& n) {
         return as(kOther, [&] {
           return ::renameat2(AT_FDCWD, n.c_str(), AT_FDCWD, nl.c_str(), RENAME_EXCHANGE) == 0 ? std::string()
                                                                                             : err("exchange");
         });
       }},
      {"aside + symlink to the notes (member)",
       asideThen(kOther, [&](const fs::path& n) { return ::symlink(notes.c_str(), n.c_str()); })},
      {"aside + fifo (member)", asideThen(kOther, [](const fs::path& n) { return ::mkfifo(n.c_str(), 0666); })},
      {"aside + member's own file", asideThen(kOther, [](const fs::path& n) {
         std::ofstream(n) << "his own bytes";
         return 0;
       })},
      {"aside, then put back by link (member keeps 'aside'; root links)",
       asideThen(0, [&](const fs::path& n) { return ::link(aside.c_str(), n.c_str()); })},
      {"link of the real log kept by the member (second name)",
       [&](const fs::path& n) {
         // root stands in for protected_hardlinks=0
         return ::link(n.c_str(), aside.c_str()) == 0 ? std::string() : err("link");
       }},
  };
  const std::pair<const char*, Pause> moments[] = {{"before the removal's look", Pause::BeforeLook},
                                                   {"between the look and the removal", Pause::BeforeRemoval},
                                                   {"after the removal, before the emptying", Pause::AfterRemoval}};
  std::vector<std::string> wrong, gaps;
  int tried = 0;
  for (const char* suffix : {"-wal", "-shm"}) {
    for (const auto& [when, pause] : moments) {
      for (const Act& a : acts) {
        const std::string what = a.what;
        if (pause == Pause::AfterRemoval && (what.starts_with("exchange") || what.starts_with("aside, then") || what.starts_with("link of the real")))
          continue;  // the name is gone by then: nothing to exchange or link
        ++tried;
        const std::string label = std::string(suffix) + " | " + when + " | " + a.what;
        clear(team);
        put(notes, kKept, kUser, kTeam, 0664);
        put(priv, kKept, kUser, kUser, 0600);
        put(inFolder, kKept, kUser, kTeam, 0600);
        const fs::path db = team / "a.db", name = team / (std::string("a.db") + suffix);
        if (const auto s = makeDatabase(db, {"before"}); !s.empty()) {
          wrong.push_back(label + ": not made: " + s);
          continue;
        }
        ::link(notes.c_str(), nl.c_str());
        auto process = writeThenClose(db, pause, suffix);
        UserProcess& user = *process;
        std::string s1 = user.step();
        if (s1 != "open") {
          wrong.push_back(label + ": open: " + s1);
          continue;
        }
        std::string s2 = user.step();
        std::string acted;
        if (s2 == "stopped") {
          acted = a.act(name);
          s2 = user.resume();
        } else {
          s2 = "never stopped (" + s2 + ")";
        }
        std::vector<std::string> problems;
        if (s2 != "closed") problems.push_back("close: " + s2);
        // (An act that needs the file at the name finds none once the removal has moved it to a name of its own:
        // from then on nothing done at the name reaches it.)
        if (!acted.empty() && acted.find(std::strerror(ENOENT)) == std::string::npos) problems.push_back("act: " + acted);
        if (contents(notes) != kKept) problems.push_back("NOTES CHANGED (" + std::to_string(contents(notes).size()) + " bytes)");
        if (contents(priv) != kKept) problems.push_back("PRIVATE FILE CHANGED (" + std::to_string(contents(priv).size()) + " bytes)");
        if (contents(inFolder) != kKept) problems.push_back("in-folder file changed");
        struct stat st;
        if (std::string(a.what).find("fifo") != std::string::npos && ::lstat(name.c_str(), &st) == 0 && !S_ISFIFO(st.st_mode))
          problems.push_back("fifo changed");
        if (std::string(a.what).find("own file") != std::string::npos && fs::exists(name) && contents(name) != "his own bytes")
          problems.push_back("HIS FILE CHANGED");
        // Clean the name for the user's next open (the member's entries away), as a user would have done.
        std::error_code ec;
        // What lives on of the real log/index: 'aside' or 'nl' holding the user's bytes, not the notes.
        for (const fs::path& left : {aside, nl, name}) {
          if (::lstat(left.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == kUser && st.st_size > 0 &&
              contents(left) != kKept && st.st_nlink >= 1)
            gaps.push_back(label + ": '" + left.filename().string() + "' keeps " + std::to_string(st.st_size) +
                           " bytes of the real " + suffix + " (nlink " + std::to_string(st.st_nlink) + ")");
        }
        for (const fs::path& left : {aside, nl, name}) fs::remove(left, ec);
        const std::string rows = rowsAsUser(db);
        if (rows != "ok: before after") problems.push_back("rows: " + rows);
        if (!problems.empty()) {
          std::string line = label + ":";
          for (auto& p2 : problems) line += " " + p2 + ";";
          wrong.push_back(line);
        }
      }
    }
  }
  std::string t, g;
  for (auto& w : wrong) t += "\n  " + w;
  for (auto& w : gaps) g += "\n  " + w;
  std::cout << "[cases tried: " << tried << "]\n[real file lives on, " << gaps.size() << "]:" << g << "\n";
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << tried << " went wrong:" << t;
}

// ---------------------------------------------------------------------------------------------------------------
// 2. The real log moved aside (renamed, no link) while the database is open: the close empties it where it lies,
//    so that put beside another database of the user's (in the team folder, or in a sticky folder the member may
//    add names to), nothing of it is played into that database.
TEST_F(LastClose, ALogMovedAsideIsEmptiedAndPlaysIntoNoOtherDatabase) {
  const fs::path team = top / "team";
  std::vector<std::string> wrong;
  int tried = 0;
  for (const char* where : {"team", "sticky", "team2"}) {
    ++tried;
    clear(team);
    const fs::path db = team / "a.db", log = team / "a.db-wal", aside = team / "aside";
    const fs::path other = top / where / "other.db";
    if (fs::exists(other)) clear(top / where);
    ASSERT_EQ(makeDatabase(db, {"a1"}), "");
    ASSERT_EQ(makeDatabase(other, {"o1", "o2", "o3"}), "");
    auto process = writeThenClose(db, Pause::None, "", "DELETE FROM kept; INSERT INTO kept VALUES ('a-secret-row')");
    UserProcess& user = *process;
    ASSERT_EQ(user.step(), "open");
    ASSERT_EQ(as(kOther, [&] { return ::rename(log.c_str(), aside.c_str()) == 0 ? std::string() : err("rename"); }), "");
    ASSERT_EQ(user.step(), "closed");
    struct stat st {};
    ::stat(aside.c_str(), &st);
    const std::string kept = "log aside after the close: " + std::to_string(st.st_size) + " bytes";
    // The member later puts it beside the user's other database.
    const std::string moved = as(kOther, [&] {
      return ::rename(aside.c_str(), (other.string() + "-wal").c_str()) == 0 ? std::string() : err("rename");
    });
    const std::string rows = rowsAsUser(other);
    std::cout << "[" << where << "] " << kept << "; moved: '" << moved << "'; other.db now: " << rows << "\n";
    if (moved.empty() && rows != "ok: o1 o2 o3") wrong.push_back(std::string(where) + ": " + kept + "; other.db: " + rows);
    std::cout << "[" << where << "] a.db: " << rowsAsUser(db) << "\n";
  }
  std::string t;
  for (auto& w : wrong) t += "\n  " + w;
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << tried << " went wrong:" << t;
}

// ---------------------------------------------------------------------------------------------------------------
// 3. A rollback journal taken aside between its close and its removal (the switch of a rollback-kept file to the
//    log at its open; the switch of a new file at its creation): it is emptied as its transaction ends, and put
//    beside another database of the user's, plays nothing into it.
TEST_F(LastClose, AJournalTakenAsideIsEmptiedAndPlaysIntoNoOtherDatabase) {
  const fs::path team = top / "team";
  std::vector<std::string> wrong;
  int tried = 0;
  for (const char* how : {"open of a rollback-kept file", "creation"}) {
    for (const char* where : {"team", "sticky"}) {
      ++tried;
      clear(team);
      clear(top / "sticky");
      const fs::path db = team / "a.db", journal = team / "a.db-journal", aside = team / "aside";
      const fs::path other = top / where / "other.db";
      ASSERT_EQ(makeDatabase(other, {"o1", "o2", "o3"}), "");
      const bool creation = std::string(how) == "creation";
      if (!creation) {
        ASSERT_EQ(as(kUser, [&] { return plainSql(db, kRollbackKept); }), "");
      }
      UserProcess user({[&]() -> std::string {
        gSuffix = "-journal";
        gPause = Pause::BeforeLook;
        try {
          if (creation) localdb::Workspace0().CreateDatabase(db.string(), "")->Close();
          else localdb::Workspace0().OpenDatabase(db.string())->Close();
        } catch (const std::exception& e) {
          return e.what();
        }
        return "done";
      }});
      std::string s = user.step();
      std::string taken = "not stopped (" + s + ")";
      if (s == "stopped") {
        taken = as(kOther, [&] { return ::rename(journal.c_str(), aside.c_str()) == 0 ? std::string() : err("rename"); });
        s = user.resume();
      }
      struct stat st {};
      ::stat(aside.c_str(), &st);
      const std::string moved = as(kOther, [&] {
        return ::rename(aside.c_str(), (other.string() + "-journal").c_str()) == 0 ? std::string() : err("rename");
      });
      const std::string rows = rowsAsUser(other);
      struct stat ot {};
      ::stat(other.c_str(), &ot);
      std::cout << "[" << how << " | " << where << "] a.db afterwards: " << (creation ? std::string("-") : rowsAsUser(db))
                << "\n";
      std::cout << "[" << how << " | " << where << "] user's step: " << s << "; taken: '" << taken << "' ("
                << st.st_size << " bytes); moved: '" << moved << "'; other.db (" << ot.st_size << " bytes): " << rows
                << "\n";
      if (taken.empty() && moved.empty() && rows != "ok: o1 o2 o3")
        wrong.push_back(std::string(how) + " | " + where + ": other.db: " + rows + " (" + std::to_string(ot.st_size) + " bytes)");
    }
  }
  std::string t;
  for (auto& w : wrong) t += "\n  " + w;
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << tried << " went wrong:" << t;
}

// ---------------------------------------------------------------------------------------------------------------
// 4. A member exchanges the log's name with a link of the user's notes again and again (renameat2 RENAME_EXCHANGE),
//    as the user opens, writes and closes the database many times.
TEST_F(LastClose, ALogsNameExchangedAgainAndAgainLosesNoCommittedRow) {
  const fs::path team = top / "team", db = team / "a.db", log = team / "a.db-wal", nl = team / "nl";
  const fs::path notes = top / "team" / "notes.txt";
  put(notes, kKept, kUser, kTeam, 0664);
  ASSERT_EQ(makeDatabase(db, {"before"}), "");
  ASSERT_EQ(::link(notes.c_str(), nl.c_str()), 0);
  ::chown(nl.c_str(), kUser, kTeam);
  // The member's loop: exchanges whatever stands at both names (failures, when one is missing, are counted apart).
  MemberLoop ex([&] { return ::renameat2(AT_FDCWD, log.c_str(), AT_FDCWD, nl.c_str(), RENAME_EXCHANGE) == 0; });
  const int rounds = 400;
  const std::string said = as(kUser, [&]() -> std::string {
    int opened = 0, refused = 0, other = 0, notesHurt = 0;
    std::string firstOther, committed;
    for (int i = 0; i < rounds; ++i) {
      try {
        auto d = localdb::Workspace0().OpenDatabase(db.string());
        d->Execute("INSERT INTO kept VALUES ('r" + std::to_string(i) + "')");
        committed += " " + std::to_string(i);
        d->Close();
        ++opened;
      } catch (const localdb::DaoError& e) {
        if (std::string(e.what()).find("another name") != std::string::npos) ++refused;
        else {
          ++other;
          if (firstOther.empty()) firstOther = e.what();
        }
      }
      if (contents(notes) != kKept) ++notesHurt;
    }
    return "opened+written+closed " + std::to_string(opened) + ", refused (another name) " + std::to_string(refused) +
           ", other errors " + std::to_string(other) + (firstOther.empty() ? "" : " [" + firstOther + "]") +
           ", rounds after which the notes had changed " + std::to_string(notesHurt) + "; committed:" + committed;
  });
  ex.stop();
  std::cout << "[" << rounds << " rounds] " << said << "; exchanges " << ex.made() << ", missed " << ex.missed() << "\n";
  EXPECT_EQ(contents(notes), kKept);
  EXPECT_NE(said.find("changed 0"), std::string::npos) << said;
  std::error_code ec;
  // The user's data afterwards, the names sorted out: the one of the two that is the notes' link goes.
  struct stat a {}, n {};
  ::stat(notes.c_str(), &n);
  if (::lstat(log.c_str(), &a) == 0 && a.st_ino == n.st_ino) fs::remove(log, ec);
  const std::string rows = rowsAsUser(db);
  int missing = 0;
  std::string which;
  std::istringstream committedRounds(said.substr(said.find("committed:") + 10));
  for (int i; committedRounds >> i;)
    if (rows.find(" r" + std::to_string(i) + " ") == std::string::npos && !rows.ends_with(" r" + std::to_string(i))) {
      ++missing;
      if (missing <= 12) which += " r" + std::to_string(i);
    }
  std::cout << "[after] a.db check: " << rows.substr(0, rows.find(':')) << "; committed rows missing: " << missing
            << " (" << which << " ...)\n";
  EXPECT_EQ(missing, 0) << "committed rows lost";
}

namespace {
// The held folders of this process: "fd -> folder" for each descriptor that names a folder under top.
std::string heldFolders(const fs::path& top) {
  std::string out;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const fs::path to = fs::read_symlink(e.path(), ec);
    if (!ec && to.string().starts_with(top.string()) && fs::is_directory(to, ec))
      out += e.path().filename().string() + "->" + to.filename().string() + " ";
  }
  return out;
}
// The descriptor of this process that names the folder dir (-1 when none does).
int folderFd(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec) == dir && !ec && fs::is_directory(dir, ec)) return std::stoi(e.path().filename());
  }
  return -1;
}
}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// 5. Two connections of one process to one file share SQLite's shared index, named through the first one's folder
//    descriptor: that number is not given out again (to another database's folder) before the last of them is
//    closed, whose close would otherwise remove "<name>-shm" in that other folder, the other database's live index.
TEST_F(LastClose, NoFolderNumberIsGivenOutAgainWhileSQLiteNamesFilesThroughIt) {
  const fs::path a = top / "team" / "a.db", b = top / "team2" / "a.db";
  ASSERT_EQ(makeDatabase(a, {"a1"}), "");
  ASSERT_EQ(makeDatabase(b, {"t1"}), "");
  std::unique_ptr<localdb::Database> d1, d2, d3;
  const fs::path top2 = top;
  UserProcess user({[&]() -> std::string {
                      const int team2 = ::open(b.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                      d1 = localdb::Workspace0().OpenDatabase(a.string());
                      const int first = folderFd(a.parent_path());
                      d2 = localdb::Workspace0().OpenDatabase(a.string());
                      const std::string before = heldFolders(top2);
                      d1->Close();
                      // team2/a.db made anew by this process in a folder it has open: its held descriptor is the
                      // lowest free number, the one d1 held should that be free (every free number below it is
                      // taken meanwhile).
                      std::vector<int> below;
                      for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
                        if (fd >= first) {
                          ::close(fd);
                          break;
                        }
                        below.push_back(fd);
                      }
                      fs::remove(b);
                      d3 = localdb::Workspace0().CreateDatabaseIn(team2, "a.db", b.string(), "");
                      for (const int fd : below) ::close(fd);
                      d3->Execute("CREATE TABLE kept (x); INSERT INTO kept VALUES ('t1')");
                      d3->Execute("INSERT INTO kept VALUES ('t2')");
                      return "held before: " + before + "| after: " + heldFolders(top2) +
                             "| team2 index there: " + (fs::exists(b.string() + "-shm") ? "yes" : "no");
                    },
                    [&]() -> std::string {
                      d2->Close();
                      return std::string("team2 index there after the last close of team/a.db: ") +
                             (fs::exists(b.string() + "-shm") ? "yes" : "no") +
                             "; team's index left: " + (fs::exists(a.string() + "-shm") ? "yes" : "no");
                    },
                    [&]() -> std::string {
                      d3->Execute("INSERT INTO kept VALUES ('t4')");
                      const std::string r = rowsOf(*d3);
                      d3->Close();
                      return r;
                    }});
  const std::string s1 = user.step();
  std::cout << "[1] " << s1 << "\n";
  const std::string s2 = user.step();
  std::cout << "[2] " << s2 << "\n";
  // Another program of the user's writes to team2/a.db meanwhile (it finds no index, and makes one of its own).
  const std::string q = as(kUser, [&]() -> std::string {
    try {
      auto d = localdb::Workspace0().OpenDatabase(b.string());
      d->Execute("INSERT INTO kept VALUES ('t3')");
      const std::string r = rowsOf(*d);
      d->Close();
      return r;
    } catch (const std::exception& e) {
      return e.what();
    }
  });
  std::cout << "[other program] " << q << "\n";
  const std::string s3 = user.step();
  std::cout << "[3] d3 after: " << s3 << "\n";
  const std::string rows = rowsAsUser(b);
  std::cout << "[after] team2/a.db: " << rows << "\n";
  EXPECT_NE(s2.find("team2 index there after the last close of team/a.db: yes"), std::string::npos) << s2;
  EXPECT_EQ(rows, "ok: t1 t2 t3 t4");
}

// ---------------------------------------------------------------------------------------------------------------
// 6. What stands at a name SQLite opens or removes is looked at without being opened: where that is another name of
//    a database this process holds open (put there by a member, the link made by root standing in for
//    protected_hardlinks=0), closing a descriptor that opened it would drop every lock the process holds on that
//    database, and a second process would then take the file as its own alone, remove its log at its close, and a
//    row the first process commits afterwards would live only in a log no name reaches.
TEST_F(LastClose, LookingAtANameDropsNoLockOfAnotherDatabase) {
  const fs::path team = top / "team", a = team / "a.db", log = team / "a.db-wal", priv = top / "home" / "private.db";
  ASSERT_EQ(makeDatabase(a, {"a1"}), "");
  ASSERT_EQ(makeDatabase(priv, {"p1"}), "");
  std::unique_ptr<localdb::Database> dp, da;
  UserProcess user({[&]() -> std::string {
                      dp = localdb::Workspace0().OpenDatabase(priv.string());
                      da = localdb::Workspace0().OpenDatabase(a.string());
                      da->Execute("INSERT INTO kept VALUES ('a2')");
                      return "open";
                    },
                    [&]() -> std::string {
                      da->Close();
                      return "a.db closed";
                    },
                    [&]() -> std::string {
                      dp->Execute("INSERT INTO kept VALUES ('p-committed-late')");
                      return "committed: " + rowsOf(*dp);
                    }});
  ASSERT_EQ(user.step(), "open");
  const std::string before = lockOn(priv);
  // The member's steps: the log aside, another name of the private database at its name.
  ASSERT_EQ(as(kOther, [&] { return ::rename(log.c_str(), (team / "aside").c_str()) == 0 ? std::string() : err("rename"); }), "");
  ASSERT_EQ(::link(priv.c_str(), log.c_str()), 0);
  ASSERT_EQ(user.step(), "a.db closed");
  const std::string after = lockOn(priv);
  std::cout << "[lock on private.db] while open: " << before << "; after a.db's close: " << after << "\n";
  // Another program of the user's opens the private database, writes, closes: it finds itself the last.
  const std::string q = heldtest::writeAndCloseAsUser(kAccounts, priv, "p2");
  std::cout << "[other program] " << q << "\n";
  const std::string s3 = user.step();
  std::cout << "[holder] " << s3 << "\n";
  user.kill();
  const std::string rows = rowsAsUser(priv);
  std::cout << "[after the holder was killed] private.db: " << rows << "\n";
  EXPECT_EQ(after, before) << "the process no longer holds its lock on a database it has open";
  EXPECT_EQ(rows, "ok: p1 p2 p-committed-late") << "a committed row was lost";
}

// ---------------------------------------------------------------------------------------------------------------
// 7. The journal taken without any stop of the user's process: a member's loop renames "<db>-journal" aside as
//    soon as it appears, while the user opens a file kept with a rollback journal (its switch to the log). Counts
//    how often the member got a journal, and what the user's open said.
TEST_F(LastClose, AJournalTakenByARenameLoopKeepsNoBytes) {
  const fs::path team = top / "team", db = team / "a.db", journal = team / "a.db-journal", aside = team / "aside";
  MemberLoop taker([&] { return ::rename(journal.c_str(), aside.c_str()) == 0; });
  const int rounds = 100;
  int hot = 0;
  std::string said;
  for (int i = 0; i < rounds; ++i) {
    std::error_code ec;
    fs::remove(db, ec), fs::remove(aside, ec), fs::remove(db.string() + "-wal", ec), fs::remove(db.string() + "-shm", ec);
    as(kUser, [&]() -> std::string {
      sqlite3* h = nullptr;
      sqlite3_open(db.c_str(), &h);
      sqlite3_exec(h, "PRAGMA journal_mode=DELETE; CREATE TABLE kept (x); INSERT INTO kept VALUES ('r1');", nullptr,
                   nullptr, nullptr);
      sqlite3_close(h);
      return "";
    });
    const long before = taker.made();
    const std::string s = as(kUser, [&]() -> std::string {
      try {
        localdb::Workspace0().OpenDatabase(db.string())->Close();
        return "opened";
      } catch (const std::exception& e) {
        return e.what();
      }
    });
    if (taker.made() > before) {
      struct stat st {};
      if (::stat(aside.c_str(), &st) == 0 && st.st_size > 0) ++hot;
      if (said.empty()) said = s;
    }
  }
  taker.stop();
  std::cout << "[" << rounds << " opens of a rollback-kept file] journals taken by the member: " << taker.made()
            << ", of them left with bytes after the open: " << hot << "; the user's open then said: " << said << "\n";
  EXPECT_EQ(hot, 0);
}

// ---------------------------------------------------------------------------------------------------------------
// 8. The user's process killed at each moment of its close (a second name of the log made meanwhile by the member,
//    the link by root standing in for protected_hardlinks=0, or nothing): the database keeps its rows, and nothing
//    of the log lives on under the second name.
TEST_F(LastClose, KilledAtEachMomentOfTheClose) {
  const fs::path team = top / "team", db = team / "a.db", log = team / "a.db-wal", second = team / "second";
  std::vector<std::string> wrong;
  int tried = 0;
  const std::pair<const char*, Pause> moments[] = {{"before the look", Pause::BeforeLook},
                                                   {"between the look and the removal", Pause::BeforeRemoval},
                                                   {"after the removal, before the emptying", Pause::AfterRemoval}};
  for (const char* suffix : {"-wal", "-shm"}) {
    for (const auto& [when, pause] : moments) {
      for (bool link : {false, true}) {
        ++tried;
        clear(team);
        ASSERT_EQ(makeDatabase(db, {"before"}), "");
        auto process = writeThenClose(db, pause, suffix);
        UserProcess& user = *process;
        ASSERT_EQ(user.step(), "open");
        if (link) {
          ASSERT_EQ(::link(log.c_str(), second.c_str()), 0);
        }
        const std::string s = user.step();
        if (s == "stopped") user.kill();
        struct stat st {};
        // (Killed while the log still has its own name, the next open refuses it for its second name: only a log
        // left under the second name alone lives on unseen.)
        const bool lives = link && !fs::exists(log) && ::stat(second.c_str(), &st) == 0 && st.st_size > 0;
        std::error_code ec;
        fs::remove(second, ec);
        const std::string rows = rowsAsUser(db);
        std::string line = std::string(suffix) + " | " + when + (link ? " | second name made" : "") + ": " +
                           (s == "stopped" ? "killed" : "not stopped: " + s) + "; rows: " + rows +
                           (lives ? "; the log lives on under the second name (" + std::to_string(st.st_size) + " bytes)"
                                  : "");
        std::cout << "[kill] " << line << "\n";
        if (rows != "ok: before after" || lives) wrong.push_back(line);
      }
    }
  }
  std::string t;
  for (auto& w : wrong) t += "\n  " + w;
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << tried << " went wrong:" << t;
}

// ---------------------------------------------------------------------------------------------------------------
// 9. What a removal compares with is forgotten with the database that opened it: a close that is not the last
//    (another program has the file open) leaves the log to that program, which removes it later, its inode number
//    given to the next file made (ext4 gives it out again at once): the user's notes. When this process next makes
//    a database of that name through the same descriptor number, SQLite removes "<name>-wal" (a new file has no
//    pages) without opening it: the member's link of the notes at that name loses its name alone.
TEST_F(LastClose, AFileGivenTheNumberOfARemovedLogIsNeverTakenForIt) {
  const fs::path team = top / "team", db = team / "x.db", log = team / "x.db-wal";
  std::unique_ptr<localdb::Database> d;
  int teamFd = -1;
  UserProcess user({[&]() -> std::string {
                      teamFd = ::open(team.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                      d = localdb::Workspace0().CreateDatabaseIn(teamFd, "x.db", db.string(), "");
                      d->Execute("CREATE TABLE kept (x); INSERT INTO kept VALUES ('x1')");
                      return "made; held " + heldFolders(team.parent_path());
                    },
                    [&]() -> std::string {
                      d->Close();  // not the last: the other program has it open
                      return "closed";
                    },
                    [&]() -> std::string {
                      try {
                        auto again = localdb::Workspace0().CreateDatabaseIn(teamFd, "x.db", db.string(), "");
                        const std::string held = heldFolders(team.parent_path());
                        again->Close();
                        return "made again; held " + held;
                      } catch (const std::exception& e) {
                        return e.what();
                      }
                    }});
  std::cout << "[1] " << user.step() << "\n";
  UserProcess other({[&]() -> std::string {
                       d = localdb::Workspace0().OpenDatabase(db.string());
                       return "open";
                     },
                     [&]() -> std::string {
                       d->Close();
                       return "closed";
                     }});
  ASSERT_EQ(other.step(), "open");
  struct stat lg {};
  ASSERT_EQ(::stat(log.c_str(), &lg), 0);
  ASSERT_EQ(user.step(), "closed");
  ASSERT_EQ(other.step(), "closed");
  ASSERT_FALSE(fs::exists(log)) << "the other program's last close removes the log";
  // The user's next files in the team folder; one of them takes the log's inode number.
  fs::path notes;
  for (int i = 0; i < 64 && notes.empty(); ++i) {
    const fs::path n = team / ("notes" + std::to_string(i) + ".txt");
    put(n, kKept, kUser, kTeam, 0664);
    struct stat st {};
    ::stat(n.c_str(), &st);
    if (st.st_ino == lg.st_ino) notes = n;
  }
  if (notes.empty()) GTEST_SKIP() << "no file took the log's inode number here";
  // The member: the database away (he may remove any entry there), another name of the notes at the log's name.
  ASSERT_EQ(as(kOther, [&]() -> std::string {
              if (::unlink(db.c_str()) != 0) return err("unlink");
              return ::link(notes.c_str(), log.c_str()) == 0 ? "" : err("link");
            }),
            "");
  std::cout << "[3] " << user.step() << "\n";
  const std::string now = contents(notes);
  std::cout << "[after] notes (inode " << lg.st_ino << "): " << now.size() << " bytes\n";
  EXPECT_EQ(now, kKept) << "the user's notes were emptied by a removal that took them for a log SQLite had opened";
}

// ---------------------------------------------------------------------------------------------------------------
// 10. A stranger's entries at "<new>-wal" / "<new>-journal" in a sticky folder before the user makes a new database
//     there: SQLite removes "<new>-wal" of a file with no pages without opening it.
TEST_F(LastClose, AStrangersEntryBesideANewDatabaseIsNeverWritten) {
  const fs::path sticky = top / "sticky", priv = top / "home" / "private.txt";
  struct Case {
    const char* what;
    const char* suffix;
    std::function<std::string(const fs::path&)> leave;
  };
  const Case cases[] = {
      {"his own file at -wal", "-wal",
       [](const fs::path& n) { return as(kOther, [&]() -> std::string { std::ofstream(n) << "his own bytes"; return ""; }); }},
      {"a link of the user's private file at -wal (root)", "-wal",
       [&](const fs::path& n) { return ::link(priv.c_str(), n.c_str()) == 0 ? std::string() : err("link"); }},
      {"his fifo at -wal", "-wal", [](const fs::path& n) { return as(kOther, [&] { return ::mkfifo(n.c_str(), 0666) == 0 ? std::string() : err("mkfifo"); }); }},
      {"his own file at -journal", "-journal",
       [](const fs::path& n) { return as(kOther, [&]() -> std::string { std::ofstream(n) << "his own bytes"; return ""; }); }},
      {"a link of the user's private file at -journal (root)", "-journal",
       [&](const fs::path& n) { return ::link(priv.c_str(), n.c_str()) == 0 ? std::string() : err("link"); }},
  };
  for (const Case& c : cases) {
    clear(sticky);
    put(priv, kKept, kUser, kUser, 0600);
    const fs::path db = sticky / "new.db", name = sticky / (std::string("new.db") + c.suffix);
    const std::string left = c.leave(name);
    const std::string made = makeDatabase(db, {"n1"});
    struct stat st {};
    const bool there = ::lstat(name.c_str(), &st) == 0;
    std::cout << "[" << c.what << "] left: '" << left << "'; the user's creation: '" << made
              << "'; the entry afterwards: " << (there ? "there" : "gone") << "; private file: " << contents(priv).size()
              << " bytes; his bytes: " << (there && S_ISREG(st.st_mode) ? contents(name) : "-") << "\n";
    EXPECT_EQ(contents(priv), kKept) << c.what;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// 11. A file of the user's with one name (his team notes), moved by a member to a name SQLite keeps beside the
//     user's database (its log, shared index or journal) while the database is closed: the user's next open never
//     takes it for one of its files, and the notes keep every byte.
TEST_F(LastClose, AFileOfTheUsersMovedBesideTheDatabaseIsNeverTakenForOneOfItsFiles) {
  const fs::path team = top / "team", db = team / "a.db", notes = team / "notes.txt";
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    SCOPED_TRACE(suffix);
    clear(team);
    ASSERT_EQ(makeDatabase(db, {"before"}), "");
    put(notes, kKept, kUser, kTeam, 0664);
    const fs::path name = team / (std::string("a.db") + suffix);
    ASSERT_EQ(as(kOther, [&]() -> std::string {
                return ::rename(notes.c_str(), name.c_str()) == 0 ? "" : err("rename");
              }),
              "");
    const std::string said = as(kUser, [&]() -> std::string {
      try {
        auto d = localdb::Workspace0().OpenDatabase(db.string());
        d->Execute("INSERT INTO kept VALUES ('after')");
        d->Close();
        return "written";
      } catch (const std::exception& e) {
        return e.what();
      }
    });
    EXPECT_EQ(contents(name), kKept) << "the open said: " << said;
    ASSERT_EQ(::rename(name.c_str(), notes.c_str()), 0);
    EXPECT_EQ(rowsAsUser(db).substr(0, 9), "ok: befor") << said;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// 12. A removal moves what stands at the name to a name of its own first. Another account that may write the folder
//     makes entries at every name it can foresee (a process number and a count from 1, for the next process) and at
//     each name the removal draws, before it is tried: a file kept with a rollback journal still opens (which takes
//     it to the log through a journal), commits with a rollback journal, and closes as without them, keeping every
//     row; the other account's entries keep theirs.
TEST_F(LastClose, AnotherAccountsEntriesAtTheRemovalsNamesMakeNoRemovalFail) {
  // The names the removal is about to try, as the user's process saw them (shared with it).
  auto* seen = static_cast<char*>(::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(seen, MAP_FAILED);
  for (const char* where : {"team", "sticky"}) {
    SCOPED_TRACE(where);
    const fs::path folder = top / where, db = folder / "a.db";
    clear(folder);
    ASSERT_EQ(as(kUser, [&] { return plainSql(db, kRollbackKept); }), "");
    UserProcess user({[&]() -> std::string {
      // Each name the removal draws is shown to the test, which makes it first as the other account.
      localdb::ObserveRemovals([&](const std::string& aside) {
        std::snprintf(seen, 4096, "%s", aside.substr(aside.rfind('/') + 1).c_str());
        ::raise(SIGSTOP);
      });
      try {
        auto d = localdb::Workspace0().OpenDatabase(db.string());  // to the log, through a rollback journal
        d->Execute("PRAGMA journal_mode=DELETE");
        d->Execute("INSERT INTO kept VALUES ('r3')");  // a commit that removes its journal
        d->Close();
      } catch (const std::exception& e) {
        return e.what();
      }
      return "done";
    }});
    // Every name a process number and a count from 1 would give the user's process, made first (more than a
    // removal tries).
    std::vector<fs::path> made;
    for (int n = 1; n <= 100; ++n)
      for (const char* role : {"-journal", "-wal", "-shm", ""})
        made.push_back(folder / (".localdb-removing-" + std::to_string(user.pid()) + "-" + std::to_string(n) + role));
    std::string said = user.step();
    int taken = 0;
    while (said == "stopped") {
      // The first two names each removal draws are taken before it tries them.
      if (taken++ < 2) made.push_back(folder / seen);
      else taken = 0;
      for (const fs::path& name : made)
        if (!fs::exists(name)) put(name, "the other account's\n", kOther, kTeam, 0644);
      said = user.resume();
    }
    EXPECT_EQ(said, "done");
    EXPECT_EQ(rowsAsUser(db), "ok: r1 r2 r3");
    EXPECT_FALSE(fs::exists(db.string() + "-journal"));
    for (const fs::path& name : made) EXPECT_EQ(contents(name), "the other account's\n") << name;
    // Nothing of the user's is left at a removal's own name.
    for (const auto& e : fs::directory_iterator(folder)) {
      struct stat st {};
      ::lstat(e.path().c_str(), &st);
      if (e.path().filename().string().starts_with(".localdb-removing-")) {
        EXPECT_EQ(st.st_uid, kOther) << e.path();
      }
    }
  }
  ::munmap(seen, 4096);
}

// ---------------------------------------------------------------------------------------------------------------
// 13. A repair of a file with a rollback journal beside it (one an open played back but could not remove, or one a
//     crash left) reads the file as SQLite reads it, the journal played back, and never leaves that journal at the
//     file's name for the rebuilt file: the next open would play the old file's pages into the rebuilt one, whose
//     pages lie elsewhere (its free pages are gone). Every row of the last commit stays, in the rebuilt file and in
//     the copy, and no journal is left with bytes under another name (another account that may change the folder
//     could move it back). A repair killed once the journal went aside, before the rebuilt file took the name,
//     leaves the old file with its journal.
TEST_F(LastClose, ARepairLeavesNoJournalOfTheOldFileBesideTheRebuiltOne) {
  const fs::path team = top / "team", db = team / "a.db", journal = team / "a.db-journal", kept = team / "kept";
  auto count = [&](const std::string& table) { return rowCountAsUser(db, table); };
  struct Case {
    const char* journal;  // "played back": the switch to the log; "crash": a transaction whose pages went out
    const char* stop;     // the repair's step it is killed at ("" for none)
  };
  for (const Case c :
       {Case{"played back", ""}, Case{"crash", ""}, Case{"crash", "replace"}, Case{"crash", "old log gone"}}) {
    SCOPED_TRACE(std::string(c.journal) + ", killed at: " + c.stop);
    clear(team);
    // Tables t (40 rows) and u (30), and free pages, kept with a rollback journal.
    ASSERT_EQ(as(kUser, [&]() -> std::string {
                std::string sql = "PRAGMA journal_mode=DELETE; CREATE TABLE gone (x); CREATE TABLE t (x); CREATE TABLE u (x);";
                for (int i = 0; i < 400; ++i) sql += "INSERT INTO gone VALUES (randomblob(900));";
                for (int i = 0; i < 40; ++i) sql += "INSERT INTO t VALUES ('t" + std::to_string(i) + "');";
                for (int i = 0; i < 30; ++i) sql += "INSERT INTO u VALUES ('u" + std::to_string(i) + "');";
                return plainSql(db, sql + "DROP TABLE gone;");
              }),
              "");
    if (std::string(c.journal) == "played back") {
      // Taken to the log, its journal kept by a second name as the switch removed it, and put back: a journal of
      // the old page 1 beside a file whose page 1 it no longer is, as an open leaves it that played it back but
      // could not remove it.
      ASSERT_EQ(as(kUser, [&]() -> std::string {
                  gKeepJournalAs = kept.string();
                  const std::string said = plainSql(db, "PRAGMA journal_mode=WAL");
                  gKeepJournalAs.clear();
                  return said;
                }),
                "");
      ASSERT_TRUE(fs::exists(kept)) << "no journal was removed by the switch to the log";
      ASSERT_EQ(::rename(kept.c_str(), journal.c_str()), 0);
      // Another account's entry at the name the journal would go aside to: the repair works under other names.
      put(team / "a.db.repair-oldlog-journal", kKept, kOther, kTeam, 0644);
    } else {
      // A transaction that empties t, killed once its pages went out to the file.
      ASSERT_EQ(crashedTransaction(kUser, db, "t"), "");
      // (The file as it stands, read from a copy without the journal.)
      const fs::path raw = top / "raw.db";
      fs::remove(raw);
      fs::copy_file(db, raw);
      sqlite3* h = nullptr;
      sqlite3_open(raw.c_str(), &h);
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(h, "SELECT count(*) FROM t", -1, &st, nullptr);
      const int asItStands = st && sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
      sqlite3_finalize(st);
      sqlite3_close(h);
      ASSERT_NE(asItStands, 40) << "the journal gives back nothing the file lacks";
    }
    const std::string journalBytes = contents(journal);
    std::string said;
    if (*c.stop) {
      UserProcess user({[&]() -> std::string {
        localdb::ObserveRepairSteps([&](const std::string& step) {
          if (step == c.stop) ::raise(SIGSTOP);
        });
        localdb::Workspace0().RepairDatabase(db.string());
        return "repaired";
      }});
      said = user.step();
      ASSERT_EQ(said, "stopped");
      // Once the rebuilt file took the name, the journal that went aside holds nothing any more.
      if (std::string(c.stop) == "old log gone")
        for (const auto& e : fs::directory_iterator(team)) {
          const std::string bytes = contents(e.path());
          EXPECT_FALSE(bytes.size() >= 512 && bytes.substr(0, 512) == journalBytes.substr(0, 512)) << e.path();
        }
      user.kill();
    } else {
      said = as(kUser, [&]() -> std::string {
        try {
          localdb::Workspace0().RepairDatabase(db.string());
          return "repaired";
        } catch (const std::exception& e) {
          return e.what();
        }
      });
      EXPECT_EQ(said, "repaired");
      EXPECT_FALSE(fs::exists(journal)) << "the old file's journal was left beside the rebuilt one";
      // Nothing of the journal with bytes under any name of the folder.
      for (const auto& e : fs::directory_iterator(team)) {
        const std::string bytes = contents(e.path());
        EXPECT_FALSE(bytes.size() >= 512 && bytes.substr(0, 512) == journalBytes.substr(0, 512)) << e.path();
      }
      if (std::string(c.journal) == "played back") {
        EXPECT_EQ(contents(team / "a.db.repair-oldlog-journal"), kKept);
      }
    }
    EXPECT_EQ(count("t"), "ok: 40") << said;
    EXPECT_EQ(count("u"), "ok: 30") << said;
    if (!*c.stop) {
      // The copy of the original reads as SQLite read the original.
      fs::rename(db, team / "repaired.db");
      fs::rename(team / "a.db.bak", db);
      EXPECT_EQ(count("t"), "ok: 40") << "the copy";
      EXPECT_EQ(count("u"), "ok: 30") << "the copy";
    }
  }
  // A file of the user's that no SQLite would play back (his notes, another account moved there) is no journal of
  // the file's: the repair leaves it where it is, every byte kept.
  clear(team);
  ASSERT_EQ(makeDatabase(db, {"r1"}), "");
  put(journal, kKept, kUser, kTeam, 0664);
  EXPECT_EQ(as(kUser, [&]() -> std::string {
              try {
                localdb::Workspace0().RepairDatabase(db.string());
                return "repaired";
              } catch (const std::exception& e) {
                return e.what();
              }
            }),
            "repaired");
  EXPECT_EQ(contents(journal), kKept);
  // Nor is such a file taken for a journal a stopped swap left aside.
  clear(team);
  ASSERT_EQ(makeDatabase(db, {"r1"}), "");
  put(team / "a.db.repair-oldlog-journal", kKept, kUser, kTeam, 0664);
  EXPECT_EQ(rowsAsUser(db), "ok: r1");
  EXPECT_EQ(contents(team / "a.db.repair-oldlog-journal"), kKept);
}

// ---------------------------------------------------------------------------------------------------------------
// 14. A repair in a program that holds another database open never opens that database at a name beside the file
//     it repairs, where another account that may change the folder moved it (the journal's name) or put a second
//     name of it (the copy's log, beside a copy identical to the file): closed again, any descriptor of it would
//     take away the program's locks, and another program would take itself for its last connection and remove its
//     log, a later commit of the program's then lost. The held database keeps its locks and every row.
TEST_F(LastClose, ARepairNeverOpensADatabaseTheProgramHoldsAtANameBesideTheFile) {
  const fs::path team = top / "team", db = team / "a.db", held = team / "private.db";
  struct Case {
    const char* what;
    fs::path at;  // the name beside a.db the held database is given
    bool moved;   // moved there by the member; else a second name made by root (where anyone may link any file)
  };
  for (const Case& c : {Case{"moved to the journal's name", team / "a.db-journal", true},
                        Case{"a second name at the copy's log, beside an identical copy", team / "a.db.bak-wal", false}}) {
    SCOPED_TRACE(c.what);
    clear(team);
    ASSERT_EQ(makeDatabase(db, {"a1"}), "");
    ASSERT_EQ(makeDatabase(held, {"p1"}), "");
    std::unique_ptr<localdb::Database> d;  // the child's
    UserProcess user({[&]() -> std::string {
                        d = localdb::Workspace0().OpenDatabase(held.string());
                        d->Execute("INSERT INTO kept VALUES ('p2')");
                        return "open";
                      },
                      [&]() -> std::string {
                        try {
                          localdb::Workspace0().RepairDatabase(db.string());
                          return "repaired";
                        } catch (const std::exception& e) {
                          return e.what();
                        }
                      },
                      [&]() -> std::string {
                        d->Execute("INSERT INTO kept VALUES ('p3')");
                        d->Close();
                        return "closed";
                      }});
    ASSERT_EQ(user.step(), "open");
    const std::string before = heldtest::lockOn(held);
    ASSERT_EQ(before, "locked by " + std::to_string(user.pid()));
    if (c.moved) {
      ASSERT_EQ(as(kOther, [&] { return ::rename(held.c_str(), c.at.c_str()) == 0 ? std::string() : err("rename"); }), "");
    } else {
      ASSERT_EQ(::link(db.c_str(), (team / "a.db.bak").c_str()), 0);
      ASSERT_EQ(::link(held.c_str(), c.at.c_str()), 0);
    }
    EXPECT_EQ(user.step(), "repaired");
    EXPECT_EQ(heldtest::lockOn(c.at), before) << "the program lost its locks on the database it holds";
    // Another program of the user's writes to it and closes it meanwhile: it must not take itself for the last.
    if (c.moved) {
      ASSERT_EQ(as(kOther, [&] { return ::rename(c.at.c_str(), held.c_str()) == 0 ? std::string() : err("rename"); }), "");
    }
    EXPECT_EQ(writeAndCloseAsUser(kAccounts, held, "q1"), "log after its close: there");
    EXPECT_EQ(user.step(), "closed");
    EXPECT_EQ(rowsAsUser(held), "ok: p1 p2 q1 p3");
  }
}

// ---------------------------------------------------------------------------------------------------------------
// 15. A rollback journal SQLite removes as its transaction ends is emptied before its name goes: a process killed
//     between the two steps leaves nothing of it with bytes under any name, which another account that may change
//     the folder could move back to the journal's name, to be played into the file and take back committed rows.
TEST_F(LastClose, AJournalIsEmptiedBeforeItsNameGoes) {
  const fs::path team = top / "team", db = team / "a.db", journal = team / "a.db-journal";
  ASSERT_EQ(as(kUser, [&] { return plainSql(db, kRollbackKept); }), "");
  UserProcess user({[&]() -> std::string {
    auto d = localdb::Workspace0().OpenDatabase(db.string());
    d->Execute("PRAGMA journal_mode=DELETE");
    localdb::ObserveRemovals([&](const std::string& aside) {
      if (aside.ends_with("-journal")) ::raise(SIGSTOP);
    });
    d->Execute("INSERT INTO kept VALUES ('r3')");  // its commit removes its journal
    return "committed";
  }});
  ASSERT_EQ(user.step(), "stopped");
  struct stat st {};
  ASSERT_EQ(::lstat(journal.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0) << "the journal still held its pages as its name was about to go";
  user.kill();
  // Whatever stands at the journal's name then, nothing of it is played back.
  EXPECT_EQ(rowsAsUser(db), "ok: r1 r2 r3");
}

// ---------------------------------------------------------------------------------------------------------------
// 16. What a repair plays back and where it works are its own, whatever another account that may change the folder
//     does meanwhile: the journal played back is the one it looked at (a member's own journal exchanged in at the
//     journal's name as it reads the file is never played into the user's); a folder put in place of the one it
//     made, to play a journal back in or check the rebuilt file in, is neither written into nor read. And a journal
//     that names another file of the user's as the journal of a transaction over several databases (a member may
//     write a journal into a file of the user's his group may write) never has SQLite remove that file.
TEST_F(LastClose, ARepairWorksOnlyWithWhatItLookedAtAndMade) {
  const fs::path team = top / "team", db = team / "a.db", journal = team / "a.db-journal";
  auto count = [&](const std::string& table) { return rowCountAsUser(db, table); };
  auto fresh = [&] {
    clear(team);
    return as(kUser, [&] { return plainSql(db, kFortyAndThirty); });
  };
  // The user's repair, stopped at a step (its process then stopped), what it said once it went on; with its check
  // of the rebuilt file, what that check found ("repaired, checked the user's file").
  auto repairStoppedAt = [&](const char* step, const std::function<void()>& meanwhile, bool checked = false,
                             const std::function<void(pid_t)>& before = {}) {
    UserProcess user({[&]() -> std::string {
      localdb::ObserveRepairSteps([&](const std::string& s) {
        if (s == step) ::raise(SIGSTOP);
      });
      std::string found;
      auto check = [&](localdb::Database& rebuilt) { found = rebuilt.HasTable("t") ? "the user's file" : "another"; };
      try {
        localdb::Workspace0().RepairDatabase(db.string(), checked ? std::function<void(localdb::Database&)>(check)
                                                                  : std::function<void(localdb::Database&)>());
        return found.empty() ? std::string("repaired") : "repaired, checked " + found;
      } catch (const std::exception& e) {
        return std::string(e.what());
      }
    }});
    if (before) before(user.pid());
    std::string said = user.step();
    if (said != "stopped") return "not stopped: " + said;
    meanwhile();
    return user.resume();
  };
  // The member's own journal: a hot journal of a database of his, whose pages hold a table of his.
  const fs::path his = team / "m.db";
  {
    SCOPED_TRACE("a member's journal exchanged in as the repair reads the file");
    ASSERT_EQ(fresh(), "");
    ASSERT_EQ(crashedTransaction(kUser, db, "t"), "");
    std::string sql = "PRAGMA journal_mode=DELETE; CREATE TABLE t (x); CREATE TABLE injected (x);";
    for (int i = 0; i < 40; ++i) sql += "INSERT INTO injected VALUES ('his" + std::to_string(i) + "');";
    ASSERT_EQ(as(kOther, [&] { return plainSql(his, sql); }), "");
    ASSERT_EQ(crashedTransaction(kOther, his, "injected"), "");
    const fs::path theirs = team / "m.db-journal";
    EXPECT_EQ(repairStoppedAt(
                  "copy",
                  [&] {
                    EXPECT_EQ(as(kOther, [&] {
                                return ::renameat2(AT_FDCWD, theirs.c_str(), AT_FDCWD, journal.c_str(), RENAME_EXCHANGE) == 0
                                           ? std::string()
                                           : err("exchange");
                              }),
                              "");
                  },
                  false,
                  // (His entries at every name of the repair's own folder a process number and a count would give.)
                  [&](pid_t pid) {
                    for (int n = 0; n < 100; ++n)
                      put(team / ("a.db.repair-journal" + std::to_string(pid) + "-" + std::to_string(n)), kKept, kOther,
                          kTeam, 0644);
                  }),
              "repaired");
    // His journal stays where he put it (the open says whose it is); the user's, which he took, holds nothing.
    EXPECT_NE(count("t").find("belongs to another account"), std::string::npos);
    EXPECT_EQ(fs::file_size(theirs), 0u);
    ASSERT_EQ(as(kOther, [&] { return ::rename(journal.c_str(), (team / "his").c_str()) == 0 ? std::string() : err("rename"); }),
              "");
    EXPECT_EQ(count("t"), "ok: 40");
    EXPECT_EQ(count("u"), "ok: 30");
    EXPECT_NE(count("injected").find("Cannot find the table"), std::string::npos);
  }
  for (const char* step : {"own folder", "check"}) {
    SCOPED_TRACE(std::string("a member's folder put in place of the repair's own, at: ") + step);
    ASSERT_EQ(fresh(), "");
    ASSERT_EQ(crashedTransaction(kUser, db, "t"), "");
    const fs::path place = top / "theirs";
    fs::remove_all(place);
    const std::string said = repairStoppedAt(
        step,
        [&] {
          for (const auto& e : fs::directory_iterator(team)) {
            const std::string name = e.path().filename().string();
            if (name.find(".repair-journal") == std::string::npos && name.find(".repair-check") == std::string::npos)
              continue;
            // His folder, open to all, holding a database of his at the copy's name.
            EXPECT_EQ(as(kOther, [&]() -> std::string {
                        ::umask(0);
                        if (::rename(e.path().c_str(), (team / "aside").c_str()) != 0 || ::mkdir(e.path().c_str(), 0777) != 0)
                          return err("rename");
                        return plainSql(e.path() / "r.db", "CREATE TABLE his (x); INSERT INTO his VALUES ('his')");
                      }),
                      "");
            fs::rename(e.path(), place);
            fs::rename(team / "aside", e.path());
            fs::rename(place, e.path().string() + ".his");
            fs::rename(e.path(), team / "mine");
            fs::rename(e.path().string() + ".his", e.path());
            fs::rename(team / "mine", place);
            break;
          }
        },
        true);
    // Refused, or worked in its own folder all the same; never into his, nor on his database.
    if (std::string(step) == "check") {
      EXPECT_EQ(said, "repaired, checked the user's file");
    } else {
      EXPECT_NE(said.find("was replaced as it was made"), std::string::npos) << said;
    }
    for (const auto& e : fs::directory_iterator(team))
      if (e.path().filename().string().find(".repair-") != std::string::npos && fs::is_directory(e.path())) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        if (st.st_uid != kOther) continue;
        EXPECT_EQ(as(kOther, [&]() -> std::string {
                    sqlite3* h = nullptr;
                    sqlite3_open_v2((e.path() / "r.db").c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
                    sqlite3_stmt* q = nullptr;
                    sqlite3_prepare_v2(h, "SELECT group_concat(name) FROM sqlite_master", -1, &q, nullptr);
                    std::string names = q && sqlite3_step(q) == SQLITE_ROW && sqlite3_column_text(q, 0)
                                            ? reinterpret_cast<const char*>(sqlite3_column_text(q, 0))
                                            : "";
                    sqlite3_finalize(q);
                    sqlite3_close(h);
                    return names;
                  }),
                  "his")
            << "the repair wrote into the member's folder " << e.path();
      }
  }
  {
    SCOPED_TRACE("the repair's own folder moved, as the rebuilt file is checked in it, where its name no longer leads");
    ASSERT_EQ(fresh(), "");
    ASSERT_EQ(crashedTransaction(kUser, db, "t"), "");
    // (Another account's folder the user may not pass through: reached by a name again, the folder would be where
    // another account that may change a folder on the way had led that name by then.)
    const fs::path shut = top / "shut";
    fs::remove_all(shut);
    fs::create_directory(shut);
    ASSERT_EQ(::chown(shut.c_str(), kOther, kOther), 0);
    ASSERT_EQ(::chmod(shut.c_str(), 0700), 0);
    EXPECT_EQ(repairStoppedAt(
                  "check",
                  [&] {
                    for (const auto& e : fs::directory_iterator(team))
                      if (e.path().filename().string().find(".repair-check") != std::string::npos)
                        fs::rename(e.path(), shut / e.path().filename());
                  },
                  true),
              "repaired, checked the user's file");
    fs::remove_all(shut);
    EXPECT_EQ(count("t"), "ok: 40");
    EXPECT_EQ(count("u"), "ok: 30");
  }
  for (const uid_t whose : {kOther, kUser}) {
    // A log at the file's log name as the repair starts: a member's, the log of a database of his (his rows not yet
    // in his file: his program stopped before it closed it); or the user's own with a second name made by another
    // account (where the system lets one link a file one may not read), which may hold rows only it has.
    SCOPED_TRACE(whose == kOther ? "a member's log at the file's log name" : "the user's log with a second name");
    ASSERT_EQ(fresh(), "");
    const fs::path hers = team / "w.db";
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (!becomeUser(whose)) _exit(3);
      sqlite3* h = nullptr;
      sqlite3_open(hers.c_str(), &h);
      std::string sql = "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE t (x); CREATE TABLE injected (x);";
      for (int i = 0; i < 50; ++i) sql += "INSERT INTO injected VALUES ('his" + std::to_string(i) + "');";
      _exit(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const fs::path log = db.string() + "-wal";
    fs::rename(hers.string() + "-wal", log);
    if (whose == kUser) fs::create_hard_link(log, team / "second");
    const auto before = contents(log);
    const std::string said = repairStoppedAt("copy", [] {});
    EXPECT_NE(said.find(whose == kOther ? "is another account's file" : "Keep that file"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(db.string() + ".bak")) << "a copy was kept of the file read with that log";
    EXPECT_EQ(contents(log), before);
    fs::remove(log);
    EXPECT_EQ(count("t"), "ok: 40");
    EXPECT_EQ(count("u"), "ok: 30");
    EXPECT_NE(count("injected").find("Cannot find the table"), std::string::npos);
  }
  // Another file of the user's named by the journal as its transaction's over several databases: by its own name, and
  // through the folders the user's process holds (their numbers are few: each is tried), out of them or in them (his
  // notes in the team folder, which a member of a team folder that others may not empty cannot remove himself).
  const fs::path thesis = top / "home" / "thesis.txt", notes = team / "notes.txt";
  // (Also files of the user's that end as a journal's name ends: his document, another database's journal.)
  std::vector<std::pair<std::string, fs::path>> named{{thesis.string(), thesis}};
  for (const fs::path& journalLike : {top / "home" / "travel-journal", top / "home" / "mine.db-journal"})
    named.emplace_back(journalLike.string(), journalLike);
  for (int n = 3; n <= 8; ++n) {
    named.emplace_back("/proc/self/fd/" + std::to_string(n) + "/../home/thesis.txt", thesis);
    named.emplace_back("/proc/self/fd/" + std::to_string(n) + "/notes.txt", notes);
  }
  // (The crash's journal, the user's, then names `name` as its transaction's over several databases.)
  auto nameInJournal = [&](const std::string& name) {
    std::string trailer = name;
    std::uint32_t sum = 0;
    for (unsigned char ch : name) sum += ch;
    for (std::uint32_t v : {static_cast<std::uint32_t>(name.size()), sum})
      for (int shift = 24; shift >= 0; shift -= 8) trailer += static_cast<char>((v >> shift) & 0xff);
    trailer += std::string("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
    std::ofstream out(journal, std::ios::binary | std::ios::app);
    out << std::string(4, '\0') << trailer;
  };
  for (const auto& [name, file] : named) {
    for (bool repaired : {false, true}) {
      SCOPED_TRACE("a journal naming " + name + (repaired ? ", repaired" : ", opened"));
      ASSERT_EQ(fresh(), "");
      ASSERT_EQ(crashedTransaction(kUser, db, "t"), "");
      put(file, kKept, kUser, kUser, 0600);
      nameInJournal(name);
      if (repaired) {
        EXPECT_EQ(repairStoppedAt("copy", [] {}), "repaired");
      } else {
        count("u");  // the open plays the journal back, or lets it go
      }
      EXPECT_EQ(contents(file), kKept) << "a file the journal named was removed";
    }
  }
  // A name SQLite does give such a journal, where what stands is none SQLite made: a member's pipe (whose open would
  // wait for a writer forever), a file of the user's claiming 4 GiB (which SQLite would read whole), or one the user
  // cannot read (a member's, private). It is left as it stands, and the open and the repair come to an end, saying
  // why, of what stands there (never taking the file for a damaged one, nor the file of 4 GiB for one that grew).
  const fs::path shaped = team / "a.db-mj1A2B3C9D4";
  const struct {
    const char* what;
    std::function<void()> plant;
    const char* why;
  } standing[] = {
      {"a member's pipe",
       [&] { EXPECT_EQ(as(kOther, [&] { return ::mkfifo(shaped.c_str(), 0666) == 0 ? std::string() : err("mkfifo"); }), ""); },
       "which is not a file"},
      {"a sparse file of the user's claiming 4 GiB",
       [&] {
         put(shaped, kKept, kUser, kUser, 0600);
         fs::resize_file(shaped, std::uintmax_t(4) << 30);
       },
       "which holds 4294967296 bytes"},
      {"a member's file the user may not read", [&] { put(shaped, kKept, kOther, kTeam, 0600); },
       "which cannot be opened (Permission denied)"},
  };
  for (const auto& s : standing) {
    for (bool repaired : {false, true}) {
      SCOPED_TRACE(std::string("a journal naming ") + s.what + (repaired ? ", repaired" : ", opened"));
      ASSERT_EQ(fresh(), "");
      ASSERT_EQ(crashedTransaction(kUser, db, "t"), "");
      s.plant();
      const fs::file_status was = fs::symlink_status(shaped);
      nameInJournal(shaped.string());
      // An open is refused once, saying why; a repair goes on. The crash's transaction is taken back all the same.
      const std::string said = repaired ? repairStoppedAt("copy", [] {}) : count("u");
      if (repaired) {
        EXPECT_EQ(said, "repaired");
      } else {
        EXPECT_NE(said.find(std::string("among the journals of a transaction over several databases, ") + s.why),
                  std::string::npos)
            << said;
      }
      EXPECT_EQ(fs::symlink_status(shaped).type(), was.type()) << "what stood at the name was removed";
      if (fs::is_regular_file(shaped)) {
        EXPECT_TRUE(fs::file_size(shaped) == std::uintmax_t(4) << 30 || contents(shaped) == kKept);
      }
      count("t");
      EXPECT_EQ(count("t"), "ok: 40");
    }
  }
}

TEST_F(LastClose, RepairsOfOneFileByThreadsOfOneProcessTakeTurns) {
  const fs::path team = top / "team", db = team / "a.db";
  ASSERT_EQ(as(kUser, [&] { return plainSql(db, kFortyAndThirty); }), "");
  ASSERT_EQ(crashedTransaction(kUser, db, "t"), "");
  // The first thread's repair waits, at its work copy, until the second has begun its own and either took a step of
  // it (the two at work at once) or waits (blocked in the system) for the first to end.
  const std::string said = as(kUser, [&]() -> std::string {
    std::mutex m;
    std::vector<std::string> steps;
    std::atomic<pid_t> second{0};
    std::atomic<bool> secondStepped{false}, secondEnded{false};
    thread_local int who = 0;
    auto waiting = [](pid_t tid) {
      std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
      const std::string stat((std::istreambuf_iterator<char>(in)), {});
      const auto end = stat.rfind(')');
      return end != std::string::npos && stat.compare(end, 3, ") S") == 0;
    };
    localdb::ObserveRepairSteps([&](const std::string& step) {
      {
        std::lock_guard lock(m);
        steps.push_back(std::to_string(who) + " " + step);
      }
      if (who == 2) secondStepped = true;
      if (who == 1 && step == "scratch")
        while (second == 0 || (!secondStepped && !secondEnded && !waiting(second))) std::this_thread::yield();
    });
    std::string answers[3];
    auto repair = [&](int n) {
      who = n;
      if (n == 2) second = static_cast<pid_t>(::syscall(SYS_gettid));
      try {
        localdb::Workspace0().RepairDatabase(db.string());
        answers[n] = "repaired";
      } catch (const std::exception& e) {
        answers[n] = e.what();
      }
      if (n == 2) secondEnded = true;
    };
    std::thread first(repair, 1);
    while (true) {
      std::lock_guard lock(m);
      if (!steps.empty()) break;
    }
    std::thread other(repair, 2);
    first.join();
    other.join();
    localdb::ObserveRepairSteps(nullptr);
    std::string out = answers[1] + ", " + answers[2] + ":";
    for (const auto& s : steps)
      if (s == "1 done" || s.starts_with("2 ")) out += " " + s;
    return out;
  });
  // The second's steps come after the first's last, and each rebuilt a sound file of every row.
  EXPECT_TRUE(said.starts_with("repaired, repaired: 1 done 2 ")) << said;
  EXPECT_EQ(rowCountAsUser(db, "t"), "ok: 40");
  EXPECT_EQ(rowCountAsUser(db, "u"), "ok: 30");
}

TEST_F(LastClose, ARepairReadsThroughAnotherConnectionsDescriptorOnlyWhileItIsTheFiles) {
  const fs::path team = top / "team", db = team / "a.db", other = team / "other.db";
  ASSERT_EQ(as(kUser, [&] { return plainSql(db, kFortyAndThirty); }), "");
  ASSERT_EQ(as(kUser, [&] { return plainSql(other, "CREATE TABLE t (x); CREATE TABLE other (x); INSERT INTO other VALUES (1)"); }), "");
  ASSERT_EQ(crashedTransaction(kUser, db, "t"), "");
  // Another connection of the program to the file (its descriptor the one the repair reads through, so that its
  // locks stay) closes as the repair reads, and the number goes to another file of the user's.
  const std::string said = as(kUser, [&]() -> std::string {
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return "not opened";
    struct stat file {};
    ::stat(db.c_str(), &file);
    int held = -1;
    for (int n = 0; n < 1024 && held < 0; ++n) {
      struct stat st {};
      if (::fstat(n, &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino) held = n;
    }
    if (held < 0) return "no descriptor";
    bool swapped = false;
    localdb::ObserveRepairSteps([&](const std::string& step) {
      if (step != "read held" || std::exchange(swapped, true)) return;
      const int o = ::open(other.c_str(), O_RDONLY | O_CLOEXEC);
      sqlite3_close(h);
      ::dup2(o, held);
      ::close(o);
    });
    std::string answer = "repaired";
    try {
      localdb::Workspace0().RepairDatabase(db.string());
    } catch (const std::exception& e) {
      answer = e.what();
    }
    localdb::ObserveRepairSteps(nullptr);
    return swapped ? answer : "read through no descriptor of the connection: " + answer;
  });
  EXPECT_NE(said.find("Bad file descriptor"), std::string::npos) << said;
  EXPECT_EQ(rowCountAsUser(db, "t"), "ok: 40");
  EXPECT_EQ(rowCountAsUser(db, "u"), "ok: 30");
}

TEST_F(LastClose, ARepairThatWaitedForAnotherSettlesTheSwapThatOneLeft) {
  const fs::path team = top / "team", db = team / "a.db";
  ASSERT_EQ(as(kUser, [&] { return plainSql(db, kFortyAndThirty); }), "");
  ASSERT_EQ(crashedTransaction(kUser, db, "t"), "");
  auto repair = [&](const char* stopAt) {
    return [&, stopAt]() -> std::string {
      localdb::ObserveRepairSteps([stopAt](const std::string& s) {
        if (stopAt && (s == "copy" || s == stopAt)) ::raise(SIGSTOP);
      });
      try {
        localdb::Workspace0().RepairDatabase(db.string());
        return "repaired";
      } catch (const std::exception& e) {
        return std::string(e.what());
      }
    };
  };
  // The first program's repair stops at its copy, holding the folder's lock; the second's waits for it (sleeping
  // between its tries); the first is then killed as its rebuilt file is about to take the file's name, the old
  // file's journal set aside.
  UserProcess first({repair("replace")});
  ASSERT_EQ(first.step(), "stopped");
  UserProcess second({repair(nullptr)});
  std::string secondSaid;
  std::atomic<bool> secondEnded{false};
  std::thread waiting([&] {
    secondSaid = second.step();
    secondEnded = true;
  });
  for (bool asleep = false; !asleep && !secondEnded;) {
    std::ifstream in("/proc/" + std::to_string(second.pid()) + "/syscall");
    long call = -1;
    in >> call;
    asleep = call == SYS_nanosleep || call == SYS_clock_nanosleep;
  }
  EXPECT_EQ(first.resume(), "stopped");
  first.kill();
  waiting.join();
  // The second settled that swap (the journal back beside the old file) before it read the file.
  EXPECT_EQ(secondSaid, "repaired");
  EXPECT_EQ(rowCountAsUser(db, "t"), "ok: 40");
  EXPECT_EQ(rowCountAsUser(db, "u"), "ok: 30");
}
