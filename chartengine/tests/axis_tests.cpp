// Axes drawn on a memory bitmap (kept as PNGs in the build tree): numeric axes (linear, logarithmic,
// negative, zero-width and single-value ranges), an ordinal axis and nested ordinal labels, checked by
// the pixels of their ticks and labels and by their hit-test nodes; and the layers of a whole drawing.
#include "chartengine/hbwattr.h"
#include "chartengine/hbwchart.h"
#include "chartengine/hbwdata.h"
#include "file_fixtures.h"

#include "gdi/gdi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
constexpr int W = 420, H = 420;
const fs::path kOut = CHARTENGINE_TEST_OUT;

struct Bitmap {
    gdi::HDC dc;
    gdi::HBITMAP bmp;
    Bitmap() {
        dc = gdi::CreateCompatibleDC(nullptr);
        bmp = gdi::CreateBitmap(W, H, 1, 32, nullptr);
        gdi::SelectObject(dc, bmp);
        gdi::PatBlt(dc, 0, 0, W, H, gdi::WHITENESS);
    }
    ~Bitmap() {
        gdi::DeleteDC(dc);
        gdi::DeleteObject(bmp);
    }
    bool dark(int x, int y) const {
        gdi::COLORREF c = gdi::GetPixel(dc, x, y);
        return gdi::GetRValue(c) < 128 && gdi::GetGValue(c) < 128 && gdi::GetBValue(c) < 128;
    }
    int darkInRow(int y, int x0, int x1) const {
        int n = 0;
        for (int x = x0; x <= x1; ++x) n += dark(x, y);
        return n;
    }
    int darkIn(int l, int t, int r, int b) const {
        int n = 0;
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) n += dark(x, y);
        return n;
    }
};

struct Axes : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(InitHBWLIB(), 0);
        g = AllocGraphPtr();
        FontNameInfo face{};
        std::strcpy(face.faceName, "Liberation Sans");
        face.pitchAndFamily = 0x22;
        AddFontToFontMaster(GetGraphFontMaster(g), &face);
        PostInitLook(g);
        for (int16_t f = 0; f < 13; ++f) GetGraphFontInst(g, f)->size = 600;
    }
    void TearDown() override {
        if (e) FreeDrawEnvPtr(e);
        FreeGraphPtr(g);
        FiniHBWLIB();
    }
    DrawEnvironment *env(Bitmap &bm) {
        e = AllocDrawEnvPtr(bm.dc, PORT_MEMORY);
        Rect dest = {0, 0, W, H};
        DESetDestRect(e, &dest);
        DESetDetList(e, GetGraphDetListSlot(g, 1));
        DESetFontMaster(e, GetGraphFontMaster(g));
        DEForceDetNodes(e, 1);
        return e;
    }
    // Device row of a virtual y, device column of a virtual x.
    int devY(int v) const {
        Point p = {0, v};
        vdPoint(e, &p);
        return p.y;
    }
    int devX(int v) const {
        Point p = {v, 0};
        vdPoint(e, &p);
        return p.x;
    }
    void data(int16_t series, int16_t groups, double (*value)(int, int)) {
        DataInfo d{};
        d.cellMode = 1;
        d.seriesCount = series;
        d.groupCount = groups;
        SetGraphDataInfo(g, &d);
        for (int16_t s = 0; s < series; ++s)
            for (int16_t gr = 0; gr < groups; ++gr) SetGraphRowColData(g, s, gr, value(s, gr));
    }
    // The bounds of the first node of an object and group, any series.
    bool nodeBox(int16_t object, int16_t group, Rect *r) const {
        DetNodeRef ref;
        if (!GetDetNode(g, object, -3, group, 0, &ref) || !ref.nodeOffset) return false;
        int16_t kind, o, s, gr;
        GetDetNodeInfo(LockDetNodeRef(&ref), &kind, &o, &s, &gr, r);
        return true;
    }
    Graph *g = nullptr;
    DrawEnvironment *e = nullptr;
};

// A vertical value axis on the left of a plot box, labels beside it.
const int16_t kBox[4] = {-9000, -12000, 12000, 12000};

}  // namespace

