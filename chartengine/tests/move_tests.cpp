// Moving a selected object: the geode made from its hit-test node carries the new box back into the
// Graph through the object's position attribute, for each object that can move.
#include "chartengine/hbw2d.h"
#include "chartengine/hbwattr.h"

#include "chart_data.h"
#include "edit_fixture.h"
#include "gdi/gdi.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
// A bar chart of two series drawn once, so that its hit-test nodes are there to move.
struct Moves : ::testing::Test, hbwtest::ChartPort {
    void SetUp() override {
        ASSERT_EQ(InitHBWLIB(), 0);
        open(2);
        ASSERT_EQ(DrawBegin(e), 0);
        ASSERT_EQ(DrawTheGraph(e, g, 1, 1, 0), 0);
        ASSERT_EQ(DrawEnd(e), 0);
    }
    void TearDown() override {
        close();
        FiniHBWLIB();
    }
};
}  // namespace

TEST_F(Moves, AMovedBoxLandsInTheObjectsPositionAttribute) {
    struct Case {
        const char *what;
        int16_t object, code;
        int32_t box[4];
        int16_t expect[4];
    } cases[] = {
        {"the frame keeps the box as moved", 2, 492, {-9000, 9000, 8000, -8000}, {-9000, 9000, 8000, -8000}},
        {"the legend", 6, 52, {9500, 4000, 15000, -4000}, {9500, 4000, 15000, -4000}},
        {"the title", 5, 494, {-5000, 16000, 5000, 15000}, {-5000, 16000, 5000, 15000}},
        {"edges beyond 16 bits stop at its ends", 6, 52, {-70000, 70000, 70000, -70000},
         {-32768, 32767, 32767, -32768}},
    };
    for (const Case &c : cases) {
        DetNodeRef ref;
        ASSERT_EQ(GetDetNode(g, c.object, -3, -3, 0, &ref), 1) << c.what;
        void *geo = GetGeodeHdlFromDetNodeRef(g, &ref);
        ASSERT_NE(geo, nullptr) << c.what;
        EXPECT_EQ(GetGeodeType(geo), 7);
        SetRectGeodeInfo(geo, c.box);
        int32_t back[4];
        GetRectGeodeInfo(geo, back);
        EXPECT_EQ(std::memcmp(back, c.box, sizeof back), 0) << c.what;
        int16_t stored[4] = {};
        ASSERT_EQ(GetGraphAttr(g, 1, c.object, -3, -3, c.code, stored), 1) << c.what;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(stored[i], c.expect[i]) << c.what << " edge " << i;
        FreeGeode(geo);
    }
}
