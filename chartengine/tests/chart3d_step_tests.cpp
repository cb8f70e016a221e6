// The steps of a 3-D draw called one at a time, as a host may: objects built face by face and kept inside
// the cube, the colour and automatic shading of a face, which risers keep hit-test nodes, the glow outline
// and value-label box, the work area with the cells' values, the risers, the gridlines across a face, the
// axis labels and titles; and the looks the nodes of a whole draw keep are the Graph's own.
#include "chart_fixture.h"
#include "chartengine/hbw3d.h"

#include "../charts3d/c3d_private.h"
#include "data_private.h"

using namespace charttest;

namespace {

struct Steps3D : ChartPicture {
    Access acc{};
    bool bound = false;
    Steps3D() : ChartPicture("gallery3d", 600) {}
    void SetUp() override {
        ChartPicture::SetUp();
        int16_t fit = 0;
        Set3DAttr(g, -3, -3, 9999, 256, &fit);
        // The view's matrix, as a draw builds it first.
        ASSERT_EQ(BuildFixedMatrix3D(g, nullptr), 0);
    }
    void TearDown() override {
        if (bound) AccUnBindGraph(g, &acc);
        ChartPicture::TearDown();
    }
    void type(int16_t variant) { ASSERT_EQ(SetGraphPresetType(g, 0, variant), 1); }
    // Data coloured by series (red, blue, green, orange), bound to the accessor of the direct calls.
    void data(const std::vector<std::vector<double>> &rows) {
        if (bound) AccUnBindGraph(g, &acc);
        cells(rows, "S");
        riserColours(8, 8);
        hbw::multiColor3D(g) = 1;
        ASSERT_EQ(AccBindGraph(g, &acc), 0);
        bound = true;
    }
    void word3D(int16_t code, int16_t v) { ASSERT_EQ(Set3DAttr(g, -3, -3, 9999, code, &v), 1) << code; }
    void valueScale(double lo, double hi) {
        int16_t w[9] = {1};
        std::memcpy(w + 1, &hi, 8);
        std::memcpy(w + 5, &lo, 8);
        ASSERT_EQ(Set3DAttr(g, -3, -3, 9999, 303, w), 1);
        hbw::AxisRecord *vy = &g->look.axes[hbw::AXIS_Y1];
        SetRawRange(vy, &g->dlook.requests[hbw::REQ_Y1], 0);
        ASSERT_EQ(InitNumAxis(vy, &g->dlook.requests[hbw::REQ_Y1], 0, 0, 0), 0);
    }
    // Direct calls draw into an emptied graph layer, so that their nodes are the only ones there.
    void beginDirect() {
        FreeDetListHandle(GetGraphDetListSlot(g, 1));
        DESetDetList(e, GetGraphDetListSlot(g, 1));
        gdi::PatBlt(dc, 0, 0, W, H, gdi::WHITENESS);
        ASSERT_EQ(DrawBegin(e), 0);
    }
    void endDirect(const std::string &name) {
        ASSERT_EQ(DrawEnd(e), 0);
        EXPECT_TRUE(gdi::SaveBitmapPng(bmp, (kOut / gallery / (name + ".png")).c_str()));
    }
    // The 3-D look a Graph carries once a 3-D setting or draw has made it.
    c3d::Look3D *look() { return static_cast<c3d::Look3D *>(g->look3D); }
};

}  // namespace

