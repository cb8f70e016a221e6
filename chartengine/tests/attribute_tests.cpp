// Attributes set and read back through the dispatch of each engine class: object looks, the common and
// graph-wide codes, the two-dimensional codes with their index conventions, selection lists and the
// answers for codes that no handler takes.
#include "chartengine/hbwattr.h"
#include "chartengine/hbwchart.h"
#include "chartengine/hbwdata.h"

#include "chart_data.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Attributes : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(InitHBWLIB(), 0);
        g = AllocGraphPtr();
        PostInitLook(g);
        hbwtest::fillCells(g, 3, 2, [](int16_t s, int16_t gr) { return s + gr; });
        Access a;
        AccBindGraph(g, &a);
        PerformBind(g, &a);
        AccUnBindGraph(g, &a);
    }
    void TearDown() override {
        FreeGraphPtr(g);
        FiniHBWLIB();
    }
    int16_t set(int16_t object, int16_t code, int16_t v, int16_t series = -3, int16_t group = -3) {
        return SetGraphAttr(g, 1, object, series, group, code, &v);
    }
    int16_t get(int16_t object, int16_t code, int16_t series = -3, int16_t group = -3) {
        int16_t v = -12345;
        int16_t st = GetGraphAttr(g, 1, object, series, group, code, &v);
        return st == 1 ? v : int16_t(-20000 - st);
    }
    Graph *g = nullptr;
};

}  // namespace

TEST_F(Attributes, EngineClassesOfCodesAndObjects) {
    struct Case {
        int16_t value, code, object;
    } cases[] = {{1, ENGINE_2D, ENGINE_COMMON},   {212, ENGINE_PIE, ENGINE_COMMON},  {300, ENGINE_3D, ENGINE_2D},
                 {360, ENGINE_ANA, ENGINE_2D},    {420, ENGINE_TC, ENGINE_2D},   {448, ENGINE_COMMON, ENGINE_2D},
                 {340, ENGINE_3D, ENGINE_PIE},    {600, ENGINE_NONE, ENGINE_3D}, {800, ENGINE_NONE, ENGINE_TC},
                 {1100, ENGINE_NONE, ENGINE_ANA}, {0, ENGINE_NONE, ENGINE_NONE}};
    for (const Case &c : cases) {
        EXPECT_EQ(AttrCode2EngineClass(c.value), c.code) << c.value;
        EXPECT_EQ(Object2EngineClass(c.value), c.object) << c.value;
    }
    EXPECT_EQ(GetAttrSize(500), 2);
    EXPECT_EQ(GetAttrSize(476), 36);
    EXPECT_EQ(GetAttrSize(432), -1);
    EXPECT_EQ(GetAttrSize(248), 2);
    EXPECT_EQ(GetAttrSize(467), 144);
}

TEST_F(Attributes, ObjectLooksReachOnlyTheirInstances) {
    // Common class: a font code on the footnote (object 3) changes that font alone.
    int16_t subtitleSize = GetGraphFontInst(g, 1)->size;
    EXPECT_EQ(set(3, 482, 777), 1);
    EXPECT_EQ(GetGraphFontInst(g, 12)->size, 777);
    EXPECT_EQ(GetGraphFontInst(g, 1)->size, subtitleSize);
    EXPECT_EQ(get(3, 482), 777);
    // Without an object the common handler works on the default looks.
    EXPECT_EQ(set(9999, 482, 555), 1);
    EXPECT_EQ(get(9999, 482), 555);
    EXPECT_EQ(GetGraphFontInst(g, 12)->size, 777);
    // 2-D class objects: the frame's area, an axis line.
    int16_t red[3] = {int16_t(0xFF00), 0, 0};
    EXPECT_EQ(SetGraphAttr(g, 1, 2, -3, -3, 464, red), 1);
    EXPECT_EQ(GetGraphAreaInst(g, 3)->color.red, int16_t(0xFF00));
    EXPECT_EQ(set(295, 490, 40), 1);
    EXPECT_EQ(GetGraphLineInst(g, 31)->width, 40);
    EXPECT_EQ(get(295, 490), 40);
    // A riser's colour comes from the series colour table (colours by series).
    int16_t blue[3] = {0, 0, int16_t(0xFF00)};
    EXPECT_EQ(SetGraphAttr(g, 1, 286, 1, 0, 464, blue), 1);
    EXPECT_EQ(GetGraphRiserColor(g, 1)->color.blue, int16_t(0xFF00));
    EXPECT_NE(GetGraphRiserColor(g, 0)->color.blue, int16_t(0xFF00));
}

