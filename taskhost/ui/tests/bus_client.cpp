// A client of the scheduler in a process of its own, reaching the window's program over the session bus
// as a macro or another program does: it takes one task by its Id and does one thing to it.
//   bus_client describe ID TEXT   sets the description and saves, as a client that did not call Edit
//   bus_client edit ID TEXT       Edit, then sets the description and saves
//   bus_client delete ID          deletes the task
//   bus_client deletejob POSITION deletes the completed job at that position of the list (from 1)
// It says "done", or "error NUMBER: DESCRIPTION" for the error the scheduler answered, on standard output,
// and ends with 0 either way (2 for a wrong use).
#include <cstdint>
#include <cstdio>
#include <string>

#include "automation/creation.h"
#include "automation/dispatch.h"

using automation::ObjectRef;
using automation::Variant;

namespace {

int Usage() {
  std::fprintf(stderr, "usage: bus_client describe|edit ID TEXT | delete ID | deletejob POSITION\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string mode = argv[1], id = argv[2];
  const bool job = mode == "deletejob";
  if ((mode == "describe" || mode == "edit") != (argc == 4) || ((mode == "delete" || job) && argc != 3)) return Usage();
  if (mode != "describe" && mode != "edit" && mode != "delete" && !job) return Usage();
  try {
    ObjectRef app = automation::CreateObject("TalvexBatcher.Application");
    if (job) {
      const auto position = static_cast<std::int16_t>(std::stoi(id));
      app->Get("Completed").ToObject()->Get("Item", {Variant(position)}).ToObject()->Call("Delete");
      std::printf("done\n");
      return 0;
    }
    ObjectRef task = app->Get("Schedules").ToObject()->Get("Item", {Variant(id)}).ToObject();
    if (mode == "delete") {
      task->Call("Delete");
    } else {
      if (mode == "edit") task->Call("Edit");
      task->Let("ScheduleDescription", std::string(argv[3]));
      task->Call("Save");
    }
    std::printf("done\n");
  } catch (const automation::AutomationError& e) {
    std::printf("error %d: %s\n", e.number(), e.description().c_str());
  }
  return 0;
}
