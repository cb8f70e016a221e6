// A Graph with 20,000 data cells saved as a typed-stream graph file into a RAM file and loaded back,
// side by side with the least the same work needs: every cell copied to a fresh page in memory; graph
// files whose settings reach their extremes read and drawn; and a dense line chart (three series of
// 32,764 points) drawn at 1920 x 1440 with pens up to 90 pixels, with its own markers or ellipses or
// diamonds at a few places or each at its own, which must take less than a second.
#include "crafted_files.h"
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

// The file's bytes read and drawn at width x height with hit-test nodes, changed first by `change` when
// given; the file's size and the nodes of a drawing are reported.
void drawBytes(benchmark::State &state, const std::vector<uint8_t> &bytes, int width, int height,
               void (*change)(Graph *) = nullptr) {
    InitHBWLIB();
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
        if (DrawTheGraph(e, g, 1, 1, 0) != 0) state.SkipWithError("draw failed");
        DrawEnd(e);
        nodes = 0;
        DetNodeRef ref;
        for (int16_t ok = GetDetNode(g, -3, -3, -3, 0, &ref); ok; ok = GetNextDetNode(g, -3, -3, -3, 0, &ref)) ++nodes;
        FreeDrawEnvPtr(e);
        FreeGraphPtr(g);
    }
    state.counters["nodes"] = double(nodes);
    state.counters["fileKiB"] = double(bytes.size()) / 1024.0;
    gdi_delete_dc(dc);
    FiniHBWLIB();
}
void drawFile(benchmark::State &state, const char *seed, int width, int height, void (*change)(Graph *) = nullptr) {
    drawBytes(state, seedFile(seed), width, height, change);
}

// The file's bytes printed on the PDF printer, into the folder the benchmark runs in; the PDF's size is
// reported.
void printBytes(benchmark::State &state, const std::vector<uint8_t> &bytes) {
    InitHBWLIB();
    if (bytes.empty()) {
        state.SkipWithError("no such seed");
        return;
    }
    SetCurrPrinter("Chart Printer,pdf,bench-printed.pdf");
    double pdf = 0;
    for (auto _ : state) {
        Graph *g = readSeed(state, bytes);
        if (PrintGraph(nullptr, g, 1, 1, 0) != 1) state.SkipWithError("print failed");
        FreeGraphPtr(g);
        if (std::FILE *f = std::fopen("bench-printed.pdf", "rb")) {
            std::fseek(f, 0, SEEK_END);
            pdf = double(std::ftell(f));
            std::fclose(f);
        }
    }
    state.counters["fileKiB"] = double(bytes.size()) / 1024.0;
    state.counters["pdfKiB"] = pdf / 1024.0;
    SetCurrPrinter("");
    std::remove("bench-printed.pdf");
    FiniHBWLIB();
}
void printFile(benchmark::State &state, const char *seed) { printBytes(state, seedFile(seed)); }
}  // namespace

static void BM_DenseDivisionsFileDrawn(benchmark::State &state) { drawFile(state, "dense-divisions.pks", 640, 480); }
BENCHMARK(BM_DenseDivisionsFileDrawn)->Unit(benchmark::kMillisecond);
static void BM_SameFileAutomaticDivisionsDrawn(benchmark::State &state) {
    drawFile(state, "dense-divisions.pks", 640, 480, automaticDivisions);
}
BENCHMARK(BM_SameFileAutomaticDivisionsDrawn)->Unit(benchmark::kMillisecond);

// The seed whose data range reaches row 32,767: as many series as a data page holds, drawn at the
// harness's 480 x 360.
static void BM_RangeToRow32767FileDrawn(benchmark::State &state) { drawFile(state, "range-to-row-32767.pks", 480, 360); }
BENCHMARK(BM_RangeToRow32767FileDrawn)->Unit(benchmark::kMillisecond);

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

// Graph files made here as a hand-made or damaged file could make them (crafted_files.h), saved and read
// back as a host reads them, then drawn at 1920 x 1440 or printed on the PDF printer: a polar chart with two
// radial axes whose three axes ask for a thousand divisions each (7 KB), and radar charts of 2,000 and 8,000
// groups zigzagging between the centre and the rim (96 and 366 KB). Their lines are as wide as the picture
// (32,767 units), 10 pixels at 1920 x 1440 (170 units) or a pixel. A print reports the PDF's size.
static void BM_PolarDualThousandDivisionsWidePensDrawn(benchmark::State &state) {
    drawBytes(state, hbwtest::polarDualThousandDivisionsFile(32767), 1920, 1440);
}
BENCHMARK(BM_PolarDualThousandDivisionsWidePensDrawn)->Unit(benchmark::kMillisecond);
// Arguments: the groups and the lines' width in units.
static void BM_RadarZigzagDrawn(benchmark::State &state) {
    drawBytes(state, hbwtest::radarZigzagFile(int16_t(state.range(0)), int16_t(state.range(1)), false), 1920, 1440);
}
BENCHMARK(BM_RadarZigzagDrawn)
    ->Args({2000, 32767})
    ->Args({8000, 32767})
    ->Args({8000, 170})
    ->Args({8000, 1})
    ->Unit(benchmark::kMillisecond);
// A line chart of three series of 32,764 groups zigzagging from the bottom of the frame to its top (1.8 MB)
// drawn at 1920 x 1440, and the same cells as a scatter chart. Argument: the lines' width in units (0: the
// looks' own, 170: 10 pixels, 1,020 and 1,530: 60 and 90 pixels).
static void BM_LineZigzagDrawn(benchmark::State &state) {
    drawBytes(state, hbwtest::lineZigzagFile(int16_t(state.range(0))), 1920, 1440);
}
BENCHMARK(BM_LineZigzagDrawn)->Arg(0)->Arg(170)->Arg(1020)->Arg(1530)->Unit(benchmark::kMillisecond);
static void BM_ScatterZigzagDrawn(benchmark::State &state) {
    drawBytes(state, hbwtest::lineZigzagFile(int16_t(state.range(0)), true), 1920, 1440);
}
BENCHMARK(BM_ScatterZigzagDrawn)->Arg(0)->Arg(170)->Arg(1530)->Unit(benchmark::kMillisecond);
// The dense line chart with ellipse (4, 23), diamond (5) or star (6, a polygon of 17 corners) markers, at two places a column a series or each
// at its own place. Arguments: the shape, whether the markers are spread out, the lines' width in units.
static void BM_LineZigzagMarkersDrawn(benchmark::State &state) {
    drawBytes(state,
              hbwtest::lineZigzagFile(int16_t(state.range(2)), false, int16_t(state.range(0)), state.range(1) != 0),
              1920, 1440);
}
BENCHMARK(BM_LineZigzagMarkersDrawn)
    ->ArgsProduct({{4, 23, 5, 6}, {0, 1}, {0, 170, 1020, 1530}})
    ->Unit(benchmark::kMillisecond);
// Argument: the lines' width in units.
static void BM_PolarDualThousandDivisionsPrinted(benchmark::State &state) {
    printBytes(state, hbwtest::polarDualThousandDivisionsFile(int16_t(state.range(0))));
}
BENCHMARK(BM_PolarDualThousandDivisionsPrinted)->Arg(1)->Arg(32767)->Unit(benchmark::kMillisecond);
static void BM_RadarThousandDivisionsPrinted(benchmark::State &state) {
    printBytes(state, hbwtest::radarZigzagFile(16, int16_t(state.range(0)), true));
}
BENCHMARK(BM_RadarThousandDivisionsPrinted)->Arg(1)->Arg(32767)->Unit(benchmark::kMillisecond);
