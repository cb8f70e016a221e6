// Repair of a damaged file: keep a copy of the original, salvage every readable row into a new
// file built beside it, check the new file, and only then put it in the original's place. The new
// file's tables and indexes are made from their definitions (the columns the damaged file names, the
// indexes the engine recorded), never by running a statement text the damaged file holds: such a
// text could do anything a statement can, such as writing other files. A file that cannot be
// rebuilt is left exactly as it was, and no half-built file remains.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>

#include "files/files.h"
#include "internal.h"
#include "pages.h"

namespace localdb {

using namespace detail;

namespace {

// The allowance of one repair, in the reader's small steps (a page, a cell, a value weighed against a
// table): a few per byte of the damaged file. Reading a sound file's pages once, every record weighed
// against its own table and those left over against a few others, takes far less.
constexpr std::int64_t kStepsAtLeast = 4096;
constexpr std::int64_t kStepsPerByte = 16;

std::string Folder(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

void SyncFolderOf(const std::string& path) {
  int fd = ::open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

void RemoveWithSidecars(const std::string& p) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((p + suffix).c_str());
}

// A whole plain file, never read through a link; nothing when there is none.
std::optional<std::string> ReadPlain(const std::string& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  std::optional<std::string> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    out.emplace();
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) != 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        out.reset();
        break;
      }
      out->append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return out;
}

// Gives a file the owner and mode of another; false when the owner could not be kept.
bool TakeOwnerAndMode(int fd, const struct stat& like) {
  if ((like.st_uid != ::geteuid() || like.st_gid != ::getegid()) && ::fchown(fd, like.st_uid, like.st_gid) != 0)
    return false;
  return ::fchmod(fd, like.st_mode & 07777) == 0;
}

// Writes content as a new file at to, replacing whatever entry has that name (a link is replaced,
// never followed). With like, the file gets that owner and mode, or stays private to this user when
// the owner cannot be kept.
void WriteCopy(const std::string& content, const std::string& to, const struct stat* like) {
  std::string part = to + ".copying";
  ::unlink(part.c_str());
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw DaoError(kCannotOpenFile, "Cannot create '" + part + "': " + std::strerror(errno));
  bool ok = true;
  for (std::size_t done = 0; ok && done < content.size();) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  if (ok && like) TakeOwnerAndMode(fd, *like);  // a copy never more open than its original
  ok = ok && ::fsync(fd) == 0;
  int e = errno;
  ::close(fd);
  if (!ok || ::rename(part.c_str(), to.c_str()) != 0) {
    e = ok ? errno : e;
    ::unlink(part.c_str());
    throw DaoError(kCannotOpenFile, "Cannot write '" + to + "': " + std::strerror(e));
  }
}

// The copy of the original: an identical copy already kept serves again, else the first free name
// of path.bak, path.bak1 ... ; when all are taken the last one is replaced, so copies stay bounded.
std::string KeepCopy(const std::string& path, const std::string& main, const std::optional<std::string>& wal,
                     const struct stat& like, int slots) {
  std::string chosen;
  for (int n = 0; n < slots && chosen.empty(); ++n) {
    std::string name = path + ".bak" + (n ? std::to_string(n) : "");
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0) {
      chosen = name;
      break;
    }
    auto kept = ReadPlain(name);
    if (kept && *kept == main && ReadPlain(name + "-wal").value_or("") == wal.value_or("")) return name;
  }
  if (chosen.empty()) chosen = path + ".bak" + std::to_string(slots - 1);
  WriteCopy(main, chosen, &like);
  if (wal) WriteCopy(*wal, chosen + "-wal", &like);
  else ::unlink((chosen + "-wal").c_str());
  SyncFolderOf(chosen);
  return chosen;
}

struct Handle {
  sqlite3* h = nullptr;
  ~Handle() {
    if (h) sqlite3_close_v2(h);
  }
  void Exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string m = err ? err : sqlite3_errmsg(h);
      sqlite3_free(err);
      throw DaoError(kDamagedDatabase, m + " (" + sql.substr(0, 60) + ")");
    }
  }
  // The rows of a query, each column as a text.
  std::vector<std::vector<std::string>> Rows(const std::string& sql, const std::string& arg, const std::string& what) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw DaoError(kDamagedDatabase, what + " cannot be read (" + sqlite3_errmsg(h) + ")");
    sqlite3_bind_text(st, 1, arg.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::vector<std::string>> out;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      auto& row = out.emplace_back();
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        auto t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        row.emplace_back(t ? t : "", static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
      }
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) throw DaoError(kDamagedDatabase, what + " cannot be read (" + sqlite3_errmsg(h) + ")");
    return out;
  }
};

