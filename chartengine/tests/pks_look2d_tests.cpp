// The two-dimensional look in the typed-stream graph file: what a host sets through the attribute
// codes of the pie, stock, bubble, pictograph and depth looks (and the host's own values kept with
// them) comes back through the getters from a file of either byte order; a value the codes would refuse
// comes back as its default; a pie chart and a stock chart draw the same pictures once read back.
#include "chart_fixture.h"
#include "file_fixtures.h"
#include "graph_compare.h"
#include "engine_private.h"
#include "chartengine/hbw3d.h"

#include <algorithm>

using namespace charttest;

namespace {

std::vector<uint8_t> saved(Graph *g, int16_t order) { return hbwtest::pksSave(g, 255, order); }

// The file read into a new Graph that has the source's data record, as a clone is made.
Graph *readBack(Graph *src, const std::vector<uint8_t> &bytes) {
    Graph *g = AllocGraphPtr();
    DataInfo info{};
    GetGraphDataInfo(src, &info);
    SetGraphDataInfo(g, &info);
    hbwtest::Ram ram(bytes);
    EXPECT_EQ(PKSReadPath(&ram.s, g, 255), 0);
    return g;
}

const char *orderName(int16_t order) { return order == 1 ? "be" : "le"; }

// A code of the 2-D look (the pie's among them) or of the 3-D look, with a value away from its default.
struct Code {
    int16_t code;
    std::vector<int16_t> value;
};

bool threeD(int16_t code) { return code >= 256; }

int16_t setCode(Graph *g, const Code &c) {
    std::vector<int16_t> v = c.value;
    return threeD(c.code) ? Set3DAttr(g, -3, -3, 9999, c.code, v.data()) : SetGraphAttr(g, 1, 9999, -3, -3, c.code, v.data());
}

std::vector<int16_t> getCode(Graph *g, const Code &c) {
    std::vector<int16_t> v(c.value.size(), -12345);
    int16_t st = threeD(c.code) ? Get3DAttr(g, -3, -3, 9999, c.code, v.data()) : GetGraphAttr(g, 1, 9999, -3, -3, c.code, v.data());
    EXPECT_EQ(st, 1) << "code " << c.code;
    return v;
}

const std::vector<Code> &codes() {
    static const std::vector<Code> t = {
        // the pie
        {191, {0}}, {192, {15}}, {196, {12}}, {197, {13}}, {198, {40}}, {199, {5, 6, 7, 8}}, {200, {9, 10, 11, 12}},
        {201, {3}}, {202, {45}}, {205, {0}}, {206, {1}}, {210, {30}}, {211, {0}}, {212, {0}},
        // the stock settings, pictograph bars, the depth look and the bipolar divider
        {220, {400}}, {221, {200}}, {222, {500}}, {223, {0}}, {224, {0}}, {225, {2}}, {226, {3}},
        {150, {1}}, {21, {1}}, {18, {30}}, {20, {60}}, {114, {0}},
        // the bubble quadrants: rows, columns, row and column positions
        {240, {2}}, {241, {3}}, {242, {40}}, {243, {70}},
        // the host's own values, the data labels' autofit and the 3-D code that shares it
        {152, {-1}}, {153, {-2}}, {154, {-3}}, {155, {-4}}, {158, {-5}}, {159, {-6}}, {160, {-7}}, {161, {-8}},
        {162, {-9}}, {163, {-10}}, {2, {1}}};
    return t;
}

}  // namespace

// Every code of the table comes back through its getter; the bubble sizes and the quadrant switch,
// which no code sets, come back with the look. (The pie-bar mode and the depth offsets are worked out
// when drawn and are not stored; 258, 282, 283, 292, 295 and 331 share 2-D words that have no place in
// this file.)
TEST(PksLook2D, TheTwoDimensionalLookComesBackInEitherByteOrder) {
    Graph *src = AllocGraphPtr();
    PostInitLook(src);
    hbwtest::giveData(src, 3, 4);
    for (const Code &c : codes()) {
        ASSERT_NE(getCode(src, c), c.value) << "code " << c.code << " is already at the value the test sets";
        ASSERT_EQ(setCode(src, c), 1) << c.code;
    }
    const int16_t bubble[4] = {7, 400, 2000, 0};
    std::memcpy(src->look.bubble, bubble, sizeof bubble);
    for (int16_t order : {2, 1}) {
        SCOPED_TRACE(orderName(order));
        std::vector<uint8_t> bytes = saved(src, order);
        hbwtest::keepSeed("pks_graph", order == 1 ? "look2d-codes-be.pks" : "look2d-codes-le.pks", bytes);
        Graph *back = readBack(src, bytes);
        // Written again it is the same file (before a 3-D getter gives the Graph its 3-D look).
        EXPECT_TRUE(saved(back, order) == bytes);
        for (const Code &c : codes()) EXPECT_EQ(getCode(back, c), c.value) << "code " << c.code;
        Code autofit3D{257, {1}};
        EXPECT_EQ(getCode(back, autofit3D), autofit3D.value);
        EXPECT_EQ(std::vector<int16_t>(back->look.bubble, back->look.bubble + 4), std::vector<int16_t>(bubble, bubble + 4));
        FreeGraphPtr(back);
    }
    FreeGraphPtr(src);
}

