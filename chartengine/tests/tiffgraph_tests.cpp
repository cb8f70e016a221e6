// The TIFFGRAPH file: a chart with data, looks, attributes, annotations of several kinds and
// fonts saved in both byte orders and loaded back field by field; clones; the preview and
// description read from a file; load masks; and a table of damaged files, each refused with its
// status while the Graph keeps exactly what it had.
#include "edit_fixture.h"
#include "file_fixtures.h"
#include "graph_compare.h"
#include "chartengine/hbwanno.h"
#include "chartengine/hbwattr.h"
#include "chartengine/hbwsfx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace hbwtest;

namespace {

// The creators put the node in front of the Graph's list.
Anode *add(Graph *, Anode *n) {
    EXPECT_NE(n, nullptr);
    return n;
}

// Annotations of the kinds whose records differ: a rectangle with an effect on its area, a line, a
// block arrow, a polygon, a wedge and a text box with its second area.
void annotate(Graph *g) {
    Rect r{-12000, 12000, -6000, 8000};
    Anode *rect = add(g, NewRectAnode(g, &r, 300));
    rect->pArea->color.red = 0x4400;
    rect->pArea->pattern = 3;
    rect->pArea->shadowDx = 40;
    auto *fx = NewSFXHandle(nullptr);
    fx->layers[0].nLayerKind = 3;
    fx->layers[0].nOffsetX = 25;
    for (int k = 0; k < 22; ++k) fx->layers[0].u.bytes[k] = uint8_t(k + 1);
    fx->layers[1].nLayerKind = 6;
    std::strcpy(reinterpret_cast<char *>(fx->layers[1].u.bytes + 8), "marble.bmp");
    rect->pArea->color.hSFX = fx;
    rect->pArea->color.sfxOwned = 1;
    rect->rect2[0] = -5;
    rect->rect2[3] = 77;
    Anode *line = add(g, NewLineAnode(g, -10000, 9000, 4000, 11000));
    line->info.line.headEnd = 1;
    line->info.line.headSize = 120;
    line->pLine->width = 45;
    line->pLine->style = 2;
    Anode *arrow = add(g, NewArrowAnode(g, 1000, -3000, 9000, -1000));
    arrow->info.arrow.headLength = 0.375;
    arrow->info.arrow.tailNotch = 17;
    PolyHandle p = AllocPolyHandle(4);
    const int pts[4][2] = {{-2000, -2000}, {3000, -1500}, {2500, 2500}, {-1800, 1900}};
    for (int k = 0; k < 4; ++k) AddPolyPoint(&p, pts[k][0], pts[k][1], k == 0);
    Anode *poly = add(g, NewPolygonAnode(g, p));
    poly->info.points.closed = 1;
    AnodeShape shape{{-4000, 4000, 4000, -4000}, {4000, 0}, {0, 4000}, {}};
    shape.carried[3] = 9;
    add(g, NewSliceAnode(g, &shape));
    const char text[] = "Peak of the year";
    MEMHDL h = _AllocHandleClear(sizeof text, __FILE__, __LINE__);
    std::memcpy(h, text, sizeof text);
    Rect tr{6000, 12000, 12000, 9000};
    Anode *box = add(g, NewTextAnode(g, &tr, h));
    _FreeHandle(h, __FILE__, __LINE__);
    box->type = ANODE_TEXTBOX;
    box->info.text.marginLeft = 150;
    box->info.text.frameGap = 60;
    box->info.text.area2->color.blue = 0x7700;
    box->pFont->size = 333;
    box->pFont->style = 2;
}

void expectSameInst(const AreaInst *a, const AreaInst *b) {
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (!a) return;
    EXPECT_EQ(a->color.red, b->color.red);
    EXPECT_EQ(a->color.blue, b->color.blue);
    EXPECT_EQ(a->pattern, b->pattern);
    EXPECT_EQ(a->shadowDx, b->shadowDx);
    ASSERT_EQ(a->color.hSFX == nullptr, b->color.hSFX == nullptr);
    if (!a->color.hSFX) return;
    auto *x = static_cast<const SFXHandle *>(a->color.hSFX), *y = static_cast<const SFXHandle *>(b->color.hSFX);
    for (int k = 0; k < SFX_LAYER_COUNT; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(std::memcmp(&x->layers[k], &y->layers[k], 26), 0);
        EXPECT_EQ(std::memcmp(x->layers[k].u.bytes, y->layers[k].u.bytes, 22), 0);
    }
}

void expectSameAnnotations(Graph *a, Graph *b) {
    Anode *x = NextAnnotation(a, nullptr), *y = NextAnnotation(b, nullptr);
    int count = 0;
    for (; x && y; x = NextAnnotation(a, x), y = NextAnnotation(b, y), ++count) {
        SCOPED_TRACE(count);
        ASSERT_EQ(x->type, y->type);
        EXPECT_EQ(x->number, y->number);
        EXPECT_TRUE(x->bounds == y->bounds);
        EXPECT_EQ(x->radius, y->radius);
        EXPECT_EQ(std::memcmp(x->rect2, y->rect2, sizeof x->rect2), 0);
        expectSameInst(x->pArea, y->pArea);
        ASSERT_EQ(x->pLine == nullptr, y->pLine == nullptr);
        if (x->pLine) {
            EXPECT_EQ(x->pLine->width * 10 + x->pLine->style, y->pLine->width * 10 + y->pLine->style);
        }
        ASSERT_EQ(x->pFont == nullptr, y->pFont == nullptr);
        if (x->pFont) {
            EXPECT_EQ(x->pFont->size * 10 + x->pFont->style, y->pFont->size * 10 + y->pFont->style);
        }
        const auto &u = x->info, &v = y->info;
        switch (x->type) {
        case ANODE_LINE: EXPECT_EQ(std::memcmp(&u.line, &v.line, sizeof u.line), 0); break;
        case ANODE_BLOCKARROW:
            EXPECT_EQ(u.arrow.x2, v.arrow.x2);
            EXPECT_EQ(u.arrow.headLength, v.arrow.headLength);
            EXPECT_EQ(u.arrow.tailNotch, v.arrow.tailNotch);
            break;
        case ANODE_POLYGON: {
            EXPECT_EQ(u.points.closed, v.points.closed);
            PolyHandle p = u.points.poly, q = v.points.poly;
            ASSERT_EQ(GetPolyPointCount(p), GetPolyPointCount(q));
            for (int32_t k = 0; k < GetPolyPointCount(p); ++k) {
                int16_t px, py, qx, qy;
                GetPolyPoint(&p, k, &px, &py);
                GetPolyPoint(&q, k, &qx, &qy);
                EXPECT_EQ(px * 100000 + py, qx * 100000 + qy) << k;
            }
            break;
        }
        case ANODE_WEDGE: EXPECT_EQ(std::memcmp(&u.shape, &v.shape, sizeof u.shape), 0); break;
        case ANODE_TEXTBOX:
            EXPECT_STREQ(static_cast<const char *>(u.text.hText), static_cast<const char *>(v.text.hText));
            EXPECT_EQ(u.text.marginLeft, v.text.marginLeft);
            EXPECT_EQ(u.text.frameGap, v.text.frameGap);
            expectSameInst(u.text.area2, v.text.area2);
            break;
        default: break;
        }
    }
    EXPECT_EQ(x, nullptr);
    EXPECT_EQ(y, nullptr);
}

// The chart every test saves: data in cells, a changed look, data look, attributes and fonts,
// annotations, changed defaults for new annotations, a description and a page size.
void chart(Graph *g) {
    dress(g);
    // The format has no records for text charts: their rectangle stays a new Graph's.
    Graph *fresh = AllocGraphPtr();
    g->look.textChartRect = fresh->look.textChartRect;
    FreeGraphPtr(fresh);
    giveData(g, 3, 4);
    // Two group levels with their member counts, as a multidimensional host gives them.
    Storage *store = GetGraphStorage(g);
    store->info.levelCount = 2;
    store->info.storedWord = 5;
    store->info.memberCounts = static_cast<int16_t *>(_AllocPtrClear(64, __FILE__, __LINE__));
    store->info.memberCounts[0] = 4;
    store->info.memberCounts[1] = 2;
    store->ownTables |= 1;
    // The data in the standard cell layout, which a load with mask 255 keeps as it is (a Graph
    // in another layout is moved into it, and cells outside it stay behind).
    const hbw::CellPos standard[9] = {{1, 1}, {2, 1}, {3, 1}, {5, 1}, {4, 2}, {2, 2}, {3, 2}, {36, 2}, {35, 3}};
    std::copy(standard, standard + 9, g->dlook.loc);
    ASSERT_EQ(GoodDLObj(g), 1);
    // Cells of every kind the format keeps, and format and alignment runs.
    int16_t p = page(g);
    SetGraphTitle(g, "Quarterly figures");
    AssignString(p, 5, 9, std::string(300, 't').c_str(), 2, 1);
    AssignLong(p, 6, 9, -123456, 7, 3);
    AssignColData(p, 9, 77);
    const int32_t r1[4] = {3, 36, 8, 39}, r2[4] = {1, 1, 2, 2};
    VDM_FormatAdd(GetGraphFormatRuns(g), 5, r1);
    VDM_AlignAdd(GetGraphAlignRuns(g), 2, r2);
    annotate(g);
    g->defaultArea.color.green = 0x3300;
    g->defaultFont.size = 211;
    ThumbWIN_SetFileDescriptionIntoGraph(g, "Sales by region");
    g->docWidth = 20000.5;
    g->docHeight = 15000.25;
}

// Values in every Graph record only this file carries beyond the graph words: the words after the
// hit-test lists' handles, the drawing state and its handle's bytes, the old font master, the
// riser visualisation list and the per-object fonts, one with an effect of its own.
void fileRecords(Graph *g) {
    for (int k = 0; k < 3; ++k)
        for (int w = 0; w < 3; ++w) g->detList[k].spare[w] = int16_t(100 * k + w - 7);
    // Bytes 536 on hold the place of a handle, which is never stored.
    for (int b = 0; b < 536; ++b) g->drawingState[b] = uint8_t(b * 13 + 1);
    g->fileStateBytes = static_cast<uint8_t *>(_AllocPtr(5, __FILE__, __LINE__));
    std::memcpy(g->fileStateBytes, "state", 5);
    g->fileStateSize = 5;
    EXPECT_EQ(GetOldIndexFromFontName(&g->oldFontMaster, "Arial"), 0);
    EXPECT_EQ(GetOldIndexFromFontName(&g->oldFontMaster, "Courier"), 1);
    VisualizeRequest glow{4, 2, 0, 40, 0, 1, 0x1100, 0x2200, 0x3300};
    SetGlowRiser(g, &glow);
    VisualizeRequest trans{1, 2, 3, 60, 0, 0, 0, 0, 0};
    SetTransRiser(g, &trans);
    VisualizeRequest suppress{2, 0, 5, 25, 0, 2, 0, 0, 0};
    SetSuppressRiser(g, &suppress);
    auto *e = static_cast<VisualizeRec *>(VTAB_GetEntryPtr(g->visualize, 1));
    e->words[3] = 12;
    e->words[4] = 5;
    newTable(&g->perObjectFonts, sizeof(FontInst), 3);
    for (int k = 0; k < 3; ++k) {
        FontInst *f = hbw::vaAt<FontInst>(g->perObjectFonts, k);
        f->faceIndex = int16_t(k);
        f->size = int16_t(150 + k);
        f->color.red = int16_t(0x1000 * k);
        f->rotation = int16_t(90 * k);
        f->shadowDx = int16_t(3 + k);
    }
    auto *fx = NewSFXHandle(nullptr);
    fx->layers[0].nLayerKind = 3;
    fx->layers[0].nOffsetX = 9;
    for (int k = 0; k < 22; ++k) fx->layers[0].u.bytes[k] = uint8_t(40 + k);
    FontInst *withEffect = hbw::vaAt<FontInst>(g->perObjectFonts, 1);
    withEffect->color.hSFX = fx;
    withEffect->color.sfxOwned = 1;
}

void expectSameFileRecords(Graph *a, Graph *b) {
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(std::memcmp(a->detList[k].spare, b->detList[k].spare, sizeof a->detList[k].spare), 0) << k;
    EXPECT_EQ(std::memcmp(a->drawingState, b->drawingState, 536), 0);
    ASSERT_EQ(a->fileStateSize, b->fileStateSize);
    if (a->fileStateSize) {
        EXPECT_EQ(std::memcmp(a->fileStateBytes, b->fileStateBytes, size_t(a->fileStateSize)), 0);
    }
    const OldFontMaster &x = a->oldFontMaster, &y = b->oldFontMaster;
    EXPECT_EQ(x.bufSize, y.bufSize);
    EXPECT_EQ(x.freeBytes, y.freeBytes);
    ASSERT_EQ(x.nameBuf == nullptr, y.nameBuf == nullptr);
    // The record holds the name buffer's first 32 bytes.
    if (x.nameBuf) {
        EXPECT_EQ(std::memcmp(x.nameBuf, y.nameBuf, std::min<size_t>(32, size_t(x.bufSize))), 0);
    }
    ASSERT_EQ(x.fontNameInfoCount, y.fontNameInfoCount);
    for (int k = 0; k < x.fontNameInfoCount; ++k) {
        EXPECT_EQ(x.fontNameInfoTbl[k].flags, y.fontNameInfoTbl[k].flags) << k;
        EXPECT_EQ(x.fontNameInfoTbl[k].oName, y.fontNameInfoTbl[k].oName) << k;
    }
    ASSERT_EQ(VTAB_GetEntryCount(a->visualize), VTAB_GetEntryCount(b->visualize));
    for (uint32_t k = 0; k < VTAB_GetEntryCount(a->visualize); ++k) {
        auto *p = static_cast<VisualizeRec *>(VTAB_GetEntryPtr(a->visualize, k));
        auto *q = static_cast<VisualizeRec *>(VTAB_GetEntryPtr(b->visualize, k));
        EXPECT_EQ(std::memcmp(p, q, sizeof *p), 0) << k;
    }
    ASSERT_EQ(hbw::vaCount(a->perObjectFonts), hbw::vaCount(b->perObjectFonts));
    for (int32_t k = 0; k < hbw::vaCount(a->perObjectFonts); ++k) {
        SCOPED_TRACE(k);
        FontInst *p = hbw::vaAt<FontInst>(a->perObjectFonts, k), *q = hbw::vaAt<FontInst>(b->perObjectFonts, k);
        EXPECT_EQ(p->faceIndex, q->faceIndex);
        EXPECT_EQ(p->size, q->size);
        EXPECT_EQ(p->color.red, q->color.red);
        EXPECT_EQ(p->rotation, q->rotation);
        EXPECT_EQ(p->shadowDx, q->shadowDx);
        ASSERT_EQ(p->color.hSFX == nullptr, q->color.hSFX == nullptr);
        if (!p->color.hSFX) continue;
        EXPECT_EQ(q->color.sfxOwned, 1);
        auto *u = static_cast<SFXHandle *>(p->color.hSFX), *v = static_cast<SFXHandle *>(q->color.hSFX);
        EXPECT_EQ(std::memcmp(&u->layers[0], &v->layers[0], 26), 0);
        EXPECT_EQ(std::memcmp(u->layers[0].u.bytes, v->layers[0].u.bytes, 22), 0);
    }
}

std::vector<uint8_t> save(Graph *g, int32_t mask, int16_t order = 2, int16_t term = 0, int16_t choice = 1) {
    Ram ram;
    EXPECT_EQ(Save_TIFFGraphPathInOrder(&ram.s, g, mask, choice, term, order), 0);
    return ram.bytes();
}

// A save in the given byte order (the other one with terminator words), kept as a seed named
// NAME.tgf, or NAME-other-order.tgf for the other order.
std::vector<uint8_t> saveSeed(Graph *g, int32_t mask, int16_t order, const std::string &name) {
    std::vector<uint8_t> bytes = save(g, mask, order, order == 1 ? 1 : 0);
    keepSeed("tiffgraph", (name + (order == 1 ? "-other-order.tgf" : ".tgf")).c_str(), bytes);
    return bytes;
}

const char *orderName(int16_t order) { return order == 1 ? "other byte order" : "own byte order"; }

int16_t load(const std::vector<uint8_t> &bytes, Graph *g, int32_t mask = 255) {
    Ram ram(bytes);
    return Load_TIFFGraphPath(&ram.s, g, mask);
}

std::string headerField(const std::vector<uint8_t> &f, size_t at) {
    return std::string(reinterpret_cast<const char *>(&f[at]), strnlen(reinterpret_cast<const char *>(&f[at]), 4));
}

// The record starts of a file written with terminator words: the offset of each terminator.
std::vector<size_t> recordStarts(const std::vector<uint8_t> &f) {
    std::vector<size_t> at;
    for (size_t p = 256; p + 8 <= f.size();) {
        at.push_back(p);
        uint16_t len;
        std::memcpy(&len, &f[p + 6], 2);
        p += 8 + len;
    }
    return at;
}

// A hand-made file: the header, then records.
struct File {
    std::vector<uint8_t> v;
    explicit File(int term = 0) {
        v.assign(256, 0);
        std::memcpy(v.data(), "TIFFGRAPH", 9);
        v[10] = '2';
        v[14] = '3';
        v[18] = '2';
        v[22] = '1';
        v[26] = char('0' + term);
    }
    File &rec(uint16_t tag, std::vector<int16_t> words) {
        v.insert(v.end(), {uint8_t(tag), uint8_t(tag >> 8)});
        uint16_t len = uint16_t(words.size() * 2);
        v.insert(v.end(), {uint8_t(len), uint8_t(len >> 8)});
        for (int16_t w : words) v.insert(v.end(), {uint8_t(w), uint8_t(uint16_t(w) >> 8)});
        return *this;
    }
};

}  // namespace

