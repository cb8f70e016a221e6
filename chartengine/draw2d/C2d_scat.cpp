// Scatter and bubble charts: both axes numeric, so they draw their own axes and points instead of
// going through the split-axis frame. Points are placed by the SCAT_ and BUBBLE_ position procedures
// (exported for the series-line and label functions), joined by the series' data line where its line
// mode asks for one, and marked; bubbles are sized by their third value on the size axis.
#include "data_private.h"

#include "chart2d_private.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {
using hbw::AxisRecord;
using hbw::ScaleRequest;

// The axis space keeps its request as an untyped pointer, so it is cast back here. A null request
// counts as a linear axis.
bool logOf(void *request) {
    auto *rq = static_cast<ScaleRequest *>(request);
    return rq && rq->bLog;
}

// Reads an item of the point and maps it on an axis; false when missing or off the axis.
bool mapItem(Access *a, int16_t item, void *axis, void *request, int16_t length, int16_t *pos, double *raw = nullptr) {
    // The accessor's current node must already be set. On a logarithmic axis the position is
    // looked up in decades, so a value of 1000 is mapped as 3.
    double v = 0.0;
    if (AccQDItemAsReal(a, &v, item) != 0) return false;
    // The raw value is handed out before the logarithm is taken, and even when the mapping below
    // then fails.
    if (raw) *raw = v;
    if (logOf(request)) v = std::log10(v);
    return AxisPosition(axis, v, length, pos) == 0;
}

// Reads the line mode from the series' own look, taking 0 when it has none. Scatter2D treats 0 as
// a line with markers, 1 as markers alone and any other value as a line alone.
int16_t lineMode(Graph *g, int16_t absSeries) {
    SerDepLook *d = hbw::vaAt<SerDepLook>(g->look.handles[hbw::H_SERDEPLOOKS], absSeries);
    return d ? d->serDepAttr96 : 0;
}

// Writes a number in the label format of an axis request. `out` must have room for HBW_LABELSIZE
// characters, since the last of them is written whatever the text's length.
void formatted(Access *a, double v, void *request, char *out) {
    auto *rq = static_cast<ScaleRequest *>(request);
    int16_t code = rq ? rq->nLabelFormat : 0;
    out[0] = '\0';
    // Codes below 60 go to the built-in formatter, so a null request, read as code 0, lands there.
    // Higher codes go to the storage's callback with the current row and column; without a
    // callback the text stays empty.
    if (code < 60) StdFormat(v, uint16_t(code), out);
    else if (a->storage && a->storage->info.formatProc)
        a->storage->info.formatProc(v, out, HBW_LABELSIZE, code, 260, a->curRow, a->curCol, a->storage->info.user);
    // Ends the text inside the buffer even if the callback filled it to the last character.
    out[HBW_LABELSIZE - 1] = '\0';
}

// The label of a point: its text and a square of half the marker size around the point; `place` 0 leaves
// the square at the point's offsets from the space's origin, 1 puts it in the space (x across), 2 with the
// axes exchanged (x running up).
enum { PLACE_NORM = 0, PLACE_VERT = 1, PLACE_HORZ = 2 };
int16_t dtxtPos(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *box, char *text, int16_t flags,
                int place, bool bubble) {
    // The item reads below work on the current node, so it is set first. When x or y is missing
    // the answer is 0, with box and text left as they came.
    AccSetCurNode(a, series, group);
    double x = 0, y = 0, size = 0;
    if (AccQDItemAsReal(a, &x, 0) || AccQDItemAsReal(a, &y, 1)) return 0;
    if (text) {
        char fx[HBW_LABELSIZE], fy[HBW_LABELSIZE];
        formatted(a, x, s->pSecondRequest, fx);
        formatted(a, y, s->pValueRequest, fy);
        // The values go after whatever the text already holds, and the space left shrinks by that
        // much. With x 1 and y 2, a scatter text "A: " has 3 characters used and becomes "A: (1,
        // 2)". The text must therefore arrive terminated.
        std::size_t used = std::strlen(text);
        // Flag 16 makes a bubble's label show its size instead of its coordinates. The size is
        // written in the x request's format, and `fx` is reused for it because the x text is no
        // longer needed.
        if (bubble && (flags & 16)) {
            AccQDItemAsReal(a, &size, 2);
            formatted(a, size, s->pSecondRequest, fx);
            std::snprintf(text + used, HBW_LABELSIZE - used, "%s", fx);
        } else if (bubble) {
            std::snprintf(text + used, HBW_LABELSIZE - used, "%s, %s", fx, fy);
        } else {
            std::snprintf(text + used, HBW_LABELSIZE - used, "(%s, %s)", fx, fy);
        }
    }
    int16_t px = 0, py = 0;
    // The position procedures set the node again themselves. Their answer is not passed on: the
    // result is 1 as soon as x and y could be read.
    if (place == PLACE_VERT) SCAT_GetQDRPosVert(a, s, series, group, &px, &py);
    else if (place == PLACE_HORZ) SCAT_GetQDRPosHorz(a, s, series, group, &px, &py);
    else SCAT_GetQDRPosNorm(a, s, series, group, &px, &py);
    // The division drops the remainder: a marker size of 9 gives 4, and a point at (100, 200) gets
    // the box 96, 204, 104, 196. The top is the larger number because y grows upwards.
    int16_t h = int16_t(GetQDRMarkerSize(a) / 2);
    if (box) {
        box[0] = hbw::clampI16(px - h), box[1] = hbw::clampI16(py + h);
        box[2] = hbw::clampI16(px + h), box[3] = hbw::clampI16(py - h);
    }
    return 1;
}

