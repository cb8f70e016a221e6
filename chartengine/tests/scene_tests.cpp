// A test host's drawing: a scene of every shape kind with area and line looks, hatches,
// shadows, a translucent fill, a pushed clip and labels in every rotation, drawn through the
// exported wrappers on a memory bitmap (kept as a PNG in the build tree), checked pixel by
// pixel and through the hit-test lists; the same scene printed to a one-page PDF.
#include "chartengine/hbw2d.h"
#include "chartengine/hbwchart.h"
#include "chartengine/hbwcore.h"
#include "chartengine/hbwdraw.h"
#include "chartengine/hbwgraph.h"
#include "file_fixtures.h"

#include "gdi/gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
constexpr int W = 400, H = 380;
const fs::path kOut = CHARTENGINE_TEST_OUT;

int16_t vx(double xd) { return int16_t(std::lround(xd * 32766.0 / W - 16383)); }
int16_t vy(double yd) { return int16_t(std::lround(16383 - yd * 32766.0 / H)); }
int16_t c16(int c) { return int16_t((c << 8) | c); }

ColorInst color(int r, int g, int b) { return {0, nullptr, -1, 1, c16(r), c16(g), c16(b)}; }
AreaInst area(int r, int g, int b) {
    AreaInst a{};
    a.color = color(r, g, b);
    a.backRed = a.backGreen = a.backBlue = -1;
    return a;
}
LineInst line(int r, int g, int b, int16_t width = 1) {
    LineInst l{};
    l.color = color(r, g, b);
    l.width = width;
    return l;
}
LineInst noLine() {
    LineInst l = line(0, 0, 0);
    l.color.colorIndex = HBW_NOCOLOR;
    return l;
}
FontInst font(int16_t rotation, int16_t justify, int16_t vJustify) {
    FontInst f{};
    f.color = color(0, 0, 0);
    f.faceIndex = 0;
    f.size = 1400;
    f.justify = justify;
    f.vJustify = vJustify;
    f.rotation = rotation;
    return f;
}
Box box(double l, double t, double r, double b) { return {vx(l), vy(t), vx(r), vy(b)}; }

struct Looks {
    AreaInst red = area(255, 0, 0), blue = area(0, 0, 255), green = area(0, 200, 0), yellow = area(255, 255, 0);
    AreaInst magenta = area(255, 0, 255), cyan = area(0, 255, 255), orange = area(255, 128, 0);
    AreaInst hatch = area(128, 0, 0), pureGreen = area(0, 255, 0), black = area(0, 0, 0);
    LineInst blackLine = line(0, 0, 0), invisible = noLine(), blueLine = line(0, 0, 255, 300);
    FontInst f0 = font(0, 0, 1), f0right = font(0, 2, 1), f8 = font(8, 1, 1), f16 = font(16, 1, 1);
    FontInst f32 = font(32, 1, 1), f64 = font(64, 1, 1), f2 = font(2, 1, 1), fShadow = font(0, 1, 1);
    Looks() {
        hatch.pattern = 5;  // cross hatch over an opaque light background
        hatch.backRed = c16(200);
        hatch.backGreen = c16(255);
        hatch.backBlue = c16(255);
        magenta.shadowDx = 600;
        magenta.shadowDy = 600;
        magenta.shadowRed = magenta.shadowGreen = magenta.shadowBlue = c16(128);
        fShadow.shadowDx = 150;
        fShadow.shadowDy = 150;
        fShadow.shadowRed = c16(255);
    }
};

// Draws the scene through the exported wrappers; every object gets its own id.
int16_t drawScene(DrawEnvironment *e, Looks &k) {
    int16_t st = 0;
    auto chk = [&](int16_t s) {
        if (s && !st) st = s;
    };
    Box b;
    b = box(20, 20, 80, 70);
    chk(DrawRect(e, &k.red, &k.blackLine, b.left, b.top, b.right, b.bottom, 10, 0, 0, nullptr, 0));
    b = box(100, 20, 160, 70);
    chk(DrawRect(e, &k.blue, &k.invisible, b.left, b.top, b.right, b.bottom, 11, 0, 0, nullptr, 0));
    Rect rr = {vx(180), vy(20), vx(240), vy(70)};
    chk(DrawRoundedRect(e, &k.green, &k.blackLine, &rr, 16, 16, 12, 0, 0, nullptr, 0));
    b = box(260, 20, 320, 70);
    chk(DrawEllipse(e, &k.yellow, &k.blackLine, b.left, b.top, b.right, b.bottom, 13, 0, 0, nullptr, 0));
    b = box(330, 20, 390, 70);
    chk(DrawRect(e, &k.hatch, &k.invisible, b.left, b.top, b.right, b.bottom, 14, 0, 0, nullptr, 0));
    b = box(20, 90, 80, 140);
    chk(DrawRect(e, &k.magenta, &k.invisible, b.left, b.top, b.right, b.bottom, 15, 0, 0, nullptr, 0));
    Point2D tri[3] = {{vx(100), vy(140)}, {vx(160), vy(140)}, {vx(130), vy(90)}};
    chk(DrawPolygon(e, &k.cyan, &k.blackLine, nullptr, 3, tri, 16, 0, 0, nullptr, 0, 100));
    Point2D zig[4] = {{vx(180), vy(140)}, {vx(200), vy(90)}, {vx(220), vy(140)}, {vx(240), vy(90)}};
    chk(DrawPolyline(e, nullptr, &k.blackLine, nullptr, 4, zig, 17, 0, 0, nullptr, 0));
    chk(DrawLine(e, &k.blackLine, vx(250), vy(85), vx(320), vy(85), 18, 0, 0, nullptr, 0));
    Rect pie = {vx(260), vy(100), vx(320), vy(160)};
    Point right = {vx(320), vy(130)}, top = {vx(290), vy(100)};
    chk(DrawSlice(e, &k.orange, &k.blackLine, &pie, &right, &top, 100, 19, 0, 0, nullptr, 0));
    Point left = {vx(260), vy(130)};
    chk(DrawArc(e, &k.blueLine, &pie, &left, &right, 20, 0, 0, nullptr, 0));
    b = box(330, 90, 390, 140);
    chk(DrawRect(e, &k.pureGreen, &k.invisible, b.left, b.top, b.right, b.bottom, 21, 0, 0, nullptr, 0));
    Point2D half[4] = {{vx(330), vy(90)}, {vx(360), vy(90)}, {vx(360), vy(140)}, {vx(330), vy(140)}};
    chk(DrawPolygon(e, &k.red, nullptr, nullptr, 4, half, 22, 0, 0, nullptr, 0, 50));
    // A pushed clip keeps the black rectangle to its left part.
    Rect clipRect = {vx(20), vy(170), vx(60), vy(210)};
    void *rgn = CLIP_CreateRect(e, &clipRect);
    chk(CLIP_Push(e, rgn));
    CLIP_DeleteRgn(rgn);
    b = box(20, 170, 100, 210);
    chk(DrawRect(e, &k.black, &k.invisible, b.left, b.top, b.right, b.bottom, 23, 0, 0, nullptr, 0));
    chk(CLIP_Pop(e));
    // Labels in the rotations and alignments.
    struct Label {
        double l, t, r, b;
        FontInst *f;
        const char *text;
        int16_t object;
    } labels[] = {{120, 165, 250, 185, &k.f0, "Left", 30},     {120, 190, 250, 210, &k.f0right, "Right", 31},
                  {265, 170, 295, 290, &k.f8, "Upward", 32},   {120, 220, 250, 240, &k.f16, "Turned", 33},
                  {305, 170, 335, 290, &k.f32, "Downward", 34}, {20, 230, 100, 290, &k.f64, "Slant", 35},
                  {350, 160, 390, 295, &k.f2, "ABC", 36},       {120, 250, 250, 290, &k.fShadow, "Shadow", 37}};
    for (const auto &lb : labels) {
        b = box(lb.l, lb.t, lb.r, lb.b);
        chk(DrawLabel(e, lb.f, &b, lb.text, lb.object, 0, 0, nullptr, 0));
    }
    // Pieces of a deep pie: the front crust of a slice, the wall of a ring's hole and a cut face.
    Rect rim = {vx(20), vy(300), vx(120), vy(340)};
    Point west = {vx(20), vy(320)}, east = {vx(120), vy(320)};
    chk(DrawSliceCrust(e, &k.orange, &k.blackLine, &rim, &west, &east, 1500, 100, 24, 0, 0, nullptr, 0));
    Rect ring = {vx(150), vy(300), vx(250), vy(340)};
    Point ringEast = {vx(250), vy(320)}, ringWest = {vx(150), vy(320)};
    chk(DrawSliceRing(e, &k.blue, &k.blackLine, &ring, &ringEast, &ringWest, 1000, 50, 25, 0, 0, nullptr, 0));
    Rect facePie = {vx(280), vy(300), vx(380), vy(340)};
    Point southEast = {vx(365), vy(334)};
    chk(DrawSliceFace(e, &k.cyan, &k.blackLine, &facePie, &southEast, 1500, 100, 26, 0, 0, nullptr, 0));
    // A pushed clip cuts a label after its first letters.
    Rect textClip = {vx(20), vy(359), vx(60), vy(379)};
    rgn = CLIP_CreateRect(e, &textClip);
    chk(CLIP_Push(e, rgn));
    CLIP_DeleteRgn(rgn);
    b = box(20, 359, 390, 379);
    chk(DrawLabel(e, &k.f0, &b, "Clipped label text", 38, 0, 0, nullptr, 0));
    chk(CLIP_Pop(e));
    return st;
}

