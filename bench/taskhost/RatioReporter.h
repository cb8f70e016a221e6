// The console report of a benchmark program that also keeps each benchmark's times per iteration, so the
// program can print the ratio of a benchmark to its peer at the end. With repetitions the ratio is taken
// of the medians; the machine is shared, so the repetitions of the benchmarks run interleaved.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> perIteration;  // by benchmark, one time a repetition
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !r.error_occurred)
                perIteration[r.run_name.str()].push_back(r.GetAdjustedRealTime());
        ConsoleReporter::ReportRuns(runs);
    }
    // The median time per iteration of the first benchmark whose name begins with the prefix (0 when none
    // ran).
    double of(const std::string& prefix) const {
        for (const auto& [name, times] : perIteration)
            if (name.rfind(prefix, 0) == 0) {
                std::vector<double> t = times;
                std::sort(t.begin(), t.end());
                const size_t n = t.size();
                return n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
            }
        return 0;
    }
};

// One ratio a program prints: the benchmark measured, its peer, and the text printed before the figure.
struct Ratio {
    const char* measured;
    const char* peer;
    const char* what;
};

// A schedule benchmark program: in New York time, over the data `prepare` writes into `folder`, runs the
// benchmarks (`repetitions` times each, interleaved, unless the command line says otherwise), prints each
// ratio, and removes the folder.
inline int RunWithRatios(int argc, char** argv, void (*prepare)(), const std::filesystem::path& folder,
                         const std::vector<Ratio>& ratios, int repetitions = 1) {
    setenv("TZ", "America/New_York", 1);
    tzset();
    std::vector<char*> args(argv, argv + argc);
    std::string reps = "--benchmark_repetitions=" + std::to_string(repetitions);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    bool given = false;
    for (char* a : args) given = given || std::string(a).rfind("--benchmark_repetitions", 0) == 0;
    if (!given && repetitions > 1) {
        args.push_back(reps.data());
        args.push_back(interleave.data());
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    prepare();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Ratio& r : ratios) {
        const double a = reporter.of(r.measured), b = reporter.of(r.peer);
        if (a > 0 && b > 0) std::printf("%s = %.2f\n", r.what, a / b);
    }
    std::filesystem::remove_all(folder);
    benchmark::Shutdown();
    return 0;
}

inline int RunWithRatio(int argc, char** argv, void (*prepare)(), const std::filesystem::path& folder,
                        const char* measured, const char* peer, const char* what) {
    return RunWithRatios(argc, argv, prepare, folder, {{measured, peer, what}});
}
