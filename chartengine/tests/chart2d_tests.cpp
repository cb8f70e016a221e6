// The two-dimensional charts drawn from fixed data through DrawTheGraph on a memory bitmap: a gallery
// of every layout and kind (kept as PNGs under gallery/ in the build tree), each checked by where its
// risers, legend entries and labels landed (hit-test nodes and pixels); the riser position procedures
// and markers on their own; the statuses a host meets; the same chart printed as vectors.
#include "chart_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace charttest;

namespace {
// The 2-D charts: series labelled "Series n" and coloured red, blue, green, orange; a gap between the
// groups and axis labels that keep their size; the legend beside the frame.
struct Chart : ChartPicture {
    void SetUp() override {
        ChartPicture::SetUp();
        plainLooks();
    }
    // White background, frame and legend box under black text and lines; a gap between the groups.
    void plainLooks() {
        int16_t white[3] = {-1, -1, -1};
        for (int16_t object : {1, 2, 6}) SetGraphAttr(g, 1, object, -3, -3, 464, white);
        int16_t gap = 30, fixed = 0;
        SetBarAttr(g, -3, -3, 9999, 10, &gap);
        SetBarAttr(g, -3, -3, 9999, 1, &fixed);  // axis labels keep their font size
    }
    void data(const std::vector<std::vector<double>> &rows) {
        cells(rows, "Series ");
        colours(int16_t(rows.size()));
    }
    // Known riser colours (the first four), black riser borders.
    void colours(int16_t n) {
        n = std::max<int16_t>(n, 4);
        riserColours(n, 4);
        blackBorders(int16_t(2 * n));
    }
    void preset(int16_t family, int16_t variant, bool horizontal = false) {
        ASSERT_EQ(SetGraphPresetType(g, family, variant), 1);
        if (horizontal) {
            int16_t h = 0;
            SetBarAttr(g, -3, -3, 9999, 62, &h);
        }
    }
    void autoScale() {
        int16_t w[9] = {0};
        SetBarAttr(g, -3, -3, 9999, 93, w);
    }
    // The legend goes beside the frame, in the room the frame leaves, unless a test places it itself.
    bool legendBeside = true;
    void beforeDrawing() override {
        Access a;
        if (legendBeside && AccBindGraph(g, &a) == 0) {
            if (AccSeriesCount(&a) > 0 && AccGroupsCount(&a) > 0) PlaceDefaultLegend(e, g, &a, 0);
            AccUnBindGraph(g, &a);
        }
    }
};
}  // namespace

// Upright bars of a known data set stand exactly as high as their values on a fixed scale, in their
// series' colour, one legend entry per series; horizontal bars run from the left with the first group
// on top.
TEST_F(Chart, BarHeightsFollowTheValues) {
    data({{10, 20, 30, 40}, {5, 15, 25, 35}});
    preset(2, 0);
    scale(0, 50);
    ASSERT_EQ(draw("bars-shared-slot"), 0);
    Box f = frame();
    double unit = (f.top - f.bottom) / 50.0;
    const double values[4] = {10, 20, 30, 40};
    for (int16_t gr = 0; gr < 4; ++gr) {
        const NodeInfo *n = node(286, 0, gr);
        ASSERT_NE(n, nullptr) << gr;
        EXPECT_TRUE(near(n->r.top, f.bottom + values[gr] * unit, 3)) << gr << ": " << n->r.top;
        EXPECT_TRUE(near(n->r.bottom, f.bottom, 2)) << gr;
        // Series 1 paints over series 0 in the shared slot: red shows only above the blue bar.
        int x = (n->r.left + n->r.right) / 2;
        EXPECT_EQ(pixel(x, int(f.bottom + (values[gr] - 2.5) * unit)), gdi::RGB(220, 0, 0)) << gr;
        EXPECT_EQ(pixel(x, int(f.bottom + 2 * unit)), gdi::RGB(0, 0, 220)) << gr;
        EXPECT_NE(pixel(x, int(f.bottom + (values[gr] + 2) * unit)), gdi::RGB(220, 0, 0)) << gr;
    }
    EXPECT_EQ(nodes(9).size(), 2u);  // legend labels
    EXPECT_EQ(nodes(8).size(), 2u);  // legend markers

    preset(2, 0, true);
    ASSERT_EQ(GetGraphTypeIndex(g), 25);
    ASSERT_EQ(draw("hbars-shared-slot"), 0);
    unit = (f.right - f.left) / 50.0;
    const NodeInfo *first = node(286, 0, 0), *last = node(286, 0, 3);
    ASSERT_TRUE(first && last);
    EXPECT_GT(first->r.bottom, last->r.top);  // first group on top
    EXPECT_TRUE(near(first->r.right, f.left + 10 * unit, 3)) << first->r.right;
    EXPECT_TRUE(near(last->r.right, f.left + 40 * unit, 3)) << last->r.right;
}

