// The console report of a benchmark program that also keeps each benchmark's time per iteration, so the
// program can print the ratio of a benchmark to its peer at the end.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Of a benchmark run in repetitions, the fastest repetition: what a busy machine added to the others
    // is no part of the code's cost.
    std::map<std::string, double> perIteration;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.iterations <= 0 || r.run_type != Run::RT_Iteration) continue;
            const auto [at, added] = perIteration.emplace(r.benchmark_name(), r.GetAdjustedRealTime());
            if (!added && r.GetAdjustedRealTime() < at->second) at->second = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The time per iteration of the first benchmark whose name begins with the prefix (0 when none ran).
    double of(const std::string& prefix) const {
        for (const auto& [name, t] : perIteration)
            if (name.rfind(prefix, 0) == 0) return t;
        return 0;
    }
};

// A schedule benchmark program: in New York time, over the data `prepare` writes into `folder`, runs the
// benchmarks, prints the ratio of `measured` to its `peer` with the text `what`, and removes the folder.
inline int RunWithRatio(int argc, char** argv, void (*prepare)(), const std::filesystem::path& folder,
                        const char* measured, const char* peer, const char* what) {
    setenv("TZ", "America/New_York", 1);
    tzset();
    benchmark::Initialize(&argc, argv);
    prepare();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double a = reporter.of(measured), b = reporter.of(peer);
    if (a > 0 && b > 0) std::printf("%s = %.2f\n", what, a / b);
    std::filesystem::remove_all(folder);
    benchmark::Shutdown();
    return 0;
}
