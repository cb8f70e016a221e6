/* The two-dimensional rectangular charts: the procedures that place risers along a value axis
 * (absolute, stacked and percent-stacked), the riser looks and markers, the chart frame with split
 * value axes that runs the riser passes, the bar, line and area drawers with their riser procedure
 * tables, data labels and the legend. */
#ifndef CHARTENGINE_HBW2D_H
#define CHARTENGINE_HBW2D_H

#include "chartengine/hbwattr.h"
#include "chartengine/hbwchart.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Work record of one riser pass: the frame writes the two locations and the valid flag before every
 * riser procedure call; the rest belongs to the procedures. */
typedef struct RiserWork {
    int16_t loc[2];         /* value location (far end), second location (base); from the space's origin */
    int16_t valid;          /* 0 for a missing value or one off the axis */
    int16_t absSeries;
    int16_t shadow;
    double slotLow, slotHigh;   /* extent of the first bar slot */
    int16_t runLength, runStart, lineBase;
} RiserWork;

typedef int16_t (*StackLocProc)(Access *a, AxisSpace *space, int16_t series, int16_t group, int16_t item,
                                int16_t *loc2, double *value, int16_t flags);
typedef int16_t (*QDRPosProc)(Access *a, AxisSpace *space, int16_t series, int16_t group, int16_t *x, int16_t *y);
typedef int16_t (*QDRValueProc)(Access *a, AxisSpace *space, int16_t series, int16_t group, double *x, double *y);
typedef int16_t (*DTXTPosProc)(Access *a, AxisSpace *space, int16_t series, int16_t group, int16_t format,
                               int16_t *box4, char *text, int16_t flags, int16_t slotSeries);
typedef int16_t (*ERRBPosProc)(Access *a, AxisSpace *space, int16_t series, int16_t group, int16_t *x1, int16_t *y1,
                               int16_t *x2, int16_t *y2);

typedef int16_t (*RiserSpaceInitProc)(Graph *g, DrawEnvironment *e, RiserWork *w, AxisSpace *space,
                                      int16_t orientation, int16_t seriesAbs, int16_t groups);
typedef int16_t (*RiserDrawProc)(Graph *g, DrawEnvironment *e, RiserWork *w, AxisSpace *space, int16_t orientation,
                                 int16_t series, int16_t group);
typedef int16_t (*RiserSeriesDoneProc)(Graph *g, DrawEnvironment *e, RiserWork *w, Access *a, AxisSpace *space,
                                       int16_t orientation, int16_t series, int16_t groups, int16_t ordinal);

typedef struct RiserProcSet {
    RiserSpaceInitProc spaceInit;
    void *unused;
    RiserDrawProc riser;
    RiserSeriesDoneProc seriesDone;
    RiserSeriesDoneProc passDone;
} RiserProcSet;

/* Sets 0-2: emphasis types 0, 1, 2; sets 3-5: their shadows. */
typedef struct RiserProcTable {
    RiserProcSet sets[6];
    int16_t passOrder[3];
    DTXTPosProc dtxtPosProc;
} RiserProcTable;

/* ---- riser positions ---- */
HBW_EXPORT int16_t GetAbsLoc(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t item, int16_t *loc2,
                             double *value, int16_t flags);
HBW_EXPORT int16_t GetAbsBothLoc(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t item, int16_t *loc2,
                                 double *value, int16_t flags);
HBW_EXPORT int16_t GetStackFarLoc(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t item,
                                  int16_t *loc2, double *value, int16_t flags);
HBW_EXPORT int16_t GetStackBothLoc(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t item,
                                   int16_t *loc2, double *value, int16_t flags);
HBW_EXPORT int16_t GetStackPerFarLoc(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t item,
                                     int16_t *loc2, double *value, int16_t flags);
HBW_EXPORT int16_t GetStackPerBothLoc(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t item,
                                      int16_t *loc2, double *value, int16_t flags);
HBW_EXPORT int16_t InitSums(Access *a, AxisSpace **spaces);
HBW_EXPORT int16_t LockSums(Access *a, AxisSpace **spaces, MEMHDL *totals, MEMHDL *negTotals, MEMHDL *sums,
                            MEMHDL *negSums, MEMHDL *riserBuffers);
