// A 3-D bar chart of 30 series by 30 groups drawn through DrawTheGraph on a memory bitmap (auto-fit:
// the scene is measured, then drawn), beside the 2-D bar chart of the same data on the same bitmap;
// and one riser vertex through the fixed-point transform and projection, beside the same in doubles.
#include "chartengine/hbw2d.h"
#include "chartengine/hbw3d.h"
#include "chartengine/hbwattr.h"

#include "gdi/gdi.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {
// Owns one chart and its drawing target. The constructor selects the bitmap into the DC before the
// draw environment is made on that DC, and the destructor releases the environment first, then the
// graph, the DC and the bitmap selected into it.
struct Picture {
    gdi::HDC dc;
    gdi::HBITMAP bmp;
    Graph *g;
    DrawEnvironment *e;
    explicit Picture(int16_t family, int16_t variant) {
        InitHBWLIB();
        dc = gdi::CreateCompatibleDC(nullptr);
        bmp = gdi::CreateBitmap(1024, 768, 1, 32, nullptr);
        gdi::SelectObject(dc, bmp);
        g = AllocGraphPtr();
        SetGraphPresetType(g, family, variant);
        DataInfo d{};
        d.cellMode = 1;
        d.seriesCount = 30;
        d.groupCount = 30;
        SetGraphDataInfo(g, &d);
        // The sine keeps the values between 1 and 9, so no bar is empty or negative; series 0,
        // group 0 gets 5.
        for (int16_t s = 0; s < 30; ++s)
            for (int16_t gr = 0; gr < 30; ++gr) SetGraphRowColData(g, s, gr, 5 + 4 * std::sin(s * 0.3 + gr * 0.2));
        e = AllocDrawEnvPtr(dc, PORT_MEMORY);
        Rect dest = {0, 0, 1024, 768};
        DESetDestRect(e, &dest);
    }
    ~Picture() {
        FreeDrawEnvPtr(e);
        FreeGraphPtr(g);
        gdi::DeleteDC(dc);
        gdi::DeleteObject(bmp);
        FiniHBWLIB();
    }
    void draw() {
        // Wipes the previous pass's picture; the 2-D and 3-D timings both include this fill.
        gdi::PatBlt(dc, 0, 0, 1024, 768, gdi::WHITENESS);
        DrawBegin(e);
        DrawTheGraph(e, g, 1, 1, 0);
        DrawEnd(e);
    }
};
}  // namespace

static void BM_Bars3D_30x30(benchmark::State &state) {
    Picture p(0, 0);
    for (auto _ : state) p.draw();
    state.SetItemsProcessed(state.iterations() * 900);
}
BENCHMARK(BM_Bars3D_30x30)->Unit(benchmark::kMillisecond);

static void BM_Bars2D_30x30(benchmark::State &state) {
    Picture p(2, 0);
    for (auto _ : state) p.draw();
    state.SetItemsProcessed(state.iterations() * 900);
}
BENCHMARK(BM_Bars2D_30x30)->Unit(benchmark::kMillisecond);

static void BM_VertexFixedPoint(benchmark::State &state) {
    Picture p(0, 0);
    // Built once ahead of the loop, so that only the transform and the projection are timed.
    BuildFixedMatrix3D(p.g, nullptr);
    int32_t v[3] = {0, 0, 0}, out[3];
    Point2D pt;
    for (auto _ : state) {
        TransformPoint3D(p.g, v, out);
        ProjectPoint3D(p.g, out[0], out[1], out[2], &pt);
        benchmark::DoNotOptimize(pt);
        // Moves the vertex on each pass while keeping it in range: the first coordinate goes 0,
        // 37, 74 and so on to 7474, then wraps to 11.
        v[0] = (v[0] + 37) % 7500, v[1] = (v[1] + 53) % 4700, v[2] = (v[2] + 11) % 7400;
    }
}
BENCHMARK(BM_VertexFixedPoint);

static void BM_VertexDoubles(benchmark::State &state) {
    Picture p(0, 0);
    View3DRecord r;
    SaveMatrix(p.g, &r);
    View3DFields f;
    View3DUnpack(&r, &f);
    int32_t v[3] = {0, 0, 0};
    for (auto _ : state) {
        // Shifts the vertex so that the cube's centre is the origin: with a size of 100 and no
        // offset, 0 becomes -50. The third axis has no offset.
        double q[3] = {double(v[0] + f.cubeOffset[0] - f.cubeSize[0] / 2), double(v[1] + f.cubeOffset[1] - f.cubeSize[1] / 2),
                       double(v[2] - f.cubeSize[2] / 2)};
        double w[3];
        // The vertex is a row vector: elements 0 to 8 are the 3 x 3 part, and 9 to 11 are the
        // translation added after it.
        for (int j = 0; j < 3; ++j) w[j] = q[0] * f.matrix[j] + q[1] * f.matrix[3 + j] + q[2] * f.matrix[6 + j] + f.matrix[9 + j];
        // Perspective factor: 1 at depth 0 and larger towards the eye, so an eye at 1000 and a
        // depth of 500 give 2. The depth must not equal the eye's, or the divisor is zero.
        double k = f.eye[2] / (f.eye[2] - w[2]);
        double x = f.origin[0] + (w[0] - f.eye[0]) * k, y = f.origin[1] + (w[1] - f.eye[1]) * k;
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
        v[0] = (v[0] + 37) % 7500, v[1] = (v[1] + 53) % 4700, v[2] = (v[2] + 11) % 7400;
    }
}
BENCHMARK(BM_VertexDoubles);