// Builds a box centred on the origin, to be shifted to each point with `moved`. The inverse of the
// device's aspect is used to fit its shape, and a reported aspect of 0 falls back to 1 so that
// nothing is divided by zero.
Box fittedBox(DrawEnvironment *e, int16_t half) {
    Box b = {int16_t(-half), half, half, int16_t(-half)};
    Margins none{};
    double aspect = GetDeviceAspect(e);
    ConstrainBoxAspect(&b, &none, aspect != 0.0 ? 1.0 / aspect : 1.0);
    return b;
}

// The sums are done in int and clamped on the way back to 16 bits, so a box near the edge of the
// coordinate range does not wrap round to the other side.
Box moved(const Box &b, int16_t x, int16_t y) {
    return {hbw::clampI16(b.left + x), hbw::clampI16(b.top + y), hbw::clampI16(b.right + x), hbw::clampI16(b.bottom + y)};
}

// A marker with its shadow first when the Graph draws shadows.
int16_t marker(DrawEnvironment *e, Graph *g, const Box &b, int16_t abs, int16_t absGroup, int32_t object,
               const void *extra = nullptr, int16_t extraLen = 0) {
    int16_t st = 0;
    // The first entry of group204 switches the shadow on and the next four shift the box's left,
    // top, right and bottom edges separately, so a shadow can differ in size from its marker. With
    // a depth mode set no shadow is drawn.
    if (g->look.group204[0] && !g->look.depthMode) {
        const int16_t *o = &g->look.group204[1];
        Box sh = {hbw::clampI16(b.left + o[0]), hbw::clampI16(b.top + o[1]), hbw::clampI16(b.right + o[2]),
                  hbw::clampI16(b.bottom + o[3])};
        // The shadow takes the marker's shape but the Graph's first area and line looks, and has
        // its own object number, 287, unless dataLabelNoSelect replaces it.
        st = DrawMarker(e, g, GetQDRShape(g, abs), &g->look.areaInst[0], &g->look.lineInst[0], &sh,
                        g->dataLabelNoSelect ? 9999 : 287, abs, absGroup, nullptr, 0);
    }
    // The marker comes second so that it covers its shadow. If the shadow failed, the marker is
    // left out and the error is returned.
    if (!st)
        st = DrawMarker(e, g, GetQDRShape(g, abs), GetQDRColor(g, abs, absGroup), GetQDRBorder(g, abs), &b, object, abs,
                        absGroup, extra, extraLen);
    return st;
}

// Picks the value axis for the current series, which the caller must have set. A series asking for
// the second axis falls back to the first when `prepare` has not filled the second slot.
AxisSpace *spaceOf(Access *a, AxisSpace **spaces) {
    int16_t onY2 = 0;
    AccSeriesItemAsInt(a, &onY2, 1);
    return spaces[onY2 && spaces[1] ? 1 : 0];
}

// `spaces` points at the members of this same object, so a copy would still refer to the
// original's spaces; pass it by reference. The second slot stays null until `prepare` finds dual
// value axes.
struct Setup {
    AxisSpace A{}, B{};
    AxisSpace *spaces[2] = {&A, nullptr};
};

