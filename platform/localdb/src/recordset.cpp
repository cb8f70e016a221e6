// Table cursors: position by rowid in natural order or by the current index, the edit buffer,
// and the checks that give the engine's error numbers (zero-length, size, required, duplicate).
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "internal.h"
#include "utf8/characters.h"

namespace localdb {

using namespace detail;

std::size_t TextLength(const std::string& s) { return utf8::Characters(s); }

namespace {
// Column names are ASCII in every table of ours; letters fold the same in any locale.
unsigned char FoldCase(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u | 0x20) : u;
}

}  // namespace

std::size_t Recordset::NameHash::operator()(std::string_view name) const {
  std::size_t h = 14695981039346656037ull;  // FNV-1a over the folded letters
  for (char c : name) h = (h ^ FoldCase(c)) * 1099511628211ull;
  return h;
}

bool Recordset::NameEqual::operator()(std::string_view a, std::string_view b) const noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

Recordset::Recordset(Database* db, std::string table) : db_(db), table_(std::move(table)) {
  columns_ = db_->Columns(table_);
  quotedTable_ = Quote(table_);
  // A row's number is reached by a name no column took (a column named rowid, in a table another program made,
  // would be taken for the rows' numbers, and rows written by its values); a table whose columns took every
  // such name has no cursor.
  std::optional<std::string> rowNumber = RowidName(columns_);
  if (!rowNumber)
    throw DaoError(kNotSupported, "No cursor can be opened on '" + table_ +
                                      "': its columns take every name of its row numbers (rowid, _rowid_, oid).");
  rowNumber_ = std::move(*rowNumber);
  {
    auto st = db_->Prepare("SELECT hidden IN (2, 3) FROM pragma_table_xinfo(?1) WHERE hidden <> 1 ORDER BY cid");
    Reset r(st);
    sqlite3_bind_text(st, 1, table_.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::uint8_t> computed;
    bool any = false;
    while (sqlite3_step(st) == SQLITE_ROW) any |= computed.emplace_back(sqlite3_column_int(st, 0) != 0) != 0;
    if (any && computed.size() == columns_.size()) computed_ = std::move(computed);
  }
  quoted_.reserve(columns_.size());
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    byName_.emplace(columns_[i].name, i);
    quoted_.push_back(Quote(columns_[i].name));
    follows_.push_back(i + 1);  // table order until the reader shows its own
  }
  // On the first row when there is one (found without counting the rows).
  if (Step(Select() + OrderBy(false) + " LIMIT 1", {})) bof_ = eof_ = false;
}

Recordset::~Recordset() = default;

void Recordset::Close() {
  DropAhead();
  walk_ = nullptr;
  rowid_.reset();
  mode_ = EditMode::None;
  bof_ = eof_ = true;
}

std::string Recordset::Select() const { return "SELECT " + rowNumber_ + ", * FROM " + quotedTable_; }

const FieldDef& Recordset::Column(std::string_view name, std::size_t* pos) const {
  // A reader asks for the columns of each row in the same order: the column that followed the
  // last one found the previous time is tried before the hash table.
  const std::size_t n = columns_.size();
  if (lastFound_ < n) {
    const std::size_t guess = follows_[lastFound_];
    if (guess < n && NameEqual{}(columns_[guess].name, name)) {
      if (pos) *pos = guess;
      lastFound_ = guess;
      return columns_[guess];
    }
  }
  auto it = byName_.find(name);
  if (it != byName_.end()) {
    if (pos) *pos = it->second;
    if (lastFound_ < n) follows_[lastFound_] = it->second;
    lastFound_ = it->second;
    return columns_[it->second];
  }
  throw DaoError(kItemNotFound, "Item not found in this collection: " + std::string(name) + ".");
}

std::size_t Recordset::FieldIndex(std::string_view field) const {
  std::size_t pos = 0;
  Column(field, &pos);
  return pos;
}

