// The chart frame with depth: the plot drawn as an open box seen from the front (a back wall moved by
// the depth offsets, the side walls, the top and the floor, each visible one a little darker), the
// gridlines and ticks of the value and ordinal axes laid on the back wall and the visible side walls,
// the zero and divider lines running across the back and down the visible side, then the axis labels.
#include "data_private.h"

#include "chart2d_private.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
using hbw::AxisRecord;
using hbw::AxisTick;
using hbw::ScaleRequest;

// Draws a chart frame with depth as the faces of a box, and settles the drawing order of boxes.
// ImageFrameCube drives the frame: it makes the axis labels, turns their positions into segments
// held in lists on each face, paints each visible face followed by its lines, and ends with the
// axis text, zero lines and divider. A list's halves must be null before they are filled, and
// their blocks are freed face by face even after a failure. BarConflictIM and CheckOrder stand
// apart and work on depth sort records.
struct Segment {
    Point2D s, e;
};

constexpr double kRadiansPerDegree = 0.002777777777777778 * 6.283185307179586;

bool frameLineVisible(Graph *g) {
    const LineInst &l = g->look.lineInst[21];
    return l.color.colorIndex != HBW_NOCOLOR || l.color.sfxOwned != 0;
}

// Along and across coordinates of a segment at position 0 on a face.
void faceLineBase(Graph *g, const int16_t *r, int16_t face, int16_t lineOrientation, int32_t *a0, int32_t *a1,
                  int32_t *c0, int32_t *c1) {
    // r runs left, top, right, bottom. Across is anchored at the bottom edge for horizontal lines
    // and at the left edge for vertical ones, so buildTick can place a tick by adding its
    // position.
    int32_t L = r[0], T = r[1], R = r[2], B = r[3], dx = hbw::depthX(g), dy = hbw::depthY(g);
    if (lineOrientation == 1) {
        switch (face) {
        case 1: *a0 = L, *a1 = L + dx, *c0 = B, *c1 = B + dy; return;
        // The right wall runs from the back edge to the front one, the other walls from front to
        // back; buildTick relies on this when it looks for the front end.
        case 2: *a0 = R + dx, *a1 = R, *c0 = B + dy, *c1 = B; return;
        default: *a0 = L + dx, *a1 = R + dx, *c0 = B + dy, *c1 = B + dy; return;
        }
    }
    switch (face) {
    case 3: *a0 = T, *a1 = T + dy, *c0 = L, *c1 = L + dx; return;
    case 4: *a0 = B, *a1 = B + dy, *c0 = L, *c1 = L + dx; return;
    default: *a0 = B + dy, *a1 = T + dy, *c0 = L + dx, *c1 = L + dx; return;
    }
}

struct P {
    int32_t x, y;
};

