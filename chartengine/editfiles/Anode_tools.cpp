// Annotation tools: annotation items of selection lists and how the layout commands move them,
// the maps between annotation numbers, z-layers and hit-test nodes, drawing one or all
// annotations, and the text-box links of annotations.
#include "select_private.h"
#include "../annotations/anno_private.h"

#include "chartengine/hbwantools.h"
#include "chartengine/hbwraster.h"
#include "chartengine/hbwsfx.h"

#include <cstdlib>

#include <cstring>

namespace {

// The item's node, or null for an item of another kind or a node that is not known. The functions
// below go through this test before they read the node.
Anode *itemNode(const SelectItem *it) {
    auto *n = it && it->kind == 1 ? static_cast<Anode *>(it->geode) : nullptr;
    return hbw::anno::known(n) ? n : nullptr;
}

}  // namespace

bool hbw::isLineAnodeItem(const SelectItem *item) {
    Anode *n = itemNode(item);
    return n && anno::hasLinePoints(n->type);
}

// Refreshes the item's copy of the node's geometry, and must run again whenever the node changes.
// Line kinds get two handles and their end points, all others eight handles around the bounds. An
// item that is no annotation is left untouched.
bool hbw::fillAnodeItem(SelectItem *item) {
    Anode *n = itemNode(item);
    if (!n) return false;
    item->bounds = n->bounds;
    if (anno::hasLinePoints(n->type)) {
        item->handleCount = 2;
        item->x1 = n->info.line.x1, item->y1 = n->info.line.y1;
        item->x2 = n->info.line.x2, item->y2 = n->info.line.y2;
    } else {
        item->handleCount = 8;
    }
    return true;
}

bool hbw::anodeItemRect(Graph *, SelectItem *item, Rect &r) {
    Anode *n = itemNode(item);
    if (!n) return false;
    // For line kinds the rectangle carries the two end points in their order, so left may exceed
    // right. Sorting it would lose the line's direction.
    r = anno::hasLinePoints(n->type) ? Rect{n->info.line.x1, n->info.line.y1, n->info.line.x2, n->info.line.y2}
                                     : n->bounds;
    return true;
}

// Shifts the bounds and then whatever other coordinates the kind keeps. Kinds with no branch below
// have only their bounds moved.
void hbw::translateAnode(Anode *n, int32_t dx, int32_t dy) {
    auto move = [&](int32_t &x, int32_t &y) { x = addSat(x, dx), y = addSat(y, dy); };
    auto moveRect = [&](Rect &r) { move(r.left, r.top), move(r.right, r.bottom); };
    moveRect(n->bounds);
    if (anno::hasLinePoints(n->type)) {
        move(n->info.line.x1, n->info.line.y1);
        move(n->info.line.x2, n->info.line.y2);
    } else if (anno::isPointKind(n->type) && n->info.points.poly) {
        PolyRecord *p = n->info.points.poly;
        int32_t count = GetPolyPtrPointCount(p);
        for (int32_t i = 0; i < count; ++i) move(p->pts[i].x, p->pts[i].y);
        // The point list keeps bounds of its own, which must move with the points and the node's
        // bounds.
        move(p->left, p->top), move(p->right, p->bottom);
    } else if (n->type == ANODE_WEDGE || n->type == ANODE_ARC) {
        // Wedges and arcs are defined by the full shape's bounds and a start and end point, which
        // have to shift together to keep the angle.
        moveRect(n->info.shape.bounds);
        move(n->info.shape.start.x, n->info.shape.start.y);
        move(n->info.shape.end.x, n->info.shape.end.y);
    }
}

