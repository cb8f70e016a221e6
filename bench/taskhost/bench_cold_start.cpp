// The scheduler's cold start, at 10,000 and 100,000 tasks: a fresh process that starts as taskhost does
// (coldstart_taskhost load: the database opened, checked whole beside the load and its verdict awaited
// before anything is written, every task loaded with its next run) beside a
// fresh process of the same program that reads the same rows with plain SQLite (coldstart_taskhost plain),
// so that both pay the same start of a process with the scheduler's libraries. What is timed is the whole
// process, from its start to its end as its parent sees it, with its peak memory (wait4's ru_maxrss, taken
// by the small coldstart_spawn so that no parent's memory counts). The same read in a program that links
// SQLite alone (coldstart_plain_read) is shown beside them, for what the libraries cost.
//
// Each round puts the file back as a real start finds it (half of the tasks with a next run gone stale,
// which the start computes again and stores) before each program, and runs the three once, one right
// after the other, in an order that turns each round; a ratio is the median over the rounds of the ratio
// within one round, so both sides of it saw the machine as it was at that moment. Two cache states: the
// file in the page cache (as after a recent use), and the file dropped from the page cache before each
// program (fsync, then POSIX_FADV_DONTNEED), as at a first start after boot. The programs and libraries
// stay cached in both.
//   bench_cold_start [--rounds=N] [Google Benchmark options]
#include "RatioReporter.h"
#include "StoredTasks.h"

#include "../../tests/taskhost/InstallationFolders.h"

#include "engine/Clock.h"
#include "engine/FoundationServices.h"
#include "foundation/modDb.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace taskhost;

namespace {

// BENCH_COLD_START_ROOT names a folder that the run lays out and keeps, so that a start can be profiled
// afterwards on the same files (the variables the run sets point at it as they do for its programs).
const char* KeptRoot() { return std::getenv("BENCH_COLD_START_ROOT"); }
const fs::path& Root() {
    static const fs::path p = KeptRoot() && *KeptRoot()
                                  ? fs::path(KeptRoot())
                                  : fs::temp_directory_path() / ("bench-cold-start-" + std::to_string(::getpid()));
    return p;
}
fs::path Work() { return Root() / "work"; }
std::string DbPath() { return (Work() / "schedule.mdb").string(); }
std::string Pristine(int tasks) { return (Root() / ("pristine-" + std::to_string(tasks) + ".mdb")).string(); }

// What one process cost, as its parent saw it.
struct Cost {
    double wall = 0;     // seconds from the start to the end of the process
    double cpu = 0;      // user and system seconds
    double peakMB = 0;   // largest resident set, MiB
};

std::string Program(const char* name) { return (fs::path(BENCH_PROGRAM_DIR) / name).string(); }

// Runs the program through coldstart_spawn and reads back what it cost.
Cost Spawn(const std::vector<std::string>& args) {
    std::vector<std::string> all{Program("coldstart_spawn")};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (const auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string report;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        report.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    if (failed) throw std::runtime_error("cannot start " + all[0] + ": " + std::strerror(failed));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) break;
    int childStatus = -1;
    long peakKiB = 0;
    Cost c;
    if (std::sscanf(report.c_str(), "%d %lf %lf %ld", &childStatus, &c.wall, &c.cpu, &peakKiB) != 4)
        throw std::runtime_error("coldstart_spawn reported nothing for " + args[0]);
    if (!WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0)
        throw std::runtime_error(fs::path(args[0]).filename().string() + " " + args[1] + " failed (status " +
                                 std::to_string(childStatus) + ")");
    c.peakMB = static_cast<double>(peakKiB) / 1024.0;
    return c;
}

void CopyFile(const std::string& from, const std::string& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    const int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + to);
    ::fsync(fd);
    ::close(fd);
}

