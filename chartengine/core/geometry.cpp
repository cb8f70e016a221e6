// Points, rectangles and boxes; conversions between the virtual square and device units
// through the 16.16 factors of a draw environment; aspect and margin constraints; and the
// point-in-shape tests of the hit-test lists.
#include "engine_private.h"

#include "gdi/gdi.h"

#include <cmath>
#include <algorithm>
#include <cstdlib>

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 6.283185307179586;
// Lengths, fractions and aspects no larger than this count as zero where they would become a
// divisor.
constexpr double kZero = 1e-14;

// Keeps the low 16 bits and wraps instead of stopping at the ends: 40000 becomes -25536. Use toInt
// or sat32 where a value has to saturate.
int16_t lo16(int64_t v) { return int16_t(uint16_t(uint64_t(v) & 0xFFFF)); }

// Offsets and products are taken in 64 bits, so that a device larger than the virtual square (a
// printer page) or a rectangle at the ends of the 32-bit range cannot wrap them: an offset is below
// 2^32 and a factor at most 2^31 in size, so the product fits; the sum with the origin saturates.
int32_t conv(int32_t v, int32_t from, int32_t to, int32_t factor) {
    // The factor is 16.16, so the product carries 16 fraction bits for fixedRound to drop. With
    // from 1, to 10 and a factor of 32768 (one half), v = 101 gives 100 * 32768, which rounds to
    // 50, and the result is 60.
    int64_t product = (int64_t(v) - from) * factor;
    return hbw::sat32(int64_t(to) + hbw::fixedRound(product));
}


int16_t scaleLen(int16_t len, int32_t factor) {
    // A length has no origin, and the factor's sign is dropped: where the two vertical axes run
    // opposite ways the factor is negative, yet a positive height must stay positive. The length's
    // own sign is kept.
    int64_t product = int64_t(len) * std::llabs(factor);
    return hbw::fixedRound(product);
}

// Halves go away from zero, 2.5 to 3 and -2.5 to -3, and toInt then holds the result within 16
// bits.
int16_t roundAway(double v) { return hbw::toInt<int16_t>(v >= 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5)); }

// Both corners go through LPtoDP in one call. Without an output context, or when the call fails,
// the rectangle stays as it was.
void logRect(DrawEnvironment *e, Rect &r) {
    gdi::POINT p[2] = {{r.left, r.top}, {r.right, r.bottom}};
    if (e->hOutDC && gdi::LPtoDP(hbw::outDC(e), p, 2)) r = {p[0].x, p[0].y, p[1].x, p[1].y};
}

// Lets a conversion written for 32-bit points serve 16-bit ones. The result is stored by its low
// 16 bits, so a coordinate outside that range wraps.
void onPoint2D(DrawEnvironment *e, Point2D *p, void (*f)(DrawEnvironment *, Point *)) {
    Point q = {p->x, p->y};
    f(e, &q);
    *p = {lo16(q.x), lo16(q.y)};
}

// The corners are converted one by one and not put in order again: where an axis changes
// direction, the larger of top and bottom changes sides too. dCheckRect and vCheckRect restore the
// order a space expects.
void onRect(DrawEnvironment *e, Rect *r, void (*f)(DrawEnvironment *, Point *)) {
    Point a = {r->left, r->top}, b = {r->right, r->bottom};
    f(e, &a);
    f(e, &b);
    *r = {a.x, a.y, b.x, b.y};
}

// Both rectangles of a slice, then their centres and radii in the new units.
void convSlice(DrawEnvironment *e, SliceInfo *s, void (*f)(DrawEnvironment *, Rect *), bool toLogical) {
    f(e, &s->bounds);
    f(e, &s->innerBounds);
    // This has to come before the centres are worked out, since they and the radii are derived
    // from the final rectangles and not converted themselves.
    if (toLogical) {
        logRect(e, s->bounds);
        logRect(e, s->innerBounds);
    }
    hbw::ellipseCentre(s->bounds, s->centerX, s->centerY, s->radiusX, s->radiusY);
    hbw::ellipseCentre(s->innerBounds, s->innerCenterX, s->innerCenterY, s->innerRadiusX, s->innerRadiusY);
}

// The share of a side left between two percentage margins: 10 and 20 leave 0.7. Margins that add
// up to 100 or more leave zero or less.
double usableFraction(int16_t a, int16_t b) { return (100.0 - a - b) / 100.0; }

