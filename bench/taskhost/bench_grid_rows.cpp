// A grid of 10,000 tasks that holds no data: one page of 20 rows read at the top, from the middle and
// backward from the bottom, beside filling every row, as a grid that held the whole list would at each
// refresh. The ratio printed at the end is the page at the bottom to the page at the top (the aim: about
// 1, reaching the end never walks the list).
#include "SchedulerTables.h"
#include "TestServices.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/clsSchedules.h"
#include "ui/RowSupply.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>

using namespace taskhost;
using namespace taskhost::engine;

namespace {

constexpr int kTasks = 10000;
constexpr std::int16_t kPage = 20;

const std::filesystem::path& folder() {
    static const std::filesystem::path p = std::filesystem::temp_directory_path() /
                                           ("bench-grid-" + std::to_string(::getpid()));
    return p;
}

struct Loaded {
    fakes::TestServices svc;
    std::unique_ptr<localdb::Database> db;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<ui::RowSource> rows;
};
Loaded* loaded = nullptr;

// The tasks as the task editor adds them: each with its file, description and next run.
void populate() {
    std::filesystem::create_directories(folder());
    const std::string script = (folder() / "job.sh").string();
    std::ofstream(script) << "#!/bin/sh\n";
    loaded = new Loaded;
    loaded->svc.opts.StartWithin = 1;
    loaded->db = fakes::createSchedulerDatabase((folder() / "sched.db").string());
    loaded->engine = std::make_unique<Engine>(loaded->svc);
    loaded->engine->SchedDb = loaded->db.get();
    FixedClock at(makeSerial(2026, 12, 14, 10, 30));
    loaded->engine->Schedules().LoadFromDb();  // opens the table the tasks are added to
    localdb::Workspace0().BeginTrans();
    for (int i = 1; i <= kTasks; ++i) {
        auto task = loaded->engine->Schedules().Create();
        task->setName(script);
        task->setDesc("report " + std::to_string(i));
        task->setRunAtTime(makeSerial(2026, 12, 15 + i % 10, i % 24, i % 60));
        if (!task->Add()) std::abort();
    }
    localdb::Workspace0().CommitTrans();
    loaded->rows = ui::GridRows(*loaded->engine, ui::kTaskGrid);
}

void readPage(benchmark::State& state, const std::optional<std::string>& start, bool backward) {
    for (auto _ : state) {
        ui::RowBuffer page(kPage);
        ui::UnboundReadData(*loaded->rows, page, start, backward);
        if (page.RowCount != kPage) state.SkipWithError("a page came back short");
        benchmark::DoNotOptimize(page.Cells.back()[2].data());
    }
}

void BM_PageAtTheTop(benchmark::State& state) { readPage(state, std::nullopt, false); }
void BM_PageFromTheMiddle(benchmark::State& state) { readPage(state, std::to_string(kTasks / 2), false); }
void BM_PageBackFromTheBottom(benchmark::State& state) { readPage(state, std::nullopt, true); }

void BM_EveryRow(benchmark::State& state) {
    for (auto _ : state) {
        ui::RowBuffer all(static_cast<std::int16_t>(kTasks));
        ui::UnboundReadData(*loaded->rows, all, std::nullopt, false);
        if (all.RowCount != kTasks) state.SkipWithError("rows missing");
        benchmark::DoNotOptimize(all.Cells[kTasks - 1][2].data());
    }
}

BENCHMARK(BM_PageAtTheTop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageFromTheMiddle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageBackFromTheBottom)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EveryRow)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv) {
    return RunWithRatio(argc, argv, populate, folder(), "BM_PageBackFromTheBottom", "BM_PageAtTheTop",
                        "page at the bottom / page at the top (aim: about 1)");
}
