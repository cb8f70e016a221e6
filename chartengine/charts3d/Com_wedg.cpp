// Ellipse, slice and crust geometry: slice and crust records from a bounding rectangle and two
// direction points, and the outlines the slice procedures fill. Ellipses 800 units and wider
// are outlined one point per degree with the fixed sine table; smaller ones are walked in x.
#include "engine_private.h"

#include "chartengine/hbwcurve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {
// Turns a rectangle and two direction points into angles, centres and radii, and those into point
// outlines. CalcSliceInfo and CalcCrustInfo fill the records; AllocSlicePoints and
// AllocCrustPoints read them and choose by horizontal radius between stepping through degrees and
// walking along x with arcWalk. Both ways end in toBlock, which hands the caller a block from
// _AllocPtr. Angles run counter-clockwise and may pass 360 when a sweep crosses the zero
// direction. The sine table of InitRotation is separate shared state and is null until that call
// succeeds.
constexpr double kRad = 0.017453292519943295;

// Drops 16 fraction bits after adding a half, so 98304, which is 1.5, becomes 2.
int32_t fixRound(int64_t v) { return int32_t(v >= 0 ? (v + 32768) >> 16 : (v - 32768) >> 16); }

// The inner rectangle of a ring: each side moves in by ring percent of half the extent. Taken in
// 64 bits, since the rectangle may span the whole 32-bit range.
Rect inset(const Rect &r, int16_t ring) {
    int64_t dx = std::llabs(int64_t(r.right) - r.left) * ring / 200;
    int64_t dy = std::llabs(int64_t(r.top) - r.bottom) * ring / 200;
    if (r.left > r.right) dx = -dx;
    if (r.top > r.bottom) dy = -dy;
    return {hbw::sat32(r.left + dx), hbw::sat32(r.top + dy), hbw::sat32(r.right - dx), hbw::sat32(r.bottom - dy)};
}

// The corners may come in any order, and the edges count as inside.
bool ptOnRectangle(int32_t x1, int32_t y1, int32_t x, int32_t y, int32_t x2, int32_t y2) {
    return x >= std::min(x1, x2) && x <= std::max(x1, x2) && y >= std::min(y1, y2) && y <= std::max(y1, y2);
}

// Walks the ellipse counter-clockwise in unit steps of x; emits at most `cap` points.
int32_t arcWalk(int16_t rx, int16_t ry, int16_t start, int16_t end, int16_t cx, int16_t cy, std::vector<Point> *out,
                size_t cap) {
    // n is how many x steps lie between two points, chosen so that rx / n is at most 200: a radius
    // of 500 gives 3.
    int n = 1;
    if (rx > 200) for (n = 2; rx / n > 200; ++n) {}
    if (start >= end) return 0;
    Point p0, p1;
    FindPtFromAngle(start, rx, ry, &p0);
    FindPtFromAngle(end, rx, ry, &p1);
    int q = FindQuadrantAngle(start);
    Point c = p0, b = p0;
    // On a full turn the start and end points coincide, so the end test would succeed on the first
    // pass. The guard holds it off for 2 * rx passes.
    int32_t guard = (p0.x == p1.x && p0.y == p1.y && start + 180 < end) ? int16_t(2 * rx) : 0;
    int32_t count = 0;
    auto emit = [&](const Point &p) {
        if (out && out->size() < cap) {
            Point t;
            TransformSavePoint(p.x, p.y, cx, cy, &t);
            out->push_back(t);
        }
        ++count;
    };
    for (int64_t iter = 0; iter < 100000; ++iter) {
        // The walk rarely lands exactly on p1, so it stops as soon as p1 lies in the box spanned
        // by the last two points.
        if (ptOnRectangle(b.x, b.y, p1.x, p1.y, c.x, c.y) && guard == 0) break;
        if (guard > 0) --guard;
        if (out && out->size() + 1 >= cap) break;  // keep room for the closing point
        emit(c);
        b = c;
        int32_t x = c.x;
        for (int k = 0; k < n; ++k) {
            // At either tip x stays put for one pass while the quadrant changes; y then comes out
            // as 0, so the tip itself is recorded.
            if (x == rx && c.y < 0) { q = 1; break; }
            if (x == -rx && c.y > 0) { q = 3; break; }
            if (x <= -rx) x += 1;
            else if (q == 1 || q == 2) x -= 1;
            else x += 1;
            if (x == rx) q = 1;
            else if (x == 0 || x == -rx) q = q + 1;
            // Stopping early on an axis keeps the extreme points in the outline even when n is
            // above 1.
            if (std::abs(x) == rx || x == 0) break;
        }
        if (q > 4) q = 1;
        double y = 0;
        FindYOnEllipse(rx, ry, x, int16_t(q), &y);
        // Rounds half away from zero, so the upper and lower halves mirror each other.
        c = {x, hbw::toInt<int32_t>(y > 0 ? std::trunc(y + 0.5) : std::trunc(y - 0.5))};
    }
    emit(p1);
    return count;
}