// The common gate of the conversions: the record is only checked for null, while the environment
// must be in the table of live ones.
bool usable(DrawEnvironment *e, const void *record) { return record && hbw::live(e); }
}  // namespace

namespace hbw {
int16_t fixedRound(int64_t product) {
    // The negative side is negated before the shift because a right shift alone rounds toward
    // minus infinity. So 98304 (1.5) gives 2 and -98304 gives -2.
    int64_t r = product >= 0 ? (product + 32768) >> 16 : -((-product + 32768) >> 16);
    return lo16(r);
}
// convX and convY read the environment without checking it, so the caller must have done so, as
// vdPoint does through usable().
int32_t convX(DrawEnvironment *e, int32_t v) { return conv(v, e->virtRect.left, e->destRect.left, e->vdFactorX); }
int32_t convY(DrawEnvironment *e, int32_t v) { return conv(v, e->virtRect.top, e->destRect.top, e->vdFactorY); }
void ellipseCentre(const Rect &r, int32_t &cx, int32_t &cy, int16_t &rx, int16_t &ry) {
    // The middle is half the sum, and 16.16 multiplies by 65536, hence the sum times 32768: edges
    // 100 and 300 give 400 * 32768, which is 200 in 16.16. The radii are whole units, capped at
    // the 16-bit maximum.
    cx = sat32((int64_t(r.left) + r.right) * 32768);
    cy = sat32((int64_t(r.top) + r.bottom) * 32768);
    rx = int16_t(std::min<int32_t>(hbw::absSpan(r.left, r.right) / 2, 32767));
    ry = int16_t(std::min<int32_t>(hbw::absSpan(r.top, r.bottom) / 2, 32767));
}
}  // namespace hbw

