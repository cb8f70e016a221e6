/* Drawing a whole Graph: the layers and the dry run, and the axes of the rectangular charts: mapping
 * values and groups to positions along an axis and drawing numeric, ordinal and nested ordinal axes. */
#ifndef CHARTENGINE_HBWCHART_H
#define CHARTENGINE_HBWCHART_H

#include "chartengine/hbwdata.h"
#include "chartengine/hbwdraw.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- the drawing pipeline ---- */
HBW_EXPORT int16_t DrawTheGraph(DrawEnvironment *e, Graph *g, int16_t drawGraph, int16_t drawBackground,
                                int16_t drawAnnotations);
/* The three layer drawers match the switches of DrawTheGraph, whose order is graph, background,
   annotations. A call with 0, 1, 0 therefore asks for the background alone, and since the switches
   share one integer type, the compiler does not notice two of them swapped. */
HBW_EXPORT int16_t DrawBackgroundLayer(DrawEnvironment *e, Graph *g);
HBW_EXPORT int16_t DrawGraphLayer(DrawEnvironment *e, Graph *g);
HBW_EXPORT int16_t DrawAnnotationLayer(DrawEnvironment *e, Graph *g);
HBW_EXPORT int16_t IsGraphBackgroundVisible(Graph *g);
/* Takes the same arguments in the same order as DrawTheGraph, so a dry run can be given exactly
   the switches of the drawing it stands for. */
HBW_EXPORT int16_t DryRunTheGraph(DrawEnvironment *e, Graph *g, int16_t drawGraph, int16_t drawBackground,
                                  int16_t drawAnnotations);
HBW_EXPORT DetListHandle SwapDetListHandle(Graph *g, int16_t index, DetListHandle handle);
/* There is no Graph argument, so the flag belongs to the engine as a whole and a change is not
   confined to one chart. */
HBW_EXPORT int16_t Toggle4DFlag(void);
/* The Graph comes before the environment here, the reverse of the drawing calls above. */
HBW_EXPORT int16_t GetSuperFrameBounds(Graph *g, DrawEnvironment *e, Rect *out);

/* Drawer of one graph type: environment, Graph, accessor, plot box, vertical switch. */
typedef int16_t (*HBWChartDrawer)(DrawEnvironment *e, Graph *g, Access *a, int16_t left, int16_t top, int16_t right,
                                  int16_t bottom, int16_t vertical);
/* The rectangular chart drawers join the pipeline as they are built; a type without one draws its
 * frame and answers 2. */
HBW_EXPORT HBWChartDrawer SetChartDrawer(int16_t typeIndex, HBWChartDrawer drawer);

/* ---- axis position mapping ---- */
typedef int16_t (*NumAxisPosProc)(double value, double start, double end, double length, int16_t *pos);
/* The layout of groups and series along an ordinal axis. One of the three Set...OrdSpacing
   procedures must fill it before NumWhereOrd or NumWhereOrdBar reads it; both take it as const, so
   one filled record serves a whole run of lookups. */
typedef struct OrdSpacing {
    int16_t nKind;
    /* Held as doubles, so a pitch such as 12.5 keeps its fraction here even though NumWhereOrd
       hands out whole positions. */
    double fOffset, fWidth, fGap, fGroupPitch, fSeriesPitch;
    int16_t nLength;
    int32_t bReversed;
} OrdSpacing;

/* These procedures share the signature of NumAxisPosProc, so one can replace another behind a
   pointer without changing the caller. The position leaves through pos as a 16-bit integer, which
   cannot hold anything beyond -32768 to 32767, although value, range and length are doubles. */
