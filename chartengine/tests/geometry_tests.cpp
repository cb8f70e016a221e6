// Conversions between the virtual square and device units, point-in-shape tests, polygon
// handles, and the slice and crust geometry.
#include "chartengine/hbwcore.h"
#include "chartengine/hbwdraw.h"
#include "chartengine/hbwgraph.h"

#include <gtest/gtest.h>

#include <vector>

#include <cmath>

namespace {
// Checks coordinate conversions, hit tests, polygon handles and slice geometry against numbers
// worked out by hand. Env ties a draw environment to a destination rectangle for the length of one
// test, and the conversion tests push points through it in both directions. The other tests call
// the geometry functions on local shapes, mostly with y growing upward, so that a rectangle's top
// is larger than its bottom. Polygon handles and point arrays are freed by the test that got them.
struct Env {
    DrawEnvironment *e;
    explicit Env(Rect dest) {
        e = AllocDrawEnvPtr(nullptr, PORT_DC);
        DESetDestRect(e, &dest);
    }
    ~Env() { FreeDrawEnvPtr(e); }
};
}  // namespace

TEST(Conversions, CornersOfTheVirtualSquareAndHalfAwayRounding) {
    // The virtual square runs from -16383 to 16383 on both axes, 32766 units, so this destination
    // maps one to one: x gains 16383, y is flipped, and the centre lands on (16383, 16383).
    Env env({0, 0, 32766, 32766});
    Point p = {0, 0};
    vdPoint(env.e, &p);
    EXPECT_EQ(p.x, 16383);
    EXPECT_EQ(p.y, 16383);
    p = {-16383, 16383};
    vdPoint(env.e, &p);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    p = {16383, -16383};
    vdPoint(env.e, &p);
    EXPECT_EQ(p.x, 32766);
    EXPECT_EQ(p.y, 32766);
    EXPECT_GT(vdScaleHeight(env.e, 1000), 0);  // the y factor is negative, lengths are not
}

TEST(Conversions, SmallDeviceRoundTripAndEdges) {
    Env env({0, 0, 400, 300});
    Point tl = {-16383, 16383}, br = {16383, -16383};
    vdPoint(env.e, &tl);
    vdPoint(env.e, &br);
    EXPECT_EQ(tl.x, 0);
    EXPECT_EQ(tl.y, 0);
    EXPECT_EQ(br.x, 400);
    EXPECT_EQ(br.y, 300);
    Point d = {200, 150};
    dvPoint(env.e, &d);
    // One device pixel covers 32766 / 400 = 81.9 virtual units across and 32766 / 300 = 109.2
    // down, so the way back can only be held to about half of that, 41 and 55.
    EXPECT_NEAR(d.x, 0, 41);
    EXPECT_NEAR(d.y, 0, 55);
    EXPECT_DOUBLE_EQ(GetDeviceAspect(env.e), double(vdScaleHeight(env.e, 1000)) / vdScaleWidth(env.e, 1000));
}

TEST(Conversions, PrinterPagesLargerThanTheSquareDoNotWrap) {
    // 300 dpi pages are wider than the virtual square in neither axis, but a poster is.
    Env env({0, 0, 60000, 40000});
    Point p = {16383, -16383};
    vdPoint(env.e, &p);
    // 60000 - 65536 = -5536 is the value expected here; a result clamped to 16 bits would be 32767
    // instead.
    EXPECT_EQ(p.x, int16_t(60000));  // kept to 16 bits as stored, but computed without overflow
    Env big({0, 0, 30000, 30000});
    Point q = {16383, -16383};
    vdPoint(big.e, &q);
    EXPECT_EQ(q.x, 30000);
    EXPECT_EQ(q.y, 30000);
}

TEST(Conversions, EmptyRectanglesGiveNoDivisionByZero) {
    Env env({10, 10, 10, 10});
    Point p = {500, 500};
    vdPoint(env.e, &p);
    EXPECT_EQ(p.x, 10);
    dvPoint(env.e, &p);
    // With no width to scale by, every x falls on the one device edge, 10, and the way back gives
    // the square's left edge.
    EXPECT_EQ(p.x, -16383);
}