// The four layouts, upright and horizontal, with the edges the stacking rules give: stacks of 2, 3
// and -1 stand from 0 to 2, 2 to 5 and 0 to -1; shares of 1 and 3 split a percent bar at a quarter;
// side by side the k-th series takes the k-th slot of its group.
TEST_F(Chart, BarLayouts) {
    struct Case {
        const char *name;
        int16_t variant;
        bool horizontal;
    } cases[] = {{"bars-stacked", 4, false},        {"bars-side-by-side", 8, false},
                 {"bars-percent", 12, false},       {"hbars-stacked", 4, true},
                 {"hbars-side-by-side", 8, true},   {"hbars-percent", 12, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        data({{2, 1, 4}, {3, 3, 4}, {-1, 0, 2}});
        preset(2, c.variant, c.horizontal);
        if (c.variant != 12) scale(-5, 10);
        else autoScale();
        ASSERT_EQ(draw(c.name), 0);
        Box f = frame();
        bool up = !c.horizontal;
        double base = up ? f.bottom : f.left, length = up ? f.top - f.bottom : f.right - f.left;
        auto at = [&](double v, double lo, double hi) { return base + (v - lo) / (hi - lo) * length; };
        auto lowEdge = [&](const NodeInfo *n) { return up ? n->r.bottom : n->r.left; };
        auto highEdge = [&](const NodeInfo *n) { return up ? n->r.top : n->r.right; };
        const NodeInfo *s0 = node(286, 0, 0), *s1 = node(286, 1, 0), *s2 = node(286, 2, 0);
        ASSERT_TRUE(s0 && s1 && s2);
        if (c.variant == 4) {
            EXPECT_TRUE(near(lowEdge(s0), at(0, -5, 10), 3) && near(highEdge(s0), at(2, -5, 10), 3));
            EXPECT_TRUE(near(lowEdge(s1), at(2, -5, 10), 3) && near(highEdge(s1), at(5, -5, 10), 3));
            EXPECT_TRUE(near(lowEdge(s2), at(-1, -5, 10), 3) && near(highEdge(s2), at(0, -5, 10), 3));
        } else if (c.variant == 12) {
            // Group 1: 1 and 3 (and 0) give shares of a quarter and three quarters.
            double lo, hi, step;
            int16_t divs, odd;
            GetAxisScale(GetGraphAxis(g, 0), &lo, &hi, &step, &divs, &odd);
            EXPECT_TRUE(lo <= -1 && hi >= 1) << lo << " " << hi;
            const NodeInfo *a = node(286, 0, 1), *b = node(286, 1, 1);
            ASSERT_TRUE(a && b);
            EXPECT_TRUE(near(highEdge(a), at(0.25, lo, hi), 3)) << highEdge(a);
            EXPECT_TRUE(near(lowEdge(b), at(0.25, lo, hi), 3) && near(highEdge(b), at(1.0, lo, hi), 3));
        } else {
            // Side by side: the slots follow each other across the group.
            auto across = [&](const NodeInfo *n) { return up ? n->r.left : -n->r.top; };
            EXPECT_LT(across(s0), across(s1));
            EXPECT_LT(across(s1), across(s2));
            EXPECT_TRUE(near(highEdge(s2), at(0, -5, 10), 3) && near(lowEdge(s2), at(-1, -5, 10), 3));
        }
        EXPECT_EQ(nodes(9).size(), 3u);
    }
}

// Two value axes, a bipolar plot, emphasis (a series drawn as a line or an area among bars), shadows,
// pictograph bars and data labels.
TEST_F(Chart, BarVariants) {
    struct Case {
        const char *name;
        int16_t variant;
        std::function<void(Chart &)> setup;
        std::function<void(Chart &)> check;
    } cases[] = {
        {"bars-dual-axes", 1, [](Chart &t) {
             t.seriesWord(139, 1, 1);
             // The second axis runs upwards on the right of the plot.
             int16_t ascending = 0, right = 1;
             SetBarAttr(t.g, -3, -3, 9999, 24, &ascending);
             SetBarAttr(t.g, -3, -3, 9999, 137, &right);
         },
         [](Chart &t) {
             // The second series stands on its own axis: 300 reaches the plot's top region, not off the chart.
             const NodeInfo *n = t.node(286, 1, 3);
             ASSERT_NE(n, nullptr);
             EXPECT_LE(n->r.top, t.frame().top + 2);
             EXPECT_FALSE(t.nodes(302).empty());  // Y2 labels
         }},
        {"bars-bipolar", 2, nullptr,
         [](Chart &t) {
             Box f = t.frame();
             int16_t middle = int16_t((f.top + f.bottom) / 2);
             const NodeInfo *a = t.node(286, 0, 0), *b = t.node(286, 1, 0);
             ASSERT_TRUE(a && b);
             EXPECT_GE(a->r.bottom, middle - 2);  // first series in the upper half
             EXPECT_LE(b->r.top, middle + 2);     // second in the lower half
         }},
        {"bars-with-line", 0, [](Chart &t) { t.seriesWord(97, 1, 1); },
         [](Chart &t) {
             EXPECT_TRUE(t.nodes(286).size() == 4 && t.node(286, 1, 0) == nullptr);
             EXPECT_FALSE(t.nodes(258).empty());
             EXPECT_EQ(t.nodes(259).size(), 4u);  // markers at the line's points
         }},
        {"bars-with-area", 0, [](Chart &t) { t.seriesWord(97, 1, 2); },
         [](Chart &t) { EXPECT_EQ(t.nodes(256).size(), 1u); }},
        {"bars-shadows", 0, [](Chart &t) {
             int16_t on = 1, offsets[4] = {300, -300, 300, -300};
             SetBarAttr(t.g, -3, -3, 9999, 123, &on);
             SetBarAttr(t.g, -3, -3, 9999, 112, offsets);
         },
         [](Chart &t) { EXPECT_EQ(t.nodes(287).size(), 8u); }},
        {"bars-pictograph", 8, [](Chart &t) {
             int16_t on = 1;
             SetBarAttr(t.g, -3, -3, 9999, 150, &on);
         },
         [](Chart &t) { EXPECT_GT(t.nodes(286).size(), 8u); }},
        {"bars-data-labels", 8, [](Chart &t) {
             int16_t flags = 1;
             SetBarAttr(t.g, -3, -3, 9999, 113, &flags);
         },
         [](Chart &t) {
             // One value label per bar, centred over its bar.
             EXPECT_EQ(t.nodes(260).size(), 8u);
             const NodeInfo *bar = t.node(286, 1, 1), *label = t.node(260, 1, 1);
             ASSERT_TRUE(bar && label);
             EXPECT_TRUE(near((label->r.left + label->r.right) / 2.0, (bar->r.left + bar->r.right) / 2.0, 60));
         }},
        {"bars-data-labels-autofit", 8, [](Chart &t) {
             int16_t flags = 1, autofit = 1;
             SetBarAttr(t.g, -3, -3, 9999, 113, &flags);
             SetBarAttr(t.g, -3, -3, 9999, 2, &autofit);
         },
         [](Chart &t) {
             // The label font is fitted to the bars: every label as wide as its bar at the most.
             EXPECT_NE(GetGraphFontInst(t.g, 9)->size, 700);
             const NodeInfo *bar = t.node(286, 0, 3), *label = t.node(260, 0, 3);
             ASSERT_TRUE(bar && label);
             EXPECT_LE(label->r.right - label->r.left, 1.1 * (bar->r.right - bar->r.left));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InitLook(g, 1);
        PostInitLook(g);
        for (int16_t f = 0; f < 13; ++f) GetGraphFontInst(g, f)->size = 700;
        Box frame = {-13000, 14000, 9000, -13000};
        SetGraphAttr(g, 1, 2, -3, -3, 492, &frame);
        int16_t off = 0;
        for (int16_t code : {495, 496, 497}) SetGraphAttr(g, 1, 5, -3, -3, code, &off);
        plainLooks();
        preset(2, c.variant);
        data({{10, 20, 30, 40}, {60, 120, 200, 300}});
        if (c.variant == 2) data({{10, 20, 30, 40}, {15, 25, 5, 35}});
        if (std::string(c.name) == "bars-pictograph") data({{10, 20, 30, 40}, {15, 25, 5, 35}});
        if (std::string(c.name).rfind("bars-data-labels", 0) == 0) data({{10, 20, 30, 40}, {15, 25, 5, 35}});
        if (c.setup) c.setup(*this);
        ASSERT_EQ(draw(c.name), 0);
        c.check(*this);
        EXPECT_EQ(nodes(9).size(), 2u);
    }
}

// Lines: a missing value breaks the line in two and leaves no marker; line mode 1 draws markers only,
// 2 the line only; stacked lines run on the sums; areas fill down to the base or between stacked edges.
TEST_F(Chart, LinesAndAreas) {
    struct Case {
        const char *name;
        int16_t family, variant;
        bool horizontal;
        int16_t lines, markers, areas;
    } cases[] = {
        {"lines", 3, 0, false, 3, 15, 0},           {"lines-stacked", 3, 4, false, 3, 15, 0},
        {"hlines", 3, 0, true, 3, 15, 0},           {"area", 1, 0, false, 0, 0, 3},
        {"area-stacked", 1, 4, false, 0, 0, 3},     {"area-percent", 1, 12, false, 0, 0, 3},
        {"harea", 1, 0, true, 0, 0, 3},             {"harea-stacked", 1, 4, true, 0, 0, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        data({{3, 5, 4, 6, 7}, {2, 3, 5, 4, 3}, {1, 2, 1, 3, 2}});
        preset(c.family, c.variant, c.horizontal);
        ASSERT_EQ(draw(c.name), 0);
        EXPECT_EQ(nodes(258).size(), size_t(c.lines));
        EXPECT_EQ(nodes(259).size(), size_t(c.markers));
        EXPECT_EQ(nodes(256).size(), size_t(c.areas));
        EXPECT_EQ(nodes(9).size(), 3u);
    }
    // A gap and the line modes.
    data({{3, 5, kMissing, 6, 7}, {2, 3, 5, 4, 3}, {1, 2, 1, 3, 2}});
    preset(3, 0);
    seriesWord(96, 1, 1);
    seriesWord(96, 2, 2);
    ASSERT_EQ(draw("lines-gap-and-modes"), 0);
    size_t series0Lines = 0, series0Markers = 0;
    for (const NodeInfo &n : nodes(258)) {
        series0Lines += n.series == 0;
        EXPECT_NE(n.series, 1);  // markers only
    }
    for (const NodeInfo &n : nodes(259)) {
        series0Markers += n.series == 0;
        EXPECT_NE(n.series, 2);  // line only
    }
    EXPECT_EQ(series0Lines, 2u);
    EXPECT_EQ(series0Markers, 4u);
    EXPECT_EQ(node(259, 0, 2), nullptr);
    // A stacked area's second band lies between the first and second sums: at group 0 it spans 3 to 5.
    data({{3, 5, 4, 6, 7}, {2, 3, 5, 4, 3}});
    preset(1, 4);
    scale(0, 20);
    ASSERT_EQ(draw("area-stacked-bands"), 0);
    Box f = frame();
    double unit = (f.top - f.bottom) / 20.0;
    int x = f.left + 200;
    EXPECT_EQ(pixel(x, int(f.bottom + 4 * unit)), gdi::RGB(0, 0, 220));
    EXPECT_EQ(pixel(x, int(f.bottom + 2 * unit)), gdi::RGB(220, 0, 0));
    EXPECT_NE(pixel(x, int(f.bottom + 6 * unit)), gdi::RGB(0, 0, 220));
}

// A line chart of 16,384 series or more, each a sensor's readings over four hours: every series has its
// two border looks (a table of twice the series, more than a 16-bit count holds) and the chart is drawn.
// A negative count handed to the exported binding grows nothing.
TEST_F(Chart, LineChartOfThousandsOfSeriesIsDrawn) {
    legendBeside = false;
    for (int16_t series : {16384, 20000}) {
        SCOPED_TRACE(series);
        DataInfo d{};
        d.cellMode = 1;
        d.seriesCount = series;
        d.groupCount = 4;
        SetGraphDataInfo(g, &d);
        for (int16_t s = 0; s < series; ++s)
            for (int16_t gr = 0; gr < 4; ++gr)
                SetGraphRowColData(g, s, gr, 20 + (s % 37) * 0.5 + 6 * std::sin((gr + s % 11) * 0.9));
        for (int16_t gr = 0; gr < 4; ++gr) SetGraphGroupsLabel(g, gr, ("Hour " + std::to_string(gr + 1)).c_str());
        preset(3, 0);
        int16_t off = 0;
        SetBarAttr(g, -3, -3, 9999, 116, &off);  // no legend of thousands of entries
        ASSERT_EQ(draw("lines-" + std::to_string(series) + "-series"), 0);
        EXPECT_GE(GetGraphTableCount(g, 1), 2 * int32_t(series));
        EXPECT_NE(GetQDRBorder(g, int16_t(series - 1)), nullptr);
        // The lines fill the plot's middle band.
        Box f = frame();
        int ink = 0;
        for (int y = devY(f.top); y < devY(f.bottom); ++y)
            ink += gdi::GetPixel(dc, devX((f.left + f.right) / 2), y) != gdi::RGB(255, 255, 255);
        EXPECT_GT(ink, (devY(f.bottom) - devY(f.top)) / 4);
    }
    int32_t before = GetGraphTableCount(g, 1);
    EXPECT_EQ(BindBorders(g, -32768), 0);
    EXPECT_EQ(GetGraphTableCount(g, 1), before);
}

// What a host is told when the data cannot make the chart.
TEST_F(Chart, Statuses) {
    preset(2, 0);
    EXPECT_EQ(draw("status-empty"), HBW_NODATA);
    data({{4}, {5}});
    preset(1, 0);
    EXPECT_EQ(draw("status-area-one-group"), HBW_AREAONEGROUP);
    preset(2, 1);  // taken over two series; the data then leaves one
    data({{4, 5, 6}});
    EXPECT_EQ(draw("status-dual-one-series"), HBW_DUALY);
    data({{4, 5, 6}, {1, 2, 3}});
    preset(2, 0);
    int16_t w[9] = {2};  // minimum given, above every value
    double lo = 100, hi = 100;
    std::memcpy(w + 1, &hi, 8);
    std::memcpy(w + 5, &lo, 8);
    SetBarAttr(g, -3, -3, 9999, 93, w);
    EXPECT_EQ(draw("status-min-above-max"), HBW_NODATA);
    // Percent stacking on a logarithmic axis.
    preset(2, 12);
    int16_t log = 1;
    SetBarAttr(g, -3, -3, 9999, 58, &log);
    EXPECT_EQ(draw("status-percent-log"), 516);
}

// The stack procedures on a space of their own: the sums they carry, the increments they write.
TEST_F(Chart, StackLocations) {
    data({{2, 1}, {3, 3}, {-1, 0}});
    preset(2, 4);
    Access a;
    ASSERT_EQ(AccBindGraph(g, &a), 0);
    ASSERT_EQ(FindLimits(g, &a), 0);
    AxisSpace s{};
    InitSpaceTemplate(g, &s, -10000, 10000, 10000, -10000);
    s.nValueLength = 20000;
    void *ax = GetGraphAxis(g, 0), *rq = GetGraphScaleRequest(g, 1);
    scale(-10, 10);
    SetRawRange(ax, rq, 1);
    ASSERT_EQ(InitNumAxis(ax, rq, 1, 0, 0), 0);
    AxisSpace *spaces[2] = {&s, nullptr};
    MEMHDL none[2] = {nullptr, nullptr};
    double sums[2], neg[2];
    s.pfSums = sums, s.pfNegSums = neg;
    LockSums(&a, spaces, none, none, none, none, none);
    InitSums(&a, spaces);
    struct Want {
        int16_t base, top;
        double value, increment;
    } want[3] = {{10000, 12000, 2, 2}, {12000, 15000, 5, 3}, {10000, 9000, -1, -1}};
    for (int16_t ser = 0; ser < 3; ++ser) {
        AccSetCurSeries(&a, ser);
        int16_t loc[2];
        double v;
        EXPECT_EQ(GetStackBothLoc(&a, &s, ser, 0, 0, loc, &v, 0), 1);
        EXPECT_TRUE(near(loc[1], want[ser].base, 1) && near(loc[0], want[ser].top, 1)) << ser << ": " << loc[1] << " " << loc[0];
        EXPECT_DOUBLE_EQ(v, want[ser].value);
    }
    InitSums(&a, spaces);
    for (int16_t ser = 0; ser < 3; ++ser) {
        AccSetCurSeries(&a, ser);
        int16_t loc[2];
        double v;
        GetStackBothLoc(&a, &s, ser, 0, 0, loc, &v, 4);
        EXPECT_DOUBLE_EQ(v, want[ser].increment);
    }
    // With a stacked total being labelled, a non-negative riser adds nothing.
    InitSums(&a, spaces);
    AccSetCurSeries(&a, 0);
    int16_t loc[2];
    double v;
    GetStackBothLoc(&a, &s, 0, 0, 0, loc, &v, 128);
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(loc[0], loc[1]);
    // Percent shares.
    double totals[2] = {5, 4}, negTotals[2] = {-1, 0};
    s.pfTotals = totals, s.pfNegTotals = negTotals;
    InitSums(&a, spaces);
    AccSetCurSeries(&a, 0);
    GetStackPerBothLoc(&a, &s, 0, 1, 0, loc, &v, 4);
    EXPECT_DOUBLE_EQ(v, 0.25);
    AccSetCurSeries(&a, 1);
    GetStackPerBothLoc(&a, &s, 1, 1, 0, loc, &v, 0);
    EXPECT_DOUBLE_EQ(v, 1.0);
    // The location procedures a stacked chart gets, by its data.
    BindSpaceToLoc(g, &s);
    EXPECT_EQ(IsNegStacked(g), 1);
    EXPECT_EQ(s.pfnFarLoc, reinterpret_cast<void *>(GetStackBothLoc));
    double x, y;
    s.pSerQDR = std::calloc(2, 10);
    EXPECT_EQ(GetStackQDRValueVert(&a, &s, 0, 0, &x, &y), 1);
    EXPECT_EQ(x, 1.0);
    std::free(s.pSerQDR);
    DestroyLimits(g, &a);
    AccUnBindGraph(g, &a);
}

// The marker figures: vertices from the box's halves, every shape drawn (kept as a picture).
TEST_F(Chart, Markers) {
    Box b = {1000, 2000, 1240, 1700};
    Point2D p[24];
    ASSERT_EQ(GetMarkerVertices(3, &b, p), 13);
    EXPECT_TRUE(p[0].x == 1080 && p[0].y == 2000 && p[1].x == 1160 && p[1].y == 2000 && p[2].x == 1160 && p[2].y == 1900);
    ASSERT_EQ(GetMarkerVertices(7, &b, p), 13);
    EXPECT_TRUE(p[0].x == 1030 && p[0].y == 2000 && p[1].x == 1120 && p[1].y == 1887);
    ASSERT_EQ(GetMarkerVertices(13, &b, p), 13);
    EXPECT_TRUE(p[0].x == 1040 && p[1].x == 1200 && p[2].x == 1160 && p[2].y == 1900);
    EXPECT_EQ(GetMarkerVertices(30, &b, p), 13);  // beyond the table: the plus sign
    EXPECT_EQ(GetMarkerVertices(25, &b, p), 6);
    EXPECT_EQ(GetMarkerVertices(28, &b, p), 5);
    EXPECT_EQ(DrawMarker(e, g, 0, nullptr, nullptr, &b, 8, 0, 0, nullptr, 0), 0);
    // All shapes in a grid.
    AreaInst fill{};
    fill.color = {0, nullptr, -1, 1, c16(0), c16(120), c16(220)};
    LineInst border{};
    border.color = {0, nullptr, -1, 1, 0, 0, 0};
    border.width = 1;
    gdi::PatBlt(dc, 0, 0, W, H, gdi::WHITENESS);
    DESetDetList(e, GetGraphDetListSlot(g, 1));
    ASSERT_EQ(DrawBegin(e), 0);
    for (int16_t shape = 1; shape <= 28; ++shape) {
        int col = (shape - 1) % 7, row = (shape - 1) / 7;
        Box m = {int16_t(-14000 + col * 4200), int16_t(14000 - row * 7000), int16_t(-11000 + col * 4200),
                 int16_t(10000 - row * 7000)};
        EXPECT_EQ(DrawMarker(e, g, shape, &fill, &border, &m, 8, shape, 0, nullptr, 0), 0) << shape;
        // The centre of every filled figure but the crosses, whose middle is a notch, is the fill colour.
        if (shape != 2 && shape != 6 && shape != 7 && shape != 9 && shape != 12 && shape != 14 && shape != 15 &&
            shape != 17 && shape != 18 && (shape < 19 || shape > 22) && shape != 28) {
            EXPECT_EQ(pixel((m.left + m.right) / 2, (m.top + m.bottom) / 2), gdi::RGB(0, 120, 220)) << shape;
        }
    }
    ASSERT_EQ(DrawEnd(e), 0);
    ASSERT_TRUE(gdi::SaveBitmapPng(bmp, (kOut / "gallery" / "markers.png").c_str()));
}

// The legend placed by default beside the frame: fonts sized to the entries, one column, entries in order.
TEST_F(Chart, LegendPlacement) {
    std::vector<std::vector<double>> rows(30, std::vector<double>{1, 2});
    data(rows);
    preset(2, 0);
    GetGraphFontInst(g, 5)->size = 800;
    Access a;
    ASSERT_EQ(AccBindGraph(g, &a), 0);
    ASSERT_EQ(PlaceDefaultLegend(e, g, &a, 0), 0);
    EXPECT_EQ(GetGraphFontInst(g, 5)->size, 666);
    GetGraphFontInst(g, 5)->size = 240;
    ASSERT_EQ(PlaceDefaultLegend(e, g, &a, 0), 0);
    EXPECT_EQ(GetGraphFontInst(g, 5)->size, 350);
    AccUnBindGraph(g, &a);
    // Labels too long for the side: the font shrinks until the widest fits 8,000 wide, never growing.
    data({{1, 2}, {2, 3}, {3, 4}});
    for (int16_t s = 0; s < 3; ++s)
        SetGraphSeriesLabel(g, s, ("A much longer series label than a legend beside a chart can hold " + std::to_string(s)).c_str());
    GetGraphFontInst(g, 5)->size = 700;
    ASSERT_EQ(AccBindGraph(g, &a), 0);
    DrawBegin(e);
    ASSERT_EQ(PlaceDefaultLegend(e, g, &a, 0), 0);
    DrawEnd(e);
    AccUnBindGraph(g, &a);
    int16_t fitted = GetGraphFontInst(g, 5)->size;
    EXPECT_LT(fitted, 700);
    EXPECT_GE(fitted, 300);
    int16_t side[4];
    GetBarAttr(g, -3, -3, 9999, 52, side);
    EXPECT_LE(side[2] - side[0], 8400 + 200 + 85 + 75);

    // The layout drawing would use in a box: five entries in two requested columns take three rows; the
    // pitch shares the box out, the first cell starts inside its margin, and the Graph keeps its settings.
    data({{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}});
    int16_t two = 2;
    ASSERT_EQ(SetGraphAttr(g, 1, 6, -3, -3, 454, &two), 1);  // requested columns
    const Box in = {-10000, 6000, 10000, -6000};
    int16_t pitchW = 0, pitchH = 0, z1 = 7, z2 = 7;
    Point origin{};
    DrawBegin(e);
    ASSERT_EQ(GetLegendLayoutInformation(e, g, &in, &pitchW, &pitchH, &z1, &z2, &origin), 0);
    DrawEnd(e);
    EXPECT_EQ(z1, 0);
    EXPECT_EQ(z2, 0);
    EXPECT_NEAR(2 * pitchW, 20000 - 75, 4);
    double aspect = GetDeviceAspect(e);
    EXPECT_NEAR(3 * pitchH, 12000 + 125 - std::trunc(200 / aspect), 6);
    EXPECT_EQ(origin.x, in.left + 100);
    EXPECT_EQ(origin.y, in.top - int(std::trunc(100 / aspect)));
    int16_t columns = 0;
    GetGraphAttr(g, 1, 6, -3, -3, 454, &columns);
    EXPECT_EQ(columns, 2);
    // Four series below the frame: one row, markers above their labels.
    legendBeside = false;
    data({{1, 2, 3}, {2, 3, 4}, {3, 4, 5}, {4, 5, 6}});
    Box frame = {-13000, 14000, 14000, -11000};
    SetGraphAttr(g, 1, 2, -3, -3, 492, &frame);
    GetGraphFontInst(g, 5)->size = 700;
    ASSERT_EQ(AccBindGraph(g, &a), 0);
    ASSERT_EQ(PlaceDefaultLegend(e, g, &a, 2), 0);
    AccUnBindGraph(g, &a);
    ASSERT_EQ(draw("legend-bottom"), 0);
    auto labels = nodes(9), markers = nodes(8);
    auto byItem = [](const NodeInfo &a, const NodeInfo &b) { return a.series * 1000 + a.group < b.series * 1000 + b.group; };
    std::sort(labels.begin(), labels.end(), byItem);
    std::sort(markers.begin(), markers.end(), byItem);
    ASSERT_EQ(labels.size(), 4u);
    ASSERT_EQ(markers.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(labels[i].r.top, labels[0].r.top, 2);
        EXPECT_GT(markers[i].r.bottom, labels[i].r.top - 50);
        if (i) {
            EXPECT_GT(labels[i].r.left, labels[i - 1].r.left);
        }
    }
}

// The chart printed through the vector printer: a PDF whose text holds the axis, group and legend labels.
TEST_F(Chart, PrintedChartKeepsItsLabelsAsText) {
    data({{10, 20, 30, 40}, {5, 15, 25, 35}});
    preset(2, 0);
    int16_t flags = 1;
    SetBarAttr(g, -3, -3, 9999, 113, &flags);
    fs::path pdf = kOut / "gallery" / "bars-printed.pdf";
    fs::remove(pdf);
    fs::path oldDir = fs::current_path();
    fs::current_path(kOut / "gallery");
    SetCurrPrinter("Chart Printer,pdf,bars-printed.pdf");
    SetPrintDrawProc(nullptr);
    int16_t printed = PrintGraph(nullptr, g, 1, 1, 0);
    fs::current_path(oldDir);
    ASSERT_EQ(printed, 1);
    std::string txt = (kOut / "gallery" / "bars-printed.txt").string();
    ASSERT_EQ(std::system(("pdftotext '" + pdf.string() + "' '" + txt + "'").c_str()), 0);
    std::ifstream in(txt);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char *want : {"Series 1", "Series 2", "Q1", "Q4", "35"})
        EXPECT_NE(all.find(want), std::string::npos) << want << " in:\n" << all;
}

// Scatter points stand at their x and y on two numeric axes; a point off the x axis is not drawn;
// bubbles grow with their size value from the minimum to the maximum size.
TEST_F(Chart, ScatterAndBubbles) {
    // Two values per point: x in the first column of the pair, y in the second.
    auto pairs = [&](const std::vector<std::vector<double>> &xy) {
        DataInfo d{};
        d.cellMode = 1;
        d.seriesCount = int16_t(xy.size());
        d.groupCount = int16_t(xy[0].size() / 2);
        SetGraphDataInfo(g, &d);
        for (int16_t s = 0; s < d.seriesCount; ++s) {
            SetGraphSeriesLabel(g, s, ("Series " + std::to_string(s + 1)).c_str());
            for (int16_t c = 0; c < int16_t(xy[0].size()); ++c) SetGraphRowColData(g, s, c, xy[size_t(s)][size_t(c)]);
        }
        colours(d.seriesCount);
    };
    pairs({{1, 2, 2, 4, 3, 6, 4, 8}, {1, 7, 2, 5, 3, 3, 4, 1}});
    preset(5, 3);
    ASSERT_EQ(GetGraphTypeIndex(g), 42);
    scale(0, 10);          // y
    scale(0, 5, 92);       // x
    ASSERT_EQ(draw("scatter"), 0);
    Box f = frame();
    double ux = (f.right - f.left) / 5.0, uy = (f.top - f.bottom) / 10.0;
    const NodeInfo *p = node(259, 0, 2);  // x 3, y 6
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(near((p->r.left + p->r.right) / 2.0, f.left + 3 * ux, 30)) << p->r.left;
    EXPECT_TRUE(near((p->r.top + p->r.bottom) / 2.0, f.bottom + 6 * uy, 30)) << p->r.top;
    EXPECT_EQ(nodes(258).size(), 2u);  // one data line per series
    EXPECT_EQ(nodes(9).size(), 2u);
    // A point whose x lies beyond an axis that does not draw off-scale values at its edge leaves no marker.
    scale(0, 3.5, 92);
    int16_t offScaleDropped = 0;
    SetBarAttr(g, -3, -3, 9999, 119, &offScaleDropped);
    ASSERT_EQ(draw("scatter-clipped"), 0);
    EXPECT_EQ(node(259, 0, 3), nullptr);
    EXPECT_NE(node(259, 0, 2), nullptr);

    // Bubbles: x, y and size per point.
    DataInfo d{};
    d.cellMode = 1;
    d.seriesCount = 1;
    d.groupCount = 3;  // x, y and size a bubble
    SetGraphDataInfo(g, &d);
    const double xyz[9] = {1, 2, 10, 2, 4, 55, 3, 6, 100};
    for (int16_t c = 0; c < 9; ++c) SetGraphRowColData(g, 0, c, xyz[c]);
    preset(5, 17);
    ASSERT_EQ(GetGraphTypeIndex(g), 21);
    scale(0, 5, 92);
    ASSERT_EQ(draw("bubbles"), 0);
    const NodeInfo *small = node(259, 0, 0), *big = node(259, 0, 2);
    ASSERT_TRUE(small && big);
    EXPECT_GT(big->r.right - big->r.left, 2 * (small->r.right - small->r.left));
    // Quadrants: two rows cut at a quarter of the height, three columns cut evenly.
    int16_t rows = 2, columns = 3, quarter = 25;
    SetBarAttr(g, -3, -3, 9999, 240, &rows);
    SetBarAttr(g, -3, -3, 9999, 241, &columns);
    SetBarAttr(g, -3, -3, 9999, 242, &quarter);
    ASSERT_EQ(draw("bubbles-quadrants"), 0);
    Box bf = frame();
    const NodeInfo *across = node(363, 1, -3);
    ASSERT_NE(across, nullptr);
    EXPECT_NEAR((across->r.top + across->r.bottom) / 2.0, bf.bottom + (bf.top - bf.bottom) / 4.0, 30);
    EXPECT_EQ(node(363, 2, -3), nullptr);
    const NodeInfo *down = node(363, -3, 2);
    ASSERT_NE(down, nullptr);
    EXPECT_NEAR((down->r.left + down->r.right) / 2.0, bf.left + 2.0 * (bf.right - bf.left) / 3, 30);

    // Error bars of scatter points: x, and the low and high ends (the third and fourth values of a point).
    DataInfo de{};
    de.cellMode = 1;
    de.seriesCount = 1;
    de.groupCount = 8;  // the cells: four a point
    SetGraphDataInfo(g, &de);
    SetDataFormatID(g, 6);  // x, y, low, high
    const double xylh[8] = {2, 5, 4, 7, 7, 6, 5, 8};
    for (int16_t c = 0; c < 8; ++c) SetGraphRowColData(g, 0, c, xylh[c]);
    preset(5, 3);
    scale(0, 10);
    scale(0, 5, 92);
    ASSERT_EQ(draw("scatter-error-bars"), 0);
    AxisSpace space{};
    space.rcPlot[0] = -10000, space.rcPlot[1] = 10000, space.rcPlot[2] = 10000, space.rcPlot[3] = -10000;
    space.pValueAxis = GetGraphAxis(g, 0), space.pValueRequest = GetGraphScaleRequest(g, 1);
    space.pSecondAxis = GetGraphAxis(g, 2), space.pSecondRequest = GetGraphScaleRequest(g, 0);
    space.nValueLength = space.nSecondLength = 20000;
    Access acc;
    ASSERT_EQ(AccBindGraph(g, &acc), 0);
    int16_t x1, y1, x2, y2;
    ASSERT_EQ(SCAT_GetERRBPosVert(&acc, &space, 0, 0, &x1, &y1, &x2, &y2), 1);
    EXPECT_NEAR(x1, -2000, 2);
    EXPECT_EQ(x2, x1);
    EXPECT_NEAR(y1, -2000, 2);
    EXPECT_NEAR(y2, 4000, 2);
    ASSERT_EQ(SCAT_GetERRBPosHorz(&acc, &space, 0, 0, &x1, &y1, &x2, &y2), 1);
    EXPECT_NEAR(y1, -2000, 2);
    EXPECT_NEAR(x2, 4000, 2);
    // A point off the x axis places no bar.
    EXPECT_EQ(SCAT_GetERRBPosVert(&acc, &space, 0, 1, &x1, &y1, &x2, &y2), 0);
    // One label, for the first point of each series, at the point.
    int16_t values = 1;
    SetBarAttr(g, -3, -3, 9999, 113, &values);
    AxisSpace *both[2] = {&space, nullptr};
    DESetDetList(e, GetGraphDetListSlot(g, 1));
    ASSERT_EQ(DrawBegin(e), 0);
    ASSERT_EQ(DoDataLabelsSpecial(g, e, &acc, SCAT_GetDTXTPosVert, both, 0, 1), 0);
    ASSERT_EQ(DrawEnd(e), 0);
    AccUnBindGraph(g, &acc);
    ASSERT_EQ(nodes(260).size(), 1u);
    const NodeInfo *first = node(260, 0, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_NEAR((first->r.left + first->r.right) / 2.0, -2000, 400);
}

// Default placement: the title on top, the legend on the right, and the frame fitted between them so
// that nothing drawn overlaps or leaves the page.
TEST_F(Chart, DefaultPlacementMakesRoomForTitleAndLegend) {
    legendBeside = false;
    data({{10, 20, 30, 40}, {5, 15, 25, 35}, {8, 12, 16, 20}});
    preset(2, 8);
    SetGraphTitle(g, "Quarterly figures");
    int16_t on = 1;
    SetGraphAttr(g, 1, 5, -3, -3, 497, &on);
    Box wide = {-15800, 15500, 15500, -15500};
    SetGraphAttr(g, 1, 2, -3, -3, 492, &wide);
    DESetDetList(e, GetGraphDetListSlot(g, 1));
    ASSERT_EQ(DrawBegin(e), 0);
    ASSERT_EQ(PlaceDefaultElements(e, g, int16_t(0x0100 | 2 | 1), 0), 0);
    ASSERT_EQ(DrawEnd(e), 0);
    ASSERT_EQ(draw("placed-default"), 0);
    Box f = frame();
    int16_t legend[4];
    GetBarAttr(g, -3, -3, 9999, 52, legend);
    EXPECT_GT(legend[0], f.right);  // the legend stands right of the frame
    for (const NodeInfo &n : nodes(9)) EXPECT_GT(n.r.left, f.right) << n.series;
    const NodeInfo *title = node(5, -3, -3);
    ASSERT_NE(title, nullptr);
    EXPECT_GT(title->r.bottom, f.top);
    // Everything drawn stays on the page; keeping it there moves the frame by at most a label's overhang.
    Rect all;
    GetSuperFrameBounds(g, e, &all);
    EXPECT_GE(all.left, -16383);
    EXPECT_LE(all.right, 16383);
    AdjustToKeepChartOnScreen(e, g);
    Box after = frame();
    EXPECT_LE(std::abs(after.left - f.left), 600);
    // Without a host device: the legend below the frame.
    EXPECT_EQ(HS_PlaceDefaultElements(g, int16_t(0x0100 | 1), 2, 640, 480), 0);
    GetBarAttr(g, -3, -3, 9999, 52, legend);
    EXPECT_LT(legend[1], frame().bottom);
}

// Default placement with the legend below the frame: the frame takes the page's width, the group labels
// stay on one row above the legend unless they cannot fit their slots, and the axis titles get room.
TEST_F(Chart, DefaultPlacementBelowTheFrame) {
    legendBeside = false;
    data({{1, 2, 3}, {2, 3, 4}, {3, 4, 5}, {4, 5, 6}});
    preset(2, 0);
    SetGraphGroupsTitle(g, "Quarter");  // the X1 title
    int16_t flags = int16_t(0x0100 | 0x0200 | 0x0800 | 64 | 16 | 1);
    ASSERT_EQ(HS_PlaceDefaultElements(g, flags, 2, W, H), 0);
    ASSERT_EQ(draw("placed-legend-bottom"), 0);
    Box f = frame();
    int16_t legend[4];
    GetBarAttr(g, -3, -3, 9999, 52, legend);
    EXPECT_GT(f.right, 14500);  // no empty band on the right
    EXPECT_LT(f.left, -12000);
    auto labels = nodes(272);
    ASSERT_EQ(labels.size(), 3u);
    for (const NodeInfo &n : labels) {
        EXPECT_NEAR(n.r.top, labels[0].r.top, 2) << "one row";
        EXPECT_GT(std::min(n.r.top, n.r.bottom), legend[1]) << "above the legend";
    }
    EXPECT_EQ(GetGraphAxis(g, 3) ? static_cast<const int16_t *>(GetGraphAxis(g, 3))[0] : 0, 1);
    const NodeInfo *x1 = node(293, -3, -3);
    ASSERT_NE(x1, nullptr);
    EXPECT_GT(std::min(x1->r.top, x1->r.bottom), legend[1]);
    EXPECT_LT(std::max(x1->r.top, x1->r.bottom), std::min(labels[0].r.top, labels[0].r.bottom));
    int16_t x1Box[4];
    GetBarAttr(g, -3, -3, 9999, 54, x1Box);
    EXPECT_NEAR((x1Box[0] + x1Box[2]) / 2.0, (f.left + f.right) / 2.0, 2);
    EXPECT_GT(x1->r.left, f.left);
    EXPECT_LT(x1->r.right, f.right);
    for (const NodeInfo &n : nodes(9)) EXPECT_LT(n.r.top, f.bottom);

    // Labels wider than their slots: staggered on two rows, or thinned out when even that is too little.
    data({{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}});
    for (int16_t gr = 0; gr < 10; ++gr) SetGraphGroupsLabel(g, gr, ("Quarter number " + std::to_string(gr + 1)).c_str());
    ASSERT_EQ(HS_PlaceDefaultElements(g, flags, 2, W, H), 0);
    ASSERT_EQ(draw("placed-long-labels"), 0);
    labels = nodes(272);
    ASSERT_EQ(labels.size(), 10u);
    std::sort(labels.begin(), labels.end(), [](const NodeInfo &a, const NodeInfo &b) { return a.group < b.group; });
    EXPECT_LT((labels[1].r.top + labels[1].r.bottom) / 2, labels[0].r.bottom) << "second label one row further down";
    EXPECT_NEAR(labels[2].r.top, labels[0].r.top, 2);
    GetBarAttr(g, -3, -3, 9999, 52, legend);
    for (const NodeInfo &n : labels) EXPECT_GT(std::min(n.r.top, n.r.bottom), legend[1]);
}

// Default placement of a pie: it starts at the top, and the frame beside the legend keeps room on both
// sides for the slice labels, which shrink when even a sixth of the page cannot hold them.
TEST_F(Chart, DefaultPlacementOfAPie) {
    legendBeside = false;
    data({{30}, {10}, {20}, {40}});
    preset(4, 0);
    ASSERT_EQ(draw("pie-before-placement"), 0);  // makes the slices' records
    int16_t names[4] = {-11, 2, 0, 0};
    ASSERT_EQ(SetPieAttr(g, -3, -3, 204, names), 1);
    auto place = [&](const char *png) {
        DESetDetList(e, GetGraphDetListSlot(g, 1));
        EXPECT_EQ(DrawBegin(e), 0);
        EXPECT_EQ(PlaceDefaultElements(e, g, int16_t(0x0100 | 1), 0), 0);
        EXPECT_EQ(DrawEnd(e), 0);
        EXPECT_EQ(draw(png), 0);
    };
    place("pie-placed");
    int16_t rotation[4] = {};
    ASSERT_EQ(GetPieAttr(g, -3, -3, 202, rotation), 1);
    EXPECT_EQ(rotation[0], 90);
    Box f = frame();
    int16_t legend[4];
    GetBarAttr(g, -3, -3, 9999, 52, legend);
    EXPECT_EQ(f.top, 12800);
    EXPECT_EQ(f.bottom, -14300);
    int gap = int(std::trunc(400 * GetDeviceAspect(e)));
    int room = f.left + 16000;  // the widest label's width, on the left and again before the legend
    EXPECT_GE(room, 1000);
    EXPECT_EQ(legend[0] - gap - f.right, room);
    // Labels wider than a sixth of the page: the label font shrinks and the room stays at that sixth.
    int16_t before = GetGraphFontInst(g, 9)->size;
    SetGraphSeriesLabel(g, 3, "A slice whose name runs on and on across the page");
    place("pie-placed-long-label");
    f = frame();
    EXPECT_LE(f.left + 16000, 5461);
    EXPECT_GT(f.left + 16000, room);
    EXPECT_LT(GetGraphFontInst(g, 9)->size, before);
    // Without a legend the pie takes the page.
    int16_t hidden = 0;
    SetBarAttr(g, -3, -3, 9999, 116, &hidden);
    place("pie-placed-no-legend");
    f = frame();
    EXPECT_EQ(f.left, -15800);
    EXPECT_EQ(f.top, 14000);
    EXPECT_EQ(f.right, 15500);
    EXPECT_EQ(f.bottom, -15500);
}

// Charts with depth: each bar a box whose receding faces are darker than its front, in an open frame
// whose visible walls darken in turn (upright and horizontal, side by side and stacked); lines as ribbons
// and areas as slabs.
TEST_F(Chart, ChartsWithDepth) {
    data({{2, 4, 6}, {3, 5, 1}});
    preset(2, 8);  // side by side
    scale(0, 8);
    depth(45, 100);
    ASSERT_EQ(draw("bars-depth"), 0);
    Box f = frame();
    const int dx = 724, dy = 724;  // 45 degrees, full size
    double unit = (f.top - f.bottom) / 8.0;
    // The front of series 1, group 1 (value 5): a blue box from the floor to 5.
    const NodeInfo *front = node(286, 1, 1);
    ASSERT_NE(front, nullptr);
    EXPECT_NEAR(front->r.top, f.bottom + 5 * unit, 3);
    EXPECT_NEAR(front->r.bottom, f.bottom, 3);
    int cx = (front->r.left + front->r.right) / 2, cy = (front->r.top + front->r.bottom) / 2;
    EXPECT_EQ(pixel(cx, cy), gdi::RGB(0, 0, 220));
    // Its right side is 25 percent darker, its top 40 percent.
    EXPECT_EQ(pixel(front->r.right + dx / 2, cy + dy / 2), gdi::RGB(0, 0, 165));
    EXPECT_EQ(pixel(cx, front->r.top + dy / 2), gdi::RGB(0, 0, 132));
    EXPECT_NE(node(396, 1, 1), nullptr);
    EXPECT_EQ(nodes(286).size(), 6u);
    // The walls: the back in the frame's white, the left wall 20 and the floor (seen between the groups)
    // 40 percent darker.
    int midY = (f.top + f.bottom) / 2;
    EXPECT_EQ(pixel(f.left + (f.right - f.left) * 3 / 5, int(f.top - unit / 3)), gdi::RGB(255, 255, 255));
    EXPECT_EQ(pixel(f.left + dx / 2, midY + dy / 4), gdi::RGB(204, 204, 204));
    EXPECT_EQ(pixel(f.left + (f.right - f.left) / 3, f.bottom + dy / 4), gdi::RGB(153, 153, 153));
    EXPECT_EQ(nodes(296).size(), 9u);  // 0 to 8
    EXPECT_EQ(nodes(272).size(), 3u);
    // Everything drawn reaches up and across by the depth.
    Rect bounds;
    GetSuperFrameBounds(g, e, &bounds);
    EXPECT_GE(bounds.right, f.right + dx);
    EXPECT_GE(bounds.top, f.top + dy);
    // A value label above its bar stands above the bar's receding top: moved by the depth offsets.
    int16_t values = 1, above = 4, off = 0;
    SetBarAttr(g, -3, -3, 9999, 113, &values);
    SetBarAttr(g, -3, -3, 9999, 66, &above);
    ASSERT_EQ(draw("bars-depth-labels"), 0);
    const NodeInfo *deep = node(260, 1, 1);
    ASSERT_NE(deep, nullptr);
    SetBarAttr(g, -3, -3, 9999, 21, &off);
    ASSERT_EQ(draw("bars-flat-labels"), 0);
    const NodeInfo *flat = node(260, 1, 1);
    ASSERT_NE(flat, nullptr);
    EXPECT_NEAR(deep->r.left - flat->r.left, dx, 2);
    EXPECT_NEAR(deep->r.bottom - flat->r.bottom, dy, 2);
    depth(45, 100);
    values = 0;
    SetBarAttr(g, -3, -3, 9999, 113, &values);

    // Stacked and horizontal: the second series' box starts where the first one's ends.
    preset(2, 4);
    ASSERT_EQ(GetGraphSubType(g), 1);
    scale(0, 10);
    ASSERT_EQ(draw("bars-depth-stacked"), 0);
    const NodeInfo *low = node(286, 0, 0), *high = node(286, 1, 0);
    ASSERT_TRUE(low && high);
    EXPECT_NEAR(high->r.bottom, low->r.top, 3);
    preset(2, 4, true);
    ASSERT_EQ(draw("hbars-depth-stacked"), 0);
    low = node(286, 0, 0), high = node(286, 1, 0);
    ASSERT_TRUE(low && high);
    EXPECT_NEAR(high->r.left, low->r.right, 3);
    f = frame();
    EXPECT_GT(low->r.bottom, (f.top + f.bottom) / 2);  // the first group on top

    // Lines as ribbons, one slice of the depth each; a missing value breaks the ribbon.
    data({{3, 5, kMissing, 6, 7}, {2, 3, 5, 4, 3}});
    preset(3, 0);
    scale(0, 8);
    ASSERT_EQ(draw("lines-depth"), 0);
    f = frame();
    unit = (f.top - f.bottom) / 8.0;
    size_t first = 0, second = 0;
    for (const NodeInfo &n : nodes(258)) (n.series == 0 ? first : second) += 1;
    EXPECT_EQ(first, 2u);  // groups 0-1 and 3-4; the segments beside the gap are left out
    EXPECT_EQ(second, 4u);
    // The second series' ribbon lies in the front half of the depth: its first segment rises from 2 to 3.
    std::vector<NodeInfo> ribbon;
    for (const NodeInfo &n : nodes(258))
        if (n.series == 1) ribbon.push_back(n);
    ASSERT_EQ(ribbon.size(), 4u);
    std::sort(ribbon.begin(), ribbon.end(), [](const NodeInfo &a, const NodeInfo &b) { return a.r.left < b.r.left; });
    EXPECT_NEAR(std::min(ribbon[0].r.top, ribbon[0].r.bottom), f.bottom + 2 * unit, 120);
    EXPECT_NEAR(std::max(ribbon[0].r.top, ribbon[0].r.bottom), f.bottom + 3 * unit + dy / 2, 120);

    // Areas as slabs: a front face per series, darker ends and tops; one group is refused.
    data({{3, 5, 4, 6}, {2, 3, 1, 1}});
    preset(1, 4);
    scale(0, 12);
    ASSERT_EQ(draw("area-depth-stacked"), 0);
    size_t fronts = 0;
    for (const NodeInfo &n : nodes(256)) fronts += n.series == 1;
    EXPECT_GE(fronts, 2u);  // the front and at least the top faces
    f = frame();
    unit = (f.top - f.bottom) / 12.0;
    // The upper slab falls from 8 to 5 between the second and third groups: there its top recedes in a
    // darker blue above the front, which stays blue.
    int mid = (f.left + f.right) / 2;
    EXPECT_EQ(pixel(mid, int(f.bottom + 6.5 * unit) + 300), gdi::RGB(0, 0, 154));
    EXPECT_EQ(pixel(mid, int(f.bottom + 6.5 * unit) - 300), gdi::RGB(0, 0, 220));
    data({{3}, {2}});
    EXPECT_EQ(draw("area-depth-one-group"), HBW_AREAONEGROUP);
}

// A highlight entry whose size word is not negative colours its riser alone, in a look of its own.
TEST_F(Chart, HighlightedRiserTakesItsOwnColour) {
    data({{2, 4, 6}, {3, 5, 1}});
    preset(2, 8);
    scale(0, 8);
    ASSERT_EQ(draw("bars-before-highlight"), 0);
    ASSERT_EQ(AddHighLight(g, 1, 2, 286), 0);
    AreaInst *own = GetHighLightLook(g, 1, 2, 286);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->color.blue, c16(220));  // it starts as the riser's colour
    own->color.red = c16(0), own->color.green = c16(170), own->color.blue = c16(0);
    ASSERT_EQ(draw("bars-highlighted-riser"), 0);
    auto centre = [&](int16_t s, int16_t gr) {
        const NodeInfo *n = node(286, s, gr);
        return n ? pixel((n->r.left + n->r.right) / 2, (n->r.top + n->r.bottom) / 2) : gdi::COLORREF(0);
    };
    EXPECT_EQ(centre(1, 2), gdi::RGB(0, 170, 0));
    EXPECT_EQ(centre(1, 1), gdi::RGB(0, 0, 220));
    EXPECT_EQ(centre(0, 2), gdi::RGB(220, 0, 0));
    // Bipolar: the divider line between the halves.
    preset(2, 2);
    int16_t divider114 = -1;
    GetBarAttr(g, -3, -3, 9999, 114, &divider114);
    EXPECT_EQ(divider114, 1);  // shown by default
    ASSERT_EQ(draw("bars-bipolar-divider"), 0);
    const NodeInfo *divider = node(261, -3, 0);
    ASSERT_NE(divider, nullptr);
    Box f = frame();
    EXPECT_NEAR((divider->r.top + divider->r.bottom) / 2.0, (f.top + f.bottom) / 2.0, 40);
}

// The character markers' font fits every symbol into a marker box less its margins, when asked.
TEST_F(Chart, SymbolFontFitsTheMarkerBox) {
    data({{1, 2, 3}});
    preset(3, 0);
    ASSERT_EQ(draw("lines-for-symbols"), 0);  // binds the marker symbols
    FontInst f = *GetGraphFontInst(g, 9);
    f.size = 700;
    const int16_t off[5] = {0, 10, 10, 10, 10}, on[5] = {1, 10, 10, 10, 10};
    DrawBegin(e);
    ASSERT_EQ(SizeSymbolFont(e, g, &f, off, 3000), 0);
    EXPECT_EQ(f.size, 700);
    ASSERT_EQ(SizeSymbolFont(e, g, &f, on, 3000), 0);
    EXPECT_NE(f.size, 700);
    EXPECT_EQ(f.justify, 1);
    EXPECT_EQ(f.vJustify, 1);
    // The fitted font keeps every symbol within the box less the margins: 2,400 square.
    int16_t w = 16000, h = 16000;
    Get1LabelDimensions(e, "W", &f, &w, &h);
    DrawEnd(e);
    EXPECT_LE(h, 2400 + 200);
}

// The spectral map: each cell in the look of its value's class (the scale's top in the last class), the
// first column without nodes, and a legend strip of the classes.
TEST_F(Chart, SpectralMap) {
    legendBeside = false;
    data({{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}});
    SetGraphType(g, 43, "SpecMapCell");
    scale(0, 11);
    Box legend = {10500, 12000, 15500, -12000};
    SetBarAttr(g, -3, -3, 9999, 52, &legend);
    Access acc;
    ASSERT_EQ(AccBindGraph(g, &acc), 0);
    DESetDetList(e, GetGraphDetListSlot(g, 1));
    gdi::PatBlt(dc, 0, 0, W, H, gdi::WHITENESS);
    ASSERT_EQ(DrawBegin(e), 0);
    Box f = frame();
    ASSERT_EQ(SpecMap2D(e, g, &acc, f.left, f.top, f.right, f.bottom), 0);
    ASSERT_EQ(DrawEnd(e), 0);
    AccUnBindGraph(g, &acc);
    ASSERT_TRUE(gdi::SaveBitmapPng(bmp, (kOut / "gallery" / "spectral-map.png").c_str()));
    auto cells = nodes(259);
    EXPECT_EQ(cells.size(), 9u);  // three rows of four, less the first column
    const NodeInfo *last = nullptr;
    for (const NodeInfo &n : cells)
        if (n.group == 2 * 256 + 3) last = &n;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->series, 9);  // 11 at the top of the scale: the last of ten classes
    double w = (f.right - f.left) / 4.0, h = (f.top - f.bottom) / 3.0;
    EXPECT_NEAR(last->r.left, f.left + 3 * w, 3);
    EXPECT_NEAR(last->r.top, f.top - 2 * h, 3);
    EXPECT_EQ(nodes(351).size(), 10u);
    EXPECT_EQ(nodes(272).size(), 4u);  // the columns
}

// A highlighted paragraph takes its own look and a box fitted to its lines; one not highlighted keeps
// the box it was given; line by line, each line is a label of its own without a node.
TEST_F(Chart, HighlightedParagraphs) {
    data({{1, 2}, {3, 4}});
    FontInst *legendFont = GetGraphFontInst(g, 5);
    legendFont->size = 1500;
    int16_t on = 1;
    ASSERT_EQ(SetGraphAttr(g, 1, 9, 0, 0, 44, &on), 1);  // highlight the label of series 0, group 0
    legendFont->size = 500;
    DESetDetList(e, GetGraphDetListSlot(g, 1));
    gdi::PatBlt(dc, 0, 0, W, H, gdi::WHITENESS);
    ASSERT_EQ(DrawBegin(e), 0);
    const Box box = {-12000, 8000, 4000, -2000};
    ASSERT_EQ(DrawHLPara(e, g, legendFont, nullptr, nullptr, &box, "First line\nsecond", 9, 0, 0, nullptr, 0), 0);
    ASSERT_EQ(DrawHLPara(e, g, legendFont, nullptr, nullptr, &box, "First line\nsecond", 9, 1, 0, nullptr, 0), 0);
    const Box lines = {2000, -6000, 14000, -12000};
    ASSERT_EQ(DrawHLMetaPara(e, g, legendFont, &lines, "Upper\nLower", 9, 0, 0, 2), 0);
    ASSERT_EQ(DrawEnd(e), 0);
    ASSERT_TRUE(gdi::SaveBitmapPng(bmp, (kOut / "gallery" / "highlighted-paragraphs.png").c_str()));
    EXPECT_EQ(legendFont->size, 500);  // the shared look is left as it was
    const NodeInfo *lit = node(9, 0, 0), *plain = node(9, 1, 0);
    ASSERT_TRUE(lit && plain);
    EXPECT_GT(std::abs(lit->r.top - lit->r.bottom), 2 * 1500 * 9 / 10);
    EXPECT_LT(lit->r.right - lit->r.left, box.right - box.left);
    EXPECT_NEAR(std::abs(plain->r.top - plain->r.bottom), box.top - box.bottom, 200);
    // Line by line: dark pixels in both halves of the box, no node.
    auto dark = [&](int vl, int vt, int vr, int vb) {
        int n = 0;
        for (int y = devY(vt); y < devY(vb); ++y)
            for (int x = devX(vl); x < devX(vr); ++x) n += gdi::GetRValue(gdi::GetPixel(dc, x, y)) < 128;
        return n;
    };
    EXPECT_GT(dark(2000, -6000, 14000, -9000), 5);
    EXPECT_GT(dark(2000, -9000, 14000, -12000), 5);
    EXPECT_EQ(nodes(9999).size(), 0u);
}

// Stock charts: stems from low to high with open and close ticks; candles filled when the price fell,
// hollow when it rose, a line when it closed where it opened; and the data check.
TEST_F(Chart, StockCharts) {
    const double hloc[3][4] = {{10, 4, 5, 8}, {12, 6, 11, 7}, {9, 5, 6, 6}};
    auto load = [&](const double (*rows)[4]) {
        DataInfo d{};
        d.cellMode = 1;
        d.seriesCount = 1;
        d.groupCount = 12;  // the cells: four values a day
        SetGraphDataInfo(g, &d);
        SetDataFormatID(g, 3);  // high, low, open and close
        for (int16_t c = 0; c < 12; ++c) SetGraphRowColData(g, 0, c, rows[c / 4][c % 4]);
        SetGraphSeriesLabel(g, 0, "Share price");
        // A day's label heads the first of its four columns.
        for (int16_t gr = 0; gr < 3; ++gr) SetGraphGroupsLabel(g, int16_t(4 * gr), ("Day " + std::to_string(gr + 1)).c_str());
        colours(1);
    };
    load(hloc);
    // Stems and ticks wide enough to see: width 400, thickness 200, length 500.
    const int16_t stock[3] = {400, 200, 500};
    for (int16_t i = 0; i < 3; ++i) SetBarAttr(g, -3, -3, 9999, int16_t(220 + i), const_cast<int16_t *>(&stock[i]));
    preset(5, 5);
    ASSERT_EQ(GetGraphTypeIndex(g), 37);
    scale(0, 15);
    ASSERT_EQ(draw("stock-ohlc"), 0);
    Box f = frame();
    double unit = (f.top - f.bottom) / 15.0;
    // Stem, open tick and close tick per day; every day labelled, the series named in the legend.
    EXPECT_EQ(nodes(350).size(), 9u);
    EXPECT_EQ(nodes(272).size(), 3u);
    ASSERT_EQ(nodes(9).size(), 1u);
    EXPECT_GT(nodes(9)[0].r.right - nodes(9)[0].r.left, 1500);
    // The stem is the tallest figure of its day.
    NodeInfo stem{};
    for (const NodeInfo &n : nodes(350))
        if (n.group == 1 && n.r.top - n.r.bottom > stem.r.top - stem.r.bottom) stem = n;
    EXPECT_TRUE(near(stem.r.top, f.bottom + 12 * unit, 3) && near(stem.r.bottom, f.bottom + 6 * unit, 3))
        << stem.r.top << " " << stem.r.bottom;
    EXPECT_EQ(CheckStockMktData(g), 0);

    preset(5, 21);
    ASSERT_EQ(GetGraphTypeIndex(g), 47);
    ASSERT_EQ(draw("stock-candles"), 0);
    // The bodies' looks: the falling day's filled, the rising day's without fill.
    auto bodyFill = [&](int16_t group) {
        DetNodeRef ref;
        AreaInst *a = nullptr;
        if (GetDetNode(g, 350, 0, group, 0, &ref)) GetDetNodeLooks(LockDetNodeRef(&ref), &a, nullptr, nullptr);
        return a ? a->color.colorIndex : int16_t(-1);
    };
    EXPECT_EQ(bodyFill(0), -1);
    EXPECT_NE(bodyFill(1), HBW_NOCOLOR);
    EXPECT_NE(bodyFill(1), -1);
    int x = int(f.left + (f.right - f.left) / 2.0);  // the falling day stands in the middle slot
    EXPECT_EQ(pixel(x, int(f.bottom + 9 * unit)), gdi::RGB(220, 0, 0));
    EXPECT_NE(node(350, -3, -3), nullptr);  // the third day's body is a line

    const double badOpen[3][4] = {{10, 4, 11, 8}, {12, 6, 11, 7}, {9, 5, 6, 6}};
    load(badOpen);
    EXPECT_EQ(CheckStockMktData(g), 2);
    const double badClose[3][4] = {{10, 4, 5, 8}, {12, 6, 11, 5}, {9, 5, 6, 6}};
    load(badClose);
    EXPECT_EQ(CheckStockMktData(g), 3);
}

// Gantt tasks: bars from start to start plus duration, the first task on top; a task without a
// duration draws nothing; with the depth look each bar shows its top and side faces.
TEST_F(Chart, GanttTasks) {
    DataInfo d{};
    d.cellMode = 1;
    d.seriesCount = 2;
    d.groupCount = 3;  // two values a task: start and duration
    SetGraphDataInfo(g, &d);
    const double tasks[2][6] = {{1, 3, 2, 4, 5, 2}, {2, 2, 4, 3, 6, kMissing}};
    for (int16_t s = 0; s < 2; ++s) {
        SetGraphSeriesLabel(g, s, s ? "Actual" : "Planned");
        for (int16_t c = 0; c < 6; ++c)
            if (tasks[s][c] != kMissing) SetGraphRowColData(g, s, c, tasks[s][c]);
            else SetGraphRowColString(g, s, c, "");
    }
    for (int16_t gr = 0; gr < 3; ++gr) SetGraphGroupsLabel(g, gr, ("Task " + std::to_string(gr + 1)).c_str());
    colours(2);
    preset(5, 19);
    ASSERT_EQ(GetGraphTypeIndex(g), 23);
    scale(0, 10);
    ASSERT_EQ(draw("gantt"), 0);
    EXPECT_EQ(GetGraphSubType(g), 2);
    Box f = frame();
    double unit = (f.right - f.left) / 10.0;
    const NodeInfo *first = node(286, 0, 0), *last = node(286, 0, 2);
    ASSERT_TRUE(first && last);
    EXPECT_TRUE(near(first->r.left, f.left + 1 * unit, 3) && near(first->r.right, f.left + 4 * unit, 3))
        << first->r.left << " " << first->r.right << " " << f.left << " " << unit;
    EXPECT_GT(first->r.bottom, last->r.top);
    EXPECT_EQ(node(286, 1, 2), nullptr);  // no duration
    // The depth look: offsets from the angle and size, and more than the front face drawn.
    depth(45, 100);
    ASSERT_EQ(draw("gantt-depth"), 0);
    size_t faces = 0;
    for (const NodeInfo &n : nodes(286)) faces += n.series == 0 && n.group == 0;
    EXPECT_EQ(faces, 3u);  // front, top and right side
    EXPECT_EQ(FaceVisible(0, 0, 0, 100, 100, 100), 1);
    EXPECT_EQ(FaceVisible(0, 0, 100, 0, 100, 100), 0);
    // Label item 1 writes each task's start on its bar.
    int16_t startLabels = 1, values = 1;
    SetBarAttr(g, -3, -3, 9999, 225, &startLabels);
    SetBarAttr(g, -3, -3, 9999, 113, &values);
    ASSERT_EQ(draw("gantt-labels"), 0);
    EXPECT_EQ(nodes(260).size(), 5u);  // not the task without a duration
    const NodeInfo *bar = node(286, 0, 1), *label = node(260, 0, 1);
    ASSERT_TRUE(bar && label);
    EXPECT_GT((label->r.left + label->r.right) / 2, bar->r.left);
    EXPECT_LT((label->r.left + label->r.right) / 2, bar->r.right + 724);

    // Drawing order of two boxes beside each other, receding up and to the right: the left one first, so
    // that the right one's front covers its side.
    const Point2D left[8] = {{1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}, {1724, 724}, {1724, 1724}, {724, 1724}, {724, 724}};
    const Point2D right[8] = {{2200, 0}, {2200, 1000}, {1200, 1000}, {1200, 0},
                              {2924, 724}, {2924, 1724}, {1924, 1724}, {1924, 724}};
    DepthSortRecord recs[2] = {{right, 1, 1200, 2924, 1724, 0}, {left, 0, 0, 1724, 1724, 0}};
    EXPECT_EQ(BarConflictIM(g, &recs[0], &recs[1]), 1);
    EXPECT_EQ(BarConflictIM(g, &recs[1], &recs[0]), 0);
    EXPECT_EQ(BarConflictIM(g, &recs[0], &recs[0]), 0);
    CheckOrder(g, recs, 2, 0);
    EXPECT_EQ(recs[0].index, 0);
    EXPECT_EQ(recs[1].index, 1);
}
