// Deleting every task of the task list as a user does it: the window shown (offscreen), Ctrl+A over the
// task grid, Delete, Yes to the one question, for 400 and for 5,000 tasks. The tasks are program tasks,
// every fifth with a stored batch description of two segments and every tenth with a completed job, so
// that what goes with a task goes too. The boxes are answered at once; the message pump is the window's
// own (Qt's pending events). Printed at the end: the time per task at 5,000 over the time per task at 400
// (the aim: about 1, a deletion's cost linear in the tasks deleted).
#include <QApplication>
#include <QTableView>

#include <memory>

#include "StoredTasks.h"
#include "WindowBench.h"
#include "dialogs/qt_host.h"
#include "engine/Clock.h"
#include "engine/FoundationServices.h"
#include "engine/clsCmpltdJobs.h"
#include "engine/clsSchedules.h"
#include "foundation/Options.h"
#include "foundation/modDb.h"
#include "ui/fmTsksTopWindow.h"

namespace {

using namespace taskhost;

// The program's dialog host, its boxes answered with OK as the user answers the question.
class AnsweringHost : public dialogs::QtDialogsHost {
 public:
  dialogs::Answer MsgBox(const std::string&, std::int32_t, const std::string&) override { return dialogs::kOk; }
};

// The tasks 1 to n stored as the program stores them, the descriptions and jobs of some with them, and
// the lists loaded and shown afresh.
class Installation : public windowbench::Installation {
 public:
  void Store(int n) {
    const engine::DaySerial at = engine::addDays(engine::Clock::now(), 2);
    auto rs = modDb::SchedDb->OpenRecordset("Schedules");
    StoreTasks(*rs, n, Program(), "nightly copy ",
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
      AddJob(Program(), "nightly copy " + std::to_string(i), 5, at - 3, false, " ", i);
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

class DeletionBench : public ::testing::Test {
 public:
  void TestBody() override {
    Installation inst;
    installation = &inst;
    AnsweringHost host;
    windowbench::RunOverWindow(inst, host, window, [] {
      benchmark::RegisterBenchmark("BM_DeleteEverySelectedTask", BM_DeleteEverySelectedTask)
          ->Arg(400)
          ->Arg(5000)
          ->Iterations(1)
          ->Repetitions(windowbench::Repetitions("BENCH_DELETION_REPETITIONS"))
          ->Unit(benchmark::kMillisecond);
    }, {"BM_DeleteEverySelectedTask"});
  }
};

}  // namespace

int main(int argc, char** argv) {
  return windowbench::Main(argc, argv, "TaskDeletion", []() -> ::testing::Test* { return new DeletionBench; });
}