struct Bitmap {
    gdi::HDC dc;
    gdi::HBITMAP bmp;
    explicit Bitmap(int w = W, int h = H) {
        dc = gdi::CreateCompatibleDC(nullptr);
        bmp = gdi::CreateBitmap(w, h, 1, 32, nullptr);  // a colour bitmap, whatever the context
        gdi::SelectObject(dc, bmp);
        gdi::PatBlt(dc, 0, 0, w, h, gdi::WHITENESS);
    }
    ~Bitmap() {
        gdi::DeleteDC(dc);
        gdi::DeleteObject(bmp);
    }
    gdi::COLORREF at(int x, int y) const { return gdi::GetPixel(dc, x, y); }
    // Pixels in [l, r) x [t, b) whose colour satisfies the test.
    template <class F>
    int count(int l, int t, int r, int b, F test) const {
        int n = 0;
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x)
                if (test(at(x, y))) ++n;
        return n;
    }
};

bool dark(gdi::COLORREF c) { return gdi::GetRValue(c) < 100 && gdi::GetGValue(c) < 100 && gdi::GetBValue(c) < 100; }
bool white(gdi::COLORREF c) { return c == gdi::RGB(255, 255, 255); }

struct Ink {
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1, n = 0;
    int w() const { return maxX - minX + 1; }
    int h() const { return maxY - minY + 1; }
    double cx() const { return (minX + maxX) / 2.0; }
};
Ink inkIn(const Bitmap &bm, int l, int t, int r, int b, bool (*test)(gdi::COLORREF) = dark) {
    Ink k;
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x)
            if (test(bm.at(x, y))) {
                k.minX = std::min(k.minX, x);
                k.maxX = std::max(k.maxX, x);
                k.minY = std::min(k.minY, y);
                k.maxY = std::max(k.maxY, y);
                ++k.n;
            }
    return k;
}

class Scene : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(InitHBWLIB(), 0);
        g = AllocGraphPtr();
        FontNameInfo face{};
        std::strcpy(face.faceName, "Liberation Sans");
        face.pitchAndFamily = 0x22;
        ASSERT_EQ(AddFontToFontMaster(GetGraphFontMaster(g), &face), 0);
    }
    void TearDown() override {
        FreeGraphPtr(g);
        FiniHBWLIB();
    }
    DrawEnvironment *makeEnv(void *dc, int16_t kind, int w = W, int h = H) {
        DrawEnvironment *e = AllocDrawEnvPtr(dc, kind);
        Rect dest = {0, 0, w, h};
        DESetDestRect(e, &dest);
        DESetDetList(e, GetGraphDetListSlot(g, 1));
        DESetFontMaster(e, GetGraphFontMaster(g));
        return e;
    }
    // Prints the scene on the current printer into a file of the build tree; PrintGraph's answer.
    int16_t printScene(const char *file) {
        fs::remove(kOut / file);
        // The printer entry holds at most 63 characters: the output is named relative to the build tree.
        fs::path oldDir = fs::current_path();
        fs::current_path(kOut);
        SetCurrPrinter((std::string("Chart Printer,pdf,") + file).c_str());
        static Looks *looks;
        looks = &k;
        SetPrintDrawProc([](DrawEnvironment *e, Graph *, int16_t, int16_t, int16_t) -> int16_t {
            return drawScene(e, *looks);
        });
        int16_t printed = PrintGraph(nullptr, g, 1, 1, 0);
        SetPrintDrawProc(nullptr);
        fs::current_path(oldDir);
        return printed;
    }
    Graph *g = nullptr;
    Looks k;
};
}  // namespace

