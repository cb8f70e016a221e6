// Radar and polar charts drawn through DrawTheGraph: points stand on their spokes at their values'
// share of the radius (the maximum on the rim), category labels sit outside the rim on their side,
// areas and stacked bands fill between their edges, polar points stand at their angle and radius and
// a point without an angle is left out.
#include "chart_fixture.h"
#include "crafted_files.h"
#include "graph_compare.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace charttest;

namespace {
constexpr double kPi = 3.14159265358979323846;

int16_t everyOtherPoint(Access *, AxisSpace *, int16_t, int16_t group, int16_t *x, int16_t *y) {
    *x = int16_t(group * 1000), *y = 0;
    return group % 2 == 0;
}

struct Circular : Picture {
    double cx = 0, cy = 0, rx = 0, ry = 0;
    // Centre and radii: the frame made round on the device, as the graph layer hands it to the chart.
    void circle() {
        Box f = frame();
        Box c = PerfectCircle(e, &f);
        cx = (c.left + c.right) / 2.0, cy = (c.top + c.bottom) / 2.0;
        rx = (c.right - c.left) / 2.0, ry = (c.top - c.bottom) / 2.0;
    }
    Point2D at(double degrees, double share) const {
        double t = degrees * kPi / 180;
        return {int16_t(cx + share * rx * std::cos(t)), int16_t(cy + share * ry * std::sin(t))};
    }
    void expectMarker(int16_t series, int16_t group, Point2D p) {
        const NodeInfo *m = node(259, series, group);
        ASSERT_NE(m, nullptr) << series << "," << group;
        EXPECT_TRUE(near((m->r.left + m->r.right) / 2.0, p.x, 90)) << series << "," << group << ": " << m->r.left << " vs " << p.x;
        EXPECT_TRUE(near((m->r.top + m->r.bottom) / 2.0, p.y, 90)) << series << "," << group << ": " << m->r.top << " vs " << p.y;
    }
    static gdi::COLORREF rgb(int s) { return gdi::RGB(kRgb[s][0], kRgb[s][1], kRgb[s][2]); }
};
}  // namespace

// Four groups on spokes at 0, 90, 180 and 270 degrees: values of 40 (the axis maximum) reach the rim,
// 0 stays at the centre, 20 lies half-way; labels start right of the rim at 0 degrees, are centred at
// 90 and end left of it at 180.
TEST_F(Circular, RadarPointsStandOnTheirSpokes) {
    data({{40, 20, 0, 10}, {10, 30, 20, 40}});
    preset(5, 12);
    ASSERT_EQ(GetGraphTypeIndex(g), 41);
    scale(0, 40);
    ASSERT_EQ(draw("radar-lines"), 0);
    ASSERT_EQ(nodes(301).size(), 4u);
    circle();
    EXPECT_NEAR(rx, ry * GetDeviceAspect(e), rx * 0.05);  // round on the device
    const double values[2][4] = {{40, 20, 0, 10}, {10, 30, 20, 40}};
    for (int16_t s = 0; s < 2; ++s)
        for (int16_t gr = 0; gr < 4; ++gr) expectMarker(s, gr, at(gr * 90.0, values[s][gr] / 40.0));
    EXPECT_EQ(pixel(at(90, 0.5).x, at(90, 0.5).y), rgb(0));
    EXPECT_EQ(nodes(258).size(), 2u);
    // The markers alone, drawn by a host over the chart: one per point with a position.
    Access acc{};
    ASSERT_EQ(AccBindGraph(g, &acc), 0);
    AccSetCurSeries(&acc, 1);
    AxisSpace space{};
    size_t before = nodes(259).size();
    DESetDetList(e, GetGraphDetListSlot(g, 1));
    ASSERT_EQ(DrawBegin(e), 0);
    ASSERT_EQ(DoDataMarker(g, e, &acc, 1, 1, everyOtherPoint, &space, 1, 1), 0);
    ASSERT_EQ(DrawEnd(e), 0);
    EXPECT_EQ(nodes(259).size(), before + 2);
    AccUnBindGraph(g, &acc);
    const NodeInfo *l0 = node(302, -3, 0), *l1 = node(302, -3, 1), *l2 = node(302, -3, 2);
    ASSERT_TRUE(l0 && l1 && l2);
    EXPECT_GE(l0->r.left, cx + rx);
    EXPECT_TRUE(near((l1->r.left + l1->r.right) / 2.0, cx, 150)) << l1->r.left;
    EXPECT_GE(l1->r.bottom, cy + ry - 100);
    EXPECT_LE(l2->r.right, cx - rx + 100);
    // Grid circles at the scale's steps, none beyond the rim.
    std::vector<NodeInfo> rings = nodes(297);
    ASSERT_GE(rings.size(), 2u);
    for (const NodeInfo &r : rings) EXPECT_LE(r.r.right - r.r.left, 2 * rx + 120);
}

