// Hit-test ("detective") lists: one growable block per layer of a Graph holding the nodes that
// the drawing procedures leave for every object, the point and match searches over them, and
// the XOR outline of a node.
#include "engine_private.h"

#include "gdi/gdi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

int32_t hbw::g_detNodeCount = 0;
int32_t hbw::g_detNodeStorage = 0;

struct DetNode {
    int32_t next;
    int16_t kind, object, series, group;
    Rect bounds;
    AreaInst *area;
    LineInst *line;
    FontInst *font;
    alignas(8) uint8_t kindData[72];
    int16_t extraLen;
};

namespace {
// The list handle is a stable box around the growable block, so references stay valid while
// the block grows. Beside the block it keeps the offsets of the nodes now linked, in ascending
// order (a node always goes at the end): an offset, reference or node address from a host is
// taken only when it is one of them.
// The block is kept larger than the list says it is: the list's own size grows in the steps of its
// reservation rule, the block by half of itself at least, so that a drawing that leaves many nodes
// copies the list a few times, not once for every 2 KB it grows.
struct DetListBox {
    uint8_t *data = nullptr;
    int32_t capacity = 0;  // bytes of the block behind data, at least the list's size
    std::vector<int32_t> nodes;
};

// The lists the engine has made and not freed; a handle not among them is refused.
std::unordered_set<const DetListBox *> &liveLists() {
    static auto *s = new std::unordered_set<const DetListBox *>;
    return *s;
}
DetListBox *listOf(DetListHandle h) {
    auto *b = static_cast<DetListBox *>(h);
    return h && liveLists().count(b) ? b : nullptr;
}
struct ListHeader {
    int32_t size, freeBytes, end, first;
};

constexpr int32_t kNodeHead = int32_t((sizeof(DetNode) + 7) & ~size_t(7));
int32_t g_ringTolerance = 0;

ListHeader *hdr(DetListBox *b) { return reinterpret_cast<ListHeader *>(b->data); }
DetNode *at(DetListBox *b, int32_t off) { return off ? reinterpret_cast<DetNode *>(b->data + off) : nullptr; }

bool isNode(const DetListBox *b, int32_t off) { return std::binary_search(b->nodes.begin(), b->nodes.end(), off); }
DetNode *nodeAt(DetListBox *b, int32_t off) { return b && isNode(b, off) ? at(b, off) : nullptr; }

// The list and offset of a node address, when it is a linked node of a live list.
DetListBox *ownerOf(const DetNode *n, int32_t &off) {
    if (!n) return nullptr;
    auto p = reinterpret_cast<uintptr_t>(n);
    for (const DetListBox *c : liveLists()) {
        auto base = reinterpret_cast<uintptr_t>(c->data);
        if (p < base || p - base >= uintptr_t(reinterpret_cast<const ListHeader *>(c->data)->size)) continue;
        off = int32_t(p - base);
        return isNode(c, off) ? const_cast<DetListBox *>(c) : nullptr;
    }
    return nullptr;
}
DetNode *knownNode(DetNode *n) {
    int32_t off;
    return ownerOf(n, off) ? n : nullptr;
}
DetNode *refNode(const DetNodeRef *ref) { return ref ? nodeAt(listOf(ref->listHandle), ref->nodeOffset) : nullptr; }

int32_t reserve(DetListBox *b, int32_t req) {
    ListHeader *h = hdr(b);
    if (req >= h->freeBytes) {
        int32_t rounded = (req + 2047) / 2048 * 2048;
        int32_t old = h->size;
        int32_t newSize, newEnd = h->end, newFree;
        if (old / 65536 != (old + req - 1) / 65536) {
            int32_t boundary = (old / 65536 + 1) * 65536;
            newSize = boundary + rounded;
            newEnd = boundary;
            newFree = rounded;
        } else {
            newSize = old + rounded;
            newFree = h->freeBytes + rounded;
        }
        if (newSize > b->capacity) {
            int64_t grown = std::max<int64_t>(newSize, int64_t(b->capacity) + b->capacity / 2);
            if (grown > 0x7FFFFFF0) grown = newSize;
            MEMHDL data = b->data;
            if (!ReAllocHandle(&data, MEMSIZE(grown))) return 0;
            b->data = static_cast<uint8_t *>(data);
            b->capacity = int32_t(grown);
            h = hdr(b);
        }
        std::memset(b->data + old, 0, size_t(newSize - old));
        h->size = newSize;
        h->end = newEnd;
        h->freeBytes = newFree;
    }
    int32_t off = h->end;
    h->end += req;
    h->freeBytes -= req;
    return off;
}

int32_t clampV(double v) {
    int32_t r = hbw::roundToInt<int32_t>(v);
    return r < -16382 ? -16383 : r > 16382 ? 16383 : r;
}

bool addSide(PolyHandle *poly, const Point &a, const Point &b, double h, int sign) {
    double dx = double(b.x) - a.x, dy = double(b.y) - a.y, len = std::hypot(dx, dy);
    double ux = len > 0 ? dx / len : 0, uy = len > 0 ? dy / len : 0;
    double ox = sign * uy * h, oy = -sign * ux * h;
    return AddPolyPoint(poly, clampV(a.x + ox), clampV(a.y + oy), 0) &&
           AddPolyPoint(poly, clampV(b.x + ox), clampV(b.y + oy), 0);
}

// Outline of a polyline of width d: out along one side and back along the other.
PolyHandle outline(const std::vector<Point> &pts, double d) {
    PolyHandle poly = AllocPolyHandle(0);
    if (!poly) return nullptr;
    double h = d / 2;
    bool ok = true;
    if (pts.size() == 1) {
        for (int i = 0; i < 5 && ok; ++i) ok = AddPolyPoint(&poly, pts[0].x, pts[0].y, 0);
    } else {
        for (size_t i = 0; i + 1 < pts.size() && ok; ++i) ok = addSide(&poly, pts[i], pts[i + 1], h, 1);
        for (size_t i = pts.size() - 1; i > 0 && ok; --i) ok = addSide(&poly, pts[i], pts[i - 1], h, 1);
        int16_t x, y;
        if (ok && GetPolyPoint(&poly, 0, &x, &y)) ok = AddPolyPoint(&poly, x, y, 0);
    }
    if (!ok) {
        FreePolyHandle(poly);
        return nullptr;
    }
    return poly;
}

void crustBounds(const CrustInfo &c, Rect &r) {
    int32_t cx = c.centerX >> 16, cy = c.centerY >> 16;
    auto px = [&](int a) { return cx + int32_t((int64_t(FixedSin(int16_t(90 - a))) * c.radiusX + 32768) >> 16); };
    auto py = [&](int a) { return cy + int32_t((int64_t(FixedSin(int16_t(a))) * c.radiusY + 32768) >> 16); };
    int a0 = c.startAngle, a1 = c.endAngle;
    int32_t y0 = py(a0), y1 = py(a1);
    if (c.outer) {
        r.left = px(a0);
        r.right = px(a1);
        r.top = std::max(y0, y1);
        r.bottom = (a0 <= 270 && 270 <= a1) ? cy - c.radiusY - c.depth : std::min(y0, y1) - c.depth;
    } else {
        r.left = px(a1);
        r.right = px(a0);
        r.bottom = std::min(y0, y1) - c.depth;
        r.top = (a0 <= 90 && 90 < a1) ? cy + c.radiusY : std::max(y0, y1);
    }
}

bool inBounds(const Rect &b, const Point &p) {
    return p.x >= std::min(b.left, b.right) && p.x <= std::max(b.left, b.right) && p.y >= std::min(b.top, b.bottom) &&
           p.y <= std::max(b.top, b.bottom);
}

bool crustHit(const CrustInfo &c, const Point &p) {
    int32_t top = std::max(c.bounds.top, c.bounds.bottom), bottom = std::min(c.bounds.top, c.bounds.bottom);
    int32_t cy = hbw::roundToInt<int32_t>(c.centerY / 65536.0), t = c.depth;
    Rect moved = c.bounds;
    moved.top -= t;
    moved.bottom -= t;
    if (c.outer) {
        if (p.y <= bottom && p.y >= cy - t) return true;
        if (p.y > bottom && xPtInEllipse(&p, &c.bounds)) return false;
        return xPtInEllipse(&p, &moved);
    }
    if (p.y <= cy && p.y > top - t) return true;
    if (p.y > cy && !xPtInEllipse(&p, &c.bounds)) return false;
    return !xPtInEllipse(&p, &moved);
}

bool nodeHit(DetNode *n, const Point &p) {
    if (!inBounds(n->bounds, p)) return false;
    PolyHandle poly;
    switch (n->kind) {
    case 2:
        return xPtInEllipse(&p, &n->bounds);
    case 5:
        std::memcpy(&poly, n->kindData + sizeof(DetLineShape), sizeof poly);
        return xPtInPoly(&p, poly);
    case 6:
    case 18:
    case 22:
        std::memcpy(&poly, n->kindData, sizeof poly);
        return xPtInPoly(&p, poly);
    case 12: {
        DetSliceShape s;
        std::memcpy(&s, n->kindData, sizeof s);
        return xPtInSlice(&p, &s.slice);
    }
    case 13: {
        CrustInfo c;
        std::memcpy(&c, n->kindData, sizeof c);
        return crustHit(c, p);
    }
    case 17: {
        DetArcShape a;
        int32_t tol;
        std::memcpy(&a, n->kindData, sizeof a);
        std::memcpy(&tol, n->kindData + sizeof a, sizeof tol);
        auto inWedge = [&](const Rect &box) {
            double ang = xPt2Radians(&p, &box);
            if (ang < a.a0) ang += 6.283185307179586;
            return ang >= a.a0 && ang <= a.a1 && xPtInEllipse(&p, &box);
        };
        Rect inner = n->bounds;
        xInsetRect(&inner, tol, tol);
        return inWedge(n->bounds) && !inWedge(inner);
    }
    case 20: {
        int32_t c = g_ringTolerance;
        if (n->line && n->line->width > c) c = n->line->width;
        Rect outer = n->bounds, inner = n->bounds;
        xInsetRect(&outer, -c, -c);
        xInsetRect(&inner, c, c);
        return xPtInEllipse(&p, &outer) && !xPtInEllipse(&p, &inner);
    }
    default:
        return true;
    }
}

bool matches(DetNode *n, int16_t o, int16_t s, int16_t g) {
    return (o == -3 || n->object == o) && (s == -3 || n->series == s) && (g == -3 || n->group == g);
}

// Releases the node's outline and clears the pointer, so that a node taken out of its chain and
// the freeing of the whole list never release the same outline twice.
void freeNodePolys(DetNode *n) {
    PolyHandle poly = nullptr;
    uint8_t *cell = nullptr;
    if (n->kind == 5) cell = n->kindData + sizeof(DetLineShape);
    else if (n->kind == 6 || n->kind == 18 || n->kind == 22) cell = n->kindData;
    if (!cell) return;
    std::memcpy(&poly, cell, sizeof poly);
    if (!poly) return;
    FreePolyHandle(poly);
    poly = nullptr;
    std::memcpy(cell, &poly, sizeof poly);
}
}  // namespace

