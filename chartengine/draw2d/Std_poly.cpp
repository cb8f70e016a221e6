// Polygon handles: growable point lists with running bounds, made by the drawing procedures
// and owned afterwards by the hit-test nodes.
#include "engine_private.h"

#include <cstring>

namespace {
// A record is a 20-byte header followed by 8 bytes a point, so byteCount 44 means (44 - 20) / 8 =
// 3 points; null counts as none.
int32_t pointCount(const PolyRecord *p) { return p ? (p->byteCount - 20) / 8 : 0; }
}

namespace hbw {
// A count of 0 gives an empty polygon, not null. Null means memory ran out, and a partly filled
// block is freed first.
PolyHandle polyFromPoints(int16_t count, const Point2D *pts) {
    PolyHandle h = AllocPolyHandle(0);
    for (int16_t i = 0; h && i < count; ++i)
        if (!AddPolyPoint(&h, pts[i].x, pts[i].y, i == 0)) {
            FreePolyHandle(h);
            return nullptr;
        }
    return h;
}
}  // namespace hbw

extern "C" {

PolyHandle AllocPolyHandle(int32_t capacity) {
    if (capacity < 5) capacity = 5;
    if (capacity > 0x0FFFFFFF) return nullptr;
    auto *p = static_cast<PolyRecord *>(_AllocPtrClear(MEMSIZE(20 + 8 * capacity), __FILE__, __LINE__));
    if (p) p->byteCount = 20;
    return p;
}

// Growing moves the points to a new block, so the caller passes the address of its handle and must
// drop any copy of the old value. When memory for this runs out, the old block and the handle stay
// as they were.
int16_t AddPolyPoint(PolyHandle *h, int32_t x, int32_t y, int16_t) {
    if (!h || !*h) return 0;
    PolyRecord *p = *h;
    if (MEMSIZE(p->byteCount) + 8 > SizeOfPtr(p)) {
        MEMSIZE grown = SizeOfPtr(p) + 128;
        auto *n = static_cast<PolyRecord *>(_AllocPtr(grown, __FILE__, __LINE__));
        if (!n) return 0;
        std::memcpy(n, p, size_t(p->byteCount));
        _FreePtr(p, __FILE__, __LINE__);
        *h = p = n;
    }
    // Coordinates wrap to 16 bits, so 40000 is stored as -25536.
    int32_t sx = int16_t(uint16_t(x)), sy = int16_t(uint16_t(y));
    int32_t i = pointCount(p);
    p->pts[i].x = sx;
    p->pts[i].y = sy;
    p->byteCount += 8;
    if (i == 0) {
        p->left = p->right = sx;
        p->top = p->bottom = sy;
    } else {
        if (sx < p->left) p->left = sx;
        else if (sx > p->right) p->right = sx;
        // Top holds the largest y and bottom the smallest, so top is never below bottom in value.
        if (sy > p->top) p->top = sy;
        else if (sy < p->bottom) p->bottom = sy;
    }
    return 1;
}

// -1 is also a legal coordinate, so only the return value tells a bad index from a point.
int16_t GetPolyPoint(PolyHandle *h, int32_t index, int16_t *x, int16_t *y) {
    PolyRecord *p = h ? *h : nullptr;
    if (!p || index < 0 || index >= pointCount(p)) {
        if (x) *x = -1;
        if (y) *y = -1;
        return 0;
    }
    if (x) *x = int16_t(p->pts[index].x);
    if (y) *y = int16_t(p->pts[index].y);
    return 1;
}

int32_t GetPolyPointCount(PolyHandle h) { return pointCount(h); }
int32_t GetPolyPtrPointCount(PolyRecord *p) { return pointCount(p); }

void GetPolyBounds(PolyHandle h, Rect *r) {
    if (!r) return;
    *r = h && pointCount(h) ? Rect{h->left, h->top, h->right, h->bottom} : Rect{0, 0, 0, 0};
}
void GetPolyPtrBounds(PolyRecord *p, Rect *r) { GetPolyBounds(p, r); }

void FreePolyHandle(PolyHandle h) {
    if (h) _FreePtr(h, __FILE__, __LINE__);
}

// The handle is the record's address itself, so locking has nothing to do.
PolyRecord *LockPolyHandle(PolyHandle h) { return h; }
void UnlockPolyHandle(PolyHandle) {}
void ClosePolyHandle(PolyHandle) {}
void dump_PolyHandle(PolyHandle) {}

// The copy is handed back through the handle variable; the first block stays with its owner.
int16_t ClonePolyHandle(PolyHandle *h) {
    if (!h || !*h) return 0;
    void *p = *h;
    if (!ClonePtr(&p)) return 0;
    *h = static_cast<PolyHandle>(p);
    return 1;
}

}  // extern "C"
