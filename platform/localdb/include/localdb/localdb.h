// The local scheduler database: a small table-and-cursor engine in the shape the scheduler's
// database code expects (workspace transactions, table definitions, table cursors with an index,
// seek, bookmarks, add/edit/update/delete, the engine's error numbers), kept in one SQLite file.
// Committed rows are durable: the file runs in WAL mode with a synchronous commit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace localdb {

using Bytes = std::vector<std::uint8_t>;

// Error numbers that callers test; the texts are ours.
enum ErrorNumber : std::int32_t {
  kTypeMismatch = 13,
  kReservedError = 3000,
  kUpdateWithoutEdit = 3020,
  kNoCurrentRecord = 3021,
  kDuplicateKey = 3022,
  kFileNotFound = 3024,
  kNotInTransaction = 3034,
  kDamagedDatabase = 3049,
  kCannotOpenFile = 3051,
  kIndexNull = 3058,
  kNotValidBookmark = 3159,
  kFieldTooSmall = 3163,
  kRecordDeleted = 3167,
  kObjectExists = 3010,
  kTableNotFound = 3011,
  kDatabaseExists = 3204,
  kItemNotFound = 3265,
  kRequiredNull = 3314,
  kZeroLength = 3315,
  kNumericOverflow = 3349,
  kNoCurrentIndex = 3019,
  kNotSupported = 3251,
};

class DaoError : public std::runtime_error {
 public:
  DaoError(std::int32_t number, const std::string& text) : std::runtime_error(text), number_(number) {}
  std::int32_t number() const { return number_; }

 private:
  std::int32_t number_;
};

// A column value: Null, an integer, a double (day serials too), a text or bytes.
class Value;
namespace detail {
void ReadInto(sqlite3_stmt* st, int col, Value& out);
}

class Value {
 public:
  enum class Kind { Null, Integer, Double, Text, Binary };
  Value() = default;
  Value(std::int64_t v) : kind_(Kind::Integer), i_(v) {}
  Value(int v) : kind_(Kind::Integer), i_(v) {}
  Value(std::int16_t v) : kind_(Kind::Integer), i_(v) {}
  Value(bool v) : kind_(Kind::Integer), i_(v ? -1 : 0) {}
  Value(double v) : kind_(Kind::Double), d_(v) {}
  Value(std::string v) : kind_(Kind::Text), s_(std::move(v)) {}
  Value(const char* v) : kind_(Kind::Text), s_(v) {}
  Value(Bytes v) : kind_(Kind::Binary), b_(std::move(v)) {}

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }
  // Conversions fail with kTypeMismatch (Null, or a text that is no number).
  std::int64_t AsInteger() const;
  double AsDouble() const;
  std::string AsText() const;
  // The text of a text value, without a copy (kTypeMismatch for a value of any other kind).
  const std::string& Text() const;
  Bytes AsBytes() const;
  bool AsBool() const { return AsInteger() != 0; }
  bool operator==(const Value& o) const;

 private:
  friend void detail::ReadInto(sqlite3_stmt* st, int col, Value& out);
  Kind kind_ = Kind::Null;
  std::int64_t i_ = 0;
  double d_ = 0;
  std::string s_;
  Bytes b_;
};

enum class FieldType : std::int16_t { YesNo = 1, Integer = 3, Long = 4, DateTime = 8, Text = 10, LongBinary = 11 };

struct FieldDef {
  std::string name;
  FieldType type = FieldType::Text;
  int size = 0;  // characters, text columns only
  bool allowZeroLength = false;
  bool required = false;
};

struct IndexDef {
  std::string name;
  std::string field;  // one column: every index of the scheduler has one
  bool primary = false;
  bool required = false;
  bool unique = false;
};

struct TableDef {
  std::string name;
  std::vector<FieldDef> fields;
  std::vector<IndexDef> indexes;

  FieldDef& CreateField(std::string fieldName, FieldType type, int size = 0);
  IndexDef& CreateIndex(std::string indexName, std::string fieldName);
  const FieldDef* Field(std::string_view fieldName) const;
};

class Recordset;
class Workspace;

class Database {
 public:
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const std::string& Name() const { return path_; }
  std::string Locale() const;
  void Close();
  bool IsOpen() const { return db_ != nullptr; }

