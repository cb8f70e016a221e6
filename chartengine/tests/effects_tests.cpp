// Special effects drawn on a memory bitmap: the effect record, the layered dispatch (order, offsets,
// clipping, solid and pattern layers), the effects-aware shapes and their hand-over from the screen
// procedures, the gradient washes checked by their bands, and a gallery of PNGs (effects/ in the build
// tree) with every wash kind, a translucent fill and a preset on a bar chart.
#include "chartengine/hbw2d.h"
#include "chartengine/hbwattr.h"
#include "chartengine/hbwsfx.h"
#include "engine_private.h"
#include "test_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
const fs::path kFxOut = fs::path(CHARTENGINE_TEST_OUT) / "effects";
const gdi::COLORREF kWhite = gdi::RGB(255, 255, 255);

struct HandleDeleter {
    void operator()(SFXHandle *h) const { DisposeSFXHandle(h); }
};
using Effect = std::unique_ptr<SFXHandle, HandleDeleter>;

Effect newEffect() { return Effect(NewSFXHandle(nullptr)); }

SFXColor grey(int v) { return {uint16_t(v * 257), uint16_t(v * 257), uint16_t(v * 257)}; }
SFXColor rgb(int r, int g, int b) { return {uint16_t(r * 257), uint16_t(g * 257), uint16_t(b * 257)}; }

void solid(SFXLayer &l, SFXColor c) {
    l.nLayerKind = SFX_LAYER_SOLID;
    l.u.solid.solidColor = c;
}
void wash(SFXLayer &l, int16_t type, uint16_t style, SFXColor from, SFXColor to) {
    l.nLayerKind = SFX_LAYER_WASH;
    l.u.wash.washColor1 = from;
    l.u.wash.washColor2 = to;
    l.u.wash.nWashStyle = style;
    l.u.wash.nWashType = type;
}

// Paints the effect into a logical rectangle clipped to it, as the shapes hand it down.
int16_t paint(Port &p, SFXHandle *h, gdi::RECT r, SFXDrawState state = {0, 0}) {
    gdi::HRGN rgn = gdi::CreateRectRgn(r.left, r.top, r.right, r.bottom);
    Rect lr = {r.left, r.top, r.right, r.bottom};
    int16_t st = SFXDispatch(p.e, nullptr, h, &lr, rgn, 0, &state);
    gdi::DeleteObject(rgn);
    return st;
}

int grey8(gdi::COLORREF c) { return gdi::GetRValue(c); }

// The distinct colours along a row (or a column) between two ends.
std::vector<gdi::COLORREF> run(const Port &p, int fixed, int from, int to, bool column = false) {
    std::vector<gdi::COLORREF> out;
    for (int i = from; i < to; ++i) {
        gdi::COLORREF c = column ? gdi::GetPixel(p.dc, fixed, i) : gdi::GetPixel(p.dc, i, fixed);
        if (out.empty() || out.back() != c) out.push_back(c);
    }
    return out;
}

TEST(Effects, NewRecordAndWashTest) {
    Effect h = newEffect();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->nSFXVersion, 1);
    EXPECT_EQ(SFXValid(h.get()), 1);
    const auto *bytes = reinterpret_cast<const uint8_t *>(h->layers);
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof h->layers, [](uint8_t b) { return b == 0; }));
    h->bSFXValid = 0;
    EXPECT_EQ(SFXValid(h.get()), 0);
    EXPECT_EQ(SFXValid(nullptr), 0);

    struct Case {
        int16_t owned, kind, layer;
        int16_t expected;
    } cases[] = {{1, 3, 0, 1}, {1, 1, 5, 1}, {1, 2, 2, 1}, {1, 5, 0, 0}, {1, 4, 0, 0}, {0, 3, 0, 0}};
    for (const Case &c : cases) {
        Effect fx = newEffect();
        fx->layers[c.layer].nLayerKind = c.kind;
        ColorInst colour = {c.owned, fx.get(), -1, 1, 0, 0, 0};
        EXPECT_EQ(SFXColorHasWash(&colour), c.expected) << c.owned << " kind " << c.kind;
    }
    EXPECT_EQ(SFXColorHasWash(nullptr), 0);
    IsolateSFXHandle(nullptr);
    DisposeSFXHandle(nullptr);
}

