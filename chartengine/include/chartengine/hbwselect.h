/* Editing a drawn chart: selection lists (picking by point or rectangle, handles, hit tests and the
 * XOR feedback a host draws while the user edits), and the layout commands on a selection (move,
 * align, join, same size, size to picture, centre on the page, undo of the last move) with the
 * Graph's list of rectangles to repaint and its undo status word.
 *
 * Rectangles are left, top, right, bottom. Virtual rectangles (the Graph's page space,
 * -16383 .. 16383, y up) have top >= bottom; handle squares and hit-test points are device pixels. */
#ifndef CHARTENGINE_HBWSELECT_H
#define CHARTENGINE_HBWSELECT_H

#include "chartengine/hbwgraph.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- selection lists ---- */
HBW_EXPORT int16_t Select_ClearList(SelList *l);
HBW_EXPORT SelList *Select_DuplicateList(SelList *l);
HBW_EXPORT int16_t Select_RemoveItem(SelList *l, SelectItem *item);
HBW_EXPORT int16_t Select_IsEqual(const SelectItem *a, const SelectItem *b);
HBW_EXPORT SelectItem *Select_SearchList(SelList *l, const DetNodeRef *ref);
HBW_EXPORT int16_t Select_SearchGroupList(SelList *l, const DetNodeRef *ref);
HBW_EXPORT SelGroup *CheckGroupsForMatch(SelList *l, const DetNodeRef *ref);
HBW_EXPORT int16_t Select_RebuildItem(Graph *g, SelectItem *item);
HBW_EXPORT int16_t Select_RebuildList(Graph *g, SelList *l);
HBW_EXPORT int16_t Select_CalcHandlesItem(DrawEnvironment *e, SelectItem *item);
HBW_EXPORT int16_t Select_CalcHandlesList(DrawEnvironment *e, SelList *l);
HBW_EXPORT int16_t Select_DrawXorItem(DrawEnvironment *e, SelectItem *item);
HBW_EXPORT int16_t Select_DrawXorList(DrawEnvironment *e, SelList *l);
/* An empty list answers 7 and leaves the rectangle as it was. */
HBW_EXPORT int16_t Select_GetListBounds(SelList *l, Rect *out);
HBW_EXPORT SelectItem *Select_HandleHitTest(SelList *l, int32_t x, int32_t y, int16_t *handle, Rect *bounds);
HBW_EXPORT void GetFirstDetNodeRef(SelList *l, DetNodeRef *ref);
HBW_EXPORT SelectItem *SelectDetNode(Graph *g, DrawEnvironment *e, SelList *l, const DetNodeRef *ref,
                                     int16_t extend);
HBW_EXPORT int16_t SelectDetNodesInRect(Graph *g, int16_t layer, SelList *l, const Rect *r, DrawEnvironment *e,
                                        int16_t extend);
/* Queries: 0 items, 1 annotation items (and text-chart boxes, 779), 2 geode items, 3 and 7 plain
 * items, 4 group items, 5 items that are not plain, 6 geode items of text boxes, 8 group records,
 * 9/10/11 items whose node records a line / area / font instance; -1 for any other query. */
HBW_EXPORT int16_t Select_GetListInfo(SelList *l, int16_t query);
HBW_EXPORT int16_t Select_IsObjectSelected(SelList *l, int16_t object);
HBW_EXPORT int16_t Select_GetSelectedSeriesID(SelList *l);
HBW_EXPORT int16_t IsMarkerSelected(SelList *l);
HBW_EXPORT Point *CreateSelItemOutline(DrawEnvironment *e, SelectItem *item, int32_t *count);
HBW_EXPORT void DestroySelItemOutline(Point *outline);

/* ---- layout commands: 0, or 10 when an item was left in place because its target left the
 * legal range (the others still move) ---- */
HBW_EXPORT void MoveSelectedItem(DrawEnvironment *e, Graph *g, SelectItem *item, const Rect *r);
HBW_EXPORT int16_t AlignSelList_Top(DrawEnvironment *e, Graph *g, SelList *l, int16_t firstOnly);
HBW_EXPORT int16_t AlignSelList_Bottom(DrawEnvironment *e, Graph *g, SelList *l, int16_t firstOnly);
HBW_EXPORT int16_t AlignSelList_Left(DrawEnvironment *e, Graph *g, SelList *l, int16_t firstOnly);
HBW_EXPORT int16_t AlignSelList_Right(DrawEnvironment *e, Graph *g, SelList *l, int16_t firstOnly);
HBW_EXPORT int16_t AlignSelList_Center(DrawEnvironment *e, Graph *g, SelList *l, int16_t horizontal,
                                       int16_t vertical);
HBW_EXPORT int16_t JoinToFirst(DrawEnvironment *e, Graph *g, SelList *l);
HBW_EXPORT int16_t JoinHoriz(DrawEnvironment *e, Graph *g, SelList *l, int16_t copyHeight);
HBW_EXPORT int16_t JoinVert(DrawEnvironment *e, Graph *g, SelList *l, int16_t flag);
HBW_EXPORT int16_t MakeSameSize(DrawEnvironment *e, Graph *g, SelList *l, int16_t width, int16_t height);
/* Each item takes the size of the picture its fill shows; a status of the picture query (7, 2059, 2050)
 * ends the command. */
HBW_EXPORT int16_t SizeToPicture(DrawEnvironment *e, Graph *g, SelList *l);
HBW_EXPORT int16_t SizeToPicture(DrawEnvironment *e, Graph *g, SelList *l);
HBW_EXPORT int16_t CenterOnPage(DrawEnvironment *e, Graph *g, SelList *l, int16_t horizontal, int16_t vertical);
HBW_EXPORT int16_t AlignInsideEdges(DrawEnvironment *e, Graph *g, SelList *l, int16_t horizontal,
                                    int16_t vertical);
HBW_EXPORT int16_t UndoSelListMove(DrawEnvironment *e, Graph *g, SelList *l);
HBW_EXPORT void ScaleRect(const Rect *from, const Rect *to, Rect *r);
HBW_EXPORT int16_t EncompassLineThickness(SelectItem *item, Rect *r);
HBW_EXPORT void SetBoundsFromSelItem(SelectItem *item, Rect *out);

/* ---- the update list and the undo status ---- */
typedef struct UpdateItem UpdateItem;
HBW_EXPORT UpdateItem *Update_GetFirstItem(Graph *g);
HBW_EXPORT UpdateItem *Update_GetNextItem(UpdateItem *item);
HBW_EXPORT int16_t Update_GetInvalRect(UpdateItem *item, Rect *out);
HBW_EXPORT int16_t GetUndoStatus(Graph *g);
HBW_EXPORT int16_t SetUndoStatus(Graph *g, int16_t status);
HBW_EXPORT int16_t SetUndoMode(int16_t mode);
HBW_EXPORT int16_t IsUndoListEmpty(Graph *g);
HBW_EXPORT int16_t PerformUndo(void);
/* The picture parse steps of a layout: nothing to parse here; they answer 1 as PerformUndo does. */
HBW_EXPORT int16_t ParseLoadPicture(void);
HBW_EXPORT int16_t ParseSavePicture(void);
HBW_EXPORT void PrependToLL(void *element, void **head);

#ifdef __cplusplus
}
#endif

#endif