  // Table definitions.
  std::vector<std::string> TableNames() const;
  bool HasTable(std::string_view name) const;
  TableDef GetTableDef(std::string_view name) const;
  void AppendTableDef(const TableDef& def);
  void DeleteTableDef(std::string_view name);
  void AppendField(std::string_view table, const FieldDef& field);
  void DeleteField(std::string_view table, std::string_view field);
  void AppendIndex(std::string_view table, const IndexDef& index);
  void DeleteIndex(std::string_view table, std::string_view index);

  // Runs a statement; option 128 (fail on error) is the only behaviour offered: a failing
  // statement always raises.
  static constexpr int kFailOnError = 128;
  void Execute(std::string_view sql, int options = kFailOnError);
  std::int64_t RecordsAffected() const { return affected_; }

  std::unique_ptr<Recordset> OpenRecordset(std::string_view table);

  // For the tests and the repair: SQLite's own integrity check ("ok" when sound).
  std::string IntegrityCheck();

  // The key mark of a table's integer column: the highest value the column has held as far as the file
  // remembers, raised by RaiseKeyMark and by a repair (from every value the damaged file still named, the
  // rows it lost included). A counter that gives the column's values starts above it, so that no value is
  // given twice over the file's life. Nothing when none was kept.
  std::optional<std::int64_t> KeyMark(std::string_view table, std::string_view field);
  // Raises the mark to value (a lower value leaves it as it is); a write, so it waits for the file's check.
  void RaiseKeyMark(std::string_view table, std::string_view field, std::int64_t value);

  // The check of the whole file that an open left to run beside the caller's first reads (see
  // OpenCheck::BeforeFirstWrite): waits for its verdict and raises kDamagedDatabase when it found the
  // file damaged; returns at once for a file checked at its open. Every write waits for the same
  // verdict by itself and is refused in the same way, before anything reaches the file.
  void AwaitCheck();
  // Whether that verdict is in (always for a file checked at its open); never waits.
  bool CheckDone() const;

 private:
  friend class Workspace;
  friend class Recordset;
  // folder: the descriptor of the folder SQLite reaches the file through, this object's to close after it.
  Database(std::string path, sqlite3* db, Workspace* ws, int folder = -1);
  sqlite3_stmt* Prepare(const std::string& sql);  // cached
  void Exec(const std::string& sql);
  [[noreturn]] void Fail(int rc, const std::string& what) const;
  std::vector<FieldDef> Columns(std::string_view table) const;
  std::vector<IndexDef> Indexes(std::string_view table) const;
  std::string CanonicalTable(std::string_view name) const;
  void ForgetStatements();

  // What a cursor notes when it reads rows ahead: the rows this connection has changed, its schema
  // generation and the shared header of the write-ahead log, which every commit of any connection or
  // process rewrites. While all three are as noted, the rows read are the rows a new read would give.
  struct ChangeStamp {
    std::int64_t own = -1;
    std::uint64_t generation = 0;
    std::uint32_t log[12] = {};
  };
  // False when changes made elsewhere cannot be told from here (then nothing may be read ahead).
  bool Stamp(ChangeStamp& stamp);
  bool Unchanged(const ChangeStamp& stamp);
  bool ReadLogHeader(std::uint32_t (&out)[12]);
  void FindLogHeader();

  // The gate that keeps every write off a file until its check has passed. It is SQLite's own
  // authorizer, so no statement that could change the file is prepared before the verdict, whatever
  // path it comes by.
  enum class Gate { Open, Pending, Damaged };
  struct PendingCheck;
  void StartCheck(sqlite3* checker);
  bool PassGate();  // waits for the verdict; true when writes may go on
  static int Authorize(void* self, int action, const char* a, const char* b, const char* c, const char* d);
  Gate gate_ = Gate::Open;
  std::string damage_;  // the check's verdict, when it found the file damaged
  int gateRc_ = 0;      // how the check's statement ended
  std::string refused_;  // why the check could not open a file beside the file, when that ended it
  std::unique_ptr<PendingCheck> check_;

  std::string path_;
  int folder_ = -1;
  // Counts schema changes seen by this connection (every one forgets the statements), so a cursor
  // knows when what it keeps of the table's indexes has gone stale.
  std::uint64_t schemaGeneration_ = 0;
  // The shared header of the write-ahead log, as of logGeneration_ (null when the file keeps none).
  const volatile std::uint32_t* logHeader_ = nullptr;
  std::uint64_t logGeneration_ = UINT64_MAX;
  sqlite3* db_ = nullptr;
  Workspace* ws_ = nullptr;
  std::int64_t affected_ = 0;
  struct StmtCache;
  std::unique_ptr<StmtCache> cache_;
};