TEST(Effects, LayersArePaintedBottomUp) {
    Port p;
    Effect empty = newEffect();
    EXPECT_EQ(paint(p, empty.get(), {10, 10, 60, 60}), 1);
    EXPECT_EQ(p.ink(), 0);

    // A wash in layer 5 shows alone; a solid layer 0 over it hides it.
    Effect fx = newEffect();
    wash(fx->layers[5], 5, 1, grey(0), grey(255));
    paint(p, fx.get(), {10, 10, 60, 60});
    EXPECT_GT(run(p, 30, 10, 60).size(), 10u);
    solid(fx->layers[0], rgb(200, 0, 0));
    p.clear();
    paint(p, fx.get(), {10, 10, 60, 60});
    EXPECT_EQ(run(p, 30, 10, 60), std::vector<gdi::COLORREF>{gdi::RGB(200, 0, 0)});
    EXPECT_EQ(p.ink(), 50 * 50);
}

TEST(Effects, LayerOffsetMovesPaintAndClip) {
    Port p;  // 200 pixels for 32,766 virtual units across
    Effect fx = newEffect();
    solid(fx->layers[0], rgb(0, 0, 200));
    fx->layers[0].nOffsetX = 1638;  // 10 pixels
    gdi::HRGN rgn = gdi::CreateRectRgn(20, 20, 60, 60);
    Rect r = {20, 20, 60, 60};
    SFXDrawState state = {0, 0};
    EXPECT_EQ(SFXDispatch(p.e, nullptr, fx.get(), &r, rgn, 0, &state), 1);
    EXPECT_EQ(p.ink(20, 20, 30, 60), 0);
    EXPECT_EQ(p.ink(30, 20, 70, 60), 40 * 40);
    EXPECT_EQ(p.ink(70, 0, 200, 100), 0);
    // The region is back where it was and nothing clips the port any more.
    gdi::RECT box;
    gdi::GetRgnBox(rgn, &box);
    EXPECT_EQ(box, (gdi::RECT{20, 20, 60, 60}));
    gdi::DeleteObject(rgn);
    p.clear();
    gdi::RECT all = {0, 0, 200, 100};
    gdi::FillRect(p.dc, &all, static_cast<gdi::HBRUSH>(gdi::GetStockObject(gdi::BLACK_BRUSH)));
    EXPECT_EQ(p.ink(), 200 * 100);

    // The exclusive-or pass pushes no clip: the moved rectangle is painted whole.
    p.clear();
    rgn = gdi::CreateRectRgn(20, 20, 40, 40);
    state.bXorPass = 1;
    SFXDispatch(p.e, nullptr, fx.get(), &r, rgn, 0, &state);
    EXPECT_EQ(p.ink(30, 20, 70, 60), 40 * 40);
    gdi::DeleteObject(rgn);
}

TEST(Effects, RoundedRectangleRegionTakesTheVerticalCorner) {
    Port p;
    Effect fx = newEffect();
    solid(fx->layers[0], rgb(0, 150, 0));
    AreaInst area{};
    area.color = {1, fx.get(), -1, 1, 0, 0, 0};
    Rect r = {-16383 + 20 * 164, 16383 - 20 * 328, -16383 + 80 * 164, 16383 - 80 * 328};  // pixels 20..80
    struct Case {
        int16_t cw, ch;
        bool cornerPainted;
    } cases[] = {{0, 0, true}, {0, 3000, false}, {3000, 0, true}};
    for (const Case &c : cases) {
        p.clear();
        EXPECT_EQ(SDFX_DrawRectangle(p.e, &area, nullptr, &r, c.cw, c.ch, 9999, 0, 0, nullptr, 0, 0), 0);
        EXPECT_EQ(gdi::GetPixel(p.dc, 21, 21) != kWhite, c.cornerPainted) << c.cw << "," << c.ch;
        EXPECT_NE(gdi::GetPixel(p.dc, 50, 50), kWhite);
    }
    // A rectangle wholly off the port draws nothing and answers 0.
    p.clear();
    Rect off = {-30000, 30000, -29000, 29000};
    EXPECT_EQ(SDFX_DrawRectangle(p.e, &area, nullptr, &off, 0, 0, 9999, 0, 0, nullptr, 0, 0), 0);
    EXPECT_EQ(p.ink(), 0);
    area.color.hSFX = nullptr;
}