TEST(Geometry, RectangleHelpersAndAngles) {
    // The order is left, top, right, bottom. A point on the left edge counts as inside, one on the
    // top edge does not.
    Rect r = {0, 10, 10, 0};
    Point onTop = {5, 10}, onLeft = {0, 5};
    EXPECT_FALSE(xPtInRect(&onTop, &r));
    EXPECT_TRUE(xPtInRect(&onLeft, &r));
    Rect flat = {0, 10, 0, -10};
    Point c = {0, 0};
    EXPECT_FALSE(xPtInEllipse(&c, &flat));
    EXPECT_EQ(xNormalizeDegrees(-30), 330);
    EXPECT_EQ(xNormalizeDegrees(720), 0);
    // Angles run counter-clockwise from the right: up is 90 degrees, left is 180.
    Rect box = {-100, 100, 100, -100};
    Point up = {0, 50}, left = {-50, 0};
    EXPECT_NEAR(xPt2Degrees(&up, &box), 90.0, 1e-9);
    EXPECT_NEAR(xPt2Degrees(&left, &box), 180.0, 1e-9);
    Rect a = {0, 10, 10, 0}, b = {5, 20, 30, -5}, u;
    // The sum is the smallest rectangle round both: least left 0, greatest top 20, greatest right
    // 30, least bottom -5.
    xSumOfRects(&u, &a, &b);
    EXPECT_TRUE(u.left == 0 && u.top == 20 && u.right == 30 && u.bottom == -5);
}

TEST(Geometry, PointInPolygonWithVerticesOnTheRay) {
    PolyHandle h = AllocPolyHandle(0);
    int pts[][2] = {{0, 0}, {10, 0}, {10, 10}, {5, 5}, {0, 10}};  // a notch whose tip lies on y = 5
    for (auto &p : pts) AddPolyPoint(&h, p[0], p[1], 0);
    // From (2, 5) a ray to the right meets the notch tip at (5, 5) and the side at x = 10. The tip
    // has to count twice or not at all, or inside and outside swap. (5, 8) lies in the notch
    // itself, between x = 2 and x = 8.
    struct Case {
        Point p;
        bool in;
    } cases[] = {{{2, 2}, true}, {{5, 8}, false}, {{2, 5}, true}, {{8, 5}, true}, {{-1, 5}, false}, {{11, 5}, false}};
    for (const auto &c : cases) EXPECT_EQ(bool(xPtInPoly(&c.p, h)), c.in) << c.p.x << "," << c.p.y;
    FreePolyHandle(h);
}

TEST(Geometry, HitTestsOnPlainShapes) {
    Rect r = {-1000, 1000, 1000, -1000};
    // Slices by whole degrees: the angle rounds half up, and an end past 360 wraps round.
    const double halfDegree = 10.5 * M_PI / 180, justBelow = 10.49 * M_PI / 180;
    // Cutting to whole units gives (884, 164), about 10.51 degrees, and for the next point (884,
    // 163), about 10.45, so the two still fall on either side of the half degree.
    Point atHalf = {int32_t(900 * std::cos(halfDegree)), int32_t(900 * std::sin(halfDegree))};
    Point below = {int32_t(900 * std::cos(justBelow)), int32_t(900 * std::sin(justBelow))};
    Point at350 = {int32_t(900 * std::cos(350 * M_PI / 180)), int32_t(900 * std::sin(350 * M_PI / 180))};
    Point at5 = {900, 80}, beyond = {1000, 1000}, centre = {0, 0};
    // An end of 420 stands for 60 degrees, so the point near 5 degrees has to be tried as 365 as
    // well. The point (1000, 1000) has a fitting angle of 45 degrees and is refused only because
    // it lies outside the ellipse.
    const struct {
        Point p;
        int16_t start, end;
        bool in;
    } slices[] = {
        {atHalf, 11, 20, true},  {atHalf, 0, 10, false}, {below, 0, 10, true}, {at350, 300, 420, true},
        {at5, 300, 420, true},   {at5, 10, 90, false},   {beyond, 0, 90, false},
    };
    for (const auto &c : slices)
        EXPECT_EQ(bool(PtInSliceBox(&c.p, &r, c.start, c.end)), c.in) << c.p.x << "," << c.p.y << " " << c.start;
    // The slice record adds the hole of a ring.
    SliceInfo ring{};
    ring.bounds = r;
    ring.startAngle = 0;
    ring.endAngle = 90;
    ring.ringPercent = 50;
    ring.innerBounds = {-500, 500, 500, -500};
    Point inHole = {100, 100}, onRing = {600, 300};
    // The same point, 141 units from the centre, is inside the plain slice and outside the ring,
    // whose hole reaches out to 500.
    EXPECT_TRUE(PtInSliceBox(&inHole, &r, 0, 90));
    EXPECT_FALSE(xPtInSlice(&inHole, &ring));
    EXPECT_TRUE(xPtInSlice(&onRing, &ring));
    // Ellipses and wedges answer as their record forms do; a box without height has no inside.
    Rect flat = {0, 10, 100, 10};
    Point edge = {1000, 0}, out = {1000, 10};
    // A point exactly on the ellipse is inside; ten units up from there it is already out.
    EXPECT_TRUE(PtInEllipseBox(&edge, &r));
    EXPECT_FALSE(PtInEllipseBox(&out, &r));
    EXPECT_FALSE(PtInEllipseBox(&centre, &flat));
    WedgeTest wedge = {r, 3 * M_PI / 2, 5 * M_PI / 2};  // from straight down round to straight up
    // The wedge runs from 270 to 450 degrees, so the point at angle 0 matches only when taken as
    // 360.
    Point right = {500, 0}, left = {-500, 0};
    EXPECT_TRUE(PtInWedgeBox(&right, &wedge));
    EXPECT_FALSE(PtInWedgeBox(&left, &wedge));
    PolyHandle h = AllocPolyHandle(0);
    for (auto &v : std::vector<std::pair<int, int>>{{0, 0}, {10, 0}, {0, 10}}) AddPolyPoint(&h, v.first, v.second, 0);
    // The slanted side is x + y = 10. (8, 8) is within the triangle's bounding box, so a test of
    // the bounds alone would wrongly take it.
    Point inTriangle = {2, 2}, outTriangle = {8, 8};
    EXPECT_TRUE(PtInPolyHandle(&inTriangle, h));
    EXPECT_FALSE(PtInPolyHandle(&outTriangle, h));
    EXPECT_FALSE(PtInPolyHandle(&inTriangle, nullptr));
    FreePolyHandle(h);
}

