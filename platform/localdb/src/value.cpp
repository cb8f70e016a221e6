// Conversions of column values and the small helpers every source of the engine shares.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace localdb {

namespace {
// Being marked noreturn, this lets the default branches of the conversions below end without a
// return value.
[[noreturn]] void Mismatch() { throw DaoError(kTypeMismatch, "Type mismatch."); }

// Rounds to the nearest whole number, halves to the even one: 2.5 gives 2, 3.5 gives 4. The bound
// of 9.2e18 lies just below 2^63 (about 9.223e18), so the cast cannot leave the range of 64 bits,
// where its result would be undefined. NaN and the infinities are refused by the same test.
std::int64_t RoundHalfEven(double d) {
  if (!std::isfinite(d) || d > 9.2e18 || d < -9.2e18) throw DaoError(kNumericOverflow, "Numeric field overflow.");
  return static_cast<std::int64_t>(std::nearbyint(d));  // default rounding mode: halves to even
}
}  // namespace

// An Integer comes back as it is, while a Double or a Text goes through RoundHalfEven and may
// throw an overflow. Null and Binary are a type mismatch.
std::int64_t Value::AsInteger() const {
  switch (kind_) {
    case Kind::Integer: return i_;
    case Kind::Double: return RoundHalfEven(d_);
    case Kind::Text: {
      const char* b = s_.c_str();
      char* e = nullptr;
      double d = std::strtod(b, &e);
      while (e && *e == ' ') ++e;
      // The number must reach the end of the text, trailing spaces aside: "2.5 " gives 2, while
      // "12x" stops at the x and is a mismatch.
      if (s_.empty() || !e || *e != '\0') Mismatch();
      return RoundHalfEven(d);
    }
    default: Mismatch();
  }
}

// Also the common ground on which operator== compares an Integer with a Double.
double Value::AsDouble() const {
  switch (kind_) {
    case Kind::Integer: return static_cast<double>(i_);
    case Kind::Double: return d_;
    case Kind::Text: {
      char* e = nullptr;
      double d = std::strtod(s_.c_str(), &e);
      if (s_.empty() || !e || *e != '\0') Mismatch();
      return d;
    }
    default: Mismatch();
  }
}

std::string Value::AsText() const {
  switch (kind_) {
    case Kind::Integer: return std::to_string(i_);
    case Kind::Double: {
      char buf[40];
      // Fifteen significant digits hide the binary rounding of a double: 0.1 + 0.2 reads "0.3".
      // The longest such text, with sign, point and exponent, fits well within the 40 bytes.
      std::snprintf(buf, sizeof buf, "%.15g", d_);
      return buf;
    }
    case Kind::Text: return s_;
    case Kind::Binary: return std::string(b_.begin(), b_.end());
    default: Mismatch();
  }
}

// Unlike AsText this converts nothing and makes no copy. The reference points into the value
// itself, so a later ReadInto into the same value changes the text behind it.
const std::string& Value::Text() const {
  if (kind_ != Kind::Text) Mismatch();
  return s_;
}

Bytes Value::AsBytes() const {
  switch (kind_) {
    case Kind::Binary: return b_;
    case Kind::Text: return Bytes(s_.begin(), s_.end());
    default: Mismatch();
  }
}

// Kinds must match, except that the two numeric kinds compare by value: Integer 2 equals Double
// 2.0, but not Text "2". Two Nulls are equal here, which differs from SQL's "=".
bool Value::operator==(const Value& o) const {
  if (kind_ != o.kind_) {
    if ((kind_ == Kind::Integer || kind_ == Kind::Double) && (o.kind_ == Kind::Integer || o.kind_ == Kind::Double))
      return AsDouble() == o.AsDouble();
    return false;
  }
  switch (kind_) {
    case Kind::Null: return true;
    case Kind::Integer: return i_ == o.i_;
    case Kind::Double: return d_ == o.d_;
    case Kind::Text: return s_ == o.s_;
    case Kind::Binary: return b_ == o.b_;
  }
  return false;
}

