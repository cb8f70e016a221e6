// The Graph the graph-file tests save and load: one whose every stored part differs from a new
// one, and the field-by-field comparison of two Graphs that every graph-file kind must pass.
#pragma once

#include "file_fixtures.h"
#include "chartengine/hbwdata.h"
#include "chartengine/hbwgraph.h"
#include "chartengine/hbw3d.h"
#include "chartengine/hbwanno.h"
#include "chartengine/hbwsfx.h"
#include "chartengine/hbwchart.h"
#include "chartengine/hbwdraw.h"
#include "gdi/gdi.h"
#include "data_private.h"
#include "engine_private.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace hbwtest {

// Builds a Graph full of telling values, carries Graphs to and from graph-file bytes in memory,
// draws them to pixels, and compares two Graphs part by part. A round trip runs from dress through
// pksSave and pksLoad into a second Graph, then to expectSameGraph, which checks the look itself
// and hands tables, text chart looks and highlights to their own helpers. Cell data is compared
// separately by expectSameCells. The comparisons are not symmetric: the second Graph is the one
// that was loaded. GraphHolder frees its Graph at the end of the scope.
struct GraphHolder {
    Graph *g = AllocGraphPtr();
    ~GraphHolder() { FreeGraphPtr(g); }
};

inline void addFace(Graph *g, const char *name, uint8_t pitch, uint8_t charSet) {
    FontNameInfo face{};
    // The record is cleared first and one byte less than the field is copied, so even a name that
    // fills the field ends in a NUL.
    std::strncpy(face.faceName, name, sizeof face.faceName - 1);
    face.pitchAndFamily = pitch;
    face.charSet = charSet;
    AddFontToFontMaster(GetGraphFontMaster(g), &face);
}

// A Graph written as a typed-stream graph file in memory, in the byte order given (2 the machine's,
// 1 the other); bytes read into a Graph.
inline std::vector<uint8_t> pksSave(Graph *g, int32_t mask, int16_t order = 2) {
    Ram ram;
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. After a failed write the bytes so far are still returned.
    EXPECT_EQ(PKSWritePathInOrder(&ram.s, g, mask, order), 0);
    // The result is copied out of the RAM file before the destructor of ram frees the buffer
    // behind it.
    return ram.bytes();
}

inline int16_t pksLoad(const std::vector<uint8_t> &bytes, Graph *g, int32_t mask = 255) {
    // Ram writes the bytes and seeks back to the start, so the reader begins at the header. Its
    // status is returned unchecked, which lets a caller expect a failure too.
    Ram ram(bytes);
    return PKSReadPath(&ram.s, g, mask);
}