TEST(Objects3D, FacesAreAddedWhileThereIsRoom) {
    Object3D *o = AllocObject3D(2, 4, 7);
    ASSERT_NE(o, nullptr);
    const int16_t quad[4] = {0, 1, 2, 3}, back[4] = {0, 3, 2, 1}, bad[3] = {0, 1, 4};
    EXPECT_EQ(AddFace3D(o, 3, bad), HBW_BADARG);  // vertex 4 of four
    EXPECT_EQ(AddFace3D(o, 0, quad), HBW_BADARG);
    EXPECT_EQ(AddFace3D(o, 4, quad), 0);
    EXPECT_EQ(AddFace3D(o, 4, back), HBW_BADARG);  // three vertex numbers of room left
    EXPECT_EQ(AddFace3D(o, 3, back), 0);
    EXPECT_EQ(AddFace3D(o, 1, quad), HBW_BADARG);  // both faces made
    EXPECT_EQ(Object3DFaceCount(o), 2);
    EXPECT_EQ(o->faces[1].first, 4);
    EXPECT_EQ(o->faces[1].segments, nullptr);
    EXPECT_EQ(FreeObject3D(o), 0);
    EXPECT_EQ(AllocObject3D(15, 4, 4), nullptr);
    EXPECT_EQ(AllocObject3D(1, 17, 4), nullptr);
    EXPECT_EQ(AllocObject3D(1, 4, -1), nullptr);
    EXPECT_EQ(NewObject3D(12, 0, 0, 0, 10, 10, 10, 0, 0, 540), nullptr);  // no such kind
}

TEST_F(Steps3D, RisersAreKeptInsideTheCube) {
    type(0);
    c3d::Look3D *l = look();
    ASSERT_NE(l, nullptr);
    int32_t top = l->cubeSize[1] - l->cubeOffset[1];
    Object3D *tall = NewObject3D(1, 0, 100, 0, 50, top + 5000, 50, 0, 0, 540);
    Object3D *sunk = NewObject3D(1, 0, -300, 0, 50, 1000, 50, 0, 0, 540);
    ASSERT_TRUE(tall && sunk);
    ASSERT_EQ(ClampRiser3D(g, tall), 0);
    ASSERT_EQ(ClampRiser3D(g, sunk), 0);
    for (int i = 0; i < tall->vertexCount; ++i) EXPECT_LE(tall->origin[1] + tall->model[i][1], top) << i;
    for (int i = 0; i < sunk->vertexCount; ++i) EXPECT_GE(sunk->origin[1] + sunk->model[i][1], 0) << i;
    EXPECT_EQ(sunk->origin[1] + sunk->model[2][1], 700);  // the top stays where it was
    FreeObject3D(tall);
    FreeObject3D(sunk);
}

// A box riser shaded automatically: its front at 75 percent of its colour (65535 becomes 655 x 75), its top
// unchanged; the look is put back afterwards. Families follow the cell's 3-D type.
TEST_F(Steps3D, FacesAreShadedByFamilyAndPutBack) {
    type(0);
    data({{3}});
    AreaInst a{};
    a.color = {0, nullptr, -1, 1, -1, 0, 0};  // red 65535
    Shade3DSave saved{};
    ASSERT_EQ(ShadeFace3D(g, 540, 0, 0, 0, &a, &saved), 0);
    EXPECT_EQ(uint16_t(a.color.red), 49125);
    EXPECT_EQ(a.color.paletteIndex, -2);
    EXPECT_EQ(a.color.colorIndex, 8888);
    RestoreShade3D(&a, &saved, 0);
    EXPECT_EQ(uint16_t(a.color.red), 65535);
    EXPECT_EQ(a.color.paletteIndex, -1);
    EXPECT_EQ(a.color.colorIndex, 1);
    ASSERT_EQ(ShadeFace3D(g, 540, 0, 0, 2, &a, &saved), 0);  // the top: 100 percent
    EXPECT_EQ(uint16_t(a.color.red), 65535);
    EXPECT_EQ(a.color.paletteIndex, 1);
    RestoreShade3D(&a, &saved, 2);

    struct Family {
        int16_t variant, family;
    } families[] = {{0, 1}, {2, 3}, {5, 4}, {4, 5}, {3, 6}, {15, 13}, {13, 13}};
    for (const Family &f : families) {
        type(f.variant);
        EXPECT_EQ(ShadeFamily3D(g, 0, 0), f.family) << f.variant;
    }
    // Shading wanted: risers with riser shading on and a shaded family; walls with wall shading on; a look
    // without colour never, and it is marked unshaded.
    type(0);
    word3D(261, 1);
    word3D(260, 0);
    EXPECT_EQ(ShadeWanted3D(g, &a, 540, 0, 0), 1);
    EXPECT_EQ(ShadeWanted3D(g, &a, 521, -1, -1), 0);
    word3D(260, 1);
    EXPECT_EQ(ShadeWanted3D(g, &a, 521, -1, -1), 1);
    type(15);  // 3D.Surface: family 13
    EXPECT_EQ(ShadeWanted3D(g, &a, 540, 0, 0), 0);
    type(0);
    a.color.colorIndex = HBW_NOCOLOR, a.color.paletteIndex = -2;
    EXPECT_EQ(ShadeWanted3D(g, &a, 540, 0, 0), 0);
    EXPECT_EQ(a.color.paletteIndex, 1);
}

