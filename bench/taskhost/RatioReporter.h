// The console report of a benchmark program that also keeps each benchmark's times per iteration, so the
// program can print the ratio of a benchmark to its peer at the end (with repetitions, of their fastest).
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // By benchmark, one time a repetition. Of a benchmark run in repetitions the fastest counts: what a
    // busy machine added to the others is no part of the code's cost.
    std::map<std::string, std::vector<double>> perIteration;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !r.error_occurred)
                perIteration[r.run_name.str()].push_back(r.GetAdjustedRealTime());
        ConsoleReporter::ReportRuns(runs);
    }
    // The fastest time per iteration of the first benchmark whose name begins with the prefix (0 when
    // none ran).
    double of(const std::string& prefix) const {
        for (const auto& [name, times] : perIteration)
            if (name.rfind(prefix, 0) == 0) return *std::min_element(times.begin(), times.end());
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

// Google Benchmark's start with one option of the schedule benchmarks' own, --rounds=N (the rounds of
// their paired measurements; `fallback` when it is not given). Answers the rounds.
inline int InitializeWithRounds(int argc, char** argv, int fallback) {
    int rounds = fallback;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
        else
            args.push_back(argv[i]);
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    return rounds;
}

// Ratios measured in pairs, for a machine that others load: each round runs every workload once, one right
// after the other (the order turned round every other round), and times each by the processor time of
// this thread; a ratio is the median over the rounds of the ratio within one round, so that both sides of
// it saw the machine as it was at that moment.
struct Paired {
    std::vector<double> ratios;   // by pair
    std::vector<double> seconds;  // by workload, the median of its rounds
};
inline Paired PairedRatios(const std::vector<std::function<void()>>& workloads,
                           const std::vector<std::pair<size_t, size_t>>& pairs, int rounds) {
    auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    for (const auto& run : workloads) run();  // warm
    std::vector<std::vector<double>> ratios(pairs.size()), took(workloads.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < workloads.size(); ++k) {
            const size_t i = round % 2 ? workloads.size() - 1 - k : k;
            const double start = now();
            workloads[i]();
            took[i].push_back(now() - start);
        }
        for (size_t p = 0; p < pairs.size(); ++p)
            ratios[p].push_back(took[pairs[p].first].back() / took[pairs[p].second].back());
    }
    Paired out;
    for (auto& r : ratios) out.ratios.push_back(Median(r));
    for (auto& t : took) out.seconds.push_back(Median(t));
    return out;
}
