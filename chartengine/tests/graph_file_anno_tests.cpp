// The annotation list, the text-chart texts and the text-chart boxes in the typed-stream graph
// file: a chart with a node of every stored alternative and a text chart's tables saved and loaded
// back equal field by field in both byte orders and drawn from the loaded Graph (a PNG under
// gallery/ in the build tree); damaged files refused with their status while the Graph keeps its
// annotations and tables.
#include "file_fixtures.h"
#include "graph_compare.h"
#include "chart_data.h"
#include "chartengine/hbwanno.h"
#include "chartengine/hbwattr.h"
#include "chartengine/hbwchart.h"
#include "chartengine/hbwgraph.h"
#include "data_private.h"
#include "engine_private.h"
#include "gdi/gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace hbwtest;

namespace {

ColorInst rgb(int r, int g, int b) { return {0, nullptr, -1, 1, int16_t(r << 8), int16_t(g << 8), int16_t(b << 8)}; }

Rect cell(int c, int r) {
    return Rect{-16000 + c * 8000 + 800, 16000 - r * 8000 - 800, -16000 + (c + 1) * 8000 - 800,
                16000 - (r + 1) * 8000 + 800};
}

Anode *paint(Anode *n, ColorInst fill) {
    if (n->pArea) {
        n->pArea->color = fill;
        n->pArea->pattern = 0;
    }
    if (n->pLine) n->pLine->color = rgb(0, 0, 0);
    return n;
}

Anode *textNode(Graph *g, int16_t kind, Rect r, const char *s, ColorInst fill) {
    MEMHDL h = nullptr;
    Ptr2Handle(s, &h, MEMSIZE(std::strlen(s) + 1));
    Anode *n = NewTextAnode(g, &r, h);
    _FreeHandle(h, __FILE__, __LINE__);
    n->type = kind;
    n->pFont->size = 700;
    n->info.text.area2->color = rgb(160, 160, 160);
    n->info.text.line2->width = 30;
    return paint(n, fill);
}

PolyHandle poly(std::initializer_list<std::pair<int32_t, int32_t>> pts) {
    PolyHandle p = AllocPolyHandle(4);
    bool first = true;
    for (auto [x, y] : pts) {
        AddPolyPoint(&p, x, y, first);
        first = false;
    }
    return p;
}

// A chart with a node of every stored alternative, in a 4 x 4 grid, with words the engine keeps
// without reading them set so that a lost field shows.
void dressAnnotations(Graph *g) {
    FontNameInfo face{};
    std::strcpy(face.faceName, "Liberation Sans");
    AddFontToFontMaster(GetGraphFontMaster(g), &face);
    Rect c = cell(0, 0);
    Anode *arrow = paint(NewArrowAnode(g, c.left, (c.top + c.bottom) / 2, c.right, (c.top + c.bottom) / 2),
                         rgb(220, 30, 30));
    arrow->info.arrow.headLength = 1234.5;
    arrow->info.arrow.tailNotch = 40;
    c = cell(1, 0);
    Anode *line = paint(NewLineAnode(g, c.left + 500, c.bottom + 500, c.right - 500, c.top - 500), {});
    line->info.line.headEnd = 1;
    line->info.line.headSize = 1500;
    line->pLine->color = rgb(0, 0, 200);
    line->pLine->width = 80;
    paint(NewRectAnode(g, &(c = cell(2, 0)), 0), rgb(40, 170, 40));
    Anode *round = paint(NewRectAnode(g, &(c = cell(3, 0)), 1300), rgb(240, 200, 0));
    round->pArea->shadowDx = 3;
    paint(NewEllipseAnode(g, &(c = cell(0, 1))), rgb(200, 0, 200));
    c = cell(1, 1);
    paint(NewPolygonAnode(g, poly({{c.left, c.bottom}, {(c.left + c.right) / 2, c.top}, {c.right, c.bottom}})),
          rgb(0, 160, 160));
    // A polyline: node type 3, whose points travel by the stored polygon field.
    c = cell(2, 1);
    Anode *pline = paint(NewPolylineAnode(g, poly({{c.left, c.bottom}, {c.left + 2000, c.top}, {c.left + 4000, c.bottom},
                                                   {c.right, c.top}})),
                         {});
    pline->pLine->width = 60;
    pline->pLine->color = rgb(0, 120, 0);
    c = cell(3, 1);
    Anode *fh = NewFreehandAnode(g, poly({{c.left, c.bottom}, {c.right, c.top}, {c.right, c.bottom}}));
    fh->pLine->width = 60;
    c = cell(0, 2);
    int32_t cx = (c.left + c.right) / 2, cy = (c.top + c.bottom) / 2;
    AnodeShape ws{c, {c.right, cy}, {cx, c.top}, {}};
    const double carried[2] = {0.25, -8.5};
    std::memcpy(ws.carried, carried, sizeof carried);
    ws.carried[16] = 7;
    ws.carried[19] = 0x80;
    paint(NewSliceAnode(g, &ws), rgb(255, 128, 0));
    c = cell(1, 2);
    AnodeShape as{c, {c.right, (c.top + c.bottom) / 2}, {c.left, (c.top + c.bottom) / 2}, {}};
    NewArcAnode(g, &as)->pLine->width = 60;
    textNode(g, ANODE_TEXT, cell(2, 2), "Plain text", rgb(255, 255, 255));
    textNode(g, ANODE_TEXTBOX, cell(3, 2), "Text box", rgb(255, 250, 200))->info.text.marginLeft = 200;
    Anode *balloon = textNode(g, ANODE_BALLOON, cell(0, 3), "Balloon", rgb(200, 230, 255));
    balloon->info.text.bodyWidth = 70;
    balloon->info.text.tailWidth = 35;
    textNode(g, ANODE_TEXTCHART, cell(1, 3), "One/Two/Three", rgb(230, 255, 230))->info.text.marker = 2;
    textNode(g, ANODE_DBLBOX, cell(2, 3), "Double", rgb(255, 220, 220))->info.text.frameGap = 500;
    textNode(g, ANODE_3DBOX, cell(3, 3), "Depth", rgb(220, 220, 255))->info.text.frameGap = 900;
    // Kinds the engine never makes keep the one word of theirs.
    Anode *word8 = NewEllipseAnode(g, &(c = {0, 0, 10, -10}));
    word8->type = 8;
    word8->info.points.closed = -77;
    // The words every node carries unread.
    int k = 0;
    for (Anode *n = NextAnnotation(g, nullptr); n; n = NextAnnotation(g, n), ++k) {
        n->spare = int16_t(100 + k);
        n->rect2[0] = -k;
        n->rect2[3] = 1000 * k;
    }
}

template <class T>
void expectSameLook(const T *a, const T *b) {
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (!a) return;
    EXPECT_EQ(std::memcmp(&a->color.paletteIndex, &b->color.paletteIndex, 5 * sizeof(int16_t)), 0);
    if constexpr (std::is_same_v<T, AreaInst>) {
        EXPECT_EQ(a->pattern, b->pattern);
        EXPECT_EQ(a->shadowDx, b->shadowDx);
    } else if constexpr (std::is_same_v<T, LineInst>) {
        EXPECT_EQ(a->width, b->width);
        EXPECT_EQ(a->style, b->style);
    } else {
        EXPECT_EQ(a->size, b->size);
        EXPECT_EQ(a->faceIndex, b->faceIndex);
    }
}

std::vector<std::pair<int16_t, int16_t>> points(PolyHandle p) {
    std::vector<std::pair<int16_t, int16_t>> v;
    for (int32_t i = 0; p && i < GetPolyPointCount(p); ++i) {
        int16_t x, y;
        GetPolyPoint(&p, i, &x, &y);
        v.push_back({x, y});
    }
    return v;
}

void expectSameAnnotations(Graph *ga, Graph *gb) {
    Anode *a = NextAnnotation(ga, nullptr), *b = NextAnnotation(gb, nullptr);
    int k = 0;
    for (; a && b; a = NextAnnotation(ga, a), b = NextAnnotation(gb, b), ++k) {
        SCOPED_TRACE("node " + std::to_string(k) + " type " + std::to_string(a->type));
        ASSERT_EQ(a->type, b->type);
        EXPECT_EQ(a->spare, b->spare);
        EXPECT_EQ(std::memcmp(&a->bounds, &b->bounds, sizeof(Rect)), 0);
        EXPECT_EQ(a->radius, b->radius);
        EXPECT_EQ(a->number, b->number);
        EXPECT_EQ(std::memcmp(a->rect2, b->rect2, sizeof a->rect2), 0);
        expectSameLook(a->pArea, b->pArea);
        expectSameLook(a->pLine, b->pLine);
        expectSameLook(a->pFont, b->pFont);
        switch (a->type) {
        case ANODE_BLOCKARROW:
            EXPECT_EQ(std::memcmp(&a->info.arrow.x1, &b->info.arrow.x1, 16), 0);
            EXPECT_EQ(a->info.arrow.headLength, b->info.arrow.headLength);
            EXPECT_EQ(std::memcmp(&a->info.arrow.headHalfWidth, &b->info.arrow.headHalfWidth, 10), 0);
            break;
        case ANODE_LINE: case ANODE_ROUNDRECT:
            EXPECT_EQ(std::memcmp(&a->info.line, &b->info.line, 24), 0);
            break;
        case ANODE_POLYLINE: case ANODE_POLYGON: case ANODE_FREEHAND:
            EXPECT_EQ(a->info.points.closed, b->info.points.closed);
            EXPECT_EQ(points(a->info.points.poly), points(b->info.points.poly));
            EXPECT_GE(points(b->info.points.poly).size(), 3u);
            break;
        case ANODE_WEDGE: case ANODE_ARC:
            EXPECT_EQ(std::memcmp(&a->info.shape, &b->info.shape, sizeof(AnodeShape)), 0);
            break;
        case 8: EXPECT_EQ(a->info.points.closed, b->info.points.closed); break;
        case ANODE_ELLIPSE: case ANODE_RECT: break;  // no words of their own
        default: {
            const auto &x = a->info.text, &y = b->info.text;
            ASSERT_NE(y.hText, nullptr);
            EXPECT_STREQ(static_cast<const char *>(x.hText), static_cast<const char *>(y.hText));
            EXPECT_EQ(std::memcmp(&x.marginLeft, &y.marginLeft, 7 * sizeof(int16_t)), 0);
            EXPECT_EQ(std::memcmp(&x.spare, &y.spare, 5 * sizeof(int16_t)), 0);
            expectSameLook(x.area2, y.area2);
            expectSameLook(x.line2, y.line2);
        }
        }
    }
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
}

// A text chart's tables: three texts with value pairs, a text box that owns text 0, a box that
// refers to text 2 and a graph box.
void dressTextChart(Graph *g) {
    const char *texts[3] = {"Revenue", "Costs", "Margin"};
    for (int i = 0; i < 3; ++i) {
        int16_t t = AddTCText(g, texts[i], int16_t(i == 0 ? 0 : i == 2 ? 1 : -1));
        TCText *x = GetTCText(g, t);
        x->words[0] = int16_t(10 + i);
        x->words[2] = -3;
        // The value pairs, a table of i + 1 in place of the empty one the text was given.
        int32_t n = i + 1;
        _FreeHandle(x->hSecond, __FILE__, __LINE__);
        x->hSecond = _AllocHandleClear(MEMSIZE(hbw::kVaHead + 4 * size_t(n)), __FILE__, __LINE__);
        std::memcpy(x->hSecond, &n, 4);
        x->locked = x->hSecond;
        for (int p = 0; p <= i; ++p) {
            const int16_t pair[2] = {int16_t(p), int16_t(100 * i + p)};
            std::memcpy(hbw::vaEntries<uint8_t>(x->hSecond) + 4 * p, pair, 4);
        }
    }
    for (int16_t kind : {12, 3, 15}) {
        TCBox b{};
        b.kind = kind;
        b.textIndex = int16_t(kind == 12 ? 0 : kind == 3 ? 2 : -1);
        b.bounds = {100 * kind, 200, 300, -400 * kind};
        b.spare = int16_t(-kind);
        b.area = AllocAreaInst();
        b.area->color = rgb(kind, 2, 3);
        b.line = AllocLineInst();
        b.line->width = kind;
        b.area2 = AllocAreaInst();
        b.area2->pattern = 4;
        b.line2 = AllocLineInst();
        b.line2->style = 2;
        AddTCBox(g, &b);
    }
}

void expectSameTextChart(Graph *a, Graph *b) {
    ASSERT_EQ(GetTCTextCount(a), GetTCTextCount(b));
    for (int16_t i = 0; i < GetTCTextCount(a); ++i) {
        SCOPED_TRACE("text " + std::to_string(i));
        TCText *x = GetTCText(a, i), *y = GetTCText(b, i);
        EXPECT_STREQ(static_cast<const char *>(x->hText), static_cast<const char *>(y->hText));
        EXPECT_EQ(x->owner, y->owner);
        EXPECT_EQ(std::memcmp(x->words, y->words, sizeof x->words), 0);
        ASSERT_EQ(hbw::vaCount(x->hSecond), hbw::vaCount(y->hSecond));
        EXPECT_EQ(std::memcmp(hbw::vaEntries<uint8_t>(x->hSecond), hbw::vaEntries<uint8_t>(y->hSecond),
                              4 * size_t(hbw::vaCount(x->hSecond))), 0);
        EXPECT_EQ(y->locked, y->hSecond);  // the loaded Graph's arrays are locked as after any load
    }
    ASSERT_EQ(GetTCBoxCount(a), GetTCBoxCount(b));
    for (int16_t i = 0; i < GetTCBoxCount(a); ++i) {
        SCOPED_TRACE("box " + std::to_string(i));
        TCBox *x = GetTCBox(a, i), *y = GetTCBox(b, i);
        EXPECT_EQ(x->kind, y->kind);
        EXPECT_EQ(x->textIndex, y->textIndex);
        EXPECT_EQ(x->selfIndex, y->selfIndex);
        EXPECT_EQ(x->spare, y->spare);
        EXPECT_EQ(std::memcmp(&x->bounds, &y->bounds, sizeof(Rect)), 0);
        expectSameLook(x->area, y->area);
        expectSameLook(x->line, y->line);
        expectSameLook(x->area2, y->area2);
        expectSameLook(x->line2, y->line2);
    }
}

// A Graph whose annotations and tables a refused file must leave as they are.
struct Kept {
    GraphHolder h;
    Kept() {
        Rect r = {1, 2, 3, 4};
        NewRectAnode(h.g, &r, 0)->number = 77;
        AddTCText(h.g, "kept", -1);
    }
    void expectUntouched() const {
        Anode *n = NextAnnotation(h.g, nullptr);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->number, 77);
        EXPECT_EQ(NextAnnotation(h.g, n), nullptr);
        ASSERT_EQ(GetTCTextCount(h.g), 1);
        EXPECT_STREQ(static_cast<const char *>(GetTCText(h.g, 0)->hText), "kept");
        EXPECT_EQ(GetTCBoxCount(h.g), 0);
    }
};

