// What the graph-file harnesses do with every Graph a reader accepts: draw it whole (background, graph
// and annotations) on a memory picture as a window would, with hit-test nodes on, and fail when one draw
// costs more than a bounded number of ordinary charts drawn by the same build (or HBW_FUZZ_DRAW_SECONDS):
// a file must not be able to make a drawing run away, whatever counts it carries.
#pragma once

#include "chartengine/hbwchart.h"
#include "chartengine/hbwdraw.h"
#include "chartengine/hbwgraph.h"
#include "file_fixtures.h"
#include "gdi/gdisurface.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace fuzzdraw {

inline double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Draws the Graph whole on a memory picture of the harnesses' size, with hit-test nodes on, and tells the
// processor time the draw took.
inline double timedDraw(Graph *g) {
    gdi_dc dc = gdi_create_memory_dc(480, 360);
    if (!dc) std::abort();
    DrawEnvironment *e = AllocDrawEnvPtr(dc, PORT_MEMORY);
    if (!e) std::abort();
    Rect dest = {0, 0, 480, 360};
    DESetDestRect(e, &dest);
    DEForceDetNodes(e, 1);
    double start = cpuSeconds();
    if (DrawBegin(e) == 0) {
        DrawTheGraph(e, g, 1, 1, 1);
        DrawEnd(e);
    }
    double took = cpuSeconds() - start;
    FreeDrawEnvPtr(e);
    gdi_delete_dc(dc);
    return took;
}

// The processor time of an ordinary chart (a bar chart of 12 series and 24 groups) drawn by this same
// build on this same processor: the unit in which a file's draw is bounded. Sanitizers, the fuzzer's
// instrumentation and a slow or busy processor slow both alike, so the bound is one on the drawing's work.
inline double referenceSeconds() {
    static const double seconds = [] {
        Graph *g = AllocGraphPtr();
        hbwtest::giveData(g, 12, 24);
        double best = timedDraw(g);
        for (int i = 0; i < 4; ++i) best = std::min(best, timedDraw(g));
        FreeGraphPtr(g);
        return best > 0 ? best : 1e-4;
    }();
    return seconds;
}

// A file may cost as much as this many ordinary charts (in a Release build about a second), or
// HBW_FUZZ_DRAW_SECONDS of processor time where that is set.
constexpr double kOrdinaryChartsPerFile = 400;

inline double allowedSeconds() {
    const char *v = std::getenv("HBW_FUZZ_DRAW_SECONDS");
    double s = v ? std::atof(v) : 0.0;
    return s > 0 ? s : kOrdinaryChartsPerFile * referenceSeconds();
}

inline void drawWithNodes(Graph *g) {
    double allowed = allowedSeconds();
    double took = timedDraw(g);
    if (std::getenv("HBW_FUZZ_DRAW_REPORT"))
        std::fprintf(stderr, "draw %.4f s, ordinary chart %.5f s, allowed %.3f s\n", took, referenceSeconds(), allowed);
    if (took > allowed) {
        std::fprintf(stderr, "one draw of the file took %.2f s of processor time, %.0f ordinary charts' worth\n", took,
                     took / referenceSeconds());
        std::abort();
    }
}

}  // namespace fuzzdraw