TEST_F(Axes, NumericAxesTicksAndLabelsWhereTheScaleSaysSo) {
    struct Case {
        const char *name;
        double rawMin, rawMax;
        int16_t log;
        int16_t labels;  // labelled ticks
    } cases[] = {
        {"linear", 0, 100, 0, 6},
        {"log", 1, 1000, 1, 4},
        {"negative", -250, -40, 0, 7},
        {"zero-width", 5, 5, 0, 7},
        {"single-value", 7, 7, 0, 8},
    };
    for (const Case &c : cases) {
        Bitmap bm;
        env(bm);
        ASSERT_EQ(DrawBegin(e), 0);
        int16_t v[7] = {c.log, 0, 0, 1, 0, 0, 0};
        SetBarAttr(g, -3, -3, 9999, 40, v);
        int16_t origin = c.rawMin == c.rawMax && c.rawMin == 7 ? 0 : 1;
        SetBarAttr(g, -3, -3, 9999, 26, &origin);
        SetRawLimits(g, 0, c.rawMin, c.rawMax);
        void *ax = GetGraphAxis(g, 0), *rq = GetGraphScaleRequest(g, 1);
        SetRawRange(ax, rq, 0);
        ASSERT_EQ(InitNumAxis(ax, rq, 0, 0, 0), 0) << c.name;
        ScaleLabels *l = BuildNumScaleLabels(g, nullptr, ax, kBox[3] - kBox[1], c.log, 2);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->nCount - 1, c.labels) << c.name;
        ASSERT_EQ(DoNumAxis(nullptr, e, g, ax, rq, kBox, 0, 1), 0) << c.name;
        ASSERT_EQ(DrawEnd(e), 0);
        ASSERT_TRUE(gdi::SaveBitmapPng(bm.bmp, (kOut / ("axis-" + std::string(c.name) + ".png")).c_str()));
        // Every inner tick is a gridline across the plot at its scale position.
        int x0 = devX(kBox[0]) + 5, x1 = devX(kBox[2]) - 5;
        for (int i = 1; i + 2 < l->nCount; ++i) {
            int y = devY(kBox[1] + l->anTick[i]);
            int best = 0;
            for (int dy = -1; dy <= 1; ++dy) best = std::max(best, bm.darkInRow(y + dy, x0, x1));
            EXPECT_GT(best, (x1 - x0) * 9 / 10) << c.name << " tick " << i << " at row " << y;
        }
        // Halfway between two ticks the plot is blank.
        int mid = devY(kBox[1] + (l->anTick[1] + l->anTick[2]) / 2);
        EXPECT_EQ(bm.darkInRow(mid, x0, x1), 0) << c.name;
        // The axis line runs along the box's left edge, the labels left of it.
        int ax0 = devX(kBox[0]);
        EXPECT_GT(bm.dark(ax0, (devY(kBox[1]) + devY(kBox[3])) / 2) || bm.dark(ax0 - 1, (devY(kBox[1]) + devY(kBox[3])) / 2), 0);
        for (int i = 0; i + 1 < l->nCount; ++i) {
            int y = devY(kBox[1] + l->anPos[i]);
            EXPECT_GT(bm.darkIn(0, y - 6, ax0 - 4, y + 7), 4) << c.name << " label '" << l->apszText[i] << "'";
        }
        // Each label left its node, found by its object and tick.
        DetNodeRef ref;
        EXPECT_TRUE(GetDetNode(g, 296, -3, -3, 0, &ref) && ref.nodeOffset) << c.name;
        EXPECT_TRUE(GetDetNode(g, 295, -3, -3, 0, &ref) && ref.nodeOffset) << c.name;
        DestroyScaleLabels(l);
        FreeDrawEnvPtr(e);
        e = nullptr;
        FreeAllDetNodes(g);
    }
}

