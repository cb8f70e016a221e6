// The repair of small damaged files whose schema names one b-tree root for many tables (800 tables naming
// one unreadable root; 300 and 1,000 tables naming the root of a table of 1,200 and 10,000 rows), and of a
// task table of 10,000 rows of 43 columns whose root page is zeroed (every row read from the leaves the
// tree no longer reaches); of leaves no tree reaches whose every cell pointer names one row with a long
// chain of overflow pages (files of about 240 KB and 1.1 MB); and of a file whose engine records name 200
// indexes for each of 60 tables. The aim: each within a second, and no rebuilt file more than twice the
// damaged one (the room a repair gives the indexes it makes again). Counters: the repair's work and allowance (in the reader's steps), pages read, rows kept,
// indexes left out, rebuilt bytes / damaged.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "DamagedFile.h"
#include "localdb/localdb.h"

namespace fs = std::filesystem;

namespace {

fs::path Folder() {
  static const fs::path p = fs::temp_directory_path() / ("bench-repair-" + std::to_string(::getpid()));
  return p;
}

void Run(const std::string& path, const std::string& sql) {
  sqlite3* h = nullptr;
  char* err = nullptr;
  if (sqlite3_open(path.c_str(), &h) != SQLITE_OK || sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    const std::string m = err ? err : "cannot open";
    sqlite3_free(err);
    sqlite3_close(h);
    throw std::runtime_error(m);
  }
  sqlite3_close(h);
}

void ZeroPage(const std::string& path, long page) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp((page - 1) * 4096);
  const std::string zeros(4096, '\0');
  f.write(zeros.data(), 4096);
}

// A table of `rows` rows and `columns` columns (a Long key, then texts and Longs), made by the engine.
std::string MakeTable(const std::string& name, int rows, int columns) {
  const std::string path = (Folder() / (name + ".db")).string();
  fs::remove(path);
  auto db = localdb::Workspace0().CreateDatabase(path, "");
  localdb::TableDef t;
  t.name = "T";
  for (int i = 0; i < columns; ++i)
    t.CreateField("c" + std::to_string(i), i % 3 == 1 ? localdb::FieldType::Text : localdb::FieldType::Long, 20);
  t.CreateIndex("Id_X", "c0").unique = true;
  db->AppendTableDef(t);
  auto rs = db->OpenRecordset("T");
  localdb::Workspace0().BeginTrans();
  for (int r = 1; r <= rows; ++r) {
    rs->AddNew();
    for (int i = 0; i < columns; ++i)
      rs->Set("c" + std::to_string(i), i % 3 == 1 ? localdb::Value("text " + std::to_string(r)) : localdb::Value(i ? i : r));
    rs->Update();
  }
  localdb::Workspace0().CommitTrans();
  rs.reset();
  db->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
  return path;
}

// `tables` - 1 more schema rows naming the root of T.
std::string NameOneRoot(const std::string& name, int tables, int rows, bool zeroTheRoot) {
  const std::string path = MakeTable(name, rows, 2);
  const long root = localdb::damage::DamagedFile::Listed(path, "T", "rootpage");
  std::string sql = "PRAGMA writable_schema=ON; BEGIN;";
  for (int t = 2; t <= tables; ++t) {
    const std::string n = "T" + std::to_string(t);
    sql += "INSERT INTO sqlite_master VALUES ('table', '" + n + "', '" + n + "', " + std::to_string(root) +
           ", 'CREATE TABLE \"" + n + "\" (\"c0\" JET_LONG INTEGER, \"c1\" JET_TEXT VARCHAR(20))');";
  }
  Run(path, sql + "COMMIT; PRAGMA journal_mode=DELETE;");
  if (zeroTheRoot) ZeroPage(path, root);
  return path;
}

std::string RootZeroed() {
  const std::string path = MakeTable("root-zeroed", 10000, 43);
  Run(path, "PRAGMA journal_mode=DELETE;");
  ZeroPage(path, localdb::damage::DamagedFile::Listed(path, "T", "rootpage"));
  return path;
}

// Tables' leaf and interior pages, in the order of their trees.
std::vector<long> PagesOf(const std::string& path, const std::string& table, const std::string& kind) {
  std::vector<long> out;
  for (auto& p : localdb::damage::DamagedFile::PagesOf(path, table, kind)) out.push_back(p.number);
  return out;
}