// Scales and spaces of the numeric charts: the x axis, the value axis (and the second one with dual
// value axes) initialised from their requests.
int16_t prepare(Graph *g, Setup &su, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t orientation) {
    hbw::LObj &L = g->look;
    AxisRecord *X = &L.axes[hbw::AXIS_X], *Y1 = &L.axes[hbw::AXIS_Y1], *Y2 = &L.axes[hbw::AXIS_Y2];
    ScaleRequest *rx = &g->dlook.requests[hbw::REQ_X], *r1 = &g->dlook.requests[hbw::REQ_Y1],
                 *r2 = &g->dlook.requests[hbw::REQ_Y2];
    // For each axis the raw range goes into the record before InitNumAxis, which chooses the scale
    // from it. The first failure stops the later InitNumAxis calls, and no space is filled then.
    SetRawRange(X, rx, 0);
    int16_t st = InitNumAxis(X, rx, 0, 0, 0);
    SetRawRange(Y1, r1, 0);
    if (!st) st = InitNumAxis(Y1, r1, 0, 0, 0);
    if (!st && L.dualYAxes) {
        SetRawRange(Y2, r2, 0);
        st = InitNumAxis(Y2, r2, 0, 0, 0);
    }
    if (st) return st;
    AxisSpace &A = su.A;
    A.rcPlot[0] = x1, A.rcPlot[1] = y1, A.rcPlot[2] = x2, A.rcPlot[3] = y2;
    A.pValueAxis = Y1, A.pValueRequest = r1, A.pSecondAxis = X, A.pSecondRequest = rx;
    // y1 is the top and y2 the bottom. A plot from (0, 900) to (1600, 100) gives a value length of
    // 800 and a second length of 1600 when orientation is 1, and the reverse otherwise.
    A.nValueLength = int16_t(orientation == 1 ? y1 - y2 : x2 - x1);
    A.nSecondLength = int16_t(orientation == 1 ? x2 - x1 : y1 - y2);
    // The first axis passed is the one running up: the value axis when orientation is 1, the x
    // axis otherwise.
    if (orientation == 1) BindDTXTPlace(Y1, X, &A);
    else BindDTXTPlace(X, Y1, &A);
    if (L.dualYAxes) {
        // The copy is made after the first space is complete, so the second inherits the
        // rectangle, the lengths and the x axis, and differs in the value axis and its request. It
        // is bound again because the copied binding was made for the first value axis.
        su.B = A;
        su.B.pValueAxis = Y2, su.B.pValueRequest = r2;
        if (orientation == 1) BindDTXTPlace(Y2, X, &su.B);
        else BindDTXTPlace(X, Y2, &su.B);
        su.spaces[1] = &su.B;
    }
    return 0;
}

// An automatic end of a bubble chart's x or value axis leaves room for the largest bubble, which would
// otherwise stand half outside the plot (over the axes and their labels) at the data's extremes: the raw
// range is widened by the bubble's share of the axis and the scale chosen again, until it fits.
int16_t roomForBubbles(AxisRecord *ax, ScaleRequest *rq, int32_t half, int32_t length) {
    // Mode 0 leaves both ends automatic, 2 the high end, 3 the low end and 1 neither. A mode
    // outside 0 to 3 is treated as 0.
    int mode = rq->nMode >= 0 && rq->nMode <= 3 ? rq->nMode : 0;
    bool lowFree = mode == 0 || mode == 3, highFree = mode == 0 || mode == 2;
    // Nothing is widened on a logarithmic axis, with both ends fixed, without bubbles, or when the
    // largest bubble's full width is at least half the axis. The last test also keeps the length
    // positive before the division below.
    if (rq->bLog || (!lowFree && !highFree) || half <= 0 || length <= 4 * half) return 0;
    double lo = rq->fRawMin, hi = rq->fRawMax, f = double(half) / length;
    // A missing or reversed raw range gives no extremes to make room around, so the scale stays as
    // it is.
    if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi) return 0;
    int16_t st = 0;
    // Widening the axis also enlarges the room a bubble needs in axis units, so the fit is checked
    // again after each new scale. Four rounds bound the work; after them the last scale stands.
    for (int round = 0; round < 4 && st == 0; ++round) {
        // With a half size of 50 on a length of 1000, the share is 0.05. For data and axis both
        // from 0 to 100 the room is 5, both ends are short, and the range asked for next is -5.25
        // to 105.25.
        double room = f * (ax->fMax - ax->fMin);
        bool lowShort = lowFree && lo - ax->fMin < room, highShort = highFree && ax->fMax - hi < room;
        if (!lowShort && !highShort) break;
        double want = room * 1.05;
        // An end that is short also moves out from the previous scale, so each round makes
        // progress even where the data alone would ask for less. An end that is not free is put
        // back to its raw value before the scale is chosen again.
        ax->fMin = lowFree ? std::min(lo - want, ax->fMin - (lowShort ? want : 0.0)) : lo;
        ax->fMax = highFree ? std::max(hi + want, ax->fMax + (highShort ? want : 0.0)) : hi;
        st = InitNumAxis(ax, rq, 0, 0, 0);
    }
    return st;
}

