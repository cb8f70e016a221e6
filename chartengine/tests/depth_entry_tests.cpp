// The depth drawers' pieces on their own: the drawing orders of depth figures as qsort comparators,
// and the gridline segments of the frame with depth, built for one axis on one face and drawn in the
// axis's tick looks.
#include "chart_fixture.h"

#include "data_private.h"

#include <cstdlib>

using namespace charttest;

namespace {

// Records over first corners (x, y), one per index; a record without corners sorts last.
std::vector<int16_t> sortedIndexes(std::vector<DepthSortRecord> recs, int32_t (*compare)(const void *, const void *)) {
    std::qsort(recs.data(), recs.size(), sizeof(DepthSortRecord), compare);
    std::vector<int16_t> out;
    for (const DepthSortRecord &r : recs) out.push_back(r.index);
    return out;
}

}  // namespace

TEST(DepthOrders, ComparatorsOrderFiguresByTheirFirstCorner) {
    const Point2D a[1] = {{100, 0}}, b[1] = {{50, 10}}, c[1] = {{50, 5}};
    std::vector<DepthSortRecord> recs = {{a, 0, 0, 0, 0, 0}, {nullptr, 3, 0, 0, 0, 0}, {b, 1, 0, 0, 0, 0},
                                         {c, 2, 0, 0, 0, 0}};
    struct Case {
        const char *name;
        int32_t (*compare)(const void *, const void *);
        std::vector<int16_t> order;
    } cases[] = {
        {"x ascending, then y", CompareDepthXAsc, {2, 1, 0, 3}},
        {"x descending, then y ascending", CompareDepthXDesc, {0, 2, 1, 3}},
        {"y ascending, then x", CompareDepthYAsc, {0, 2, 1, 3}},
        {"y descending, then x ascending", CompareDepthYDesc, {1, 2, 0, 3}},
    };
    for (const Case &k : cases) EXPECT_EQ(sortedIndexes(recs, k.compare), k.order) << k.name;
    // Equal corners fall back to the index; one index is one figure.
    const Point2D same[1] = {{7, 7}};
    DepthSortRecord p{same, 4, 0, 0, 0, 0}, q{same, 5, 0, 0, 0, 0};
    EXPECT_EQ(CompareDepthXAsc(&p, &q), -1);
    EXPECT_EQ(CompareDepthYDesc(&q, &p), 1);
    q.index = 4;
    EXPECT_EQ(CompareDepthXAsc(&p, &q), 0);
}

TEST(DepthOrders, AreasAndGanttBoxesNearestTheirCornerFirst) {
    // Outlines whose first points lie in the four quarters of the page.
    const Point2D ll[1] = {{-10000, -10000}}, ul[1] = {{-10000, 10000}}, lr[1] = {{10000, -10000}},
                  ur[1] = {{10000, 10000}};
    std::vector<DepthSortRecord> recs = {{ur, 0, 0, 0, 0, 0}, {lr, 1, 0, 0, 0, 0}, {ul, 2, 0, 0, 0, 0},
                                         {ll, 3, 0, 0, 0, 0}, {nullptr, 4, 0, 0, 0, 0}};
    EXPECT_EQ(sortedIndexes(recs, CompareAreaFromLowerLeft).front(), 3);
    EXPECT_EQ(sortedIndexes(recs, CompareAreaFromUpperLeft).front(), 2);
    EXPECT_EQ(sortedIndexes(recs, CompareAreaFromLowerRight).front(), 1);
    EXPECT_EQ(sortedIndexes(recs, CompareAreaFromUpperRight).front(), 0);
    EXPECT_EQ(sortedIndexes(recs, CompareAreaFromUpperRight).back(), 4);
    EXPECT_EQ(sortedIndexes(recs, CompareAreaFromLowerLeft), (std::vector<int16_t>{3, 1, 2, 0, 4}));
    // Gantt boxes: nearest the lower left first; equally far boxes compare equal, whatever their index.
    EXPECT_EQ(sortedIndexes(recs, CompareBoxDistance).front(), 3);
    DepthSortRecord p{lr, 1, 0, 0, 0, 0}, q{ul, 2, 0, 0, 0, 0};
    EXPECT_EQ(CompareBoxDistance(&p, &q), 0);
    EXPECT_EQ(CompareAreaFromLowerLeft(&p, &q), -1);  // the area orders keep the series order
}

