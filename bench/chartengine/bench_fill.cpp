// Fill speed of the chart engine's screen drawing against cairo drawing the same with anti-aliasing off,
// at 800 x 600: 1,000 filled and outlined hexagons, the same hexagons translucent (opacity 50), and one
// polyline of 100,000 points. After the runs the program prints each of our times as a ratio of cairo's.
#include "chartengine/hbwcore.h"
#include "chartengine/hbwdraw.h"
#include "chartengine/hbwgraph.h"

#include "gdi/gdi.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {
constexpr int W = 800, H = 600, kHexagons = 1000, kPolyline = 100000;

struct Hexagon {
    // colour runs from 0 to 5 and indexes both kColours and Engine::areas, so those must keep six
    // entries each.
    double cx, cy, r;
    int colour;
};

// The same pseudo-random hexagons every run: centres anywhere on the surface, radii 8 to 40 pixels.
const std::vector<Hexagon> &hexagons() {
    static std::vector<Hexagon> h = [] {
        std::vector<Hexagon> v;
        uint32_t s = 12345;
        // A linear congruential step modulo 2^32. The shift drops the low eight bits, which repeat
        // after short cycles and would show through the % below. Braced initialisers are evaluated
        // left to right, so the draws go to cx, cy and r in that order.
        auto next = [&s] { return (s = s * 1103515245u + 12345u) >> 8; };
        for (int i = 0; i < kHexagons; ++i)
            v.push_back({double(next() % W), double(next() % H), 8.0 + double(next() % 33), i % 6});
        return v;
    }();
    return h;
}
const int kColours[6][3] = {{230, 60, 40}, {40, 120, 220}, {60, 180, 75}, {250, 200, 20}, {145, 30, 180}, {70, 70, 70}};

// Corner k lies k * 60 degrees round the centre. Rounding to whole pixels here gives both
// libraries the same corners: centre (100, 100), radius 10 and k = 1 give (105, 109).
void hexPoint(const Hexagon &h, int k, double &x, double &y) {
    double a = k * 3.14159265358979 / 3;
    x = std::round(h.cx + h.r * std::cos(a));
    y = std::round(h.cy + h.r * std::sin(a));
}

// ---- the engine on a memory bitmap ----
int16_t c16(int c) { return int16_t((c << 8) | c); }
// Maps pixels 0 to 800 onto virtual units -16383 to 16383, so 400 becomes 0. Hexagons may reach 40
// pixels past the surface and still fit 16 bits: x = 839 gives 17980.
int16_t vx(double x) { return int16_t(std::lround(x * 32766.0 / W - 16383)); }
// The virtual y axis points up: pixel row 0 becomes 16383 and row 600 becomes -16383.
int16_t vy(double y) { return int16_t(std::lround(16383 - y * 32766.0 / H)); }

// Owns the memory bitmap, its device context and the draw environment on them. The member
// initialisers make dc and bmp before the constructor's body runs, and the body selects the bitmap
// before making the environment.
struct Engine {
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    gdi::HBITMAP bmp = gdi::CreateBitmap(W, H, 1, 32, nullptr);
    DrawEnvironment *e;
    AreaInst areas[6]{};
    LineInst border{};
    Engine() {
        InitHBWLIB();
        gdi::SelectObject(dc, bmp);
        e = AllocDrawEnvPtr(dc, PORT_MEMORY);
        Rect dest = {0, 0, W, H};
        DESetDestRect(e, &dest);
        for (int i = 0; i < 6; ++i) {
            // c16 repeats the byte in both halves of 16 bits: 230 becomes 0xE6E6, which is -6426
            // as an int16_t. By the same scale 255 becomes -1, the value used for the back colour.
            areas[i].color = {0, nullptr, -1, 1, c16(kColours[i][0]), c16(kColours[i][1]), c16(kColours[i][2])};
            areas[i].backRed = areas[i].backGreen = areas[i].backBlue = -1;
        }
        border.color = {0, nullptr, -1, 1, 0, 0, 0};
        border.width = 1;
    }
    // Reverse order of use: the environment goes before the context it draws on, and the context
    // before the bitmap still selected into it.
    ~Engine() {
        FreeDrawEnvPtr(e);
        gdi::DeleteDC(dc);
        gdi::DeleteObject(bmp);
        FiniHBWLIB();
    }
    void clear() { gdi::PatBlt(dc, 0, 0, W, H, gdi::WHITENESS); }
    void hexagons(int16_t opacity) {
        DrawBegin(e);
        // The :: is needed, since this method's own name hides the function that returns the list.
        for (const Hexagon &h : ::hexagons()) {
            Point2D p[6];
            for (int k = 0; k < 6; ++k) {
                double x, y;
                hexPoint(h, k, x, y);
                p[k] = {vx(x), vy(y)};
            }
            // Below opacity 100 no border is passed, to match the cairo side, which skips its
            // stroke for translucent hexagons.
            DrawPolygon(e, &areas[h.colour], opacity < 100 ? nullptr : &border, nullptr, 6, p, 100, 0, 0, nullptr, 0,
                        opacity);
        }
        DrawEnd(e);
    }
};