TEST_F(Scene, MemoryBitmapPixelsAndHitTests) {
    Bitmap bm;
    DrawEnvironment *e = makeEnv(bm.dc, PORT_MEMORY);
    DEForceDetNodes(e, 1);
    ASSERT_EQ(DrawBegin(e), 0);
    ASSERT_EQ(drawScene(e, k), 0);
    ASSERT_EQ(DrawEnd(e), 0);
    ASSERT_TRUE(gdi::SaveBitmapPng(bm.bmp, (kOut / "scene.png").c_str()));

    auto dev = [&](double l, double t, double r, double b) {
        Rect rc = {vx(l), vy(t), vx(r), vy(b)};
        vdRect(e, &rc);
        return rc;
    };
    // Rectangle with a visible outline: outline on the left and right-1 columns, fill inside,
    // the right and bottom edges left out.
    Rect a = dev(20, 20, 80, 70);
    int my = (a.top + a.bottom) / 2, mx = (a.left + a.right) / 2;
    EXPECT_EQ(bm.at(a.left, my), gdi::RGB(0, 0, 0));
    EXPECT_EQ(bm.at(a.right - 1, my), gdi::RGB(0, 0, 0));
    EXPECT_EQ(bm.at(a.left + 1, my), gdi::RGB(255, 0, 0));
    EXPECT_EQ(bm.at(mx, my), gdi::RGB(255, 0, 0));
    EXPECT_TRUE(white(bm.at(a.right, my)));
    EXPECT_TRUE(white(bm.at(mx, a.bottom)));
    EXPECT_EQ(bm.at(mx, a.bottom - 1), gdi::RGB(0, 0, 0));
    EXPECT_TRUE(white(bm.at(a.left - 1, my)));
    // Invisible outline: the fill itself reaches right-1 and bottom-1.
    Rect b = dev(100, 20, 160, 70);
    EXPECT_EQ(bm.at(b.right - 1, (b.top + b.bottom) / 2), gdi::RGB(0, 0, 255));
    EXPECT_EQ(bm.at((b.left + b.right) / 2, b.bottom - 1), gdi::RGB(0, 0, 255));
    EXPECT_EQ(bm.at(b.left, b.top), gdi::RGB(0, 0, 255));
    EXPECT_TRUE(white(bm.at(b.right, (b.top + b.bottom) / 2)));
    EXPECT_TRUE(white(bm.at((b.left + b.right) / 2, b.bottom)));
    // Rounded rectangle: filled centre, corners left blank.
    Rect c = dev(180, 20, 240, 70);
    EXPECT_EQ(bm.at((c.left + c.right) / 2, (c.top + c.bottom) / 2), gdi::RGB(0, 200, 0));
    EXPECT_TRUE(white(bm.at(c.left + 1, c.top + 1)));
    // Ellipse: centre filled, bounding-box corner blank.
    Rect d = dev(260, 20, 320, 70);
    EXPECT_EQ(bm.at((d.left + d.right) / 2, (d.top + d.bottom) / 2), gdi::RGB(255, 255, 0));
    EXPECT_TRUE(white(bm.at(d.left + 2, d.top + 2)));
    // Hatch: both the hatch colour and the opaque background colour show.
    Rect h = dev(330, 20, 390, 70);
    int hatchPx = bm.count(h.left + 2, h.top + 2, h.right - 2, h.bottom - 2,
                           [](gdi::COLORREF x) { return x == gdi::RGB(128, 0, 0); });
    int backPx = bm.count(h.left + 2, h.top + 2, h.right - 2, h.bottom - 2,
                          [](gdi::COLORREF x) { return x == gdi::RGB(200, 255, 255); });
    EXPECT_GT(hatchPx, 50);
    EXPECT_GT(backPx, hatchPx);
    // Drop shadow: grey beyond the right and bottom edges of the magenta rectangle.
    Rect s = dev(20, 90, 80, 140);
    EXPECT_EQ(bm.at((s.left + s.right) / 2, (s.top + s.bottom) / 2), gdi::RGB(255, 0, 255));
    EXPECT_EQ(bm.at(s.right + 2, s.bottom + 2), gdi::RGB(128, 128, 128));
    EXPECT_TRUE(white(bm.at(s.left - 2, s.top - 2)));
    // Triangle: inside near the base filled, above its slanted sides blank.
    Rect t = dev(100, 90, 160, 140);
    EXPECT_EQ(bm.at((t.left + t.right) / 2, t.bottom - 5), gdi::RGB(0, 255, 255));
    EXPECT_TRUE(white(bm.at(t.left + 3, t.top + 3)));
    // Polyline and line leave dark pixels on their path.
    EXPECT_GT(inkIn(bm, 178, 88, 243, 143).n, 80);
    Rect ln = dev(250, 85, 320, 85);
    EXPECT_EQ(bm.at((ln.left + ln.right) / 2, ln.top), gdi::RGB(0, 0, 0));
    // Slice from 0 to 90 degrees: upper right quarter filled, lower left blank.
    Rect p = dev(260, 100, 320, 160);
    int pcx = (p.left + p.right) / 2, pcy = (p.top + p.bottom) / 2;
    EXPECT_EQ(bm.at(pcx + 10, pcy - 10), gdi::RGB(255, 128, 0));
    EXPECT_NE(bm.at(pcx - 10, pcy + 10), gdi::RGB(255, 128, 0));
    // Translucent red over green at opacity 50: a mix, not either colour.
    Rect tr = dev(330, 90, 390, 140);
    gdi::COLORREF mix = bm.at(tr.left + 10, (tr.top + tr.bottom) / 2);
    EXPECT_NEAR(gdi::GetRValue(mix), 127, 2);
    EXPECT_NEAR(gdi::GetGValue(mix), 128, 2);
    EXPECT_EQ(bm.at(tr.right - 10, (tr.top + tr.bottom) / 2), gdi::RGB(0, 255, 0));
    // The clip kept the black rectangle to its left part.
    Rect cl = dev(20, 170, 100, 210);
    int ccy = (cl.top + cl.bottom) / 2;
    EXPECT_EQ(bm.at(vx(40) == 0 ? 0 : dev(40, 0, 40, 0).left, ccy), gdi::RGB(0, 0, 0));
    EXPECT_TRUE(white(bm.at(dev(80, 0, 80, 0).left, ccy)));

    // Labels: horizontal ink is wider than tall, turned ink taller than wide; left and right
    // justification put the ink at the two ends of their boxes.
    Ink left = inkIn(bm, 115, 160, 255, 187), right = inkIn(bm, 115, 188, 255, 212);
    ASSERT_GT(left.n, 20);
    ASSERT_GT(right.n, 20);
    EXPECT_GT(left.w(), left.h());
    EXPECT_LT(left.cx(), 185);
    EXPECT_GT(right.cx(), 185);
    Ink up = inkIn(bm, 262, 168, 298, 292), down = inkIn(bm, 302, 168, 338, 292);
    ASSERT_GT(up.n, 20);
    ASSERT_GT(down.n, 20);
    EXPECT_GT(up.h(), up.w());
    EXPECT_GT(down.h(), down.w());
    Ink turned = inkIn(bm, 115, 215, 255, 245);
    ASSERT_GT(turned.n, 20);
    EXPECT_GT(turned.w(), turned.h());
    Ink stacked = inkIn(bm, 345, 155, 395, 298);
    ASSERT_GT(stacked.n, 20);
    EXPECT_GT(stacked.h(), 2 * stacked.w());
    Ink slant = inkIn(bm, 0, 215, 115, 299);
    EXPECT_GT(slant.n, 20);
    auto reddish = [](gdi::COLORREF c) { return gdi::GetRValue(c) > 200 && gdi::GetGValue(c) < 60; };
    EXPECT_GT(bm.count(115, 245, 255, 295, reddish), 10);  // the label's shadow

    // The crust hangs below the front of its ellipse; the ring wall shows inside the hole's top;
    // the cut face runs down from the centre.
    Rect rim = dev(20, 300, 120, 340);
    int depth = vdScaleHeight(e, 1500);
    EXPECT_EQ(bm.at((rim.left + rim.right) / 2, rim.bottom + depth / 2), gdi::RGB(255, 128, 0));
    EXPECT_TRUE(white(bm.at((rim.left + rim.right) / 2, rim.top + 3)));  // the top face is not the crust's
    Rect ring = dev(150, 300, 250, 340);
    EXPECT_GT(bm.count(ring.left, ring.top, ring.right, ring.bottom,
                       [](gdi::COLORREF x) { return x == gdi::RGB(0, 0, 255); }), 30);
    Rect face = dev(280, 300, 380, 340);
    EXPECT_EQ(bm.at(347, 327 + depth / 2), gdi::RGB(0, 255, 255));
    EXPECT_TRUE(white(bm.at(face.left + 5, face.bottom + depth / 2)));

    // Hit tests name the objects under chosen points.
    struct Hit {
        double x, y;
        int16_t obj;
    } hits[] = {{50, 45, 10},  {130, 45, 11},  {210, 45, 12},  {290, 45, 13}, {360, 45, 14}, {50, 115, 15},
                {130, 130, 16}, {300, 120, 19}, {375, 115, 21}, {340, 115, 22}, {40, 190, 23}, {70, 348, 24}};
    for (const auto &hcase : hits) {
        Point pt = {vx(hcase.x), vy(hcase.y)};
        DetNodeRef ref;
        ASSERT_EQ(FindDetNode(g, &pt, &ref), 1) << hcase.obj;
        EXPECT_EQ(GetDetNodeObjectID(LockDetNodeRef(&ref)), hcase.obj);
        EXPECT_EQ(ref.listIndex, 1);
    }
    Point nothing = {vx(395), vy(5)};
    DetNodeRef ref;
    EXPECT_EQ(FindDetNode(g, &nothing, &ref), 0);
    // The ellipse node hits inside the ellipse only, not in its bounding-box corner.
    Point corner = {vx(262), vy(22)};
    EXPECT_EQ(FindDetNode(g, &corner, &ref), 0);
    // The slice hits inside its wedge only.
    Point outsideWedge = {vx(280), vy(150)};
    DetNode *n = ScanDetList(*GetGraphDetListSlot(g, 1), &outsideWedge);
    EXPECT_TRUE(n == nullptr || GetDetNodeObjectID(n) != 19);
    // Matching by object: the diamond node of a 45-degree label is a polygon.
    DetNode *slant45 = MatchDetNode(*GetGraphDetListSlot(g, 1), 35, -3, -3, 0);
    ASSERT_NE(slant45, nullptr);
    int16_t kind;
    GetDetNodeInfo(slant45, &kind, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(kind, 6);
    ASSERT_EQ(GetDetNode(g, 16, -3, -3, 0, &ref), 1);
    Rect bounds;
    GetDetNodeInfo(LockDetNodeRef(&ref), &kind, nullptr, nullptr, nullptr, &bounds);
    EXPECT_EQ(kind, 6);
    EXPECT_EQ(bounds.left, vx(100));
    EXPECT_EQ(bounds.top, vy(90));
    EXPECT_GT(GloGetDetNodeCount(), 20);
    FreeDrawEnvPtr(e);
}

TEST_F(Scene, WindowPortsRecordNodesMemoryPortsOnlyWhenForcedDryRunDrawsNothing) {
    gdi::HWND wnd = gdi::CreateSurfaceWindow(W, H);
    gdi::HDC wdc = gdi::GetDC(wnd);
    DrawEnvironment *e = makeEnv(wdc, PORT_WINDOW);
    ASSERT_EQ(DrawBegin(e), 0);
    drawScene(e, k);
    DrawEnd(e);
    EXPECT_NE(MatchDetNode(*GetGraphDetListSlot(g, 1), 13, -3, -3, 0), nullptr);
    ASSERT_TRUE(gdi::SaveWindowPng(wnd, (kOut / "scene-window.png").c_str()));
    FreeDrawEnvPtr(e);
    gdi::ReleaseDC(wnd, wdc);
    gdi::DestroySurfaceWindow(wnd);

    FreeAllDetNodes(g);
    Bitmap bm;
    e = makeEnv(bm.dc, PORT_MEMORY);
    DrawBegin(e);
    drawScene(e, k);
    DrawEnd(e);
    EXPECT_EQ(*GetGraphDetListSlot(g, 1), nullptr);  // no list is even made

    // Draw-only mode makes no nodes even when forced.
    DEForceDetNodes(e, 1);
    DESetDrawProcs(e, 2);
    DrawBegin(e);
    drawScene(e, k);
    DrawEnd(e);
    EXPECT_EQ(*GetGraphDetListSlot(g, 1), nullptr);
    FreeDrawEnvPtr(e);

    // A dry run records every object and leaves the port untouched.
    Bitmap clean;
    e = makeEnv(clean.dc, PORT_MEMORY);
    ASSERT_EQ(DESetDrawProcs(e, 1), 0);
    DrawBegin(e);
    ASSERT_EQ(drawScene(e, k), 0);
    DrawEnd(e);
    EXPECT_EQ(clean.count(0, 0, W, H, [](gdi::COLORREF c) { return !white(c); }), 0);
    DetNode *ell = MatchDetNode(*GetGraphDetListSlot(g, 1), 13, -3, -3, 0);
    ASSERT_NE(ell, nullptr);
    int16_t kind;
    GetDetNodeInfo(ell, &kind, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(kind, 7);  // a dry-run ellipse is a bounds node
    EXPECT_EQ(DESetDrawProcs(e, 3), HBW_BADARG);
    int16_t mode;
    DEGetDrawProcs(e, &mode);
    EXPECT_EQ(mode, 1);
    FreeDrawEnvPtr(e);
}

TEST_F(Scene, XorOutlineRestoresPixelsAndEscapeStopsDrawing) {
    Bitmap bm;
    DrawEnvironment *e = makeEnv(bm.dc, PORT_MEMORY);
    DEForceDetNodes(e, 1);
    DrawBegin(e);
    drawScene(e, k);
    DrawEnd(e);
    std::vector<gdi::COLORREF> before;
    for (int y = 0; y < H; y += 3)
        for (int x = 0; x < W; x += 3) before.push_back(bm.at(x, y));
    DetNodeRef ref;
    ASSERT_EQ(GetDetNode(g, 10, -3, -3, 0, &ref), 1);
    ASSERT_EQ(XorDetNodeRef(e, &ref), 0);
    Rect a = {vx(20), vy(20), vx(80), vy(70)};
    vdRect(e, &a);
    EXPECT_NE(bm.at(a.left, a.top + 10), gdi::RGB(0, 0, 0));  // the outline changed the edge
    ASSERT_EQ(XorDetNodeRef(e, &ref), 0);
    size_t i = 0;
    for (int y = 0; y < H; y += 3)
        for (int x = 0; x < W; x += 3) ASSERT_EQ(bm.at(x, y), before[i++]) << x << "," << y;

    static int presses = 0;
    SetEscKeyProc([]() -> int32_t { return presses++ > 0 ? 1 : 0; });  // the first poll is DrawBegin's
    DrawBegin(e);
    Box b = {vx(10), vy(10), vx(20), vy(20)};
    EXPECT_EQ(DrawRect(e, &k.red, nullptr, b.left, b.top, b.right, b.bottom, 50, 0, 0, nullptr, 0), HBW_ESCAPE);
    DrawEnd(e);
    SetEscKeyProc(nullptr);
    FreeDrawEnvPtr(e);
}

TEST_F(Scene, HostCallbacksCanSkipObjectsAndFilterNodes) {
    Bitmap bm;
    DrawEnvironment *e = makeEnv(bm.dc, PORT_MEMORY);
    DEForceDetNodes(e, 1);
    DERegisterCallbacks(
        e, [](DrawEnvironment *, int32_t o, int32_t, int32_t, AreaInst *, LineInst *, FontInst *, void *) -> intptr_t {
            return o == 10 ? 0 : 1;  // the host draws object 10 itself
        },
        nullptr,
        [](DrawEnvironment *, int16_t, int16_t o, int16_t, int16_t, int16_t, const void *, AreaInst *, LineInst *,
           FontInst *, const void *) -> int32_t { return o == 16 ? 0 : 1; });
    DrawBegin(e);
    drawScene(e, k);
    DrawEnd(e);
    Rect a = {vx(20), vy(20), vx(80), vy(70)};
    vdRect(e, &a);
    EXPECT_TRUE(white(bm.at((a.left + a.right) / 2, (a.top + a.bottom) / 2)));
    DetListHandle list = *GetGraphDetListSlot(g, 1);
    EXPECT_EQ(MatchDetNode(list, 10, -3, -3, 0), nullptr);
    EXPECT_EQ(MatchDetNode(list, 16, -3, -3, 0), nullptr);  // filtered, and its polygon not leaked
    EXPECT_NE(MatchDetNode(list, 11, -3, -3, 0), nullptr);
    // A negative object id records a node and draws nothing.
    DrawBegin(e);
    Box nb = {vx(0), vy(280), vx(10), vy(299)};
    DrawRect(e, &k.red, nullptr, nb.left, nb.top, nb.right, nb.bottom, -77, 0, 0, nullptr, 0);
    DrawEnd(e);
    EXPECT_NE(MatchDetNode(list, -77, -3, -3, 0), nullptr);
    EXPECT_TRUE(white(bm.at(4, 290)));
    FreeDrawEnvPtr(e);
}

TEST_F(Scene, SelectionFromHitTestNodes) {
    GloResetDetNodeStats();
    Bitmap bm;
    DrawEnvironment *e = makeEnv(bm.dc, PORT_MEMORY);
    DEForceDetNodes(e, 1);
    DrawBegin(e);
    drawScene(e, k);
    // Two more rectangles of object 10 (other series) among the scene's rectangles of other objects.
    DrawRect(e, &k.red, &k.blackLine, vx(10), vy(10), vx(20), vy(20), 10, 1, 0, nullptr, 0);
    DrawRect(e, &k.red, &k.blackLine, vx(30), vy(10), vx(40), vy(20), 10, 2, 0, nullptr, 0);
    DrawEnd(e);
    DetNodeRef ref;
    ASSERT_EQ(GetDetNode(g, 10, 0, -3, 0, &ref), 1);
    SelList *l = Select_AllocList();
    SelectItem *item = Select_AddItem(g, l, &ref);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->object, 10);
    EXPECT_EQ(item->layer, 1);
    EXPECT_EQ(Select_GetFirstItem(l, nullptr), item);
    EXPECT_EQ(Select_GetNextItem(item), nullptr);
    // Relation 0: every other node of the same object joins, and nothing else (not the other rectangles).
    ASSERT_EQ(Select_AddRelatedItems(g, l, &ref, 0, 0, 10), 2);
    EXPECT_EQ(l->nItemCount, 3);
    for (SelectItem *it = Select_GetFirstItem(l, nullptr); it; it = Select_GetNextItem(it)) EXPECT_EQ(it->object, 10);
    DetNodeRef back;
    Item2DetRef(item, &back);
    EXPECT_EQ(back.nodeOffset, ref.nodeOffset);
    Select_FreeList(l);
    // Where the translucent polygon lies over the green rectangle, the newest node comes first
    // and the continued search finds the one below it.
    Point overlap = {vx(340), vy(115)};
    DetNodeRef hit;
    ASSERT_EQ(FindNextDetNode(g, &overlap, &hit, 0), 1);
    EXPECT_EQ(GetDetNodeObjectID(LockDetNodeRef(&hit)), 22);
    ASSERT_EQ(FindNextDetNode(g, &overlap, &hit, 1), 1);
    EXPECT_EQ(GetDetNodeObjectID(LockDetNodeRef(&hit)), 21);
    EXPECT_EQ(FindNextDetNode(g, &overlap, &hit, 1), 0);
    // Walking every match with GetNextDetNode visits each node once.
    int rects = 0;
    DetNodeRef walk;
    for (int16_t ok = GetDetNode(g, -3, -3, -3, 0, &walk); ok; ok = GetNextDetNode(g, -3, -3, -3, 0, &walk)) ++rects;
    EXPECT_EQ(rects, GloGetDetNodeCount());
    FreeDrawEnvPtr(e);
}

TEST_F(Scene, PrinterContextGivesAOnePagePdf) {
    fs::path pdf = kOut / "scene.pdf";
    ASSERT_EQ(printScene("scene.pdf"), 1);
    ASSERT_TRUE(fs::exists(pdf));
    std::string info = (kOut / "scene.pdfinfo").string();
    ASSERT_EQ(std::system(("pdfinfo '" + pdf.string() + "' > '" + info + "'").c_str()), 0);
    std::ifstream in(info);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = all.find("Pages:");
    ASSERT_NE(at, std::string::npos) << all;
    EXPECT_EQ(std::atoi(all.c_str() + at + 6), 1) << all;
    std::string ppm = (kOut / "scene-pdf").string();
    ASSERT_EQ(std::system(("pdftoppm -r 30 -singlefile '" + pdf.string() + "' '" + ppm + "'").c_str()), 0);
    std::ifstream img(ppm + ".ppm", std::ios::binary);
    std::string magic;
    int w, h, maxv;
    img >> magic >> w >> h >> maxv;
    img.get();
    ASSERT_EQ(magic, "P6");
    std::vector<unsigned char> px(size_t(w) * h * 3);
    img.read(reinterpret_cast<char *>(px.data()), std::streamsize(px.size()));
    int redPx = 0;
    for (size_t i = 0; i + 2 < px.size(); i += 3)
        if (px[i] > 200 && px[i + 1] < 60 && px[i + 2] < 60) ++redPx;
    EXPECT_GT(redPx, 20);  // the red rectangle reached the page
    // The graph keeps its document's proportions (4 : 3 unless the host sets others): it fills the
    // page's width and is centred from top to bottom, so the rectangle's centre (50, 45 of 400 x 380)
    // is red, and a point left of it (10, 45) is not.
    const double areaH = 2480.0 * 7620.0 / 10160.0, areaTop = (3508.0 - areaH) / 2;
    auto rgbAt = [&](double sx, double sy) {
        double fx = sx / W, fy = (areaTop + sy / H * areaH) / 3508.0;
        size_t i = (size_t(fy * h) * size_t(w) + size_t(fx * w)) * 3;
        return std::array<int, 3>{px[i], px[i + 1], px[i + 2]};
    };
    auto centre = rgbAt(50, 45);
    EXPECT_GT(centre[0], 200);
    EXPECT_LT(centre[1], 60);
    EXPECT_LT(centre[2], 60);
    EXPECT_LT(rgbAt(10, 45)[0] - rgbAt(10, 45)[1], 60);
    auto above = rgbAt(50, -20);  // above the graph's area the page stays blank
    EXPECT_GT(above[1], 200);
    // Without a printer string there is no printer context.
    SetCurrPrinter("no comma here");
    EXPECT_EQ(GetPrinterDC(), nullptr);
    std::string longName(100, 'p');
    EXPECT_EQ(std::strlen(SetCurrPrinter(longName.c_str())), 63u);
}

TEST_F(Scene, LabelBoxesFitTheirText) {
    FontInst f = font(0, 0, 0);
    Box b = {0, 100, 1000, 0};
    ASSERT_EQ(FitRectangleToText(&f, &b, 400, 50), 0);
    EXPECT_EQ(b.right, 400);
    EXPECT_EQ(b.top, 50);
    Box far = {32600, 100, 32700, 0};
    FitRectangleToText(&f, &far, 400, 50);
    EXPECT_EQ(far.right, 32767);
    f.justify = 1;
    f.vJustify = 1;
    Box mid = {0, 100, 1000, 0};
    FitRectangleToText(&f, &mid, 400, 50);
    EXPECT_EQ(mid.left, 300);
    EXPECT_EQ(mid.right, 700);
    EXPECT_EQ(mid.top, 75);
    EXPECT_EQ(mid.bottom, 25);
    // Measuring needs a reference context: a drawing pass.
    Bitmap bm;
    DrawEnvironment *e = makeEnv(bm.dc, PORT_MEMORY);
    DrawBegin(e);
    FontInst m = font(0, 0, 0);
    int16_t w = 0, h = 500;
    Get1LabelDimensions(e, "Measure", &m, &w, &h);
    EXPECT_GT(w, 0);
    EXPECT_LE(h, 500);
    FontInst turned = font(8, 0, 0);
    int16_t tw = 0, th = 0;
    Get1LabelDimensions(e, "Measure", &turned, &tw, &th);
    EXPECT_GT(th, tw);  // a label turned by 90 degrees reports its height as width
    FontInst pixels = font(0, 0, 0);
    pixels.size = -12;
    EXPECT_EQ(SDM_SetFont(e, &pixels, 0, 0), 0);
    EXPECT_EQ(GetStringHeight(e, "W") >= 10, true);
    // Perfect circle: a 101 x 61 pixel box becomes a 59 x 59 square.
    Box pb = {vx(100), vy(100), vx(201), vy(161)};
    Box sq = PerfectCircle(e, &pb);
    Rect r;
    xBoxToRect(&sq, &r);
    vdRect(e, &r);
    EXPECT_NEAR(std::abs(r.right - r.left), 59, 1);
    EXPECT_NEAR(std::abs(r.bottom - r.top), 59, 1);
    DrawEnd(e);
    FreeDrawEnvPtr(e);
}

namespace {
// What a command prints, or nullopt when it fails.
std::optional<std::string> output(const std::string &command) {
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return std::nullopt;
    std::string all;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) all.append(buf, n);
    if (pclose(p) != 0) return std::nullopt;
    return all;
}

struct Ppm {
    int w = 0, h = 0;
    std::vector<unsigned char> px;
    gdi::COLORREF at(int x, int y) const {
        size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
        return gdi::RGB(px[i], px[i + 1], px[i + 2]);
    }
};
Ppm readPpm(const std::string &path) {
    Ppm p;
    std::ifstream img(path, std::ios::binary);
    std::string magic;
    int maxv;
    img >> magic >> p.w >> p.h >> maxv;
    img.get();
    if (magic != "P6") return {};
    p.px.resize(size_t(p.w) * p.h * 3);
    img.read(reinterpret_cast<char *>(p.px.data()), std::streamsize(p.px.size()));
    return p;
}
bool near(gdi::COLORREF a, gdi::COLORREF b, int tolerance) {
    return std::abs(gdi::GetRValue(a) - gdi::GetRValue(b)) <= tolerance &&
           std::abs(gdi::GetGValue(a) - gdi::GetGValue(b)) <= tolerance &&
           std::abs(gdi::GetBValue(a) - gdi::GetBValue(b)) <= tolerance;
}
}  // namespace

