// A line chart of 100,000 points (4 series of 25,000 groups) drawn through the whole pipeline onto an
// 800 x 600 memory bitmap: the host's data handed over by its value procedure, limits, scales, axes,
// risers; beside the same polylines drawn by cairo directly and the same data plotted by gnuplot to a
// PNG (pngcairo terminal; its process start included, as a user running it would pay it). After the
// runs the program prints our time as a ratio of each peer's.
#include "chartengine/hbw2d.h"
#include "chartengine/hbwattr.h"

#include "gdi/gdi.h"

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {
constexpr int W = 800, H = 600;
constexpr int16_t kSeries = 4, kGroups = 25000;

// Stays between 5 and 95, since the two waves add at most 45 to either side of 50. The cairo
// benchmark relies on this when it scales 0 to 100 onto its plot height.
double value(int s, int g) { return 50.0 + 40.0 * std::sin(g * 0.002 + s) + 5.0 * std::sin(g * 0.13 * (s + 1)); }

// One series after another, filled on the first call: series s, group g is at s * 25,000 + g, so
// series 1 begins at index 25,000.
const std::vector<double> &values() {
    static std::vector<double> v = [] {
        std::vector<double> out(size_t(kSeries) * kGroups);
        for (int s = 0; s < kSeries; ++s)
            for (int g = 0; g < kGroups; ++g) out[size_t(s) * kGroups + size_t(g)] = value(s, g);
        return out;
    }();
    return v;
}

// The value procedure given to the engine. It returns 1 with *v set for a cell in range; otherwise
// it returns 0 and leaves *v untouched.
int16_t hostValue(int16_t s, int16_t g, double *v, intptr_t) {
    if (s < 0 || s >= kSeries || g < 0 || g >= kGroups) return 0;
    *v = values()[size_t(s) * kGroups + size_t(g)];
    return 1;
}

void BM_EngineLineChart(benchmark::State &state) {
    InitHBWLIB();
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    gdi::HBITMAP bmp = gdi::CreateBitmap(W, H, 1, 32, nullptr);
    gdi::SelectObject(dc, bmp);
    Graph *g = AllocGraphPtr();
    FontNameInfo face{};
    std::snprintf(face.faceName, sizeof face.faceName, "Liberation Sans");
    AddFontToFontMaster(GetGraphFontMaster(g), &face);
    PostInitLook(g);
    SetGraphPresetType(g, 3, 0);
    // As 16-bit colour parts, -1 is 0xFFFF, the full amount of red, green and blue.
    int16_t white[3] = {-1, -1, -1};
    for (int16_t object : {1, 2, 6}) SetGraphAttr(g, 1, object, -3, -3, 464, white);
    DrawEnvironment *e = AllocDrawEnvPtr(dc, PORT_MEMORY);
    Rect dest = {0, 0, W, H};
    DESetDestRect(e, &dest);
    bool first = true;
    for (auto _ : state) {
        gdi::PatBlt(dc, 0, 0, W, H, gdi::WHITENESS);
        // Filled in and handed over in each iteration, so that taking over the data is part of the
        // time. It stays alive past DrawTheGraph.
        DataInfo d{};
        d.valueProc = hostValue;
        d.seriesCount = kSeries;
        d.groupCount = kGroups;
        d.cellMode = 0;
        SetGraphDataInfo(g, &d);
        // Needed once per graph, as g is reused by the later iterations. The dry run comes after
        // the data is set and before the series attributes are changed.
        if (first) {
            // The lines alone, as the peers draw them: no markers.
            DryRunTheGraph(e, g, 1, 0, 0);
            for (int16_t s = 0; s < kSeries; ++s) {
                // The first element names the series and must agree with the series argument
                // below.
                int16_t mode[2] = {s, 2};
                SetBarAttr(g, s, -3, 9999, 96, mode);
            }
            first = false;
        }
        DrawBegin(e);
        int16_t st = DrawTheGraph(e, g, 1, 1, 0);
        DrawEnd(e);
        // Checked after DrawEnd, so that a failed drawing still closes what DrawBegin opened.
        if (st) state.SkipWithError("the chart was not drawn");
    }
    // Saves the last drawing outside the timed loop; this must happen before the bitmap is
    // deleted.
    gdi::SaveBitmapPng(bmp, "bench-linechart.png");
    FreeDrawEnvPtr(e);
    FreeGraphPtr(g);
    gdi::DeleteDC(dc);
    gdi::DeleteObject(bmp);
    FiniHBWLIB();
}

void BM_CairoLineChart(benchmark::State &state) {
    cairo_surface_t *sf = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    cairo_t *cr = cairo_create(sf);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 1);
    const double colours[4][3] = {{0.85, 0, 0}, {0, 0, 0.85}, {0, 0.65, 0}, {0.95, 0.55, 0}};
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        for (int s = 0; s < kSeries; ++s) {
            for (int gr = 0; gr < kGroups; ++gr) {
                // Leaves a margin of 50 pixels. Group 0 lands at x = 50 and the last just short of
                // 750; a value of 50 lands at y = 300, and 0 and 100 would land at 550 and 50.
                double x = 50 + gr * (W - 100.0) / kGroups, y = H - 50 - values()[size_t(s) * kGroups + size_t(gr)] * (H - 100) / 100.0;
                (gr ? cairo_line_to : cairo_move_to)(cr, x, y);
            }
            cairo_set_source_rgb(cr, colours[s][0], colours[s][1], colours[s][2]);
            // Stroked once per series because one stroke has one colour; it also clears the path
            // for the next series.
            cairo_stroke(cr);
        }
        cairo_surface_flush(sf);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(sf);
}