// A file whose words hold what the codes refuse gives the reader the defaults, and what the rotation
// code reduces comes back reduced; the reader's own values before the read do not stay.
TEST(PksLook2D, RefusedValuesComeBackAsTheDefaults) {
    Graph *src = AllocGraphPtr();
    hbwtest::giveData(src, 2, 2);
    hbw::PieSettings &p = src->look.pie;
    p.depth = -10, p.holeSize = -1, p.columns = -3, p.rotation = 725, p.tilt = 90;
    const int16_t quadrants[4] = {0, -4, 101, -1};
    std::memcpy(&src->plain2D[240], quadrants, sizeof quadrants);
    const std::vector<Code> expected = {{192, {20}}, {198, {25}}, {201, {0}}, {202, {5}}, {210, {0}},
                                        {240, {0}},  {241, {0}},  {242, {0}}, {243, {0}}};
    for (int16_t order : {2, 1}) {
        SCOPED_TRACE(orderName(order));
        Graph *reader = AllocGraphPtr();
        hbwtest::giveData(reader, 2, 2);
        for (const Code &c : codes()) ASSERT_EQ(setCode(reader, c), 1) << c.code;
        hbwtest::Ram ram(saved(src, order));
        ASSERT_EQ(PKSReadPath(&ram.s, reader, 255), 0);
        for (const Code &c : expected) EXPECT_EQ(getCode(reader, c), c.value) << "code " << c.code;
        FreeGraphPtr(reader);
    }
    FreeGraphPtr(src);
}

// The bubble quadrants came with control version 7: a file of version 6 has no place for them, and the
// reader keeps its own while it takes the rest of the look.
TEST(PksLook2D, AnOlderFileLeavesTheReadersQuadrants) {
    Graph *src = AllocGraphPtr();
    hbwtest::giveData(src, 2, 2);
    const std::vector<Code> quadrants = {{240, {4321}}, {241, {2468}}, {242, {97}}, {243, {89}}};
    const Code pictograph{150, {1}}, stem{220, {400}};
    for (const Code &c : quadrants) ASSERT_EQ(setCode(src, c), 1);
    ASSERT_EQ(setCode(src, pictograph), 1);
    ASSERT_EQ(setCode(src, stem), 1);
    std::vector<uint8_t> bytes = saved(src, 2);
    // The same file as version 6 writes it: the look section (the first, its length after its id at
    // byte 18) without the quadrants' eight bytes.
    const uint8_t words[8] = {0xE1, 0x10, 0xA4, 0x09, 97, 0, 89, 0};
    auto at = std::search(bytes.begin(), bytes.end(), words, words + 8);
    ASSERT_NE(at, bytes.end());
    ASSERT_EQ(std::search(at + 1, bytes.end(), words, words + 8), bytes.end());
    bytes.erase(at, at + 8);
    bytes[10] = 6;
    int32_t length;
    std::memcpy(&length, &bytes[20], 4);
    length -= 8;
    std::memcpy(&bytes[20], &length, 4);
    Graph *reader = AllocGraphPtr();
    hbwtest::giveData(reader, 2, 2);
    const Code rows{240, {3}};
    ASSERT_EQ(setCode(reader, rows), 1);
    hbwtest::Ram ram(bytes);
    ASSERT_EQ(PKSReadPath(&ram.s, reader, 255), 0);
    EXPECT_EQ(getCode(reader, rows), rows.value);
    EXPECT_EQ(getCode(reader, {241, {0}}), std::vector<int16_t>{0});
    // The words before the quadrants' place and after it.
    EXPECT_EQ(getCode(reader, pictograph), pictograph.value);
    EXPECT_EQ(getCode(reader, stem), stem.value);
    FreeGraphPtr(reader);
    FreeGraphPtr(src);
}