TEST_F(Axes, OrdinalAxisCategoriesAndNestedLabels) {
    data(1, 4, [](int, int gr) { return 1.0 + gr; });
    const char *names[4] = {"North", "South", "East", "West"};
    for (int16_t gr = 0; gr < 4; ++gr) SetGraphGroupsLabel(g, gr, names[gr]);
    Bitmap bm;
    env(bm);
    ASSERT_EQ(DrawBegin(e), 0);
    Access a;
    ASSERT_EQ(AccBindGraph(g, &a), 0);
    void *ax = GetGraphAxis(g, 3);
    int16_t boundaries = 1;
    SetBarAttr(g, -3, -3, 9999, 42, &boundaries);
    const int16_t box[4] = {-12000, -6000, 12000, 12000};
    ASSERT_EQ(DoOrdAxis(e, g, &a, ax, box, 0, 0, 0), 0);
    // The category labels sit centred in their slots below the axis, left to right.
    int y = devY(box[1]) + 4;
    double slot = (devX(box[2]) - devX(box[0])) / 4.0;
    for (int gr = 0; gr < 4; ++gr) {
        int cx = int(devX(box[0]) + slot * (gr + 0.5));
        EXPECT_GT(bm.darkIn(cx - 20, y, cx + 20, y + 70), 5) << names[gr];  // staggered: alternate rows
    }
    // Category boundaries: gridlines (style 1) at the three inner boundaries and the first.
    int top = devY(box[3]) + 5, bottom = devY(box[1]) - 5;
    for (int k = 0; k < 4; ++k) {
        int x = int(devX(box[0]) + slot * k);
        int best = 0;
        for (int dx = -1; dx <= 1; ++dx) {
            int n = 0;
            for (int yy = top; yy <= bottom; ++yy) n += bm.dark(x + dx, yy);
            best = std::max(best, n);
        }
        EXPECT_GT(best, (bottom - top) * 9 / 10) << "boundary " << k;
    }
    DetNodeRef ref;
    EXPECT_TRUE(GetDetNode(g, 272, -3, 2, 0, &ref) && ref.nodeOffset);  // the third label, by its group
    AccUnBindGraph(g, &a);
    ASSERT_EQ(DrawEnd(e), 0);
    ASSERT_TRUE(gdi::SaveBitmapPng(bm.bmp, (kOut / "axis-ordinal.png").c_str()));

    // Two nested levels: quarters within years; each year sits midway over its quarters.
    Graph *md = AllocGraphPtr();
    FontNameInfo face{};
    std::strcpy(face.faceName, "Liberation Sans");
    AddFontToFontMaster(GetGraphFontMaster(md), &face);
    PostInitLook(md);
    GetGraphFontInst(md, 3)->size = 600;
    int16_t counts[32] = {2, 2};
    DataInfo d{};
    d.cellMode = 1;
    d.seriesCount = 1;
    d.groupCount = 4;
    d.levelCount = 2;
    d.memberCounts = counts;
    SetGraphDataInfo(md, &d);
    for (int16_t q = 0; q < 4; ++q) SetGraphRowColData(md, 0, q, q);
    const char *years[2] = {"2023", "2024"};
    for (int16_t y1 = 1; y1 <= 2; ++y1) {
        for (int16_t q = 1; q <= 2; ++q) {
            int16_t path[2] = {q, y1};
            SetGraphMDGroupsLabel(md, 1, path, ("Q" + std::to_string(q)).c_str());
        }
        int16_t path[2] = {1, y1};
        SetGraphMDGroupsLabel(md, 2, path, years[y1 - 1]);
    }
    int16_t noStagger = 0;
    SetBarAttr(md, -3, -3, 9999, 142, &noStagger);
    Bitmap bm2;
    DrawEnvironment *e2 = AllocDrawEnvPtr(bm2.dc, PORT_MEMORY);
    Rect dest = {0, 0, W, H};
    DESetDestRect(e2, &dest);
    DESetDetList(e2, GetGraphDetListSlot(md, 1));
    DESetFontMaster(e2, GetGraphFontMaster(md));
    DEForceDetNodes(e2, 1);
    ASSERT_EQ(DrawBegin(e2), 0);
    Access am;
    ASSERT_EQ(AccBindGraph(md, &am), 0);
    ASSERT_EQ(DoMDOrdAxis(e2, md, &am, GetGraphAxis(md, 3), box, 0, 0, 0), 0);
    AccUnBindGraph(md, &am);
    ASSERT_EQ(DrawEnd(e2), 0);
    ASSERT_TRUE(gdi::SaveBitmapPng(bm2.bmp, (kOut / "axis-nested.png").c_str()));
    // Level-2 labels (object 365) are recorded once per year, each centred between its two quarters.
    for (int16_t y1 = 1; y1 <= 2; ++y1) {
        DetNodeRef year;
        ASSERT_TRUE(GetDetNode(md, 365, -3, y1, 0, &year) && year.nodeOffset) << years[y1 - 1];
        int16_t kind, o, s, grp;
        Rect b;
        GetDetNodeInfo(LockDetNodeRef(&year), &kind, &o, &s, &grp, &b);
        double quarterMid = box[0] + (box[2] - box[0]) * (y1 == 1 ? 0.25 : 0.75);
        EXPECT_NEAR((b.left + b.right) / 2.0, quarterMid, 400) << years[y1 - 1];
    }
    FreeDrawEnvPtr(e2);
    FreeGraphPtr(md);
}

