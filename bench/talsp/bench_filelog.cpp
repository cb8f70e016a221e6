// Three processes of one user writing one log at once (3,000 lines each, a 16 KB limit), as the PDF server's
// processes do: the wall time from their start to the last one's end, the processor time of all three, and
// how many copies and emptyings each made. A copy's commit syncs its folder once, and an emptying is a
// truncation to nothing: both are counted as this program's own calls of the system's library, which the
// loggers' libraries, linked into it, reach through here. Compared with an earlier build by running both
// programs in turns (bench/side_by_side.sh). A summary line "filelog: ..." gives the medians of the runs.
// BENCH_FILELOG_RUNS=N: runs (7); BENCH_FILELOG_SYNC_US=N: each sync takes N microseconds more, as on a busy
// disk, where a copy holds the log's lock longer and more lines go without it.
#include "talsp/log.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
std::atomic<long> g_copies{0}, g_emptyings{0};
} // namespace

// Every sync of this program passes through here: one of a folder ends a copy's commit.
extern "C" int fsync(int fd) {
    static const auto system = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    const int rc = system(fd);
    static const char* slower = std::getenv("BENCH_FILELOG_SYNC_US");
    if (slower) ::usleep(static_cast<useconds_t>(std::atoi(slower)));
    struct stat st {};
    if (rc == 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) ++g_copies;
    return rc;
}

// And every truncation: one to nothing is a log's emptying.
extern "C" int ftruncate(int fd, off_t length) noexcept {
    static const auto system = reinterpret_cast<int (*)(int, off_t)>(::dlsym(RTLD_NEXT, "ftruncate"));
    const int rc = system(fd, length);
    if (rc == 0 && length == 0) ++g_emptyings;
    return rc;
}

namespace {

constexpr int kProcesses = 3, kLines = 3000, kLimitKb = 16;

int runs() {
    const char* given = std::getenv("BENCH_FILELOG_RUNS");
    return given && std::atoi(given) > 0 ? std::atoi(given) : 7;
}

struct Run {
    double wallMs = 0, cpuMs = 0;
    std::vector<long> copies, emptyings;
    bool ok = true;
};

// One run in a fresh folder: the three writers start together (a pipe closed at once lets them all go).
Run oneRun(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    Run run;
    int go[2], said[2];
    if (::pipe(go) != 0 || ::pipe(said) != 0) return Run{0, 0, {}, {}, false};
    std::vector<pid_t> writers;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(go[1]);
            ::close(said[0]);
            char c;
            if (::read(go[0], &c, 1) < 0) _exit(2);
            g_copies = 0;
            g_emptyings = 0;
            {
                EFFileLog log(folder.string(), "server.log", kLimitKb, kLimitKb, true);
                log.setName("pdfserver");
                for (int i = 0; i < kLines; ++i) {
                    const std::string document = "document " + std::to_string(p) + "-" + std::to_string(i);
                    log.write(4, "PDFSrvDocument", document + " saved: 3 pages, 48213 bytes");
                }
            }
            const long counts[2] = {g_copies.load(), g_emptyings.load()};
            if (::write(said[1], counts, sizeof counts) != static_cast<ssize_t>(sizeof counts)) _exit(3);
            _exit(0);
        }
        if (pid < 0) run.ok = false;
        else writers.push_back(pid);
    }
    ::close(go[0]);
    ::close(said[1]);
    const auto start = std::chrono::steady_clock::now();
    ::close(go[1]);
    for (pid_t pid : writers) {
        int status = 0;
        struct rusage used {};
        if (::wait4(pid, &status, 0, &used) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            run.ok = false;
        run.cpuMs += (used.ru_utime.tv_sec + used.ru_stime.tv_sec) * 1e3 +
                     (used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e3;
    }
    run.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    long counts[2];
    while (::read(said[0], counts, sizeof counts) == static_cast<ssize_t>(sizeof counts)) {
        run.copies.push_back(counts[0]);
        run.emptyings.push_back(counts[1]);
    }
    ::close(said[0]);
    if (run.copies.size() != size_t(kProcesses)) run.ok = false;
    fs::remove_all(folder);
    return run;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_ThreeProcessesWriteOneLog(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / ("bench-filelog-" + std::to_string(::getpid()));
    std::vector<double> wall, cpu, copies, emptyings;
    long fewestCopies = -1, mostCopies = 0, fewestEmptyings = -1, mostEmptyings = 0;
    auto fewer = [](long fewest, long n) { return fewest < 0 ? n : std::min(fewest, n); };
    for (auto _ : state) {
        const Run run = oneRun(folder);
        if (!run.ok) {
            state.SkipWithError("a writer failed");
            break;
        }
        state.SetIterationTime(run.wallMs / 1e3);
        wall.push_back(run.wallMs);
        cpu.push_back(run.cpuMs);
        long c = 0, e = 0;
        for (int p = 0; p < kProcesses; ++p) {
            c += run.copies[size_t(p)];
            e += run.emptyings[size_t(p)];
            fewestCopies = fewer(fewestCopies, run.copies[size_t(p)]);
            mostCopies = std::max(mostCopies, run.copies[size_t(p)]);
            fewestEmptyings = fewer(fewestEmptyings, run.emptyings[size_t(p)]);
            mostEmptyings = std::max(mostEmptyings, run.emptyings[size_t(p)]);
        }
        copies.push_back(double(c) / kProcesses);
        emptyings.push_back(double(e) / kProcesses);
    }
    state.counters["copies_a_process"] = median(copies);
    state.counters["emptyings_a_process"] = median(emptyings);
    std::printf("filelog: median_wall_ms=%.1f median_cpu_ms=%.1f copies_a_process=%.1f (%ld-%ld) "
                "emptyings_a_process=%.1f (%ld-%ld) runs=%zu\n",
                median(wall), median(cpu), median(copies), fewestCopies, mostCopies, median(emptyings),
                fewestEmptyings, mostEmptyings, wall.size());
}

BENCHMARK(BM_ThreeProcessesWriteOneLog)->UseManualTime()->Iterations(runs())->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
