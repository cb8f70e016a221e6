// The console reporter of the chart engine's comparison benchmarks: keeps each benchmark's best time
// per iteration over the repetitions, so that the program can print our times as ratios of the peers'.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Processor time suits peers that draw on this thread; wall time those that run in a process of their own.
    explicit RatioReporter(bool wallTime = false) : wall(wallTime) {}
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
                double t = wall ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
                auto [it, fresh] = times.emplace(r.run_name.function_name, t);
                if (!fresh) it->second = std::min(it->second, t);
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;

private:
    bool wall;
};

// Runs the benchmarks with the given number of repetitions unless the command line names one.
inline void runWithRepetitions(int argc, char **argv, const char *repetitions, RatioReporter &reporter) {
    std::vector<char *> args(argv, argv + argc);
    std::string reps = std::string("--benchmark_repetitions=") + repetitions;
    bool given = false;
    for (char *a : args) given = given || std::string(a).rfind("--benchmark_repetitions", 0) == 0;
    if (!given) args.push_back(reps.data());
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks(&reporter);
}
