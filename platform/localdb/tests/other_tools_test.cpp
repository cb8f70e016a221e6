// Files other SQLite programs made, opened or attached through the engine: a rollback journal a crash left beside
// any of them, and a transaction another program was committing over two of them when it was killed, are recovered
// exactly as SQLite recovers them on its own (a plain SQLite connection on the same bytes at the same names is the
// reference), by an open and by a repair; and a commit of the engine's own over several such files, which no later
// open could recover, is refused before it writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "localdb/localdb.h"

namespace fs = std::filesystem;
using namespace localdb;

namespace {

// ---- the other program's files, step by step ----

// Every regular file of a folder, by name: the state a program killed at that moment leaves (the kernel keeps
// what was written; a kill loses only what was still to be written).
using Files = std::map<std::string, std::string>;

Files Take(const fs::path& dir) {
  Files files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    files[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

void Put(const fs::path& dir, const Files& files) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& [name, bytes] : files) std::ofstream(dir / name, std::ios::binary) << bytes;
}

// The other program's files go through this one, which takes the folder's state before each write, sync, cut and
// removal it makes while `gStep` is set: every state a kill can leave, in order.
std::function<void()> gStep;
sqlite3_vfs* Unix() { return sqlite3_vfs_find("unix"); }

struct StepFile {
  sqlite3_file base;
  sqlite3_file* real;
};
sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<StepFile*>(f)->real; }
void Step() {
  if (gStep) gStep();
}

const sqlite3_io_methods kStepMethods = {
    1,
    [](sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); },
    [](sqlite3_file* f, void* b, int n, sqlite3_int64 at) { return Real(f)->pMethods->xRead(Real(f), b, n, at); },
    [](sqlite3_file* f, const void* b, int n, sqlite3_int64 at) {
      Step();
      return Real(f)->pMethods->xWrite(Real(f), b, n, at);
    },
    [](sqlite3_file* f, sqlite3_int64 size) {
      Step();
      return Real(f)->pMethods->xTruncate(Real(f), size);
    },
    [](sqlite3_file* f, int flags) {
      Step();
      return Real(f)->pMethods->xSync(Real(f), flags);
    },
    [](sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); },
    [](sqlite3_file* f, int lock) { return Real(f)->pMethods->xLock(Real(f), lock); },
    [](sqlite3_file* f, int lock) { return Real(f)->pMethods->xUnlock(Real(f), lock); },
    [](sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); },
    [](sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); },
    [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); },
    [](sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); },
    nullptr,  // (no shared memory: the files are kept with a rollback journal)
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

const char* StepFiles() {
  static const char* name = [] {
    static sqlite3_vfs vfs = *Unix();
    vfs.pNext = nullptr;
    vfs.zName = "other-program";
    vfs.szOsFile = static_cast<int>(sizeof(StepFile)) + Unix()->szOsFile;
    vfs.xOpen = [](sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out) {
      auto* file = reinterpret_cast<StepFile*>(f);
      file->base.pMethods = nullptr;
      file->real = reinterpret_cast<sqlite3_file*>(file + 1);
      const int rc = Unix()->xOpen(Unix(), name, file->real, flags, out);
      if (rc == SQLITE_OK) file->base.pMethods = &kStepMethods;
      return rc;
    };
    vfs.xDelete = [](sqlite3_vfs*, const char* name, int syncFolder) {
      Step();
      return Unix()->xDelete(Unix(), name, syncFolder);
    };
    return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK ? vfs.zName : nullptr;
  }();
  return name;
}

// The test's own "fstat" under SQLite's unix files, by which SQLite learns a file's size before it reads it:
// gBeforeSize sees each descriptor asked after first.
using FstatCall = int (*)(int, struct stat*);
FstatCall gRealFstat = nullptr;
std::function<void(int)> gBeforeSize;
int HookFstat(int fd, struct stat* out) {
  if (gBeforeSize) gBeforeSize(fd);
  return gRealFstat(fd, out);
}
struct Install {
  Install() {
    sqlite3_vfs* unix = sqlite3_vfs_find("unix");
    gRealFstat = reinterpret_cast<FstatCall>(unix->xGetSystemCall(unix, "fstat"));
    unix->xSetSystemCall(unix, "fstat", reinterpret_cast<sqlite3_syscall_ptr>(&HookFstat));
  }
} gInstall;

// SQL through SQLite alone, as another program runs it: "" when it went, else why not.
std::string Plain(const fs::path& db, const std::string& sql, const char* vfs = nullptr) {
  sqlite3* h = nullptr;
  sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs);
  char* e = nullptr;
  const int rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &e);
  std::string said = rc == SQLITE_OK ? "" : std::string(e ? e : sqlite3_errmsg(h));
  sqlite3_free(e);
  sqlite3_close(h);
  return said;
}

// What a plain SQLite connection reads of table t of db (its recovery of whatever a crash left beside it first):
// "<integrity>: <rows, sorted>".
std::string PlainRows(const fs::path& db) {
  sqlite3* h = nullptr;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::string why = sqlite3_errmsg(h);
    sqlite3_close(h);
    return "not opened: " + why;
  }
  std::string out;
  for (const char* sql : {"PRAGMA integrity_check", "SELECT group_concat(x, ',') FROM (SELECT x FROM t ORDER BY x)"}) {
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(h, sql, -1, &q, nullptr) != SQLITE_OK) {
      out += std::string("failed: ") + sqlite3_errmsg(h);
      break;
    }
    const int rc = sqlite3_step(q);
    if (rc == SQLITE_ROW) {
      const unsigned char* v = sqlite3_column_text(q, 0);
      out += (out.empty() ? "" : ": ") + std::string(v ? reinterpret_cast<const char*>(v) : "");
    } else {
      out += std::string("failed: ") + sqlite3_errmsg(h);
    }
    sqlite3_finalize(q);
  }
  sqlite3_close(h);
  return out;
}

