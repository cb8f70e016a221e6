// A client's late-bound calls on the scheduler's classes from another process (taskhost started by a
// session bus of the benchmark's own), beside the same calls on the classes inside the calling process:
// reading the number of tasks, and a task's whole change (edit, one property, save into the database).
// The read over the bus is measured again while a task's program runs in the scheduler, which waits for
// the program and serves its clients at once. The ratio of a read over the bus to the read in the process
// is printed at the end.
#include "RatioReporter.h"

#include "batcher/Batcher.h"
#include "engine/FoundationServices.h"

#include "../../platform/automation/tests/private_bus.h"
#include "../../tests/taskhost/InstallationFolders.h"

#include <automation/creation.h>
#include <automation/dispatch.h>

#include <benchmark/benchmark.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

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

// A held once-only task of the first installation whose program, once it starts, says so with its
// parent's process id (the scheduler's) and sleeps.
fs::path RunningMark() { return Folder() / "remote" / "work" / "running"; }
void AddProgramTask(const fs::path& work) {
    const fs::path program = work / "sleeper.sh";
    std::ofstream(program) << "#!/bin/sh\necho $PPID > '" << RunningMark().string() << "'\nexec sleep 600\n";
    fs::permissions(program, fs::perms::owner_all);
    ObjectRef task = automation::CreateObject("TalvexBatcher.Schedule");
    task->Let("ScheduleName", program.string());
    task->Let("ScheduleDescription", "sleeper");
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
    AddProgramTask(Folder() / "remote" / "work");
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

// The scheduler running the program task, once its hold is lifted (its next cycle starts it); 0 when the
// program did not start within a minute.
pid_t schedulerRunningAProgram = 0;
pid_t StartTheProgram() {
    if (schedulerRunningAProgram) return schedulerRunningAProgram;
    ObjectRef schedules = remoteApp->Get("Schedules").ToObject();
    const int count = schedules->Get("Count").ToInt32();
    for (int i = 1; i <= count; ++i) {
        ObjectRef task = schedules->Get("Item", {Variant(int16_t(i))}).ToObject();
        if (task->Get("ScheduleDescription").ToString() != "sleeper") continue;
        task->Call("Edit");
        task->Let("Hold", false);
        task->Call("Save");
    }
    for (int i = 0; i < 600 && !fs::exists(RunningMark()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pid_t pid = 0;
    std::ifstream(RunningMark()) >> pid;
    return schedulerRunningAProgram = pid;
}

void BM_ReadCountOverBus(benchmark::State& state) { ReadCount(state, remoteApp); }
void BM_BusReadWhileAProgramRuns(benchmark::State& state) {
    if (StartTheProgram() <= 0) {
        state.SkipWithError("the task's program did not start");
        return;
    }
    ReadCount(state, remoteApp);
}
void BM_ReadCountInProcess(benchmark::State& state) { ReadCount(state, localApp); }
void BM_ChangeTaskOverBus(benchmark::State& state) { ChangeTask(state, remoteApp); }
void BM_ChangeTaskInProcess(benchmark::State& state) { ChangeTask(state, localApp); }

BENCHMARK(BM_ReadCountOverBus)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadCountInProcess)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChangeTaskOverBus)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChangeTaskInProcess)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BusReadWhileAProgramRuns)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Prepare();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double bus = reporter.of("BM_ReadCountOverBus"), local = reporter.of("BM_ReadCountInProcess");
    if (bus > 0 && local > 0) std::printf("a read over the bus takes %.0f times the read in the process\n", bus / local);
    if (const double running = reporter.of("BM_BusReadWhileAProgramRuns"); running > 0 && bus > 0)
        std::printf("a read over the bus while a task's program runs: %.3f ms (%.2f times the read when idle; aim: at most 10 ms)\n",
                    running / 1000, running / bus);
    const double change = reporter.of("BM_ChangeTaskOverBus"), changeLocal = reporter.of("BM_ChangeTaskInProcess");
    if (change > 0 && changeLocal > 0)
        std::printf("a task's change over the bus takes %.2f times the change in the process\n", change / changeLocal);
    // What the scheduler holds goes, so that it ends; then the bus and the folder. A scheduler running a
    // program would go on without its bus: it is asked to end, which ends the program too.
    remoteApp.reset();
    localApp.reset();
    if (schedulerRunningAProgram > 0) ::kill(schedulerRunningAProgram, SIGTERM);
    privateBus.Stop();
    std::error_code ec;
    fs::remove_all(Folder(), ec);
    return 0;
}
