/* The Graph: its life, default look, graph types and presets, hit-test searches, font master
 * and label measuring, and the services of the circular, 3-D and editing families that the
 * core calls (slice geometry, rotation table, pie defaults, selection and update lists). */
#ifndef CHARTENGINE_HBWGRAPH_H
#define CHARTENGINE_HBWGRAPH_H

#include "chartengine/hbwtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- life of a Graph ---- */
HBW_EXPORT Graph *AllocGraphPtr(void);
HBW_EXPORT void InitLook(Graph *g, int16_t withDataLook);
HBW_EXPORT int16_t PostInitLook(Graph *g);
HBW_EXPORT int16_t FreeGraphPtr(Graph *g);
HBW_EXPORT int16_t GetGraphErrorInfo(Graph *g, int16_t *errClass, int16_t *errId);

HBW_EXPORT int16_t GetGraphSubType(Graph *g);
HBW_EXPORT int16_t IsDualYAxes(Graph *g);
HBW_EXPORT int16_t IsBipolar(Graph *g);
HBW_EXPORT int16_t GetDataFormatID(Graph *g);
HBW_EXPORT int16_t *GetGraphWashBandTbl(Graph *g);
HBW_EXPORT int16_t GetGraphPage(Graph *g);
HBW_EXPORT int16_t GetScaleBoundaries(Graph *g, double *xLo, double *xHi, double *y1Lo, double *y1Hi,
                                      double *zLo, double *zHi);
/* The document size in hundredths of a millimetre, 10,160 x 7,620 (4 x 3 inches) for a new Graph; a TIFFGRAPH
 * file keeps it. PrintGraph lays out a Graph not yet drawn on a screen as on a screen of that size. */
HBW_EXPORT int16_t SetGraphDocSize(Graph *g, double w, double h);
HBW_EXPORT int16_t GetGraphDocSize(Graph *g, double *w, double *h);
HBW_EXPORT int16_t SetGraphDocPos(Graph *g, double x, double y);
HBW_EXPORT int16_t GetGraphDocPos(Graph *g, double *x, double *y);
HBW_EXPORT int16_t GetRiserDetNodeLimit(Graph *g);
HBW_EXPORT int16_t SetRiserDetNodeLimit(Graph *g, int16_t limit);
HBW_EXPORT FontMaster *GetGraphFontMaster(Graph *g);
HBW_EXPORT DetListHandle *GetGraphDetListSlot(Graph *g, int16_t layer);
HBW_EXPORT void *GetVeskWorld(void);
HBW_EXPORT void *ReleaseVeskWorld(void);
HBW_EXPORT void FreeColorInstSFX(ColorInst *c);

/* Look fields that the drawing families read, exposed for hosts and tests. */
HBW_EXPORT AreaInst *GetGraphAreaInst(Graph *g, int16_t index);   /* 0..43 */
HBW_EXPORT LineInst *GetGraphLineInst(Graph *g, int16_t index);   /* 0..43 */
HBW_EXPORT FontInst *GetGraphFontInst(Graph *g, int16_t index);   /* 0..12 */
HBW_EXPORT int16_t GetGraphLookWord(Graph *g, int16_t group, int16_t word); /* group 201 or 44; word 1-based */
HBW_EXPORT int16_t GetGraphSection1Word(Graph *g, int16_t word);  /* 1..71 */
HBW_EXPORT int16_t GetGraphFrameRect(Graph *g, Box *b);
HBW_EXPORT int16_t GetGraphAxisInfo(Graph *g, int16_t axis, int16_t *axisObject, int16_t *labelObject,
                                    int16_t *lineIndex, int16_t *show, int16_t *descending, int16_t *ordinal);
HBW_EXPORT int16_t GetGraphPieSettings(Graph *g, int16_t *words36);

/* ---- hit-test searches over the three lists of a Graph ---- */
HBW_EXPORT int16_t FindDetNode(Graph *g, const Point *pt, DetNodeRef *ref);
HBW_EXPORT int16_t FindNextDetNode(Graph *g, const Point *pt, DetNodeRef *ref, int16_t cont);
HBW_EXPORT int16_t GetDetNode(Graph *g, int16_t object, int16_t series, int16_t group, int16_t ignored,
                              DetNodeRef *ref);