// The same through the engine's open of db.
std::string EngineRows(const fs::path& db) {
  try {
    auto d = Workspace0().OpenDatabase(db.string());
    std::vector<std::string> rows;
    for (auto rs = d->OpenRecordset("t"); !rs->EOF_(); rs->MoveNext()) rows.push_back(rs->Get("x").AsText());
    std::sort(rows.begin(), rows.end());
    std::string out = d->IntegrityCheck() + ": ";
    for (std::size_t k = 0; k < rows.size(); ++k) out += (k ? "," : "") + rows[k];
    return out;
  } catch (const std::exception& e) {
    return std::string("refused: ") + e.what();
  }
}

// Rows of `count` texts of some length, so that a transaction over them writes several pages.
std::string Rows(const std::string& prefix, int from, int count) {
  std::string sql;
  for (int k = from; k < from + count; ++k)
    sql += "INSERT INTO t VALUES ('" + prefix + std::to_string(1000 + k) + "' || printf('%.300c', '.'));";
  return sql;
}

// A killed writer of another program leaves its rollback journal beside db (its pages out in the file); with `names`,
// the journal then names that file as its transaction's journal over several databases. "" when it is so.
std::string Crashed(const fs::path& db, const std::string& names = {}) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    sqlite3* h = nullptr;
    sqlite3_open(db.c_str(), &h);
    const char* sql = "PRAGMA cache_size=5; BEGIN; UPDATE t SET x = x || '-' || hex(randomblob(60));";
    ::_exit(sqlite3_exec(h, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 4);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the writer ended " + std::to_string(status);
  if (!fs::exists(db.string() + "-journal")) return "no journal was left";
  if (names.empty()) return "";
  // (As SQLite ends a journal of such a transaction: the name, its length and the sum of its bytes, the magic.)
  std::string tail = std::string(4, '\0') + names;
  std::uint32_t sum = 0;
  for (unsigned char c : names) sum += c;
  for (std::uint32_t v : {static_cast<std::uint32_t>(names.size()), sum})
    for (int shift = 24; shift >= 0; shift -= 8) tail += static_cast<char>((v >> shift) & 0xff);
  tail += std::string("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
  std::ofstream(db.string() + "-journal", std::ios::binary | std::ios::app) << tail;
  return "";
}

// Whether another program finds the lock of byte `at` of `file` held (SQLite's: a database's RESERVED lock, the
// shared index's lock of its first connection).
bool Locked(const fs::path& file, off_t at) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(file.c_str(), O_RDWR);
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = at;
    l.l_len = 1;
    ::_exit(fd >= 0 && ::fcntl(fd, F_GETLK, &l) == 0 && l.l_type != F_UNLCK ? 0 : 1);
  }
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
constexpr off_t kReserved = 0x40000001, kFirstConnection = 128;