// Minor ticks with a free device pixel between them: a count of tens of thousands between two majors, as a
// graph file may carry it, draws what can be seen (and leaves as many hit-test nodes), on the ordinal
// and the value axis alike. Counts that fit are drawn as they are.
TEST_F(Axes, MinorTicksAreNoDenserThanThePixels) {
    data(2, 6, [](int s, int gr) { return 2.0 + s + gr; });
    // A white background and frame, so that the kept picture shows the black ticks.
    int16_t white[3] = {-1, -1, -1};
    SetGraphAttr(g, 1, 1, -3, -3, 464, white);
    SetGraphAttr(g, 1, 2, -3, -3, 464, white);
    Bitmap bm;
    env(bm);
    auto nodesOf = [&](int16_t object) {
        int n = 0;
        DetListHandle list = *GetGraphDetListSlot(g, 1);
        for (DetNode *d = list ? MatchDetNode(list, object, -3, -3, 0) : nullptr; d;) {
            int16_t o;
            GetDetNodeInfo(d, nullptr, &o, nullptr, nullptr, nullptr);
            n += o == object;
            int32_t next = 0;
            std::memcpy(&next, d, 4);
            d = next ? MakeDetNodePtr(list, next) : nullptr;
        }
        return n;
    };
    for (int16_t minors : {3, 21865, 32767}) {
        int16_t ordinal[5] = {1, 1, minors, 0, 0};       // major and minor ticks, minors between majors
        int16_t value[7] = {0, 0, 1, 1, 1, 0, minors};   // fixed minor count on Y1
        ASSERT_EQ(SetBarAttr(g, -3, -3, 9999, 37, ordinal), 1);
        ASSERT_EQ(SetBarAttr(g, -3, -3, 9999, 40, value), 1);
        gdi::PatBlt(bm.dc, 0, 0, W, H, gdi::WHITENESS);
        ASSERT_EQ(DrawBegin(e), 0);
        ASSERT_EQ(DrawTheGraph(e, g, 1, 1, 0), 0);
        ASSERT_EQ(DrawEnd(e), 0);
        int ordinalMinors = nodesOf(274), valueMinors = nodesOf(298);
        if (minors == 3) {
            EXPECT_GE(ordinalMinors, 5 * 3) << "three between each pair of the six categories";
            EXPECT_GT(valueMinors, 3);
        } else {
            EXPECT_GT(ordinalMinors, 15) << minors;
            EXPECT_LE(ordinalMinors, W / 2) << minors;
            EXPECT_GT(valueMinors, 15) << minors;
            EXPECT_LE(valueMinors, H / 2) << minors;
        }
    }
    ASSERT_TRUE(gdi::SaveBitmapPng(bm.bmp, (kOut / "axis-dense-minor-ticks.png").c_str()));
    // The Graph as a file is a seed of the graph-file harness, which draws what it reads.
    hbwtest::Ram file;
    ASSERT_EQ(PKSWritePath(&file.s, g, 255), 0);
    hbwtest::keepSeed("pks_graph", "dense-minor-ticks.pks", file.bytes());
}