// A w x h picture (white at first) painted by `paint` (environment, Graph) between DrawBegin and
// DrawEnd, kept as a PNG in the build tree when named; its pixels, row by row.
template <class Paint>
std::vector<uint32_t> drawnPixels(Graph *g, const char *name, Paint paint, int w = 480, int h = 360) {
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    gdi::HBITMAP bmp = gdi::CreateBitmap(w, h, 1, 32, nullptr);
    gdi::SelectObject(dc, bmp);
    // Gives every pixel a known value before painting, so that places the chart leaves alone
    // compare equal between two pictures.
    gdi::PatBlt(dc, 0, 0, w, h, gdi::WHITENESS);
    DrawEnvironment *e = AllocDrawEnvPtr(dc, PORT_MEMORY);
    Rect dest = {0, 0, w, h};
    DESetDestRect(e, &dest);
    // Fonts name their face by index, so the environment has to look them up in this Graph's own
    // font master.
    DESetFontMaster(e, GetGraphFontMaster(g));
    EXPECT_EQ(DrawBegin(e), 0);
    paint(e, g);
    EXPECT_EQ(DrawEnd(e), 0);
    if (name) {
        EXPECT_TRUE(gdi::SaveBitmapPng(bmp, (std::string(CHARTENGINE_TEST_OUT) + "/" + name).c_str()));
    }
    // Pixel (x, y) ends up at y * w + x; with the default width of 480, (10, 2) is element 970.
    std::vector<uint32_t> px;
    px.reserve(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px.push_back(gdi::GetPixel(dc, x, y));
    // The environment was made on the DC and goes before it; the bitmap is still selected into the
    // DC and so goes last.
    FreeDrawEnvPtr(e);
    gdi::DeleteDC(dc);
    gdi::DeleteObject(bmp);
    return px;
}

// The whole chart, as a host draws it.
inline void wholeGraph(DrawEnvironment *e, Graph *g) { EXPECT_EQ(DrawTheGraph(e, g, 1, 1, 0), 0); }

// A data-look table of n cleared entries in place of the one the Graph had.
inline void newTable(MEMHDL *h, size_t entrySize, int32_t n) {
    // The old table is released first, as its handle is overwritten next. Pointers into the old
    // table are no longer valid after this call.
    _FreeHandle(*h, __FILE__, __LINE__);
    *h = _AllocHandleClear(MEMSIZE(hbw::kVaHead + entrySize * size_t(n)), __FILE__, __LINE__);
    // A variable array starts with its 4-byte count. In cleared memory that count would be 0, and
    // the comparisons, which loop by it, would check nothing.
    std::memcpy(*h, &n, 4);
}

// A Graph whose every stored part differs from a new one.
inline void dress(Graph *g) {
    addFace(g, "Liberation Serif", 0x12, 0);
    addFace(g, "Liberation Mono", 0x31, 2);
    hbw::LObj &L = g->look;
    L.graphTypeIndex = 7;
    std::strcpy(L.graphTypeName, "Test.Type");
    L.dualYAxes = 1;
    // Values follow from the index, so an entry that is lost, shifted or swapped in a file shows
    // up: area 10 has red 50, pattern 1 and shadow blue 190, and its line has width 11 and style
    // 0.
    for (int i = 0; i < 44; ++i) {
        L.areaInst[i].color.red = int16_t(i * 5);
        L.areaInst[i].pattern = int16_t(i % 3);
        L.areaInst[i].shadowBlue = int16_t(200 - i);
        L.lineInst[i].width = int16_t(i + 1);
        L.lineInst[i].style = int16_t(i % 5);
    }
    for (int k = 0; k < 13; ++k) {
        // Odd fonts use face 1 and even ones face 0, so that a loader which ignores the index is
        // caught.
        L.fontInst[k].faceIndex = int16_t(k % 2 ? 1 : 0);
        L.fontInst[k].size = int16_t(100 + k);
        // A single rotated font among unrotated ones shows whether the rotation stays with its own
        // entry.
        L.fontInst[k].rotation = k == 3 ? 64 : 0;
        L.fontInst[k].shadowDx = int16_t(k);
    }
    L.titlePos = {-100, 200, 300, -400};
    L.frameRect = {1, 2, 3, 4};
    for (int k = 0; k < 18; ++k) L.group201[k] = int16_t(k * 3);
    for (int k = 0; k < 44; ++k) L.group44[k] = int16_t(1000 + k);
    // Different fields are set on different axes, so values written to the wrong axis or the wrong
    // field are noticed.
    L.axes[hbw::AXIS_Y1].nShow = 2;
    L.axes[hbw::AXIS_Y1].bLabelsHidden = 1;
    L.axes[hbw::AXIS_X].bDescending = 1;
    L.axes[hbw::AXIS_Z].nLines = 3;
    L.textChartRect = {10, 20, 30, 40};
    // The words run from -35 to 35, which also checks that the sign survives.
    for (int k = 0; k < 71; ++k) g->section1[k] = int16_t(k - 35);
    g->dlook.word0 = 5;
    // Both numbers are exact in binary, so the comparison can ask for equality without a
    // tolerance.
    g->dlook.requests[1].fMin = 0.125;
    g->dlook.requests[1].fMax = 99.5;
    g->dlook.requests[3].nMode = 2;
    g->dlook.slotsInRows = 1;
    g->dlook.dataFormatID = 12;
    // The data look's tables: two data ranges, three series looks, hidden groups.
    newTable(&g->dlook.rangeList, sizeof(hbw::DataRange), 2);
    *hbw::vaAt<hbw::DataRange>(g->dlook.rangeList, 1) = {3, 4, 36, 9, 40};
    newTable(&g->dlook.seriesLooks, sizeof(SeriesLook), 3);
    for (int i = 0; i < 3; ++i) {
        SeriesLook &l = *hbw::vaAt<SeriesLook>(g->dlook.seriesLooks, i);
        l.serAttr99 = int16_t(i + 1);
        l.emphasis = 1;
        // Only the last of the three series is on the second axis; the other two keep 0.
        l.onY2 = int16_t(i == 2);
        l.serAttr68to72[4] = -7;
        // From -100000 down, and 123456 and up for pie208, the values need more than 16 bits, so a
        // field stored as a single word would not compare equal.
        l.serPair53[1] = -100000 - i;
        l.pieData = 9;
        l.pie208 = 123456 + i;
        l.copiedWord92 = -2;
    }
    // Three groups stay at 0 and only the last is set, which ties the flag to its position.
    newTable(&g->dlook.groupHidden, sizeof(int16_t), 4);
    *hbw::vaAt<int16_t>(g->dlook.groupHidden, 3) = 1;
    // The look's per-series tables, made by the engine's own calls.
    MEMHDL *h = g->look.handles;
    // These calls make the tables for three series and have to come before the loop below, which
    // writes into their entries through h.
    BindColors(g, 3);
    BindBorders(g, 3);
    BindShapes(g, 3);
    BindMarkerSymbols(g, 3);
    BindSerDepLook(&g->look, 3);
    for (int i = 0; i < 3; ++i) {
        // Gives 0x1100, 0x2200 and 0x3300, which all stay positive in 16 bits.
        hbw::vaAt<AreaInst>(h[hbw::H_RISERCOLORS], i)->color.red = int16_t(0x1100 * (i + 1));
        hbw::vaAt<AreaInst>(h[hbw::H_RISERCOLORS], i)->shadowDx = int16_t(-i);
        hbw::vaAt<LineInst>(h[hbw::H_SERIESBORDERS], i)->width = int16_t(30 + i);
        *hbw::vaAt<int16_t>(h[hbw::H_RISERSHAPES], i) = int16_t(4 + i);
        *hbw::vaAt<int16_t>(h[hbw::H_MARKERSYMBOLS], i) = int16_t(70 + i);
        // The entry holds pointers to its line and font, so these lines write into separate blocks
        // that the bind call has set up.
        SerDepLook &d = *hbw::vaAt<SerDepLook>(h[hbw::H_SERDEPLOOKS], i);
        d.line->style = int16_t(i + 2);
        d.font->size = int16_t(90 + i);
        d.words[3] = int16_t(-i);
        d.serDepAttr96 = 1;
    }
    g->look.singleBorder = 1;
    g->look.riserColorHint = 5;
}

// The data look's tables, entry by entry.
inline void expectSameTables(Graph *a, Graph *b) {
    const hbw::DLObj &A = a->dlook, &B = b->dlook;
    // The loop takes its count from the first Graph and indexes both, so unequal counts have to
    // stop the function here. A fatal assertion leaves only this helper, not its caller.
    ASSERT_EQ(hbw::vaCount(A.rangeList), hbw::vaCount(B.rangeList));
    for (int32_t i = 0; i < hbw::vaCount(A.rangeList); ++i) {
        // The first range names the Graph's own data page, whose number belongs to the process.
        size_t from = i == 0 ? offsetof(hbw::DataRange, firstCol) : 0;
        // Entry 0 is compared from firstCol on. Later entries count in full, so the range that
        // dress puts at entry 1 has to come back whole.
        EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t *>(hbw::vaAt<hbw::DataRange>(A.rangeList, i)) + from,
                              reinterpret_cast<const uint8_t *>(hbw::vaAt<hbw::DataRange>(B.rangeList, i)) + from,
                              sizeof(hbw::DataRange) - from), 0) << i;
    }
    ASSERT_EQ(hbw::vaCount(A.seriesLooks), hbw::vaCount(B.seriesLooks));
    for (int32_t i = 0; i < hbw::vaCount(A.seriesLooks); ++i) {
        const SeriesLook &x = *hbw::vaAt<SeriesLook>(A.seriesLooks, i), &y = *hbw::vaAt<SeriesLook>(B.seriesLooks, i);
        SCOPED_TRACE(i);
        // Everything before firstLineStyle is compared as raw bytes; the fields named below are
        // checked one by one.
        EXPECT_EQ(std::memcmp(&x, &y, offsetof(SeriesLook, firstLineStyle)), 0);
        EXPECT_EQ(x.serPair53[1], y.serPair53[1]);
        EXPECT_EQ(x.pie208, y.pie208);
        EXPECT_EQ(x.copiedWord92, y.copiedWord92);
    }
    const MEMHDL *ha = a->look.handles, *hb = b->look.handles;
    for (int t : {hbw::H_RISERCOLORS, hbw::H_SERIESBORDERS, hbw::H_RISERSHAPES, hbw::H_MARKERSYMBOLS,
                  hbw::H_SERDEPLOOKS})
        ASSERT_EQ(hbw::vaCount(ha[t]), hbw::vaCount(hb[t])) << t;
    // One loop serves all five tables by the count of the riser colours, so the others must be at
    // least as long. dress binds all of them for three series.
    for (int32_t i = 0; i < hbw::vaCount(ha[hbw::H_RISERCOLORS]); ++i) {
        SCOPED_TRACE(i);
        const AreaInst &x = *hbw::vaAt<AreaInst>(ha[hbw::H_RISERCOLORS], i), &y = *hbw::vaAt<AreaInst>(hb[hbw::H_RISERCOLORS], i);
        EXPECT_EQ(x.color.red, y.color.red);
        EXPECT_EQ(x.shadowDx, y.shadowDx);
        EXPECT_EQ(hbw::vaAt<LineInst>(ha[hbw::H_SERIESBORDERS], i)->width, hbw::vaAt<LineInst>(hb[hbw::H_SERIESBORDERS], i)->width);
        EXPECT_EQ(*hbw::vaAt<int16_t>(ha[hbw::H_RISERSHAPES], i), *hbw::vaAt<int16_t>(hb[hbw::H_RISERSHAPES], i));
        EXPECT_EQ(*hbw::vaAt<int16_t>(ha[hbw::H_MARKERSYMBOLS], i), *hbw::vaAt<int16_t>(hb[hbw::H_MARKERSYMBOLS], i));
        const SerDepLook &p = *hbw::vaAt<SerDepLook>(ha[hbw::H_SERDEPLOOKS], i), &q = *hbw::vaAt<SerDepLook>(hb[hbw::H_SERDEPLOOKS], i);
        // Line and font are separate blocks with addresses of their own in each Graph, so the
        // pointers are followed and not compared.
        EXPECT_EQ(p.line->style, q.line->style);
        EXPECT_EQ(p.font->size, q.font->size);
        EXPECT_EQ(std::memcmp(&p.serDepAttr228, &q.serDepAttr228, 7 * sizeof(int16_t)), 0);
    }
    EXPECT_EQ(a->look.singleBorder, b->look.singleBorder);
    EXPECT_EQ(a->look.riserColorHint, b->look.riserColorHint);
    ASSERT_EQ(hbw::vaCount(A.groupHidden), hbw::vaCount(B.groupHidden));
    for (int32_t i = 0; i < hbw::vaCount(A.groupHidden); ++i)
        EXPECT_EQ(*hbw::vaAt<int16_t>(A.groupHidden, i), *hbw::vaAt<int16_t>(B.groupHidden, i));
}

