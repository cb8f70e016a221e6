// A Graph with 20,000 data cells saved as a typed-stream graph file into a RAM file and loaded back,
// side by side with the least the same work needs: every cell copied to a fresh page in memory.
#include "file_fixtures.h"
#include "chartengine/hbwcore.h"
#include "chartengine/hbwdata.h"
#include "chartengine/hbwfiles.h"
#include "chartengine/hbwgraph.h"

#include <benchmark/benchmark.h>

namespace {
constexpr int16_t kSeries = 200, kGroups = 100;

Graph *graphWithData() {
    Graph *g = AllocGraphPtr();
    hbwtest::giveData(g, kSeries, kGroups);
    return g;
}
}  // namespace

static void BM_GraphFileSaveLoad(benchmark::State &state) {
    InitHBWLIB();
    Graph *g = graphWithData();
    Graph *into = graphWithData();
    int64_t bytes = 0;
    for (auto _ : state) {
        RamFile *rf = AllocRamFile(0);
        IOStream s;
        IOopen(&s, GetRamFileName(rf), 0, 1);
        if (PKSWritePath(&s, g, 255) != 0) state.SkipWithError("write failed");
        bytes = IOtell(&s);
        IOseek(&s, 0, 0);
        if (PKSReadPath(&s, into, 255) != 0) state.SkipWithError("read failed");
        IOclose(&s);
        FreeRamFile(rf);
    }
    state.counters["fileKiB"] = double(bytes) / 1024.0;
    state.SetItemsProcessed(state.iterations() * int64_t(kSeries) * kGroups);
    FreeGraphPtr(into);
    FreeGraphPtr(g);
    FiniHBWLIB();
}
BENCHMARK(BM_GraphFileSaveLoad)->Unit(benchmark::kMillisecond);

static void BM_CellsCopiedInMemory(benchmark::State &state) {
    InitHBWLIB();
    Graph *g = graphWithData();
    int16_t from = GetGraphStorage(g)->pages[0], lastRow = 0, lastCol = 0;
    ScanVMax(from, &lastRow, &lastCol);
    for (auto _ : state) {
        int16_t to = NewPage(nullptr);
        for (int16_t c = 1; c <= lastCol; ++c)
            for (int16_t r = 0; r <= lastRow; ++r) CopyCell(from, r, c, to, r, c);
        DisposePage(to);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSeries) * kGroups);
    FreeGraphPtr(g);
    FiniHBWLIB();
}
BENCHMARK(BM_CellsCopiedInMemory)->Unit(benchmark::kMillisecond);