// A face's look is the Graph's own: the riser colour of its series (colour by series), a wall's area by
// the wall and face, nothing for objects the 3-D engine does not colour; large charts keep nodes for their
// outer risers only.
TEST_F(Steps3D, FaceLooksAndWhichRisersKeepNodes) {
    type(0);
    data({{3, 4}, {5, 6}});
    Object3D *riser = NewObject3D(1, 0, 0, 0, 100, 100, 100, 1, 0, 540);
    Object3D *floor = NewObject3D(1, 0, 0, 0, 100, 100, 100, -1, -1, 521);
    Object3D *other = NewObject3D(1, 0, 0, 0, 100, 100, 100, 0, 0, 600);
    ASSERT_TRUE(riser && floor && other);
    int16_t id = 0;
    AreaInst *area = nullptr;
    LineInst *line = nullptr;
    ASSERT_EQ(FaceColour3D(g, &acc, riser, 1, 0, 5.0, &id, &area, &line), 0);
    EXPECT_EQ(id, 540);
    EXPECT_EQ(area, GetGraphRiserColor(g, 1));
    word3D(260, 0);
    ASSERT_EQ(FaceColour3D(g, &acc, floor, 1, 4, 0, &id, &area, &line), 0);
    EXPECT_EQ(id, 522);  // floor face 4: 521 + 4 mod 3
    EXPECT_EQ(area, GetGraphAreaInst(g, GetObjAreaAttr(522)));
    word3D(260, 1);
    ASSERT_EQ(FaceColour3D(g, &acc, floor, 1, 4, 0, &id, &area, &line), 0);
    EXPECT_EQ(area, GetGraphAreaInst(g, 28));
    EXPECT_EQ(FaceColour3D(g, &acc, other, 1, 0, 0, &id, &area, &line), 2);
    for (Object3D *o : {riser, floor, other}) FreeObject3D(o);

    data(std::vector<std::vector<double>>(30, std::vector<double>(30, 5)));
    struct Cell {
        int16_t s, g, keeps;
    } cellsToTest[] = {{5, 5, 0}, {2, 2, 0}, {28, 28, 0}, {1, 5, 1}, {29, 5, 1}, {5, 29, 1}};
    for (const Cell &c : cellsToTest) {
        Object3D *o = NewObject3D(1, 0, 0, 0, 10, 10, 10, c.s, c.g, 540);
        EXPECT_EQ(KeepsHitNode3D(&acc, o), c.keeps) << c.s << "," << c.g;
        EXPECT_EQ(KeepsHitNode3D(nullptr, o), 1);
        FreeObject3D(o);
    }
}

