// The host-action procedures: a host's pre-draw and action procedures bracket every object of a
// chart, may skip an object, send it to another environment or draw it with their own looks.
#include "chartengine/hbw2d.h"
#include "chartengine/hbwattr.h"
#include "chartengine/hbwcore.h"
#include "chartengine/hbwdraw.h"
#include "chartengine/hbwgraph.h"

#include "gdi/gdi.h"
#include "test_port.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {
constexpr int W = 200, H = 100;
int16_t vx(double xd) { return int16_t(std::lround(xd * 32766.0 / W - 16383)); }
int16_t vy(double yd) { return int16_t(std::lround(16383 - yd * 32766.0 / H)); }

// What the host was told, in order.
struct Recorder {
    std::vector<std::string> calls;
    DrawEnvironment *redirect = nullptr;  // pre-draw answers this environment when set
    bool skip = false;
    int32_t store = 0;  // stored in the cell when not 0
    DrawEnvironment *actionEnv = nullptr;
    intptr_t actionCell = 0;
};
Recorder *g_rec = nullptr;

// Grid lines (object 525) carry a running number that goes on from one drawing to the next: it is
// recorded as its distance from the first one of the drawing.
int32_t g_firstGrid = -1;
std::string ids(const char *what, int32_t o, int32_t s, int32_t g) {
    if (o == 525) {
        if (g_firstGrid < 0) g_firstGrid = s;
        s -= g_firstGrid;
    }
    return std::string(what) + " " + std::to_string(o) + "/" + std::to_string(s) + "/" + std::to_string(g);
}
intptr_t pre(DrawEnvironment *e, int32_t o, int32_t s, int32_t g, AreaInst *, LineInst *, FontInst *, void *cell) {
    g_rec->calls.push_back(ids("pre", o, s, g));
    if (g_rec->skip) return 0;
    if (g_rec->store) *static_cast<int32_t *>(cell) = g_rec->store;
    return reinterpret_cast<intptr_t>(g_rec->redirect ? g_rec->redirect : e);
}
intptr_t post(DrawEnvironment *e, int32_t o, int32_t s, int32_t g, AreaInst *, LineInst *, FontInst *, void *cell) {
    g_rec->calls.push_back(ids("post", o, s, g));
    g_rec->actionEnv = e;
    g_rec->actionCell = reinterpret_cast<intptr_t>(cell);
    return 0;
}
// The screen procedures ask the same pre-draw procedure; they have no action call.
intptr_t screenPre(DrawEnvironment *e, int32_t o, int32_t s, int32_t g, AreaInst *a, LineInst *l, FontInst *f,
                   void *cell) {
    pre(e, o, s, g, a, l, f, cell);
    return 1;
}

struct ActionPort : Port {
    Recorder rec;
    explicit ActionPort(int16_t kind = PORT_MEMORY) : Port(kind, W, H) {
        g_rec = &rec;
        DESetActionProcs(e);
        DERegisterCallbacks(e, pre, post, nullptr);
    }
    ~ActionPort() { g_rec = nullptr; }
};

AreaInst area(int r, int g, int b) {
    AreaInst a{};
    a.color = {0, nullptr, -1, 1, int16_t(r << 8), int16_t(g << 8), int16_t(b << 8)};
    return a;
}
}  // namespace

