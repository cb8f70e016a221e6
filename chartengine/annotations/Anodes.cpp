// Annotation nodes: their making by kind, the z-ordered list a Graph keeps them in (back end drawn
// first), numbering, freeing and the text of the text kinds. The drawing of a node by kind lives
// beside the shapes it calls (Anode_draw.cpp).
#include "anno_private.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <unordered_set>

namespace hbw::anno {

// Node kinds whose info is used as info.text. releaseContents, the text calls and the textbox
// links all rely on this test before they touch that member, so a new text kind must be added here
// or its text, second area and second line are not released.
bool isTextKind(int16_t k) { return k == 1 || k == 9 || k == 10 || k == 11 || k == 15 || k == 16; }
// Kinds that own a point list in info.points; the test lets releaseContents free the list and
// AnodeRecalcBounds measure it.
bool isPointKind(int16_t k) { return k == 3 || k == 6 || k == 18; }
bool hasLinePoints(int16_t k) { return k == 0 || k == 5; }

int16_t objectOfKind(int16_t k) {
    switch (k) {
    case 0: return OAN_BLOCKARROW;
    case 1: return OAN_TEXTBOX;
    case 2: return OAN_ELLIPSE;
    case 3: return OAN_POLYLINE;
    case 5: return OAN_LINE;
    case 6: return OAN_POLYGON;
    case 7: return OAN_RECT;
    case 9: return OAN_TEXT;
    case 10: return OAN_TEXTBOX;
    case 11: return OAN_TEXTCHART;
    case 12: return OAN_WEDGE;
    case 15: return OAN_DBLBOX;
    case 16: return OAN_3DBOX;
    case 17: return OAN_ARC;
    case 18: return OAN_FREEHAND;
    case 23: return OAN_ROUNDRECT;
    default: return 0;
    }
}

namespace {
// The set is allocated once and not deleted, so it can still be asked while static objects are
// being destroyed at exit.
std::unordered_set<const Anode *> &registry() {
    static auto *s = new std::unordered_set<const Anode *>;
    return *s;
}

template <class T> T *copyInstance(const T &src) {
    auto *t = static_cast<T *>(_AllocPtr(sizeof(T), __FILE__, __LINE__));
    if (!t) return nullptr;
    *t = src;
    // The assignment above also copied the source's effect pointer. It is cleared before anything
    // can fail, since two instances holding one effect record would both come to release it.
    t->color.hSFX = nullptr;
    t->color.sfxOwned = 0;
    if (src.color.hSFX) {
        MEMSIZE n = SizeOfPtr(src.color.hSFX);
        void *fx = _AllocPtr(n, __FILE__, __LINE__);
        if (!fx) {
            _FreePtr(t, __FILE__, __LINE__);
            return nullptr;
        }
        // The effect record is duplicated byte for byte at the size its block reports, and
        // sfxOwned marks the copy as the one to free it.
        std::memcpy(fx, src.color.hSFX, n);
        t->color.hSFX = fx;
        t->color.sfxOwned = 1;
    }
    return t;
}
}  // namespace

// Looks the pointer up by its address without reading through it, so a pointer to a freed node can
// be asked about; null is never known.
bool known(const Anode *n) { return n && registry().count(n); }
void enroll(const Anode *n) { registry().insert(n); }
void dismiss(const Anode *n) { registry().erase(n); }

AreaInst *copyArea(const AreaInst &src) { return copyInstance(src); }
LineInst *copyLine(const LineInst &src) { return copyInstance(src); }
FontInst *copyFont(const FontInst &src) { return copyInstance(src); }
AreaInst *defaultArea(Graph *g) { return AllocCloneAreaInst(&g->defaultArea); }
LineInst *defaultLine(Graph *g) {
    LineInst *l = copyLine(g->defaultLine);
    if (l) l->style = 0;
    return l;
}
FontInst *defaultFont(Graph *g) { return copyFont(g->defaultFont); }

// A private copy of a host's text handle, always NUL-terminated within its block.
MEMHDL copyText(MEMHDL src, bool &failed) {
    failed = false;
    if (!src) return nullptr;
    MEMSIZE cap = SizeOfHandle(src);
    // The search for the end stops at the block's size, because a host's text may lack a NUL. A
    // 4-byte block holding abcd gives len 4 and a new block of 5 bytes.
    size_t len = strnlen(static_cast<const char *>(src), cap);
    MEMHDL h = _AllocHandle(MEMSIZE(len + 1), __FILE__, __LINE__);
    if (!h) {
        // A null answer alone is ambiguous, as a null source gives one too; failed tells lack of
        // memory from having no text.
        failed = true;
        return nullptr;
    }
    std::memcpy(h, src, len);
    static_cast<char *>(h)[len] = '\0';
    return h;
}

}  // namespace hbw::anno