// Offsets where the sections of a file end (the end marker's offset last).
std::vector<size_t> sectionEnds(const std::vector<uint8_t> &f) {
    std::vector<size_t> ends{18};
    size_t at = 18;
    while (at + 6 <= f.size()) {
        int16_t id;
        std::memcpy(&id, &f[at], 2);
        if (id == -1) break;
        uint32_t len;
        std::memcpy(&len, &f[at + 2], 4);
        at += 6 + len;
        ends.push_back(at);
    }
    return ends;
}

// Hand-made files: a section (the annotation list by default) behind a header and control record.
std::vector<uint8_t> file(const std::vector<uint8_t> &section, uint16_t id = 4, uint16_t version = 7) {
    Bytes b;
    b.raw({'P', 'K', 'S', 'G', 'R', 'A', 'P', 'H', 1, 2}).u16(version).u16(0).u16(0).u16(100);
    b.u16(id).u32(uint32_t(section.size())).raw(section).u16(uint16_t(-1));
    return b.v;
}

// One stored node without looks: its words, its union's bytes, and the list's end when asked.
std::vector<uint8_t> node(uint16_t type, uint16_t check, const std::vector<uint8_t> &unionBytes, bool end = true) {
    Bytes n;
    n.u16(1).u16(600).u16(type).u16(0).u16(1).u16(2).u16(3).u16(4).u16(0).u16(0).u16(0).u16(0).u16(9);
    n.u16(0).u16(0).u16(0).u16(0).raw(unionBytes).u16(check);
    if (end) n.u16(0);
    return n.v;
}

