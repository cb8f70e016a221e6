// A registry value read from a hive the process has read and that did not change, and an ini entry likewise:
// what a read costs once the file's walk was paid, against a plain reference measured in the same run, a
// `stat` of the file and a lookup in a map (what a reader that trusts a name would pay). The ratios are printed
// at the end; the files lie some folders down, as a user's data folder does.
//   bench_cachedreads [Google Benchmark options]
//   bench_cachedreads count registry|ini N   one read to warm, then N reads and nothing else: for a tracer's
//                                            count of the calls a read makes (two counts' difference over
//                                            the difference of their N)
#include "profile/profile.h"
#include "registry/registry.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

fs::path top;
fs::path deep() { return top / "home" / "user" / ".local" / "share" / "talvex"; }

void makeFiles() {
    top = fs::temp_directory_path() / ("bench-cachedreads-" + std::to_string(::getpid()));
    fs::create_directories(deep() / "registry");
    ::setenv("SUITE_REGISTRY_ROOT", (deep() / "registry").c_str(), 1);
    for (int i = 0; i < 40; ++i)
        registry::writeString(registry::HKEY_CURRENT_USER, "Software\\Talvex\\PDF\\Key" + std::to_string(i), "Fonts",
                              "/usr/share/fonts/" + std::to_string(i));
    std::ofstream ini(deep() / "product.ini");
    for (int s = 0; s < 10; ++s) {
        ini << "[Section" << s << "]\n";
        for (int e = 0; e < 10; ++e) ini << "Entry" << e << "=value " << s << "." << e << "\n";
    }
}

std::map<std::string, std::string> lookup() {
    std::map<std::string, std::string> m;
    for (int i = 0; i < 40; ++i) m["software\\talvex\\pdf\\key" + std::to_string(i)] = "/usr/share/fonts/" + std::to_string(i);
    return m;
}

void BM_RegistryReadUnchanged(benchmark::State& state) {
    for (auto _ : state) {
        auto v = registry::readString(registry::HKEY_CURRENT_USER, "Software\\Talvex\\PDF\\Key17", "Fonts");
        benchmark::DoNotOptimize(v);
    }
}

void BM_RegistryReference(benchmark::State& state) {
    const auto m = lookup();
    const fs::path hive = deep() / "registry" / "HKEY_CURRENT_USER.hive";
    for (auto _ : state) {
        struct stat st {};
        benchmark::DoNotOptimize(::stat(hive.c_str(), &st));
        auto it = m.find("software\\talvex\\pdf\\key17");
        benchmark::DoNotOptimize(it);
    }
}

void BM_IniReadUnchanged(benchmark::State& state) {
    const std::string file = (deep() / "product.ini").string();
    char buf[64];
    for (auto _ : state) benchmark::DoNotOptimize(profile::GetPrivateProfileString("Section7", "Entry7", "", buf, sizeof buf, file.c_str()));
}

void BM_IniReference(benchmark::State& state) {
    std::map<std::string, std::string> m;
    for (int s = 0; s < 10; ++s)
        for (int e = 0; e < 10; ++e) m["section" + std::to_string(s) + "\nentry" + std::to_string(e)] = "value";
    const fs::path file = deep() / "product.ini";
    for (auto _ : state) {
        struct stat st {};
        benchmark::DoNotOptimize(::stat(file.c_str(), &st));
        auto it = m.find("section7\nentry7");
        benchmark::DoNotOptimize(it);
    }
}

BENCHMARK(BM_RegistryReadUnchanged);
BENCHMARK(BM_RegistryReference);
BENCHMARK(BM_IniReadUnchanged);
BENCHMARK(BM_IniReference);

// Keeps each run's CPU time a read, for the ratios.
class Kept : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> cpu;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration) cpu[r.benchmark_name()] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "count") == 0) {
        const bool ini = std::strcmp(argv[2], "ini") == 0;
        const long n = std::atol(argv[3]);
        makeFiles();
        const std::string file = (deep() / "product.ini").string();
        char buf[64];
        bool same = true;
        for (long i = 0; i <= n; ++i) {
            if (ini) {
                profile::GetPrivateProfileString("Section7", "Entry7", "", buf, sizeof buf, file.c_str());
                same = same && std::strcmp(buf, "value 7.7") == 0;
            } else {
                const auto v = registry::readString(registry::HKEY_CURRENT_USER, "Software\\Talvex\\PDF\\Key17", "Fonts");
                same = same && v == "/usr/share/fonts/17";
            }
        }
        std::error_code ec;
        fs::remove_all(top, ec);
        return same ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    makeFiles();
    Kept kept;
    benchmark::RunSpecifiedBenchmarks(&kept);
    auto ratio = [&](const char* what, const char* of, const char* reference) {
        if (!kept.cpu.count(of) || !kept.cpu.count(reference) || kept.cpu[reference] <= 0) return;
        std::printf("%s: %.3f us a read against %.3f us for a stat and a map lookup: %.2fx\n", what, kept.cpu[of] / 1000,
                    kept.cpu[reference] / 1000, kept.cpu[of] / kept.cpu[reference]);
    };
    std::printf("\n");
    ratio("registry value of an unchanged hive", "BM_RegistryReadUnchanged", "BM_RegistryReference");
    ratio("ini entry of an unchanged file", "BM_IniReadUnchanged", "BM_IniReference");
    std::error_code ec;
    fs::remove_all(top, ec);
    return 0;
}
