// A helper of the tests: adds one task to the scheduler's local database of the configured installation
// through the schedule engine, as the task editor would, and prints its Id. The database is created when
// it is not there yet.
//   add_task FILE SECONDS [daily]   the task runs FILE once (or every day) SECONDS from now
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/Clock.h"
#include "engine/FoundationServices.h"
#include "engine/clsSchedule.h"
#include "engine/clsSchedules.h"
#include "foundation/modDb.h"
#include "foundation/modMain.h"

using namespace taskhost;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: add_task FILE SECONDS [daily]\n");
    return 2;
  }
  try {
    engine::InstallEngine();
    if (!modDb::OpenDb()) return 1;
    modMain::InitRunState();
    modDb::LoadDb();
    auto& e = engine::TheEngine();
    auto task = e.Schedules().Create();
    task->setName(argv[1]);
    const engine::DaySerial at =
        engine::secondsToSerial(engine::serialToSeconds(engine::Clock::now()) + std::atoi(argv[2]));
    if (argc > 3 && std::string(argv[3]) == "daily") {
      task->setTyp(engine::kTypRecurring);
      task->setRecurFreqTyp(engine::kUnitDay);
      task->setRecurStartDate(static_cast<double>(engine::dayNumber(at)));
    }
    task->setRunAtTime(at);
    if (!task->Add()) return 1;
    std::printf("%d\n", task->Id());
    modDb::CloseDb();
    return 0;
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "add_task: %s\n", ex.what());
    return 1;
  }
}