// ---- cairo on an image surface ----
struct Cairo {
    // sf must stay declared before cr: members are initialised in declaration order, and
    // cairo_create needs the surface.
    cairo_surface_t *sf = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    cairo_t *cr = cairo_create(sf);
    Cairo() { cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE); }
    ~Cairo() {
        cairo_destroy(cr);
        cairo_surface_destroy(sf);
    }
    void clear() {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
    }
    // An offset of 0 serves the fill. The outline uses 0.5, which moves the line to pixel centres,
    // so that a stroke one unit wide covers one row or column instead of straddling two.
    void path(const Hexagon &h, double offset) {
        for (int k = 0; k < 6; ++k) {
            double x, y;
            hexPoint(h, k, x, y);
            if (k == 0) cairo_move_to(cr, x + offset, y + offset);
            else cairo_line_to(cr, x + offset, y + offset);
        }
        cairo_close_path(cr);
    }
    void hexagons(bool translucent) {
        cairo_set_line_width(cr, 1);
        for (const Hexagon &h : ::hexagons()) {
            const int *c = kColours[h.colour];
            path(h, 0);
            if (translucent) {
                cairo_set_source_rgba(cr, c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, 0.5);
                cairo_fill(cr);
                continue;
            }
            cairo_set_source_rgb(cr, c[0] / 255.0, c[1] / 255.0, c[2] / 255.0);
            cairo_fill(cr);
            // cairo_fill has cleared the current path, so the outline needs it built again.
            path(h, 0.5);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_stroke(cr);
        }
        // Completes any pending drawing within the timed iteration.
        cairo_surface_flush(sf);
    }
};

// A long line chart's polyline, zig-zagging across the surface.
std::vector<gdi::POINT> polyline() {
    std::vector<gdi::POINT> v;
    // x climbs from 0 to 799, with about 125 successive points in each pixel column. y swings
    // about row 300 by up to 299 rows, one wave per 628 points or so, and stays on the surface.
    for (int i = 0; i < kPolyline; ++i)
        v.push_back({gdi::LONG(i * (W - 1) / (kPolyline - 1)), gdi::LONG(H / 2 + (H / 2 - 1) * std::sin(i * 0.01))});
    return v;
}

// Opacity 100: filled and outlined; below: translucent, without outline.
void BM_EngineHexagons(benchmark::State &state, int16_t opacity) {
    // Made before the loop, so that setting up the library and bitmap is not timed; clearing the
    // surface is, on both sides.
    Engine g;
    for (auto _ : state) {
        g.clear();
        g.hexagons(opacity);
    }
}
void BM_CairoHexagons(benchmark::State &state, bool translucent) {
    Cairo c;
    for (auto _ : state) {
        c.clear();
        c.hexagons(translucent);
    }
}
void BM_GdiPolyline(benchmark::State &state) {
    Engine g;
    auto pts = polyline();
    for (auto _ : state) {
        g.clear();
        // Calls the gdi layer directly, past the draw environment and its virtual coordinates; the
        // points are already in pixels.
        gdi::Polyline(g.dc, pts.data(), int(pts.size()));
    }
}
void BM_CairoPolyline(benchmark::State &state) {
    Cairo c;
    auto pts = polyline();
    cairo_set_line_width(c.cr, 1);
    for (auto _ : state) {
        c.clear();
        // The path is rebuilt in each iteration because cairo_stroke clears it.
        for (size_t i = 0; i < pts.size(); ++i)
            (i ? cairo_line_to : cairo_move_to)(c.cr, pts[i].x + 0.5, pts[i].y + 0.5);
        cairo_set_source_rgb(c.cr, 0, 0, 0);
        cairo_stroke(c.cr);
        cairo_surface_flush(c.sf);
    }
}
// The captured names become "BM_EngineHexagons/filled" and so on, the keys main looks up. Both
// benchmarks of a pair need the same time unit, or their ratio would be wrong.
BENCHMARK_CAPTURE(BM_EngineHexagons, filled, 100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CairoHexagons, filled, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineHexagons, translucent, 50)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CairoHexagons, translucent, true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GdiPolyline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoPolyline)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration) {
                // Processor time (both sides draw on one thread), the best of the repetitions: what the code
                // costs, less what other work on the machine took.
                auto [it, fresh] = times.emplace(r.run_name.function_name, r.GetAdjustedCPUTime());
                // emplace leaves an existing entry alone, so later repetitions come here: 4.1, 3.8
                // and 4.0 leave 3.8.
                if (!fresh) it->second = std::min(it->second, r.GetAdjustedCPUTime());
            }
        // Hands the runs on, so that the usual console table is still printed.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};
}  // namespace

int main(int argc, char **argv) {
    // Five repetitions unless asked otherwise, so that the ratios rest on the best of several runs.
    std::vector<char *> args(argv, argv + argc);
    std::string reps = "--benchmark_repetitions=5";
    bool given = false;
    for (char *a : args) given = given || std::string(a).rfind("--benchmark_repetitions", 0) == 0;
    // args keeps a pointer into reps, which must therefore outlive the Initialize call.
    if (!given) args.push_back(reps.data());
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    struct Pair {
        const char *what, *ours, *cairo;
        double goal;
    } pairs[] = {{"filled and outlined hexagons", "BM_EngineHexagons/filled", "BM_CairoHexagons/filled", 1.5},
                 {"translucent hexagons", "BM_EngineHexagons/translucent", "BM_CairoHexagons/translucent", 2.0},
                 {"100,000-point polyline", "BM_GdiPolyline", "BM_CairoPolyline", 1.0}};
    for (const Pair &p : pairs) {
        auto a = reporter.times.find(p.ours), b = reporter.times.find(p.cairo);
        if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0) continue;
        // The goal is printed for comparison only; missing it does not change the exit code.
        std::printf("ratio to cairo, %s: %.2f (goal %.1f)\n", p.what, a->second / b->second, p.goal);
    }
    benchmark::Shutdown();
    return 0;
}
