// Opening and creating files, table definitions, statements and the workspace's transactions.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "files/files.h"
#include "internal.h"

namespace localdb {

using namespace detail;

// ---- table definitions under construction ----

FieldDef& TableDef::CreateField(std::string fieldName, FieldType type, int size) {
  fields.push_back(FieldDef{std::move(fieldName), type, type == FieldType::Text ? (size > 0 ? size : 255) : 0});
  return fields.back();
}

IndexDef& TableDef::CreateIndex(std::string indexName, std::string fieldName) {
  indexes.push_back(IndexDef{std::move(indexName), std::move(fieldName)});
  return indexes.back();
}

const FieldDef* TableDef::Field(std::string_view n) const {
  for (auto& f : fields)
    if (EqualNoCase(f.name, n)) return &f;
  return nullptr;
}

// ---- database ----

struct Database::StmtCache {
  std::map<std::string, sqlite3_stmt*> stmts;
  ~StmtCache() {
    for (auto& [k, s] : stmts) sqlite3_finalize(s);
  }
};

Database::Database(std::string path, sqlite3* db, Workspace* ws, int folder)
    : path_(std::move(path)), folder_(folder), db_(db), ws_(ws), cache_(std::make_unique<StmtCache>()) {
  ws_->Attach(this);
}

Database::~Database() { Close(); }

// ---- the gate: nothing is written before the file's check has passed ----

namespace {

// The check of a whole file: every page and the free-page list, each page named once, every table's and
// index's pages against their bounds, and each index against its table's rows.
constexpr const char* kWholeFileCheck = "PRAGMA integrity_check";

// A check statement's verdict: its rows joined ("ok" when sound), and how the statement ended.
struct Verdict {
  int rc = SQLITE_OK;
  std::string text;
  std::string refused;  // why a file beside it could not be opened, when that ended the check (TakeRefusal)
  bool Sound() const { return rc == SQLITE_DONE && text == "ok"; }
};

Verdict RunCheck(sqlite3* h, const char* sql) {
  Verdict v;
  sqlite3_stmt* st = nullptr;
  v.rc = sqlite3_prepare_v2(h, sql, -1, &st, nullptr);
  if (v.rc == SQLITE_OK) {
    while ((v.rc = sqlite3_step(st)) == SQLITE_ROW) {
      auto t = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      v.text += (v.text.empty() ? "" : "; ") + std::string(t ? t : "");
    }
    sqlite3_finalize(st);
  }
  if (v.rc != SQLITE_DONE) v.refused = TakeRefusal(v.rc);
  return v;
}

}  // namespace

namespace {

// What a close reaches is made once and never destroyed: a database a program still holds in a global is closed
// as the program's globals are destroyed, after every object made later (at the engine's first open) is gone.
std::mutex& ObserverLock() {
  static std::mutex& m = *new std::mutex;
  return m;
}
std::shared_ptr<const CheckObserver>& Observer() {
  static std::shared_ptr<const CheckObserver>& observer = *new std::shared_ptr<const CheckObserver>;
  return observer;
}
void Notify(CheckMoment moment, int rc) {
  std::shared_ptr<const CheckObserver> observer;
  {
    std::lock_guard lock(ObserverLock());
    observer = Observer();
  }
  if (observer && *observer) (*observer)(moment, rc);
}

}  // namespace

void ObserveChecks(CheckObserver observer) {
  auto made = observer ? std::make_shared<const CheckObserver>(std::move(observer)) : nullptr;
  std::lock_guard lock(ObserverLock());
  Observer() = std::move(made);
}

// The check of the whole file run beside the first reads, on a connection of its own that only reads.
struct Database::PendingCheck {
  sqlite3* h = nullptr;
  std::thread worker;
  std::atomic<bool> done{false};
  // Set by a close that no longer wants the verdict. The worker reads it before the check begins, and the
  // check's connection asks it as it goes (its progress handler): an interruption asked for before the
  // check's statement runs would be dropped, and the close would wait for the whole check.
  std::atomic<bool> stopped{false};
  Verdict verdict;  // written by the worker before done is set; read once it has been joined

  void Run() {
    Notify(CheckMoment::Starting, SQLITE_OK);
    if (stopped) verdict.rc = SQLITE_INTERRUPT;
    else verdict = RunCheck(h, kWholeFileCheck);
    Notify(CheckMoment::Ended, verdict.rc);
    done = true;
  }
  static int Asked(void* self) { return static_cast<PendingCheck*>(self)->stopped.load() ? 1 : 0; }
  // Stops the check at once (the file is closed before its verdict was wanted) and lets the worker end.
  void Stop() {
    if (!worker.joinable()) return;
    stopped = true;
    Notify(CheckMoment::Stopping, SQLITE_OK);
    sqlite3_interrupt(h);
    worker.join();
  }
  ~PendingCheck() {
    Stop();
    if (h) sqlite3_close_v2(h);
  }
};

namespace {

// The error for a file whose check did not pass: one that could not be checked for a lock or for a file beside
// it that is not the user's, otherwise a damaged file, with what the check found.
DaoError CheckFailure(const std::string& path, int rc, const std::string& verdict, const std::string& refused = {}) {
  if (!refused.empty()) return DaoError(kCannotOpenFile, "Cannot open the file '" + path + "': " + refused);
  if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
    return DaoError(kCannotOpenFile, "The file '" + path + "' is locked by another process.");
  return DaoError(kDamagedDatabase, "Unrecognized database format '" + path + "' (damaged: " +
                                        (verdict.empty() ? std::string(sqlite3_errstr(rc)) : verdict) + ").");
}

// Pragmas that never change the file, whatever their argument: they read it, or set how this
// connection works.
bool PragmaLeavesFile(std::string_view name, bool withArgument) {
  static constexpr std::string_view kAlways[] = {
      "table_info", "table_xinfo", "table_list", "index_list", "index_info", "index_xinfo", "foreign_key_list",
      "foreign_key_check", "integrity_check", "quick_check", "database_list", "collation_list", "function_list",
      "module_list", "pragma_list", "compile_options", "data_version", "freelist_count", "page_count",
      "busy_timeout", "cache_size", "cell_size_check", "foreign_keys", "query_only", "synchronous", "temp_store",
      "recursive_triggers", "automatic_index", "trusted_schema", "cache_spill", "mmap_size", "threads"};
  // Asked without an argument these only answer; with one they may rewrite the file's header.
  static constexpr std::string_view kAsked[] = {"journal_mode", "page_size", "user_version", "application_id",
                                                "schema_version", "auto_vacuum", "encoding", "wal_autocheckpoint"};
  for (auto n : kAlways)
    if (EqualNoCase(n, name)) return true;
  if (!withArgument)
    for (auto n : kAsked)
      if (EqualNoCase(n, name)) return true;
  return false;
}

// Whether a statement doing this may change the file. What is not known to leave it alone counts as a
// change: it then only waits for the check.
bool ChangesFile(int action, const char* a, const char* b) {
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_FUNCTION:
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
    case SQLITE_RECURSIVE:
      return false;
    case SQLITE_PRAGMA:
      return !a || !PragmaLeavesFile(a, b != nullptr);
    case SQLITE_UPDATE:
      // The schema's own table is named so when a pragma reads it as a table; it is only ever written
      // by statements that define tables, each asking under a name of its own.
      return !a || !(EqualNoCase(a, "sqlite_master") || EqualNoCase(a, "sqlite_schema") ||
                     EqualNoCase(a, "sqlite_temp_master") || EqualNoCase(a, "sqlite_temp_schema"));
    default:
      return true;
  }
}

}  // namespace

int Database::Authorize(void* self, int action, const char* a, const char* b, const char*, const char*) {
  auto* db = static_cast<Database*>(self);
  if (db->gate_ == Gate::Open || !ChangesFile(action, a, b)) return SQLITE_OK;
  return db->PassGate() ? SQLITE_OK : SQLITE_DENY;
}

void Database::StartCheck(sqlite3* checker) {
  check_ = std::make_unique<PendingCheck>();
  check_->h = checker;
  // Asked every few dozen steps of the check's statement: soon enough that a close waits for nothing
  // that matters, rarely enough that asking costs nothing beside the check.
  sqlite3_progress_handler(checker, 64, &PendingCheck::Asked, check_.get());
  gate_ = Gate::Pending;
  sqlite3_set_authorizer(db_, &Database::Authorize, this);
  try {
    check_->worker = std::thread([c = check_.get()] { c->Run(); });
  } catch (const std::system_error&) {
    check_->Run();  // no thread to be had: the check runs here and now
  }
}

bool Database::PassGate() {
  if (gate_ == Gate::Pending && check_) {
    if (check_->worker.joinable()) {
      Notify(CheckMoment::WriteWaits, SQLITE_OK);
      check_->worker.join();
    }
    const bool sound = check_->verdict.Sound();
    gateRc_ = check_->verdict.rc;
    damage_ = sound ? std::string() : check_->verdict.text;
    refused_ = check_->verdict.refused;
    check_.reset();
    gate_ = sound ? Gate::Open : Gate::Damaged;
  }
  return gate_ == Gate::Open;
}

void Database::AwaitCheck() {
  // A file closed before its verdict was wanted has none (its check was stopped).
  if (!db_) throw DaoError(kReservedError, "The database is closed.");
  if (!PassGate()) throw CheckFailure(path_, gateRc_, damage_, refused_);
}

bool Database::CheckDone() const { return gate_ != Gate::Pending || !check_ || check_->done; }

void Database::ForgetStatements() {
  for (auto& [k, s] : cache_->stmts) sqlite3_finalize(s);
  cache_->stmts.clear();
  ++schemaGeneration_;
}

namespace detail {

void CloseLeavingFile(sqlite3* h) {
  // The rows the log holds are not copied into the file as the last connection closes. (An empty log is
  // removed as ever: it holds nothing.)
  const char* file = sqlite3_db_filename(h, "main");
  struct stat log;
  const bool empty = file && ::stat((std::string(file) + "-wal").c_str(), &log) == 0 && log.st_size == 0;
  if (!empty) sqlite3_db_config(h, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_close_v2(h);
}

}  // namespace detail

// A file whose check has not passed is left exactly as it was found, its log beside it.
void Database::Close() {
  if (!db_) return;
  if (check_) check_->Stop();
  check_.reset();
  ForgetStatements();
  // An open transaction of the workspace is given up with the database, as the engine does.
  if (gate_ != Gate::Open) CloseLeavingFile(db_);
  else sqlite3_close_v2(db_);
  db_ = nullptr;
  // SQLite reached the file through the folder's descriptor: it goes once nothing of SQLite's is open.
  if (folder_ >= 0) LetGoFolder(folder_);
  folder_ = -1;
  ws_->Detach(this);
}

namespace {
bool CommitRefused();
}  // namespace

void Database::Fail(int rc, const std::string& what) const {
  // A write refused by the gate: the file's check found it damaged.
  if ((rc & 0xff) == SQLITE_AUTH && gate_ == Gate::Damaged) throw CheckFailure(path_, gateRc_, damage_, refused_);
  // A refused commit (see HeldXOpen) is rolled back by SQLite; one that was to be made by the RELEASE of the savepoint
  // that began the transaction leaves the connection taken for within a transaction all the same, whose later writes
  // would then wait for a commit that never comes, and be lost at the close.
  if ((rc & 0xff) == SQLITE_CANTOPEN && CommitRefused() && db_ && !sqlite3_get_autocommit(db_))
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  RaiseRefusal(rc, path_);
  std::string msg = what;
  if (db_) msg += ": " + std::string(sqlite3_errmsg(db_));
  if ((rc & 0xff) == SQLITE_CONSTRAINT && (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY))
    throw DaoError(kDuplicateKey,
                   "The changes were not made because they would create duplicate values in the index, primary key "
                   "or relationship.");
  throw DaoError(MapError(rc), msg);
}

sqlite3_stmt* Database::Prepare(const std::string& sql) {
  if (!db_) throw DaoError(kReservedError, "The database is closed.");
  auto it = cache_->stmts.find(sql);
  if (it != cache_->stmts.end()) return it->second;
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr);
  if (rc != SQLITE_OK) Fail(rc, "Cannot prepare statement");
  cache_->stmts.emplace(sql, st);
  return st;
}