// A table cursor: natural (insertion) order, or the order of its current index.
class Recordset {
 public:
  ~Recordset();
  Recordset(const Recordset&) = delete;
  Recordset& operator=(const Recordset&) = delete;

  const std::string& Table() const { return table_; }
  void SetIndex(std::string_view indexName);  // "" returns to natural order
  const std::string& Index() const { return index_; }

  void MoveFirst();
  void MoveLast();
  void MoveNext();
  void MovePrevious();
  bool EOF_() const { return eof_; }
  bool BOF() const { return bof_; }
  // Only "=", ">=", ">", "<=", "<" on the current index.
  void Seek(std::string_view op, const Value& key);
  bool NoMatch() const { return noMatch_; }
  std::int64_t RecordCount();
  // Walks every row in the cursor's order with one statement: fn sees each row as the current one
  // (it may read, take the bookmark, Edit and Update, or Delete it) and returns false to stop.
  // After a full walk the cursor is at EOF.
  void ForEach(const std::function<bool(Recordset&)>& fn);

  // The definition of a column of the cursor's table (kItemNotFound when there is none).
  const FieldDef& FieldInfo(std::string_view field) const { return Column(field); }
  Value Get(std::string_view field) const;
  // The same value without a copy; it stays valid until the cursor moves, edits or saves.
  const Value& Field(std::string_view field) const;
  // The position of a column (kItemNotFound when there is none), and a value by that position, for
  // readers that take the same columns of many rows. A position past the columns raises kItemNotFound.
  std::size_t FieldIndex(std::string_view field) const;
  const Value& Field(std::size_t position) const;
  Value operator[](std::string_view field) const { return Get(field); }
  void Set(std::string_view field, const Value& v);

  void AddNew();
  void Edit();
  void Update();
  void CancelUpdate();
  // Sets one column of many rows, each named by its bookmark, as Edit, Set and Update would one row at a
  // time, with the same checks. Meant for after a walk: a write made during one moves the walk's
  // statement off its row, which must then find its place again, and the rows here are written in the
  // table's order. The cursor's current row and any edit in progress are left as they are. The rows are
  // only read, so that a caller writing batch after batch keeps its list's storage.
  void SetForRows(std::string_view field, const std::vector<std::pair<Bytes, Value>>& rows);
  void Delete();
  enum class EditMode { None, Edit, Add };
  EditMode Mode() const { return mode_; }

  Bytes Bookmark() const;
  // The same bookmark written into `into`, whose storage a walk reads row after row into.
  void Bookmark(Bytes& into) const;
  void SetBookmark(const Bytes& bookmark);
  Bytes LastModified() const;

  void Close();

 private:
  friend class Database;
  Recordset(Database* db, std::string table);
  const FieldDef& Column(std::string_view name, std::size_t* pos = nullptr) const;
  void Load(std::int64_t rowid);
  bool Step(const std::string& sql, const std::vector<Value>& args);
  void RequireCurrent() const;
  std::string OrderBy(bool descending) const;
  std::string Select() const;
  void MoveToEnd(bool last);
  void MoveOne(bool forward);
  bool ReadAhead(bool forward, std::size_t rows);
  void DropAhead();
  void TakeRow(sqlite3_stmt* st);
  void TakeRowLazily(sqlite3_stmt* st);
  void ReadAll() const;
  const Value& Current(std::size_t pos) const;
  const Value& Pending(std::size_t pos) const;
  void ReadRow(sqlite3_stmt* st, int first, std::vector<Value>& row);
  Value Coerce(const FieldDef& f, const Value& v) const;
  const std::vector<IndexDef>& TableIndexes();
  void ReadComputed();