// Builds the segments of one tick at position p by the tick's style on the face; returns how many (1 or 2).
int buildTick(Graph *g, const int16_t *rect, int16_t face, int16_t lo, int16_t style, int32_t e, double tiltLength,
              int32_t p, Segment out[2]) {
    int32_t a0, a1, c0, c1;
    faceLineBase(g, rect, face, lo, &a0, &a1, &c0, &c1);
    P S, E;
    if (lo == 1) S = {a0, c0}, E = {a1, c1};
    else S = {c0, a0}, E = {c1, a1};
    int16_t angle = hbw::depthAngle(g);
    double theta = angle * kRadiansPerDegree;
    // Offset of a short tick that follows the depth direction on a wall: at 45 degrees and length
    // 511.96875 both parts are about 362.
    P t = {hbw::toInt<int32_t>(std::cos(theta) * tiltLength), hbw::toInt<int32_t>(std::sin(theta) * tiltLength)};
    // True when the depth runs to the right for horizontal lines, or downward for vertical ones.
    // It picks the end of the back wall that short ticks sit at, and the joint of a two-piece
    // tick.
    bool flip = (lo == 1 && (angle < 90 || angle > 270)) || (lo == 0 && angle > 180 && angle < 360);
    bool two = false;
    P X{};
    auto along = [&](P &q) -> int32_t & { return lo == 1 ? q.x : q.y; };
    if (face == 0) {
        bool first = (lo == 1 && !flip) || (lo == 0 && flip);
        int32_t sa = along(S), ea = along(E);
        // With first true, sa 0, ea 5000 and e 300, style 2 gives -300 to 5000, style 3 gives 0 to
        // 300, style 4 gives -300 to 0 and style 5 gives -300 to 300. Another style keeps the full
        // line.
        switch (style) {
        case 2: first ? (along(S) = sa - e) : (along(E) = ea + e); break;
        case 3: if (first) along(E) = sa + e; else along(S) = ea - e; break;
        case 4: if (first) along(S) = sa - e, along(E) = sa; else along(S) = ea, along(E) = ea + e; break;
        case 5: if (first) along(S) = sa - e, along(E) = sa + e; else along(S) = ea - e, along(E) = ea + e; break;
        default: break;
        }
    } else if (face == 1 || face == 3) {
        P side = lo == 1 ? P{S.x - e, S.y} : P{S.x, S.y + e};
        switch (style) {
        case 2: X = side, two = true; break;
        case 3: E = {S.x + t.x, S.y + t.y}; break;
        case 4: E = S, S = side; break;
        case 5: E = {S.x + t.x, S.y + t.y}, X = side, two = true; break;
        default: break;
        }
    } else {
        // With lo 1 this is the right wall, whose front end is E; with lo 0 it is the floor, whose
        // front end is S. In the two-piece styles the floor's points are reordered so that E is
        // the front end there too and X hangs on it.
        switch (style) {
        case 2:
            if (lo == 1) X = {E.x + e, E.y};
            else X = E, E = S, S = {S.x, S.y - e};
            two = true;
            break;
        case 3:
            if (lo == 1) S = {E.x + t.x, E.y + t.y};
            else E = {S.x + t.x, S.y + t.y};
            break;
        case 4:
            if (lo == 1) S = E, E = {E.x + e, E.y};
            else E = S, S = {S.x, S.y - e};
            break;
        case 5:
            if (lo == 1) S = {E.x + t.x, E.y + t.y}, X = {E.x + e, E.y};
            else X = {S.x, S.y - e}, E = S, S = {S.x + t.x, S.y + t.y};
            two = true;
            break;
        default: break;
        }
    }
    auto moved = [&](P q) {
        if (lo == 1) q.y += p;
        else q.x += p;
        return Point2D{hbw::clampI16(q.x), hbw::clampI16(q.y)};
    };
    out[0] = {moved(S), moved(E)};
    if (!two) return 1;
    // The second piece joins the first at S, as faces 1 and 3 lay it out, or at E, as faces 2 and
    // 4 do. The depth angle makes the choice, not the face.
    out[1] = flip ? Segment{moved(X), moved(S)} : Segment{moved(E), moved(X)};
    return 2;
}

// On the back wall an axis with nPlacement 0 keeps only styles 1 and 2, which cross the whole
// wall; the short ticks of styles 3 to 5 are left to the side walls.
bool tickDrawn(const AxisRecord &ax, const AxisTick &t, int16_t face) {
    if (ax.nShow == 0 || t.show == 0 || t.style == 0) return false;
    return !(face == 0 && ax.nPlacement == 0 && t.style != 1 && t.style != 2);
}

// What both halves of a side list read of their axis: the axis (kind 0 the space's value axis, kind 1 its
// second axis), its request, its length and the rectangle its segments start from.
struct SideAxis {
    AxisRecord *axis;
    ScaleRequest *request;
    int32_t length;
    const int16_t *rect;
};

// False covers two cases, an unknown kind and a space without that axis. The callers tell them
// apart by kind: an error for the first, an empty list for the second.
bool sideAxis(Graph *g, const AxisSpace *space, int16_t kind, SideAxis *out) {
    if (kind != 0 && kind != 1) return false;
    out->axis = static_cast<AxisRecord *>(kind == 0 ? space->pValueAxis : space->pSecondAxis);
    out->request = static_cast<ScaleRequest *>(kind == 0 ? space->pValueRequest : space->pSecondRequest);
    out->length = kind == 0 ? space->nValueLength : space->nSecondLength;
    out->rect = kind == 0 ? space->rcPlot : &g->look.frameRect.left;
    return out->axis != nullptr;
}

