/* A C host of the chart engine, compiled as C: it makes its drawing surfaces with the engine's C
 * drawing interface (a new bitmap, its own pixel buffer, a cairo image surface, a window-like surface
 * and a page of its own PDF surface), draws one scene through the engine's exported wrappers on each,
 * and checks the pixels, the hit-test nodes and the page's text. The bitmap's picture is kept as
 * chost-scene.png in the build tree. */
#include "chartengine/hbwcore.h"
#include "chartengine/hbwdraw.h"
#include "chartengine/hbwgraph.h"
#include "gdi/gdisurface.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { W = 240, H = 160 };

static int failures = 0, checks = 0;
#define CHECK(cond)                                                              \
    do {                                                                         \
        ++checks;                                                                \
        if (!(cond)) {                                                           \
            ++failures;                                                          \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond);  \
        }                                                                        \
    } while (0)

static int16_t vx(double x) { return (int16_t)lround(x * 32766.0 / W - 16383); }
static int16_t vy(double y) { return (int16_t)lround(16383 - y * 32766.0 / H); }
static int16_t c16(int c) { return (int16_t)((c << 8) | c); }

static ColorInst colour(int r, int g, int b) {
    ColorInst c;
    memset(&c, 0, sizeof c);
    c.paletteIndex = -1;
    c.colorIndex = 1;
    c.red = c16(r);
    c.green = c16(g);
    c.blue = c16(b);
    return c;
}

static Graph *graph;

/* The scene: a red rectangle with a black border, a blue triangle, a translucent green square over the
 * rectangle's right part and a label. */
static int16_t drawScene(gdi_dc dc, int16_t kind) {
    DrawEnvironment *e = AllocDrawEnvPtr(dc, kind);
    Rect dest = {0, 0, W, H};
    AreaInst red, blue, green;
    LineInst black;
    FontInst text;
    Point2D tri[3], square[4];
    Box labelBox;
    int16_t st = 0;
    if (!e) return 8;
    DESetDestRect(e, &dest);
    DESetDetList(e, GetGraphDetListSlot(graph, 1));
    DESetFontMaster(e, GetGraphFontMaster(graph));
    memset(&red, 0, sizeof red);
    red.color = colour(255, 0, 0);
    blue = red;
    blue.color = colour(0, 0, 255);
    green = red;
    green.color = colour(0, 255, 0);
    memset(&black, 0, sizeof black);
    black.color = colour(0, 0, 0);
    black.width = 1;
    memset(&text, 0, sizeof text);
    text.color = colour(0, 0, 0);
    text.size = 2000;
    text.justify = 1;
    text.vJustify = 1;

    st |= DrawBegin(e);
    st |= DrawRect(e, &red, &black, vx(20), vy(20), vx(120), vy(80), 10, 0, 0, NULL, 0);
    tri[0].x = vx(140), tri[0].y = vy(80);
    tri[1].x = vx(220), tri[1].y = vy(80);
    tri[2].x = vx(180), tri[2].y = vy(20);
    st |= DrawPolygon(e, &blue, NULL, NULL, 3, tri, 11, 0, 0, NULL, 0, 100);
    square[0].x = vx(90), square[0].y = vy(40);
    square[1].x = vx(150), square[1].y = vy(40);
    square[2].x = vx(150), square[2].y = vy(70);
    square[3].x = vx(90), square[3].y = vy(70);
    st |= DrawPolygon(e, &green, NULL, NULL, 4, square, 12, 0, 0, NULL, 0, 50);
    labelBox.left = vx(20), labelBox.top = vy(100), labelBox.right = vx(220), labelBox.bottom = vy(150);
    st |= DrawLabel(e, &text, &labelBox, "Quarterly sales", 13, 0, 0, NULL, 0);
    st |= DrawEnd(e);
    FreeDrawEnvPtr(e);
    return st;
}

/* A pixel's colour; an unreadable pixel matches no colour. */
static uint32_t pixel(gdi_dc dc, int x, int y) {
    uint32_t rgb = 0;
    return gdi_get_pixel(dc, x, y, &rgb) ? rgb : 0xDEADBEEFu;
}

