// Series lines: the lines that join a series' points over or behind the risers (connected, broken
// at missing values, stepped), the smoothed curve by blended parabolas, the natural spline, the
// moving average, and the four user lines at fixed values of the value axes.
#include "curve_private.h"

#include <cmath>
#include <deque>
#include <new>

namespace hbw {

// Picks the axis space of the series that is current in a, so callers must call AccSetCurSeries
// first. A series marked for the second axis falls back to spaces[0] when spaces[1] is null, and
// the result can still be null if spaces[0] is.
AxisSpace *curveSpace(Access *a, AxisSpace **spaces) {
    if (!spaces) return nullptr;
    int16_t onY2 = 0;
    AccSeriesItemAsInt(a, &onY2, 1);
    return spaces[onY2 && spaces[1] ? 1 : 0];
}

int16_t curvePolyline(DrawEnvironment *e, LineInst *l, const std::vector<Point2D> &pts, int32_t id, int16_t absSeries,
                      const void *extra, int16_t extraLen) {
    // A run of one point or none is a success that draws nothing, so callers can hand over
    // whatever a gap has left them.
    if (pts.size() < 2) return 0;
    return DrawPolyline(e, nullptr, l, nullptr, int16_t(pts.size()), pts.data(), id, absSeries, -3, extra, extraLen);
}

// Turns a pair of axis values into a device point. Returns 0 when a logarithmic axis gets a value
// of zero or less, 3 when the space's own procedure refuses the point, 1 when it is placed inside
// the axes and 2 when it is placed beyond an end. out is written for 1 and 2 alone.
int placeValue(AxisSpace *space, int16_t orientation, double x, double y, Point2D *out) {
    auto *X = static_cast<AxisRecord *>(space->pSecondAxis), *Y = static_cast<AxisRecord *>(space->pValueAxis);
    auto *RX = static_cast<ScaleRequest *>(space->pSecondRequest), *RY = static_cast<ScaleRequest *>(space->pValueRequest);
    if (RX && RX->bLog) {
        if (x <= 0) return 0;
        x = std::log10(x);
    }
    if (RY && RY->bLog) {
        if (y <= 0) return 0;
        y = std::log10(y);
    }
    int16_t px = 0, py = 0;
    // A space with its own placing procedure overrides the linear placing below. It gets the
    // values after the logarithm, and its answer is stored as it stands, with no plot offset
    // added.
    if (auto where = reinterpret_cast<int16_t (*)(AxisSpace *, double, double, int16_t *, int16_t *)>(space->pfnAxesWhere)) {
        if (!where(space, x, y, &px, &py)) return 3;
        *out = {px, py};
        return 1;
    }
    bool inside = NumWhereBounds(x, X ? X->fStart : 0, X ? X->fEnd : 1, space->nSecondLength, &px) == 0;
    // The call stands before inside in the && so that py is filled even when x was already out of
    // bounds; the other order would skip it.
    inside = NumWhereBounds(y, Y ? Y->fStart : 0, Y ? Y->fEnd : 1, space->nValueLength, &py) == 0 && inside;
    // On orientation 1 the second axis runs across and the value axis up; otherwise the two trade
    // places. Both offsets start from the left (0) and bottom (3) of rcPlot.
    if (orientation == 1) *out = {clampI16(px + space->rcPlot[0]), clampI16(py + space->rcPlot[3])};
    else *out = {clampI16(py + space->rcPlot[0]), clampI16(px + space->rcPlot[3])};
    return inside ? 1 : 2;
}

}  // namespace hbw