TEST(PolyHandles, GrowthBoundsAndBadIndexes) {
    PolyHandle h = AllocPolyHandle(0);
    EXPECT_EQ(GetPolyPointCount(h), 0);
    AddPolyPoint(&h, 10, -5, 1);
    AddPolyPoint(&h, -3, 7, 0);
    AddPolyPoint(&h, 4, 2, 0);
    Rect b;
    GetPolyBounds(h, &b);
    EXPECT_TRUE(b.left == -3 && b.top == 7 && b.right == 10 && b.bottom == -5);
    int16_t x, y;
    // Index 3 is one past the last of three points: the call answers 0 and sets both coordinates
    // to -1.
    EXPECT_EQ(GetPolyPoint(&h, 3, &x, &y), 0);
    EXPECT_TRUE(x == -1 && y == -1);
    AddPolyPoint(&h, 0, 0, 0);
    AddPolyPoint(&h, 40000, 1, 0);  // 40000 keeps its 16 bits
    // Growing can move the block, which is why AddPolyPoint takes the handle's address. The old
    // value is kept for comparison only and must not be used to reach points.
    PolyHandle before = h;
    AddPolyPoint(&h, 1, 1, 0);  // the sixth point grows the block
    EXPECT_NE(h, before);
    EXPECT_EQ(GetPolyPointCount(h), 6);
    ASSERT_EQ(GetPolyPoint(&h, 4, &x, &y), 1);
    EXPECT_EQ(x, -25536);
    ASSERT_EQ(GetPolyPoint(&h, 0, &x, &y), 1);
    EXPECT_EQ(x, 10);
    // The clone call replaces the handle it is given: copy starts as a second name for h and ends
    // as a block of its own, so both are freed.
    PolyHandle copy = h;
    ASSERT_EQ(ClonePolyHandle(&copy), 1);
    EXPECT_NE(copy, h);
    EXPECT_EQ(GetPolyPointCount(copy), 6);
    FreePolyHandle(copy);
    FreePolyHandle(h);
}

TEST(SliceGeometry, PointsOnTheEllipseByAngle) {
    // Each coordinate is radius times cosine or sine, rounded: at 45 degrees 70.7 gives 71 and
    // 35.4 gives 35. Just off an axis, 10 * sin(1) = 0.17 is expected as 1 and not 0, while on the
    // axes themselves the zero stays.
    struct Case {
        int16_t a, rx, ry;
        int32_t x, y;
    } cases[] = {{45, 100, 50, 71, 35}, {225, 100, 50, -71, -35}, {1, 100, 10, 100, 1}, {89, 10, 100, 1, 100},
                 {450, 100, 50, 0, 50}, {0, 100, 50, 100, 0}};
    for (const auto &c : cases) {
        Point p;
        FindPtFromAngle(c.a, c.rx, c.ry, &p);
        EXPECT_EQ(p.x, c.x) << c.a;
        EXPECT_EQ(p.y, c.y) << c.a;
    }
}