namespace hbw {
int16_t boxNode(DrawEnvironment *e, int16_t kind, const Rect &r, FontInst *f, int32_t o, int32_t s, int32_t g,
                const void *extra, int16_t extraLen) {
    DetBoxShape shape{};
    shape.box = r;
    return InsertDetNode(e, kind, int16_t(o), int16_t(s), int16_t(g), extraLen, extra, nullptr, nullptr, f, &shape);
}
}  // namespace hbw

extern "C" {

DetListHandle AllocDetListHandle(void) {
    void *mem = _AllocPtrClear(sizeof(DetListBox), __FILE__, __LINE__);
    if (!mem) return nullptr;
    auto *b = new (mem) DetListBox;
    b->data = static_cast<uint8_t *>(_AllocHandleClear(4096, __FILE__, __LINE__));
    bool listed = false;
    if (b->data) {
        try {
            listed = liveLists().insert(b).second;
        } catch (const std::bad_alloc &) {
        }
    }
    if (!listed) {
        if (b->data) _FreeHandle(b->data, __FILE__, __LINE__);
        b->~DetListBox();
        _FreePtr(mem, __FILE__, __LINE__);
        return nullptr;
    }
    b->capacity = 4096;
    *hdr(b) = {4096, 4080, 16, 0};
    return b;
}

// A slot holding a handle the engine does not know (freed already, or never a list) is only
// cleared.
void FreeDetListHandle(DetListHandle *slot) {
    if (!slot || !*slot) return;
    DetListBox *b = listOf(*slot);
    *slot = nullptr;
    if (!b) return;
    // Every node's polygon goes with the list, whatever its kind.
    for (DetNode *n = at(b, hdr(b)->first); n; n = at(b, n->next)) freeNodePolys(n);
    liveLists().erase(b);
    _FreeHandle(b->data, __FILE__, __LINE__);
    b->~DetListBox();
    _FreePtr(b, __FILE__, __LINE__);
}

int16_t InsertDetNode(DrawEnvironment *e, int16_t kind, int16_t object, int16_t series, int16_t group,
                      int16_t extraLen, const void *extra, AreaInst *a, LineInst *l, FontInst *f, const void *shape) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    // Every node kind is described by its shape record.
    if (!shape) return HBW_BADARG;
    // A skipped node still takes the polygon it was handed, so no caller leaks it: a 0 answer
    // always means the list owns or has released the polygon.
    auto skip = [&]() -> int16_t {
        if ((kind == 6 || kind == 22) && shape) FreePolyHandle(static_cast<PolyHandle>(const_cast<void *>(shape)));
        if (kind == 18 && shape) {
            DetPolylineShape ps;
            std::memcpy(&ps, shape, sizeof ps);
            FreePolyHandle(ps.poly);
        }
        return 0;
    };
    if (e->nDrawProcsMode == 2 || object == 9999) return skip();
    if (e->detNodeFilterProc &&
        (e->detNodeFilterProc(e, kind, object, series, group, extraLen, extra, a, l, f, shape) & 0xFFFF) == 0)
        return skip();
    if (extraLen < 0 || (extraLen > 0 && !extra)) return HBW_BADARG;
    int32_t req = (kNodeHead + extraLen + 7) & ~7;
    if (req >= 65536) return HBW_BADARG;
    g_ringTolerance = dvScaleWidth(e, 2);
    if (!e->pDetList) return HBW_NOOBJECT;
    if (!*e->pDetList) {
        *e->pDetList = AllocDetListHandle();
        if (!*e->pDetList) return HBW_NOMEMORY;
    }
    DetListBox *b = listOf(*e->pDetList);
    if (!b) return HBW_NOOBJECT;  // the slot holds something that is not a list of ours
    try {
        // Room for the new offset before anything changes; reserve takes what it is asked for, so the
        // index is doubled by hand instead of being copied whole for every node.
        if (b->nodes.size() == b->nodes.capacity()) b->nodes.reserve(std::max<size_t>(64, 2 * b->nodes.capacity()));
    } catch (const std::bad_alloc &) {
        return HBW_NOMEMORY;
    }

    // Build the kind data first, so a failure leaves the list as it was.
    DetNode head{};
    head.kind = kind;
    head.object = object;
    head.series = series;
    head.group = group;
    head.area = a;
    head.line = l;
    head.font = f;
    head.extraLen = extraLen;
    int32_t polyBytes = 0;
    PolyHandle madeHere = nullptr;   // outlines built here: freed again when the node cannot be stored
    PolyHandle consumed = nullptr;   // the polyline's own points: freed once the node holds the outline
    switch (kind) {
    case 5: {
        DetLineShape ls;
        std::memcpy(&ls, shape, sizeof ls);
        double d = std::max<double>(ls.width + 1, dvScaleWidth(e, 2));
        PolyHandle poly = outline({{ls.x1, ls.y1}, {ls.x2, ls.y2}}, d);
        if (!poly) return HBW_NOMEMORY;
        madeHere = poly;
        if (ls.x1 == ls.x2 && ls.y1 == ls.y2) head.bounds = {ls.x1, ls.y1, ls.x1, ls.y1};
        else GetPolyBounds(poly, &head.bounds);
        std::memcpy(head.kindData, &ls, sizeof ls);
        std::memcpy(head.kindData + sizeof ls, &poly, sizeof poly);
        polyBytes = poly->byteCount;
        break;
    }
    case 6:
    case 22: {
        PolyHandle poly = static_cast<PolyHandle>(const_cast<void *>(shape));
        if (!poly) return HBW_BADARG;
        GetPolyBounds(poly, &head.bounds);
        std::memcpy(head.kindData, &poly, sizeof poly);
        polyBytes = poly->byteCount;
        break;
    }
    case 18: {
        DetPolylineShape ps;
        std::memcpy(&ps, shape, sizeof ps);
        std::vector<Point> pts;
        for (int32_t i = 0; i < GetPolyPointCount(ps.poly); ++i) pts.push_back({ps.poly->pts[i].x, ps.poly->pts[i].y});
        if (pts.empty()) return HBW_BADARG;
        double d = std::max<double>(ps.width + 1, dvScaleWidth(e, 2));
        PolyHandle poly = outline(pts, d);
        if (!poly) return HBW_NOMEMORY;
        madeHere = poly;
        consumed = ps.poly;
        GetPolyBounds(poly, &head.bounds);
        std::memcpy(head.kindData, &poly, sizeof poly);
        polyBytes = poly->byteCount;
        break;
    }
    case 9:
    case 19: {
        DetBoxShape bs;
        std::memcpy(&bs, shape, sizeof bs);
        head.bounds = bs.box;
        std::memcpy(head.kindData, bs.bytes, sizeof bs.bytes);
        break;
    }
    case 12: {
        DetSliceShape ss;
        std::memcpy(&ss, shape, sizeof ss);
        head.bounds = ss.slice.bounds;
        std::memcpy(head.kindData, &ss, sizeof ss);
        break;
    }
    case 13: {
        CrustInfo c;
        std::memcpy(&c, shape, sizeof c);
        crustBounds(c, head.bounds);
        std::memcpy(head.kindData, &c, sizeof c);
        break;
    }
    case 17: {
        DetArcShape as;
        std::memcpy(&as, shape, sizeof as);
        int32_t grow = dvScaleWidth(e, 2);
        head.bounds = as.box;
        xInsetRect(&head.bounds, -grow, -grow);
        int32_t w = (l ? l->width : 0);
        int32_t tol = std::max(w + dvScaleWidth(e, 2), w + dvScaleHeight(e, 2));
        std::memcpy(head.kindData, &as, sizeof as);
        std::memcpy(head.kindData + sizeof as, &tol, sizeof tol);
        break;
    }
    default: {
        Rect r;
        std::memcpy(&r, shape, sizeof r);
        head.bounds = r;
        break;
    }
    }

    int32_t off = reserve(b, req);
    if (!off) {
        if (madeHere) FreePolyHandle(madeHere);
        return HBW_NOMEMORY;
    }
    if (consumed) FreePolyHandle(consumed);
    head.next = hdr(b)->first;
    hdr(b)->first = off;
    b->nodes.push_back(off);
    std::memcpy(b->data + off, &head, sizeof head);
    if (extraLen) std::memcpy(b->data + off + kNodeHead, extra, size_t(extraLen));
    ++hbw::g_detNodeCount;
    hbw::g_detNodeStorage += req + polyBytes;
    return 0;
}

