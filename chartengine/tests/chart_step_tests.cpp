// Pieces of the 2-D, curve and circular drawers a host calls on their own: the scatter and bubble label
// procedures that leave the label at the point's offsets, the stacked radar band, the slice and crust
// builders by angle and by walk, the trend pre-calculations one at a time with their value procedure and
// their drawing from the stored records, and the legend's items.
#include "chart_fixture.h"

#include "data_private.h"

using namespace charttest;

namespace {

bool samePoints(const Point *a, int32_t na, const Point *b, int32_t nb) {
    if (na != nb) return false;
    for (int32_t i = 0; i < na; ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
    return true;
}

struct Steps : Picture {
    Access acc{};
    bool bound = false;
    void TearDown() override {
        if (bound) AccUnBindGraph(g, &acc);
        Picture::TearDown();
    }
    void bind() {
        if (bound) AccUnBindGraph(g, &acc);
        ASSERT_EQ(AccBindGraph(g, &acc), 0);
        bound = true;
    }
    hbw::AxisRecord *axis(int k) { return &g->look.axes[k]; }
    hbw::ScaleRequest *request(int k) { return &g->dlook.requests[k]; }
};

}  // namespace

// The Norm forms leave the label's square where the Vert forms put it, less the space's left and bottom
// edges, with the same text; a point without both values has no label.
TEST_F(Steps, ScatterAndBubbleLabelsAtThePointsOffsets) {
    data({{1, 3, 2, 5, 4, kMissing}});
    preset(5, 3);  // Scatter
    scale(0, 10);
    ASSERT_EQ(draw("steps-scatter"), 0);
    bind();
    Box f = frame();
    AxisSpace s{};
    s.rcPlot[0] = f.left, s.rcPlot[1] = f.top, s.rcPlot[2] = f.right, s.rcPlot[3] = f.bottom;
    s.pValueAxis = axis(hbw::AXIS_Y1), s.pValueRequest = request(hbw::REQ_Y1);
    s.pSecondAxis = axis(hbw::AXIS_X), s.pSecondRequest = request(hbw::REQ_X);
    s.nValueLength = int16_t(f.top - f.bottom), s.nSecondLength = int16_t(f.right - f.left);
    using Proc = int16_t (*)(Access *, AxisSpace *, int16_t, int16_t, int16_t, int16_t *, char *, int16_t, int16_t);
    struct Pair {
        const char *name;
        Proc norm, vert;
        int16_t flags;
    } pairs[] = {{"scatter", SCAT_GetDTXTPosNorm, SCAT_GetDTXTPosVert, 0},
                 {"bubble", BUBBLE_GetDTXTPosNorm, BUBBLE_GetDTXTPosVert, 0},
                 {"bubble size", BUBBLE_GetDTXTPosNorm, BUBBLE_GetDTXTPosVert, 16}};
    for (const Pair &p : pairs) {
        SCOPED_TRACE(p.name);
        int16_t nb[4], vb[4];
        char nt[HBW_LABELSIZE] = "", vt[HBW_LABELSIZE] = "";
        ASSERT_EQ(p.norm(&acc, &s, 0, 1, 0, nb, nt, p.flags, 0), 1);
        ASSERT_EQ(p.vert(&acc, &s, 0, 1, 0, vb, vt, p.flags, 0), 1);
        EXPECT_STREQ(nt, vt);
        EXPECT_EQ(nb[0] + f.left, vb[0]);
        EXPECT_EQ(nb[2] + f.left, vb[2]);
        EXPECT_EQ(nb[1] + f.bottom, vb[1]);
        EXPECT_EQ(nb[3] + f.bottom, vb[3]);
        EXPECT_EQ(nb[2] - nb[0], nb[1] - nb[3]);
        // The point (2, 5): its offsets on the axes, the square centred on them.
        int16_t ox = 0, oy = 0;
        ASSERT_EQ(SCAT_GetQDRPosNorm(&acc, &s, 0, 1, &ox, &oy), 1);
        EXPECT_EQ((nb[0] + nb[2]) / 2, ox);
        EXPECT_EQ((nb[1] + nb[3]) / 2, oy);
        EXPECT_EQ(p.norm(&acc, &s, 0, 2, 0, nb, nullptr, p.flags, 0), 0);  // (4, missing)
        if (p.flags) EXPECT_EQ(std::string(nt).find(','), std::string::npos);
        else EXPECT_EQ(nt[0] == '(', std::string(p.name) == "scatter") << nt;
    }
}

// Stacked radar bands: a series' band runs from the top of the series before it to that plus its own value
// (a negative value adds nothing), both on the group's spoke.
TEST_F(Steps, StackedRadarBandBottomAndTop) {
    data({{10, 10, 10, 10}, {30, -5, 30, 30}});
    preset(5, 13);
    scale(0, 40);
    ASSERT_EQ(draw("steps-radar-stacked"), 0);
    bind();
    Box f = frame();
    Box c = PerfectCircle(e, &f);
    double cx = (c.left + c.right) / 2.0, cy = (c.top + c.bottom) / 2.0, ry = (c.top - c.bottom) / 2.0;
    AxisSpace s{};
    s.rcPlot[0] = c.left, s.rcPlot[1] = c.top, s.rcPlot[2] = c.right, s.rcPlot[3] = c.bottom;
    s.pValueAxis = axis(hbw::AXIS_Y1), s.pValueRequest = request(hbw::REQ_Y1);
    s.chartSettings[0] = 1, s.chartSettings[1] = 4;  // a radar of four groups, starting at 0 degrees
    int16_t x[2], y[2];
    AccSetCurSeries(&acc, 0);
    ASSERT_EQ(RADAR_GetQDRPosBoth(&acc, &s, 0, 1, x, y), 1);  // group 1 on the spoke at 90 degrees
    EXPECT_NEAR(x[0], cx, 2);
    EXPECT_NEAR(y[0], cy, 2);
    EXPECT_NEAR(y[1], cy + 0.25 * ry, 2);
    ASSERT_EQ(RADAR_GetQDRPosBoth(&acc, &s, 1, 2, x, y), 1);  // group 2 at 180 degrees: 10 to 40 of 40
    EXPECT_NEAR(x[0], cx - 0.25 * (c.right - c.left) / 2.0, 2);
    EXPECT_NEAR(x[1], c.left, 2);
    ASSERT_EQ(RADAR_GetQDRPosBoth(&acc, &s, 1, 1, x, y), 1);
    EXPECT_EQ(x[0], x[1]);
    EXPECT_EQ(y[0], y[1]);
    EXPECT_EQ(RADAR_GetQDRPosBoth(&acc, &s, 2, 1, x, y), 0);  // no third series
}

// The builder by angle gives one point per degree whatever the radius, the walked builder the outline of
// the ellipse; AllocSlicePoints and AllocCrustPoints take the first from 800 units of radius on.
TEST(SliceBuilders, ByAngleAndWalkedWhateverTheRadius) {
    Rect big = {-1000, 1000, 1000, -1000}, small = {-50, 50, 50, -50};
    for (const Rect *r : {&big, &small}) {
        SCOPED_TRACE(r == &big ? "big" : "small");
        Point p = {r->right, 0};
        SliceInfo s;
        ASSERT_EQ(CalcSliceInfo(&s, r, &p, &p, 100), 0);  // a full turn
        int32_t na = 0, nw = 0, nd = 0;
        Point *byAngle = AllocSlicePointsWAngle(nullptr, &s, &na);
        Point *walked = AllocSlicePointsWEllipse(nullptr, &s, &nw);
        Point *chosen = AllocSlicePoints(nullptr, &s, &nd);
        ASSERT_TRUE(byAngle && walked && chosen);
        EXPECT_EQ(na, 362);  // 361 arc points and the centre
        EXPECT_EQ(byAngle[na - 1].x, 0);
        EXPECT_EQ(byAngle[na - 1].y, 0);
        EXPECT_EQ(walked[nw - 1].x, walked[0].x);  // closed on the start, without the centre
        EXPECT_NE(walked[nw - 2].x, 0);
        EXPECT_TRUE(r == &big ? samePoints(chosen, nd, byAngle, na) : samePoints(chosen, nd, walked, nw));
        for (Point *q : {byAngle, walked, chosen}) _FreePtr(q, __FILE__, __LINE__);

        // The front crust of a slice from 200 to 340 degrees, a band 40 deep.
        Point a = {int32_t(r->right * -0.94), int32_t(r->top * -0.34)}, b = {int32_t(r->right * 0.94), int32_t(r->top * -0.34)};
        CrustInfo c;
        ASSERT_EQ(CalcCrustInfo(&c, 1, r, &a, &b, 100, 40), 0);
        byAngle = AllocCrustPointsWAngle(nullptr, &c, &na);
        walked = AllocCrustPointsWEllipse(nullptr, &c, &nw);
        chosen = AllocCrustPoints(nullptr, &c, &nd);
        ASSERT_TRUE(byAngle && walked && chosen);
        EXPECT_EQ(na, 2 * (c.endAngle - c.startAngle + 1));
        EXPECT_EQ(byAngle[na - 1].y, byAngle[0].y + 40);  // the lower edge comes back 40 lower
        EXPECT_EQ(walked[nw - 1].x, walked[0].x);
        EXPECT_EQ(walked[nw - 1].y, walked[0].y + 40);
        EXPECT_TRUE(r == &big ? samePoints(chosen, nd, byAngle, na) : samePoints(chosen, nd, walked, nw));
        for (Point *q : {byAngle, walked, chosen}) _FreePtr(q, __FILE__, __LINE__);
    }
}

// The pre-calculations one at a time over eight groups on the line y = 2x + 1 (x the group's place): the
// mean and deviation, the linear fit, a natural-log fit that finds nothing to fit in negative values; the
// value procedure reads the first value and places x only on a space.
TEST_F(Steps, PreCalculationsOneAtATime) {
    data({{3, 5, 7, 9, 11, 13, 15, 17}, {-1, -2, -3, -4, -5, -6, -7, -8}});
    preset(2, 0);
    ASSERT_EQ(draw("steps-precalc"), 0);
    bind();
    ASSERT_EQ(StopPreCalc(g), 0);
    ASSERT_EQ(PreCalcMeanLine(g, &acc, 0, 0, nullptr, 0), 0);
    ASSERT_EQ(PreCalcStandardDeviation(g, &acc, 0, 0, nullptr, 0), 0);
    ASSERT_EQ(PreCalcLinearRegress(g, &acc, 0, 0, nullptr, nullptr, 0), 0);
    ASSERT_NO_FATAL_FAILURE(expectEightOnTheLine(0));
    double mean, sd, ln[3], lin[3];
    int16_t count;
    EXPECT_LT(PreCalcLinRNaturalLog(g, &acc, 1, 1, nullptr, nullptr, 0), 0);
    ASSERT_EQ(GetPreCalcRecord(g, 1, &mean, &sd, &count, ln, lin), 0);
    EXPECT_EQ(ln[0], 0);
    EXPECT_EQ(ln[1], 0);
    // Across the series: group 0 of each, into the record asked for.
    ASSERT_EQ(PreCalcMeanLine(g, &acc, 0, 1, nullptr, 1), 0);
    ASSERT_EQ(GetPreCalcRecord(g, 1, &mean, &sd, &count, ln, lin), 0);
    EXPECT_EQ(count, 2);
    EXPECT_NEAR(mean, 1, 1e-12);

    double x = -7, y = -7;
    ASSERT_EQ(GetQDRValuePreCalc(&acc, nullptr, 0, 3, &x, &y), 1);
    EXPECT_EQ(y, 9);
    EXPECT_EQ(x, -7);  // no space: x untouched
    AxisSpace s{};
    hbw::AxisRecord X{};
    X.fStart = 0, X.fEnd = 100;
    s.pSecondAxis = &X, s.nSecondLength = 1000;
    SetOrdSpacing(g, &s.ordSpacing, 1, 8, 1000, 0);
    int16_t place = 0;
    NumWhereOrd(&s.ordSpacing, 0, 3, &place);
    ASSERT_EQ(GetQDRValuePreCalc(&acc, &s, 0, 3, &x, &y), 1);
    EXPECT_NEAR(x, place / 10.0, 1e-9);
}

// While pre-calculated, a line chart draws its mean line from the stored record: the ShowPreCalc forms
// draw it at the stored mean whatever the data now bound.
TEST_F(Steps, StoredMeanIsDrawnFromTheRecord) {
    data({{3, 5, 7, 9, 11, 13, 15, 17}});
    preset(2, 0);
    scale(0, 25);
    seriesWord(109, 0, 1);
    ASSERT_EQ(PreCalcCurves(g, 0, 0), 0);
    data({{20, 20}});
    ASSERT_EQ(draw("steps-precalc-mean"), 0);
    Box f = frame();
    const NodeInfo *m = node(269, 0, -3);
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR((m->r.top + m->r.bottom) / 2.0, f.bottom + 10 * (f.top - f.bottom) / 25.0, 40);
    EXPECT_EQ(ShowPreCalcMeanLine(nullptr, e, nullptr, 0, 0, nullptr, nullptr, 1), HBW_NOOBJECT);
    StopPreCalc(g);
}

// The legend's items as the legend shows them: by series with their riser colours and labels; every
// second series with a spacing of 3.
TEST_F(Steps, LegendItemsOfTheBoundData) {
    data({{3, 5}, {4, 6}, {2, 7}, {5, 1}});
    preset(2, 0);
    ASSERT_EQ(draw("steps-legend"), 0);
    bind();
    int16_t bySeries = hbw::colorBySeries(g);
    LegendClass lc;
    ASSERT_EQ(InitLegendClass(g, &acc, &lc, 1), 0);
    int16_t expected = bySeries ? 4 : 2;
    ASSERT_EQ(lc.count, expected);
    ASSERT_NE(lc.items, nullptr);
    EXPECT_STREQ(lc.labels[0], bySeries ? "Series 1" : "Q1");
    EXPECT_EQ(lc.items[1].area, GetGraphRiserColor(g, 1));
    EXPECT_EQ(lc.font, GetGraphFontInst(g, 5));
    EXPECT_GT(lc.markerHeight, 0);
    FreeLegendClass(g, &lc);
    EXPECT_EQ(lc.items, nullptr);
    EXPECT_EQ(lc.count, 0);
    FreeLegendClass(g, &lc);  // twice is harmless
    if (bySeries) {
        ASSERT_EQ(InitLegendClass(g, &acc, &lc, 3), 0);
        EXPECT_EQ(lc.count, 2);
        EXPECT_STREQ(lc.labels[1], "Series 3");
        FreeLegendClass(g, &lc);
    }
}
