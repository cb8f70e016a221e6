// The engine's own view of the records that hosts see only as opaque handles: the Graph with
// its look, the draw environment, the hit-test list layout. Shared by the four folders of the
// library and never installed.
#pragma once

#include "chartengine/hbwanno.h"
#include "chartengine/hbwcore.h"
#include "chartengine/hbwdraw.h"
#include "chartengine/hbwgraph.h"

#include "gdi/gdi_types.h"

#include <cmath>
#include <functional>
#include <limits>

struct Object3D;

namespace hbw {

// Opens a named file of the engine's to read (a chart, a picture): without waiting, so that a pipe another
// account left at the name answers at once instead of holding the caller until someone writes into it, and
// only when it is a regular file (not a folder, pipe or device). The descriptor (blocking again), or -1 with
// the reason in errno.
int openToRead(const char *path);

extern int32_t g_detNodeCount;
extern int32_t g_detNodeStorage;
int16_t startCount();
int32_t messageBox(const char *text, const char *caption, uint32_t flags);
// Frees a table of per-object fonts (a VARARRAY of FontInst) with the effects its fonts own.
void freeObjectFonts(MEMHDL *h);

// Axis tick look: show, style, line instance index, object id, spare.
struct AxisTick {
    int16_t show, style, lineIndex, objectId, spare;
};

struct AxisRecord {
    int16_t nShow, bOdd, nDivs, nMajorPlace, nMinor, nMinorPlace, nMajorEvery;
    double fStep, fFirst, fLast;
    int16_t nLineIndex, nPlacement, bDescending;
    AxisTick tickMajor, tickMinor, tickMajor2;
    int16_t unread20[10];
    double fMin, fMax;
    int16_t nLabelObject, nAxisObject;
    FontInst *pLabelFont;
    int16_t bLabelAutofit;
    int16_t unread8[4];
    int16_t bStagger;
    double fStart, fEnd;
    void *pfnPos;
    int16_t nDataLabelPlace;
    AxisTick tickZero;
    int16_t nEndMode, nSkip, nSkipStart, nSkipEnd;
    int16_t unread6[3];
    int16_t bLabelsHidden, bOrdinal, nOrdLabelMode, nFill, bWrap, nLines;
};
enum { AXIS_Y1 = 0, AXIS_Y2, AXIS_X, AXIS_O, AXIS_S, AXIS_Z };

// A value axis's scale settings and the results the range rules write back.
struct ScaleRequest {
    int16_t nMode;          // 0 automatic, 1 both ends given, 2 minimum given, 3 maximum given
    double fMin, fMax;
    int16_t bFixedDivs, nDivs, bFixedMinor, nMinor, bLog;
    double fRawMin, fRawMax;
    double notStreamed[4];
    int16_t nLabelFormat, nValueFormat, nStartMode, bFreeOrigin;
};
enum { REQ_X = 0, REQ_Y1, REQ_Y2, REQ_Z };

// Pie settings of the look: 36 words, cleared and defaulted by InitPie.
struct PieSettings {
    int16_t titleAutoFit, depth, labelFormat, totalFormat, holeSize;
    int16_t titleBox[4], frameMargins[4];
    int16_t columns, rotation, showTitle, showTotal, tilt, keepRound, clockwise;
    int16_t flag, marginBox[4];
    int16_t spare[11];
};
static_assert(sizeof(PieSettings) == 72, "pie settings are 72 bytes");

// The look (graph-file section 0), with the fields this engine names; numbered words keep the
// positions their owners give them.
struct LObj {
    int16_t engineClass, graphTypeIndex;
    char graphTypeName[16];
    int16_t subType, dualYAxes, bipolar, word4;
    int16_t lookSeven[7];
    AreaInst areaInst[44];
    int16_t areaWord;
    LineInst lineInst[44];
    Box titlePos, subtitlePos, footnotePos;
    FontInst fontInst[13];
    Box frameRect;
    int16_t group201[18];       // word n at index n-1: showLegend 1, legendPos 12-15, legendColumns 16,
                                // attr455 17, colorBySeries 18
    int16_t group201ns[19];
    FontInst lookFontA;
    int16_t group44[44];        // x1/y1/y2 title boxes 1-12, 3-D title boxes 13-28, show switches 29-35,
                                // riser gaps 41-43
    AxisRecord axes[6];
    PieSettings pie;
    int16_t pieBarMode;
    int16_t pictographBars;
    int16_t depthMode;
    int16_t stock[7];           // stem width, tick thickness, tick length, open, close, label item, value item
    int16_t bubble[4];          // word 1 spare, minimum size, maximum size, quadrant switch
    int16_t group204[13];       // shadowOn 1, shadow offsets 2-5, attr500 6, base at minimum 7, lineColorsByRiser 11
    int16_t ramp[12];           // multiColor3D, colorRampCount, start rgb, end rgb, w9, errorBarCap, flags, autofit
    int16_t attr276;
    int16_t singleWallLook;
    Rect textChartRect;
    int16_t riserColorHint, singleBorder, singleShape;
    MEMHDL handles[10];         // per-series tables and text-chart tables, empty VARARRAYs at first
    // The frame box of a text chart (GetTCFrameBox), cleared with the look.
    TCFrameBox tcFrameBox;
};
enum { H_RISERCOLORS = 0, H_SERIESBORDERS, H_RISERSHAPES, H_MARKERSYMBOLS, H_SERDEPLOOKS, H_VA12, H_VA274, H_VA68,
       H_TCBOXES, H_TCBOXLOOKS };

// Cell of a title or label in the data page.
struct CellPos {
    int16_t row, col;
};
enum { LOC_TITLE = 0, LOC_SUBTITLE, LOC_FOOTNOTE, LOC_SERIESTITLE, LOC_GROUPSTITLE, LOC_Y1TITLE, LOC_Y2TITLE,
       LOC_SERIESLABELS, LOC_GROUPLABELS };

// One record of the data range list: page, first column, first row, last column, last row.
struct DataRange {
    int16_t page, firstCol, firstRow, lastCol, lastRow;
};

struct DLObj {
    int16_t word0;
    MEMHDL rangeList;           // VARARRAY of DataRange; the first mirrors the data range
    int16_t firstRow, firstCol, lastRow, lastCol;
    CellPos loc[9];
    int16_t seriesInColumns, reverseSeries, reverseGroups;
    int16_t words2[2];
    ScaleRequest requests[4];
    int16_t slotsInRows;
    MEMHDL seriesLooks;
    MEMHDL vaHighLight;
    int16_t dataFormatID;
    MEMHDL groupHidden;
    int16_t stacksHeaderRow, stacksHeaderCol;
    void *formatRuns;           // LL_List of FormatRun, made with the first cell data
    void *alignRuns;
    // Not stored: set by a reader whose file names the data range only in rangeList, whose first
    // range then becomes the data range when the Graph is completed.
    int16_t rangePending;
};

struct UpdateItem {
    UpdateItem *next;
    int16_t object, series, group;
    int32_t box[4];
};

struct DetListSlot {
    DetListHandle handle;
    int16_t spare[3];
};

}  // namespace hbw

