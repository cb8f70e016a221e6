// The exported depth utilities: face visibility of 3-D faces, perspective projection, rotation of point
// arrays, and the title box that exchanges width and height when its text turns.
#include "chartengine/hbw2d.h"
#include "chartengine/hbwattr.h"
#include "chartengine/hbwchart.h"

#include "data_private.h"

#include <gtest/gtest.h>

TEST(DepthUtilities, FaceVisibilityOfThreeDimensionalFaces) {
    struct Case {
        Point3 p[3];
        int16_t visible;
    } cases[] = {
        {{{0, 0, 5}, {0, 100, -5}, {100, 100, 0}}, 1},    // clockwise with y up; z plays no part
        {{{0, 0, 0}, {100, 100, 0}, {0, 100, 0}}, 0},     // counter-clockwise
        {{{0, 0, 0}, {100, 0, 0}, {50, -50, 0}}, 1},      // mostly horizontal edge, third point below
        {{{0, 0, 0}, {100, 0, 0}, {50, 50, 0}}, 0},
        {{{0, 0, 0}, {100, 0, 0}, {200, 0, 0}}, 1},       // on the line counts as seen
        {{{7, 7, 0}, {7, 7, 100}, {50, 0, 0}}, 0},        // first edge has no length
    };
    for (const Case &c : cases) EXPECT_EQ(FaceVisible3D(c.p), c.visible) << c.p[2].x << "," << c.p[2].y;
    EXPECT_EQ(FaceVisible3D(nullptr), 0);
}

TEST(DepthUtilities, PerspectiveProjectionTruncatesTowardZero) {
    struct Case {
        Point3 in;
        int16_t cx, cy, e, s;
        Point3 out;
    } cases[] = {
        {{100, 200, 0}, 0, 0, 1000, 0, {150, 300, 0}},
        {{100, 200, 200}, 0, 0, 1000, 0, {214, 428, 200}},         // nearer the eye: larger
        {{-100, -1, 0}, 0, 0, 1000, 0, {-150, -1, 0}},             // trunc(-3/2) = -1, not -2
        {{1100, 900, -400}, 1000, 1000, 2000, 500, {1086, 914, -400}},  // farther: pulled to the centre
        {{32767, -32768, 0}, -32768, 32767, 32767, -32768, {32767, -32768, 0}},  // past 32 bits, held
        {{123, 456, 666}, 0, 0, 999, 0, {123, 456, 666}},          // in the eye's plane: left alone
    };
    for (const Case &c : cases) {
        Point3 p = c.in;
        ProjectPointArray(&p, 1, c.cx, c.cy, c.e, c.s);
        EXPECT_EQ(p.x, c.out.x) << c.in.x << "," << c.in.y << "," << c.in.z;
        EXPECT_EQ(p.y, c.out.y) << c.in.x << "," << c.in.y << "," << c.in.z;
        EXPECT_EQ(p.z, c.out.z);
    }
    Point3 kept = {10, 20, 30};
    ProjectPointArray(&kept, 0, 0, 0, 1000, 0);
    ProjectPointArray(&kept, -1, 0, 0, 1000, 0);
    EXPECT_EQ(kept.x, 10);
    EXPECT_EQ(kept.y, 20);
}

TEST(DepthUtilities, RotationAboutEachAxis) {
    using Rotate = void (*)(Point3 *, int16_t, int16_t);
    struct Case {
        Rotate f;
        const char *name;
        int16_t angle;
        Point3 in, out;
    } cases[] = {
        {RotatePointArrayZ, "z", 90, {1000, 0, 7}, {0, 1000, 7}},
        {RotatePointArrayZ, "z", 30, {999, 0, 0}, {865, 499, 0}},     // 865.15, 499.5: truncated
        {RotatePointArrayZ, "z", 30, {-999, 0, 0}, {-865, -499, 0}},  // toward zero on both sides
        {RotatePointArrayZ, "z", -90, {0, 1000, 0}, {1000, 0, 0}},
        {RotatePointArrayZ, "z", 360, {1000, 0, 0}, {1000, 0, 0}},
        {RotatePointArrayZ, "z", 45, {32767, 32767, 0}, {0, 32767, 0}},  // the corner held to 16 bits
        {RotatePointArrayX, "x", 90, {5, 100, 0}, {5, 0, 100}},
        {RotatePointArrayX, "x", -90, {5, 0, 100}, {5, 100, 0}},
        {RotatePointArrayY, "y", 90, {100, 9, 0}, {0, 9, -100}},
        {RotatePointArrayY, "y", 90, {0, 9, 100}, {100, 9, 0}},
    };
    for (const Case &c : cases) {
        Point3 p[2] = {c.in, c.in};
        c.f(p, 2, c.angle);
        for (const Point3 &q : p) {
            EXPECT_EQ(q.x, c.out.x) << c.name << c.angle;
            EXPECT_EQ(q.y, c.out.y) << c.name << c.angle;
            EXPECT_EQ(q.z, c.out.z) << c.name << c.angle;
        }
    }
    Point3 kept = {1, 2, 3};
    RotatePointArrayX(&kept, 0, 90);
    RotatePointArrayY(nullptr, 4, 90);
    EXPECT_EQ(kept.y, 2);
}