std::vector<uint8_t> u(std::initializer_list<uint32_t> words16, std::initializer_list<uint32_t> words32 = {}) {
    Bytes b;
    for (uint32_t w : words16) b.u16(uint16_t(w));
    for (uint32_t w : words32) b.u32(w);
    return b.v;
}

}  // namespace

TEST(PksAnnotations, EveryNodeKindAndTheTextChartComeBackFieldByFieldInEitherByteOrder) {
    GraphHolder src;
    dressAnnotations(src.g);
    dressTextChart(src.g);
    for (int16_t order : {2, 1}) {
        SCOPED_TRACE(order == 1 ? "big-endian" : "little-endian");
        std::vector<uint8_t> bytes = pksSave(src.g, 255, order);
        keepSeed("pks_graph", order == 1 ? "annotations-be.pks" : "annotations-le.pks", bytes);
        GraphHolder dst;
        ASSERT_EQ(pksLoad(bytes, dst.g), 0);
        expectSameAnnotations(src.g, dst.g);
        expectSameTextChart(src.g, dst.g);
        // From then on a save and a load give the same file again.
        std::vector<uint8_t> once = pksSave(dst.g, 255);
        GraphHolder again;
        ASSERT_EQ(pksLoad(once, again.g), 0);
        EXPECT_EQ(pksSave(again.g, 255), once);
    }
    // The size test counts the look as written, its text-chart boxes included.
    int32_t size = 0;
    ASSERT_EQ(PKSSizeTest(src.g, &size), 0);
    std::vector<uint8_t> look = pksSave(src.g, 1);
    uint32_t written;
    std::memcpy(&written, &look[20], 4);
    EXPECT_EQ(uint32_t(size), written);
    // A clone carries them too, and the clone's nodes are its own.
    Graph *clone = PKSCloneGraph(src.g);
    ASSERT_NE(clone, nullptr);
    expectSameAnnotations(src.g, clone);
    expectSameTextChart(src.g, clone);
    EXPECT_NE(NextAnnotation(clone, nullptr), NextAnnotation(src.g, nullptr));
    FreeGraphPtr(clone);
}

