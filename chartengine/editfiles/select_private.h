// What the selection, layout and annotation-tool files share inside the library.
#pragma once

#include "engine_private.h"
#include "chartengine/hbwselect.h"

namespace hbw {

constexpr int32_t kVirtMax = 16383;   // legal virtual coordinates: -16383 .. 16383

inline bool inLegalRange(const Rect &r) {
    auto ok = [](int32_t v) { return v >= -kVirtMax && v <= kVirtMax; };
    return ok(r.left) && ok(r.top) && ok(r.right) && ok(r.bottom);
}
// Halves go away from zero.
inline int32_t nearest(double v) { return int32_t(v < 0 ? v - 0.5 : v + 0.5); }

// Appends an item at the end of a list and counts it.
void appendSelItem(SelList *l, SelectItem *item);
// Frees one item and what it owns (its geometry record).
void freeSelItem(SelectItem *item);

// ---- the annotation side (Anode_tools) ----
// The annotation recorded with a hit-test node of the annotation layer, or null.
void *anodeOfDetNode(DetNode *n);
// Fills an annotation item from its node: bounds, line points and handle count (2 for the line
// kinds, 8 for the others). False when the item has no node.
bool fillAnodeItem(SelectItem *item);
// Moves or resizes the annotation of an item to a rectangle (line points for the line kinds, as
// SetBoundsFromSelItem gives them) and refreshes the item. False when the item has none.
bool moveAnodeItem(Graph *g, SelectItem *item, const Rect &r);
// The rectangle the edge alignments read: the annotation's position attribute.
bool anodeItemRect(Graph *g, SelectItem *item, Rect &r);

}  // namespace hbw