namespace {

// A bar chart with depth at 45 degrees and full size, drawn once so that its axes are set up.
struct DepthFrame : ChartPicture {
    Access acc{};
    AxisSpace space{};
    ScaleLabels *labels = nullptr;

    void SetUp() override {
        ChartPicture::SetUp();
        cells({{2, 4, 6}, {3, 5, 1}}, "Series ");
        riserColours(4, 4);
        ASSERT_EQ(SetGraphPresetType(g, 2, 8), 1);
        scale(0, 8);
        depth(45, 100);
        // Each test's own picture: the tests of this fixture run as processes of their own at once.
        ASSERT_EQ(draw(std::string("depth-frame-") + ::testing::UnitTest::GetInstance()->current_test_info()->name()), 0);
        ASSERT_EQ(AccBindGraph(g, &acc), 0);
        Box f = frame();
        space.rcPlot[0] = f.left, space.rcPlot[1] = f.top, space.rcPlot[2] = f.right, space.rcPlot[3] = f.bottom;
        space.pValueAxis = &Y1(), space.pValueRequest = &g->dlook.requests[hbw::REQ_Y1];
        space.nValueLength = int16_t(f.top - f.bottom);
        labels = BuildNumScaleLabels(g, &acc, &Y1(), space.nValueLength, 0, 0);
        ASSERT_NE(labels, nullptr);
    }
    void TearDown() override {
        DestroyScaleLabels(labels);
        AccUnBindGraph(g, &acc);
        ChartPicture::TearDown();
    }
    hbw::AxisRecord &Y1() { return g->look.axes[hbw::AXIS_Y1]; }
    // The major segments of Y1 on a face, with the lines along y.
    std::vector<SideSegment> majors(int16_t face) {
        SideLines list{};
        EXPECT_EQ(AddMajors2Side(g, e, &list, labels, face, &space, 0, 1), 0);
        std::vector<SideSegment> out(list.pMajorLines, list.pMajorLines + list.nMajorLines);
        if (list.pMajorLines) _FreePtr(list.pMajorLines, __FILE__, __LINE__);
        return out;
    }
};

}  // namespace

// Y1 from 0 to 8 has a label at every unit: the end ticks stay off a visible frame line; each major line
// of the back wall runs across the wall at its height.
TEST_F(DepthFrame, MajorLinesOfTheBackWallAndTheSideWalls) {
    const int dx = 724, dy = 724;
    Box f = frame();
    Y1().tickMajor.style = 1;
    Y1().nEndMode = 0;
    GetGraphLineInst(g, 21)->color.colorIndex = 1;
    std::vector<SideSegment> framed = majors(0);
    GetGraphLineInst(g, 21)->color.colorIndex = HBW_NOCOLOR;
    GetGraphLineInst(g, 21)->color.sfxOwned = 0;
    std::vector<SideSegment> open = majors(0);
    ASSERT_EQ(open.size(), size_t(labels->nCount - 1));
    EXPECT_EQ(framed.size() + 2, open.size());
    for (size_t i = 0; i < open.size(); ++i) {
        EXPECT_EQ(open[i].start.x, f.left + dx);
        EXPECT_EQ(open[i].end.x, f.right + dx);
        EXPECT_EQ(open[i].start.y, f.bottom + dy + std::min<int>(labels->anTick[i], space.nValueLength)) << i;
        EXPECT_EQ(open[i].start.y, open[i].end.y);
    }
    // Tick style 3 with the axis at the near side: nothing on the back wall, short tilted ticks on the left
    // wall (about 512 units long, toward the back).
    Y1().tickMajor.style = 3;
    Y1().nPlacement = 0;
    EXPECT_TRUE(majors(0).empty());
    std::vector<SideSegment> side = majors(1);
    ASSERT_FALSE(side.empty());
    double len = std::hypot(side[1].end.x - side[1].start.x, side[1].end.y - side[1].start.y);
    EXPECT_NEAR(len, 512, 2);
    EXPECT_GT(side[1].end.x, side[1].start.x);
}

