// The drawing orders of figures with depth, as qsort comparators over depth sort records: the boxes
// of a stacked bar with depth by the position of their first corner, the slabs of a stacked area with
// depth and the Gantt boxes by how far their first point lies from a corner of the page. A record
// without a figure sorts last; records of one index compare equal.
#include "chart2d_private.h"

namespace {

constexpr int32_t kEdge = 16383;

int32_t sign(int64_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// The common head of every order: 0 for one index, figures before the empty records. `decided` tells
// whether the answer is final.
int32_t head(const DepthSortRecord *a, const DepthSortRecord *b, bool *decided) {
    *decided = true;
    if (!a || !b) return 0;
    if (a->index == b->index) return 0;
    if (!a->corners || !b->corners) return a->corners ? -1 : b->corners ? 1 : sign(int64_t(a->index) - b->index);
    *decided = false;
    return 0;
}

// First by one coordinate of the first corner (ascending or descending), then by the other ascending,
// then by index.
int32_t byCorner(const void *p, const void *q, bool xFirst, bool descending) {
    auto *a = static_cast<const DepthSortRecord *>(p), *b = static_cast<const DepthSortRecord *>(q);
    bool decided;
    int32_t r = head(a, b, &decided);
    if (decided) return r;
    const Point2D &u = a->corners[0], &v = b->corners[0];
    int32_t first = xFirst ? sign(int64_t(u.x) - v.x) : sign(int64_t(u.y) - v.y);
    if (first) return descending ? -first : first;
    int32_t second = xFirst ? sign(int64_t(u.y) - v.y) : sign(int64_t(u.x) - v.x);
    return second ? second : sign(int64_t(a->index) - b->index);
}

double distance2(const Point2D &p, int32_t cx, int32_t cy) {
    double dx = double(p.x) - cx, dy = double(p.y) - cy;
    return dx * dx + dy * dy;
}

// Nearest the corner (cx, cy) first; equal distances keep the records' index order when `byIndex`.
int32_t byDistance(const void *p, const void *q, int32_t cx, int32_t cy, bool byIndex) {
    auto *a = static_cast<const DepthSortRecord *>(p), *b = static_cast<const DepthSortRecord *>(q);
    bool decided;
    int32_t r = head(a, b, &decided);
    if (decided) return r;
    double da = distance2(a->corners[0], cx, cy), db = distance2(b->corners[0], cx, cy);
    if (da != db) return da < db ? -1 : 1;
    return byIndex ? sign(int64_t(a->index) - b->index) : 0;
}

}  // namespace

extern "C" {

int32_t CompareDepthXAsc(const void *a, const void *b) { return byCorner(a, b, true, false); }
int32_t CompareDepthXDesc(const void *a, const void *b) { return byCorner(a, b, true, true); }
int32_t CompareDepthYAsc(const void *a, const void *b) { return byCorner(a, b, false, false); }
int32_t CompareDepthYDesc(const void *a, const void *b) { return byCorner(a, b, false, true); }

int32_t CompareAreaFromLowerLeft(const void *a, const void *b) { return byDistance(a, b, -kEdge, -kEdge, true); }
int32_t CompareAreaFromUpperLeft(const void *a, const void *b) { return byDistance(a, b, -kEdge, kEdge, true); }
int32_t CompareAreaFromLowerRight(const void *a, const void *b) { return byDistance(a, b, kEdge, -kEdge, true); }
int32_t CompareAreaFromUpperRight(const void *a, const void *b) { return byDistance(a, b, kEdge, kEdge, true); }

int32_t CompareBoxDistance(const void *a, const void *b) { return byDistance(a, b, -kEdge, -kEdge, false); }

}  // extern "C"