// Another program commits one transaction over a.db and b.db in dir (both kept with a rollback journal, as SQLite
// keeps a file by default, 50 rows each): 30 new rows and 20 changed ones in each, committed through files that take
// the folder's state before each write, sync, cut and removal. Every distinct state a kill there leaves, in order.
std::vector<Files> KilledCommit(const fs::path& dir) {
  EXPECT_NE(StepFiles(), nullptr);
  const fs::path a = dir / "a.db", b = dir / "b.db";
  for (const auto& [file, prefix] : {std::pair{a, "a"}, std::pair{b, "b"}})
    EXPECT_EQ(Plain(file, "PRAGMA journal_mode=DELETE; CREATE TABLE t (x);" + Rows(prefix, 0, 50)), "");
  std::vector<Files> states;
  sqlite3* h = nullptr;
  EXPECT_EQ(sqlite3_open_v2(a.c_str(), &h, SQLITE_OPEN_READWRITE, StepFiles()), SQLITE_OK);
  const std::string sql = "ATTACH '" + b.string() + "' AS b; BEGIN;" + Rows("a", 50, 30) +
                          "UPDATE main.t SET x = x || '+changed' WHERE rowid % 2 = 0 AND rowid <= 40;" +
                          "INSERT INTO b.t SELECT 'b' || substr(x, 2) FROM main.t WHERE rowid > 50;" +
                          "UPDATE b.t SET x = x || '+changed' WHERE rowid % 2 = 1 AND rowid <= 40;";
  EXPECT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
  gStep = [&] { states.push_back(Take(dir)); };
  EXPECT_EQ(sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
  gStep = nullptr;
  states.push_back(Take(dir));
  sqlite3_close(h);
  // (Steps that write nothing new leave the same state twice: each state is tried once.)
  std::vector<Files> distinct;
  for (const Files& s : states)
    if (std::find(distinct.begin(), distinct.end(), s) == distinct.end()) distinct.push_back(s);
  return distinct;
}

class OtherPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("localdb-other-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

}  // namespace

// Another program commits one transaction over a.db and b.db (both kept with a rollback journal, as SQLite keeps a
// file by default): it writes and syncs a journal of the transaction over both, names it in each file's journal, writes
// both files, removes it, then each file's journal. Killed before any one of those steps, the files it leaves are
// opened by the engine (one then the other, in either order) or the one the transaction is named after is repaired:
// each file holds what SQLite's own recovery of the same files gives, the transaction whole in both or in neither,
// and the repair's copy holds the same rows as the rebuilt file.
TEST_F(OtherPrograms, ATransactionOverTwoFilesKilledAtEachStepIsRecoveredAsSQLiteRecoversIt) {
  const fs::path a = dir_ / "a.db", b = dir_ / "b.db";
  std::vector<Files> distinct;
  ASSERT_NO_FATAL_FAILURE(distinct = KilledCommit(dir_));
  // Among them the states SQLite recovers in each way: the transaction rolled back in both by the journal over both,
  // and taken as committed in both once that journal is gone.
  bool overBoth = false;
  for (const Files& s : distinct)
    for (const auto& [name, bytes] : s) overBoth = overBoth || name.find("a.db-mj") == 0;
  ASSERT_TRUE(overBoth) << "the other program committed without a journal over both files";
  ASSERT_GE(distinct.size(), 8u);

  int rolledBack = 0, committed = 0;
  for (std::size_t k = 0; k < distinct.size(); ++k) {
    SCOPED_TRACE("killed at step " + std::to_string(k) + " of " + std::to_string(distinct.size()));
    Put(dir_, distinct[k]);
    const std::string refA = PlainRows(a), refB = PlainRows(b);
    ASSERT_TRUE(refA.starts_with("ok: ") && refB.starts_with("ok: ")) << refA << "\n" << refB;
    const bool withTransaction = refA.find("a1050") != std::string::npos;
    ASSERT_EQ(withTransaction, refB.find("b1050") != std::string::npos) << "SQLite's own recovery tore the transaction";
    ++(withTransaction ? committed : rolledBack);

    Put(dir_, distinct[k]);
    EXPECT_EQ(EngineRows(a), refA) << "a opened first";
    EXPECT_EQ(EngineRows(b), refB) << "b opened after a";
    Put(dir_, distinct[k]);
    EXPECT_EQ(EngineRows(b), refB) << "b opened first";
    EXPECT_EQ(EngineRows(a), refA) << "a opened after b";

    Put(dir_, distinct[k]);
    std::string copy;
    try {
      copy = Workspace0().RepairDatabase(a.string());
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the repair was refused: " << e.what();
      continue;
    }
    EXPECT_EQ(EngineRows(a), refA) << "the rebuilt file";
    EXPECT_EQ(PlainRows(copy), refA) << "the repair's copy";
    EXPECT_EQ(EngineRows(b), refB) << "b opened after a's repair";
  }
  EXPECT_GT(rolledBack, 0);
  EXPECT_GT(committed, 0);
}

// A rollback journal a killed writer of another program left beside its file (3,000 rows, every one changed, pages
// already written over and split in the file) is played back when the engine reads the file attached: the engine
// reads the last commit's rows, and its own write keeps them, as SQLite's own recovery of the same files does.
TEST_F(OtherPrograms, ACrashsJournalBesideAnAttachedFileIsPlayedBackBeforeItIsReadOrWritten) {
  const fs::path x = dir_ / "x.db", own = dir_ / "own" / "own.db";
  fs::create_directories(own.parent_path());
  std::string rows = "PRAGMA journal_mode=DELETE; CREATE TABLE t (x); BEGIN;";
  for (int k = 0; k < 3000; ++k) rows += "INSERT INTO t VALUES ('" + std::to_string(10000 + k) + "');";
  ASSERT_EQ(Plain(x, rows + "COMMIT;"), "");
  ASSERT_EQ(Crashed(x), "");
  const Files crashed = Take(dir_);

  // SQLite's own: read the rows, write one, read them again.
  const std::string before = PlainRows(x);
  ASSERT_EQ(Plain(x, "INSERT INTO t VALUES ('added')"), "");
  const std::string after = PlainRows(x);
  ASSERT_TRUE(before.starts_with("ok: 10000,10001,")) << before.substr(0, 200);
  ASSERT_NE(before.find("12999"), std::string::npos);
  ASSERT_EQ(before.find('-'), std::string::npos) << "the killed writer's rows were read";

  Put(dir_, crashed);
  fs::create_directories(own.parent_path());
  {
    auto db = Workspace0().CreateDatabase(own.string(), "");
    db->Execute("ATTACH '" + x.string() + "' AS x");
    db->Execute("CREATE TABLE seen AS SELECT x FROM x.t");
    db->Execute("INSERT INTO x.t VALUES ('added')");
    db->Execute("DETACH x");
    std::vector<std::string> seen;
    for (auto rs = db->OpenRecordset("seen"); !rs->EOF_(); rs->MoveNext()) seen.push_back(rs->Get("x").AsText());
    std::sort(seen.begin(), seen.end());
    std::string read = "ok: ";
    for (std::size_t k = 0; k < seen.size(); ++k) read += (k ? "," : "") + seen[k];
    EXPECT_EQ(read, before) << "what the engine read of the attached file";
  }
  EXPECT_FALSE(fs::exists(x.string() + "-journal"));
  EXPECT_EQ(PlainRows(x), after) << "the attached file after the engine's write";
}

// What PlainRows or EngineRows read, in short: the check's verdict, how many rows, how many of them new and changed by
// the transaction, and a digest of them all.
std::string Short(const std::string& read) {
  if (!read.starts_with("ok: ")) return read.substr(0, 300);
  const auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = read.find(what); at != std::string::npos; at = read.find(what, at + 1)) ++n;
    return n;
  };
  return "ok: " + std::to_string(count(",") + (read.size() > 4)) + " rows, " + std::to_string(count("new")) +
         " new, " + std::to_string(count("+changed")) + " changed, digest " +
         std::to_string(std::hash<std::string>()(read));
}