DetNode *ScanDetList(DetListHandle list, const Point *pt) { return ScanNextDetList(list, pt, nullptr); }

DetNode *ScanNextDetList(DetListHandle list, const Point *pt, DetNode *after) {
    DetListBox *b = listOf(list);
    if (!b || !pt) return nullptr;
    int32_t afterOff = 0;
    if (after && ownerOf(after, afterOff) != b) return nullptr;
    DetNode *n = after ? at(b, after->next) : at(b, hdr(b)->first);
    for (; n; n = at(b, n->next))
        if (nodeHit(n, *pt)) return n;
    return nullptr;
}

DetNode *MatchDetNode(DetListHandle list, int16_t o, int16_t s, int16_t g, int16_t) {
    DetListBox *b = listOf(list);
    if (!b) return nullptr;
    for (DetNode *n = at(b, hdr(b)->first); n; n = at(b, n->next))
        if (matches(n, o, s, g)) return n;
    return nullptr;
}

DetNode *MatchNextDetNode(DetListHandle list, int32_t offset, int16_t o, int16_t s, int16_t g, int16_t) {
    for (DetNode *n = nodeAt(listOf(list), offset); n; n = at(static_cast<DetListBox *>(list), n->next))
        if (matches(n, o, s, g)) return n;
    return nullptr;
}