// The TIFFGRAPH file carries the same words in its look records (6001-6010 and their five-word
// groups, 2131 for the autofit): all but the bubble quadrants, for which it has no record.
TEST(PksLook2D, TheTaggedRecordFileCarriesTheSameWords) {
    Graph *src = AllocGraphPtr();
    PostInitLook(src);
    hbwtest::giveData(src, 3, 4);
    for (const Code &c : codes()) ASSERT_EQ(setCode(src, c), 1) << c.code;
    hbwtest::Ram ram;
    ASSERT_EQ(Save_TIFFGraphPath(&ram.s, src, 255, 1, 0), 0);
    Graph *back = AllocGraphPtr();
    hbwtest::giveData(back, 3, 4);
    hbwtest::Ram in(ram.bytes());
    ASSERT_EQ(Load_TIFFGraphPath(&in.s, back, 255), 0);
    for (const Code &c : codes())
        if (c.code < 240 || c.code > 243) {
            EXPECT_EQ(getCode(back, c), c.value) << "code " << c.code;
        }
    FreeGraphPtr(back);
    FreeGraphPtr(src);
}

namespace {

// A chart drawn, then read back from a file of each byte order and drawn again in its place.
struct ReadBackPictures : Picture {
    std::vector<uint32_t> pixels() const {
        std::vector<uint32_t> px;
        px.reserve(size_t(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) px.push_back(gdi::GetPixel(dc, x, y));
        return px;
    }
    std::vector<uint32_t> picture(const std::string &name) {
        EXPECT_EQ(draw(name), 0);
        return pixels();
    }
    void expectSameAfterReading(const std::string &name, const std::vector<uint32_t> &before) {
        Graph *src = g;
        for (int16_t order : {2, 1}) {
            SCOPED_TRACE(orderName(order));
            std::vector<uint8_t> bytes = saved(src, order);
            hbwtest::keepSeed("pks_graph", (name + "-" + orderName(order) + ".pks").c_str(), bytes);
            g = readBack(src, bytes);
            DESetFontMaster(e, GetGraphFontMaster(g));
            EXPECT_TRUE(picture(name + "-after-" + orderName(order)) == before);
            FreeGraphPtr(g);
            g = src;
            DESetFontMaster(e, GetGraphFontMaster(g));
        }
    }
    int16_t pie(int16_t code, int16_t v) {
        int16_t w[4] = {v, 0, 0, 0};
        return SetPieAttr(g, -3, -3, code, w);
    }
};

}  // namespace

// A ring pie turned, tilted, in depth, with its hole widened and its total shown, counter-clockwise.
TEST_F(ReadBackPictures, APieChartDrawsTheSameOnceReadBack) {
    data({{30}, {10}, {20}, {40}});
    preset(4, 1);
    const int16_t settings[][2] = {{202, 70}, {210, 40}, {192, 12}, {198, 45}, {206, 1}, {212, 0}};
    for (auto &s : settings) ASSERT_EQ(pie(s[0], s[1]), 1) << s[0];
    std::vector<uint32_t> before = picture("look2d-pie-before");
    expectSameAfterReading("look2d-pie", before);
}

// A high-low-open-close chart with wide stems and long ticks, the close ticks hidden.
TEST_F(ReadBackPictures, AStockChartDrawsTheSameOnceReadBack) {
    DataInfo d{};
    d.cellMode = 1;
    d.seriesCount = 1;
    d.groupCount = 12;
    SetGraphDataInfo(g, &d);
    SetDataFormatID(g, 3);
    const double days[3][4] = {{12, 6, 7, 11}, {13, 8, 12, 9}, {10, 4, 9, 5}};
    for (int16_t c = 0; c < 12; ++c) SetGraphRowColData(g, 0, c, days[c / 4][c % 4]);
    SetGraphSeriesLabel(g, 0, "Share price");
    for (int16_t gr = 0; gr < 3; ++gr) SetGraphGroupsLabel(g, int16_t(4 * gr), ("Day " + std::to_string(gr + 1)).c_str());
    colours(1);
    preset(5, 5);
    scale(0, 15);
    int16_t settings[][2] = {{220, 600}, {221, 250}, {222, 900}, {224, 0}};
    for (auto &s : settings) ASSERT_EQ(SetBarAttr(g, -3, -3, 9999, s[0], &s[1]), 1) << s[0];
    std::vector<uint32_t> before = picture("look2d-stock-before");
    expectSameAfterReading("look2d-stock", before);
}