// The engine's own writes, cuts and removals of files, as SQLite makes them through the system calls every file of
// SQLite's goes through: the folder's state is taken before each while `gStep` is set.
struct EngineSteps {
  using Write = ssize_t (*)(int, const void*, size_t);
  using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);
  using Truncate = int (*)(int, off_t);
  using Unlink = int (*)(const char*);
  static inline Write write = nullptr;
  static inline Pwrite pwrite = nullptr, pwrite64 = nullptr;
  static inline Truncate truncate = nullptr;
  static inline Unlink unlink = nullptr;
  static sqlite3_syscall_ptr Get(const char* name) { return Unix()->xGetSystemCall(Unix(), name); }
  static void Set(const char* name, sqlite3_syscall_ptr call) {
    if (call) Unix()->xSetSystemCall(Unix(), name, call);
  }
  EngineSteps() {
    write = reinterpret_cast<Write>(Get("write"));
    pwrite = reinterpret_cast<Pwrite>(Get("pwrite"));
    pwrite64 = reinterpret_cast<Pwrite>(Get("pwrite64"));
    truncate = reinterpret_cast<Truncate>(Get("ftruncate"));
    unlink = reinterpret_cast<Unlink>(Get("unlink"));  // (the engine's own, which empties what it removes first)
    Set("write", reinterpret_cast<sqlite3_syscall_ptr>(+[](int fd, const void* b, size_t n) {
          Step();
          return write(fd, b, n);
        }));
    Set("pwrite", pwrite ? reinterpret_cast<sqlite3_syscall_ptr>(+[](int fd, const void* b, size_t n, off_t at) {
          Step();
          return pwrite(fd, b, n, at);
        })
                         : nullptr);
    Set("pwrite64", pwrite64 ? reinterpret_cast<sqlite3_syscall_ptr>(+[](int fd, const void* b, size_t n, off_t at) {
          Step();
          return pwrite64(fd, b, n, at);
        })
                             : nullptr);
    Set("ftruncate", reinterpret_cast<sqlite3_syscall_ptr>(+[](int fd, off_t size) {
          Step();
          return truncate(fd, size);
        }));
    Set("unlink", reinterpret_cast<sqlite3_syscall_ptr>(+[](const char* name) {
          Step();
          return unlink(name);
        }));
  }
  ~EngineSteps() {
    Set("write", reinterpret_cast<sqlite3_syscall_ptr>(write));
    Set("pwrite", reinterpret_cast<sqlite3_syscall_ptr>(pwrite));
    Set("pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(pwrite64));
    Set("ftruncate", reinterpret_cast<sqlite3_syscall_ptr>(truncate));
    Set("unlink", reinterpret_cast<sqlite3_syscall_ptr>(unlink));
  }
};