void Database::Exec(const std::string& sql) {
  if (!db_) throw DaoError(kReservedError, "The database is closed.");
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string m = err ? err : "";
    sqlite3_free(err);
    Fail(rc, "Statement failed (" + m + ")");
  }
}

// ---- telling whether rows read earlier are still what a read would give ----

namespace {
// The shared index of the write-ahead log begins with its header: a 48-byte record of the last commit
// (its version, a counter of transactions, the last frame, the page count, checksums and salts), which
// every commit and every restart of the log rewrites; its layout is fixed by the file format.
constexpr std::uint32_t kLogIndexVersion = 3007000;
constexpr int kLogRegion = 32768;
}  // namespace

// Finds the header for the current schema generation. Only a file kept with the write-ahead log has
// one; the mode is read first, because asking a file in another mode for the shared index would make one.
void Database::FindLogHeader() {
  logHeader_ = nullptr;
  logGeneration_ = schemaGeneration_;
  if (!db_) return;
  bool wal = false;
  {
    auto st = Prepare("PRAGMA journal_mode");
    Reset r(st);
    if (sqlite3_step(st) == SQLITE_ROW) wal = EqualNoCase(Read(st, 0).AsText(), "wal");
  }
  if (!wal) return;
  {
    // One read maps the shared index, should nothing have read the file yet.
    auto st = Prepare("SELECT count(*) FROM sqlite_master");
    Reset r(st);
    if (sqlite3_step(st) != SQLITE_ROW) return;
  }
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods ||
      file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
    return;
  void volatile* region = nullptr;
  if (file->pMethods->xShmMap(file, 0, kLogRegion, 0, &region) != SQLITE_OK || !region) return;
  logHeader_ = static_cast<const volatile std::uint32_t*>(region);
  std::uint32_t probe[12];
  if (!ReadLogHeader(probe)) logHeader_ = nullptr;
}

bool Database::ReadLogHeader(std::uint32_t (&out)[12]) {
  if (logGeneration_ != schemaGeneration_) FindLogHeader();
  if (!logHeader_) return false;
  for (int i = 0; i < 12; ++i) out[i] = logHeader_[i];
  // A header of another version, or one not yet built, tells nothing.
  std::uint8_t isInit = 0;
  std::memcpy(&isInit, reinterpret_cast<const unsigned char*>(out) + 12, 1);
  return out[0] == kLogIndexVersion && isInit == 1;
}

bool Database::Stamp(ChangeStamp& stamp) {
  if (!db_) return false;
  // A transaction that has already read keeps seeing the file as it was then, older than the header;
  // rows read in it would pass for current once it ends, though a new read would then see later commits.
  if (sqlite3_txn_state(db_, "main") != SQLITE_TXN_NONE) return false;
  stamp.own = sqlite3_total_changes64(db_);
  if (!ReadLogHeader(stamp.log)) return false;
  stamp.generation = schemaGeneration_;  // after the header: finding it may read the schema
  return true;
}

bool Database::Unchanged(const ChangeStamp& stamp) {
  if (!db_ || stamp.own != sqlite3_total_changes64(db_) || stamp.generation != schemaGeneration_) return false;
  std::uint32_t now[12];
  return ReadLogHeader(now) && std::memcmp(now, stamp.log, sizeof now) == 0;
}

std::string Database::Locale() const {
  auto st = const_cast<Database*>(this)->Prepare(std::string("SELECT value FROM ") + kPropsTable + " WHERE name='locale'");
  Reset r(st);
  return sqlite3_step(st) == SQLITE_ROW ? Read(st, 0).AsText() : std::string();
}

std::vector<std::string> Database::TableNames() const {
  auto st = const_cast<Database*>(this)->Prepare(
      "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
      "AND name NOT LIKE 'localdb\\_%' ESCAPE '\\' ORDER BY rowid");
  Reset r(st);
  std::vector<std::string> out;
  while (sqlite3_step(st) == SQLITE_ROW) out.push_back(Read(st, 0).AsText());
  return out;
}

bool Database::HasTable(std::string_view name) const {
  for (auto& t : TableNames())
    if (EqualNoCase(t, name)) return true;
  return false;
}

std::string Database::CanonicalTable(std::string_view name) const {
  for (auto& t : TableNames())
    if (EqualNoCase(t, name)) return t;
  throw DaoError(kTableNotFound, "Cannot find the table '" + std::string(name) + "'.");
}

std::vector<FieldDef> Database::Columns(std::string_view table) const {
  // Every column "*" reads, in its order: those computed from the others (2 and 3, in a table another tool made)
  // too, so that none of them is taken for the row numbers nor read in another's place; only a virtual table's
  // hidden ones (1) are not.
  auto st = const_cast<Database*>(this)->Prepare(
      "SELECT name, type FROM pragma_table_xinfo(?1) WHERE hidden <> 1 ORDER BY cid");
  Reset r(st);
  std::string t(table);
  sqlite3_bind_text(st, 1, t.c_str(), -1, SQLITE_TRANSIENT);
  std::vector<FieldDef> out;
  while (sqlite3_step(st) == SQLITE_ROW) out.push_back(ParseDeclaredType(Read(st, 0).AsText(), Read(st, 1).AsText()));
  return out;
}

std::vector<IndexDef> Database::Indexes(std::string_view table) const {
  auto st = const_cast<Database*>(this)->Prepare(std::string("SELECT name, col, is_primary, is_required, is_unique FROM ") +
                                                 kIndexTable + " WHERE tbl = ?1 COLLATE NOCASE ORDER BY rowid");
  Reset r(st);
  std::string t(table);
  sqlite3_bind_text(st, 1, t.c_str(), -1, SQLITE_TRANSIENT);
  std::vector<IndexDef> out;
  while (sqlite3_step(st) == SQLITE_ROW)
    out.push_back(IndexDef{Read(st, 0).AsText(), Read(st, 1).AsText(), Read(st, 2).AsBool(), Read(st, 3).AsBool(),
                           Read(st, 4).AsBool()});
  return out;
}

TableDef Database::GetTableDef(std::string_view name) const {
  TableDef d;
  d.name = CanonicalTable(name);
  d.fields = Columns(d.name);
  d.indexes = Indexes(d.name);
  return d;
}

void Database::AppendTableDef(const TableDef& def) {
  if (HasTable(def.name)) throw DaoError(kObjectExists, "Table '" + def.name + "' already exists.");
  if (def.fields.empty()) throw DaoError(kReservedError, "Table '" + def.name + "' has no fields.");
  std::string sql = CreateTableSql(def);
  // One savepoint, so a table never appears without its indexes.
  Exec("SAVEPOINT appendtable");
  try {
    Exec(sql);
    for (auto& ix : def.indexes) AppendIndex(def.name, ix);
    Exec("RELEASE appendtable");
  } catch (...) {
    Exec("ROLLBACK TO appendtable");
    Exec("RELEASE appendtable");
    throw;
  }
}

void Database::DeleteTableDef(std::string_view name) {
  std::string t = CanonicalTable(name);
  ForgetStatements();
  Exec("DROP TABLE " + Quote(t));
  auto st = Prepare(std::string("DELETE FROM ") + kIndexTable + " WHERE tbl = ?1 COLLATE NOCASE");
  Reset r(st);
  sqlite3_bind_text(st, 1, t.c_str(), -1, SQLITE_TRANSIENT);
  if (int rc = sqlite3_step(st); rc != SQLITE_DONE) Fail(rc, "Cannot delete table");
}

void Database::AppendField(std::string_view table, const FieldDef& field) {
  std::string t = CanonicalTable(table);
  for (auto& f : Columns(t))
    if (EqualNoCase(f.name, field.name)) throw DaoError(kObjectExists, "Field '" + field.name + "' already exists.");
  ForgetStatements();
  Exec("ALTER TABLE " + Quote(t) + " ADD COLUMN " + Quote(field.name) + " " + DeclaredType(field));
}

void Database::DeleteField(std::string_view table, std::string_view field) {
  std::string t = CanonicalTable(table);
  std::string name;
  for (auto& f : Columns(t))
    if (EqualNoCase(f.name, field)) name = f.name;
  if (name.empty()) throw DaoError(kItemNotFound, "Item not found in this collection: " + std::string(field) + ".");
  for (auto& ix : Indexes(t))
    if (EqualNoCase(ix.field, name)) throw DaoError(kReservedError, "Field '" + name + "' is part of an index.");
  ForgetStatements();
  Exec("ALTER TABLE " + Quote(t) + " DROP COLUMN " + Quote(name));
}