// Fits the annotation to r, either as a pure shift or as a resize, and then brings the item up to
// date. Returns false if the node is not of this Graph or the new rectangle is not accepted.
bool hbw::moveAnodeItem(Graph *g, SelectItem *item, const Rect &r) {
    Anode *n = itemNode(item);
    if (!n || !IsAnodeOfGraph(g, n)) return false;
    Rect now;
    SetBoundsFromSelItem(item, &now);
    // The differences are taken in 64 bits, since two 32-bit coordinates can lie further apart
    // than 32 bits hold.
    int64_t dx = int64_t(r.left) - now.left, dy = int64_t(r.top) - now.top;
    // If left and right both move by 20 and top and bottom both by -20, this is a move. If left
    // moves by 20 and right by 40, the size changes and the other branch runs.
    if (int64_t(r.right) - now.right == dx && int64_t(r.bottom) - now.bottom == dy) {
        // A move keeps the shape exactly: every point shifts by the same amount.
        translateAnode(n, int32_t(dx), int32_t(dy));
    } else {
        // The attribute call takes a writable pointer, so it is given a copy of the const
        // rectangle.
        Rect target = r;
        if (!SetAnodeAttr(g, n, 385, &target)) return false;
        AnodeRecalcBounds(n);
    }
    fillAnodeItem(item);
    return true;
}

