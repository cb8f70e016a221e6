// Pie charts drawn through DrawTheGraph: every slice stands at the angle its share and the rotation
// give (checked by the colour half-way out along each slice's middle), a detached slice stands out
// beyond the rim, labels sit at the ends of their leader lines on the slice's side, rings keep a hole
// with the total in it, pies in depth show their crust below the front rim, multiple pies fill a grid
// of cells; and the pie attributes refuse what they cannot keep.
#include "chart_fixture.h"

using namespace charttest;

namespace {
constexpr double kPi = 3.14159265358979323846;

struct Pies : Picture {
    int16_t pieAttr(int16_t code, int16_t v0, int16_t v1 = 0) {
        int16_t w[4] = {v0, v1, 0, 0};
        return SetPieAttr(g, -3, -3, code, w);
    }
    int16_t slice(int16_t code, int16_t index, int16_t v) { return pieAttr(code, index, v); }
    // The pie's ellipse in virtual units, from the slice tops' node boxes.
    void ellipse(int16_t group, double &cx, double &cy, double &rx, double &ry, int16_t skipSeries = -1) {
        int l = 32767, t = -32768, r = -32768, b = 32767;
        for (const NodeInfo &n : nodes(341))
            if (n.group == group && n.series != skipSeries) l = std::min(l, n.r.left), r = std::max(r, n.r.right), t = std::max(t, n.r.top), b = std::min(b, n.r.bottom);
        cx = (l + r) / 2.0, cy = (t + b) / 2.0, rx = (r - l) / 2.0, ry = (t - b) / 2.0;
    }
    gdi::COLORREF colourAt(double cx, double cy, double rx, double ry, double angle, double along) const {
        return pixel(int(cx + along * rx * std::cos(angle)), int(cy + along * ry * std::sin(angle)));
    }
    static gdi::COLORREF rgb(int s) { return gdi::RGB(kRgb[s % 4][0], kRgb[s % 4][1], kRgb[s % 4][2]); }
};
}  // namespace

// Shares of 30, 10, 20 and 40 percent, clockwise and counter-clockwise, turned by 0 and 90 degrees:
// each slice's colour lies half-way out along its middle direction.
TEST_F(Pies, SlicesStandAtTheirAngles) {
    data({{30}, {10}, {20}, {40}});
    preset(4, 0);
    ASSERT_EQ(GetGraphTypeIndex(g), 38);
    ASSERT_EQ(pieAttr(192, 0), 1);  // flat
    const double share[4][2] = {{0, 0.3}, {0.3, 0.4}, {0.4, 0.6}, {0.6, 1.0}};
    struct Case {
        int16_t rotation, clockwise;
    } cases[] = {{0, 1}, {90, 1}, {0, 0}, {200, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.rotation) + (c.clockwise ? " clockwise" : " counter-clockwise"));
        ASSERT_EQ(pieAttr(202, c.rotation), 1);
        ASSERT_EQ(pieAttr(212, c.clockwise), 1);
        ASSERT_EQ(draw("pie-rot" + std::to_string(c.rotation) + (c.clockwise ? "-cw" : "-ccw")), 0);
        ASSERT_EQ(nodes(341).size(), 4u);
        double cx, cy, rx, ry;
        ellipse(0, cx, cy, rx, ry);
        EXPECT_GT(rx, 3000);
        double rho = c.rotation * kPi / 180;
        for (int s = 0; s < 4; ++s) {
            double mid = (share[s][0] + share[s][1]) / 2;
            double angle = c.clockwise ? rho + 2 * kPi - 2 * kPi * mid : rho + 2 * kPi * mid;
            EXPECT_EQ(colourAt(cx, cy, rx, ry, angle, 0.5), rgb(s)) << s;
        }
    }
}