struct Graph {
    int16_t nErrorClass, nErrorID;
    int16_t washBands[16];
    int16_t dataPage;
    void *pStorage;
    hbw::LObj look;
    int16_t section1[71];
    hbw::DLObj dlook;
    int16_t tcTextCount;
    int16_t tcBoxCount;
    MEMHDL tcTexts;
    double tcDouble;
    int16_t tcWord1, tcWord2;
    void *annotationHead;       // back end of the annotation list (drawn first)
    void *annotationFront;      // front end (drawn last)
    void *tcFrame;              // the text-chart frame record, made by the completion
    uint32_t updateFlags;
    hbw::UpdateItem *updateList;
    AreaInst defaultArea;
    LineInst defaultLine;
    FontInst defaultFont;
    FontMaster fontMaster;
    OldFontMaster oldFontMaster;
    void *undoList;
    int16_t undoStatus;
    hbw::DetListSlot detList[3];
    MEMHDL groupSums[4][2];     // sums, negative sums, totals, negative totals per value axis
    int16_t groupTableCount;
    MEMHDL riserBuffers[2];
    uint8_t drawingState[540];
    int16_t dataLabelNoSelect;
    int16_t riserDetNodeLimit;
    MEMHDL keptHandle;
    MEMHDL perObjectFonts;
    int16_t perObjectFontsOn;
    VTAB *visualize;
    int16_t layerCount;
    char *fileDescription;
    // The preview kept with the Graph for the graph files: index bytes, rows top to bottom.
    int16_t thumbWidth, thumbHeight;
    int16_t thumbColors[256][3];
    uint8_t *thumbPixels;
    // What the graph files read and the engine keeps without naming it (editfiles).
    void *fileImage;
    double docWidth, docHeight;
    // Not stored: the device rectangle of the Graph's last drawing on a window or a memory picture (a
    // screen), which a printed page reproduces.
    Rect screenDrawn;
    int16_t attr499;
    uint8_t userLines[4][36];
    double docX, docY;
    MEMHDL curveStats;
    int16_t preCalcCurves;
    double curveHigh, curveLow;
    // The last trend fit: its coefficients followed by r (lastFitCount doubles), until the next fit.
    int16_t lastFitPresent, lastFitCount;
    double *lastFit;
    int16_t legendPlacement, legendRows, legendLaidOut;
    // Two-dimensional chart settings kept by code where no drawer has named them yet.
    int16_t plain2D[256];
    int16_t box46[4], box47[4];
    int16_t bubble61[2];
    int16_t attr233[5];
    // The 3-D look (view, text records, work area), made on first use by the 3-D family.
    void *look3D;
    // Graph fields only the TIFFGRAPH records carry, kept so that a file read and written again
    // keeps them: the graph palette, the word after the annotation list and the words kept with
    // the physical size (in record order 1015, 1047, 1048, 1051, 1052, 1056, 1057, 1060), and the
    // 32-bit value of record 1049.
    int16_t filePalette[256][3];
    int16_t fileWords[8];
    int32_t fileLong;
    // The content of the handle that closes the drawing-state record (1035): this engine never
    // fills it, and keeps what a file brought (its bytes and their count) for the next save.
    uint8_t *fileStateBytes;
    int32_t fileStateSize;
};