  // Column names compare without regard to letter case (ASCII); lookups take a view, no copy.
  struct NameHash {
    using is_transparent = void;
    // Not noexcept on purpose: the table then keeps each name's hash, and a lookup compares
    // hashes before names instead of hashing the neighbours in the bucket again.
    std::size_t operator()(std::string_view name) const;
  };
  struct NameEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept;
  };

  Database* db_;
  std::string table_;
  std::vector<FieldDef> columns_;
  // By position: the columns the table computes from the others (a table another tool made), which no save
  // writes and a save of the row's other columns changes; empty when it has none.
  std::vector<std::uint8_t> computed_;
  std::vector<std::string> quoted_;  // the column names quoted for SQL, by position
  std::string quotedTable_;
  std::string rowNumber_;  // the name that reaches a row's number (RowidName): no column of the table takes it
  std::unordered_map<std::string, std::size_t, NameHash, NameEqual> byName_;  // name -> position
  mutable std::vector<std::size_t> follows_;  // by position: the column looked up after it last time
  mutable std::size_t lastFound_ = SIZE_MAX;   // the position looked up last
  std::vector<IndexDef> indexes_;  // the table's indexes as of indexesGeneration_
  std::uint64_t indexesGeneration_ = UINT64_MAX;
  std::string index_;
  std::string indexField_;
  std::optional<std::int64_t> rowid_;
  bool deleted_ = false;
  bool bof_ = true, eof_ = true, noMatch_ = false;
  mutable std::vector<Value> current_;
  // While ForEach stands on a row, its statement: the current row's columns are read from it when
  // first asked for (read_ marks those read), and all of them before the cursor edits or the walk
  // ends. The statement keeps the row as the walk reached it, so a column read late gives the same
  // value as one read at once, whatever changed the row meanwhile.
  sqlite3_stmt* walk_ = nullptr;
  mutable std::vector<std::uint8_t> read_;
  std::vector<Value> buffer_;
  std::vector<bool> touched_;
  std::vector<std::size_t> written_;  // the columns the last save wrote
  // The statements of the last save that added a row and of the last that changed one: the columns they
  // write, and the schema generation they were made in (a statement made before a change is gone).
  struct Save {
    sqlite3_stmt* st = nullptr;
    std::uint64_t generation = 0;
    std::vector<std::size_t> columns;
  };
  Save addStatement_, editStatement_;
  // SetForRows' rows in the table's order, kept from one call to the next so that batch after batch
  // reuses the same storage.
  struct RowWrite {
    std::int64_t rowid;
    std::size_t given;  // its place in the caller's list: of a row named twice, the later value wins
    Value value;
  };
  std::vector<RowWrite> rowWrites_;
  EditMode mode_ = EditMode::None;
  std::optional<std::int64_t> lastModified_;

  // Rows read ahead of a move in one statement: a cursor walking the table takes the rows that follow
  // the current one from here while the database is unchanged since they were read, and reads the next
  // batch when they run out. No statement and no read transaction stay open between calls.
  struct Ahead {
    std::vector<std::vector<Value>> rows;  // storage kept from batch to batch
    std::vector<std::int64_t> rowids;
    std::size_t count = 0;   // rows of the batch
    std::size_t next = 0;    // the row the next move takes
    std::size_t batch = 0;   // rows the next batch asks for (0: none read since the cursor was placed)
    bool forward = true;
    bool end = false;        // the batch reached the end of the table in its direction
    bool active = false;     // the batch continues from the current row
    Database::ChangeStamp stamp;
  } ahead_;
};

// When an open checks the file: the whole file (every page, the free-page list, pages named twice, each
// table's indexes against its rows) is checked either way before anything is written to it.
enum class OpenCheck {
  // Before the open returns: a damaged file is refused with kDamagedDatabase and left as it was.
  Whole,
  // Beside the reads the caller begins at once, on a connection of its own: the open returns without
  // waiting, and the first write (or AwaitCheck) waits for the verdict; a damaged file is then refused
  // with kDamagedDatabase, nothing having been written to it. Rows read meanwhile may come from damaged
  // pages and are the caller's to drop when the verdict is damage. A file not yet kept with the
  // write-ahead log is checked whole at the open all the same: the open rewrites its header.
  BeforeFirstWrite,
};

// The moments of a check that runs beside the reads, for a test that must force their order: the check
// about to begin (on its own thread; it does not begin before the observer returns), its end with how its
// statement ended (SQLITE_INTERRUPT when it was stopped, before or while it ran), a write about to wait
// for its verdict (on the writer's thread), and a close about to stop it. The observer is called as the
// moment comes, on that thread; nothing but tests sets one. ObserveChecks({}) removes it.
enum class CheckMoment { Starting, Ended, WriteWaits, Stopping };
using CheckObserver = std::function<void(CheckMoment, int rc)>;
void ObserveChecks(CheckObserver observer);

// Each file step of a repair, named as it is about to be taken ("copy" (the file about to be read), "keep log",
// "keep file", "own folder" (a folder of the repair's own just made, where a journal is played back or the rebuilt
// file checked), "scratch", "rebuild", "rows written", "check" (the caller's check of the rebuilt file), "rebuilt", "log aside", "journal aside" (a file with a
// rollback journal), "replace", "old log gone", "done"; a copy about to take its name: "keep log: in place", "keep
// file: in place"; an open settling a stopped swap: "settle: journal back", "settle: log back", "settle: rebuilt
// gone", "settle: old log gone"); nothing but tests sets one, to stop a repair there. ObserveRepairSteps({}) removes
// it.
using RepairStepObserver = std::function<void(const std::string& step)>;
void ObserveRepairSteps(RepairStepObserver observer);