// A connection that only reads the damaged copy: whatever its schema says, no trigger, view,
// function of the schema or extension runs, and nothing is written.
void MakeReadOnlyReader(Handle& src) {
  sqlite3_db_config(src.h, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(src.h, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(src.h, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  sqlite3_db_config(src.h, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(src.h, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_exec(src.h, "PRAGMA query_only=1", nullptr, nullptr, nullptr);
}

// The name that reaches a table's row number: "rowid" unless a column took it.
std::optional<std::string> RowidName(const std::vector<std::string>& columns) {
  for (const char* alias : {"rowid", "_rowid_", "oid"})
    if (std::none_of(columns.begin(), columns.end(), [&](const std::string& c) { return EqualNoCase(c, alias); }))
      return std::string(alias);
  return std::nullopt;
}

// ---- the rows of the damaged copy, read from its pages ----
//
// The rows are read from the file's own pages rather than through SQLite's reading of each table: a
// damaged root or interior page hides every row below it from such a reading, and a page counted twice
// hides the one it replaced, though the rows themselves lie intact on their leaf pages. Each table's
// tree is walked from its root as far as its pages can be read; then every table leaf page that no tree
// reached and the free-page list does not name is read as well, and its rows go to the table whose
// columns they fit. A row is kept only where its values fit the table's declared columns, so that the
// rows of another table's page, reached through a damaged pointer, never pass for the table's own. Every
// page is read for one table at the most, and all of it is paid from one allowance, so the work of the
// whole repair, like what it writes, stays in proportion to the file, whatever its schema names.

// What a column takes, by the type the engine declared for it. A column of a table the engine did not
// make (no type of the engine's in its declaration) takes any value.
enum class Takes : std::uint8_t { Anything, Short, Long, Date, Text, Bytes };

struct ColumnShape {
  Takes takes = Takes::Anything;
  bool required = false;
  bool rowidAlias = false;  // the row number itself (an INTEGER PRIMARY KEY): its records hold Null there
};

ColumnShape ShapeOf(const std::string& declared, bool rowidAlias) {
  ColumnShape c;
  c.rowidAlias = rowidAlias;
  if (declared.find("JET_") == std::string::npos) return c;
  const FieldDef f = ParseDeclaredType("", declared);
  c.required = f.required;
  switch (f.type) {
    case FieldType::YesNo:
    case FieldType::Integer: c.takes = Takes::Short; break;
    case FieldType::Long: c.takes = Takes::Long; break;
    case FieldType::DateTime: c.takes = Takes::Date; break;
    case FieldType::Text: c.takes = Takes::Text; break;
    case FieldType::LongBinary: c.takes = Takes::Bytes; break;
  }
  return c;
}

// Whether a stored value is one the engine writes into such a column: an integer within the column's
// range for its integer types (16 bits for Integer and Yes/No, 32 for Long), a number for a date, a
// text for a text (the column's affinity makes one of whatever else is written there), and a text or
// bytes for a long binary value. Null fits every column but a required one.
bool Fits(const ColumnShape& c, const pages::Stored& v) {
  using K = pages::Stored::Kind;
  if (v.kind == K::Null) return !c.required;
  switch (c.takes) {
    case Takes::Anything: return true;
    case Takes::Short: return v.kind == K::Integer && v.i >= INT16_MIN && v.i <= INT16_MAX;
    case Takes::Long: return v.kind == K::Integer && v.i >= INT32_MIN && v.i <= INT32_MAX;
    case Takes::Date: return v.kind == K::Integer || v.kind == K::Real;
    case Takes::Text: return v.kind == K::Text;
    case Takes::Bytes: return v.kind == K::Blob || v.kind == K::Text;
  }
  return false;
}

// One table being salvaged: where its tree begins, what its columns take, and what was found of it.
struct Salvaged {
  std::string name;
  std::uint32_t root = 0;
  std::vector<ColumnShape> columns;  // as the damaged file's records lay them out
  std::vector<std::string> names;     // their names
  // For each column of the rebuilt table, the record's value it takes (the engine's own tables keep only
  // the columns the engine defines).
  std::vector<std::size_t> from;
  bool sink = true;  // false: read only so that its pages are known (the schema's own table)
  // The table as the rebuilt file makes it, and whether it has made it yet (a table whose tree begins at
  // a page another table's tree begins at is made only when rows are found for it, or at the end while
  // the rebuilt file stays within the damaged file's size).
  std::optional<TableDef> def;
  bool made = false;
  bool leftOut = false;  // not made at all: the rebuilt file lacks the table
  std::string insertSql;
  sqlite3_stmt* insert = nullptr;
  bool withRowid = false;  // the insert names the row number (a column may have taken every name of it)
  std::unordered_set<std::int64_t> rowids;  // of the rows kept
  // The integer columns an index names, each with the highest value the damaged file gave it.
  std::vector<std::pair<std::size_t, std::optional<std::int64_t>>> keys;
  // The trees of the table's indexes, with the key column each begins with (when it is one of keys).
  struct IndexTree {
    std::uint32_t root;
    std::optional<std::size_t> key;
  };
  std::vector<IndexTree> indexes;
  std::vector<std::vector<std::int64_t>> named;  // the row numbers each index read whole names
  std::vector<std::int64_t> unreadRows;  // row numbers of records that could not be read, or were refused
  // Parts of the tree that could not be read, by the row numbers their parents give them.
  struct Gap {
    std::optional<std::int64_t> after, upTo;
  };
  std::vector<Gap> gaps;
  RepairCounts::Table out;

  Salvaged() = default;
  Salvaged(const Salvaged&) = delete;
  Salvaged& operator=(const Salvaged&) = delete;
  ~Salvaged() { sqlite3_finalize(insert); }

  void NoteKey(std::size_t column, std::int64_t value) {
    for (auto& [at, highest] : keys)
      if (at == column && (!highest || value > *highest)) highest = value;
  }
};

class Salvage {
 public:
  Salvage(const pages::File& file, pages::Allowance& allowance)
      : file_(file), allowance_(allowance), state_(static_cast<std::size_t>(file.Pages()) + 1, kUnread) {}

  // The table's tree from its root: its rows go to the rebuilt file.
  void ReadTree(Salvaged& t) {
    if (t.root == 0 || t.root > file_.Pages() || state_[t.root] != kUnread) {
      // A root outside the file, or one read before for another table (a schema may name one root for many
      // tables): the table is not read, and its rows, if any, are found among the pages no tree reached.
      ++t.out.damagedPages;
      t.out.givenUp = true;
      t.gaps.push_back({});
      return;
    }
    struct Step {
      std::uint32_t page;
      std::optional<std::int64_t> after, upTo;
    };
    std::vector<Step> steps{{t.root, std::nullopt, std::nullopt}};
    std::string bytes;
    while (!steps.empty()) {
      if (!allowance_.Spend(1)) {
        t.out.givenUp = true;
        return;
      }
      const Step s = steps.back();
      steps.pop_back();
      auto gap = [&] {
        ++t.out.damagedPages;
        t.gaps.push_back({s.after, s.upTo});
      };
      // A page already read is not read again: a page counted twice, or a loop of pages.
      if (!Claim(s.page) || !file_.Read(s.page, bytes)) {
        gap();
        continue;
      }
      const pages::TreePage p = file_.Parse(s.page, bytes);
      if (p.damaged) gap();
      if (p.kind == pages::PageKind::TableInterior) {
        std::optional<std::int64_t> after = s.after;
        const std::size_t first = steps.size();
        for (const auto& child : p.children) {
          steps.push_back({child.page, after, child.upTo ? child.upTo : s.upTo});
          if (child.upTo) after = child.upTo;
        }
        std::reverse(steps.begin() + static_cast<std::ptrdiff_t>(first), steps.end());  // read in row order
      } else if (p.kind == pages::PageKind::TableLeaf) {
        if (!ReadLeaf(t, bytes, p)) {
          // Rows that do not fit the table: another table's page, left for the reading of unreached pages.
          state_[s.page] = kLeftOver;
          if (!p.damaged) gap();
        }
      } else if (!p.damaged) {
        gap();
      }
    }
  }

  // An index's tree: the row numbers it names (when it is read whole) and its key column's highest value.
  void ReadIndex(Salvaged& t, const Salvaged::IndexTree& index) {
    bool whole = index.root != 0 && index.root <= file_.Pages() && state_[index.root] == kUnread;
    std::vector<std::int64_t> named;
    std::vector<std::uint32_t> steps;
    if (whole) steps.push_back(index.root);
    std::string bytes;
    while (!steps.empty()) {
      if (!allowance_.Spend(1)) return;
      const std::uint32_t page = steps.back();
      steps.pop_back();
      if (!Claim(page) || !file_.Read(page, bytes)) {
        whole = false;
        continue;
      }
      const pages::TreePage p = file_.Parse(page, bytes);
      const bool interior = p.kind == pages::PageKind::IndexInterior;
      if (p.damaged || (!interior && p.kind != pages::PageKind::IndexLeaf)) whole = false;
      for (const auto& child : p.children) steps.push_back(child.page);
      for (const std::uint32_t at : p.cells) {
        // An entry: the key's values, then the row number.
        if (!file_.IndexCell(bytes, at, interior, payload_, [&](std::uint32_t o) { return Claim(o); }, allowance_) ||
            !pages::Record(payload_, values_) || !allowance_.Spend(static_cast<std::int64_t>(values_.size())) ||
            values_.size() < 2 || values_.back().kind != pages::Stored::Kind::Integer) {
          whole = false;
          continue;
        }
        named.push_back(values_.back().i);
        if (index.key && values_.front().kind == pages::Stored::Kind::Integer) t.NoteKey(*index.key, values_.front().i);
      }
    }
    if (whole) t.named.push_back(std::move(named));
  }

  // The table leaf pages no tree reached and the free-page list does not name: each goes to the table its
  // rows fit best (the most rows that fit, then the most whose width is the table's).
  void ReadUnreached(const std::vector<Salvaged*>& tables, const std::function<void(Salvaged&)>& make) {
    for (const std::uint32_t page : file_.FreePages(allowance_))
      if (state_[page] == kUnread) state_[page] = kFree;
    std::string bytes;
    std::vector<std::pair<std::int64_t, std::int64_t>> score(tables.size());
    for (std::uint32_t page = 1; page <= file_.Pages(); ++page) {
      if (state_[page] != kUnread && state_[page] != kLeftOver) continue;
      if (!allowance_.Spend(1)) return;
      if (!file_.Read(page, bytes)) continue;
      const pages::TreePage p = file_.Parse(page, bytes);
      // Any other page stays unread: it may be the overflow page of a row on a leaf further on.
      if (p.kind != pages::PageKind::TableLeaf) continue;
      state_[page] = kRead;
      std::fill(score.begin(), score.end(), std::pair<std::int64_t, std::int64_t>{0, 0});
      for (const std::uint32_t at : p.cells) {
        if (Cell(bytes, at, false) != CellRead::Record) continue;
        for (std::size_t k = 0; k < tables.size(); ++k) {
          if (Fitting(*tables[k])) {
            ++score[k].first;
            if (values_.size() == tables[k]->columns.size()) ++score[k].second;
          }
        }
      }
      if (allowance_.Out()) return;
      const auto best = std::max_element(score.begin(), score.end(), [](auto& a, auto& b) { return a < b; });
      if (best == score.end() || best->first == 0) continue;
      Salvaged& t = *tables[static_cast<std::size_t>(best - score.begin())];
      if (!t.made) make(t);
      KeepRows(t, bytes, p);
    }
  }

 private:
  enum State : std::uint8_t { kUnread, kRead, kLeftOver, kFree };
  enum class CellRead { Record, Damaged, Nothing };

  bool Claim(std::uint32_t page) {
    if (page == 0 || page >= state_.size() || state_[page] != kUnread) return false;
    state_[page] = kRead;
    return true;
  }

  // The cell of a table leaf at `at` into rowid_ and values_; its overflow pages are claimed when `claim`,
  // else only asked to be unread (a page whose rows are being weighed may still be left to others).
  CellRead Cell(const std::string& bytes, std::uint32_t at, bool claim) {
    auto take = [&](std::uint32_t o) { return claim ? Claim(o) : o < state_.size() && state_[o] == kUnread; };
    if (!file_.TableCell(bytes, at, rowid_, payload_, take, allowance_))
      return rowid_ ? CellRead::Damaged : CellRead::Nothing;
    if (!pages::Record(payload_, values_)) return CellRead::Damaged;
    return allowance_.Spend(static_cast<std::int64_t>(values_.size())) ? CellRead::Record : CellRead::Nothing;
  }

  // Whether the record read last fits the table: no more values than it has columns, each value one the
  // column takes, and a required column it lacks none.
  bool Fitting(const Salvaged& t) {
    const auto& cols = t.columns;
    if (values_.empty() || values_.size() > cols.size()) return false;
    if (!allowance_.Spend(1 + static_cast<std::int64_t>(cols.size()))) return false;
    for (std::size_t i = 0; i < cols.size(); ++i) {
      if (i < values_.size() ? !Fits(cols[i], values_[i]) && !(cols[i].rowidAlias && values_[i].kind == pages::Stored::Kind::Null)
                             : cols[i].required)
        return false;
    }
    return true;
  }

  // A leaf met in the table's tree: false when it holds records and fewer than half of them fit the table,
  // which then leaves it to others.
  bool ReadLeaf(Salvaged& t, const std::string& bytes, const pages::TreePage& p) {
    if (!t.sink) {
      for (const std::uint32_t at : p.cells) Cell(bytes, at, true);  // its overflow pages are its own
      return true;
    }
    std::int64_t records = 0, fitting = 0;
    for (const std::uint32_t at : p.cells) {
      if (Cell(bytes, at, false) != CellRead::Record) continue;
      ++records;
      if (Fitting(t)) ++fitting;
    }
    if (records > 0 && fitting * 2 < records) return false;
    KeepRows(t, bytes, p);
    return true;
  }

  void KeepRows(Salvaged& t, const std::string& bytes, const pages::TreePage& p) {
    for (const std::uint32_t at : p.cells) {
      switch (Cell(bytes, at, true)) {
        case CellRead::Record: Keep(t); break;
        case CellRead::Damaged: t.unreadRows.push_back(*rowid_); break;
        case CellRead::Nothing: break;
      }
      if (allowance_.Out()) return;
    }
  }

  // The record read last, kept as a row of the table unless its row number was kept already (the same row
  // met twice) or it does not fit the table (counted as refused).
  void Keep(Salvaged& t) {
    const std::int64_t rowid = *rowid_;
    if (t.rowids.count(rowid)) return;
    if (!Fitting(t)) {
      ++t.out.refused;
      t.unreadRows.push_back(rowid);
      return;
    }
    sqlite3_stmt* st = t.insert;
    sqlite3_reset(st);
    int pos = 1;
    if (t.withRowid) sqlite3_bind_int64(st, pos++, rowid);
    const int encoding = file_.Encoding() == 2 ? SQLITE_UTF16LE : file_.Encoding() == 3 ? SQLITE_UTF16BE : SQLITE_UTF8;
    for (const std::size_t i : t.from) {
      const pages::Stored v = i < values_.size() ? values_[i] : pages::Stored{};
      using K = pages::Stored::Kind;
      switch (v.kind) {
        case K::Null:
          if (i < t.columns.size() && t.columns[i].rowidAlias) sqlite3_bind_int64(st, pos, rowid);
          else sqlite3_bind_null(st, pos);
          break;
        case K::Integer: sqlite3_bind_int64(st, pos, v.i); break;
        case K::Real: sqlite3_bind_double(st, pos, v.d); break;
        case K::Text:
          sqlite3_bind_text64(st, pos, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT,
                              static_cast<unsigned char>(encoding));
          break;
        case K::Blob:
          // An empty byte run stays a value, not Null.
          sqlite3_bind_blob64(st, pos, v.bytes.empty() ? "" : v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT);
          break;
      }
      ++pos;
    }
    if (sqlite3_step(st) == SQLITE_DONE && sqlite3_changes(sqlite3_db_handle(st)) > 0) {
      ++t.out.kept;
      t.rowids.insert(rowid);
      for (auto& [column, highest] : t.keys)
        if (column < values_.size() && values_[column].kind == pages::Stored::Kind::Integer) t.NoteKey(column, values_[column].i);
    }
    sqlite3_reset(st);
  }

  const pages::File& file_;
  pages::Allowance& allowance_;
  std::vector<State> state_;
  std::optional<std::int64_t> rowid_;
  std::string payload_;
  std::vector<pages::Stored> values_;
};

// The rows of a table the repair could not read. An index read whole names every row the table held:
// those it names that the rebuilt file lacks were lost (the most any one index names). Without one, the
// records that could not be read (or did not fit) are counted by their row numbers, and each part of the
// tree that could not be read by the row numbers its parents give it, less the rows kept among them: an
// upper bound, since numbers may have been unused, unless every number was kept (rows are numbered from 1
// where the part has no lower bound; a part without an upper one cannot be counted).
void CountUnread(Salvaged& t) {
  std::vector<std::int64_t> kept(t.rowids.begin(), t.rowids.end());
  std::sort(kept.begin(), kept.end());
  auto isKept = [&](std::int64_t r) { return std::binary_search(kept.begin(), kept.end(), r); };
  auto missing = [&](std::vector<std::int64_t> rows) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return static_cast<std::int64_t>(std::count_if(rows.begin(), rows.end(), [&](std::int64_t r) { return !isKept(r); }));
  };
  if (!t.named.empty()) {
    for (auto& rows : t.named) t.out.unread = std::max(t.out.unread, missing(std::move(rows)));
    return;
  }
  // Row numbers span the whole 64-bit range: the sums saturate rather than overflow.
  constexpr std::uint64_t kMost = INT64_MAX / 4;
  std::uint64_t unread = static_cast<std::uint64_t>(missing(t.unreadRows));
  for (const auto& gap : t.gaps) {
    if (!gap.upTo) {
      t.out.unreadExact = false;
      continue;
    }
    const std::int64_t after = gap.after.value_or(0);
    if (*gap.upTo <= after) continue;
    const std::uint64_t span = static_cast<std::uint64_t>(*gap.upTo) - static_cast<std::uint64_t>(after);
    const auto inside = static_cast<std::uint64_t>(std::upper_bound(kept.begin(), kept.end(), *gap.upTo) -
                                                   std::upper_bound(kept.begin(), kept.end(), after));
    // A part whose every row number was kept (its rows found elsewhere) lost nothing.
    if (span == inside) continue;
    t.out.unreadExact = false;
    unread = std::min(kMost, unread + std::min(kMost, span - inside));
  }
  t.out.unread = static_cast<std::int64_t>(unread);
}

// The tables of the damaged copy as SQLite itself reads its schema (views, virtual tables and the
// engine's internal tables left out), in the order they were made.
std::vector<std::string> SourceTables(Handle& src) {
  auto listed = src.Rows("SELECT name, type FROM pragma_table_list WHERE schema = 'main'", "", "its table list");
  auto order = src.Rows("SELECT name, rowid FROM sqlite_master WHERE type = 'table'", "", "its table list");
  std::map<std::string, long long> made;
  for (auto& row : order) made.emplace(row[0], std::atoll(row[1].c_str()));
  std::vector<std::string> out;
  for (auto& row : listed)
    if (row[1] == "table" && !(row[0].size() >= 7 && EqualNoCase(row[0].substr(0, 7), "sqlite_"))) out.push_back(row[0]);
  std::stable_sort(out.begin(), out.end(), [&](const std::string& a, const std::string& b) {
    auto ra = made.count(a) ? made[a] : INT64_MAX, rb = made.count(b) ? made[b] : INT64_MAX;
    return ra < rb;
  });
  return out;
}

std::vector<std::string> ColumnNames(const std::vector<FieldDef>& fields) {
  std::vector<std::string> out;
  for (auto& f : fields) out.push_back(f.name);
  return out;
}

// A page number as the schema gives it; 0 (no page) for anything else.
std::uint32_t PageNumber(const std::string& text) {
  const long long n = std::atoll(text.c_str());
  return n > 0 && n <= UINT32_MAX ? static_cast<std::uint32_t>(n) : 0u;
}

// Takes out the rows whose value in the column repeats that of a row with a lower row number, so that a
// unique index can be made on it; each one taken out is handed to `dropped`.
void DropRepeatedKeys(Handle& dst, const std::string& table, const std::string& column, const std::string& rowid,
                      const std::function<void(const std::string&, std::int64_t)>& dropped) {
  const std::string q = Quote(table), c = Quote(column);
  auto rows = dst.Rows("SELECT " + rowid + " FROM " + q + " WHERE " + c + " IS NOT NULL AND " + rowid +
                           " NOT IN (SELECT min(" + rowid + ") FROM " + q + " WHERE " + c + " IS NOT NULL GROUP BY " +
                           c + ")",
                       "", "the keys of '" + table + "'");
  for (auto& row : rows) {
    dst.Exec("DELETE FROM " + q + " WHERE " + rowid + " = " + row[0]);
    dropped(table, std::atoll(row[0].c_str()));
  }
}

// An index the engine recorded, as the rebuilt file makes it.
struct RecordedIndex {
  std::int64_t rowid;  // of its record
  std::string table;
  IndexDef def;
};

// The indexes the engine recorded that name a table and a column the rebuilt file defines (tables: every
// table it may make), with one primary key to a table and one index to a name; any other record goes.
std::vector<RecordedIndex> RecordedIndexes(Handle& dst, const std::vector<TableDef>& tables) {
  std::vector<RecordedIndex> out;
  sqlite3_stmt* st = nullptr;
  std::string sql = std::string("SELECT rowid, tbl, name, col, is_primary, is_required, is_unique FROM ") +
                    kIndexTable + " ORDER BY rowid";
  if (sqlite3_prepare_v2(dst.h, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
    throw DaoError(kDamagedDatabase, sqlite3_errmsg(dst.h));
  std::vector<std::int64_t> unfit;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const std::int64_t rowid = sqlite3_column_int64(st, 0);
    try {
      const std::string tbl = Read(st, 1).AsText(), name = Read(st, 2).AsText(), col = Read(st, 3).AsText();
      auto t = std::find_if(tables.begin(), tables.end(), [&](const TableDef& d) { return EqualNoCase(d.name, tbl); });
      const FieldDef* f = t == tables.end() ? nullptr : t->Field(col);
      if (f && !name.empty()) {
        IndexDef ix{name, f->name, Read(st, 4).AsBool(), Read(st, 5).AsBool(), Read(st, 6).AsBool()};
        const bool clash = std::any_of(out.begin(), out.end(), [&](const RecordedIndex& o) {
          return o.table == t->name && (EqualNoCase(o.def.name, ix.name) || (ix.primary && o.def.primary));
        });
        if (!clash) {
          out.push_back({rowid, t->name, ix});
          continue;
        }
      }
    } catch (const DaoError&) {
      // a record whose fields are of the wrong kind names no index
    }
    unfit.push_back(rowid);
  }
  sqlite3_finalize(st);
  for (const std::int64_t rowid : unfit)
    dst.Exec(std::string("DELETE FROM ") + kIndexTable + " WHERE rowid = " + std::to_string(rowid));
  return out;
}

// Makes the indexes recorded for a table of the rebuilt file. Before a unique index is made, the rows that
// give a key of an earlier row again are taken out (handed to `dropped`): the first row of a key is kept,
// and a file whose damage gave two rows one key is still rebuilt. Without a name for the row numbers,
// repeated keys cannot be told apart: such a table gets no unique index, and its record goes.
void MakeIndexes(Handle& dst, const TableDef& t, const std::vector<RecordedIndex>& recorded,
                 const std::function<void(const std::string&, std::int64_t)>& dropped) {
  const auto rowid = RowidName(ColumnNames(t.fields));
  for (const auto& r : recorded) {
    if (r.table != t.name) continue;
    const bool unique = r.def.unique || r.def.primary;
    if (unique && !rowid) {
      dst.Exec(std::string("DELETE FROM ") + kIndexTable + " WHERE rowid = " + std::to_string(r.rowid));
      continue;
    }
    if (unique) DropRepeatedKeys(dst, t.name, r.def.field, *rowid, dropped);
    dst.Exec(CreateIndexSql(t.name, r.def));
  }
}

}  // namespace

std::int64_t RepairCounts::Kept() const {
  std::int64_t n = 0;
  for (auto& t : tables) n += t.kept;
  return n;
}

std::int64_t RepairCounts::Unread() const {
  std::int64_t n = 0;
  for (auto& t : tables) n += t.unread;
  return n;
}

std::int64_t RepairCounts::Refused() const {
  std::int64_t n = 0;
  for (auto& t : tables) n += t.refused;
  return n;
}

bool RepairCounts::UnreadExact() const {
  return std::all_of(tables.begin(), tables.end(), [](const Table& t) { return t.unreadExact; });
}

std::string Workspace::RepairDatabase(const std::string& given, const std::function<void(Database&)>& check,
                                      RepairCounts* counts) {
  std::string path;
  try {
    path = files::linkTarget(given).string();
  } catch (const std::system_error& e) {
    throw DaoError(kCannotOpenFile, "Cannot repair '" + given + "': " + e.what() + ".");
  }
  struct stat original;
  if (::stat(path.c_str(), &original) != 0) throw DaoError(kFileNotFound, "Could not find file '" + given + "'.");
  for (auto* db : open_)
    if (db->Name() == given || db->Name() == path)
      throw DaoError(kCannotOpenFile, "The file '" + given + "' is open; close it before repair.");
  // Refusals that need no work come first, and change nothing, not even a copy.
  const std::string left = " It is left as it was.";
  if (!S_ISREG(original.st_mode))
    throw DaoError(kCannotOpenFile, "The file '" + given + "' cannot be repaired: it is not a file." + left);
  if (::access(path.c_str(), R_OK | W_OK) != 0)
    throw DaoError(kCannotOpenFile,
                   "The file '" + given + "' cannot be repaired: this user may not read and write it." + left);
  if (::access(Folder(path).c_str(), W_OK | X_OK) != 0)
    throw DaoError(kCannotOpenFile, "The file '" + given + "' cannot be repaired: this user may not write in its folder '" +
                                        Folder(path) + "'." + left);
  if (original.st_uid != ::geteuid() && ::geteuid() != 0)
    throw DaoError(kCannotOpenFile, "The file '" + given +
                                        "' cannot be repaired: it belongs to another user, and a rebuilt file would "
                                        "belong to this one." + left);

  // 1. The copy of the original, taken before anything is tried.
  auto main = ReadPlain(path);
  if (!main) throw DaoError(kCannotOpenFile, "Cannot read '" + given + "': " + std::strerror(errno) + "." + left);
  auto wal = ReadPlain(path + "-wal");
  std::string backup = KeepCopy(path, *main, wal, original, kRepairCopies);

  // 2. Salvage from a scratch copy, so that the original and its copy are never written to.
  std::string scratch = path + ".repair-source";
  std::string fresh = path + ".repair-new";
  std::size_t mainBytes = 0;
  RepairCounts found;
  RemoveWithSidecars(scratch);
  RemoveWithSidecars(fresh);
  try {
    try {
      WriteCopy(*main, scratch, nullptr);
      if (wal) WriteCopy(*wal, scratch + "-wal", nullptr);
      mainBytes = main->size() + (wal ? wal->size() : 0);
      main.reset();
      SettleLibrary();
      // The damaged copy is read through a connection of its own, so that its read errors never
      // touch the transaction that builds the new file. The rows its log holds are first put into the
      // copy itself, whose pages are then read as they stand.
      Handle src;
      if (sqlite3_open_v2(scratch.c_str(), &src.h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK)
        throw DaoError(kDamagedDatabase, "its copy cannot be opened");
      {
        int logged = 0, copied = 0;
        if (sqlite3_wal_checkpoint_v2(src.h, "main", SQLITE_CHECKPOINT_TRUNCATE, &logged, &copied) != SQLITE_OK ||
            logged != copied)
          throw DaoError(kDamagedDatabase, std::string("its log cannot be read into it (") + sqlite3_errmsg(src.h) + ")");
      }
      MakeReadOnlyReader(src);
      struct Descriptor {
        int fd;
        ~Descriptor() {
          if (fd >= 0) ::close(fd);
        }
      } pagesOf{::open(scratch.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
      const auto file = pagesOf.fd < 0 ? std::nullopt : pages::File::Open(pagesOf.fd);
      if (!file) throw DaoError(kDamagedDatabase, "its pages cannot be read");
      pages::Allowance allowance(kStepsAtLeast + kStepsPerByte * static_cast<std::int64_t>(mainBytes));

      // The tables as SQLite reads the schema: their columns, roots and indexes. The schema's own pages
      // are read first, for no table.
      std::vector<std::unique_ptr<Salvaged>> salvaged;
      salvaged.push_back(std::make_unique<Salvaged>());
      salvaged.back()->root = 1;
      salvaged.back()->sink = false;
      const auto roots = src.Rows("SELECT name, rootpage FROM sqlite_master WHERE type = 'table'", "", "its table list");
      for (auto& name : SourceTables(src)) {
        auto columns = src.Rows("SELECT name, type, pk FROM pragma_table_info(?1)", name, "the columns of '" + name + "'");
        auto s = std::make_unique<Salvaged>();
        s->name = name;
        for (auto& r : roots)
          if (r[0] == name) s->root = PageNumber(r[1]);
        const auto keyed = std::count_if(columns.begin(), columns.end(), [](auto& c) { return c[2] != "0"; });
        for (auto& c : columns) {
          s->columns.push_back(ShapeOf(c[1], keyed == 1 && c[2] != "0" && EqualNoCase(c[1], "INTEGER")));
          s->names.push_back(c[0]);
        }
        // The engine's own rows keep the columns it defines; columns a file lacks stay empty.
        std::vector<std::string> wanted;
        if (EqualNoCase(name, kPropsTable)) wanted = {"name", "value"};
        else if (EqualNoCase(name, kIndexTable)) wanted = {"tbl", "name", "col", "is_primary", "is_required", "is_unique"};
        if (!wanted.empty()) {
          s->name = EqualNoCase(name, kPropsTable) ? kPropsTable : kIndexTable;
        } else {
          TableDef t;
          t.name = name;
          for (auto& c : columns) t.fields.push_back(ParseDeclaredType(c[0], c[1]));
          if (t.fields.empty()) continue;
          s->def = std::move(t);
          for (auto& c : columns) wanted.push_back(c[0]);
        }
        for (auto& w : wanted) {
          auto at = std::find_if(columns.begin(), columns.end(), [&](auto& c) { return EqualNoCase(c[0], w); });
          s->from.push_back(at == columns.end() ? SIZE_MAX : static_cast<std::size_t>(at - columns.begin()));
        }
        for (auto& ix : src.Rows("SELECT name, rootpage FROM sqlite_master WHERE type = 'index' AND "
                                 "tbl_name = ?1 COLLATE NOCASE",
                                 name, "the indexes of '" + name + "'")) {
          Salvaged::IndexTree tree{PageNumber(ix[1]), std::nullopt};
          auto first = src.Rows("SELECT name FROM pragma_index_info(?1) WHERE seqno = 0", ix[0], "the index '" + ix[0] + "'");
          for (std::size_t i = 0; !first.empty() && i < columns.size(); ++i) {
            const Takes takes = s->columns[i].takes;
            if (!EqualNoCase(columns[i][0], first[0][0]) || (takes != Takes::Short && takes != Takes::Long)) continue;
            tree.key = i;
            if (std::none_of(s->keys.begin(), s->keys.end(), [&](auto& k) { return k.first == i; }))
              s->keys.emplace_back(i, std::nullopt);
          }
          s->indexes.push_back(tree);
        }
        const auto rowid = RowidName(wanted);
        s->withRowid = rowid.has_value();
        std::string list = rowid.value_or(""), marks = s->withRowid ? "?" : "";
        for (auto& w : wanted) {
          list += (list.empty() ? "" : ", ") + Quote(w);
          marks += marks.empty() ? "?" : ", ?";
        }
        s->insertSql = "INSERT OR IGNORE INTO " + Quote(s->name) + " (" + list + ") VALUES (" + marks + ")";
        s->out.name = s->name;
        salvaged.push_back(std::move(s));
      }
      if (salvaged.size() == 1) throw DaoError(kDamagedDatabase, "it holds no table");
      // The engine's own tables are read before the others, whatever order the file made them in.
      std::stable_partition(salvaged.begin() + 1, salvaged.end(), [](auto& s) {
        return s->name == kPropsTable || s->name == kIndexTable;
      });

      Handle dst;
      if (sqlite3_open_v2(fresh.c_str(), &dst.h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                          nullptr) != SQLITE_OK)
        throw DaoError(kCannotOpenFile, "Cannot create '" + fresh + "'.");
      // Pages of the original's size, so that the rebuilt file is laid out as the original was.
      dst.Exec("PRAGMA page_size=" + std::to_string(file->PageSize()));
      dst.Exec("PRAGMA journal_mode=DELETE");
      dst.Exec("BEGIN");
      dst.Exec(OwnTablesSql());
      std::vector<TableDef> tables;  // as made
      auto make = [&](Salvaged& s) {
        if (s.def) {
          dst.Exec(CreateTableSql(*s.def));
          tables.push_back(*s.def);
        }
        if (sqlite3_prepare_v2(dst.h, s.insertSql.c_str(), -1, &s.insert, nullptr) != SQLITE_OK)
          throw DaoError(kDamagedDatabase, sqlite3_errmsg(dst.h));
        s.made = true;
      };
      // Each table is made at once, in the order the file made them, unless its tree begins at a page an
      // earlier one's begins at, or at none of the file's pages: two tables never share a root, so at most
      // one of them is what the file holds there.
      std::vector<std::uint32_t> rootsSeen;
      for (auto& s : salvaged) {
        const bool shared = s->root == 0 || s->root > file->Pages() ||
                            std::find(rootsSeen.begin(), rootsSeen.end(), s->root) != rootsSeen.end();
        rootsSeen.push_back(s->root);
        if (s->sink && (!shared || !s->def)) make(*s);
      }

      Salvage salvage(*file, allowance);
      std::vector<Salvaged*> sinks;
      for (auto& s : salvaged) {
        if (s->sink) sinks.push_back(s.get());
        if (allowance.Out()) {
          s->out.givenUp = true;  // the allowance ran out before its turn
          continue;
        }
        salvage.ReadTree(*s);
        for (auto& index : s->indexes) salvage.ReadIndex(*s, index);
      }
      if (!allowance.Out()) salvage.ReadUnreached(sinks, make);
      // The tables not made yet, none of whose rows were found: made while the rebuilt file stays within
      // the damaged file's pages, so that a schema naming one root for many tables does not make a file
      // many times the size of the damaged one; the others are left out.
      auto table = [&](const std::string& name) -> Salvaged* {
        for (auto* s : sinks)
          if (EqualNoCase(s->name, name)) return s;
        return nullptr;
      };
      auto dropped = [&](const std::string& name, std::int64_t rowid) {
        if (Salvaged* s = table(name); s && s->rowids.erase(rowid)) {
          --s->out.kept;
          ++s->out.refused;
          s->unreadRows.push_back(rowid);
        }
      };
      // The indexes the engine recorded, made again for the tables made.
      std::vector<TableDef> defined;
      for (auto& s : salvaged)
        if (s->def) defined.push_back(*s->def);
      const auto recorded = RecordedIndexes(dst, defined);
      for (auto& t : tables) MakeIndexes(dst, t, recorded, dropped);
      // The tables not made yet, none of whose rows were found: made, with their indexes, while the
      // rebuilt file stays within the damaged file's pages, so that a schema naming one root for many
      // tables does not make a file many times the size of the damaged one; the others are left out.
      bool full = false;
      for (auto* s : sinks) {
        if (s->made) continue;
        if (!full) {
          dst.Exec("SAVEPOINT onemore");
          make(*s);
          MakeIndexes(dst, *s->def, recorded, dropped);
          const auto count = dst.Rows("PRAGMA page_count", "", "the rebuilt file's size");
          full = count.empty() || std::atoll(count[0][0].c_str()) > static_cast<long long>(file->Pages());
          if (full) {
            sqlite3_finalize(s->insert);
            s->insert = nullptr;
            s->made = false;
            tables.pop_back();
            dst.Exec("ROLLBACK TO onemore");
          }
          dst.Exec("RELEASE onemore");
        }
        if (!s->made) s->leftOut = s->out.givenUp = true;
      }
      for (const auto& r : recorded)
        if (std::none_of(tables.begin(), tables.end(), [&](const TableDef& t) { return t.name == r.table; }))
          dst.Exec(std::string("DELETE FROM ") + kIndexTable + " WHERE rowid = " + std::to_string(r.rowid));
      for (auto& s : salvaged) {
        if (!s->def) continue;  // the schema's and the engine's own tables
        CountUnread(*s);
        s->out.leftOut = s->leftOut;
        if (allowance.Out()) s->out.unreadExact = false;
        for (auto& [column, highest] : s->keys)
          if (highest && RaiseKeyMark(dst.h, KeyMarkName(s->name, s->names[column]), *highest) != SQLITE_OK)
            throw DaoError(kDamagedDatabase, sqlite3_errmsg(dst.h));
        found.tables.push_back(s->out);
      }
      found.work = allowance.Spent();
      found.allowance = allowance.Total();
      for (auto& s : salvaged) {
        sqlite3_finalize(s->insert);
        s->insert = nullptr;
      }
      dst.Exec("COMMIT");
      sqlite3_close_v2(src.h);
      src.h = nullptr;
      {
        sqlite3_stmt* st = nullptr;
        std::string verdict;
        if (sqlite3_prepare_v2(dst.h, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK) {
          while (sqlite3_step(st) == SQLITE_ROW) verdict += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
          sqlite3_finalize(st);
        }
        if (verdict != "ok") throw DaoError(kDamagedDatabase, "the rebuilt file fails its check (" + verdict + ")");
      }
      dst.Exec("PRAGMA journal_mode=WAL");
      sqlite3_close_v2(dst.h);
      dst.h = nullptr;
    } catch (const DaoError& e) {
      throw DaoError(kDamagedDatabase, "The database '" + given + "' cannot be repaired: " + e.what() +
                                           ". It is left as it was; a copy is kept as '" + backup + "'.");
    }
    if (check) {
      auto db = OpenDatabase(fresh);
      check(*db);
      db->Close();
    }
    // 3. The rebuilt file takes the original's owner and mode, then its place: the old write-ahead
    // log belongs to the old file and goes first, then the new file takes the name in one step.
    {
      int fd = ::open(fresh.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      bool kept = fd >= 0 && TakeOwnerAndMode(fd, original) && ::fsync(fd) == 0;
      if (fd >= 0) ::close(fd);
      if (!kept)
        throw DaoError(kCannotOpenFile, "The database '" + given +
                                            "' cannot be repaired: the rebuilt file cannot be given its owner and "
                                            "mode. It is left as it was; a copy is kept as '" + backup + "'.");
    }
    ::unlink((path + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
    if (::rename(fresh.c_str(), path.c_str()) != 0)
      throw DaoError(kCannotOpenFile, "Cannot replace '" + given + "': " + std::strerror(errno));
    SyncFolderOf(path);
  } catch (...) {
    RemoveWithSidecars(scratch);
    RemoveWithSidecars(fresh);
    throw;
  }
  RemoveWithSidecars(scratch);
  RemoveWithSidecars(fresh);  // the sidecars of the rebuilt file's working name
  if (counts) *counts = std::move(found);
  return backup;
}

}  // namespace localdb