// The spokes are the category axis's grid: none when it shows none, whatever the categories' labels do.
TEST_F(Circular, RadarSpokesFollowTheCategoryGrid) {
    data({{40, 20, 0, 10}});
    preset(5, 12);
    scale(0, 40);
    int16_t ord[5] = {};
    ASSERT_EQ(GetBarAttr(g, -3, -3, 9999, 37, ord), 1);
    for (int16_t style : {int16_t(0), int16_t(1), int16_t(2)}) {
        ord[0] = style;
        ASSERT_EQ(SetBarAttr(g, -3, -3, 9999, 37, ord), 1);
        ASSERT_EQ(draw("radar-spokes"), 0);
        EXPECT_EQ(nodes(301).size(), style ? 4u : 0u) << style;
        EXPECT_EQ(nodes(302).size(), 4u) << style;  // the category labels stay
    }
}

// A start angle of any 16-bit number of degrees turns the chart by that angle modulo a whole turn.
TEST_F(Circular, StartAnglesOfManyTurnsTurnTheChartByWhatIsLeftOfAWholeTurn) {
    data({{40, 20, 0, 10}});
    preset(5, 12);
    scale(0, 40);
    for (int16_t degrees : {int16_t(32767), int16_t(-32768), int16_t(720)}) {
        g->plain2D[252] = degrees;
        ASSERT_EQ(draw("radar-turned"), 0) << degrees;
        circle();
        // The point of 40 at group 0 stands on the rim at the start angle.
        const double turn = std::fmod(std::trunc(degrees * 1024.0 / 360.0), 1024.0) * 360.0 / 1024.0;
        expectMarker(0, 0, at(turn, 1.0));
    }
}

// Filled areas, one polygon per series painted largest first; stacked bands, one quadrilateral per pair of
// neighbouring groups and the closing one, the second series' band lying outside the first.
TEST_F(Circular, RadarAreasAndStackedBands) {
    data({{10, 10, 10, 10}, {30, 30, 30, 30}});
    preset(5, 20);
    scale(0, 40);
    ASSERT_EQ(draw("radar-areas"), 0);
    circle();
    EXPECT_EQ(nodes(256).size(), 2u);
    // The larger series 1 goes first, so the smaller series 0 stays in sight over it. Away from the
    // spokes the edges are chords: at 20 degrees they lie at 0.78 of the value's radius.
    Point2D p = at(45, 0.2), q = at(20, 0.4), small = at(20, 0.1);
    EXPECT_EQ(pixel(p.x, p.y), rgb(1));
    EXPECT_EQ(pixel(q.x, q.y), rgb(1));
    EXPECT_EQ(pixel(small.x, small.y), rgb(0));
    Point2D out = at(20, 0.9);
    EXPECT_EQ(pixel(out.x, out.y), gdi::RGB(255, 255, 255));

    preset(5, 13);
    scale(0, 40);
    ASSERT_EQ(draw("radar-stacked"), 0);
    circle();
    EXPECT_EQ(nodes(256).size(), 8u);
    Point2D inner = at(20, 0.1), outer = at(20, 0.5), beyond = at(20, 0.9);
    EXPECT_EQ(pixel(inner.x, inner.y), rgb(0));
    EXPECT_EQ(pixel(outer.x, outer.y), rgb(1));
    EXPECT_EQ(pixel(beyond.x, beyond.y), gdi::RGB(255, 255, 255));
    // The series line of a stacked series runs along the tops of its bands: the second series' tops lie
    // on the rim (10 + 30 of 40).
    DryRunTheGraph(e, g, 1, 0, 0);
    int16_t on = 1;
    ASSERT_EQ(SetBarAttr(g, 1, -3, 9999, 98, &on), 1);
    ASSERT_EQ(draw("radar-stacked-series-line"), 0);
    const NodeInfo *line = node(282, 1, -3);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(near(line->r.right - line->r.left, 2 * rx, 200)) << line->r.right - line->r.left;
}