void Recordset::SetIndex(std::string_view name) {
  DropAhead();
  if (name.empty()) {
    index_.clear();
    indexField_.clear();
    return;
  }
  for (auto& ix : db_->Indexes(table_))
    if (EqualNoCase(ix.name, name)) {
      index_ = ix.name;
      indexField_ = Column(ix.field).name;
      return;
    }
  throw DaoError(kItemNotFound, "'" + std::string(name) + "' is not an index in this table.");
}

std::string Recordset::OrderBy(bool desc) const {
  const char* dir = desc ? " DESC" : "";
  const std::string& row = rowNumber_;
  if (indexField_.empty()) return " ORDER BY " + row + dir;
  return " ORDER BY " + Quote(indexField_) + dir + ", " + row + dir;
}

void Recordset::Load(std::int64_t rowid) {
  auto st = db_->Prepare("SELECT * FROM " + quotedTable_ + " WHERE " + rowNumber_ + " = ?1");
  Reset r(st);
  sqlite3_bind_int64(st, 1, rowid);
  int rc = sqlite3_step(st);
  if (rc == SQLITE_DONE) throw DaoError(kRecordDeleted, "Record is deleted.");
  if (rc != SQLITE_ROW) db_->Fail(rc, "Cannot read row");
  walk_ = nullptr;
  ReadRow(st, 0, current_);
  rowid_ = rowid;
  deleted_ = false;
}

// Makes the statement's row ("rowid, *") the current one.
void Recordset::TakeRow(sqlite3_stmt* st) {
  walk_ = nullptr;
  rowid_ = sqlite3_column_int64(st, 0);
  ReadRow(st, 1, current_);
  deleted_ = false;
}

// Makes the statement's row ("rowid, *") the current one, its columns to be read when asked for.
void Recordset::TakeRowLazily(sqlite3_stmt* st) {
  walk_ = st;
  rowid_ = sqlite3_column_int64(st, 0);
  current_.resize(columns_.size());
  read_.assign(columns_.size(), 0);
  deleted_ = false;
}

// Reads every column of a row taken lazily that has not been read yet.
void Recordset::ReadAll() const {
  if (!walk_) return;
  for (std::size_t i = 0; i < current_.size(); ++i) (void)Current(i);
}

const Value& Recordset::Current(std::size_t pos) const {
  if (walk_ && !read_[pos]) {
    // Columns the statement lacks (added since it was prepared) are Null.
    const int col = static_cast<int>(pos) + 1;
    if (col < sqlite3_column_count(walk_))
      ReadInto(walk_, col, current_[pos]);
    else
      current_[pos] = Value();
    read_[pos] = 1;
  }
  return current_[pos];
}

// Reads the statement's columns from `first` on into a row, in place; columns the statement lacks
// are Null.
void Recordset::ReadRow(sqlite3_stmt* st, int first, std::vector<Value>& row) {
  row.resize(columns_.size());
  const int n = sqlite3_column_count(st);
  for (std::size_t i = 0; i < row.size(); ++i) {
    const int col = first + static_cast<int>(i);
    if (col < n)
      ReadInto(st, col, row[i]);
    else
      row[i] = Value();
  }
}

// Runs a query that answers one row; positions on it and answers true when there is one.
bool Recordset::Step(const std::string& sql, const std::vector<Value>& args) {
  auto st = db_->Prepare(sql);
  Reset r(st);
  for (std::size_t i = 0; i < args.size(); ++i) Bind(st, static_cast<int>(i + 1), args[i]);
  int rc = sqlite3_step(st);
  if (rc == SQLITE_DONE) return false;
  if (rc != SQLITE_ROW) db_->Fail(rc, "Cannot move in table '" + table_ + "'");
  TakeRow(st);
  return true;
}

