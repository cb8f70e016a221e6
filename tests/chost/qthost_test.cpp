// A Qt host of the chart engine: it hands the engine the pixels of a QImage of its own through the C
// drawing interface, draws a bar and a label through the engine's wrappers, and reads the result back
// with QImage, as a Qt widget's paint code would before drawing the image on screen.
#include "chartengine/hbwcore.h"
#include "chartengine/hbwdraw.h"
#include "chartengine/hbwgraph.h"
#include "gdi/gdisurface.h"

#include <QImage>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
constexpr int W = 200, H = 120;
int failures = 0, checks = 0;
void check(bool ok, const char *what) {
    ++checks;
    if (!ok) {
        ++failures;
        std::fprintf(stderr, "failed: %s\n", what);
    }
}
int16_t vx(double x) { return int16_t(std::lround(x * 32766.0 / W - 16383)); }
int16_t vy(double y) { return int16_t(std::lround(16383 - y * 32766.0 / H)); }
int16_t c16(int c) { return int16_t((c << 8) | c); }
ColorInst colour(int r, int g, int b) { return {0, nullptr, -1, 1, c16(r), c16(g), c16(b)}; }
}  // namespace

int main() {
    check(InitHBWLIB() == 0, "engine starts");
    Graph *g = AllocGraphPtr();
    FontNameInfo face{};
    std::strcpy(face.faceName, "Liberation Sans");
    AddFontToFontMaster(GetGraphFontMaster(g), &face);

    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        QImage image(W, H, format);
        image.fill(Qt::white);
        gdi_dc dc = gdi_create_dc_for_pixels(reinterpret_cast<uint32_t *>(image.bits()), W, H,
                                             int(image.bytesPerLine()));
        check(dc != nullptr, "a context over the image");
        DrawEnvironment *e = AllocDrawEnvPtr(dc, PORT_MEMORY);
        Rect dest = {0, 0, W, H};
        DESetDestRect(e, &dest);
        DESetFontMaster(e, GetGraphFontMaster(g));
        AreaInst bar{};
        bar.color = colour(30, 90, 200);
        FontInst text{};
        text.color = colour(0, 0, 0);
        text.size = 3000;
        text.justify = 1;
        text.vJustify = 1;
        Box labelBox = {vx(10), vy(70), vx(190), vy(110)};
        DrawBegin(e);
        check(DrawRect(e, &bar, nullptr, vx(20), vy(10), vx(100), vy(60), 10, 0, 0, nullptr, 0) == 0, "bar drawn");
        check(DrawLabel(e, &text, &labelBox, "Qt host", 11, 0, 0, nullptr, 0) == 0, "label drawn");
        DrawEnd(e);
        FreeDrawEnvPtr(e);
        gdi_delete_dc(dc);

        check(image.pixel(50, 30) == qRgb(30, 90, 200), "the bar's colour, opaque, in the image");
        check(image.pixel(150, 30) == qRgb(255, 255, 255), "white beside it");
        int ink = 0;
        for (int y = 70; y < 110; ++y)
            for (int x = 10; x < 190; ++x) ink += image.pixel(x, y) == qRgb(0, 0, 0);
        check(ink > 50, "the label's ink");
        if (format == QImage::Format_RGB32) image.save(QT_HOST_OUT "/qthost-scene.png");
    }
    FreeGraphPtr(g);
    FiniHBWLIB();
    std::printf("%d passed, %d failed\n", checks - failures, failures);
    return failures ? 1 : 0;
}
