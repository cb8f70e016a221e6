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
#include <optional>

#include "files/files.h"
#include "internal.h"

namespace localdb {

using namespace detail;

namespace {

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
  // The rows of a one-column query, as texts.
  std::vector<std::pair<std::string, std::string>> Pairs(const std::string& sql, const std::string& arg,
                                                        const std::string& what) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw DaoError(kDamagedDatabase, what + " cannot be read (" + sqlite3_errmsg(h) + ")");
    sqlite3_bind_text(st, 1, arg.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::pair<std::string, std::string>> out;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      auto col = [&](int i) {
        auto t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        return std::string(t ? t : "", static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
      };
      out.emplace_back(col(0), sqlite3_column_count(st) > 1 ? col(1) : std::string());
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

// What keeps the reading of one table in proportion to the file, however its damage makes it read: no
// more rows than the file's pages could hold, no more damaged stretches than it has pages (each
// stretch is at least one page, and the reading never goes back), and no more row numbers tried one
// by one past damaged stretches than the file's pages would hold rows of 64 bytes.
struct ReadBounds {
  std::int64_t rows = 0;
  int stretches = 0;
  std::int64_t singleSteps = 0;
};

ReadBounds BoundsOf(Handle& src, std::int64_t fileBytes) {
  std::int64_t pageSize = 0, pages = 0;
  auto ask = [&](const char* sql, std::int64_t& out) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(src.h, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      out = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  };
  ask("PRAGMA page_size", pageSize);
  ask("PRAGMA page_count", pages);
  if (pageSize < 512 || pageSize > 65536) pageSize = 512;
  // The count in the header may be damaged too: the bytes at hand bound it as well.
  pages = std::clamp<std::int64_t>(pages, 1, fileBytes / pageSize + 1);
  // A row takes at least four bytes of a page (its place in the page's list, its size, its number and
  // its record's header).
  return {pages * (pageSize / 4) + 64, static_cast<int>(std::min<std::int64_t>(pages + 1, 1024)),
          pages * (pageSize / 64)};
}

// A table's rows read in the order of their row numbers into the rebuilt file.
class TableCopy {
 public:
  TableCopy(Handle& src, Handle& dst, const std::string& table, const std::vector<std::string>& columns,
            const ReadBounds& bounds)
      : src_(src), dst_(dst), bounds_(bounds), singleSteps_(bounds.singleSteps), q_(Quote(table)) {
    out_.name = table;
    for (auto& c : columns) list_ += (list_.empty() ? "" : ", ") + Quote(c);
    width_ = static_cast<int>(columns.size());
    rowid_ = RowidName(columns);
  }
  ~TableCopy() {
    sqlite3_finalize(insert_);
    sqlite3_finalize(probe_);
  }
  TableCopy(const TableCopy&) = delete;
  TableCopy& operator=(const TableCopy&) = delete;

  RepairCounts::Table Run() {
    if (width_ == 0) return out_;
    std::string marks = "?1";
    for (int i = 1; i <= width_; ++i) marks += ", ?" + std::to_string(i + 1);
    const std::string insert = "INSERT OR IGNORE INTO " + q_ + " (rowid, " + list_ + ") VALUES (" + marks + ")";
    if (sqlite3_prepare_v2(dst_.h, insert.c_str(), -1, &insert_, nullptr) != SQLITE_OK)
      throw DaoError(kDamagedDatabase, sqlite3_errmsg(dst_.h));
    if (!rowid_) {
      // Without a name for the row numbers the rows can only be read in one go, up to the first damage.
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(src_.h, ("SELECT NULL, " + list_ + " FROM " + q_).c_str(), -1, &st, nullptr) == SQLITE_OK &&
          Copy(st) != SQLITE_DONE)
        ++out_.damagedStretches;
      sqlite3_finalize(st);
      return out_;
    }
    const std::string from = " FROM " + q_ + " WHERE " + *rowid_ + " >= ?1 ORDER BY " + *rowid_;
    const std::string select = "SELECT " + *rowid_ + ", " + list_ + from;
    if (sqlite3_prepare_v2(src_.h, (select + " LIMIT 1").c_str(), -1, &probe_, nullptr) != SQLITE_OK) return out_;
    std::int64_t at = INT64_MIN;
    while (true) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(src_.h, select.c_str(), -1, &st, nullptr) != SQLITE_OK) break;
      sqlite3_bind_int64(st, 1, at);
      const int rc = Copy(st);
      sqlite3_finalize(st);
      if (rc == SQLITE_DONE || out_.givenUp) break;
      // A damaged stretch: it begins after the highest row number read, since rows handed back out of
      // order were read all the same, and the reading never goes back before it.
      if (++out_.damagedStretches > bounds_.stretches) {
        out_.givenUp = true;
        break;
      }
      if (highest_ && *highest_ == INT64_MAX) break;
      const std::int64_t stretch = highest_ && *highest_ >= at ? *highest_ + 1 : at;
      const auto resume = FirstReadableAfter(stretch);
      stretches_.emplace_back(stretch, resume);
      if (!resume) break;
      at = *resume;
    }
    // What a table given up still held lies after the highest row number read.
    if (out_.givenUp) stretches_.emplace_back(highest_ ? *highest_ + (*highest_ < INT64_MAX) : at, std::nullopt);
    return out_;
  }