// The segments built for one half of a list, handed over as an engine block (null when there are none).
int16_t storeSegments(const std::vector<Segment> &segs, SideSegment **array, int32_t *count) {
    *array = nullptr, *count = 0;
    if (segs.empty()) return 0;
    auto *block = static_cast<SideSegment *>(_AllocPtr(MEMSIZE(segs.size() * sizeof(SideSegment)), __FILE__, __LINE__));
    if (!block) return HBW_NOMEMORY;
    for (size_t i = 0; i < segs.size(); ++i)
        block[i] = {{segs[i].s.x, segs[i].s.y, 0}, {segs[i].e.x, segs[i].e.y, 0}};
    *array = block, *count = int32_t(segs.size());
    return 0;
}

// A half of a list that already holds segments is not the engine's to replace (it may not even be a block).
bool sideArgs(Graph *g, SideLines *list, const ScaleLabels *labels, const AxisSpace *space, SideSegment *half) {
    return hbw::live(g) && list && labels && space && !half;
}

void releaseSideLines(SideLines &list) {
    if (list.pMajorLines) _FreePtr(list.pMajorLines, __FILE__, __LINE__);
    if (list.pMinorLines) _FreePtr(list.pMinorLines, __FILE__, __LINE__);
    // The pointers must go back to null, because sideArgs refuses a half that still has one.
    list.pMajorLines = list.pMinorLines = nullptr;
    list.nMajorLines = list.nMinorLines = 0;
}

// Both halves of a list: the majors, then the minors when they were built.
int16_t addSideLines(Graph *g, DrawEnvironment *e, SideLines &list, const ScaleLabels *labels, int16_t face,
                     AxisSpace *space, int16_t kind, int16_t lo) {
    int16_t st = AddMajors2Side(g, e, &list, labels, face, space, kind, lo);
    return st ? st : AddMinors2Side(g, e, &list, labels, face, space, kind, lo);
}

// Three points across the back wall and down (or along) the visible side at position p from the low edge.
void depthLinePoints(Graph *g, const int16_t *r, int16_t orientation, int32_t p, Point2D pts[3]) {
    int32_t L = r[0], T = r[1], R = r[2], B = r[3], dx = hbw::depthX(g), dy = hbw::depthY(g);
    auto pt = [](int32_t x, int32_t y) { return Point2D{hbw::clampI16(x), hbw::clampI16(y)}; };
    if (orientation == 1) {
        int32_t y0 = B + p;
        // The path follows the left wall for a positive dx, otherwise the right one. With L 0, R
        // 1000, B 0, dx 200, dy 100 and p 300 it runs (0,300), (200,400), (1200,400).
        if (dx > 0) pts[0] = pt(L, y0), pts[1] = pt(L + dx, y0 + dy), pts[2] = pt(R + dx, y0 + dy);
        else pts[0] = pt(L + dx, y0 + dy), pts[1] = pt(R + dx, y0 + dy), pts[2] = pt(R, y0);
    } else {
        int32_t x0 = L + p;
        if (dy <= 0) pts[0] = pt(x0, T), pts[1] = pt(x0 + dx, T + dy), pts[2] = pt(x0 + dx, B + dy);
        else pts[0] = pt(x0 + dx, T + dy), pts[1] = pt(x0 + dx, B + dy), pts[2] = pt(x0, B);
    }
}

// Swaps top and bottom into the low-end-first order that the axis text routines take: 0, 900, 500,
// 100 becomes 0, 100, 500, 900.
int16_t *lowFirst(const int16_t *r, int16_t *out) {
    out[0] = r[0], out[1] = r[3], out[2] = r[2], out[3] = r[1];
    return out;
}

}  // namespace