HBW_EXPORT int16_t NumAxisPosAutoAsc(double value, double start, double end, double length, int16_t *pos);
HBW_EXPORT int16_t NumAxisPosAutoDes(double value, double start, double end, double length, int16_t *pos);
HBW_EXPORT int16_t NumAxisPosManAsc(double value, double start, double end, double length, int16_t *pos);
HBW_EXPORT int16_t NumAxisPosManDes(double value, double start, double end, double length, int16_t *pos);
HBW_EXPORT int16_t NumAxisPosManOSAsc(double value, double start, double end, double length, int16_t *pos);
HBW_EXPORT int16_t NumAxisPosManOSDes(double value, double start, double end, double length, int16_t *pos);
HBW_EXPORT int16_t NumAxisPosManCSAsc(double value, double start, double end, double length, int16_t *pos);
HBW_EXPORT int16_t NumAxisPosManCSDes(double value, double start, double end, double length, int16_t *pos);
HBW_EXPORT int16_t NumAxisPosCyclicAsc(double value, double start, double end, double length, int16_t *pos);
HBW_EXPORT int16_t NumAxisPosCyclicDes(double value, double start, double end, double length, int16_t *pos);
HBW_EXPORT int16_t NumWhere(double value, double start, double end, double length, int16_t *pos);
HBW_EXPORT int16_t NumWhereBounds(double value, double start, double end, double length, int16_t *pos);
/* The axis is an untyped pointer, so the compiler cannot tell a wrong record from a right one. */
HBW_EXPORT int16_t InitOrdAxis(void *axis, int16_t fill, int16_t groups, int32_t descending);
HBW_EXPORT void SetOrdSpacing(Graph *g, OrdSpacing *sp, int16_t series, int16_t groups, int16_t length,
                              int32_t reversed);
/* Unlike SetOrdSpacing it is handed no Graph, so whatever the layout depends on must come in
   through the arguments, percent among them. */
HBW_EXPORT void SetMarkerOrdSpacing(int16_t ignored, OrdSpacing *sp, int16_t series, int16_t groups,
                                    int16_t percent, int16_t length, int32_t reversed);
/* Has the same parameter types in the same order as SetMarkerOrdSpacing, with the series and
   percent places ignored, so one function pointer type fits both. */
HBW_EXPORT void SetAreaOrdSpacing(int16_t ignored, OrdSpacing *sp, int16_t ignored2, int16_t groups,
                                  int16_t ignored3, int16_t length, int32_t reversed);
HBW_EXPORT int32_t NumWhereOrd(const OrdSpacing *sp, int16_t series, int16_t group, int16_t *pos);
/* Yields two edges as doubles where NumWhereOrd yields one whole position, and returns nothing, so
   a caller gets no status to test. */
HBW_EXPORT void NumWhereOrdBar(const OrdSpacing *sp, int16_t series, int16_t group, int16_t second, double *low,
                               double *high);
/* Works in the opposite direction to the position procedures: a value within a range becomes a
   group number. */
HBW_EXPORT int16_t AssignToGroup(double value, double start, double end, int16_t groups, int16_t *group);
/* Both arguments are input and output. The polar pair is overwritten by the Cartesian one, so keep
   a copy if the radius or angle is needed afterwards. */
HBW_EXPORT void Polar2Cartesian(double *radius, double *angle);
/* Calls the position procedure installed in an axis record. */
HBW_EXPORT int16_t AxisPosition(void *axis, double value, double length, int16_t *pos);

/* The view of one value axis that a chart drawer hands to its position procedures. */
typedef struct AxisSpace {
    void *pDepthLists;
    int32_t nBaseMode;
    int16_t nSubType;
    int16_t rcPlot[4];
    /* Axis, request and length form one set for the value axis, and the three fields after them
       repeat it for the second axis. The pointers are untyped, so mixing the sets compiles
       silently. */
    void *pValueAxis;
    void *pValueRequest;
    int16_t nValueLength;
    void *pSecondAxis;
    void *pSecondRequest;
    int16_t nSecondLength;
    /* A procedure kept as a plain pointer. It must be cast back to its exact type before the call,
       because a wrong signature is not diagnosed. */
    void *pfnAxesWhere;
    /* Embedded by value, so copying an AxisSpace copies the spacing too, while the pointers around
       it go on sharing their targets. */
    OrdSpacing ordSpacing;
    void *pfnFarLoc, *pfnBothLoc;
    double *pfSums, *pfNegSums, *pfTotals, *pfNegTotals;
    void *pSerQDR;
    int16_t nTurnIndex, nRunStart, nPoints, nCurEdge, nEdgeStep, nEdgeFlipSum, nOppEdgeSum, xOrigin, yOrigin;
    int16_t bBarOffset;
    int16_t nVertPlace, nHorzPlace;
    int16_t chartSettings[5];
} AxisSpace;
/* Reads the space without changing it and delivers the position through pos; the return value is
   separate from that position. */
