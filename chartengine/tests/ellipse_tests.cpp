// The ellipse routines beside the slice records: quadrants of points, the box test, the walk in x, and
// the edge cases of the slice and crust outlines (bands out of sight, rings without a hole, radius 0,
// negative centres).
#include "chartengine/hbwcurve.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Ellipse, QuadrantsOfPointsAndTheBoxTest) {
    struct Case {
        int32_t x, y;
        int16_t q;
    } cases[] = {{5, 0, 1}, {5, 3, 1}, {5, -3, 4}, {0, 3, 2}, {-5, 3, 2}, {-5, 0, 3}, {-5, -3, 3}, {0, 0, 4}, {0, -3, 4}};
    for (const Case &c : cases) EXPECT_EQ(FindQuadrantPoint(c.x, c.y), c.q) << c.x << "," << c.y;
    EXPECT_EQ(PtOnRectangle(0, 0, 10, 0, 10, 5, 0, 5), 1);  // on a corner, corners in either order
    EXPECT_EQ(PtOnRectangle(0, 0, 0, 0, 11, 5, 10, 10), 0);
}

// The walk counts what it writes, ends on the end point, and stays within a full turn's bound.
TEST(Ellipse, WalkInX) {
    int32_t n = ArcWalkXAxis(50, 30, 0, 90, 100, 100, 0, nullptr);
    ASSERT_GT(n, 2);
    std::vector<Point> pts(static_cast<size_t>(n));
    ASSERT_EQ(ArcWalkXAxis(50, 30, 0, 90, 100, 100, 0, pts.data()), n);
    EXPECT_EQ(pts.front().x, 150);
    EXPECT_EQ(pts.front().y, 100);
    EXPECT_EQ(pts.back().x, 100);
    EXPECT_EQ(pts.back().y, 70);
    EXPECT_EQ(ArcWalkXAxis(50, 30, 90, 90, 0, 0, 0, nullptr), 0);
    int32_t full = ArcWalkXAxis(300, 200, 0, 360, 0, 0, 0, nullptr);
    EXPECT_GT(full, 8);
    EXPECT_LE(full, 8 * 300 + 10);
}

TEST(Ellipse, OutlineEdgeCases) {
    Rect big = {-1000, 1000, 1000, -1000}, small = {-50, 50, 50, -50};
    // A slice wholly in the back half has an outer crust that starts above its end: two points by angle,
    // none when walked.
    Point a = {700, 700}, b = {-700, 700};
    CrustInfo c;
    ASSERT_EQ(CalcCrustInfo(&c, 1, &big, &a, &b, 100, 40), 0);
    EXPECT_GT(c.startAngle, c.endAngle);
    int32_t n = -1;
    Point *pts = AllocCrustPoints(nullptr, &c, &n);
    ASSERT_NE(pts, nullptr);
    EXPECT_EQ(n, 2);
    _FreePtr(pts, __FILE__, __LINE__);
    Point sa = {35, 35}, sb = {-35, 35};
    ASSERT_EQ(CalcCrustInfo(&c, 1, &small, &sa, &sb, 100, 40), 0);
    pts = AllocCrustPoints(nullptr, &c, &n);
    EXPECT_EQ(n, 0);
    if (pts) _FreePtr(pts, __FILE__, __LINE__);
    // The inner crust of a slice from 200 to 300 degrees: start 0, end -60.
    Point p200 = {-940, -342}, p300 = {500, -866};
    ASSERT_EQ(CalcCrustInfo(&c, 0, &big, &p200, &p300, 50, 40), 0);
    EXPECT_EQ(c.startAngle, 0);
    EXPECT_EQ(c.endAngle, -60);
    // Ring percent 0: a plain wedge by angle (arc and centre), an outline without area when walked.
    SliceInfo s;
    Point r0 = {1000, 0}, r90 = {0, 1000};
    ASSERT_EQ(CalcSliceInfo(&s, &big, &r0, &r90, 0), 0);
    pts = AllocSlicePoints(nullptr, &s, &n);
    ASSERT_NE(pts, nullptr);
    EXPECT_EQ(n, 92);
    _FreePtr(pts, __FILE__, __LINE__);
    Point q0 = {50, 0}, q90 = {0, 50};
    ASSERT_EQ(CalcSliceInfo(&s, &small, &q0, &q90, 0), 0);
    pts = AllocSlicePoints(nullptr, &s, &n);
    ASSERT_NE(pts, nullptr);
    ASSERT_GT(n, 4);
    // Out along the arc and back along the same arc, then closed on the start.
    for (int32_t i = 0; i < n - 1; ++i) EXPECT_EQ(pts[i].x, pts[n - 2 - i].x) << i;
    _FreePtr(pts, __FILE__, __LINE__);
    // Radius 0 is walked as 1; a full walked slice leaves out the centre.
    Rect dot = {5, 5, 5, 5};
    Point d = {6, 5};
    ASSERT_EQ(CalcSliceInfo(&s, &dot, &d, &d, 100), 0);
    pts = AllocSlicePoints(nullptr, &s, &n);
    ASSERT_NE(pts, nullptr);
    EXPECT_GT(n, 0);
    EXPECT_LE(n, 4 * 1 + 4 + 2);
    _FreePtr(pts, __FILE__, __LINE__);
    // A negative 16.16 centre rounds with the flooring rule: -800.5 becomes -801.
    Rect neg = {-1601, 1000, 0, -1000};
    Point n0 = {0, 500}, n1 = {-800, 1000};
    ASSERT_EQ(CalcSliceInfo(&s, &neg, &n0, &n1, 100), 0);
    ASSERT_EQ(s.radiusX, 800);
    pts = AllocSlicePoints(nullptr, &s, &n);
    ASSERT_NE(pts, nullptr);
    EXPECT_EQ(pts[n - 1].x, -801);  // the centre, last of a by-angle wedge
    _FreePtr(pts, __FILE__, __LINE__);
}