// Polar points at (angle, radius) on a 0..360 angle axis and a 0..10 radius axis; a point whose angle
// is missing has no marker and no data label.
TEST_F(Circular, PolarPointsStandAtTheirAngleAndRadius) {
    DataInfo d{};
    d.cellMode = 1;
    d.seriesCount = 2;
    d.groupCount = 8;
    SetGraphDataInfo(g, &d);
    const double pairs[2][8] = {{0, 5, 90, 10, 180, 2.5, 270, 5}, {45, 8, kMissing, 6, 225, 4, 315, 9}};
    for (int16_t s = 0; s < 2; ++s) {
        SetGraphSeriesLabel(g, s, ("Series " + std::to_string(s + 1)).c_str());
        for (int16_t c = 0; c < 8; ++c)
            if (pairs[s][c] != kMissing) SetGraphRowColData(g, s, c, pairs[s][c]);
            else SetGraphRowColString(g, s, c, "");
    }
    colours(2);
    preset(5, 2);
    ASSERT_EQ(GetGraphTypeIndex(g), 40);
    scale(0, 10);
    scale(0, 360, 92);
    int16_t labels = 1;
    SetBarAttr(g, -3, -3, 9999, 113, &labels);
    ASSERT_EQ(draw("polar"), 0);
    circle();
    for (int16_t gr = 0; gr < 4; ++gr) expectMarker(0, gr, at(pairs[0][2 * gr], pairs[0][2 * gr + 1] / 10.0));
    expectMarker(1, 0, at(45, 0.8));
    expectMarker(1, 2, at(225, 0.4));
    EXPECT_EQ(node(259, 1, 1), nullptr);
    EXPECT_EQ(nodes(258).size(), 2u);
    EXPECT_GE(nodes(301).size(), 4u);  // angle spokes
    EXPECT_EQ(nodes(260).size() > 0, true);
    for (const NodeInfo &n : nodes(260)) EXPECT_FALSE(n.series == 1 && n.group == 1);
}

namespace {
struct PolarGrid : Circular {
    // One series of four points; a radial axis 0..10 in 10 steps and an angle axis 0..360 in 8 steps,
    // each with its grid kinds and minor count.
    void polar(int16_t radialMajor, int16_t radialMinor, int16_t radialMinors, int16_t angleMajor, int16_t angleMinor,
               int16_t angleMinors) {
        DataInfo d{};
        d.cellMode = 1;
        d.seriesCount = 1;
        d.groupCount = 8;
        SetGraphDataInfo(g, &d);
        const double pairs[8] = {0, 5, 90, 10, 180, 2.5, 270, 5};
        for (int16_t c = 0; c < 8; ++c) SetGraphRowColData(g, 0, c, pairs[c]);
        SetGraphSeriesLabel(g, 0, "Series 1");
        colours(2);
        preset(5, 2);
        scale(0, 10);
        scale(0, 360, 92);
        int16_t radial[7] = {0, 1, 1, radialMajor, radialMinor, 9, radialMinors};
        int16_t angle[7] = {0, 1, 1, angleMajor, angleMinor, 7, angleMinors};
        ASSERT_EQ(SetBarAttr(g, -3, -3, 9999, 40, radial), 1);
        ASSERT_EQ(SetBarAttr(g, -3, -3, 9999, 39, angle), 1);
    }
    // The share of the radius a spoke's node reaches in to, on the spoke at 0 degrees (it runs along the
    // horizontal radius to the right).
    double innerShare(const NodeInfo &n) const { return (n.r.left - cx) / rx; }
    const NodeInfo *spokeAtZero(int16_t series) {
        for (const NodeInfo &n : nodes(301))
            if (n.series == series && std::fabs((n.r.top + n.r.bottom) / 2.0 - cy) < 60 && n.r.left > cx - 100 && n.r.right > cx + rx / 2)
                return &found.emplace_back(n);
        return nullptr;
    }
};
}  // namespace