int16_t drawAxes(DrawEnvironment *e, Graph *g, Access *a, Setup &su, int16_t orientation) {
    hbw::LObj &L = g->look;
    const int16_t *p = su.A.rcPlot;
    int16_t box[4] = {p[0], p[3], p[2], p[1]};  // the axis family takes boxes low end first
    // The last argument of DoNumAxis is 1 for an axis that runs up. The x axis therefore gets the
    // opposite of the value axes, and both value axes share one direction.
    int16_t v = orientation == 1 ? 1 : 0;
    int16_t st = DoNumAxis(a, e, g, &L.axes[hbw::AXIS_X], &g->dlook.requests[hbw::REQ_X], box, 0, int16_t(1 - v));
    if (!st) st = DoNumAxis(a, e, g, &L.axes[hbw::AXIS_Y1], &g->dlook.requests[hbw::REQ_Y1], box, 0, v);
    if (!st && L.dualYAxes) st = DoNumAxis(a, e, g, &L.axes[hbw::AXIS_Y2], &g->dlook.requests[hbw::REQ_Y2], box, 0, v);
    return st;
}

// Lets the chart carry on when a step answers HBW_NOTSUPPORTED, while other errors still stop it.
int16_t optional(int16_t st) { return st == HBW_NOTSUPPORTED ? int16_t(0) : st; }

// Legend, series lines, trend lines, labels and user lines after the points.
int16_t finish(DrawEnvironment *e, Graph *g, Access *a, Setup &su, QDRPosProc pos, DTXTPosProc dtxt,
               int16_t orientation, int16_t labelMode) {
    // The steps run in drawing order and stop at the first error. The legend and the data labels
    // are not wrapped in `optional`, so HBW_NOTSUPPORTED from either of them ends the chart with
    // that code.
    int16_t st = DoColorLegend(e, g, a, 1);
    if (!st) st = optional(DoSeriesLines(g, e, a, reinterpret_cast<void *>(pos), su.spaces, orientation));
    if (!st) st = optional(DoLinRLines(g, e, a, nullptr, su.spaces, orientation));
    if (!st) st = DoDataLabels(g, e, a, dtxt, su.spaces, labelMode);
    if (!st) st = optional(DoUserLines(g, e, a, su.spaces, orientation));
    return st;
}

}  // namespace

