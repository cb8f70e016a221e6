// A text chart's looks in the typed-stream graph file: its box looks, its frame box and the data
// look's label highlights saved in either byte order and loaded back equal field by field, a
// damaged file refused with the box looks left as they were, and the pictures drawn before and
// after the round trip (PNGs in the build tree).
#include "graph_compare.h"
#include "chartengine/hbwanno.h"
#include "chartengine/hbwattr.h"
#include "chartengine/hbwchart.h"
#include "chartengine/hbwsfx.h"
#include "data_private.h"
#include "gdi/gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace hbwtest;

namespace {

int16_t c16(int v) { return int16_t(v << 8 | v); }

// The Graph's highlight entry of a (series, group, object).
hbw::HighLight &entry(Graph *g, int16_t s, int16_t gr, int16_t object) {
    MEMHDL h = g->dlook.vaHighLight;
    for (int32_t i = 0; i < hbw::vaCount(h); ++i)
        if (hbw::HighLight *e = hbw::vaAt<hbw::HighLight>(h, i); e->series == s && e->group == gr && e->object == object) return *e;
    ADD_FAILURE() << "no highlight " << s << "," << gr << "," << object;
    static hbw::HighLight none{};
    return none;
}

ColorInst rgb(int r, int g, int b) { return {0, nullptr, -1, 1, c16(r), c16(g), c16(b)}; }

// An owned wash from one colour to another.
ColorInst washed(ColorInst c, int r, int g, int b) {
    auto *h = NewSFXHandle(nullptr);
    h->bSFXValid = 1;
    h->layers[0].nLayerKind = SFX_LAYER_WASH;
    h->layers[0].u.wash.washColor1 = {uint16_t(c.red), uint16_t(c.green), uint16_t(c.blue)};
    h->layers[0].u.wash.washColor2 = {uint16_t(c16(r)), uint16_t(c16(g)), uint16_t(c16(b))};
    h->layers[0].u.wash.nWashType = 3;
    c.hSFX = h;
    c.sfxOwned = 1;
    return c;
}

FontInst font(int16_t face, int16_t size, int16_t style, ColorInst c) {
    FontInst f{};
    f.color = c;
    f.faceIndex = face;
    f.sizeMode = 3;
    f.size = size;
    f.style = style;
    f.justify = 1;
    f.vJustify = 2;
    f.rotation = 0;
    return f;
}

// A text chart with three box looks (faces, sizes, styles, colours and an effect of their own), a
// frame whose every look differs from a new Graph's, and label highlights beside a riser colour.
void dressTextChart(Graph *g) {
    addFace(g, "Liberation Sans", 0x22, 0);
    addFace(g, "Liberation Serif", 0x12, 0);
    addFace(g, "Liberation Mono", 0x31, 2);
    std::strcpy(g->look.graphTypeName, "Text");
    g->look.graphTypeIndex = GetGraphTypeIndexFromName("Text");
    ASSERT_EQ(IsGraphATextChart(g), 1);
    FontInst looks[] = {font(0, 1400, 1, rgb(200, 30, 30)), font(1, 900, 2, washed(rgb(20, 40, 200), 250, 250, 120)),
                        font(2, 600, 4, rgb(10, 120, 10))};
    looks[1].rotation = 90;
    looks[2].shadowDx = 40, looks[2].shadowDy = -40, looks[2].shadowGreen = c16(90);
    for (const FontInst &f : looks) ASSERT_GE(AddTCBoxLook(g, &f), 0);

    TCFrameBox *fr = GetTCFrameBox(g);
    ASSERT_NE(fr, nullptr);
    fr->font = font(1, 1100, 3, rgb(90, 0, 90));
    fr->font.shadowBlue = c16(40);
    fr->area.color = washed(rgb(240, 240, 200), 200, 220, 255);
    fr->area.pattern = 2;
    fr->area.backRed = c16(12);
    fr->area.shadowDx = 150;
    fr->line.color = rgb(0, 0, 128);
    fr->line.width = 45;
    fr->line.style = 2;
    fr->inner = {-15000, 15000, 15000, -14000};
    fr->area2.color = rgb(255, 255, 255);
    fr->area2.shadowBlue = c16(7);
    fr->line2.color = rgb(128, 128, 128);
    fr->line2.width = 10;

    // A riser colour, and the labels of two objects highlighted in a face, size, style and colour.
    ASSERT_EQ(AddHighLight(g, 1, 2, 0), 0);
    hbw::HighLight &own = *hbw::vaAt<hbw::HighLight>(g->dlook.vaHighLight, 0);
    own.area.color = rgb(240, 120, 0);
    own.red = own.area.color.red, own.green = own.area.color.green, own.blue = own.area.color.blue;
    for (int16_t object : {9, 338}) {
        ASSERT_EQ(AddHighLight(g, 0, -3, object), 0);
        hbw::HighLight &h = entry(g, 0, -3, object);
        h = {0, -3, object, 1, c16(object == 9 ? 230 : 0), c16(20), c16(object == 9 ? 20 : 200), int16_t(-1200 - object),
             int16_t(object == 9 ? 1 : 2), int16_t(object == 9 ? 2 : 1), AreaInst{}};
    }
}

int16_t clamp16(int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); }