TEST(PksAnnotations, AReadReplacesTheListAndRenumbersClashingNodes) {
    GraphHolder src;
    Rect r = {0, 100, 100, 0};
    NewRectAnode(src.g, &r, 0)->number = 5;
    NewEllipseAnode(src.g, &r)->number = 5;    // a clash a file may bring
    NewEllipseAnode(src.g, &r)->number = 0;    // and a number outside 1 .. 32766
    std::vector<uint8_t> bytes = pksSave(src.g, 16);
    Kept dst;
    ASSERT_EQ(pksLoad(bytes, dst.h.g), 0);
    std::vector<int16_t> numbers;
    for (Anode *n = NextAnnotation(dst.h.g, nullptr); n; n = NextAnnotation(dst.h.g, n)) numbers.push_back(n->number);
    EXPECT_EQ(numbers, (std::vector<int16_t>{5, 1, 2}));
    // The texts were not in the file: the Graph keeps its own.
    EXPECT_EQ(GetTCTextCount(dst.h.g), 1);
    // A file with an empty list empties the Graph's.
    GraphHolder empty;
    ASSERT_EQ(pksLoad(pksSave(empty.g, 16), dst.h.g), 0);
    EXPECT_EQ(NextAnnotation(dst.h.g, nullptr), nullptr);
}