TEST_F(Axes, LayersOfADrawing) {
    Bitmap bm;
    env(bm);
    ASSERT_EQ(DrawBegin(e), 0);
    // No data: the background is drawn and the graph layer answers 16.
    EXPECT_EQ(DrawTheGraph(e, g, 1, 1, 0), HBW_NODATA);
    DetNodeRef ref;
    EXPECT_TRUE(GetDetNode(g, 1, -3, -3, 0, &ref) && ref.listIndex == 2);
    data(2, 3, [](int s, int gr) { return s * 3.0 + gr; });
    // No drawer for this type yet: the frame is drawn, the answer is 2.
    SetGraphType(g, 19, "BoxPlot");
    EXPECT_EQ(DrawTheGraph(e, g, 1, 0, 0), HBW_NODRAWER);
    EXPECT_TRUE(GetDetNode(g, 2, -3, -3, 0, &ref) && ref.listIndex == 1);
    // The annotation layer alone answers 1 and leaves its list empty and current.
    EXPECT_EQ(DrawTheGraph(e, g, 0, 0, 1), 1);
    EXPECT_EQ(*GetGraphDetListSlot(g, 0), nullptr);
    // A drawer joins the pipeline by type and gets the bound accessor and the frame.
    auto drawer = [](DrawEnvironment *env, Graph *gr, Access *a, int16_t l, int16_t t, int16_t r, int16_t b,
                     int16_t vertical) -> int16_t {
        EXPECT_EQ(AccSeriesCount(a), 2);
        EXPECT_EQ(vertical, 1);
        return DrawRect(env, GetGraphAreaInst(gr, 0), GetGraphLineInst(gr, 0), l, t, r, b, 286, 0, 0, nullptr, 0);
    };
    HBWChartDrawer bars = SetChartDrawer(18, drawer);
    SetGraphType(g, 18, "Bars");
    EXPECT_EQ(DrawTheGraph(e, g, 1, 1, 0), 0);
    EXPECT_TRUE(GetDetNode(g, 286, 0, 0, 0, &ref));
    SetChartDrawer(18, bars);
    // Mode 2 records no nodes: the lists stay as they were.
    DetListHandle before = *GetGraphDetListSlot(g, 1);
    DESetDrawProcs(e, 2);
    DrawTheGraph(e, g, 1, 0, 0);
    EXPECT_EQ(*GetGraphDetListSlot(g, 1), before);
    DESetDrawProcs(e, 0);
    EXPECT_EQ(DryRunTheGraph(e, g, 0, 1, 0), 0);
    DetListHandle swapped = SwapDetListHandle(g, 4, nullptr);
    EXPECT_EQ(swapped, before);
    SwapDetListHandle(g, -2, swapped);  // -2 names slot 1 too
    EXPECT_EQ(*GetGraphDetListSlot(g, 1), swapped);
    ASSERT_EQ(DrawEnd(e), 0);
}

TEST_F(Axes, PrintingDrawsTheGraphItselfWithoutAHostProcedure) {
    data(2, 3, [](int s, int gr) { return s * 3.0 + gr; });
    SetGraphTitle(g, "Printed");
    int16_t white[3] = {-1, -1, -1};
    SetGraphAttr(g, 1, 1, -3, -3, 464, white);  // a white background and frame under a black title
    SetGraphAttr(g, 1, 2, -3, -3, 464, white);
    GetGraphFontInst(g, 0)->size = 1500;
    fs::path pdf = kOut / "printed.pdf";
    fs::remove(pdf);
    fs::path oldDir = fs::current_path();
    fs::current_path(kOut);
    SetCurrPrinter("Chart Printer,pdf,printed.pdf");
    SetPrintDrawProc(nullptr);
    // A drawer that draws no risers, so that the layer goes on to its titles.
    HBWChartDrawer bars = SetChartDrawer(18, [](DrawEnvironment *, Graph *, Access *, int16_t, int16_t, int16_t,
                                                int16_t, int16_t) -> int16_t { return 0; });
    int16_t printed = PrintGraph(nullptr, g, 1, 1, 0);
    SetChartDrawer(18, bars);
    fs::current_path(oldDir);
    ASSERT_EQ(printed, 1);
    ASSERT_TRUE(fs::exists(pdf));
    // The page carries the graph's own layers: its title as text.
    std::string txt = (kOut / "printed.txt").string();
    ASSERT_EQ(std::system(("pdftotext '" + pdf.string() + "' '" + txt + "'").c_str()), 0);
    std::ifstream in(txt);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("Printed"), std::string::npos) << all;
}