TEST(Effects, PatternLayerFillsTheShapeWithTheLookColours) {
    for (int16_t kind : {int16_t(PORT_MEMORY), int16_t(PORT_PRINTER)}) {
        SCOPED_TRACE(kind);
        Port p(kind);
        // A two-colour pattern: 0 bits take the text colour, 1 bits the background.
        const uint8_t bits[16] = {0x0F, 0, 0x0F, 0, 0x0F, 0, 0x0F, 0, 0xF0, 0, 0xF0, 0, 0xF0, 0, 0xF0, 0};  // rows of 16 bits
        gdi::HBITMAP cells = gdi::CreateBitmap(8, 8, 1, 1, bits);
        gdi::HBRUSH hatch = gdi::CreatePatternBrush(cells);
        gdi::DeleteObject(cells);
        Effect fx = newEffect();
        fx->layers[0].nLayerKind = SFX_LAYER_PATTERN;
        fx->layers[0].u.pattern.hPatternBrush = uint32_t(reinterpret_cast<uintptr_t>(hatch));
        AreaInst area{};
        area.color = {1, fx.get(), -1, 1, int16_t(0xC800), 0, 0};  // red lines on a yellow ground
        area.backRed = int16_t(0xFFFF), area.backGreen = int16_t(0xFFFF), area.backBlue = 0;
        int16_t l = -16383 + 20 * 164, t = 16383 - 10 * 328, r = -16383 + 100 * 164, b = 16383 - 90 * 328;
        fx->layers[0].u.pattern.bPatternOff = 1;
        SDFX_DrawEllipse(p.e, &area, nullptr, l, t, r, b, 9999, 0, 0, nullptr, 0, 0);
        EXPECT_EQ(p.ink(), 0);
        fx->layers[0].u.pattern.bPatternOff = 0;
        SDFX_DrawEllipse(p.e, &area, nullptr, l, t, r, b, 9999, 0, 0, nullptr, 0, 0);
        std::set<gdi::COLORREF> inside;
        for (int x = 40; x < 80; ++x) inside.insert(gdi::GetPixel(p.dc, x, 50));
        EXPECT_EQ(inside, (std::set<gdi::COLORREF>{gdi::RGB(200, 0, 0), gdi::RGB(255, 255, 0)}));
        // The ellipse's corners stay white: the region confined the pattern.
        EXPECT_EQ(p.ink(20, 10, 30, 20), 0);
        // A brush that is gone paints nothing.
        gdi::DeleteObject(hatch);
        p.clear();
        SDFX_DrawEllipse(p.e, &area, nullptr, l, t, r, b, 9999, 0, 0, nullptr, 0, 0);
        EXPECT_EQ(p.ink(), 0);
        area.color.hSFX = nullptr;
    }
}

TEST(Effects, LineLookMakesOnePenForTheSameLook) {
    Port p;
    LineInst line{};
    line.color = black();
    line.width = 10;
    EXPECT_EQ(SDFX_SetLineColors(p.e, &line), 1);
    gdi::HPEN first = p.e->hCurPen;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(SDFX_SetLineColors(p.e, &line), 1);
    EXPECT_EQ(p.e->hCurPen, first);
    line.color.colorIndex = HBW_NOCOLOR;
    EXPECT_EQ(SDFX_SetLineColors(p.e, &line), 0);
    EXPECT_EQ(p.e->hCurPen, nullptr);
    EXPECT_EQ(SDFX_SetLineColors(p.e, nullptr), 0);
}