TEST(PksAnnotations, DamagedFilesAreRefusedAndTheGraphKeepsItsAnnotationsAndTables) {
    GraphHolder src;
    dressAnnotations(src.g);
    dressTextChart(src.g);
    // Texts and annotations alone keep the file small enough to cut at every byte.
    std::vector<uint8_t> good = pksSave(src.g, 8 | 16 | 64);
    std::vector<size_t> ends = sectionEnds(good);
    Kept dst;
    for (size_t cut = 10; cut + 2 < good.size(); ++cut) {
        std::vector<uint8_t> part(good.begin(), good.begin() + long(cut));
        // A file that ends after a whole section (or one byte of the next id) is one that ends there.
        bool whole = std::find(ends.begin(), ends.end(), cut) != ends.end() ||
                     std::find(ends.begin(), ends.end(), cut - 1) != ends.end();
        if (whole) continue;
        ASSERT_EQ(pksLoad(part, dst.h.g), HBW_SHORTIO) << cut;
        dst.expectUntouched();
    }

    std::vector<uint8_t> polygon = u({1}, {2});
    Bytes pts;
    pts.u16(10).u16(20).u16(30).u16(40);
    polygon.insert(polygon.end(), pts.v.begin(), pts.v.end());
    ASSERT_EQ(pksLoad(file(node(6, 601, polygon)), GraphHolder().g), 0);  // the fixture is sound
    Bytes longText;
    longText.u16(0xFFFF).raw({'a', 'b'});
    std::vector<uint8_t> text = longText.v;
    struct {
        const char *what;
        std::vector<uint8_t> bytes;
        int16_t status;
    } cases[] = {
        {"a node's first check point", [&] { auto v = node(6, 601, polygon); v[2] = 0x57; return file(v); }(),
         PKS_CHECKFAILED},
        {"a node's last check point", file(node(6, 600, polygon)), PKS_CHECKFAILED},
        {"points beyond the end", file(node(6, 601, u({1}, {0x7FFFFFFF}))), HBW_SHORTIO},
        {"a negative point count", file(node(6, 601, u({1}, {0x80000000}))), HBW_SHORTIO},
        {"a text longer than the file", file(node(9, 601, text, false)), HBW_SHORTIO},
        {"a list without its end", file(node(6, 601, polygon, false)), HBW_SHORTIO},
        {"a node's flag and nothing after it", [&] { auto v = file(u({1})); v.resize(std::max<size_t>(v.size(), 2) - 2); return v; }(),
         HBW_SHORTIO},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(pksLoad(c.bytes, dst.h.g), c.status) << c.what;
        dst.expectUntouched();
    }
    keepSeed("pks_graph", "annotation-polygon-points.pks", file(node(6, 601, polygon)));
}