struct ClipEntry {
    gdi::HRGN hClipRgn;
    gdi::HRGN hRgnToDelete;
    gdi::HRGN hRgnToDelete2;
    ClipEntry *pNewer;
    ClipEntry *pOlder;
};

struct RiserEntry {
    int16_t pixelArea;
    int16_t visible;
    Rect bounds;
};

struct DrawProcTable {
    PFDrawLine drawLine;
    PFDrawRect drawRect;
    PFDrawRoundedRect drawRoundedRect;
    PFDrawRect drawEllipse;
    PFDrawSlice drawSlice;
    PFDrawSliceFace drawSliceFace;
    PFDrawSliceCrust drawSliceCrust;
    PFDrawSliceCrust drawSliceRing;
    PFDrawArc drawArc;
    PFDrawPolygon drawPolygon;
    PFDrawPolyline drawPolyline;
    PFDrawLabel drawLabel;
    void *slot13;
    PFDrawPara drawPara;
    PFDrawRotLabel drawRotLabel;
    PFDrawCharacter drawCharacter;
    PFDrawExtText drawExtText;
    PFSetFontColors setFontColors;
    PFSetAreaColors setAreaColors;
    PFSetLineColors setLineColors;
    PFSetFont setFont;
    PFGeneric generic;
};

struct DrawEnvironment {
    int16_t nErrorClass, nErrorID;
    int16_t nPortKind;
    Rect virtRect;
    Rect destRect;
    int16_t measurement1, measurement2;
    DetListHandle *pDetList;
    FontMaster *pFontMaster;
    int32_t vdFactorX, vdFactorY, dvFactorX, dvFactorY;
    int16_t nDrawProcsMode;
    DrawProcTable procs;
    HBWPreDrawProc preDrawProc;
    HBWPreDrawProc actionProc;
    HBWDetNodeFilterProc detNodeFilterProc;
    int16_t nPenMode;
    int32_t bUseEffects;
    Rect frameRect;
    Rect backgroundRect;
    Graph *pGraph;
    gdi::HDC hRefDC;
    void *hOutDC;
    gdi::HGDIOBJ hDefaultPen, hDefaultBrush, hDefaultFont;
    gdi::HGDIOBJ hOldPen, hOldBrush, hOldFont;
    void *hPalette;
    gdi::HRGN hBaseClipRgn;
    gdi::LOGFONT curLogFont;
    AreaInst curAreaColors;
    LineInst curLineColors;
    gdi::HBRUSH hCurBrush;
    gdi::HFONT hCurFont;
    gdi::HPEN hCurPen;
    void *hPixelImage;
    int16_t nVisibilityMode;
    gdi::HBITMAP hVisibilityBitmap;
    gdi::HDC hVisibilityDC;
    RiserEntry *pRiserTable;
    int32_t riserCount;
    uint8_t editBins[432];
    int16_t globalFontInfo[3];
    int16_t bAutofit;
    ClipEntry *pClipBottom, *pClipTop;
    Rect deviceDestRect;
    Rect savedDestRect;
    int16_t bDPMode;
    int32_t nSavedDC;
    int32_t nSavedMapMode;
    gdi::SIZE savedViewportExt, savedWindowExt;
    gdi::POINT savedViewportOrg, savedWindowOrg;
    gdi::HRGN hUpdateRgn;
    int16_t bForceDetNodes;
    // The current looks are compared only once one has been applied in this pass.
    int16_t curAreaValid, curLineValid, curFontValid;
    // For a printed page, the device rectangle of the screen drawing it reproduces (PrintGraph: where the
    // Graph was last drawn on a screen, else its document size at 96 pixels an inch); empty: the page at 96
    // pixels an inch. Paragraphs are laid out as there.
    Rect screenRect;
};

