// Putting every task of the task list on hold and taking them off again as a user does it: the window
// shown (offscreen), Ctrl+A over the task grid, Put On Hold, then Take Off Hold, for 400 and for 5,000
// program tasks. Each run checks the file afterwards: every task's stored status must be the one asked
// for. Printed at the end: the time per task at 5,000 over the time per task at 400 for each command (the
// aim: about 1, a change of many tasks linear in the tasks changed); and Put On Hold of 400 tasks beside its
// plain reference measured in the same run, the same rows given the same status by SQLite alone in one
// transaction and one refresh of the list with its paint (what the command cannot do without).
#include <QApplication>
#include <QTableView>
#include <sqlite3.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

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

// This thread's processor time in seconds: the window paints on it, and a machine others load adds nothing.
double Now() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One side of a round over n freshly stored tasks, every row selected: the command with the paint it
// leaves, or the plain reference. Answers its time, or a negative number when the file does not hold what
// the command was to store.
double HoldOnce(int n, bool command) {
  installation->Store(n);
  SelectEveryTask();
  if (command) {
    const double start = Now();
    window->Logic().HoldItems(true);
    QApplication::processEvents();
    const double took = Now() - start;
    return Installation::Stored(engine::kStatusHold) == n ? took : -1;
  }
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_open_v2(modDb::SchedDbPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, "UPDATE Schedules SET Status = ? WHERE Id = ?", -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return -1;
  }
  std::vector<std::int32_t> ids;
  for (const auto& task : engine::TheEngine().Schedules()) ids.push_back(task->Id());
  const double start = Now();
  bool stored = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  for (std::int32_t id : ids) {
    sqlite3_bind_int(st, 1, engine::kStatusHold);
    sqlite3_bind_int(st, 2, id);
    stored = stored && sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
  }
  stored = stored && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  window->Logic().RefreshGrid(ui::kTaskGrid);
  QApplication::processEvents();
  const double took = Now() - start;
  sqlite3_finalize(st);
  sqlite3_close(db);
  return stored && Installation::Stored(engine::kStatusHold) == n ? took : -1;
}

// Put On Hold of 400 tasks over its plain reference: the sides take turns (the order turned every other
// round); printed, the median of the rounds' ratios and each side's median time.
void HoldBesideItsReference() {
  constexpr int kTasks = 400;
  const char* r = std::getenv("BENCH_HOLD_ROUNDS");
  const int rounds = r && std::atoi(r) > 0 ? std::atoi(r) : 15;
  HoldOnce(kTasks, true);  // warm
  HoldOnce(kTasks, false);
  std::vector<double> ratios, command, plain;
  for (int round = 0; round < rounds; ++round) {
    double took[2];
    for (int k = 0; k < 2; ++k) {
      const bool side = (round % 2 == 0) == (k == 0);
      took[side ? 0 : 1] = HoldOnce(kTasks, side);
    }
    if (took[0] < 0 || took[1] < 0) {
      std::printf("Put On Hold of 400 tasks: a side did not store every task's hold; no figure\n");
      return;
    }
    command.push_back(took[0]);
    plain.push_back(took[1]);
    ratios.push_back(took[0] / took[1]);
  }
  std::printf("Put On Hold of 400 tasks through the window / the same rows stored by SQLite alone and one refresh "
              "of the list = %.2f (%.2f ms / %.2f ms processor time, medians of %d rounds)\n",
              Median(ratios), Median(command) * 1e3, Median(plain) * 1e3, rounds);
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
    }, {"BM_HoldEverySelectedTask", "BM_ReleaseEverySelectedTask"}, HoldBesideItsReference);
  }
};

}  // namespace

int main(int argc, char** argv) {
  return windowbench::Main(argc, argv, "TaskHold", []() -> ::testing::Test* { return new HoldBench; });
}