TEST(PksAnnotations, LinksBetweenBoxesAndTextsBeyondTheTablesBecomeNone) {
    // Links a file may bring (a Graph can hold them too: the tables take any index a host gives).
    struct {
        const char *what;
        void (*spoil)(Graph *);
        int16_t (*link)(Graph *);
    } cases[] = {
        {"a box names text 3 of 3", [](Graph *g) { GetTCBox(g, 1)->textIndex = 3; },
         [](Graph *g) { return GetTCBox(g, 1)->textIndex; }},
        {"a box names text -2", [](Graph *g) { GetTCBox(g, 0)->textIndex = -2; },
         [](Graph *g) { return GetTCBox(g, 0)->textIndex; }},
        {"a text is owned by box 3 of 3", [](Graph *g) { GetTCText(g, 1)->owner = 3; },
         [](Graph *g) { return GetTCText(g, 1)->owner; }},
    };
    for (const auto &c : cases) {
        GraphHolder src, dst;
        dressTextChart(src.g);
        c.spoil(src.g);
        std::vector<uint8_t> bytes = pksSave(src.g, 255);
        ASSERT_EQ(pksLoad(bytes, dst.g), 0) << c.what;
        EXPECT_EQ(c.link(dst.g), -1) << c.what;
        EXPECT_EQ(GetTCBox(dst.g, 2)->kind, 15);  // the rest as it was
        EXPECT_EQ(GetTCText(dst.g, 2)->owner, 1);
    }
    // Texts taken without the boxes meet the Graph's boxes (none here).
    GraphHolder src;
    dressTextChart(src.g);
    std::vector<uint8_t> texts = pksSave(src.g, 8);
    Kept dst;
    ASSERT_EQ(pksLoad(texts, dst.h.g, 8), 0);
    ASSERT_EQ(GetTCTextCount(dst.h.g), 3);
    EXPECT_EQ(GetTCText(dst.h.g, 0)->owner, -1);
    EXPECT_EQ(GetTCText(dst.h.g, 2)->owner, -1);
    // The count the texts section states must be its array's.
    ASSERT_EQ(texts[24] | texts[25] << 8, 500);
    texts[26] = 2;
    Kept kept;
    EXPECT_EQ(pksLoad(texts, kept.h.g), PKS_BADLINK);
    kept.expectUntouched();
}