namespace {
using namespace hbw::anno;

// The list's two ends live in Graph fields of another type, so they are reached as references that
// can be assigned. Both are null for an empty list; a node's front link leads towards frontEnd,
// its back link towards backEnd.
Anode *&backEnd(Graph *g) { return reinterpret_cast<Anode *&>(g->annotationHead); }
Anode *&frontEnd(Graph *g) { return reinterpret_cast<Anode *&>(g->annotationFront); }


// Releases what a node owns, not the block.
void releaseContents(Anode *n) {
    // The type decides which part of info is freed, so it must be set before this runs. Each
    // pointer is nulled after its release, which leaves the node fit for a second call.
    if (isTextKind(n->type)) {
        if (n->info.text.hText) _FreeHandle(n->info.text.hText, __FILE__, __LINE__);
        n->info.text.hText = nullptr;
        FreeAreaInst(n->info.text.area2);
        FreeLineInst(n->info.text.line2);
        n->info.text.area2 = nullptr;
        n->info.text.line2 = nullptr;
    } else if (isPointKind(n->type)) {
        if (n->info.points.poly) FreePolyHandle(n->info.points.poly);
        n->info.points.poly = nullptr;
    }
    FreeAreaInst(n->pArea);
    FreeLineInst(n->pLine);
    FreeFontInst(n->pFont);
    n->pArea = nullptr;
    n->pLine = nullptr;
    n->pFont = nullptr;
}

}  // namespace

namespace hbw::anno {
// The node must be unlinked first: nothing here mends its neighbours' links or the Graph's ends.
void dispose(Anode *n) {
    releaseContents(n);
    dismiss(n);
    _FreePtr(n, __FILE__, __LINE__);
}
}  // namespace hbw::anno

