// The risers of a 3-D chart: every cell of the series-by-group matrix, farthest first, becomes the
// solids its chart type asks for (bars and their stacks, floating blocks, ribbons, steps, fence
// panels, surface patches), each handed to the face drawer with the value that colours it.
#include "c3d_private.h"

#include "chartengine/hbwattr.h"
#include "data_private.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace c3d {
std::vector<int16_t> riserOrder(Graph *g, int16_t S, int16_t G, bool *ok);
}

namespace {

// A length or height in model units from values: a riser reaches no farther than the cube (ClampRiser3D cuts
// it there), so a value far off the scale (a cell near the largest double over a scale near zero) is held
// to a reach whose sums of a few (a stack's base and height, a panel's height over the zero line) stay
// within 32 bits.
constexpr int32_t kReach = 1 << 28;
int32_t height(double v) { return hbw::toInt<int32_t>(v, -kReach, kReach); }
// A place or length in model units from the cube's own geometry.
int32_t tr(double v) { return hbw::toInt<int32_t>(v); }

struct Ctx {
    DrawEnvironment *e;
    Graph *g;
    Access *a;
    c3d::Look3D *l;
    c3d::Work3D *w;
    double lo, hi, yScale;
    int32_t zeroY;
    bool base;  // risers start on the floor
    int16_t S, G;
};

bool value(Ctx &c, int16_t s, int16_t gr, double *v) { return c3d::riserValue(c.g, c.a, s, gr, v) == 0; }

int16_t draw(Ctx &c, Object3D *o, double v) {
    if (!o) return HBW_NOMEMORY;
    return c3d::drawObject(c.e, c.g, c.a, o, v);
}

int32_t barX(Ctx &c, int16_t s) { return s * c.w->cellX + (c.w->cellX - c.w->riserX) / 2; }
int32_t barZ(Ctx &c, int16_t gr) { return gr * c.w->cellZ + (c.w->cellZ - c.w->riserZ) / 2; }

int16_t bar(Ctx &c, int16_t kind, int16_t s, int16_t gr, bool stack) {
    int32_t x = barX(c, s), z = barZ(c, gr);
    int16_t pages = stack ? std::max<int16_t>(1, c.g->layerCount) : 1;
    int32_t y = 0;
    int16_t st = 0;
    for (int16_t p = 0; p < pages && !st; ++p) {
        if (pages > 1) AccSetCurPage(c.a, p);
        double v;
        if (!value(c, s, gr, &v)) break;  // a missing value ends the stack
        int32_t f = height(v * c.yScale), y0, h;
        if (p == 0) {
            y0 = c.base ? 0 : c.zeroY;
            h = c.base ? c.zeroY + f : f;
        } else {
            y0 = y;
            h = f;
        }
        Object3D *o = NewObject3D(kind, x, y0, z, c.w->riserX, h, c.w->riserZ, s, gr, 540);
        if (o) o->page = p;
        y = hbw::sat32(int64_t(y0) + h);  // a stack of many pages, each as high as the reach
        st = draw(c, o, v);
    }
    if (pages > 1) AccSetCurPage(c.a, 0);
    return st;
}

int16_t block(Ctx &c, int16_t kind, int16_t s, int16_t gr) {
    double v;
    if (!value(c, s, gr, &v)) return 0;
    int32_t y = height((v - c.lo) * c.yScale);
    return draw(c, NewObject3D(kind, barX(c, s), y, barZ(c, gr), c.w->riserX, c.w->riserY, c.w->riserZ, s, gr, 540), v);
}

// Sets the height of two model vertices.
struct Pair {
    int a, b;
};
void heights(Object3D *o, Pair p, int32_t y) {
    if (!o) return;
    o->model[p.a][1] = y;
    o->model[p.b][1] = y;
}

// A ribbon segment between two neighbouring values va (near) and vb (far) along x (alongX) or z.
int16_t ribbon(Ctx &c, int16_t s, int16_t gr, bool alongX, bool line) {
    if (alongX ? s < 1 : gr < 1) return 0;
    double va, vb;
    if (!value(c, alongX ? int16_t(s - 1) : s, alongX ? gr : int16_t(gr - 1), &va) || !value(c, s, gr, &vb)) return 0;
    const c3d::Work3D &w = *c.w;
    double hiV = std::max(va, vb);
    int32_t cell = alongX ? w.cellX : w.cellZ;
    int32_t start = tr(((alongX ? s : gr) - 0.5) * cell);
    // Cross position and depth of the ribbon.
    int32_t cx = alongX ? 0 : barX(c, s), cz = alongX ? barZ(c, gr) : 0;
    int32_t thick = alongX ? w.riserZ : w.riserX;
    auto make = [&](int16_t kind, int32_t from, int32_t len, int32_t y, int32_t h) {
        return alongX ? NewObject3D(kind, from, y, cz, len, h, thick, s, gr, 540)
                      : NewObject3D(kind, cx, y, from, thick, h, len, s, gr, 540);
    };
    // Vertices of a slab at the far end of the segment (x = a, or z = c) and at the near end.
    const Pair farTop = alongX ? Pair{2, 6} : Pair{6, 7}, nearTop = alongX ? Pair{3, 7} : Pair{2, 3};
    int32_t ha = height(va * c.yScale), hb = height(vb * c.yScale);
    bool sameSide = (va > 0) == (vb > 0);
    if (line && thick == 0) {
        int32_t y = height((va - c.lo) * c.yScale), rise = height((vb - c.lo) * c.yScale) - y;
        Object3D *o = alongX ? NewObject3D(13, start, y, cz, cell, 0, 0, s, gr, 540)
                             : NewObject3D(13, cx, y, start, 0, 0, cell, s, gr, 540);
        if (o) {
            const Pair raised = alongX ? Pair{1, 2} : Pair{2, 3};
            o->model[raised.a][1] += rise;
            o->model[raised.b][1] += rise;
        }
        return draw(c, o, hiV);
    }
    if (line || sameSide) {
        Object3D *o = make(2, start, cell, c.zeroY, ha);
        if (o) {
            heights(o, farTop, hb);
            heights(o, nearTop, ha);
            if (line) {
                // A band of thickness riserY along the sloped top.
                const int from[4][2] = {{0, 3}, {1, 2}, {4, 7}, {5, 6}};
                for (auto &p : from)
                    for (int j = 0; j < 3; ++j) o->model[p[0]][j] = o->model[p[1]][j];
                for (int i : {2, 3, 6, 7}) o->model[i][1] += w.riserY;
                o->negative = 0;
            }
        }
        return draw(c, o, hiV);
    }
    // The values change sign: two slabs meet at zero at the crossing.
    double r = vb / (vb - va);
    Object3D *o1 = make(2, start, tr(cell * (1 - r)), c.zeroY, ha);
    heights(o1, farTop, 0);
    int16_t st = draw(c, o1, hiV);
    if (st) return st;
    Object3D *o2 = make(2, tr(cell * ((alongX ? s : gr) + 0.5 - r)), tr(cell * r), c.zeroY, hb);
    heights(o2, nearTop, 0);
    return draw(c, o2, hiV);
}

int16_t step(Ctx &c, int16_t s, int16_t gr, bool alongX) {
    double v, vl, vr;
    if (!value(c, s, gr, &v)) return 0;
    const c3d::Work3D &w = *c.w;
    bool left = alongX ? (s >= 1 && value(c, int16_t(s - 1), gr, &vl)) : (gr >= 1 && value(c, s, int16_t(gr - 1), &vl));
    bool right = alongX ? value(c, int16_t(s + 1), gr, &vr) : value(c, s, int16_t(gr + 1), &vr);
    int32_t cell = alongX ? w.cellX : w.cellZ, idx = alongX ? s : gr, half = w.riserY / 2;
    int32_t from = idx * cell + (left ? half : 0), to = (idx + 1) * cell - (right ? half : 0);
    int32_t y = height((v - c.lo) * c.yScale);
    Object3D *tread = alongX ? NewObject3D(1, from, y, barZ(c, gr), to - from, w.riserY, w.riserZ, s, gr, 540)
                             : NewObject3D(1, barX(c, s), y, from, w.riserX, w.riserY, to - from, s, gr, 540);
    if (!left) return draw(c, tread, v);
    int32_t ry = height((std::min(v, vl) - c.lo) * c.yScale), rh = hbw::sat32(int64_t(w.riserY) + height(std::fabs(v - vl) * c.yScale));
    int32_t rfrom = idx * cell - half;
    Object3D *rise = alongX ? NewObject3D(1, rfrom, ry, barZ(c, gr), w.riserY, rh, w.riserZ, s, gr, 540)
                            : NewObject3D(1, barX(c, s), ry, rfrom, w.riserX, rh, w.riserY, s, gr, 540);
    if (!tread || !rise) {
        FreeObject3D(tread);
        FreeObject3D(rise);
        return HBW_NOMEMORY;
    }
    double big = std::max(v, vl);
    if (FaceFacing3D(c.g, rise, alongX ? 4 : 0) >= 1) {
        int16_t st = draw(c, rise, big);
        if (st) {
            FreeObject3D(tread);
            return st;
        }
        return draw(c, tread, v);
    }
    int16_t st = draw(c, tread, v);
    if (st) {
        FreeObject3D(rise);
        return st;
    }
    return draw(c, rise, big);
}

// One vertical panel between two heights, in the plane z = at (alongX) or x = at.
int16_t panel(Ctx &c, int16_t s, int16_t gr, bool alongX, int32_t at, int32_t from, int32_t len, int32_t h0, int32_t h1,
              double v) {
    int32_t y = c.zeroY, add = 0;
    if (c.zeroY < 0 || c.base) y = 0, add = c.zeroY;
    Object3D *o = alongX ? NewObject3D(15, from, y, at, len, 1, 0, s, gr, 540)
                         : NewObject3D(11, at, y, from, 0, 1, len, s, gr, 541);
    if (!o) return 795;
    if (alongX) o->model[3][1] = h0 + add, o->model[2][1] = h1 + add;
    else o->model[3][1] = h0 + add, o->model[2][1] = h1 + add;
    o->negative = (h0 + add) < 0 || (h1 + add) < 0;
    return draw(c, o, v);
}

int16_t fenceSide(Ctx &c, int16_t s, int16_t gr, bool alongX, double va, double vb) {
    const c3d::Work3D &w = *c.w;
    int32_t cell = alongX ? w.cellX : w.cellZ;
    int32_t at = alongX ? tr((gr + 0.5) * w.cellZ) : tr((s + 0.5) * w.cellX);
    int32_t from = alongX ? tr((s - 0.5) * w.cellX) : tr((gr + 0.5) * w.cellZ);
    int32_t ha = height(c.yScale * va), hb = height(c.yScale * vb);
    double big = std::max(va, vb);
    if ((va > 0) == (vb > 0) || va == 0 || vb == 0) return panel(c, s, gr, alongX, at, from, cell, ha, hb, big);
    double r = vb / (vb - va);
    int16_t st = panel(c, s, gr, alongX, at, from, tr(cell * (1 - r)), ha, 0, big);
    if (st) return st;
    int32_t mid = from + tr(cell * (1 - r));
    return panel(c, s, gr, alongX, at, mid, tr(cell * r), 0, hb, big);
}

int16_t fence(Ctx &c, int16_t s, int16_t gr) {
    double v, vn;
    if (!value(c, s, gr, &v)) return 0;
    int16_t st = 0;
    if (s >= 1 && value(c, int16_t(s - 1), gr, &vn)) st = fenceSide(c, s, gr, true, vn, v);
    if (!st && value(c, s, int16_t(gr + 1), &vn)) st = fenceSide(c, s, gr, false, v, vn);
    return st;
}

// A surface cell: triangles over the quad between four neighbouring values, and for the closed
// model the side panels under its open edges.
int16_t surface(Ctx &c, int16_t s, int16_t gr, bool closed) {
    const c3d::Work3D &w = *c.w;
    // Corners: 0 (s,g), 1 (s,g-1), 2 (s-1,g), 3 (s-1,g-1).
    double v[4];
    bool has[4];
    has[0] = value(c, s, gr, &v[0]);
    has[1] = gr >= 1 && value(c, s, int16_t(gr - 1), &v[1]);
    has[2] = s >= 1 && value(c, int16_t(s - 1), gr, &v[2]);
    has[3] = s >= 1 && gr >= 1 && value(c, int16_t(s - 1), int16_t(gr - 1), &v[3]);
    int32_t h[4];
    for (int i = 0; i < 4; ++i) h[i] = has[i] ? height(c.yScale * v[i]) : 0;
    int32_t x = tr((s - 0.5) * w.cellX), z = tr((gr - 0.5) * w.cellZ);
    double big = -HUGE_VAL;
    for (int i = 0; i < 4; ++i)
        if (has[i]) big = std::max(big, v[i]);
    auto tri = [&](int16_t kind, std::initializer_list<int> corners, int16_t id) -> int16_t {
        Object3D *o = NewObject3D(kind, x, c.zeroY, z, w.cellX, 0, w.cellZ, s, gr, id);
        if (!o) return HBW_NOMEMORY;
        o->alwaysVisible = 1;
        int k = 0;
        for (int corner : corners) o->model[k++][1] = h[corner];
        return draw(c, o, big);
    };
    int16_t st = 0;
    // Kind 7: (s-1,g) (s-1,g-1) (s,g); kind 9: (s,g-1) (s,g) (s-1,g-1); kind 10: (s,g) (s-1,g) (s,g-1);
    // kind 8: (s-1,g-1) (s,g-1) (s-1,g).
    if (has[0] && has[2] && has[3]) st = tri(7, {2, 3, 0}, 540);
    if (!st && has[0] && has[1] && has[3]) st = tri(9, {1, 0, 3}, 548);
    if (!st && has[0] && has[1] && has[2] && !has[3]) st = tri(10, {0, 2, 1}, 540);
    if (!st && has[1] && has[2] && has[3] && !has[0]) st = tri(8, {3, 1, 2}, 540);
    if (st || !closed) return st;
    int32_t y = c.zeroY, add = 0;
    if (c.zeroY < 0 || c.base) y = 0, add = c.zeroY;
    // A side panel: vertices 3 and 2 are its top corners.
    auto side = [&](int16_t kind, int16_t id, int32_t px, int32_t pz, int32_t a, int32_t cdepth, int c3, int c2) -> int16_t {
        Object3D *o = NewObject3D(kind, px, y, pz, a, 1, cdepth, s, gr, id);
        if (!o) return HBW_NOMEMORY;
        o->model[3][1] = h[c3] + add;
        o->model[2][1] = h[c2] + add;
        o->negative = o->model[3][1] < 0 || o->model[2][1] < 0;
        return draw(c, o, std::max(v[c3], v[c2]));
    };
    bool lastG = gr == c.G - 1, lastS = s == c.S - 1;
    if (has[0] && has[2] && has[3] && !has[1]) st = side(17, 541, x, z, w.cellX, w.cellZ, 3, 0);
    else if (has[0] && has[1] && has[3] && !has[2]) st = side(18, 547, x, z, w.cellX, w.cellZ, 3, 0);
    else if (has[0] && has[1] && has[2] && !has[3]) st = side(19, 543, x, z, w.cellX, w.cellZ, 2, 1);
    else if (has[1] && has[2] && has[3] && !has[0]) st = side(20, 545, x, z, w.cellX, w.cellZ, 2, 1);
    if (st) return st;
    if (has[0] && has[2] && !has[1] && !has[3]) st = side(15, 542, x, z, w.cellX, w.cellZ, 2, 0);
    if (!st && has[0] && has[2] && lastG) st = side(16, 546, x, z, w.cellX, w.cellZ, 2, 0);
    if (!st && has[0] && has[1] && lastS) st = side(11, 544, x, z, w.cellX, w.cellZ, 1, 0);
    // The two panels whose corners lie at the near edges of the cell stand there.
    if (!st && has[1] && has[3] && !has[0] && !has[2]) st = side(16, 546, x, z, w.cellX, 0, 3, 1);
    if (!st && has[2] && has[3] && !has[0] && !has[1]) st = side(11, 544, x, z, 0, w.cellZ, 3, 2);
    return st;
}

int16_t cell(Ctx &c, int16_t s, int16_t gr) {
    int16_t t = c3d::riserType(c.g, s, gr);
    bool stack = c.g->layerCount > 1;
    switch (t) {
    case 0: return bar(c, 1, s, gr, stack);
    case 1: return ribbon(c, s, gr, true, false);
    case 2: return ribbon(c, s, gr, true, true);
    case 3: return step(c, s, gr, true);
    case 4: return block(c, 1, s, gr);
    case 5: return bar(c, 3, s, gr, stack);
    case 6: return block(c, 6, s, gr);
    case 7: return fence(c, s, gr);
    case 8: return surface(c, s, gr, true);
    case 9: return bar(c, 5, s, gr, stack);
    case 10: return bar(c, 4, s, gr, false);
    case 11: return ribbon(c, s, gr, false, false);
    case 12: return ribbon(c, s, gr, false, true);
    case 13: return step(c, s, gr, false);
    case 15: return block(c, 13, s, gr);
    case 16: return surface(c, s, gr, false);
    default: return 792;
    }
}

}  // namespace