// A transaction of the engine's that changes several files kept with a rollback journal (attached files beside its
// own, or its own kept so by the caller with others attached) would be whole across a crash only through a journal
// SQLite names after the engine's file as the engine reaches it, which no later open finds: its commit is refused
// before any byte of it is written, saying why, and rolled back. A kill at any write, cut or removal of that commit
// leaves every file, as plain SQLite and a later run of the engine read it, without the transaction and sound; the
// refusal leaves every file's bytes as they were and no journal, and the next transaction on the connection commits.
TEST_F(OtherPrograms, ACommitOfTheEnginesOverSeveralFilesKeptWithAJournalIsRefusedBeforeItWrites) {
  const fs::path own = dir_ / "own.db";
  const struct {
    const char* what;
    std::vector<const char*> attached;
    const char* attachedMode;
    bool ownKeptWithAJournal;
    const char *begin = "BEGIN", *end = "COMMIT";
  } cases[] = {
      {"two attached files", {"y", "z"}, "DELETE", false},
      {"three attached files, their journals cut", {"x", "y", "z"}, "TRUNCATE", false},
      {"the engine's own file and one attached", {"y"}, "DELETE", true},
      {"the engine's own file and two attached", {"y", "z"}, "DELETE", true},
      // (The release of the savepoint that began the transaction commits it.)
      {"two attached files, by a savepoint", {"y", "z"}, "DELETE", false, "SAVEPOINT s", "RELEASE s"},
      {"the engine's own file and one attached, by a savepoint", {"y"}, "DELETE", true, "SAVEPOINT s", "RELEASE s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::vector<fs::path> files;
    for (const char* name : c.attached) {
      files.push_back(dir_ / (std::string(name) + ".db"));
      ASSERT_EQ(Plain(files.back(), std::string("PRAGMA journal_mode=") + c.attachedMode + "; CREATE TABLE t (x);" +
                                        Rows(name, 0, 400)),
                "");
    }
    auto db = Workspace0().CreateDatabase(own.string(), "");
    db->Execute("CREATE TABLE t (x);" + Rows("own", 0, 400));
    if (c.ownKeptWithAJournal) {
      db->Execute("PRAGMA journal_mode=DELETE");
      files.insert(files.begin(), own);
    }
    for (const char* name : c.attached)
      db->Execute("ATTACH '" + (dir_ / (std::string(name) + ".db")).string() + "' AS " + name + "; PRAGMA " + name +
                  ".journal_mode=" + c.attachedMode);
    std::map<fs::path, std::string> before, read;
    for (const fs::path& f : files) {
      std::ifstream in(f, std::ios::binary);
      before[f] = std::string(std::istreambuf_iterator<char>(in), {});
      read[f] = Short(PlainRows(f));
      ASSERT_TRUE(read[f].starts_with("ok: 400 rows, 0 new, 0 changed")) << read[f];
    }
    // 30 new rows of 1,500 bytes and every row changed, in each file.
    std::string work = c.begin + std::string(";");
    for (const fs::path& f : files) {
      const std::string schema = f == own ? "main" : f.stem().string();
      for (int k = 0; k < 30; ++k)
        work += "INSERT INTO " + schema + ".t VALUES ('new" + std::to_string(k) + "' || printf('%.1500c', '.'));";
      work += "UPDATE " + schema + ".t SET x = x || '+changed';";
    }
    db->Execute(work);
    std::vector<Files> states;
    try {
      EngineSteps steps;
      gStep = [&] { states.push_back(Take(dir_)); };
      db->Execute(c.end);
      gStep = nullptr;
      ADD_FAILURE() << "committed";
    } catch (const DaoError& e) {
      gStep = nullptr;
      EXPECT_EQ(e.number(), kNotSupported) << e.what();
      EXPECT_NE(std::string(e.what()).find("was not committed"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("in a transaction of its own"), std::string::npos) << e.what();
    }
    states.push_back(Take(dir_));
    for (const fs::path& f : files) {
      std::ifstream in(f, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}) == before[f], true) << f << " changed";
    }
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      EXPECT_EQ(name.find("-mj"), std::string::npos) << "left behind: " << name;
      if (name.ends_with("-journal")) {
        EXPECT_EQ(fs::file_size(e.path()), 0u) << "left behind: " << name;
      }
    }
    // The next transaction, of one file, on the same connection, and the one after, of a statement alone.
    const fs::path first = files.back();
    const std::string schema = first == own ? "main" : first.stem().string();
    EXPECT_NO_THROW(db->Execute("BEGIN; INSERT INTO " + schema + ".t VALUES ('next'); COMMIT"));
    EXPECT_NO_THROW(db->Execute("INSERT INTO " + schema + ".t VALUES ('next+1')"));
    db->Close();
    EXPECT_TRUE(PlainRows(first).starts_with("ok: next,next+1,")) << "the next transactions";

    // Every state a kill in the commit leaves, read by plain SQLite and by a later run of the engine whose folder
    // gets another number.
    std::vector<Files> distinct;
    for (const Files& s : states)
      if (std::find(distinct.begin(), distinct.end(), s) == distinct.end()) distinct.push_back(s);
    for (std::size_t k = 0; k < distinct.size(); ++k) {
      SCOPED_TRACE("killed at step " + std::to_string(k) + " of " + std::to_string(distinct.size()));
      Put(dir_, distinct[k]);
      for (const fs::path& f : files) EXPECT_EQ(Short(PlainRows(f)), read[f]) << f;
      Put(dir_, distinct[k]);
      const int shifted = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      for (const fs::path& f : files) EXPECT_EQ(Short(EngineRows(f)), read[f]) << f;
      ::close(shifted);
    }
  }
}

// Once a journal over several files was open on a thread (as the engine recovered another program's commit over two
// files), a later journal there that names a file of the user's as its transaction's journal over several databases
// is still judged as one, not as a journal that one lists: another database's crashed journal named there keeps its
// bytes and its name (read as such a list, naming no journal that names it, it would have been removed).
TEST_F(OtherPrograms, AJournalOverSeveralFilesOnceOpenLeavesTheNamesOfLaterOnesJudged) {
  const fs::path a = dir_ / "a.db", c = dir_ / "c.db", d = dir_ / "d.db";
  std::vector<Files> states;
  ASSERT_NO_FATAL_FAILURE(states = KilledCommit(dir_));
  // (A state whose journal over both files stands, named in a's journal, which is hot: its header's magic, written
  // once the journal was synced, begins it, and the magic after the name ends it. The engine's open reads it.)
  const auto over = std::find_if(states.begin(), states.end(), [](const Files& f) {
    const std::string magic("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
    const auto journal = f.find("a.db-journal");
    return journal != f.end() && journal->second.find("a.db-mj") != std::string::npos &&
           journal->second.starts_with(magic) && journal->second.ends_with(magic) &&
           std::any_of(f.begin(), f.end(), [](const auto& e) { return e.first.starts_with("a.db-mj"); });
  });
  ASSERT_NE(over, states.end());
  Put(dir_, *over);
  ASSERT_TRUE(EngineRows(a).starts_with("ok: a1000"));

  ASSERT_EQ(Plain(d, "PRAGMA journal_mode=DELETE; CREATE TABLE t (x);" + Rows("d", 0, 200)), "");
  ASSERT_EQ(Crashed(d), "");
  const fs::path dJournal = d.string() + "-journal";
  std::ifstream was(dJournal, std::ios::binary);
  const std::string journal(std::istreambuf_iterator<char>(was), {});
  ASSERT_EQ(Plain(c, "PRAGMA journal_mode=DELETE; CREATE TABLE t (x);" + Rows("c", 0, 200)), "");
  ASSERT_EQ(Crashed(c, dJournal.string()), "");
  const std::string said = EngineRows(c);
  EXPECT_NE(said.find("which is no name SQLite gives one"), std::string::npos) << said.substr(0, 300);
  ASSERT_TRUE(fs::exists(dJournal));
  std::ifstream in(dJournal, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}) == journal, true) << "d's journal changed";
  EXPECT_TRUE(EngineRows(c).starts_with("ok: c1000")) << "the crash's transaction taken back";
  EXPECT_TRUE(PlainRows(d).starts_with("ok: d1000")) << "d's crashed transaction taken back";
}