namespace {

// A numbered, zero-filled node of a kind with the instances it owns; null when the numbers are
// used up or memory runs out (nothing is left allocated then).
Anode *makeNode(Graph *g, int16_t kind, bool area, bool line) {
    // The number comes from the nodes on the list, and the new node is not on it yet. Insert a
    // node before making the next, or both get the same number.
    int16_t number = NextFreeAnodeNumber(g);
    if (number == 0) return nullptr;
    auto *n = static_cast<Anode *>(_AllocPtrClear(sizeof(Anode), __FILE__, __LINE__));
    if (!n) return nullptr;
    n->type = kind;
    n->number = number;
    // The zero-filled block lets releaseContents run on a half-made node, where a pointer is
    // either set or null. The node is not enrolled yet, so dispose is not needed.
    if ((area && !(n->pArea = defaultArea(g))) || (line && !(n->pLine = defaultLine(g)))) {
        releaseContents(n);
        _FreePtr(n, __FILE__, __LINE__);
        return nullptr;
    }
    // Enrolled before it is handed out, because InsertAnode and AnodeRecalcBounds refuse nodes
    // that are not known.
    enroll(n);
    return n;
}

// Finds the box around the points with y growing upwards: top is the largest y, bottom the
// smallest. Points (10,5), (30,40) and (20,-8) give left 10, top 40, right 30, bottom -8. Without
// points the bounds are those GetPolyBounds reports, or all zero without a list.
void boundsOfPoly(Anode *n) {
    Rect r{};
    PolyHandle p = n->info.points.poly;
    int32_t count = p ? GetPolyPointCount(p) : 0;
    if (count <= 0) {
        if (p) GetPolyBounds(p, &r);
        n->bounds = r;
        return;
    }
    const PolyRecord *rec = LockPolyHandle(p);
    r = {rec->pts[0].x, rec->pts[0].y, rec->pts[0].x, rec->pts[0].y};
    for (int32_t i = 1; i < count; ++i) {
        r.left = std::min(r.left, rec->pts[i].x);
        r.right = std::max(r.right, rec->pts[i].x);
        r.top = std::max(r.top, rec->pts[i].y);
        r.bottom = std::min(r.bottom, rec->pts[i].y);
    }
    n->bounds = r;
}

// Takes over the point list in every case: it is freed here when no node can be made, so the
// caller must not use or free it after the call.
Anode *pointNode(Graph *g, PolyHandle poly, int16_t kind, bool area) {
    if (!hbw::live(g) || !poly) {
        if (poly) FreePolyHandle(poly);
        return nullptr;
    }
    Anode *n = makeNode(g, kind, area, true);
    if (!n) {
        FreePolyHandle(poly);
        return nullptr;
    }
    // Kind 6 alone is marked closed; the other point kinds keep their ends apart.
    n->info.points.closed = kind == 6 ? 1 : 0;
    n->info.points.poly = poly;
    // The node takes its bounds from the list's own points.
    Rect r;
    GetPolyBounds(poly, &r);
    n->bounds = r;
    if (GetPolyPointCount(poly) > 0) boundsOfPoly(n);
    return InsertAnode(g, n);
}

// Copies the shape whole, so the caller keeps its own, and takes the node's bounds from the shape
// and not from a calculation.
Anode *shapeNode(Graph *g, const AnodeShape *shape, int16_t kind) {
    if (!hbw::live(g) || !shape) return nullptr;
    Anode *n = makeNode(g, kind, true, true);
    if (!n) return nullptr;
    n->info.shape = *shape;
    n->bounds = shape->bounds;
    return InsertAnode(g, n);
}

}  // namespace