// The glow outline of a box whose front, top and right show runs through vertices 0, 3, 7, 6 and 5 as
// projected; a box seen only from below has none. The value label hangs over the highest vertex.
TEST_F(Steps3D, GlowOutlineAndValueLabelBox) {
    type(0);
    Object3D *o = NewObject3D(1, 1000, 0, 1000, 2000, 4000, 2000, 0, 0, 540);
    ASSERT_NE(o, nullptr);
    TransformObject3D(g, o);
    const int32_t shows[6] = {1, -1, 1, -1, 1, -1}, none[6] = {-1, -1, -1, -1, -1, -1};
    Point2D pts[5];
    int16_t n = 0;
    ASSERT_EQ(GlowOutline3D(g, o, shows, pts, &n), 0);
    ASSERT_EQ(n, 5);
    const int vertex[5] = {0, 3, 7, 6, 5};
    for (int i = 0; i < 5; ++i) {
        Point2D p;
        ProjectPoint3D(g, o->view[vertex[i]][0], o->view[vertex[i]][1], o->view[vertex[i]][2], &p);
        EXPECT_EQ(pts[i].x, p.x) << i;
        EXPECT_EQ(pts[i].y, p.y) << i;
    }
    EXPECT_EQ(GlowOutline3D(g, o, none, pts, &n), HBW_NOTSUPPORTED);
    EXPECT_EQ(n, 0);
    Box box;
    ASSERT_EQ(ValueLabelBox3D(e, g, o, &box), 0);
    EXPECT_EQ(box.right - box.left, 2500);
    EXPECT_EQ(box.top - box.bottom, 1000);
    for (int i = 0; i < o->vertexCount; ++i) {
        Point2D p;
        ProjectPoint3D(g, o->view[i][0], o->view[i][1], o->view[i][2], &p);
        EXPECT_LE(p.y, box.bottom - 100) << i;
    }
    FreeObject3D(o);
    Object3D *patch = NewObject3D(13, 0, 0, 0, 100, 0, 100, 0, 0, 540);
    EXPECT_EQ(GlowOutline3D(g, patch, shows, pts, &n), HBW_NOTSUPPORTED);
    FreeObject3D(patch);
}

// The work area, the cells' values and the risers, called one by one; the riser faces keep the Graph's own
// colour in their nodes, and the colour is not left shaded.
TEST_F(Steps3D, WorkAreaValuesAndRisers) {
    type(0);
    data({{3, 8, 5}, {6, 2, 12}});
    valueScale(0, 10);
    ASSERT_EQ(BuildWorkArea3D(g, &acc), 0);
    const c3d::Work3D &w = look()->work;
    EXPECT_EQ(w.cellX, w.inner[0] / 2);
    EXPECT_EQ(w.cellZ, w.inner[2] / 3);
    double v = 0;
    ASSERT_EQ(RiserValue3D(g, &acc, 0, 1, &v), 0);
    EXPECT_EQ(v, 8);
    EXPECT_EQ(RiserValue3D(g, &acc, 1, 2, &v), HBW_BADARG);  // 12 above the axis, not clipped
    EXPECT_EQ(RiserValue3D(g, &acc, 2, 0, &v), HBW_BADARG);
    EXPECT_EQ(RiserValue3D(g, &acc, 0, 0, nullptr), HBW_BADARG);

    beginDirect();
    ASSERT_EQ(DrawRiserMatrix(e, g, &acc), 0);
    endDirect("steps-riser-matrix");
    for (int16_t s = 0; s < 2; ++s)
        for (int16_t gr = 0; gr < 3; ++gr) {
            bool drawn = !nodes(540).empty() && node(540, s, gr) != nullptr;
            EXPECT_EQ(drawn, !(s == 1 && gr == 2)) << s << "," << gr;
        }
    DetNodeRef ref;
    ASSERT_TRUE(GetDetNode(g, 540, 1, 0, 0, &ref));
    AreaInst *area = nullptr;
    LineInst *line = nullptr;
    FontInst *font = nullptr;
    GetDetNodeLooks(LockDetNodeRef(&ref), &area, &line, &font);
    EXPECT_EQ(area, GetGraphRiserColor(g, 1));
    EXPECT_EQ(GetGraphRiserColor(g, 1)->color.blue, c16(220));
    EXPECT_EQ(GetGraphRiserColor(g, 1)->color.colorIndex, 1);
}

