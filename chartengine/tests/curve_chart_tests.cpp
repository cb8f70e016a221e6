// Series lines, trend lines and user lines drawn over two-dimensional charts through DrawTheGraph:
// each kind leaves its hit-test node where its data put it, the regression line runs through data that
// lie on a line, degenerate series draw nothing without stopping the other overlays; and the trend
// fits of every kind recover the coefficients of data made from their own model.
#include "chart_fixture.h"

#include <memory>

using namespace charttest;

namespace {
struct Curves : Picture {
    void SetUp() override {
        Picture::SetUp();
        int16_t gap = 30, fixed = 0;
        SetBarAttr(g, -3, -3, 9999, 10, &gap);
        SetBarAttr(g, -3, -3, 9999, 1, &fixed);
    }
    void trendColour(int16_t s, int r, int gg, int b, int16_t width) {
        SeriesLook *l = GetGraphSeriesLook(g, s);
        ASSERT_NE(l, nullptr);
        l->firstLineColor[0] = uint8_t(r), l->firstLineColor[1] = uint8_t(gg), l->firstLineColor[2] = uint8_t(b);
        l->firstLineWidth = width;
    }
    double unitY(double lo, double hi) const {
        Box f = frame();
        return (f.top - f.bottom) / (hi - lo);
    }
};
}  // namespace

// Bars on a line: the regression line crosses the gaps between the bars exactly at the values in
// between; the mean line lies at the mean, the deviation lines one sample deviation either side; the
// equation label stands at the frame's top left; the series line joins the bar tops.
TEST_F(Curves, TrendLinesFollowTheData) {
    data({{10, 20, 30, 40}});
    preset(2, 0);
    scale(0, 50);
    for (int16_t code : {100, 103, 109, 111, 98}) seriesWord(code, 0, 1);
    trendColour(0, 0, 170, 0, 150);
    ASSERT_EQ(draw("trend-linear-mean-deviation"), 0);
    Box f = frame();
    double u = unitY(0, 50);
    const NodeInfo *b1 = node(286, 0, 1), *b2 = node(286, 0, 2);
    ASSERT_TRUE(b1 && b2);
    int midX = ((b1->r.left + b1->r.right) / 2 + (b2->r.left + b2->r.right) / 2) / 2;
    EXPECT_GT(colourNear(midX, int(f.bottom + 25 * u), gdi::RGB(0, 170, 0)), 0);
    EXPECT_EQ(colourNear(midX, int(f.bottom + 35 * u), gdi::RGB(0, 170, 0), 6), 0);

    const NodeInfo *reg = node(264, 0, -3), *mean = node(269, 0, -3), *label = node(268, 0, -3);
    ASSERT_TRUE(reg && mean && label);
    EXPECT_TRUE(near(reg->r.left, f.left, 60) && near(reg->r.right, f.right, 60)) << reg->r.left << " " << reg->r.right;
    EXPECT_TRUE(near((mean->r.top + mean->r.bottom) / 2.0, f.bottom + 25 * u, 40)) << mean->r.top;
    EXPECT_TRUE(near(label->r.left, f.left, 150)) << label->r.left;
    EXPECT_TRUE(near(label->r.top, f.top, 150)) << label->r.top;
    std::vector<NodeInfo> dev = nodes(288);
    ASSERT_EQ(dev.size(), 2u);
    std::sort(dev.begin(), dev.end(), [](const NodeInfo &a, const NodeInfo &b) { return a.r.top > b.r.top; });
    double s = std::sqrt(500.0 / 3.0);
    EXPECT_TRUE(near((dev[0].r.top + dev[0].r.bottom) / 2.0, f.bottom + (25 + s) * u, 40)) << dev[0].r.top;
    EXPECT_TRUE(near((dev[1].r.top + dev[1].r.bottom) / 2.0, f.bottom + (25 - s) * u, 40)) << dev[1].r.top;
    const NodeInfo *line = node(282, 0, -3);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(near(line->r.top, f.bottom + 40 * u, 40) && near(line->r.bottom, f.bottom + 10 * u, 40));
}

