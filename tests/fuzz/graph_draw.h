// What the graph-file harnesses do with every Graph a reader accepts: draw it whole (background, graph
// and annotations) on a memory picture as a window would, with hit-test nodes on, and fail when one draw
// takes more than the allowed processor time (a second, or HBW_FUZZ_DRAW_SECONDS): a file must not be
// able to make a drawing run away, whatever counts it carries.
#pragma once

#include "chartengine/hbwchart.h"
#include "chartengine/hbwdraw.h"
#include "gdi/gdisurface.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace fuzzdraw {

inline double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

inline double allowedSeconds() {
    const char *v = std::getenv("HBW_FUZZ_DRAW_SECONDS");
    double s = v ? std::atof(v) : 0.0;
    return s > 0 ? s : 1.0;
}

inline void drawWithNodes(Graph *g) {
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
    if (took > allowedSeconds()) {
        std::fprintf(stderr, "one draw of the file took %.2f s of processor time\n", took);
        std::abort();
    }
}

}  // namespace fuzzdraw
