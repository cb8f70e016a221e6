// Selection lists while a host edits: picking nodes by point or rectangle, finding and dropping
// items, re-finding them after a redraw, the handle squares with their hit test, the XOR feedback
// and the outline of a picked node.
#include "select_private.h"

#include "gdi/gdi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Compares ids rather than node offsets, so two different nodes with the same layer, object,
// series and group count as one selection.
bool sameIds(const SelectItem *it, int16_t layer, DetNode *n) {
    if (it->layer != layer) return false;
    if (!n) return true;  // a node that cannot be read matches by its layer alone
    int16_t o, s, g;
    GetDetNodeInfo(n, nullptr, &o, &s, &g, nullptr);
    return it->object == o && it->series == s && it->group == g;
}

// Virtual to device pixels of the environment's context (the context's own mapping included).
void toDevice(DrawEnvironment *e, int32_t &x, int32_t &y) {
    Point p = {x, y};
    vdPoint(e, &p);
    // vdPoint yields the context's logical units, which LPtoDP then takes through its mapping mode
    // and origins. Without a context the result of vdPoint stands.
    if (gdi::HDC dc = hbw::outDC(e)) {
        gdi::POINT gp = {p.x, p.y};
        gdi::LPtoDP(dc, &gp, 1);
        p = {gp.x, gp.y};
    }
    x = p.x;
    y = p.y;
}

// The hit test leaves out the right and bottom edges, so the square around (100, 50) answers for x
// 98 to 101 and y 48 to 51.
Rect square(int32_t x, int32_t y) { return {x - 2, y - 2, x + 2, y + 2}; }

// The count of a node's look instances of one kind (queries 9, 10, 11).
bool nodeHasLook(SelectItem *it, int16_t query) {
    DetNode *n = LockDetNodeRef(&it->ref);
    if (!n) return false;
    AreaInst *a;
    LineInst *l;
    FontInst *f;
    GetDetNodeLooks(n, &a, &l, &f);
    return query == 9 ? l != nullptr : query == 10 ? a != nullptr : f != nullptr;
}

// The first item of a list naming the referenced node (by its layer alone when the node cannot be read).
SelectItem *searchList(SelList *l, const DetNodeRef *ref) {
    // There is no liveness test here, because CheckGroupsForMatch passes member lists that belong
    // to the host. Select_SearchList tests its own list before calling.
    if (!l || !ref) return nullptr;
    DetNode *n = LockDetNodeRef(ref);
    for (SelectItem *it = l->first; it; it = it->next)
        if (sameIds(it, ref->listIndex, n)) return it;
    return nullptr;
}

}  // namespace