TEST_F(Attributes, CommonAndGraphWideCodes) {
    EXPECT_EQ(set(9999, 478, 7), 0);  // rotation 7: bad value, not counted
    EXPECT_EQ(set(9999, 478, 1), 1);
    EXPECT_EQ(get(9999, 478), 1);
    EXPECT_EQ(get(9, 478), 0);  // a font that still has its default rotation reads as upright
    EXPECT_EQ(set(9999, 463, 5), 1);
    EXPECT_EQ(get(9999, 463), 1);
    int16_t wash[12] = {3, 1, 2, 3};
    EXPECT_EQ(SetGraphAttr(g, 1, 9999, -3, -3, 467, wash), 1);
    int16_t kind[72] = {};
    EXPECT_EQ(GetGraphAttr(g, 1, 9999, -3, -3, 467, kind), 1);
    EXPECT_EQ(kind[0], 3);
    EXPECT_EQ(set(9999, 462, 4), 1);  // a colour index releases the effect
    GetGraphAttr(g, 1, 9999, -3, -3, 467, kind);
    EXPECT_EQ(kind[0], 0);
    int16_t frame[4] = {100, -500, -100, 500};
    EXPECT_EQ(SetGraphAttr(g, 1, 9999, -3, -3, 492, frame), 1);
    Box b;
    GetGraphFrameRect(g, &b);
    EXPECT_EQ(b.left, -100);
    EXPECT_EQ(b.right, 100);
    EXPECT_EQ(b.top, 500);
    EXPECT_EQ(b.bottom, -500);
    // The colour ramp over four entries.
    EXPECT_EQ(set(9999, 448, 4), 1);
    int16_t start[3] = {0, 0, 0}, end[3] = {-1, 0, 0};
    SetGraphAttr(g, 1, 9999, -3, -3, 452, start);
    SetGraphAttr(g, 1, 9999, -3, -3, 453, end);
    int16_t none = 0;
    EXPECT_EQ(SetGraphAttr(g, 1, 9999, -3, -3, 451, &none), 1);
    const uint16_t reds[4] = {0, 16383, 32767, 49151};
    for (int16_t i = 0; i < 4; ++i) EXPECT_EQ(uint16_t(GetGraphRiserColor(g, i)->color.red), reds[i]);
    int16_t indexed[4] = {9, 1, 1, 1};
    EXPECT_EQ(SetGraphAttr(g, 1, 9999, -3, -3, 450, indexed), 0);  // index beyond the table: 10, not counted
    EXPECT_EQ(GetGraphAttr(g, 1, 9999, -3, -3, 450, indexed), 10);
    // 457 with series -1 reaches every series record.
    int16_t option[2] = {-1, 6};
    EXPECT_EQ(SetGraphAttr(g, 1, 9999, -3, -3, 457, option), 1);
    for (int16_t s = 0; s < 3; ++s) EXPECT_EQ(GetGraphSeriesLook(g, s)->seriesOption457, 6);
    // A line colour asked of a series line with no node yet comes from the default line.
    int16_t colour[3] = {}, green[3] = {0, 0x1200, 0};
    SetGraphAttr(g, 1, 9999, -3, -3, 487, green);  // the default line
    EXPECT_EQ(GetGraphAttr(g, 1, 258, 0, -3, 487, colour), 1);
    EXPECT_EQ(colour[1], 0x1200);
}