namespace {
using hbw::curveId;
using hbw::curveLook;
using Pts = std::vector<Point2D>;

bool drawnAsLine(Graph *g, int16_t visibleSeries) {
    SeriesLook *l = curveLook(g, visibleSeries);
    return l && l->emphasis;
}

LineInst *dataLine(Graph *g, Access *a, int16_t abs) { return GetDataSerLine(g, AccSeriesCountAbs(a), abs); }

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3, so curves on either side of zero round
// symmetrically.
int16_t roundAway16(double v) { return hbw::clampI16(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

// The parabola y = A + B x + C x^2 through three points (x and y exchange roles on orientation 0).
struct Parabola {
    double A = 0, B = 0, C = 0;
    Parabola(double x0, double y0, double x1, double y1, double x2, double y2) {
        // Subtracting neighbouring equations removes A and leaves two equations in B and C. For
        // (0,0), (1,1), (2,4): a11 = 1, a12 = 1, a21 = 1, a22 = 3, b1 = 1, b2 = 3, det = 2, hence
        // C = 1, B = 0, A = 0.
        double a11 = x1 - x0, a12 = x1 * x1 - x0 * x0, a21 = x2 - x1, a22 = x2 * x2 - x1 * x1;
        double b1 = y1 - y0, b2 = y2 - y1, det = a11 * a22 - a12 * a21;
        // det equals (x1-x0)(x2-x1)(x2-x0), so it is zero when two of the x coincide. C then stays
        // 0 and the parabola becomes a straight line.
        if (det != 0.0) C = (a11 * b2 - a21 * b1) / det;
        // The slope comes from the first pair, or from the second if the first is vertical. With
        // all three x equal B stays 0 and the result is the constant y1.
        if (x1 != x0) B = (b1 - C * a12) / a11;
        else if (a21 != 0.0) B = (b2 - C * a22) / a21;
        // A is solved from the middle point, so even the straight-line fallbacks pass through it.
        A = y1 - B * x1 - C * x1 * x1;
    }
    double at(double x) const { return A + B * x + C * x * x; }
};

int16_t stepLine(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t abs, QDRPosProc pos,
                 AxisSpace *space, bool breaks) {
    if (!hbw::live(g) || !a || !pos || !space) return HBW_NOOBJECT;
    SeriesLook *look = curveLook(g, abs);
    // Entry 4 is no line switch like entries 0 to 3, which DoPreSeriesLines reads; it selects the
    // side on which the corner of a step lies.
    bool verticalFirst = look && look->serAttr68to72[4];
    int16_t G = AccGroupsCount(a), st = 0;
    int32_t id = curveId(g, breaks ? 285 : 284);
    Pts pts;
    try {
        // The first step adds three points and a further one two, so G groups need at most 2G - 1.
        pts.reserve(size_t(2) * size_t(G > 0 ? G : 1) + 1);
    } catch (const std::bad_alloc &) {
        return HBW_NOMEMORY;
    }
    bool havePrev = false;
    Point2D prev{};
    auto flush = [&]() -> int16_t {
        // Start, corner and end make the smallest step, hence three points. Clearing pts here lets
        // the next run begin afresh after a gap.
        int16_t r = pts.size() >= 3 ? hbw::curvePolyline(e, dataLine(g, a, abs), pts, id, abs) : int16_t(0);
        pts.clear();
        return r;
    };
    for (int16_t gr = 0; gr < G && st == 0; ++gr) {
        int16_t x, y;
        if (!pos(a, space, series, gr, &x, &y)) {
            if (breaks) {
                st = flush();
                // Forgetting the previous point keeps the next present group from being joined to
                // the one before the gap.
                havePrev = false;
            }
            continue;  // without breaks the previous point stays and the step bridges the gap
        }
        Point2D cur{x, y};
        if (havePrev) {
            // From (0,0) to (10,5) the corner is (0,5) when the vertical part comes first, else
            // (10,0).
            Point2D corner = verticalFirst ? Point2D{prev.x, cur.y} : Point2D{cur.x, prev.y};
            // The start is stored together with the first step, so a point with no neighbour
            // leaves the run empty.
            if (pts.empty()) pts.push_back(prev);
            pts.push_back(corner);
            pts.push_back(cur);
        }
        prev = cur;
        havePrev = true;
    }
    if (st == 0) st = flush();
    return st;
}

int16_t connected(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t abs, QDRPosProc pos,
                  AxisSpace *space, int16_t slot, bool breaks) {
    if (!hbw::live(g) || !a || !pos || !space) return HBW_NOOBJECT;
    int16_t G = AccGroupsCount(a), st = 0;
    // The position procedure is asked with -1 for a series drawn as a line, and otherwise with its
    // slot among the series that are not, as counted by DoSeriesLines.
    int16_t ask = drawnAsLine(g, series) ? int16_t(-1) : slot;
    int32_t id = curveId(g, breaks ? 283 : 282);
    Pts pts;
    try {
        pts.reserve(size_t(G > 0 ? G : 1));
    } catch (const std::bad_alloc &) {
        return HBW_NOMEMORY;
    }
    for (int16_t gr = 0; gr < G && st == 0; ++gr) {
        int16_t x, y;
        if (pos(a, space, ask, gr, &x, &y)) {
            pts.push_back({x, y});
        } else if (breaks) {
            // The run before the gap is drawn at once. Without breaks the missing group is skipped
            // and its neighbours end up joined directly.
            st = hbw::curvePolyline(e, dataLine(g, a, abs), pts, id, abs);
            pts.clear();
        }
    }
    if (st == 0) st = hbw::curvePolyline(e, dataLine(g, a, abs), pts, id, abs);
    return st;
}
}  // namespace

extern "C" {

// The unnamed parameter is the orientation. It is not needed here because pos already yields
// finished device points.
int16_t Connected(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t abs, QDRPosProc pos,
                  AxisSpace *space, int16_t, int16_t slot) {
    return connected(g, e, a, series, abs, pos, space, slot, false);
}
int16_t ConnectedBreak(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t abs, QDRPosProc pos,
                       AxisSpace *space, int16_t, int16_t slot) {
    return connected(g, e, a, series, abs, pos, space, slot, true);
}
int16_t Step(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t abs, QDRPosProc pos, AxisSpace *space,
             int16_t) {
    return stepLine(g, e, a, series, abs, pos, space, false);
}
int16_t StepBreak(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t abs, QDRPosProc pos,
                  AxisSpace *space, int16_t) {
    return stepLine(g, e, a, series, abs, pos, space, true);
}

// Draws the smoothed curve. The stretch between two neighbouring points blends the parabola
// through the point before them with the parabola through the point after them; the samples are
// collected first and cut at the frame afterwards.
int16_t Curve(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t abs, QDRPosProc pos, AxisSpace *space,
              int16_t orientation, int16_t perSegment, int16_t slot) {
    if (!hbw::live(g) || !a || !pos || !space) return HBW_NOOBJECT;
    // At least two samples are needed because the blend divides by n - 1. Anything outside 2 to 16
    // becomes 16.
    int n = perSegment < 2 || perSegment > 16 ? 16 : perSegment;
    int16_t G = AccGroupsCount(a), ask = drawnAsLine(g, series) ? int16_t(-1) : slot;
    std::vector<Point2D> at;
    std::vector<char> has;
    Pts out;
    try {
        at.resize(size_t(G > 0 ? G : 1));
        has.assign(size_t(G > 0 ? G : 1), 0);
        out.reserve(size_t(G > 0 ? G : 1) * size_t(n));
    } catch (const std::bad_alloc &) {
        return HBW_NOMEMORY;
    }
    // All positions are fetched beforehand, since a segment looks one group back and one group
    // ahead of its own ends.
    for (int16_t gr = 0; gr < G; ++gr) has[size_t(gr)] = pos(a, space, ask, gr, &at[size_t(gr)].x, &at[size_t(gr)].y) ? 1 : 0;
    auto exists = [&](int i) { return i >= 0 && i < G && has[size_t(i)]; };
    // u is the independent coordinate (x on a vertical chart), v the dependent one.
    auto u = [&](int i) { return double(orientation == 1 ? at[size_t(i)].x : at[size_t(i)].y); };
    auto v = [&](int i) { return double(orientation == 1 ? at[size_t(i)].y : at[size_t(i)].x); };
    auto emit = [&](double uu, double vv) {
        out.push_back(orientation == 1 ? Point2D{roundAway16(uu), roundAway16(vv)} : Point2D{roundAway16(vv), roundAway16(uu)});
    };
    // i is the group before the segment, so starting at -1 gives the segment from group 0 to 1.
    // With G = 4, i runs from -1 to 1 and covers 0-1, 1-2 and 2-3.
    for (int i = -1; i <= G - 3; ++i) {
        int p1 = i + 1, p2 = i + 2;
        // A segment with a missing end adds nothing, and no break is recorded in out, so the
        // samples on both sides of a gap are joined by a straight line.
        if (!exists(p1) || !exists(p2)) continue;
        bool h0 = exists(i), h3 = exists(i + 3);
        // Two points without neighbours define no parabola and are joined straight. The start is
        // left out if the last stored point already lies there.
        if (!h0 && !h3) {
            if (out.empty() || out.back().x != at[size_t(p1)].x || out.back().y != at[size_t(p1)].y) out.push_back(at[size_t(p1)]);
            out.push_back(at[size_t(p2)]);
            continue;
        }
        // Where one outer neighbour is missing, first and second are the same parabola, and the
        // blend reduces to it.
        Parabola first = h0 ? Parabola(u(i), v(i), u(p1), v(p1), u(p2), v(p2)) : Parabola(u(p1), v(p1), u(p2), v(p2), u(i + 3), v(i + 3));
        Parabola second = h3 ? Parabola(u(p1), v(p1), u(p2), v(p2), u(i + 3), v(i + 3)) : first;
        // Evaluated from P1 to P2; the k-th sample from P2 blends t = k/(n-1) of the first parabola.
        for (int j = n - 1; j >= 0; --j) {
            // With n = 5, j = 4 gives t = 1 at P1, j = 2 an even mix, and j = 0 gives t = 0 at P2.
            // At a shared point both adjoining segments rest wholly on the same parabola, so the
            // curve passes through without a kink.
            double t = double(j) / (n - 1);
            double uu = u(p2) + (u(p1) - u(p2)) * t;
            emit(uu, t * first.at(uu) + (1.0 - t) * second.at(uu));
        }
    }
    // Runs inside the frame are drawn; points outside split them.
    const Box &f = g->look.frameRect;
    int16_t st = 0;
    Pts run;
    for (const Point2D &p : out) {
        // The frame's edges count as inside, and top is the larger coordinate because y grows
        // upwards.
        bool inside = p.x >= f.left && p.x <= f.right && p.y >= f.bottom && p.y <= f.top;
        if (inside) {
            run.push_back(p);
            continue;
        }
        // The outside point itself is dropped, so a run ends at its last sample inside the frame.
        // After a failed draw the remaining runs are passed over and the status is kept.
        if (st == 0) st = hbw::curvePolyline(e, GetAugSerLine(g, abs), run, curveId(g, 257), abs);
        run.clear();
    }
    if (st == 0) st = hbw::curvePolyline(e, GetAugSerLine(g, abs), run, curveId(g, 257), abs);
    return st;
}

// Draws the average over a trailing window of period groups. Missing groups shrink the count
// instead of counting as zero, and a window without any value gives no point.
int16_t MovAvg(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t abs, QDRValueProc value,
               AxisSpace *space, int16_t orientation, int16_t period) {
    if (!hbw::live(g) || !a || !value || !space) return HBW_NOOBJECT;
    if (period < 1) period = 1;
    int16_t G = AccGroupsCount(a);
    if (period > G) return 0;  // no full window: nothing to draw
    std::vector<double> xs(static_cast<size_t>(G)), ys(static_cast<size_t>(G));
    std::vector<char> has(static_cast<size_t>(G));
    for (int16_t gr = 0; gr < G; ++gr) has[size_t(gr)] = value(a, space, series, gr, &xs[size_t(gr)], &ys[size_t(gr)]) ? 1 : 0;
    Pts pts;
    // The windows slide along the groups: sums and counts from running totals, the largest x from a queue
    // of the window's candidates, so that a long period over many groups costs no more than the groups.
    std::vector<double> sumX(size_t(G) + 1, 0.0), sumY(size_t(G) + 1, 0.0);
    // Entry k + 1 covers groups 0 to k, so the window j .. k is entry k + 1 minus entry j; the
    // extra leading zero makes j = 0 work without a special case.
    std::vector<int32_t> counted(size_t(G) + 1, 0);
    for (size_t k = 0; k < size_t(G); ++k) {
        sumX[k + 1] = sumX[k] + (has[k] ? xs[k] : 0.0);
        sumY[k + 1] = sumY[k] + (has[k] ? ys[k] : 0.0);
        counted[k + 1] = counted[k] + (has[k] ? 1 : 0);
    }
    std::deque<int> largest;
    for (int k = 0; k < G; ++k) {
        if (has[size_t(k)]) {
            while (!largest.empty() && xs[size_t(largest.back())] <= xs[size_t(k)]) largest.pop_back();
            // The queue holds groups in ascending order with strictly falling x, so its front is
            // the window's largest. For x = 3, 1, 2 it holds groups 0 and 2 after the third; with
            // period 2 group 0 then drops out and the largest is 2.
            largest.push_back(k);
        }
        int j = k - period + 1;  // the window j .. k
        if (j < 0) continue;
        while (!largest.empty() && largest.front() < j) largest.pop_front();
        int count = counted[size_t(k) + 1] - counted[size_t(j)];
        // This must precede the read of largest.front(): a window with at least one value leaves
        // the queue non-empty, an empty window may not.
        if (!count) continue;
        double sx = sumX[size_t(k) + 1] - sumX[size_t(j)], sy = sumY[size_t(k) + 1] - sumY[size_t(j)];
        double mx = xs[size_t(largest.front())];
        // The point sits at the mean x or at the window's largest x. For x = 1, 2, 3 and y = 2, 4,
        // 9 with period 3 it lies at x = 2 or x = 3, with y = 5.
        double x = hbw::movingAverageMeanX(g) ? sx / count : mx, y = sy / count;
        // Points beyond an axis end stay there: the average is never split.
        Point2D p;
        int placed = hbw::placeValue(space, orientation, x, y, &p);
        if (placed == 1 || placed == 2) pts.push_back(p);
    }
    // The absolute series number also travels as the two extra bytes; the pointer refers to this
    // call's parameter and is valid only until the return.
    return hbw::curvePolyline(e, GetAugSerLine(g, abs), pts, curveId(g, 270), abs, &abs, 2);
}

// Draws the natural spline through the values present. splint finds its interval by halving, so
// the groups must deliver x in ascending order. A null line or an id of 0 selects the series' own
// line and 266.
int16_t BSpline(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t abs, QDRValueProc value,
                AxisSpace *space, int16_t orientation, int16_t, LineInst *line, int32_t id) {
    if (!hbw::live(g) || !a || !value || !space) return HBW_NOOBJECT;
    int16_t G = AccGroupsCount(a);
    std::vector<double> xs, ys;
    for (int16_t gr = 0; gr < G; ++gr) {
        double x, y;
        if (value(a, space, series, gr, &x, &y)) xs.push_back(x), ys.push_back(y);
    }
    if (xs.size() <= 2) return 0;
    std::vector<double> y2(xs.size());
    // End slopes above 0.99e30 tell spline to use natural ends, with a second derivative of zero
    // there.
    int16_t st = spline(xs.data(), ys.data(), int16_t(xs.size()), 1e30, 1e30, y2.data());
    // Equal neighbouring x or values that are not finite leave the curve out without failing the
    // chart; other statuses go to the caller.
    if (st == HBW_EQUALX || st == HBW_NOTFINITE) return 0;  // no curve through such points
    if (st) return st;
    int16_t n = int16_t(xs.size());
    return hbw::sampleCurve(g, e, abs, space, orientation, line ? line : GetAugSerLine(g, abs), curveId(g, id ? id : 266),
                       [&](double x, double *y) { return splint(xs.data(), ys.data(), y2.data(), n, x, y) == 0; });
}

int16_t DoSeriesLines(Graph *g, DrawEnvironment *e, void *access, void *posProc, void *spaces, int16_t orientation) {
    auto *a = static_cast<Access *>(access);
    auto pos = reinterpret_cast<QDRPosProc>(posProc);
    if (!hbw::live(g) || !a || !pos) return HBW_NOOBJECT;
    // curvePoints yields a reference, so the default of 100 is stored in the graph and outlasts
    // this call.
    if (hbw::curvePoints(g) <= 0) hbw::curvePoints(g) = 100;
    int16_t S = AccSeriesCount(a), st = 0, slot = 0;
    for (int16_t s = 0; s < S && st == 0; ++s) {
        // Must come before curveSpace, which reads the axis choice without naming a series.
        AccSetCurSeries(a, s);
        AxisSpace *space = hbw::curveSpace(a, static_cast<AxisSpace **>(spaces));
        int16_t abs = AccSeriesCon2Abs(a, s);
        SeriesLook *look = curveLook(g, abs);
        if (space && look && look->serAttr98) st = Connected(g, e, a, s, abs, pos, space, orientation, slot);
        // The slot advances even if the series has no connecting line, as it still takes up a
        // place. A line series followed by two others gives slots 0, 0 and 1.
        if (!drawnAsLine(g, s)) ++slot;
    }
    return st;
}

int16_t DoPreSeriesLines(Graph *g, DrawEnvironment *e, void *access, void *posProc, void *spaces, int16_t orientation) {
    auto *a = static_cast<Access *>(access);
    auto pos = reinterpret_cast<QDRPosProc>(posProc);
    if (!hbw::live(g) || !a || !pos) return HBW_NOOBJECT;
    int16_t S = AccSeriesCount(a), st = 0;
    for (int16_t s = 0; s < S && st == 0; ++s) {
        AccSetCurSeries(a, s);
        AxisSpace *space = hbw::curveSpace(a, static_cast<AxisSpace **>(spaces));
        int16_t abs = AccSeriesCon2Abs(a, s);
        SeriesLook *look = curveLook(g, abs);
        if (!space || !look) continue;
        // The four switches are independent: a series can get several lines, drawn in this order,
        // and the first failure stops the rest. The slot handed on is 0 for all series.
        const int16_t *on = look->serAttr68to72;
        if (on[0]) st = Connected(g, e, a, s, abs, pos, space, orientation, 0);
        if (!st && on[1]) st = ConnectedBreak(g, e, a, s, abs, pos, space, orientation, 0);
        if (!st && on[2]) st = Step(g, e, a, s, abs, pos, space, orientation);
        if (!st && on[3]) st = StepBreak(g, e, a, s, abs, pos, space, orientation);
    }
    return st;
}

int16_t ImageUserLine(Graph *g, DrawEnvironment *e, AxisSpace *space, int16_t orientation, void *axis, double value,
                      LineInst *line, int32_t id) {
    if (!hbw::live(g) || !space || !axis) return HBW_NOOBJECT;
    auto *A = static_cast<hbw::AxisRecord *>(axis);
    const int16_t *p = space->rcPlot;  // left, top, right, bottom
    // An axis may run downwards, so its ends are sorted for the range test, while the placing
    // below keeps their direction.
    double lo = std::min(A->fStart, A->fEnd), hi = std::max(A->fStart, A->fEnd);
    // Written as a negated range so that a NaN, which fails both comparisons, is dropped too.
    if (!(value >= lo && value <= hi)) return 0;
    int16_t place = 0;
    Point2D pts[2];
    if (orientation == 1) {
        // Top minus bottom is the plot's height, and the place counts from the bottom, where
        // fStart lies.
        NumWhereBounds(value, A->fStart, A->fEnd, int16_t(p[1] - p[3]), &place);
        int16_t y = hbw::clampI16(p[3] + place);
        pts[0] = {p[0], y}, pts[1] = {p[2], y};
    } else {
        NumWhereBounds(value, A->fStart, A->fEnd, int16_t(p[2] - p[0]), &place);
        int16_t x = hbw::clampI16(p[0] + place);
        pts[0] = {x, p[1]}, pts[1] = {x, p[3]};
    }
    return DrawPolyline(e, nullptr, line, nullptr, 2, pts, id, -3, -3, nullptr, 0);
}

// Draws the user lines of both value axes from the four stored records. An axis without a space is
// passed over, and the two parameters without names are unused.
int16_t DoUserLines(Graph *g, DrawEnvironment *e, void *, void *spacesIn, int16_t orientation) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    auto **spaces = static_cast<AxisSpace **>(spacesIn);
    if (!spaces) return 0;
    int16_t st = 0;
    for (int16_t axis = 0; axis < 2 && st == 0; ++axis) {
        AxisSpace *space = spaces[axis];
        if (!space) continue;
        void *A = &g->look.axes[axis == 0 ? hbw::AXIS_Y1 : hbw::AXIS_Y2];
        for (int16_t k = 0; k < 4 && st == 0; ++k) {
            uint8_t *rec = g->userLines[k];
            double v;
            int16_t show, sel;
            // The fields are copied out bytewise because the record is a plain byte array with no
            // promise of alignment for a double.
            std::memcpy(&v, rec + 24, 8);
            std::memcpy(&show, rec + 32, 2);
            std::memcpy(&sel, rec + 34, 2);
            // sel names the axis, 0 for the first and 1 for the second, so a record is drawn on
            // one of them at most.
            if (!show || sel != axis) continue;
            // The record keeps its line in the stored layout: colour index at 8, red, green, blue at 10,
            // width at 16, style at 18.
            int16_t w[12];
            std::memcpy(w, rec, 24);
            LineInst line{};
            line.color.paletteIndex = -1;
            // w counts in 16-bit units, so the index is half the byte offset: w[4] is byte 8 and
            // w[9] is byte 18.
            line.color.colorIndex = w[4];
            line.color.red = w[5], line.color.green = w[6], line.color.blue = w[7];
            line.width = w[8], line.style = w[9];
            // The four records keep fixed ids, 398 to 401, whichever axis they belong to.
            st = ImageUserLine(g, e, space, orientation, A, v, &line, 398 + k);
        }
    }
    return st;
}

}  // extern "C"
