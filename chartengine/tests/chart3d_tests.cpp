// The three-dimensional charts: the view (sine table, fixed-point transform, projection, presets,
// the view editor and its overflow check, the wireframe), the polyhedra and their depth order, the
// work area, the gridlines on faces, the riser effects and attributes, and a gallery of every 3-D
// chart type drawn through DrawTheGraph (PNGs under gallery3d/ in the build tree), checked by pixels
// and hit-test nodes for the depth order and the side each face is drawn on.
#include "chart_fixture.h"
#include "chartengine/hbw3d.h"

#include "data_private.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace charttest;

namespace {
// The 3-D charts: smaller fonts, light grey floor and walls with grey gridlines, series labelled "S n"
// and coloured by series; pictures kept under gallery3d/.
struct Chart3D : ChartPicture {
    Chart3D() : ChartPicture("gallery3d", 600) {}
    void SetUp() override {
        ChartPicture::SetUp();
        // Light grey floor and walls (the shaded walls take area 28), grey gridlines.
        for (int16_t i : {9, 10, 11, 12, 13, 14, 15, 16, 17, 28}) {
            AreaInst *a = GetGraphAreaInst(g, i);
            a->color.colorIndex = 1, a->color.paletteIndex = -1;
            a->color.red = a->color.green = a->color.blue = c16(225);
        }
        for (int16_t i : {5, 18, 19, 20, 22, 24, 29}) {
            LineInst *l = GetGraphLineInst(g, i);
            l->color.colorIndex = 1, l->color.paletteIndex = -1;
            l->color.red = l->color.green = l->color.blue = c16(120);
        }
    }
    void type(int16_t variant) { ASSERT_EQ(SetGraphPresetType(g, 0, variant), 1); }
    void data(const std::vector<std::vector<double>> &rows) { cells(rows, "S"); }
    // Colour by series: red, blue, green, orange.
    void colours() {
        int16_t bySeries = 1;
        SetGraphAttr(g, 1, 9999, -3, -3, 449, &bySeries);
        riserColours(8, 8);
    }
    int16_t set3D(int16_t code, void *v) { return Set3DAttr(g, -3, -3, 9999, code, v); }
    int16_t get3D(int16_t code, void *v) { return Get3DAttr(g, -3, -3, 9999, code, v); }
    void word3D(int16_t code, int16_t v) { ASSERT_EQ(set3D(code, &v), 1) << code; }
    // Fixed value scale lo..hi.
    void scale(double lo, double hi) {
        int16_t w[9] = {1};
        std::memcpy(w + 1, &hi, 8);
        std::memcpy(w + 5, &lo, 8);
        ASSERT_EQ(set3D(303, w), 1);
    }
    void preset(int16_t n) { word3D(336, n); }
    // Every pixel of the picture, as 0x00BBGGRR.
    std::vector<uint32_t> pixels() const {
        std::vector<uint32_t> out;
        out.reserve(size_t(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) out.push_back(gdi::GetPixel(dc, x, y));
        return out;
    }
    static uint32_t rgb(int r, int gg, int b) { return uint32_t(r) | uint32_t(gg) << 8 | uint32_t(b) << 16; }
    static size_t count(const std::vector<uint32_t> &px, uint32_t c) { return size_t(std::count(px.begin(), px.end(), c)); }
};

TEST_F(Chart3D, GalleryOfEveryType) {
    const char *names[17] = {"bars", "colarea", "colline", "colstep", "cube", "cutcorner", "diamond", "honeycomb", "model",
                             "octagon", "pyramid", "rowarea", "rowline", "rowstep", "scatter", "square", "surface"};
    const int16_t variant[17] = {0, 10, 11, 12, 1, 2, 3, 13, 14, 4, 5, 7, 8, 9, 16, 6, 15};
    for (int16_t t = 0; t < 17; ++t) {
        if (t == 14) continue;
        type(variant[t]);
        ASSERT_EQ(GetGraphTypeIndex(g), t) << names[t];
        data({{3, 5, 4, 6}, {4, 2, 5, 3}, {2, 6, 3, 5}});
        colours();
        EXPECT_EQ(draw(names[t]), 0) << names[t];
    }
}

}  // namespace

namespace {

// ---- the view ----

TEST_F(Chart3D, SineTableAndLibrarySine) {
    EXPECT_EQ(SinDeg(-90), -1.0);
    EXPECT_EQ(CosDeg(360), 1.0);
    EXPECT_EQ(SinDeg(30.5), std::sin(30.5 * 0.017453292519943295));
    for (int a : {-450, -270, -181, -45, 0, 45, 90, 135, 180, 225, 270, 315, 359, 361, 719}) {
        EXPECT_NEAR(SinDeg(a), std::sin(a * M_PI / 180), 1e-12) << a;
        EXPECT_NEAR(CosDeg(a), std::cos(a * M_PI / 180), 1e-12) << a;
    }
}

TEST_F(Chart3D, ViewRecordsRoundTripAndMatchPresets) {
    View3DRecord r{};
    for (int16_t k = 0; k < 16; ++k) {
        ASSERT_EQ(GetViewAngle3D(&r, k), 1);
        EXPECT_EQ(MatchViewAngles(&r), k);
        ASSERT_EQ(RestoreMatrix(g, &r), 0);
        View3DRecord back{};
        ASSERT_EQ(SaveMatrix(g, &back), 0);
        EXPECT_EQ(std::memcmp(r.bytes, back.bytes, sizeof r.bytes), 0) << k;
        int16_t n = 0;
        ASSERT_EQ(get3D(336, &n), 1);
        EXPECT_EQ(n, k + 1);
    }
    // The record is little-endian at fixed offsets: preset 1 has eye z -60680 at 104, origin 400, 588.
    GetViewAngle3D(&r, 0);
    int32_t eyeZ = int32_t(uint32_t(r.bytes[104]) | uint32_t(r.bytes[105]) << 8 | uint32_t(r.bytes[106]) << 16 |
                           uint32_t(r.bytes[107]) << 24);
    EXPECT_EQ(eyeZ, -60680);
    EXPECT_EQ(int16_t(r.bytes[132] | r.bytes[133] << 8), 400);
    EXPECT_EQ(int16_t(r.bytes[134] | r.bytes[135] << 8), 588);
    View3DRecord changed = r;
    changed.bytes[77] ^= 1;
    EXPECT_EQ(MatchViewAngles(&changed), 65535);
    View3DRecord untouched = r;
    EXPECT_EQ(GetViewAngle3D(&untouched, 16), 0);
    EXPECT_EQ(std::memcmp(untouched.bytes, r.bytes, sizeof r.bytes), 0);
    // A record whose matrix holds no number is refused and changes nothing.
    View3DFields f;
    View3DUnpack(&r, &f);
    f.matrix[4] = NAN;
    View3DRecord bad;
    View3DPack(&f, &bad);
    GetViewAngle3D(&r, 4);
    RestoreMatrix(g, &r);
    EXPECT_EQ(RestoreMatrix(g, &bad), HBW_BADARG);
    // So is a cube whose wireframe leaves 32 bits: the axis extension 1.1 times its width does,
    // although a flat matrix would carry every point through the transform.
    View3DUnpack(&r, &f);
    for (int i = 0; i < 9; ++i) f.matrix[i] = 0;
    f.cubeSize[0] = 2000000000;
    f.cubeOffset[0] = 0;
    View3DPack(&f, &bad);
    EXPECT_EQ(RestoreMatrix(g, &bad), HBW_BADARG);
    f.cubeSize[0] = 1900000000;  // 1.1 times it still fits
    View3DRecord wide;
    View3DPack(&f, &wide);
    EXPECT_EQ(RestoreMatrix(g, &wide), 0);
    RestoreMatrix(g, &r);
    View3DRecord now;
    SaveMatrix(g, &now);
    EXPECT_EQ(MatchViewAngles(&now), 4);
}

TEST_F(Chart3D, ProjectionNearLimitClampAndParallel) {
    View3DRecord r;
    GetViewAngle3D(&r, 0);
    View3DFields f;
    View3DUnpack(&r, &f);
    f.origin[0] = f.origin[1] = 0;
    f.eye[0] = f.eye[1] = 0;
    View3DPack(&f, &r);
    RestoreMatrix(g, &r);
    Point2D near1, near2, far, edge;
    ProjectPoint3D(g, 1000, 500, f.eye[2] + 400, &near1);
    ProjectPoint3D(g, 1000, 500, f.eye[2] - 5000, &near2);  // nearer than the limit: projected at the limit
    EXPECT_EQ(near1.x, near2.x);
    EXPECT_EQ(near1.y, near2.y);
    ProjectPoint3D(g, 1000, 500, 60000, &far);
    EXPECT_LT(far.x, near1.x);  // farther points shrink toward the centre
    ProjectPoint3D(g, 2000000, -2000000, 0, &edge);
    EXPECT_EQ(edge.x, 32000);
    EXPECT_EQ(edge.y, -32000);
    // Zooming out stops at -65535, where the projection reuses the last factor: depth no longer matters.
    Customize3DView(g, 31, 100);
    SaveMatrix(g, &r);
    View3DUnpack(&r, &f);
    EXPECT_EQ(f.eye[2], -65535);
    Point2D p1, p2;
    ProjectPoint3D(g, 3000, 0, 10000, &p1);
    ProjectPoint3D(g, 3000, 0, 50000, &p2);
    EXPECT_EQ(p1.x, p2.x);
}

TEST_F(Chart3D, ViewEditorLimitsAndRefusals) {
    preset(1);
    View3DRecord r;
    View3DFields before, after;
    SaveMatrix(g, &r);
    View3DUnpack(&r, &before);
    // Zooming in past the limit leaves the eye at -23169 and scales the translation by the ratio applied.
    EXPECT_EQ(Customize3DView(g, 31, -24), 1);  // factor 0.04: -60680 * 0.04 is nearer than the limit
    SaveMatrix(g, &r);
    View3DUnpack(&r, &after);
    EXPECT_EQ(after.eye[2], -23169);
    EXPECT_NEAR(after.matrix[11], before.matrix[11] * (-23169.0 / before.eye[2]), 1e-6);
    struct Case {
        const char *what;
        int16_t op, amount, axis;
        bool sizeChanges, offsetChanges;
    };
    const Case cases[] = {
        {"size down to the offset", 12, 1000, 0, false, false},          // 8000 - 16000 < offset 500
        {"size up to 32767", 16, 2000, 1, false, false},                 // 5424 + 32000
        {"size down a little", 14, 10, 2, true, false},
        {"offset to 0", 19, 200, 1, false, false},                       // 724 - 1600
        {"offset to 4095", 21, 500, 0, false, false},                    // 500 + 4000
        {"offset up a little", 23, 5, 2, true, true},
    };
    for (const Case &c : cases) {
        preset(1);
        SaveMatrix(g, &r);
        View3DUnpack(&r, &before);
        Customize3DView(g, c.op, c.amount);
        SaveMatrix(g, &r);
        View3DUnpack(&r, &after);
        EXPECT_EQ(after.cubeSize[c.axis] != before.cubeSize[c.axis], c.sizeChanges) << c.what;
        EXPECT_EQ(after.cubeOffset[c.axis] != before.cubeOffset[c.axis], c.offsetChanges) << c.what;
        if (c.offsetChanges) {  // the inner extent stays
            EXPECT_EQ(after.cubeSize[c.axis] - after.cubeOffset[c.axis], before.cubeSize[c.axis] - before.cubeOffset[c.axis]);
        }
    }
    // A scaling that would overflow the arithmetic is undone and reported.
    preset(1);
    SaveMatrix(g, &r);
    int refused = 0;
    for (int i = 0; i < 60 && !refused; ++i) refused = Customize3DView(g, 30, 32000) == 0;
    EXPECT_TRUE(refused);
    EXPECT_EQ(CheckWireframe(g), 1);
    // A full turn about a view axis in 30-degree steps comes back to the start.
    preset(1);
    SaveMatrix(g, &r);
    View3DUnpack(&r, &before);
    Customize3DView(g, 29, 0);  // view axes
    for (int i = 0; i < 12; ++i) ASSERT_EQ(Customize3DView(g, 3, 60), 1);
    SaveMatrix(g, &r);
    View3DUnpack(&r, &after);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(after.matrix[i], before.matrix[i], 1e-9) << i;
    // A world turn about the model y axis keeps the image of the model origin where it was.
    Customize3DView(g, 26, 0);
    int32_t o[3] = {0, 0, 0}, v0[3], v1[3];
    TransformPointF(g, o, v0);
    ASSERT_EQ(Customize3DView(g, 4, 50), 1);
    TransformPointF(g, o, v1);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(v1[j], v0[j], 2) << j;
}

TEST_F(Chart3D, RotatePointQuarterTurns) {
    Point2D c = {100, 200}, p = {150, 230};
    RotatePoint(&p, &c, 0, 1);
    EXPECT_EQ(p.x, 150);
    EXPECT_EQ(p.y, 230);
    Point2D q = {101, 200};
    RotatePoint(&q, &c, 1, 0);
    EXPECT_EQ(q.x, 100);
    EXPECT_EQ(q.y, 199);
}

// ---- polyhedra and depth order ----

TEST_F(Chart3D, BoxFacesFacingTheEye) {
    preset(1);
    BuildFixedMatrix3D(g, nullptr);
    // Front, top and right of a box face the eye in the standard view; a box below zero, built with
    // a negative height, shows the same sides.
    Object3D *up = NewObject3D(1, 1000, 0, 1000, 1000, 2000, 1000, 0, 0, 540);
    Object3D *down = NewObject3D(1, 1000, 2000, 1000, 1000, -2000, 1000, 0, 0, 527);
    ASSERT_TRUE(up && down);
    EXPECT_EQ(Object3DNegative(down), 1);
    const bool want[6] = {true, false, true, false, true, false};
    for (int16_t f = 0; f < 6; ++f) {
        EXPECT_EQ(FaceFacing3D(g, up, f) >= 1, want[f]) << f;
        // The mirrored box turns each face inside out, and the negative flag turns it back.
        int16_t mirrored = f == 2 ? 5 : f == 5 ? 2 : f;
        EXPECT_EQ(FaceFacing3D(g, down, f) >= 1, want[mirrored]) << f;
    }
    // A riser above the cube is cut at its top: its top face then lies at the inner height.
    Object3D *tall = NewObject3D(1, 0, 0, 0, 500, 90000, 500, 0, 0, 540);
    TransformObject3D(g, tall);
    int32_t top[3], expect[3], p[3] = {0, 5424 - 724, 0};
    Object3DFaceVertex(tall, 2, 0, top);
    TransformPoint3D(g, p, expect);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(top[j], expect[j]);
    // One below the floor collapses to a flat box: its side faces have no facing.
    Object3D *under = NewObject3D(1, 0, -3000, 0, 500, 1000, 500, 0, 0, 540);
    EXPECT_EQ(FaceFacing3D(g, under, 0), 0);
    EXPECT_EQ(FreeObject3D(up), 0);
    EXPECT_EQ(FreeObject3D(down), 0);
    EXPECT_EQ(FreeObject3D(tall), 0);
    EXPECT_EQ(FreeObject3D(under), 0);
    EXPECT_EQ(FreeObject3D(nullptr), 795);
    EXPECT_EQ(NewObject3D(12, 0, 0, 0, 1, 1, 1, 0, 0, 540), nullptr);  // no such kind
}

// The painter's order, for views all round the circle: of two neighbouring cells the farther one
// (from the eye, by the view record's own matrix) is painted first.
TEST_F(Chart3D, RiserOrderPaintsFartherNeighboursFirst) {
    type(0);
    data({{1, 2, 3, 4}, {2, 3, 4, 5}, {3, 4, 5, 6}});
    colours();
    int16_t fit = 0;
    set3D(256, &fit);
    struct Turn {
        int16_t preset, steps;  // world turns of 30 degrees about the vertical axis
    };
    std::vector<Turn> turns;
    for (int16_t s = 0; s < 12; ++s) turns.push_back({1, s});
    turns.push_back({6, 0});
    turns.push_back({13, 0});
    bool sawFixed = false, sawSorted = false;
    for (const Turn &t : turns) {
        preset(t.preset);
        Customize3DView(g, 26, 0);
        for (int i = 0; i < t.steps; ++i) ASSERT_EQ(Customize3DView(g, 4, 60), 1);
        ASSERT_EQ(DryRunTheGraph(e, g, 1, 0, 0), 0);
        (GetRiserOrderFixed(g) ? sawFixed : sawSorted) = true;
        Access a;
        ASSERT_EQ(AccBindGraph(g, &a), 0);
        int16_t cells[12 * 3];
        ASSERT_EQ(BuildRiserOrder(g, &a, cells, 12), 12);
        AccUnBindGraph(g, &a);
        View3DRecord r;
        SaveMatrix(g, &r);
        View3DFields f;
        View3DUnpack(&r, &f);
        auto dist = [&](int s, int gr) {
            double X = f.cubeSize[0] - f.cubeOffset[0], Z = f.cubeSize[2] - f.cubeOffset[2];
            double m[3] = {(s + 0.5) * X / 3 + f.cubeOffset[0] - f.cubeSize[0] / 2, double(f.cubeOffset[1] - f.cubeSize[1] / 2),
                           (gr + 0.5) * Z / 4 - f.cubeSize[2] / 2};
            double d = 0;
            for (int j = 0; j < 3; ++j) {
                double v = m[0] * f.matrix[j] + m[1] * f.matrix[3 + j] + m[2] * f.matrix[6 + j] + f.matrix[9 + j];
                d += (v - f.eye[j]) * (v - f.eye[j]);
            }
            return d;
        };
        int pos[3][4];
        for (int i = 0; i < 12; ++i) pos[cells[3 * i]][cells[3 * i + 1]] = i;
        for (int s = 0; s < 3; ++s)
            for (int gr = 0; gr < 4; ++gr)
                for (auto [ns, ng] : {std::pair{s + 1, gr}, std::pair{s, gr + 1}}) {
                    if (ns > 2 || ng > 3) continue;
                    double d1 = dist(s, gr), d2 = dist(ns, ng);
                    if (std::fabs(d1 - d2) < 1e-6 * d1) continue;
                    bool firstIsFarther = d1 > d2;
                    EXPECT_EQ(pos[s][gr] < pos[ns][ng], firstIsFarther)
                        << "preset " << t.preset << " turn " << 30 * t.steps << " cells (" << s << "," << gr << ") (" << ns
                        << "," << ng << ")";
                }
    }
    EXPECT_TRUE(sawFixed);
    EXPECT_TRUE(sawSorted);
}

}  // namespace

namespace {

// ---- pictures ----

// One red riser in the standard view shows its front (75 %), top (100 %) and right side (50 %) in the
// automatic shading, and never its back (37 %). A riser below zero shows the same sides of the cube;
// its upper side is the box's bottom face, shaded as one (50 %).
TEST_F(Chart3D, FacesAreDrawnOnTheSideThatFacesTheEye) {
    type(0);
    colours();
    GetGraphLineInst(g, 17)->color.colorIndex = HBW_NOCOLOR;  // no riser outlines between the shades
    scale(-10, 10);
    for (double v : {8.0, -8.0}) {
        data({{v}});
        colours();
        ASSERT_EQ(draw(v > 0 ? "one-riser" : "one-riser-below-zero"), 0);
        auto px = pixels();
        EXPECT_EQ(count(px, rgb(220, 0, 0)) > 200u, v > 0) << v;  // top: 56540 / 100 * 100
        EXPECT_GT(count(px, rgb(165, 0, 0)), 200u) << v;  // front: 565 * 75 = 42375
        EXPECT_GT(count(px, rgb(110, 0, 0)), 200u) << v;  // right: 565 * 50
        EXPECT_EQ(count(px, rgb(81, 0, 0)), 0u) << v;     // back: 565 * 37
    }
}

// Two risers one behind the other: where their pictures overlap, the nearer one shows. Drawn for the
// pair along the groups and along the series, in views from the front and from behind; from behind the
// walls are seen from outside, are painted after the risers and hide them, so they are left out there.
TEST_F(Chart3D, NearRiserHidesTheFarOneWhereTheyOverlap) {
    type(0);
    GetGraphLineInst(g, 17)->color.colorIndex = HBW_NOCOLOR;
    scale(0, 10);
    int16_t fit = 0, byCell = 2;
    set3D(256, &fit);  // one scale for all three pictures
    struct Case {
        const char *name;
        std::vector<std::vector<double>> both, nearOnly, farOnly;
        int16_t turns;  // turns of 30 degrees about the view's vertical axis
    };
    int16_t full[3] = {100, 100, 100};  // risers fill their cells, so that neighbours overlap in the picture
    set3D(294, full);
    const Case cases[] = {
        {"groups", {{9, 9}}, {{9, kMissing}}, {{kMissing, 9}}, 0},
        {"series", {{9}, {9}}, {{kMissing}, {9}}, {{9}, {kMissing}}, 0},
        {"groups-from-behind", {{9, 9}}, {{kMissing, 9}}, {{9, kMissing}}, 6},
    };
    for (const Case &c : cases) {
        auto render = [&](const std::vector<std::vector<double>> &d, const std::string &name) {
            preset(1);
            for (int16_t wall : {327, 329, 330}) word3D(wall, c.turns ? 0 : 1);
            Customize3DView(g, 29, 0);  // about the cube's centre
            for (int i = 0; i < c.turns; ++i) Customize3DView(g, 4, 60);
            data(d);
            colours();
            SetGraphAttr(g, 1, 9999, -3, -3, 449, &byCell);  // colour by group
            if (d.size() == 2) {
                int16_t bySeries = 1;
                SetGraphAttr(g, 1, 9999, -3, -3, 449, &bySeries);
            }
            EXPECT_EQ(draw(name), 0);
            return pixels();
        };
        auto near = render(c.nearOnly, std::string("depth-") + c.name + "-near");
        auto far = render(c.farOnly, std::string("depth-") + c.name + "-far");
        auto both = render(c.both, std::string("depth-") + c.name + "-both");
        auto isRiser = [](uint32_t p) { return (p & 0xFF) != ((p >> 8) & 0xFF) || (p & 0xFF) != ((p >> 16) & 0xFF); };
        size_t overlap = 0, wrong = 0;
        for (size_t i = 0; i < both.size(); ++i)
            if (isRiser(near[i]) && isRiser(far[i])) {
                ++overlap;
                wrong += both[i] != near[i];
            }
        EXPECT_GT(overlap, 500u) << c.name;
        EXPECT_LE(wrong, overlap / 50) << c.name;  // edge pixels may blend
    }
    // From behind with its walls, the walls hide every riser.
    for (int16_t wall : {327, 329, 330}) word3D(wall, 1);
    ASSERT_EQ(draw("depth-from-behind-walls"), 0);
    auto px = pixels();
    EXPECT_EQ(std::count_if(px.begin(), px.end(), [](uint32_t p) { return (p & 0xFF) > ((p >> 16) & 0xFF) + 40; }), 0);
}

// Auto-fit: rotated through all the presets and turned about, the chart and its labels stay inside
// the frame, and fill most of it.
TEST_F(Chart3D, AutoFitKeepsEveryPresetInsideTheFrame) {
    type(0);
    data({{3, 5, 4}, {4, 2, 5}});
    colours();
    Box frame = {-13000, 14000, 9000, -13000};
    Point lt = {frame.left, frame.top}, rb = {frame.right, frame.bottom};
    vdPoint(e, &lt);
    vdPoint(e, &rb);
    for (int16_t p = 1; p <= 16; ++p)
        for (int16_t turn : {0, 5}) {
            preset(p);
            Customize3DView(g, 26, 0);
            // Turned about the view's vertical axis, through the cube's centre.
            Customize3DView(g, 29, 0);
            for (int i = 0; i < turn; ++i) Customize3DView(g, 4, 30);
            std::string name = "preset-" + std::to_string(p) + (turn ? "-turned" : "");
            ASSERT_EQ(draw(name), 0) << name;
            int minX = W, maxX = -1, minY = H, maxY = -1;
            auto px = pixels();
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    if (px[size_t(y) * W + x] != rgb(255, 255, 255) && px[size_t(y) * W + x] != 0) {
                        minX = std::min(minX, x), maxX = std::max(maxX, x);
                        minY = std::min(minY, y), maxY = std::max(maxY, y);
                    }
            ASSERT_GE(maxX, 0) << name;
            // Outlines and text may reach a few pixels past the measured corners.
            EXPECT_GE(minX, lt.x - 4) << name;
            EXPECT_LE(maxX, rb.x + 4) << name;
            EXPECT_GE(minY, lt.y - 4) << name;
            EXPECT_LE(maxY, rb.y + 4) << name;
            EXPECT_GT(maxX - minX, (rb.x - lt.x) * 3 / 4) << name;
        }
}

// The wireframe a host drags: XOR lines drawn once show, the next draw with keep erases the old outline
// and leaves exactly what a fresh draw of the new view shows.
TEST_F(Chart3D, WireframeErasesItsOldOutline) {
    preset(1);
    gdi::PatBlt(dc, 0, 0, W, H, gdi::WHITENESS);
    DrawBegin(e);
    ASSERT_EQ(DrawWireframe(e, g, 0), 0);
    auto first = pixels();
    EXPECT_GT(std::count_if(first.begin(), first.end(), [](uint32_t p) { return p != rgb(255, 255, 255); }), 500);
    Rect before;
    GetWireFrameBounds(g, &before);
    Customize3DView(g, 4, 40);
    ASSERT_EQ(DrawWireframe(e, g, 1), 0);
    auto moved = pixels();
    DrawEnd(e);
    Rect after;
    GetWireFrameBounds(g, &after);
    EXPECT_NE(before.left, after.left);
    gdi::PatBlt(dc, 0, 0, W, H, gdi::WHITENESS);
    DrawBegin(e);
    ClearWireframe(g);
    Rect fresh;
    GetWireFrameBounds(g, &fresh);  // computed anew, not from the last drag
    EXPECT_EQ(std::memcmp(&fresh, &after, sizeof fresh), 0);
    ASSERT_EQ(DrawWireframe(e, g, 0), 0);
    DrawEnd(e);
    auto fresh2 = pixels();
    size_t differ = 0;
    for (size_t i = 0; i < moved.size(); ++i) differ += moved[i] != fresh2[i];
    EXPECT_EQ(differ, 0u);
}

}  // namespace

namespace {

// ---- attributes and riser effects ----

TEST_F(Chart3D, GraphWideAttributes) {
    type(0);
    // A range is stored smaller first; the answer gives the maximum first.
    int16_t w[9] = {1};
    double a = 10, b = 0;
    std::memcpy(w + 1, &a, 8);
    std::memcpy(w + 5, &b, 8);
    ASSERT_EQ(set3D(302, w), 1);
    int16_t back[9] = {};
    ASSERT_EQ(get3D(302, back), 1);
    double ga, gb;
    std::memcpy(&ga, back + 1, 8);
    std::memcpy(&gb, back + 5, 8);
    EXPECT_EQ(back[0], 1);
    EXPECT_EQ(ga, 10);
    EXPECT_EQ(gb, 0);
    // Step mode 0 leaves the step count as it was.
    int16_t step[2] = {1, 7};
    ASSERT_EQ(set3D(262, step), 1);
    int16_t zero[2] = {0, 3}, got[2] = {};
    ASSERT_EQ(set3D(262, zero), 1);
    ASSERT_EQ(get3D(262, got), 1);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[1], 7);
    // Gridline styles per axis; an index past the three axes changes nothing.
    int16_t grid[2] = {1, 5}, g3[2] = {3, 9}, read[2] = {1, 0};
    ASSERT_EQ(set3D(278, grid), 1);
    ASSERT_EQ(set3D(278, g3), 1);
    ASSERT_EQ(get3D(278, read), 1);
    EXPECT_EQ(read[1], 5);
    // Presets by number; a number past 16 is refused.
    word3D(336, 7);
    int16_t n = 0;
    get3D(336, &n);
    EXPECT_EQ(n, 7);
    int16_t seventeen = 17;
    EXPECT_EQ(set3D(336, &seventeen), HBW_BADARG);
    // Shown flags of the eight text records, all at once and one by one.
    int16_t off = 0, on = 1, shown = -1;
    set3D(317, &off);
    set3D(321, &on);
    get3D(321, &shown);
    EXPECT_EQ(shown, 1);
    get3D(325, &shown);
    EXPECT_EQ(shown, 0);
    // A code of no handler is left to the next.
    int16_t any = 0;
    EXPECT_EQ(get3D(265, &any), 0);
    EXPECT_EQ(get3D(352, &any), 0);
}

TEST_F(Chart3D, ObjectAttributesAndTextRecords) {
    type(0);
    // The x-axis labels' record (object 553) keeps its gap; an object without a record answers -1 for
    // auto-size and 1 for the others, with the value untouched.
    int16_t gap = 4, v = -7;
    EXPECT_EQ(Set3DAttr(g, -3, -3, 553, 270, &gap), 1);
    EXPECT_EQ(Get3DAttr(g, -3, -3, 552, 270, &v), 1);
    EXPECT_EQ(v, 4);
    v = -7;
    EXPECT_EQ(Get3DAttr(g, -3, -3, 9999, 259, &v), -1);
    EXPECT_EQ(Get3DAttr(g, -3, -3, 9999, 270, &v), 1);
    EXPECT_EQ(v, -7);
    // Through the engine-class handler: without a selection the object codes are not answered; a
    // selection without a hit-test node names no object with a record.
    EXPECT_EQ(GetAttr3D(g, nullptr, 259, &v), 0);
    SelectItem bare{};
    bare.object = 9999;
    EXPECT_EQ(GetAttr3D(g, &bare, 259, &v), -1);
    int16_t fitOn = -1;
    EXPECT_EQ(GetAttr3D(g, nullptr, 256, &fitOn), 1);
    EXPECT_EQ(fitOn, 1);
    double pct = 42.9, got = 0;
    EXPECT_EQ(Set3DAttr(g, -3, -3, 513, 269, &pct), 1);
    EXPECT_EQ(Get3DAttr(g, -3, -3, 513, 269, &got), 1);
    EXPECT_EQ(got, 42);
    // A series out of range for the per-series word.
    data({{1, 2}, {3, 4}});
    DryRunTheGraph(e, g, 1, 0, 0);
    int16_t sw[2] = {5, 1};
    EXPECT_EQ(Set3DAttr(g, -3, -3, 540, 281, sw), 17);
    sw[0] = 1;
    EXPECT_EQ(Set3DAttr(g, -3, -3, 540, 281, sw), 1);
    // The object tables.
    EXPECT_EQ(GetObjAreaAttr(521), 9);
    EXPECT_EQ(GetObjLineAttr(521), 29);
    EXPECT_EQ(GetObjAreaAttr(540), -1);
    EXPECT_EQ(GetObjLineAttr(551), 20);
    EXPECT_EQ(GetObjLineAttr(700), -1);
    EXPECT_EQ(GetObjAreaAttr(100), -1);  // outside the 3-D ids: none, not an abort
    EXPECT_EQ(TextRecordOf(560), 3);
    EXPECT_EQ(TextRecordOf(540), -1);
}

TEST_F(Chart3D, RiserEffectsNewestApplyingEntryWins) {
    VisualizeRequest series{4, 2, 0, 0, 0, 1, 0, 65535, 0};
    VisualizeRequest riser{4, 2, 3, 30, 0, 0, 65535, 0, 0};
    SetGlowRiser(g, &series);
    SetGlowRiser(g, &riser);
    VisualizeRec *e23 = GetRiserVisualizeData(g, 2, 3, 3), *e21 = GetRiserVisualizeData(g, 2, 1, 3);
    ASSERT_TRUE(e23 && e21);
    EXPECT_EQ(e23->glowPercent, 30);
    EXPECT_EQ(e21->glowPercent, 0);
    EXPECT_EQ(e21->glowGreen, 65535);
    EXPECT_EQ(GetRiserVisualizeData(g, 1, 3, 3), nullptr);
    // Transparency on the same riser joins its entry; removing the glow keeps the entry for it.
    VisualizeRequest trans{1, 2, 3, 40, 0, 0, 0, 0, 0};
    SetTransRiser(g, &trans);
    riser.remove = 1;
    SetGlowRiser(g, &riser);
    VisualizeRequest ask{1, 2, 3, 0, 0, 0, 0, 0, 0};
    GetVisualizeRiser(g, &ask);
    EXPECT_EQ(ask.percent, 40);
    ask.effect = 4;
    GetVisualizeRiser(g, &ask);
    EXPECT_EQ(ask.percent, 100);
    // Removing the last effect deletes the entry.
    trans.remove = 1;
    SetTransRiser(g, &trans);
    ask.effect = 1;
    GetVisualizeRiser(g, &ask);
    EXPECT_EQ(ask.percent, 100);
    EXPECT_EQ(GetRiserVisualizeData(g, 2, 3, 0), nullptr);
    // "Whatever applies" changes the entry that applies, and makes a findable one when none does.
    VisualizeRequest any{2, 2, 5, 60, 0, 3, 0, 0, 0};
    SetSuppressRiser(g, &any);
    VisualizeRec *s25 = GetRiserVisualizeData(g, 2, 5, 3);
    ASSERT_TRUE(s25);
    EXPECT_EQ(s25->suppressPercent, 60);
    EXPECT_EQ(s25->wholeSeries, 1);  // the series entry applied
    VisualizeRequest fresh{2, 4, 4, 10, 0, 3, 0, 0, 0};
    SetSuppressRiser(g, &fresh);
    EXPECT_TRUE(GetRiserVisualizeData(g, 4, 4, 0));
    VisualizeRequest bad{2, 4, 4, 10, 0, 7, 0, 0, 0};
    SetSuppressRiser(g, &bad);
    // The attribute path: a selected riser asks whatever applies to it.
    int16_t req[9] = {};
    EXPECT_EQ(Get3DAttr(g, 2, 7, 9999, 340, req), 1);
    EXPECT_EQ(req[3], 60);
    RestoreVisualizeGraph(g);
    EXPECT_EQ(GetRiserVisualizeData(g, 2, 7, 3), nullptr);
}

}  // namespace