/* What every surface must show after the scene. */
static void checkScene(gdi_dc dc, const char *what) {
    int dark = 0, x, y;
    fprintf(stderr, "checking %s\n", what);
    CHECK(pixel(dc, 21, 50) == 0xFF0000);  /* inside the rectangle, past its border */
    CHECK(pixel(dc, 20, 50) == 0x000000);  /* its left border */
    CHECK(pixel(dc, 119, 30) == 0x000000); /* its right border: the right edge itself is left out */
    CHECK(pixel(dc, 120, 30) == 0xFFFFFF);
    CHECK(pixel(dc, 180, 70) == 0x0000FF); /* the triangle */
    CHECK(pixel(dc, 150, 25) == 0xFFFFFF); /* beside its slanted side */
    CHECK(pixel(dc, 100, 55) == 0x807F00); /* green at opacity 50 over red: level 128 */
    CHECK(pixel(dc, 130, 55) == 0x80FF80); /* and over white */
    for (y = 100; y < 150; ++y)
        for (x = 20; x < 220; ++x) dark += pixel(dc, x, y) == 0x000000;
    CHECK(dark > 100);                     /* the label's ink */
    CHECK(pixel(dc, 5, 5) == 0xFFFFFF);
}

int main(void) {
    FontNameInfo face;
    gdi_dc dc;
    int w = 0, h = 0, x, y;
    uint32_t *buffer;
    cairo_surface_t *cs;
    gdi_window wnd;
    DetNodeRef ref;
    Point mid;

    CHECK(InitHBWLIB() == 0);
    graph = AllocGraphPtr();
    memset(&face, 0, sizeof face);
    strcpy(face.faceName, "Liberation Sans");
    face.pitchAndFamily = 0x22;
    CHECK(AddFontToFontMaster(GetGraphFontMaster(graph), &face) == 0);

    /* A bitmap of the engine's own making. */
    dc = gdi_create_memory_dc(W, H);
    CHECK(dc != NULL);
    CHECK(gdi_get_size(dc, &w, &h) && w == W && h == H);
    CHECK(drawScene(dc, PORT_MEMORY) == 0);
    checkScene(dc, "memory bitmap");
    CHECK(gdi_save_png(dc, CHOST_OUT "/chost-scene.png"));
    CHECK(gdi_delete_dc(dc));
    CHECK(!gdi_delete_dc(dc));                     /* a context is deleted once */
    CHECK(!gdi_get_pixel(dc, 1, 1, NULL));         /* and is refused afterwards */

    /* The host's own pixels, with rows longer than the surface; what lies past a row is not touched. */
    buffer = malloc(sizeof(uint32_t) * (W + 16) * H);
    for (x = 0; x < (W + 16) * H; ++x) buffer[x] = 0xFF123456u;
    dc = gdi_create_dc_for_pixels(buffer, W, H, (W + 16) * 4);
    CHECK(dc != NULL);
    CHECK(gdi_fill_rect(dc, 0, 0, W, H, 0xFFFFFF));
    CHECK(drawScene(dc, PORT_MEMORY) == 0);
    checkScene(dc, "host pixels");
    CHECK(buffer[50 * (W + 16) + 21] == 0xFFFF0000u); /* written in place, opaque */
    for (y = 0; y < H; ++y)
        for (x = W; x < W + 16; ++x)
            if (buffer[y * (W + 16) + x] != 0xFF123456u) {
                CHECK(!"a pixel past the row's end changed");
                y = H;
                break;
            }
    CHECK(gdi_delete_dc(dc));
    CHECK(gdi_create_dc_for_pixels(buffer, W, H, W * 4 - 4) == NULL); /* rows shorter than the width */
    CHECK(gdi_create_dc_for_pixels(NULL, W, H, W * 4) == NULL);
    free(buffer);

    /* A cairo image surface, as a GTK host has one; cairo reads back what the engine drew. */
    cs = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    dc = gdi_create_dc_for_cairo(cs);
    CHECK(dc != NULL);
    CHECK(gdi_fill_rect(dc, 0, 0, W, H, 0xFFFFFF));
    CHECK(drawScene(dc, PORT_MEMORY) == 0);
    checkScene(dc, "cairo surface");
    CHECK(gdi_flush(dc));
    {
        const unsigned char *data = cairo_image_surface_get_data(cs);
        uint32_t px;
        memcpy(&px, data + 50 * cairo_image_surface_get_stride(cs) + 21 * 4, 4);
        CHECK(px == 0xFFFF0000u);
    }
    CHECK(gdi_delete_dc(dc));
    cairo_surface_destroy(cs); /* the context held its own reference until it was deleted */
    cs = cairo_pdf_surface_create(NULL, 100, 100);
    CHECK(gdi_create_dc_for_cairo(cs) == NULL); /* not an image surface */
    cairo_surface_destroy(cs);

    /* A window-like surface: the engine records hit-test nodes for a window port. */
    wnd = gdi_create_window(W, H);
    dc = gdi_get_window_dc(wnd);
    CHECK(dc != NULL);
    CHECK(drawScene(dc, PORT_WINDOW) == 0);
    checkScene(dc, "window");
    mid.x = vx(180);
    mid.y = vy(70);
    CHECK(FindDetNode(graph, &mid, &ref) == 1);
    CHECK(GetDetNodeObjectID(LockDetNodeRef(&ref)) == 11);
    CHECK(gdi_release_window_dc(wnd, dc));
    CHECK(gdi_destroy_window(wnd));

    /* A page of the host's own PDF surface, as a GTK host prints: the engine draws vectors and text
     * through the host's cairo context, within the host's transformation (here one inch in). */
    {
        cairo_surface_t *pdf = cairo_pdf_surface_create(CHOST_OUT "/chost-page.pdf", 595, 842);
        cairo_t *cr = cairo_create(pdf);
        FILE *f;
        char text[4096] = {0};
        unsigned char ppm[64];
        cairo_translate(cr, 72, 72);
        dc = gdi_create_dc_for_cairo_page(cr, 523, 770, 150);
        CHECK(dc != NULL);
        CHECK(drawScene(dc, PORT_PRINTER) == 0);
        CHECK(gdi_delete_dc(dc));
        cairo_show_page(cr);
        cairo_destroy(cr);
        cairo_surface_finish(pdf);
        CHECK(cairo_surface_status(pdf) == CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(pdf);
        CHECK(system("pdftotext '" CHOST_OUT "/chost-page.pdf' '" CHOST_OUT "/chost-page.txt'") == 0);
        f = fopen(CHOST_OUT "/chost-page.txt", "r");
        CHECK(f != NULL);
        if (f) {
            CHECK(fread(text, 1, sizeof text - 1, f) > 0);
            fclose(f);
        }
        CHECK(strstr(text, "Quarterly sales") != NULL);
        /* Rendered at 150 dpi the red rectangle's inside lies one inch (150 pixels) further in. */
        CHECK(system("pdftoppm -r 150 -x 221 -y 200 -W 1 -H 1 -singlefile '" CHOST_OUT "/chost-page.pdf' '" CHOST_OUT
                     "/chost-page'") == 0);
        f = fopen(CHOST_OUT "/chost-page.ppm", "rb");
        CHECK(f != NULL);
        if (f) {
            size_t n = fread(ppm, 1, sizeof ppm, f);
            fclose(f);
            CHECK(n >= 3 && ppm[n - 3] > 200 && ppm[n - 2] < 50 && ppm[n - 1] < 50);
        }
    }
    CHECK(gdi_create_dc_for_cairo_page(NULL, 100, 100, 150) == NULL);

    CHECK(gdi_create_memory_dc(0, 10) == NULL);
    FreeGraphPtr(graph);
    FiniHBWLIB();
    printf("%d passed, %d failed\n", checks - failures, failures);
    return failures ? 1 : 0;
}