TEST_F(Axes, PolarGridRingsSpokesAndAngleLabels) {
    Bitmap bm;
    env(bm);
    ASSERT_EQ(DrawBegin(e), 0);
    const int16_t box[4] = {-12000, 12000, 12000, -12000};
    // Nothing asked for: no rings, no spokes.
    ASSERT_EQ(DoPolarAxis(e, g, nullptr, box[0], box[1], box[2], box[3]), 0);
    Rect r;
    EXPECT_FALSE(nodeBox(346, 0, &r));
    EXPECT_FALSE(nodeBox(349, 0, &r));

    int16_t rings = 3, step = -45;  // the step's sign does not matter
    ASSERT_EQ(SetBarAttr(g, -3, -3, 9999, 215, &rings), 1);
    ASSERT_EQ(SetBarAttr(g, -3, -3, 9999, 216, &step), 1);
    ASSERT_EQ(DoPolarAxis(e, g, nullptr, box[0], box[1], box[2], box[3]), 0);
    ASSERT_EQ(DrawEnd(e), 0);
    ASSERT_TRUE(gdi::SaveBitmapPng(bm.bmp, (kOut / "axis-polar.png").c_str()));
    // Rings shrink evenly from the grid's area (the box less 1500 all round) towards the centre.
    for (int16_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(nodeBox(346, i, &r)) << "ring " << i;
        EXPECT_NEAR(r.right - r.left, 21000 - i * 7000, 2) << "ring " << i;
        EXPECT_NEAR((r.left + r.right) / 2, 0, 2);
    }
    EXPECT_FALSE(nodeBox(346, 3, &r));
    // Spokes at 0, 45, 90 and 135 degrees, each reaching the outer ring on both sides.
    EXPECT_FALSE(nodeBox(349, 4, &r));
    ASSERT_TRUE(nodeBox(349, 0, &r));
    EXPECT_NEAR(r.left, -10500, 2);
    EXPECT_NEAR(r.right, 10500, 2);
    ASSERT_TRUE(nodeBox(349, 2, &r));
    EXPECT_NEAR(std::abs(r.top - r.bottom), 21000, 2);
    // The outer ring and the horizontal spoke show in the picture; between the rings it is blank.
    int cy = devY(0);
    EXPECT_TRUE(bm.dark(devX(10500), cy) || bm.dark(devX(10500) - 1, cy));
    EXPECT_GT(bm.darkInRow(cy, devX(-10000), devX(10000)), (devX(10000) - devX(-10000)) * 9 / 10);
    EXPECT_EQ(bm.darkIn(devX(5200), devY(2300), devX(6500), devY(1200)), 0);
    // Each spoke carries its angle at the far end and the opposite angle at the near end, outside the grid.
    ASSERT_TRUE(nodeBox(347, 0, &r));  // "0" right of the grid
    EXPECT_GT(r.left, 10500);
    ASSERT_TRUE(nodeBox(347, 1, &r));  // "180" left of it
    EXPECT_LT(r.right, -10500);
    ASSERT_TRUE(nodeBox(347, 4, &r));  // "90" above
    EXPECT_GT(std::min(r.top, r.bottom), 10500);
    EXPECT_GT(bm.darkIn(devX(10900), devY(750), devX(12400), devY(-750)), 3);
    EXPECT_GT(bm.darkIn(devX(-12400), devY(750), devX(-10900), devY(-750)), 3);
}