// Minor circles between the major ones and minor spokes between the major spokes, the spokes stopping
// short of the centre (major ones at the last radial step below half the radius, minor ones at the last
// below 40 %, counted in from the rim), or running to the centre when the Graph asks.
TEST_F(PolarGrid, MinorCirclesAndSpokesThatStopShort) {
    polar(1, 1, 1, 1, 1, 2);
    ASSERT_EQ(draw("polar-minor-grid"), 0);
    circle();
    EXPECT_EQ(nodes(297).size(), 10u);
    EXPECT_EQ(nodes(298).size(), 10u);  // half-way between every pair of major circles, the centre's too
    for (const NodeInfo &n : nodes(298)) {
        double share = (n.r.right - n.r.left) / (2 * rx);
        EXPECT_NEAR(share * 10 - std::floor(share * 10), 0.5, 0.05) << share;
    }
    std::vector<NodeInfo> major, minor;
    for (const NodeInfo &n : nodes(301)) (n.series == -3 ? major : minor).push_back(n);
    EXPECT_EQ(major.size(), 8u);
    EXPECT_EQ(minor.size(), 16u);  // two between every pair of major spokes
    const NodeInfo *m = spokeAtZero(-3);
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(innerShare(*m), 0.6, 0.03);
    EXPECT_NEAR((m->r.right - cx) / rx, 1.0, 0.03);
    // A minor spoke at 15 degrees reaches in to 0.7 of the radius.
    Point2D inside = at(15, 0.825), outside = at(15, 0.675);  // between the circles
    EXPECT_GT(colourNear(inside.x, inside.y, gdi::RGB(0, 0, 0), 1), 0);
    EXPECT_EQ(colourNear(outside.x, outside.y, gdi::RGB(0, 0, 0), 1), 0);

    int16_t toCentre = 1;
    ASSERT_EQ(SetBarAttr(g, -3, -3, 9999, 218, &toCentre), 1);
    ASSERT_EQ(draw("polar-spokes-to-centre"), 0);
    m = spokeAtZero(-3);
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(innerShare(*m), 0.0, 0.03);
}

// The grid kinds switch the circles and spokes off; the radial axis's position flags put its scale on the
// radii they name.
TEST_F(PolarGrid, GridKindsAndRadialAxisPlaces) {
    polar(0, 0, 0, 0, 0, 0);
    ASSERT_EQ(draw("polar-no-grid"), 0);
    EXPECT_TRUE(nodes(297).empty());
    EXPECT_TRUE(nodes(298).empty());
    EXPECT_TRUE(nodes(301).empty());
    EXPECT_EQ(nodes(299).size(), 1u);  // the scale on the upward radius
    int16_t sides = 1 | 2 | 8;
    ASSERT_EQ(SetBarAttr(g, -3, -3, 9999, 213, &sides), 1);
    ASSERT_EQ(draw("polar-radial-scales"), 0);
    circle();
    std::vector<NodeInfo> lines = nodes(299);
    ASSERT_EQ(lines.size(), 3u);
    int left = 0, right = 0, down = 0;
    for (const NodeInfo &n : lines) {
        left += n.r.left < cx - rx * 0.9;
        right += n.r.right > cx + rx * 0.9;
        down += n.r.bottom < cy - ry * 0.9;
    }
    EXPECT_EQ(left + right + down, 3);
    EXPECT_TRUE(left == 1 && right == 1 && down == 1);
}

