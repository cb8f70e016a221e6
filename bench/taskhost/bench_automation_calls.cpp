// A client's late-bound calls on the scheduler's classes from another process (taskhost started by a
// session bus of the benchmark's own), beside the same calls on the classes inside the calling process:
// reading the number of tasks, and a task's whole change (edit, one property, save into the database).
// The ratio of a read over the bus to the read in the process is printed at the end.
#include "RatioReporter.h"

#include "batcher/Batcher.h"
#include "engine/FoundationServices.h"

#include "../../platform/automation/tests/private_bus.h"
#include "../../tests/taskhost/InstallationFolders.h"

#include <automation/creation.h>
#include <automation/dispatch.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using automation::ObjectRef;
using automation::Variant;

namespace {

const fs::path& Folder() {
    static const fs::path p = fs::temp_directory_path() / ("bench-automation-" + std::to_string(::getpid()));
    return p;
}

// An installation of its own below the folder, with a file for its tasks to name.
void Install(const fs::path& root) {
    if (const std::string failed = installation::Lay(root); !failed.empty()) {
        std::fprintf(stderr, "%s\n", failed.c_str());
        std::exit(1);
    }
    std::ofstream(root / "work" / "notes.txt") << "x";
}

automation::testing::PrivateBus privateBus;
ObjectRef remoteApp, localApp;

// A stored daily task to change, made through the classes that CreateObject reaches at the time (by class
// identifier: the classes inside this process are not registered in the second installation). It is held:
// a daily task's first run is due at once, and a task whose time comes while it is open for editing is run
// as stored and its edit given up, which would end the rounds of changes.
void AddTask(const fs::path& work) {
    ObjectRef task = automation::CreateObject("{8D34B1C1-E616-11D3-A2CC-00902785B7B3}");
    task->Let("ScheduleName", (work / "notes.txt").string());
    task->Let("ScheduleType", int16_t{1});
    task->Let("Hold", true);
    task->Call("Save");
}

void Prepare() {
    // The scheduler the bus starts serves the first installation ...
    Install(Folder() / "remote");
    if (const std::string failed = privateBus.Start(Folder() / "remote"); !failed.empty()) {
        std::fprintf(stderr, "%s\n", failed.c_str());
        std::exit(1);
    }
    if (std::system(("'" + std::string(TASKHOST_PROGRAM) + "' /regserver").c_str()) != 0) std::exit(1);
    // Until the classes are installed in this process, creation goes through the registration to the bus.
    remoteApp = automation::CreateObject("TalvexBatcher.Application");
    AddTask(Folder() / "remote" / "work");
    // ... and the classes inside this process a second one, so that the two never share a database.
    Install(Folder() / "local");
    taskhost::engine::InstallEngine();
    taskhost::batcher::InstallInProcess();
    taskhost::batcher::StartedByObjectSystem = true;
    localApp = automation::CreateObject("{8D34B1AD-E616-11D3-A2CC-00902785B7B3}");
    AddTask(Folder() / "local" / "work");
}

void ReadCount(benchmark::State& state, const ObjectRef& app) {
    ObjectRef schedules = app->Get("Schedules").ToObject();
    for (auto _ : state) benchmark::DoNotOptimize(schedules->Get("Count"));
}

void ChangeTask(benchmark::State& state, const ObjectRef& app) {
    ObjectRef task = app->Get("Schedules").ToObject()->Get("Item", {Variant("1")}).ToObject();
    int round = 0;
    for (auto _ : state) {
        task->Call("Edit");
        task->Let("ScheduleDescription", "round " + std::to_string(++round));
        task->Call("Save");
    }
}

void BM_ReadCountOverBus(benchmark::State& state) { ReadCount(state, remoteApp); }
void BM_ReadCountInProcess(benchmark::State& state) { ReadCount(state, localApp); }
void BM_ChangeTaskOverBus(benchmark::State& state) { ChangeTask(state, remoteApp); }
void BM_ChangeTaskInProcess(benchmark::State& state) { ChangeTask(state, localApp); }

BENCHMARK(BM_ReadCountOverBus)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadCountInProcess)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChangeTaskOverBus)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChangeTaskInProcess)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Prepare();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double bus = reporter.of("BM_ReadCountOverBus"), local = reporter.of("BM_ReadCountInProcess");
    if (bus > 0 && local > 0) std::printf("a read over the bus takes %.0f times the read in the process\n", bus / local);
    const double change = reporter.of("BM_ChangeTaskOverBus"), changeLocal = reporter.of("BM_ChangeTaskInProcess");
    if (change > 0 && changeLocal > 0)
        std::printf("a task's change over the bus takes %.2f times the change in the process\n", change / changeLocal);
    // What the scheduler holds goes, so that it ends; then the bus and the folder.
    remoteApp.reset();
    localApp.reset();
    privateBus.Stop();
    std::error_code ec;
    fs::remove_all(Folder(), ec);
    return 0;
}