// A text chart's box looks and frame box, and the data look's highlight entries, field by field.
inline void expectSameFont(const FontInst &x, const FontInst &y) {
    // Five 16-bit words from paletteIndex on are compared as one block. This relies on those
    // members staying next to each other, as do the other block comparisons here. The colour's
    // effect handle is left to expectSameEffect.
    EXPECT_EQ(std::memcmp(&x.color.paletteIndex, &y.color.paletteIndex, 5 * sizeof(int16_t)), 0);
    EXPECT_EQ(std::memcmp(&x.faceIndex, &y.faceIndex, 4 * sizeof(int16_t)), 0);  // face, size mode, size, spare
    EXPECT_EQ(x.justify, y.justify);
    EXPECT_EQ(x.vJustify, y.vJustify);
    EXPECT_EQ(x.style, y.style);
    EXPECT_EQ(x.rotation, y.rotation);
    EXPECT_EQ(std::memcmp(&x.shadowDx, &y.shadowDx, 5 * sizeof(int16_t)), 0);
}

inline void expectSameEffect(const ColorInst &x, const ColorInst &y) {
    // Either both colours have an effect or neither has. This must be settled first, since the
    // contents are read through both pointers below.
    ASSERT_EQ(x.hSFX != nullptr, y.hSFX != nullptr);
    if (!x.hSFX) return;
    // The second colour has to be marked as owner of its effect.
    EXPECT_EQ(y.sfxOwned, 1);
    const auto *a = static_cast<const SFXHandle *>(x.hSFX), *b = static_cast<const SFXHandle *>(y.hSFX);
    EXPECT_EQ(std::memcmp(a, b, sizeof *a), 0);
}

