// What the selection, layout and annotation-tool files share inside the library.
#pragma once

#include "engine_private.h"
#include "chartengine/hbwanno.h"
#include "chartengine/hbwselect.h"

namespace hbw {

constexpr int32_t kVirtMax = 16383;   // legal virtual coordinates: -16383 .. 16383

inline bool inLegalRange(const Rect &r) {
    auto ok = [](int32_t v) { return v >= -kVirtMax && v <= kVirtMax; };
    return ok(r.left) && ok(r.top) && ok(r.right) && ok(r.bottom);
}

// Appends an item at the end of a list and counts it.
void appendSelItem(SelList *l, SelectItem *item);
// Frees one item and what it owns (its geometry record).
void freeSelItem(SelectItem *item);

// ---- the annotation side (Anode_tools) ----
// Whether an item is an annotation item of a line kind (its rectangle is its two end points).
bool isLineAnodeItem(const SelectItem *item);
// Shifts every point of a node.
void translateAnode(Anode *n, int32_t dx, int32_t dy);
// Fills an annotation item from its node: bounds, line points and handle count (2 for the line
// kinds, 8 for the others). False when the item has no node.
bool fillAnodeItem(SelectItem *item);
// Moves or resizes the annotation of an item to a rectangle (line points for the line kinds, as
// SetBoundsFromSelItem gives them) and refreshes the item. False when the item has none.
bool moveAnodeItem(Graph *g, SelectItem *item, const Rect &r);
// The rectangle the edge alignments read: the annotation's position attribute.
bool anodeItemRect(Graph *g, SelectItem *item, Rect &r);

}  // namespace hbw