// The text chart's looks as its boxes wear them: the frame's fill and border in the text-chart
// rectangle, the inner box in its second fill and border with a line in the frame's font, and one
// box per box look with a line of text in that look.
void textChartLooks(DrawEnvironment *e, Graph *g) {
    TCFrameBox &f = *GetTCFrameBox(g);
    const Rect &r = g->look.textChartRect;
    EXPECT_EQ(DrawRect(e, &f.area, &f.line, clamp16(r.left), clamp16(r.top), clamp16(r.right), clamp16(r.bottom), 768, -3, -3,
                       nullptr, 0), 0);
    EXPECT_EQ(DrawRect(e, &f.area2, &f.line2, clamp16(f.inner.left), clamp16(f.inner.top), clamp16(f.inner.right),
                       clamp16(f.inner.bottom), 769, -3, -3, nullptr, 0), 0);
    Box title = {-14000, 14500, 14000, 11000};
    EXPECT_EQ(DrawLabel(e, &f.font, &title, "Frame font", 770, -3, -3, nullptr, 0), 0);
    for (int16_t i = 0; i < GetTCBoxLookCount(g); ++i) {
        int16_t top = int16_t(9000 - i * 7500);
        Box box = {-12000, top, 12000, int16_t(top - 6000)};
        AreaInst plain{};
        plain.color = {0, nullptr, -1, 1, c16(235), c16(235), c16(235)};
        LineInst edge{};
        edge.color = {0, nullptr, -1, 1, 0, 0, 0};
        edge.width = 10;
        EXPECT_EQ(DrawRect(e, &plain, &edge, box.left, box.top, box.right, box.bottom, 771, i, -3, nullptr, 0), 0);
        std::string text = "Box look " + std::to_string(i + 1);
        EXPECT_EQ(DrawLabel(e, GetTCBoxLook(g, i), &box, text.c_str(), 772, i, -3, nullptr, 0), 0);
    }
}

}  // namespace

TEST(PksTextChartLooks, ComeBackFieldByFieldInEitherByteOrder) {
    GraphHolder src;
    dressTextChart(src.g);
    for (int16_t order : {2, 1}) {
        SCOPED_TRACE(order == 1 ? "big-endian" : "little-endian");
        GraphHolder dst;
        std::vector<uint8_t> bytes = pksSave(src.g, 223, order);
        keepSeed("pks_graph", order == 1 ? "text-chart-looks-be.pks" : "text-chart-looks-le.pks", bytes);
        ASSERT_EQ(pksLoad(bytes, dst.g), 0);
        expectSameTextChartLooks(src.g, dst.g);
        expectSameHighLights(src.g, dst.g);
        expectSameGraph(src.g, dst.g);
    }
}

// The tagged-record file carries the data look's entries by their stored words and area, so label
// highlights come back from it too; it has no records for the box looks or the frame, which a load
// leaves as the Graph had them. Either byte order.
TEST(PksTextChartLooks, LabelHighlightsComeBackFromTheTaggedRecordFile) {
    GraphHolder src;
    dressTextChart(src.g);
    for (int16_t order : {2, 1}) {
        SCOPED_TRACE(order == 1 ? "other byte order" : "own byte order");
        GraphHolder dst;
        addFace(dst.g, "Liberation Sans", 0x22, 0);
        // A box look of the Graph's own, which the file has no record to replace.
        FontInst own = font(0, 1100, 1, rgb(1, 2, 3));
        ASSERT_GE(AddTCBoxLook(dst.g, &own), 0);
        Ram ram;
        ASSERT_EQ(Save_TIFFGraphPathInOrder(&ram.s, src.g, 223, 1, 0, order), 0);
        IOseek(&ram.s, 0, 0);
        ASSERT_EQ(Load_TIFFGraphPath(&ram.s, dst.g, 223), 0);
        expectSameHighLights(src.g, dst.g);
        ASSERT_EQ(GetTCBoxLookCount(dst.g), 1);
        EXPECT_EQ(GetTCBoxLook(dst.g, 0)->size, 1100);
    }
}