// Three digits for each byte, leading zeros kept, so the text splits back into bytes without
// separators: the bytes 7 and 255 give "007255".
std::string BookmarkText(const Bytes& bookmark) {
  std::string out;
  out.reserve(bookmark.size() * 3);
  for (auto b : bookmark) {  // "%03u" of each byte, without a formatted print per byte
    out += static_cast<char>('0' + b / 100);
    out += static_cast<char>('0' + b / 10 % 10);
    out += static_cast<char>('0' + b % 10);
  }
  return out;
}

// A text of twelve digits made by BookmarkText is turned back into its 32-bit number, so different
// four-byte bookmarks get different hashes. A text of another shape falls back to the standard
// string hash.
std::size_t BookmarkTextHash::operator()(std::string_view text) const {
  // The four bytes of a row's bookmark, least significant first.
  if (text.size() == 12) {
    std::size_t row = 0;
    // Walks from the last group of three digits to the first, because the last byte is the most
    // significant: "001002000000" reads 0, 0, 2, 1 and gives 2 * 256 + 1 = 513.
    for (std::size_t at = text.size(); at > 0; at -= 3) {
      unsigned byte = 0;
      for (std::size_t k = at - 3; k < at; ++k) {
        // The subtraction is unsigned, so a character below '0' wraps to a huge number and the one
        // test against 9 catches both sides.
        const unsigned digit = static_cast<unsigned char>(text[k]) - unsigned{'0'};
        if (digit > 9) return std::hash<std::string_view>{}(text);
        byte = byte * 10 + digit;
      }
      if (byte > 255) return std::hash<std::string_view>{}(text);
      row = row << 8 | byte;
    }
    return row;
  }
  return std::hash<std::string_view>{}(text);
}