// A journal over several files another program left (its name as SQLite gives one) that lists files this program
// holds locks on, by their paths: a database it has open (even one named as a journal is), a file attached to one,
// the shared index beside a database (a descriptor of either closed again, as SQLite closes what it reads there,
// would take away every lock SQLite holds on it, which another program's commit then went past); or the journal of
// another of its databases by names through the folder this program holds it in (kept open as one of that
// database's own, it was refused to it from then on). Each is refused, its lock kept.
TEST_F(OtherPrograms, AJournalOverSeveralFilesListingThisProgramsFilesTakesNothingFromThem) {
  const fs::path x = dir_ / "x-journal", v = dir_ / "v.db", w = dir_ / "w.db", b = dir_ / "b.db", c = dir_ / "c.db",
                 over = dir_ / "c.db-mj1234569AB";
  auto held = Workspace0().CreateDatabase(x.string(), "");
  held->Execute("PRAGMA journal_mode=DELETE; CREATE TABLE t (x)");
  held->Execute("BEGIN; INSERT INTO t VALUES ('mine')");  // the file's RESERVED lock, held
  ASSERT_EQ(Plain(v, "PRAGMA journal_mode=DELETE; CREATE TABLE t (x);"), "");
  auto attaching = Workspace0().CreateDatabase((dir_ / "own.db").string(), "");
  attaching->Execute("ATTACH '" + v.string() + "' AS v; BEGIN; INSERT INTO v.t VALUES ('mine')");
  auto logged = Workspace0().CreateDatabase(w.string(), "");
  logged->Execute("CREATE TABLE t (x); INSERT INTO t VALUES ('w')");  // (kept with a log: its shared index open)
  ASSERT_TRUE(fs::exists(w.string() + "-shm"));
  ASSERT_EQ(Plain(b, "PRAGMA journal_mode=PERSIST; CREATE TABLE t (x); INSERT INTO t VALUES ('b');"), "");
  ASSERT_TRUE(fs::exists(b.string() + "-journal"));  // (kept, its header cleared, until the engine opens b)
  // (The folder, as this program holds it for x: a descriptor leading to dir_.)
  std::string through;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec) == dir_) through = e.path().string() + "/../" + dir_.filename().string() + "/";
  }
  ASSERT_FALSE(through.empty());
  const struct {
    const char* what;
    std::string listed;
    const char* why;
    std::function<void()> check;
  } cases[] = {
      {"a database this program has open, named as a journal is", x.string() + '\0',
       "which is another database, which this program has open", [&] { EXPECT_TRUE(Locked(x, kReserved)); }},
      {"a file attached to one of its databases", v.string() + '\0', "which is no name SQLite gives one",
       [&] { EXPECT_TRUE(Locked(v, kReserved)); }},
      {"the shared index of one of its databases", w.string() + "-shm" + '\0', "which is no name SQLite gives one",
       [&] { EXPECT_TRUE(Locked(w.string() + "-shm", kFirstConnection)); }},
      {"b's journal, by names through the folder held for x",
       through + "b.db-journal" + '\0' + through + "./b.db-journal" + '\0', nullptr,
       [&] { EXPECT_TRUE(EngineRows(b).starts_with("ok: b")) << "b opens after"; }},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.what);
    fs::remove(c);
    std::ofstream(over, std::ios::binary) << one.listed;
    ASSERT_EQ(Plain(c, "PRAGMA journal_mode=DELETE; CREATE TABLE t (x);" + Rows("c", 0, 200)), "");
    ASSERT_EQ(Crashed(c, over.string()), "");
    const std::string said = EngineRows(c);
    if (one.why) {
      EXPECT_NE(said.find(one.why), std::string::npos) << said;
    }
    one.check();
  }
  held->Execute("COMMIT");
  attaching->Execute("COMMIT");
  EXPECT_EQ(PlainRows(x), "ok: mine");
  EXPECT_EQ(PlainRows(v), "ok: mine");
}

