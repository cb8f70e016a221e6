// The data model's own helpers shared by the cell store, the data interface, the accessor, the
// look binding, the limits, the formats and the axes: typed views of VARARRAY handles, the Graph's
// storage and the small numeric rules every one of them applies the same way.
#pragma once

#include "chartengine/hbwdata.h"
#include "engine_private.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace hbw {

constexpr double kTiny = 1e-14;

// A VARARRAY is a handle holding a 32-bit count and the entries; in memory the entries start 8 bytes in,
// so that entries holding pointers and doubles are aligned (graph files write count and entries apart).
constexpr std::size_t kVaHead = 8;
inline int32_t vaCount(MEMHDL h) {
    if (!h) return 0;
    int32_t n;
    std::memcpy(&n, h, 4);
    return n < 0 ? 0 : n;
}
template <class T> inline T *vaEntries(MEMHDL h) {
    return h ? reinterpret_cast<T *>(static_cast<uint8_t *>(h) + kVaHead) : nullptr;
}
template <class T> inline T *vaAt(MEMHDL h, int32_t i) {
    return i >= 0 && i < vaCount(h) ? vaEntries<T>(h) + i : nullptr;
}
// Resizes to n entries, new entries cleared; 8 when the block cannot be had (the table is unchanged).
int16_t vaResize(MEMHDL *h, int32_t entrySize, int32_t n);

inline Storage *storageOf(Graph *g) { return live(g) ? static_cast<Storage *>(g->pStorage) : nullptr; }
inline int16_t mainPage(Graph *g) {
    Storage *s = storageOf(g);
    return s && s->pageCount > 0 && s->pages ? s->pages[0] : 0;
}

// Releases the per-series look tables' owned instances (riser colours, borders, series-dependent looks).
void freeLookTables(Graph *g);
// Releases the Graph's pages, run lists and private data-record tables.
void freeDataStorage(Graph *g);

// Copies text into a label buffer of HBW_LABELSIZE bytes.
inline void copyLabel(char *dst, const char *src) {
    if (!dst) return;
    if (!src) src = "";
    std::size_t n = std::strlen(src);
    if (n > HBW_LABELSIZE - 1) n = HBW_LABELSIZE - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Rounding of the range rules: halves away from zero; truncation towards zero.
inline double roundAway(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }
inline int16_t clampI16(double v) { return toInt<int16_t>(v); }

// Graph-type slot lists of the accessor.
struct SlotDef {
    int32_t kind;
    int16_t axis, required;
};
struct TypeItems {
    int16_t count;
    SlotDef slots[5];
    int16_t family;
    int32_t infoBits;
};
const TypeItems *typeItems(int16_t typeIndex);
extern const int16_t kDataFormats[10][5];

// Look fields read by name.
inline int16_t &colorBySeries(Graph *g) { return g->look.group201[17]; }
inline int16_t &showLegend(Graph *g) { return g->look.group201[0]; }
inline int16_t &multiColor3D(Graph *g) { return g->look.ramp[0]; }
inline int16_t &colorRampCount(Graph *g) { return g->look.ramp[1]; }
inline int16_t &dataLabelFlags(Graph *g) { return g->look.ramp[10]; }
// Fit the data-label font to the widest label (code 2): the last word of the colour-ramp group.
inline int16_t &dataLabelAutofit(Graph *g) { return g->look.ramp[11]; }
inline int16_t &markerSize(LObj &L) { return L.group44[43]; }
inline int16_t &baseAtMinimum(Graph *g) { return g->look.group204[6]; }

}  // namespace hbw

namespace hbw {
// The Graph whose main data page this is.
void setPageOwner(int16_t page, Graph *owner);
// The first row and column of each stored block of a page's cells, by row and then column: a walk
// over them meets every stored cell without visiting the empty reaches between (a page holding one
// cell far out is one block, not a billion empty places).
std::vector<std::pair<int16_t, int16_t>> storedBlocks(int16_t page);
// Remembers that some graph gave a number-format procedure: formats beyond the table are the host's.
void recordHostFormats();
// Standard cells of the data page.
constexpr int16_t kFirstDataRow = 36, kFirstDataCol = 3, kSeriesLabelCol = 2, kGroupLabelRow = 35;
// The last row and column of a data page: a range stops there, wherever it was given (a file, the host,
// series and groups added while bound, a moved data location).
constexpr int16_t kLastPageRow = 32766, kLastPageCol = 32766;
inline int16_t pageRow(int32_t r) { return int16_t(r < -32768 ? -32768 : r > kLastPageRow ? kLastPageRow : r); }
inline int16_t pageCol(int32_t c) { return int16_t(c < -32768 ? -32768 : c > kLastPageCol ? kLastPageCol : c); }
extern const CellPos kStandardLoc[9];
}  // namespace hbw

namespace hbw {
// A highlighted label: its keys and the look it is drawn with instead of the shared one.
struct HighLight {
    int16_t series, group, object, on;
    int16_t red, green, blue;
    int16_t size, style, faceIndex;
    // While the size word is not negative the entry is also its riser's own colour (made from the riser's
    // colour when the entry is added, without the colour's effect).
    AreaInst area;
};
HighLight *highLightOf(Graph *g, int16_t series, int16_t group, int16_t object);
// The colour of its own that a riser's highlight entry gives it (size word not negative), or null; walks from
// the Graph's lookup hint and moves it on.
AreaInst *riserOverride(Graph *g, int16_t series, int16_t group);
// Before a rotation (code 478) is set on an axis title's font: the title's box turns with its text.
void swapTitleBox(Graph *g, int16_t object, int16_t code, const void *value, const FontInst *font);
inline int16_t &lineColorsByRiser(Graph *g) { return g->look.group204[10]; }
}  // namespace hbw

namespace hbw {
// Title switches of the look (0 hidden, 1 shown, 2 shown and centred on the frame for the Y titles).
inline int16_t &showTitle(Graph *g) { return g->look.group44[28]; }
inline int16_t &showSubtitle(Graph *g) { return g->look.group44[29]; }
inline int16_t &showFootnote(Graph *g) { return g->look.group44[30]; }
inline int16_t &showX1Title(Graph *g) { return g->look.group44[31]; }
inline int16_t &showY1Title(Graph *g) { return g->look.group44[32]; }
inline int16_t &showY2Title(Graph *g) { return g->look.group44[33]; }
// Title boxes of the axes: left, top, right, bottom.
inline int16_t *x1TitlePos(Graph *g) { return &g->look.group44[0]; }
inline int16_t *y1TitlePos(Graph *g) { return &g->look.group44[4]; }
inline int16_t *y2TitlePos(Graph *g) { return &g->look.group44[8]; }
// Riser layout percentages.
inline int16_t &riserGap(Graph *g) { return g->look.group44[40]; }
inline int16_t &seriesSpacing(Graph *g) { return g->look.group44[41]; }
}  // namespace hbw

namespace hbw {
// Depth offsets of the chart frame with depth, made from the depth angle and size by SetIMShear (words
// no attribute code stores into).
inline int16_t &depthX(Graph *g) { return g->plain2D[254]; }
inline int16_t &depthY(Graph *g) { return g->plain2D[255]; }
inline int16_t &depthAngle(Graph *g) { return g->plain2D[18]; }
inline int16_t &depthPercent(Graph *g) { return g->plain2D[20]; }
// The polar grid: its ring count and the angle between its spokes in degrees (set-only codes 215, 216).
inline int16_t &polarRings(Graph *g) { return g->plain2D[215]; }
inline int16_t &polarAngleStep(Graph *g) { return g->plain2D[216]; }
}  // namespace hbw