void Database::AppendIndex(std::string_view table, const IndexDef& index) {
  std::string t = CanonicalTable(table);
  bool found = false;
  for (auto& f : Columns(t)) found = found || EqualNoCase(f.name, index.field);
  if (!found) throw DaoError(kItemNotFound, "Item not found in this collection: " + index.field + ".");
  for (auto& ix : Indexes(t)) {
    if (EqualNoCase(ix.name, index.name)) throw DaoError(kObjectExists, "Index '" + index.name + "' already exists.");
    if (index.primary && ix.primary) throw DaoError(kReservedError, "Table '" + t + "' already has a primary key.");
  }
  bool unique = index.unique || index.primary;
  bool required = index.required || index.primary;
  ForgetStatements();
  Exec(CreateIndexSql(t, index));
  auto st = Prepare(std::string("INSERT INTO ") + kIndexTable +
                    " (tbl, name, col, is_primary, is_required, is_unique) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  Reset r(st);
  Bind(st, 1, t);
  Bind(st, 2, index.name);
  Bind(st, 3, index.field);
  Bind(st, 4, index.primary);
  Bind(st, 5, required);
  Bind(st, 6, unique);
  if (int rc = sqlite3_step(st); rc != SQLITE_DONE) Fail(rc, "Cannot record index");
}

void Database::DeleteIndex(std::string_view table, std::string_view index) {
  std::string t = CanonicalTable(table);
  for (auto& ix : Indexes(t)) {
    if (!EqualNoCase(ix.name, index)) continue;
    ForgetStatements();
    Exec("DROP INDEX " + Quote("ix_" + t + "_" + ix.name));
    auto st = Prepare(std::string("DELETE FROM ") + kIndexTable + " WHERE tbl = ?1 COLLATE NOCASE AND name = ?2 COLLATE NOCASE");
    Reset r(st);
    Bind(st, 1, t);
    Bind(st, 2, ix.name);
    if (int rc = sqlite3_step(st); rc != SQLITE_DONE) Fail(rc, "Cannot delete index");
    return;
  }
  throw DaoError(kItemNotFound, "Item not found in this collection: " + std::string(index) + ".");
}

void Database::Execute(std::string_view sql, int) {
  ForgetStatements();  // a statement may change the schema
  std::string text(sql);
  const char* tail = text.c_str();
  affected_ = 0;
  while (tail && *tail) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, tail, -1, &st, &tail);
    if (rc != SQLITE_OK) Fail(rc, "Statement failed (" + text + ")");
    if (!st) break;  // only blanks or a ';' left
    rc = sqlite3_step(st);
    while (rc == SQLITE_ROW) rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) {
      int ext = sqlite3_extended_errcode(db_);
      sqlite3_finalize(st);
      Fail(ext, "Statement failed (" + text + ")");
    }
    affected_ += sqlite3_changes64(db_);
    sqlite3_finalize(st);
  }
}

std::unique_ptr<Recordset> Database::OpenRecordset(std::string_view table) {
  return std::unique_ptr<Recordset>(new Recordset(this, CanonicalTable(table)));
}

std::string Database::IntegrityCheck() {
  auto st = Prepare("PRAGMA integrity_check");
  Reset r(st);
  std::string out;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) out += (out.empty() ? "" : "\n") + Read(st, 0).AsText();
  if (rc != SQLITE_DONE) return sqlite3_errmsg(db_);
  return out;
}

std::optional<std::int64_t> Database::KeyMark(std::string_view table, std::string_view field) {
  if (!db_) throw DaoError(kReservedError, "The database is closed.");
  int rc = SQLITE_OK;
  auto mark = detail::KeyMark(db_, KeyMarkName(table, field), rc);
  if (rc != SQLITE_OK) Fail(rc, "Cannot read the key mark");
  return mark;
}

void Database::RaiseKeyMark(std::string_view table, std::string_view field, std::int64_t value) {
  if (!db_) throw DaoError(kReservedError, "The database is closed.");
  if (int rc = detail::RaiseKeyMark(db_, KeyMarkName(table, field), value); rc != SQLITE_OK)
    Fail(rc, "Cannot keep the key mark");
}

// ---- workspace ----

Workspace& Workspace0() {
  // (Never destroyed: a database held in a global leaves it at its close; see ObserverLock.)
  static Workspace& ws = *new Workspace;
  return ws;
}

namespace {
// The outermost level is a plain transaction, the levels within it savepoints. A savepoint that opens
// the transaction would keep a copy of every page the transaction changes, in case it is rolled back to
// while the transaction goes on; the outermost level never is, so that copy would be work for nothing.
std::string BeginLevel(int level) { return level == 1 ? "BEGIN" : "SAVEPOINT lt" + std::to_string(level); }
std::string EndLevel(int level) { return level == 1 ? "COMMIT" : "RELEASE lt" + std::to_string(level); }
}  // namespace

void Workspace::Attach(Database* db) {
  open_.push_back(db);
  // A database opened inside a transaction joins it at the current depth.
  for (int i = 1; i <= depth_; ++i) db->Exec(BeginLevel(i));
}

void Workspace::Detach(Database* db) { std::erase(open_, db); }

void Workspace::BeginTrans() {
  ++depth_;
  for (auto* db : open_) db->Exec(BeginLevel(depth_));
}

void Workspace::CommitTrans() {
  if (depth_ == 0) throw DaoError(kNotInTransaction, "Commit without a transaction begun.");
  for (auto* db : open_) db->Exec(EndLevel(depth_));
  --depth_;
}

void Workspace::Rollback() {
  if (depth_ == 0) throw DaoError(kNotInTransaction, "Rollback without a transaction begun.");
  std::exception_ptr failed;
  for (auto* db : open_) {
    db->ForgetStatements();
    try {
      if (depth_ == 1) {
        db->Exec("ROLLBACK");
      } else {
        db->Exec("ROLLBACK TO lt" + std::to_string(depth_));
        db->Exec("RELEASE lt" + std::to_string(depth_));
      }
    } catch (...) {
      // A damaged file may refuse to go back to a savepoint (it reads pages to do so); the level is
      // given up all the same, and the caller hears of the failure. (A failed ROLLBACK still ends the
      // transaction, so the next one begins afresh.)
      if (!failed) failed = std::current_exception();
    }
  }
  --depth_;
  if (failed) std::rethrow_exception(failed);
}

void detail::SettleLibrary() {
  // SQLite counts the memory it holds under one lock of the whole process: with a file's check running
  // on a thread of its own beside the reads, every allocation of the two threads would wait its turn at
  // that lock. Nothing here asks for the count (no limit is set on SQLite's memory), so it is not kept.
  // The setting is taken only before SQLite has started; where another part of the process started it
  // first it is refused, and SQLite works as before.
  static const bool settled = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)settled;
}

namespace {

// ---- files reached through a held folder ----

// SQLite is handed "/proc/self/fd/N/<name>" for a file in a folder this engine holds open (N). Its own unix
// files would make that name whole by reading the descriptor's link, the folder's name at that moment, and
// open by that name, which another account may have led elsewhere by then. These take such a name as it
// stands, so that the kernel resolves it through the held folder itself, for the file, its log and its
// shared index alike; every other name is made whole as SQLite's own files make it.
constexpr std::string_view kHeldPrefix = "/proc/self/fd/";

// (What this part keeps for every held folder is never destroyed, as everything a close reaches: see ObserverLock.)
sqlite3_vfs*& BaseFiles() {
  static sqlite3_vfs* base = nullptr;
  return base;
}

int HeldFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  const std::string_view given(name);
  if (given.substr(0, kHeldPrefix.size()) == kHeldPrefix) {
    if (given.size() >= static_cast<std::size_t>(size)) return SQLITE_CANTOPEN;
    std::memcpy(out, name, given.size() + 1);
    return SQLITE_OK;
  }
  return BaseFiles()->xFullPathname(BaseFiles(), name, size, out);
}

// ---- what SQLite opens beside a held file ----

// SQLite opens a held file's log, shared index and rollback journal (and any other file it keeps beside it) by
// their names in the held folder, whenever it needs them: at the first read, again for each connection, again
// after the last connection closed and removed the log. Another account that may change the folder can have
// put his own file at such a name by then (after the open looked at it), which would receive the user's rows
// or pages, or, as a journal, be played into the user's file. So every open SQLite makes of a name in a held
// folder goes through HeldOpen, which looks at the file the open actually got: a file kept beside must be a
// file of this user's with no other name (the one SQLite gives the database's owner when it runs as the
// administrator passes too), the file itself the very one the open looked at. Anything else is closed again
// before a byte is read or written, and the reason kept for the error SQLite's failure becomes (on the thread
// that asked: see TakeRefusal). Every other open passes as it was.

using OpenCall = int (*)(const char*, int, int);

OpenCall& PlainOpen() {
  static OpenCall open = nullptr;
  return open;
}

// The open of a held file in progress on this thread (OpenHandle): its name, and the file it must reach.
thread_local const std::string* tOpeningName = nullptr;
thread_local const struct stat* tOpeningFile = nullptr;
// Why an open of a name in a held folder was refused on this thread, until an error takes it. Kept in place, with
// nothing to destroy: a database a program still holds in a global is closed after this thread's own objects are
// gone, and that close may be refused a removal. Room for the longest refusal twice over (an entry's name, at most
// a file name and its suffix, with the texts of RefusedBeside); a longer one would be cut there.
struct Refusal {
  char text[2048];
  std::size_t size;
  bool commit;  // the text is the whole explanation of a refused commit, not of an open (RaiseRefusal)
  Refusal& operator=(std::string_view why) {
    size = std::min(why.size(), sizeof text);
    std::memcpy(text, why.data(), size);
    commit = false;
    return *this;
  }
  void clear() {
    size = 0;
    commit = false;
  }
  std::string Take() {
    commit = false;
    return std::string(text, std::exchange(size, 0));
  }
};
thread_local Refusal tRefused{};
// Whether the refusal kept on this thread is a commit's (see HeldXOpen).
bool CommitRefused() { return tRefused.commit; }

struct Beside {
  std::string_view suffix;
  const char* role;
  const char* harm;  // what another account's file there would do
};
constexpr Beside kBeside[] = {{"-wal", "log", "would be given the file's rows"},
                              {"-shm", "shared index", "would be given the file's rows"},
                              {"-journal", "rollback journal", "would be played into the file, or given its pages"}};
constexpr Beside kOtherBeside = {"", nullptr, "would be given the file's rows"};

// Why an entry beside a database may not be one of its files, or nothing when it may: a file of this user's
// with no other name (whoever else may change the folder cannot then have made it, or keep it under another
// name). As the administrator, SQLite gives the files it makes beside a database to the database's owner
// (dbOwner), which may then have them too.
std::string NotOurs(const struct stat& at, uid_t dbOwner) {
  if (!S_ISREG(at.st_mode)) return "is not a file";
  if (at.st_uid != ::geteuid() && !(::geteuid() == 0 && at.st_uid == dbOwner))
    return "belongs to another account (" + std::to_string(at.st_uid) + ")";
  if (at.st_nlink != 1) return "has another name besides, which another account may have made";
  return {};
}