// The screen procedures hand an area with an effect to the effects back end; with effects switched
// off the plain colour is drawn. A label's effect lies behind its text.
TEST(Effects, ScreenProceduresHandOverEffects) {
    Port p;
    DEForceDetNodes(p.e, 1);
    Effect fx = newEffect();
    solid(fx->layers[0], rgb(0, 0, 255));
    fx->layers[0].nOffsetX = 328, fx->layers[0].nOffsetY = -656;  // reach of the layer for the node
    AreaInst area{};
    area.color = {1, fx.get(), -1, 1, int16_t(0xFFFF), 0, 0};
    int16_t l = -16383 + 10 * 164, t = 16383 - 10 * 328, r = -16383 + 60 * 164, b = 16383 - 60 * 328;
    ASSERT_EQ(SDM_DrawRect(p.e, &area, nullptr, l, t, r, b, 5, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(gdi::GetPixel(p.dc, 35, 35), gdi::RGB(0, 0, 255));
    Point2D tri[3] = {{int16_t(-16383 + 100 * 164), int16_t(16383 - 10 * 328)},
                      {int16_t(-16383 + 190 * 164), int16_t(16383 - 10 * 328)},
                      {int16_t(-16383 + 145 * 164), int16_t(16383 - 90 * 328)}};
    ASSERT_EQ(SDM_DrawPolygon(p.e, &area, nullptr, nullptr, 3, tri, 6, 0, 0, nullptr, 0, 100), 0);
    EXPECT_EQ(gdi::GetPixel(p.dc, 145, 40), gdi::RGB(0, 0, 255));
    EXPECT_EQ(gdi::GetPixel(p.dc, 105, 80), kWhite);  // outside the triangle

    // The node's effect widens the redraw box by the layer offsets.
    DetNodeRef ref{};
    ASSERT_TRUE(GetDetNode(p.g, 5, -3, -3, 0, &ref));
    int32_t box[4] = {1000, 2000, 3000, -2000};
    EXPECT_EQ(SFX_PadRect(box, &ref), 0);
    EXPECT_EQ(box[0], 1000);
    EXPECT_EQ(box[2], 3000 + 328);
    EXPECT_EQ(box[1], 2000 + 656);
    EXPECT_EQ(box[3], -2000);
    int32_t same[4] = {1, 2, 3, 4};
    EXPECT_EQ(SFX_PadRect(same, nullptr), 0);
    EXPECT_EQ(same[0], 1);

    p.clear();
    p.e->bUseEffects = 0;
    SDM_DrawRect(p.e, &area, nullptr, l, t, r, b, 9999, 0, 0, nullptr, 0);
    EXPECT_EQ(gdi::GetPixel(p.dc, 35, 35), gdi::RGB(255, 0, 0));
    p.e->bUseEffects = -1;

    p.clear();
    FontInst font{};
    font.color = black();
    font.color.sfxOwned = 1, font.color.hSFX = fx.get();
    font.size = 2000;
    fx->layers[0].nOffsetX = fx->layers[0].nOffsetY = 0;
    solid(fx->layers[0], rgb(255, 255, 0));
    Box lb = {int16_t(-16383 + 10 * 164), int16_t(16383 - 20 * 328), int16_t(-16383 + 150 * 164),
              int16_t(16383 - 80 * 328)};
    ASSERT_EQ(SDM_DrawLabel(p.e, &font, &lb, "Effect", 9999, 0, 0, nullptr, 0), 0);
    std::set<gdi::COLORREF> colours;
    for (int y = 20; y < 80; ++y)
        for (int x = 10; x < 150; ++x) colours.insert(gdi::GetPixel(p.dc, x, y));
    EXPECT_TRUE(colours.count(gdi::RGB(255, 255, 0)));
    EXPECT_TRUE(colours.count(gdi::RGB(0, 0, 0)));
    ASSERT_TRUE(fs::create_directories(kFxOut) || fs::exists(kFxOut));
    gdi::SaveBitmapPng(p.bmp, (kFxOut / "hand-over.png").c_str());
    area.color.hSFX = nullptr;
    font.color.hSFX = nullptr;
}

// Each wash kind's bands, read back from the pixels.
TEST(Washes, BandsFollowTheKind) {
    Port p(PORT_MEMORY, 1100, 100);
    auto washOf = [](int16_t type, uint16_t style) {
        Effect fx = newEffect();
        wash(fx->layers[0], type, style, grey(0), grey(255));
        return fx;
    };
    // 64 pixels: one band a pixel, each a little lighter.
    Effect h5 = washOf(5, 1);
    paint(p, h5.get(), {0, 0, 64, 50});
    std::vector<gdi::COLORREF> row = run(p, 25, 0, 64);
    EXPECT_EQ(row.size(), 64u);
    EXPECT_EQ(grey8(row.front()), 0);
    EXPECT_TRUE(std::is_sorted(row.begin(), row.end(), [](auto a, auto b) { return grey8(a) < grey8(b); }));
    // 1,000 pixels: 128 bands, the last ending at the right edge in the second colour.
    p.clear();
    paint(p, h5.get(), {0, 0, 1000, 50});
    row = run(p, 25, 0, 1000);
    EXPECT_EQ(row.size(), 128u);
    EXPECT_EQ(grey8(gdi::GetPixel(p.dc, 999, 25)), 255);
    EXPECT_EQ(gdi::GetPixel(p.dc, 1000, 25), kWhite);
    for (int x : {8, 16, 500}) EXPECT_NE(gdi::GetPixel(p.dc, x - 1, 25), gdi::GetPixel(p.dc, x + 1, 25)) << x;

    // Mirrored: the first colour at both edges, the second in the middle.
    p.clear();
    Effect m4 = washOf(4, SFX_WASH_MIRRORED);
    paint(p, m4.get(), {0, 0, 200, 50});
    EXPECT_LT(grey8(gdi::GetPixel(p.dc, 0, 25)), 10);
    EXPECT_LT(grey8(gdi::GetPixel(p.dc, 199, 25)), 20);
    EXPECT_GT(grey8(gdi::GetPixel(p.dc, 100, 25)), 245);

    // Vertical: type 2 white at the top, type 7 black at the top.
    for (auto [type, top] : {std::pair{2, 255}, std::pair{7, 0}}) {
        p.clear();
        Effect v = washOf(int16_t(type), 1);
        paint(p, v.get(), {0, 0, 50, 100});
        EXPECT_EQ(grey8(gdi::GetPixel(p.dc, 25, 0)), top) << type;
        EXPECT_EQ(grey8(gdi::GetPixel(p.dc, 25, 99)), 255 - top) << type;
    }

    // The diagonal strips never reach full white.
    for (int16_t type : {1, 3, 6, 8}) {
        p.clear();
        Effect d = washOf(type, 1);
        paint(p, d.get(), {0, 0, 300, 100});
        int lightest = 0;
        for (int y = 0; y < 100; y += 3)
            for (int x = 0; x < 300; x += 3) lightest = std::max(lightest, grey8(gdi::GetPixel(p.dc, x, y)));
        EXPECT_GT(lightest, 200) << type;
        EXPECT_LE(lightest, 250) << type;
    }
    // The first colour sits at the corner the type names.
    struct Corner {
        int16_t type;
        int x, y;
    } corners[] = {{1, 298, 98}, {3, 1, 98}, {6, 298, 1}, {8, 1, 1}};
    for (const Corner &c : corners) {
        p.clear();
        Effect d = washOf(c.type, 1);
        paint(p, d.get(), {0, 0, 300, 100});
        EXPECT_LT(grey8(gdi::GetPixel(p.dc, c.x, c.y)), 20) << c.type;
        EXPECT_GT(grey8(gdi::GetPixel(p.dc, 299 - c.x, 99 - c.y)), 150) << c.type;
    }

    // A 24 x 24 ellipse wash: four rings at most along its middle.
    p.clear();
    Effect e9 = washOf(9, 1);
    paint(p, e9.get(), {10, 10, 34, 34});
    std::vector<gdi::COLORREF> across = run(p, 22, 10, 34);
    std::set<gdi::COLORREF> rings(across.begin(), across.end());
    EXPECT_LE(rings.size(), 4u);
    EXPECT_GE(rings.size(), 3u);
    // Rectangles: 40 x 60 has 14 rings (13 steps), the centre the second colour.
    p.clear();
    Effect r10 = washOf(10, 1);
    paint(p, r10.get(), {0, 0, 40, 60});
    std::vector<gdi::COLORREF> half = run(p, 30, 0, 20);
    EXPECT_GE(half.size(), 12u);
    EXPECT_LE(half.size(), 14u);
    EXPECT_GT(grey8(gdi::GetPixel(p.dc, 20, 30)), 220);

    // Nothing for an empty rectangle or an unknown type.
    for (int16_t type : {0, 11, 5, 9, 10}) {
        p.clear();
        Effect n = washOf(type, 1);
        paint(p, n.get(), {10, 10, 10, 60});
        paint(p, n.get(), {10, 10, 60, 10});
        if (type == 0 || type == 11) paint(p, n.get(), {10, 10, 60, 60});
        EXPECT_EQ(p.ink(), 0) << type;
    }
}

TEST(Washes, PrinterPortsClipEachBandByHand) {
    Port p(PORT_PRINTER);
    for (int16_t type : {5, 8, 9, 10}) {
        p.clear();
        Effect fx = newEffect();
        wash(fx->layers[0], type, 1, grey(0), grey(200));
        AreaInst area{};
        area.color = {1, fx.get(), -1, 1, 0, 0, 0};
        int16_t l = -16383 + 20 * 164, t = 16383 - 10 * 328, r = -16383 + 100 * 164, b = 16383 - 90 * 328;
        SDFX_DrawEllipse(p.e, &area, nullptr, l, t, r, b, 9999, 0, 0, nullptr, 0, 0);
        EXPECT_EQ(p.ink(20, 10, 28, 18), 0) << type;  // outside the ellipse
        EXPECT_GT(p.ink(40, 30, 80, 70), 1500) << type;
        EXPECT_EQ(p.ink(101, 0, 200, 100), 0) << type;
        area.color.hSFX = nullptr;
    }
}

// The gallery: every wash kind, plain and mirrored, in a rectangle, an ellipse and a polygon; a
// translucent fill over them.
TEST(Washes, Gallery) {
    fs::create_directories(kFxOut);
    Port p(PORT_MEMORY, 660, 400);
    auto vx = [&](int x) { return int16_t(-16383 + x * 32766 / 660); };
    auto vy = [&](int y) { return int16_t(16383 - y * 32766 / 400); };
    LineInst frame{};
    frame.color = black();
    for (int16_t type = 1; type <= 10; ++type)
        for (int row = 0; row < 6; ++row) {
            Effect fx = newEffect();
            wash(fx->layers[0], type, row % 2 ? SFX_WASH_MIRRORED : 1, rgb(20, 40, 160), rgb(250, 250, 210));
            AreaInst area{};
            area.color = {1, fx.get(), -1, 1, 0, 0, 0};
            int x = 6 + (type - 1) * 65, y = 6 + row * 65;
            if (row < 2) {
                Rect r = {vx(x), vy(y), vx(x + 58), vy(y + 58)};
                SDFX_DrawRectangle(p.e, &area, &frame, &r, 0, 0, 9999, 0, 0, nullptr, 0, 0);
            } else if (row < 4) {
                SDFX_DrawEllipse(p.e, &area, &frame, vx(x), vy(y), vx(x + 58), vy(y + 58), 9999, 0, 0, nullptr, 0, 0);
            } else {
                Point2D star[5] = {{vx(x + 29), vy(y)}, {vx(x + 58), vy(y + 22)}, {vx(x + 46), vy(y + 58)},
                                   {vx(x + 12), vy(y + 58)}, {vx(x), vy(y + 22)}};
                SDFX_DrawPolygon(p.e, &area, &frame, nullptr, 5, star, 9999, 0, 0, nullptr, 0, 100, 0);
            }
            area.color.hSFX = nullptr;
        }
    // A translucent band over the first two columns.
    AreaInst tint{};
    tint.color = {0, nullptr, -1, 1, int16_t(0xE000), 0, 0};
    Point2D band[4] = {{vx(0), vy(150)}, {vx(140), vy(150)}, {vx(140), vy(250)}, {vx(0), vy(250)}};
    int16_t before = grey8(gdi::GetPixel(p.dc, 36, 200));
    SDM_DrawPolygon(p.e, &tint, nullptr, nullptr, 4, band, 9999, 0, 0, nullptr, 0, 50);
    gdi::COLORREF mixed = gdi::GetPixel(p.dc, 36, 200);
    EXPECT_GT(gdi::GetRValue(mixed), before / 2);
    EXPECT_LT(gdi::GetBValue(mixed), 255);
    ASSERT_TRUE(gdi::SaveBitmapPng(p.bmp, (kFxOut / "washes.png").c_str()));
    // Every cell got its wash: no cell is plain white in its middle.
    for (int type = 0; type < 10; ++type)
        for (int row = 0; row < 6; ++row)
            EXPECT_NE(gdi::GetPixel(p.dc, 6 + type * 65 + 29, 6 + row * 65 + 40), kWhite) << type << "," << row;
}

}  // namespace