extern "C" {

// Gives offsets from the space's origin: x along the second axis and y along the value axis. The
// outputs are cleared first, so a null accessor or space still leaves defined numbers.
int16_t SCAT_GetQDRPosNorm(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x, int16_t *y) {
    if (x) *x = 0;
    if (y) *y = 0;
    if (!a || !s) return 0;
    AccSetCurNode(a, series, group);
    int16_t px = 0, py = 0;
    // Both items are mapped before either result is tested, so one coordinate may be filled in
    // although the answer is 0. Callers must go by the answer, not by the coordinates.
    bool okY = mapItem(a, 1, s->pValueAxis, s->pValueRequest, s->nValueLength, &py);
    bool okX = mapItem(a, 0, s->pSecondAxis, s->pSecondRequest, s->nSecondLength, &px);
    if (x) *x = px;
    if (y) *y = py;
    return okX && okY ? 1 : 0;
}
// A bubble is centred where a scatter point would stand; its size plays no part in the position.
int16_t BUBBLE_GetQDRPosNorm(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x, int16_t *y) {
    return SCAT_GetQDRPosNorm(a, s, series, group, x, y);
}

// Shifts the offsets to the plot's left and bottom edges: an x offset of 300 in a plot starting at
// 100 gives 400. With a space, the outputs are written even when the answer is 0; without one they
// are left alone.
int16_t SCAT_GetQDRPosVert(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x, int16_t *y) {
    int16_t px, py, ok = SCAT_GetQDRPosNorm(a, s, series, group, &px, &py);
    if (!s) return 0;
    if (x) *x = hbw::clampI16(px + s->rcPlot[0]);
    if (y) *y = hbw::clampI16(py + s->rcPlot[3]);
    return ok;
}
// The axes change places here: the value offset runs across from the left edge and the x offset
// runs up from the bottom edge.
int16_t SCAT_GetQDRPosHorz(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x, int16_t *y) {
    int16_t px, py, ok = SCAT_GetQDRPosNorm(a, s, series, group, &px, &py);
    if (!s) return 0;
    if (x) *x = hbw::clampI16(py + s->rcPlot[0]);
    if (y) *y = hbw::clampI16(px + s->rcPlot[3]);
    return ok;
}
int16_t BUBBLE_GetQDRPosVert(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x, int16_t *y) {
    return SCAT_GetQDRPosVert(a, s, series, group, x, y);
}
int16_t BUBBLE_GetQDRPosHorz(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x, int16_t *y) {
    return SCAT_GetQDRPosHorz(a, s, series, group, x, y);
}

// The unnamed parameters are there to fit the DTXTPosProc signature that `finish` passes on. The
// number format is taken from the axis requests instead.
int16_t SCAT_GetDTXTPosNorm(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t, int16_t *box, char *text,
                            int16_t flags, int16_t) {
    return a && s ? dtxtPos(a, s, series, group, box, text, flags, PLACE_NORM, false) : int16_t(0);
}
int16_t SCAT_GetDTXTPosVert(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t, int16_t *box, char *text,
                            int16_t flags, int16_t) {
    return a && s ? dtxtPos(a, s, series, group, box, text, flags, PLACE_VERT, false) : int16_t(0);
}
int16_t SCAT_GetDTXTPosHorz(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t, int16_t *box, char *text,
                            int16_t flags, int16_t) {
    return a && s ? dtxtPos(a, s, series, group, box, text, flags, PLACE_HORZ, false) : int16_t(0);
}
// The bubble versions differ from the scatter ones in the text alone: "1, 2" without brackets, or
// the size when flag 16 is set.
int16_t BUBBLE_GetDTXTPosNorm(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t, int16_t *box,
                              char *text, int16_t flags, int16_t) {
    return a && s ? dtxtPos(a, s, series, group, box, text, flags, PLACE_NORM, true) : int16_t(0);
}
int16_t BUBBLE_GetDTXTPosVert(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t, int16_t *box,
                              char *text, int16_t flags, int16_t) {
    return a && s ? dtxtPos(a, s, series, group, box, text, flags, PLACE_VERT, true) : int16_t(0);
}
int16_t BUBBLE_GetDTXTPosHorz(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t, int16_t *box,
                              char *text, int16_t flags, int16_t) {
    return a && s ? dtxtPos(a, s, series, group, box, text, flags, PLACE_HORZ, true) : int16_t(0);
}

}  // extern "C"

namespace hbw {
// Collects the drawable points of a series, with each point's absolute group at the same index in
// `groups`. Missing points are skipped, so an index into `pts` is not a group number: with the
// third of four groups missing, the third entry belongs to the fourth group.
int16_t seriesPoints(Access *a, QDRPosProc pos, AxisSpace *s, int16_t series, std::vector<Point2D> &pts,
                     std::vector<int16_t> &groups, size_t extra) {
    int16_t G = AccGroupsCount(a);
    try {
        // Reserving up front turns a lack of memory into a status code before the loop starts
        // adding. `extra` leaves room for points that the caller wants to append itself.
        pts.reserve(size_t(G) + extra);
        groups.reserve(size_t(G));
    } catch (const std::bad_alloc &) {
        return HBW_NOMEMORY;
    }
    for (int16_t gr = 0; gr < G; ++gr) {
        int16_t x, y;
        if (!pos(a, s, series, gr, &x, &y)) continue;
        pts.push_back({x, y});
        groups.push_back(AccGroupsCon2Abs(a, gr));
    }
    return 0;
}
}  // namespace hbw