// With b loaded from a file, its fonts' pitch and character set are the faces' in its font master.
inline void expectSameTextChartLooks(Graph *a, Graph *b, bool loaded = true) {
    ASSERT_EQ(GetTCBoxLookCount(a), GetTCBoxLookCount(b));
    for (int16_t i = 0; i < GetTCBoxLookCount(a); ++i) {
        SCOPED_TRACE("box look " + std::to_string(i));
        const FontInst &x = *GetTCBoxLook(a, i), &y = *GetTCBoxLook(b, i);
        expectSameFont(x, y);
        expectSameEffect(x.color, y.color);
        // Without a load the pitch and character set need not follow the font master, so the rest
        // of this round is skipped.
        if (!loaded) continue;
        const FontNameInfo *face = GetFontInfoFromIndex(GetGraphFontMaster(b), y.faceIndex);
        // Stops before the face is read: an index that names no face in the loaded font master
        // gives no record to compare with.
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(y.pitchAndFamily, face->pitchAndFamily);
        EXPECT_EQ(y.charSet, face->charSet);
    }
    const TCFrameBox &x = *GetTCFrameBox(a), &y = *GetTCFrameBox(b);
    expectSameFont(x.font, y.font);
    if (loaded) {
        EXPECT_EQ(y.font.pitchAndFamily, GetFontInfoFromIndex(GetGraphFontMaster(b), y.font.faceIndex)->pitchAndFamily);
    }
    EXPECT_EQ(std::memcmp(&x.inner, &y.inner, sizeof(Rect)), 0);
    // Each pair joins the same member of both frame boxes, so the two areas go through identical
    // checks; the lines below are handled the same way.
    for (auto [p, q] : {std::pair{&x.area, &y.area}, std::pair{&x.area2, &y.area2}}) {
        EXPECT_EQ(std::memcmp(&p->color.paletteIndex, &q->color.paletteIndex, 5 * sizeof(int16_t)), 0);
        EXPECT_EQ(std::memcmp(&p->pattern, &q->pattern, 4 * sizeof(int16_t)), 0);
        EXPECT_EQ(std::memcmp(&p->shadowDx, &q->shadowDx, 5 * sizeof(int16_t)), 0);
        expectSameEffect(p->color, q->color);
    }
    for (auto [p, q] : {std::pair{&x.line, &y.line}, std::pair{&x.line2, &y.line2}}) {
        EXPECT_EQ(std::memcmp(&p->color.paletteIndex, &q->color.paletteIndex, 5 * sizeof(int16_t)), 0);
        EXPECT_EQ(p->width, q->width);
        EXPECT_EQ(p->style, q->style);
    }
}

