/* A chart host outside the suite's tree, built only from what an installation gives it: it draws a
 * framed bar and a label through the engine onto a bitmap of the engine's C drawing interface, checks
 * a few pixels and writes the bitmap as the PNG named by its argument. */
#include <chartengine/hbwcore.h>
#include <chartengine/hbwdraw.h>
#include <chartengine/hbwgraph.h>
#include <gdi/gdisurface.h>

#include <stdio.h>
#include <string.h>

/* Picture size in pixels. The bitmap, the destination rectangle and the vx/vy mapping all use it,
   while the places drawn and checked in main are literals that must still fit inside it. */
enum { W = 200, H = 120 };

/* Pixel places in the engine's virtual coordinates (-16383 ... 16383, y upwards), rounded. */
static int16_t vx(long x) { return (int16_t)((x * 32766 + W / 2) / W - 16383); }
/* Pixel rows grow downwards, so the scaled value is subtracted: row 0 gives 16383, row 60 gives 0
   and row 120 gives -16383. */
static int16_t vy(long y) { return (int16_t)(16383 - (y * 32766 + H / 2) / H); }

/* Repeats each 8-bit channel in both bytes, so 255 becomes 0xFFFF (held as -1 in int16_t) and 0
   stays 0. */
static ColorInst colour(int r, int g, int b) {
    ColorInst c;
    memset(&c, 0, sizeof c);
    c.paletteIndex = -1;
    c.colorIndex = 1;
    c.red = (int16_t)((r << 8) | r);
    c.green = (int16_t)((g << 8) | g);
    c.blue = (int16_t)((b << 8) | b);
    return c;
}

static uint32_t pixel(gdi_dc dc, int x, int y) {
    uint32_t rgb = 0;
    /* The fallback differs from every colour main compares with, so a failed read can't pass for a
       match or count as ink. */
    return gdi_get_pixel(dc, x, y, &rgb) ? rgb : 0xDEADBEEFu;
}

int main(int argc, char **argv) {
    Graph *graph;
    DrawEnvironment *e;
    FontNameInfo face;
    AreaInst bar;
    LineInst frame;
    FontInst text;
    Rect dest = {0, 0, W, H};
    Box labelBox;
    gdi_dc dc;
    int16_t st = 0;
    int ink = 0, x, y;

    if (argc != 2) {
        fprintf(stderr, "usage: chart OUTPUT.png\n");
        return 2;
    }
    if (InitHBWLIB() != 0) return fprintf(stderr, "the engine did not start\n"), 1;
    graph = AllocGraphPtr();
    memset(&face, 0, sizeof face);
    strcpy(face.faceName, "Liberation Sans");
    face.pitchAndFamily = 0x22;
    if (!graph || AddFontToFontMaster(GetGraphFontMaster(graph), &face) != 0)
        return fprintf(stderr, "no graph\n"), 1;

    dc = gdi_create_memory_dc(W, H);
    /* A null dc also leaves e null, so the one test below covers both failures. */
    e = dc ? AllocDrawEnvPtr(dc, PORT_MEMORY) : NULL;
    if (!e) return fprintf(stderr, "no drawing surface\n"), 1;
    DESetDestRect(e, &dest);
    DESetDetList(e, GetGraphDetListSlot(graph, 1));
    DESetFontMaster(e, GetGraphFontMaster(graph));
    memset(&bar, 0, sizeof bar);
    bar.color = colour(0, 0, 255);
    memset(&frame, 0, sizeof frame);
    frame.color = colour(0, 0, 0);
    frame.width = 1;
    memset(&text, 0, sizeof text);
    text.color = colour(0, 0, 0);
    text.size = 2000;
    text.justify = 1;
    text.vJustify = 1;
    labelBox.left = vx(10), labelBox.top = vy(70), labelBox.right = vx(190), labelBox.bottom = vy(115);

    /* Statuses are OR-ed so that DrawEnd still runs after a failed step; the printed number may
       therefore mix several codes. */
    st |= DrawBegin(e);
    st |= DrawRect(e, &bar, &frame, vx(30), vy(10), vx(170), vy(60), 1, 0, 0, NULL, 0);
    st |= DrawLabel(e, &text, &labelBox, "Installed", 9, 0, 0, NULL, 0);
    st |= DrawEnd(e);
    FreeDrawEnvPtr(e);
    if (st != 0) return fprintf(stderr, "drawing answered %d\n", st), 1;

    /* Counts only exactly black pixels in the label's box; blended glyph edges are left out. */
    for (y = 70; y < 115; ++y)
        for (x = 10; x < 190; ++x) ink += pixel(dc, x, y) == 0x000000;
    /* Samples the bar's middle, its left frame edge and the untouched background. */
    if (pixel(dc, 100, 35) != 0x0000FF || pixel(dc, 30, 35) != 0x000000 || pixel(dc, 5, 5) != 0xFFFFFF || ink < 50) {
        fprintf(stderr, "unexpected pixels: bar %06X, frame %06X, corner %06X, label ink %d\n", pixel(dc, 100, 35),
                pixel(dc, 30, 35), pixel(dc, 5, 5), ink);
        return 1;
    }
    /* Reached only after the pixel checks, so a wrong picture writes no file. */
    if (!gdi_save_png(dc, argv[1])) return fprintf(stderr, "cannot write %s\n", argv[1]), 1;
    gdi_delete_dc(dc);
    FreeGraphPtr(graph);
    return 0;
}
