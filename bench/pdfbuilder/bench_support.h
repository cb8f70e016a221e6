// What the PDF builder's benchmarks share: a work folder of their own, runs in child processes with their
// wall time and peak memory, medians of several runs, the server's settings for a run, and the picture
// source the image workloads use.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "PDFApplication.h"
#include "PDFDocument.h"
#include "PDFFactory.h"
#include "registry/registry.h"
#include "talsp/errors.h"
#ifdef HAVE_LIBHARU
#include <hpdf.h>
#endif

namespace bench_support {

namespace fs = std::filesystem;

// The pages every workload lays out: A4 in points, with margins of an inch.
constexpr double kPageWidth = 595.28, kPageHeight = 841.89, kMargin = 72;

// The benchmark's own folder under the temporary folder, removed by the program at its end.
inline fs::path workDir() {
    static fs::path dir = [] {
        fs::path d = fs::temp_directory_path() /
                     ("bench-" + std::string(program_invocation_short_name) + "-" + std::to_string(getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

struct Outcome {
    double seconds = 0;
    double hostCpu = 0;      // processor time of the thread that lays out and commits the pages (builder only)
    double saveSeconds = 0;  // wall time of the save call: the tail after the last page is committed
    double cpu = 0;          // processor time of the whole child, every thread's
    long peakKb = 0;
    uintmax_t bytes = 0;
    bool ok = false;
};

// Runs work in a child process; its wall time and peak resident memory.
template <class F>
Outcome inChild(F work) {
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int rc = 1;
        try {
            rc = work();
        } catch (EFError* e) {
            std::fprintf(stderr, "run failed: %s\n%s\n", e->getText().c_str(),
                         ExManager::instance()->reportExceptions(true, "").c_str());
            rc = 2;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "run failed: %s\n", e.what());
            rc = 2;
        }
        _exit(rc);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    Outcome o;
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    o.peakKb = ru.ru_maxrss;
    o.cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    o.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return o;
}

// Runs one measurement seven times (or as often as asked): the median time (and host thread time and save
// time), the largest peak, all runs good.
constexpr int kRuns = 7;
template <class F>
Outcome medianOf(F once, int count = kRuns) {
    std::vector<Outcome> runs;
    for (int i = 0; i < count; ++i) runs.push_back(once());
    std::vector<double> host, save, cpu;
    for (const Outcome& r : runs) {
        host.push_back(r.hostCpu);
        save.push_back(r.saveSeconds);
        cpu.push_back(r.cpu);
    }
    const int mid = count / 2;
    std::nth_element(host.begin(), host.begin() + mid, host.end());
    std::nth_element(save.begin(), save.begin() + mid, save.end());
    std::nth_element(cpu.begin(), cpu.begin() + mid, cpu.end());
    std::sort(runs.begin(), runs.end(), [](const Outcome& a, const Outcome& b) { return a.seconds < b.seconds; });
    Outcome o = runs[mid];
    o.hostCpu = host[mid];
    o.saveSeconds = save[mid];
    o.cpu = cpu[mid];
    for (const Outcome& r : runs) {
        o.peakKb = std::max(o.peakKb, r.peakKb);
        o.ok = o.ok && r.ok;
    }
    return o;
}

// The server's settings for a number of workers, a cache folder and linearized output or not, written
// before the measured runs (setting them up is the benchmark's work, not the builder's). All runs share one
// registry, as the runs of an installed builder do: the settings the server writes back at its start are
// there from the first run on.
inline void prepareBuilder(int threads, const std::string& cache = "cache", bool linearized = true) {
    fs::path reg = workDir() / "registry";
    fs::create_directories(reg);
    fs::create_directories(workDir() / cache);
    setenv("SUITE_REGISTRY_ROOT", reg.c_str(), 1);
    // The server's log goes to its own folder, not to the folder the benchmark runs in.
    setenv("ZAZIZOVIV_BIN", workDir().c_str(), 1);
    const std::string key = "SOFTWARE\\Talvex\\ZizUvivovIZ\\4.0";
    registry::writeDword(registry::HKEY_LOCAL_MACHINE, key + "\\Threads", "Concurrent Count",
                         static_cast<uint32_t>(threads));
    registry::writeDword(registry::HKEY_LOCAL_MACHINE, key, "Linearized Pdf", linearized ? 1 : 0);
    registry::writeString(registry::HKEY_LOCAL_MACHINE, key + "\\Resource\\Cache", "File Path",
                          (workDir() / cache).string() + "/");
}

inline uintmax_t sizeOf(const std::string& path) {
    std::error_code ec;
    uintmax_t n = fs::file_size(path, ec);
    return ec ? 0 : n;
}

// Photograph-like pixels (gradients with grain), different for every seed, so that no writer can store
// them much smaller than they are.
inline uint32_t photo(int seed, int x, int y) {
    uint32_t n = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(seed) * 83492791u;
    n = (n ^ (n >> 13)) * 0x5bd1e995u;
    int grain = int(n >> 28) - 8;
    auto ch = [&](int v) { return uint32_t(std::clamp(v + grain, 0, 255)); };
    return ch((x + seed * 17) % 256) << 16 | ch((y * 2 + seed * 5) % 256) << 8 | ch((x + y + seed) % 256);
}

// A document of the given number of pages, each filled by fill and committed, saved
// to path by a server started for it and stopped after it.
inline int builderDocument(int pages, const std::function<void(PDFFactory&, PDFDocument&, int page)>& fill,
                           const std::string& path) {
    using clock = std::chrono::steady_clock;
    auto t0 = clock::now();
    PDFApplication::run(nullptr);
    auto t1 = clock::now(), t2 = t1, t3 = t1;
    double fillMs = 0, commitMs = 0;
    {
        PDFFactory factory;
        PDFDocument* doc = factory.createDocument();
        doc->setPageSize(kPageWidth, kPageHeight);
        doc->setMargins(kMargin, kMargin, kMargin, kMargin);
        for (int i = 0; i < pages; ++i) {
            auto a = clock::now();
            fill(factory, *doc, i);
            auto b = clock::now();
            doc->commitPage();
            fillMs += std::chrono::duration<double, std::milli>(b - a).count();
            commitMs += std::chrono::duration<double, std::milli>(clock::now() - b).count();
        }
        t2 = clock::now();
        doc->save(path.c_str());
        t3 = clock::now();
    }
    PDFApplication::terminate();
    auto t4 = clock::now();
    // BENCH_PHASES=1: the start, the pages, the save and the stop, in milliseconds, on the error output.
    if (const char* p = std::getenv("BENCH_PHASES"); p && *p == '1') {
        auto ms = [](clock::time_point a, clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
        std::fprintf(stderr, "phases: start %.2f pages %.2f save %.2f stop %.2f fill %.2f commit %.2f\n", ms(t0, t1), ms(t1, t2), ms(t2, t3), ms(t3, t4), fillMs, commitMs);
    }
    return 0;
}

// Removes the benchmark's work folder and hands rc on: what a benchmark program ends with.
inline int leaveNothing(int rc) {
    // BENCH_KEEP=1 keeps the files for a look at what the writers made.
    if (const char* keep = std::getenv("BENCH_KEEP"); keep && *keep == '1') {
        std::fprintf(stderr, "files kept in %s\n", workDir().c_str());
        return rc;
    }
    std::error_code ec;
    fs::remove_all(workDir(), ec);
    return rc;
}

// Runs the benchmarks the command line selects.
inline void runBenchmarks(int& argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

// Every measurement's outcome by its key, for the table printed at the end.
inline std::map<std::string, Outcome> gResults;

// Hands an outcome to the benchmark library (its time and counters) and keeps it for the table.
inline void report(benchmark::State& state, const Outcome& o, const std::string& key) {
    state.SetIterationTime(o.seconds);
    state.counters["peak_MB"] = static_cast<double>(o.peakKb) / 1024.0;
    state.counters["file_KB"] = static_cast<double>(o.bytes) / 1024.0;
    if (o.hostCpu > 0) state.counters["host_cpu_s"] = o.hostCpu;
    if (o.saveSeconds > 0) state.counters["save_s"] = o.saveSeconds;
    if (o.cpu > 0) state.counters["cpu_s"] = o.cpu;
    gResults[key] = o;
    if (!o.ok) state.SkipWithError("the run failed");
}

#ifdef HAVE_LIBHARU
// libharu's error handler: the child that writes with it ends, and the run counts as failed.
inline void haruError(HPDF_STATUS, HPDF_STATUS, void*) { _exit(3); }
#endif

// A ratio in five characters, or "-" when there is nothing to compare with.
inline std::string ratio(double a, double b) { return b > 0 ? std::to_string(a / b).substr(0, 5) : std::string("-"); }

}  // namespace bench_support