namespace {

// ---- risers by chart type, effects and labels (by their hit-test nodes and pixels) ----

struct Riser3D : Chart3D {
    void SetUp() override {
        Chart3D::SetUp();
        int16_t fit = 0;
        set3D(256, &fit);
    }
    size_t nodesOf(int16_t object, int16_t series, int16_t group) const {
        size_t n = 0;
        for (const NodeInfo &i : nodes(object)) n += i.series == series && i.group == group;
        return n;
    }
    size_t nodesIn(int16_t lo, int16_t hi) const {
        size_t n = 0;
        for (int16_t o = lo; o <= hi; ++o) n += nodes(o).size();
        return n;
    }
};

TEST_F(Riser3D, SurfaceCellWithThreeCornersAndTheClosedModel) {
    // Cell (1,1) lacks its own corner: one triangle over the other three.
    for (int16_t variant : {15, 14}) {  // 3D.Surface, 3D.Model
        type(variant);
        data({{2, 3}, {4, kMissing}});
        colours();
        ASSERT_EQ(draw(variant == 15 ? "surface-three-corners" : "model-three-corners"), 0);
        EXPECT_EQ(nodesOf(540, 1, 1), 1u) << variant;
        size_t panels = nodesIn(541, 547);
        if (variant == 15) EXPECT_EQ(panels, 0u);
        else EXPECT_GT(panels, 0u);
    }
}

TEST_F(Riser3D, AreaRibbonSplitsWhereItChangesSign) {
    type(7);  // 3D.RowArea: ribbons along the groups
    scale(-10, 10);
    data({{-5, 5}});
    colours();
    ASSERT_EQ(draw("rowarea-sign-change"), 0);
    // Two slabs meet at zero: more faces than one box can show.
    EXPECT_GT(nodesOf(540, 0, 1), 3u);
    data({{2, 5}});
    ASSERT_EQ(draw("rowarea-one-side"), 0);
    EXPECT_LE(nodesOf(540, 0, 1), 3u);
}

TEST_F(Riser3D, ValuesAtAndAboveTheAxisMaximum) {
    type(0);
    scale(0, 10);
    data({{10, 12}});
    colours();
    ASSERT_EQ(draw("bars-at-maximum"), 0);
    EXPECT_GT(nodesOf(540, 0, 0), 0u);
    EXPECT_EQ(nodesOf(540, 0, 1), 0u);
    word3D(315, 1);  // clipped to the axis instead
    ASSERT_EQ(draw("bars-clipped"), 0);
    EXPECT_GT(nodesOf(540, 0, 1), 0u);
}

TEST_F(Riser3D, LargeMatricesKeepNodesForTheOuterRisersOnly) {
    type(0);
    std::vector<std::vector<double>> d(30, std::vector<double>(30, 5));
    data(d);
    colours();
    ASSERT_EQ(draw("bars-30x30"), 0);
    EXPECT_EQ(nodesOf(540, 5, 5), 0u);
    EXPECT_EQ(nodesOf(540, 2, 2), 0u);
    EXPECT_GT(nodesOf(540, 1, 5), 0u);
}

TEST_F(Riser3D, GridlinesOnRisersAndFloor) {
    type(0);
    scale(0, 10);
    data({{10}});
    colours();
    int16_t riserY[2] = {1, 1};
    set3D(279, riserY);
    ASSERT_EQ(draw("riser-gridlines"), 0);
    // Each value line strictly inside the riser crosses its front and right sides; none lies on the
    // top or along the floor.
    size_t ticks = nodes(532).size();
    ASSERT_GT(ticks, 2u);
    EXPECT_EQ(nodes(550).size(), 2 * (ticks - 2));
    // The floor with x lines on and z lines off: a line at each boundary between two series, across its
    // top and down its front; none along the groups.
    int16_t noRiser[2] = {1, 0}, floorX[2] = {0, 1}, floorZ[2] = {2, 0};
    set3D(279, noRiser);
    set3D(277, floorX);
    set3D(277, floorZ);
    data({{4, 5}, {6, 7}, {5, 5}});
    colours();
    ASSERT_EQ(draw("floor-gridlines"), 0);
    EXPECT_EQ(nodes(524).size(), 2u * 2);
    EXPECT_EQ(nodes(526).size(), 0u);
}

TEST_F(Riser3D, GlowTransparencyAndValueLabels) {
    type(0);
    scale(0, 10);
    data({{8}});
    colours();
    GetGraphLineInst(g, 17)->color.colorIndex = HBW_NOCOLOR;
    ASSERT_EQ(draw("effects-none"), 0);
    auto plain = pixels();
    // A glow entry of percentage 0 outlines the riser in its colour; another percentage does not.
    VisualizeRequest glow{4, 0, 0, 50, 0, 0, 0, 65535, 0};
    SetGlowRiser(g, &glow);
    ASSERT_EQ(draw("effects-glow-50"), 0);
    EXPECT_EQ(pixels(), plain);
    glow.percent = 0;
    SetGlowRiser(g, &glow);
    ASSERT_EQ(draw("effects-glow"), 0);
    auto glowing = pixels();
    EXPECT_GT(std::count_if(glowing.begin(), glowing.end(), [](uint32_t p) { return ((p >> 8) & 0xFF) > (p & 0xFF) + 60; }), 200);
    RestoreVisualizeGraph(g);
    // Half transparent: the top face no longer shows its own colour alone.
    VisualizeRequest trans{1, 0, 0, 50, 0, 0, 0, 0, 0};
    SetTransRiser(g, &trans);
    ASSERT_EQ(draw("effects-transparent"), 0);
    EXPECT_GT(count(plain, rgb(220, 0, 0)), 500u);
    EXPECT_LT(count(pixels(), rgb(220, 0, 0)), 50u);
    RestoreVisualizeGraph(g);
    // Value labels over the risers of the solid kinds.
    int16_t on = 1;
    ASSERT_EQ(set3D(320, &on), 1);
    data({{3, 8}});
    ASSERT_EQ(draw("value-labels"), 0);
    EXPECT_EQ(nodes(518).size(), 2u);
}

TEST_F(Riser3D, EscapeStopsTheDraw) {
    type(0);
    data({{3, 8}, {4, 2}});
    SetEscKeyProc([]() -> int32_t { return 1; });
    EXPECT_EQ(draw("escaped"), HBW_ESCAPE);
    SetEscKeyProc(nullptr);
    EXPECT_EQ(draw("not-escaped"), 0);
}

}  // namespace