TEST(TiffGraphFile, AChartComesBackFieldByFieldInEitherByteOrder) {
    GraphHolder src;
    chart(src.g);
    for (int16_t order : {2, 1}) {
        SCOPED_TRACE(orderName(order));
        std::vector<uint8_t> bytes = saveSeed(src.g, 511, order, "chart");
        ASSERT_GT(bytes.size(), 256u);
        EXPECT_EQ(std::memcmp(bytes.data(), "TIFFGRAPH", 10), 0);
        EXPECT_EQ(headerField(bytes, 18), order == 1 ? "1" : "2");
        EXPECT_EQ(std::memcmp(&bytes[34], "Future Use Guys", 16), 0);
        GraphHolder dst;
        giveData(dst.g, 1, 1);  // a Graph with a data matrix takes the cells
        ASSERT_EQ(load(bytes, dst.g), 0);
        expectSameGraph(src.g, dst.g);
        expectSameCells(src.g, dst.g);
        expectSameAnnotations(src.g, dst.g);
        expectSameInst(&src.g->defaultArea, &dst.g->defaultArea);
        EXPECT_EQ(dst.g->defaultFont.size, 211);
        EXPECT_EQ(dst.g->docWidth, 20000.5);
        EXPECT_EQ(dst.g->docHeight, 15000.25);
        double v = 0;
        GetGraphRowColData(dst.g, 2, 3, &v);
        EXPECT_DOUBLE_EQ(v, 23.1);
        DataInfo info{};
        GetGraphDataInfo(dst.g, &info);
        EXPECT_EQ(info.seriesCount, 3);
        EXPECT_EQ(info.groupCount, 4);
        EXPECT_EQ(info.levelCount, 2);
        EXPECT_EQ(info.storedWord, 5);
        ASSERT_NE(info.memberCounts, nullptr);
        EXPECT_EQ(info.memberCounts[1], 2);
        EXPECT_EQ(info.firstMembers, nullptr);
        // The preview and description come back with the Graph.
        char d[256] = {};
        ThumbWIN_GetFileDescriptionFromGraph(dst.g, d);
        EXPECT_STREQ(d, "Sales by region");
        EXPECT_EQ(dst.g->thumbWidth, 80);
        EXPECT_EQ(dst.g->thumbHeight, 60);
        ASSERT_NE(dst.g->thumbPixels, nullptr);
        EXPECT_EQ(std::memcmp(dst.g->thumbPixels, src.g->thumbPixels, 80 * 60), 0);
        // A loaded Graph is completed as after any load (axes worked out, data moved into the
        // standard cells); from then on a save and a load give the same file again.
        std::vector<uint8_t> once = save(dst.g, 511, order, order == 1 ? 1 : 0);
        GraphHolder again;
        giveData(again.g, 1, 1);
        ASSERT_EQ(load(once, again.g), 0);
        EXPECT_EQ(save(again.g, 511, order, order == 1 ? 1 : 0), once);
    }
    // Through a disk file, told apart by its first bytes.
    fs::path path = fs::temp_directory_path() / ("hbwtgf." + std::to_string(::getpid()) + ".tgf");
    ASSERT_EQ(Save_TIFFGraph(src.g, 0, 7, 1, path.c_str()), 0);
    int16_t kind = 0;
    EXPECT_EQ(GetGraphFileKind(path.c_str(), &kind), 0);
    EXPECT_EQ(kind, GRAPHFILE_TIFFGRAPH);
    GraphHolder fromDisk;
    giveData(fromDisk.g, 1, 1);
    ASSERT_EQ(Load_TIFFGraph(fromDisk.g, 255, path.c_str()), 0);
    expectSameGraph(src.g, fromDisk.g);
    expectSameAnnotations(src.g, fromDisk.g);
    // The preview and the description read from the file alone.
    void *dib = nullptr;
    ASSERT_EQ(ThumbWIN_LoadThumbnail(path.c_str(), &dib), 0);
    ASSERT_NE(dib, nullptr);
    int32_t wh[2];
    std::memcpy(wh, static_cast<uint8_t *>(dib) + 4, 8);
    EXPECT_EQ(wh[0], 80);
    EXPECT_EQ(wh[1], 60);
    _FreePtr(dib, __FILE__, __LINE__);
    char d[8];
    ASSERT_EQ(ThumbWIN_LoadDescription(path.c_str(), d, sizeof d), 0);
    EXPECT_STREQ(d, "Sales b");
    fs::remove(path);
    EXPECT_EQ(Load_TIFFGraph(fromDisk.g, 255, path.c_str()), 1);
}