HBW_EXPORT int16_t GetBaseLoc(const AxisSpace *space, int16_t *pos);

/* ---- axis drawing ---- */
HBW_EXPORT int16_t DoNumAxis(Access *a, DrawEnvironment *e, Graph *g, void *axis, void *request, const int16_t *box,
                             int16_t room, int16_t orientation);
/* The accessor is third here but first in DoNumAxis, and an ordinal axis takes a kind in place of
   the request record. The two nested variants below keep this exact signature. */
HBW_EXPORT int16_t DoOrdAxis(DrawEnvironment *e, Graph *g, Access *a, void *axis, const int16_t *box, int16_t room,
                             int16_t orientation, int16_t kind);
HBW_EXPORT int16_t DoMDOrdAxis(DrawEnvironment *e, Graph *g, Access *a, void *axis, const int16_t *box, int16_t room,
                               int16_t orientation, int16_t kind);
HBW_EXPORT int16_t DoTalvexMDOrdAxis(DrawEnvironment *e, Graph *g, Access *a, void *axis, const int16_t *box,
                                     int16_t room, int16_t orientation, int16_t kind);
HBW_EXPORT int16_t DoOrdGridLines(DrawEnvironment *e, Graph *g, Access *a, void *axis, ScaleLabels *labels,
                                  int16_t kind, int16_t orientation, int16_t lines, int16_t nearEdge, int16_t farEdge,
                                  int16_t axisStart, int16_t axisEnd);
HBW_EXPORT int16_t DoAxisText(DrawEnvironment *e, Graph *g, FontInst *look, void *axis, const int16_t *box,
                              int16_t room, ScaleLabels *labels, int16_t orientation, int16_t lines, Access *a,
                              int16_t absoluteGroups, int16_t level);
/* Start, end offset and skip come back through the pointers, and there is no return value to
   report a failure. */
HBW_EXPORT void GetSkip(DrawEnvironment *e, void *axis, int16_t length, ScaleLabels *labels, int16_t orientation,
                        int16_t *start, int16_t *endOffset, int16_t *skip, int16_t lines);
HBW_EXPORT const char *GetMinorLogStr(void *axis);
/* One fixed coordinate plus a from and to along the other direction describe the line, so it runs
   parallel to an axis, with orientation telling which. */
HBW_EXPORT int16_t ImageFrameLine(DrawEnvironment *e, LineInst *l, int16_t at, int16_t from, int16_t to,
                                  int16_t orientation, int16_t object, int16_t series, int16_t group);
HBW_EXPORT int16_t DoPolarAxis(DrawEnvironment *e, Graph *g, Access *a, int16_t x1, int16_t y1, int16_t x2,
                               int16_t y2);
HBW_EXPORT int16_t DrawMultiLineLabel(DrawEnvironment *e, FontInst *look, const Rect *r, const char *text,
                                      int16_t object, int16_t series, int16_t group, int16_t maxLines,
                                      int16_t *linesUsed);
/* The measuring counterpart of DrawMultiLineLabel: it takes a width instead of a rectangle and no
   object, series or group. Use the same look, text and maxLines in both calls, or the measured
   line count need not match what is drawn. */
HBW_EXPORT int16_t CalcMultiLineLabelInfo(DrawEnvironment *e, FontInst *look, const char *text, int16_t width,
                                          int16_t maxLines, int16_t *lines, int16_t *outWidth);

#ifdef __cplusplus
}
#endif

#endif