namespace {

// The pixel census: each riser's entry (series x groups + group) gets its device bounds, their area
// and the pixels of it that stay visible; a riser hidden behind a nearer one keeps fewer.
TEST_F(Riser3D, PixelCensusCountsWhatStaysVisible) {
    type(0);
    scale(0, 10);
    int16_t full[3] = {100, 100, 100};
    set3D(294, full);
    data({{9, 9}, {2, 9}});
    colours();
    SetVisibilityMode(e, 2, 2, 1);
    ASSERT_EQ(draw("census"), 0);
    int16_t count[4];
    Rect bounds[4];
    for (int16_t i = 0; i < 4; ++i) {
        GetRiserSurface(e, i, &count[i]);
        GetRiserBounds(e, i, &bounds[i]);
        EXPECT_GT(count[i], 0) << i;
        EXPECT_LE(int64_t(count[i]), (int64_t(bounds[i].right) - bounds[i].left + 1) * (bounds[i].bottom - bounds[i].top + 1)) << i;
        EXPECT_LT(bounds[i].left, bounds[i].right) << i;
    }
    // Riser (0, 1), the farthest, is hidden in part by its tall neighbours; the low riser (1, 0) in front
    // stays whole and shows more of itself than its size would let the far one.
    SetVisibilityMode(e, 2, 2, 0);
    data({{9, 9}, {kMissing, kMissing}});
    SetVisibilityMode(e, 2, 2, 1);
    ASSERT_EQ(draw("census-alone"), 0);
    int16_t alone = 0;
    GetRiserSurface(e, 1, &alone);
    EXPECT_LT(count[1], alone);
    SetVisibilityMode(e, 2, 2, 0);
}

}  // namespace

