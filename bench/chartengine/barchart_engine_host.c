/* A C host drawing a bar chart of 1,000 bars through the chart engine onto an 800 x 600 memory picture
 * and writing it as a PNG file: the whole process is the benchmark, from the loading of the library to
 * its exit. The values come from the host's value procedure. */
#include "chartengine/hbwattr.h"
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

/* The series' name for the legend; the 1,000 groups have none, as in the peer's picture. */
static int16_t label(int16_t group, int16_t series, char *buffer, int16_t size, intptr_t user) {
    (void)user;
    if (group >= 0 || series != 0) return 0;
    snprintf(buffer, (size_t)size, "Series 1");
    return 1;
}

static int16_t c16(int c) { return (int16_t)((c << 8) | c); }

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
    /* The look of the peer's picture: no titles, labels at one size, a white ground, a grey plot area,
     * red bars. */
    for (int16_t f = 0; f < 13; ++f) GetGraphFontInst(g, f)->size = 700;
    int16_t off = 0, white[3] = {-1, -1, -1}, grey[3] = {c16(192), c16(192), c16(192)};
    for (int16_t code = 495; code <= 497; ++code) SetGraphAttr(g, 1, 5, -3, -3, code, &off);
    SetGraphAttr(g, 1, 1, -3, -3, 464, white);
    SetGraphAttr(g, 1, 6, -3, -3, 464, white);
    SetGraphAttr(g, 1, 2, -3, -3, 464, grey);
    BindColors(g, 1);
    AreaInst *bars = GetGraphRiserColor(g, 0);
    if (bars) {
        bars->color.colorIndex = 1;
        bars->color.paletteIndex = -1;
        bars->color.red = c16(220), bars->color.green = 0, bars->color.blue = 0;
    }
    DataInfo d;
    memset(&d, 0, sizeof d);
    d.valueProc = value;
    d.labelProc = label;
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