void Recordset::ForEach(const std::function<bool(Recordset&)>& fn) {
  DropAhead();
  mode_ = EditMode::None;
  noMatch_ = false;
  // One statement for the whole walk; it is not cached, so the callback may use the cursor's
  // other operations (they prepare statements of their own).
  std::string sql = Select() + OrderBy(false);
  sqlite3_stmt* st = nullptr;
  if (int rc = sqlite3_prepare_v2(db_->db_, sql.c_str(), -1, &st, nullptr); rc != SQLITE_OK) db_->Fail(rc, "Cannot walk '" + table_ + "'");
  // The row the walk stops on stays current with all its columns; one that cannot be read whole (no
  // memory) is not left current.
  struct Finalize {
    Recordset& rs;
    sqlite3_stmt* st;
    ~Finalize() {
      if (rs.walk_ == st) {
        try {
          rs.ReadAll();
        } catch (...) {
          rs.rowid_.reset();
        }
        rs.walk_ = nullptr;
      }
      sqlite3_finalize(st);
    }
  } guard{*this, st};
  bof_ = eof_ = false;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    TakeRowLazily(st);
    mode_ = EditMode::None;
    if (!fn(*this)) return;
  }
  walk_ = nullptr;
  if (rc != SQLITE_DONE) db_->Fail(rc, "Cannot walk '" + table_ + "'");
  rowid_.reset();
  eof_ = true;
}

std::int64_t Recordset::RecordCount() {
  auto st = db_->Prepare("SELECT count(*) FROM " + quotedTable_);
  Reset r(st);
  if (int rc = sqlite3_step(st); rc != SQLITE_ROW) db_->Fail(rc, "Cannot count rows");
  return sqlite3_column_int64(st, 0);
}

void Recordset::MoveFirst() { MoveToEnd(false); }
void Recordset::MoveLast() { MoveToEnd(true); }

void Recordset::MoveToEnd(bool last) {
  DropAhead();
  mode_ = EditMode::None;
  noMatch_ = false;
  if (Step(Select() + OrderBy(last) + " LIMIT 1", {})) {
    bof_ = eof_ = false;
  } else {
    rowid_.reset();
    bof_ = eof_ = true;
    throw DaoError(kNoCurrentRecord, "No current record.");
  }
}

void Recordset::MoveNext() { MoveOne(true); }
void Recordset::MovePrevious() { MoveOne(false); }

namespace {
// Rows a walk reads ahead: a few after the cursor is placed, four times as many each time a batch
// is used up, up to a bound that keeps the rows held small.
constexpr std::size_t kFirstBatch = 4;
constexpr std::size_t kMostBatch = 64;
}  // namespace

// One row on in the cursor's order (rowid, or the index column then rowid; Null keys first).
void Recordset::MoveOne(bool forward) {
  if ((forward ? eof_ : bof_) || !rowid_) throw DaoError(kNoCurrentRecord, "No current record.");
  mode_ = EditMode::None;
  Ahead& a = ahead_;
  const bool kept = a.active && a.forward == forward && db_->Unchanged(a.stamp);
  if (!kept || (a.next == a.count && !a.end)) {
    std::size_t rows = kFirstBatch;
    if (kept)
      rows = std::min(kMostBatch, a.count * 4);  // the batch was used up
    else if (a.active && a.forward == forward)
      rows = std::max<std::size_t>(1, a.next);  // rows changed under the walk: as many as it took
    ReadAhead(forward, rows);
  }
  if (a.next < a.count) {
    walk_ = nullptr;
    rowid_ = a.rowids[a.next];
    current_.swap(a.rows[a.next]);  // the row left behind is storage for the next batch
    ++a.next;
    deleted_ = false;
  } else {
    (forward ? eof_ : bof_) = true;
    rowid_.reset();
  }
  (forward ? bof_ : eof_) = false;
}