namespace {

// ---- the data look's riser colours, highlighted and host-formatted labels, effect faces ----

int16_t g_formatCalls = 0, g_formatRow = -9, g_formatCol = -9;
int16_t hostFormat(double value, char *buffer, int16_t size, int16_t format, int16_t object, int16_t row, int16_t col,
                   intptr_t) {
    if (object != 518) return 0;
    ++g_formatCalls;
    g_formatRow = row, g_formatCol = col;
    std::snprintf(buffer, size_t(size), "#%d:%g", format, value);
    return 1;
}

// A riser the host colours itself keeps its colour in 3-D; labels over the risers follow the highlight list
// and the host's own formats.
TEST_F(Riser3D, RiserColourOverridesHighlightsAndHostFormats) {
    type(0);
    scale(0, 10);
    data({{4, 8}, {6, 3}});
    colours();
    int16_t on = 1;
    ASSERT_EQ(set3D(320, &on), 1);
    ASSERT_EQ(draw("override-none"), 0);
    EXPECT_EQ(count(pixels(), rgb(0, 170, 0)), 0u);
    // Riser (1, 0) green: its top face, unshaded, shows the colour itself; the other blue riser stays blue.
    ASSERT_EQ(AddHighLight(g, 1, 0, 540), 0);
    AreaInst *own = GetHighLightLook(g, 1, 0, 540);
    ASSERT_NE(own, nullptr);
    own->color.red = c16(0), own->color.green = c16(170), own->color.blue = c16(0);
    ASSERT_EQ(draw("override-green-riser"), 0);
    auto px = pixels();
    EXPECT_GT(count(px, rgb(0, 170, 0)), 100u);
    EXPECT_GT(count(px, rgb(0, 0, 220)), 100u);
    // A label highlight draws that riser's value label in the highlight's look (black here), the others in
    // the value-label font (blue).
    FontInst *valueFont = GetGraphFontInst(g, 9);
    valueFont->color.colorIndex = 1, valueFont->color.paletteIndex = -1;
    valueFont->color.red = 0, valueFont->color.green = 0, valueFont->color.blue = c16(255);
    ASSERT_EQ(AddHighLight(g, 0, 1, 518), 0);
    ASSERT_EQ(draw("highlighted-value-label"), 0);
    auto inkIn = [&](int16_t s, int16_t gr, bool blue) {
        size_t n = 0;
        for (const NodeInfo &i : nodes(518)) {
            if (i.series != s || i.group != gr) continue;
            Point a = {i.r.left, i.r.top}, b = {i.r.right, i.r.bottom};
            vdPoint(e, &a), vdPoint(e, &b);
            for (int y = std::min(a.y, b.y); y <= std::max(a.y, b.y); ++y)
                for (int x = std::min(a.x, b.x); x <= std::max(a.x, b.x); ++x) {
                    uint32_t p = gdi::GetPixel(dc, x, y);
                    int r = p & 0xFF, gg = (p >> 8) & 0xFF, bb = (p >> 16) & 0xFF;
                    n += blue ? (bb > 150 && r < 80 && gg < 80) : (r < 60 && gg < 60 && bb < 60);
                }
        }
        return n;
    };
    EXPECT_GT(inkIn(0, 1, false), 5u);
    EXPECT_EQ(inkIn(0, 1, true), 0u);
    EXPECT_GT(inkIn(0, 0, true), 5u);
    EXPECT_EQ(inkIn(0, 0, false), 0u);
    // Formats from 60 on are the host's: asked with object 518 and the riser's series and group. (A format
    // procedure, once given, is the process's: this test runs in a process of its own under ctest.)
    DataInfo d{};
    GetGraphDataInfo(g, &d);
    d.formatProc = hostFormat;
    SetGraphDataInfo(g, &d);
    int16_t format = 61;
    ASSERT_EQ(SetBarAttr(g, -3, -3, 9999, 29, &format), 1);
    g_formatCalls = 0;
    ASSERT_EQ(draw("host-formatted-value-labels"), 0);
    EXPECT_EQ(g_formatCalls, 4);
    EXPECT_GE(g_formatRow, 0);
    EXPECT_GE(g_formatCol, 0);
}

// Faces whose look carries an effect are not filled while effect faces are on; a riser flattened to nothing
// ends its object (no value label) unless the label mode asks for the label path.
TEST_F(Riser3D, EffectFacesByLabelMode) {
    type(0);
    scale(0, 10);
    data({{0, 6}});
    colours();
    int16_t on = 1;
    ASSERT_EQ(set3D(320, &on), 1);
    ASSERT_EQ(draw("effect-faces-off"), 0);
    ASSERT_GT(nodesIn(540, 548), 0u);
    AreaInst *first = GetGraphRiserColor(g, 0);  // after the draw has grown the table
    ASSERT_NE(first, nullptr);
    first->color.hSFX = _AllocPtrClear(1012, __FILE__, __LINE__);
    first->color.sfxOwned = 1;
    word3D(293, 1);
    for (int16_t mode : {0, 2, 3}) {
        word3D(334, mode);
        ASSERT_EQ(draw("effect-faces-mode-" + std::to_string(mode)), 0) << mode;
        EXPECT_EQ(nodesIn(540, 548), 0u) << mode;       // nothing filled in the effect's colour
        EXPECT_EQ(nodesOf(518, 0, 1), 1u) << mode;      // the standing riser still gets its label
        EXPECT_EQ(nodesOf(518, 0, 0), mode == 0 ? 0u : 1u) << mode;  // the flat one only on the label path
        int16_t kept = -1;
        ASSERT_EQ(get3D(334, &kept), 1);
        EXPECT_EQ(kept, mode);  // the object's own change of mode does not outlive it
    }
}

// ---- stacked 3-D bars: the host's pages are the layers of every riser ----

double g_pages[2][2][2] = {{{3, 4}, {2, 5}}, {{2, 1}, {3, kMissing}}};
int16_t g_page = 0;
int16_t pageValue(int16_t s, int16_t gr, double *v, intptr_t) {
    if (s < 0 || s > 1 || gr < 0 || gr > 1 || g_pages[g_page][s][gr] == kMissing) return 0;
    *v = g_pages[g_page][s][gr];
    return 1;
}
int16_t pageLabel(int16_t gr, int16_t s, char *b, int16_t n, intptr_t) {
    std::snprintf(b, size_t(n), "%c%d", s >= 0 ? 'S' : 'Q', (s >= 0 ? s : gr) + 1);
    return 1;
}
int16_t pageString(int16_t, char *b, int16_t n, intptr_t) {
    if (n > 0) b[0] = '\0';
    return 1;
}
int16_t pageSelect(int16_t p, intptr_t) {
    if (p < 0 || p > 1) return 0;
    g_page = p;
    return 1;
}

TEST_F(Riser3D, StackedBarsFromTheHostsPages) {
    type(0);
    DataInfo d{};
    d.valueProc = pageValue;
    d.labelProc = pageLabel;
    d.stringProc = pageString;
    d.pageProc = pageSelect;
    d.seriesCount = 2;
    d.groupCount = 2;
    d.pageCount = 1;
    SetGraphDataInfo(g, &d);  // without a format procedure: the numbers are the engine's
    EXPECT_EQ(IsStacked3DGraph(g), 0);
    colours();
    word3D(261, 0);  // unshaded faces: each segment in its page's colour
    ASSERT_EQ(draw("bars-one-page"), 0);
    auto single = nodes(540);
    d.pageCount = 2;
    SetGraphDataInfo(g, &d);
    EXPECT_EQ(IsStacked3DGraph(g), 1);
    ASSERT_EQ(draw("bars-stacked-pages"), 0);
    // Two segments a riser, one where the second page has no value; coloured by page (red below, blue above).
    EXPECT_EQ(nodesOf(540, 0, 0), 2 * [&] {
        size_t n = 0;
        for (const NodeInfo &i : single) n += i.series == 0 && i.group == 0;
        return n;
    }());
    EXPECT_LT(nodesOf(540, 1, 1), nodesOf(540, 1, 0));
    auto px = pixels();
    EXPECT_GT(count(px, rgb(220, 0, 0)), 200u);
    EXPECT_GT(count(px, rgb(0, 0, 220)), 200u);
    // The limits cover the tallest stack, each layer read from its own page: 3 + 2, 4 + 1, 2 + 3 and 5.
    EXPECT_DOUBLE_EQ(g->dlook.requests[hbw::REQ_Y1].fRawMax, 5.0);
    EXPECT_EQ(g_page, 0);  // the host is left on its first page
}

// ---- the titles of a 3-D chart ----

TEST_F(Riser3D, TitlesInTheirBoxes) {
    type(0);
    data({{3, 5}, {4, 2}});
    colours();
    SetGraphSeriesTitle(g, "Regions");
    SetGraphGroupsTitle(g, "Quarters");
    SetGraphY1AxisTitle(g, "Sales");
    SetGraphY2AxisTitle(g, "Costs");
    struct T {
        int16_t code, id;
        int16_t box[4];
    } titles[4] = {{285, 516, {-15000, -13500, -5000, -15500}},
                   {288, 556, {5000, -13500, 15000, -15500}},
                   {289, 562, {-15000, 15500, -5000, 13500}},
                   {287, 535, {5000, 15500, 15000, 13500}}};
    for (const T &t : titles) ASSERT_EQ(set3D(t.code, const_cast<int16_t *>(t.box)), 1) << t.code;
    ASSERT_EQ(draw("titles"), 0);
    for (const T &t : titles) {
        auto n = nodes(t.id);
        ASSERT_EQ(n.size(), 1u) << t.id;
        const Rect &r = n[0].r;
        EXPECT_GE(std::min(r.left, r.right), t.box[0] - 20) << t.id;
        EXPECT_LE(std::max(r.left, r.right), t.box[2] + 20) << t.id;
        EXPECT_GE(std::min(r.top, r.bottom), t.box[3] - 20) << t.id;
        EXPECT_LE(std::max(r.top, r.bottom), t.box[1] + 20) << t.id;
    }
    // A hidden record draws no title.
    word3D(326, 0);
    ASSERT_EQ(draw("titles-one-hidden"), 0);
    EXPECT_EQ(nodes(556).size(), 0u);
    EXPECT_EQ(nodes(516).size(), 1u);
}

}  // namespace