TEST(ActionProcedures, HostSkipsRedirectsOrSelectsItsOwnLooks) {
    ActionPort p;
    AreaInst blue = area(0, 0, 255);
    LineInst edge{};
    edge.color = black();
    ASSERT_EQ(DrawBegin(p.e), 0);

    // Skipped: nothing drawn and no action call.
    p.rec.skip = true;
    EXPECT_EQ(DrawRect(p.e, &blue, &edge, vx(10), vy(10), vx(60), vy(60), 1, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(p.ink(), 0);
    EXPECT_EQ(p.rec.calls, (std::vector<std::string>{"pre 1/0/0"}));
    p.rec.skip = false;

    // Sent to another environment: drawn there, and the action procedure is given that environment.
    Port other(PORT_MEMORY, W, H);
    ASSERT_EQ(DrawBegin(other.e), 0);
    p.rec.redirect = other.e;
    p.rec.calls.clear();
    EXPECT_EQ(DrawRect(p.e, &blue, &edge, vx(10), vy(10), vx(60), vy(60), 2, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(p.ink(), 0);
    EXPECT_GT(other.ink(10, 10, 60, 60), 2000);
    EXPECT_EQ(p.rec.actionEnv, other.e);
    EXPECT_EQ(p.rec.calls, (std::vector<std::string>{"pre 2/0/0", "post 2/0/0"}));
    DrawEnd(other.e);
    p.rec.redirect = nullptr;

    // A cell with its low half set: the rectangle keeps the host's red brush, and the action procedure
    // is given the cell's value.
    gdi::HBRUSH red = gdi::CreateSolidBrush(gdi::RGB(255, 0, 0));
    gdi::HGDIOBJ before = gdi::SelectObject(p.dc, red);
    p.rec.store = 0x20001;
    EXPECT_EQ(DrawRect(p.e, &blue, &edge, vx(100), vy(10), vx(150), vy(60), 3, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(gdi::GetPixel(p.dc, 125, 35), gdi::RGB(255, 0, 0));
    EXPECT_EQ(p.rec.actionCell, 0x20001);
    // A cell whose low half is 0 selects the look's own brush.
    p.rec.store = 0x30000;
    EXPECT_EQ(DrawRect(p.e, &blue, &edge, vx(100), vy(10), vx(150), vy(60), 4, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(gdi::GetPixel(p.dc, 125, 35), gdi::RGB(0, 0, 255));
    DrawEnd(p.e);
    gdi::SelectObject(p.dc, before);
    gdi::DeleteObject(red);
}

TEST(ActionProcedures, LooksLoseTheirPaletteIndexAndEmptyObjectsStillReachTheHost) {
    ActionPort p;
    ASSERT_EQ(DrawBegin(p.e), 0);
    LineInst l{};
    l.color = black();
    l.color.paletteIndex = 5;
    Rect box = {vx(20), vy(20), vx(80), vy(80)};
    Point same = {vx(80), vy(50)};
    // An arc whose ends meet draws nothing but is still reported to the host.
    EXPECT_EQ(DrawArc(p.e, &l, &box, &same, &same, 7, 1, 2, nullptr, 0), 0);
    EXPECT_EQ(p.ink(), 0);
    EXPECT_EQ(l.color.paletteIndex, -1);
    EXPECT_EQ(p.rec.calls, (std::vector<std::string>{"pre 7/1/2", "post 7/1/2"}));
    l.color.paletteIndex = -2;
    EXPECT_EQ(DrawLine(p.e, &l, vx(10), vy(50), vx(190), vy(50), 8, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(l.color.paletteIndex, -2);
    EXPECT_GT(p.ink(10, 48, 190, 52), 150);
    // Missing looks: status 7 before the host is asked.
    p.rec.calls.clear();
    Box b = {vx(10), vy(10), vx(100), vy(40)};
    EXPECT_EQ(DrawLine(p.e, nullptr, 0, 0, 100, 100, 9, 0, 0, nullptr, 0), HBW_NOOBJECT);
    EXPECT_EQ(DrawLabel(p.e, nullptr, &b, "x", 9, 0, 0, nullptr, 0), HBW_NOOBJECT);
    EXPECT_TRUE(p.rec.calls.empty());
    DrawEnd(p.e);
}

// On a metafile port a label stands on its baseline at the middle of its box: its capitals lie above
// that line, none below.
TEST(ActionProcedures, MetafileLabelSitsOnTheBoxMiddle) {
    ActionPort p(PORT_METAFILE);
    ASSERT_EQ(DrawBegin(p.e), 0);
    FontInst f{};
    f.color = black();
    f.size = 4000;
    f.justify = 1;
    f.vJustify = 1;  // the box fitted to the text stays centred on the middle
    Box b = {vx(20), vy(20), vx(180), vy(80)};  // rows 20 to 80: middle 50
    EXPECT_EQ(DrawLabel(p.e, &f, &b, "HEH", 10, 0, 0, nullptr, 0), 0);
    DrawEnd(p.e);
    EXPECT_GT(p.ink(0, 30, W, 50), 40);
    EXPECT_EQ(p.ink(0, 51, W, H), 0);
    // Centred on the box: as much ink left of the middle as right of it, within a few pixels.
    int left = p.ink(0, 0, 100, H), right = p.ink(100, 0, W, H);
    EXPECT_LT(std::abs(left - right), 20);
    EXPECT_EQ(p.rec.calls, (std::vector<std::string>{"pre 10/0/0", "post 10/0/0"}));
}

// Every object of a small bar chart reaches the host twice, before and after it is drawn, in the order
// the screen procedures draw them; the whole sequence is kept below.
TEST(ActionProcedures, BarChartObjectsAreBracketedInDrawingOrder) {
    ASSERT_EQ(InitHBWLIB(), 0);
    {
        Port p(PORT_MEMORY, 320, 240);
        Recorder rec;
        g_rec = &rec;
        g_firstGrid = -1;
        PostInitLook(p.g);
        int16_t off = 0;
        for (int16_t code : {495, 496, 497}) SetGraphAttr(p.g, 1, 5, -3, -3, code, &off);
        ASSERT_EQ(SetGraphPresetType(p.g, 2, 8), 1);  // upright bars side by side
        int16_t white[3] = {-1, -1, -1};
        for (int16_t object : {1, 2, 6}) SetGraphAttr(p.g, 1, object, -3, -3, 464, white);
        for (int16_t f = 0; f < 13; ++f) GetGraphFontInst(p.g, f)->size = 1400;
        double lo = 0, hi = 30;  // a fixed value scale from 0
        int16_t scale[9] = {1};
        std::memcpy(scale + 1, &hi, 8);
        std::memcpy(scale + 5, &lo, 8);
        SetBarAttr(p.g, -3, -3, 9999, 93, scale);
        DataInfo d{};
        d.cellMode = 1;
        d.seriesCount = 2;
        d.groupCount = 2;
        SetGraphDataInfo(p.g, &d);
        for (int16_t s = 0; s < 2; ++s)
            for (int16_t gr = 0; gr < 2; ++gr) SetGraphRowColData(p.g, s, gr, 10.0 * (s + 1) + gr * 5);
        BindColors(p.g, 2);
        const int rgb[2][3] = {{220, 0, 0}, {0, 0, 220}};
        for (int16_t i = 0; i < 2; ++i) *GetGraphRiserColor(p.g, i) = area(rgb[i][0], rgb[i][1], rgb[i][2]);
        Rect dest = {0, 0, 320, 240};
        DESetDestRect(p.e, &dest);

        // The screen procedures' order, asked through the same pre-draw procedure.
        DERegisterCallbacks(p.e, screenPre, nullptr, nullptr);
        ASSERT_EQ(DrawBegin(p.e), 0);
        ASSERT_EQ(DrawTheGraph(p.e, p.g, 1, 1, 0), 0);
        DrawEnd(p.e);
        std::vector<std::string> screen = rec.calls;
        int screenInk = p.ink();

        rec.calls.clear();
        g_firstGrid = -1;
        p.clear();
        DESetActionProcs(p.e);
        DERegisterCallbacks(p.e, pre, post, nullptr);
        ASSERT_EQ(DrawBegin(p.e), 0);
        ASSERT_EQ(DrawTheGraph(p.e, p.g, 1, 1, 0), 0);
        DrawEnd(p.e);
        std::filesystem::create_directories(std::string(CHARTENGINE_TEST_OUT) + "/gallery");
        gdi::SaveBitmapPng(p.bmp, (std::string(CHARTENGINE_TEST_OUT) + "/gallery/action_bar.png").c_str());
        g_rec = nullptr;

        std::vector<std::string> pres;
        for (size_t i = 0; i < rec.calls.size(); i += 2) {
            ASSERT_LT(i + 1, rec.calls.size());
            ASSERT_EQ(rec.calls[i].substr(0, 4), "pre ") << i;
            ASSERT_EQ(rec.calls[i + 1], "post " + rec.calls[i].substr(4)) << i;
            pres.push_back(rec.calls[i]);
        }
        EXPECT_EQ(pres, screen);
        // The chart itself was drawn, much as the screen procedures draw it.
        EXPECT_GT(p.ink(), screenInk / 2);
        // Background and frame, grid lines, axis lines and scale labels, the four bars by series, the
        // legend box with a marker and a label per series, and the frame's border last.
        const char *objects[] = {
            "1/-3/-3", "2/-3/-3",                                                        // background, frame
            "297/-4/1", "297/-5/2",                                                      // grid lines
            "296/-4/0", "296/-5/1", "296/-6/2", "296/-7/3", "295/0/-3",                  // value axis
            "273/-3/0", "273/-4/1", "272/-4/0", "272/-5/1", "271/0/-3",                  // group axis
            "286/0/0", "286/0/1", "286/1/0", "286/1/1",                                  // bars
            "6/-3/-3", "8/0/-3", "9/0/-3", "8/1/-3", "9/1/-3",                           // legend
            "293/-3/-3"};
        std::vector<std::string> expected;
        for (const char *o : objects) {
            expected.push_back(std::string("pre ") + o);
            expected.push_back(std::string("post ") + o);
        }
        EXPECT_EQ(rec.calls, expected);
    }
    FiniHBWLIB();
}