// A value plane strictly inside a riser crosses its front: the face gets one segment, drawn with the riser.
TEST_F(Steps3D, GridlinesAcrossAFaceAreDrawnWithTheObject) {
    type(0);
    data({{10}});
    valueScale(0, 10);
    int16_t risersY[2] = {1, 1};
    ASSERT_EQ(Set3DAttr(g, -3, -3, 9999, 279, risersY), 1);
    ASSERT_EQ(BuildWorkArea3D(g, &acc), 0);
    const c3d::Work3D &w = look()->work;
    Object3D *o = NewObject3D(1, 0, 0, 0, w.riserX, w.inner[1], w.riserZ, 0, 0, 540);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(BuildFaceGridlines3D(g, o, 0), 0);
    ASSERT_NE(o->faces[0].segments, nullptr);
    int segments = 0;
    for (const int16_t *s = o->faces[0].segments; *s != -9999; s += 5) {
        ++segments;
        EXPECT_EQ(s[4], 550);
    }
    EXPECT_GT(segments, 0);
    EXPECT_EQ(BuildFaceGridlines3D(g, o, 6), HBW_BADARG);
    beginDirect();
    ASSERT_EQ(DrawObject3D(e, g, &acc, o, 10), 0);  // frees the object
    endDirect("steps-riser-gridlines");
    EXPECT_GE(int(nodes(550).size()), segments);
    EXPECT_FALSE(nodes(540).empty());
}

// The axis labels: built per axis (series and groups from 0), drawn per text record, measured without
// drawing; the titles in their boxes.
TEST_F(Steps3D, AxisLabelsAndTitles) {
    type(0);
    data({{3, 8, 5}, {6, 2, 4}});
    SetGraphSeriesTitle(g, "Regions");
    AccUnBindGraph(g, &acc);
    ASSERT_EQ(AccBindGraph(g, &acc), 0);
    valueScale(0, 10);
    ScaleLabels *x = BuildAxisLabels3D(g, &acc, 0), *z = BuildAxisLabels3D(g, &acc, 2), *y = BuildAxisLabels3D(g, &acc, 1);
    ASSERT_TRUE(x && y && z);
    EXPECT_EQ(x->nCount, 3);  // two series and the end marker
    EXPECT_EQ(z->nCount, 4);
    EXPECT_EQ(x->anPos[0], 0);
    EXPECT_STREQ(x->apszText[1], "S2");
    EXPECT_GT(y->nCount, 2);
    EXPECT_EQ(BuildAxisLabels3D(g, &acc, 3), nullptr);
    beginDirect();
    int16_t fitted = 0;
    ASSERT_EQ(DrawAxisLabel3D(e, g, &acc, 0, x, 1, 1, &fitted), 0);
    EXPECT_GE(fitted, 300);
    EXPECT_TRUE(nodes(553).empty());  // measured only
    EXPECT_EQ(DrawAxisLabel3D(e, g, &acc, 0, x, 2, 0, nullptr), HBW_BADARG);  // the end marker is no label
    EXPECT_EQ(DrawAxisLabels3D(e, g, &acc, 4), HBW_BADARG);
    ASSERT_EQ(DrawAxisLabels3D(e, g, &acc, 0), 0);
    ASSERT_EQ(DrawAxisLabels3D(e, g, &acc, 1), 0);
    EXPECT_EQ(nodes(553).size(), 2u);
    EXPECT_EQ(nodes(513).size(), 3u);
    ASSERT_NE(node(553, 1, -3), nullptr);
    // The labels keep the text record's own font in their nodes, as it was before the labels.
    FontInst kept = look()->text[0].font;
    DetNodeRef ref;
    ASSERT_TRUE(GetDetNode(g, 553, 1, -3, 0, &ref));
    AreaInst *area = nullptr;
    LineInst *line = nullptr;
    FontInst *font = nullptr;
    GetDetNodeLooks(LockDetNodeRef(&ref), &area, &line, &font);
    EXPECT_EQ(font, &look()->text[0].font);
    EXPECT_EQ(std::memcmp(&kept, font, sizeof kept), 0);
    // A title in its box (record 4 near the x axis, box of attribute 288).
    Box titleBox = {5000, -13500, 15000, -15500};
    ASSERT_EQ(Set3DAttr(g, -3, -3, 9999, 288, &titleBox), 1);
    ASSERT_EQ(DrawTitles3D(e, g, &acc), 0);
    endDirect("steps-axis-labels");
    EXPECT_NE(node(556, -3, -3), nullptr);
    DestroyScaleLabels(x);
    DestroyScaleLabels(y);
    DestroyScaleLabels(z);
}
