// The repair of small damaged files whose schema names one b-tree root for many tables (800 tables naming
// one unreadable root; 300 and 1,000 tables naming the root of a table of 1,200 and 10,000 rows), and of a
// task table of 10,000 rows of 43 columns whose root page is zeroed (every row read from the leaves the
// tree no longer reaches). The aim: each within a second, and no rebuilt file larger than the damaged one.
// Counters: the repair's work and allowance (in the reader's steps), rows kept, rebuilt bytes / damaged.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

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

long RootOf(const std::string& path, const std::string& table) {
  sqlite3* h = nullptr;
  sqlite3_open(path.c_str(), &h);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(h, "SELECT rootpage FROM sqlite_master WHERE name = ?1", -1, &st, nullptr);
  sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  const long root = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : 0;
  sqlite3_finalize(st);
  sqlite3_close(h);
  return root;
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
  const long root = RootOf(path, "T");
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
  ZeroPage(path, RootOf(path, "T"));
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

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(Folder(), ec);
  return 0;
}
