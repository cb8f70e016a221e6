// A bar chart of 1,000 bars drawn by a whole C process through the chart engine (barchart_engine_host),
// beside the same chart drawn by a C process with cairo alone (barchart_cairo_host): each program is
// started, draws, writes its PNG and exits, so loading the libraries is part of the time, as it is for a
// host. The two run alternately, so that a change of the machine's load falls on both; after the runs the
// program prints the medians and the engine's time as a ratio of cairo's: the wall time, and the processor
// time each process used (user and system), which a busy machine disturbs less.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {
namespace fs = std::filesystem;

fs::path here() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

// Runs a program to its end; its wall time in seconds, or a negative value when it failed, and the
// processor time it used in `cpu`.
double run(const fs::path &program, const fs::path &out, double *cpu = nullptr) {
    std::string p = program.string(), o = out.string();
    char *argv[] = {p.data(), o.data(), nullptr};
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, p.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    rusage use{};
    if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    if (cpu)
        *cpu = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
               double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::vector<double> g_engine, g_cairo, g_engineCpu, g_cairoCpu;

void BM_WholeProcessBarChart(benchmark::State &state) {
    fs::path dir = fs::temp_directory_path() / ("bench-barprocess." + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path engine = here() / "barchart_engine_host", cairo = here() / "barchart_cairo_host";
    // One run of each first: the programs and libraries come into the page cache.
    run(engine, dir / "engine.png");
    run(cairo, dir / "cairo.png");
    bool engineFirst = true;
    for (auto _ : state) {
        double e = 0, c = 0, ec = 0, cc = 0;
        if (engineFirst) {
            e = run(engine, dir / "engine.png", &ec);
            c = run(cairo, dir / "cairo.png", &cc);
        } else {
            c = run(cairo, dir / "cairo.png", &cc);
            e = run(engine, dir / "engine.png", &ec);
        }
        engineFirst = !engineFirst;
        if (e < 0 || c < 0) {
            state.SkipWithError("a program did not run to its end");
            break;
        }
        g_engine.push_back(e);
        g_cairo.push_back(c);
        g_engineCpu.push_back(ec);
        g_cairoCpu.push_back(cc);
        state.SetIterationTime(e);
    }
    state.counters["engine_ms"] = median(g_engine) * 1e3;
    state.counters["cairo_ms"] = median(g_cairo) * 1e3;
    fs::remove_all(dir);
}
BENCHMARK(BM_WholeProcessBarChart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(21);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (!g_engine.empty() && median(g_cairo) > 0)
        std::printf("bar chart of 1,000 bars, whole process: engine %.1f ms, cairo %.1f ms (medians of %zu "
                    "alternated runs), ratio to cairo: %.2f (goal at most 1.2)\n",
                    median(g_engine) * 1e3, median(g_cairo) * 1e3, g_engine.size(), median(g_engine) / median(g_cairo));
    if (!g_engineCpu.empty() && median(g_cairoCpu) > 0)
        std::printf("the same, processor time of each process: engine %.1f ms, cairo %.1f ms, ratio to cairo: %.2f\n",
                    median(g_engineCpu) * 1e3, median(g_cairoCpu) * 1e3, median(g_engineCpu) / median(g_cairoCpu));
    benchmark::Shutdown();
    return 0;
}