TEST(PksAnnotations, FilesOfEarlierVersionsStoreTextNodesWithoutTheirText) {
    // The text of a text node is stored from version 4 on: a version 3 node has its words alone.
    const std::vector<uint8_t> words = u({60, 60, 60, 60, 65, 65, 50, 0, 0, 0, 24, 60, 1, 150});
    std::vector<uint8_t> withText = u({4, 'a' | 'b' << 8, 'c'});
    withText.insert(withText.end(), words.begin(), words.end());
    GraphHolder older, newer;
    ASSERT_EQ(pksLoad(file(node(ANODE_TEXTBOX, 601, words), 4, 3), older.g), 0);
    ASSERT_EQ(pksLoad(file(node(ANODE_TEXTBOX, 601, withText), 4, 4), newer.g), 0);
    for (Graph *g : {older.g, newer.g}) {
        Anode *n = NextAnnotation(g, nullptr);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->info.text.frameGap, 150);
        EXPECT_EQ(n->info.text.tailWidth, 50);
    }
    EXPECT_EQ(NextAnnotation(older.g, nullptr)->info.text.hText, nullptr);
    EXPECT_STREQ(static_cast<const char *>(NextAnnotation(newer.g, nullptr)->info.text.hText), "abc");
    // The older file read as the newer one misses four bytes: refused.
    EXPECT_EQ(pksLoad(file(node(ANODE_TEXTBOX, 601, words), 4, 4), GraphHolder().g), HBW_SHORTIO);
}

TEST(PksAnnotations, AListThatComesBackOnItselfIsNotWritten) {
    GraphHolder g;
    Rect r = {0, 10, 10, 0};
    Anode *a = NewRectAnode(g.g, &r, 0);
    Anode *b = NewRectAnode(g.g, &r, 0);
    ASSERT_EQ(a->front, b);
    b->front = a;  // a damaged list in memory
    Ram ram;
    EXPECT_EQ(PKSWritePath(&ram.s, g.g, 16), PKS_LISTLOOP);
    b->front = nullptr;
    EXPECT_EQ(PKSWritePath(&ram.s, g.g, 16), 0);
}

