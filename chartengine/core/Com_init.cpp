// Life of a Graph: allocation with its complete default look, completion after creation or
// loading, and release of everything the Graph owns.
#include "engine_private.h"
#include "data_private.h"
#include "chartengine/hbwanno.h"

#include "chartengine/hbwsfx.h"

#include <cstring>

namespace {
using hbw::AxisRecord;

// Four cleared bytes stand for an array with no elements. InitLook fills the look's handle slots
// with these so that they start as empty arrays, not null.
MEMHDL emptyVarArray() {
    MEMHDL h = _AllocHandleClear(4, __FILE__, __LINE__);
    return h;
}

// The slot is taken by reference and nulled, so releasing it again does nothing. releaseLook
// relies on this, since it runs on a fresh look, on a reset look and once more from FreeGraphPtr.
void freeHandle(MEMHDL &h) {
    if (h) _FreeHandle(h, __FILE__, __LINE__);
    h = nullptr;
}

// Writes left, top, right, bottom into four consecutive words of a flat group. Vertical
// coordinates grow upwards, so top is the larger number: the legend box runs from -15983 down to
// -16183.
void setBox(int16_t *words, int16_t l, int16_t t, int16_t r, int16_t b) {
    words[0] = l;
    words[1] = t;
    words[2] = r;
    words[3] = b;
}

void freeSfx(ColorInst &c) {
    // Only an owned effect is released here; a shared one belongs to its owner.
    if (c.hSFX && c.sfxOwned == 1) DisposeSFXHandle(static_cast<SFXHandle *>(c.hSFX));
    // Cleared for a shared effect too, so this instance keeps no pointer to something whose owner
    // may dispose of it later.
    c.hSFX = nullptr;
    c.sfxOwned = 0;
}

// What the look owns: the effects of its font, area and line instances, the text-chart boxes and
// the look's tables. Released before the look is cleared again and when the Graph goes.
void releaseLook(Graph *g) {
    hbw::LObj &L = g->look;
    for (auto &f : L.fontInst) FreeColorInstSFX(&f.color);
    FreeColorInstSFX(&L.lookFontA.color);
    hbw::freeTCBoxLooks(g);
    while (g->tcBoxCount > 0) DeleteTCBox(g, int16_t(g->tcBoxCount - 1));
    hbw::freeLookTables(g);
    for (auto &h : L.handles) freeHandle(h);
    for (auto &a : L.areaInst) freeSfx(a.color);
    for (auto &l : L.lineInst) freeSfx(l.color);
    // The text-chart frame is embedded in the look and carries five colour instances of its own,
    // which the font, area and line loops above do not reach.
    TCFrameBox &frame = L.tcFrameBox;
    for (ColorInst *c : {&frame.font.color, &frame.area.color, &frame.line.color, &frame.area2.color, &frame.line2.color})
        freeSfx(*c);
}

// Sets styles and switches but no line indices, object ids or label fonts. PostInitLook adds those
// and carries the style and spare values set here over into the finished ticks.
void defaultAxes(hbw::LObj &L) {
    for (int i = 0; i < 6; ++i) {
        AxisRecord &a = L.axes[i];
        a.nShow = 1;
        a.bLabelAutofit = 1;
        // A descending axis swaps its ends: InitNumAxis then sets fStart to fMax and fEnd to fMin,
        // and SetAxisPosCallBack picks a descending position procedure.
        a.bDescending = i == hbw::AXIS_Y2;
        a.bStagger = i == hbw::AXIS_O || i == hbw::AXIS_S;
        a.tickMajor.style = 1;
        a.tickMajor.spare = 50;
        a.tickMinor.style = 5;
        a.tickMinor.spare = 50;
        if (i <= hbw::AXIS_X) {
            a.tickZero.style = 1;
            a.tickZero.spare = 50;
        }
        // The second major tick belongs to the O axis alone, matching the one row in PostInitLook
        // that names a line for it.
        if (i == hbw::AXIS_O) {
            a.tickMajor2.style = 1;
            a.tickMajor2.spare = 50;
            a.nLines = 1;
        }
    }
}

void defaultFonts(hbw::LObj &L) {
    // Indexed by font slot. The zeros at 6 to 8 are placeholders that the loop skips.
    const int16_t palette[13] = {14, 15, 17, 18, 32, 31, 0, 0, 0, 19, 20, 20, 16};
    for (int i = 0; i < 13; ++i) {
        if (i >= 6 && i <= 8) continue;  // the axis-title fonts keep their cleared values
        FontInst &f = L.fontInst[i];
        f.faceIndex = 0;
        f.sizeMode = 2;
        // Slot 0 gets 360, slot 1 gets 24, and the other slots filled here get 120.
        f.size = i == 0 ? 360 : i == 1 ? 24 : 120;
        f.color.paletteIndex = palette[i];
        f.pitchAndFamily = 0;
    }
}

// InitLook copies this table whole into g->section1, so its 71 words must keep their positions and
// must fit there.
const int16_t kSection1[71] = {0, 0, 0, 1, 12, 12, 12, 12, 1, 12, 12, 12, 12, 1, 12, 12, 12, 12, 0, 0, 0, 0, 1, 1,
                               1, 2, 1, 3, 1, 4, 1, 5, 1, 6, 1, 7, 1, 8, 1, 9,
                               1, 9, 1, 10, 1, 10, 1, 11, 1, 11, 1, 12, 1, 12, 0, 0, 1, 12, 12, 12, 72, 1, 12, 12,
                               34, 12, 1, 2, 2, 2, 2};

// 0xC000 is 49152, beyond what int16_t holds, and a braced initializer rejects such a narrowing.
// The cast gives the same bits as -16384.
const AreaInst kDefaultArea = {{0, nullptr, -1, 0, int16_t(0xC000), int16_t(0xC000), int16_t(0xC000)},
                               0, -1, -1, -1, 0, 0, 0, 0, 0, {0, 0, 0, 0, 0}};
const LineInst kDefaultLine = {{0, nullptr, -1, 0, 0, 0, 0}, 1, 1, 0, 0};
FontInst defaultFontRecord() {
    FontInst f{};
    f.color.paletteIndex = -1;
    f.color.colorIndex = 255;
    f.sizeMode = 3;
    f.size = 2000;
    f.justify = 1;
    f.vJustify = 1;
    f.field20 = 20;
    f.fontChanged = 1;
    return f;
}
}  // namespace