// Reads up to `rows` rows beyond the current one into the batch. Without a way to see changes made
// elsewhere only the one row is read, and the batch is not kept.
bool Recordset::ReadAhead(bool forward, std::size_t rows) {
  Ahead& a = ahead_;
  a.active = a.end = false;
  a.count = a.next = 0;
  a.forward = forward;
  // Noted before the read: a commit in between makes the rows look changed, never the other way.
  const bool watched = db_->Stamp(a.stamp);
  if (!watched) rows = 1;
  const std::string beyond = forward ? ">" : "<";
  const std::string& row = rowNumber_;
  std::string where;
  std::vector<Value> args;
  if (indexField_.empty()) {
    where = row + " " + beyond + " ?1";
    args = {*rowid_};
  } else {
    std::size_t pos = 0;
    Column(indexField_, &pos);
    const Value& key = Current(pos);
    std::string c = Quote(indexField_);
    if (key.IsNull()) {
      where = forward ? "(" + c + " IS NULL AND " + row + " > ?1) OR " + c + " IS NOT NULL" : c + " IS NULL AND " + row + " < ?1";
      args = {*rowid_};
    } else {
      where = (forward ? "" : c + " IS NULL OR ") + c + " " + beyond + " ?1 OR (" + c + " = ?1 AND " + row + " " + beyond + " ?2)";
      args = {key, *rowid_};
    }
  }
  auto st = db_->Prepare(Select() + " WHERE " + where + OrderBy(!forward) + " LIMIT ?" + std::to_string(args.size() + 1));
  Reset r(st);
  for (std::size_t i = 0; i < args.size(); ++i) Bind(st, static_cast<int>(i + 1), args[i]);
  sqlite3_bind_int64(st, static_cast<int>(args.size() + 1), static_cast<sqlite3_int64>(rows));
  if (a.rows.size() < rows) {
    a.rows.resize(rows);
    a.rowids.resize(rows);
  }
  int rc = SQLITE_DONE;
  while (a.count < rows && (rc = sqlite3_step(st)) == SQLITE_ROW) {
    a.rowids[a.count] = sqlite3_column_int64(st, 0);
    ReadRow(st, 1, a.rows[a.count]);
    ++a.count;
  }
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) db_->Fail(rc, "Cannot move in table '" + table_ + "'");
  a.end = a.count < rows;
  a.batch = rows;
  a.active = watched;
  return a.count > 0;
}

void Recordset::DropAhead() {
  ahead_.active = false;
  ahead_.count = ahead_.next = 0;
  ahead_.batch = 0;
}

void Recordset::Seek(std::string_view op, const Value& key) {
  if (indexField_.empty()) throw DaoError(kNoCurrentIndex, "Operation invalid without a current index.");
  DropAhead();
  mode_ = EditMode::None;
  std::string c = Quote(indexField_);
  std::string sql = Select() + " WHERE " + c;
  bool desc = false;
  if (op == "=") sql += " = ?1";
  else if (op == ">=") sql += " >= ?1";
  else if (op == ">") sql += " > ?1";
  else if (op == "<=") sql += " <= ?1", desc = true;
  else if (op == "<") sql += " < ?1", desc = true;
  else throw DaoError(kNotSupported, "Seek comparison '" + std::string(op) + "' is not offered.");
  sql += OrderBy(desc) + " LIMIT 1";
  noMatch_ = !Step(sql, {Coerce(Column(indexField_), key)});
  if (noMatch_) rowid_.reset();
  bof_ = eof_ = false;
}

void Recordset::RequireCurrent() const {
  if (!rowid_ || eof_ || bof_) throw DaoError(kNoCurrentRecord, "No current record.");
  if (deleted_) throw DaoError(kRecordDeleted, "Record is deleted.");
}

Value Recordset::Get(std::string_view field) const { return Field(field); }

const Value& Recordset::Field(std::string_view field) const {
  std::size_t pos = 0;
  Column(field, &pos);
  return Field(pos);
}

const Value& Recordset::Field(std::size_t pos) const {
  if (pos >= columns_.size()) throw DaoError(kItemNotFound, "Item not found in this collection: " + std::to_string(pos) + ".");
  if (mode_ != EditMode::None) return Pending(pos);
  RequireCurrent();
  return Current(pos);
}

// While adding or editing: the value the row will get, that is a column set since AddNew or Edit, else
// what a new row holds (Null) or what the edited row holds now.
const Value& Recordset::Pending(std::size_t pos) const {
  if (mode_ == EditMode::Add || touched_[pos]) return buffer_[pos];
  return Current(pos);
}

