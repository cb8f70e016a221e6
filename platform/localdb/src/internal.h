// Pieces shared by the database, cursor and repair sources of the local database: statement
// handles with automatic reset, binding and reading of values, and the column type encoding.
#pragma once

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "localdb/localdb.h"

namespace localdb::detail {

// Tables and indexes of our own inside every file; never shown as table definitions.
inline constexpr const char* kPropsTable = "localdb_props";
inline constexpr const char* kIndexTable = "localdb_index";

// How a rollback journal SQLite has not cleared begins (its header's first bytes, fixed by the file format).
inline constexpr unsigned char kJournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};

// The highest row number a bookmark names: a bookmark is the row's number in four bytes, and a row numbered
// below 0 or past this has none.
inline constexpr std::int64_t kMostBookmarkRow = 0xFFFFFFFFll;

std::string Quote(std::string_view identifier);  // "name" with inner quotes doubled
bool EqualNoCase(std::string_view a, std::string_view b);
// The name as EqualNoCase compares it (ASCII letters in lower case), to look names up by.
std::string FoldCase(std::string_view s);
// The name that reaches a table's row numbers: "rowid", unless a column of the table took it (a table another
// program made), then "_rowid_", then "oid"; nothing when its columns (their names, or their definitions) took
// all three.
inline std::string_view ColumnName(const std::string& name) { return name; }
inline std::string_view ColumnName(const FieldDef& column) { return column.name; }
template <class Columns>
std::optional<std::string> RowidName(const Columns& columns) {
  for (const char* alias : {"rowid", "_rowid_", "oid"}) {
    bool taken = false;
    for (const auto& c : columns) taken = taken || EqualNoCase(ColumnName(c), alias);
    if (!taken) return std::string(alias);
  }
  return std::nullopt;
}
void Bind(sqlite3_stmt* st, int pos, const Value& v);
Value Read(sqlite3_stmt* st, int col);
void ReadInto(sqlite3_stmt* st, int col, Value& out);

// Declared column type that keeps the Jet type, size and flags, e.g. "JET_TEXT JET_ZL VARCHAR(255)".
std::string DeclaredType(const FieldDef& f);
FieldDef ParseDeclaredType(std::string name, const std::string& declared);

// The statements that build a file's structure, made only here from definitions, so that a new file,
// a changed one and a repaired one get the same tables and indexes and never run a text read from a
// file.
std::string OwnTablesSql();  // the engine's own two tables, as one script
std::string CreateTableSql(const TableDef& def);
std::string CreateIndexSql(const std::string& table, const IndexDef& index);

// Resets the statement when the scope ends, so a cached statement never stays busy.
class Reset {
 public:
  explicit Reset(sqlite3_stmt* st) : st_(st) {}
  ~Reset() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
  }
  Reset(const Reset&) = delete;
  Reset& operator=(const Reset&) = delete;

 private:
  sqlite3_stmt* st_;
};

std::int32_t MapError(int rc);

// Where the engine keeps a column's key mark among its properties, and the mark as kept there (see
// Database::KeyMark); raising it writes only when the value is higher. Both fail as SQLite fails.
std::string KeyMarkName(std::string_view table, std::string_view field);
std::optional<std::int64_t> KeyMark(sqlite3* h, const std::string& name, int& rc);
int RaiseKeyMark(sqlite3* h, const std::string& name, std::int64_t value);

// Closes a connection leaving its file and the file's log byte for byte as they are (nothing the log
// holds is copied into the file), for a file whose check has not passed.
void CloseLeavingFile(sqlite3* h);

// Why SQLite's open of a file beside a held database (its log, shared index, journal), or of the file itself,
// was refused on this thread, when a failure of SQLite's (rc) came of it: the text after "Cannot open the file
// '<file>': ", naming the entry and what to do; taken once. RaiseRefusal raises it as the error of the file
// shown, when there is one (see database.cpp, HeldOpen).
std::string TakeRefusal(int rc);
void RaiseRefusal(int rc, const std::string& shown);
// Whether SQLite's open of a file a rollback journal named among the journals of a transaction over several
// databases was refused or failed on this thread since last asked: it comes once the journal was played back.
bool TakeJournalNameRefused();

// A connection to the file at name in the held folder (folder, a descriptor the caller keeps open while the
// connection is), which must be the file the caller looked at (file); the files SQLite keeps beside it are
// opened only where they are this user's. Refused with a DaoError naming shown and why.
sqlite3* OpenHeld(int folder, const std::string& name, const struct stat& file, const std::string& shown);

// The held folder of a database just made or opened for file (its descriptor the database's), and its letting go
// at the database's close: a folder SQLite may still name files through for another database of the same file in
// this process is closed only with the last of them (see database.cpp).
void KeepFolder(int folder, const struct stat& file);
void LetGoFolder(int folder);

// Sixteen letters no other account can foresee, for a name of the engine's own beside a user's file: drawn from the
// system's random source, never from a count or the process's number.
std::string UnforeseeableTag();

// A descriptor this process has opened the file on (not one that only reaches it), or -1: a file this process holds
// open may hold its locks (SQLite's), which closing any other descriptor of the file would take away, so such a
// file is read through this one, never opened and closed again.
int DescriptorHolding(const struct stat& file);

// Settles how SQLite works in this process, before the first connection is opened (see database.cpp).
void SettleLibrary();

// A repair stopped while it swapped the rebuilt file in (a kill, a power loss) is completed or undone, so
// the file is opened with the log that belongs to it: see repair.cpp. Every open and repair calls it first.
void SettleInterruptedRepair(const std::string& path);

}  // namespace localdb::detail
