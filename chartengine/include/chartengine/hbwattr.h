/* The attribute system of the chart engine: look instances and the common attributes, the dispatch
 * of (object, series, group, code, value) requests to the handlers of each engine class, and
 * selection-list forms of the same requests. */
#ifndef CHARTENGINE_HBWATTR_H
#define CHARTENGINE_HBWATTR_H

#include "chartengine/hbwgraph.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Engine classes of objects and attribute codes; -1 for none. */
enum { ENGINE_COMMON = 0, ENGINE_2D = 1, ENGINE_PIE = 2, ENGINE_3D = 3, ENGINE_ANA = 4, ENGINE_TC = 5,
       ENGINE_NONE = -1 };

/* ---- look instances ---- */
HBW_EXPORT AreaInst *AllocAreaInst(void);
HBW_EXPORT LineInst *AllocLineInst(void);
HBW_EXPORT FontInst *AllocFontInst(void);
HBW_EXPORT AreaInst *AllocCloneAreaInst(const AreaInst *src);
HBW_EXPORT void FreeAreaInst(AreaInst *a);
HBW_EXPORT void FreeLineInst(LineInst *l);
HBW_EXPORT void FreeFontInst(FontInst *f);
HBW_EXPORT void FreeVisualizeInstSFX(void *inst);
HBW_EXPORT void GetDNColor(int16_t *rgb, const ColorInst *c);
HBW_EXPORT int16_t SetDNColor(ColorInst *c, const int16_t *rgb);
HBW_EXPORT int16_t GetDNFont(FontNameInfo *out, Graph *g, DetNode *n);
HBW_EXPORT int16_t GetDNJustify(int16_t *out, int16_t ignored, DetNode *n);
/* Seeds the engine's pseudo-random generator (new area colours). */
HBW_EXPORT void SeedLookRandom(uint32_t seed);

HBW_EXPORT int16_t SetAttrCommon(Graph *g, SelectItem *item, int16_t code, void *value);
HBW_EXPORT int16_t GetAttrCommon(Graph *g, SelectItem *item, int16_t code, void *value);
HBW_EXPORT int16_t SetAreaAttribute(Graph *g, AreaInst *a, int16_t code, void *value);
HBW_EXPORT int16_t GetAreaAttribute(Graph *g, AreaInst *a, int16_t code, void *value);
HBW_EXPORT int16_t SetLineAttribute(Graph *g, LineInst *l, int16_t code, void *value);
HBW_EXPORT int16_t GetLineAttribute(Graph *g, LineInst *l, int16_t code, void *value);
HBW_EXPORT int16_t SetFontAttribute(Graph *g, FontInst *f, int16_t code, void *value, int16_t series, int16_t group,
                                    int16_t object);
HBW_EXPORT int16_t GetFontAttribute(Graph *g, FontInst *f, int16_t code, void *value, int16_t series, int16_t group,
                                    int16_t object);
typedef int32_t (*LookVisitor)(Graph *g, void *instance, void *data, int32_t index);
HBW_EXPORT int32_t WalkFonts(Graph *g, LookVisitor visitor, void *data);
HBW_EXPORT int32_t WalkAreas(Graph *g, LookVisitor visitor, void *data);
HBW_EXPORT int32_t WalkLines(Graph *g, LookVisitor visitor, void *data);

/* Highlighted labels of (series, group, object). */
HBW_EXPORT int16_t AddHighLight(Graph *g, int16_t series, int16_t group, int16_t object);
HBW_EXPORT int16_t DeleteHighLight(Graph *g, int16_t series, int16_t group, int16_t object);
HBW_EXPORT int16_t HighLightExists(Graph *g, int16_t series, int16_t group, int16_t object);
HBW_EXPORT int16_t GetHighLight(Graph *g, int16_t series, int16_t group);
/* The riser colour of a highlight entry: while the entry's size word is not negative (as when it is
 * just added) its riser is drawn in this look instead of the series' colour. */