inline void expectSameHighLights(Graph *a, Graph *b) {
    MEMHDL x = a->dlook.vaHighLight, y = b->dlook.vaHighLight;
    ASSERT_EQ(hbw::vaCount(x), hbw::vaCount(y));
    for (int32_t i = 0; i < hbw::vaCount(x); ++i) {
        SCOPED_TRACE("highlight " + std::to_string(i));
        const hbw::HighLight &p = *hbw::vaAt<hbw::HighLight>(x, i), &q = *hbw::vaAt<hbw::HighLight>(y, i);
        // The area is checked in pieces after these words, so that its effect handle, an address,
        // stays out of the comparison.
        EXPECT_EQ(std::memcmp(&p, &q, 10 * sizeof(int16_t)), 0);  // the words before the area
        EXPECT_EQ(std::memcmp(&p.area.color.paletteIndex, &q.area.color.paletteIndex, 5 * sizeof(int16_t)), 0);
        EXPECT_EQ(std::memcmp(&p.area.pattern, &q.area.pattern, 9 * sizeof(int16_t)), 0);
    }
}

inline void expectSameGraph(Graph *a, Graph *b) {
    const hbw::LObj &A = a->look, &B = b->look;
    EXPECT_EQ(A.graphTypeIndex, B.graphTypeIndex);
    EXPECT_STREQ(A.graphTypeName, B.graphTypeName);
    EXPECT_EQ(A.dualYAxes, B.dualYAxes);
    for (int i = 0; i < 44; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::memcmp(&A.areaInst[i].color.paletteIndex, &B.areaInst[i].color.paletteIndex, 5 * 2), 0);
        EXPECT_EQ(A.areaInst[i].pattern, B.areaInst[i].pattern);
        // backBlue, like the line's color.blue below, is not set by dress: values a Graph already
        // had must come through a file as well.
        EXPECT_EQ(A.areaInst[i].backBlue, B.areaInst[i].backBlue);
        EXPECT_EQ(A.areaInst[i].shadowBlue, B.areaInst[i].shadowBlue);
        EXPECT_EQ(A.lineInst[i].width, B.lineInst[i].width);
        EXPECT_EQ(A.lineInst[i].style, B.lineInst[i].style);
        EXPECT_EQ(A.lineInst[i].color.blue, B.lineInst[i].color.blue);
    }
    for (int k = 0; k < 13; ++k) {
        SCOPED_TRACE(k);
        const FontInst &x = A.fontInst[k], &y = B.fontInst[k];
        EXPECT_EQ(x.faceIndex, y.faceIndex);
        EXPECT_EQ(x.size, y.size);
        EXPECT_EQ(x.rotation, y.rotation);
        EXPECT_EQ(x.shadowDx, y.shadowDx);
        EXPECT_EQ(x.color.red, y.color.red);
        // Checked against the face in b's own font master and not against x, because dress sets
        // the pitch on the faces and leaves the fonts' own alone.
        EXPECT_EQ(y.pitchAndFamily, GetFontInfoFromIndex(GetGraphFontMaster(b), y.faceIndex)->pitchAndFamily);
    }
    EXPECT_EQ(std::memcmp(&A.titlePos, &B.titlePos, sizeof A.titlePos), 0);
    EXPECT_EQ(std::memcmp(&A.footnotePos, &B.footnotePos, sizeof A.footnotePos), 0);
    EXPECT_EQ(std::memcmp(&A.frameRect, &B.frameRect, sizeof A.frameRect), 0);
    EXPECT_EQ(std::memcmp(A.group201, B.group201, sizeof A.group201), 0);
    EXPECT_EQ(std::memcmp(A.group44, B.group44, sizeof A.group44), 0);
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        // What an axis keeps in files; its scale and objects are worked out again when drawn.
        EXPECT_EQ(A.axes[k].nShow, B.axes[k].nShow);
        EXPECT_EQ(A.axes[k].bLabelsHidden, B.axes[k].bLabelsHidden);
        EXPECT_EQ(A.axes[k].bDescending, B.axes[k].bDescending);
        EXPECT_EQ(A.axes[k].nLines, B.axes[k].nLines);
    }
    EXPECT_EQ(std::memcmp(&A.textChartRect, &B.textChartRect, sizeof(Rect)), 0);
    EXPECT_EQ(std::memcmp(a->section1, b->section1, sizeof a->section1), 0);
    EXPECT_EQ(a->dlook.word0, b->dlook.word0);
    // dress changes only requests 1 and 3; 0 and 2 show that untouched ones stay as they were.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(a->dlook.requests[k].fMin, b->dlook.requests[k].fMin);
        EXPECT_EQ(a->dlook.requests[k].fMax, b->dlook.requests[k].fMax);
        EXPECT_EQ(a->dlook.requests[k].nMode, b->dlook.requests[k].nMode);
    }
    EXPECT_EQ(a->dlook.slotsInRows, b->dlook.slotsInRows);
    EXPECT_EQ(a->dlook.dataFormatID, b->dlook.dataFormatID);
    FontMaster *fa = GetGraphFontMaster(a), *fb = GetGraphFontMaster(b);
    ASSERT_EQ(GetFontMasterCount(fa), GetFontMasterCount(fb));
    for (int16_t i = 0; i < GetFontMasterCount(fa); ++i) {
        // Faces must match at the same index, not just as a set, because fonts refer to them by
        // position.
        EXPECT_STREQ(GetFontInfoFromIndex(fa, i)->faceName, GetFontInfoFromIndex(fb, i)->faceName);
        EXPECT_EQ(GetFontInfoFromIndex(fa, i)->charSet, GetFontInfoFromIndex(fb, i)->charSet);
    }
    // A fatal assertion in one of these helpers ends that helper only, so the others still run and
    // report.
    expectSameTables(a, b);
    expectSameTextChartLooks(a, b);
    expectSameHighLights(a, b);
}