int16_t FreeDetNode(const DetNodeRef *ref) {
    if (!refNode(ref)) return HBW_NODETNODE;
    auto *b = static_cast<DetListBox *>(ref->listHandle);
    ListHeader *h = hdr(b);
    b->nodes.erase(std::lower_bound(b->nodes.begin(), b->nodes.end(), ref->nodeOffset));
    // The node's bytes stay until the list goes, but its outline is released now: once out of the
    // chain, no walk of the list reaches it again.
    if (h->first == ref->nodeOffset) {
        DetNode *gone = at(b, h->first);
        h->first = gone->next;
        freeNodePolys(gone);
        return 0;
    }
    for (DetNode *n = at(b, h->first); n; n = at(b, n->next))
        if (n->next == ref->nodeOffset) {
            DetNode *gone = at(b, n->next);
            n->next = gone->next;
            freeNodePolys(gone);
            return 0;
        }
    return HBW_NODETNODE;
}

int16_t GetDetNodeObjectID(DetNode *n) { return knownNode(n) ? n->object : 0; }

int16_t GetDetNodeInfo(DetNode *n, int16_t *kind, int16_t *object, int16_t *series, int16_t *group, Rect *bounds) {
    if (!knownNode(n)) return HBW_NODETNODEDRAW;
    if (kind) *kind = n->kind;
    if (object) *object = n->object;
    if (series) *series = n->series;
    if (group) *group = n->group;
    if (bounds) *bounds = n->bounds;
    return 0;
}