extern "C" {

void XchgINT(int32_t *a, int32_t *b) {
    int32_t t = *a;
    *a = *b;
    *b = t;
}
void AddPoints(Point *out, const Point *a, const Point *b) {
    if (!out || !a || !b) return;
    *out = {hbw::sat32(int64_t(a->x) + b->x), hbw::sat32(int64_t(a->y) + b->y)};
}
void SubPoints(Point *out, const Point *a, const Point *b) {
    if (!out || !a || !b) return;
    *out = {hbw::sat32(int64_t(a->x) - b->x), hbw::sat32(int64_t(a->y) - b->y)};
}
void AbsPoint(Point *p) {
    if (p) *p = {hbw::sat32(std::llabs(int64_t(p->x))), hbw::sat32(std::llabs(int64_t(p->y)))};
}
// Multiplies by num/den on each axis, truncating toward zero: 100 with 3 over 2 gives 150. A zero
// denominator leaves that coordinate unchanged, and the product is taken in 64 bits before the
// division.
void ScalePoint(Point *p, const Point *num, const Point *den) {
    if (!p || !num || !den) return;
    if (den->x) p->x = lo16(int64_t(num->x) * p->x / den->x);
    if (den->y) p->y = lo16(int64_t(num->y) * p->y / den->y);
}
void xSetPt(Point *p, int16_t x, int16_t y) { *p = {x, y}; }
void xDefineRect(Rect *r, int16_t l, int16_t t, int16_t rr, int16_t b) { *r = {l, t, rr, b}; }
int16_t xCompareRects(const Rect *a, const Rect *b) {
    return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
void xOffsetRect(Rect *r, int32_t dx, int32_t dy) {
    if (!r) return;
    r->left = hbw::sat32(int64_t(r->left) + dx);
    r->right = hbw::sat32(int64_t(r->right) + dx);
    r->top = hbw::sat32(int64_t(r->top) + dy);
    r->bottom = hbw::sat32(int64_t(r->bottom) + dy);
}
void xInsetRect(Rect *r, int32_t dx, int32_t dy) {
    if (!r) return;
    r->left = hbw::sat32(int64_t(r->left) + dx);
    r->right = hbw::sat32(int64_t(r->right) - dx);
    // The vertical inset follows the rectangle's own direction, so a positive dy shrinks it
    // whether y runs up or down: top 100 and bottom 0 with dy 10 become 90 and 10. The horizontal
    // inset has no such turn and expects left not to exceed right.
    int32_t sy = r->top > r->bottom ? -dy : dy;
    r->top = hbw::sat32(int64_t(r->top) + sy);
    r->bottom = hbw::sat32(int64_t(r->bottom) - sy);
}
int32_t xWidthOfRect(const Rect *r) { return r ? hbw::absSpan(r->left, r->right) : 0; }
int32_t xHeightOfRect(const Rect *r) { return r ? hbw::absSpan(r->top, r->bottom) : 0; }
void xIntersectRect(Rect *r, const Rect *c) {
    // Each edge is moved into the range of c, whose edges may come in either order. Rectangles
    // that do not meet leave no special mark: 0 to 10 against 20 to 30 collapses to 20 to 20, so
    // callers must look for a zero width or height.
    auto clamp = [](int32_t v, int32_t a, int32_t b) {
        int32_t lo = a < b ? a : b, hi = a < b ? b : a;
        return v < lo ? lo : v > hi ? hi : v;
    };
    r->left = clamp(r->left, c->left, c->right);
    r->right = clamp(r->right, c->left, c->right);
    r->top = clamp(r->top, c->top, c->bottom);
    r->bottom = clamp(r->bottom, c->top, c->bottom);
}
// The smallest rectangle around both, for rectangles whose top is the larger y, as in the virtual
// square. With y running down, top and bottom would be picked the wrong way round.
void xSumOfRects(Rect *out, const Rect *a, const Rect *b) {
    *out = {a->left < b->left ? a->left : b->left, a->top > b->top ? a->top : b->top,
            a->right > b->right ? a->right : b->right, a->bottom < b->bottom ? a->bottom : b->bottom};
}
void xBoxToRect(const Box *b, Rect *r) { *r = {b->left, b->top, b->right, b->bottom}; }
void xRectToBox(const Rect *r, Box *b) { *b = {lo16(r->left), lo16(r->top), lo16(r->right), lo16(r->bottom)}; }
void xPoint2DToPoint(const Point2D *a, Point *b) { *b = {a->x, a->y}; }
void xPointToPoint2D(const Point *a, Point2D *b) { *b = {lo16(a->x), lo16(a->y)}; }
int16_t xWidthOfBox(const Box *b) { return int16_t(std::abs(b->right - b->left)); }
int16_t xHeightOfBox(const Box *b) { return int16_t(std::abs(b->top - b->bottom)); }
// Goes through a Rect so that xInsetRect handles the vertical direction; the edges come back by
// their low 16 bits.
void xInsetBox(Box *b, int16_t dx, int16_t dy) {
    Rect r;
    xBoxToRect(b, &r);
    xInsetRect(&r, dx, dy);
    xRectToBox(&r, b);
}
int32_t xNormalizeDegrees(int32_t a) {
    // The remainder keeps the sign of the dividend, so -30 stays -30 here and the next line turns
    // it into 330. A full 360 becomes 0.
    a %= 360;
    return a < 0 ? a + 360 : a;
}
double xNormalizeRadians(double a) {
    while (a >= kTwoPi) a -= kTwoPi;
    while (a < 0) a += kTwoPi;
    return a;
}
double xPt2Degrees(const Point *p, const Rect *r) {
    double h = double(r->top) - r->bottom;
    // Stretching dy by width over height turns the ellipse into a circle, so angles match those a
    // slice is drawn with. The height is signed, which also makes angles run the same way in both
    // spaces: in a box 200 wide and 100 high, the point 50 right of and 25 above the centre gives
    // 45 degrees whether top is 100 or 0. A flat box uses 1 to avoid dividing by zero.
    double scale = h != 0 ? (double(r->right) - r->left) / h : 1.0;
    double dy = scale * (p->y - (double(r->top) + r->bottom) / 2.0);
    double dx = p->x - (double(r->left) + r->right) / 2.0;
    double a = std::atan2(dy, dx) * 180.0 / kPi;
    // atan2 answers from -180 to 180 degrees; the lower half is moved up a turn, so -90 becomes
    // 270. The centre itself gives 0.
    return a < 0 ? a + 360.0 : a;
}
double xPt2Radians(const Point *p, const Rect *r) { return xPt2Degrees(p, r) * kPi / 180.0; }

// Every conversion takes a draw environment the engine made and a record to convert; without
// either it leaves the record as it was (and a length converts to 0).
void vdPoint(DrawEnvironment *e, Point *p) {
    if (usable(e, p)) *p = {hbw::convX(e, p->x), hbw::convY(e, p->y)};
}
// The reverse of vdPoint: the two origins change places and the dv factors are used. Both
// directions round to whole units, so a round trip need not give back exactly the same point.
void dvPoint(DrawEnvironment *e, Point *p) {
    if (!usable(e, p)) return;
    *p = {conv(p->x, e->destRect.left, e->virtRect.left, e->dvFactorX),
          conv(p->y, e->destRect.top, e->virtRect.top, e->dvFactorY)};
}
void vdPoint2D(DrawEnvironment *e, Point2D *p) {
    if (usable(e, p)) onPoint2D(e, p, vdPoint);
}
void dvPoint2D(DrawEnvironment *e, Point2D *p) {
    if (usable(e, p)) onPoint2D(e, p, dvPoint);
}
void dvPoint16(DrawEnvironment *e, Point2D *p) { dvPoint2D(e, p); }
void vdRect(DrawEnvironment *e, Rect *r) {
    if (usable(e, r)) onRect(e, r, vdPoint);
}
void dvRect(DrawEnvironment *e, Rect *r) {
    if (usable(e, r)) onRect(e, r, dvPoint);
}

static void convPoly(DrawEnvironment *e, PolyHandle h, bool toDevice) {
    if (!usable(e, h)) return;
    // byteCount covers 20 bytes besides the points and 8 for each point: 44 means three points.
    int32_t n = (h->byteCount - 20) / 8;
    for (int32_t i = 0; i < n; ++i) {
        Point p = {h->pts[i].x, h->pts[i].y};
        toDevice ? vdPoint(e, &p) : dvPoint(e, &p);
        h->pts[i].x = p.x;
        h->pts[i].y = p.y;
    }
    // The stored bounds are converted by their own corners and not measured again from the points.
    Rect r = {h->left, h->top, h->right, h->bottom};
    toDevice ? vdRect(e, &r) : dvRect(e, &r);
    h->left = r.left;
    h->top = r.top;
    h->right = r.right;
    h->bottom = r.bottom;
}
void vdPoly(DrawEnvironment *e, PolyHandle h) { convPoly(e, h, true); }
void dvPoly(DrawEnvironment *e, PolyHandle h) { convPoly(e, h, false); }

void vdWedge(DrawEnvironment *e, WedgeRecord *w) {
    if (!usable(e, w)) return;
    vdRect(e, &w->r);
    vdPoint(e, &w->start);
    vdPoint(e, &w->end);
    // The height is a length and not a position, so it is scaled without the origins that the
    // rectangle and the two points need.
    w->height = vdScaleHeight(e, w->height);
}
void dvWedge(DrawEnvironment *e, WedgeRecord *w) {
    if (!usable(e, w)) return;
    dvRect(e, &w->r);
    dvPoint(e, &w->start);
    dvPoint(e, &w->end);
    w->height = dvScaleHeight(e, w->height);
}
void vdCrust(DrawEnvironment *e, CrustInfo *c) {
    if (!usable(e, c)) return;
    vdRect(e, &c->bounds);
    // Must follow the conversion of the bounds: the centre and radii are taken afresh from them in
    // the new units.
    hbw::ellipseCentre(c->bounds, c->centerX, c->centerY, c->radiusX, c->radiusY);
    c->depth = vdScaleHeight(e, c->depth);
}
void dvCrust(DrawEnvironment *e, CrustInfo *c) {
    if (!usable(e, c)) return;
    dvRect(e, &c->bounds);
    hbw::ellipseCentre(c->bounds, c->centerX, c->centerY, c->radiusX, c->radiusY);
    c->depth = dvScaleHeight(e, c->depth);
}
void vdSlice(DrawEnvironment *e, SliceInfo *s) {
    if (usable(e, s)) convSlice(e, s, vdRect, false);
}
void dvSlice(DrawEnvironment *e, SliceInfo *s) {
    if (usable(e, s)) convSlice(e, s, dvRect, false);
}
void vdLogSlice(DrawEnvironment *e, SliceInfo *s) {
    if (usable(e, s)) convSlice(e, s, vdRect, true);
}
void vdLogCrust(DrawEnvironment *e, CrustInfo *c) {
    if (!usable(e, c)) return;
    vdRect(e, &c->bounds);
    logRect(e, c->bounds);
    hbw::ellipseCentre(c->bounds, c->centerX, c->centerY, c->radiusX, c->radiusY);
    int16_t h = vdScaleHeight(e, c->depth);
    // LPtoDP maps positions, not lengths, so the depth is passed as the height of a rectangle
    // standing at 0 and measured again afterwards. Taking the span cancels any shift of the origin
    // and any change of direction.
    Rect hr = {0, 0, 0, h};
    logRect(e, hr);
    c->depth = int16_t(std::min<int32_t>(hbw::absSpan(hr.top, hr.bottom), 32767));
}

// The four length scalers round to the nearest unit and keep the sign of the length given; an
// environment that is not live gives 0.
int16_t vdScaleWidth(DrawEnvironment *e, int16_t w) { return hbw::live(e) ? scaleLen(w, e->vdFactorX) : 0; }
int16_t vdScaleHeight(DrawEnvironment *e, int16_t h) { return hbw::live(e) ? scaleLen(h, e->vdFactorY) : 0; }
int16_t dvScaleWidth(DrawEnvironment *e, int16_t w) { return hbw::live(e) ? scaleLen(w, e->dvFactorX) : 0; }
int16_t dvScaleHeight(DrawEnvironment *e, int16_t h) { return hbw::live(e) ? scaleLen(h, e->dvFactorY) : 0; }

// Scales a distance by the ratio of the two rectangles' sizes, without their origins. Unlike
// vdScaleWidth it truncates: at a ratio of one half, 101 gives 50 here and 51 there. An empty
// virtual side leaves its coordinate unchanged.
void vdScalePoint(DrawEnvironment *e, Point *p) {
    if (!usable(e, p)) return;
    const Rect &d = e->destRect, &v = e->virtRect;
    Point num = {hbw::absSpan(d.left, d.right), hbw::absSpan(d.top, d.bottom)};
    Point den = {hbw::absSpan(v.left, v.right), hbw::absSpan(v.top, v.bottom)};
    ScalePoint(p, &num, &den);
}
void dvScalePoint(DrawEnvironment *e, Point *p) {
    if (!usable(e, p)) return;
    const Rect &d = e->destRect, &v = e->virtRect;
    // The same as vdScalePoint with the two sizes exchanged: the device size now divides.
    Point den = {hbw::absSpan(d.left, d.right), hbw::absSpan(d.top, d.bottom)};
    Point num = {hbw::absSpan(v.left, v.right), hbw::absSpan(v.top, v.bottom)};
    ScalePoint(p, &num, &den);
}

void vdScalePoint2D(DrawEnvironment *e, Point2D *p) {
    if (usable(e, p)) onPoint2D(e, p, vdScalePoint);
}
void dvScalePoint2D(DrawEnvironment *e, Point2D *p) {
    if (usable(e, p)) onPoint2D(e, p, dvScalePoint);
}

int16_t pvScaleWidth(DrawEnvironment *e, int16_t w) {
    // The measurement stands for 32766 virtual units: with measurement1 at 1000, a width of 500
    // gives 16383. A measurement of 0 gives 0 instead of a division by zero, and a result too
    // large for 16 bits stops at the end of the range.
    return hbw::live(e) && e->measurement1 ? roundAway(double(w) * 32766.0 / e->measurement1) : 0;
}
int16_t pvScaleHeight(DrawEnvironment *e, int16_t h) {
    return hbw::live(e) && e->measurement2 ? roundAway(double(h) * 32766.0 / e->measurement2) : 0;
}
int16_t vpScaleWidth(DrawEnvironment *e, int16_t w) {
    // The inverse of pvScaleWidth: with measurement1 at 1000, 16383 gives 500 again.
    return hbw::live(e) && e->measurement1 ? roundAway(double(w) / (32766.0 / e->measurement1)) : 0;
}
int16_t vpScaleHeight(DrawEnvironment *e, int16_t h) {
    return hbw::live(e) && e->measurement2 ? roundAway(double(h) / (32766.0 / e->measurement2)) : 0;
}

static void orderLike(Rect *r, const Rect &ref) {
    // Swaps a pair of edges only when it runs against the reference: with a reference of top 0 and
    // bottom 480, top 50 and bottom 10 become 10 and 50. Equal edges have no direction and are
    // left alone.
    if ((r->top < r->bottom) != (ref.top < ref.bottom) && r->top != r->bottom) XchgINT(&r->top, &r->bottom);
    if ((r->left < r->right) != (ref.left < ref.right) && r->left != r->right) XchgINT(&r->left, &r->right);
}
void dCheckRect(DrawEnvironment *e, Rect *r) {
    if (usable(e, r)) orderLike(r, e->destRect);
}
void vCheckRect(DrawEnvironment *e, Rect *r) {
    if (usable(e, r)) orderLike(r, e->virtRect);
}
void dSetRect(DrawEnvironment *e, Rect *r, int16_t l, int16_t t, int16_t rr, int16_t b) {
    if (!usable(e, r)) return;
    *r = {l, t, rr, b};
    // Puts the edges in the destination's order, so the caller may give each pair either way
    // round.
    dCheckRect(e, r);
}
void vSetRect(DrawEnvironment *e, Rect *r, int16_t l, int16_t t, int16_t rr, int16_t b) {
    if (!usable(e, r)) return;
    *r = {l, t, rr, b};
    vCheckRect(e, r);
}

// Without a draw environment there is no device to compare with: the aspect is 1.
double GetDeviceAspect(DrawEnvironment *e) {
    if (!hbw::live(e)) return 1.0;
    // Two equal virtual lengths are measured in device units: 60 across and 45 down give 0.75.
    // Both are rounded to whole units first, so a small destination gives a coarser ratio, and one
    // so small that either length rounds to 0 gives 1.
    double w = vdScaleWidth(e, 1000), h = vdScaleHeight(e, 1000);
    if (std::fabs(w) < kZero || std::fabs(h) < kZero) return 1.0;
    return h / w;
}

void ConstrainBox(Box *b, const Margins *m) {
    // Width and height are taken before any edge moves, so every margin is a percentage of the
    // original box: 0 to 1000 with margins of 10 and 20 becomes 100 to 800. The top is expected
    // above the bottom.
    int32_t w = b->right - b->left, h = b->top - b->bottom;
    b->left = int16_t(b->left + w * m->left / 100);
    b->right = int16_t(b->right - w * m->right / 100);
    b->top = int16_t(b->top - h * m->top / 100);
    b->bottom = int16_t(b->bottom + h * m->bottom / 100);
}
void UnConstrainBox(Box *b, const Margins *m) {
    // The margins are percentages of the box as it is now, not of the one ConstrainBox started
    // from: 100 to 800 with margins of 10 and 20 grows to 30 to 940, not back to 0 to 1000.
    int32_t w = b->right - b->left, h = b->top - b->bottom;
    b->left = int16_t(b->left - w * m->left / 100);
    b->right = int16_t(b->right + w * m->right / 100);
    b->top = int16_t(b->top + h * m->top / 100);
    b->bottom = int16_t(b->bottom - h * m->bottom / 100);
}
void ConstrainBoxUniform(Box *b, const Margins *m, int16_t size) {
    int32_t w = b->right - b->left, h = b->top - b->bottom;
    // The middle of the area the margins leave: with 10 on the left and 20 on the right the factor
    // is 0.45, so a box from 0 to 1000 is centred on 450, halfway between 100 and 800. The square
    // placed there has the size given, even if that is larger than the area.
    int32_t cx = b->left + hbw::toInt<int32_t>((0.5 + (m->left - m->right) * 0.005) * w);
    int32_t cy = b->bottom + hbw::toInt<int32_t>((0.5 + (m->bottom - m->top) * 0.005) * h);
    int32_t half = size / 2;
    *b = {int16_t(cx - half), int16_t(cy + half), int16_t(cx + half), int16_t(cy - half)};
}
void ConstrainBoxSquare(Box *b, const Margins *m) {
    double fx = usableFraction(m->right, m->left), fy = usableFraction(m->top, m->bottom);
    double w = b->right - b->left, h = b->top - b->bottom;
    int32_t cx = b->left + hbw::toInt<int32_t>(w * (m->left / 100.0 + fx / 2));
    int32_t cy = b->bottom + hbw::toInt<int32_t>(h * (m->bottom / 100.0 + fy / 2));
    // The shorter usable side sets the square, which is square in the box's own units;
    // ConstrainBoxAspect allows for a device whose units differ between the axes.
    int32_t half = hbw::toInt<int32_t>(std::min(fx * w / 2, fy * h / 2));
    *b = {int16_t(cx - half), int16_t(cy + half), int16_t(cx + half), int16_t(cy - half)};
}
void ConstrainBoxAspect(Box *b, const Margins *m, double aspect) {
    double fx = usableFraction(m->right, m->left), fy = usableFraction(m->top, m->bottom);
    double width = b->right - b->left, height = b->top - b->bottom;
    double uw = fx * width, uh = fy * height;
    int32_t cx = b->left + hbw::toInt<int32_t>(width * (m->left / 100.0 + fx / 2));
    int32_t cy = b->bottom + hbw::toInt<int32_t>(height * (m->bottom / 100.0 + fy / 2));
    int32_t hw, hh;
    // An aspect of zero or less cannot be divided by below and is taken as 1.
    if (aspect <= kZero) aspect = 1.0;
    // aspect is height over width, so uh / aspect is the width the usable height would allow. With
    // 800 by 600 usable, an aspect of 0.5 allows 1200, so the width limits and the box is 800 by
    // 400; an aspect of 1 allows only 600, so the height limits and it is 600 by 600.
    if (uh / aspect >= uw) {
        hw = int32_t(uw) / 2;
        hh = hbw::toInt<int32_t>(width * aspect * fx) / 2;
    } else {
        hw = hbw::toInt<int32_t>(uh / aspect) / 2;
        hh = int32_t(uh) / 2;
    }
    *b = {int16_t(cx - hw), int16_t(cy + hh), int16_t(cx + hw), int16_t(cy - hh)};
}

void ConstrainSizes(int16_t *width, int16_t *height, const Margins *m, int16_t orientation) {
    double fx = 1.0 - (m->right + m->left) / 100.0, fy = 1.0 - (m->top + m->bottom) / 100.0;
    // For an orientation other than 1 the width takes the top and bottom margins and the height
    // the left and right ones. With 25 percent lost across and 50 percent down, a width of 1000
    // becomes 750 in orientation 1 and 500 otherwise.
    if (orientation != 1) std::swap(fx, fy);
    if (width) *width = hbw::toInt<int16_t>(*width * fx);
    if (height) *height = hbw::toInt<int16_t>(*height * fy);
}
// Divides by the share ConstrainSizes multiplied by, so 750 with a quarter lost gives 1000 again,
// apart from what truncation took. Either pointer may be null.
void UnConstrainSizes(int16_t *width, int16_t *height, const Margins *m, int16_t orientation) {
    double fx = 1.0 - (m->right + m->left) / 100.0, fy = 1.0 - (m->top + m->bottom) / 100.0;
    if (orientation != 1) std::swap(fx, fy);
    // A margin of the whole box leaves nothing to divide by: the size stays as it was.
    if (width && std::fabs(fx) > kZero) *width = hbw::toInt<int16_t>(*width / fx);
    if (height && std::fabs(fy) > kZero) *height = hbw::toInt<int16_t>(*height / fy);
}

int16_t xPtInRect(const Point *p, const Rect *r) {
    int32_t l = std::min(r->left, r->right), rr = std::max(r->left, r->right);
    int32_t lo = std::min(r->top, r->bottom), hi = std::max(r->top, r->bottom);
    // Points on the left and right edges are inside, those on the top and bottom edges are not, so
    // a rectangle without height contains nothing. The edges may come in either order.
    return p->x >= l && p->x <= rr && p->y > lo && p->y < hi;
}

int16_t PtInEllipseBox(const Point *p, const Rect *r) {
    double rx = (double(r->right) - r->left) / 2, ry = (double(r->bottom) - r->top) / 2;
    // A box less than one unit across on either axis contains no point; this also keeps the
    // divisions below away from zero.
    if (std::fabs(rx) < 0.5 || std::fabs(ry) < 0.5) return 0;
    double dx = p->x - (double(r->left) + r->right) / 2, dy = p->y - (double(r->top) + r->bottom) / 2;
    return dx * dx / (rx * rx) + dy * dy / (ry * ry) <= 1.0;
}

int16_t xPtInEllipse(const Point *p, const Rect *r) { return PtInEllipseBox(p, r); }

int16_t PtInWedgeBox(const Point *p, const WedgeTest *w) {
    double a = xPt2Radians(p, &w->r);
    // The angle found lies within one turn while a wedge may run past it, so a smaller angle is
    // moved up a turn. The end must therefore be given beyond a full turn when the wedge crosses
    // angle 0.
    if (a < w->startAngle) a += kTwoPi;
    return a >= w->startAngle && a <= w->endAngle && PtInEllipseBox(p, &w->r);
}

int16_t xPtInWedge(const Point *p, const WedgeTest *w) { return PtInWedgeBox(p, w); }

int16_t PtInSliceBox(const Point *p, const Rect *r, int16_t startAngle, int16_t endAngle) {
    // The angle is rounded to a whole degree to match the slice's limits, and both limits belong
    // to the slice. For a slice from 350 to 370, a point at 5 degrees becomes 365 and is inside.
    double a = std::floor(xPt2Degrees(p, r) + 0.5);
    if (a < startAngle) a += 360;
    return a >= startAngle && a <= endAngle && PtInEllipseBox(p, r);
}

int16_t xPtInSlice(const Point *p, const SliceInfo *s) {
    if (!PtInSliceBox(p, &s->bounds, s->startAngle, s->endAngle)) return 0;
    // Only a ring percentage from 1 to 99 makes a hole; at other values innerBounds is ignored. A
    // point on the hole's edge counts as in the hole.
    bool hole = s->ringPercent > 0 && s->ringPercent < 100;
    if (hole && PtInEllipseBox(p, &s->innerBounds)) return 0;
    return 1;
}

int16_t SegmentsIntersect(const Point *a1, const Point *a2, const Point *b1, const Point *b2) {
    if (!a1 || !a2 || !b1 || !b2) return 0;
    // Differences of 32-bit coordinates need 33 bits, their products 66: taken in 128.
    auto cross = [](const Point *o, const Point *a, const Point *b) {
        __int128 v = __int128(int64_t(a->x) - o->x) * (int64_t(b->y) - o->y) -
                     __int128(int64_t(a->y) - o->y) * (int64_t(b->x) - o->x);
        // Only the side matters: 1 or -1 for the two sides of the line through o and a, 0 for a
        // point on it. The comparisons below rely on equal values meaning the same side.
        return v > 0 ? 1 : v < 0 ? -1 : 0;
    };
    int d1 = cross(a1, a2, b1), d2 = cross(a1, a2, b2);
    int d3 = cross(b1, b2, a1), d4 = cross(b1, b2, a2);
    // Both ends of one segment strictly on the same side of the other's line rule out a meeting.
    // An end lying on the line gives 0 and passes, so segments that merely touch count as meeting.
    if (d1 != 0 && d1 == d2) return 0;
    if (d3 != 0 && d3 == d4) return 0;
    if (d1 == 0 && d2 == 0) {  // collinear: they meet only when their extents overlap
        auto overlap = [](int32_t a, int32_t b, int32_t c, int32_t d) {
            return std::max(std::min(a, b), std::min(c, d)) <= std::min(std::max(a, b), std::max(c, d));
        };
        // Both axes are tested because the extents of a vertical or horizontal segment shrink to a
        // single value on one of them.
        return overlap(a1->x, a2->x, b1->x, b2->x) && overlap(a1->y, a2->y, b1->y, b2->y);
    }
    return 1;
}

int16_t xPtInPoly(const Point *p, PolyHandle h) { return PtInPolyHandle(p, h); }

int16_t PtInPolyHandle(const Point *p, PolyHandle h) {
    if (!h) return 0;
    int32_t n = (h->byteCount - 20) / 8;
    // Fewer than three points enclose no area.
    if (n < 3) return 0;
    auto onRay = [&](int32_t i) { return h->pts[i].y == p->y && h->pts[i].x >= p->x; };
    // Looks backwards for the last vertex off the ray, so the first edge tested below is the one
    // that closes the polygon. If every vertex lies on the ray, there is no such start and the
    // answer is 0.
    int32_t prev = -1;
    for (int32_t i = n - 1; i >= 0; --i)
        if (!onRay(i)) {
            prev = i;
            break;
        }
    if (prev < 0) return 0;
    // The ray runs level to the right, up to the largest 16-bit coordinate.
    Point rayEnd = {32767, p->y};
    int crossings = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (onRay(i)) continue;
        Point a = {h->pts[prev].x, h->pts[prev].y}, b = {h->pts[i].x, h->pts[i].y};
        if (SegmentsIntersect(&a, &b, p, &rayEnd)) ++crossings;
        prev = i;
    }
    // An odd number of crossings means inside. For a square from 0 to 10, the ray from (5, 5)
    // meets one side and gives 1; from (-5, 5) it meets two and gives 0.
    return crossings & 1;
}

}  // extern "C"