TEST(SliceGeometry, SliceRecordsAndOutlines) {
    Rect r = {-1000, 1000, 1000, -1000};
    Point s = {int32_t(1000 * std::cos(350 * M_PI / 180)), int32_t(1000 * std::sin(350 * M_PI / 180))};
    Point t = {int32_t(1000 * std::cos(10 * M_PI / 180)), int32_t(1000 * std::sin(10 * M_PI / 180))};
    SliceInfo info;
    ASSERT_EQ(CalcSliceInfo(&info, &r, &s, &t, 100), 0);
    EXPECT_EQ(info.startAngle, 350);
    // The slice crosses angle 0, so the end of 10 degrees is stored as 370 to keep it above the
    // start.
    EXPECT_EQ(info.endAngle, 370);
    EXPECT_EQ(info.radiusX, 1000);
    Point inside = {900, 0}, outside = {0, 900};
    EXPECT_TRUE(xPtInSlice(&inside, &info));
    EXPECT_FALSE(xPtInSlice(&outside, &info));
    // A full turn by angle: 361 arc points and the centre.
    Point same = {1000, 0};
    // Equal start and end points mean a whole turn, not an empty slice.
    CalcSliceInfo(&info, &r, &same, &same, 100);
    int32_t n = 0;
    Point *pts = AllocSlicePoints(nullptr, &info, &n);
    ASSERT_NE(pts, nullptr);
    EXPECT_EQ(n, 362);
    _FreePtr(pts, __FILE__, __LINE__);
    // A small ellipse is walked; the outline closes on its start.
    Rect small = {0, 0, 40, 30};
    Point a = {40, 15}, b = {20, 0};
    CalcSliceInfo(&info, &small, &a, &b, 100);
    pts = AllocSlicePoints(nullptr, &info, &n);
    ASSERT_NE(pts, nullptr);
    ASSERT_GT(n, 3);
    // A box 40 wide has a radius of 20, which limits the walk to 4 * 20 + 4 + 2 = 86 points.
    EXPECT_LE(n, 4 * info.radiusX + 4 + 2);
    EXPECT_EQ(pts[0].x, pts[n - 1].x);
    EXPECT_EQ(pts[0].y, pts[n - 1].y);
    _FreePtr(pts, __FILE__, __LINE__);
    // A crust lying wholly in the back half is empty.
    CrustInfo crust;
    Point back1 = {300, 900}, back2 = {-300, 900};
    CalcCrustInfo(&crust, 1, &r, &back1, &back2, 100, 50);
    // Emptiness shows as a start angle that is not below the end, so no particular angles are
    // expected.
    EXPECT_GE(crust.startAngle, crust.endAngle);
}

TEST(Geometry, MarginsWedgesAndSizes) {
    Margins m = {0, 10, 10, 20, 20};  // bottom, top, left, right in percent
    Box b = {-1000, 1000, 1000, -1000};
    ConstrainBox(&b, &m);
    // Of 2000 units, 20 percent on each side takes 400 and leaves -600 to 600; 10 percent at top
    // and bottom takes 200 and leaves -800 to 800.
    EXPECT_TRUE(b.left == -600 && b.right == 600 && b.top == 800 && b.bottom == -800);
    Box sq = {-1000, 1000, 1000, -1000};
    ConstrainBoxSquare(&sq, &m);
    EXPECT_EQ(sq.right - sq.left, sq.top - sq.bottom);
    EXPECT_EQ(sq.right - sq.left, 1200);  // the narrower usable side
    Box asp = {-1000, 1000, 1000, -1000};
    ConstrainBoxAspect(&asp, &m, 0.5);
    EXPECT_NEAR(double(asp.top - asp.bottom) / (asp.right - asp.left), 0.5, 0.01);
    int16_t w = 1000, h = 1000;
    ConstrainSizes(&w, &h, &m, 1);
    EXPECT_EQ(w, 600);
    EXPECT_EQ(h, 800);
    Margins all = {0, 50, 50, 0, 0};
    // Margins of 50 and 50 percent leave a share of zero, and undoing them would divide by it.
    UnConstrainSizes(&w, &h, &all, 1);  // nothing left to divide by: unchanged
    EXPECT_EQ(h, 800);
    WedgeTest wedge = {{-100, 100, 100, -100}, 0.0, M_PI / 2};
    // The last point is at 45 degrees and within the box, but 127 units from the centre of a
    // circle of radius 100.
    Point in = {30, 30}, out = {-30, 30}, far = {90, 90};
    EXPECT_TRUE(xPtInWedge(&in, &wedge));
    EXPECT_FALSE(xPtInWedge(&out, &wedge));
    EXPECT_FALSE(xPtInWedge(&far, &wedge));
}