// A file that leaves out the look keeps the Graph's box looks and frame; one whose data look
// holds no highlights empties the Graph's list.
TEST(PksTextChartLooks, ASectionLeftOutKeepsWhatTheGraphHad) {
    GraphHolder src, dst;
    dressTextChart(src.g);
    dressTextChart(dst.g);
    GraphHolder plain;
    ASSERT_EQ(pksLoad(pksSave(plain.g, 4), dst.g), 0);  // the data look alone
    expectSameTextChartLooks(src.g, dst.g, false);
    EXPECT_EQ(hbw::vaCount(dst.g->dlook.vaHighLight), 0);
    ASSERT_EQ(pksLoad(pksSave(plain.g, 1), dst.g), 0);  // the look alone: no box looks, a plain frame
    EXPECT_EQ(GetTCBoxLookCount(dst.g), 0);
    EXPECT_EQ(GetTCFrameBox(dst.g)->line.width, GetTCFrameBox(plain.g)->line.width);
    EXPECT_EQ(GetTCFrameBox(dst.g)->area.color.hSFX, nullptr);
}

// Label highlights stored as the highlight entries of other writers lay them out: the third word is
// the negated size, the area's colour index the object and its shadow red the face.
TEST(PksTextChartLooks, ALabelHighlightIsStoredInTheEntrysOwnWords) {
    GraphHolder g;
    addFace(g.g, "Liberation Sans", 0x22, 0);
    ASSERT_EQ(AddHighLight(g.g, 2, 5, 338), 0);
    entry(g.g, 2, 5, 338) = {2, 5, 338, 1, c16(10), c16(20), c16(30), -900, 3, 0, AreaInst{}};
    std::vector<uint8_t> bytes = pksSave(g.g, 4);
    // The entry: series, group, size, style, then its area pointer's flag and the area record: effect
    // flag, no effect, palette index, colour index and colour.
    const int16_t want[] = {2, 5, -900, 3};
    auto at = std::search(bytes.begin(), bytes.end(), reinterpret_cast<const uint8_t *>(want),
                          reinterpret_cast<const uint8_t *>(want) + sizeof want);
    ASSERT_NE(at, bytes.end());
    int16_t area[7];
    std::memcpy(area, &*(at + sizeof want), sizeof area);
    EXPECT_EQ(std::vector<int16_t>(area, area + 7), (std::vector<int16_t>{1, 0, 0, 0, 338, c16(10), c16(20)}));
}

// A damaged file is refused and the Graph's box looks, frame and highlights stay as they were,
// effects and all; nothing the read made is left behind.
TEST(PksTextChartLooks, ADamagedFileLeavesTheLooksAsTheyWere) {
    GraphHolder src;
    dressTextChart(src.g);
    std::vector<uint8_t> good = pksSave(src.g, 223);
    // The box-look table: its count and the first look's flag, no effect, palette and colour index.
    Bytes key;
    key.u32(3).u16(0).u16(0).u16(uint16_t(-1)).u16(1).u16(uint16_t(c16(200)));
    auto at = std::search(good.begin(), good.end(), key.v.begin(), key.v.end());
    ASSERT_NE(at, good.end());
    size_t countAt = size_t(at - good.begin());
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        int16_t status;
    };
    auto patched = [&](size_t off, std::initializer_list<uint8_t> b) {
        std::vector<uint8_t> v = good;
        std::copy(b.begin(), b.end(), v.begin() + long(off));
        return v;
    };
    // 32,768 looks, one more than the table holds: the first look's 46 stream bytes again and again.
    std::vector<uint8_t> tooMany(good.begin(), good.begin() + long(countAt));
    Bytes count;
    count.u32(32768);
    tooMany.insert(tooMany.end(), count.v.begin(), count.v.end());
    for (int k = 3; k < 32768; ++k) tooMany.insert(tooMany.end(), good.begin() + long(countAt) + 4, good.begin() + long(countAt) + 50);
    tooMany.insert(tooMany.end(), good.begin() + long(countAt) + 4, good.end());
    uint32_t lookLength;
    std::memcpy(&lookLength, &tooMany[20], 4);
    lookLength += (32768 - 3) * 46;
    std::memcpy(&tooMany[20], &lookLength, 4);
    std::vector<Case> cases = {
        {"cut inside the box looks", std::vector<uint8_t>(good.begin(), good.begin() + long(countAt) + 60), HBW_SHORTIO},
        {"box-look count beyond the file", patched(countAt, {0xFF, 0xFF, 0x00, 0x00}), HBW_SHORTIO},
        {"box-look count negative", patched(countAt, {0xFF, 0xFF, 0xFF, 0xFF}), HBW_SHORTIO},
        // One look fewer: the check point after the table is met inside the last look.
        {"box-look count short of the table", patched(countAt, {2, 0, 0, 0}), PKS_CHECKFAILED},
        {"more box looks than the table holds", tooMany, PKS_BADLINK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GraphHolder dst;
        dressTextChart(dst.g);
        int32_t h0, p0, h1, p1;
        GetLiveBlockCounts(&h0, &p0);
        EXPECT_EQ(pksLoad(c.bytes, dst.g), c.status);
        GetLiveBlockCounts(&h1, &p1);
        EXPECT_EQ(h1, h0);
        EXPECT_EQ(p1, p0);
        expectSameTextChartLooks(src.g, dst.g, false);
        expectSameHighLights(src.g, dst.g);
        if (c.bytes.size() < 10000)  // the 1.5 MB one is no seed
            keepSeed("pks_graph", ("text-chart-looks-damaged-" + std::to_string(&c - cases.data()) + ".pks").c_str(), c.bytes);
    }
}

