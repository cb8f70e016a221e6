// A client of the scheduler in a process of its own, as a report writer or a macro is one: it creates the
// scheduler's classes by name (the bus starts taskhost when it does not run) and drives them late-bound.
//   automation_client edit ID TEXT          opens task ID for editing, changes its description, says
//                                          "editing PID" and waits to be killed
//   automation_client save ID TEXT          as edit, then changes its run minute, says "saving PID" and saves
//   automation_client change ID COUNT TAG   COUNT times: edit task ID, set its description to TAG and the
//                                          round, its run minute to the round, save; then adds a task
//                                          named FILE (argument 5), on hold, and says "done"
// An automation error ends it with exit code 1 and "error NUMBER SOURCE: DESCRIPTION" on standard error.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "automation/creation.h"
#include "automation/dispatch.h"

using automation::ObjectRef;
using automation::Variant;

namespace {

ObjectRef Task(const ObjectRef& app, const std::string& id) {
  return app->Get("Schedules").ToObject()->Get("Item", {Variant(id)}).ToObject();
}

void Say(const std::string& what) {
  std::printf("%s %d\n", what.c_str(), static_cast<int>(::getpid()));
  std::fflush(stdout);
}

int Usage() {
  std::fprintf(stderr, "usage: automation_client edit|save ID TEXT | change ID COUNT TAG FILE\n");
  return 2;
}

int Run(int argc, char** argv) {
  const std::string mode = argv[1];
  ObjectRef app = automation::CreateObject("TalvexBatcher.Application");
  if ((mode == "edit" || mode == "save") && argc == 4) {
    ObjectRef task = Task(app, argv[2]);
    task->Call("Edit");
    task->Let("ScheduleDescription", std::string(argv[3]));
    if (mode == "edit") {
      Say("editing");
      for (;;) ::pause();
    }
    task->Let("RunAtMin", int16_t{45});
    Say("saving");
    task->Call("Save");
    Say("saved");
    return 0;
  }
  if (mode == "change" && argc == 6) {
    const int count = std::atoi(argv[3]);
    for (int round = 0; round < count; ++round) {
      ObjectRef task = Task(app, argv[2]);
      task->Call("Edit");
      task->Let("ScheduleDescription", std::string(argv[4]) + std::to_string(round));
      task->Let("RunAtMin", static_cast<int16_t>(round));
      task->Call("Save");
    }
    ObjectRef added = automation::CreateObject("TalvexBatcher.Schedule");
    added->Let("ScheduleName", std::string(argv[5]));
    added->Let("ScheduleType", int16_t{1});
    added->Let("ScheduleDescription", std::string(argv[4]) + " added");
    added->Let("Hold", true);  // it stays as added, and keeps no scheduler up
    added->Call("Save");
    Say("done");
    return 0;
  }
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  try {
    return Run(argc, argv);
  } catch (const automation::AutomationError& e) {
    std::fprintf(stderr, "error %d %s: %s\n", e.number(), e.source().c_str(), e.description().c_str());
    return 1;
  }
}