extern "C" {

// Returns null if the memory or the place in the live table cannot be had. The block comes
// cleared, which lets InitLook run its releases on it: every handle and count they meet is still
// zero.
Graph *AllocGraphPtr(void) {
    auto *g = static_cast<Graph *>(_AllocPtrClear(sizeof(Graph), __FILE__, __LINE__));
    if (!g) return nullptr;
    // Must come before InitLook, which returns at once for a Graph that is not in the live table
    // and would leave the look empty.
    if (!hbw::enlist(g)) {
        _FreePtr(g, __FILE__, __LINE__);
        return nullptr;
    }
    g->tcDouble = 1.5;
    g->tcWord1 = 1;
    g->tcWord2 = 0;
    g->defaultArea = kDefaultArea;
    g->defaultLine = kDefaultLine;
    g->defaultFont = defaultFontRecord();
    AddUpdate(g);
    InitLook(g, 1);
    std::memset(g->drawingState, 0, sizeof g->drawingState);
    g->keptHandle = _AllocHandleClear(0, __FILE__, __LINE__);
    g->riserDetNodeLimit = 512;
    // The depth look recedes at 45 degrees by its full size; a bipolar chart shows its divider.
    hbw::depthAngle(g) = 45;
    hbw::depthPercent(g) = 100;
    g->plain2D[114] = 1;
    // The first radial axis's scale stands on the upward radius, the second's on the downward one, so that
    // the two scales of a chart with two radial axes do not lie over each other.
    g->plain2D[213] = 4;
    g->plain2D[214] = 8;
    g->pStorage = _AllocPtrClear(sizeof(Storage), __FILE__, __LINE__);
    return g;
}

// Serves a new Graph and the reset of an existing one: release, clear, then fill. With
// withDataLook zero, the data look, per-object fonts, visualize table and curve statistics stay as
// they are. The axes have no label fonts until PostInitLook has run.
void InitLook(Graph *g, int16_t withDataLook) {
    if (!hbw::live(g)) return;
    hbw::LObj &L = g->look;
    releaseLook(g);
    hbw::freeLook3D(g);
    // Wipes the handles and effect pointers along with the values, so releaseLook has to come
    // first or what they refer to would be lost. Fields not set below rely on being zero.
    std::memset(&L, 0, sizeof L);
    const int16_t seven[7] = {1, 1, 3, 45, 1, 1, 0};
    std::memcpy(L.lookSeven, seven, sizeof seven);
    const int16_t bands[6] = {255, 55, 113, 0, 44, 119};
    std::memcpy(g->washBands, bands, sizeof bands);
    InitPie(g);

    L.engineClass = 2;
    std::strcpy(L.graphTypeName, "Bars");
    L.graphTypeIndex = 18;
    L.frameRect = {-15483, 15583, 15583, -15383};
    L.subtitlePos = {-15383, 15933, 15383, 15733};
    L.footnotePos = {-15383, -16233, 16283, -16333};
    L.titlePos = {0, 16363, 16363, 15933};
    L.textChartRect = {-16383, 16383, 16383, -16383};

    int16_t *w201 = L.group201;
    w201[0] = 1;  // showLegend
    // The name counts words from one: these ten land at indices 1 to 10, the legend box takes 11
    // to 14, and the single settings follow from 15.
    const int16_t w2to11[10] = {1, 12, 12, 34, 12, 1, 24, 24, 12, 72};
    std::memcpy(w201 + 1, w2to11, sizeof w2to11);
    setBox(w201 + 11, -16283, -15983, 16283, -16183);  // legendPos
    w201[15] = 0;   // legendColumns: automatic
    w201[16] = 2;   // attr455
    w201[17] = 1;   // colorBySeries

    int16_t *w44 = L.group44;
    setBox(w44 + 0, -15483, -15683, 15583, -15883);  // x1TitlePos
    setBox(w44 + 4, -16283, 15583, -16083, -15383);  // y1TitlePos
    setBox(w44 + 8, -16283, 15583, -16083, -15383);  // y2TitlePos
    // Again counted from one: the three title boxes fill indices 0 to 11, these sixteen words fill
    // 12 to 27, and the switches start at 28.
    const int16_t w13to28[16] = {10383, -11383, 14383, -13383, -14383, -11383, -10383, -13383,
                                 -14383, 8000, -10383, 6000, 10383, 8000, 14383, 6000};
    std::memcpy(w44 + 12, w13to28, sizeof w13to28);
    for (int i = 28; i <= 35; ++i) w44[i] = 1;  // title show switches and showLegendTitle
    for (int i = 37; i <= 39; ++i) w44[i] = 100;
    w44[43] = 25;

    L.group204[0] = 0;  // shadowOn
    for (int i = 1; i <= 4; ++i) L.group204[i] = 2000;
    L.group204[10] = 1;  // lineColorsByRiser
    L.depthMode = 0;
    const int16_t stock[7] = {80, 50, 80, 1, 1, 0, 0};
    std::memcpy(L.stock, stock, sizeof stock);
    L.bubble[1] = 250;
    L.bubble[2] = 1000;
    L.bubble[3] = 1;
    const int16_t ramp[12] = {1, 10, 0, -1, -1, -1, 0, 0, 0, 25, 0, 0};
    std::memcpy(L.ramp, ramp, sizeof ramp);
    L.singleWallLook = 1;
    defaultFonts(L);
    defaultAxes(L);

    // releaseLook has already freed the former handles, so overwriting the slots loses nothing.
    for (auto &h : L.handles) h = emptyVarArray();
    // The texts lie outside the look and releaseLook does not touch them, so an existing array is
    // kept when the look is reset.
    if (!g->tcTexts) g->tcTexts = emptyVarArray();

    if (withDataLook) {
        hbw::DLObj &D = g->dlook;
        // Frees what an earlier call set up before AccInitDataLook fills the data look again.
        AccFreeDataLook(&D);
        if (AccInitDataLook(&D) != 0) xReportError(g, HBW_NOMEMORY, 0, 0, __FILE__, __LINE__);
        // bFreeOrigin keeps InitNumAxis from pulling a positive minimum down to zero: raw limits
        // 40 and 90 give an automatic scale starting at 40, not 0. It also makes
        // SetAxisPosCallBack go by nStartMode even in automatic mode. The 0 to 10000 limits matter
        // once a request's mode takes its ends from fMin or fMax.
        for (auto &r : D.requests) {
            r.fMin = 0.0;
            r.fMax = 10000.0;
            r.nStartMode = 1;
            r.bFreeOrigin = 1;
        }
        // Created when absent and otherwise kept with their contents, as are the two below.
        if (!g->perObjectFonts) g->perObjectFonts = emptyVarArray();
        if (!g->visualize) g->visualize = xVTAB_AllocTable(32, 8, 8, __FILE__, __LINE__);
        if (!g->curveStats) g->curveStats = emptyVarArray();
    }
    std::memcpy(g->section1, kSection1, sizeof kSection1);
    g->docWidth = 10160.0;
    g->docHeight = 7620.0;
}

// Binds each axis to its fixed line, object and font slots, whatever the look held before.
// pLabelFont points into this very Graph's look, so it has to be set anew here and cannot come
// from stored data.
int16_t PostInitLook(Graph *g) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    hbw::LObj &L = g->look;
    struct Fixed {
        int16_t axis, axisObj, labelObj, line, majLine, majObj, minLine, minObj, maj2Line, maj2Obj, zeroLine, zeroObj,
            font, afterSkipEnd, ordinal;
    };
    // A line of -1 marks a tick the axis does not have, and its object id of 0 is then never used.
    const Fixed rows[5] = {
        {hbw::AXIS_Y1, 295, 296, 31, 5, 297, 6, 298, -1, 0, 11, 300, 11, 121, 0},
        {hbw::AXIS_Y2, 301, 302, 32, 26, 303, 28, 304, -1, 0, 12, 306, 4, 121, 0},
        {hbw::AXIS_X, 289, 290, 30, 9, 291, 10, 292, -1, 0, 13, 294, 10, 120, 0},
        {hbw::AXIS_O, 271, 272, 30, 25, 273, 27, 274, 36, 275, -1, 0, 3, 120, 1},
        {hbw::AXIS_S, 277, 278, 33, 7, 279, 8, 280, -1, 0, -1, 0, 4, 120, 1},
    };
    for (const Fixed &f : rows) {
        AxisRecord &a = L.axes[f.axis];
        a.nAxisObject = f.axisObj;
        a.nLabelObject = f.labelObj;
        a.nLineIndex = f.line;
        // The right side is built from the old style and spare before the assignment, so those two
        // survive while the rest is replaced.
        a.tickMajor = {1, a.tickMajor.style, f.majLine, f.majObj, a.tickMajor.spare};
        a.tickMinor = {1, a.tickMinor.style, f.minLine, f.minObj, a.tickMinor.spare};
        if (f.maj2Line >= 0) a.tickMajor2 = {1, a.tickMajor2.style, f.maj2Line, f.maj2Obj, a.tickMajor2.spare};
        // Just the line and object are set here; the zero tick's other members keep what the look
        // holds.
        if (f.zeroLine >= 0) {
            a.tickZero.lineIndex = f.zeroLine;
            a.tickZero.objectId = f.zeroObj;
        }
        a.pLabelFont = &L.fontInst[f.font];
        a.unread6[0] = f.afterSkipEnd;
        a.bOrdinal = f.ordinal;
    }
    // The Z axis has no row above, so it gets no line or object ids here, and it shares font slot
    // 10 with the X axis labels.
    L.axes[hbw::AXIS_Z].pLabelFont = &L.fontInst[10];
    L.axes[hbw::AXIS_Z].bOrdinal = 0;
    // The type name decides. If it is not recognised, the index already in the look stays, which
    // after InitLook is 18.
    int16_t idx = GetGraphTypeIndexFromName(L.graphTypeName);
    if (idx >= 0) L.graphTypeIndex = idx;
    hbw::ensureTCFrame(g);
    DemoteDataRange(&g->dlook);
    return 0;
}