// A detached slice with labels and leader lines on every slice: the detached slice's colour shows
// beyond the rim where the others leave white; each label starts right of its anchor on the right half
// and ends left of it on the left half.
TEST_F(Pies, DetachedSliceLabelsAndLeaders) {
    data({{30}, {10}, {20}, {40}});
    preset(4, 0);
    ASSERT_EQ(pieAttr(192, 0), 1);
    DryRunTheGraph(e, g, 1, 0, 0);
    ASSERT_EQ(slice(204, -11, 3), 1);
    ASSERT_EQ(slice(203, -11, 1), 1);
    ASSERT_EQ(slice(193, -11, 105), 1);  // from the centre: 5 percent beyond the rim
    ASSERT_EQ(slice(195, -11, 25), 1);
    ASSERT_EQ(slice(208, 2, 20), 1);
    ASSERT_EQ(draw("pie-detached-labels"), 0);
    double cx, cy, rx, ry;
    ellipse(0, cx, cy, rx, ry, 2);  // the detached slice's box moves with it
    // Slice 2 spans 0.4..0.6 of the turn clockwise from 3 o'clock: its middle points left (180 degrees).
    EXPECT_EQ(pixel(int(cx - 1.1 * rx), int(cy)), rgb(2)) << cx << " " << rx;
    // Beyond the rim of an undetached slice (slice 3, 0..144 degrees) away from its leader: white.
    EXPECT_EQ(colourAt(cx, cy, rx, ry, 40 * kPi / 180, 1.1), gdi::RGB(255, 255, 255));
    std::vector<NodeInfo> leaders = nodes(337), labels = nodes(338);
    ASSERT_EQ(leaders.size(), 4u);
    ASSERT_EQ(labels.size(), 4u);
    for (const NodeInfo &lab : labels) {
        const NodeInfo *lead = nullptr;
        for (const NodeInfo &l : leaders)
            if (l.series == lab.series) lead = &l;
        ASSERT_NE(lead, nullptr);
        bool right = lead->r.right > cx && lead->r.left > cx - 100;
        if (right) EXPECT_GE(lab.r.left, lead->r.right - 150) << lab.series;
        else EXPECT_LE(lab.r.right, lead->r.left + 150) << lab.series;
    }
    // A highlighted label is still drawn, through the highlighting draw.
    int16_t on = 1;
    ASSERT_EQ(SetBarAttr(g, 1, 0, 338, 44, &on), 1);
    ASSERT_EQ(draw("pie-detached-labels-highlight"), 0);
    labels = nodes(338);
    ASSERT_EQ(labels.size(), 4u);
    // No label overlaps another.
    for (size_t i = 0; i < labels.size(); ++i)
        for (size_t j = i + 1; j < labels.size(); ++j) {
            const Rect &a = labels[i].r, &b = labels[j].r;
            bool apart = a.right <= b.left || b.right <= a.left || a.top <= b.bottom || b.top <= a.bottom;
            EXPECT_TRUE(apart) << i << " " << j;
        }
}

// A ring keeps a white hole of a quarter of the radius with the group total in it.
TEST_F(Pies, RingHasAHoleWithTheTotal) {
    data({{30}, {10}, {20}, {40}});
    preset(4, 1);
    ASSERT_EQ(pieAttr(192, 0), 1);
    ASSERT_EQ(pieAttr(206, 1), 1);
    ASSERT_EQ(draw("pie-ring"), 0);
    double cx, cy, rx, ry;
    ellipse(0, cx, cy, rx, ry);
    EXPECT_EQ(colourAt(cx, cy, rx, ry, 60 * kPi / 180, 0.18), gdi::RGB(255, 255, 255));
    EXPECT_EQ(colourAt(cx, cy, rx, ry, 60 * kPi / 180, 0.6), rgb(3));
    const NodeInfo *total = node(340, -3, 0);
    ASSERT_NE(total, nullptr);
    EXPECT_TRUE(near((total->r.left + total->r.right) / 2.0, cx, 200)) << total->r.left;
    EXPECT_LT(total->r.right - total->r.left, rx / 2);
}

