// The annotation engine's command surface: reading and writing annotation attributes (codes 352 to
// 415) of nodes and of the annotation items of a selection list, the function dispatcher that
// creates, draws, removes and restacks annotations, and the identity queries on detective nodes.
#include "anno_private.h"

#include <algorithm>
#include <cstring>

namespace {
using namespace hbw::anno;

constexpr int16_t kErrCreate = 1280, kErrText = 1283, kErrArgs = 1284, kErrCode = 1285, kErrDetRef = 1288;

// Rows of the block-arrow styles: head length, head half-width, junction offset, shaft half-width,
// tail notch, tail half-width. Row 1 is what new arrows get.
constexpr int16_t kArrowStyles[17][6] = {
    {0, 0, 0, 0, 0, 0},
    {500, 500, 0, 100, 0, 100},
    {1000, 500, -200, 100, 0, 100},
    {1000, 750, -200, 100, 0, 200},
    {1100, 820, -300, 200, 0, 200},
    {1100, 820, -300, 200, 400, 400},
    {2000, 1000, 0, 225, 400, 500},
    {1500, 1300, -500, 200, 0, 500},
    {1300, 1000, 0, 400, 0, 400},
    {1300, 1300, -350, 380, 0, 380},
    {1300, 1300, 0, 500, 0, 500},
    {1300, 1300, -200, 500, 300, 550},
    {2500, 1750, -400, 450, 0, 450},
    {2000, 2150, -200, 450, 300, 700},
    {1400, 1400, 0, 400, 300, 700},
    {1400, 2800, 0, 750, 0, 850},
    {2850, 2800, -500, 750, 300, 900},
};

// Kinds whose place is held by bounds alone, so resize can assign the new rectangle without
// mapping points. A kind found neither here nor in a case of resize keeps its old place, and no
// error is raised.
bool isFreeRectKind(int16_t k) {
    return k == 1 || k == 2 || k == 7 || k == 9 || k == 10 || k == 11 || k == 15 || k == 16 || k == 23;
}

// Attribute values arrive as untyped pointers; copying the bytes puts no alignment demand on the
// caller's pointer. wr16 does the same for results.
int16_t rd16(const void *v) {
    int16_t x;
    std::memcpy(&x, v, sizeof x);
    return x;
}
void wr16(void *out, int16_t x) { std::memcpy(out, &x, sizeof x); }

// Gives a flat rectangle an extent of one unit in the flat direction, so that MapAnodePoint has no
// zero divisor when a horizontal or vertical line is resized. Top is the larger vertical value
// here, hence the bottom goes to top - 1.
Rect widenedFlat(Rect r) {
    if (r.top == r.bottom) r.bottom = r.top - 1;
    if (r.left == r.right) r.right = r.left - 1;
    return r;
}

void mapPoint(const Rect &from, const Rect &to, int32_t &x, int32_t &y) { MapAnodePoint(&from, &to, &x, &y); }

// Moves or resizes a node to a rectangle by its kind's rule.
void resize(Anode *n, const Rect &r) {
    const Rect old = n->bounds;
    switch (n->type) {
    case 0:
    // Arrows and lines are defined by their end points: these are mapped from the old rectangle to
    // the new one, and the bounds are then worked out from them rather than set to r.
    case 5: {
        auto &p = n->info.line;
        mapPoint(old, r, p.x1, p.y1);
        mapPoint(old, r, p.x2, p.y2);
        AnodeRecalcBounds(n);
        break;
    }
    case 3:
    case 6:
    case 18: {
        // A node without a polygon handle is left as it is. Otherwise the points and the record's
        // own rectangle are mapped by the same scale, so that the two stay in step before the
        // node's bounds are worked out again.
        PolyHandle h = n->info.points.poly;
        if (!h) break;
        PolyRecord *rec = LockPolyHandle(h);
        int32_t count = GetPolyPointCount(h);
        for (int32_t i = 0; i < count; ++i) mapPoint(old, r, rec->pts[i].x, rec->pts[i].y);
        mapPoint(old, r, rec->left, rec->top);
        mapPoint(old, r, rec->right, rec->bottom);
        AnodeRecalcBounds(n);
        break;
    }
    case 12:
    case 17: {
        // The rectangle is held twice, in the node and in its shape. Both must receive r, since
        // code 352 hands the shape out whole and code 361 answers from the node's bounds.
        auto &s = n->info.shape;
        mapPoint(old, r, s.start.x, s.start.y);
        mapPoint(old, r, s.end.x, s.end.y);
        n->bounds = r;
        s.bounds = r;
        break;
    }
    default:
        if (isFreeRectKind(n->type)) n->bounds = r;
        break;
    }
}

// Works out the area left for text inside a node's bounds, which GetAnodeAttr answers for code
// 380. Vertical values grow upwards, so a top margin is subtracted and a bottom margin added.
// Kinds without a case of their own answer their bounds.
Rect textRect(const Anode *n) {
    const Rect &b = n->bounds;
    if (!isTextKind(n->type)) return b;
    const auto &t = n->info.text;
    switch (n->type) {
    case 1: {
        // The body is a percentage of the bounds, anchored at the top left corner. With bounds {0,
        // 1000, 2000, 0}, bodyHeight 40, bodyWidth 50 and margins of 10, c is 400 and d is 1000,
        // giving {10, 990, 990, 610}.
        int32_t c = nearest(t.bodyHeight * 0.01 * std::abs(b.top - b.bottom));
        int32_t d = nearest(t.bodyWidth * 0.01 * std::abs(b.right - b.left));
        return {b.left + t.marginLeft, b.top - t.marginTop, b.left + d - t.marginRight, b.top - c + t.marginBottom};
    }
    case 10:
    case 11:
    case 15:
    case 16: {
        Rect r = {b.left + t.marginLeft, b.top - t.marginTop, b.right - t.marginRight, b.bottom + t.marginBottom};
        // Kind 15 loses the frame gap on all four sides, kind 16 only at the right and the bottom;
        // both lose it on top of the margins.
        if (n->type == 15) r = {r.left + t.frameGap, r.top - t.frameGap, r.right - t.frameGap, r.bottom + t.frameGap};
        if (n->type == 16) r = {r.left, r.top, r.right - t.frameGap, r.bottom + t.frameGap};
        return r;
    }
    default:
        return b;
    }
}

// The six block-arrow fields as one row, for the style comparison.
void arrowRow(const Anode *n, double row[6]) {
    const auto &a = n->info.arrow;
    const double v[6] = {a.headLength, double(a.headHalfWidth), double(a.junction), double(a.shaftHalfWidth),
                         double(a.tailNotch), double(a.tailHalfWidth)};
    std::copy(v, v + 6, row);
}

// The 16-bit field a code names on a node: an arrow field of kind 0, a text-chart field of the text
// kinds; null when the code means nothing for this kind (a write would land in another kind's field).
int16_t *fieldOf(Anode *n, int16_t code) {
    bool arrow = n->type == 0, text = isTextKind(n->type);
    auto &a = n->info.arrow;
    auto &t = n->info.text;
    switch (code) {
    case 355: return arrow ? &a.junction : nullptr;
    case 358: return arrow ? &a.headHalfWidth : nullptr;
    // Several codes serve two families: 356 and 369 both name the shaft half-width on an arrow and
    // the bullet on a text kind. The node's kind decides, so the same code can reach different
    // fields on two items of one list.
    case 356:
    case 369: return arrow ? &a.shaftHalfWidth : text ? &t.bullet : nullptr;
    case 359:
    case 370: return arrow ? &a.tailNotch : text ? &t.gap : nullptr;
    case 360:
    case 368: return arrow ? &a.tailHalfWidth : text ? &t.marker : nullptr;
    case 384: return text ? &t.frameGap : nullptr;
    default: return nullptr;
    }
}

// Reports an attribute code that does not fit the node and answers 0, so that a setter can return
// the call's result directly as "not set".
int16_t refuse(Graph *g) {
    xReportError(g, kErrCode, 1, 0, __FILE__, __LINE__);
    return 0;
}

// Resolves a selection item to its node. Only items of kind 1 carry one, and the pointer is
// checked against the graph first, so callers get null instead of a node this graph does not have.
Anode *itemNode(Graph *g, SelectItem *item) {
    if (!item) return nullptr;
    if (item->kind == 1) {
        auto *n = static_cast<Anode *>(item->geode);
        return IsAnodeOfGraph(g, n) ? n : nullptr;
    }
    return nullptr;
}

// The annotation a text-chart text box item stands for: the one linked to the box its series names.
Anode *linkedNode(Graph *g, SelectItem *item) {
    return item && item->object == OAN_TCTEXTBOX ? GetAnodeFromTextboxID(g, item->series) : nullptr;
}

// annotationHead is the back end of the stacking order and annotationFront the front end. The
// reference lets stepBackward assign the head as an Anode pointer.
Anode *&backEnd(Graph *g) { return reinterpret_cast<Anode *&>(g->annotationHead); }

// Moves n one place towards the front; a null node or the frontmost one stays put. With A, B, C
// from back to front, stepping A forward unlinks it, links it between B and C, and leaves B, A, C.
void stepForward(Graph *g, Anode *n) {
    Anode *f = n ? n->front : nullptr;
    if (!f) return;
    // Swap n with its front neighbour: the neighbour takes n's place.
    UnlinkAnode(g, n);
    // n takes over f's front link before f->front is pointed at n; in the other order the rest of
    // the chain would be lost.
    n->back = f;
    n->front = f->front;
    if (f->front) f->front->back = n;
    else g->annotationFront = n;
    // The neighbour now lies directly behind n, which closes the chain in both directions.
    f->front = n;
}

// The mirror of stepForward. The neighbour is fetched before the unlinking, because n's own links
// are not to be relied on afterwards, and the list head is updated when n becomes the rearmost
// node.
void stepBackward(Graph *g, Anode *n) {
    Anode *b = n ? n->back : nullptr;
    if (!b) return;
    UnlinkAnode(g, n);
    n->front = b;
    n->back = b->back;
    if (b->back) b->back->front = n;
    else backEnd(g) = n;
    b->back = n;
}

// Applies one stacking function to one node; a node that is not the graph's is passed over, and so
// is any other function code. The moves to an end take the node out first and insert the node that
// UnlinkAnode returns.
void restack(Graph *g, Anode *n, int16_t function) {
    if (!IsAnodeOfGraph(g, n)) return;
    switch (function) {
    case ANA_FORWARD: stepForward(g, n); break;
    case ANA_BACKWARD: stepBackward(g, n); break;
    case ANA_TOFRONT: InsertAnode(g, UnlinkAnode(g, n)); break;
    case ANA_TOBACK: InsertAnodeAtBack(g, UnlinkAnode(g, n)); break;
    }
}

// Makes an annotation from a request that is both input and output: object names what to create on
// entry and holds the new node's number on return, while result receives the node. When nothing is
// created, both keep their entry values.
int16_t create(Graph *g, AnodeRequest *req) {
    if (!req) return HBW_BADARG;
    Anode *n = nullptr;
    int16_t object;
    std::memcpy(&object, &req->object, sizeof object);
    const Rect *r = req->rect;
    switch (object) {
    case OAN_ARC: n = NewArcAnode(g, req->shape); break;
    case OAN_WEDGE: n = NewSliceAnode(g, req->shape); break;
    case OAN_BLOCKARROW: n = NewArrowAnode(g, req->x1, req->y1, req->x2, req->y2); break;
    case OAN_LINE: n = NewLineAnode(g, req->x1, req->y1, req->x2, req->y2); break;
    case OAN_ELLIPSE: n = NewEllipseAnode(g, r); break;
    case OAN_RECT: n = NewRectAnode(g, r, 0); break;
    case OAN_ROUNDRECT: n = NewRectAnode(g, r, 1300); break;
    case OAN_POLYLINE: n = NewPolylineAnode(g, static_cast<PolyHandle>(req->data)); break;
    case OAN_POLYGON: n = NewPolygonAnode(g, static_cast<PolyHandle>(req->data)); break;
    case OAN_FREEHAND: n = NewFreehandAnode(g, static_cast<PolyHandle>(req->data)); break;
    case OAN_TEXTREQUEST:
    case OAN_TEXTBOX:
        n = NewTextAnode(g, r, req->data);
        // A text request and a text box are made by the same constructor; only the kind is changed
        // afterwards.
        if (n && object == OAN_TEXTREQUEST) n->type = ANODE_TEXT;
        break;
    default: break;
    }
    // An object code without a case above also arrives here with a null node, so it gives the same
    // error and return value as a creation that failed.
    if (!n) {
        xReportError(g, kErrCreate, 1, 0, __FILE__, __LINE__);
        return HBW_NOMEMORY;
    }
    req->result = n;
    int16_t number = n->number;
    // This overwrites the object code, so a caller reusing the record must set object again before
    // the next creation.
    std::memcpy(&req->object, &number, sizeof number);
    return 0;
}

// Frees what an item of a remove stands for: its node, or the annotation linked to its text box.
void removeItem(Graph *g, SelectItem *item, bool clearHandle) {
    // An item's own node has precedence; the annotation linked to a text box is looked for only
    // when there is none. The item must not be null, since its reference is read below.
    if (Anode *n = itemNode(g, item)) {
        FreeAnode(g, n);
        // The selection item outlives the node, so its pointer is cleared to keep later calls from
        // meeting a freed node.
        if (clearHandle) item->geode = nullptr;
    } else if (Anode *l = linkedNode(g, item)) {
        FreeAnode(g, l);
    }
    // The detective node is released separately, whether or not an annotation was found, provided
    // that the reference names both a list and an offset.
    if (item->ref.listHandle && item->ref.nodeOffset) FreeDetNode(&item->ref);
}

}  // namespace

