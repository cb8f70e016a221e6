// Walking 10,000 rows of 43 columns (the size of the scheduler's task table) and reading every
// column: move by move, and in one walk.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "localdb/localdb.h"

namespace {

// Builds the benchmark's database file on construction and deletes it on destruction; the process
// id in the path keeps concurrent runs apart.
struct Table {
  std::string path;
  std::unique_ptr<localdb::Database> db;
  Table() {
    path = (std::filesystem::temp_directory_path() / ("bench-rs-" + std::to_string(::getpid()) + ".db")).string();
    std::filesystem::remove(path);
    db = localdb::Workspace0().CreateDatabase(path, "");
    localdb::TableDef t;
    t.name = "Schedules";
    // Every third column from c0 is Text and the rest are Long: 15 Text (c0, c3, ... c42) and 28
    // Long.
    for (int i = 0; i < 43; ++i)
      t.CreateField("c" + std::to_string(i), i % 3 == 0 ? localdb::FieldType::Text : localdb::FieldType::Long, 64);
    // The index can be unique because c1 alone among the Long columns takes the row number; c2,
    // for one, holds 2 in every row.
    t.CreateIndex("Id_X", "c1").unique = true;
    db->AppendTableDef(t);
    auto rs = db->OpenRecordset("Schedules");
    localdb::Workspace0().BeginTrans();
    for (int r = 0; r < 10000; ++r) {
      rs->AddNew();
      for (int i = 0; i < 43; ++i)
        rs->Set("c" + std::to_string(i), i % 3 == 0 ? localdb::Value("text " + std::to_string(r)) : localdb::Value(i == 1 ? r : i));
      rs->Update();
    }
    localdb::Workspace0().CommitTrans();
  }
  ~Table() {
    // The database is released before its file and the SQLite side files are removed.
    db.reset();
    for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(path + s);
  }
};

Table& Shared() {
  // Built on the first call, which both benchmarks make ahead of their timed loops, and then
  // shared, so filling the table is not measured.
  static Table t;
  return t;
}

std::vector<std::string> Names() {
  std::vector<std::string> n;
  for (int i = 0; i < 43; ++i) n.push_back("c" + std::to_string(i));
  return n;
}

void BM_MoveNextAndGet(benchmark::State& state) {
  auto rs = Shared().db->OpenRecordset("Schedules");
  rs->SetIndex("Id_X");
  // The names are made beforehand to keep string building out of the timing.
  auto names = Names();
  for (auto _ : state) {
    std::int64_t rows = 0;
    for (rs->MoveFirst(); !rs->EOF_(); rs->MoveNext()) {
      for (auto& n : names) benchmark::DoNotOptimize(rs->Get(n));
      ++rows;
    }
    // Assigned, not summed, so it shows one walk's rows.
    state.counters["rows"] = static_cast<double>(rows);
  }
}
BENCHMARK(BM_MoveNextAndGet)->Unit(benchmark::kMillisecond);

void BM_ForEachAndGet(benchmark::State& state) {
  auto rs = Shared().db->OpenRecordset("Schedules");
  rs->SetIndex("Id_X");
  auto names = Names();
  for (auto _ : state) {
    rs->ForEach([&](localdb::Recordset& r) {
      for (auto& n : names) benchmark::DoNotOptimize(r.Get(n));
      return true;
    });
  }
}
BENCHMARK(BM_ForEachAndGet)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
