// The console report of a benchmark program that also keeps each benchmark's time per iteration, so the
// program can print the ratio of a benchmark to its peer at the end.
#pragma once
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> perIteration;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.iterations > 0) perIteration[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // The time per iteration of the first benchmark whose name begins with the prefix (0 when none ran).
    double of(const std::string& prefix) const {
        for (const auto& [name, t] : perIteration)
            if (name.rfind(prefix, 0) == 0) return t;
        return 0;
    }
};
