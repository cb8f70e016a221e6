// Loading 10,000 stored tasks with their next runs, and a table cursor moving through them row by row,
// each against a plain SQLite read of the same rows; the two ratios are printed at the end (medians of
// 7 interleaved runs; the aims are at most 1.3 for the load and 1.5 for the cursor).
#include "SchedulerTables.h"
#include "TestServices.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/clsSchedules.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <unistd.h>

using namespace taskhost::engine;

namespace {

constexpr int kTasks = 10000;

const std::filesystem::path& folder() {
    static const std::filesystem::path p = std::filesystem::temp_directory_path() /
                                           ("bench-schedules-" + std::to_string(::getpid()));
    return p;
}

std::string dbPath() { return (folder() / "sched.db").string(); }

// Tasks of every kind of time table, stored as the program stores them, half of them with a next run
// that has gone stale, so the load computes and repairs next runs as at a real start.
void populate() {
    std::filesystem::create_directories(folder());
    const std::string script = (folder() / "job.sh").string();
    std::FILE* f = std::fopen(script.c_str(), "w");
    if (f) std::fclose(f);
    auto db = fakes::createSchedulerDatabase(dbPath());
    auto rs = db->OpenRecordset("Schedules");
    localdb::Workspace0().BeginTrans();
    for (int i = 1; i <= kTasks; ++i) {
        rs->AddNew();
        rs->Set("TaskType", int16_t{16});
        rs->Set("Id", static_cast<int64_t>(i));
        rs->Set("Status", int16_t{1});
        rs->Set("Name", script);
        rs->Set("Desc", "task " + std::to_string(i));
        rs->Set("ExecOn", int16_t{5});
        const int kind = i % 5;
        rs->Set("Typ", int16_t(kind == 0 ? 7 : 8));
        rs->Set("RegDate", makeSerial(2025, 1, 1));
        rs->Set("RunAt", int16_t{2});
        rs->Set("RunAtTime", makeSerial(2025, 6, 1, i % 24, i % 60));
        rs->Set("LastRunTime", i % 2 ? makeSerial(2026, 12, 1, 9, 0) : 0.0);
        rs->Set("NextExecTime", i % 2 ? makeSerial(2026, 12, 2, 9, 0) : makeSerial(2026, 12, 20, 9, 0));
        if (kind != 0) {
            const int16_t unit = kind == 1 ? 0 : kind == 2 ? 1 : kind == 3 ? 2 : 9;
            rs->Set("RecurFreqTyp", unit);
            rs->Set("FreqCyc", int16_t(1 + i % 3));
            rs->Set("RecurWeeklyDayOfWkMask", int64_t{2 | 16 | 64});
            rs->Set("RecurMnthlyTyp", int16_t(i % 2 ? 3 : 4));
            rs->Set("RecurMnthlyDayCardnl", int16_t(1 + i % 31));
            rs->Set("RecurMnthlyDayOrdnl", int16_t(i % 5));
            rs->Set("RecurMnthlyDayOfWk", int16_t(i % 8));
            rs->Set("RecurStartDate", makeSerial(2025, 1 + i % 12, 1));
            rs->Set("RecurEnd", int16_t{0});
        }
        rs->Set("DbUsrId", "");
        rs->Set("DbUsrPw", "");
        rs->Set("CatLogUsrCls", "");
        rs->Set("CatLogUsrPw", "");
        rs->Update();
    }
    localdb::Workspace0().CommitTrans();
}

void BM_LoadSchedules(benchmark::State& state) {
    FixedClock at(makeSerial(2026, 12, 14, 10, 30));
    fakes::TestServices svc;
    auto db = localdb::Workspace0().OpenDatabase(dbPath());
    for (auto _ : state) {
        Engine engine(svc);
        engine.SchedDb = db.get();
        engine.Schedules().LoadFromDb();
        if (engine.Schedules().Count() != kTasks) state.SkipWithError("not every task was loaded");
        benchmark::DoNotOptimize(engine.Schedules().GetCollection().back()->NextExecTime());
    }
}

void BM_PlainSqliteRead(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(dbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM \"Schedules\" ORDER BY \"Id\"", -1, &st, nullptr);
        int rows = 0;
        double sum = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++rows;
            const int n = sqlite3_column_count(st);
            for (int c = 0; c < n; ++c) {
                if (sqlite3_column_type(st, c) == SQLITE_TEXT)
                    benchmark::DoNotOptimize(sqlite3_column_text(st, c));
                else
                    sum += sqlite3_column_double(st, c);
            }
        }
        sqlite3_finalize(st);
        if (rows != kTasks) state.SkipWithError("rows missing");
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_close(db);
}

// A table cursor moving row by row in index order and reading 9 columns by name.
void BM_CursorRead(benchmark::State& state) {
    auto db = localdb::Workspace0().OpenDatabase(dbPath());
    for (auto _ : state) {
        auto rs = db->OpenRecordset("Schedules");
        rs->SetIndex("Id_X");
        int rows = 0;
        for (moveFirst(*rs); !rs->EOF_(); rs->MoveNext()) {
            ++rows;
            for (const char* c : {"TaskType", "Id", "Status", "Name", "Desc", "ExecOn", "Typ", "RunAtTime", "NextExecTime"})
                benchmark::DoNotOptimize(rs->Get(c));
        }
        if (rows != kTasks) state.SkipWithError("rows missing");
    }
}

BENCHMARK(BM_CursorRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSchedules)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSqliteRead)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv) {
    return RunWithRatios(argc, argv, populate, folder(),
                         {{"BM_LoadSchedules", "BM_PlainSqliteRead", "load with next runs / plain SQLite read (aim: at most 1.3)"},
                          {"BM_CursorRead", "BM_PlainSqliteRead", "cursor row by row / plain SQLite read (aim: at most 1.5)"}},
                         7);
}