namespace {
// A host's groups: four months in two halves of one year.
int16_t monthInfo(int16_t group, void *record, intptr_t) {
    auto *r = static_cast<HBWMDDescription *>(record);
    const char *months[4] = {"Jan", "Feb", "Mar", "Apr"};
    if (group < 0 || group > 3) return 0;
    r->levelCount = 3;
    std::snprintf(r->levels[0].text, sizeof r->levels[0].text, "%s", months[group]);
    std::snprintf(r->levels[1].text, sizeof r->levels[1].text, "%s", group < 2 ? "First half" : "Second half");
    r->levels[1].member = int16_t(group / 2);
    std::snprintf(r->levels[2].text, sizeof r->levels[2].text, "2024");
    r->levels[2].member = 0;
    return 1;
}
int16_t oneValue(int16_t, int16_t g, double *v, intptr_t) {
    *v = 1.0 + g;
    return 1;
}
// One series over four groups that the host describes, labels on one row.
void hostGroups(Graph *g, HBWMDInfoProc info) {
    DataInfo d{};
    d.valueProc = oneValue;
    d.mdInfoProc = info;
    d.seriesCount = 1;
    d.groupCount = 4;
    d.levelCount = 1;
    SetGraphDataInfo(g, &d);
    int16_t noStagger = 0;
    SetBarAttr(g, -3, -3, 9999, 142, &noStagger);
}
}  // namespace

// The host's multidimensional groups: each outer level's header centred over the run of groups sharing
// its member, one row further out per level; bracket lines along the runs when asked for.
TEST_F(Axes, OuterLevelHeadersOfTheHostsGroups) {
    hostGroups(g, monthInfo);
    int16_t brackets = 2;
    SetBarAttr(g, -3, -3, 9999, 245, &brackets);
    Bitmap bm;
    env(bm);
    ASSERT_EQ(DrawBegin(e), 0);
    Access a;
    ASSERT_EQ(AccBindGraph(g, &a), 0);
    const int16_t box[4] = {-12000, -4000, 12000, 12000};
    ASSERT_EQ(DoOrdAxis(e, g, &a, GetGraphAxis(g, 3), box, 0, 0, 0), 0);
    AccUnBindGraph(g, &a);
    ASSERT_EQ(DrawEnd(e), 0);
    ASSERT_TRUE(gdi::SaveBitmapPng(bm.bmp, (kOut / "axis-outer-levels.png").c_str()));
    Rect month, half1, half2, year;
    ASSERT_TRUE(nodeBox(272, 0, &month));
    ASSERT_TRUE(nodeBox(365, 0, &half1));  // "First half" over Jan and Feb
    ASSERT_TRUE(nodeBox(365, 2, &half2));  // "Second half" over Mar and Apr
    ASSERT_TRUE(nodeBox(366, 0, &year));   // "2024" over all four
    Rect none;
    EXPECT_FALSE(nodeBox(365, 1, &none));  // Feb shares January's half: no header of its own
    EXPECT_NEAR((half1.left + half1.right) / 2.0, -6000, 400);
    EXPECT_NEAR((half2.left + half2.right) / 2.0, 6000, 400);
    EXPECT_NEAR((year.left + year.right) / 2.0, 0, 400);
    // Rows outwards: the months, then the halves, then the year.
    EXPECT_LT(std::max(half1.top, half1.bottom), std::min(month.top, month.bottom) + 100);
    EXPECT_LT(std::max(year.top, year.bottom), std::min(half1.top, half1.bottom) + 100);
    // One bracket per run: three lines each along the halves and the year.
    DetNodeRef ref;
    int brackets1 = 0;
    for (int16_t ok = GetDetNode(g, -3, -1001, -3, 0, &ref); ok; ok = GetNextDetNode(g, -3, -1001, -3, 0, &ref)) ++brackets1;
    EXPECT_EQ(brackets1, 6);
}

namespace {
// A host's groups whose own names are long: two regions in one year.
int16_t regionInfo(int16_t group, void *record, intptr_t) {
    auto *r = static_cast<HBWMDDescription *>(record);
    const char *names[4] = {"Northern territories wholesale and retail trade", "Southern coastal towns and harbours",
                            "Eastern mountain valleys and lakes", "Western plains farming cooperatives"};
    if (group < 0 || group > 3) return 0;
    r->levelCount = 2;
    std::snprintf(r->levels[0].text, sizeof r->levels[0].text, "%s", names[group]);
    std::snprintf(r->levels[1].text, sizeof r->levels[1].text, "2024");
    return 1;
}
}  // namespace