// A thousand divisions on the radial and the angle axis of a polar chart, and on the radial axis of a radar
// chart: every k-th ring and spoke is drawn, as on a rectangular value axis, spread over the whole radius and
// the whole turn (not a disc of rings over the inner fifth and a fan of spokes over a third of the turn),
// with no more labels than leave them clear of each other; the scales keep their thousand divisions.
TEST_F(PolarGrid, ThousandsOfDivisionsAreThinnedOverTheWholeAxis) {
    for (bool radar : {false, true}) {
        SCOPED_TRACE(radar ? "radar" : "polar");
        polar(1, 0, 0, 1, 0, 0);
        if (radar) {
            preset(5, 12);
            scale(0, 10);
        }
        int16_t thousand[7] = {0, 1, 0, 1, 0, 1000, 0};
        ASSERT_EQ(SetBarAttr(g, -3, -3, 9999, 40, thousand), 1);
        if (!radar) {
            ASSERT_EQ(SetBarAttr(g, -3, -3, 9999, 39, thousand), 1);
        }
        ASSERT_EQ(draw(radar ? "radar-thousand-divisions" : "polar-thousand-divisions"), 0);
        circle();
        double radius = devX(int(cx + rx)) - devX(int(cx));
        // Rings a few pixels apart out to the rim.
        std::vector<NodeInfo> rings = nodes(297);
        EXPECT_GE(double(rings.size()), radius / 16);
        EXPECT_LE(double(rings.size()), radius / 4 + 2);
        int widest = 0;
        for (const NodeInfo &r : rings) widest = std::max(widest, r.r.right - r.r.left);
        EXPECT_NEAR(widest, 2 * rx, 2 * rx * 0.03);
        // Around the centre the rings leave most pixels white.
        int ink = 0, all = 0, c0 = devX(int(cx)), c1 = devY(int(cy)), inner = int(radius / 5);
        for (int y = c1 - inner; y <= c1 + inner; ++y)
            for (int x = c0 - inner; x <= c0 + inner; ++x, ++all) ink += gdi::GetPixel(dc, x, y) != gdi::RGB(255, 255, 255);
        EXPECT_LT(ink, all / 2) << ink << " of " << all;
        std::vector<NodeInfo> labels = nodes(300);
        EXPECT_GE(labels.size(), 3u);
        EXPECT_LT(labels.size(), rings.size());
        int16_t w[7] = {};
        ASSERT_EQ(GetBarAttr(g, -3, -3, 9999, 40, w), 1);
        EXPECT_EQ(w[5], 1000);
        if (radar) continue;
        // Spokes a few pixels apart at the rim, all the way round.
        std::vector<double> angles;
        for (const NodeInfo &n : nodes(301))
            if (n.series == -3) angles.push_back(std::atan2((n.r.top + n.r.bottom) / 2.0 - cy, (n.r.left + n.r.right) / 2.0 - cx));
        double rim = 2 * kPi * radius;
        EXPECT_GE(double(angles.size()), rim / 16);
        EXPECT_LE(double(angles.size()), rim / 4 + 2);
        std::sort(angles.begin(), angles.end());
        double gap = angles.empty() ? 2 * kPi : angles.front() + 2 * kPi - angles.back();
        for (size_t i = 1; i < angles.size(); ++i) gap = std::max(gap, angles[i] - angles[i - 1]);
        EXPECT_LT(gap * 180 / kPi, 10.0);
        EXPECT_GE(nodes(302).size(), 4u);
        EXPECT_LT(nodes(302).size(), angles.size());
        ASSERT_EQ(GetBarAttr(g, -3, -3, 9999, 39, w), 1);
        EXPECT_EQ(w[5], 1000);
    }
}

