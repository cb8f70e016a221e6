// The due check over 10,000 stored tasks of which 100 are due (each a command that ends at once), beside
// the same 100 commands started with a plain posix_spawn and waited for; and the processor time of the cycle's idle tick
// over 10,000 tasks, as a share of one core at the cycle's 15 seconds (the aim: under 1 %).
#include "SchedulerTables.h"
#include "TestServices.h"
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/SchedulerCycle.h"
#include "engine/clsCmpltdJobs.h"
#include "engine/clsSchedules.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <process/process.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace taskhost::engine;

namespace {

constexpr int kTasks = 10000;
constexpr int kDue = 100;
const DaySerial kNow = makeSerial(2026, 12, 14, 10, 30);

const std::filesystem::path& folder() {
    static const std::filesystem::path p = std::filesystem::temp_directory_path() /
                                           ("bench-due-" + std::to_string(::getpid()));
    return p;
}
std::string pristine() { return (folder() / "pristine.db").string(); }
std::string work() { return (folder() / "work.db").string(); }
std::string script() { return (folder() / "job.sh").string(); }

class BenchServices : public fakes::TestServices {
public:
    RunSettings runSettings() override {
        RunSettings r;
        r.MacroSecurityFile = (folder() / "credentials.tmp").string();
        return r;
    }
    // The record of runs in progress beside the database, as the program keeps it.
    process::RunRecord runs{(folder() / "work.db.runs").string()};
    void runStarted(int32_t group) override { runs.Started(group); }
    void runEnded(int32_t group) override { runs.Ended(group); }
};

// 100 once-only tasks due a minute ago; the rest run every day at 03:00 and ran today already.
void populate() {
    std::filesystem::create_directories(folder());
    std::ofstream(script()) << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions(script(), std::filesystem::perms::owner_all);
    auto db = fakes::createSchedulerDatabase(pristine());
    auto rs = db->OpenRecordset("Schedules");
    localdb::Workspace0().BeginTrans();
    const DaySerial today = static_cast<DaySerial>(dayNumber(kNow));
    for (int i = 1; i <= kTasks; ++i) {
        const bool due = i <= kDue;
        rs->AddNew();
        rs->Set("TaskType", int16_t{16});
        rs->Set("Id", static_cast<int64_t>(i));
        rs->Set("Status", int16_t{1});
        rs->Set("Name", script());
        rs->Set("Desc", "task " + std::to_string(i));
        rs->Set("ExecOn", int16_t{5});
        rs->Set("Typ", int16_t(due ? 7 : 8));
        rs->Set("RegDate", makeSerial(2025, 1, 1));
        rs->Set("RunAt", int16_t{2});
        rs->Set("RunAtTime", due ? kNow - 60.0 / 86400 : makeSerial(2025, 1, 1, 3, 0));
        rs->Set("LastRunTime", due ? 0.0 : today + 3.0 / 24);
        rs->Set("NextExecTime", due ? kNow - 60.0 / 86400 : today + 1 + 3.0 / 24);
        rs->Set("RecurFreqTyp", int16_t{0});
        rs->Set("FreqCyc", int16_t{1});
        rs->Set("RecurStartDate", makeSerial(2025, 1, 1));
        rs->Set("RecurEnd", int16_t{0});
        for (const char* c : {"DbUsrId", "DbUsrPw", "CatLogUsrCls", "CatLogUsrPw"}) rs->Set(c, "");
        rs->Update();
    }
    localdb::Workspace0().CommitTrans();
}

struct Loaded {
    std::unique_ptr<localdb::Database> db;
    std::unique_ptr<Engine> engine;
};

Loaded load(BenchServices& svc, const std::string& path) {
    Loaded l;
    l.db = localdb::Workspace0().OpenDatabase(path);
    l.engine = std::make_unique<Engine>(svc);
    l.engine->SchedDb = l.db.get();
    l.engine->Schedules().LoadFromDb();
    l.engine->CompletedJobs().LoadFromDb();
    return l;
}

void BM_DueCheck10000Tasks100Due(benchmark::State& state) {
    BenchServices svc;
    FixedClock at(kNow);
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file(pristine(), work(), std::filesystem::copy_options::overwrite_existing);
        Loaded l = load(svc, work());
        state.ResumeTiming();
        l.engine->Schedules().ReviewItems(5);
        state.PauseTiming();
        if (l.engine->CompletedJobs().Count() != kDue) state.SkipWithError("not every due task ran");
        for (const auto& job : l.engine->CompletedJobs())
            if (job->WithErrs != 0) state.SkipWithError("a run failed");
        l.engine.reset();
        l.db.reset();
        state.ResumeTiming();
    }
}

// The floor: the same 100 commands started with a plain posix_spawn and waited for, nothing else.
void BM_Start100CommandsDirectly(benchmark::State& state) {
    const std::string command = script();
    char* argv[] = {const_cast<char*>(command.c_str()), nullptr};
    for (auto _ : state) {
        for (int i = 0; i < kDue; ++i) {
            pid_t pid = -1;
            int status = 0;
            if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0 || ::waitpid(pid, &status, 0) != pid ||
                !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                state.SkipWithError("the command failed");
        }
    }
}

// The scheduler's own way of starting and waiting for a program (process group, error output read back,
// descriptors closed by the kernel) over the same 100 commands: what the due check adds beyond it is its
// bookkeeping (the run's record before and its outcome after, each a commit waited for on the disk).
void BM_ProgramRun100Commands(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < kDue; ++i) {
            process::ProgramRun run({script()});
            if (run.Wait(300, nullptr, -1, nullptr) != 0) state.SkipWithError("the command failed");
        }
    }
}

double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One tick of the cycle with nothing due: the local review of every task and the completed jobs'
// review (the server pass and the purge come every few minutes and every hour, not on this tick).
void BM_IdleTick10000Tasks(benchmark::State& state) {
    BenchServices svc;
    FixedClock at(kNow - 2.0 / 24);
    Loaded l = load(svc, pristine());
    SchedulerCycle cycle(*l.engine);
    cycle.LastPoll = cycle.LastPurge = kNow - 2.0 / 24;
    const double before = processSeconds();
    for (auto _ : state) cycle.Tick();
    const double perTick = (processSeconds() - before) / static_cast<double>(state.iterations());
    if (l.engine->CompletedJobs().Count() != 0) state.SkipWithError("a task ran on an idle tick");
    state.counters["cpu_ms_per_tick"] = perTick * 1000;
    state.counters["core_percent_at_15s"] = perTick / 15.0 * 100;
}

// In repetitions, whose fastest is compared: the runs wait on processes and on the disk, which a busy
// machine slows by whole factors from one moment to the next.
BENCHMARK(BM_DueCheck10000Tasks100Due)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(6);
BENCHMARK(BM_Start100CommandsDirectly)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(6);
BENCHMARK(BM_ProgramRun100Commands)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(6);
BENCHMARK(BM_IdleTick10000Tasks)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv) {
    return RunWithRatio(argc, argv, populate, folder(), "BM_DueCheck", "BM_Start100",
                        "due check with its 100 runs / the 100 commands alone");
}