// Every fitted curve and series-line kind over a line chart, each with its equation where it has one.
TEST_F(Curves, EveryTrendKindDraws) {
    struct Kind {
        const char *name;
        int16_t code, value, id;
    } kinds[] = {{"linear", 100, 1, 264},        {"natural-log", 106, 1, 266},   {"polynomial", 107, 1, 267},
                 {"exponential", 102, 1, 263},   {"power", 105, 1, 265},         {"quadratic", 250, 1, 264},
                 {"mod-hyperbolic", 250, 2, 264}, {"rational", 250, 4, 264},     {"log-quadratic", 250, 8, 264},
                 {"hyperbolic", 250, 16, 264},   {"mod-exponential", 250, 32, 264}, {"spline", 99, 1, 266},
                 {"moving-average", 110, 1, 270}};
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.name);
        data({{3, 5, 9, 17, 33}});
        preset(3, 0);
        scale(0, 40);
        int16_t period = 2;
        SetBarAttr(g, -3, -3, 9999, 14, &period);
        seriesWord(k.code, 0, k.value);
        seriesWord(108, 0, 2);
        seriesWord(103, 0, 1);
        seriesWord(101, 0, 1);
        ASSERT_EQ(draw(std::string("trend-") + k.name), 0);
        const NodeInfo *n = node(k.id, 0, -3);
        ASSERT_NE(n, nullptr);
        Box f = frame();
        EXPECT_GE(n->r.left, f.left - 60);
        EXPECT_LE(n->r.right, f.right + 60);
        EXPECT_GT(n->r.right - n->r.left, (f.right - f.left) / 3);
        bool fitted = k.code != 99 && k.code != 110;
        EXPECT_EQ(node(268, 0, -3) != nullptr, fitted);
        seriesWord(k.code, 0, 0);
    }
}

// Series that cannot carry a fit: a quadratic through two points and an exponential through a negative
// value draw nothing and report nothing, and the overlays after them still draw; a polynomial asking
// for more degrees than the points allow is drawn at the highest degree they allow and keeps its setting.
TEST_F(Curves, DegenerateSeriesDrawNothingAndStopNothing) {
    data({{5, kMissing, 8, kMissing}, {4, -2, 6, 9}, {1, 3, 2, kMissing}});
    preset(3, 0);
    scale(-5, 20);
    seriesWord(250, 0, 1);
    seriesWord(102, 1, 1);
    seriesWord(109, 1, 1);
    seriesWord(107, 2, 1);
    seriesWord(108, 2, 5);
    ASSERT_EQ(draw("trend-degenerate"), 0);
    EXPECT_EQ(node(264, 0, -3), nullptr);
    EXPECT_EQ(node(263, 1, -3), nullptr);
    EXPECT_NE(node(269, 1, -3), nullptr);
    EXPECT_NE(node(267, 2, -3), nullptr);
    int16_t degree = 0;
    ASSERT_EQ(GetBarAttr(g, 2, -3, 9999, 108, &degree), 1);
    EXPECT_EQ(degree, 5);
}