// In depth: the crust below the front rim in the front slice's colour darkened to 78 percent, cut faces
// where slices meet on the visible sides; depth 7 (stored 70) is still flat.
TEST_F(Pies, PieInDepthShowsItsCrust) {
    data({{30}, {10}, {20}, {40}});
    preset(4, 0);
    ASSERT_EQ(pieAttr(210, 40), 1);
    ASSERT_EQ(pieAttr(192, 20), 1);
    ASSERT_EQ(draw("pie-depth"), 0);
    EXPECT_GE(nodes(342).size(), 1u);
    EXPECT_GE(nodes(343).size(), 1u);
    double cx, cy, rx, ry;
    ellipse(0, cx, cy, rx, ry);
    EXPECT_LT(ry, rx * 0.8);  // tilted
    // Straight down from the centre the front slice is slice 0 (252..360 degrees clockwise from 0).
    int band = 4 * 200;
    int dark = (int(uint16_t(c16(kRgb[0][0]))) / 100 * 78) >> 8;
    EXPECT_EQ(pixel(int(cx + 0.3 * rx), int(cy - ry - band / 2)), gdi::RGB(dark, 0, 0));
    ASSERT_EQ(pieAttr(192, 7), 1);
    ASSERT_EQ(draw("pie-depth-70"), 0);
    EXPECT_EQ(nodes(342).size(), 0u);
}

// One pie per group in a grid of trunc(sqrt(n) + 1) columns; the proportional variant sizes each pie by
// its group's sum; automatic columns stay automatic.
TEST_F(Pies, MultiplePiesFillTheirCells) {
    data({{10, 20, 30, 5, 15}, {10, 20, 30, 5, 15}, {10, 20, 30, 5, 15}});
    preset(4, 2);
    ASSERT_EQ(GetGraphTypeIndex(g), 36);
    ASSERT_EQ(pieAttr(192, 0), 1);
    ASSERT_EQ(draw("pie-multiple"), 0);
    Box f = frame();
    double cw = (f.right - f.left) / 3.0, ch = (f.top - f.bottom) / 2.0;
    for (int16_t k = 0; k < 5; ++k) {
        double cx, cy, rx, ry;
        ellipse(k, cx, cy, rx, ry);
        EXPECT_TRUE(cx > f.left + (k % 3) * cw && cx < f.left + (k % 3 + 1) * cw) << k << " " << cx;
        EXPECT_TRUE(cy < f.top - (k / 3) * ch && cy > f.top - (k / 3 + 1) * ch) << k << " " << cy;
    }
    // Group names under the pies, fitted to the title part of a cell: inside it, and the font the
    // Graph keeps is not changed by the fitting.
    std::vector<NodeInfo> titles = nodes(339);
    ASSERT_EQ(titles.size(), 5u);
    for (const NodeInfo &t : titles) EXPECT_LT(t.r.right - t.r.left, cw * 0.5) << t.group;
    EXPECT_EQ(GetGraphFontInst(g, 9)->size, 700);
    int16_t w[4] = {};
    ASSERT_EQ(GetPieAttr(g, -3, -3, 201, w), 1);
    EXPECT_EQ(w[0], 0);
    preset(4, 3);
    ASSERT_EQ(pieAttr(192, 0), 1);
    ASSERT_EQ(draw("pie-multiple-proportional"), 0);
    double c0, c1, small, big, r;
    ellipse(3, c0, c1, small, r);
    ellipse(2, c0, c1, big, r);
    EXPECT_NEAR(small / big, 5.0 / 30.0, 0.05);
}

// A group of zeros draws one white pie and no labels.
TEST_F(Pies, AllZeroGroupDrawsAnEmptyPie) {
    data({{0}, {0}});
    preset(4, 0);
    ASSERT_EQ(pieAttr(192, 0), 1);
    DryRunTheGraph(e, g, 1, 0, 0);
    ASSERT_EQ(slice(204, -11, 3), 1);
    ASSERT_EQ(draw("pie-zero"), 0);
    EXPECT_EQ(nodes(341).size(), 1u);
    EXPECT_EQ(nodes(338).size(), 0u);
    double cx, cy, rx, ry;
    ellipse(0, cx, cy, rx, ry);
    EXPECT_EQ(colourAt(cx, cy, rx, ry, 1.0, 0.5), gdi::RGB(255, 255, 255));
    EXPECT_EQ(GetGraphRiserColor(g, 0)->color.red, c16(kRgb[0][0]));  // the colour is given back
}