HBW_EXPORT int16_t UnlockSums(Access *a, MEMHDL *totals, MEMHDL *negTotals, MEMHDL *sums, MEMHDL *negSums,
                              MEMHDL *riserBuffers);
HBW_EXPORT int16_t IsNegStacked(Graph *g);
HBW_EXPORT AxisSpace *BindSpaceToLoc(Graph *g, AxisSpace *space);
HBW_EXPORT int16_t GetQDRPosVert(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x, int16_t *y);
HBW_EXPORT int16_t GetQDRPosHorz(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x, int16_t *y);
HBW_EXPORT int16_t GetStackQDRPosVert(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x,
                                      int16_t *y);
HBW_EXPORT int16_t GetStackQDRPosHorz(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x,
                                      int16_t *y);
HBW_EXPORT int16_t GetQDRValueVert(Access *a, AxisSpace *s, int16_t series, int16_t group, double *x, double *y);
HBW_EXPORT int16_t GetStackQDRValueVert(Access *a, AxisSpace *s, int16_t series, int16_t group, double *x,
                                        double *y);
HBW_EXPORT int16_t RADAR_GetStackQDRValue(Access *a, AxisSpace *s, int16_t series, int16_t group, double *x,
                                          double *y);
HBW_EXPORT int16_t GetERRBPosVert(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x1, int16_t *y1,
                                  int16_t *x2, int16_t *y2);
HBW_EXPORT int16_t GetERRBPosHorz(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x1, int16_t *y1,
                                  int16_t *x2, int16_t *y2);
HBW_EXPORT int16_t GetDTXTPosVert(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t format,
                                  int16_t *box4, char *text, int16_t flags, int16_t slotSeries);
HBW_EXPORT int16_t GetDTXTPosHorz(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t format,
                                  int16_t *box4, char *text, int16_t flags, int16_t slotSeries);
HBW_EXPORT int16_t UseAreaSpacing(Access *a);

/* ---- riser looks and markers ---- */
HBW_EXPORT int16_t GetQDRShape(Graph *g, int16_t series);
HBW_EXPORT LineInst *GetDataSerLine(Graph *g, int16_t seriesCount, int16_t series);
HBW_EXPORT LineInst *GetAugSerLine(Graph *g, int16_t series);
HBW_EXPORT int16_t GetQDRMarkerSize(Access *a);
HBW_EXPORT void OrderCorners(int16_t *left, int16_t *top, int16_t *right, int16_t *bottom);
HBW_EXPORT int16_t DrawMarker(DrawEnvironment *e, Graph *g, int16_t shape, AreaInst *a, LineInst *l, const Box *box,
                              int32_t object, int32_t series, int32_t group, const void *extra, int16_t extraLen);
HBW_EXPORT int16_t DrawMarkerSquare(DrawEnvironment *e, Graph *g, int16_t shape, AreaInst *a, LineInst *l,
                                    const Box *box, int32_t object, int32_t series, int32_t group, const void *extra,
                                    int16_t extraLen);
/* Fits the font of the character markers: fit = {switch, four margins in percent (top, bottom, left,
 * right)}; with the switch on and autofit drawing, every marker character fits size x size less the
 * margins. 8 when memory runs out. */
HBW_EXPORT int16_t SizeSymbolFont(DrawEnvironment *e, Graph *g, FontInst *f, const int16_t *fit, int16_t size);
/* The vertices of a polygon marker shape in a box (at most 24); 0 for shapes drawn otherwise. */
HBW_EXPORT int16_t GetMarkerVertices(int16_t shape, const Box *box, Point2D *out);

/* ---- the chart frame and the rectangular drawers ---- */
HBW_EXPORT int16_t DrawSplitFrame(DrawEnvironment *e, Graph *g, AxisSpace *tmpl, Access *a, RiserProcTable *table,
                                  int16_t orientation);
HBW_EXPORT int16_t SeriesInPass(Access *a, int16_t filter);
HBW_EXPORT int16_t Bars2D(DrawEnvironment *e, Graph *g, Access *a, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                          int16_t orientation);
HBW_EXPORT int16_t Lines2D(DrawEnvironment *e, Graph *g, Access *a, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                           int16_t orientation);
HBW_EXPORT int16_t Area2D(DrawEnvironment *e, Graph *g, Access *a, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                          int16_t orientation);
HBW_EXPORT int16_t IsGroupLegal(Graph *g, int16_t group);
/* Fills a chart's axis space template: base mode, layout, plot box, value and ordinal axes. */
HBW_EXPORT void InitSpaceTemplate(Graph *g, AxisSpace *s, int16_t x1, int16_t y1, int16_t x2, int16_t y2);