TEST(DepthUtilities, TitleBoxSwapsOnlyBetweenReadingDirections) {
    struct Case {
        int16_t code, choice, flag;
        int16_t box[4];
        int16_t changed;
        int16_t out[4];
    } cases[] = {
        {478, 2, 0, {0, 1000, 3000, 0}, 1, {0, 1000, 1000, -2000}},
        {478, 4, 16, {0, 1000, 3000, 0}, 1, {0, 1000, 1000, -2000}},
        {478, 1, 0, {-500, 200, 500, 0}, 1, {-500, 200, -300, -800}},
        {478, 0, 8, {0, 1000, 1000, -2000}, 1, {0, 1000, 3000, 0}},  // and back again
        {478, 3, 32, {0, 1000, 1000, -2000}, 1, {0, 1000, 3000, 0}},
        {478, 2, 1, {0, 1000, 3000, 0}, 0, {0, 1000, 3000, 0}},     // the default flag of a new font
        {478, 2, 8, {0, 1000, 3000, 0}, 0, {0, 1000, 3000, 0}},     // already vertical
        {478, 5, 0, {0, 1000, 3000, 0}, 0, {0, 1000, 3000, 0}},     // 45 degrees never swaps
        {478, 0, 64, {0, 1000, 3000, 0}, 0, {0, 1000, 3000, 0}},
        {482, 2, 0, {0, 1000, 3000, 0}, 0, {0, 1000, 3000, 0}},     // only the rotation code
    };
    for (const Case &c : cases) {
        FontInst f = {};
        f.rotation = c.flag;
        int16_t box[4] = {c.box[0], c.box[1], c.box[2], c.box[3]};
        EXPECT_EQ(CheckSwapBox(c.code, &c.choice, &f, box), c.changed) << c.choice << "/" << c.flag;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(box[i], c.out[i]) << c.choice << "/" << c.flag << " side " << i;
    }
}

TEST(DepthUtilities, RotatingAnAxisTitleTurnsItsBox) {
    ASSERT_EQ(InitHBWLIB(), 0);
    Graph *g = AllocGraphPtr();
    PostInitLook(g);
    int16_t *y1 = hbw::y1TitlePos(g), *x1 = hbw::x1TitlePos(g);
    int16_t before[4] = {-15000, 2000, -14000, -4000};
    for (int i = 0; i < 4; ++i) y1[i] = before[i];
    int16_t x1Before[4] = {x1[0], x1[1], x1[2], x1[3]};
    GetGraphFontInst(g, 7)->rotation = 8;  // the Y1 title reads upwards
    int16_t choice = 0;
    EXPECT_EQ(SetGraphAttr(g, 1, 299, -3, -3, 478, &choice), 1);
    EXPECT_EQ(y1[0], -15000);
    EXPECT_EQ(y1[1], 2000);
    EXPECT_EQ(y1[2], -15000 + 2000 + 4000);
    EXPECT_EQ(y1[3], -15000 + 2000 + 14000);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(x1[i], x1Before[i]);
    // The same choice again turns nothing.
    EXPECT_EQ(SetGraphAttr(g, 1, 299, -3, -3, 478, &choice), 1);
    EXPECT_EQ(y1[2], -15000 + 2000 + 4000);
    FreeGraphPtr(g);
    FiniHBWLIB();
}