// The scene printed with the proportions of the screen drawing: real text and vectors that the PDF
// tools accept, and, rendered back at the screen's scale, the same picture as the bitmap.
TEST_F(Scene, PrintedSceneIsTextAndVectorsAndLooksLikeTheScreen) {
    Bitmap bm;
    DrawEnvironment *e = makeEnv(bm.dc, PORT_MEMORY);
    DrawBegin(e);
    ASSERT_EQ(drawScene(e, k), 0);
    DrawEnd(e);
    FreeDrawEnvPtr(e);

    fs::path pdf = kOut / "scene-vector.pdf";
    ASSERT_EQ(SetGraphDocSize(g, W * 2540.0 / 96, H * 2540.0 / 96), 0);
    ASSERT_EQ(printScene("scene-vector.pdf"), 1);
    const std::string file = "'" + pdf.string() + "'";

    auto check = output("qpdf --check " + file);
    ASSERT_TRUE(check) << "qpdf refused the file";
    EXPECT_NE(check->find("No syntax or stream encoding errors"), std::string::npos) << *check;
    auto fonts = output("pdffonts " + file);
    ASSERT_TRUE(fonts);
    EXPECT_NE(fonts->find("LiberationSans"), std::string::npos) << *fonts;  // the label face, embedded
    EXPECT_NE(fonts->find("yes yes"), std::string::npos) << *fonts;
    auto text = output("pdftotext " + file + " -");
    ASSERT_TRUE(text);
    for (const char *label : {"Left", "Right", "Upward", "Downward", "Turned", "Shadow"})
        EXPECT_NE(text->find(label), std::string::npos) << label << " in:\n" << *text;
    auto images = output("pdfimages -list " + file);
    ASSERT_TRUE(images);
    EXPECT_EQ(std::count(images->begin(), images->end(), '\n'), 2) << *images;  // a header, no picture
    EXPECT_LT(fs::file_size(pdf), 80000u);

    // The page (2480 x 3508 pixels at 300 dpi) rendered 400 pixels wide: the graph's area is then the
    // bitmap's size, centred from top to bottom.
    std::string ppm = (kOut / "scene-vector").string();
    ASSERT_TRUE(output("pdftoppm -singlefile -scale-to-x " + std::to_string(W) + " -scale-to-y -1 " + file + " '" +
                       ppm + "'"));
    Ppm page = readPpm(ppm + ".ppm");
    ASSERT_EQ(page.w, W);
    int top = int(std::lround((page.h - H) / 2.0));
    // Shapes: every pixel of the bitmap that is not near an edge of colour has the same colour on the
    // page; edges may fall one pixel either way, text may differ in its antialiasing.
    int same = 0, compared = 0;
    for (int y = 1; y < H - 1; ++y)
        for (int x = 1; x < W - 1; ++x) {
            gdi::COLORREF c = bm.at(x, y);
            bool flat = true;
            for (int dy = -1; dy <= 1 && flat; ++dy)
                for (int dx = -1; dx <= 1 && flat; ++dx) flat = bm.at(x + dx, y + dy) == c;
            if (!flat) continue;
            ++compared;
            same += near(page.at(x, y + top), c, 40);
        }
    EXPECT_GT(compared, W * H / 2);
    EXPECT_GT(same, compared * 97 / 100) << same << " of " << compared;
    // The translucent red over green is a mix on paper too.
    gdi::COLORREF mix = page.at(335, 115 + top);
    EXPECT_NEAR(gdi::GetRValue(mix), 128, 30);
    EXPECT_NEAR(gdi::GetGValue(mix), 128, 30);
    // Label ink lands where the screen has it.
    auto inkAt = [](auto &&at, int l, int t, int r, int b) {
        int n = 0;
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) n += dark(at(x, y));
        return n;
    };
    int screenInk = inkAt([&](int x, int y) { return bm.at(x, y); }, 115, 160, 255, 212);
    int pageInk = inkAt([&](int x, int y) { return page.at(x, y + top); }, 115, 160, 255, 212);
    EXPECT_GT(pageInk, screenInk / 2);
    EXPECT_LT(pageInk, screenInk * 2);
    // The page clips as the screen does: the black rectangle stops at the edge of its clip, and the clipped
    // label shows its first letters only, on both.
    struct Cut {
        const char *what;
        int inL, inR, outL, outR, t, b;
    } cuts[] = {{"rectangle", 22, 58, 62, 98, 172, 208}, {"label", 20, 58, 62, 390, 361, 379}};
    for (const Cut &c : cuts) {
        auto screen = [&](int x, int y) { return bm.at(x, y); };
        auto paper = [&](int x, int y) { return page.at(x, y + top); };
        EXPECT_GT(inkAt(screen, c.inL, c.t, c.inR, c.b), 20) << c.what;
        EXPECT_GT(inkAt(paper, c.inL, c.t, c.inR, c.b), 20) << c.what;
        EXPECT_EQ(inkAt(screen, c.outL, c.t, c.outR, c.b), 0) << c.what;
        EXPECT_EQ(inkAt(paper, c.outL, c.t, c.outR, c.b), 0) << c.what << " outside its clip on paper";
    }
}