HBW_EXPORT int16_t BarSpaceInit(Graph *, DrawEnvironment *, RiserWork *, AxisSpace *, int16_t, int16_t, int16_t);
HBW_EXPORT void BarPlaceOrdinal(RiserWork *w, AxisSpace *s, int16_t orientation, int16_t ordinal, int16_t groups);
HBW_EXPORT int16_t BarRiserVert(Graph *, DrawEnvironment *, RiserWork *, AxisSpace *, int16_t, int16_t, int16_t);
HBW_EXPORT int16_t BarRiserHorz(Graph *, DrawEnvironment *, RiserWork *, AxisSpace *, int16_t, int16_t, int16_t);
HBW_EXPORT int16_t BarRiserNegVert(Graph *, DrawEnvironment *, RiserWork *, AxisSpace *, int16_t, int16_t, int16_t);
HBW_EXPORT int16_t BarRiserNegHorz(Graph *, DrawEnvironment *, RiserWork *, AxisSpace *, int16_t, int16_t, int16_t);
HBW_EXPORT int16_t BarSeriesDone(Graph *, DrawEnvironment *, RiserWork *, Access *, AxisSpace *, int16_t, int16_t,
                                 int16_t, int16_t);
HBW_EXPORT int16_t BarPictographSeriesDone(Graph *, DrawEnvironment *, RiserWork *, Access *, AxisSpace *, int16_t,
                                           int16_t, int16_t, int16_t);
HBW_EXPORT int16_t BarShadowSeriesDone(Graph *, DrawEnvironment *, RiserWork *, Access *, AxisSpace *, int16_t,
                                       int16_t, int16_t, int16_t);

HBW_EXPORT int16_t LineSpaceInit(Graph *, DrawEnvironment *, RiserWork *, AxisSpace *, int16_t, int16_t, int16_t);
HBW_EXPORT int16_t LineShadowInit(Graph *, DrawEnvironment *, RiserWork *, AxisSpace *, int16_t, int16_t, int16_t);
HBW_EXPORT int16_t LineSpaceInitCombo(Graph *, DrawEnvironment *, RiserWork *, AxisSpace *, int16_t, int16_t,
                                      int16_t);
HBW_EXPORT int16_t LineShadowInitCombo(Graph *, DrawEnvironment *, RiserWork *, AxisSpace *, int16_t, int16_t,
                                       int16_t);
HBW_EXPORT int16_t LineRiserVert(Graph *, DrawEnvironment *, RiserWork *, AxisSpace *, int16_t, int16_t, int16_t);
HBW_EXPORT int16_t LineRiserHorz(Graph *, DrawEnvironment *, RiserWork *, AxisSpace *, int16_t, int16_t, int16_t);
HBW_EXPORT int16_t LineRiserComboVert(Graph *, DrawEnvironment *, RiserWork *, AxisSpace *, int16_t, int16_t,
                                      int16_t);
HBW_EXPORT int16_t LineRiserComboHorz(Graph *, DrawEnvironment *, RiserWork *, AxisSpace *, int16_t, int16_t,
                                      int16_t);
HBW_EXPORT int16_t LineSeriesDone(Graph *, DrawEnvironment *, RiserWork *, Access *, AxisSpace *, int16_t, int16_t,
                                  int16_t, int16_t);
HBW_EXPORT int16_t AreaSpaceInit(Graph *, DrawEnvironment *, RiserWork *, AxisSpace *, int16_t, int16_t, int16_t);
HBW_EXPORT int16_t AreaShadowInit(Graph *, DrawEnvironment *, RiserWork *, AxisSpace *, int16_t, int16_t, int16_t);
HBW_EXPORT void AreaBuildOutline(Graph *g, RiserWork *w, AxisSpace *s, int16_t orientation, int16_t groups);
HBW_EXPORT int16_t AreaRiserVert(Graph *, DrawEnvironment *, RiserWork *, AxisSpace *, int16_t, int16_t, int16_t);
HBW_EXPORT int16_t AreaRiserHorz(Graph *, DrawEnvironment *, RiserWork *, AxisSpace *, int16_t, int16_t, int16_t);
HBW_EXPORT int16_t AreaRiserNegVert(Graph *, DrawEnvironment *, RiserWork *, AxisSpace *, int16_t, int16_t, int16_t);
HBW_EXPORT int16_t AreaRiserNegHorz(Graph *, DrawEnvironment *, RiserWork *, AxisSpace *, int16_t, int16_t, int16_t);
HBW_EXPORT int16_t AreaSeriesDone(Graph *, DrawEnvironment *, RiserWork *, Access *, AxisSpace *, int16_t, int16_t,
                                  int16_t, int16_t);