int16_t GetDetNodeExtra(DetNode *n, void *out, int16_t max) {
    if (!knownNode(n) || max < 0) return 0;
    int16_t len = std::min(n->extraLen, max);
    if (len > 0 && out) std::memcpy(out, reinterpret_cast<const uint8_t *>(n) + kNodeHead, size_t(len));
    return len;
}

DetNode *MakeDetNodePtr(DetListHandle list, int32_t offset) { return nodeAt(listOf(list), offset); }

int32_t MakeDetNodeOffset(DetListHandle list, DetNode *n) {
    int32_t off = 0;
    DetListBox *b = listOf(list);
    return b && ownerOf(n, off) == b ? off : 0;
}

DetNode *LockDetNodeRef(const DetNodeRef *ref) { return refNode(ref); }

int16_t UnlockDetNodeRef(const DetNodeRef *ref) { return refNode(ref) ? 0 : HBW_NODETNODE; }

int16_t XorDetNode(DrawEnvironment *e, DetNode *n) {
    if (!knownNode(n)) return HBW_NODETNODEDRAW;
    if (!hbw::live(e) || !e->hOutDC) return HBW_NOOBJECT;
    gdi::HDC dc = hbw::outDC(e);
    gdi::POINT w[2] = {{0, 0}, {3, 3}};
    gdi::DPtoLP(dc, w, 2);
    int width = std::max(hbw::absSpan(w[0].x, w[1].x), hbw::absSpan(w[0].y, w[1].y));
    gdi::HPEN pen = gdi::CreatePen(gdi::PS_SOLID, width, gdi::RGB(255, 255, 255));
    gdi::HGDIOBJ oldPen = gdi::SelectObject(dc, pen);
    gdi::HGDIOBJ oldBrush = gdi::SelectObject(dc, gdi::GetStockObject(gdi::NULL_BRUSH));
    int oldRop = gdi::SetROP2(dc, gdi::R2_XORPEN);
    int16_t st = 0;
    Rect r = n->bounds;
    vdRect(e, &r);
    auto polyOf = [&](PolyHandle poly) {
        std::vector<gdi::POINT> pts;
        for (int32_t i = 0; i < GetPolyPointCount(poly); ++i) {
            Point p = {poly->pts[i].x, poly->pts[i].y};
            vdPoint(e, &p);
            pts.push_back({p.x, p.y});
        }
        if (!pts.empty()) gdi::Polygon(dc, pts.data(), int(pts.size()));
    };
    auto drawPoints = [&](Point *pts, int32_t count) {
        if (!pts) {
            st = HBW_NOMEMORY;
            return;
        }
        std::vector<gdi::POINT> gp;
        for (int32_t i = 0; i < count; ++i) gp.push_back({pts[i].x, pts[i].y});
        if (!gp.empty()) gdi::Polygon(dc, gp.data(), int(gp.size()));
        _FreePtr(pts, __FILE__, __LINE__);
    };
    PolyHandle poly;
    switch (n->kind) {
    case 2:
    case 20:
        gdi::Ellipse(dc, r.left, r.top, r.right, r.bottom);
        break;
    case 5:
        std::memcpy(&poly, n->kindData + sizeof(DetLineShape), sizeof poly);
        polyOf(poly);
        break;
    case 6:
    case 18:
    case 22:
        std::memcpy(&poly, n->kindData, sizeof poly);
        polyOf(poly);
        break;
    case 12: {
        DetSliceShape s;
        std::memcpy(&s, n->kindData, sizeof s);
        vdSlice(e, &s.slice);
        int32_t count = 0;
        Point *pts = AllocSlicePoints(e, &s.slice, &count);
        drawPoints(pts, count);
        break;
    }
    case 13: {
        CrustInfo c;
        std::memcpy(&c, n->kindData, sizeof c);
        vdCrust(e, &c);
        int32_t count = 0;
        Point *pts = AllocCrustPoints(e, &c, &count);
        drawPoints(pts, count);
        break;
    }
    case 17: {
        DetArcShape a;
        std::memcpy(&a, n->kindData, sizeof a);
        Rect box = a.box;
        vdRect(e, &box);
        Point s = a.start, t = a.end;
        vdPoint(e, &s);
        vdPoint(e, &t);
        gdi::Pie(dc, box.left, box.top, box.right, box.bottom, s.x, s.y, t.x, t.y);
        break;
    }
    case 8:
        break;
    default:
        gdi::Rectangle(dc, r.left, r.top, r.right, r.bottom);
        break;
    }
    gdi::SetROP2(dc, oldRop);
    gdi::SelectObject(dc, oldBrush);
    gdi::SelectObject(dc, oldPen);
    gdi::DeleteObject(pen);
    return st;
}

