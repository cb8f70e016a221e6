// Putting every task of the task list on hold and taking them off again as a user does it: the window
// shown (offscreen), Ctrl+A over the task grid, Put On Hold, then Take Off Hold, for 400 and for 5,000
// program tasks. Each run checks the file afterwards: every task's stored status must be the one asked
// for. Printed at the end: the time per task at 5,000 over the time per task at 400 for each command (the
// aim: about 1, a change of many tasks linear in the tasks changed).
#include <QApplication>
#include <QTableView>

#include <memory>

#include "StoredTasks.h"
#include "WindowBench.h"
#include "dialogs/qt_host.h"
#include "engine/Clock.h"
#include "engine/FoundationServices.h"
#include "engine/clsSchedule.h"
#include "engine/clsSchedules.h"
#include "foundation/Notifier.h"
#include "foundation/modDb.h"
#include "ui/fmTsksTopWindow.h"

namespace {

using namespace taskhost;

// The tasks 1 to n stored as the program stores them, and the list loaded and shown afresh.
class Installation : public windowbench::Installation {
 public:
  void Store(int n) {
    modDb::SchedDb->Execute("DELETE FROM Schedules");
    const engine::DaySerial at = engine::addDays(engine::Clock::now(), 2);
    auto rs = modDb::SchedDb->OpenRecordset("Schedules");
    StoreTasks(*rs, n, Program(), "nightly copy ",
               [&](int) { return TaskDates{at - 10, at, 0, at, at - 1}; });
    auto& e = engine::TheEngine();
    e.ReleaseSchedules();
    e.ReleaseCompletedJobs();
    modDb::LoadDb();
  }
  // How many stored tasks have the status.
  static int Stored(std::int16_t status) {
    int n = 0;
    auto rs = modDb::SchedDb->OpenRecordset("Schedules");
    rs->ForEach([&](localdb::Recordset& row) {
      n += row.Field("Status").AsInteger() == status;
      return true;
    });
    return n;
  }
};

ui::fmTsksTopWindow* window = nullptr;
Installation* installation = nullptr;

// Every task selected, as Ctrl+A selects them, in a list shown afresh.
void SelectEveryTask() {
  clsNotifier::Instance().Notify(2, automation::Variant(std::string()));
  window->UpdateGrids();
  window->SetTab(ui::kTaskGrid);
  window->Grid(ui::kTaskGrid)->selectAll();
  QApplication::processEvents();
}

void HoldOrRelease(benchmark::State& state, bool hold) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    installation->Store(n);
    // Taking off hold starts from tasks that are all on hold.
    if (!hold) {
      SelectEveryTask();
      window->Logic().HoldItems(true);
      QApplication::processEvents();
    }
    SelectEveryTask();
    if (static_cast<int>(window->SelectedRows(ui::kTaskGrid).size()) != n) state.SkipWithError("not every row selected");
    state.ResumeTiming();
    window->Logic().HoldItems(hold);
    state.PauseTiming();
    QApplication::processEvents();
    const std::int16_t wanted = hold ? engine::kStatusHold : engine::kStatusActive;
    if (Installation::Stored(wanted) != n) state.SkipWithError("a task's stored status is not the one asked for");
    for (const auto& task : engine::TheEngine().Schedules())
      if (task->Status() != wanted) {
        state.SkipWithError("a task in the list has another status");
        break;
      }
    state.ResumeTiming();
  }
  state.counters["tasks"] = n;
}

void BM_HoldEverySelectedTask(benchmark::State& state) { HoldOrRelease(state, true); }
void BM_ReleaseEverySelectedTask(benchmark::State& state) { HoldOrRelease(state, false); }

class HoldBench : public ::testing::Test {
 public:
  void TestBody() override {
    Installation inst;
    installation = &inst;
    dialogs::QtDialogsHost host;
    windowbench::RunOverWindow(inst, host, window, [] {
      for (auto [name, fn] : {std::pair{"BM_HoldEverySelectedTask", &BM_HoldEverySelectedTask},
                              std::pair{"BM_ReleaseEverySelectedTask", &BM_ReleaseEverySelectedTask}})
        benchmark::RegisterBenchmark(name, fn)
            ->Arg(400)
            ->Arg(5000)
            ->Iterations(1)
            ->Repetitions(windowbench::Repetitions("BENCH_HOLD_REPETITIONS"))
            ->Unit(benchmark::kMillisecond);
    }, {"BM_HoldEverySelectedTask", "BM_ReleaseEverySelectedTask"});
  }
};

}  // namespace

int main(int argc, char** argv) {
  return windowbench::Main(argc, argv, "TaskHold", []() -> ::testing::Test* { return new HoldBench; });
}
