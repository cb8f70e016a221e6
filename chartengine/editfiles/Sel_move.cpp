// The layout commands on a selection list: moving one item, aligning edges and centres, joining
// items edge to edge, same size, size to picture, centring on the page and undoing the last move;
// every move records the screen areas to repaint in the Graph's update list. Also the undo status
// word a host keeps in the Graph.
#include "select_private.h"

#include "chartengine/hbwraster.h"
#include "chartengine/hbwsfx.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kFar = 32767;  // a shift that no legal rectangle survives

int32_t span(int32_t a, int32_t b) { return std::abs(int16_t(b - a)); }
int32_t half16(int32_t a, int32_t b) { return int16_t((a + b) / 2); }

Rect shifted(Rect r, int64_t dx, int64_t dy) {
    return {hbw::addSat(r.left, dx), hbw::addSat(r.top, dy), hbw::addSat(r.right, dx), hbw::addSat(r.bottom, dy)};
}

// The rectangle the edge alignments read: an annotation's position attribute, else the bounds.
Rect edgeRect(Graph *g, SelectItem *it) {
    Rect r = it->bounds;
    if (it->kind == 1) hbw::anodeItemRect(g, it, r);
    return r;
}

Rect moveRect(SelectItem *it) {
    Rect r;
    SetBoundsFromSelItem(it, &r);
    return r;
}

// Puts an extent of the given length on one axis around a centre, keeping the direction the
// two coordinates had.
void placeSpan(int32_t &lo, int32_t &hi, int32_t centre, int32_t length) {
    if (lo < hi) {
        lo = centre - length / 2;
        hi = lo + length;
    } else {
        hi = centre - length / 2;
        lo = hi + length;
    }
}

// The area one side of a move leaves to repaint: the rectangle with its line width and three
// pixels around it and, for objects drawn with effects, the reach of their layer offsets.
void recordArea(DrawEnvironment *e, Graph *g, SelectItem *it, Rect r, bool wholePage, bool effects) {
    if (wholePage) {
        r = {-hbw::kVirtMax, hbw::kVirtMax, hbw::kVirtMax, -hbw::kVirtMax};
    } else {
        EncompassLineThickness(it, &r);
        if (hbw::live(e)) {
            vdRect(e, &r);
            xInsetRect(&r, -3, -3);
            dvRect(e, &r);
        }
    }
    int32_t box[4] = {r.left, r.top, r.right, r.bottom};
    if (effects && !wholePage) SFX_PadRect(box, &it->ref);
    Update_AddRect2List(g, it->object, it->series, it->group, box);
}

Rect limited(DrawEnvironment *e, Rect r) {
    if (hbw::live(e)) vCheckRect(e, &r);
    auto lim = [](int32_t &v) { v = std::clamp(v, -hbw::kVirtMax, hbw::kVirtMax); };
    lim(r.left), lim(r.top), lim(r.right), lim(r.bottom);
    return r;
}

// Runs a command: `target` gives an item's new rectangle (false: the item is not moved). An
// item whose target leaves the legal range stays where it is and the answer becomes 10.
template <class Target> int16_t apply(DrawEnvironment *e, Graph *g, SelList *l, bool skipFirst, Target target) {
    if (!hbw::live(g) || !l) return HBW_NOOBJECT;
    int16_t st = 0;
    for (SelectItem *it = l->first; it; it = it->next) {
        if (skipFirst && it == l->first) continue;
        Rect r;
        if (!target(it, r)) continue;
        if (!hbw::inLegalRange(r)) {
            st = HBW_BADARG;
            continue;
        }
        MoveSelectedItem(e, g, it, &r);
    }
    return st;
}

// The closer of two candidate shifts: the first is taken when below `limit` in size, the second
// replaces it only when strictly closer. kFar when neither was taken.
int64_t closer(int64_t a, int64_t b, bool *taken = nullptr) {
    bool have = std::llabs(a) < kFar;
    int64_t best = have ? a : kFar;
    if (std::llabs(b) < (have ? std::llabs(best) : int64_t(kFar))) best = b, have = true;
    if (taken) *taken = have;
    return best;
}