namespace {

// A legend fitted beside a crowded 3-D chart holds the 3-D legend text (the series title's record) to 1.2
// times its own size: the title drawn afterwards takes less ink.
TEST_F(Riser3D, FittedLegendHoldsTheLegendTextDown) {
    type(0);
    data(std::vector<std::vector<double>>(60, std::vector<double>(1, 2)));
    colours();
    SetGraphSeriesTitle(g, "Regions of the north");
    int16_t box[4] = {-15000, -13000, 0, -15500};
    ASSERT_EQ(set3D(288, box), 1);
    auto ink = [&] {
        Point a = {box[0], box[1]}, b = {box[2], box[3]};
        vdPoint(e, &a), vdPoint(e, &b);
        size_t n = 0;
        for (int y = std::min(a.y, b.y); y <= std::max(a.y, b.y); ++y)
            for (int x = std::min(a.x, b.x); x <= std::max(a.x, b.x); ++x) n += (gdi::GetPixel(dc, x, y) & 0xFF) < 100;
        return n;
    };
    ASSERT_EQ(draw("legend-text-before"), 0);
    size_t before = ink();
    ASSERT_GT(before, 20u);
    Access a;
    ASSERT_EQ(AccBindGraph(g, &a), 0);
    EXPECT_EQ(DrawBegin(e), 0);
    ASSERT_EQ(PlaceDefaultLegend(e, g, &a, 0), 0);
    EXPECT_EQ(DrawEnd(e), 0);
    AccUnBindGraph(g, &a);
    int16_t legendSize = GetGraphFontInst(g, 5)->size;
    ASSERT_LT(legendSize * 1.2, 500);  // the record's own size would be larger
    ASSERT_EQ(draw("legend-text-after"), 0);
    EXPECT_LT(ink(), before);
}

}  // namespace