// Refuses a Graph that is unknown or already freed. The Graph stays in the live table while its
// parts are released, because functions that check live() would otherwise turn it away.
int16_t FreeGraphPtr(Graph *g) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    freeHandle(g->keptHandle);
    FreeAllAnodes(g);
    releaseLook(g);
    hbw::freeTCFrame(g);
    while (g->tcTextCount > 0) DeleteTCText(g, int16_t(g->tcTextCount - 1));
    freeHandle(g->tcTexts);
    freeHandle(g->dlook.groupHidden);
    if (g->visualize) VTAB_FreeTable(&g->visualize);
    // Frees the effects owned by the fonts as well as the array; a plain freeHandle would leave
    // those effects behind.
    hbw::freeObjectFonts(&g->perObjectFonts);
    if (g->fileStateBytes) _FreePtr(g->fileStateBytes, __FILE__, __LINE__);
    g->fileStateBytes = nullptr, g->fileStateSize = 0;
    freeHandle(g->curveStats);
    if (g->lastFit) _FreePtr(g->lastFit, __FILE__, __LINE__);
    g->lastFit = nullptr, g->lastFitPresent = g->lastFitCount = 0;
    freeHandle(g->dlook.seriesLooks);
    freeHandle(g->dlook.vaHighLight);
    freeHandle(g->dlook.rangeList);
    if (g->fontMaster.fontInfoTbl) _FreePtr(g->fontMaster.fontInfoTbl, __FILE__, __LINE__);
    g->fontMaster = {0, nullptr};
    if (g->oldFontMaster.nameBuf) _FreePtr(g->oldFontMaster.nameBuf, __FILE__, __LINE__);
    if (g->oldFontMaster.fontNameInfoTbl) _FreePtr(g->oldFontMaster.fontNameInfoTbl, __FILE__, __LINE__);
    FreeDetListHandle(&g->detList[2].handle);
    FreeDetListHandle(&g->detList[1].handle);
    FreeDetListHandle(&g->detList[0].handle);
    hbw::freeDataStorage(g);
    for (auto &pair : g->groupSums)
        for (auto &h : pair) freeHandle(h);
    for (auto &h : g->riserBuffers) freeHandle(h);
    if (g->fileDescription) _FreePtr(g->fileDescription, __FILE__, __LINE__);
    if (g->thumbPixels) _FreePtr(g->thumbPixels, __FILE__, __LINE__);
    hbw::freeFileImage(g);
    hbw::freeLook3D(g);
    Update_ClearList(g);
    if (g->undoList) ClearUndo(g);
    // From here on the Graph is unknown to the engine, and no environment still points into it.
    hbw::forgetGraphInEnvironments(g);
    // Must precede the free: the allocator may hand the same address out again, and a stale entry
    // would make live() accept it. It also drops the cached last Graph if that was this one.
    hbw::delist(g);
    _FreePtr(g, __FILE__, __LINE__);
    return 0;
}

void FreeColorInstSFX(ColorInst *c) {
    if (c) freeSfx(*c);
}

}  // extern "C"

namespace hbw {

// Takes the address of the slot so that it can null it. A null address or an empty slot is
// accepted and does nothing.
void freeObjectFonts(MEMHDL *h) {
    if (!h || !*h) return;
    for (int32_t i = 0; i < vaCount(*h); ++i) freeSfx(vaAt<FontInst>(*h, i)->color);
    _FreeHandle(*h, __FILE__, __LINE__);
    *h = nullptr;
}

}  // namespace hbw