  // The row numbers of the damaged stretches passed over (the end is where reading went on, if it did).
  const std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>>& Stretches() const { return stretches_; }
  const std::optional<std::string>& RowidColumn() const { return rowid_; }

 private:
  // Copies the statement's rows until it ends or fails; answers how it ended.
  int Copy(sqlite3_stmt* st) {
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      if (++visited_ > bounds_.rows) {
        out_.givenUp = true;
        return rc;
      }
      for (int i = 0; i <= width_; ++i) sqlite3_bind_value(insert_, i + 1, sqlite3_column_value(st, i));
      if (sqlite3_step(insert_) == SQLITE_DONE && sqlite3_changes(dst_.h) > 0) ++out_.kept;
      sqlite3_reset(insert_);
      if (rowid_) {
        const std::int64_t r = sqlite3_column_int64(st, 0);
        if (!highest_ || r > *highest_) highest_ = r;
      }
    }
    return rc;
  }

  // Whether a read beginning at row number `at` reads its first row whole (or finds no row left).
  bool Readable(std::int64_t at) {
    sqlite3_reset(probe_);
    sqlite3_bind_int64(probe_, 1, at);
    const int rc = sqlite3_step(probe_);
    sqlite3_reset(probe_);
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
  }

  // The lowest row number after the damaged stretch that begins at `stretch` from which the table can be
  // read again; none when nothing after it can be read. The numbers after it are tried one by one while
  // the table's allowance of such steps lasts: a readable page between two damaged stretches may hold
  // only a few numbers, and a longer step could land beyond it, in the next damage, and pass it over.
  // Past the allowance (numbers far apart, or damage in many places) the reading tries ever further ahead
  // (1, 2, 4 ... numbers on), then halves the distance back, so that it still ends in time.
  std::optional<std::int64_t> FirstReadableAfter(std::int64_t stretch) {
    std::int64_t bad = stretch, good = 0;
    while (singleSteps_ > 0 && bad < INT64_MAX) {
      --singleSteps_;
      if (Readable(++bad)) return bad;
    }
    if (bad == INT64_MAX) return std::nullopt;
    bool found = false;
    for (std::int64_t step = 1; !found; step = step > INT64_MAX / 2 ? INT64_MAX : step * 2) {
      const std::int64_t at = bad > INT64_MAX - step ? INT64_MAX : bad + step;
      if (Readable(at)) {
        good = at;
        found = true;
      } else if (at == INT64_MAX) {
        return std::nullopt;
      } else {
        bad = at;
      }
    }
    // The distance is taken unsigned: the two may lie across the whole range of row numbers.
    auto distance = [&] { return static_cast<std::uint64_t>(good) - static_cast<std::uint64_t>(bad); };
    while (distance() > 1) {
      const auto mid = static_cast<std::int64_t>(static_cast<std::uint64_t>(bad) + distance() / 2);
      (Readable(mid) ? good : bad) = mid;
    }
    return good;
  }

  Handle& src_;
  Handle& dst_;
  ReadBounds bounds_;
  std::int64_t singleSteps_;  // the row numbers still to be tried one by one past damaged stretches
  std::string q_, list_;
  int width_ = 0;
  std::optional<std::string> rowid_;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* probe_ = nullptr;
  std::int64_t visited_ = 0;
  std::optional<std::int64_t> highest_;
  std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> stretches_;
  RepairCounts::Table out_;
};