int16_t XorDetNodeRef(DrawEnvironment *e, const DetNodeRef *ref) {
    DetNode *n = LockDetNodeRef(ref);
    if (!n) return HBW_NODETNODE;
    return XorDetNode(e, n);
}

}  // extern "C"

extern "C" int16_t GetDetNodeLooks(DetNode *n, AreaInst **a, LineInst **l, FontInst **f) {
    if (a) *a = n ? n->area : nullptr;
    if (l) *l = n ? n->line : nullptr;
    if (f) *f = n ? n->font : nullptr;
    return n ? 0 : HBW_NODETNODE;
}

// What the selection code reads of a node beyond the exported queries: the outline polygon of
// the line and polygon kinds, and the raw shape record.

PolyHandle hbw::detNodePoly(DetNode *n) {
    if (!knownNode(n)) return nullptr;
    PolyHandle poly = nullptr;
    switch (n->kind) {
    case 5: std::memcpy(&poly, n->kindData + sizeof(DetLineShape), sizeof poly); break;
    case 6:
    case 18:
    case 22: std::memcpy(&poly, n->kindData, sizeof poly); break;
    default: break;
    }
    return poly;
}

const uint8_t *hbw::detNodeShape(DetNode *n) { return knownNode(n) ? n->kindData : nullptr; }