// A text chart's looks and a bar chart with a highlighted legend label draw the same pictures once read
// back from a file of either byte order.
TEST(PksTextChartLooks, TheChartsDrawTheSameOnceReadBack) {
    ASSERT_EQ(InitHBWLIB(), 0);
    GraphHolder text, bars;
    dressTextChart(text.g);
    text.g->look.textChartRect = {-16000, 16000, 16000, -16000};
    GetTCFrameBox(text.g)->line.width = 120;
    PostInitLook(text.g);
    std::vector<uint32_t> before = drawnPixels(text.g, "pks-text-chart-before.png", textChartLooks);
    // The frame's wash and the first box look's red text are there to compare.
    EXPECT_GT(std::count(before.begin(), before.end(), 0x1E1EC8u), 20);
    for (int16_t order : {2, 1}) {
        SCOPED_TRACE(order == 1 ? "big-endian" : "little-endian");
        GraphHolder dst;
        ASSERT_EQ(pksLoad(pksSave(text.g, 255, order), dst.g), 0);
        std::string name = std::string("pks-text-chart-after-") + (order == 1 ? "be.png" : "le.png");
        EXPECT_TRUE(drawnPixels(dst.g, name.c_str(), textChartLooks) == before);
    }

    addFace(bars.g, "Liberation Sans", 0x22, 0);
    addFace(bars.g, "Liberation Serif", 0x12, 0);
    PostInitLook(bars.g);
    ASSERT_EQ(SetGraphPresetType(bars.g, 2, 8), 1);
    giveData(bars.g, 3, 4);
    for (int16_t s = 0; s < 3; ++s) SetGraphSeriesLabel(bars.g, s, ("Series " + std::to_string(s + 1)).c_str());
    int16_t white[3] = {-1, -1, -1};
    for (int16_t object : {1, 2, 6}) SetGraphAttr(bars.g, 1, object, -3, -3, 464, white);
    // The second series' legend label in a large red serif face.
    ASSERT_EQ(AddHighLight(bars.g, 1, -3, 9), 0);
    entry(bars.g, 1, -3, 9) = {1, -3, 9, 1, c16(220), c16(0), c16(0), -1400, 1, 1, AreaInst{}};
    before = drawnPixels(bars.g, "pks-highlighted-legend-before.png", wholeGraph);
    EXPECT_GT(std::count(before.begin(), before.end(), 0x0000DCu), 20);
    for (int16_t order : {2, 1}) {
        SCOPED_TRACE(order == 1 ? "big-endian" : "little-endian");
        GraphHolder dst;
        giveData(dst.g, 3, 4);
        ASSERT_EQ(pksLoad(pksSave(bars.g, 255, order), dst.g), 0);
        std::string name = std::string("pks-highlighted-legend-after-") + (order == 1 ? "be.png" : "le.png");
        EXPECT_TRUE(drawnPixels(dst.g, name.c_str(), wholeGraph) == before);
    }
}