void BM_GnuplotLineChart(benchmark::State &state) {
    namespace fs = std::filesystem;
    // A folder of this run's own, made new by the system (a folder another user made first under a foreseeable
    // name is never used), gone when the benchmark ends.
    std::string name = (fs::temp_directory_path() / "bench-linechart-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so dir may be set from name only after
    // this call.
    if (!::mkdtemp(name.data())) {
        state.SkipWithError("no temporary folder could be made");
        return;
    }
    fs::path dir = name;
    // Its destructor removes the folder on every return below. The error_code form of remove_all
    // reports a failure through ec instead of throwing filesystem errors out of a destructor.
    struct Remove {
        fs::path dir;
        ~Remove() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } remove{dir};
    fs::path data = dir / "data.txt", out = dir / "chart.png";
    if (FILE *f = std::fopen(data.c_str(), "w")) {
        // Each row holds the group number and four values, five columns in all; the plot command
        // takes column 1 as x and columns 2 to 5 as the lines. Written before the loop, so not
        // timed.
        for (int gr = 0; gr < kGroups; ++gr) {
            std::fprintf(f, "%d", gr);
            for (int s = 0; s < kSeries; ++s) std::fprintf(f, " %.6f", values()[size_t(s) * kGroups + size_t(gr)]);
            std::fprintf(f, "\n");
        }
        std::fclose(f);
    }
    std::string cmd = "gnuplot -e \"set terminal pngcairo size 800,600; set output '" + out.string() +
                      "'; plot for [i=2:5] '" + data.string() + "' using 1:i with lines notitle\" 2>/dev/null";
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("gnuplot did not run (scripts/bench installs gnuplot-nox)");
            break;
        }
        // std::system waits for gnuplot to end, so this wall-clock span covers the whole process.
        // The work happens in a child process, hence the manual time.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}

BENCHMARK(BM_EngineLineChart)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CairoLineChart)->Unit(benchmark::kMillisecond)->UseRealTime();
// Five iterations are fixed here, so the library does not search for a count by starting gnuplot
// again and again.
BENCHMARK(BM_GnuplotLineChart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

int main(int argc, char **argv) {
    RatioReporter reporter(true);
    runWithRepetitions(argc, argv, "3", reporter);
    auto ours = reporter.times.find("BM_EngineLineChart");
    for (auto [peer, goal] : {std::pair<const char *, const char *>{"BM_CairoLineChart", "at most 1.5"},
                              {"BM_GnuplotLineChart", "below 1.0"}}) {
        auto p = reporter.times.find(peer);
        // A benchmark left out by a filter has no entry; its ratio is skipped.
        if (ours == reporter.times.end() || p == reporter.times.end() || p->second <= 0) continue;
        // peer + 3 steps over "BM_", so the line names "CairoLineChart".
        std::printf("line chart of 100,000 points, ratio to %s: %.2f (goal %s)\n", peer + 3, ours->second / p->second,
                    goal);
    }
    benchmark::Shutdown();
    return 0;
}