HBW_EXPORT int16_t GetNextDetNode(Graph *g, int16_t object, int16_t series, int16_t group, int16_t ignored,
                                  DetNodeRef *ref);
HBW_EXPORT int16_t FreeAllDetNodes(Graph *g);

/* ---- graph types and presets ---- */
HBW_EXPORT int16_t GetGraphTypeIndexFromName(const char *name);
HBW_EXPORT const char *GetGraphTypeNameFromIndex(int16_t index);
HBW_EXPORT int16_t GetGraphType(Graph *g, int16_t *index, char *name);
HBW_EXPORT int16_t GetGraphTypeIndex(Graph *g);
HBW_EXPORT const char *GetGraphTypeName(Graph *g);
HBW_EXPORT int16_t SetGraphType(Graph *g, int16_t index, const char *name);
HBW_EXPORT int16_t GetGraphEngineClass(Graph *g, int16_t graphObject, const int16_t *object);
HBW_EXPORT int16_t IsGraphATextChart(Graph *g);
HBW_EXPORT int16_t IsObjectATextBox(int16_t object);
HBW_EXPORT int16_t GetGraphOrientation(Graph *g);
HBW_EXPORT int16_t Is2DLineGraph(int16_t t);
HBW_EXPORT int16_t Is2DScatterGraph(int16_t t);
HBW_EXPORT int16_t Is2DBubbleGraph(int16_t t);
HBW_EXPORT int16_t Is2DAreaGraph(int16_t t);
HBW_EXPORT int16_t Is2DBarGraph(int16_t t);
HBW_EXPORT int16_t Is2DHistogram(int16_t t);
HBW_EXPORT int16_t Is2DPie(int16_t t);
HBW_EXPORT int16_t GraphCanDoFake3D(Graph *g);
HBW_EXPORT int16_t SetGraphPresetType(Graph *g, int16_t family, int16_t variant);
HBW_EXPORT int16_t GetGraphPresetType(Graph *g, int16_t *family, int16_t *variant);
HBW_EXPORT int16_t GetNbGraphTypeIndexes(void);
HBW_EXPORT int16_t ChangeGraphType(Graph *g, int16_t index);
HBW_EXPORT int16_t GetGraphTypeIndex2(Graph *g);

/* ---- font master and label measuring ---- */
HBW_EXPORT int16_t AddFontToFontMaster(FontMaster *fm, const FontNameInfo *info);
HBW_EXPORT int16_t GetIndexFromFontInfo(FontMaster *fm, const FontNameInfo *info);
HBW_EXPORT int16_t GetIndexFromFontName(FontMaster *fm, const char *name);
HBW_EXPORT FontNameInfo *GetFontNameFromIndex(FontMaster *fm, int16_t index);
HBW_EXPORT FontNameInfo *GetFontInfoFromIndex(FontMaster *fm, int16_t index);
HBW_EXPORT int16_t GetFontMasterCount(FontMaster *fm);
HBW_EXPORT int16_t GetOldIndexFromFontName(OldFontMaster *om, const char *name);
HBW_EXPORT int32_t AddOldFontName(OldFontMaster *om, const char *name);
HBW_EXPORT int16_t DEGetGlobalFontInfo(DrawEnvironment *e, int16_t *record);
HBW_EXPORT int16_t DESetGlobalFontInfo(DrawEnvironment *e, const int16_t *record);
HBW_EXPORT const char *GetLabelDimensions(DrawEnvironment *e, const char *const *labels, FontInst *font,
                                          int16_t *width, int16_t *height);
HBW_EXPORT const char *Get1LabelDimensions(DrawEnvironment *e, const char *label, FontInst *font,
                                           int16_t *width, int16_t *height);
HBW_EXPORT const char *Get2DTextSizeVirtual(DrawEnvironment *e, FontInst *font, const char *label, int16_t a,
                                            int16_t b, int16_t *width, int16_t *height);