// A font size in pixels means screen pixels: on a 300-dpi printer the same label is about three times
// as many of the printer's pixels high, so it keeps its size on paper.
TEST_F(Scene, PixelSizedFontsKeepTheirSizeOnPaper) {
    gdi::HDC printer = gdi::CreateDC("pdf", "Chart Printer", (kOut / "unused.pdf").c_str(), nullptr);
    ASSERT_NE(printer, nullptr);
    Bitmap bm;
    FontInst pixels = font(0, 0, 0);
    pixels.size = -12;
    int32_t heights[2];
    void *ports[2] = {bm.dc, printer};
    int16_t kinds[2] = {PORT_MEMORY, PORT_PRINTER};
    for (int i = 0; i < 2; ++i) {
        DrawEnvironment *e = makeEnv(ports[i], kinds[i]);
        DrawBegin(e);
        ASSERT_EQ(SDM_SetFont(e, &pixels, 0, 0), 0);
        heights[i] = GetStringHeight(e, "W");
        DrawEnd(e);
        FreeDrawEnvPtr(e);
    }
    EXPECT_NEAR(heights[1], heights[0] * 300.0 / 96.0, 3.0) << heights[0] << " " << heights[1];
    gdi::DeleteDC(printer);
}

// A word-wrapped paragraph that overflows its box, on the screen and on the printed page: the page lays it
// out as the screen the host drew does (where the Graph was last drawn on a window or a memory picture, else
// its document size at 96 pixels an inch), so both break it into the same lines, a line's height apart, and
// cut the last one at the box's bottom where the screen cuts it. For a host that drew the Graph at 640 x 480,
// for a document size of the screen's, and for the default document size (10,160 x 7,620 hundredths of a
// millimetre: a screen of 384 x 288) of a Graph read from a TIFFGRAPH file that gives no size. A dry run (hit
// testing) or a default placement at another size after the drawing reaches no screen: the page still
// follows the 800 x 600 one the host drew.
TEST_F(Scene, PrintedParagraphBreaksAndIsCutAsOnTheScreen) {
    static const char kText[] = "Sales rose in every region and the North led with a gain of twelve percent over "
                                "the year before, while the South closed the gap in the last quarter";
    static Looks *looks;
    looks = &k;
    static const Box kBox = box(40, 40, 240, 110);
    static bool withGraph;
    auto paragraph = [](DrawEnvironment *e, Graph *graph, int16_t, int16_t, int16_t) -> int16_t {
        int16_t st = withGraph ? DrawTheGraph(e, graph, 0, 1, 0) : 0;  // the Graph's background under it
        Box b = kBox;
        if (!st) st = DrawRect(e, &looks->yellow, &looks->blackLine, b.left, b.top, b.right, b.bottom, 40, 0, 0, nullptr, 0);
        return st ? st : DrawPara(e, &looks->f0, nullptr, nullptr, &b, kText, 41, 0, 0, nullptr, 0);
    };
    struct Case {
        const char *name;
        int w, h;
        bool drawnGraph;
        double docW, docH;  // 0: none in the file
        enum { None, DryRun, Placed } after = None;  // at 200 x 150, once the screen was drawn
    } cases[] = {{"drawn", 640, 480, true, 10160, 7620},
                 {"document-size", W, H, false, W * 2540.0 / 96, H * 2540.0 / 96},
                 {"default-size", 384, 288, false, 0, 0},
                 {"drawn-then-dry-run", 800, 600, true, 10160, 7620, Case::DryRun},
                 {"drawn-then-placed", 800, 600, true, 10160, 7620, Case::Placed}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        withGraph = c.drawnGraph;
        Graph *graph = AllocGraphPtr();
        FontNameInfo face{};
        std::strcpy(face.faceName, "Liberation Sans");
        face.pitchAndFamily = 0x22;
        ASSERT_EQ(AddFontToFontMaster(GetGraphFontMaster(graph), &face), 0);
        if (c.docW > 0) {
            ASSERT_EQ(SetGraphDocSize(graph, c.docW, c.docH), 0);
        } else {
            ASSERT_EQ(SetGraphDocSize(graph, 0, 0), 0);
            hbwtest::Ram file;
            ASSERT_EQ(Save_TIFFGraphPath(&file.s, graph, 255, 1, 1), 0);
            FreeGraphPtr(graph);
            graph = AllocGraphPtr();
            hbwtest::Ram in(file.bytes());
            ASSERT_EQ(Load_TIFFGraphPath(&in.s, graph, 255), 0);
            double w = 0, h = 0;
            GetGraphDocSize(graph, &w, &h);
            ASSERT_EQ(w, 10160.0);
            ASSERT_EQ(h, 7620.0);
        }
        // The screen: the lines it breaks the text into, and its box in pixels.
        Bitmap bm(c.w, c.h);
        DrawEnvironment *e = AllocDrawEnvPtr(bm.dc, PORT_MEMORY);
        Rect dest = {0, 0, c.w, c.h};
        DESetDestRect(e, &dest);
        DESetFontMaster(e, GetGraphFontMaster(graph));
        ASSERT_EQ(DrawBegin(e), 0);
        ASSERT_EQ(paragraph(e, graph, 0, 0, 0), 0);
        ASSERT_EQ(SDM_SetFont(e, &k.f0, 0, 0), 0);
        Rect dev = {kBox.left, kBox.top, kBox.right, kBox.bottom};
        vdRect(e, &dev);
        std::vector<std::string> lines =
            gdi::TextLines(bm.dc, kText, -1, std::abs(dev.right - dev.left), gdi::DT_WORDBREAK | gdi::DT_NOPREFIX);
        DrawEnd(e);
        FreeDrawEnvPtr(e);
        std::string name = std::string("paragraph-") + c.name;
        ASSERT_TRUE(gdi::SaveBitmapPng(bm.bmp, (kOut / (name + "-screen.png")).c_str()));
        if (c.after != Case::None) hbwtest::giveData(graph, 2, 3);  // a chart for the dry run to lay out
        if (c.after == Case::DryRun) {
            Bitmap small(200, 150);
            DrawEnvironment *dry = AllocDrawEnvPtr(small.dc, PORT_MEMORY);
            Rect smallDest = {0, 0, 200, 150};
            DESetDestRect(dry, &smallDest);
            ASSERT_EQ(DryRunTheGraph(dry, graph, 1, 1, 1), 1);  // the annotation layer's answer: all drawn
            FreeDrawEnvPtr(dry);
        } else if (c.after == Case::Placed) {
            ASSERT_EQ(HS_PlaceDefaultElements(graph, 0x3F7F, 0, 200, 150), 0);
        }

        fs::remove(kOut / (name + ".pdf"));
        fs::path oldDir = fs::current_path();
        fs::current_path(kOut);
        SetCurrPrinter(("Chart Printer,pdf," + name + ".pdf").c_str());
        SetPrintDrawProc(paragraph);
        int16_t printed = PrintGraph(nullptr, graph, 1, 1, 0);
        SetPrintDrawProc(nullptr);
        fs::current_path(oldDir);
        FreeGraphPtr(graph);
        ASSERT_EQ(printed, 1);
        // The page rendered at the screen's width: the graph's area is then the screen's size, centred from
        // top to bottom.
        const std::string file = "'" + (kOut / (name + ".pdf")).string() + "'";
        std::string paper = (kOut / (name + "-paper")).string();
        ASSERT_TRUE(output("pdftoppm -singlefile -scale-to-x " + std::to_string(c.w) + " -scale-to-y -1 " + file + " '" +
                           paper + "'"));
        ASSERT_TRUE(output("pdftoppm -png -singlefile -scale-to-x " + std::to_string(c.w) + " -scale-to-y -1 " + file +
                           " '" + paper + "'"));  // to look at beside the screen's
        Ppm page = readPpm(paper + ".ppm");
        ASSERT_EQ(page.w, c.w);
        int top = int(std::lround((page.h - c.h) / 2.0));
        // The rows with letters inside the box, from its left edge to its right: the same bands of rows, one
        // per line, the last stopping at the box's bottom, on screen and paper alike. (A single row without
        // ink inside a line, where the paper's smoothed letters are light, does not split it.)
        auto bands = [&](auto &&at) {
            std::vector<std::pair<int, int>> out;
            int from = -1;
            for (int y = dev.top + 2; y <= dev.bottom + 8; ++y) {
                int ink = 0;
                for (int x = dev.left + 2; x < dev.right - 2; ++x) ink += dark(at(x, y));
                if (ink > 0 && from < 0) {
                    if (!out.empty() && out.back().second == y - 1) from = out.back().first, out.pop_back();
                    else from = y;
                }
                if (ink == 0 && from >= 0) out.emplace_back(from, y), from = -1;
            }
            return out;
        };
        auto screen = bands([&](int x, int y) { return bm.at(x, y); });
        auto onPaper = bands([&](int x, int y) { return page.at(x, y + top); });
        ASSERT_GE(screen.size(), 3u);
        EXPECT_LT(screen.size(), lines.size() + 1) << "the text fills more than the box";
        ASSERT_EQ(onPaper.size(), screen.size());
        for (size_t i = 0; i < screen.size(); ++i) {
            EXPECT_NEAR(onPaper[i].first, screen[i].first, 2) << "line " << i << " starts";
            EXPECT_NEAR(onPaper[i].second, screen[i].second, 2) << "line " << i << " ends";
        }
        EXPECT_LE(screen.back().second, dev.bottom + 1) << "the screen cuts the last line at the box";
        // The page's text runs in the screen's lines, as far as the box shows them.
        auto text = output("pdftotext -layout " + file + " -");
        ASSERT_TRUE(text);
        for (size_t i = 0; i < screen.size(); ++i)
            EXPECT_NE(text->find(lines[i]), std::string::npos) << lines[i] << " in:\n" << *text;
    }
}