// Markers of a polar series with the Graph's shadows on: each marker has its shadow, offset and in the
// shadow colour, beneath it.
TEST_F(Circular, MarkerShadowsBeneathTheMarkers) {
    DataInfo d{};
    d.cellMode = 1;
    d.seriesCount = 1;
    d.groupCount = 6;
    SetGraphDataInfo(g, &d);
    const double pairs[6] = {0, 5, 120, 8, 240, 6};
    for (int16_t c = 0; c < 6; ++c) SetGraphRowColData(g, 0, c, pairs[c]);
    colours(2);
    preset(5, 2);
    scale(0, 10);
    scale(0, 360, 92);
    int16_t on = 1, offsets[4] = {300, -300, 300, -300};
    ASSERT_EQ(SetBarAttr(g, -3, -3, 9999, 123, &on), 1);
    ASSERT_EQ(SetBarAttr(g, -3, -3, 9999, 112, offsets), 1);
    int16_t grey[3] = {c16(90), c16(90), c16(90)};
    ASSERT_EQ(SetGraphAttr(g, 1, 287, -3, -3, 464, grey), 1);
    ASSERT_EQ(draw("polar-marker-shadows"), 0);
    std::vector<NodeInfo> shadows = nodes(287), markers = nodes(259);
    ASSERT_EQ(shadows.size(), 3u);
    ASSERT_EQ(markers.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const NodeInfo &s = shadows[i], &m = markers[i];
        EXPECT_EQ(s.r.left - m.r.left, 300);
        EXPECT_EQ(s.r.top - m.r.top, -300);
        int sx = (s.r.left + s.r.right) / 2, sy = (s.r.top + s.r.bottom) / 2;
        EXPECT_GT(colourNear(sx + 60, sy - 60, gdi::RGB(90, 90, 90), 1), 0) << i;
        EXPECT_EQ(pixel((m.r.left + m.r.right) / 2, (m.r.top + m.r.bottom) / 2), rgb(0)) << i;  // the marker on top
    }
}

// Scales a file can set whose steps cannot be added up: a radial and an angle axis from -1e308 to 1e308 (a
// span and a step of infinity), and an angle axis of eight steps at 1e20 with minor spokes a quarter of a
// step apart, less than the distance from 1e20 to the next double. Each draws, its rings and spokes
// counted, within a bounded number of them (adding the step ran on for ever). The files are seeds of the
// graph-file harness.
TEST_F(PolarGrid, ScalesWhoseStepsCannotBeAddedUpDraw) {
    struct Case {
        const char *name;
        double radialLo, radialHi, angleLo, angleHi;
    } cases[] = {{"polar-whole-double-range", -1e308, 1e308, -1e308, 1e308},
                 {"polar-steps-below-a-double-apart", 0, 10, 1e20, 1e20 + 131072}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        polar(1, 1, 1, 1, 1, 3);
        scale(c.radialLo, c.radialHi);
        scale(c.angleLo, c.angleHi, 92);
        draw(c.name);
        EXPECT_LE(nodes(297).size() + nodes(298).size(), 32768u) << "rings";
        EXPECT_LE(nodes(301).size(), 2 * 32768u) << "spokes";
        hbwtest::keepSeed("pks_graph", (std::string(c.name) + ".pks").c_str(), hbwtest::pksSave(g, 255));
    }
}

namespace {
// The file read into a Graph with a data matrix, as a host reads it.
struct ReadFile {
    hbwtest::GraphHolder h;
    explicit ReadFile(const std::vector<uint8_t> &bytes) {
        hbwtest::giveData(h.g, 1, 1);
        EXPECT_EQ(hbwtest::pksLoad(bytes, h.g), 0);
    }
};

// The nodes of `object` the Graph's last drawing left.
int drawnNodes(Graph *g, int16_t object) {
    int n = 0;
    DetNodeRef ref;
    for (int16_t ok = GetDetNode(g, object, -3, -3, 0, &ref); ok; ok = GetNextDetNode(g, object, -3, -3, 0, &ref))
        n += ref.listIndex == 1;
    return n;
}

// The Graph drawn whole at w x h with hit-test nodes, kept as a PNG; its pixels, row by row.
std::vector<uint32_t> drawWhole(Graph *g, const std::string &name, int w, int h) {
    return hbwtest::drawnPixels(g, name.c_str(), [](DrawEnvironment *e, Graph *gr) {
        DEForceDetNodes(e, 1);
        EXPECT_EQ(DrawTheGraph(e, gr, 1, 1, 0), 0);
    }, w, h);
}
}  // namespace