TEST(TiffGraphFile, ACloneEqualsItsSource) {
    GraphHolder src;
    chart(src.g);
    Graph *clone = Clone_TIFFGraph(src.g);
    ASSERT_NE(clone, nullptr);
    expectSameGraph(src.g, clone);
    expectSameCells(src.g, clone);
    expectSameAnnotations(src.g, clone);
    double v = 0;
    GetGraphRowColData(clone, 1, 2, &v);
    EXPECT_DOUBLE_EQ(v, 12.1);
    FreeGraphPtr(clone);
}

TEST(TiffGraphFile, HeaderMasksAndDefaults) {
    GraphHolder src;
    chart(src.g);
    // A choice other than 1 or 2 is written as 1; mask 223 leaves out the data and the preview.
    std::vector<uint8_t> noData = save(src.g, 223, 2, 0, 7);
    EXPECT_EQ(headerField(noData, 22), "1");
    EXPECT_EQ(headerField(noData, 30), "223");
    std::vector<uint8_t> all = save(src.g, 511, 2, 1);
    EXPECT_GT(all.size(), noData.size() + 80 * 60);
    GraphHolder dst;
    giveData(dst.g, 2, 2);
    // Loading with 223 skips the data records; with 512 only the description is taken.
    ASSERT_EQ(load(all, dst.g, 223), 0);
    double v = 0;
    GetGraphRowColData(dst.g, 1, 1, &v);
    EXPECT_DOUBLE_EQ(v, 11.1);
    GraphHolder described;
    ASSERT_EQ(load(all, described.g, 512), 0);
    EXPECT_STREQ(described.g->fileDescription, "Sales by region");
    EXPECT_EQ(NextAnnotation(described.g, nullptr), nullptr);
    EXPECT_EQ(described.g->thumbPixels, nullptr);

    // A file of its header alone loads, and the Graph is completed: a face, a page size.
    GraphHolder bare;
    ASSERT_EQ(load(File().v, bare.g), 0);
    ASSERT_EQ(GetFontMasterCount(GetGraphFontMaster(bare.g)), 1);
    EXPECT_STREQ(GetFontInfoFromIndex(GetGraphFontMaster(bare.g), 0)->faceName, "Times");
    EXPECT_EQ(bare.g->docWidth, 10160.0);
    EXPECT_EQ(bare.g->docHeight, 7620.0);
    // A record of a tag this engine does not know is skipped by its length.
    GraphHolder skip;
    ASSERT_EQ(load(File().rec(12345, {1, 2, 3}).rec(4001, {9}).v, skip.g), 0);
    EXPECT_EQ(skip.g->section1[1], 9);
    // Axis values that earlier writers marked unset with 999.
    std::vector<int16_t> axis(2 + 7 + 12 + 3 + 8 + 2 + 1 + 8 + 1 + 4 + 3 + 6, 0);
    axis[0] = -1;
    axis[1] = 2061;
    axis[2 + 3] = 999;    // A3
    axis[2 + 5] = 999;    // A5[0]
    axis.end()[-2] = 999; // A32[0]
    axis.end()[-1] = 999; // A32[1]
    GraphHolder old;
    ASSERT_EQ(load(File().rec(6000, axis).v, old.g), 0);
    std::vector<uint8_t> back = save(old.g, 223);
    GraphHolder again;
    ASSERT_EQ(load(back, again.g), 0);
    EXPECT_EQ(again.g->look.axes[0].nMajorPlace, 0);
    EXPECT_EQ(again.g->look.axes[0].nMinorPlace, 0);
    // Other files are told apart: a typed-stream file is not this reader's, other bytes no graph file.
    Ram pks;
    ASSERT_EQ(PKSWritePath(&pks.s, src.g, 255), 0);
    EXPECT_EQ(load(pks.bytes(), dst.g), HBW_OTHERSTREAM);
    EXPECT_EQ(load({'n', 'o', 't', ' ', 'a', ' ', 'g', 'r', 'a', 'p', 'h'}, dst.g), HBW_NOTGRAPHFILE);
}