extern "C" {

int16_t DoDataLine(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t abs, QDRPosProc pos,
                   AxisSpace *s, int16_t, int16_t markers) {
    // The accessor's current series should match `series`, because the marker size and the line
    // look below are asked for after the points are read.
    if (!hbw::live(g) || !a || !pos || !s) return HBW_NOOBJECT;
    int16_t st = 0;
    std::vector<Point2D> pts;
    std::vector<int16_t> groups;
    if (int16_t failed = hbw::seriesPoints(a, pos, s, series, pts, groups)) return failed;
    // One point makes no line but still gets its marker. Since missing points were dropped, the
    // line runs straight from the neighbour before a gap to the one after it. The -3 stands in the
    // place of a group, as the line belongs to no single one.
    if (pts.size() >= 2)
        st = DrawPolyline(e, nullptr, GetDataSerLine(g, AccSeriesCountAbs(a), abs), nullptr, int16_t(pts.size()),
                          pts.data(), g->dataLabelNoSelect ? 9999 : 258, abs, -3, nullptr, 0);
    // The markers follow the line so that they lie on top of it.
    if (st || !markers) return st;
    Box b = fittedBox(e, GetQDRMarkerSize(a));
    int32_t object = g->dataLabelNoSelect ? 9999 : 259;
    for (size_t i = 0; i < pts.size() && st == 0; ++i) {
        // Each marker with its shadow first when the Graph draws shadows; markers carry their series.
        st = marker(e, g, moved(b, pts[i].x, pts[i].y), abs, groups[i], object, &abs, 2);
    }
    return st;
}

int16_t Scatter2D(DrawEnvironment *e, Graph *g, Access *a, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                  int16_t orientation) {
    if (!hbw::live(g) || !hbw::live(e) || !a) return HBW_NOOBJECT;
    g->look.riserColorHint = 0;
    int32_t object = g->dataLabelNoSelect ? 9999 : 259;
    // The scales must be ready before anything is placed, because the position procedures read
    // them through the spaces in `su`.
    Setup su;
    int16_t st = prepare(g, su, x1, y1, x2, y2, orientation);
    if (st) return st;
    QDRPosProc pos = orientation == 1 ? SCAT_GetQDRPosVert : SCAT_GetQDRPosHorz;
    DTXTPosProc dtxt = orientation == 1 ? SCAT_GetDTXTPosVert : SCAT_GetDTXTPosHorz;
    st = drawAxes(e, g, a, su, orientation);
    // These lines come after the axes and before the points, so the points cover them.
    if (!st) st = optional(DoPreSeriesLines(g, e, a, reinterpret_cast<void *>(pos), su.spaces, orientation));
    int16_t S = AccSeriesCount(a), G = AccGroupsCount(a);
    for (int16_t s = 0; s < S && st == 0; ++s) {
        // The current series has to be set before `spaceOf`, which reads the series' axis choice
        // through the accessor.
        AccSetCurSeries(a, s);
        int16_t abs = AccSeriesCon2Abs(a, s), mode = lineMode(g, abs);
        AxisSpace *space = spaceOf(a, su.spaces);
        // Every mode but 1 has a line and goes through DoDataLine, which adds the markers itself
        // for mode 0. Mode 1 skips the line and marks the points one by one below.
        if (mode != 1) {
            st = DoDataLine(g, e, a, s, abs, pos, space, orientation, mode == 0 ? 1 : 0);
            continue;
        }
        // One box serves the whole series; just its position changes from point to point.
        Box b = fittedBox(e, GetQDRMarkerSize(a));
        for (int16_t gr = 0; gr < G && st == 0; ++gr) {
            int16_t x, y;
            if (!pos(a, space, s, gr, &x, &y)) continue;
            st = marker(e, g, moved(b, x, y), abs, AccGroupsCon2Abs(a, gr), object);
        }
    }
    // An error while drawing the points skips the legend, lines and labels as well.
    return st ? st : finish(e, g, a, su, pos, dtxt, orientation, 2);
}

int16_t Bubble2D(DrawEnvironment *e, Graph *g, Access *a, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                 int16_t orientation) {
    if (!hbw::live(g) || !hbw::live(e) || !a) return HBW_NOOBJECT;
    int32_t object = g->dataLabelNoSelect ? 9999 : 259;
    hbw::LObj &L = g->look;
    // This comes before the orientation test, so the x axis record is updated even when the call
    // ends with HBW_NOTSUPPORTED.
    SetRawRange(&L.axes[hbw::AXIS_X], &g->dlook.requests[hbw::REQ_X], 0);
    if (orientation != 1) return HBW_NOTSUPPORTED;  // horizontal bubble charts are not drawn
    Setup su;
    int16_t st = prepare(g, su, x1, y1, x2, y2, orientation);
    AxisRecord *Z = &L.axes[hbw::AXIS_Z];
    ScaleRequest *rz = &g->dlook.requests[hbw::REQ_Z];
    // The size axis is kept ascending so that a larger value gives a larger bubble.
    Z->bDescending = 0;
    SetRawRange(Z, rz, 0);
    if (!st) st = InitNumAxis(Z, rz, 0, 0, 0);
    if (st) return st;
    int16_t S = AccSeriesCount(a), G = AccGroupsCount(a), minSize = L.bubble[1], maxSize = L.bubble[2];
    // The bubble's half size: the size axis maps a size onto the range from the smallest to the largest.
    auto radius = [&](double size) {
        // The Z scale of a logarithmic request is in decades, so the size is converted before it
        // is compared with the scale's ends.
        if (rz->bLog) size = std::log10(size);
        int16_t r = 0;
        // The size axis spans the difference between the limits, and the smallest size is added
        // afterwards. Halfway along it, with limits of 10 and 110, the offset is 50 and the half
        // size 60.
        NumWhere(size, Z->fStart, Z->fEnd, maxSize - minSize, &r);
        return hbw::clampI16(r + minSize);
    };
    // The largest bubble must be known before the axes are drawn, because their scales may still
    // be widened for it. Points without a size are passed over; if none has one, the result is 0
    // and the scales stay as they are.
    int16_t largest = 0;
    for (int16_t s = 0; s < S; ++s)
        for (int16_t gr = 0; gr < G; ++gr) {
            double size;
            if (AccSetCurNode(a, s, gr) == 0 && AccQDItemAsReal(a, &size, 2) == 0) largest = std::max(largest, radius(size));
        }
    // Fitting to the device can make the box wider than tall or the reverse, so the x axis uses
    // its right edge and the value axes its top.
    Box big = fittedBox(e, largest);
    // The axis records are changed in place. The spaces in `su` point at those same records, so
    // the positions below follow the widened scales without another `prepare`.
    st = roomForBubbles(&L.axes[hbw::AXIS_X], &g->dlook.requests[hbw::REQ_X], big.right, x2 - x1);
    if (!st) st = roomForBubbles(&L.axes[hbw::AXIS_Y1], &g->dlook.requests[hbw::REQ_Y1], big.top, y1 - y2);
    if (!st && L.dualYAxes) st = roomForBubbles(&L.axes[hbw::AXIS_Y2], &g->dlook.requests[hbw::REQ_Y2], big.top, y1 - y2);
    if (st) return st;
    // The quadrant lines go first, so the axes and bubbles are drawn over them.
    if (L.bubble[3]) st = optional(DrawBubbleQuadrants(e, g));
    if (!st) st = drawAxes(e, g, a, su, orientation);
    if (!st) st = optional(DoPreSeriesLines(g, e, a, reinterpret_cast<void *>(BUBBLE_GetQDRPosVert), su.spaces, orientation));
    for (int16_t s = 0; s < S && st == 0; ++s) {
        AccSetCurSeries(a, s);
        int16_t abs = AccSeriesCon2Abs(a, s);
        // This puts the series into the mode `lineMode` reads as markers without a line. It is
        // written to the Graph's own look and stays there after the call.
        if (SerDepLook *d = hbw::vaAt<SerDepLook>(L.handles[hbw::H_SERDEPLOOKS], abs)) d->serDepAttr96 = 1;
        AxisSpace *space = spaceOf(a, su.spaces);
        for (int16_t gr = 0; gr < G && st == 0; ++gr) {
            int16_t x, y;
            // The position procedure leaves the accessor on this point, which is why the size can
            // be read next without setting the node. A point without a size is skipped.
            if (!BUBBLE_GetQDRPosVert(a, space, s, gr, &x, &y)) continue;
            double size;
            if (AccQDItemAsReal(a, &size, 2)) continue;
            st = marker(e, g, moved(fittedBox(e, radius(size)), x, y), abs, AccGroupsCon2Abs(a, gr), object);
        }
    }
    return st ? st : finish(e, g, a, su, BUBBLE_GetQDRPosVert, BUBBLE_GetDTXTPosVert, orientation, 3);
}

// Draws the inner dividing lines, not the frame itself: four rows give three lines, and one row or
// none gives no line at all.
int16_t DrawBubbleQuadrants(DrawEnvironment *e, Graph *g) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    // Rows and columns (codes 240, 241) cut the plot evenly, or at the given percentages (242, 243) when
    // there are two; the lines take the frame's line look (object 363 shares it).
    const Box &f = g->look.frameRect;
    int32_t rows = g->plain2D[240], columns = g->plain2D[241], rowPct = g->plain2D[242], colPct = g->plain2D[243];
    int32_t H = f.top - f.bottom, W = f.right - f.left;
    LineInst *l = &g->look.lineInst[21];
    int16_t st = 0;
    // Of thousands of even cuts, only those a free pixel apart are drawn.
    int32_t rowStep = hbw::shownStride(hbw::devicePixels(e, H, true), rows);
    int32_t columnStep = hbw::shownStride(hbw::devicePixels(e, W, false), columns);
    for (int32_t k = rowStep; k < rows && st == 0; k += rowStep) {
        // Multiplying before dividing keeps the integer result close: a height of 800 in three
        // rows puts the first line at 266. With two rows at 30 percent the single line stands 240
        // above the bottom.
        int32_t y = f.bottom + (rows == 2 ? H * rowPct / 100 : H * k / rows);
        st = DrawLine(e, l, f.left, hbw::clampI16(y), f.right, hbw::clampI16(y), 363, k, -3, nullptr, 0);
    }
    // The columns work the same way from the left edge. The line's number goes in the last index
    // here and in the first for rows, with -3 in the other.
    for (int32_t k = columnStep; k < columns && st == 0; k += columnStep) {
        int32_t x = f.left + (columns == 2 ? W * colPct / 100 : W * k / columns);
        st = DrawLine(e, l, hbw::clampI16(x), f.top, hbw::clampI16(x), f.bottom, 363, -3, k, nullptr, 0);
    }
    return st;
}