// Why a file of the user's at a name beside a database may not be taken for the one SQLite keeps there, or nothing
// when it may: SQLite writes over what it finds there, plays it into the database or removes it, so a file of his
// another account that may change the folder moved there (his notes) must be one SQLite made: empty, or beginning
// as SQLite begins a file of that role (a log, a shared index, a rollback journal).
std::string NotSQLites(int fd, const struct stat& at, const Beside* kind) {
  const bool log = kind == &kBeside[0], index = kind == &kBeside[1], journal = kind == &kBeside[2];
  if (at.st_size == 0 || !(log || index || journal)) return {};
  // (SQLite cuts a shared index it rebuilds to a few bytes first.)
  if (index && at.st_size < 4) return {};
  unsigned char head[32] = {};
  const size_t wanted = log ? 32 : index ? 4 : 8;
  const ssize_t got = ::pread(fd, head, wanted, 0);
  if (got < 0) return "cannot be read (" + std::string(std::strerror(errno)) + ")";
  static constexpr unsigned char kLog[3] = {0x37, 0x7f, 0x06};
  static constexpr unsigned char kZeros[32] = {};
  std::uint32_t version = 0;
  std::memcpy(&version, head, sizeof version);
  // A header of zeros: a log's only where none of its bytes was ever written (a file of holes: SQLite writes a
  // log's header before anything else), so that a file of the user's that begins with zeros (a disk's image) is not
  // taken for one; a journal's or shared index's wherever SQLite cleared or had not yet written it (a journal kept
  // with its header cleared, an index laid out before its header), as a stop there leaves it.
  bool zeros = std::memcmp(head, kZeros, size_t(got)) == 0;
  if (zeros && log) zeros = ::lseek(fd, 0, SEEK_DATA) < 0 && errno == ENXIO;
  const bool begins = zeros || (log       ? got >= 4 && std::memcmp(head, kLog, 3) == 0 && (head[3] == 0x82 || head[3] == 0x83)
                                : index   ? got >= 4 && version == 3007000
                                          : got >= 8 && std::memcmp(head, kJournalMagic, 8) == 0);
  return begins ? std::string() : std::string("is a file SQLite did not make (it does not begin as its ") + kind->role +
                                      " does)";
}

// The refusal of an entry beside a database, as the text after "Cannot open the file '<file>': ".
std::string RefusedBeside(const std::string& entry, const Beside& kind, const std::string& why) {
  return "'" + entry + "' beside it, " +
         (kind.role ? std::string("where its ") + kind.role + " is kept" : std::string("which SQLite opens with it")) +
         ", " + why + ", and " + kind.harm + ". " +
         // A second name of the user's own file: the file may hold rows not yet in the database, so it is the
         // other name that goes, never the file.
         (why.starts_with("has another name")
              ? std::string("Keep that file, which may hold rows not yet in the database: have its other name removed "
                            "(find -samefile shows it; in a folder others may write, its owner or an administrator may "
                            "have to), then open the database again; or keep the database in a folder only you can "
                            "change (the setting WorkSpace).")
          : why.starts_with("is a file SQLite did not make")
              ? std::string("Keep that file, which is not one SQLite made: give it back its own name (another account "
                            "that may change the folder may have moved it there), then open the database again; or keep "
                            "the database in a folder only you can change (the setting WorkSpace).")
              : std::string("Have that entry removed, or keep the database in a folder only you can change (the setting "
                            "WorkSpace)."));
}

// The descriptor a held name's number is (checked to be digits alone).
int FolderOf(std::string_view digits) {
  int fd = -1;
  std::from_chars(digits.data(), digits.data() + digits.size(), fd);
  return fd;
}

// The owner of the database each held folder was opened for, as its open looked at the file (OpenHandle sets it
// before SQLite opens anything through the folder, so a number the system gives out again is set again first).
// Asked as the administrator, for the owner SQLite gives the files it makes beside the database: never the owner
// of whatever stands at the database's name when SQLite opens a file beside it, which another account that may
// change the folder could have exchanged with a file of his own by then.
std::mutex& OwnersLock() {
  static std::mutex& m = *new std::mutex;
  return m;
}
std::map<int, uid_t>& Owners() {
  static std::map<int, uid_t>& owners = *new std::map<int, uid_t>;
  return owners;
}
void RememberOwner(int folder, uid_t owner) {
  std::lock_guard lock(OwnersLock());
  Owners()[folder] = owner;
}
uid_t OwnerOf(int folder) {
  std::lock_guard lock(OwnersLock());
  const auto found = Owners().find(folder);
  return found == Owners().end() ? ::geteuid() : found->second;
}

// The file SQLite opened at each name beside a held database (its log, shared index, journal), as that open saw
// it: what SQLite's removal of that name may empty (HeldUnlink). A log or journal is also kept open here until
// then (`kept`): its number is never given to another file meanwhile, and it is emptied wherever another account
// that may change the folder has moved it. A shared index is not kept (SQLite holds locks on it, which any close
// of it by this process would take away): it is looked for at its name, and emptied only where it still is.
struct Opened {
  dev_t dev;
  ino_t ino;
  int kept;  // -1 for a shared index
};
std::mutex& OpenedLock() {
  static std::mutex& m = *new std::mutex;
  return m;
}
std::map<std::string, Opened, std::less<>>& OpenedBeside() {
  static std::map<std::string, Opened, std::less<>>& opened = *new std::map<std::string, Opened, std::less<>>;
  return opened;
}
void LetGo(const Opened& was) {
  if (was.kept >= 0) ::close(was.kept);
}
void RememberOpened(std::string_view held, const struct stat& file, int fd, bool keep) {
  const Opened now{file.st_dev, file.st_ino, keep ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1};
  std::lock_guard lock(OpenedLock());
  const auto [at, added] = OpenedBeside().try_emplace(std::string(held), now);
  if (!added) {
    LetGo(at->second);
    at->second = now;
  }
}
// What was remembered of the held name, forgotten here (SQLite is removing the name, and opens it anew before it
// uses that name again).
std::optional<Opened> TakeOpened(std::string_view held) {
  std::lock_guard lock(OpenedLock());
  const auto found = OpenedBeside().find(held);
  if (found == OpenedBeside().end()) return std::nullopt;
  const Opened was = found->second;
  OpenedBeside().erase(found);
  return was;
}
// Forgets every name of the held folder numbered folder, whose number the system gives out again.
void ForgetFolder(int folder) {
  const std::string prefix = std::string(kHeldPrefix) + std::to_string(folder) + "/";
  std::lock_guard lock(OpenedLock());
  auto& opened = OpenedBeside();
  for (auto at = opened.lower_bound(prefix); at != opened.end() && at->first.starts_with(prefix);) {
    LetGo(at->second);
    at = opened.erase(at);
  }
}

std::string HeldElsewhere(std::string_view held, const struct stat& at);

// The held folders of the open databases, by the file each was opened for. SQLite names a file's shared index
// through the folder of the first connection this process made to the file, for as long as any is open: no such
// folder's number goes back to the system (which gives it to the next folder opened, whose entry of the same name
// SQLite would then remove) before the last database of that file here is closed.
struct FileKey {
  dev_t dev;
  ino_t ino;
  auto operator<=>(const FileKey&) const = default;
};
struct FoldersOfFile {
  int open = 0;
  int first = -1;        // the folder SQLite names the file's shared index through
  bool firstGone = false;  // its database closed meanwhile: the folder goes with the last one
};
struct HeldFolders {
  std::mutex lock;
  std::map<FileKey, FoldersOfFile> byFile;
  std::map<int, FileKey> fileOf;
};
HeldFolders& Folders() {
  static HeldFolders& folders = *new HeldFolders;
  return folders;
}

}  // namespace

void detail::KeepFolder(int folder, const struct stat& file) {
  HeldFolders& held = Folders();
  std::lock_guard lock(held.lock);
  const FileKey key{file.st_dev, file.st_ino};
  FoldersOfFile& of = held.byFile[key];
  if (of.open++ == 0) of.first = folder;
  held.fileOf[folder] = key;
}

void detail::LetGoFolder(int folder) {
  // (The first folder of a file stays until the file's last database here closes, and goes with it.)
  std::vector<int> gone;
  {
    HeldFolders& held = Folders();
    std::lock_guard lock(held.lock);
    const auto found = held.fileOf.find(folder);
    if (found == held.fileOf.end()) {
      gone.push_back(folder);
    } else {
      const auto of = held.byFile.find(found->second);
      held.fileOf.erase(found);
      if (folder == of->second.first) of->second.firstGone = true;
      else gone.push_back(folder);
      if (--of->second.open == 0) {
        if (of->second.firstGone) gone.push_back(of->second.first);
        held.byFile.erase(of);
      }
    }
  }
  for (const int fd : gone) {
    ForgetFolder(fd);
    ::close(fd);
  }
}