namespace c3d {

int16_t riserValue(Graph *g, Access *a, int16_t s, int16_t gr, double *out) {
    Look3D *l = look(g);
    if (!l || !a) return HBW_NOOBJECT;
    if (s < 0 || s >= AccSeriesCount(a) || gr < 0 || gr >= AccGroupsCount(a)) return HBW_BADARG;
    AccSetCurNode(a, s, gr);
    double v = 0;
    int16_t st = AccQDItemAsReal(a, &v, 0);
    if (st) return st;
    if (!std::isfinite(v)) return HBW_BADARG;
    bool logAxis = g->dlook.requests[hbw::REQ_Y1].bLog != 0;  // attribute 306
    if (logAxis) {
        if (v <= 0) return HBW_BADARG;  // no logarithm: the riser is left out
        v = std::log2(v) * 0.30102999566398119523;
    }
    double lo, hi;
    valueRange(g, &lo, &hi);
    int16_t pct = effectPercent(g, AccSeriesCon2Abs(a, s), AccGroupsCon2Abs(a, gr), 2, nullptr);
    if (pct < 100) {
        int16_t base = 0;
        Get3DAttr(g, -3, -3, 9999, 295, &base);
        v = (base ? lo : 0.0) + pct * 0.01 * v;
        if (logAxis && v <= 0) v = -1e-14;
    }
    // A value past a scale the host set is left out unless clamping is asked for; an automatic scale holds
    // every value but those past the widest span a scale takes (cells near the ends of the double range),
    // which stand at its end as on a flat chart.
    bool clamp = word(l, 315) || g->dlook.requests[hbw::REQ_Y1].nMode == 0;
    if (v > hi) {
        if (!clamp) return HBW_BADARG;
        v = hi;
    } else if (v < lo) {
        if (!clamp) return HBW_BADARG;
        v = lo;
    }
    *out = v;
    return 0;
}

int16_t drawRiserMatrix(DrawEnvironment *e, Graph *g, Access *a) {
    Look3D *l = look(g);
    if (!l || !a) return HBW_NOOBJECT;
    Ctx c{e, g, a, l, &l->work, 0, 0, l->work.yScale, 0, false, AccSeriesCount(a), AccGroupsCount(a)};
    valueRange(g, &c.lo, &c.hi);
    c.zeroY = height(-c.lo * c.yScale);
    int16_t base = 0;
    Get3DAttr(g, -3, -3, 9999, 295, &base);
    c.base = base != 0;
    bool ok = true;
    std::vector<int16_t> order = riserOrder(g, c.S, c.G, &ok);
    if (!ok) return HBW_NOMEMORY;
    int16_t keptMode = hbw::multiColor3D(g);
    if (IsStacked3DGraph(g)) hbw::multiColor3D(g) = 8;
    int16_t st = 0;
    censusBegin(e, g, a);
    for (size_t i = 0; i + 2 < order.size() && !st; i += 3) st = cell(c, order[i], order[i + 1]);
    censusEnd(e);
    hbw::multiColor3D(g) = keptMode;
    AddUpdate(g);
    return st;
}

}  // namespace c3d

extern "C" {

int16_t RiserValue3D(Graph *g, Access *a, int16_t series, int16_t group, double *value) {
    if (!value) return HBW_BADARG;
    return c3d::riserValue(g, a, series, group, value);
}

int16_t DrawRiserMatrix(DrawEnvironment *e, Graph *g, Access *a) {
    if (!hbw::live(e) || !c3d::look(g) || !a) return HBW_NOOBJECT;
    int16_t st = c3d::ensureWork(g, a);
    return st ? st : c3d::drawRiserMatrix(e, g, a);
}

}  // extern "C"