HBW_EXPORT const char *FindLabelBestFit(DrawEnvironment *e, const char *const *labels, FontInst *font,
                                        int16_t *width, int16_t *height, int16_t smallest, int16_t largest);
HBW_EXPORT const char *Find1LabelBestFit(DrawEnvironment *e, const char *label, FontInst *font,
                                         int16_t *width, int16_t *height);
HBW_EXPORT void FastDimEstimate(const char *const *labels, FontInst *font, int16_t *width, int16_t *height);
HBW_EXPORT void Fast1DimEstimate(const char *label, FontInst *font, int16_t *width, int16_t *height);
HBW_EXPORT int16_t GetSpectrumIndex(const int16_t *rgb);

/* ---- circular and 3-D services the core calls ---- */
HBW_EXPORT int16_t InitRotation(void);
HBW_EXPORT int16_t FreeRotation(void);
HBW_EXPORT const double *GetRotationSinTable(void);
HBW_EXPORT int16_t InitPie(Graph *g);
HBW_EXPORT int16_t CalcSliceInfo(SliceInfo *info, const Rect *r, const Point *start, const Point *end,
                                 int16_t ringPercent);
HBW_EXPORT int16_t CalcCrustInfo(CrustInfo *info, int16_t outer, const Rect *r, const Point *start,
                                 const Point *end, int16_t ringPercent, int16_t depth);
HBW_EXPORT Point *AllocSlicePoints(DrawEnvironment *e, const SliceInfo *info, int32_t *count);
HBW_EXPORT Point *AllocCrustPoints(DrawEnvironment *e, const CrustInfo *info, int32_t *count);
/* The two builders AllocSlicePoints and AllocCrustPoints choose between: one point per degree (for ellipses
 * 800 units wide and more) and the outline walked along x (for smaller ones). Engine blocks, freed with _FreePtr. */
HBW_EXPORT Point *AllocSlicePointsWAngle(DrawEnvironment *e, const SliceInfo *info, int32_t *count);
HBW_EXPORT Point *AllocSlicePointsWEllipse(DrawEnvironment *e, const SliceInfo *info, int32_t *count);
HBW_EXPORT Point *AllocCrustPointsWAngle(DrawEnvironment *e, const CrustInfo *info, int32_t *count);
HBW_EXPORT Point *AllocCrustPointsWEllipse(DrawEnvironment *e, const CrustInfo *info, int32_t *count);
HBW_EXPORT int16_t FindPtFromAngle(int16_t angle, int16_t rx, int16_t ry, Point *pt);
HBW_EXPORT int16_t FindYOnEllipse(int16_t rx, int16_t ry, double x, int16_t quadrant, double *y);
HBW_EXPORT int16_t FindQuadrantAngle(int16_t angle);
HBW_EXPORT void TransformSavePoint(int32_t x, int32_t y, int16_t cx, int16_t cy, Point *out);
HBW_EXPORT void TransformSavePoint16(int32_t dx, int32_t dy, int16_t cx, int16_t cy, Point2D *out);
HBW_EXPORT int16_t IsStacked3DGraph(Graph *g);
/* Drawers and attribute handlers of the circular and 3-D families, and the curve passes of the
 * rectangular charts (data lines, trend lines, the host's own lines); DrawTheGraph calls them by the
 * Graph's engine and type. */