Value Recordset::Coerce(const FieldDef& f, const Value& v) const {
  if (v.IsNull()) return v;
  switch (f.type) {
    case FieldType::YesNo: return Value(v.AsInteger() != 0 ? std::int64_t{-1} : std::int64_t{0});
    case FieldType::Integer:
    case FieldType::Long: {
      std::int64_t i = v.AsInteger();
      std::int64_t lo = f.type == FieldType::Integer ? -32768 : INT32_MIN;
      std::int64_t hi = f.type == FieldType::Integer ? 32767 : INT32_MAX;
      if (i < lo || i > hi) throw DaoError(kNumericOverflow, "Numeric field overflow in field '" + f.name + "'.");
      return Value(i);
    }
    case FieldType::DateTime: return Value(v.AsDouble());
    case FieldType::Text: {
      std::string s = v.AsText();
      if (static_cast<int>(TextLength(s)) > f.size)
        throw DaoError(kFieldTooSmall, "The field '" + f.name + "' is too small to accept the amount of data (" +
                                           std::to_string(TextLength(s)) + " characters, at most " +
                                           std::to_string(f.size) + ").");
      return Value(std::move(s));
    }
    case FieldType::LongBinary: return Value(v.AsBytes());
  }
  return v;
}

void Recordset::Set(std::string_view field, const Value& v) {
  std::size_t pos = 0;
  const FieldDef& f = Column(field, &pos);
  if (mode_ == EditMode::None) throw DaoError(kUpdateWithoutEdit, "Update or CancelUpdate without AddNew or Edit.");
  buffer_[pos] = Coerce(f, v);
  touched_[pos] = true;
}

void Recordset::AddNew() {
  buffer_.assign(columns_.size(), Value());
  touched_.assign(columns_.size(), false);
  mode_ = EditMode::Add;
}

// Only the columns set are kept aside: the others are read from the row when asked for, so an edit that
// changes one column of a wide row copies nothing else.
void Recordset::Edit() {
  RequireCurrent();
  buffer_.resize(columns_.size());
  touched_.assign(columns_.size(), false);
  mode_ = EditMode::Edit;
}

void Recordset::CancelUpdate() {
  if (mode_ == EditMode::None) throw DaoError(kUpdateWithoutEdit, "Update or CancelUpdate without AddNew or Edit.");
  mode_ = EditMode::None;
}

namespace {
// A bookmark is the row's number in four bytes. A row numbered outside them (a file written by another
// program, or a damaged one) has no bookmark: cut to four bytes, its number would name another row, which a
// write by that bookmark would then change. It is refused, naming the row and the limit; `b` is left as it was.
void RowidBytes(std::int64_t id, const std::string& table, Bytes& b) {
  if (id < 0 || id > kMostBookmarkRow)
    throw DaoError(kNotValidBookmark, "The row numbered " + std::to_string(id) + " in '" + table +
                                          "' has no bookmark: a bookmark names rows 0 to " +
                                          std::to_string(kMostBookmarkRow) + " only (this program never numbers a row so).");
  b.resize(4);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>((id >> (8 * i)) & 0xff);
}
Bytes RowidBytes(std::int64_t id, const std::string& table) {
  Bytes b;
  RowidBytes(id, table, b);
  return b;
}

std::int64_t BookmarkRowid(const Bytes& bm) {
  if (bm.size() != 4) throw DaoError(kNotValidBookmark, "Not a valid bookmark.");
  std::int64_t id = 0;
  for (int i = 0; i < 4; ++i) id |= static_cast<std::int64_t>(bm[i]) << (8 * i);
  return id;
}
}  // namespace