// A journal over several files whose owner makes it larger once it was looked at and opened (as SQLite would ask its
// size, to read it whole) is read no further than what was looked at: SQLite reads a copy, taken as it was opened.
TEST_F(OtherPrograms, AJournalOverSeveralFilesThatGrowsAsItIsOpenedIsReadNoFurther) {
  const fs::path c = dir_ / "c.db", over = dir_ / "c.db-mj1234569AB";
  std::ofstream(over, std::ios::binary) << (dir_ / "gone.db-journal").string() << '\0';
  ASSERT_EQ(Plain(c, "PRAGMA journal_mode=DELETE; CREATE TABLE t (x);" + Rows("c", 0, 200)), "");
  ASSERT_EQ(Crashed(c, over.string()), "");
  struct stat was {};
  ASSERT_EQ(::stat(over.c_str(), &was), 0);
  bool grown = false;
  gBeforeSize = [&](int fd) {
    struct stat at {};
    if (!grown && ::fstat(fd, &at) == 0 && at.st_ino == was.st_ino && at.st_dev == was.st_dev) {
      grown = ::truncate(over.c_str(), off_t(3) << 30) == 0;
    }
  };
  const std::string said = EngineRows(c);
  gBeforeSize = nullptr;
  // (What was read listed no journal there is: SQLite removed the file, as it removes one no journal names. The
  // file as it grew, 3 GiB, it could not have read.)
  EXPECT_TRUE(said.starts_with("ok: c1000")) << said.substr(0, 300);
  EXPECT_FALSE(fs::exists(over));
}

// A journal over several files SQLite never wrote is refused, saying what stands there, and left as it stands: one
// larger than SQLite ever writes, named through the folder this program holds the database in (where no copy of it is
// read: it would be read whole and, naming no journal, removed; or, at 4 GiB, be more than SQLite has memory for, the
// database then taken for a damaged one), or one listing a folder at a journal's name (which SQLite cannot read, the
// database again taken for a damaged one).
TEST_F(OtherPrograms, AJournalOverSeveralFilesNoneSQLiteWroteIsRefusedSayingWhatItIs) {
  const fs::path c = dir_ / "c.db", over = dir_ / "c.db-mj1234569AB", listed = dir_ / "z.db-journal";
  auto held = Workspace0().CreateDatabase((dir_ / "x.db").string(), "");
  // (The folder, as this program holds it: a descriptor leading to dir_.)
  std::string through;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec) == dir_) through = e.path().string() + "/";
  }
  ASSERT_FALSE(through.empty());
  const struct {
    const char* what;
    std::function<void()> plant;
    std::string named;
    const char* why;
  } cases[] = {
      {"a file of 2 MiB through the folder held", [&] { fs::resize_file(over, std::uintmax_t(2) << 20); },
       through + over.filename().string(), "holds 2097152 bytes"},
      {"a sparse file claiming 4 GiB through the folder held", [&] { fs::resize_file(over, std::uintmax_t(4) << 30); },
       through + over.filename().string(), "holds 4294967296 bytes"},
      {"a folder at the name of a journal it lists",
       [&] {
         std::ofstream(over, std::ios::binary) << listed.string() << '\0';
         fs::create_directory(listed);
       },
       over.string(), "which is not a file"},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.what);
    for (const fs::path& gone : {c, fs::path(c.string() + "-journal"), listed}) fs::remove_all(gone);
    std::ofstream(over, std::ios::binary).close();
    one.plant();
    const auto size = fs::file_size(over);
    const bool folder = fs::is_directory(listed);
    ASSERT_EQ(Plain(c, "PRAGMA journal_mode=DELETE; CREATE TABLE t (x);" + Rows("c", 0, 200)), "");
    ASSERT_EQ(Crashed(c, one.named), "");
    const std::string said = EngineRows(c);
    EXPECT_NE(said.find(one.why), std::string::npos) << said.substr(0, 300);
    EXPECT_EQ(fs::exists(over) ? fs::file_size(over) : 0, size) << "the journal over several files was removed";
    EXPECT_EQ(fs::is_directory(listed), folder);
  }
}

// A pipe another account put at the name of the journal of a file the engine attaches, or at the file's own name,
// never holds the open: it is refused, saying so.
TEST_F(OtherPrograms, APipeBesideAnAttachedFileNeverHoldsTheOpen) {
  const fs::path x = dir_ / "x.db", own = dir_ / "own.db";
  ASSERT_EQ(Plain(x, "PRAGMA journal_mode=DELETE; CREATE TABLE t (x); INSERT INTO t VALUES ('x');"), "");
  ASSERT_EQ(::mkfifo((x.string() + "-journal").c_str(), 0666), 0);
  auto db = Workspace0().CreateDatabase(own.string(), "");
  try {
    db->Execute("ATTACH '" + x.string() + "' AS x");
    db->Execute("CREATE TABLE seen AS SELECT x FROM x.t");
    ADD_FAILURE() << "read through a pipe at the journal's name";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("is a pipe"), std::string::npos) << e.what();
  }
}

// A file two of the program's databases attach keeps the locks the first holds on it as the second opens it.
TEST_F(OtherPrograms, AFileTwoDatabasesAttachKeepsTheLocksTheFirstHolds) {
  const fs::path v = dir_ / "v.db";
  ASSERT_EQ(Plain(v, "PRAGMA journal_mode=DELETE; CREATE TABLE t (x);"), "");
  auto first = Workspace0().CreateDatabase((dir_ / "first.db").string(), "");
  first->Execute("ATTACH '" + v.string() + "' AS v; BEGIN; INSERT INTO v.t VALUES ('mine')");  // its RESERVED lock
  auto second = Workspace0().CreateDatabase((dir_ / "second.db").string(), "");
  ASSERT_TRUE(Locked(v, kReserved));
  second->Execute("ATTACH '" + v.string() + "' AS v; CREATE TABLE seen AS SELECT count(*) AS n FROM v.t");
  EXPECT_TRUE(Locked(v, kReserved)) << "the first's lock was taken away";
  first->Execute("COMMIT");
  EXPECT_EQ(PlainRows(v), "ok: mine");
}

