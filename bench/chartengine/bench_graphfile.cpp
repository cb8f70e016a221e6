// A Graph with 20,000 data cells saved as a typed-stream graph file into a RAM file and loaded back,
// side by side with the least the same work needs: every cell copied to a fresh page in memory; and
// graph files whose settings reach their extremes read and drawn.
#include "file_fixtures.h"
#include "chartengine/hbwcore.h"
#include "chartengine/hbwdata.h"
#include "chartengine/hbwfiles.h"
#include "chartengine/hbwattr.h"
#include "chartengine/hbwchart.h"
#include "chartengine/hbwgraph.h"
#include "gdi/gdisurface.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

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

// Graph files from the seeds of the graph-file harnesses, read and drawn as a window would, with
// hit-test nodes: one whose three value axes ask for 24,000 to 32,766 fixed divisions, beside the same
// file with its scales' divisions left automatic; a scatter chart of 800 points with a polynomial trend of
// degree 32,767; polar and radar charts whose every line is 32,767 units wide, at two window sizes and
// printed; and the polar file with a thousand divisions on both axes (hundreds of rings of thousands of
// points each) and its lines a pixel, 12 pixels and the picture wide.
namespace {
std::vector<uint8_t> seedFile(const char *name) {
    std::string path = std::string(SUITE_SOURCE_DIR "/tests/fuzz/pks_graph/corpus/") + name;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    std::vector<uint8_t> bytes;
    if (!f) return bytes;
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
    std::fclose(f);
    return bytes;
}

Graph *readSeed(benchmark::State &state, const std::vector<uint8_t> &bytes) {
    Graph *g = AllocGraphPtr();
    hbwtest::giveData(g, 1, 1);
    hbwtest::Ram in(bytes);
    if (PKSReadPath(&in.s, g, 255) != 0) state.SkipWithError("read failed");
    return g;
}

// Divisions left automatic on the three value axes.
void automaticDivisions(Graph *g) {
    for (int16_t code : {39, 40, 41}) {
        int16_t w[7] = {};
        GetBarAttr(g, -3, -3, 9999, code, w);
        w[1] = 0;
        SetBarAttr(g, -3, -3, 9999, code, w);
    }
}

void drawFile(benchmark::State &state, const char *seed, int width, int height, void (*change)(Graph *) = nullptr) {
    InitHBWLIB();
    std::vector<uint8_t> bytes = seedFile(seed);
    if (bytes.empty()) {
        state.SkipWithError("no such seed");
        return;
    }
    gdi_dc dc = gdi_create_memory_dc(width, height);
    int64_t nodes = 0;
    for (auto _ : state) {
        Graph *g = readSeed(state, bytes);
        if (change) change(g);
        DrawEnvironment *e = AllocDrawEnvPtr(dc, PORT_MEMORY);
        Rect dest = {0, 0, width, height};
        DESetDestRect(e, &dest);
        DEForceDetNodes(e, 1);
        DrawBegin(e);
        DrawTheGraph(e, g, 1, 1, 0);
        DrawEnd(e);
        nodes = 0;
        DetNodeRef ref;
        for (int16_t ok = GetDetNode(g, -3, -3, -3, 0, &ref); ok; ok = GetNextDetNode(g, -3, -3, -3, 0, &ref)) ++nodes;
        FreeDrawEnvPtr(e);
        FreeGraphPtr(g);
    }
    state.counters["nodes"] = double(nodes);
    gdi_delete_dc(dc);
    FiniHBWLIB();
}

// The file printed on the PDF printer, into the folder the benchmark runs in.
void printFile(benchmark::State &state, const char *seed) {
    InitHBWLIB();
    std::vector<uint8_t> bytes = seedFile(seed);
    if (bytes.empty()) {
        state.SkipWithError("no such seed");
        return;
    }
    SetCurrPrinter("Chart Printer,pdf,bench-printed.pdf");
    for (auto _ : state) {
        Graph *g = readSeed(state, bytes);
        if (PrintGraph(nullptr, g, 1, 1, 0) != 1) state.SkipWithError("print failed");
        FreeGraphPtr(g);
    }
    SetCurrPrinter("");
    std::remove("bench-printed.pdf");
    FiniHBWLIB();
}
}  // namespace

static void BM_DenseDivisionsFileDrawn(benchmark::State &state) { drawFile(state, "dense-divisions.pks", 640, 480); }
BENCHMARK(BM_DenseDivisionsFileDrawn)->Unit(benchmark::kMillisecond);
static void BM_SameFileAutomaticDivisionsDrawn(benchmark::State &state) {
    drawFile(state, "dense-divisions.pks", 640, 480, automaticDivisions);
}
BENCHMARK(BM_SameFileAutomaticDivisionsDrawn)->Unit(benchmark::kMillisecond);

static void BM_PolynomialDegreeFileDrawn(benchmark::State &state) {
    drawFile(state, "polynomial-degree-32767.pks", 640, 480);
}
BENCHMARK(BM_PolynomialDegreeFileDrawn)->Unit(benchmark::kMillisecond);

static void BM_PolarWidePensFileDrawn(benchmark::State &state) {
    drawFile(state, "polar-wide-pens.pks", int(state.range(0)), int(state.range(0)) * 3 / 4);
}
BENCHMARK(BM_PolarWidePensFileDrawn)->Arg(1280)->Arg(1920)->Unit(benchmark::kMillisecond);
static void BM_RadarWidePensFileDrawn(benchmark::State &state) {
    drawFile(state, "radar-wide-pens.pks", int(state.range(0)), int(state.range(0)) * 3 / 4);
}
BENCHMARK(BM_RadarWidePensFileDrawn)->Arg(1280)->Arg(1920)->Unit(benchmark::kMillisecond);
static void BM_PolarWidePensFilePrinted(benchmark::State &state) { printFile(state, "polar-wide-pens.pks"); }
BENCHMARK(BM_PolarWidePensFilePrinted)->Unit(benchmark::kMillisecond);

namespace {
// A thousand divisions on the radial and the angle axis, every line `width` units wide.
template <int16_t width>
void thousandDivisions(Graph *g) {
    int16_t thousand[7] = {0, 1, 0, 1, 0, 1000, 0};
    for (int16_t code : {39, 40}) SetBarAttr(g, -3, -3, 9999, code, thousand);
    for (int16_t i = 0; i < 44; ++i) GetGraphLineInst(g, i)->width = width;
}
}  // namespace
static void BM_PolarThousandDivisionsDrawn(benchmark::State &state) {
    void (*change)(Graph *) = state.range(0) == 1     ? thousandDivisions<1>
                              : state.range(0) == 300 ? thousandDivisions<300>
                                                      : thousandDivisions<32767>;
    drawFile(state, "polar-wide-pens.pks", 1280, 960, change);
}
BENCHMARK(BM_PolarThousandDivisionsDrawn)->Arg(1)->Arg(300)->Arg(32767)->Unit(benchmark::kMillisecond);