extern "C" {

int16_t AddMajors2Side(Graph *g, DrawEnvironment *, SideLines *list, const ScaleLabels *labels, int16_t face,
                       AxisSpace *space, int16_t kind, int16_t lo) {
    if (!sideArgs(g, list, labels, space, list ? list->pMajorLines : nullptr)) return HBW_BADARG;
    SideAxis sa;
    list->pAxis = nullptr, list->nMajorLines = 0;
    if (!sideAxis(g, space, kind, &sa)) return kind == 0 || kind == 1 ? int16_t(0) : int16_t(HBW_BADARG);
    list->pAxis = sa.axis;
    const AxisRecord &ax = *sa.axis;
    if (!tickDrawn(ax, ax.tickMajor, face)) return 0;
    // The tick positions of a numeric axis, the label positions of an ordinal one.
    bool ordinal = ax.bOrdinal != 0;
    // A numeric axis has a line at every tick, labelled or not: with a label skip its labels are fewer.
    int32_t n = labels->nCount - 1 + (ax.nEndMode == 1 || ax.nEndMode == 2 ? 1 : ax.nEndMode == 3 ? 2 : 0);
    // An ordinal count is capped at nCount; a numeric one is the inner divisions plus both ends,
    // so nDivs 4 gives 6 ticks.
    n = ordinal ? std::min<int32_t>(n, labels->nCount) : std::max<int16_t>(ax.nDivs, 0) + 2;
    // The end ticks of a numeric axis stay off a visible frame line, as on the flat axes.
    int32_t skip = !ordinal && frameLineVisible(g) ? 1 : 0;
    const int16_t *pos = ordinal ? labels->anPos : labels->anTick;
    std::vector<Segment> segs;
    try {
        // With those 6 ticks i runs 0 to 5, or 1 to 4 when a visible frame line takes the ends.
        // Without a position array nothing is built and the list stays empty.
        for (int32_t i = skip; i <= n - 1 - skip && pos; ++i) {
            Segment seg[2];
            int k = buildTick(g, sa.rect, face, lo, ax.tickMajor.style, 300, 511.96875, std::min<int32_t>(pos[i], sa.length),
                              seg);
            segs.insert(segs.end(), seg, seg + k);
        }
    } catch (const std::bad_alloc &) {
        return HBW_NOMEMORY;
    }
    return storeSegments(segs, &list->pMajorLines, &list->nMajorLines);
}

int16_t AddMinors2Side(Graph *g, DrawEnvironment *e, SideLines *list, const ScaleLabels *labels, int16_t face,
                       AxisSpace *space, int16_t kind, int16_t lo) {
    if (!sideArgs(g, list, labels, space, list ? list->pMinorLines : nullptr)) return HBW_BADARG;
    SideAxis sa;
    list->nMinorLines = 0;
    if (!sideAxis(g, space, kind, &sa)) return kind == 0 || kind == 1 ? int16_t(0) : int16_t(HBW_BADARG);
    list->pAxis = sa.axis;
    const AxisRecord &ax = *sa.axis;
    bool logarithmic = sa.request && sa.request->bLog;
    // A logarithmic axis gets minors whatever nMinor says. The second axis needs at least three
    // labels before it gets any.
    if (!tickDrawn(ax, ax.tickMinor, face) || (!logarithmic && ax.nMinor <= 0) || (kind == 1 && labels->nCount <= 2))
        return 0;
    std::vector<Segment> segs;
    try {
        std::vector<int32_t> at;
        // The places of 2, 3 ... within a decade; a division of several decades (an axis drawn with fewer
        // divisions than its scale has) has none.
        if (logarithmic) {
            // A length of 6000 with nDivs 2 makes three decades of 2000 each.
            double decade = double(sa.length) / (ax.nDivs + 1);
            for (int32_t d = 0; d <= ax.nDivs && ax.fStep <= 1; ++d)
                for (const char *k = GetMinorLogStr(const_cast<AxisRecord *>(&ax)); *k; ++k) {
                    // Each character is read as a digit: 2 gives 0.301, which is place 602 in the
                    // first of those decades and 2602 in the second. On a descending axis 0.301
                    // becomes 0.699.
                    double v = std::log10(double(*k - '0'));
                    if (ax.bDescending) v = 1 - v;
                    at.push_back(hbw::toInt<int32_t>((v + d) * decade));
                }
        } else if (ax.fMax != ax.fMin) {
            // For fStep 20, one minor, a range of 0 to 100 and a length of 5000 this is 20 / 2 /
            // 100 * 5000 = 500.
            double step = ax.fStep / (ax.nMinor + 1) / (ax.fMax - ax.fMin) * sa.length;
            if (ax.nSkip > 1) step *= ax.nSkip;
            step = std::fabs(step);
            // Minor ticks a free pixel apart at most: every m-th of a denser count.
            double px = std::min(hbw::devicePixels(e, step, true), hbw::devicePixels(e, step, false));
            // At 0.8 pixels a step the factor is ceil(2.5) = 3, which leaves 2.4 pixels. The test
            // for px above 0 keeps the division defined.
            if (px > 0 && px < 2) step *= std::ceil(2 / px);
            int32_t m = ax.bOrdinal ? ax.nDivs : labels->nCount - 1;
            const int16_t *pos = ax.bOrdinal ? labels->anPos : labels->anTick;
            if (step >= 1 && m >= 1 && pos) {
                for (double c = pos[0] - step; c > 1.0 && c < pos[0] - step / 4; c -= step)
                    at.push_back(hbw::toInt<int32_t>(c));
                for (int32_t j = 0; j < m; ++j) {
                    // A quarter step is kept free before the next major, so that rounding can't
                    // put a minor on top of it: between 0 and 1000 at step 250 the limit is 937.5,
                    // and 250, 500 and 750 remain. The last stretch ends at the axis length
                    // instead.
                    double limit = j < m - 1 ? std::min<double>(pos[j + 1] - step / 4, sa.length) : sa.length - step / 4;
                    for (double c = pos[j] + step; c > pos[j] + step / 4 && c < limit; c += step)
                        at.push_back(hbw::toInt<int32_t>(c));
                }
            }
        }
        for (int32_t p : at) {
            Segment seg[2];
            int k = buildTick(g, sa.rect, face, lo, ax.tickMinor.style, 200, 341.3125, p, seg);
            segs.insert(segs.end(), seg, seg + k);
        }
    } catch (const std::bad_alloc &) {
        return HBW_NOMEMORY;
    }
    return storeSegments(segs, &list->pMinorLines, &list->nMinorLines);
}

int16_t ImageSideLines(Graph *g, DrawEnvironment *e, const SideLines *list, int16_t face) {
    if (!hbw::live(g) || !list) return HBW_NOOBJECT;
    auto *axis = static_cast<const AxisRecord *>(list->pAxis);
    if (!axis) return 0;
    int16_t st = 0;
    auto draw = [&](const SideSegment *segs, int32_t count, const AxisTick &t) {
        LineInst *l = GetGraphLineInst(g, t.lineIndex);
        // The first id carries the face and the index, so index 4 on face 2 gets -2000 - 3 - 4 =
        // -2007. Counting restarts for the minors, so only the tick's objectId can set them apart.
        for (int32_t i = 0; segs && i < count && st == 0; ++i)
            st = DrawLine(e, l, segs[i].start.x, segs[i].start.y, segs[i].end.x, segs[i].end.y, t.objectId,
                          -1000 * face - 3 - i, -3 - i, nullptr, 0);
    };
    draw(list->pMajorLines, list->nMajorLines, axis->tickMajor);
    if (st == 0) draw(list->pMinorLines, list->nMinorLines, axis->tickMinor);
    return st;
}

int16_t ImageFramePlane(Graph *g, DrawEnvironment *e, const FrameFace *f, int16_t face) {
    if (!hbw::live(g) || !f) return HBW_NOOBJECT;
    AreaInst &area = g->look.areaInst[3];
    Point2D corners[4];
    for (int i = 0; i < 4; ++i) corners[i] = {f->corners[i].x, f->corners[i].y};
    // The wall casts no shadow.
    int16_t sdx = area.shadowDx, sdy = area.shadowDy;
    area.shadowDx = area.shadowDy = 0;
    int16_t st = DrawPolygon(e, &area, &g->look.lineInst[21], nullptr, 4, corners, f->objectId, -face - 4, -3, nullptr,
                             0, 100);
    // areaInst[3] belongs to the shared look, so the offsets are put back before the status is
    // returned, on failure too.
    area.shadowDx = sdx, area.shadowDy = sdy;
    return st;
}

int16_t ImageZeroLine(Graph *g, DrawEnvironment *e, AxisSpace *space, int16_t orientation, void *axis) {
    if (!hbw::live(g) || !space || !axis) return HBW_NOOBJECT;
    auto &ax = *static_cast<AxisRecord *>(axis);
    const int16_t *r = space->rcPlot;
    double length = orientation == 1 ? r[1] - r[3] : r[2] - r[0];
    int16_t p = 0;
    if (NumWhereBounds(0.0, ax.fStart, ax.fEnd, length, &p) != 0) return 0;
    Point2D pts[3];
    depthLinePoints(g, r, orientation, p, pts);
    return DrawPolyline(e, nullptr, GetGraphLineInst(g, ax.tickZero.lineIndex), nullptr, 3, pts, ax.tickZero.objectId,
                        -3, -3, nullptr, 0);
}

int16_t ImageDivLine(Graph *g, DrawEnvironment *e, AxisSpace **spaces, int16_t orientation, void *) {
    if (!hbw::live(g) || !spaces || !spaces[0] || !spaces[1]) return HBW_NOOBJECT;
    const AxisSpace *s;
    Point2D pts[3];
    if (orientation == 1) {
        // Picks the half whose low edge is the middle of the plot: for halves of 500 to 1000 and 0
        // to 500 the first is taken, and position 0 on it lies at 500.
        s = spaces[1]->rcPlot[1] < spaces[0]->rcPlot[1] ? spaces[0] : spaces[1];
        depthLinePoints(g, s->rcPlot, 1, 0, pts);
    } else {
        s = spaces[1]->rcPlot[0] < spaces[0]->rcPlot[0] ? spaces[0] : spaces[1];
        depthLinePoints(g, s->rcPlot, 0, 0, pts);
    }
    // The divider keeps the look of object 261 (the line that the flat chart divides its halves with).
    return DrawPolyline(e, nullptr, GetGraphLineInst(g, 2), nullptr, 3, pts, 261, 0, 0, nullptr, 0);
}

int16_t ImageFrameCube(Graph *g, DrawEnvironment *e, Access *a, AxisSpace **spaces, int16_t orientation) {
    if (!hbw::live(g) || !hbw::live(e) || !a || !spaces || !spaces[0]) return HBW_NOOBJECT;
    hbw::LObj &Lk = g->look;
    int16_t st = SetIMShear(g, spaces[0]);
    if (st) return st;
    AxisSpace &A = *spaces[0];
    AxisSpace &Bsp = spaces[1] ? *spaces[1] : A;
    AxisRecord &Y1 = Lk.axes[hbw::AXIS_Y1], &Y2 = Lk.axes[hbw::AXIS_Y2], &O = Lk.axes[hbw::AXIS_O];
    hbw::SecondAxisSide side(g, &Y2);
    ScaleRequest &rq1 = g->dlook.requests[hbw::REQ_Y1], &rq2 = g->dlook.requests[hbw::REQ_Y2];
    int16_t o1 = orientation == 1 ? 1 : 0, o2 = int16_t(1 - o1);
    bool dual = Lk.dualYAxes || Lk.bipolar;
    // The value axes lie along the walls no longer than the plot: no more divisions than it shows.
    hbw::ShownDivisions shown1(Y1, hbw::devicePixels(e, A.nValueLength, o1 == 1));
    hbw::ShownDivisions shown2(Y2, hbw::devicePixels(e, Bsp.nValueLength, o1 == 1));
    ScaleLabels *y1 = hbw::shownNumLabels(e, g, a, Y1, rq1, A.nValueLength, o1, shown1);
    if (!y1) return HBW_NOMEMORY;
    ScaleLabels *y2 = nullptr;
    // From here on each early return has to destroy the labels already made. y2 stays null with a
    // single value axis.
    if (dual && !(y2 = hbw::shownNumLabels(e, g, a, Y2, rq2, Bsp.nValueLength, o1, shown2))) {
        DestroyScaleLabels(y1);
        return HBW_NOMEMORY;
    }
    int16_t lines = 1;
    bool skipping = O.nOrdLabelMode == 2;
    ScaleLabels *ord = hbw::ordAxisLabels(a, O, A.nSecondLength, 0, skipping ? O.nSkipStart : 0,
                                          skipping ? O.nSkipEnd : 0, skipping ? std::max<int16_t>(O.nSkip, 1) : 1,
                                          false, lines);
    if (!ord) {
        DestroyScaleLabels(y1);
        DestroyScaleLabels(y2);
        return HBW_NOMEMORY;
    }
    // AddMinors2Side and the mirroring below read this count from the axis, so it has to be set
    // before the segments are built.
    O.nDivs = int16_t(ord->nCount - 1);

    const Box &f = Lk.frameRect;
    int16_t dx = hbw::depthX(g), dy = hbw::depthY(g);
    auto pt = [](int32_t x, int32_t y) { return Point3{hbw::clampI16(x), hbw::clampI16(y), 0}; };
    // Face order is back, left, right, top, floor, and the same index selects the geometry in
    // faceLineBase. Zeroing makes the list pointers start as null, which sideArgs demands.
    FrameFace faces[5] = {};
    const Point3 corners[5][4] = {
        {pt(f.left + dx, f.top + dy), pt(f.right + dx, f.top + dy), pt(f.right + dx, f.bottom + dy),
         pt(f.left + dx, f.bottom + dy)},
        {pt(f.left, f.top), pt(f.left + dx, f.top + dy), pt(f.left + dx, f.bottom + dy), pt(f.left, f.bottom)},
        {pt(f.right + dx, f.top + dy), pt(f.right, f.top), pt(f.right, f.bottom), pt(f.right + dx, f.bottom + dy)},
        {pt(f.right + dx, f.top + dy), pt(f.left + dx, f.top + dy), pt(f.left, f.top), pt(f.right, f.top)},
        {pt(f.left + dx, f.bottom + dy), pt(f.right + dx, f.bottom + dy), pt(f.right, f.bottom), pt(f.left, f.bottom)}};
    for (int k = 0; k < 5; ++k) {
        std::copy(corners[k], corners[k] + 4, faces[k].corners);
        faces[k].objectId = k == 0 ? 2 : 9999;
    }
    // The value axes lie on the back wall and the side walls across them; the ordinal axis on the back
    // wall and the walls along it.
    const int16_t valueFaces[2] = {int16_t(o1 ? 1 : 3), int16_t(o1 ? 2 : 4)};
    const int16_t ordFaces[2] = {int16_t(o1 ? 4 : 1), int16_t(o1 ? 3 : 2)};
    st = addSideLines(g, e, faces[0].lists[0], y1, 0, &A, 0, o1);
    if (st == 0) st = addSideLines(g, e, faces[0].lists[2], ord, 0, &A, 1, o2);
    for (int16_t k : valueFaces)
        if (st == 0) st = addSideLines(g, e, faces[k].lists[0], y1, k, &A, 0, o1);
    // These are built from ord->anPos before a horizontal chart mirrors it below; only the text
    // drawn later sees the mirrored places.
    for (int16_t k : ordFaces)
        if (st == 0) st = addSideLines(g, e, faces[k].lists[2], ord, k, &A, 1, o2);
    if (dual) {
        if (st == 0) st = addSideLines(g, e, faces[0].lists[1], y2, 0, &Bsp, 0, o1);
        for (int16_t k : valueFaces)
            if (st == 0) st = addSideLines(g, e, faces[k].lists[1], y2, k, &Bsp, 0, o1);
    }
    // Horizontal charts list their groups from the top.
    if (o2 == 1)
        for (int16_t i = 0; i <= O.nDivs && i < ord->nCount; ++i)
            ord->anPos[i] = hbw::clampI16(A.nSecondLength - ord->anPos[i]);
    int16_t shown = 0;
    for (int16_t k = 0; k < 5; ++k) {
        if (st == 0 && FaceVisible3D(faces[k].corners)) {
            ColorInst kept = Lk.areaInst[3].color;
            // shown counts painted faces only: the first gets 0, the next ones 20 and 40. The
            // colour is restored after each face, so the darkening does not add up.
            DarkenColor(&Lk.areaInst[3].color, int16_t(20 * shown++));
            st = ImageFramePlane(g, e, &faces[k], k);
            Lk.areaInst[3].color = kept;
            for (int list : {0, 2, 1})
                if (st == 0) st = ImageSideLines(g, e, &faces[k].lists[list], k);
        }
        // Stands outside the visibility test, because lists were built for hidden faces as well
        // and must be freed after a failure too.
        for (SideLines &list : faces[k].lists) releaseSideLines(list);
    }
    int16_t box[4];
    // The labels: each axis's text drawer draws the near side, the far side or both as its placement says.
    if (st == 0 && Y1.nShow)
        st = DoAxisText(e, g, Y1.pLabelFont, &Y1, lowFirst(A.rcPlot, box), 0, y1, o1, 1, a, 0, 0);
    if (st == 0 && Y1.tickZero.show) st = ImageZeroLine(g, e, &A, orientation, &Y1);
    if (st == 0 && dual && Y2.nShow)
        st = DoAxisText(e, g, Y2.pLabelFont, &Y2, lowFirst(Bsp.rcPlot, box), 0, y2, o1, 1, a, 0, 0);
    if (st == 0 && dual && Y2.tickZero.show) st = ImageZeroLine(g, e, &Bsp, orientation, &Y2);
    if (st == 0 && Lk.bipolar && g->plain2D[114] && spaces[1]) st = ImageDivLine(g, e, spaces, orientation, &Y1);
    if (st == 0 && O.nShow) {
        if (AccHasMDData(a)) {
            int16_t md[4];
            lowFirst(A.rcPlot, md);
            md[0] = hbw::clampI16(md[0] + 60), md[2] = hbw::clampI16(md[2] + 60);
            st = DoTalvexMDOrdAxis(e, g, a, &O, md, 0, o2, 0);
        } else {
            st = DoAxisText(e, g, O.pLabelFont, &O, lowFirst(&f.left, box), 0, ord, o2, lines, a, 1, 0);
        }
    }
    DestroyScaleLabels(y1);
    DestroyScaleLabels(ord);
    DestroyScaleLabels(y2);
    return st;
}

// Answers whether b has to come before a in the list. Only records whose full extents overlap or
// touch can conflict; the front faces and the depth direction then decide.
int16_t BarConflictIM(Graph *g, const DepthSortRecord *a, const DepthSortRecord *b) {
    if (!hbw::live(g) || !a || !b || !a->corners || !b->corners) return 0;
    auto empty = [](const DepthSortRecord *r) {
        return r->minX == r->maxX && r->maxX == r->maxY && r->maxY == r->minY;
    };
    if (empty(a) || empty(b)) return 0;
    if (a->maxX < b->minX || b->maxX < a->minX || a->maxY < b->minY || b->maxY < a->minY) return 0;
    int16_t dx = hbw::depthX(g), dy = hbw::depthY(g);
    struct Ext {
        int16_t minX, maxX, maxY, minY;
    } fa, fb;
    GetExtents(a->corners, 4, &fa.minX, &fa.maxX, &fa.maxY, &fa.minY);
    GetExtents(b->corners, 4, &fb.minX, &fb.maxX, &fb.maxY, &fb.minY);
    bool bLeft = fb.maxX <= fa.minX, aLeft = !bLeft && fa.maxX <= fb.minX;
    // The fronts overlap sideways, so height decides: with dy above 0 the lower front goes first,
    // since its depth rises behind the higher one.
    if (!bLeft && !aLeft) return dy > 0 ? fb.maxY < fa.maxY : fa.maxY < fb.maxY;
    bool bBelow = fb.maxY <= fa.minY, aBelow = !bBelow && fa.maxY <= fb.minY;
    if (!bBelow && !aBelow) return dx > 0 ? fb.maxX < fa.maxX : fa.maxX < fb.maxX;
    // Diagonal neighbours conflict only when the depth of b points towards a: b left and below
    // needs dx and dy both positive.
    if (bLeft && bBelow) return dx > 0 && dy > 0;
    if (bLeft && aBelow) return dx > 0 && dy < 0;
    if (aLeft && bBelow) return dx < 0 && dy > 0;
    return dx < 0 && dy < 0;
}

// Settles position start alone, so a full order needs a call for each start in turn. end is
// exclusive.
void CheckOrder(Graph *g, DepthSortRecord *records, int16_t end, int16_t start) {
    if (!records || start < 0 || start >= end) return;
    // Records can conflict in a circle, so the exchanges are capped at end; without the cap a
    // cycle would swap for ever.
    for (int32_t exchanges = 0; exchanges < end;) {
        int32_t j = start + 1;
        for (; j < end; ++j)
            if (BarConflictIM(g, &records[start], &records[j])) break;
        if (j >= end) return;
        // The search starts over after a swap, because the new record at start has not been
        // compared with the others from this position.
        std::swap(records[start], records[j]);
        ++exchanges;
    }
}

}  // extern "C"