// The rows of a table the repair could not read. Its indexes name every row it held: those they name
// that the rebuilt file lacks were lost (the most any one index names, each read as far as it can be),
// also those of pages its tree no longer reaches. A table without an index that can be read whole gives
// the row numbers of its damaged stretches instead, which bounds the loss from above (numbers may have
// been unused).
void CountUnread(Handle& src, Handle& dst, const TableCopy& copy, RepairCounts::Table& t) {
  const std::string q = Quote(t.name);
  std::optional<std::int64_t> fromIndexes;
  if (const auto& rowid = copy.RowidColumn()) {
    sqlite3_stmt* kept = nullptr;
    sqlite3_prepare_v2(dst.h, ("SELECT 1 FROM " + q + " WHERE rowid = ?1").c_str(), -1, &kept, nullptr);
    auto indexes = src.Pairs("SELECT name, '' FROM sqlite_master WHERE type = 'index' AND tbl_name = ?1", t.name,
                             "the indexes of '" + t.name + "'");
    for (auto& [index, unused] : indexes) {
      sqlite3_stmt* st = nullptr;
      const std::string sql = "SELECT " + *rowid + " FROM " + q + " INDEXED BY " + Quote(index);
      if (!kept || sqlite3_prepare_v2(src.h, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) continue;
      std::int64_t missing = 0;
      int rc;
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        sqlite3_reset(kept);
        sqlite3_bind_int64(kept, 1, sqlite3_column_int64(st, 0));
        if (sqlite3_step(kept) != SQLITE_ROW) ++missing;
      }
      sqlite3_finalize(st);
      if (rc == SQLITE_DONE) fromIndexes = std::max(fromIndexes.value_or(0), missing);
    }
    sqlite3_finalize(kept);
  }
  if (fromIndexes) {
    t.unread = *fromIndexes;
    return;
  }
  if (t.damagedStretches == 0 && !t.givenUp) return;
  t.unreadExact = false;
  std::optional<std::int64_t> last;  // the table's highest row number, when its last page can be read
  if (const auto& rowid = copy.RowidColumn()) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(src.h, ("SELECT max(" + *rowid + ") FROM " + q).c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) == SQLITE_INTEGER)
      last = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  // Row numbers span the whole 64-bit range: the sums saturate rather than overflow.
  constexpr std::uint64_t kMost = INT64_MAX / 4;
  std::uint64_t unread = 0;
  for (auto& [from, resume] : copy.Stretches()) {
    const std::optional<std::int64_t> end = resume ? std::optional<std::int64_t>(*resume - 1) : last;
    if (!end || *end < from) continue;
    const std::uint64_t span = static_cast<std::uint64_t>(*end) - static_cast<std::uint64_t>(from);
    unread = std::min(kMost, unread + std::min(kMost, span) + 1);
  }
  t.unread = static_cast<std::int64_t>(unread);
}

