// Edge cases of the screen procedures and the draw environment: look caching, bands, polylines
// on window ports, label clipping and paragraphs, device-pixel mode, the host's update region;
// and the alert boxes and the Escape question that go to the host.
#include "chartengine/hbwcore.h"
#include "chartengine/hbwdraw.h"
#include "chartengine/hbwgraph.h"

#include "gdi/gdi.h"
#include "test_port.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr int W = 200, H = 100;
int16_t vx(double xd) { return int16_t(std::lround(xd * 32766.0 / W - 16383)); }
int16_t vy(double yd) { return int16_t(std::lround(16383 - yd * 32766.0 / H)); }
int g_brushes = 0;
void *countingBrush(void *dc, int16_t pattern, uint32_t color, uint32_t back) {
    ++g_brushes;
    return myGetBrush(dc, pattern, color, back);
}

std::vector<std::string> g_boxes;
int32_t answerBox(const char *text, const char *caption, uint32_t) {
    g_boxes.push_back(std::string(caption ? caption : "") + "|" + (text ? text : ""));
    return 7;  // No
}
}  // namespace

TEST(ScreenProcedures, SameLookMakesOneBrushAndInvisibleLinesStillRecordNodes) {
    Port p(PORT_WINDOW);
    DESetBrushProc(nullptr, countingBrush);
    AreaInst a{};
    a.color = {0, nullptr, -1, 1, int16_t(0xFF00), 0, 0};
    DrawBegin(p.e);
    g_brushes = 0;
    DrawRect(p.e, &a, nullptr, vx(10), vy(10), vx(40), vy(40), 1, 0, 0, nullptr, 0);
    DrawRect(p.e, &a, nullptr, vx(50), vy(10), vx(80), vy(40), 2, 0, 0, nullptr, 0);
    EXPECT_EQ(g_brushes, 1);
    LineInst none{};
    none.color = black();
    none.color.colorIndex = HBW_NOCOLOR;
    EXPECT_EQ(DrawLine(p.e, &none, vx(10), vy(60), vx(90), vy(60), 3, 0, 0, nullptr, 0), 0);
    EXPECT_NE(p.node(3), nullptr);
    EXPECT_EQ(p.ink(10, 58, 90, 62), 0);
    // A horizontal polyline has zero-height bounds yet is drawn on a window port.
    LineInst l{};
    l.color = black();
    Point2D flat[2] = {{vx(100), vy(70)}, {vx(190), vy(70)}};
    EXPECT_EQ(DrawPolyline(p.e, nullptr, &l, nullptr, 2, flat, 4, 0, 0, nullptr, 0), 0);
    EXPECT_GT(p.ink(100, 68, 190, 73), 50);
    EXPECT_NE(p.node(4), nullptr);
    // The translucent band takes at most five points.
    Point2D six[6] = {{0, 0}, {100, 0}, {200, 0}, {300, 0}, {400, 0}, {500, 0}};
    EXPECT_EQ(DrawPolyline(p.e, nullptr, &l, nullptr, 6, six, 0, 0, 0, nullptr, 0), HBW_BADARG);
    SetTranslucentBandColor(int16_t(0xFFFF), 0, 0);
    Point2D two[2] = {{vx(100), vy(90)}, {vx(190), vy(90)}};
    EXPECT_EQ(DrawPolyline(p.e, nullptr, &l, nullptr, 2, two, 0, 0, 0, nullptr, 0), 0);
    EXPECT_GT(p.ink(100, 70, 190, 92), 50);
    EXPECT_EQ(p.node(0), nullptr);  // the band records no node
    // Equal end points draw no arc, but the arc is still recorded.
    Rect box = {vx(120), vy(10), vx(190), vy(50)};
    Point same = {vx(190), vy(30)};
    int before = p.ink(118, 8, 192, 52);
    EXPECT_EQ(DrawArc(p.e, &l, &box, &same, &same, 5, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(p.ink(118, 8, 192, 52), before);
    EXPECT_NE(p.node(5), nullptr);
    DrawEnd(p.e);
    DESetBrushProc(nullptr, nullptr);
}

TEST(ScreenProcedures, LabelsParagraphsAndClipping) {
    Port p;
    DEForceDetNodes(p.e, 1);
    FontInst f{};
    f.color = black();
    f.size = 3600;
    f.justify = 0;
    f.vJustify = 1;
    DrawBegin(p.e);
    // An empty text records its node and draws nothing.
    Box b = {vx(10), vy(10), vx(60), vy(30)};
    EXPECT_EQ(SDM_DrawLabel(p.e, &f, &b, "", 1, 0, 0, nullptr, 0), 0);
    EXPECT_NE(p.node(1), nullptr);
    EXPECT_EQ(p.ink(0, 0, W, H), 0);
    // A left-justified text wider than its box is widened, not cut, when label clipping is on.
    Box narrow = {vx(10), vy(10), vx(20), vy(30)};
    EXPECT_EQ(SDM_DrawLabel(p.e, &f, &narrow, "Widened label", 2, 0, 0, nullptr, 0), 0);
    EXPECT_GT(p.ink(25, 5, W, 35), 40);
    // A paragraph breaks at blanks inside its box.
    Box para = {vx(10), vy(40), vx(90), vy(95)};
    EXPECT_EQ(DrawPara(p.e, &f, nullptr, nullptr, &para, "one two three four five six", 3, 0, 0, nullptr, 0), 0);
    int rows = 0;
    bool inRow = false;
    for (int y = 40; y < 95; ++y) {
        bool any = p.ink(10, y, 90, y + 1) > 0;
        if (any && !inRow) ++rows;
        inRow = any;
    }
    EXPECT_GE(rows, 2);
    EXPECT_EQ(p.ink(91, 40, W, 95), 0);
    DrawEnd(p.e);
}

TEST(ScreenProcedures, DiagonalLabelsSlantTheirOwnWayAndRecordDiamonds) {
    // Rotation 64 rises to the right, 128 falls to the right: the ink's x and y run against each
    // other or together (device y grows downward).
    struct Case {
        int16_t rotation;
        double sign;
    } cases[] = {{64, -1}, {128, +1}};
    for (const auto &c : cases) {
        Port p(PORT_WINDOW);
        FontInst f{};
        f.color = black();
        f.size = 3000;
        f.rotation = c.rotation;
        f.justify = 1;   // the fitted box stays centred on x = 100
        f.vJustify = 2;  // and keeps its top, where both diagonals start
        ASSERT_EQ(DrawBegin(p.e), 0);
        Box b = {vx(70), vy(5), vx(130), vy(95)};
        ASSERT_EQ(DrawLabel(p.e, &f, &b, "Diagonal text", 50, 0, 0, nullptr, 0), 0);
        DrawEnd(p.e);
        double n = 0, sx = 0, sy = 0, sxy = 0, sxx = 0;
        int topX = -1, topY = H;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (gdi::GetPixel(p.dc, x, y) != gdi::RGB(255, 255, 255)) {
                    if (y < topY) topX = x, topY = y;
                    n += 1;
                    sx += x;
                    sy += y;
                    sxy += double(x) * y;
                    sxx += double(x) * x;
                }
        ASSERT_GT(n, 60) << c.rotation;
        double slope = (sxy - sx * sy / n) / (sxx - sx * sx / n);
        EXPECT_GT(slope * c.sign, 0.5) << c.rotation;  // close to 45 degrees, not flat
        // Both hang from the top centre of the box: 64 ends there, 128 starts there.
        EXPECT_LT(topY, 12) << c.rotation;
        EXPECT_NEAR(topX, 100, 10) << c.rotation;
        int16_t kind = 0;
        ASSERT_NE(p.node(50), nullptr);
        GetDetNodeInfo(p.node(50), &kind, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(kind, 6) << c.rotation;  // the turned rectangle, as a polygon
    }
}

TEST(ScreenProcedures, MetafilePortsWrapParagraphsByHand) {
    Port p(PORT_METAFILE);
    FontInst f{};
    f.color = black();
    f.size = 3600;
    ASSERT_EQ(DrawBegin(p.e), 0);
    Box para = {vx(10), vy(5), vx(90), vy(95)};
    EXPECT_EQ(DrawPara(p.e, &f, nullptr, nullptr, &para, "alpha beta gamma delta epsilon zeta", 3, 0, 0, nullptr, 0), 0);
    int rows = 0;
    bool inRow = false;
    for (int y = 5; y < 95; ++y) {
        bool any = p.ink(0, y, W, y + 1) > 0;
        if (any && !inRow) ++rows;
        inRow = any;
    }
    EXPECT_GE(rows, 2);
    DrawEnd(p.e);
    // The host's pre-draw callback sees the paragraph, and one that draws it itself gets no ink.
    static int asked;
    asked = 0;
    DERegisterCallbacks(
        p.e,
        [](DrawEnvironment *, int32_t o, int32_t, int32_t, AreaInst *, LineInst *, FontInst *, void *) -> intptr_t {
            if (o == 4) ++asked;
            return o == 4 ? 0 : 1;
        },
        nullptr, nullptr);
    p.clear();
    ASSERT_EQ(DrawBegin(p.e), 0);
    EXPECT_EQ(DrawPara(p.e, &f, nullptr, nullptr, &para, "alpha beta gamma delta epsilon zeta", 4, 0, 0, nullptr, 0), 0);
    DrawEnd(p.e);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(p.ink(0, 0, W, H), 0);
}

TEST(DrawEnvironment, ActionProceduresKeepTheModeAndGiveWayToTheScreenSet) {
    Port p(PORT_WINDOW);  // a window port records nodes
    LineInst l{};
    l.color = black();
    l.width = 200;
    ASSERT_EQ(DESetDrawProcs(p.e, 1), 0);
    ASSERT_EQ(DESetActionProcs(p.e), 0);
    int16_t mode = -1;
    DEGetDrawProcs(p.e, &mode);
    EXPECT_EQ(mode, 1);  // the mode word is left as it was
    ASSERT_EQ(DrawBegin(p.e), 0);
    // Shapes go to the host-action set, which draws them but records no node.
    EXPECT_EQ(DrawLine(p.e, &l, vx(10), vy(50), vx(190), vy(50), 40, 0, 0, nullptr, 0), 0);
    Box b = {vx(10), vy(10), vx(190), vy(90)};
    EXPECT_EQ(DrawRotLabel(p.e, nullptr, &b, "x", 90, 0, 41, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(DrawCharacter(p.e, 0, 0, "x"), 0);
    EXPECT_EQ(GenericDrawFunction(p.e, 0, 0, 0, 0, 0), 0);
    DrawEnd(p.e);
    EXPECT_GT(p.ink(0, 45, W, 55), 100);
    EXPECT_EQ(p.node(40), nullptr);
    // Setting a mode again puts a full procedure set back.
    p.clear();
    ASSERT_EQ(DESetDrawProcs(p.e, 0), 0);
    ASSERT_EQ(DrawBegin(p.e), 0);
    EXPECT_EQ(DrawLine(p.e, &l, vx(10), vy(50), vx(190), vy(50), 40, 0, 0, nullptr, 0), 0);
    DrawEnd(p.e);
    EXPECT_GT(p.ink(0, 45, W, 55), 100);
    EXPECT_NE(p.node(40), nullptr);
}

TEST(HitTestNodes, ANodeTakenOutOfItsListReleasesItsOutline) {
    Port p(PORT_WINDOW);
    LineInst l{};
    l.color = black();
    ASSERT_EQ(DrawBegin(p.e), 0);
    Point2D tri[3] = {{vx(10), vy(10)}, {vx(50), vy(10)}, {vx(30), vy(40)}};
    DrawLine(p.e, &l, vx(10), vy(50), vx(190), vy(50), 60, 0, 0, nullptr, 0);
    DrawPolygon(p.e, nullptr, &l, nullptr, 3, tri, 61, 0, 0, nullptr, 0, 0);
    DrawLine(p.e, &l, vx(10), vy(80), vx(190), vy(80), 62, 0, 0, nullptr, 0);
    DrawEnd(p.e);
    // The chain runs newest first (62, 61, 60): take the middle, then the last, then the head node.
    // Each carries an outline polygon that must not outlive its unlinking (the leak checker watches).
    for (int16_t obj : {61, 60, 62}) {
        DetNodeRef ref;
        ASSERT_EQ(GetDetNode(p.g, obj, -3, -3, 0, &ref), 1) << obj;
        EXPECT_EQ(FreeDetNode(&ref), 0);
        EXPECT_EQ(p.node(obj), nullptr);
    }
    Point on = {vx(100), vy(50)};
    EXPECT_EQ(ScanDetList(*GetGraphDetListSlot(p.g, 1), &on), nullptr);
}

TEST(DrawEnvironment, DevicePixelModeUpdateRegionAndVisibility) {
    Port p;
    gdi::SetMapMode(p.dc, gdi::MM_ANISOTROPIC);
    gdi::SetWindowExtEx(p.dc, 2 * W, 2 * H, nullptr);
    gdi::SetViewportExtEx(p.dc, W, H, nullptr);
    Rect dest = {0, 0, 2 * W, 2 * H};  // logical units of the host's mapping
    DESetDestRect(p.e, &dest);
    ASSERT_EQ(DESetDPMode(p.e), 0);
    ASSERT_EQ(DESetDPMode(p.e), 0);  // saved once
    Rect d;
    DEGetDestRect(p.e, &d);
    EXPECT_EQ(d.right, W);
    EXPECT_EQ(gdi::GetMapMode(p.dc), gdi::MM_TEXT);
    DEClearDPMode(p.e);
    DEClearDPMode(p.e);
    DEGetDestRect(p.e, &d);
    EXPECT_EQ(d.right, 2 * W);
    EXPECT_EQ(gdi::GetMapMode(p.dc), gdi::MM_ANISOTROPIC);
    gdi::SIZE ext;
    gdi::GetWindowExtEx(p.dc, &ext);
    EXPECT_EQ(ext.cx, 2 * W);
    gdi::SetMapMode(p.dc, gdi::MM_TEXT);
    Rect plain = {0, 0, W, H};
    DESetDestRect(p.e, &plain);

    // The host's update region limits one pass and stays the host's.
    gdi::HRGN update = gdi::CreateRectRgn(0, 0, W / 2, H);
    DESetUpdateRGN(p.e, update);
    AreaInst a{};
    a.color = black();
    DrawBegin(p.e);
    DrawRect(p.e, &a, nullptr, vx(0), vy(0), vx(W), vy(H), 1, 0, 0, nullptr, 0);
    DrawEnd(p.e);
    EXPECT_GT(p.ink(0, 0, W / 2, H), 0);
    EXPECT_EQ(p.ink(W / 2, 0, W, H), 0);
    EXPECT_TRUE(gdi::PtInRegion(update, 1, 1));  // not deleted by the engine
    DrawBegin(p.e);  // the next pass is not limited
    DrawRect(p.e, &a, nullptr, vx(0), vy(0), vx(W), vy(H), 1, 0, 0, nullptr, 0);
    DrawEnd(p.e);
    EXPECT_GT(p.ink(W / 2, 0, W, H), 0);
    gdi::DeleteObject(update);

    Rect r;
    EXPECT_EQ(GetRiserBounds(p.e, 3, &r), 0);
    EXPECT_TRUE(r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0);
    SetVisibilityMode(p.e, 2, 3, 1);
    int16_t count = -1;
    GetRiserSurface(p.e, 5, &count);
    EXPECT_EQ(count, 0);
    SetVisibilityMode(p.e, 0, 0, 0);
    EXPECT_EQ(GetParaHeight(), 500);
}

TEST(Alerts, BoxesAndTheEscapeQuestionGoToTheHost) {
    SetMessageBoxProc(answerBox);
    _ErrorMessage("a.c", 7, 542, "extra");
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_NE(g_boxes[0].find("? ErrorMessage #542|UNKNOWN ERRORMESSAGE TYPE\nextra\nfile=\"a.c\"\nline=7"), std::string::npos)
        << g_boxes[0];
    _FailErrno(2, "open", "b.c", 9);
    EXPECT_NE(g_boxes.back().find("FailErrno(2):"), std::string::npos);
    SetEscKeyProc([]() -> int32_t { return 1; });
    EXPECT_EQ(CheckEscKey(0), 1);
    EXPECT_EQ(CheckEscKey(1), 1);  // the host answered No: stop
    EXPECT_NE(g_boxes.back().find("Escape Key|Do you wish to continue?"), std::string::npos);
    SetEscKeyProc(nullptr);
    EXPECT_EQ(CheckEscKey(1), 0);
    SetMessageBoxProc(nullptr);
}
