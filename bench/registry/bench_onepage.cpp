// A one-page document saved by a server started for it (the builder reads its settings from the registry
// about 18 times a document): the processor time of the whole process, the median of runs in child
// processes. Compared with an earlier build by running both programs in turns.
#include "PDFPage.h"
#include "PDFText.h"
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace bench_support;

namespace {

void BM_OnePageDocument(benchmark::State& state) {
    prepareBuilder(1, "cache", false);
    const std::string path = (workDir() / "one.pdf").string();
    std::vector<double> cpu;
    for (auto _ : state) {
        const Outcome o = inChild([&] {
            return builderDocument(
                1,
                [](PDFFactory& factory, PDFDocument& doc, int) {
                    PDFText* t = factory.requestText();
                    t->setFont("Times-Roman", 12L);
                    t->insert(0, 0, "One line of a one-page document.", 0, 0, 14);
                    doc.getPage()->addElement(t);
                },
                path);
        });
        if (!o.ok) state.SkipWithError("the document was not saved");
        cpu.push_back(o.cpu);
        state.SetIterationTime(o.cpu);
    }
    std::sort(cpu.begin(), cpu.end());
    if (!cpu.empty()) state.counters["median_cpu_ms"] = cpu[cpu.size() / 2] * 1000;
}

BENCHMARK(BM_OnePageDocument)->UseManualTime()->Iterations(31)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::error_code ec;
    fs::remove_all(workDir(), ec);
    return 0;
}