namespace hbw {
// Bounds a data range a graph file gave a Graph (after its cells are in place): it stops at the page's last
// row and column, and past a million cells it ends at the last stored cell, and no more than a million
// (Spg_acss).
void limitFileRange(Graph *g);
// Releases what the graph files keep in a Graph (editfiles).
void freeFileImage(Graph *g);
// The text-chart frame record of a Graph: made when missing (with the text-chart rectangle), released.
void ensureTCFrame(Graph *g);
void freeTCFrame(Graph *g);
void freeTCBoxLooks(Graph *g);
// Releases the 3-D look of a Graph; the next use makes it afresh with its defaults (charts3d).
void freeLook3D(Graph *g);
// Keeps the 3-D legend text at most 1.2 times the legend font a fitted legend chose (charts3d).
void capLegendText3D(Graph *g, int16_t legendSize);
// Text record k (0..7) of a Graph's 3-D look, made with its defaults on first use: its 41 words and its font.
struct Text3DRef {
    int16_t *words;
    FontInst *font;
};
bool text3D(Graph *g, int k, Text3DRef *out);
// The 3-D look's fields the graph files store beside the view and the text records.
struct Look3DRef {
    int16_t *riserOrderFixed;
    int32_t *perspectiveFactor;
    int16_t (*grid)[3];  // floor, left wall, risers, back wall; per axis x, value, z
    int16_t *riserSize;  // x, y, z
    int16_t *words;      // the plain words, by attribute code - 256
};
bool look3D(Graph *g, Look3DRef *out);

// The bytes a block of the engine's own holds from the address handed out (its rounded size), or 0
// for an address that is not the start of a live block: a host's memory, a block freed already or a
// place inside a block (sux_mem).
MEMSIZE blockBytes(const void *p);

// The most one block holds. Blocks whose size is worked out in 64 bits (from what a file claims, a sum or a
// product of such) are asked for through these, which refuse a size past it as it stands: narrowed to
// MEMSIZE first it could wrap to a small block that the claimed bytes then overrun. Null (false) when
// refused or out of memory; the block is cleared when asked (a reallocation clears what it adds).
constexpr uint64_t kMaxBlockBytes = 0x7FFFFFF0u;
// The most a graph file's stored parts take, in the file or in memory: 256 MiB, past the largest cell store
// (192 MiB) with the looks, texts and annotations beside it. A file's claim beyond it is damage.
constexpr uint64_t kMaxGraphBytes = uint64_t(256) << 20;
MEMHDL allocHandleOf(uint64_t n, bool clear);
void *allocPtrOf(uint64_t n, bool clear);
MEMHDL reallocHandleTo(MEMHDL *h, uint64_t n, bool clear);

// The table of live Graphs and draw environments (Com_live): made objects are enlisted, freed
// ones delisted, and every export refuses a pointer that live() does not know.
bool enlist(const Graph *g);
bool enlist(const DrawEnvironment *e);
void delist(const Graph *g);
void delist(const DrawEnvironment *e);
bool liveLookup(const Graph *g);
bool liveLookup(const DrawEnvironment *e);
// The last pointer found is asked first, inline: drawing asks about the same environment for
// every object and point.
extern const Graph *g_lastLiveGraph;
extern const DrawEnvironment *g_lastLiveEnv;
inline bool live(const Graph *g) { return g && (g == g_lastLiveGraph || liveLookup(g)); }
inline bool live(const DrawEnvironment *e) { return e && (e == g_lastLiveEnv || liveLookup(e)); }
void forgetGraphInEnvironments(const Graph *g);
// The 3-D objects made and not yet freed: hosts may hold them as bare pointers between the object calls.
bool enlist(const Object3D *o);
void delist(const Object3D *o);
bool live(const Object3D *o);
// Selection lists made by Select_AllocList join the same table. A list a host hands back is taken
// only when live(); foreignList() tells a list given but unknown (freed, or never the engine's) from
// no list at all, for the calls where no list has a meaning of its own.
bool enlist(const SelList *l);
void delist(const SelList *l);
bool live(const SelList *l);
inline bool foreignList(const SelList *l) { return l && !live(l); }
// Every double that becomes an integer in the engine goes through here: values from cells, attributes and
// files reach the conversions (a cell of 1e308, a scale whose span is infinite, a share that is no
// number), and a double past the integer's range has no integer. Truncated toward zero, held within
// [lo, hi] (the type's whole range unless narrower bounds are given), and a value that is no number gives
// 0, or lo when 0 lies outside the bounds.
template <class T>
constexpr T toInt(double v, T lo = std::numeric_limits<T>::min(), T hi = std::numeric_limits<T>::max()) {
    if (!(v == v)) return T(0) < lo ? lo : T(0) > hi ? hi : T(0);
    if (v <= double(lo)) return lo;
    if (v >= double(hi)) return hi;
    return T(v);
}
// The same rounded to the nearest integer, halves away from zero (as lround, which has no answer past long).
template <class T>
T roundToInt(double v, T lo = std::numeric_limits<T>::min(), T hi = std::numeric_limits<T>::max()) {
    return toInt<T>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5), lo, hi);
}
// Saturating narrowing for the coordinate arithmetic: values at the ends of the 32-bit range
// stop there instead of wrapping.
inline int32_t sat32(int64_t v) { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : int32_t(v); }
inline int32_t midpoint(int32_t a, int32_t b) { return int32_t((int64_t(a) + b) / 2); }
inline int32_t absSpan(int32_t a, int32_t b) { return sat32(b >= a ? int64_t(b) - a : int64_t(a) - b); }
inline int32_t addSat(int32_t a, int64_t d) { return sat32(a + d); }
// Centre (16.16) and radii of an ellipse box, as the slice and crust records keep them.
void ellipseCentre(const Rect &r, int32_t &cx, int32_t &cy, int16_t &rx, int16_t &ry);