extern "C" {

// The registry is asked first, then the list is walked, since a live node may belong to another
// Graph or to no list. The cost grows with the number of nodes.
int16_t IsAnodeOfGraph(Graph *g, const Anode *n) {
    if (!hbw::live(g) || !known(n)) return 0;
    for (Anode *a = backEnd(g); a; a = a->front)
        if (a == n) return 1;
    return 0;
}

// Puts the node at the front end, where it is drawn last and so on top. Its links are overwritten,
// so it must not be on a list already. A refused node is not freed and stays with the caller.
Anode *InsertAnode(Graph *g, Anode *n) {
    if (!hbw::live(g) || !known(n)) return nullptr;
    n->front = nullptr;
    n->back = frontEnd(g);
    if (frontEnd(g)) frontEnd(g)->front = n;
    else backEnd(g) = n;
    frontEnd(g) = n;
    return n;
}

// The mirror of InsertAnode: the node becomes the first drawn, and on an empty list it becomes
// both ends.
Anode *InsertAnodeAtBack(Graph *g, Anode *n) {
    if (!hbw::live(g) || !known(n)) return nullptr;
    n->back = nullptr;
    n->front = backEnd(g);
    if (backEnd(g)) backEnd(g)->back = n;
    else frontEnd(g) = n;
    backEnd(g) = n;
    return n;
}

// Membership is checked first, because taking out a node of another Graph would move this Graph's
// ends. The node stays enrolled and passes to the caller, who inserts it again or disposes of it.
Anode *UnlinkAnode(Graph *g, Anode *n) {
    if (!IsAnodeOfGraph(g, n)) return nullptr;
    if (n->back) n->back->front = n->front;
    else backEnd(g) = n->front;
    if (n->front) n->front->back = n->back;
    else frontEnd(g) = n->back;
    n->back = n->front = nullptr;
    return n;
}

// Numbers run from 1 to 32766, and 0 means none is free. With 1, 2 and 4 in use the answer is 3,
// so the number of a freed node is given out again.
int16_t NextFreeAnodeNumber(Graph *g) {
    if (!hbw::live(g)) return 0;
    // One pass marks the numbers in use; the smallest unmarked one is the answer, as the repeated
    // scans from candidate 1 would find it.
    std::bitset<32767> used;
    for (Anode *a = backEnd(g); a; a = a->front)
        if (a->number >= 1 && a->number <= 32766) used.set(size_t(a->number));
    for (int16_t c = 1; c <= 32766; ++c)
        if (!used.test(size_t(c))) return c;
    return 0;
}

Anode *NewTextAnode(Graph *g, const Rect *r, MEMHDL text) {
    if (!hbw::live(g) || !r) return nullptr;
    Anode *n = makeNode(g, ANODE_TEXT, true, true);
    if (!n) return nullptr;
    bool failed = false;
    auto &t = n->info.text;
    // All four allocations are tried before one test. Those that failed are null, so dispose can
    // release whatever succeeded. A null text is no failure: the node then simply has no text.
    n->pFont = defaultFont(g);
    t.area2 = defaultArea(g);
    t.line2 = defaultLine(g);
    t.hText = copyText(text, failed);
    if (!n->pFont || !t.area2 || !t.line2 || failed) {
        dispose(n);
        return nullptr;
    }
    n->bounds = *r;
    t.marginLeft = t.marginTop = t.marginRight = t.marginBottom = 60;
    t.bodyWidth = t.bodyHeight = 65;
    t.tailWidth = 50;
    t.bullet = 24;
    t.gap = 60;
    t.marker = 1;
    t.frameGap = 150;
    return InsertAnode(g, n);
}

// Made without an area. The bounds are worked out from the end points before the node joins the
// list.
Anode *NewLineAnode(Graph *g, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (!hbw::live(g)) return nullptr;
    Anode *n = makeNode(g, ANODE_LINE, false, true);
    if (!n) return nullptr;
    n->info.line = {x1, y1, x2, y2, 0, 0, 0, 30};
    AnodeRecalcBounds(n);
    return InsertAnode(g, n);
}

Anode *NewArrowAnode(Graph *g, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (!hbw::live(g)) return nullptr;
    Anode *n = makeNode(g, ANODE_BLOCKARROW, true, true);
    if (!n) return nullptr;
    n->info.arrow = {x1, y1, x2, y2, 500.0, 500, 0, 100, 0, 100};
    AnodeRecalcBounds(n);
    return InsertAnode(g, n);
}

// The radius picks the kind: 0 makes a plain rectangle, any other value a rounded one that keeps
// it in the node.
Anode *NewRectAnode(Graph *g, const Rect *r, int16_t radius) {
    if (!hbw::live(g) || !r) return nullptr;
    Anode *n = makeNode(g, radius == 0 ? ANODE_RECT : ANODE_ROUNDRECT, true, true);
    if (!n) return nullptr;
    n->radius = radius;
    n->bounds = *r;
    return InsertAnode(g, n);
}

Anode *NewEllipseAnode(Graph *g, const Rect *r) {
    if (!hbw::live(g) || !r) return nullptr;
    Anode *n = makeNode(g, ANODE_ELLIPSE, true, true);
    if (!n) return nullptr;
    n->bounds = *r;
    return InsertAnode(g, n);
}

Anode *NewSliceAnode(Graph *g, const AnodeShape *shape) { return shapeNode(g, shape, ANODE_WEDGE); }
Anode *NewArcAnode(Graph *g, const AnodeShape *shape) { return shapeNode(g, shape, ANODE_ARC); }
Anode *NewPolygonAnode(Graph *g, PolyHandle poly) { return pointNode(g, poly, ANODE_POLYGON, true); }
Anode *NewPolylineAnode(Graph *g, PolyHandle poly) { return pointNode(g, poly, ANODE_POLYLINE, true); }
// Freehand is the one point kind made without an area; a polyline gets one although it is not
// closed.
Anode *NewFreehandAnode(Graph *g, PolyHandle poly) { return pointNode(g, poly, ANODE_FREEHAND, false); }

// A node that is unknown or on another Graph's list is left alone, since UnlinkAnode answers null
// for it.
void FreeAnode(Graph *g, Anode *n) {
    if (!UnlinkAnode(g, n)) return;
    dispose(n);
}

void FreeAllAnodes(Graph *g) {
    if (!hbw::live(g)) return;
    // Each unlinking moves the front end one node back, which is what ends the loop. It relies on
    // listed nodes being enrolled, as UnlinkAnode leaves the ends untouched for others.
    while (Anode *n = frontEnd(g)) {
        UnlinkAnode(g, n);
        dispose(n);
    }
}

// Null starts the walk at the back end. The end of the list and a node not of this Graph both
// answer null. To free nodes on the way, fetch the next one first.
Anode *NextAnnotation(Graph *g, Anode *n) {
    if (!hbw::live(g)) return nullptr;
    if (!n) return backEnd(g);
    return IsAnodeOfGraph(g, n) ? n->front : nullptr;
}

// The position counts from 1 at the back end and changes with the z order, unlike the node's
// number. A node with two behind it answers 3; an unknown one answers 0.
int16_t AnodeToMessageNum(Anode *n) {
    if (!known(n)) return 0;
    int16_t pos = 1;
    for (Anode *a = n->back; a && pos < INT16_MAX; a = a->back) ++pos;
    return pos;
}

// Undoes AnodeToMessageNum; a position past the front end answers null.
Anode *MessageNumToAnode(Graph *g, int16_t position) {
    if (!hbw::live(g) || position <= 0) return nullptr;
    Anode *a = backEnd(g);
    for (int16_t i = 1; a && i < position; ++i) a = a->front;
    return a;
}

// Looks for the lasting number, not the position; should two nodes share a number, the one nearer
// the back is found.
Anode *AnodeOfNumber(Graph *g, int16_t number) {
    if (!hbw::live(g)) return nullptr;
    for (Anode *a = backEnd(g); a; a = a->front)
        if (a->number == number) return a;
    return nullptr;
}

int16_t GetAnodeType(Anode *n) {
    if (!known(n)) {
        _assert(0, "hNode != NULL", __FILE__, __LINE__);
        return -1;
    }
    return n->type;
}

int16_t GetAnodeTextboxLink(const Anode *n) { return known(n) && isTextKind(n->type) ? n->info.text.tailWidth : 0; }

// The link id is kept in tailWidth, so setting it replaces the value NewTextAnode put there.
// Answers 1 when stored and 0 when the node is unknown or not a text kind.
int16_t SetAnodeTextboxLink(Anode *n, int16_t id) {
    if (!known(n) || !isTextKind(n->type)) return 0;
    n->info.text.tailWidth = id;
    return 1;
}

// Ids are not checked for being unique: the match nearest the back wins.
Anode *GetAnodeFromTextboxID(Graph *g, int16_t id) {
    if (!hbw::live(g)) return nullptr;
    for (Anode *a = backEnd(g); a; a = a->front)
        if (isTextKind(a->type) && a->info.text.tailWidth == id) return a;
    return nullptr;
}

// Recomputes bounds for lines, block arrows and point kinds; other kinds keep the bounds they were
// given.
void AnodeRecalcBounds(Anode *n) {
    if (!known(n)) return;
    if (n->type == ANODE_LINE) {
        auto &p = n->info.line;
        Rect r = {std::min(p.x1, p.x2), std::max(p.y1, p.y2), std::max(p.x1, p.x2), std::min(p.y1, p.y2)};
        // The box grows by half the widening on each side, saturating at the integer limits. A
        // line from (0,0) to (100,50) with widening 30 gets left -15, top 65, right 115, bottom
        // -15.
        int32_t h = p.widening / 2;
        n->bounds = {hbw::addSat(r.left, -h), hbw::addSat(r.top, h), hbw::addSat(r.right, h),
                     hbw::addSat(r.bottom, -h)};
    } else if (n->type == ANODE_BLOCKARROW) {
        auto &a = n->info.arrow;
        Point2D v[9];
        GetArrowVertices(a.x1, a.y1, a.x2, a.y2, a.headLength, a.headHalfWidth, a.junction, a.shaftHalfWidth,
                         a.tailNotch, a.tailHalfWidth, v);
        // Starts at the arrow's second end point, so that point is inside the bounds whatever the
        // vertices are.
        Rect r = {a.x2, a.y2, a.x2, a.y2};
        for (const Point2D &p : v) {
            r.left = std::min<int32_t>(r.left, p.x);
            r.right = std::max<int32_t>(r.right, p.x);
            r.top = std::max<int32_t>(r.top, p.y);
            r.bottom = std::min<int32_t>(r.bottom, p.y);
        }
        n->bounds = r;
    } else if (isPointKind(n->type)) {
        boundsOfPoly(n);
    }
}

// With a null buffer this only reports the size needed, NUL included and capped at INT16_MAX. With
// a buffer, size is the room in it and is not changed.
int16_t GetAnnotationText(Graph *g, int16_t number, char *buffer, int16_t *size) {
    if (!size) return HBW_BADARG;
    Anode *n = AnodeOfNumber(g, number);
    if (!n || !isTextKind(n->type)) {
        // No text to give: an empty one, so that a host reading the buffer finds its end.
        if (buffer && *size > 0) buffer[0] = '\0';
        else if (!buffer) *size = 1;
        return n ? HBW_BADARG : HBW_NOOBJECT;
    }
    const char *text = static_cast<const char *>(n->info.text.hText);
    size_t len = text ? std::strlen(text) : 0;
    if (!buffer) {
        *size = int16_t(std::min<size_t>(len + 1, INT16_MAX));
        return 0;
    }
    if (*size <= 0) return 0;
    // The copy always ends inside the buffer, also when the text is longer.
    size_t n2 = std::min(len, size_t(*size) - 1);
    // With room for 4 bytes, the text Sales is cut to Sal and its NUL.
    std::memcpy(buffer, text ? text : "", n2);
    buffer[n2] = '\0';
    return 0;
}

int16_t SetAnnotationText(Graph *g, DrawEnvironment *e, int16_t number, const char *text) {
    if (!text) return HBW_BADARG;
    if (!hbw::live(e)) return HBW_NOOBJECT;
    Anode *n = AnodeOfNumber(g, number);
    if (!n) return HBW_NOOBJECT;
    if (!isTextKind(n->type)) return HBW_BADARG;
    MEMHDL copy = nullptr;
    // The new text is copied before the old one is touched, so running out of memory leaves the
    // node as it was.
    if (!Ptr2Handle(text, &copy, MEMSIZE(std::strlen(text) + 1))) return HBW_NOMEMORY;
    auto &t = n->info.text;
    const Rect &b = n->bounds;
    int32_t h0 = 0;
    if (t.hText) {
        // The old height must be measured before the old text is freed. Without an old text it
        // counts as 0, and the bottom then moves by the whole new height.
        h0 = paragraphHeight(e, n->pFont, b.left, b.top, b.right, static_cast<const char *>(t.hText));
        _FreeHandle(t.hText, __FILE__, __LINE__);
    }
    t.hText = copy;
    int32_t h1 = paragraphHeight(e, n->pFont, b.left, b.top, b.right, text);
    // The bottom follows the change of the paragraph's height in device units; bounds whose text
    // keeps its height are left exactly as they were (a round trip through device units would not).
    if (h1 != h0) {
        Rect dev = n->bounds;
        vdRect(e, &dev);
        dev.bottom = hbw::addSat(dev.bottom, int64_t(h1) - h0);
        dvRect(e, &dev);
        // Only the bottom is taken back from device units; the other three sides keep their exact
        // values. Heights of 40 before and 60 now add 20 device units to the bottom.
        n->bounds.bottom = dev.bottom;
    }
    return 0;
}

}  // extern "C"