// The tables of the damaged copy as SQLite itself reads its schema (views, virtual tables and the
// engine's internal tables left out), in the order they were made.
std::vector<std::string> SourceTables(Handle& src) {
  auto listed = src.Pairs("SELECT name, type FROM pragma_table_list WHERE schema = 'main'", "", "its table list");
  auto order = src.Pairs("SELECT name, rowid FROM sqlite_master WHERE type = 'table'", "", "its table list");
  std::map<std::string, long long> made;
  for (auto& [name, rowid] : order) made.emplace(name, std::atoll(rowid.c_str()));
  std::vector<std::string> out;
  for (auto& [name, type] : listed)
    if (type == "table" && !(name.size() >= 7 && EqualNoCase(name.substr(0, 7), "sqlite_"))) out.push_back(name);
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

// The indexes the engine recorded, as the rebuilt file now holds them: each one that names a table
// and column of the rebuilt file is made again; any other record is dropped.
void RebuildIndexes(Handle& dst, const std::vector<TableDef>& tables) {
  struct Row {
    std::int64_t rowid;
    Value tbl, name, col, primary, required, unique;
  };
  std::vector<Row> rows;
  {
    sqlite3_stmt* st = nullptr;
    std::string sql = std::string("SELECT rowid, tbl, name, col, is_primary, is_required, is_unique FROM ") +
                      kIndexTable + " ORDER BY rowid";
    if (sqlite3_prepare_v2(dst.h, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw DaoError(kDamagedDatabase, sqlite3_errmsg(dst.h));
    while (sqlite3_step(st) == SQLITE_ROW)
      rows.push_back({sqlite3_column_int64(st, 0), Read(st, 1), Read(st, 2), Read(st, 3), Read(st, 4), Read(st, 5),
                      Read(st, 6)});
    sqlite3_finalize(st);
  }
  std::map<std::string, std::vector<IndexDef>> made;  // by table, as rebuilt
  for (auto& r : rows) {
    std::optional<std::string> sql;
    try {
      std::string tbl = r.tbl.AsText(), name = r.name.AsText(), col = r.col.AsText();
      auto t = std::find_if(tables.begin(), tables.end(), [&](const TableDef& d) { return EqualNoCase(d.name, tbl); });
      const FieldDef* f = t == tables.end() ? nullptr : t->Field(col);
      if (f && !name.empty()) {
        IndexDef ix{name, f->name, r.primary.AsBool(), r.required.AsBool(), r.unique.AsBool()};
        auto& others = made[t->name];
        bool clash = std::any_of(others.begin(), others.end(), [&](const IndexDef& o) {
          return EqualNoCase(o.name, ix.name) || (ix.primary && o.primary);
        });
        if (!clash) {
          sql = CreateIndexSql(t->name, ix);
          others.push_back(ix);
        }
      }
    } catch (const DaoError&) {
      // a record whose fields are of the wrong kind names no index
    }
    if (sql) dst.Exec(*sql);
    else dst.Exec(std::string("DELETE FROM ") + kIndexTable + " WHERE rowid = " + std::to_string(r.rowid));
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
      Handle dst;
      if (sqlite3_open_v2(fresh.c_str(), &dst.h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                          nullptr) != SQLITE_OK)
        throw DaoError(kCannotOpenFile, "Cannot create '" + fresh + "'.");
      dst.Exec("PRAGMA journal_mode=DELETE");
      // The damaged copy is read through a connection of its own, so that its read errors never
      // touch the transaction that builds the new file.
      Handle src;
      if (sqlite3_open_v2(scratch.c_str(), &src.h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK)
        throw DaoError(kDamagedDatabase, "its copy cannot be opened");
      MakeReadOnlyReader(src);

      std::vector<TableDef> tables;
      bool own = false;
      for (auto& name : SourceTables(src)) {
        auto columns = src.Pairs("SELECT name, type FROM pragma_table_info(?1)", name, "the columns of '" + name + "'");
        if (EqualNoCase(name, kPropsTable) || EqualNoCase(name, kIndexTable)) {
          own = true;
          continue;
        }
        TableDef t;
        t.name = name;
        for (auto& [column, declared] : columns) t.fields.push_back(ParseDeclaredType(column, declared));
        if (!t.fields.empty()) tables.push_back(std::move(t));
      }
      if (tables.empty() && !own) throw DaoError(kDamagedDatabase, "it holds no table");

      dst.Exec("BEGIN");
      dst.Exec(OwnTablesSql());
      for (auto& t : tables) dst.Exec(CreateTableSql(t));
      auto present = SourceTables(src);
      auto has = [&](const char* name) {
        return std::any_of(present.begin(), present.end(), [&](const std::string& n) { return EqualNoCase(n, name); });
      };
      // The engine's own rows, by the columns it defines; columns a file lacks stay empty.
      auto ownColumns = [&](const char* table, std::vector<std::string> wanted) {
        auto there = src.Pairs("SELECT name FROM pragma_table_info(?1)", table, "the columns of '" + std::string(table) + "'");
        std::erase_if(wanted, [&](const std::string& w) {
          return std::none_of(there.begin(), there.end(), [&](auto& p) { return EqualNoCase(p.first, w); });
        });
        return wanted;
      };
      const ReadBounds bounds = BoundsOf(src, static_cast<std::int64_t>(mainBytes));
      if (has(kPropsTable)) TableCopy(src, dst, kPropsTable, ownColumns(kPropsTable, {"name", "value"}), bounds).Run();
      if (has(kIndexTable))
        TableCopy(src, dst, kIndexTable,
                  ownColumns(kIndexTable, {"tbl", "name", "col", "is_primary", "is_required", "is_unique"}), bounds)
            .Run();
      for (auto& t : tables) {
        TableCopy copy(src, dst, t.name, ColumnNames(t.fields), bounds);
        found.tables.push_back(copy.Run());
        CountUnread(src, dst, copy, found.tables.back());
      }
      RebuildIndexes(dst, tables);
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