// Files whose every line is 32,767 units wide, as wide as the picture: the polar chart with two radial axes
// and a thousand divisions on its three axes, and a radar of 2,000 groups zigzagging between the centre
// and the rim. Their pens are a sixteenth of the picture's shorter side (45 pixels at 960 x 720), and the
// rings and spokes stand that far and three pixels more apart: so many of them that their strokes, each
// as wide as the picture, painted it over hundreds of times, are as many as the circle can show apart
// (the graph-file bench measures the draw at 1920 x 1440). With pens of a pixel the same files draw their
// rings four pixels apart and every category's spoke, as they always did. The files are seeds of the
// graph-file harness.
TEST(CircularFiles, WidePensDrawAsManyRingsAndSpokesAsTheirWidthLeavesApart) {
    const int w = 960, h = 720, pen = h / 16;
    const double radius = h / 2.0, rim = 2 * kPi * radius;
    for (int16_t width : {int16_t(32767), int16_t(1)}) {
        SCOPED_TRACE(width);
        std::vector<uint8_t> polar = hbwtest::polarDualThousandDivisionsFile(width);
        ReadFile file(polar);
        drawWhole(file.h.g, "file-polar-dual-thousand-divisions-" + std::to_string(width) + ".png", w, h);
        int rings = drawnNodes(file.h.g, 297), second = drawnNodes(file.h.g, 303), spokes = drawnNodes(file.h.g, 301);
        if (width == 1) {
            EXPECT_GE(rings, int(radius / 16));
            EXPECT_GE(spokes, int(rim / 16));
            continue;
        }
        hbwtest::keepSeed("pks_graph", "polar-dual-thousand-divisions-wide-pens.pks", polar);
        EXPECT_GE(rings, 2);
        EXPECT_LE(rings, int(radius / (pen + 3)) + 1);
        EXPECT_GE(second, 2);
        EXPECT_LE(second, int(radius / (pen + 3)) + 1);
        EXPECT_GE(spokes, 8);
        EXPECT_LE(spokes, int(rim / (pen + 3)) + 1);
        for (int16_t code : {39, 40, 41}) {
            int16_t kept[7] = {};
            ASSERT_EQ(GetBarAttr(file.h.g, -3, -3, 9999, code, kept), 1);
            EXPECT_EQ(kept[5], 1000) << code;
        }
    }
    for (int16_t width : {int16_t(32767), int16_t(1)}) {
        SCOPED_TRACE(width);
        std::vector<uint8_t> radar = hbwtest::radarZigzagFile(2000, width, false);
        ReadFile file(radar);
        drawWhole(file.h.g, "file-radar-zigzag-2000-" + std::to_string(width) + ".png", w, h);
        int spokes = drawnNodes(file.h.g, 301);
        if (width == 1) {
            EXPECT_EQ(spokes, 2000);
            continue;
        }
        hbwtest::keepSeed("pks_graph", "radar-zigzag-2000-wide-pens.pks", radar);
        EXPECT_GE(spokes, 8);
        EXPECT_LE(spokes, int(rim / (pen + 3)) + 1);
    }
}