// The name a removal beside an open database (a log, shared index or rollback journal SQLite removes) is about
// to move what stands at the name to, before it looks at it there: a name of its own, drawn at random, another
// drawn where that one is taken. Called on the removing thread before each try; nothing but tests sets one, to
// put an entry there first. ObserveRemovals({}) removes it.
using RemovalObserver = std::function<void(const std::string& aside)>;
void ObserveRemovals(RemovalObserver observer);

// What a repair could and could not read, by table.
struct RepairCounts {
  struct Table {
    std::string name;
    std::int64_t kept = 0;
    // Rows the table held that could not be read: those an index of it names but the rebuilt file lacks,
    // or, for a table whose indexes could not tell, the rows whose records could not be read or were
    // refused and the row numbers of the parts of its tree that could not be read (an upper bound, since
    // numbers may have been unused).
    std::int64_t unread = 0;
    bool unreadExact = true;
    // Records met among the table's pages that were not kept as its rows: values that do not fit its
    // declared columns (a row of another table), or a unique key an earlier row already has.
    std::int64_t refused = 0;
    int damagedPages = 0;  // pages of its tree that could not be read, or were another table's
    // The table was not read to its end: its tree begins at a page already read for another table, or
    // the repair's allowance ran out.
    bool givenUp = false;
    // The rebuilt file lacks the table: its tree began at another table's root, none of its rows were
    // found, and making it would have made the rebuilt file larger than the damaged one.
    bool leftOut = false;
    // The file had lost the table's definition: the table was made as the program defines it (defined).
    bool fromDefinition = false;
    // The most fields a record kept as its row held: a record holds a value for each column its table had
    // when it was written, so this tells which definition wrote the rows of a table whose own was lost.
    std::size_t widest = 0;
    // The indexes of the table the engine recorded that were not made again, by name.
    std::vector<std::string> indexesLeftOut;
    // The table's columns computed as they are read (made by another SQL tool), by name: the stored
    // record holds no value for them, and the rebuilt table, which holds values and not the expressions
    // that compute them, lacks them.
    std::vector<std::string> columnsLeftOut;
  };
  std::vector<Table> tables;
  // Rows found on table pages no tree reached that fit none of the file's tables: not kept (counted
  // among the rows not read).
  std::int64_t unplaced = 0;
  // Indexes the engine recorded that were not made again (each named in its table's indexesLeftOut):
  // making them would have made the rebuilt file more than about twice the damaged one's size. The
  // indexes the program defines for its own tables are made whatever their size.
  std::int64_t indexesLeftOut = 0;
  // A file cut short (a full disk, a copy stopped half way): the pages its header names, and how many of
  // them the file no longer holds (their rows are lost, and cannot be counted).
  std::int64_t pagesNamed = 0;
  std::int64_t pagesMissing = 0;
  // Pages read from the damaged file, each counted every time it was read: a few times its pages at the
  // most, however its pages name one another.
  std::int64_t pagesRead = 0;
  // The steps of reading the repair took, and the most it could have taken: one allowance for the whole
  // repair, in proportion to the damaged file's size.
  std::int64_t work = 0;
  std::int64_t allowance = 0;
  std::int64_t Kept() const;
  std::int64_t Unread() const;
  std::int64_t Refused() const;
  bool UnreadExact() const;
};

