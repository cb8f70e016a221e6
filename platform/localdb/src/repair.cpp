// Repair of a damaged file: keep a copy of the original, salvage every readable row into a new
// file built beside it, check the new file, and only then put it in the original's place. A file
// that cannot be rebuilt is left exactly as it was, and no half-built file remains.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "internal.h"

namespace localdb {

using namespace detail;

namespace {

bool Exists(const std::string& p) {
  struct stat s;
  return ::stat(p.c_str(), &s) == 0;
}

void CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!in || !out) throw DaoError(kCannotOpenFile, "Cannot copy '" + from + "' to '" + to + "'.");
  out << in.rdbuf();
  out.flush();
  if (!out) throw DaoError(kCannotOpenFile, "Cannot write '" + to + "'.");
  out.close();
  int fd = ::open(to.c_str(), O_RDONLY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

void SyncFolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

void RemoveWithSidecars(const std::string& p) {
  ::unlink(p.c_str());
  ::unlink((p + "-wal").c_str());
  ::unlink((p + "-shm").c_str());
  ::unlink((p + "-journal").c_str());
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
};

struct SchemaItem {
  std::string type, name, sql;
};

// Copies the rows of one table, stepping over damaged stretches: after a read error the scan
// starts again further on (1, 2, 4 ... rowids ahead) so rows behind a bad page are still found.
std::int64_t CopyRows(Handle& src, Handle& dst, const std::string& table) {
  std::string q = Quote(table);
  std::string sel = "SELECT rowid, * FROM " + q + " WHERE rowid > ?1 ORDER BY rowid";
  sqlite3_stmt* ins = nullptr;
  int ncol = 0;
  std::int64_t copied = 0;
  std::int64_t after = INT64_MIN;
  std::int64_t skip = 1;
  while (true) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(src.h, sel.c_str(), -1, &st, nullptr) != SQLITE_OK) break;
    sqlite3_bind_int64(st, 1, after);
    int rc;
    bool progressed = false;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      if (!ins) {
        ncol = sqlite3_column_count(st) - 1;
        std::string marks = "?1";
        for (int i = 1; i <= ncol; ++i) marks += ", ?" + std::to_string(i + 1);
        std::string s = "INSERT OR IGNORE INTO " + q + " (rowid";
        for (int i = 1; i <= ncol; ++i) s += ", " + Quote(sqlite3_column_name(st, i));
        s += ") VALUES (" + marks + ")";
        if (sqlite3_prepare_v2(dst.h, s.c_str(), -1, &ins, nullptr) != SQLITE_OK) {
          sqlite3_finalize(st);
          throw DaoError(kDamagedDatabase, sqlite3_errmsg(dst.h));
        }
      }
      for (int i = 0; i <= ncol; ++i) sqlite3_bind_value(ins, i + 1, sqlite3_column_value(st, i));
      if (sqlite3_step(ins) == SQLITE_DONE) ++copied;
      sqlite3_reset(ins);
      after = sqlite3_column_int64(st, 0);
      progressed = true;
    }
    sqlite3_finalize(st);
    if (rc == SQLITE_DONE) break;
    // A damaged stretch: jump ahead, further each time the same stretch fails again.
    skip = progressed ? 1 : skip * 2;
    if (skip > (std::int64_t{1} << 40) || after > INT64_MAX - skip) break;
    after = after == INT64_MIN ? 0 : after + skip;
  }
  if (ins) sqlite3_finalize(ins);
  return copied;
}

}  // namespace

std::string Workspace::RepairDatabase(const std::string& path) {
  if (!Exists(path)) throw DaoError(kFileNotFound, "Could not find file '" + path + "'.");
  for (auto* db : open_)
    if (db->Name() == path) throw DaoError(kCannotOpenFile, "The file '" + path + "' is open; close it before repair.");

  // 1. The copy of the original, taken before anything changes.
  std::string backup = path + ".bak";
  for (int n = 1; Exists(backup); ++n) backup = path + ".bak" + std::to_string(n);
  CopyFile(path, backup);
  if (Exists(path + "-wal")) CopyFile(path + "-wal", backup + "-wal");

  // 2. Salvage from a scratch copy, so that the original and its copy are never written to.
  std::string scratch = path + ".repair-source";
  std::string fresh = path + ".repair-new";
  RemoveWithSidecars(scratch);
  RemoveWithSidecars(fresh);
  try {
    CopyFile(path, scratch);
    if (Exists(path + "-wal")) CopyFile(path + "-wal", scratch + "-wal");
    Handle dst;
    if (sqlite3_open_v2(fresh.c_str(), &dst.h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
      throw DaoError(kCannotOpenFile, "Cannot create '" + fresh + "'.");
    dst.Exec("PRAGMA journal_mode=DELETE");
    // The damaged copy is read through a connection of its own, so that its read errors never
    // touch the transaction that builds the new file.
    Handle src;
    if (sqlite3_open_v2(scratch.c_str(), &src.h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      throw DaoError(kDamagedDatabase, "its copy cannot be opened");
    std::vector<SchemaItem> items;
    {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(src.h, "SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid",
                             -1, &st, nullptr) != SQLITE_OK)
        throw DaoError(kDamagedDatabase, std::string("its table list cannot be read (") + sqlite3_errmsg(src.h) + ")");
      int rc;
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        auto col = [&](int i) {
          auto t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
          return std::string(t ? t : "");
        };
        items.push_back({col(0), col(1), col(2)});
      }
      sqlite3_finalize(st);
      if (rc != SQLITE_DONE)
        throw DaoError(kDamagedDatabase, std::string("its table list cannot be read (") + sqlite3_errmsg(src.h) + ")");
    }
    bool any = false;
    dst.Exec("BEGIN");
    for (auto& it : items)
      if (it.type == "table" && it.name.rfind("sqlite_", 0) != 0) {
        dst.Exec(it.sql);
        any = true;
      }
    if (!any) throw DaoError(kDamagedDatabase, "it holds no table");
    for (auto& it : items)
      if (it.type == "table" && it.name.rfind("sqlite_", 0) != 0) CopyRows(src, dst, it.name);
    for (auto& it : items)
      if (it.type == "index") dst.Exec(it.sql);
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
    {
      int fd = ::open(fresh.c_str(), O_RDONLY);
      if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
      }
    }
    // 3. The old write-ahead log belongs to the old file: it goes first, then the new file
    // takes the original's name in one step.
    ::unlink((path + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
    if (::rename(fresh.c_str(), path.c_str()) != 0)
      throw DaoError(kCannotOpenFile, "Cannot replace '" + path + "': " + std::strerror(errno));
    SyncFolderOf(path);
  } catch (const DaoError& e) {
    RemoveWithSidecars(scratch);
    RemoveWithSidecars(fresh);
    throw DaoError(kDamagedDatabase, "The database '" + path + "' cannot be repaired: " + e.what() +
                                         ". It is left as it was; a copy is kept as '" + backup + "'.");
  }
  RemoveWithSidecars(scratch);
  return backup;
}

}  // namespace localdb