// Lines behind the points of a scatter chart: a step line bridges a missing point, a broken step line
// and a broken connected line split there; steps rise first when asked.
TEST_F(Curves, StepAndBrokenLinesOnAScatterChart) {
    DataInfo d{};
    d.cellMode = 1;
    d.seriesCount = 2;
    d.groupCount = 10;
    SetGraphDataInfo(g, &d);
    const double xy[2][10] = {{1, 2, 2, 4, 3, kMissing, 4, 8, 5, 6}, {1, 7, 2, 5, 3, kMissing, 4, 1, 5, 2}};
    for (int16_t s = 0; s < 2; ++s)
        for (int16_t c = 0; c < 10; ++c)
            if (xy[s][c] != kMissing) SetGraphRowColData(g, s, c, xy[s][c]);
            else SetGraphRowColString(g, s, c, "");
    colours(2);
    preset(5, 3);
    scale(0, 10);
    scale(0, 6, 92);
    seriesWord(70, 0, 1);
    seriesWord(69, 0, 1);
    seriesWord(71, 1, 1);
    seriesWord(72, 1, 1);
    ASSERT_EQ(draw("series-lines-steps"), 0);
    Box f = frame();
    double ux = (f.right - f.left) / 6.0, uy = (f.top - f.bottom) / 10.0;
    std::vector<NodeInfo> step = nodes(284), broken = nodes(285), joined = nodes(283);
    std::sort(broken.begin(), broken.end(), [](const NodeInfo &a, const NodeInfo &b) { return a.r.left < b.r.left; });
    ASSERT_EQ(step.size(), 1u);
    // Node boxes stand a little outside the line they hold.
    EXPECT_TRUE(near(step[0].r.left, f.left + 1 * ux, 80) && near(step[0].r.right, f.left + 5 * ux, 80));
    EXPECT_TRUE(near(step[0].r.top, f.bottom + 8 * uy, 80) && near(step[0].r.bottom, f.bottom + 2 * uy, 80));
    ASSERT_EQ(broken.size(), 2u);
    EXPECT_TRUE(near(broken[0].r.right, f.left + 2 * ux, 80) && near(broken[1].r.left, f.left + 4 * ux, 80));
    ASSERT_EQ(joined.size(), 2u);
    // Rising first: the first broken run's corner stands at x 1, so its left edge spans y 5..7.
    EXPECT_TRUE(near(broken[0].r.top, f.bottom + 7 * uy, 80) && near(broken[0].r.bottom, f.bottom + 5 * uy, 80));
    EXPECT_TRUE(near(broken[0].r.left, f.left + 1 * ux, 80));
}

// User lines: shown ones at their values, one beyond the axis left out without stopping the next.
TEST_F(Curves, UserLinesStandAtTheirValues) {
    data({{10, 20, 30, 40}});
    preset(2, 0);
    scale(0, 50);
    const double values[3] = {25, 80, 10};
    for (int16_t k = 0; k < 3; ++k) {
        int16_t show = 1, axis = 0;
        ASSERT_EQ(SetBarAttr(g, -3, -3, int16_t(398 + k), 247, &show), 1);
        SetBarAttr(g, -3, -3, int16_t(398 + k), 248, const_cast<double *>(&values[k]));
        SetBarAttr(g, -3, -3, int16_t(398 + k), 249, &axis);
    }
    ASSERT_EQ(draw("user-lines"), 0);
    Box f = frame();
    double u = unitY(0, 50);
    const NodeInfo *a = node(398, -3, -3), *c = node(400, -3, -3);
    ASSERT_TRUE(a && c);
    EXPECT_EQ(node(399, -3, -3), nullptr);
    EXPECT_TRUE(near((a->r.top + a->r.bottom) / 2.0, f.bottom + 25 * u, 40));
    EXPECT_TRUE(near((c->r.top + c->r.bottom) / 2.0, f.bottom + 10 * u, 40));
    EXPECT_TRUE(near(a->r.left, f.left, 40) && near(a->r.right, f.right, 40));
}