void Recordset::Update() {
  if (mode_ == EditMode::None) throw DaoError(kUpdateWithoutEdit, "Update or CancelUpdate without AddNew or Edit.");
  const bool adding = mode_ == EditMode::Add;
  if (!adding) RequireCurrent();
  // The whole row is checked, also the columns this edit leaves as they are (but those the table computes, which
  // are its own).
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (!computed_.empty() && computed_[i]) continue;
    const FieldDef& f = columns_[i];
    const bool mustHoldText = f.type == FieldType::Text && !f.allowZeroLength;
    if (!f.required && !mustHoldText) continue;
    const Value& v = Pending(i);
    if (v.IsNull() && f.required)
      throw DaoError(kRequiredNull, "The field '" + table_ + "." + f.name +
                                        "' cannot contain a Null value because its Required property is set.");
    if (mustHoldText && !v.IsNull() && (v.kind() == Value::Kind::Text ? v.Text().empty() : v.AsText().empty()))
      throw DaoError(kZeroLength, "Field '" + table_ + "." + f.name + "' cannot be a zero-length string.");
  }
  for (auto& ix : TableIndexes()) {
    std::size_t pos = 0;
    Column(ix.field, &pos);
    if (ix.required && Pending(pos).IsNull())
      throw DaoError(kIndexNull, "Index or primary key cannot contain a Null value (field '" + ix.field + "').");
  }
  // The columns written: every one that holds a value in a new row, every one set in an edited row.
  written_.clear();
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (adding ? !buffer_[i].IsNull() : static_cast<bool>(touched_[i])) written_.push_back(i);
  if (!adding && written_.empty()) {
    mode_ = EditMode::None;
    lastModified_ = rowid_;
    return;
  }
  // A cursor saving the same columns row after row (a load repairing a value in many rows) makes its
  // statement once.
  Save& save = adding ? addStatement_ : editStatement_;
  if (!save.st || save.generation != db_->schemaGeneration_ || save.columns != written_) {
    std::string sql;
    const std::string& row = rowNumber_;
    if (adding) {
      std::string cols, marks;
      for (std::size_t n = 0; n < written_.size(); ++n) {
        cols.append(n ? ", " : "").append(quoted_[written_[n]]);
        marks.append(n ? ", ?" : "?").append(std::to_string(n + 1));
      }
      // A new row is numbered one past the highest (1 in an empty table). Past the highest a bookmark names,
      // or from rows numbered below 0 (a file another program wrote), it would have no bookmark: nothing is
      // added then, rather than a row its adder cannot name and the next reader of the table cannot take.
      sql = "INSERT INTO " + quotedTable_ + (cols.empty() ? " (" + row + ") SELECT NULL" : " (" + cols + ") SELECT " + marks) +
            " WHERE (SELECT coalesce(max(" + row + "), 0) FROM " + quotedTable_ + ") BETWEEN -1 AND " +
            std::to_string(kMostBookmarkRow - 1);
    } else {
      std::string sets;
      for (std::size_t n = 0; n < written_.size(); ++n)
        sets.append(n ? ", " : "").append(quoted_[written_[n]]).append(" = ?").append(std::to_string(n + 1));
      sql = "UPDATE " + quotedTable_ + " SET " + sets + " WHERE " + row + " = ?" + std::to_string(written_.size() + 1);
    }
    save.st = db_->Prepare(sql);
    save.generation = db_->schemaGeneration_;
    save.columns = written_;
  }
  sqlite3_stmt* st = save.st;
  {
    Reset r(st);
    int at = 0;
    for (std::size_t i : written_) Bind(st, ++at, buffer_[i]);
    if (!adding) sqlite3_bind_int64(st, ++at, *rowid_);
    int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) db_->Fail(sqlite3_extended_errcode(db_->db_), "Cannot save the row of '" + table_ + "'");
  }
  if (adding) {
    if (sqlite3_changes(db_->db_) == 0)
      throw DaoError(kNotValidBookmark, "No row can be added to '" + table_ + "': a new row would be numbered past " +
                                            "what a bookmark names (rows 0 to " + std::to_string(kMostBookmarkRow) +
                                            "); the table holds rows this program never numbers so.");
    lastModified_ = sqlite3_last_insert_rowid(db_->db_);
  } else {
    lastModified_ = rowid_;
    // The row now holds the columns set; a row still read from its statement reads those from here.
    for (std::size_t i : written_) {
      current_[i] = std::move(buffer_[i]);
      if (walk_) read_[i] = 1;
    }
    ReadComputed();
  }
  // After adding, the cursor stays on the row that was current before, as the engine does.
  mode_ = EditMode::None;
}