extern "C" {

// Maps a point from one rectangle to another by scaling its offset from the left top corner. From
// {0, 100, 100, 0} to {0, 200, 200, 0} both scales are 2, so (50, 50) gives x = 50 * 2 + 0 = 100
// and y = -50 * 2 + 200 = 100. The point is changed in place; a null argument leaves it alone.
void MapAnodePoint(const Rect *fromRect, const Rect *toRect, int32_t *x, int32_t *y) {
    if (!fromRect || !toRect || !x || !y) return;
    const Rect a = widenedFlat(*fromRect), b = widenedFlat(*toRect);
    double sx = double(b.right - b.left) / double(a.right - a.left);
    double sy = double(b.bottom - b.top) / double(a.bottom - a.top);
    *x = nearest(int16_t(*x - a.left) * sx) + b.left;
    *y = nearest(int16_t(*y - a.top) * sy) + b.top;
}

// Sets one attribute and answers 1 when the code was accepted, 0 when it was not. The code decides
// what value points to: a 16-bit number, a double, a rectangle, four coordinates, a whole shape or
// a text handle. Acceptance does not prove a change, as some codes pass over values or kinds they
// cannot use.
int16_t SetAnodeAttr(Graph *g, Anode *n, int16_t code, void *value) {
    if (!IsAnodeOfGraph(g, n)) return 0;
    // Code 380 is a derived rectangle that can only be read, so setting it succeeds without
    // effect, as does code -1.
    if (code == -1 || code == 380) return 1;
    // Null is let through for 383, where it removes the text, and for 362 to 367 and 375 to 379,
    // whose meaning lies in the code itself so that value is never read.
    if (!value && code != 383 && !(code >= 362 && code <= 367) && !(code >= 375 && code <= 379)) return 0;
    const int16_t k = n->type;
    const bool text = isTextKind(k);
    switch (code) {
    case 352:
        if (k != ANODE_WEDGE && k != ANODE_ARC) return refuse(g);
        std::memcpy(&n->info.shape, value, sizeof(AnodeShape));
        n->bounds = n->info.shape.bounds;
        return 1;
    case 353: {
        if (k != ANODE_LINE) return refuse(g);
        int16_t v = rd16(value);
        // Bit 0 is the head at the start and bit 1 the head at the end: a value of 2 clears
        // headStart and sets headEnd. Values outside 0 to 3 change nothing but still answer 1.
        if (v >= 0 && v <= 3) {
            n->info.line.headStart = v & 1;
            n->info.line.headEnd = (v & 2) ? 1 : 0;
        }
        return 1;
    }
    case 354:
        if (k != ANODE_BLOCKARROW) return refuse(g);
        std::memcpy(&n->info.arrow.headLength, value, sizeof(double));
        return 1;
    case 357: {
        // The row is checked against the table before it is used as an index. All six fields are
        // replaced together, so settings made earlier through the single-field codes are lost.
        int16_t row = rd16(value);
        if (k != ANODE_BLOCKARROW || row < 0 || row > 16) return refuse(g);
        auto &a = n->info.arrow;
        const int16_t *s = kArrowStyles[row];
        a.headLength = s[0];
        a.headHalfWidth = s[1];
        a.junction = s[2];
        a.shaftHalfWidth = s[3];
        a.tailNotch = s[4];
        a.tailHalfWidth = s[5];
        return 1;
    }
    case 355:
    case 356:
    case 358:
    case 359:
    case 360:
    case 368:
    case 369:
    case 370:
    case 384: {
        int16_t *f = fieldOf(n, code);
        if (!f) return refuse(g);
        *f = rd16(value);
        return 1;
    }
    case 361: {
        Rect r;
        std::memcpy(&r, value, sizeof r);
        resize(n, r);
        return 1;
    }
    case 362:
    case 363:
    case 364:
    case 365:
    case 367: {
        if (!text) return refuse(g);
        // Indexed by code - 362, so 363 gives kind 11 and 367 gives kind 16. The 0 only fills the
        // place of 366, which has its own case below and must not reach this table.
        static const int16_t kinds[] = {1, 11, 10, 15, 0, 16};
        n->type = kinds[code - 362];
        return 1;
    }
    case 366:
        if (!text) return refuse(g);
        // Only kinds 1, 10 and 16 go back to plain text here; other text kinds keep their kind,
        // and the call still answers 1.
        if (k == 1 || k == 10 || k == 16) n->type = ANODE_TEXT;
        return 1;
    case 371: {
        if (!hasLinePoints(k)) return refuse(g);
        int32_t p[4];
        std::memcpy(p, value, sizeof p);
        n->info.line.x1 = p[0];
        n->info.line.y1 = p[1];
        n->info.line.x2 = p[2];
        n->info.line.y2 = p[3];
        // The bounds follow from the end points and would otherwise still describe the old line.
        AnodeRecalcBounds(n);
        return 1;
    }
    case 374:
        n->radius = rd16(value);
        return 1;
    case 375:
    case 376:
    case 377:
    case 378:
    case 379:
        // Five fixed steps of 400: code 375 gives 0, 377 gives 800 and 379 gives 1600. Code 374
        // sets the same field to a free value.
        n->radius = int16_t((code - 375) * 400);
        return 1;
    case 381: {
        if (!text) return refuse(g);
        int16_t m = rd16(value);
        auto &t = n->info.text;
        t.marginLeft = t.marginTop = t.marginRight = t.marginBottom = m;
        return 1;
    }
    case 383: {
        if (k != ANODE_TEXT && k != ANODE_TEXTBOX) return 1;
        auto &t = n->info.text;
        MEMHDL copy = nullptr;
        bool failed = false;
        if (value) {
            // The value must be a memory handle, as its size is asked for. That size limits the
            // length scan, so text without a terminator is not read past its block; the copy
            // always gets its own terminator.
            MEMSIZE cap = SizeOfHandle(value);
            size_t len = strnlen(static_cast<const char *>(value), cap);
            copy = _AllocHandle(MEMSIZE(len + 1), __FILE__, __LINE__);
            if (copy) {
                std::memcpy(copy, value, len);
                static_cast<char *>(copy)[len] = '\0';
            } else {
                failed = true;
            }
        }
        // The old text is freed only after the copy is made, so a caller may pass back the very
        // handle that GetAnodeAttr answered for 383. If the copy could not be allocated, the node
        // is left without text and the error is reported.
        if (t.hText) _FreeHandle(t.hText, __FILE__, __LINE__);
        t.hText = copy;
        if (failed) xReportError(g, kErrText, 1, 0, __FILE__, __LINE__);
        return 1;
    }
    case 385: {
        if (hasLinePoints(k)) {
            int32_t p[4];
            std::memcpy(p, value, sizeof p);
            n->info.line.x1 = p[0];
            n->info.line.y1 = p[1];
            n->info.line.x2 = p[2];
            n->info.line.y2 = p[3];
            return 1;
        }
        Rect r;
        std::memcpy(&r, value, sizeof r);
        // Corners may come in any order, and are sorted so that top is the larger vertical value:
        // {300, 100, 100, 400} becomes {100, 400, 300, 100}. Code 361 passes its rectangle to
        // resize unsorted.
        Rect norm = {std::min(r.left, r.right), std::max(r.top, r.bottom), std::max(r.left, r.right),
                     std::min(r.top, r.bottom)};
        resize(n, norm);
        return 1;
    }
    default:
        return refuse(g);
    }
}

// Reads one attribute into out, which must have room for the type belonging to the code. Unlike
// SetAnodeAttr it reports no error for a code that does not fit the kind, it just answers 0. Some
// cases answer 1 without writing, so callers should give out a starting value.
int16_t GetAnodeAttr(Graph *g, Anode *n, int16_t code, void *out) {
    if (!IsAnodeOfGraph(g, n) || !out) return 0;
    const int16_t k = n->type;
    switch (code) {
    case 352:
        if (k != ANODE_WEDGE && k != ANODE_ARC) return 0;
        std::memcpy(out, &n->info.shape, sizeof(AnodeShape));
        return 1;
    case 353: {
        if (k != ANODE_LINE) return 0;
        int16_t s = n->info.line.headStart, e = n->info.line.headEnd;
        // The inverse of the setter's split: both heads give 1 | (1 << 1) = 3. If either field
        // holds something other than 0 or 1, out is left untouched.
        if ((s == 0 || s == 1) && (e == 0 || e == 1)) wr16(out, int16_t(s | (e << 1)));
        return 1;
    }
    case 354:
        if (k != ANODE_BLOCKARROW) return 0;
        std::memcpy(out, &n->info.arrow.headLength, sizeof(double));
        return 1;
    case 357: {
        if (k != ANODE_BLOCKARROW) return 0;
        double row[6];
        arrowRow(n, row);
        // Looks for the style whose six values all equal the arrow's. The comparison can be exact
        // because 16-bit integers convert to double without loss. Row 0 is not tried, and an arrow
        // matching no row leaves out as it was.
        for (int16_t i = 1; i <= 16; ++i) {
            bool same = true;
            for (int j = 0; j < 6 && same; ++j) same = row[j] == double(kArrowStyles[i][j]);
            if (same) {
                wr16(out, i);
                break;
            }
        }
        return 1;
    }
    case 355:
    case 356:
    case 358:
    case 359:
    case 360:
    case 368:
    case 369:
    case 370:
    case 384: {
        int16_t *f = fieldOf(n, code);
        if (!f) return 0;
        wr16(out, *f);
        return 1;
    }
    case 361:
        std::memcpy(out, &n->bounds, sizeof(Rect));
        return 1;
    case 362:
    case 363:
    case 364:
    case 365:
    case 366:
    case 367: {
        // Each code asks whether the node is of one particular kind, so any kind of node gets an
        // answer of 1 or 0 here.
        static const int16_t kinds[] = {1, 11, 10, 15, 9, 16};
        wr16(out, k == kinds[code - 362] ? 1 : 0);
        return 1;
    }
    // For nodes with line points both codes give the end points. For others 385 gives the bounds,
    // while 371 answers 1 and writes nothing.
    case 371:
    case 385: {
        if (hasLinePoints(k)) {
            const int32_t p[4] = {n->info.line.x1, n->info.line.y1, n->info.line.x2, n->info.line.y2};
            std::memcpy(out, p, sizeof p);
        } else if (code == 385) {
            std::memcpy(out, &n->bounds, sizeof(Rect));
        }
        return 1;
    }
    case 374:
        wr16(out, n->radius);
        return 1;
    // These codes can only be set; the resulting radius is read through 374.
    case 375:
    case 376:
    case 377:
    case 378:
    case 379:
        return 0;
    case 380: {
        Rect r = textRect(n);
        std::memcpy(out, &r, sizeof r);
        return 1;
    }
    case 381:
        if (!isTextKind(k)) return 0;
        // The setter gives all four margins one value, so the left one stands for them.
        wr16(out, n->info.text.marginLeft);
        return 1;
    case 383: {
        if (!isTextKind(k)) return 0;
        // Hands out the handle itself, not a copy. It still belongs to the node, and the next
        // setting of 383 frees it.
        MEMHDL h = n->info.text.hText;
        std::memcpy(out, &h, sizeof h);
        return 1;
    }
    default:
        return 0;
    }
}

int16_t SetItemAttrAna(Graph *g, SelectItem *item, int16_t code, void *value) {
    if (!hbw::live(g)) {
        xReportError(g, kErrArgs, 2, 0, __FILE__, __LINE__);
        return 0;
    }
    Anode *n = itemNode(g, item);
    return n ? SetAnodeAttr(g, n, code, value) : 0;
}

int16_t GetItemAttrAna(Graph *g, SelectItem *item, int16_t code, void *value) {
    if (!hbw::live(g)) {
        xReportError(g, kErrArgs, 2, 0, __FILE__, __LINE__);
        return 0;
    }
    Anode *n = itemNode(g, item);
    return n ? GetAnodeAttr(g, n, code, value) : 0;
}

// Sets the attribute on every item of kind 1, carrying on after a refusal. The answer is that of
// the last such item, so an earlier refusal does not show in it; a null list or one without such
// items answers 1.
int16_t SetAttrAna(Graph *g, SelList *list, int16_t code, void *value) {
    if (!hbw::live(g) || code < 352 || code > 415) {
        xReportError(g, kErrArgs, 2, 0, __FILE__, __LINE__);
        return 0;
    }
    if (hbw::foreignList(list)) return HBW_NOOBJECT;
    int16_t result = 1;
    for (SelectItem *it = list ? list->first : nullptr; it; it = it->next)
        if (it->kind == 1) result = SetItemAttrAna(g, it, code, value);
    return result;
}

// Answers from the first item of kind 1 alone, even if that item refuses the code; later items are
// not consulted.
int16_t GetAttrAna(Graph *g, SelList *list, int16_t code, void *value) {
    if (!hbw::live(g) || code < 352 || code > 415) {
        xReportError(g, kErrArgs, 2, 0, __FILE__, __LINE__);
        return 0;
    }
    if (hbw::foreignList(list)) return HBW_NOOBJECT;
    for (SelectItem *it = list ? list->first : nullptr; it; it = it->next)
        if (it->kind == 1) return GetItemAttrAna(g, it, code, value);
    return 0;
}

// Dispatches the functions that act on whole annotations. What record points to depends on the
// function: a creation request, a draw record, or an optional 16-bit flag for the removal; the
// stacking functions ignore it.
int16_t FunctionAna(Graph *g, SelList *list, int16_t function, void *record) {
    if (!hbw::live(g)) {
        xReportError(g, kErrArgs, 2, 0, __FILE__, __LINE__);
        return 0;
    }
    // Every function but the removal of one item takes a list (the one item comes in its place).
    if (function != ANA_REMOVEONE && hbw::foreignList(list)) return HBW_NOOBJECT;
    switch (function) {
    case ANA_FORWARD:
    case ANA_TOFRONT:
    case ANA_BACKWARD:
    case ANA_TOBACK:
        // One node at a time, in list order; a text-chart text box moves its annotation too.
        for (SelectItem *it = list ? list->first : nullptr; it; it = it->next) {
            // Because the items are handled in turn, bringing A and then B to the front leaves B
            // foremost, and sending them to the back leaves B rearmost.
            if (it->kind == 1) restack(g, itemNode(g, it), function);
            if (it->object == OAN_TCTEXTBOX) restack(g, linkedNode(g, it), function);
        }
        return 0;
    case ANA_CREATE:
        return create(g, static_cast<AnodeRequest *>(record));
    case ANA_DRAWALL:
    case ANA_DRAWONE: {
        auto *r = static_cast<AnodeDrawRecord *>(record);
        if (!r) return HBW_BADARG;
        return function == ANA_DRAWALL ? DrawAnodeList(r->env, g) : DrawAnode(r->env, g, r->node);
    }
    case ANA_REMOVE: {
        // A negative flag removes every annotation of the graph together with its first detective
        // list, whatever the selection holds. A null record counts as 0 and removes only the
        // listed items.
        int16_t all = record ? rd16(record) : 0;
        if (all < 0) {
            FreeAllAnodes(g);
            FreeDetListHandle(&g->detList[0].handle);
            return 0;
        }
        for (SelectItem *it = list ? list->first : nullptr; it; it = it->next) removeItem(g, it, true);
        return 0;
    }
    case ANA_REMOVEONE: {
        // The one item comes in place of the list.
        auto *item = reinterpret_cast<SelectItem *>(list);
        if (item) removeItem(g, item, true);
        return 0;
    }
    default:
        xReportError(g, kErrCode, 1, 0, __FILE__, __LINE__);
        return HBW_BADARG;
    }
}

int16_t BringForward(Graph *g, SelList *list) { return FunctionAna(g, list, ANA_FORWARD, nullptr); }
int16_t Bring2Front(Graph *g, SelList *list) { return FunctionAna(g, list, ANA_TOFRONT, nullptr); }
int16_t SendBackward(Graph *g, SelList *list) { return FunctionAna(g, list, ANA_BACKWARD, nullptr); }
int16_t Send2Back(Graph *g, SelList *list) { return FunctionAna(g, list, ANA_TOBACK, nullptr); }

// Answers 361 for any object in the annotation range: the attribute code through which
// SetAnodeAttr moves or resizes a node to a rectangle.
int16_t GetObjectMobilityAna(void *, int16_t object) {
    if (object < OAN_RANGE_BEGIN || object > OAN_RANGE_END) {
        _assert(0, "objID >= OAN_RANGE_BEGIN && objID <= OAN_RANGE_END", __FILE__, __LINE__);
        return 0;
    }
    return 361;
}

// Tells by the object code whether a detective node was drawn for an annotation. The range ends at
// OAN_DETECTIVE_END, not at the OAN_RANGE_END used for mobility.
int16_t IsAnode(DetNode *n) {
    int16_t object = -1;
    if (!n || GetDetNodeInfo(n, nullptr, &object, nullptr, nullptr, nullptr) != 0) return 0;
    return object >= OAN_RANGE_BEGIN && object <= OAN_DETECTIVE_END ? 1 : 0;
}

// The extra data of an annotation's detective node is the Anode pointer itself, so extra data of
// any other size is rejected before the pointer is used.
Anode *DetNode2Anode(DetNode *n) {
    if (!IsAnode(n)) return nullptr;
    Anode *a = nullptr;
    if (GetDetNodeExtra(n, &a, int16_t(sizeof a)) != int16_t(sizeof a)) return nullptr;
    // A node freed since it was drawn is not handed out.
    return known(a) ? a : nullptr;
}

// Searches the graph's first detective list for the node whose extra data points to n, and answers
// a list handle with an offset. The reference is cleared beforehand, so a failed search leaves it
// empty instead of stale.
int16_t FindAnodeDetRef(Graph *g, Anode *n, DetNodeRef *ref) {
    if (!ref) return HBW_BADARG;
    *ref = {};
    DetListHandle list = IsAnodeOfGraph(g, n) ? g->detList[0].handle : nullptr;
    for (DetNode *d = list ? MatchDetNode(list, -3, -3, -3, 0) : nullptr; d;) {
        int32_t off = MakeDetNodeOffset(list, d);
        Anode *a = nullptr;
        if (GetDetNodeExtra(d, &a, int16_t(sizeof a)) == int16_t(sizeof a) && a == n) {
            *ref = {0, list, off};
            return 0;
        }
        int32_t next = 0;
        // The first four bytes of a detective node hold the offset of the next one, and 0 ends the
        // walk.
        std::memcpy(&next, d, 4);
        d = next ? MatchNextDetNode(list, next, -3, -3, -3, 0) : nullptr;
    }
    // A node foreign to the graph and a missing list end here too, since both leave the loop
    // without a first node.
    xReportError(g, kErrDetRef, 1, 0, __FILE__, __LINE__);
    return HBW_NODETNODE;
}

}  // extern "C"
