// Loading 10,000 stored tasks with their next runs, and a table cursor moving through them row by row,
// each against a plain SQLite read of the same rows. Beside the benchmarks' own figures, the two ratios
// are measured in pairs (see PairedRatios; 31 rounds, or --rounds=N) and printed at the end; the aims
// are at most 1.3 for the load and 1.5 for the cursor.
#include "SchedulerTables.h"
#include "TestServices.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/clsSchedules.h"

#include "RatioReporter.h"
#include "StoredTasks.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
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
    StoreTasks(*rs, kTasks, script, "task ", [](int i) {
        TaskDates d;
        d.regDate = makeSerial(2025, 1, 1);
        d.runAtTime = makeSerial(2025, 6, 1, i % 24, i % 60);
        d.lastRunTime = i % 2 ? makeSerial(2026, 12, 1, 9, 0) : 0.0;
        d.nextExecTime = i % 2 ? makeSerial(2026, 12, 2, 9, 0) : makeSerial(2026, 12, 20, 9, 0);
        d.recurStartDate = makeSerial(2025, 1 + i % 12, 1);
        return d;
    });
}

// One load of every task into a new engine, which goes again at the end.
void loadOnce(fakes::TestServices& svc, localdb::Database& db) {
    Engine engine(svc);
    engine.SchedDb = &db;
    engine.Schedules().LoadFromDb();
    if (engine.Schedules().Count() != kTasks) throw std::runtime_error("not every task was loaded");
    benchmark::DoNotOptimize(engine.Schedules().GetCollection().back()->NextExecTime());
}

void plainReadOnce(sqlite3* db) {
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
    if (rows != kTasks) throw std::runtime_error("rows missing");
    benchmark::DoNotOptimize(sum);
}

// A table cursor moving row by row in index order and reading 9 columns by name.
void cursorReadOnce(localdb::Database& db) {
    auto rs = db.OpenRecordset("Schedules");
    rs->SetIndex("Id_X");
    int rows = 0;
    for (moveFirst(*rs); !rs->EOF_(); rs->MoveNext()) {
        ++rows;
        for (const char* c : {"TaskType", "Id", "Status", "Name", "Desc", "ExecOn", "Typ", "RunAtTime", "NextExecTime"})
            benchmark::DoNotOptimize(rs->Get(c));
    }
    if (rows != kTasks) throw std::runtime_error("rows missing");
}

// What the workloads run on, opened once.
struct Setting {
    FixedClock at{makeSerial(2026, 12, 14, 10, 30)};
    fakes::TestServices svc;
    std::unique_ptr<localdb::Database> db = localdb::Workspace0().OpenDatabase(dbPath());
    sqlite3* raw = nullptr;
    Setting() { sqlite3_open_v2(dbPath().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr); }
    ~Setting() { sqlite3_close(raw); }
};
Setting* setting = nullptr;

void run(benchmark::State& state, const std::function<void()>& once) {
    try {
        for (auto _ : state) once();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
void BM_LoadSchedules(benchmark::State& state) { run(state, [] { loadOnce(setting->svc, *setting->db); }); }
void BM_PlainSqliteRead(benchmark::State& state) { run(state, [] { plainReadOnce(setting->raw); }); }
void BM_CursorRead(benchmark::State& state) { run(state, [] { cursorReadOnce(*setting->db); }); }

BENCHMARK(BM_CursorRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSchedules)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSqliteRead)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv) {
    setenv("TZ", "America/New_York", 1);
    tzset();
    const int rounds = InitializeWithRounds(argc, argv, 31);
    populate();
    int code = 0;
    {
        Setting s;
        setting = &s;
        benchmark::RunSpecifiedBenchmarks();
        try {
            const Paired p = PairedRatios({[&] { loadOnce(s.svc, *s.db); }, [&] { plainReadOnce(s.raw); },
                                           [&] { cursorReadOnce(*s.db); }},
                                          {{0, 1}, {2, 1}}, rounds);
            std::printf("paired over %d rounds, processor time: load %.1f ms, plain read %.1f ms, cursor %.1f ms\n",
                        rounds, p.seconds[0] * 1e3, p.seconds[1] * 1e3, p.seconds[2] * 1e3);
            std::printf("load with next runs / plain SQLite read (aim: at most 1.3) = %.2f\n", p.ratios[0]);
            std::printf("cursor row by row / plain SQLite read (aim: at most 1.5) = %.2f\n", p.ratios[1]);
        } catch (const std::exception& e) {
            std::printf("the paired runs failed: %s\n", e.what());
            code = 1;
        }
        setting = nullptr;
    }
    std::filesystem::remove_all(folder());
    benchmark::Shutdown();
    return code;
}