TEST(PksAnnotations, ALoadedChartDrawsItsAnnotations) {
    ASSERT_EQ(InitHBWLIB(), 0);
    GraphHolder src;
    PostInitLook(src.g);
    fillCells(src.g, 2, 3, [](int16_t s, int16_t gr) { return 2.0 + s + 2 * gr; });
    dressAnnotations(src.g);
    // A plain chart under the annotations: white background and frame, grey bars.
    int16_t white[3] = {-1, -1, -1};
    for (int16_t object : {1, 2, 6}) SetGraphAttr(src.g, 1, object, -3, -3, 464, white);
    BindColors(src.g, 4);
    for (int16_t i = 0; i < 4; ++i)
        if (AreaInst *a = GetGraphRiserColor(src.g, i)) a->color = i % 2 ? rgb(110, 110, 110) : rgb(200, 200, 200);
    GraphHolder dst;
    fillCells(dst.g, 1, 1, [](int16_t, int16_t) { return 1.0; });
    ASSERT_EQ(pksLoad(pksSave(src.g, 255), dst.g), 0);

    // The rectangle's green, the polygon's teal and the wedge's orange, where they were drawn.
    Rect c = cell(2, 0), d = cell(1, 1), f = cell(0, 2);
    Point probes[3] = {{(c.left + c.right) / 2, (c.top + c.bottom) / 2},
                       {(d.left + d.right) / 2, d.bottom + 1000},
                       {(f.left + f.right) / 2 + 1500, (f.top + f.bottom) / 2 + 1500}};
    constexpr int W = 640, H = 480;
    fs::create_directories(fs::path(CHARTENGINE_TEST_OUT) / "gallery");
    std::vector<uint32_t> px = drawnPixels(
        dst.g, "gallery/pks-loaded-annotations.png",
        [&](DrawEnvironment *e, Graph *g) {
            DrawTheGraph(e, g, 1, 1, 1);
            EXPECT_EQ(DrawAnodeList(e, g), 0);
            for (Point &p : probes) vdPoint(e, &p);  // to the picture's pixels
        },
        W, H);
    auto at = [&](const Point &p) { return px.at(size_t(p.y) * W + size_t(p.x)); };
    EXPECT_EQ(at(probes[0]), gdi::RGB(40, 170, 40));
    EXPECT_EQ(at(probes[1]), gdi::RGB(0, 160, 160));
    EXPECT_EQ(at(probes[2]), gdi::RGB(255, 128, 0));

    // Nodes of every type a file may bring, none with a look of its own: drawn without a fault.
    Bytes bare;
    for (int16_t type = -1; type <= 24; ++type) {
        std::vector<uint8_t> body;
        switch (PKSSelectNodeType(type)) {
        case 0: body = u({1, 2, 3, 4, 5, 6, 7, 8}); break;
        case 1: body = u({1}, {2}); body.insert(body.end(), {10, 0, 20, 0, 30, 0, 40, 0}); break;
        case 2: body = u({0, 100, 100, 0, 100, 50, 50, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}); break;
        case 3: case 6: body = u({5}); break;
        case 4: body = u({4, 'a' | 'b' << 8, 'c', 10, 10, 10, 10, 50, 50, 50, 0, 0, 0, 24, 60, 1, 150}); break;
        case 5: body = u({0, 0, 100, 100, 0, 0, 0, 0x4000, 10, 0, 10, 0, 10}); break;
        }
        if (type == 2 || type == 7) body.clear();
        std::vector<uint8_t> one = node(uint16_t(type), 601, body, false);
        bare.raw(one);
    }
    bare.u16(0);
    keepSeed("pks_graph", "annotations-every-type-bare.pks", file(bare.v));
    GraphHolder plain;
    ASSERT_EQ(pksLoad(file(bare.v), plain.g), 0);
    int loaded = 0;
    for (Anode *n = NextAnnotation(plain.g, nullptr); n; n = NextAnnotation(plain.g, n)) ++loaded;
    EXPECT_EQ(loaded, 26);
    drawnPixels(plain.g, nullptr, [](DrawEnvironment *e, Graph *g) { DrawAnodeList(e, g); }, W, H);
    FiniHBWLIB();
}