namespace {
namespace fs = std::filesystem;

// A P6 picture pdftoppm wrote: its width, height and bytes (red, green, blue).
struct Rendered {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    bool inked(int x, int y) const {
        const unsigned char *p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
        return p[0] + p[1] + p[2] < 3 * 160;
    }
};
Rendered readPpm(const fs::path &path) {
    Rendered r;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int most = 0;
    in >> magic >> r.w >> r.h >> most;
    in.get();
    if (magic != "P6" || r.w <= 0 || r.h <= 0) return {};
    r.rgb.resize(size_t(r.w) * size_t(r.h) * 3);
    in.read(reinterpret_cast<char *>(r.rgb.data()), std::streamsize(r.rgb.size()));
    return r;
}

// The path operators of a PDF's pages (moves, lines, curves and rectangles) once qpdf has written its
// streams out plain.
size_t pathOperators(const fs::path &pdf) {
    fs::path plain = pdf;
    plain.replace_extension(".plain.pdf");
    if (std::system(("qpdf --qdf --object-streams=disable '" + pdf.string() + "' '" + plain.string() + "'").c_str()) != 0)
        return SIZE_MAX;
    std::ifstream in(plain, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    size_t n = 0;
    std::istringstream words(all.str());
    for (std::string word; words >> word;) n += word == "m" || word == "l" || word == "c" || word == "re";
    return n;
}
}  // namespace

// A printed page of a polar chart with two radial axes and a thousand divisions on its three axes, and of a
// radar with a thousand on its radial axis, drawn with pens of a pixel: the page draws the rings and spokes
// its own pixels (300 an inch) tell apart, by the screen's rule, and the file holds each as a few curves or
// a line, so its paths are in proportion to the rings and spokes the paper shows (each ring was 4,096
// line segments: a page of 5 MB that took seconds). The page is the picture of the same chart drawn at the
// page's size: rendered by pdftoppm, a patch of rings and spokes inside the circle has the pixels that
// picture has, to within the pixel the edges smooth. The pages stay as PNGs beside the tests' pictures.
TEST(CircularFiles, APrintedPageHoldsWhatThePaperCanShow) {
    struct Case {
        const char *name;  // short: the printer entry that names the file holds 63 characters
        std::vector<uint8_t> bytes;
    } cases[] = {{"polar-dual", hbwtest::polarDualThousandDivisionsFile(1)},
                 {"radar", hbwtest::radarZigzagFile(16, 1, true)}};
    const fs::path out = CHARTENGINE_TEST_OUT;
    // The page reproduces the last screen (4 : 3) across its width, centred from top to bottom.
    const int pageW = 2480, pageH = 3508, areaH = pageW * 3 / 4, areaTop = (pageH - areaH) / 2;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReadFile file(c.bytes);
        // What the paper shows: the chart drawn as pixels at the size of the page's area.
        std::vector<uint32_t> page = drawWhole(file.h.g, std::string("page-size-") + c.name + ".png", pageW, areaH);
        int shown = 0;
        for (int16_t object : {297, 298, 303, 304, 301, 259}) shown += drawnNodes(file.h.g, object);
        ASSERT_GT(shown, 50);

        fs::path pdf = out / (std::string("printed-") + c.name + ".pdf");
        fs::remove(pdf);
        fs::path kept = fs::current_path();
        fs::current_path(out);
        SetCurrPrinter(("Chart Printer,pdf," + pdf.filename().string()).c_str());
        EXPECT_EQ(PrintGraph(nullptr, file.h.g, 1, 1, 0), 1);
        SetCurrPrinter("");
        fs::current_path(kept);
        ASSERT_TRUE(fs::exists(pdf));
        size_t ops = pathOperators(pdf);
        EXPECT_LE(ops, size_t(8 * shown + 2000)) << shown << " rings, spokes and markers";
        EXPECT_LE(fs::file_size(pdf), uintmax_t(40 * shown + 60000)) << shown << " rings, spokes and markers";

        std::string stem = (out / (std::string("printed-") + c.name)).string();
        ASSERT_EQ(std::system(("pdftoppm -png -r 60 -singlefile '" + pdf.string() + "' '" + stem + "'").c_str()), 0);
        // A patch of rings and spokes below and right of the centre, clear of labels.
        const int px = pageW / 2 + 150, py = areaH / 2 + 150, side = 300;
        ASSERT_EQ(std::system(("pdftoppm -r 300 -singlefile -x " + std::to_string(px) + " -y " + std::to_string(areaTop + py) +
                               " -W " + std::to_string(side) + " -H " + std::to_string(side) + " '" + pdf.string() + "' '" +
                               stem + "-patch'").c_str()),
                  0);
        Rendered patch = readPpm(stem + "-patch.ppm");
        ASSERT_EQ(patch.w, side);
        ASSERT_EQ(patch.h, side);
        auto inked = [&](int x, int y) { return page[size_t(py + y) * pageW + size_t(px + x)] != gdi::RGB(255, 255, 255); };
        int ink = 0, off = 0;
        for (int y = 1; y + 1 < side; ++y)
            for (int x = 1; x + 1 < side; ++x) {
                bool a = inked(x, y), b = patch.inked(x, y);
                ink += a;
                if (a == b) continue;
                bool edge = false;
                for (int dy = -1; dy <= 1 && !edge; ++dy)
                    for (int dx = -1; dx <= 1 && !edge; ++dx) edge = inked(x + dx, y + dy) == b;
                off += !edge;
            }
        EXPECT_GT(ink, side * side / 20) << "rings and spokes in the patch";
        EXPECT_EQ(off, 0);
    }
}