TEST_F(Pies, AttributesKeepOnlyWhatTheyCan) {
    data({{30}, {10}});
    preset(4, 0);
    DryRunTheGraph(e, g, 1, 0, 0);
    int16_t w[4];
    // In order: what each setting holds after the call (a refused value leaves the one before).
    struct Case {
        int16_t code, value, status, stored;
    } cases[] = {{202, -30, 1, 330}, {202, 725, 1, 5},  {210, 90, 10, 0},   {210, 89, 1, 89},
                 {192, -1, 10, 20},  {192, 7, 1, 7},    {198, -5, 10, 25},  {201, 3, 1, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(pieAttr(c.code, c.value), c.status);
        ASSERT_EQ(GetPieAttr(g, -3, -3, c.code, w), 1);
        EXPECT_EQ(w[0], c.stored);
    }
    EXPECT_EQ(slice(208, 5, 10), 17);
    EXPECT_EQ(slice(208, 0, -1), 10);
    EXPECT_EQ(slice(208, -11, 15), 1);
    w[0] = 1;
    ASSERT_EQ(GetPieAttr(g, -3, -3, 208, w), 1);
    EXPECT_EQ(w[1], 15);
    ASSERT_EQ(SetPieAttr(g, -3, -3, 209, nullptr), 1);
    w[0] = 1;
    ASSERT_EQ(GetPieAttr(g, -3, -3, 208, w), 1);
    EXPECT_EQ(w[1], 0);
    EXPECT_EQ(GetPieAttr(g, -3, -3, 150, w), 0);
    char text[512];
    ASSERT_EQ(slice(204, -11, 3), 1);
    Access a{};
    ASSERT_EQ(AccBindGraph(g, &a), 0);
    ASSERT_EQ(GetFeelerLabel(g, &a, 1, 0, text), 0);
    EXPECT_EQ(std::string(text).rfind("Series 2 ", 0), 0u) << text;
    EXPECT_NE(std::string(text).find("1"), std::string::npos) << text;
    AccUnBindGraph(g, &a);
}

// A pie with the Graph's shadows on: its shadow lies offset below and right of it in the shadow colour,
// and the slices stand over it.
TEST_F(Pies, ShadowInTheShadowColour) {
    data({{30}, {10}, {20}, {40}});
    preset(4, 0);
    ASSERT_EQ(pieAttr(192, 0), 1);
    ASSERT_EQ(draw("pie-no-shadow"), 0);
    double cx, cy, rx, ry;
    ellipse(0, cx, cy, rx, ry);
    // A single pie stands in the middle of its frame (the margins left and right are equal); the frame
    // itself lies where the layout put it.
    Box f = frame();
    EXPECT_NEAR(cx, (f.left + f.right) / 2.0, 100);
    int16_t on = 1, offsets[4] = {500, 500, 500, 500};
    ASSERT_EQ(SetBarAttr(g, -3, -3, 9999, 123, &on), 1);
    ASSERT_EQ(SetBarAttr(g, -3, -3, 9999, 112, offsets), 1);
    int16_t shade[3] = {c16(90), c16(60), c16(150)};
    ASSERT_EQ(SetGraphAttr(g, 1, 287, -3, -3, 464, shade), 1);
    ASSERT_EQ(draw("pie-shadow"), 0);
    const gdi::COLORREF colour = gdi::RGB(90, 60, 150);
    // Just outside the rim toward the lower right lies shadow; toward the upper left, page.
    double c = std::cos(kPi / 4);
    EXPECT_GT(colourNear(int(cx + rx * c + 250), int(cy - ry * c - 250), colour, 1), 0);
    EXPECT_EQ(colourNear(int(cx - rx * c - 250), int(cy + ry * c + 250), colour, 2), 0);
    EXPECT_EQ(colourAt(cx, cy, rx, ry, -kPi / 4, 0.5), rgb(0));  // the slice over its shadow
}
