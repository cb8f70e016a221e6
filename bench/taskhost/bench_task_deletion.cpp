// Deleting every task of the task list as a user does it: the window shown (offscreen), Ctrl+A over the
// task grid, Delete, Yes to the one question, for 400 and for 5,000 tasks. The tasks are program tasks,
// every fifth with a stored batch description of two segments and every tenth with a completed job, so
// that what goes with a task goes too. The boxes are answered at once; the message pump is the window's
// own (Qt's pending events). Printed at the end: the time per task at 5,000 over the time per task at 400
// (the aim: about 1, a deletion's cost linear in the tasks deleted).
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QTableView>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "RatioReporter.h"
#include "StoredTasks.h"
#include "dialogs/qt_host.h"
#include "engine/Clock.h"
#include "engine/FoundationServices.h"
#include "engine/clsCmpltdJobs.h"
#include "engine/clsSchedules.h"
#include "foundation/Options.h"
#include "foundation/modDb.h"
#include "ui/fmTsksTopWindow.h"
#include "ui_fixture.h"

namespace {

using namespace taskhost;

// The program's dialog host, its boxes answered with OK as the user answers the question.
class AnsweringHost : public dialogs::QtDialogsHost {
 public:
  dialogs::Answer MsgBox(const std::string&, std::int32_t, const std::string&) override { return dialogs::kOk; }
};

// The tasks 1 to n stored as the program stores them, the descriptions and jobs of some with them, and
// the lists loaded and shown afresh.
class Installation : public uifixture::Scheduler {
 public:
  void TestBody() override {}
  void Up() {
    SetUp();
    std::ofstream(work_ / "job.sh") << "#!/bin/sh\n";
  }
  void Down() { TearDown(); }
  void Store(int n) {
    const engine::DaySerial at = engine::addDays(engine::Clock::now(), 2);
    auto rs = modDb::SchedDb->OpenRecordset("Schedules");
    StoreTasks(*rs, n, (work_ / "job.sh").string(), "nightly copy ",
               [&](int) { return TaskDates{at - 10, at, 0, at, at - 1}; });
    auto bdo = modDb::SchedDb->OpenRecordset("SchdlBDO");
    localdb::Workspace0().BeginTrans();
    const localdb::Bytes segment(1024, 'd');
    for (int i = 5; i <= n; i += 5)
      for (std::int16_t s = 1; s <= 2; ++s) {
        bdo->AddNew();
        bdo->Set("Id", static_cast<std::int64_t>(i));
        bdo->Set("SegNum", s);
        bdo->Set("SegSz", std::int16_t{1024});
        bdo->Set("Seg", segment);
        bdo->Update();
      }
    localdb::Workspace0().CommitTrans();
    auto& e = engine::TheEngine();
    e.ReleaseSchedules();
    e.ReleaseCompletedJobs();
    modDb::LoadDb();
    for (int i = 10; i <= n; i += 10)
      AddJob((work_ / "job.sh").string(), "nightly copy " + std::to_string(i), 5, at - 3, false, " ", i);
  }
};

ui::fmTsksTopWindow* window = nullptr;
Installation* installation = nullptr;

void BM_DeleteEverySelectedTask(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto& e = engine::TheEngine();
  for (auto _ : state) {
    state.PauseTiming();
    installation->Store(n);
    window->Logic().RefreshGrid(ui::kCompletedGrid);
    window->SetTab(ui::kTaskGrid);
    window->Logic().RefreshGrid(ui::kTaskGrid);
    window->Grid(ui::kTaskGrid)->selectAll();
    QApplication::processEvents();
    clsOptions::Instance().SetWarnPriorToDelete(-1);
    state.ResumeTiming();
    window->Logic().DeleteItems();
    state.PauseTiming();
    QApplication::processEvents();
    if (e.Schedules().Count() != 0 || e.CompletedJobs().Count() != 0)
      state.SkipWithError("tasks or their jobs were left in the lists");
    for (const char* table : {"Schedules", "SchdlBDO", "Completed"})
      if (modDb::SchedDb->OpenRecordset(table)->RecordCount() != 0) state.SkipWithError("rows were left in the file");
    state.ResumeTiming();
  }
  state.counters["tasks"] = n;
}

int Repetitions() {
  const char* r = std::getenv("BENCH_DELETION_REPETITIONS");  // one for a quick look
  return r && std::atoi(r) > 0 ? std::atoi(r) : 3;
}

class DeletionBench : public ::testing::Test {
 public:
  void TestBody() override {
    uifixture::App();
    Installation inst;
    inst.Up();
    installation = &inst;
    AnsweringHost host;
    dialogs::Install(&host);
    auto shown = uifixture::StartWindow();
    window = shown.get();
    benchmark::RegisterBenchmark("BM_DeleteEverySelectedTask", BM_DeleteEverySelectedTask)
        ->Arg(400)
        ->Arg(5000)
        ->Iterations(1)
        ->Repetitions(Repetitions())
        ->Unit(benchmark::kMillisecond);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double small = reporter.of("BM_DeleteEverySelectedTask/400"),
                 large = reporter.of("BM_DeleteEverySelectedTask/5000");
    if (small > 0 && large > 0)
      std::printf("time per task at 5,000 / time per task at 400 = %.2f (aim: about 1)\n", (large / 5000) / (small / 400));
    shown.reset();
    window = nullptr;
    dialogs::Install(nullptr);
    inst.Down();
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The window is drawn as on a screen, but on none: the figure is the program's, not a display's.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  benchmark::Initialize(&argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::RegisterTest("Bench", "TaskDeletion", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> ::testing::Test* { return new DeletionBench; });
  const int failed = RUN_ALL_TESTS();
  benchmark::Shutdown();
  return failed;
}