HBW_EXPORT AreaInst *GetHighLightLook(Graph *g, int16_t series, int16_t group, int16_t object);
HBW_EXPORT int16_t IsSeriesLegal(Graph *g, int16_t series);
HBW_EXPORT AreaInst *GetQDRColor(Graph *g, int16_t series, int16_t group);
HBW_EXPORT LineInst *GetQDRBorder(Graph *g, int16_t series);

/* ---- dispatch ---- */
HBW_EXPORT int16_t SetGraphAttr(Graph *g, int16_t layer, int16_t object, int16_t series, int16_t group, int16_t code,
                                void *value);
HBW_EXPORT int16_t GetGraphAttr(Graph *g, int16_t layer, int16_t object, int16_t series, int16_t group, int16_t code,
                                void *value);
HBW_EXPORT int16_t SetGraphAttrSL(Graph *g, SelList *list, int16_t code, void *value);
HBW_EXPORT int16_t GetGraphAttrSL(Graph *g, SelList *list, int16_t code, void *value);
HBW_EXPORT int16_t SetGraphAttrSI(Graph *g, SelectItem *item, int16_t code, void *value);
HBW_EXPORT int16_t GetGraphAttrSI(Graph *g, SelectItem *item, int16_t code, void *value);
HBW_EXPORT int16_t SetItemAttr(Graph *g, int16_t layer, SelectItem *item, int16_t code, void *value);
HBW_EXPORT int16_t GetItemAttr(Graph *g, int16_t layer, SelectItem *item, int16_t code, void *value);
HBW_EXPORT int16_t SetObjectAttr(Graph *g, int16_t object, int16_t series, int16_t group, int16_t code, void *value);
HBW_EXPORT int16_t GetObjectAttr(Graph *g, int16_t object, int16_t series, int16_t group, int16_t code, void *value);
HBW_EXPORT int16_t ExecGraphFunc(intptr_t host, Graph *g, int16_t layer, int16_t object, int16_t series,
                                 int16_t group, int16_t code, intptr_t argument);
HBW_EXPORT int16_t ExecGraphFuncSL(intptr_t host, Graph *g, SelList *list, int16_t code, intptr_t argument);
HBW_EXPORT int16_t AttrCode2EngineClass(int16_t code);
HBW_EXPORT int16_t Object2EngineClass(int16_t object);
HBW_EXPORT int16_t GetObjectMobility(Graph *g, int16_t object);
HBW_EXPORT int16_t GetAttrSize(int16_t code);
HBW_EXPORT int16_t GetAttr2D(Graph *g, SelectItem *item, int16_t code, void *value);
HBW_EXPORT int16_t SetAttr2D(Graph *g, SelectItem *item, int16_t code, void *value);
HBW_EXPORT int16_t GetAttrPie(Graph *g, SelectItem *item, int16_t code, void *value);
HBW_EXPORT int16_t SetAttrPie(Graph *g, SelectItem *item, int16_t code, void *value);
HBW_EXPORT int16_t GetAttr3D(Graph *g, SelectItem *item, int16_t code, void *value);
HBW_EXPORT int16_t SetAttr3D(Graph *g, SelectItem *item, int16_t code, void *value);
HBW_EXPORT int16_t Function2D(intptr_t host, Graph *g, SelectItem *item, int16_t code, intptr_t argument);
HBW_EXPORT int16_t FunctionPie(intptr_t host, Graph *g, SelectItem *item, int16_t code, intptr_t argument);
HBW_EXPORT int16_t SetBounds2D(Graph *g, int16_t code, const void *value);
/* The two-dimensional chart handler; codes it does not know yet answer 0 (not mine). */
HBW_EXPORT int16_t GetBarAttr(Graph *g, int16_t series, int16_t group, int16_t object, int16_t code, void *value);
HBW_EXPORT int16_t SetBarAttr(Graph *g, int16_t series, int16_t group, int16_t object, int16_t code, void *value);
/* 1 when the series has a record in the Graph's per-series tables (its series-dependent looks), else 0. */
HBW_EXPORT int16_t IsVarArrayLookupLegal(Graph *g, int16_t series);

#ifdef __cplusplus
}
#endif

#endif