HBW_EXPORT int16_t AreaShadowSeriesDone(Graph *, DrawEnvironment *, RiserWork *, Access *, AxisSpace *, int16_t,
                                        int16_t, int16_t, int16_t);

/* ---- scatter and bubble charts ---- */
HBW_EXPORT int16_t Scatter2D(DrawEnvironment *e, Graph *g, Access *a, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                             int16_t orientation);
HBW_EXPORT int16_t Bubble2D(DrawEnvironment *e, Graph *g, Access *a, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                            int16_t orientation);
HBW_EXPORT int16_t SCAT_GetQDRPosNorm(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x, int16_t *y);
HBW_EXPORT int16_t SCAT_GetQDRPosVert(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x, int16_t *y);
HBW_EXPORT int16_t SCAT_GetQDRPosHorz(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x, int16_t *y);
HBW_EXPORT int16_t BUBBLE_GetQDRPosNorm(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x,
                                        int16_t *y);
HBW_EXPORT int16_t BUBBLE_GetQDRPosVert(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x,
                                        int16_t *y);
HBW_EXPORT int16_t BUBBLE_GetQDRPosHorz(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x,
                                        int16_t *y);
/* The Norm forms give the label's square at the point's offsets from the space's origin (left, bottom); the
 * Vert and Horz forms place it in the space. All answer 1 when the point has both values. */
HBW_EXPORT int16_t SCAT_GetDTXTPosNorm(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t format,
                                       int16_t *box4, char *text, int16_t flags, int16_t slotSeries);
HBW_EXPORT int16_t SCAT_GetDTXTPosVert(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t format,
                                       int16_t *box4, char *text, int16_t flags, int16_t slotSeries);
HBW_EXPORT int16_t SCAT_GetDTXTPosHorz(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t format,
                                       int16_t *box4, char *text, int16_t flags, int16_t slotSeries);
HBW_EXPORT int16_t BUBBLE_GetDTXTPosNorm(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t format,
                                         int16_t *box4, char *text, int16_t flags, int16_t slotSeries);
HBW_EXPORT int16_t BUBBLE_GetDTXTPosVert(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t format,
                                         int16_t *box4, char *text, int16_t flags, int16_t slotSeries);
HBW_EXPORT int16_t BUBBLE_GetDTXTPosHorz(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t format,
                                         int16_t *box4, char *text, int16_t flags, int16_t slotSeries);
/* One series' placed points as a polyline, with its markers when asked. */
HBW_EXPORT int16_t DoDataLine(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t absSeries,
                              QDRPosProc pos, AxisSpace *space, int16_t orientation, int16_t markers);
HBW_EXPORT int16_t DrawBubbleQuadrants(DrawEnvironment *e, Graph *g);
/* The spectral map, called by the host (no graph type draws it): a cell per series and group in the look
 * of its value's class, the classes spread evenly over the value axis, with a class legend strip. */