// The lists are filled into empty halves only, drawn with the axis's tick looks (one node a segment), and the
// wall is drawn in the frame's look without its shadow.
TEST_F(DepthFrame, SideLinesAndWallsAreDrawnInTheirLooks) {
    Y1().tickMajor.style = 1;
    Y1().tickMinor.show = 1, Y1().tickMinor.style = 1, Y1().nMinor = 1;
    Y1().tickMajor.objectId = 296, Y1().tickMinor.objectId = 297;
    SideLines list{};
    ASSERT_EQ(AddMajors2Side(g, e, &list, labels, 0, &space, 0, 1), 0);
    ASSERT_EQ(AddMinors2Side(g, e, &list, labels, 0, &space, 0, 1), 0);
    EXPECT_GT(list.nMajorLines, 0);
    EXPECT_GT(list.nMinorLines, 0);
    EXPECT_EQ(list.pAxis, &Y1());
    EXPECT_EQ(AddMajors2Side(g, e, &list, labels, 0, &space, 0, 1), HBW_BADARG);  // the half holds segments
    EXPECT_EQ(AddMinors2Side(g, e, &list, labels, 0, &space, 3, 1), HBW_BADARG);
    // Into an empty graph layer: only what is drawn here leaves nodes.
    FreeDetListHandle(GetGraphDetListSlot(g, 1));
    DESetDetList(e, GetGraphDetListSlot(g, 1));
    gdi::PatBlt(dc, 0, 0, W, H, gdi::WHITENESS);
    ASSERT_EQ(DrawBegin(e), 0);
    ASSERT_EQ(ImageSideLines(g, e, &list, 0), 0);
    FrameFace back{};
    Box f = frame();
    back.corners[0] = {int16_t(f.left + 724), int16_t(f.top + 724), 0};
    back.corners[1] = {int16_t(f.right + 724), int16_t(f.top + 724), 0};
    back.corners[2] = {int16_t(f.right + 724), int16_t(f.bottom + 724), 0};
    back.corners[3] = {int16_t(f.left + 724), int16_t(f.bottom + 724), 0};
    back.objectId = 2;
    AreaInst *wall = GetGraphAreaInst(g, 3);
    wall->shadowDx = 50, wall->shadowDy = -50;
    ASSERT_EQ(ImageFramePlane(g, e, &back, 0), 0);
    ASSERT_EQ(DrawEnd(e), 0);
    EXPECT_EQ(wall->shadowDx, 50);
    EXPECT_EQ(wall->shadowDy, -50);
    std::vector<NodeInfo> majorNodes = nodes(296), minorNodes = nodes(297);
    EXPECT_EQ(int32_t(majorNodes.size()), list.nMajorLines);
    EXPECT_EQ(int32_t(minorNodes.size()), list.nMinorLines);
    // Segment i of face 0 answers as series -3 - i, group -3 - i.
    EXPECT_NE(node(296, -3, -3), nullptr);
    EXPECT_NE(node(297, int16_t(-3 - (list.nMinorLines - 1)), int16_t(-3 - (list.nMinorLines - 1))), nullptr);
    const NodeInfo *plane = node(2, -4, -3);
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->r.left, f.left + 724);
    EXPECT_EQ(plane->r.top, f.top + 724);
    _FreePtr(list.pMajorLines, __FILE__, __LINE__);
    _FreePtr(list.pMinorLines, __FILE__, __LINE__);
}