// The extra byte keeps the request above zero for an empty outline, so null means only that the
// allocation failed. The caller owns the block.
Point *toBlock(const std::vector<Point> &v, int32_t *count) {
    auto *pts = static_cast<Point *>(_AllocPtr(MEMSIZE(v.size() * sizeof(Point) + 1), __FILE__, __LINE__));
    if (!pts) {
        if (count) *count = 0;
        return nullptr;
    }
    for (size_t i = 0; i < v.size(); ++i) pts[i] = v[i];
    if (count) *count = int32_t(v.size());
    return pts;
}

// Expects the centre in 16.16 fixed point, as the records hold it. The cosine is taken as the sine
// of 90 - theta, and y is subtracted because page y grows downwards.
Point angleRound(int32_t cx, int32_t cy, int16_t rx, int16_t ry, int theta) {
    return {fixRound(int64_t(cx) + int64_t(FixedSin(int16_t(90 - theta))) * rx),
            fixRound(int64_t(cy) - int64_t(FixedSin(int16_t(theta))) * ry)};
}

double *g_rotation = nullptr;
}  // namespace

extern "C" {

// Holds sines for 0 to 90 degrees, both included, hence 91 entries. A repeated call refills the
// existing block.
int16_t InitRotation(void) {
    if (!g_rotation) g_rotation = static_cast<double *>(_AllocPtr(91 * sizeof(double), __FILE__, __LINE__));
    if (!g_rotation) return HBW_NOMEMORY;
    for (int i = 0; i <= 90; ++i) g_rotation[i] = std::sin(i * kRad);
    return 0;
}

int16_t FreeRotation(void) {
    if (g_rotation) _FreePtr(g_rotation, __FILE__, __LINE__);
    g_rotation = nullptr;
    return 0;
}

const double *GetRotationSinTable(void) { return g_rotation; }

// An end at or before the start gains a turn: 350 and 10 become 350 to 370, and equal directions
// make a full ellipse.
int16_t CalcSliceInfo(SliceInfo *info, const Rect *r, const Point *start, const Point *end, int16_t ring) {
    if (!info || !r || !start || !end) return HBW_BADARG;
    info->bounds = *r;
    info->ringPercent = ring;
    double a1 = xPt2Degrees(start, r), a2 = xPt2Degrees(end, r);
    if (a1 >= a2) a2 += 360;
    info->startAngle = hbw::toInt<int16_t>(std::floor(a1 + 0.5));
    info->endAngle = hbw::toInt<int16_t>(std::floor(a2 + 0.5));
    hbw::ellipseCentre(info->bounds, info->centerX, info->centerY, info->radiusX, info->radiusY);
    info->innerBounds = inset(*r, ring);
    hbw::ellipseCentre(info->innerBounds, info->innerCenterX, info->innerCenterY, info->innerRadiusX, info->innerRadiusY);
    return 0;
}

// Unlike a slice, equal angles count as a full turn only if the two points are the same. The sweep
// is then cut to the half that carries this crust: 180 to 360 for the outer wall, 0 to 180 for the
// inner one.
int16_t CalcCrustInfo(CrustInfo *info, int16_t outer, const Rect *r, const Point *start, const Point *end,
                      int16_t ring, int16_t depth) {
    if (!info || !r || !start || !end) return HBW_BADARG;
    info->bounds = *r;
    info->depth = depth;
    info->outer = outer;
    double a1 = xPt2Degrees(start, r), a2 = xPt2Degrees(end, r);
    if (a1 > a2 || (start->x == end->x && start->y == end->y)) a2 += 360;
    int16_t s = hbw::toInt<int16_t>(std::floor(a1 + 0.5)), e = hbw::toInt<int16_t>(std::floor(a2 + 0.5));
    // Must come before ellipseCentre, so that an inner crust gets the centre and radii of the
    // hole.
    if (!outer) info->bounds = inset(*r, ring);
    hbw::ellipseCentre(info->bounds, info->centerX, info->centerY, info->radiusX, info->radiusY);
    if (outer) {
        s = std::max<int16_t>(s, 180);
        e = std::min<int16_t>(e, 360);
    } else if (s <= 180) {
        e = std::min<int16_t>(e, 180);
    } else {
        // A sweep starting past 180 can reach the upper half only after crossing 360: 300 to 400
        // becomes 0 to 40, while 200 to 300 becomes 0 to -60, which is empty.
        s = 0;
        e = std::min<int16_t>(int16_t(e - 360), 180);
    }
    info->startAngle = s;
    info->endAngle = e;
    return 0;
}

// Expects an angle of 0 or more. Each axis belongs to the quadrant it opens, so 90 and 450 both
// give 2.
int16_t FindQuadrantAngle(int16_t a) {
    if (a >= 360) a = int16_t(a - 360 * (a / 360));
    return a < 90 ? 1 : a < 180 ? 2 : a < 270 ? 3 : 4;
}

// Returns 0 only when x lies outside the ellipse. With rx 5, ry 3 and x 4 the height is 1.8,
// negated in quadrants 3 and 4. The tips are answered early, which also avoids dividing by a zero
// rx.
int16_t FindYOnEllipse(int16_t rx, int16_t ry, double x, int16_t q, double *y) {
    if (std::fabs(x) > rx) {
        *y = 0;
        return 0;
    }
    if (std::fabs(x) == rx || rx == 0) {
        *y = 0;
        return 1;
    }
    double v = std::sqrt((1.0 - x * x / (double(rx) * rx)) * double(ry) * ry);
    *y = (q == 3 || q == 4) ? -v : v;
    return 1;
}

int16_t FindPtFromAngle(int16_t angle, int16_t rx, int16_t ry, Point *pt) {
    int a = angle;
    if (a >= 360) a -= 360 * (a / 360);
    int q = FindQuadrantAngle(int16_t(a));
    // Folds the angle into 0 to 90, so 200 becomes 20 in quadrant 3; the signs are put back at the
    // end.
    int r = q == 1 ? a : q == 2 ? 180 - a : q == 3 ? a - 180 : 360 - a;
    double Rx = std::abs(rx), Ry = std::abs(ry), X, Y;
    if (r == 0) {
        X = Rx;
        Y = 0;
    } else if (r == 90) {
        X = 0;
        Y = Ry;
    } else {
        // The slope is scaled by Ry / Rx, so the point is (Rx cos r, Ry sin r), the same reading
        // of an angle as in angleRound.
        double m = Ry * std::tan(r * kRad) / (Rx ? Rx : 1);
        X = (Rx && Ry) ? std::sqrt(1.0 / (1.0 / (Rx * Rx) + m * m / (Ry * Ry))) : 0;
        FindYOnEllipse(int16_t(Rx), int16_t(Ry), X, 1, &Y);
        X += 0.5;
        Y += 0.5;
        // A point just off an axis is kept one unit away from it, since arcWalk reads the sign of
        // y at the tips to tell which half it is in.
        if (int32_t(X) == int32_t(Rx) && int32_t(Y) == 0) Y = 1;
        if (int32_t(Y) == int32_t(Ry) && int32_t(X) == 0) X = 1;
    }
    double sx = (q == 2 || q == 3) ? -X : X, sy = (q == 3 || q == 4) ? -Y : Y;
    pt->x = int16_t(int32_t(sx));
    pt->y = int16_t(int32_t(sy));
    return 1;
}

void TransformSavePoint(int32_t x, int32_t y, int16_t cx, int16_t cy, Point *out) {
    if (out) *out = {hbw::sat32(int64_t(cx) + x), hbw::sat32(int64_t(cy) - y)};
}
void TransformSavePoint16(int32_t dx, int32_t dy, int16_t cx, int16_t cy, Point2D *out) {
    if (out) *out = {int16_t(int64_t(cx) + dx), int16_t(int64_t(cy) - dy)};
}

// With null points it only counts. Otherwise the caller's array must have room for up to 8 * rx +
// 10 points, 810 for a radius of 100.
int32_t ArcWalkXAxis(int16_t rx, int16_t ry, int16_t start, int16_t end, int16_t cx, int16_t cy, int16_t,
                     Point *points) {
    if (rx <= 0 || ry <= 0) return 0;
    if (!points) return arcWalk(rx, ry, start, end, cx, cy, nullptr, 0);
    // The walk's own bound: a full turn and its two axis turns.
    std::vector<Point> v;
    arcWalk(rx, ry, start, end, cx, cy, &v, size_t(8) * size_t(rx) + 10);
    std::copy(v.begin(), v.end(), points);
    return int32_t(v.size());
}

// Axis points are assigned as in FindQuadrantAngle: positive x gives 1, positive y 2, negative x
// 3, negative y 4. The origin gives 4.
int16_t FindQuadrantPoint(int32_t x, int32_t y) {
    if (x > 0) return y >= 0 ? 1 : 4;
    if (y > 0) return 2;
    return x < 0 ? 3 : 4;
}

int16_t PtOnRectangle(int32_t, int32_t, int32_t x1, int32_t y1, int32_t x, int32_t y, int32_t x2, int32_t y2) {
    return ptOnRectangle(x1, y1, x, y, x2, y2) ? 1 : 0;
}

namespace {
// The ellipse a walked outline follows: radii of 0 walked as 1, the integer centre of the bounds.
struct Walked {
    int16_t rx, ry, cx, cy;
};
// The centre is worked out from the bounds because the one in the records is fixed point, while
// arcWalk needs whole units.
Walked walkedEllipse(const Rect &b, int16_t rx, int16_t ry) {
    return {rx ? rx : int16_t(1), ry ? ry : int16_t(1), int16_t(hbw::midpoint(b.left, b.right)),
            int16_t(hbw::midpoint(b.top, b.bottom))};
}
}  // namespace

// Slices and crusts of ellipses 800 units wide or more are built one point per degree from the fixed
// sine table; smaller ones are walked along x so that their outline is exact to the unit.
Point *AllocSlicePoints(DrawEnvironment *e, const SliceInfo *s, int32_t *count) {
    if (count) *count = 0;
    if (!s) return nullptr;
    return s->radiusX >= 800 ? AllocSlicePointsWAngle(e, s, count) : AllocSlicePointsWEllipse(e, s, count);
}

Point *AllocSlicePointsWAngle(DrawEnvironment *, const SliceInfo *s, int32_t *count) {
    if (count) *count = 0;
    if (!s) return nullptr;
    std::vector<Point> v;
    bool ring = s->ringPercent != 0 && s->ringPercent != 100;
    // Both ends are included, so a 90-degree slice has 91 rim points. A ring adds 91 inner points
    // in reverse order, making one loop; a solid slice adds just the centre.
    for (int t = s->startAngle; t <= s->endAngle; ++t) v.push_back(angleRound(s->centerX, s->centerY, s->radiusX, s->radiusY, t));
    if (ring) {
        for (int t = s->endAngle; t >= s->startAngle; --t)
            v.push_back(angleRound(s->innerCenterX, s->innerCenterY, s->innerRadiusX, s->innerRadiusY, t));
    } else {
        v.push_back({fixRound(s->centerX), fixRound(s->centerY)});
    }
    return toBlock(v, count);
}

Point *AllocSlicePointsWEllipse(DrawEnvironment *, const SliceInfo *s, int32_t *count) {
    if (count) *count = 0;
    if (!s) return nullptr;
    std::vector<Point> v;
    auto [rx, ry, cx, cy] = walkedEllipse(s->bounds, s->radiusX, s->radiusY);
    size_t cap = s->ringPercent == 100 ? size_t(4 * rx + 4 + 2) : size_t(8 * rx + 8 + 2);
    v.reserve(cap);
    // The two places held back are for the centre and the closing point.
    arcWalk(rx, ry, s->startAngle, s->endAngle, cx, cy, &v, cap - 2);
    if (s->ringPercent == 100) {
        // A full turn gets no centre point, which would otherwise draw a line from the rim to the
        // middle: 0 to 360 passes this test as equal.
        if (s->endAngle % 360 != s->startAngle) v.push_back({cx, cy});
    } else {
        Walked in = walkedEllipse(s->innerBounds, s->innerRadiusX, s->innerRadiusY);
        std::vector<Point> inner;
        arcWalk(in.rx, in.ry, s->startAngle, s->endAngle, in.cx, in.cy, &inner, cap - 1 - v.size());
        // The inner arc is walked in the same direction as the outer and appended backwards, so
        // the outline does not cross itself.
        v.insert(v.end(), inner.rbegin(), inner.rend());
    }
    // Repeats the start of the outer arc to close the outline.
    Point first, t;
    FindPtFromAngle(s->startAngle, rx, ry, &first);
    TransformSavePoint(first.x, first.y, cx, cy, &t);
    v.push_back(t);
    return toBlock(v, count);
}

Point *AllocCrustPoints(DrawEnvironment *e, const CrustInfo *c, int32_t *count) {
    if (count) *count = 0;
    if (!c) return nullptr;
    return c->radiusX >= 800 ? AllocCrustPointsWAngle(e, c, count) : AllocCrustPointsWEllipse(e, c, count);
}

namespace {
// A crust band: its upper edge, then the same points back again moved down by the depth.
Point *bandOf(const CrustInfo *c, const std::vector<Point> &upper, int32_t *count) {
    std::vector<Point> v = upper;
    // Reads from upper rather than v, since growing v could invalidate its iterators. The result
    // has twice the points of the upper edge.
    for (auto it = upper.rbegin(); it != upper.rend(); ++it) v.push_back({it->x, it->y + c->depth});
    return toBlock(v, count);
}
}  // namespace

Point *AllocCrustPointsWAngle(DrawEnvironment *, const CrustInfo *c, int32_t *count) {
    if (count) *count = 0;
    if (!c) return nullptr;
    std::vector<Point> upper;
    // Both orders run from left to right: the outer wall goes up from 180, the inner one down
    // towards 0.
    if (c->outer)
        for (int t = c->startAngle; t <= c->endAngle; ++t) upper.push_back(angleRound(c->centerX, c->centerY, c->radiusX, c->radiusY, t));
    else
        for (int t = c->endAngle; t >= c->startAngle; --t) upper.push_back(angleRound(c->centerX, c->centerY, c->radiusX, c->radiusY, t));
    // Clipping may leave the end below the start; one point then still gives a band of two.
    if (upper.empty()) upper.push_back(angleRound(c->centerX, c->centerY, c->radiusX, c->radiusY, c->startAngle));
    return bandOf(c, upper, count);
}

Point *AllocCrustPointsWEllipse(DrawEnvironment *, const CrustInfo *c, int32_t *count) {
    if (count) *count = 0;
    if (!c) return nullptr;
    std::vector<Point> upper;
    auto [rx, ry, cx, cy] = walkedEllipse(c->bounds, c->radiusX, c->radiusY);
    // When clipping leaves no sweep, arcWalk adds nothing and the caller gets a block with a count
    // of 0.
    arcWalk(rx, ry, c->startAngle, c->endAngle, cx, cy, &upper, size_t(4 * rx + 4));
    return bandOf(c, upper, count);
}

// Returns 1 on success, not 0 as the Calc functions do. The whole record is cleared first, so
// fields not set below end up zero.
int16_t InitPie(Graph *g) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    hbw::PieSettings &p = g->look.pie;
    p = {};
    p.titleAutoFit = 1;
    p.depth = 200;
    p.labelFormat = 1;
    p.totalFormat = 1;
    p.holeSize = 25;
    const int16_t title[4] = {35, 80, 35, 10}, frame[4] = {25, 25, 25, 30};
    for (int i = 0; i < 4; ++i) {
        p.titleBox[i] = title[i];
        p.frameMargins[i] = frame[i];
        p.marginBox[i] = 10;
    }
    p.showTitle = 1;
    p.keepRound = 1;
    p.clockwise = 1;
    p.flag = 1;
    return 1;
}

// Only types 0, 5 and 9 can stack, and a single layer does not count as a stack.
int16_t IsStacked3DGraph(Graph *g) {
    if (!hbw::live(g)) return 0;
    int16_t t = g->look.graphTypeIndex;
    return (t == 0 || t == 5 || t == 9) && g->layerCount > 1;
}

}  // extern "C"