extern "C" {

// Empties the list but keeps it usable; Select_FreeList is what releases the list itself.
int16_t Select_ClearList(SelList *l) {
    if (!hbw::live(l)) return HBW_NOOBJECT;
    SelectItem *it = l->first;
    while (it) {
        SelectItem *next = it->next;
        // The member list of a group item is not freed with the item; only its first group word is
        // put back from the second.
        if (it->kind == 3 && it->members) it->members->groupWords[0] = it->members->groupWords[1];
        hbw::freeSelItem(it);
        --l->nItemCount;
        it = next;
    }
    l->first = nullptr;
    l->nItemCount = 0;
    return 0;
}

// Copies the items in order but not the group records. It is all or nothing: any failed allocation
// frees the partial copy and returns null.
SelList *Select_DuplicateList(SelList *l) {
    if (!hbw::live(l)) return nullptr;
    SelList *copy = Select_AllocList();
    if (!copy) return nullptr;
    for (SelectItem *it = l->first; it; it = it->next) {
        auto *c = static_cast<SelectItem *>(_AllocPtr(sizeof(SelectItem), __FILE__, __LINE__));
        if (!c) {
            Select_FreeList(copy);
            return nullptr;
        }
        *c = *it;
        // The structure copy brought along the source's link and owner. Appending with the old
        // link would chain the copy into the source's remaining items.
        c->next = nullptr;
        c->owner = copy;
        // The item owns its geometry record, so the copy gets its own; an annotation stays the
        // Graph's node, which both lists name.
        if (c->kind == 2 && c->geode && !CloneHandle(&c->geode)) {
            // This item is not yet in the copy, so Select_FreeList would not reach it and it is
            // freed here on its own. Clearing the pointer first drops the reference to geometry
            // that the source item owns.
            c->geode = nullptr;
            _FreePtr(c, __FILE__, __LINE__);
            Select_FreeList(copy);
            return nullptr;
        }
        hbw::appendSelItem(copy, c);
    }
    return copy;
}

// Two items are equal when their ids agree, whatever their kind, bounds or node offset. A null on
// either side, or on both, gives 0.
int16_t Select_IsEqual(const SelectItem *a, const SelectItem *b) {
    return a && b && a->layer == b->layer && a->object == b->object && a->series == b->series &&
           a->group == b->group;
}

// Removes the first item whose ids equal those of the given one, which need not be the same
// pointer. The given item may itself be the one freed, so a caller must not use it after a return
// of 0. A null argument or no match gives 1794.
int16_t Select_RemoveItem(SelList *l, SelectItem *item) {
    if (hbw::foreignList(l)) return HBW_NOOBJECT;
    if (!l || !item) return 1794;
    for (SelectItem **p = &l->first; *p; p = &(*p)->next) {
        if (!Select_IsEqual(*p, item)) continue;
        SelectItem *gone = *p;
        *p = gone->next;
        --l->nItemCount;
        hbw::freeSelItem(gone);
        return 0;
    }
    return 1794;
}

SelectItem *Select_SearchList(SelList *l, const DetNodeRef *ref) {
    return hbw::live(l) ? searchList(l, ref) : nullptr;
}

int16_t Select_SearchGroupList(SelList *l, const DetNodeRef *ref) { return Select_SearchList(l, ref) ? 1 : 0; }

SelGroup *CheckGroupsForMatch(SelList *l, const DetNodeRef *ref) {
    if (!hbw::live(l) || !ref) return nullptr;
    // The group records and their member lists are the host's own; they are read as they stand.
    for (SelGroup *grp = l->groups; grp; grp = grp->next)
        if (grp->members && searchList(grp->members, ref)) return grp;
    return nullptr;
}

// Finds the node again by object, series and group, since the stored reference may no longer fit.
// A return of 0 leaves the item untouched, and Select_RebuildList takes it as the signal to drop
// the item.
int16_t Select_RebuildItem(Graph *g, SelectItem *item) {
    if (!hbw::live(g) || !item) return 0;
    DetNodeRef ref;
    int16_t found = GetDetNode(g, item->object, item->series, item->group, 0, &ref);
    if (!found) return 0;
    item->ref = ref;
    item->layer = ref.listIndex;
    DetNode *n = LockDetNodeRef(&ref);
    if (item->kind == 1) {
        if (Anode *a = DetNode2Anode(n)) item->geode = a;
        hbw::fillAnodeItem(item);
    } else if (item->kind == 2) {
        // A kind 2 item owns its geometry, so the old record is released before the new one takes
        // its place.
        FreeGeode(item->geode);
        item->geode = GetGeodeHdlFromDetNodeRef(g, &ref);
        // Without geometry the item falls back to kind 0 and no handles, the same state
        // Select_AddItem gives such a node.
        if (!item->geode) item->kind = 0, item->handleCount = 0;
        GetDetNodeInfo(n, nullptr, nullptr, nullptr, nullptr, &item->bounds);
    } else {
        GetDetNodeInfo(n, nullptr, nullptr, nullptr, nullptr, &item->bounds);
    }
    return found;
}

// Returns the number of items dropped. With a Graph that is not live nothing can be found again,
// so every item goes.
int16_t Select_RebuildList(Graph *g, SelList *l) {
    if (!hbw::live(l)) return 0;
    int16_t dropped = 0;
    for (SelectItem **p = &l->first; *p;) {
        if (Select_RebuildItem(g, *p)) {
            p = &(*p)->next;
            continue;
        }
        SelectItem *gone = *p;
        *p = gone->next;
        --l->nItemCount;
        hbw::freeSelItem(gone);
        ++dropped;
    }
    return dropped;
}

// Stores the squares that Select_DrawXorItem and Select_HandleHitTest read later, so it has to run
// again whenever the bounds or the environment's mapping change.
int16_t Select_CalcHandlesItem(DrawEnvironment *e, SelectItem *item) {
    if (!item || !hbw::live(e)) return HBW_NOOBJECT;
    // Cleared squares have no width, so a handle that is not filled in below can never be hit.
    std::memset(item->handles, 0, sizeof item->handles);
    // Two handles mark the end points of a line, which the bounds alone could not give: they do
    // not tell which diagonal the line follows.
    if (item->handleCount == 2) {
        int32_t x1 = item->x1, y1 = item->y1, x2 = item->x2, y2 = item->y2;
        toDevice(e, x1, y1);
        toDevice(e, x2, y2);
        item->handles[0] = square(x1, y1);
        item->handles[1] = square(x2, y2);
        return 0;
    }
    if (item->handleCount <= 3) return 0;
    int32_t l = item->bounds.left, t = item->bounds.top, r = item->bounds.right, b = item->bounds.bottom;
    toDevice(e, l, t);
    toDevice(e, r, b);
    item->handles[0] = square(l, t);
    item->handles[1] = square(r, t);
    item->handles[2] = square(l, b);
    item->handles[3] = square(r, b);
    // The order of the squares is the handle number reported by Select_HandleHitTest: corners 0 to
    // 3, then middle of top, right, left and bottom. With l = 100 and r = 301 the middle is 401 /
    // 2 = 200.
    if (item->handleCount == 8) {
        int32_t mx = int16_t((l + r) / 2), my = int16_t((t + b) / 2);
        item->handles[4] = square(mx, t);
        item->handles[5] = square(r, my);
        item->handles[6] = square(l, my);
        item->handles[7] = square(mx, b);
    }
    return 0;
}

int16_t Select_CalcHandlesList(DrawEnvironment *e, SelList *l) {
    if (!hbw::live(l)) return HBW_NOOBJECT;
    for (SelectItem *it = l->first; it; it = it->next)
        if (int16_t st = Select_CalcHandlesItem(e, it)) return st;
    return 0;
}

// Inverting the same pixels twice restores them, so one call shows the marks and the next removes
// them. That works only while the handles stay unchanged between the two calls.
int16_t Select_DrawXorItem(DrawEnvironment *e, SelectItem *item) {
    if (!item || !hbw::live(e)) return HBW_NOOBJECT;
    if (item->handleCount <= 0) return XorDetNodeRef(e, &item->ref);
    gdi::HDC dc = hbw::outDC(e);
    if (!dc) return HBW_NOOBJECT;
    int saved = gdi::SaveDC(dc);
    if (e->nPortKind != PORT_METAFILE && e->nPortKind != PORT_PRINTER) {
        // Handles are device pixels: draw them one pixel per unit from the corner.
        gdi::SetMapMode(dc, gdi::MM_TEXT);
        gdi::SetWindowOrgEx(dc, 0, 0, nullptr);
        gdi::SetViewportOrgEx(dc, 0, 0, nullptr);
    }
    int16_t count = std::min<int16_t>(item->handleCount, 8);
    for (int16_t i = 0; i < count; ++i) {
        const Rect &h = item->handles[i];
        gdi::PatBlt(dc, h.left, h.top, h.right - h.left, std::abs(h.bottom - h.top), gdi::DSTINVERT);
    }
    gdi::RestoreDC(dc, saved);
    return 0;
}

int16_t Select_DrawXorList(DrawEnvironment *e, SelList *l) {
    if (!hbw::live(l) || !hbw::live(e)) return HBW_NOOBJECT;
    // A metafile gets no clip region, and a failing item does not stop the rest; on other ports
    // the first error ends the loop and is returned.
    if (e->nPortKind == PORT_METAFILE) {
        for (SelectItem *it = l->first; it; it = it->next) Select_DrawXorItem(e, it);
        return 0;
    }
    gdi::HDC dc = hbw::outDC(e);
    if (!dc) return HBW_NOOBJECT;
    int saved = gdi::SaveDC(dc);
    Rect d = e->destRect;
    // Clip regions are given in device units, so the destination rectangle is converted first; on
    // a printer it is used as it stands.
    if (e->nPortKind != PORT_PRINTER) {
        gdi::POINT corners[2] = {{d.left, d.top}, {d.right, d.bottom}};
        gdi::LPtoDP(dc, corners, 2);
        d = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    }
    // An axis may run either way, so the corners are sorted before the region is built.
    gdi::HRGN rgn = gdi::CreateRectRgn(std::min(d.left, d.right), std::min(d.top, d.bottom),
                                       std::max(d.left, d.right), std::max(d.top, d.bottom));
    if (rgn) gdi::SelectClipRgn(dc, rgn);
    int16_t st = 0;
    for (SelectItem *it = l->first; it && st == 0; it = it->next) st = Select_DrawXorItem(e, it);
    gdi::RestoreDC(dc, saved);
    // SelectClipRgn works with a copy of the region, so this handle still has to be deleted here.
    if (rgn) gdi::DeleteObject(rgn);
    return st;
}

int16_t Select_GetListBounds(SelList *l, Rect *out) {
    if (!hbw::live(l) || !out || !l->first) return HBW_NOOBJECT;
    Rect r = l->first->bounds;
    for (SelectItem *it = l->first->next; it; it = it->next) {
        r.left = std::min(r.left, it->bounds.left);
        r.right = std::max(r.right, it->bounds.right);
        // Virtual y grows upwards, so the union takes the largest top and the smallest bottom:
        // tops 500 and 800 with bottoms 300 and 100 give 800 and 100.
        r.top = std::max(r.top, it->bounds.top);
        r.bottom = std::min(r.bottom, it->bounds.bottom);
    }
    *out = r;
    return 0;
}

// The point is in device pixels, like the stored squares. Where squares overlap, the earlier item
// in the list wins, and both outputs are written only on a hit.
SelectItem *Select_HandleHitTest(SelList *l, int32_t x, int32_t y, int16_t *handle, Rect *bounds) {
    if (!hbw::live(l)) return nullptr;
    for (SelectItem *it = l->first; it; it = it->next) {
        int16_t count = std::min<int16_t>(it->handleCount, 8);
        for (int16_t i = 0; i < count; ++i) {
            const Rect &h = it->handles[i];
            if (x >= h.left && x < h.right && y >= h.top && y < h.bottom) {
                if (handle) *handle = i;
                if (bounds) *bounds = it->bounds;
                return it;
            }
        }
    }
    return nullptr;
}

void GetFirstDetNodeRef(SelList *l, DetNodeRef *ref) {
    if (!ref) return;
    // For an empty list the offset 0 is the sign that there is no node; the other fields keep
    // their old contents.
    ref->nodeOffset = 0;
    if (hbw::live(l) && l->first) *ref = l->first->ref;
}

// With extend set, picking a selected node again removes it, so a null return can mean a
// successful removal. Without extend the node replaces the whole selection.
SelectItem *SelectDetNode(Graph *g, DrawEnvironment *e, SelList *l, const DetNodeRef *ref, int16_t extend) {
    // A reference to no node changes nothing: it would otherwise match a whole layer.
    if (!hbw::live(l) || !LockDetNodeRef(ref)) return nullptr;
    // An environment that is not live only switches off the feedback; the selection still changes.
    if (e && !hbw::live(e)) e = nullptr;
    if (extend) {
        if (SelectItem *hit = Select_SearchList(l, ref)) {
            // The marks are inverted away before the removal, because the item and its squares are
            // gone afterwards. The same order applies to the whole list below.
            if (e) Select_DrawXorItem(e, hit);
            Select_RemoveItem(l, hit);
            return nullptr;
        }
    } else {
        if (e) Select_DrawXorList(e, l);
        Select_ClearList(l);
    }
    SelectItem *item = Select_AddItem(g, l, ref);
    if (item && e) {
        // A new item's squares are still all zero, so they must be calculated before they are
        // drawn.
        Select_CalcHandlesItem(e, item);
        Select_DrawXorItem(e, item);
    }
    return item;
}

// Returns the number of nodes passed to SelectDetNode, including any that extend toggled off, or
// -1 for bad arguments or a layer without nodes.
int16_t SelectDetNodesInRect(Graph *g, int16_t layer, SelList *l, const Rect *r, DrawEnvironment *e,
                             int16_t extend) {
    if (!hbw::live(g) || !hbw::live(l) || !r || layer < 0 || layer > 2) return -1;
    DetListHandle list = g->detList[layer].handle;
    DetNode *n = list ? MatchDetNode(list, -3, -3, -3, 0) : nullptr;
    if (!n) return -1;
    int16_t taken = 0;
    std::vector<Anode *> annotations;  // an annotation of several shapes is picked once
    while (n) {
        int32_t off = MakeDetNodeOffset(list, n);
        int32_t next = 0;
        std::memcpy(&next, n, 4);
        Rect b;
        GetDetNodeInfo(n, nullptr, nullptr, nullptr, nullptr, &b);
        Anode *a = layer == 0 ? DetNode2Anode(n) : nullptr;
        bool again = a && std::find(annotations.begin(), annotations.end(), a) != annotations.end();
        // A node must lie wholly inside. For left 100, top 900, right 500 and bottom 300, a node
        // spanning x 120 to 480 and y 320 to 880 is taken, while one starting at x 90 is not.
        if (!again && b.left >= r->left && b.right <= r->right && b.top <= r->top && b.bottom >= r->bottom) {
            if (a) annotations.push_back(a);
            DetNodeRef ref = {layer, list, off};
            // Only the first hit uses the caller's extend, so a plain pick clears the old
            // selection once and later hits join it. If nothing lies inside, the old selection
            // stays.
            SelectDetNode(g, e, l, &ref, taken ? 1 : extend);
            ++taken;
        }
        n = next ? MakeDetNodePtr(list, next) : nullptr;
    }
    return taken;
}

int16_t Select_GetListInfo(SelList *l, int16_t query) {
    if (!hbw::live(l)) return 0;
    // Groups hang on their own chain, so this query is answered without looking at the items.
    if (query == 8) {
        int16_t n = 0;
        for (SelGroup *grp = l->groups; grp; grp = grp->next) ++n;
        return n;
    }
    // An unknown query gives -1, which sets it apart from the 0 of a list that is not live.
    if (query < 0 || query > 11) return -1;
    int16_t n = 0;
    for (SelectItem *it = l->first; it; it = it->next) {
        bool counts = false;
        switch (query) {
        case 0: counts = true; break;
        case 1: counts = it->kind == 1 || it->object == 779; break;
        case 2: counts = it->kind == 2; break;
        case 3:
        case 7: counts = it->kind == 0; break;
        case 4: counts = it->kind == 3; break;
        case 5: counts = it->kind != 0; break;
        case 6: counts = it->kind == 2 && IsObjectATextBox(it->object); break;
        default: counts = nodeHasLook(it, query); break;
        }
        if (counts) ++n;
    }
    return n;
}

int16_t Select_IsObjectSelected(SelList *l, int16_t object) {
    for (SelectItem *it = hbw::live(l) ? l->first : nullptr; it; it = it->next)
        if (it->object == object) return 1;
    return 0;
}

// Only the first item is consulted; an empty list or a negative series gives -1.
int16_t Select_GetSelectedSeriesID(SelList *l) {
    return hbw::live(l) && l->first && l->first->series >= 0 ? l->first->series : -1;
}

int16_t IsMarkerSelected(SelList *l) { return hbw::live(l) && l->first && l->first->group < 0 ? 1 : 0; }

// Returns points converted from virtual coordinates, which the caller releases with
// DestroySelItemOutline. On an early failure the result is null and the count is 0.
Point *CreateSelItemOutline(DrawEnvironment *e, SelectItem *item, int32_t *count) {
    if (count) *count = 0;
    if (!item || !count || !hbw::live(e)) return nullptr;
    DetNode *n = LockDetNodeRef(&item->ref);
    if (!n) return nullptr;
    int16_t kind = 0;
    Rect b;
    GetDetNodeInfo(n, &kind, nullptr, nullptr, nullptr, &b);
    if (kind == 5 || kind == 6 || kind == 18) {
        PolyHandle poly = hbw::detNodePoly(n);
        int32_t k = poly ? GetPolyPointCount(poly) : 0;
        if (k <= 0) return nullptr;
        auto *pts = static_cast<Point *>(_AllocPtr(MEMSIZE(k) * sizeof(Point), __FILE__, __LINE__));
        if (!pts) return nullptr;
        for (int32_t i = 0; i < k; ++i) {
            // Each point is copied before it is converted, so the polygon kept in the node stays
            // in virtual coordinates.
            pts[i] = {poly->pts[i].x, poly->pts[i].y};
            vdPoint(e, &pts[i]);
        }
        *count = k;
        return pts;
    }
    if (kind == 12) {
        DetSliceShape s;
        // vdSlice converts in place, so it works on a local copy and the node's own shape is not
        // altered.
        std::memcpy(&s, hbw::detNodeShape(n), sizeof s);
        vdSlice(e, &s.slice);
        return AllocSlicePoints(e, &s.slice, count);
    }
    if (kind == 13) {
        CrustInfo c;
        std::memcpy(&c, hbw::detNodeShape(n), sizeof c);
        vdCrust(e, &c);
        return AllocCrustPoints(e, &c, count);
    }
    // Every other kind is outlined by its bounds, as four corners running from top left through
    // top right and bottom right to bottom left.
    vdRect(e, &b);
    auto *pts = static_cast<Point *>(_AllocPtr(4 * sizeof(Point), __FILE__, __LINE__));
    if (!pts) return nullptr;
    pts[0] = {b.left, b.top};
    pts[1] = {b.right, b.top};
    pts[2] = {b.right, b.bottom};
    pts[3] = {b.left, b.bottom};
    *count = 4;
    return pts;
}

void DestroySelItemOutline(Point *outline) {
    if (outline) _FreePtr(outline, __FILE__, __LINE__);
}

}  // extern "C"