TEST_F(Attributes, TwoDimensionalCodesAndTheirIndexes) {
    // Indexed: -11 every entry, -10 the request's series, out of range 17.
    int16_t all[2] = {-11, 1};
    EXPECT_EQ(SetGraphAttr(g, 1, 9999, -3, -3, 45, all), 1);
    for (int16_t s = 0; s < 3; ++s) EXPECT_EQ(GetGraphSeriesLook(g, s)->hidden, 1);
    int16_t none[2] = {-11, 0};
    SetGraphAttr(g, 1, 9999, -3, -3, 45, none);
    int16_t mine[2] = {-10, 1};
    EXPECT_EQ(SetGraphAttr(g, 1, 8, 1, -3, 45, mine), 1);  // legend marker of series 1
    EXPECT_EQ(GetGraphSeriesLook(g, 0)->hidden, 0);
    EXPECT_EQ(GetGraphSeriesLook(g, 1)->hidden, 1);
    int16_t beyond[2] = {3, 1};
    EXPECT_EQ(SetGraphAttr(g, 1, 9999, -3, -3, 45, beyond), 0);
    EXPECT_EQ(GetGraphAttr(g, 1, 9999, -3, -3, 45, beyond), 17);
    int16_t read[2] = {1, -1};
    EXPECT_EQ(GetGraphAttr(g, 1, 9999, -3, -3, 45, read), 1);
    EXPECT_EQ(read[1], 1);
    int16_t group[2] = {1, 1};  // without a node the handler has no group of its own for -10
    EXPECT_EQ(SetGraphAttr(g, 1, 9999, -3, 1, 238, group), 1);
    int16_t hidden[2] = {1, 0};
    GetGraphAttr(g, 1, 9999, -3, -3, 238, hidden);
    EXPECT_EQ(hidden[1], 1);
    // Plain and axis values.
    EXPECT_EQ(set(9999, 10, 35), 1);
    EXPECT_EQ(get(9999, 10), 35);
    EXPECT_EQ(set(9999, 116, 0), 1);
    EXPECT_EQ(set(9999, 87, 2), 1);  // O axis label skip
    EXPECT_EQ(get(9999, 87), 2);
    EXPECT_EQ(set(9999, 63, 5), 0);  // data label place beyond 0-4: not taken
    int16_t scale[9] = {1};
    double a = 0, b = 10;
    std::memcpy(scale + 1, &a, 8);
    std::memcpy(scale + 5, &b, 8);
    EXPECT_EQ(SetGraphAttr(g, 1, 9999, -3, -3, 92, scale), 1);  // given minimum above maximum: descending
    int16_t desc = 0;
    GetGraphAxisInfo(g, 2, nullptr, nullptr, nullptr, nullptr, &desc, nullptr);
    EXPECT_EQ(desc, 1);
    int16_t back[9] = {};
    GetGraphAttr(g, 1, 9999, -3, -3, 92, back);
    double hi, lo;
    std::memcpy(&hi, back + 1, 8);
    std::memcpy(&lo, back + 5, 8);
    EXPECT_EQ(hi, 10);
    EXPECT_EQ(lo, 0);
    int16_t ticks[7] = {0, 0, 0, 1, 0, -1, 0};
    EXPECT_EQ(SetGraphAttr(g, 1, 9999, -3, -3, 40, ticks), 0);  // negative divisions refused (10)
    // Orientation: Bars becomes HBars and the index follows the name.
    EXPECT_EQ(set(9999, 62, 0), 1);
    EXPECT_STREQ(GetGraphTypeName(g), "HBars");
    EXPECT_EQ(GetGraphTypeIndex(g), 25);
    // Set-only codes read as not this handler's; the per-series code of a series that does not exist
    // answers 10 on read.
    EXPECT_EQ(get(9999, 213), -20000);
    int16_t pair[4];
    EXPECT_EQ(GetGraphAttr(g, 1, 9999, 5, -3, 53, pair), 10);
}

TEST_F(Attributes, CodesNoHandlerTakes) {
    int16_t v = 1;
    EXPECT_EQ(SetGraphAttr(g, 1, 9999, -3, -3, 0, &v), -1);    // no engine class at all
    EXPECT_EQ(SetGraphAttr(g, 1, 9999, -3, -3, 360, &v), 0);   // annotation code: not this dispatch's
    EXPECT_EQ(SetGraphAttr(g, 1, 9999, -3, -3, 430, &v), 0);   // text-chart code
    int16_t rgb[3] = {1, 2, 3};
    EXPECT_EQ(SetGraphAttr(g, 1, 1024, -3, -3, 464, rgb), 1);  // annotation object: falls to the defaults
    EXPECT_EQ(SetGraphAttr(g, 1, 9999, -3, -3, 170, &v), 0);   // a 2-D code without a field
    EXPECT_EQ(GetGraphAttr(g, 1, 9999, -3, -3, 170, &v), 0);
    EXPECT_EQ(ExecGraphFunc(0, g, 1, 9999, -3, -3, 10, 0), 0);
    EXPECT_EQ(GetObjectMobility(g, 2000), 0);
}

TEST_F(Attributes, SelectionListsCountTheirItems) {
    // Items without nodes carry their object to the object step; the second one applies the code.
    SelList *l = Select_AllocList();
    auto item = [&](int16_t object) {
        auto *it = static_cast<SelectItem *>(_AllocPtrClear(sizeof(SelectItem), __FILE__, __LINE__));
        it->owner = l;
        it->layer = 1;
        it->object = object;
        it->series = it->group = -3;
        SelectItem **tail = &l->first;
        while (*tail) tail = &(*tail)->next;
        *tail = it;
        ++l->nItemCount;
        return it;
    };
    item(6);    // the legend box has no font: the title-size code is not its
    item(5);    // the title's font takes it
    int16_t size = 999;
    EXPECT_EQ(SetGraphAttrSL(g, l, 482, &size), 1);
    EXPECT_EQ(GetGraphFontInst(g, 0)->size, 999);
    int16_t back = 0;
    EXPECT_EQ(GetGraphAttrSL(g, l, 482, &back), 1);  // only the first item is asked, then the defaults
    EXPECT_EQ(back, get(9999, 482));
    // One item whose answer is an error status: the call answers -1 without a retry.
    int16_t bad = 9;
    SelList *one = Select_AllocList();
    auto *it = static_cast<SelectItem *>(_AllocPtrClear(sizeof(SelectItem), __FILE__, __LINE__));
    it->owner = one;
    it->object = 9;
    one->first = it;
    one->nItemCount = 1;
    EXPECT_EQ(SetGraphAttrSL(g, one, 478, &bad), 0);  // 10 is not counted, the retry does not apply it
    EXPECT_EQ(SetGraphAttrSL(g, nullptr, 482, &size), 1);
    Select_FreeList(one);
    Select_FreeList(l);
}