// The common frame of the screen procedures, shared by the shape and text halves.
bool preDraw(DrawEnvironment *e, int32_t object, int32_t series, int32_t group, AreaInst *a, LineInst *l,
             FontInst *f, void *args);
bool wantsNode(DrawEnvironment *e, int32_t object);
gdi::RECT toGdi(const Rect &r);
// The area-look selection of the screen and host-action procedures, each with its brush procedure;
// `ownsBrushes` deletes the brush it replaces.
int16_t setAreaColors(DrawEnvironment *e, AreaInst *a, HBWBrushProc brushProc, bool ownsBrushes);
// The bitmaps the engine carries as its own resources ("TUBE"), by name; null for others.
void *builtinBitmap(const char *name);
void sliceFaceEnds(const SliceInfo &info, int16_t value, Point &outer, Point &inner);
// Releases every entry of the environment's clip stack without selecting anything into the port.
void dropClipStack(DrawEnvironment *e);
bool rectVisible(DrawEnvironment *e, const Rect &dev, bool growEmpty = false);
PolyHandle polyFromPoints(int16_t count, const Point2D *pts);
// A node of a text box (kinds 9 and 19): the rectangle and zeroed kind bytes.
int16_t boxNode(DrawEnvironment *e, int16_t kind, const Rect &r, FontInst *f, int32_t object, int32_t series,
                int32_t group, const void *extra, int16_t extraLen);
inline gdi::HDC outDC(DrawEnvironment *e) { return static_cast<gdi::HDC>(e->hOutDC); }
// Where a label drawn at a box's left-bottom corner (DrawRotLabel) lies: the rectangle of its text as
// its look turns it, extended right and up from that corner (virtual units), and the device point the
// text is written at (top-left text alignment) so that it fills the rectangle. The look's font must be
// selected into the reference context.
Rect rotatedLabelRect(DrawEnvironment *e, const FontInst *f, const Box *box, const char *text, int32_t *devX,
                      int32_t *devY);