// The base labels of the host's groups fit boxes of their own: three quarters of a category along a
// horizontal axis and at most 2,500 across a vertical one; in a font autofit has shrunk to the smallest
// sizes (or that the host set that small) a wrapping axis breaks them over its lines inside the category.
TEST_F(Axes, LongBaseLabelsOfTheHostsGroups) {
    hostGroups(g, regionInfo);
    struct Case {
        const char *png;
        int16_t orientation, lines, autofit, size;
        int16_t box[4];
    } cases[] = {
        {"axis-md-long-labels.png", 0, 1, 1, 600, {-12000, -4000, 12000, 12000}},
        {"axis-md-long-labels-wrapped.png", 0, 3, 0, 150, {-4000, -4000, 4000, 12000}},
        {"axis-md-long-labels-unwrapped.png", 0, 3, 0, 170, {-4000, -4000, 4000, 12000}},
        {"axis-md-long-labels-vertical.png", 1, 1, 1, 600, {2000, -12000, 12000, 12000}},
    };
    // A large picture: the small fonts stay legible.
    constexpr int BW = 1600, BH = 1200;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.png);
        int16_t wrap = c.lines > 1, lines = c.lines, autofit = c.autofit;
        SetBarAttr(g, -3, -3, 9999, 50, &wrap);
        SetBarAttr(g, -3, -3, 9999, 51, &lines);
        SetBarAttr(g, -3, -3, 9999, 4, &autofit);
        GetGraphFontInst(g, 3)->size = c.size;
        FreeDetListHandle(GetGraphDetListSlot(g, 1));  // each case's nodes alone
        gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
        gdi::HBITMAP bmp = gdi::CreateBitmap(BW, BH, 1, 32, nullptr);
        gdi::SelectObject(dc, bmp);
        gdi::PatBlt(dc, 0, 0, BW, BH, gdi::WHITENESS);
        e = AllocDrawEnvPtr(dc, PORT_MEMORY);
        Rect dest = {0, 0, BW, BH};
        DESetDestRect(e, &dest);
        DESetDetList(e, GetGraphDetListSlot(g, 1));
        DESetFontMaster(e, GetGraphFontMaster(g));
        DEForceDetNodes(e, 1);
        ASSERT_EQ(DrawBegin(e), 0);
        Access a;
        ASSERT_EQ(AccBindGraph(g, &a), 0);
        ASSERT_EQ(DoOrdAxis(e, g, &a, GetGraphAxis(g, 3), c.box, 0, c.orientation, 0), 0);
        AccUnBindGraph(g, &a);
        ASSERT_EQ(DrawEnd(e), 0);
        EXPECT_TRUE(gdi::SaveBitmapPng(bmp, (kOut / c.png).c_str()));
        FreeDrawEnvPtr(e);
        e = nullptr;
        gdi::DeleteDC(dc);
        gdi::DeleteObject(bmp);
        Rect label;
        ASSERT_TRUE(nodeBox(272, 0, &label));
        int width = std::abs(label.right - label.left), height = std::abs(label.top - label.bottom);
        bool vertical = c.orientation == 1;
        double spacing = (vertical ? c.box[3] - c.box[1] : c.box[2] - c.box[0]) / 4.0;
        int16_t size = GetGraphFontInst(g, 3)->size;
        if (vertical) {
            EXPECT_LE(width, 2500 + 50);
            EXPECT_LE(height, 0.95 * spacing + 50);
        } else if (c.lines == 1) {
            EXPECT_LE(width, 0.74 * spacing + 150);  // the fitted text and its node's margin
            EXPECT_GT(size, 160);
        } else if (c.size <= 160) {
            // Several lines, each inside the category, starting at the axis's label offset.
            EXPECT_LE(width, 0.95 * spacing + 50);
            EXPECT_GT(height, 2.4 * size);
            EXPECT_NEAR(std::max(label.top, label.bottom), c.box[1] - 400, 60);
            // The year's header stands below the wrapped labels.
            Rect year;
            ASSERT_TRUE(nodeBox(365, 0, &year));
            EXPECT_LT(std::max(year.top, year.bottom), std::min(label.top, label.bottom) + 100);
        } else {
            EXPECT_LT(height, 2.4 * size);  // a larger font keeps one line
        }
    }
}