// Reads the two ends of an error bar from items 3 and 4, on the value axis, at the x of item 0.
// The outputs are cleared first and filled when all three could be mapped, so a failed call gives
// zeros rather than half a bar.
int16_t SCAT_GetERRBPosNorm(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x, int16_t *low,
                            int16_t *high) {
    if (x) *x = 0;
    if (low) *low = 0;
    if (high) *high = 0;
    if (!a || !s) return 0;
    AccSetCurNode(a, series, group);
    int16_t px = 0, p3 = 0, p4 = 0;
    if (!mapItem(a, 0, s->pSecondAxis, s->pSecondRequest, s->nSecondLength, &px) ||
        !mapItem(a, 3, s->pValueAxis, s->pValueRequest, s->nValueLength, &p3) ||
        !mapItem(a, 4, s->pValueAxis, s->pValueRequest, s->nValueLength, &p4))
        return 0;
    if (x) *x = px;
    if (low) *low = p3;
    if (high) *high = p4;
    return 1;
}

int16_t SCAT_GetERRBPosVert(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x1, int16_t *y1,
                            int16_t *x2, int16_t *y2) {
    // A null space makes the Norm procedure answer 0, so the return below comes before `s` is
    // used. The outputs are left untouched in that case.
    int16_t x = 0, low = 0, high = 0;
    int16_t ok = SCAT_GetERRBPosNorm(a, s, series, group, &x, &low, &high);
    if (!ok) return 0;
    // Both ends share one x, which makes the bar upright, from `low` at y1 to `high` at y2.
    if (x1) *x1 = hbw::clampI16(s->rcPlot[0] + x);
    if (x2) *x2 = hbw::clampI16(s->rcPlot[0] + x);
    if (y1) *y1 = hbw::clampI16(s->rcPlot[3] + low);
    if (y2) *y2 = hbw::clampI16(s->rcPlot[3] + high);
    return 1;
}

int16_t SCAT_GetERRBPosHorz(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x1, int16_t *y1,
                            int16_t *x2, int16_t *y2) {
    int16_t x = 0, low = 0, high = 0;
    int16_t ok = SCAT_GetERRBPosNorm(a, s, series, group, &x, &low, &high);
    if (!ok) return 0;
    // The x values run vertically and the values across.
    if (y1) *y1 = hbw::clampI16(s->rcPlot[3] + x);
    if (y2) *y2 = hbw::clampI16(s->rcPlot[3] + x);
    if (x1) *x1 = hbw::clampI16(s->rcPlot[0] + low);
    if (x2) *x2 = hbw::clampI16(s->rcPlot[0] + high);
    return 1;
}

}  // extern "C"