void Recordset::SetForRows(std::string_view field, const std::vector<std::pair<Bytes, Value>>& rows) {
  std::size_t pos = 0;
  const FieldDef& f = Column(field, &pos);
  const bool mustHoldText = f.type == FieldType::Text && !f.allowZeroLength;
  bool indexedRequired = false;
  for (auto& ix : TableIndexes()) indexedRequired |= ix.required && &Column(ix.field) == &f;
  // Every value is checked before the first row is written, as each row's Update checks it.
  std::vector<RowWrite>& writes = rowWrites_;
  writes.clear();
  writes.reserve(rows.size());
  for (auto& [bookmark, value] : rows) {
    Value v = Coerce(f, value);
    if (v.IsNull() && f.required)
      throw DaoError(kRequiredNull, "The field '" + table_ + "." + f.name +
                                        "' cannot contain a Null value because its Required property is set.");
    if (mustHoldText && !v.IsNull() && (v.kind() == Value::Kind::Text ? v.Text().empty() : v.AsText().empty()))
      throw DaoError(kZeroLength, "Field '" + table_ + "." + f.name + "' cannot be a zero-length string.");
    if (indexedRequired && v.IsNull())
      throw DaoError(kIndexNull, "Index or primary key cannot contain a Null value (field '" + f.name + "').");
    writes.push_back({BookmarkRowid(bookmark), writes.size(), std::move(v)});
  }
  // In the table's order, a row named more than once taking the last of its values. Rows gathered on a
  // walk mostly come in that order already.
  const auto before = [](const RowWrite& a, const RowWrite& b) {
    return a.rowid < b.rowid || (a.rowid == b.rowid && a.given < b.given);
  };
  if (!std::is_sorted(writes.begin(), writes.end(), before)) std::sort(writes.begin(), writes.end(), before);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    if (kept > 0 && writes[kept - 1].rowid == writes[i].rowid) --kept;
    if (kept != i) writes[kept] = std::move(writes[i]);
    ++kept;
  }
  writes.resize(kept);
  // One statement writes a few rows of near rowids: it passes over the rows between them and rebuilds
  // each one named, with its value. The start and end of a statement, and the storage of the row it
  // rebuilds, are paid once for the few. A statement names no function: one that might fail midway
  // would make SQLite keep a copy of every page the statement changes, to undo the statement alone.
  constexpr int kRowsAtOnce = 8;
  constexpr std::int64_t kMostPassedOver = 16;  // rows between two named ones, beyond which a new statement
  const std::string& number = rowNumber_;
  std::string value = " = CASE " + number, named = " AND CASE " + number;
  for (int i = 0; i < kRowsAtOnce; ++i) {
    const std::string row = std::to_string(2 * i + 1);
    value.append(" WHEN ?").append(row).append(" THEN ?").append(std::to_string(2 * i + 2));
    named.append(" WHEN ?").append(row).append(" THEN 1");
  }
  sqlite3_stmt* st = db_->Prepare("UPDATE " + quotedTable_ + " SET " + quoted_[pos] + value + " END WHERE " + number + " BETWEEN ?" +
                                  std::to_string(2 * kRowsAtOnce + 1) + " AND ?" + std::to_string(2 * kRowsAtOnce + 2) +
                                  named + " END");
  for (std::size_t from = 0; from < writes.size();) {
    std::size_t to = from + 1;
    while (to < writes.size() && to - from < kRowsAtOnce && writes[to].rowid - writes[to - 1].rowid <= kMostPassedOver)
      ++to;
    Reset r(st);
    // Places left over name no row (Null equals nothing).
    for (std::size_t i = from; i < to; ++i) {
      sqlite3_bind_int64(st, static_cast<int>(2 * (i - from) + 1), writes[i].rowid);
      Bind(st, static_cast<int>(2 * (i - from) + 2), writes[i].value);
    }
    sqlite3_bind_int64(st, 2 * kRowsAtOnce + 1, writes[from].rowid);
    sqlite3_bind_int64(st, 2 * kRowsAtOnce + 2, writes[to - 1].rowid);
    if (int rc = sqlite3_step(st); rc != SQLITE_DONE)
      db_->Fail(sqlite3_extended_errcode(db_->db_), "Cannot save the row of '" + table_ + "'");
    if (sqlite3_changes(db_->db_) != static_cast<int>(to - from)) throw DaoError(kNotValidBookmark, "Not a valid bookmark.");
    from = to;
  }
  // The current row, when it is one of these, reads its new value as an Update would leave it.
  if (rowid_ && pos < current_.size()) {
    auto at = std::lower_bound(writes.begin(), writes.end(), *rowid_,
                               [](const RowWrite& w, std::int64_t r) { return w.rowid < r; });
    if (at != writes.end() && at->rowid == *rowid_) {
      current_[pos] = std::move(at->value);
      if (walk_) read_[pos] = 1;
      ReadComputed();
    }
  }
  writes.clear();
}