int16_t alignEdge(DrawEnvironment *e, Graph *g, SelList *l, int16_t firstOnly, bool vertical, bool high) {
    if (!hbw::live(g) || !l) return HBW_NOOBJECT;
    if (!l->first) return 0;
    auto edge = [&](const Rect &r) -> int32_t {
        if (vertical) return high ? std::max(r.top, r.bottom) : std::min(r.top, r.bottom);
        return high ? r.right : r.left;
    };
    int32_t ref = edge(edgeRect(g, l->first));
    if (!firstOnly)
        for (SelectItem *it = l->first->next; it; it = it->next)
            ref = high ? std::max(ref, edge(edgeRect(g, it))) : std::min(ref, edge(edgeRect(g, it)));
    return apply(e, g, l, false, [&](SelectItem *it, Rect &r) {
        int64_t d = int64_t(ref) - edge(edgeRect(g, it));
        r = vertical ? shifted(moveRect(it), 0, d) : shifted(moveRect(it), d, 0);
        return true;
    });
}

// Joins every later item against the nearer side of the first, on one axis; with `copyAcross`
// it also takes the first item's extent on the other axis. An item with no side near enough is
// sent out of range, so it stays where it is.
int16_t joinBeside(DrawEnvironment *e, Graph *g, SelList *l, bool vertical, bool copyAcross) {
    if (!l || !l->first) return hbw::live(g) && l ? 0 : HBW_NOOBJECT;
    Rect R = moveRect(l->first);
    return apply(e, g, l, true, [&](SelectItem *it, Rect &r) {
        r = moveRect(it);
        bool taken;
        int64_t d = vertical ? closer(int64_t(R.top) - r.bottom, int64_t(R.bottom) - r.top, &taken)
                             : closer(int64_t(R.left) - r.right, int64_t(R.right) - r.left, &taken);
        if (!taken) {
            r = shifted(r, kFar, kFar);
            return true;
        }
        r = vertical ? shifted(r, 0, d) : shifted(r, d, 0);
        if (copyAcross && vertical) r.left = R.left, r.right = R.right;
        if (copyAcross && !vertical) r.top = R.top, r.bottom = R.bottom;
        return true;
    });
}

}  // namespace