namespace detail {

// Makes an SQL identifier of any name by doubling the quotes inside it: a"b becomes "a""b".
std::string Quote(std::string_view id) {
  std::string q = "\"";
  for (char c : id) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Folds byte by byte as EqualNoCase does, so two names are equal there exactly when their folded
// forms are. That lets folded names serve as keys of a set. The cast to unsigned char is needed
// because tolower is undefined for negative values.
std::string FoldCase(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void Bind(sqlite3_stmt* st, int pos, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: sqlite3_bind_null(st, pos); break;
    case Value::Kind::Integer: sqlite3_bind_int64(st, pos, v.AsInteger()); break;
    case Value::Kind::Double: sqlite3_bind_double(st, pos, v.AsDouble()); break;
    case Value::Kind::Text: {
      std::string s = v.AsText();
      // SQLITE_TRANSIENT makes SQLite take its own copy, since the local string is gone before the
      // statement runs.
      sqlite3_bind_text(st, pos, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      break;
    }
    case Value::Kind::Binary: {
      Bytes b = v.AsBytes();
      // An empty byte run must stay a value, not Null.
      sqlite3_bind_blob(st, pos, b.empty() ? "" : static_cast<const void*>(b.data()), static_cast<int>(b.size()),
                        SQLITE_TRANSIENT);
      break;
    }
  }
}

// Reads into a value in place, so a row read again and again keeps the storage of its texts and bytes.
void ReadInto(sqlite3_stmt* st, int col, Value& out) {
  using Kind = Value::Kind;
  // One look-up of the column, then its value read directly (the statement stays on its row meanwhile).
  sqlite3_value* v = sqlite3_column_value(st, col);
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      out.kind_ = Kind::Integer;
      out.i_ = sqlite3_value_int64(v);
      break;
    case SQLITE_FLOAT:
      out.kind_ = Kind::Double;
      out.d_ = sqlite3_value_double(v);
      break;
    case SQLITE_TEXT: {
      auto p = reinterpret_cast<const char*>(sqlite3_value_text(v));
      out.kind_ = Kind::Text;
      // The length is asked for after the text: fetching the text may convert its encoding, and
      // the byte count must be that of the converted form.
      out.s_.assign(p, static_cast<std::size_t>(sqlite3_value_bytes(v)));
      break;
    }
    case SQLITE_BLOB: {
      auto p = static_cast<const std::uint8_t*>(sqlite3_value_blob(v));
      const int n = sqlite3_value_bytes(v);
      out.kind_ = Kind::Binary;
      out.b_.assign(p, p + n);
      break;
    }
    default: out.kind_ = Kind::Null;
  }
  // What the value no longer holds is emptied (its storage stays), so a copy carries nothing stale.
  if (out.kind_ != Kind::Text) out.s_.clear();
  if (out.kind_ != Kind::Binary) out.b_.clear();
}

Value Read(sqlite3_stmt* st, int col) {
  Value v;
  ReadInto(st, col, v);
  return v;
}

// Builds the tag, then the flags, then a type SQLite knows, e.g. "JET_TEXT JET_REQ VARCHAR(255)"
// for a required text without a size. SQLite derives the column's affinity from words inside this
// string, so a new tag or flag containing "INT" would make its column an integer one.
// ParseDeclaredType reads the string back.
std::string DeclaredType(const FieldDef& f) {
  std::string flags;
  if (f.allowZeroLength) flags += " JET_ZL";
  if (f.required) flags += " JET_REQ";
  switch (f.type) {
    case FieldType::YesNo: return "JET_YESNO" + flags + " INTEGER";
    case FieldType::Integer: return "JET_INTEGER" + flags + " INTEGER";
    case FieldType::Long: return "JET_LONG" + flags + " INTEGER";
    case FieldType::DateTime: return "JET_DATETIME" + flags + " REAL";
    case FieldType::Text: return "JET_TEXT" + flags + " VARCHAR(" + std::to_string(f.size > 0 ? f.size : 255) + ")";
    case FieldType::LongBinary: return "JET_LONGBINARY" + flags + " BLOB";
  }
  // Reached only by a value outside the listed types, as the switch has no default.
  throw DaoError(kNotSupported, "Unknown field type.");
}

// The reverse of DeclaredType. A declaration without a known tag becomes a Text field, of size 255
// if it names none.
FieldDef ParseDeclaredType(std::string name, const std::string& d) {
  FieldDef f;
  f.name = std::move(name);
  auto has = [&](const char* tok) {
    auto p = d.find(tok);
    if (p == std::string::npos) return false;
    // The character after the token must end it: in "JET_LONGBINARY" the search finds "JET_LONG",
    // but the following 'B' rejects it. At the end of the string this index reads the terminating
    // zero.
    char after = d[p + std::strlen(tok)];
    return after == ' ' || after == '\0' || after == '(';
  };
  if (has("JET_YESNO")) f.type = FieldType::YesNo;
  else if (has("JET_INTEGER")) f.type = FieldType::Integer;
  else if (has("JET_LONG")) f.type = FieldType::Long;
  else if (has("JET_DATETIME")) f.type = FieldType::DateTime;
  else if (has("JET_LONGBINARY")) f.type = FieldType::LongBinary;
  else f.type = FieldType::Text;
  f.allowZeroLength = has("JET_ZL");
  f.required = has("JET_REQ");
  if (f.type == FieldType::Text) {
    auto p = d.find('(');
    // atoi stops at the closing parenthesis, so "VARCHAR(64)" gives 64.
    f.size = p == std::string::npos ? 255 : std::atoi(d.c_str() + p + 1);
  }
  return f;
}

// Two statements in one text, so it must be run by something that goes on after the first, as
// sqlite3_exec does. The primary key on the property name is what lets RaiseKeyMark replace a row
// instead of adding a second one.
std::string OwnTablesSql() {
  return std::string("CREATE TABLE ") + kPropsTable + " (name TEXT PRIMARY KEY, value TEXT);" + "CREATE TABLE " +
         kIndexTable + " (tbl TEXT, name TEXT, col TEXT, is_primary INTEGER, is_required INTEGER, is_unique INTEGER);";
}

// A required field shows only in its declared type, not as NOT NULL, and no key is declared here;
// a primary index becomes a unique one in CreateIndexSql. SQLite accepts no empty column list, so
// the definition needs at least one field.
std::string CreateTableSql(const TableDef& def) {
  std::string sql = "CREATE TABLE " + Quote(def.name) + " (";
  for (std::size_t i = 0; i < def.fields.size(); ++i)
    sql += (i ? ", " : "") + Quote(def.fields[i].name) + " " + DeclaredType(def.fields[i]);
  return sql + ")";
}

// SQLite keeps index names unique across the whole database, so the table's name goes into it:
// index "Id" of "Orders" becomes "ix_Orders_Id".
std::string CreateIndexSql(const std::string& table, const IndexDef& index) {
  bool unique = index.unique || index.primary;
  return std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " + Quote("ix_" + table + "_" + index.name) +
         " ON " + Quote(table) + " (" + Quote(index.field) + ")";
}

// Both names are folded, so any spelling finds the same property: "Orders" and "Id" give
// "keymark:orders.id".
std::string KeyMarkName(std::string_view table, std::string_view field) {
  std::string name = "keymark:";
  for (char c : table) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  name += '.';
  for (char c : field) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// An empty result with rc at SQLITE_OK means there is no usable mark; with another rc the reading
// failed. Callers must look at rc first, as RaiseKeyMark does.
std::optional<std::int64_t> KeyMark(sqlite3* h, const std::string& name, int& rc) {
  sqlite3_stmt* st = nullptr;
  const std::string sql = std::string("SELECT value FROM ") + kPropsTable + " WHERE name = ?1";
  rc = sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr);
  if (rc != SQLITE_OK) return std::nullopt;
  sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  std::optional<std::int64_t> mark;
  rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    // A text of anything but a whole number (a damaged property) keeps no mark.
    const auto t = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    char* end = nullptr;
    // strtoll reports a number out of range only through errno and does not clear it on success,
    // so an older error would otherwise discard a good mark.
    errno = 0;
    const long long v = t ? std::strtoll(t, &end, 10) : 0;
    if (t && *t && end && *end == '\0' && errno == 0) mark = v;
    rc = sqlite3_step(st);
  }
  if (rc == SQLITE_DONE) rc = SQLITE_OK;
  sqlite3_finalize(st);
  return mark;
}

// The mark only goes up: with 7 stored, a value of 5 or 7 writes nothing and 9 replaces it. A
// missing or unreadable mark is replaced by any value.
int RaiseKeyMark(sqlite3* h, const std::string& name, std::int64_t value) {
  int rc = SQLITE_OK;
  const auto mark = KeyMark(h, name, rc);
  if (rc != SQLITE_OK || (mark && *mark >= value)) return rc;
  sqlite3_stmt* st = nullptr;
  const std::string sql = std::string("INSERT OR REPLACE INTO ") + kPropsTable + " (name, value) VALUES (?1, ?2)";
  rc = sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr);
  if (rc != SQLITE_OK) return rc;
  sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  const std::string text = std::to_string(value);
  sqlite3_bind_text(st, 2, text.c_str(), -1, SQLITE_TRANSIENT);
  rc = sqlite3_step(st);
  sqlite3_finalize(st);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

std::int32_t MapError(int rc) {
  // Extended result codes keep the primary code in their low byte: 517 (SQLITE_BUSY_SNAPSHOT) is 2
  // * 256 + 5 and is treated as SQLITE_BUSY, 5.
  switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return kDamagedDatabase;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return kCannotOpenFile;
    default: return kReservedError;
  }
}

}  // namespace detail
}  // namespace localdb
