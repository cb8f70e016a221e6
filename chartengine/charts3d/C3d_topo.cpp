// Gridlines on the faces of 3-D objects: where the grid planes of the chart (one per label of an
// axis) cross a face. Worked out on the face polygon in model space, so the lines follow sloped
// ribbon tops and surface triangles exactly; the face drawer draws them over the filled face.
#include "c3d_private.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// A point in model space, held as an array so that the axis can be a loop index.
struct GP {
    int32_t c[3];
};
}  // namespace

namespace c3d {

// For each enabled axis, finds where the face's edges cross the grid planes, pairs the crossings
// into segments and stores them, projected, in f.segments. A return of 0 with no list means that
// there is nothing to draw.
int16_t buildFaceGridlines(Graph *g, Object3D *o, int16_t face) {
    Look3D *l = look(g);
    if (!l || !o || face < 0 || face >= o->faceCount) return 0;
    Face3D &f = o->faces[face];
    // The old list goes first, so an early return can't leave lines from a former view on the
    // face.
    if (f.segments) {
        _FreePtr(f.segments, __FILE__, __LINE__);
        f.segments = nullptr;
    }
    if (!l->haveWork || f.count < 2) return 0;
    const Work3D &w = l->work;
    int wall = o->objectId == 521 ? 0 : o->objectId == 528 ? 1 : o->objectId == 537 ? 3 : 2;
    bool axes[3] = {l->grid[wall][0] != 0, l->grid[wall][1] != 0, l->grid[wall][2] != 0};
    // Walls 0, 1 and 3 each leave out one axis whatever their grid flags say; an object with index
    // 2 may use all three.
    if (wall == 0) axes[1] = false;
    if (wall == 1) axes[0] = false;
    if (wall == 3) axes[2] = false;
    const int16_t counts[3] = {w.countX, w.countY, w.countZ};
    const int16_t ids[3] = {int16_t(wall == 2 ? 549 : 524), int16_t(wall == 2 ? 550 : 525), int16_t(wall == 2 ? 551 : 526)};
    bool any = false;
    // An upper bound for the crossings, checked before each one is added. Counts of 5, 4 and 3
    // with all axes on give 3 + (7 + 6 + 5) * 2 = 39.
    size_t capacity = 3;
    for (int a = 0; a < 3; ++a) {
        axes[a] = axes[a] && counts[a] > 0 && w.labels[a] && w.labels[a]->nCount > 1;
        any = any || axes[a];
        capacity += size_t(std::max<int>(0, counts[a]) + (axes[a] ? 2 : 0)) * 2;
    }
    if (!any) return 0;
    std::vector<GP> pts;
    std::vector<int16_t> axisOf;
    try {
        pts.reserve(capacity);
        axisOf.reserve(capacity);
        for (int a = 0; a < 3; ++a) {
            if (!axes[a]) continue;
            int32_t extent = w.inner[a];
            const ScaleLabels *sl = w.labels[a];
            std::vector<int32_t> planes;
            // Label positions are thousandths of the extent: 250 on an extent of 7400 puts a plane
            // at 1850. The last label gets no plane, and this is why an axis needs at least two.
            for (int k = 0; k < sl->nCount - 1; ++k) planes.push_back(hbw::toInt<int32_t>(sl->anPos[k] * double(extent) * 0.001));
            std::sort(planes.begin(), planes.end());
            int n = f.count;
            std::vector<GP> v(static_cast<size_t>(n));
            std::vector<int> idx(size_t(n), 0);
            for (int i = 0; i < n; ++i) {
                const int32_t *m = o->model[o->indices[f.first + i]];
                for (int j = 0; j < 3; ++j) v[size_t(i)].c[j] = hbw::sat32(int64_t(o->origin[j]) + m[j]);
                v[size_t(i)].c[a] = std::clamp(v[size_t(i)].c[a], 0, extent);
            }
            for (int i = 0; i < n; ++i) {
                int32_t c = v[size_t(i)].c[a];
                // The index of the highest plane at or below the vertex, -1 below them all. With
                // planes at 1000, 2000 and 3000, 2500 gives 1 and 500 gives -1. upper_bound needs
                // the planes sorted.
                int k = int(std::upper_bound(planes.begin(), planes.end(), c) - planes.begin()) - 1;
                // A vertex on a plane with its neighbours at or below it only touches that plane:
                // it counts as below, so the plane yields no crossing there.
                int32_t prev = v[size_t((i + n - 1) % n)].c[a], next = v[size_t((i + 1) % n)].c[a];
                if (k >= 0 && planes[size_t(k)] == c && prev <= c && next <= c) --k;
                idx[size_t(i)] = k;
            }
            size_t first = pts.size();
            for (int i = 0; i < n; ++i) {
                int i2 = (i + 1) % n;
                // An edge crosses the planes above its lower index up to its higher one: from -1
                // to 1 it meets planes 0 and 1.
                int lo = std::min(idx[size_t(i)], idx[size_t(i2)]), hi = std::max(idx[size_t(i)], idx[size_t(i2)]);
                if (lo == hi) continue;
                const GP &A = v[size_t(i)], &B = v[size_t(i2)];
                int64_t D[3] = {int64_t(A.c[0]) - B.c[0], int64_t(A.c[1]) - B.c[1], int64_t(A.c[2]) - B.c[2]};
                // Two vertices at the same height can still have different indices, when just one
                // was counted as below its plane. Then p equals A.c[a], and the divisor of 1 puts
                // the crossing at A.
                int64_t Da = D[a] ? D[a] : 1;
                for (int k = lo + 1; k <= hi; ++k) {
                    int32_t p = planes[size_t(k)];
                    GP q;
                    // Linear interpolation from A in 64 bits: between (0, 1000) and (800, 2000), a
                    // plane at 1500 gives -800 * 500 / -1000 = 400.
                    for (int j = 0; j < 3; ++j)
                        q.c[j] = j == a ? p : hbw::sat32(D[j] * (int64_t(p) - A.c[a]) / Da + A.c[j]);
                    if (pts.size() >= capacity) return 768;
                    pts.push_back(q);
                    axisOf.push_back(int16_t(a));
                }
            }
            // Sorting this axis's own points brings the crossings of one plane together, so each
            // two neighbours form a segment.
            std::sort(pts.begin() + long(first), pts.end(), [a](const GP &x, const GP &y) { return x.c[a] > y.c[a]; });
        }
    } catch (const std::bad_alloc &) {
        return HBW_NOMEMORY;
    }
    if (pts.empty()) return 0;
    if (pts.size() % 2) return 769;
    size_t segs = pts.size() / 2;
    // Five numbers per segment, the two end points and a line id, plus one spare row whose first
    // number is the end mark -9999.
    auto *list = static_cast<int16_t *>(_AllocPtr(MEMSIZE((segs + 1) * 5 * sizeof(int16_t)), __FILE__, __LINE__));
    if (!list) return HBW_NOMEMORY;
    for (size_t s = 0; s < segs; ++s) {
        Point2D p[2];
        for (int e = 0; e < 2; ++e) {
            int32_t vv[3];
            transform(g, pts[2 * s + size_t(e)].c, vv);
            project(g, vv[0], vv[1], vv[2], &p[e]);
        }
        int16_t *row = list + 5 * s;
        row[0] = p[0].x, row[1] = p[0].y, row[2] = p[1].x, row[3] = p[1].y, row[4] = ids[axisOf[2 * s]];
    }
    list[5 * segs] = -9999;
    // The face now owns the list; FreeObject3D or the next build of this face releases it.
    f.segments = list;
    return 0;
}

}  // namespace c3d

extern "C" {

int16_t BuildFaceGridlines3D(Graph *g, Object3D *o, int16_t face) {
    if (!c3d::look(g) || !hbw::live(o)) return HBW_NOOBJECT;
    if (face < 0 || face >= o->faceCount) return HBW_BADARG;
    return c3d::buildFaceGridlines(g, o, face);
}

}  // extern "C"