extern "C" {

void SetBoundsFromSelItem(SelectItem *item, Rect *out) {
    if (!item || !out) return;
    *out = hbw::isLineAnodeItem(item) ? Rect{item->x1, item->y1, item->x2, item->y2} : item->bounds;
}

int16_t EncompassLineThickness(SelectItem *item, Rect *r) {
    DetNode *n = item && r ? LockDetNodeRef(&item->ref) : nullptr;
    if (!n) return 0;
    LineInst *line = nullptr;
    GetDetNodeLooks(n, nullptr, &line, nullptr);
    if (line && line->width > 0) {
        int32_t w = line->width;
        r->left = hbw::addSat(r->left, -w);
        r->right = hbw::addSat(r->right, w);
        // y grows upwards: the higher edge goes up, the lower down.
        if (r->top >= r->bottom) r->top = hbw::addSat(r->top, w), r->bottom = hbw::addSat(r->bottom, -w);
        else r->top = hbw::addSat(r->top, -w), r->bottom = hbw::addSat(r->bottom, w);
    }
    return 1;
}

void ScaleRect(const Rect *from, const Rect *to, Rect *r) {
    if (!from || !to || !r) return;
    // The annotations' resize rule: each corner keeps its place relative to the rectangle.
    MapAnodePoint(from, to, &r->left, &r->top);
    MapAnodePoint(from, to, &r->right, &r->bottom);
}

void MoveSelectedItem(DrawEnvironment *e, Graph *g, SelectItem *item, const Rect *r) {
    if (!hbw::live(g) || !item || !r) return;
    switch (item->kind) {
    case 2: {
        if (!item->geode) return;
        int32_t box[4];
        GetRectGeodeInfo(item->geode, box);
        Rect old = {box[0], box[1], box[2], box[3]};
        item->prevBounds = old;
        recordArea(e, g, item, old, false, true);
        Rect nr = limited(e, *r);
        int32_t nb[4] = {nr.left, nr.top, nr.right, nr.bottom};
        SetRectGeodeInfo(item->geode, nb);
        item->bounds = nr;
        recordArea(e, g, item, nr, item->object == 2, true);
        break;
    }
    case 3: {
        item->prevBounds = item->bounds;
        recordArea(e, g, item, item->bounds, false, false);
        recordArea(e, g, item, *r, false, false);
        for (SelectItem *m = item->members ? item->members->first : nullptr; m; m = m->next) {
            Rect mr;
            SetBoundsFromSelItem(m, &mr);
            ScaleRect(&item->bounds, r, &mr);
            MoveSelectedItem(e, g, m, &mr);
        }
        break;
    }
    case 1: {
        // Annotations move through their position attribute; the item keeps where it was, so that
        // an undo can put it back.
        Rect old;
        SetBoundsFromSelItem(item, &old);
        Rect oldBounds = item->bounds;
        if (!hbw::moveAnodeItem(g, item, *r)) return;
        item->prevBounds = old;
        recordArea(e, g, item, oldBounds, false, true);
        recordArea(e, g, item, item->bounds, false, true);
        break;
    }
    default: break;
    }
}

int16_t AlignSelList_Top(DrawEnvironment *e, Graph *g, SelList *l, int16_t firstOnly) {
    return alignEdge(e, g, l, firstOnly, true, true);
}
int16_t AlignSelList_Bottom(DrawEnvironment *e, Graph *g, SelList *l, int16_t firstOnly) {
    return alignEdge(e, g, l, firstOnly, true, false);
}
int16_t AlignSelList_Left(DrawEnvironment *e, Graph *g, SelList *l, int16_t firstOnly) {
    return alignEdge(e, g, l, firstOnly, false, false);
}
int16_t AlignSelList_Right(DrawEnvironment *e, Graph *g, SelList *l, int16_t firstOnly) {
    return alignEdge(e, g, l, firstOnly, false, true);
}

int16_t AlignSelList_Center(DrawEnvironment *e, Graph *g, SelList *l, int16_t horizontal, int16_t vertical) {
    if (!l || !l->first) return hbw::live(g) && l ? 0 : HBW_NOOBJECT;
    const Rect &f = l->first->bounds;
    int32_t cx = half16(f.left, f.right), cy = half16(f.top, f.bottom);
    return apply(e, g, l, true, [&](SelectItem *it, Rect &r) {
        r = moveRect(it);
        if (horizontal) placeSpan(r.left, r.right, cx, span(r.left, r.right));
        if (vertical) placeSpan(r.bottom, r.top, cy, span(r.bottom, r.top));
        return true;
    });
}

int16_t MakeSameSize(DrawEnvironment *e, Graph *g, SelList *l, int16_t width, int16_t height) {
    if (!l || !l->first) return hbw::live(g) && l ? 0 : HBW_NOOBJECT;
    Rect f = moveRect(l->first);
    int32_t W = span(f.left, f.right), H = span(f.bottom, f.top);
    return apply(e, g, l, true, [&](SelectItem *it, Rect &r) {
        r = moveRect(it);
        if (width) placeSpan(r.left, r.right, half16(r.left, r.right), W);
        if (height) placeSpan(r.bottom, r.top, half16(r.bottom, r.top), H);
        return true;
    });
}

int16_t CenterOnPage(DrawEnvironment *e, Graph *g, SelList *l, int16_t horizontal, int16_t vertical) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    Rect page;
    DEGetVirtRect(e, &page);
    int32_t cx = half16(page.left, page.right), cy = half16(page.top, page.bottom);
    return apply(e, g, l, false, [&](SelectItem *it, Rect &r) {
        r = moveRect(it);
        if (horizontal) placeSpan(r.left, r.right, cx, span(r.left, r.right));
        if (vertical) placeSpan(r.bottom, r.top, cy, span(r.bottom, r.top));
        return true;
    });
}

int16_t JoinToFirst(DrawEnvironment *e, Graph *g, SelList *l) {
    if (!l || !l->first) return hbw::live(g) && l ? 0 : HBW_NOOBJECT;
    Rect R = moveRect(l->first);
    return apply(e, g, l, true, [&](SelectItem *it, Rect &r) {
        r = moveRect(it);
        const int64_t cand[4] = {int64_t(R.top) - r.bottom, int64_t(R.bottom) - r.top, int64_t(R.left) - r.right,
                                 int64_t(R.right) - r.left};
        int best = -1;
        for (int i = 0; i < 4; ++i) {
            if (best < 0 ? std::llabs(cand[i]) < kFar : std::llabs(cand[i]) < std::llabs(cand[best])) best = i;
        }
        if (best < 0) {
            r = shifted(r, kFar, kFar);
        } else if (best < 2) {
            r = shifted(r, 0, cand[best]);
            r.left = R.left, r.right = R.right;
        } else {
            r = shifted(r, cand[best], 0);
            r.top = R.top, r.bottom = R.bottom;
        }
        return true;
    });
}