extern "C" {

// Tells which member of the node's info a kind uses: 0 the line or arrow, 1 the points, 2 the
// shape, 4 the text. The pack code reads and writes the union by this answer. -1 means no member
// is used, and an unlisted kind counts as 0.
int16_t NodeType2Union(int16_t kind) {
    switch (kind) {
    case 1: case 9: case 10: case 11: case 15: case 16: return 4;
    case 2: case 7: return -1;
    case 3: case 6: case 18: return 1;
    case 4: return 6;
    case 8: return 3;
    case 12: case 17: return 2;
    default: return 0;
    }
}

int16_t AnodeHdl2ID(Anode *n) { return hbw::anno::known(n) ? n->number : 0; }

Anode *ID2AnodeHdl(Graph *g, int16_t number) { return hbw::live(g) ? AnodeOfNumber(g, number) : nullptr; }

int16_t AnodeID2ZLayer(Graph *g, int16_t number) { return AnodeToMessageNum(ID2AnodeHdl(g, number)); }

// Positions count from 1; 0 comes back for a position below that or a Graph that is not live.
int16_t ZLayer2AnodeID(Graph *g, int16_t position) {
    if (!hbw::live(g) || position <= 0) return 0;
    return AnodeHdl2ID(MessageNumToAnode(g, position));
}

// Failure is -1 here, while AnodeHdl2ID answers 0.
int16_t DetRef2AnodeID(const DetNodeRef *ref) {
    Anode *n = DetNode2Anode(LockDetNodeRef(ref));
    return n ? n->number : -1;
}

// The reference is cleared before the lookup, so a number that names no annotation leaves an empty
// one and not an old one.
int16_t AnodeID2DetRef(Graph *g, int16_t number, DetNodeRef *ref) {
    if (!ref) return 0;
    *ref = {0, nullptr, 0};
    Anode *n = ID2AnodeHdl(g, number);
    return n ? FindAnodeDetRef(g, n, ref) : int16_t(HBW_BADARG);
}

// Makes an item for the numbered annotation and appends it to the list. Returns null, with the
// list unchanged, if the number names nothing, the list is not live or memory runs out.
SelectItem *SelectAnode_AddItem(Graph *g, SelList *l, int16_t number) {
    Anode *n = number == -1 ? nullptr : ID2AnodeHdl(g, number);
    if (!hbw::live(l) || !n) return nullptr;
    auto *item = static_cast<SelectItem *>(_AllocPtrClear(sizeof(SelectItem), __FILE__, __LINE__));
    if (!item) return nullptr;
    item->owner = l;
    item->layer = 0;
    item->object = hbw::anno::objectOfKind(n->type);
    item->series = n->number;
    item->group = -3;
    item->kind = 1;
    item->geode = n;
    // Kind and node must be set before this call, because fillAnodeItem finds the node through
    // them.
    hbw::fillAnodeItem(item);
    hbw::appendSelItem(l, item);
    return item;
}

// Walks the hit-test list from its first annotation entry to its end and returns how many items
// were added, or -1 if there is nothing to walk.
int16_t SelectAnode_All(Graph *g, SelList *l) {
    if (!hbw::live(g) || !hbw::live(l)) return -1;
    DetListHandle list = g->detList[0].handle;
    DetNode *d = list ? MatchDetNode(list, -3, -3, -3, 0) : nullptr;
    if (!d) return -1;
    int16_t added = 0;
    while (d) {
        // Entries are named by list and offset, not by address.
        DetNodeRef ref = {0, list, MakeDetNodeOffset(list, d)};
        if (Select_AddItem(g, l, &ref)) ++added;
        int32_t next = 0;
        // The first four bytes of an entry hold the offset of the next one; 0 ends the walk.
        std::memcpy(&next, d, 4);
        d = next ? MakeDetNodePtr(list, next) : nullptr;
    }
    return added;
}

// The reverse of fillAnodeItem for lines: the item's end points go into the node, and the
// recalculated bounds come back. The four numbers passed in are not used.
int16_t SetLineItemPoints(SelectItem *item, int32_t, int32_t, int32_t, int32_t, Rect *out) {
    Anode *n = itemNode(item);
    if (!n || !hbw::anno::hasLinePoints(n->type)) return 0;
    n->info.line.x1 = item->x1, n->info.line.y1 = item->y1;
    n->info.line.x2 = item->x2, n->info.line.y2 = item->y2;
    AnodeRecalcBounds(n);
    item->bounds = n->bounds;
    if (out) *out = n->bounds;
    return 1;
}

int16_t ChangeXanTextboxID(Graph *g, int16_t oldId, int16_t newId) {
    Anode *n = hbw::live(g) ? GetAnodeFromTextboxID(g, oldId) : nullptr;
    return n && SetAnodeTextboxLink(n, newId) ? 1 : 0;
}

int16_t GetRectAnodeInfo(Graph *g, int16_t number, Rect *out) {
    Anode *n = ID2AnodeHdl(g, number);
    if (!out) return 0;
    // A number that names no annotation leaves the rectangle as it was.
    if (!n) return 0;
    *out = n->bounds;
    // A flat annotation would give an empty rectangle: with top and bottom both at 500, bottom
    // becomes 499.
    if (out->top == out->bottom) out->bottom = out->top - 1;
    if (out->left == out->right) out->right = out->left - 1;
    return 0;
}

// Without a rectangle only the undo status is set; the result is 1 either way.
int16_t SetRectAnodeInfo(Graph *g, SelectItem *item, const Rect *r) {
    if (r) {
        Rect v = *r;
        SetItemAttrAna(g, item, 385, &v);
    }
    SetUndoStatus(g, 1);
    return 1;
}

// Packs the arguments into one request for FunctionAna and returns the new annotation's number, or
// 0. Points are passed on only for polyline, polygon and freehand objects, and text only for the
// two text objects; for others the data stays null.
int16_t CreateAnode(Graph *g, int16_t object, const Rect *r, MEMHDL text, PolyHandle points, const AnodeShape *shape,
                    int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    SetUndoStatus(g, 0);
    AnodeRequest req{};
    req.rect = r;
    req.object = object;
    req.x1 = x1, req.y1 = y1, req.x2 = x2, req.y2 = y2;
    req.shape = shape;
    if (object == OAN_POLYLINE || object == OAN_POLYGON || object == OAN_FREEHAND) req.data = points;
    if (object == OAN_TEXTREQUEST || object == OAN_TEXTBOX) req.data = text;
    if (FunctionAna(g, nullptr, ANA_CREATE, &req) != 0 || !req.result) return 0;
    return req.result->number;
}

int16_t Remove(Graph *g, SelList *l, int16_t all) {
    SetUndoStatus(g, 0);
    // Passed by address as the command's argument: -1 for all annotations, 1 for those in the
    // list.
    int16_t which = all ? -1 : 1;
    return FunctionAna(g, l, ANA_REMOVE, &which);
}

int16_t RemoveItem(Graph *g, SelectItem *item) {
    // The item travels in the list parameter. For ANA_REMOVEONE that pointer is an item and must
    // not be read as a list.
    return FunctionAna(g, reinterpret_cast<SelList *>(item), ANA_REMOVEONE, nullptr);
}

// Makes a rectangle annotation centred on x, y and fills it with a picture effect. The picture is
// shrunk in proportion if it is larger than the destination, and *fitted then becomes 1. Returns
// the number, or 0 with the effect released.
int16_t CreatePictureAnode(Graph *g, DrawEnvironment *e, int32_t x, int32_t y, const char *fileName,
                           uint32_t picture, int16_t width, int16_t height, Rect *out, int16_t *fitted) {
    if (fitted) *fitted = 0;
    if (!hbw::live(g) || !hbw::live(e)) return 0;
    SFXHandle *fx = NewSFXHandle(nullptr);
    if (!fx) return 0;
    SFXPictBytes &pict = fx->layers[0].u.pict;
    fx->layers[0].nLayerKind = SFX_LAYER_PICTFILE;
    // A longer name is cut to fit, and its final NUL rests on the new effect record starting out
    // zeroed.
    if (fileName) std::strncpy(pict.szPictName, fileName, sizeof pict.szPictName - 1);
    pict.hPict = picture;
    pict.nPictWidth = width;
    pict.nPictHeight = height;
    pict.pictScale = 1;  // stretched over the annotation, so that a fitted picture is shown whole
    // A file that is not on the search path still makes the annotation, at the size given.
    Rect pb = {0, 0, width, height};
    GetSFXPictBounds(&pb, fx);
    Rect dest;
    DEGetDestRect(e, &dest);
    int32_t dw = std::abs(dest.right - dest.left), dh = std::abs(dest.bottom - dest.top);
    int32_t pw = std::abs(pb.right - pb.left), ph = std::abs(pb.bottom - pb.top);
    if (pw > dw) {
        if (fitted) *fitted = 1;
        // The height is scaled first, as it needs the old width. A picture of 1200 by 600 on a
        // destination 650 wide becomes 600 by 300, leaving 25 free on each side.
        ph = hbw::anno::nearest(double(ph) * (dw - 50) / pw);
        pw = dw - 50;
    }
    // Tests the height left by the width step. This step can only shrink the width further, so the
    // first fit still holds.
    if (ph > dh) {
        if (fitted) *fitted = 1;
        pw = hbw::anno::nearest(double(pw) * (dh - 50) / ph);
        ph = dh - 50;
    }
    int32_t w = std::abs(dvScaleWidth(e, hbw::anno::clamp16(pw))), h = std::abs(dvScaleHeight(e, hbw::anno::clamp16(ph)));
    Rect r;
    // With x at 1000 and w at 300 the edges are 850 and 1150. Top is bottom plus the height, since
    // y grows upwards.
    r.left = x - w / 2, r.right = r.left + w;
    r.bottom = y - h / 2, r.top = r.bottom + h;
    int16_t number = CreateAnode(g, OAN_RECT, &r, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    Anode *n = ID2AnodeHdl(g, number);
    if (!n || !n->pArea) {
        // The effect has no owner until it is stored in the area's colour, so it must be released
        // here.
        DisposeSFXHandle(fx);
        return 0;
    }
    // The effect the new area came with is freed before its handle is replaced; sfxOwned then
    // hands the new one to the colour.
    FreeColorInstSFX(&n->pArea->color);
    n->pArea->color.sfxOwned = 1;
    n->pArea->color.hSFX = fx;
    // Leaves the picture without an outline.
    if (n->pLine) n->pLine->color.colorIndex = HBW_NOCOLOR;
    if (out) *out = r;
    return number;
}

int16_t DrawAnAnode(DrawEnvironment *e, Graph *g, int16_t number) {
    AnodeDrawRecord rec = {e, ID2AnodeHdl(g, number)};
    // A null node is what DrawAllAnodes passes, so a number that names nothing is refused before
    // the call.
    if (!rec.node) return HBW_BADARG;
    return FunctionAna(g, nullptr, ANA_DRAWONE, &rec);
}

int16_t DrawAllAnodes(DrawEnvironment *e, Graph *g) {
    AnodeDrawRecord rec = {e, nullptr};
    return FunctionAna(g, nullptr, ANA_DRAWALL, &rec);
}

}  // extern "C"