TEST(TiffGraphFile, DamagedFilesAreRefusedAndTheGraphKeepsWhatItHad) {
    GraphHolder src;
    chart(src.g);
    std::vector<uint8_t> good = save(src.g, 223, 2, 1);
    keepSeed("tiffgraph", "terminated.tgf", good);
    GraphHolder dst;
    giveData(dst.g, 2, 2);
    dress(dst.g);
    fileRecords(dst.g);
    const std::vector<uint8_t> before = save(dst.g, 223);
    ASSERT_EQ(save(dst.g, 223), before);
    auto untouched = [&] { EXPECT_EQ(save(dst.g, 223), before); };

    // Cut at every record boundary, and inside the record heads: the missing final terminator
    // word tells a cut file from a whole one.
    std::vector<size_t> starts = recordStarts(good);
    ASSERT_GT(starts.size(), 300u);
    for (size_t k = 0; k < starts.size(); ++k) {
        for (size_t cut : {starts[k], starts[k] + 6}) {
            std::vector<uint8_t> v(good.begin(), good.begin() + long(cut));
            ASSERT_EQ(load(v, dst.g), HBW_SHORTIO) << cut;
        }
        if (k % 40 == 0) untouched();
    }
    untouched();
    // A bad terminator word before a record.
    std::vector<uint8_t> badTerm = good;
    badTerm[starts[5]] ^= 0xFF;
    EXPECT_EQ(load(badTerm, dst.g), HBW_SHORTIO);
    untouched();

    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        int16_t status;
    };
    std::vector<int16_t> head(10, 0);
    const std::vector<Case> cases = {
        {"length past the end", [] { File f; f.rec(2001, {1}); f.v[258] = 0x40; return f.v; }(), HBW_SHORTIO},
        {"payload shorter than its widths", File().rec(6003, {-1, 2069, 1}).v, HBW_SHORTIO},
        {"page count beyond 512", File().rec(7001, {600}).v, HBW_SHORTIO},
        {"annotation index far beyond its list", File().rec(6031, {500, 1014, 5, 0, 0, 0, 0, 0, 0, 1}).v, HBW_SHORTIO},
        {"font index beyond its list", File().rec(9008, std::vector<int16_t>{7, 1021, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).v,
         HBW_SHORTIO},
        {"data-look element far beyond its list", File().rec(6022, {900, 3001, 1, 2, 3, 4, 5}).v, HBW_SHORTIO},
        {"area index beyond the 44 of the look", File().rec(9004, {44, 2007, 1, 2, 3, 4}).v, HBW_SHORTIO},
        {"an object its tag does not accept", File().rec(9004, {0, 1234, 1, 2, 3, 4}).v, HBW_SHORTIO},
        {"an effect layer beyond the six", File().rec(10001, {0, 2007, 6, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).v, HBW_SHORTIO},
        {"a union record for another node type",
         File().rec(6031, {0, 1014, 5, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}).rec(6038, {0, 1014, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}).v,
         HBW_SHORTIO},
        {"polygon with more points than its record",
         File().rec(6031, {0, 1014, 6, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}).rec(6035, {0, 1014, 40, 0, 0, 0, 0, 1, 1}).v, HBW_SHORTIO},
        {"annotation area before its node", File().rec(9004, {0, 1042, 1, 2, 3, 4}).v, HBW_SHORTIO},
        {"visualisation entry beyond its list", File().rec(9011, {0, 2148, 1, 0, 2, 0, 4, 0, 0, 50}).rec(9011, {2, 2148, 1, 0, 2, 0, 4, 0, 0, 50}).v,
         HBW_SHORTIO},
        {"visualisation entry shorter than its 16 bytes", File().rec(9011, {0, 2148, 1, 0, 2, 0, 4, 0, 0}).v, HBW_SHORTIO},
        {"visualisation entry longer than its 16 bytes", File().rec(9011, {0, 2148, 1, 0, 2, 0, 4, 0, 0, 50, 9}).v, HBW_SHORTIO},
        {"visualisation colour before its entry", File().rec(9001, {0, 2148, 0, 0, 0, 1, 2, 3}).v, HBW_SHORTIO},
        {"old font count beyond the end", File().rec(9009, {-1, 1020, 64, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2})
                                              .rec(9010, {0, 1020, 1, 1, 0}).v, HBW_SHORTIO},
        {"old font entry beyond its count", File().rec(9009, {-1, 1020, 64, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})
                                                .rec(9010, {1, 1020, 1, 1, 0}).v, HBW_SHORTIO},
        {"old font entry before its head", File().rec(9010, {0, 1020, 1, 1, 0}).v, HBW_SHORTIO},
        {"old font free bytes beyond the buffer", File().rec(9009, {-1, 1020, 32, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).v,
         HBW_SHORTIO},
        {"hit-test list beyond the three", File().rec(6029, {3, 1029, 1, 2, 3}).v, HBW_SHORTIO},
        {"drawing state shorter than its record", File().rec(6030, {-1, 1035, 1, 2, 3, 4, 5, 6, 7, 8}).v, HBW_SHORTIO},
        {"per-object font beyond its list", File().rec(9005, {1, 1050, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).v, HBW_SHORTIO},
        {"per-object font colour before its font", File().rec(9001, {0, 1050, 0, 0, 0, 1, 2, 3}).v, HBW_SHORTIO},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        keepSeed("tiffgraph", (std::string("damaged-") + std::to_string(&c - cases.data()) + ".tgf").c_str(), c.bytes);
        // Each case comes after a valid record, so a refusal must also undo what came before it.
        File lead;
        lead.rec(2001, {41});
        std::vector<uint8_t> v = lead.v;
        v.insert(v.end(), c.bytes.begin() + 256, c.bytes.end());
        EXPECT_EQ(load(v, dst.g), c.status);
        untouched();
    }
}

TEST(TiffGraphFile, TheLoadedChartDrawsAsTheOriginal) {
    ASSERT_EQ(InitHBWLIB(), 0);
    ChartPort port;
    port.open(2);
    annotate(port.g);
    port.redraw();
    std::vector<uint32_t> original = port.pixels();
    gdi::SaveBitmapPng(port.bmp, (fs::path(CHARTENGINE_TEST_OUT) / "tiffgraph-original.png").c_str());
    // The writer draws the 80 x 60 preview: the Graph drawn at full size again is the same picture.
    std::vector<uint8_t> bytes = save(port.g, 511);
    keepSeed("tiffgraph", "bar-chart.tgf", bytes);
    port.redraw();
    gdi::SaveBitmapPng(port.bmp, (fs::path(CHARTENGINE_TEST_OUT) / "tiffgraph-after-preview.png").c_str());
    EXPECT_TRUE(port.pixels() == original);
    Graph *loaded = AllocGraphPtr();
    fillCells(loaded, 1, 1, [](int16_t, int16_t) { return 0.0; });
    ASSERT_EQ(load(bytes, loaded), 0);
    std::swap(port.g, loaded);
    port.redraw();
    gdi::SaveBitmapPng(port.bmp, (fs::path(CHARTENGINE_TEST_OUT) / "tiffgraph-loaded.png").c_str());
    EXPECT_TRUE(port.pixels() == original);
    std::swap(port.g, loaded);
    FreeGraphPtr(loaded);
    port.close();
    FiniHBWLIB();
}

// The graph palette and the graph words only this file carries come back from a file of either byte
// order, and a file read and written again keeps them.
TEST(TiffGraphFile, TheGraphWordsOnlyThisFileCarriesComeBack) {
    GraphHolder src;
    chart(src.g);
    for (int k = 0; k < 256; ++k)
        for (int c = 0; c < 3; ++c) src.g->filePalette[k][c] = int16_t((k * 7 + c * 31) % 256);
    const int16_t words[8] = {-2, 17, 300, 4, -5, 6006, 7, 32000};
    std::memcpy(src.g->fileWords, words, sizeof words);
    src.g->fileLong = -123456789;
    for (int16_t order : {2, 1}) {
        SCOPED_TRACE(orderName(order));
        std::vector<uint8_t> bytes = saveSeed(src.g, 511, order, "graph-words");
        GraphHolder dst;
        giveData(dst.g, 1, 1);
        ASSERT_EQ(load(bytes, dst.g), 0);
        EXPECT_EQ(std::memcmp(dst.g->filePalette, src.g->filePalette, sizeof src.g->filePalette), 0);
        EXPECT_EQ(std::vector<int16_t>(dst.g->fileWords, dst.g->fileWords + 8), std::vector<int16_t>(words, words + 8));
        EXPECT_EQ(dst.g->fileLong, -123456789);
        std::vector<uint8_t> again = save(dst.g, 511, order, order == 1 ? 1 : 0);
        GraphHolder third;
        giveData(third.g, 1, 1);
        ASSERT_EQ(load(again, third.g), 0);
        EXPECT_EQ(third.g->fileLong, -123456789);
        EXPECT_EQ(std::memcmp(third.g->filePalette, src.g->filePalette, sizeof src.g->filePalette), 0);
    }
}

// The Graph records only this file carries come back from a file of either byte order, field by
// field, and a file read and written again keeps them. The visualisation list read back is the
// list the risers are drawn with.
TEST(TiffGraphFile, TheRecordsOutsideTheStoredLayoutComeBack) {
    GraphHolder src;
    fileRecords(src.g);
    for (int16_t order : {2, 1}) {
        SCOPED_TRACE(orderName(order));
        std::vector<uint8_t> bytes = saveSeed(src.g, 223, order, "file-records");
        GraphHolder dst;
        ASSERT_EQ(load(bytes, dst.g), 0);
        expectSameFileRecords(src.g, dst.g);
        VisualizeRequest r{4, 2, 7, 0, 0, 3, 0, 0, 0};
        GetVisualizeRiser(dst.g, &r);
        EXPECT_EQ(r.percent, 40);
        EXPECT_EQ(r.red, 0x1100);
        EXPECT_EQ(r.blue, 0x3300);
        r = {1, 2, 3, 0, 0, 3, 0, 0, 0};
        GetVisualizeRiser(dst.g, &r);
        EXPECT_EQ(r.percent, 60);
        std::vector<uint8_t> again = save(dst.g, 223, order, order == 1 ? 1 : 0);
        GraphHolder third;
        ASSERT_EQ(load(again, third.g), 0);
        expectSameFileRecords(src.g, third.g);
        EXPECT_EQ(save(third.g, 223, order, order == 1 ? 1 : 0), again);
    }
    // A clone takes them too, and an empty list stays empty.
    Graph *clone = Clone_TIFFGraph(src.g);
    ASSERT_NE(clone, nullptr);
    expectSameFileRecords(src.g, clone);
    FreeGraphPtr(clone);
    GraphHolder plain, loaded;
    ASSERT_EQ(load(save(plain.g, 223), loaded.g), 0);
    expectSameFileRecords(plain.g, loaded.g);
}

// The 2-D look the Graph keeps in fields of its own (pie, stock, pictograph and depth settings, the
// bubble sizes, the host's values and the data labels' autofit), and the 3-D look's stored-only
// words kept beside it, come back through the attribute codes from a file of either byte order. The
// bubble quadrants (codes 240 to 243) have no record in this file.
TEST(TiffGraphFile, TheTwoDimensionalLookComesBack) {
    struct Code {
        int16_t code;
        std::vector<int16_t> value;
    };
    const std::vector<Code> codes = {
        {191, {0}}, {192, {15}}, {196, {12}}, {197, {13}}, {198, {40}}, {199, {5, 6, 7, 8}}, {200, {9, 10, 11, 12}},
        {201, {3}}, {202, {45}}, {205, {0}}, {206, {1}}, {210, {30}}, {211, {0}}, {212, {0}}, {220, {400}},
        {221, {200}}, {222, {500}}, {223, {0}}, {224, {0}}, {225, {2}}, {226, {3}}, {150, {1}}, {21, {1}},
        {18, {30}}, {20, {60}}, {114, {0}}, {152, {-1}}, {155, {-4}}, {158, {-5}}, {163, {-10}}, {2, {1}},
        {298, {5}}, {301, {6}}, {308, {7}}, {309, {8}}};
    auto get = [](Graph *g, const Code &c) {
        std::vector<int16_t> v(c.value.size(), -12345);
        int16_t st = c.code >= 256 ? Get3DAttr(g, -3, -3, 9999, c.code, v.data())
                                   : GetGraphAttr(g, 1, 9999, -3, -3, c.code, v.data());
        EXPECT_EQ(st, 1) << c.code;
        return v;
    };
    GraphHolder src;
    PostInitLook(src.g);
    for (const Code &c : codes) {
        ASSERT_NE(get(src.g, c), c.value) << "code " << c.code << " is already at the value the test sets";
        std::vector<int16_t> v = c.value;
        int16_t st = c.code >= 256 ? Set3DAttr(src.g, -3, -3, 9999, c.code, v.data())
                                   : SetGraphAttr(src.g, 1, 9999, -3, -3, c.code, v.data());
        ASSERT_EQ(st, 1) << c.code;
    }
    const int16_t bubble[4] = {7, 400, 2000, 1};
    std::memcpy(src.g->look.bubble, bubble, sizeof bubble);
    for (int16_t order : {2, 1}) {
        SCOPED_TRACE(orderName(order));
        std::vector<uint8_t> bytes = saveSeed(src.g, 223, order, "look2d");
        GraphHolder dst;
        ASSERT_EQ(load(bytes, dst.g), 0);
        for (const Code &c : codes) EXPECT_EQ(get(dst.g, c), c.value) << "code " << c.code;
        EXPECT_EQ(std::vector<int16_t>(dst.g->look.bubble, dst.g->look.bubble + 4), std::vector<int16_t>(bubble, bubble + 4));
    }
}