int16_t JoinHoriz(DrawEnvironment *e, Graph *g, SelList *l, int16_t copyHeight) {
    return joinBeside(e, g, l, false, copyHeight != 0);
}

// Vertically joined items always take the reference's left and right.
int16_t JoinVert(DrawEnvironment *e, Graph *g, SelList *l, int16_t) { return joinBeside(e, g, l, true, true); }

int16_t AlignInsideEdges(DrawEnvironment *e, Graph *g, SelList *l, int16_t horizontal, int16_t vertical) {
    if (!l || !l->first) return hbw::live(g) && l ? 0 : HBW_NOOBJECT;
    Rect R = moveRect(l->first);
    return apply(e, g, l, true, [&](SelectItem *it, Rect &r) {
        r = moveRect(it);
        int64_t dx = horizontal ? closer(int64_t(R.left) - r.right, int64_t(R.right) - r.left) : 0;
        int64_t dy = vertical ? closer(int64_t(R.top) - r.bottom, int64_t(R.bottom) - r.top) : 0;
        r = shifted(r, dx, dy);
        return true;
    });
}

int16_t SizeToPicture(DrawEnvironment *e, Graph *g, SelList *l) {
    if (!hbw::live(g) || !l || !hbw::live(e)) return HBW_NOOBJECT;
    int16_t st = 0;
    for (SelectItem *it = l->first; it; it = it->next) {
        // The picture of the item's fill, in device pixels, becomes its size around its centre.
        Rect pict;
        if (int16_t q = GetDetNodePictBounds(&pict, &it->ref)) return q;
        int32_t w = std::abs(dvScaleWidth(e, int16_t(pict.right - pict.left)));
        int32_t h = std::abs(dvScaleHeight(e, int16_t(pict.bottom - pict.top)));
        Rect r = moveRect(it);
        int32_t cx = half16(r.left, r.right), cy = half16(r.top, r.bottom);
        r.left = cx - w / 2, r.right = r.left + w;
        r.bottom = cy - h / 2, r.top = r.bottom + h;
        if (!hbw::inLegalRange(r)) {
            st = HBW_BADARG;
            continue;
        }
        MoveSelectedItem(e, g, it, &r);
    }
    return st;
}

int16_t UndoSelListMove(DrawEnvironment *e, Graph *g, SelList *l) {
    return apply(e, g, l, false, [&](SelectItem *it, Rect &r) {
        if (it->kind == 0) return false;
        r = it->prevBounds;
        return true;
    });
}

UpdateItem *Update_GetFirstItem(Graph *g) {
    return hbw::live(g) ? reinterpret_cast<UpdateItem *>(g->updateList) : nullptr;
}

UpdateItem *Update_GetNextItem(UpdateItem *item) {
    return item ? reinterpret_cast<UpdateItem *>(reinterpret_cast<hbw::UpdateItem *>(item)->next) : nullptr;
}

int16_t Update_GetInvalRect(UpdateItem *item, Rect *out) {
    if (!item || !out) return HBW_NOOBJECT;
    const int32_t *b = reinterpret_cast<hbw::UpdateItem *>(item)->box;
    *out = {b[0], b[1], b[2], b[3]};
    return 0;
}

int16_t GetUndoStatus(Graph *g) { return hbw::live(g) ? g->undoStatus : 0; }

int16_t SetUndoStatus(Graph *g, int16_t status) {
    if (hbw::live(g)) g->undoStatus = status;
    return status;
}

int16_t SetUndoMode(int16_t mode) { return mode; }

int16_t IsUndoListEmpty(Graph *g) { return !hbw::live(g) || g->undoList == nullptr ? 1 : 0; }

int16_t PerformUndo(void) { return 1; }
int16_t ParseLoadPicture(void) { return PerformUndo(); }
int16_t ParseSavePicture(void) { return PerformUndo(); }

void PrependToLL(void *element, void **head) {
    if (!element || !head) return;
    if (*head) std::memcpy(element, head, sizeof(void *));
    *head = element;
}

}  // extern "C"
