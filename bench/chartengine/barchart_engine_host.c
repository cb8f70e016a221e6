/* A C host drawing a bar chart of 1,000 bars through the chart engine onto an 800 x 600 memory picture
 * and writing it as a PNG file: the whole process is the benchmark, from the loading of the library to
 * its exit. The values come from the host's value procedure. */
#include "chartengine/hbwchart.h"
#include "chartengine/hbwcore.h"
#include "chartengine/hbwdata.h"
#include "chartengine/hbwgraph.h"
#include "gdi/gdisurface.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

enum { W = 800, H = 600, GROUPS = 1000 };

static int16_t value(int16_t series, int16_t group, double *v, intptr_t user) {
    (void)series;
    (void)user;
    *v = 50.0 + 40.0 * sin(group * 0.02) + (group % 7);
    return 1;
}

int main(int argc, char **argv) {
    const char *out = argc > 1 ? argv[1] : "bars-engine.png";
    if (InitHBWLIB() != 0) return 2;
    Graph *g = AllocGraphPtr();
    FontNameInfo face;
    memset(&face, 0, sizeof face);
    strcpy(face.faceName, "Liberation Sans");
    AddFontToFontMaster(GetGraphFontMaster(g), &face);
    PostInitLook(g);
    SetGraphPresetType(g, 2, 0);
    DataInfo d;
    memset(&d, 0, sizeof d);
    d.valueProc = value;
    d.seriesCount = 1;
    d.groupCount = GROUPS;
    SetGraphDataInfo(g, &d);
    gdi_dc dc = gdi_create_memory_dc(W, H);
    DrawEnvironment *e = AllocDrawEnvPtr(dc, PORT_MEMORY);
    Rect dest = {0, 0, W, H};
    DESetDestRect(e, &dest);
    DrawBegin(e);
    int16_t st = DrawTheGraph(e, g, 1, 1, 0);
    DrawEnd(e);
    int saved = gdi_save_png(dc, out);
    FreeDrawEnvPtr(e);
    gdi_delete_dc(dc);
    FreeGraphPtr(g);
    FiniHBWLIB();
    return st == 0 && saved ? 0 : 1;
}