void computeFactors(DrawEnvironment *e);
// Device pixels along a virtual length of a drawing (vertical: up the page); the virtual length itself
// where the environment has no destination yet.
double devicePixels(const DrawEnvironment *e, double virtualLength, bool vertical);
// The device width of the pen a line look is drawn with: its virtual width scaled (past 16 bits without
// wrapping round), at least a pixel, and no more than a sixteenth of the picture's shorter side (90 pixels at 1920 x 1440, 22 at 480 x 360; about
// 2,000 of the 32,767 units a picture is laid out in). A line is there to show where something runs: one
// wider than that covers the plot in a few strokes and hides what it draws, and every ring, spoke, marker
// and segment of a chart (thousands of them) drawn with a pen as wide as the picture (a width from a file,
// a host's small virtual space) painted most of the picture again: a radar of 8,000 groups took seconds.
constexpr double kPenShare = 16;
int penPixels(DrawEnvironment *e, int16_t width);
// The per-series tables a drawing reads, grown for the bound data (Com_acss): riser colours, two
// border looks per absolute series, riser shapes, and a marker symbol per group and one more. The
// counts are taken 32-bit: twice 16,384 series, or one more than 32,767 groups, has no 16-bit count.
int16_t bindBorders(Graph *g, int32_t n);
int16_t bindLookTables(Graph *g, int16_t colours, int16_t seriesAbs, int16_t groups);
// Visits the boxes of what a Graph's last drawing put around its frame (the labels of its axes and
// circles, or of its pie's slices) by object; false when it drew none of the axis labels (Com_dgrf).
bool forEachFrameLabel(Graph *g, const std::function<void(int16_t object, const Rect &bounds)> &visit);
// How many of `count` evenly spread items one drawn item stands for, so that the drawn ones stand at least
// `pitch` device pixels apart over `pixels` device pixels (2: a free pixel between neighbours): 1 while
// all of them do.
int32_t shownStride(double pixels, int32_t count, double pitch = 2);
// How many of `minors` minor ticks between two major ones `pixels` device pixels apart are drawn: no more
// than stand `pitch` device pixels apart (2: a free pixel between neighbours). A count from a file (up to
// 32,767) would otherwise put thousands of ticks and their hit-test nodes on one pixel.
int32_t shownMinors(double pixels, int32_t minors, double pitch = 2);
// A value axis drawn with no more divisions than its length in device pixels can tell apart, for as long
// as the object lives: past that, every k-th division of the scale is drawn (its labels, ticks, gridlines
// and their hit-test nodes), the range unchanged and the last interval the remainder. A count from a
// graph file or a host (up to 32,766) would otherwise draw tens of thousands of lines onto the same
// pixels. Gridlines run across the whole plot, where a second value axis may lay its own between them:
// they keep three free pixels between neighbours (a pitch of 4), so that two axes' lines together still
// leave the plot readable. The record is given back as it was, so what a Graph stores keeps the count it
// was given; a lowering the drawing made (label end modes) stays.
class ShownDivisions {
public:
    ShownDivisions(AxisRecord &axis, double pixels, double pitch = 4);
    ~ShownDivisions();
    ShownDivisions(const ShownDivisions &) = delete;
    ShownDivisions &operator=(const ShownDivisions &) = delete;
    int32_t stride() const { return k; }

private:
    AxisRecord *ax = nullptr;
    int32_t k = 1;
    int16_t divs = 0, shown = 0;
    double step = 0, first = 0, last = 0;
};
int16_t fixedRound(int64_t product);
int32_t convX(DrawEnvironment *e, int32_t v);   // virtual to device
int32_t convY(DrawEnvironment *e, int32_t v);
gdi::COLORREF lookColor(const ColorInst &c);
bool lookVisible(const ColorInst &c);
// The set-bounds procedure of the engine class that owns an attribute code, given a moved box
// (left, top, right, bottom); `hasProc` tells whether that class has one at all.
int16_t setBoundsOfClass(Graph *g, int16_t code, const int16_t box[4], bool *hasProc);
// A hit-test node's outline polygon (line and polygon kinds, else null) and its shape record as
// InsertDetNode stored it (Detectiv).
PolyHandle detNodePoly(DetNode *n);
const uint8_t *detNodeShape(DetNode *n);
}  // namespace hbw