// The engine's first workspace: it opens, creates and repairs files and holds the transactions
// that span every database it opened.
class Workspace {
 public:
  // Opens a file whose structure is found sound (kDamagedDatabase otherwise, the file left as it was);
  // see OpenCheck for when the check runs. A swap a repair left unfinished is completed or undone first;
  // one whose old log cannot go back beside the file (another program has written the file since) is
  // refused with kCannotOpenFile, naming that log, every file left as it is (so is a repair).
  // The file is reached as the file services walk a path (links on the way, and one at the file's name,
  // followed only where no other account could have put them), and SQLite is handed the file, its log and
  // its shared index through the descriptor of the folder the walk reached, which the database holds while
  // it is open: a folder on the way moved or exchanged after the walk leads SQLite nowhere else. A link the
  // rule does not follow is refused with kCannotOpenFile, saying why. Whenever SQLite opens the log, the shared
  // index or a rollback journal beside the file (at the open or later, for any connection), what it gets must be
  // a file of this user's with no other name, and the file itself the one the open looked at: anything else
  // (another account's file put there meanwhile, a link, a pipe) is closed unread and refused with
  // kCannotOpenFile, naming the entry and what to do, by the open or by the statement that needed it.
  std::unique_ptr<Database> OpenDatabase(const std::string& path, OpenCheck check = OpenCheck::Whole);
  // A new file, reached as OpenDatabase reaches one; a name that holds anything (a link included) is
  // refused with kDatabaseExists, and the file is made there exclusively, so that it is never another's.
  std::unique_ptr<Database> CreateDatabase(const std::string& path, const std::string& locale);
  // The same in the folder whose descriptor is given (the caller's: the database keeps a copy), as name
  // there; shown names the file in messages.
  std::unique_ptr<Database> CreateDatabaseIn(int folder, const std::string& name, const std::string& shown,
                                             const std::string& locale);
  // Rebuilds the file in place: its tables with their columns and the indexes the engine recorded,
  // made from their definitions (nothing the file holds is run), and every row that can be read from the
  // file's pages: each table's tree as far as it can be read, then the table leaf pages no tree reaches
  // any more, their rows given to the table whose columns they fit. A row whose values do not fit its
  // table's columns is not kept as its row, and of rows that give a unique key twice the first is kept.
  // The work of the whole repair and what it writes are bounded by the file's size, however its schema
  // and its damage make it read. The highest value every indexed integer column had in the damaged file
  // (its rows, lost ones included, and its indexes) is kept as the column's key mark (see KeyMark). A
  // copy of the original is kept first (its path is returned; an identical copy already there is used
  // again; it takes the first free name of '<file>.bak', '<file>.bak1' ..., and the user keeps at most
  // kRepairCopies of their own copies, the last of them replaced once that many stand before a free name;
  // names another account's entries took are passed over and never counted, so they never stop the repair
  // nor push out the user's copies). The rebuilt file keeps the original's mode and owner, and a link is followed to the file it names. check, when
  // given, sees the rebuilt file before it takes the original's place and may refuse it by throwing; its
  // exception passes unchanged (counts, when given, is filled before it is called). counts, when given,
  // learns what was kept and what could not be read. A file this user may not write, or whose log is there
  // but is not a plain file or cannot be read, raises kCannotOpenFile before anything is done; a file that
  // cannot be rebuilt raises kDamagedDatabase. Either way the original and its log are left as they were
  // and no work file remains. Every file the repair makes is private to this user from its creation (a
  // copy and the rebuilt file then take the original's mode). The rebuilt file takes the original's place
  // so that however the repair is stopped, the next open or repair finds the original with its log, or
  // the rebuilt file; a copy stopped half way is whole or absent, and its leftovers go at the next repair.
  // The rebuilt file's room is twice the damaged file's pages: an index the engine recorded that would
  // pass it is left out (and named in counts), but never one of the indexes defined gives its tables.
  // defined: the tables the program makes in such a file. A table whose definition the damaged file no
  // longer holds (the part of the file's table list that held it cannot be read) is made from the
  // program's, and its rows are taken from the pages no tree reaches that they fit. A file whose table
  // list reads whole gains no table.
  static constexpr int kRepairCopies = 10;
  std::string RepairDatabase(const std::string& path, const std::function<void(Database&)>& check = {},
                             RepairCounts* counts = nullptr, const std::vector<TableDef>& defined = {});

  void BeginTrans();
  void CommitTrans();
  void Rollback();
  int TransactionDepth() const { return depth_; }

 private:
  friend class Database;
  void Attach(Database* db);
  void Detach(Database* db);
  std::vector<Database*> open_;
  int depth_ = 0;
};

Workspace& Workspace0();

// The length of a text in characters, as the size of a text column counts it (texts are UTF-8).
std::size_t TextLength(const std::string& text);

// The text form of a bookmark: every byte as three decimal digits.
std::string BookmarkText(const Bytes& bookmark);

// A hash for tables keyed by bookmark texts: the text of a row's bookmark hashes to the row's number,
// so the rows of a table, filed in the order they were stored, fall in neighbouring buckets and need
// no walk through memory filed long before; any other text hashes as usual.
struct BookmarkTextHash {
  // Not noexcept on purpose: a table then keeps each key's hash beside it.
  std::size_t operator()(std::string_view text) const;
};

}  // namespace localdb