HBW_EXPORT int16_t SpecMap2D(DrawEnvironment *e, Graph *g, Access *a, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
HBW_EXPORT int16_t GetDTXTPosSpec(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t format,
                                  int16_t *box4, char *text, int16_t flags, int16_t slotSeries);
/* Error bars of scatter points: x (item 0) and the low and high ends (items 3 and 4) on their axes; 1 when
 * all three exist and lie on the axes. */
HBW_EXPORT int16_t SCAT_GetERRBPosNorm(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x,
                                       int16_t *low, int16_t *high);
HBW_EXPORT int16_t SCAT_GetERRBPosVert(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x1,
                                       int16_t *y1, int16_t *x2, int16_t *y2);
HBW_EXPORT int16_t SCAT_GetERRBPosHorz(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x1,
                                       int16_t *y1, int16_t *x2, int16_t *y2);

/* ---- stock charts ---- */
HBW_EXPORT int16_t StockMkt(DrawEnvironment *e, Graph *g, Access *a, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
HBW_EXPORT int16_t JapaneseStockMkt(DrawEnvironment *e, Graph *g, Access *a, int16_t x1, int16_t y1, int16_t x2,
                                    int16_t y2);
/* 0 when every point's open and close lie between its low and high; 1 a low above its high, 2 an
 * open outside, 3 a close outside. */
HBW_EXPORT int16_t CheckStockMktData(Graph *g);
HBW_EXPORT int16_t GANTT_GetQDRPos(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x, int16_t *y);
HBW_EXPORT int16_t GetQDRPosStoc(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x, int16_t *y);
HBW_EXPORT int16_t GANTT_GetQDRValue(Access *a, AxisSpace *s, int16_t series, int16_t group, double *x, double *y);
HBW_EXPORT int16_t STOC_GetQDRValue(Access *a, AxisSpace *s, int16_t series, int16_t group, double *x, double *y);
HBW_EXPORT int16_t STOC_GetDTXTPos(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t format,
                                   int16_t *box4, char *text, int16_t flags, int16_t slotSeries);

/* ---- Gantt chart and the depth helpers of its boxes ---- */
HBW_EXPORT int16_t Gantt2D(DrawEnvironment *e, Graph *g, Access *a, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
HBW_EXPORT int16_t DrawGanttBoxes(DrawEnvironment *e, Graph *g, Access *a, AxisSpace *space);
HBW_EXPORT int16_t GANTT_GetDTXTPos(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t format,
                                    int16_t *box4, char *text, int16_t flags, int16_t slotSeries);
HBW_EXPORT int16_t SetIMShear(Graph *g, AxisSpace *space);
HBW_EXPORT void DarkenColor(ColorInst *c, int16_t percent);
HBW_EXPORT int16_t FaceVisible(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
HBW_EXPORT void GetExtents(const Point2D *points, int16_t count, int16_t *minX, int16_t *maxX, int16_t *maxY,
                           int16_t *minY);
/* A point of the depth utilities: x, y and a z that only projection and rotation use. */
typedef struct Point3 {
    int16_t x, y, z;
} Point3;
/* 1 when the face through p[0], p[1], p[2] runs clockwise (y up), that is, faces the viewer. */
HBW_EXPORT int16_t FaceVisible3D(const Point3 *p);
/* Perspective in place around (cx, cy) for an eye at distance e and a screen at distance s; the caller keeps
 * e - trunc(3z/2) non-zero (a point that breaks it is left as it was). */
HBW_EXPORT void ProjectPointArray(Point3 *points, int16_t count, int16_t cx, int16_t cy, int16_t e, int16_t s);
/* Rotation in place about the x, y or z axis by whole degrees. */
HBW_EXPORT void RotatePointArrayX(Point3 *points, int16_t count, int16_t angle);
HBW_EXPORT void RotatePointArrayY(Point3 *points, int16_t count, int16_t angle);
HBW_EXPORT void RotatePointArrayZ(Point3 *points, int16_t count, int16_t angle);
/* For the rotation code 478: exchanges the width and height of a title box (left, top, right, bottom; top-left
 * kept) when the new rotation choice turns its text between horizontal and vertical; 1 when it did. */
HBW_EXPORT int16_t CheckSwapBox(int16_t code, const int16_t *choice, const FontInst *font, int16_t *box);
/* A figure with depth in a drawing order: its eight corners (the first four its front), its index and
 * the extents of all eight. */
typedef struct DepthSortRecord {
    const Point2D *corners;
    int16_t index;
    int16_t minX, maxX, maxY, minY;
} DepthSortRecord;
/* 1 when figure b must be drawn before figure a (its receding faces lie behind a's front). */
HBW_EXPORT int16_t BarConflictIM(Graph *g, const DepthSortRecord *a, const DepthSortRecord *b);
/* Moves records so that the one at start can be drawn now; never exchanges more often than there are
 * records, so that figures ordering one another in a ring cannot stall it. */
HBW_EXPORT void CheckOrder(Graph *g, DepthSortRecord *records, int16_t end, int16_t start);
/* Drawing orders of depth sort records, as qsort comparators (-1, 0, 1). The Depth orders compare the first
 * corners of two boxes by x (ascending or descending) then y ascending, or by y then x ascending; the Area
 * orders put the figure whose first point lies nearest the named corner of the page (+-16383) first, equal
 * distances by index. CompareBoxDistance orders Gantt boxes nearest the lower left corner first and leaves
 * equal distances equal. Records of one index compare equal, records without corners sort last. */
HBW_EXPORT int32_t CompareDepthXAsc(const void *a, const void *b);
HBW_EXPORT int32_t CompareDepthXDesc(const void *a, const void *b);
HBW_EXPORT int32_t CompareDepthYAsc(const void *a, const void *b);
HBW_EXPORT int32_t CompareDepthYDesc(const void *a, const void *b);
HBW_EXPORT int32_t CompareAreaFromLowerLeft(const void *a, const void *b);
HBW_EXPORT int32_t CompareAreaFromUpperLeft(const void *a, const void *b);
HBW_EXPORT int32_t CompareAreaFromLowerRight(const void *a, const void *b);
HBW_EXPORT int32_t CompareAreaFromUpperRight(const void *a, const void *b);
HBW_EXPORT int32_t CompareBoxDistance(const void *a, const void *b);

/* ---- the chart frame with depth and the bar, line and area charts with depth ---- */
/* The plot as an open box: walls, gridlines and ticks on the back and visible side walls, zero and
 * divider lines, axis labels; in place of the flat axes when the Graph's depth look is on. */
HBW_EXPORT int16_t ImageFrameCube(Graph *g, DrawEnvironment *e, Access *a, AxisSpace **spaces, int16_t orientation);
/* The gridlines and ticks of one axis on one face of the box: major and minor segments (start, end; z 0) and
 * the axis whose tick looks draw them. The arrays are engine blocks the caller frees with _FreePtr. */
typedef struct SideSegment {
    Point3 start, end;
} SideSegment;
typedef struct SideLines {
    SideSegment *pMajorLines;
    int32_t nMajorLines;
    SideSegment *pMinorLines;
    int32_t nMinorLines;
    void *pAxis; /* the axis record */
} SideLines;
/* One face of the box (0 back wall, 1 left, 2 right, 3 top, 4 floor): its corners, its object id and the side
 * lists of Y1, Y2 and the ordinal axis. */
typedef struct FrameFace {
    Point3 corners[4];
    int16_t objectId;
    SideLines lists[3];
} FrameFace;
/* Fill the major (minor) half of a list for an axis of the space (kind 0 its value axis, 1 its second axis,
 * on the Graph's frame) on a face, its positions running along y (line orientation 1) or x (0). The half must
 * be empty (null); 0, 8 out of memory, 10 a bad argument. */
HBW_EXPORT int16_t AddMajors2Side(Graph *g, DrawEnvironment *e, SideLines *list, const ScaleLabels *labels,
                                  int16_t face, AxisSpace *space, int16_t kind, int16_t lineOrientation);
HBW_EXPORT int16_t AddMinors2Side(Graph *g, DrawEnvironment *e, SideLines *list, const ScaleLabels *labels,
                                  int16_t face, AxisSpace *space, int16_t kind, int16_t lineOrientation);
/* Draws a list's segments in its axis's tick looks; a wall in the frame's looks without its shadow. */
HBW_EXPORT int16_t ImageSideLines(Graph *g, DrawEnvironment *e, const SideLines *list, int16_t face);
HBW_EXPORT int16_t ImageFramePlane(Graph *g, DrawEnvironment *e, const FrameFace *face, int16_t faceIndex);
HBW_EXPORT int16_t ImageZeroLine(Graph *g, DrawEnvironment *e, AxisSpace *space, int16_t orientation, void *axis);
HBW_EXPORT int16_t ImageDivLine(Graph *g, DrawEnvironment *e, AxisSpace **spaces, int16_t orientation, void *axis);
HBW_EXPORT int16_t Bars3D(DrawEnvironment *e, Graph *g, Access *a, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                          int16_t orientation);
HBW_EXPORT int16_t InitDepthQDRPos(Graph *g, DrawEnvironment *e, RiserWork *w, AxisSpace *space, int16_t orientation,
                                   int16_t seriesAbs, int16_t groups);
HBW_EXPORT int16_t GetDepthQDRPosVert(Graph *g, DrawEnvironment *e, RiserWork *w, AxisSpace *space,
                                      int16_t orientation, int16_t ordinal, int16_t group);
HBW_EXPORT int16_t GetDepthQDRPosHorz(Graph *g, DrawEnvironment *e, RiserWork *w, AxisSpace *space,
                                      int16_t orientation, int16_t ordinal, int16_t group);
HBW_EXPORT int16_t DrawDepthBars(Graph *g, DrawEnvironment *e, RiserWork *w, Access *a, AxisSpace *space,
                                 int16_t orientation, int16_t series, int16_t groups, int16_t ordinal);
HBW_EXPORT int16_t Area3D(DrawEnvironment *e, Graph *g, Access *a, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                          int16_t orientation);
HBW_EXPORT int16_t DepthAreaBuildOutlines(Graph *g, AxisSpace *space, int16_t orientation, int16_t groups);
HBW_EXPORT int16_t DepthAreaSpaceInit(Graph *g, DrawEnvironment *e, RiserWork *w, AxisSpace *space,
                                      int16_t orientation, int16_t seriesAbs, int16_t groups);
HBW_EXPORT int16_t DepthAreaRiserVert(Graph *g, DrawEnvironment *e, RiserWork *w, AxisSpace *space,
                                      int16_t orientation, int16_t series, int16_t group);
HBW_EXPORT int16_t DepthAreaRiserHorz(Graph *g, DrawEnvironment *e, RiserWork *w, AxisSpace *space,
                                      int16_t orientation, int16_t series, int16_t group);
HBW_EXPORT int16_t DrawDepthAreas(Graph *g, DrawEnvironment *e, RiserWork *w, Access *a, AxisSpace *space,
                                  int16_t orientation, int16_t series, int16_t groups, int16_t ordinal);
HBW_EXPORT int16_t Lines3D(DrawEnvironment *e, Graph *g, Access *a, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                           int16_t orientation);
/* A line with depth records its points (a missing value as a gap) and draws its ribbon when the series
 * is done. */
HBW_EXPORT int16_t DepthLineRiserVert(Graph *g, DrawEnvironment *e, RiserWork *w, AxisSpace *space,
                                      int16_t orientation, int16_t series, int16_t group);
HBW_EXPORT int16_t DepthLineRiserHorz(Graph *g, DrawEnvironment *e, RiserWork *w, AxisSpace *space,
                                      int16_t orientation, int16_t series, int16_t group);
HBW_EXPORT int16_t DrawDepthLineSeries(Graph *g, DrawEnvironment *e, RiserWork *w, Access *a, AxisSpace *space,
                                       int16_t orientation, int16_t series, int16_t groups, int16_t ordinal);

/* ---- data labels ---- */
HBW_EXPORT void BindDTXTPlace(void *vertAxis, void *horzAxis, AxisSpace *space);
HBW_EXPORT int16_t CheckDTXTValue(int16_t value);
/* Places an interval (low, high) for a label of length n by place code 0..4. */
HBW_EXPORT void PlaceDTXTInterval(int16_t code, int16_t n, int16_t *low, int16_t *high);
HBW_EXPORT int16_t DoDataLabels(Graph *g, DrawEnvironment *e, Access *a, DTXTPosProc pos, AxisSpace **spaces,
                                int16_t pointLabels);
/* One label for group 0 of each of the first seriesCount series (the unused word is kept for callers). */
HBW_EXPORT int16_t DoDataLabelsSpecial(Graph *g, DrawEnvironment *e, Access *a, DTXTPosProc pos, AxisSpace **spaces,
                                       int16_t unused, int16_t seriesCount);
HBW_EXPORT int16_t DoGroupDataLabels(Graph *g, DrawEnvironment *e, Access *a, DTXTPosProc pos, AxisSpace **spaces,
                                     int16_t unused);
HBW_EXPORT int16_t DoErrorBars(Graph *g, DrawEnvironment *e, Access *a, ERRBPosProc bar, AxisSpace **spaces,
                               int16_t orientation);
HBW_EXPORT int16_t DrawHighLightedLabel(DrawEnvironment *e, Graph *g, FontInst *f, const Box *box, const char *text,
                                        int32_t object, int32_t series, int32_t group, const void *extra,
                                        int16_t extraLen);
HBW_EXPORT int16_t DoFontSizeLimit(int16_t *size, FontInst *f);
/* The font look a label of (object, series, group) is drawn with: the look handed in (the highlighted look is
 * put on only while a highlighted label is drawn). */
HBW_EXPORT FontInst *FixupIfLabelWasHilited(Graph *g, int16_t object, int16_t series, int16_t group, FontInst *f);
/* A paragraph in its highlighted look when highlighted (its box fitted to the lines), else as given. */
HBW_EXPORT int16_t DrawHLPara(DrawEnvironment *e, Graph *g, FontInst *f, AreaInst *area, LineInst *line,
                              const Box *box, const char *text, int32_t object, int32_t series, int32_t group,
                              const void *extra, int16_t extraLen);
/* A paragraph drawn line by line as labels without nodes (for ports that keep no paragraphs). */
HBW_EXPORT int16_t DrawHLMetaPara(DrawEnvironment *e, Graph *g, FontInst *f, const Box *box, const char *text,
                                  int32_t object, int16_t firstLine, int32_t group, int16_t lineCount);

/* ---- default placement ---- */
/* Flags, low byte: 1 fit the frame, 2 title, 4 subtitle, 8 footnote; second byte: 1 legend, 16 reset
 * the selected elements' font sizes first; bit 14 move even where nothing is gained. Legend kind: 0
 * right, 1 left, 2 bottom. */
HBW_EXPORT int16_t PlaceDefaultElements(DrawEnvironment *e, Graph *g, int16_t flags, int16_t legendKind);
HBW_EXPORT int16_t HS_PlaceDefaultElements(Graph *g, int16_t flags, int16_t legendKind, int16_t width,
                                           int16_t height);
HBW_EXPORT int16_t AdjustToKeepChartOnScreen(DrawEnvironment *e, Graph *g);

/* ---- legend ---- */
/* One legend item: the marker shape (1 a box), its kind (1 marker only, 2 line only, else both), the riser look,
 * the font look of the series' series-dependent record, the border and data line looks, and the absolute series
 * (or -3) and group (or -3) it stands for. */
typedef struct LegendItem {
    int16_t shape, kind;
    AreaInst *area;
    FontInst *seriesFont;
    LineInst *border;
    LineInst *line;
    int16_t series, group;
} LegendItem;
/* The working record of one legend: the Graph's look, the item labels, the legend font, the column count and
 * legend option, the data look and series-dependent table, the items, the marker size (virtual units, the width
 * at the device aspect of 1) and the label record that holds the texts. */
typedef struct LegendClass {
    void *look;
    char **labels;
    int16_t count;
    FontInst *font;
    int16_t columns, option;
    void *dataLook, *seriesLooks;
    LegendItem *items;
    int16_t markerHeight, markerWidth;
    ScaleLabels *scaleLabels;
    int16_t spare;
} LegendClass;
/* Fills a legend record with the items the legend would show for the bound accessor, labelling every (spacing - 1)th
 * series or group; 0 (count 0 when there is nothing to show), 7, 8 when memory runs out. FreeLegendClass releases
 * what it made. */
HBW_EXPORT int16_t InitLegendClass(Graph *g, Access *a, LegendClass *out, int16_t spacing);
HBW_EXPORT void FreeLegendClass(Graph *g, LegendClass *lc);
HBW_EXPORT int16_t PlaceDefaultLegend(DrawEnvironment *e, Graph *g, Access *a, int16_t position);
HBW_EXPORT int16_t RecalcLegend(DrawEnvironment *e, Graph *g);
/* The cell pitch and first cell's origin that drawing would use for the legend laid out in a box (which
 * may grow when not one cell fits); the two spare outs are set to 0. Nothing of the Graph changes. */
HBW_EXPORT int16_t GetLegendLayoutInformation(DrawEnvironment *e, Graph *g, const Box *box, int16_t *cellWidth,
                                              int16_t *cellHeight, int16_t *spare1, int16_t *spare2, Point *origin);
HBW_EXPORT int16_t DoColorLegend(DrawEnvironment *e, Graph *g, Access *a, int16_t spacing);

#ifdef __cplusplus
}
#endif

#endif