// A file attached to a database that another program of the user's holds a lease on (a sync tool, a file server) is
// opened for writing as SQLite opens it, once that program let the lease go: never as a file only to be read.
TEST_F(OtherPrograms, AnAttachedFileUnderAnotherProgramsLeaseIsWrittenOnceTheLeaseEnds) {
  const fs::path v = dir_ / "v.db", own = dir_ / "own.db";
  ASSERT_EQ(Plain(v, "PRAGMA journal_mode=DELETE; CREATE TABLE t (x);"), "");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The lease's holder: lets it go when the kernel tells it that another open wants the file.
    static int held = -1;
    held = ::open(v.c_str(), O_RDONLY);
    ::signal(SIGIO, [](int) {
      ::fcntl(held, F_SETLEASE, F_UNLCK);
      ::_exit(0);
    });
    const char ok = held >= 0 && ::fcntl(held, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(2);
    for (;;) ::pause();
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y') << "no lease could be taken here";
  {
    auto db = Workspace0().CreateDatabase(own.string(), "");
    EXPECT_NO_THROW(db->Execute("ATTACH '" + v.string() + "' AS v; INSERT INTO v.t VALUES ('written')"));
  }
  int status = 0;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(PlainRows(v), "ok: written");
}

// A program whose standard descriptors are closed (a service) recovers another program's commit over two files as
// SQLite does all the same: SQLite, given one of descriptors 0 to 2 for a file (a journal, the journal over both),
// opens /dev/null there and opens the file again, which must neither be judged as that journal nor land elsewhere.
// They are closed once the files are attached (the journals SQLite looks at then get them), or as SQLite asks the size
// of a's journal it plays back (the journal over both, opened next, gets them).
TEST_F(OtherPrograms, ACommitOverSeveralFilesIsRecoveredWithTheStandardDescriptorsClosed) {
  const fs::path a = dir_ / "a.db", b = dir_ / "b.db", own = dir_ / "own" / "own.db";
  std::vector<Files> states;
  ASSERT_NO_FATAL_FAILURE(states = KilledCommit(dir_));
  int tried = 0, closedAtPlayback = 0;
  for (const Files& state : states) {
    const auto journal = state.find("a.db-journal");
    if (journal == state.end() || journal->second.find("a.db-mj") == std::string::npos) continue;
    for (const bool atPlayback : {false, true}) {
      SCOPED_TRACE(atPlayback ? "closed as a's journal is played back" : "closed once the files are attached");
      ++tried;
      Put(dir_, state);
      const std::string refA = PlainRows(a), refB = PlainRows(b);
      Put(dir_, state);
      fs::create_directories(own.parent_path());
      int said[2];  // (what the child's failure said: its standard error may be closed)
      ASSERT_EQ(::pipe2(said, O_CLOEXEC), 0);
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(said[0]);
        ::alarm(300);  // (an open that never ends fails the case)
        bool closed = false;
        auto closeStandard = [&] {
          for (int fd = 0; fd <= 2; ++fd) ::close(fd);
          closed = true;
        };
        try {
          auto db = Workspace0().CreateDatabase(own.string(), "");
          struct stat journalAt {};
          if (atPlayback && ::stat((a.string() + "-journal").c_str(), &journalAt) == 0) {
            // (Played back through a descriptor open for writing; the look at a journal only reads it.)
            gBeforeSize = [&](int fd) {
              struct stat at {};
              if (!closed && ::fstat(fd, &at) == 0 && at.st_ino == journalAt.st_ino && at.st_dev == journalAt.st_dev &&
                  (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR)
                closeStandard();
            };
          }
          db->Execute("ATTACH '" + a.string() + "' AS a; ATTACH '" + b.string() + "' AS b");
          if (!atPlayback) closeStandard();
          db->Execute("CREATE TABLE seen AS SELECT 'a' AS f, x FROM a.t UNION ALL SELECT 'b', x FROM b.t");
          gBeforeSize = nullptr;
          ::_exit(closed ? 0 : 10);
        } catch (const std::exception& e) {
          const std::string why = e.what();
          if (::write(said[1], why.data(), why.size()) < 0) ::_exit(2);
          ::_exit(1);
        }
      }
      ::close(said[1]);
      std::string why;
      char block[512];
      for (ssize_t n; (n = ::read(said[0], block, sizeof block)) > 0;) why.append(block, static_cast<std::size_t>(n));
      ::close(said[0]);
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      // (10: a's journal was not played back in this state, nothing closed.)
      EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || (atPlayback && WEXITSTATUS(status) == 10)))
          << status << " " << why;
      closedAtPlayback += atPlayback && WIFEXITED(status) && WEXITSTATUS(status) == 0;
      EXPECT_EQ(PlainRows(a), refA);
      EXPECT_EQ(PlainRows(b), refB);
    }
  }
  EXPECT_GT(tried, 0);
  EXPECT_GT(closedAtPlayback, 0);
}