// Each fit recovers the coefficients of data made from its own model (worked by hand: the models are
// exact, so least squares gives them back), with r = 1 where the model is exact; what cannot be fitted
// answers -20 or -21.
TEST(TrendFits, RecoverTheirModels) {
    struct Case {
        const char *name;
        int16_t kind, degree;
        std::vector<double> x, y, want;
    };
    std::vector<Case> cases = {
        {"linear", FIT_LINEAR, 0, {1, 2, 3, 4}, {5, 7, 9, 11}, {2, 3}},
        {"natural log", FIT_NATLOG, 0, {1, std::exp(1.0), std::exp(2.0)}, {1, 4, 7}, {3, 1}},
        {"polynomial", FIT_POLYNOMIAL, 2, {0, 1, 2, 3}, {1, 2, 5, 10}, {1, 0, 1}},
        // y = 2 e^(0.5 x): ln y = ln 2 + 0.5 x.
        {"exponential", FIT_EXPONENTIAL, 0, {0, 1, 2}, {2, 2 * std::exp(0.5), 2 * std::exp(1.0)}, {std::log(2.0), 0.5}},
        // y = 3 x^2.
        {"power", FIT_POWER, 0, {1, 2, 3}, {3, 12, 27}, {std::log(3.0), 2}},
        {"quadratic", FIT_QUADRATIC, 0, {-1, 0, 1, 2}, {4, 1, 0, 1}, {1, -2, 1}},
        // y = 1 / (1 + 2x).
        {"modified hyperbolic", FIT_MODHYPERBOLIC, 0, {0, 1, 2}, {1, 1.0 / 3, 0.2}, {1, 2}},
        // y = 1 / (2/x + 1).
        {"rational", FIT_RATIONAL, 0, {1, 2, 4}, {1.0 / 3, 0.5, 2.0 / 3}, {2, 1}},
        // y = e^(x^2 - x + 1).
        {"log-quadratic", FIT_LOGQUADRATIC, 0, {0, 1, 2, 3}, {std::exp(1.0), std::exp(1.0), std::exp(3.0), std::exp(7.0)}, {1, -1, 1}},
        // y = 4 + 6/x.
        {"hyperbolic", FIT_HYPERBOLIC, 0, {1, 2, 3}, {10, 7, 6}, {4, 6}},
        // y = e^(1 + 2/x).
        {"modified exponential", FIT_MODEXPONENTIAL, 0, {1, 2, 4}, {std::exp(3.0), std::exp(2.0), std::exp(1.5)}, {1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        double a[8] = {}, r = 0;
        int16_t n = 0;
        ASSERT_EQ(FitSeriesValues(c.kind, c.x.data(), c.y.data(), int16_t(c.x.size()), c.degree, a, &n, &r), 0);
        ASSERT_EQ(n, int16_t(c.want.size()));
        for (size_t j = 0; j < c.want.size(); ++j) EXPECT_NEAR(a[j], c.want[j], 1e-9) << j;
        EXPECT_LE(std::fabs(r), 1.0 + 1e-12);
    }
    double a[4], r;
    int16_t n;
    const double x[] = {1, 2, 3}, neg[] = {1, -2, 3}, one[] = {5};
    EXPECT_EQ(FitSeriesValues(FIT_EXPONENTIAL, x, neg, 3, 0, a, &n, &r), -20);
    EXPECT_EQ(FitSeriesValues(FIT_LOGQUADRATIC, x, neg, 3, 0, a, &n, &r), -20);
    EXPECT_EQ(FitSeriesValues(FIT_LINEAR, x, one, 1, 0, a, &n, &r), -21);
    EXPECT_EQ(FitSeriesValues(FIT_QUADRATIC, x, x, 2, 0, a, &n, &r), -21);
    // Exact data: r is 1 for the linear and exponential fits.
    const double y[] = {5, 7, 9};
    ASSERT_EQ(FitSeriesValues(FIT_LINEAR, x, y, 3, 0, a, &n, &r), 0);
    EXPECT_NEAR(r, 1.0, 1e-12);
    const double ey[] = {std::exp(1.0), std::exp(2.0), std::exp(3.0)};
    ASSERT_EQ(FitSeriesValues(FIT_EXPONENTIAL, x, ey, 3, 0, a, &n, &r), 0);
    EXPECT_NEAR(r, 1.0, 1e-12);
}

// A polynomial fit writes no more than the degree + 1 values the host's array holds, each array made of
// exactly that many doubles on the heap (the checked build stops on a write past it): a degree below 1 is
// refused before anything is written, a degree past 20 or past what the points allow writes fewer.
TEST(TrendFits, APolynomialWritesWithinTheArrayItsDegreeNames) {
    std::vector<double> x, y;
    for (int i = 0; i < 40; ++i) x.push_back(i * 0.25), y.push_back(1 + 2 * x.back() - x.back() * x.back());
    struct Case {
        int16_t degree, points, status, count;
    } cases[] = {{-32768, 40, HBW_BADARG, 0}, {-1, 40, HBW_BADARG, 0}, {0, 40, HBW_BADARG, 0}, {1, 40, 0, 2},
                 {2, 40, 0, 3},        {2, 2, 0, 2},         {20, 40, 0, 21},      {25, 40, 0, 21}, {5, 3, 0, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.degree);
        size_t room = size_t(std::max(0, c.degree + 1));
        std::unique_ptr<double[]> a(new double[room]);
        for (size_t i = 0; i < room; ++i) a[i] = -7;
        int16_t count = -1;
        double r = -7;
        EXPECT_EQ(FitSeriesValues(FIT_POLYNOMIAL, x.data(), y.data(), c.points, c.degree, a.get(), &count, &r), c.status);
        if (c.status) {
            EXPECT_EQ(count, -1);
            for (size_t i = 0; i < room; ++i) EXPECT_EQ(a[i], -7) << "nothing written";
            continue;
        }
        EXPECT_EQ(count, c.count);
        if (c.degree == 2 && c.points == 40) {
            EXPECT_NEAR(a[2], -1.0, 1e-9) << "the quadratic's own coefficient";
        }
    }
}

// Pre-calculated trend lines of a scrolling chart: worked out over eight groups on a line (y = 2x + 1,
// x the group's place 1..8), then drawn over a window of the last four groups scrolled by four: the
// regression still runs through the window's bars, the mean stays the mean of all eight, the axis
// makes room for the whole line; stopping the pre-calculation brings back the window's own mean.
TEST_F(Curves, PreCalculatedTrendLinesFollowTheScroll) {
    data({{3, 5, 7, 9, 11, 13, 15, 17}});
    preset(2, 0);
    seriesWord(100, 0, 1);
    seriesWord(109, 0, 1);
    seriesWord(111, 0, 1);
    trendColour(0, 0, 170, 0, 150);
    ASSERT_EQ(PreCalcCurves(g, 0, 0), 0);
    ASSERT_NO_FATAL_FAILURE(expectEightOnTheLine(0));
    double mean, sd, ln[3], lin[3];
    int16_t count;
    EXPECT_EQ(GetPreCalcRecord(g, 5, &mean, &sd, &count, ln, lin), 17);

    data({{11, 13, 15, 17}});
    ASSERT_EQ(SetScrollPosition(g, 4), 0);
    scale(0, 25);
    ASSERT_EQ(draw("trend-precalc-scrolled"), 0);
    Box f = frame();
    double u = unitY(0, 25);
    const NodeInfo *b1 = node(286, 0, 1), *b2 = node(286, 0, 2), *m = node(269, 0, -3);
    ASSERT_TRUE(b1 && b2 && m);
    int midX = ((b1->r.left + b1->r.right) / 2 + (b2->r.left + b2->r.right) / 2) / 2;
    EXPECT_GT(colourNear(midX, int(f.bottom + 14 * u), gdi::RGB(0, 170, 0)), 0);
    EXPECT_TRUE(near((m->r.top + m->r.bottom) / 2.0, f.bottom + 10 * u, 40)) << m->r.top;

    ASSERT_EQ(StopPreCalc(g), 0);
    ASSERT_EQ(draw("trend-precalc-stopped"), 0);
    m = node(269, 0, -3);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(near((m->r.top + m->r.bottom) / 2.0, f.bottom + 14 * u, 40)) << m->r.top;
}

namespace {
Point2D g_table[5];
int16_t tablePos(Access *, AxisSpace *, int16_t, int16_t group, int16_t *x, int16_t *y) {
    if (group < 0 || group >= 5 || g_table[group].x == INT16_MIN) return 0;
    *x = g_table[group].x, *y = g_table[group].y;
    return 1;
}
}  // namespace

// The smoothed curve through five points: one run from the first point to the last that passes through
// every point; a point above the frame splits the curve where it leaves the frame; the segments beside a
// missing point are left out and the curve goes on after it. Out-of-range segment counts are taken as 16.
TEST_F(Curves, SmoothedCurveThroughThePoints) {
    data({{1, 2, 3, 4, 5}});
    preset(3, 0);
    scale(0, 10);
    ASSERT_EQ(draw("curve-smoothed"), 0);
    Box f = frame();
    const int16_t ys[5] = {-8000, 4000, -2000, 9000, 0};
    for (int k = 0; k < 5; ++k) g_table[k] = {int16_t(f.left + (2 * k + 1) * (f.right - f.left) / 10), ys[k]};
    Access a{};
    ASSERT_EQ(AccBindGraph(g, &a), 0);
    AccSetCurSeries(&a, 0);
    AxisSpace space{};
    DESetDetList(e, GetGraphDetListSlot(g, 1));
    auto run = [&](int16_t perSegment, const char *name) {
        EXPECT_EQ(DrawBegin(e), 0);
        EXPECT_EQ(Curve(g, e, &a, 0, 0, tablePos, &space, 1, perSegment, 0), 0);
        EXPECT_EQ(DrawEnd(e), 0);
        EXPECT_TRUE(gdi::SaveBitmapPng(bmp, (fs::path(CHARTENGINE_TEST_OUT) / "gallery" / name).c_str()));
    };
    run(17, "curve-smoothed.png");
    std::vector<NodeInfo> runs = nodes(257);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(near(runs[0].r.left, g_table[0].x, 80) && near(runs[0].r.right, g_table[4].x, 80));
    EXPECT_GE(runs[0].r.top, 9000 - 80);
    EXPECT_LE(runs[0].r.bottom, -8000 + 80);

    g_table[3].y = int16_t(f.top + 3000);
    ASSERT_EQ(draw("curve-smoothed-clipped"), 0);
    DESetDetList(e, GetGraphDetListSlot(g, 1));
    run(1, "curve-smoothed-clipped.png");
    EXPECT_EQ(nodes(257).size(), 2u);

    g_table[3].y = 9000;
    g_table[2].x = INT16_MIN;
    ASSERT_EQ(draw("curve-smoothed-gap"), 0);
    DESetDetList(e, GetGraphDetListSlot(g, 1));
    run(8, "curve-smoothed-gap.png");
    runs = nodes(257);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(near(runs[0].r.left, g_table[0].x, 80) && near(runs[0].r.right, g_table[4].x, 80));
    AccUnBindGraph(g, &a);
}

// The fit functions over a series (x = 1, 2, 3, ... as on a radar's spokes) keep their coefficients and r
// as the Graph's last fit result, against fits worked by hand; a fit that cannot be made leaves none.
TEST_F(Curves, FitFunctionsKeepTheLastResult) {
    using Calc = int16_t (*)(Graph *, DrawEnvironment *, Access *, int16_t, int16_t, QDRValueProc, AxisSpace *, int16_t);
    const double rInv = -0.9607689228;  // Pearson's r of x = 1, 2, 3 against 1/x
    struct Case {
        const char *name;
        Calc calc;
        std::vector<double> y, expected;  // coefficients, then r
    };
    const Case cases[] = {
        {"linear", CalcLinRLine, {3, 5, 7, 9}, {2, 1, 1}},
        {"quadratic", CalcQuadraticLine, {2, 5, 10, 17}, {1, 0, 1, 0.9843740387}},
        {"hyperbolic", CalcHyperbolic, {8, 5, 4}, {2, 6, rInv}},
        {"modified hyperbolic", CalcModifiedHyperbolic, {1 / 2.0, 1 / 3.0, 1 / 4.0}, {1, 1, 1}},
        {"rational", CalcRational, {1 / 3.0, 1 / 2.0, 3 / 5.0}, {2, 1, rInv}},
        {"log-quadratic", CalcLogQuadraticLine, {std::exp(1.0), std::exp(2.0), std::exp(3.0)}, {0, 1, 0, 1}},
        {"modified exponential", CalcModifiedExponential, {std::exp(3.0), std::exp(2.0), std::exp(5 / 3.0)}, {1, 2, rInv}},
    };
    double v[8];
    int16_t n = -1;
    EXPECT_EQ(GetLastFitResult(g, v, 8, &n), HBW_NODATA);
    EXPECT_EQ(n, 0);
    for (const Case &c : cases) {
        data({c.y});
        seriesWord(101, 0, 1);
        Access acc{};
        ASSERT_EQ(AccBindGraph(g, &acc), 0);
        AccSetCurSeries(&acc, 0);
        EXPECT_EQ(c.calc(g, e, &acc, 0, 0, RADAR_GetQDRValue, nullptr, 1), 0) << c.name;
        AccUnBindGraph(g, &acc);
        ASSERT_EQ(GetLastFitResult(g, v, 8, &n), 0) << c.name;
        ASSERT_EQ(n, int16_t(c.expected.size())) << c.name;
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_NEAR(v[i], c.expected[i], 1e-8) << c.name << " " << i;
    }
    // Room for fewer values than the result: only those are written, the count is the whole.
    double two[2] = {0, 0};
    ASSERT_EQ(GetLastFitResult(g, two, 2, &n), 0);
    EXPECT_EQ(n, 3);
    EXPECT_NEAR(two[1], 2, 1e-8);
    // A value without a logarithm: no fit, and the earlier result is gone rather than left to be misread.
    data({{1, -2, 3}});
    Access acc{};
    ASSERT_EQ(AccBindGraph(g, &acc), 0);
    AccSetCurSeries(&acc, 0);
    EXPECT_EQ(CalcLogQuadraticLine(g, e, &acc, 0, 0, RADAR_GetQDRValue, nullptr, 1), -20);
    EXPECT_EQ(GetLastFitResult(g, v, 8, &n), HBW_NODATA);
    AccUnBindGraph(g, &acc);
    // The drawn linear regression leaves its fit too.
    data({{3, 5, 7, 9}});
    seriesWord(100, 0, 1);
    preset(5, 12);
    ASSERT_EQ(draw("trend-radar-last-fit"), 0);
    ASSERT_EQ(GetLastFitResult(g, v, 8, &n), 0);
    EXPECT_NEAR(v[0], 2, 1e-8);
    EXPECT_NEAR(v[1], 1, 1e-8);
}

// Scatter points with the series/groups swap set, so that each series holds one point: the
// pre-calculation runs across the series over their first point, into the first series' record.
TEST_F(Curves, PreCalculationAcrossSeries) {
    data({{1, 3, 2, 5, 3, 7, 4, 9}});
    preset(5, 3);
    ASSERT_EQ(GetGraphTypeIndex(g), 42);
    seriesWord(100, 0, 1);
    seriesWord(109, 0, 1);
    int16_t swap = 1;
    ASSERT_EQ(SetBarAttr(g, -3, -3, 9999, 9, &swap), 1);
    ASSERT_EQ(PreCalcCurves(g, 0, 0), 0);
    double mean, sd, ln[3], lin[3];
    int16_t count;
    ASSERT_EQ(GetPreCalcRecord(g, 0, &mean, &sd, &count, ln, lin), 0);
    EXPECT_EQ(count, 4);
    EXPECT_NEAR(mean, 6, 1e-12);
    EXPECT_NEAR(lin[0], 2, 1e-9);
    EXPECT_NEAR(lin[1], 1, 1e-9);
}