// After a save of the current row: the columns the table computes from the ones saved are read again from the
// file (the row as the cursor read it holds their values from before).
void Recordset::ReadComputed() {
  if (computed_.empty() || !rowid_) return;
  auto st = db_->Prepare("SELECT * FROM " + quotedTable_ + " WHERE " + rowNumber_ + " = ?1");
  Reset r(st);
  sqlite3_bind_int64(st, 1, *rowid_);
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_DONE) return;  // (gone: a trigger of the table's own took it)
  if (rc != SQLITE_ROW) db_->Fail(rc, "Cannot read the row of '" + table_ + "'");
  const int n = sqlite3_column_count(st);
  for (std::size_t i = 0; i < computed_.size() && i < current_.size(); ++i) {
    if (!computed_[i]) continue;
    if (static_cast<int>(i) < n) ReadInto(st, static_cast<int>(i), current_[i]);
    else current_[i] = Value();
    if (walk_) read_[i] = 1;
  }
}

// The table's indexes, read again only after a schema change on this connection.
const std::vector<IndexDef>& Recordset::TableIndexes() {
  if (indexesGeneration_ != db_->schemaGeneration_) {
    indexes_ = db_->Indexes(table_);
    indexesGeneration_ = db_->schemaGeneration_;
  }
  return indexes_;
}

void Recordset::Delete() {
  if (mode_ != EditMode::None) mode_ = EditMode::None;
  RequireCurrent();
  auto st = db_->Prepare("DELETE FROM " + quotedTable_ + " WHERE " + rowNumber_ + " = ?1");
  Reset r(st);
  sqlite3_bind_int64(st, 1, *rowid_);
  if (int rc = sqlite3_step(st); rc != SQLITE_DONE) db_->Fail(rc, "Cannot delete the row of '" + table_ + "'");
  deleted_ = true;  // the position stays, so MoveNext goes on from here
}


Bytes Recordset::Bookmark() const {
  RequireCurrent();
  return RowidBytes(*rowid_, table_);
}

void Recordset::Bookmark(Bytes& into) const {
  RequireCurrent();
  RowidBytes(*rowid_, table_, into);
}

void Recordset::SetBookmark(const Bytes& bm) {
  const std::int64_t id = BookmarkRowid(bm);
  mode_ = EditMode::None;
  DropAhead();
  try {
    Load(id);
  } catch (const DaoError& e) {
    if (e.number() == kRecordDeleted) throw DaoError(kNotValidBookmark, "Not a valid bookmark.");
    throw;
  }
  bof_ = eof_ = false;
}

Bytes Recordset::LastModified() const {
  if (!lastModified_) throw DaoError(kNoCurrentRecord, "No current record.");
  return RowidBytes(*lastModified_, table_);
}

}  // namespace localdb