// A table of one row of `blob` bytes and 2,000 short rows, its root zeroed, and every cell pointer of every
// leaf naming a copy of the long row's cell (its first part, and the number of its first overflow page).
std::string OverflowPointers(const std::string& name, std::size_t blob) {
  const std::string path = (Folder() / (name + ".db")).string();
  fs::remove(path);
  {
    auto db = localdb::Workspace0().CreateDatabase(path, "");
    localdb::TableDef t;
    t.name = "T";
    t.CreateField("Id", localdb::FieldType::Long);
    t.CreateField("Blob", localdb::FieldType::LongBinary);
    t.CreateIndex("Id_X", "Id").unique = true;
    db->AppendTableDef(t);
    auto rs = db->OpenRecordset("T");
    localdb::Workspace0().BeginTrans();
    for (int id = 1; id <= 2001; ++id) {
      rs->AddNew();
      rs->Set("Id", id);
      rs->Set("Blob", localdb::Bytes(id == 1 ? blob : 20, 7));
      rs->Update();
    }
    localdb::Workspace0().CommitTrans();
    rs.reset();
    db->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  Run(path, "PRAGMA journal_mode=DELETE;");
  const auto leaves = PagesOf(path, "T", "leaf");
  ZeroPage(path, PagesOf(path, "T", "internal").at(0));
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  auto read = [&](long page) {
    std::string bytes(4096, '\0');
    f.seekg((page - 1) * 4096);
    f.read(bytes.data(), 4096);
    return bytes;
  };
  auto u16 = [](const std::string& p, std::size_t at) {
    return static_cast<std::size_t>(static_cast<std::uint8_t>(p[at]) << 8 | static_cast<std::uint8_t>(p[at + 1]));
  };
  // The long row is the first: its cell stands at the end of the first leaf.
  const std::string first = read(leaves.front());
  const std::size_t cell = u16(first, 8), room = (cell - 8) / 2;
  for (const long leaf : leaves) {
    std::string page = read(leaf);
    page.replace(cell, 4096 - cell, first, cell, 4096 - cell);
    auto put16 = [&](std::size_t at, std::size_t v) {
      page[at] = static_cast<char>(v >> 8);
      page[at + 1] = static_cast<char>(v & 0xff);
    };
    put16(3, room);
    for (std::size_t k = 0; k < room; ++k) put16(8 + 2 * k, cell);
    f.seekp((leaf - 1) * 4096);
    f.write(page.data(), 4096);
  }
  return path;
}

// 60 tables of 5 rows, and the engine's records naming 200 indexes for each of them.
std::string ManyIndexes() {
  const std::string path = (Folder() / "many-indexes.db").string();
  fs::remove(path);
  {
    auto db = localdb::Workspace0().CreateDatabase(path, "");
    for (int n = 1; n <= 60; ++n) {
      localdb::TableDef t;
      t.name = "T" + std::to_string(n);
      t.CreateField("Id", localdb::FieldType::Long);
      t.CreateField("Name", localdb::FieldType::Text, 20);
      db->AppendTableDef(t);
      auto rs = db->OpenRecordset(t.name);
      for (int id = 1; id <= 5; ++id) {
        rs->AddNew();
        rs->Set("Id", id);
        rs->Set("Name", "row");
        rs->Update();
      }
    }
    db->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  std::string sql = "BEGIN;";
  for (int n = 1; n <= 60; ++n)
    for (int k = 0; k < 200; ++k)
      sql += "INSERT INTO localdb_index VALUES ('T" + std::to_string(n) + "', 'X" + std::to_string(k) + "', 'Id', 0, 0, " +
             std::to_string(k % 2) + ");";
  Run(path, sql + "COMMIT; PRAGMA journal_mode=DELETE;");
  return path;
}

// T's definition holds a constraint of `lists` key lists, each begun inside the one before (some 14
// bytes a list): the statement is read in proportion to its length.
std::string NestedKeyLists(int lists) {
  const std::string path = MakeTable("nested-key-lists", 20, 2);
  std::string sql = "CREATE TABLE \"T\" (\"c0\" JET_LONG INTEGER, \"c1\" JET_TEXT VARCHAR(20), CHECK (";
  for (int k = 0; k < lists; ++k) sql += "PRIMARY KEY (";
  sql += std::string(static_cast<std::size_t>(lists), ')') + "))";
  Run(path, "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = '" + sql +
                "' WHERE name = 'T'; PRAGMA journal_mode=DELETE;");
  return path;
}

void BM_Repair(benchmark::State& state, std::string (*make)()) {
  std::string damaged, path;
  try {
    fs::create_directories(Folder());
    damaged = make();
    path = damaged + ".work";
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  localdb::RepairCounts counts;
  for (auto _ : state) {
    state.PauseTiming();
    for (auto& e : fs::directory_iterator(Folder()))
      if (e.path().string().rfind(path, 0) == 0) fs::remove(e.path());
    fs::copy_file(damaged, path);
    state.ResumeTiming();
    localdb::Workspace0().RepairDatabase(path, {}, &counts);
  }
  state.counters["work"] = static_cast<double>(counts.work);
  state.counters["allowance"] = static_cast<double>(counts.allowance);
  state.counters["kept"] = static_cast<double>(counts.Kept());
  state.counters["pages_read"] = static_cast<double>(counts.pagesRead);
  state.counters["indexes_left_out"] = static_cast<double>(counts.indexesLeftOut);
  state.counters["damaged_bytes"] = static_cast<double>(fs::file_size(damaged));
  state.counters["rebuilt_per_damaged"] =
      static_cast<double>(fs::file_size(path)) / static_cast<double>(fs::file_size(damaged));
}

BENCHMARK_CAPTURE(BM_Repair, 800_tables_one_unreadable_root, +[] { return NameOneRoot("unreadable", 800, 20, true); })
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Repair, 300_tables_one_root_of_1200_rows, +[] { return NameOneRoot("rows1200", 300, 1200, false); })
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Repair, 1000_tables_one_root_of_10000_rows,
                  +[] { return NameOneRoot("rows10000", 1000, 10000, false); })
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Repair, 10000_tasks_root_zeroed, RootZeroed)->Unit(benchmark::kMillisecond);
// A record of 489 bytes and whole pages' shares (the Id's and the blob's header take 7) keeps only its
// least part in its cell, which then stands far into its page: some 1,800 pointers fit before it.
BENCHMARK_CAPTURE(BM_Repair, overflow_pointers_190k, +[] { return OverflowPointers("overflow-190k", 482 + 36 * 4092); })
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Repair, overflow_pointers_1m, +[] { return OverflowPointers("overflow-1m", 482 + 244 * 4092); })
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Repair, 60_tables_200_recorded_indexes_each, ManyIndexes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Repair, 20000_tables_one_root, +[] { return NameOneRoot("tables20000", 20000, 20, false); })
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Repair, definition_of_40000_nested_key_lists, +[] { return NestedKeyLists(40000); })
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(Folder(), ec);
  return 0;
}