// The main data page cell by cell (a formula comes back empty), and the format and alignment runs.
inline int16_t page(Graph *g) { return GetGraphStorage(g)->pages[0]; }

inline void expectSameCells(Graph *a, Graph *b) {
    int16_t ra, ca, rb, cb;
    // The results are the last row and column, not counts, so the loops below include them.
    ScanVMax(page(a), &ra, &ca);
    ScanVMax(page(b), &rb, &cb);
    ASSERT_EQ(ra, rb);
    ASSERT_EQ(ca, cb);
    int compared = 0;
    for (int16_t c = 0; c <= ca; ++c)
        for (int16_t r = 0; r <= ra; ++r) {
            CellRecord x, y;
            GetCellRecord(page(a), r, c, &x);
            GetCellRecord(page(b), r, c, &y);
            SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
            // Formula cells are left out of the count of compared cells, as are empty ones.
            if (x.kind == CELL_FORMULA) {  // kept as an empty cell
                EXPECT_EQ(y.kind, CELL_EMPTY);
                continue;
            }
            ASSERT_EQ(x.kind, y.kind);
            if (x.kind == CELL_EMPTY) continue;
            if (x.kind != CELL_COLDATA) {
                EXPECT_EQ(x.format, y.format);
                // Alignments 0 to 3 come back as they are and larger ones as 255: 2 stays 2, 7
                // becomes 255.
                EXPECT_EQ(x.align <= 3 ? x.align : 255, y.align);
            }
            // The data is shared by all kinds, so only the member that belongs to the cell's kind
            // may be read.
            switch (x.kind) {
            case CELL_LONG: EXPECT_EQ(x.data.l, y.data.l); break;
            case CELL_REAL: EXPECT_EQ(x.data.r, y.data.r); break;
            case CELL_STRING: EXPECT_STREQ(x.data.s, y.data.s); break;
            case CELL_COLDATA: EXPECT_EQ(x.data.colData, y.data.colData); break;
            }
            ++compared;
        }
    // Keeps two nearly empty pages from passing as equal: the first Graph needs at least 12 cells
    // that are neither empty nor formulas.
    EXPECT_GE(compared, 12);
    // The first round takes the alignment runs, the second the format runs; both lists hold the
    // same record type.
    for (int k = 0; k < 2; ++k) {
        auto *la = static_cast<LL_List *>(k ? GetGraphFormatRuns(a) : GetGraphAlignRuns(a));
        auto *lb = static_cast<LL_List *>(k ? GetGraphFormatRuns(b) : GetGraphAlignRuns(b));
        ASSERT_NE(lb, nullptr);
        ASSERT_EQ(la->uItemCount, lb->uItemCount);
        auto *x = static_cast<FormatRun *>(la->head), *y = static_cast<FormatRun *>(lb->head);
        // The item counts were found equal, so both lists should end together; testing both
        // pointers keeps a broken chain from being followed past its end.
        for (; x && y; x = x->next, y = y->next) {
            EXPECT_EQ(x->value, y->value);
            EXPECT_EQ(x->firstCol, y->firstCol);
            EXPECT_EQ(x->lastRow, y->lastRow);
        }
    }
}

}  // namespace hbwtest
