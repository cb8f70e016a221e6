// Per-point virtual-to-device conversion, point-in-polygon tests, and recording and scanning
// hit-test nodes: the work every drawn object does once or more per pass.
#include "chartengine/hbwcore.h"
#include "chartengine/hbwdraw.h"
#include "chartengine/hbwgraph.h"

#include <benchmark/benchmark.h>

namespace {
DrawEnvironment *makeEnv() {
    DrawEnvironment *e = AllocDrawEnvPtr(nullptr, PORT_DC);
    Rect dest = {0, 0, 2480, 3508};
    DESetDestRect(e, &dest);
    return e;
}
}  // namespace

static void BM_vdPoint(benchmark::State &state) {
    DrawEnvironment *e = makeEnv();
    int32_t v = -16383;
    for (auto _ : state) {
        Point p = {v, -v};
        vdPoint(e, &p);
        benchmark::DoNotOptimize(p);
        v = v >= 16383 ? -16383 : v + 7;
    }
    FreeDrawEnvPtr(e);
}
BENCHMARK(BM_vdPoint);

static void BM_PtInPoly(benchmark::State &state) {
    PolyHandle h = AllocPolyHandle(0);
    for (int i = 0; i < state.range(0); ++i) {
        double a = 6.283185307179586 * i / double(state.range(0));
        AddPolyPoint(&h, int32_t(10000 * __builtin_cos(a)), int32_t(10000 * __builtin_sin(a)), i == 0);
    }
    Point p = {1234, -2345};
    for (auto _ : state) benchmark::DoNotOptimize(xPtInPoly(&p, h));
    FreePolyHandle(h);
}
BENCHMARK(BM_PtInPoly)->Arg(4)->Arg(64)->Arg(1024);

static void BM_InsertAndScanNodes(benchmark::State &state) {
    DrawEnvironment *e = makeEnv();
    DetListHandle slot = nullptr;
    DESetDetList(e, &slot);
    const int n = int(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            Rect r = {int32_t(i * 10 - 16000), 1000, int32_t(i * 10 - 15995), -1000};
            InsertDetNode(e, 7, 286, int16_t(i % 12), int16_t(i / 12), 0, nullptr, nullptr, nullptr, nullptr, &r);
        }
        Point p = {-16000 + 5, 0};
        benchmark::DoNotOptimize(ScanDetList(slot, &p));
        benchmark::DoNotOptimize(MatchDetNode(slot, 286, 0, 0, 0));
        FreeDetListHandle(&slot);
    }
    state.SetItemsProcessed(state.iterations() * n);
    FreeDrawEnvPtr(e);
}
// Linear in the nodes: the list's block grows by half of itself, not by 2 KB with a copy each time.
BENCHMARK(BM_InsertAndScanNodes)->Arg(512)->Arg(4096)->Arg(32768);