// Drops the file's pages from the page cache (they are all written, so the kernel lets them go).
void Evict(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// Puts the file back as a start finds it: the stored file alone, without a log or shared index beside it.
void Restore(int tasks, bool evict) {
    for (const char* suffix : {"-wal", "-shm"}) ::unlink((DbPath() + suffix).c_str());
    CopyFile(Pristine(tasks), DbPath());
    if (evict) Evict(DbPath());
}

Cost Load(int tasks) { return Spawn({Program("coldstart_taskhost"), "load", std::to_string(tasks)}); }
Cost PlainRead(int tasks) { return Spawn({Program("coldstart_taskhost"), "plain", DbPath(), std::to_string(tasks)}); }
Cost LeanRead(int tasks) { return Spawn({Program("coldstart_plain_read"), DbPath(), std::to_string(tasks)}); }

// Tasks of every kind of time table, as the program stores them: programs to run (their file exists),
// once-only tasks in the coming month, and recurrences by the hour, day, week and month started in the
// past year. A first start computes every next run; then half of the tasks get a next run three days
// old, which the measured starts find stale, compute again and store.
void Populate(int tasks) {
    if (fs::exists(Pristine(tasks))) return;
    fs::remove(DbPath());
    const std::string script = (Work() / "job.sh").string();
    std::ofstream(script) << "#!/bin/sh\n";
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    engine::InstallEngine();
    if (!modDb::OpenDb()) throw std::runtime_error("the database could not be created");
    const engine::DaySerial today = engine::Clock::today();
    {
        auto rs = modDb::SchedDb->OpenRecordset("Schedules");
        StoreTasks(*rs, tasks, script, "report run ", [today](int i) {
            TaskDates d;
            d.regDate = today - 400;
            d.runAtTime = today + 1 + i % 30 + (i % 24) / 24.0 + (i % 60) / 1440.0;
            d.lastRunTime = i % 3 ? today - 1 - i % 7 : 0.0;
            d.nextExecTime = today + 1;
            d.recurStartDate = today - 1 - i % 365;
            return d;
        });
    }
    modDb::CloseDb();
    Load(tasks);  // every next run as a start computes it
    {
        auto db = localdb::Workspace0().OpenDatabase(DbPath());
        db->Execute("UPDATE \"Schedules\" SET \"NextExecTime\" = " + std::to_string(today - 3) +
                    " WHERE \"Id\" % 2 = 1 AND \"NextExecTime\" <> 0");
        db->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    for (const char* suffix : {"-wal", "-shm"}) ::unlink((DbPath() + suffix).c_str());
    CopyFile(DbPath(), Pristine(tasks));
}

// The rounds of one number of tasks in one cache state.
struct Series {
    std::vector<double> load, plain, lean, ratio, loadPeak, plainPeak, leanPeak, peakRatio, loadCpu, plainCpu;
};
std::map<std::pair<int, bool>, Series> results;

void BM_ColdStart(benchmark::State& state) {
    const int tasks = static_cast<int>(state.range(0));
    const bool evict = state.range(1) != 0;
    Series& s = results[{tasks, evict}];
    try {
        Populate(tasks);
        Restore(tasks, evict);
        Load(tasks);  // once, so that the programs and libraries are in the page cache for all
        int round = 0;
        for (auto _ : state) {
            Cost load, plain, lean;
            for (int k = 0; k < 3; ++k) {
                Restore(tasks, evict);
                switch ((k + round) % 3) {
                case 0: load = Load(tasks); break;
                case 1: plain = PlainRead(tasks); break;
                default: lean = LeanRead(tasks); break;
                }
            }
            ++round;
            state.SetIterationTime(load.wall);
            s.load.push_back(load.wall);
            s.plain.push_back(plain.wall);
            s.lean.push_back(lean.wall);
            s.ratio.push_back(load.wall / plain.wall);
            s.loadPeak.push_back(load.peakMB);
            s.plainPeak.push_back(plain.peakMB);
            s.leanPeak.push_back(lean.peakMB);
            s.peakRatio.push_back(load.peakMB / plain.peakMB);
            s.loadCpu.push_back(load.cpu);
            s.plainCpu.push_back(plain.cpu);
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.counters["plain_ms"] = Median(s.plain) * 1e3;
    state.counters["ratio"] = Median(s.ratio);
    state.counters["peak_MB"] = Median(s.loadPeak);
    state.counters["plain_peak_MB"] = Median(s.plainPeak);
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = InitializeWithRounds(argc, argv, 0);
    if (const std::string failed = installation::Lay(Root()); !failed.empty()) {
        std::fprintf(stderr, "%s\n", failed.c_str());
        return 1;
    }
    for (int tasks : {10000, 100000})
        for (int evict : {0, 1})
            benchmark::RegisterBenchmark("BM_ColdStart", BM_ColdStart)
                ->Args({tasks, evict})
                ->ArgNames({"tasks", "evicted"})
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(rounds ? rounds : tasks <= 10000 ? 21 : 7);
    benchmark::RunSpecifiedBenchmarks();
    int code = 0;
    for (const auto& [key, s] : results) {
        if (s.ratio.empty()) {
            code = 1;
            continue;
        }
        const auto [tasks, evict] = key;
        const double aim = tasks <= 10000 ? 1.5 : 2.0;
        std::printf("cold start, %d tasks, file %s, %zu rounds: start %.0f ms (processor %.0f ms, peak %.1f MB), "
                    "plain SQLite read %.0f ms (processor %.0f ms, peak %.1f MB); the read linking SQLite alone "
                    "%.0f ms, peak %.1f MB\n",
                    tasks, evict ? "dropped from the page cache" : "in the page cache", s.ratio.size(),
                    Median(s.load) * 1e3, Median(s.loadCpu) * 1e3, Median(s.loadPeak), Median(s.plain) * 1e3,
                    Median(s.plainCpu) * 1e3, Median(s.plainPeak), Median(s.lean) * 1e3, Median(s.leanPeak));
        std::printf("  start / plain SQLite read, whole process (aim: at most %.1f) = %.2f; peak memory (aim: at "
                    "most 3) = %.2f\n",
                    aim, Median(s.ratio), Median(s.peakRatio));
    }
    if (!(KeptRoot() && *KeptRoot())) fs::remove_all(Root());
    benchmark::Shutdown();
    return code;
}
