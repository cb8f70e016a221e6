/* Annotation tools a host calls around the annotation list: creating, drawing, removing and
 * duplicating annotations, the maps between numbers, z-layers and hit-test nodes, annotation items
 * of selection lists, and the clipboard pack that carries selected annotations between Graphs.
 *
 * The clipboard pack is one little-endian memory block: a 16-bit record count, that many records of
 * 234 bytes (the node, its area, line and font instances, the data kind and length), then each
 * record's data block (a point list or a NUL-terminated text) in record order. */
#ifndef CHARTENGINE_HBWANTOOLS_H
#define CHARTENGINE_HBWANTOOLS_H

#include "chartengine/hbwanno.h"
#include "chartengine/hbwselect.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { ANPACK_HEAD = 2, ANPACK_RECORD = 234, ANPACK_NODE = 112 };

HBW_EXPORT int16_t CreateAnode(Graph *g, int16_t object, const Rect *r, MEMHDL text, PolyHandle points,
                               const AnodeShape *shape, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
/* A rectangle annotation filled with a picture (its area effect gets one picture layer: the file, the
 * host's picture handle and the stored size), centred on (x, y) at the picture's size in device pixels,
 * fitted inside the destination less 50 pixels (the fitted flag then says so); its outline is hidden.
 * The new number, or 0. */
HBW_EXPORT int16_t CreatePictureAnode(Graph *g, DrawEnvironment *e, int32_t x, int32_t y, const char *fileName,
                                      uint32_t picture, int16_t width, int16_t height, Rect *out, int16_t *fitted);
HBW_EXPORT int16_t DrawAnAnode(DrawEnvironment *e, Graph *g, int16_t number);
HBW_EXPORT int16_t DrawAllAnodes(DrawEnvironment *e, Graph *g);
HBW_EXPORT int16_t Remove(Graph *g, SelList *l, int16_t all);
HBW_EXPORT int16_t RemoveItem(Graph *g, SelectItem *item);
HBW_EXPORT int16_t Duplicate(DrawEnvironment *e, Graph *g, SelList *l);
HBW_EXPORT int16_t GetRectAnodeInfo(Graph *g, int16_t number, Rect *out);
HBW_EXPORT int16_t SetRectAnodeInfo(Graph *g, SelectItem *item, const Rect *r);
HBW_EXPORT int16_t AnodeID2ZLayer(Graph *g, int16_t number);
HBW_EXPORT int16_t ZLayer2AnodeID(Graph *g, int16_t position);
HBW_EXPORT int16_t DetRef2AnodeID(const DetNodeRef *ref);
HBW_EXPORT int16_t AnodeID2DetRef(Graph *g, int16_t number, DetNodeRef *ref);
HBW_EXPORT int16_t AnodeHdl2ID(Anode *n);
HBW_EXPORT Anode *ID2AnodeHdl(Graph *g, int16_t number);
HBW_EXPORT SelectItem *SelectAnode_AddItem(Graph *g, SelList *l, int16_t number);
HBW_EXPORT int16_t SelectAnode_All(Graph *g, SelList *l);
HBW_EXPORT int16_t SetLineItemPoints(SelectItem *item, int32_t a, int32_t b, int32_t c, int32_t d, Rect *out);
HBW_EXPORT int16_t ChangeXanTextboxID(Graph *g, int16_t oldId, int16_t newId);
HBW_EXPORT int16_t NodeType2Union(int16_t kind);

/* A new pack (freed with _FreePtr) of the annotations of a list, or null when an item is neither an
 * annotation nor a text-chart box linked to one, or memory runs out. */
HBW_EXPORT void *PackSelectedAnodes(Graph *g, SelList *l, int16_t ignored);
/* Recreates a pack made by the engine (a block of _AllocPtr) in a Graph, in front of its annotations;
 * with a list, the new annotations become its items, moved by the placement (0 none, 1 twenty pixels
 * right and down, 2 centred in the destination rectangle). 1 done, 0 for a null, empty or damaged
 * pack (a damaged one is reported in the Graph's error information and adds nothing) and for memory
 * that is not a block of the engine's (use UnpackAnodesFromBytes for bytes of the host's own). */
HBW_EXPORT int16_t UnpackAndSelectAnodes(DrawEnvironment *e, Graph *g, SelList *l, void *pack, int16_t placement);
/* The same for a pack of the given size handed over as bytes (from a host's clipboard): 0 done,
 * 7 no Graph, 8 out of memory, 10 a damaged pack; nothing is added unless every record is sound. */
HBW_EXPORT int16_t UnpackAnodesFromBytes(DrawEnvironment *e, Graph *g, SelList *l, const void *bytes, uint32_t size,
                                         int16_t placement);

#ifdef __cplusplus
}
#endif

#endif