HBW_EXPORT int16_t Draw3DGraph(DrawEnvironment *e, Graph *g, void *access, int16_t a, int16_t b);
HBW_EXPORT int16_t PieDraw(DrawEnvironment *e, Graph *g, void *access, int16_t l, int16_t t, int16_t r, int16_t b);
HBW_EXPORT int16_t MPieDraw(DrawEnvironment *e, Graph *g, void *access, int16_t l, int16_t t, int16_t r, int16_t b);
HBW_EXPORT int16_t Radar2D(DrawEnvironment *e, Graph *g, void *access, Box *plot, int16_t area);
HBW_EXPORT int16_t Polar2D(DrawEnvironment *e, Graph *g, void *access, Box *plot);
HBW_EXPORT int16_t Get3DAttr(Graph *g, int16_t series, int16_t group, int16_t object, int16_t code, void *value);
HBW_EXPORT int16_t Set3DAttr(Graph *g, int16_t series, int16_t group, int16_t object, int16_t code, void *value);
HBW_EXPORT int16_t GetPieAttr(Graph *g, int16_t series, int16_t group, int16_t code, void *value);
HBW_EXPORT int16_t SetPieAttr(Graph *g, int16_t series, int16_t group, int16_t code, void *value);
HBW_EXPORT int16_t DoSeriesLines(Graph *g, DrawEnvironment *e, void *access, void *pos, void *spaces, int16_t orient);
HBW_EXPORT int16_t DoPreSeriesLines(Graph *g, DrawEnvironment *e, void *access, void *pos, void *spaces, int16_t orient);
HBW_EXPORT int16_t DoLinRLines(Graph *g, DrawEnvironment *e, void *access, void *value, void *spaces, int16_t orient);
HBW_EXPORT int16_t DoUserLines(Graph *g, DrawEnvironment *e, void *access, void *spaces, int16_t orient);

/* ---- selection and update lists, text-chart tables ---- */
typedef struct SelectItem SelectItem;
typedef struct SelGroup SelGroup;
typedef struct SelList {
    int16_t nItemCount;
    SelectItem *first;
    SelGroup *groups;       /* chain of group records, made outside the engine */
    int32_t groupWords[2];  /* clearing a list that holds a group item copies word 1 of its members into word 0 */
} SelList;
struct SelGroup {
    SelGroup *next;
    void *spare;
    SelList *members;
};
struct SelectItem {
    SelectItem *next;
    SelList *owner;
    int16_t layer, object, series, group;
    Rect bounds;
    int16_t kind;           /* 0 plain, 1 annotation, 2 with geode, 3 group */
    DetNodeRef ref;
    void *geode;            /* object handle: kind 2 the geometry record the item owns, kind 1 the
                               annotation node (the Graph's) */
    SelList *members;       /* kind 3: the group's members */
    Rect prevBounds;        /* before the last move */
    int32_t x1, y1, x2, y2; /* end points of line-like annotations */
    int16_t handleCount;    /* 0, 2, 4 or 8 */
    Rect handles[8];        /* handle squares in device pixels */
};
HBW_EXPORT void AddUpdate(Graph *g);
HBW_EXPORT uint32_t GetUpdateFlags(Graph *g);
HBW_EXPORT void ClearUndo(Graph *g);
HBW_EXPORT int16_t DeleteTCText(Graph *g, int16_t index);
HBW_EXPORT int16_t DeleteTCBox(Graph *g, int16_t index);
HBW_EXPORT int16_t DrawAnodeList(DrawEnvironment *e, Graph *g);
HBW_EXPORT int16_t DLGetStacksHeaderPos(Graph *g, int16_t *row, int16_t *col);
HBW_EXPORT SelList *Select_AllocList(void);
HBW_EXPORT int16_t Select_FreeList(SelList *l);
HBW_EXPORT SelectItem *Select_AddItem(Graph *g, SelList *l, const DetNodeRef *ref);
HBW_EXPORT int16_t Select_AddRelatedItems(Graph *g, SelList *l, const DetNodeRef *ref, int16_t kind,
                                          int16_t addNode, int16_t object);
HBW_EXPORT SelectItem *Select_GetFirstItem(SelList *l, void *unused);
HBW_EXPORT SelectItem *Select_GetNextItem(SelectItem *item);
HBW_EXPORT void Item2DetRef(SelectItem *item, DetNodeRef *ref);
HBW_EXPORT int16_t Select_Group(DrawEnvironment *e);
HBW_EXPORT int16_t Select_UnGroup(DrawEnvironment *e);
HBW_EXPORT void Update_AddRect2List(Graph *g, int16_t object, int16_t series, int16_t group, const int32_t *box4);
HBW_EXPORT int16_t Update_ClearList(Graph *g);
HBW_EXPORT int16_t Update_GetCount(Graph *g);

#ifdef __cplusplus
}
#endif

#endif