namespace {

// Whether a file is one of the databases this process has open through a held folder, and why that refuses it.
constexpr const char* kHeldDatabase =
    "is another database, which this program has open (another account that may change the folder may have moved it "
    "there)";
bool HeldDatabase(const struct stat& at) {
  HeldFolders& folders = Folders();
  std::lock_guard lock(folders.lock);
  return folders.byFile.count(FileKey{at.st_dev, at.st_ino}) > 0;
}

// Why a file at a held name beside a database is another's that this process holds open (one of its databases,
// or a log, index or journal SQLite opened at another name, or a log other than the one this name already has
// open), or nothing. Such a file is refused before it is opened: a descriptor of it closed again here would take
// away every lock this process holds on it.
std::string HeldElsewhere(std::string_view held, const struct stat& at) {
  if (HeldDatabase(at)) return kHeldDatabase;
  // (Another connection to the same database, through a folder of its own, opens the same log at its entry: the
  // same entry of the same folder.)
  auto folderOf = [](std::string_view name, struct stat& folder) {
    const std::string_view rest = name.substr(kHeldPrefix.size());
    return ::fstat(FolderOf(rest.substr(0, rest.find('/'))), &folder) == 0;
  };
  auto entryOf = [](std::string_view name) { return name.substr(name.find('/', kHeldPrefix.size()) + 1); };
  struct stat mine {};
  const bool mineSeen = folderOf(held, mine);
  std::lock_guard lock(OpenedLock());
  for (const auto& [name, opened] : OpenedBeside()) {
    const bool same = opened.dev == at.st_dev && opened.ino == at.st_ino;
    if (name == held && !same)
      return "is not the file SQLite has open there already (another account that may change the folder may have "
             "put it there since)";
    if (name != held && same) {
      struct stat theirs {};
      if (mineSeen && entryOf(name) == entryOf(held) && folderOf(name, theirs) && theirs.st_dev == mine.st_dev &&
          theirs.st_ino == mine.st_ino)
        continue;
      return "is a file SQLite has open beside another database (another account that may change the folder may "
             "have moved it there)";
    }
  }
  return {};
}

// Opens what stands at path (a name SQLite opens), only where judge finds nothing against it: asked of what stands
// there before it is opened (fd -1), and again of what was opened (its descriptor), it answers the refusal's text, or
// nothing. refusal makes that text of a reason found here. fileOnly: nothing but a regular file may be opened.
// What stands at the name is looked at before it is opened, through a descriptor that reaches it without opening
// it (never through a link, never waiting on a pipe): letting go of another file that way takes away no lock
// this process holds on it, as closing a descriptor that opened it would (another of the user's databases put
// there, which this process holds open, would lose its locks). Only what passes is opened, through that look, so
// that it is the very file looked at. A name with nothing there is made exclusively, where SQLite makes one.
// A refusal is kept for the error SQLite's failure becomes (TakeRefusal), errno EPERM.
int OpenLookedAt(const char* path, int flags, int mode, bool fileOnly,
                 const std::function<std::string(const struct stat&, int)>& judge,
                 const std::function<std::string(const std::string&)>& refusal) {
  int fd = -1;
  std::string refused;
  for (int tries = 0;; ++tries) {
    const int look = PlainOpen()(path, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
    if (look < 0) {
      if (errno != ENOENT || !(flags & O_CREAT)) return -1;
      fd = PlainOpen()(path, flags | O_EXCL | O_NOFOLLOW | O_NONBLOCK, mode);
      if (fd >= 0 || errno != EEXIST || tries == 100) break;
      continue;  // something came at the name meanwhile: looked at in turn
    }
    struct stat at;
    if (::fstat(look, &at) != 0) {
      refused = refusal("cannot be looked at (" + std::string(std::strerror(errno)) + ")");
    } else if (!S_ISREG(at.st_mode) && (fileOnly || S_ISLNK(at.st_mode))) {
      refused = refusal(S_ISLNK(at.st_mode) ? "is a link" : "is not a file");
    } else {
      refused = judge(at, -1);
    }
    if (refused.empty())
      fd = PlainOpen()(("/proc/self/fd/" + std::to_string(look)).c_str(),
                       (flags & ~(O_CREAT | O_EXCL | O_NOFOLLOW)) | O_NONBLOCK, 0);
    const int e = errno;
    ::close(look);
    errno = e;
    break;
  }
  if (fd < 0) {
    if (!refused.empty()) {
      tRefused = std::move(refused);
      errno = EPERM;
    }
    return -1;
  }
  // Looked at again on what was opened: a file linked meanwhile has another name by now.
  struct stat at;
  if (::fstat(fd, &at) != 0) refused = refusal("cannot be looked at (" + std::string(std::strerror(errno)) + ")");
  else refused = judge(at, fd);
  if (refused.empty()) {
    if (!(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }
  ::close(fd);
  tRefused = std::move(refused);
  errno = EPERM;
  return -1;
}

// SQLite opens a file a rollback journal names as the journal of its transaction over several databases (to learn
// whether that transaction is to be played back, and to remove the file once no journal names it any more), holding
// it open while it opens each journal that file lists in turn (to learn which transaction each belongs to). Which of
// the two the open SQLite makes on this thread is (HeldXOpen), and the descriptor of the one open on this thread.
// (Only that very name is: SQLite may open another meanwhile, /dev/null in place of a descriptor 0 to 2.)
enum class NamedByJournal { kNo, kOverSeveral, kListed };
thread_local NamedByJournal tNamedByJournal = NamedByJournal::kNo;
thread_local const char* tNamedByJournalName = nullptr;
thread_local int tOverSeveralOpen = -1;
// Whether an open of such a name met a refusal or failed on this thread, until taken (TakeJournalNameRefused).
thread_local bool tJournalNameRefused = false;
NamedByJournal NamedHere(const char* path) {
  return tNamedByJournalName && std::strcmp(path, tNamedByJournalName) == 0 ? tNamedByJournal : NamedByJournal::kNo;
}
int OpenNamedByJournal(const char* path, int flags, int mode, NamedByJournal named);
std::string NotAJournalOverSeveral(const struct stat& at, NamedByJournal named);

// Any other open of a name outside the held folders (a file attached to a database, its journal, log and shared
// index): as SQLite makes it, but never waiting on a pipe another account put at the name, which would hold the
// open until someone writes into it. What stands there is looked at first, and what is no pipe opened through that
// look (as SQLite opens it: an open for writing still waits for another program's lease on the file to end); a
// name with nothing there is opened by its name, where a pipe that came meanwhile is let go at once.
int OpenOutside(const char* path, int flags, int mode) {
  auto pipe = [&] {
    tRefused = "'" + std::string(path) + "' is a pipe, not a file, which would hold the open until another program " +
               "writes into it (another account that may change its folder may have put it there): it was left as it " +
               "is.";
    errno = EPERM;
    return -1;
  };
  struct stat at;
  const int look = PlainOpen()(path, O_PATH | O_CLOEXEC | (flags & O_NOFOLLOW), 0);
  if (look < 0) {
    if (errno != ENOENT || !(flags & O_CREAT)) return -1;
    const int fd = PlainOpen()(path, flags | O_NONBLOCK, mode);
    if (fd < 0 || ::fstat(fd, &at) != 0 || !S_ISFIFO(at.st_mode)) {
      if (fd >= 0 && !(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    ::close(fd);
    return pipe();
  }
  if (::fstat(look, &at) == 0 && S_ISFIFO(at.st_mode)) {
    ::close(look);
    return pipe();
  }
  if ((flags & O_CREAT) && (flags & O_EXCL)) {
    ::close(look);
    errno = EEXIST;
    return -1;
  }
  // The file is opened at the number an open by the name would have given it, the lowest free (SQLite fills the
  // numbers 0 to 2, left free by a program that closed them, with /dev/null, so that no file of its gets one): the
  // look moves to another number first. No descriptor of the file itself is closed again, which would take away
  // every lock this process holds on it (another database of the program's may have it attached).
  const int moved = ::fcntl(look, F_DUPFD_CLOEXEC, look + 1);
  int e = errno;
  ::close(look);
  if (moved < 0) {
    errno = e;
    return -1;
  }
  const int fd = PlainOpen()(("/proc/self/fd/" + std::to_string(moved)).c_str(), flags & ~(O_CREAT | O_EXCL | O_NOFOLLOW), 0);
  e = errno;
  ::close(moved);
  errno = e;
  return fd;
}

// SQLite's open of a name, in place of its own (the flags and mode are the system call's).
int HeldOpen(const char* path, int flags, int mode) {
  const std::string_view given(path);
  const NamedByJournal named = NamedHere(path);
  auto outside = [&] {
    return named != NamedByJournal::kNo ? OpenNamedByJournal(path, flags, mode, named) : OpenOutside(path, flags, mode);
  };
  if (given.substr(0, kHeldPrefix.size()) != kHeldPrefix) return outside();
  const std::string_view rest = given.substr(kHeldPrefix.size());
  const std::size_t slash = rest.find('/');
  // The held folder itself (SQLite opens it to sync a new entry), or a name of no held folder.
  if (slash == std::string_view::npos || slash == 0 || rest.find_first_not_of("0123456789") != slash) return outside();
  const std::string entry(rest.substr(slash + 1));
  const bool file = tOpeningName && given == *tOpeningName;
  const Beside* kind = &kOtherBeside;
  for (const Beside& b : kBeside)
    if (entry.size() > b.suffix.size() && std::string_view(entry).ends_with(b.suffix)) kind = &b;
  // What is refused, with why (or the file replaced): the text after "Cannot open the file '<file>': ".
  auto refusal = [&](const std::string& why) {
    return file ? "it was replaced by another " + std::string(why.empty() ? "file" : "entry (" + why + ")") +
                      " as it was opened (another account may change the folder it lies in); nothing was read from or "
                      "written to what is there now. Open it again, or keep the database in a folder only you can "
                      "change (the setting WorkSpace)."
                : RefusedBeside(entry, *kind, why);
  };
  // Why what stands there may not be opened as the file or beside it ("" when it may).
  // (Of what was opened, a file kept beside must also be one SQLite made.)
  auto judge = [&](const struct stat& at, int fd) -> std::string {
    if (file) {
      if (!tOpeningFile || at.st_dev != tOpeningFile->st_dev || at.st_ino != tOpeningFile->st_ino) return refusal({});
      return {};
    }
    const uid_t dbOwner = ::geteuid() == 0 ? OwnerOf(FolderOf(rest.substr(0, slash))) : ::geteuid();
    if (const std::string why = NotOurs(at, dbOwner); !why.empty()) return refusal(why);
    if (const std::string why = HeldElsewhere(given, at); !why.empty()) return refusal(why);
    if (const std::string why = fd >= 0 ? NotSQLites(fd, at, kind) : std::string(); !why.empty()) return refusal(why);
    if (const std::string why = NotAJournalOverSeveral(at, named); !why.empty()) return refusal(why);
    return {};
  };
  const int fd = OpenLookedAt(path, flags, mode, file, judge, refusal);
  // (A journal the one over several databases lists is only read, and never removed: nothing is kept of it.)
  if (fd >= 0 && !file && named != NamedByJournal::kListed) {
    struct stat at;
    if (::fstat(fd, &at) == 0) RememberOpened(given, at, fd, kind != &kBeside[1]);
  }
  if (fd >= 0 && named == NamedByJournal::kOverSeveral) tOverSeveralOpen = fd;
  return fd;
}

// Anyone who may write a journal of the user's decides the names SQLite so opens, which may lie outside the held
// folders. SQLite removes the journal over several databases once no journal it lists names it any more: only a
// name SQLite gives one is opened as such (HeldXOpen), and no more of it than SQLite ever writes is read (the names of
// the journals of the most databases one connection holds). Outside the held folders, what stands at either name is
// looked at first, as at a held name, and opened only as a regular file (never a pipe, which would hold the open
// forever, nor through a link): SQLite itself then does with it what it does with any file so named.
constexpr off_t kJournalOverSeveralMost = 1 << 20;

std::string NotAJournalOverSeveral(const struct stat& at, NamedByJournal named) {
  if (named != NamedByJournal::kOverSeveral || at.st_size <= kJournalOverSeveralMost) return {};
  return "holds " + std::to_string(at.st_size) + " bytes, more than SQLite writes into one (" +
         std::to_string(kJournalOverSeveralMost) + " at the most)";
}

// What SQLite reads of a journal over several databases outside the held folders is a copy of it taken at once, at
// most the most it may hold: its owner, who may be another account, could make it larger after it was looked at.
// The copy's descriptor, or -1 (errno EFBIG where the file grew past the most).
int CopyOfJournalOverSeveral(int fd) {
  const int copy = ::memfd_create("journal-over-several", MFD_CLOEXEC);
  char block[1 << 16];
  off_t done = 0;
  while (copy >= 0) {
    const ssize_t n = ::pread(fd, block, sizeof block, done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return copy;
    if (n < 0 || done + n > kJournalOverSeveralMost) {
      const int e = n < 0 ? errno : EFBIG;
      ::close(copy);
      errno = e;
      return -1;
    }
    for (ssize_t put = 0; put < n;) {
      const ssize_t w = ::write(copy, block + put, static_cast<std::size_t>(n - put));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        const int e = errno;
        ::close(copy);
        errno = e;
        return -1;
      }
      put += w;
    }
    done += n;
  }
  return -1;
}

int OpenNamedByJournal(const char* path, int flags, int mode, NamedByJournal named) {
  auto refusal = [&](const std::string& why) {
    return "a rollback journal names '" + std::string(path) + "' among the journals of a transaction over several " +
           "databases, which " + why + ": it was left as it is. Keep the database in a folder only you can change " +
           "(the setting WorkSpace).";
  };
  // (Closing a descriptor of a database SQLite holds locks on would take them all away.)
  auto judge = [&](const struct stat& at, int) {
    std::string why = NotAJournalOverSeveral(at, named);
    if (why.empty() && HeldDatabase(at)) why = kHeldDatabase;
    return why.empty() ? why : refusal(why);
  };
  int fd = OpenLookedAt(path, flags, mode, true, judge, refusal);
  if (fd >= 0 && named == NamedByJournal::kOverSeveral && (flags & O_ACCMODE) == O_RDONLY) {
    const int copy = CopyOfJournalOverSeveral(fd);
    const int e = errno;
    ::close(fd);
    fd = copy;
    errno = e;
    if (fd < 0 && e == EFBIG) {
      tRefused = refusal("grew past " + std::to_string(kJournalOverSeveralMost) +
                         " bytes as it was read, more than SQLite writes into one");
      errno = EPERM;
    }
  }
  if (fd < 0 && errno != EPERM && errno != ENOENT) {
    // (SQLite's own failure would read as a damaged file.)
    const int e = errno;
    tRefused = refusal("cannot be opened (" + std::string(std::strerror(e)) + ")");
    errno = e;
  }
  if (fd >= 0 && named == NamedByJournal::kOverSeveral) tOverSeveralOpen = fd;
  return fd;
}

// Whether SQLite gives this name to the journal of a transaction over several databases: "<main database>-mj" and
// eight hex digits, or nine whose seventh is a 9; or (listed) to a rollback journal, "<database>-journal". Nothing
// else is opened as either: a file of any other name may be one SQLite or this program holds locks on (a database
// attached, the shared index beside one, a file the program locks), which a descriptor of it closed again, as
// SQLite closes what it reads there, would take away.
bool NameOfAJournal(std::string_view name, bool listed) {
  const std::size_t entry = name.rfind('/') + 1;  // (0 where there is no folder)
  if (listed) return name.size() > entry + 8 && name.ends_with("-journal");
  const std::size_t mj = name.rfind("-mj");
  if (mj == std::string_view::npos || mj <= entry) return false;
  const std::string_view digits = name.substr(mj + 3);
  return (digits.size() == 8 || (digits.size() == 9 && digits[6] == '9')) &&
         digits.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
}

// SQLite makes a journal over several databases only to commit a transaction that holds several files kept with a
// rollback journal for writing (changed, or taken by BEGIN IMMEDIATE), and names it after the main database as it was
// handed that: for a held file, a name through the
// held folder (/proc/self/fd/N/...), which it also writes into each file's journal. No other program reaches that
// name, nor a later run of this one whose folder has another number: killed in such a commit, the program would leave
// files that every later open takes for committed as they stand, one holding the transaction and another not, or a
// file part of it. So its making is refused, before any byte of the commit is written: SQLite then rolls the
// transaction back, and the statement's failure says why (RaiseRefusal). Recovery only ever reads such a journal.
constexpr std::string_view kCommitOverSeveralRefused =
    "The transaction was not committed, and is rolled back (but for what a file kept with no journal at all, "
    "journal_mode=OFF, had written already): it holds several files kept with a rollback journal for writing "
    "(files attached to the database, or the database itself after PRAGMA journal_mode=DELETE with one attached; "
    "each it wrote to, and each BEGIN IMMEDIATE took). SQLite would make such a commit whole across a crash only "
    "through a journal named after the database as this program reaches it, which no later open finds, so a crash "
    "could leave the files with part of the transaction. Commit the changes of each file in a transaction of its "
    "own (begun by BEGIN, not BEGIN IMMEDIATE), or keep the attached files with a write-ahead log "
    "(PRAGMA journal_mode=WAL), as the database itself is kept.";

int HeldXOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  if (!(flags & SQLITE_OPEN_SUPER_JOURNAL) || !name) return BaseFiles()->xOpen(vfs, name, file, flags, outFlags);
  if ((flags & SQLITE_OPEN_CREATE) && std::string_view(name).starts_with(kHeldPrefix)) {
    tRefused = kCommitOverSeveralRefused;
    tRefused.commit = true;
    return SQLITE_CANTOPEN;
  }
  // (One open on this thread already: this is a journal it lists.)
  const NamedByJournal which = tOverSeveralOpen >= 0 ? NamedByJournal::kListed : NamedByJournal::kOverSeveral;
  if (!NameOfAJournal(name, which == NamedByJournal::kListed)) {
    tRefused = "a rollback journal names '" + std::string(name) + "' among the journals of a transaction over several " +
               "databases, which is no name SQLite gives one (another account that may write the journal may have " +
               "named a file of yours there): it was left as it is. Keep the database in a folder only you can " +
               "change (the setting WorkSpace).";
    tJournalNameRefused = true;
    return SQLITE_CANTOPEN;
  }
  tNamedByJournal = which;
  tNamedByJournalName = name;
  const int rc = BaseFiles()->xOpen(vfs, name, file, flags, outFlags);
  tNamedByJournal = NamedByJournal::kNo;
  tNamedByJournalName = nullptr;
  if (rc != SQLITE_OK) tJournalNameRefused = true;
  return rc;
}

// SQLite's close of a descriptor, in place of its own: the journal over several databases open on this thread is
// no longer once its descriptor is closed.
using CloseCall = int (*)(int);
CloseCall& PlainClose() {
  static CloseCall call = nullptr;
  return call;
}
int HeldClose(int fd) {
  if (fd == tOverSeveralOpen) tOverSeveralOpen = -1;
  return PlainClose()(fd);
}

// SQLite's removal of a name, in place of its own. A file SQLite removes beside a held database (the log and shared
// index at the last close, once every row is in the file; a rollback journal as its transaction ends) holds
// nothing it still needs, but its bytes would live on under another name of it: one another account made while
// the file was open (where the system lets a link be made to a file one may not read), or the name another account
// that may change the folder moved it to. Put at a database's log there, it would be played into that database as
// its own rows, its rows lost; at a journal's name, its pages into another file. So a removed file that still has
// a name is emptied: only ever the very file SQLite opened at that name (a log or journal through the descriptor
// kept of it, wherever it lies now; a shared index where it still is the one opened there). Whatever else stands at
// the name (another name of any file of the user's, his notes, or, where the system lets links be made to files
// one may not read, a private one) loses that name alone, every byte kept; it is looked at without being opened.
using UnlinkCall = int (*)(const char*);

UnlinkCall& PlainUnlink() {
  static UnlinkCall call = nullptr;
  return call;
}

// The test's observer of the names removals try (ObserveRemovals); never destroyed, as a removal may come while the
// program's statics are destroyed (a database closed by a global's destructor).
std::mutex& RemovalObserverLock() {
  static std::mutex& m = *new std::mutex;
  return m;
}
std::shared_ptr<const RemovalObserver>& TheRemovalObserver() {
  static auto& observer = *new std::shared_ptr<const RemovalObserver>;
  return observer;
}
void NotifyRemoval(const std::string& aside) {
  std::shared_ptr<const RemovalObserver> observer;
  {
    std::lock_guard lock(RemovalObserverLock());
    observer = TheRemovalObserver();
  }
  if (observer && *observer) (*observer)(aside);
}

}  // namespace

std::string detail::UnforeseeableTag() {
  unsigned char bytes[8] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
    else if (n < 0 && errno != EINTR) break;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string tag;
  for (unsigned char b : bytes) tag.append({kHex[b >> 4], kHex[b & 15]});
  return tag;
}

namespace {

int HeldUnlink(const char* path) {
  const std::string_view given(path);
  if (given.substr(0, kHeldPrefix.size()) != kHeldPrefix) return PlainUnlink()(path);
  const std::optional<Opened> was = TakeOpened(given);
  const auto empty = [&](int fd) {
    struct stat now;
    if (fd >= 0 && ::fstat(fd, &now) == 0 && S_ISREG(now.st_mode) && now.st_nlink > 0 && now.st_dev == was->dev &&
        now.st_ino == was->ino) {
      const int cut [[maybe_unused]] = ::ftruncate(fd, 0);
    }
  };
  // A log or rollback journal is emptied before its name goes: SQLite removes a log only once every row it held is
  // in the file, and a journal only once its transaction is over (committed, or played back), and whatever stops this
  // process between the two steps then leaves nothing of it under another name, where another account that may
  // change the folder could move it back, to be played into the file as its own (its committed rows taken back).
  // (Emptied, a journal's work is done: its removal is answered done wherever its name then fails to go.)
  const bool journal = given.ends_with(kBeside[2].suffix);
  const bool log = was && was->kept >= 0 && (given.ends_with(kBeside[0].suffix) || journal);
  if (log) empty(was->kept);
  struct stat at {};
  // A file with bytes at a name SQLite removes without having opened it (a log or journal beside a file of no pages
  // yet), or at a name whose own file SQLite opened but which another account that may change the folder then took
  // away and replaced by a file of the user's of one name (his notes), is none of SQLite's to remove: it keeps its
  // name, and the removal is refused, saying so (or, where SQLite's own file is done with, answered done). So is a
  // removal the system refuses (another account's entry in a sticky folder).
  auto refuse = [&](const std::string& why) {
    const std::string_view entry = given.substr(given.find('/', kHeldPrefix.size()) + 1);
    const Beside* kind = &kOtherBeside;
    for (const Beside& b : kBeside)
      if (entry.size() > b.suffix.size() && entry.ends_with(b.suffix)) kind = &b;
    tRefused = RefusedBeside(std::string(entry), *kind, why);
  };
  auto whose = [&] {
    const std::string_view rest = given.substr(kHeldPrefix.size());
    const std::string why =
        NotOurs(at, ::geteuid() == 0 ? OwnerOf(FolderOf(rest.substr(0, rest.find('/')))) : ::geteuid());
    return why.empty() ? std::string("is a file SQLite did not make (it never opened it)") : why;
  };
  // Whatever stands at the name is first moved to a name of this removal's own, in one step, and looked at there:
  // nothing can come at the name between the look and the removal. What is not to be removed goes back.
  // (Named for the role of what it takes, as its name was.)
  const std::string_view role =
      given.ends_with(kBeside[0].suffix) ? kBeside[0].suffix
      : given.ends_with(kBeside[1].suffix) ? kBeside[1].suffix
      : given.ends_with(kBeside[2].suffix) ? kBeside[2].suffix
                                           : std::string_view();
  // The name is drawn from the system's random source, so that no other account that may write the folder can
  // foresee it and make it first (which would make every removal fail: a commit with a rollback journal, or an
  // open that plays a journal back); where one stands there all the same, another is drawn.
  std::string aside;
  bool movedAside = false;
  for (int tries = 0; tries < 64 && !movedAside; ++tries) {
    aside = std::string(given.substr(0, given.find('/', kHeldPrefix.size()) + 1)) + ".localdb-removing-" +
            UnforeseeableTag() + std::string(role);
    NotifyRemoval(aside);
    movedAside = ::renameat2(AT_FDCWD, path, AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0;
    if (!movedAside && errno != EEXIST) break;
  }
  int rc = -1;
  int e = 0;
  if (movedAside) {
    const int look = PlainOpen()(aside.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
    const bool seen = look >= 0 && ::fstat(look, &at) == 0;
    const bool there = seen && was && at.st_dev == was->dev && at.st_ino == was->ino;
    const bool bytes = seen && S_ISREG(at.st_mode) && at.st_size > 0;
    if (bytes && (!was || (!there && at.st_nlink == 1))) {
      const bool back = ::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, path, RENAME_NOREPLACE) == 0;
      if (!was || !back) refuse(whose() + (back ? "" : "; it is kept as '" + aside.substr(aside.rfind('/') + 1) + "'"));
      if (was && !log) empty(was->kept);
      if (was) LetGo(*was);
      if (look >= 0) ::close(look);
      errno = was ? 0 : EACCES;
      return was ? 0 : -1;
    }
    rc = PlainUnlink()(aside.c_str());
    e = errno;
    if (was && !log && rc == 0) {
      // A journal whose removal ends its transaction is emptied once its name is gone; a shared index only where
      // it was the one opened there.
      if (was->kept >= 0) {
        empty(was->kept);
      } else if (there) {
        const int index = PlainOpen()(("/proc/self/fd/" + std::to_string(look)).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC, 0);
        empty(index);
        if (index >= 0) ::close(index);
      }
    }
    if (look >= 0) ::close(look);
  } else {
    e = errno;
    // Nothing at the name: a journal moved away from it is gone from it all the same, SQLite never looks for it
    // there again. A file system that cannot move a name only where it is free is removed from as it stands.
    if (e == EINVAL || e == ENOSYS) {
      rc = PlainUnlink()(path);
      e = errno;
    }
    if (was && !log && was->kept >= 0 && (rc == 0 || e == ENOENT)) empty(was->kept);
    if (!was && rc != 0 && e != ENOENT && ::fstatat(AT_FDCWD, path, &at, AT_SYMLINK_NOFOLLOW) == 0) refuse(whose());
    if (log && journal && rc != 0) {
      rc = 0;
      e = 0;
    }
  }
  if (was) LetGo(*was);
  errno = e;
  return rc;
}

}  // namespace

void ObserveRemovals(RemovalObserver observer) {
  auto made = observer ? std::make_shared<const RemovalObserver>(std::move(observer)) : nullptr;
  std::lock_guard lock(RemovalObserverLock());
  TheRemovalObserver() = std::move(made);
}

std::string detail::TakeRefusal(int rc) {
  // Only a failure to open or remove a file can come of a refusal; a later failure of another kind is its own.
  if ((rc & 0xff) != SQLITE_CANTOPEN && rc != SQLITE_IOERR_DELETE) return {};
  return tRefused.Take();
}

bool detail::TakeJournalNameRefused() { return std::exchange(tJournalNameRefused, false); }

void detail::RaiseRefusal(int rc, const std::string& shown) {
  const bool commit = tRefused.commit;
  if (std::string why = TakeRefusal(rc); !why.empty()) {
    if (commit) throw DaoError(kNotSupported, why);
    throw DaoError(kCannotOpenFile, "Cannot open the file '" + shown + "': " + why);
  }
}

namespace {

// The files every handle of the engine opens through (after SettleLibrary: finding them starts SQLite), or
// nothing when SQLite's opens cannot be looked at here.
const char* HeldFiles() {
  static const char* const name = []() -> const char* {
    static sqlite3_vfs held{};
    BaseFiles() = sqlite3_vfs_find("unix");
    if (!BaseFiles() || BaseFiles()->iVersion < 3 || !BaseFiles()->xGetSystemCall || !BaseFiles()->xSetSystemCall)
      return nullptr;
    PlainOpen() = reinterpret_cast<OpenCall>(BaseFiles()->xGetSystemCall(BaseFiles(), "open"));
    if (!PlainOpen() ||
        BaseFiles()->xSetSystemCall(BaseFiles(), "open", reinterpret_cast<sqlite3_syscall_ptr>(&HeldOpen)) != SQLITE_OK)
      return nullptr;
    PlainClose() = reinterpret_cast<CloseCall>(BaseFiles()->xGetSystemCall(BaseFiles(), "close"));
    if (!PlainClose() ||
        BaseFiles()->xSetSystemCall(BaseFiles(), "close", reinterpret_cast<sqlite3_syscall_ptr>(&HeldClose)) != SQLITE_OK)
      return nullptr;
    PlainUnlink() = reinterpret_cast<UnlinkCall>(BaseFiles()->xGetSystemCall(BaseFiles(), "unlink"));
    if (!PlainUnlink() ||
        BaseFiles()->xSetSystemCall(BaseFiles(), "unlink", reinterpret_cast<sqlite3_syscall_ptr>(&HeldUnlink)) !=
            SQLITE_OK)
      return nullptr;
    held = *BaseFiles();
    held.pNext = nullptr;
    held.zName = "localdb-held";
    held.xFullPathname = &HeldFullPathname;
    held.xOpen = &HeldXOpen;
    return sqlite3_vfs_register(&held, 0) == SQLITE_OK ? held.zName : nullptr;
  }();
  return name;
}

std::string HeldName(int folder, const std::string& name) { return std::string(kHeldPrefix) + std::to_string(folder) + "/" + name; }

// The folder a database's path leads to, walked as the file services walk (files.h): a link on the way that
// another account could have put there is refused, saying why; a folder missing on the way is a file not found.
files::WalkedFolder Reach(const std::string& path) {
  // A file named through a folder this process holds ("/proc/self/fd/N/<name>", as a repair names its own folder's
  // copy) lies in that very folder: never in one walked to by the name the descriptor's link reads, which another
  // account that may change a folder on the way could have led to a folder of his by then.
  if (const std::string_view given(path); given.starts_with(kHeldPrefix)) {
    const std::string_view rest = given.substr(kHeldPrefix.size());
    const std::size_t slash = rest.find('/');
    const std::string_view entry = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (slash > 0 && rest.find_first_not_of("0123456789") == slash && !entry.empty() &&
        entry.find('/') == std::string_view::npos && entry != "." && entry != "..") {
      files::WalkedFolder held;
      held.fd = ::open(std::string(given.substr(0, kHeldPrefix.size() + slash)).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (held.fd < 0) throw DaoError(kCannotOpenFile, "Cannot open the file '" + path + "' (" + std::strerror(errno) + ").");
      held.name = entry;
      held.path = path;
      return held;
    }
  }
  try {
    return files::walkToFolder(path);
  } catch (const std::system_error& e) {
    if (e.code() == std::errc::no_such_file_or_directory) throw DaoError(kFileNotFound, "Could not find file '" + path + "'.");
    throw DaoError(kCannotOpenFile, "Cannot open the file '" + path + "': " + files::reasonOf(e) + ".");
  }
}

// A copy of a folder's descriptor, for a database to hold.
int HoldFolder(int folder, const std::string& shown) {
  const int held = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (held < 0)
    throw DaoError(kCannotOpenFile, "Cannot open the folder of '" + shown + "' (" + std::strerror(errno) + ").");
  return held;
}

}  // namespace

int detail::DescriptorHolding(const struct stat& file) {
  int fd = -1;
  if (DIR* fds = ::opendir("/proc/self/fd")) {
    for (const dirent* e; fd < 0 && (e = ::readdir(fds));) {
      struct stat st;
      const int n = std::atoi(e->d_name);
      if (n >= 0 && n != ::dirfd(fds) && e->d_name[0] != '.' && ::fstat(n, &st) == 0 && S_ISREG(st.st_mode) &&
          st.st_dev == file.st_dev && st.st_ino == file.st_ino && (::fcntl(n, F_GETFL) & O_PATH) == 0)
        fd = n;
    }
    ::closedir(fds);
  }
  return fd;
}

namespace {

// The file's header, when it is one of SQLite's (the first 100 bytes), read from the file at the name in the
// held folder (never through a link, never waiting on a pipe). A database this process holds open (another
// account that may change the folder may have moved one to the name) is read through a descriptor this process
// has of it: one opened and closed again here would take away every lock this process holds on it.
std::optional<std::string> SqliteHeader(int folder, const std::string& name) {
  const int look = ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (look < 0) return std::nullopt;
  struct stat at;
  int fd = -1;
  bool opened = false;
  if (::fstat(look, &at) == 0 && S_ISREG(at.st_mode)) {
    bool held = false;
    {
      HeldFolders& folders = Folders();
      std::lock_guard lock(folders.lock);
      held = folders.byFile.count(FileKey{at.st_dev, at.st_ino}) > 0;
    }
    if (held) {
      fd = DescriptorHolding(at);
    } else {
      fd = ::open(("/proc/self/fd/" + std::to_string(look)).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      opened = fd >= 0;
    }
  }
  ::close(look);
  if (fd < 0) return std::nullopt;
  std::string head(100, '\0');
  const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
  if (opened) ::close(fd);
  if (n != 100 || std::memcmp(head.data(), "SQLite format 3", 16) != 0) return std::nullopt;
  return head;
}

// Whether the header says the file is kept with the write-ahead log (file format versions 2 and 2).
bool KeptWithLog(const std::string& header) { return header[18] == 2 && header[19] == 2; }

// Opens name (a held folder's), which must reach file (as looked at before, by the caller); shown: the file's
// name in messages.
sqlite3* OpenHandle(const std::string& name, const struct stat& file, int flags, const std::string& shown) {
  SettleLibrary();
  const char* files = HeldFiles();
  if (!files)
    throw DaoError(kCannotOpenFile, "Cannot open the file '" + shown + "': the files SQLite opens beside it cannot be "
                                    "looked at in this build.");
  if (name.starts_with(kHeldPrefix)) {
    const std::string_view rest = std::string_view(name).substr(kHeldPrefix.size());
    RememberOwner(FolderOf(rest.substr(0, rest.find('/'))), file.st_uid);
  }
  sqlite3* h = nullptr;
  tRefused.clear();
  tOpeningName = &name;
  tOpeningFile = &file;
  int rc = sqlite3_open_v2(name.c_str(), &h, flags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, files);
  tOpeningName = nullptr;
  tOpeningFile = nullptr;
  if (rc != SQLITE_OK) {
    std::string m = h ? sqlite3_errmsg(h) : "out of memory";
    sqlite3_close_v2(h);
    RaiseRefusal(rc, shown);
    throw DaoError(MapError(rc), "Cannot open the file '" + shown + "' (" + m + ").");
  }
  sqlite3_busy_timeout(h, 5000);
  sqlite3_extended_result_codes(h, 1);
  return h;
}

}  // namespace

sqlite3* detail::OpenHeld(int folder, const std::string& name, const struct stat& file, const std::string& shown) {
  ForgetFolder(folder);  // a folder just held: what its number named before is another folder's
  return OpenHandle(HeldName(folder, name), file, SQLITE_OPEN_READWRITE, shown);
}

namespace {

// WAL with a synchronous commit: a committed row survives the process being killed.
void Durable(sqlite3* h, const std::string& path) {
  char* err = nullptr;
  int rc = sqlite3_exec(h, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=OFF;", nullptr,
                        nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string m = err ? err : "";
    sqlite3_free(err);
    RaiseRefusal(rc, path);
    throw DaoError(MapError(rc), "Unrecognized database format '" + path + "' (" + m + ").");
  }
}

}  // namespace

namespace {

// The file's log, when there is one, must be one this user may read and write: SQLite would otherwise
// refuse the file as one it does not recognise, saying nothing of the log. Said here with the log's name
// and its rights, so that the user knows what to mend; the file and the log are left as they are.
void RequireUsableLog(const files::WalkedFolder& folder, const std::string& path) {
  const std::string log = path + "-wal";
  const std::string entry = folder.name + "-wal";
  struct stat st;
  // Looked at in the folder the open holds, as the open itself will reach it. Not a plain file (a folder, a
  // pipe, a device, a link, which anyone who may write the folder can make): SQLite would call the file
  // damaged, or take a pipe for an empty log and remove it. Never opened here.
  if (::fstatat(folder.fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
    const char* what = S_ISDIR(st.st_mode)    ? "a folder"
                       : S_ISLNK(st.st_mode)  ? "a link"
                       : S_ISFIFO(st.st_mode) ? "a pipe"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : "a device";
    throw DaoError(kCannotOpenFile, "Cannot open the file '" + path + "': its log '" + log + "' is " + what +
                                        ", not a file. Move it away (the file itself is left as it is), then start "
                                        "again.");
  }
  if (::fstatat(folder.fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::faccessat(folder.fd, entry.c_str(), R_OK | W_OK, AT_SYMLINK_NOFOLLOW) == 0)
    return;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  const struct passwd* pw = ::getpwuid(st.st_uid);
  throw DaoError(kCannotOpenFile, "Cannot open the file '" + path + "': this user may not read and write its log '" +
                                      log + "' (mode " + mode + ", owner '" +
                                      (pw ? std::string(pw->pw_name) : std::to_string(st.st_uid)) +
                                      "'). Give this user the right to read and write the log; the file and its "
                                      "log are left as they are.");
}

// The whole file checked here and now; a damaged file (or one that could not be checked) raises.
void RequireSound(sqlite3* h, const std::string& path) {
  const Verdict v = RunCheck(h, kWholeFileCheck);
  if (!v.Sound()) throw CheckFailure(path, v.rc, v.text, v.refused);
}

// A second connection to an open file, to check it beside the first: it reads only, and never copies
// the log into the file when it closes.
sqlite3* CheckingConnection(const std::string& name, const struct stat& file, const std::string& shown) {
  sqlite3* h = OpenHandle(name, file, SQLITE_OPEN_READWRITE, shown);
  sqlite3_db_config(h, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_db_config(h, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_exec(h, "PRAGMA query_only=1", nullptr, nullptr, nullptr);
  // The check reads each page about once: a cache of a few pages, used again and again, keeps its memory
  // from growing a page at a time in its thread's own heap, each growth a call into the kernel beside
  // the reading thread's own.
  sqlite3_exec(h, "PRAGMA cache_size=64", nullptr, nullptr, nullptr);
  return h;
}

// SQLite keeps a file's log and shared index at fixed names beside it, opening whatever stands there (it never
// asks whose it is): another account's file at either name, in a folder others may write, would receive the
// user's rows or steer the user's reads. What stands there must be a file of this user's with no other name
// (NotOurs); one that is not is refused, saying which. (Looked at here to say so before anything is opened;
// every open SQLite then makes of them is looked at again on its descriptor: HeldOpen.) For a file kept with the log, a missing one is made here at once,
// exclusively and no more open than the file, so that no other account's can take the name before SQLite
// opens it; made lists those, for the caller to remove again (empty) when the open is refused.
void OwnCompanions(int folder, const std::string& name, const struct stat& file, bool keptWithLog,
                   const std::string& shown, std::vector<std::string>& made) {
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string companion = name + suffix;
    if (keptWithLog) {
      const int fd = ::openat(folder, companion.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                              file.st_mode & 0666);
      if (fd >= 0) {
        // As the administrator, the database's owner's, as SQLite makes them: a file of the administrator's left
        // here (the open stopped before SQLite took it) would keep the owner from opening his own database.
        if (::geteuid() == 0 && ::fchown(fd, file.st_uid, file.st_gid) != 0) {
          const int e = errno;
          ::close(fd);
          ::unlinkat(folder, companion.c_str(), 0);
          throw DaoError(kCannotOpenFile, "Cannot open the file '" + shown + "': '" + companion +
                                              "' made beside it cannot be given to the file's owner (" +
                                              std::strerror(e) + ").");
        }
        ::close(fd);
        made.push_back(companion);
        continue;
      }
    }
    struct stat at;
    if (::fstatat(folder, companion.c_str(), &at, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      throw DaoError(kCannotOpenFile, "Cannot open the file '" + shown + "': '" + companion + "' beside it cannot be seen (" +
                                          std::strerror(errno) + ").");
    }
    if (const std::string why = NotOurs(at, file.st_uid); !why.empty())
      throw DaoError(kCannotOpenFile, "Cannot open the file '" + shown + "': " +
                                          RefusedBeside(companion, kBeside[suffix[1] == 'w' ? 0 : 1], why));
  }
}

// (As the administrator, the made companions are the database's owner's: owner.)
void RemoveMadeCompanions(int folder, const std::vector<std::string>& made, uid_t owner) {
  for (const auto& companion : made) {
    struct stat at;
    if (::fstatat(folder, companion.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(at.st_mode) && at.st_size == 0 &&
        (at.st_uid == ::geteuid() || (::geteuid() == 0 && at.st_uid == owner)))
      ::unlinkat(folder, companion.c_str(), 0);
  }
}

}  // namespace

std::unique_ptr<Database> Workspace::OpenDatabase(const std::string& path, OpenCheck check) {
  // The folder is reached first: whatever settling a stopped repair does at the name, it does it in a folder,
  // and the file the open takes is the one at the name in the folder reached here.
  files::WalkedFolder folder = Reach(path);
  SettleInterruptedRepair(path);
  struct stat info;
  if (::fstatat(folder.fd, folder.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) throw DaoError(kFileNotFound, "Could not find file '" + path + "'.");
    throw DaoError(kCannotOpenFile, "Cannot open the file '" + path + "' (" + std::strerror(errno) + ").");
  }
  if (!S_ISREG(info.st_mode)) throw DaoError(kCannotOpenFile, "Cannot open '" + path + "': it is not a file.");
  if (::faccessat(folder.fd, folder.name.c_str(), R_OK | W_OK, 0) != 0)
    throw DaoError(kCannotOpenFile, "Cannot open the file '" + path + "': no permission to read and write it.");
  RequireUsableLog(folder, path);
  const auto header = SqliteHeader(folder.fd, folder.name);
  if (!header) throw DaoError(kDamagedDatabase, "Unrecognized database format '" + path + "'.");
  // A check left to run beside the caller's reads needs a second connection working at the same time
  // as the first; without threads in this build the file is checked at once.
  const bool beside = check == OpenCheck::BeforeFirstWrite && KeptWithLog(*header) && sqlite3_threadsafe() != 0;
  const std::string name = HeldName(folder.fd, folder.name);
  std::vector<std::string> madeCompanions;
  OwnCompanions(folder.fd, folder.name, info, KeptWithLog(*header), path, madeCompanions);
  sqlite3* h = nullptr;
  ForgetFolder(folder.fd);  // a folder just reached: what its number named before is another folder's
  try {
    h = OpenHandle(name, info, SQLITE_OPEN_READWRITE, path);
  } catch (...) {
    ForgetFolder(folder.fd);
    RemoveMadeCompanions(folder.fd, madeCompanions, info.st_uid);
    throw;
  }
  sqlite3* checker = nullptr;
  try {
    // The file is checked whole before anything is written to it, so that a damaged one is repaired
    // while every page it holds is still as it was found: a free-page list naming a live page, or a
    // page named twice, would have a write put new rows over stored ones. A check at the open comes
    // before the switch to the write-ahead log: that switch rewrites the header of a file kept with a
    // rollback journal, and a file refused as damaged must keep every byte it had.
    if (!beside) RequireSound(h, path);
    Durable(h, path);
    if (beside) checker = CheckingConnection(name, info, path);
  } catch (...) {
    // A file refused here keeps every byte it had, and its log every byte beside it.
    CloseLeavingFile(h);
    ForgetFolder(folder.fd);
    RemoveMadeCompanions(folder.fd, madeCompanions, info.st_uid);
    throw;
  }
  std::unique_ptr<Database> db;
  try {
    db.reset(new Database(path, h, this, folder.fd));
    KeepFolder(folder.fd, info);
    folder.fd = -1;  // the database's now
  } catch (...) {
    if (checker) sqlite3_close_v2(checker);
    throw;
  }
  if (checker) db->StartCheck(checker);
  return db;
}

std::unique_ptr<Database> Workspace::CreateDatabase(const std::string& path, const std::string& locale) {
  const files::WalkedFolder folder = Reach(path);
  return CreateDatabaseIn(folder.fd, folder.name, path, locale);
}

std::unique_ptr<Database> Workspace::CreateDatabaseIn(int folder, const std::string& name, const std::string& shown,
                                                      const std::string& locale) {
  // The file is made here, exclusively (never an entry that was there, a link included), readable by this
  // user alone (it holds the user's data, and may stand in a folder others read), and handed to SQLite,
  // which builds on the empty file it finds: what it builds is this file, wherever the folder goes.
  const int made = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (made < 0) {
    if (errno == EEXIST) throw DaoError(kDatabaseExists, "Database '" + shown + "' already exists.");
    throw DaoError(kCannotOpenFile, "Cannot create '" + shown + "' (" + std::strerror(errno) + ").");
  }
  struct stat file;
  const bool seen = ::fstat(made, &file) == 0;
  const int seenErrno = errno;
  ::close(made);
  if (!seen) {
    ::unlinkat(folder, name.c_str(), 0);
    throw DaoError(kCannotOpenFile, "Cannot create '" + shown + "' (" + std::strerror(seenErrno) + ").");
  }
  int held = -1;
  sqlite3* h = nullptr;
  try {
    held = HoldFolder(folder, shown);
    h = OpenHeld(held, name, file, shown);
    Durable(h, shown);
    std::string sql = OwnTablesSql();
    char* err = nullptr;
    if (const int rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err); rc != SQLITE_OK) {
      std::string m = err ? err : "";
      sqlite3_free(err);
      RaiseRefusal(rc, shown);
      throw DaoError(kCannotOpenFile, "Cannot create '" + shown + "' (" + m + ").");
    }
  } catch (...) {
    if (h) sqlite3_close_v2(h);
    ::unlinkat(folder, name.c_str(), 0);  // the file made above, which SQLite could not fill
    if (held >= 0) {
      ForgetFolder(held);
      ::close(held);
    }
    throw;
  }
  auto db = std::unique_ptr<Database>(new Database(shown, h, this, held));
  KeepFolder(held, file);
  auto st = db->Prepare(std::string("INSERT INTO ") + kPropsTable + " VALUES ('locale', ?1)");
  Reset r(st);
  Bind(st, 1, locale);
  if (int rc = sqlite3_step(st); rc != SQLITE_DONE) db->Fail(rc, "Cannot create database");
  return db;
}

}  // namespace localdb
