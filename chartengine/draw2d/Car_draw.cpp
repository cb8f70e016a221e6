// The two-dimensional area chart, upright and horizontal, and the area procedures the bar and line
// charts use for series drawn as areas: an outline of 2n points per space, the value edge in group
// order and the base back in reverse; stacked series write alternately forwards and backwards so
// that each polygon is the band between the previous series' edge and its own.
#include "data_private.h"

#include "chart2d_private.h"

#include <algorithm>

namespace {
// The buffer is untyped and must hold 2n points; the callers test it for null beforehand.
Point2D *points(AxisSpace *s) { return static_cast<Point2D *>(s->pSerQDR); }
int32_t objectOf(Graph *g, int32_t object) { return g->dataLabelNoSelect ? 9999 : object; }

// Returns a reference to the coordinate along the value axis, so the riser code can serve both
// orientations.
int16_t &valueOf(Point2D &p, int16_t orientation) { return orientation == 1 ? p.y : p.x; }

int16_t init(Graph *g, RiserWork *w, AxisSpace *s, int16_t orientation, int16_t groups, bool shadow) {
    if (!hbw::live(g) || !w || !s || !s->pSerQDR) return HBW_NOOBJECT;
    // Shifting the origins is all it takes to move a shadow: the outline and the riser procedures
    // add them to their positions. They must be set before AreaBuildOutline reads them.
    s->xOrigin = hbw::clampI16(s->rcPlot[0] + (shadow ? g->look.group204[1] : 0));
    s->yOrigin = hbw::clampI16(s->rcPlot[3] + (shadow ? g->look.group204[2] : 0));
    w->shadow = shadow ? 1 : 0;
    AreaBuildOutline(g, w, s, orientation, groups);
    return 0;
}

// Draws the finished band and then turns the write cursor round for the next series. Stacked with
// n = 4, the start goes 0, 7, 0 and the step 1, -1, 1: the first series fills points 0 to 3 above
// the base, the second fills 7 down to 4, and the third overwrites 0 to 3. Unstacked, start and
// step stay at 0 and 1.
int16_t polygon(Graph *g, DrawEnvironment *e, RiserWork *w, AxisSpace *s, AreaInst *a, LineInst *l) {
    int16_t st = DrawPolygon(e, a, l, nullptr, int16_t(2 * s->nPoints), points(s), objectOf(g, 256), w->absSeries, -3,
                             nullptr, 0, 100);
    s->nRunStart = int16_t(s->nTurnIndex - s->nRunStart);
    s->nCurEdge = s->nRunStart;
    s->nEdgeStep = int16_t(s->nEdgeFlipSum - s->nEdgeStep);
    return st;
}

// Writes both edges of the band from the two ends of the riser, addressed by group. It does not
// use the write cursor, so the order of the groups does not matter here.
int16_t negRiser(AxisSpace *s, RiserWork *w, int16_t orientation, int16_t group) {
    int16_t n = s->nPoints, origin = orientation == 1 ? s->yOrigin : s->xOrigin;
    if (group < 0 || group >= n) return 0;
    valueOf(points(s)[group], orientation) = hbw::clampI16(origin + w->loc[0]);
    valueOf(points(s)[2 * n - group - 1], orientation) = hbw::clampI16(origin + w->loc[1]);
    return 0;
}

// Writes just the series' own edge; the opposite one is still the base or the previous series'
// edge. The point is found by the cursor and not by the group, so the calls must come once per
// group and in group order, or the later points end up in the wrong place.
int16_t riser(AxisSpace *s, RiserWork *w, int16_t orientation) {
    int16_t n = s->nPoints, origin = orientation == 1 ? s->yOrigin : s->xOrigin;
    if (s->nCurEdge >= 0 && s->nCurEdge < 2 * n)
        valueOf(points(s)[s->nCurEdge], orientation) = hbw::clampI16(origin + w->loc[0]);
    s->nCurEdge = int16_t(s->nCurEdge + s->nEdgeStep);
    return 0;
}
}  // namespace

extern "C" {

// Resets the outline and the write cursor for a new space. The value coordinates of the first half
// are not set here; the riser procedures supply them.
void AreaBuildOutline(Graph *g, RiserWork *, AxisSpace *s, int16_t orientation, int16_t n) {
    if (!s || !s->pSerQDR) return;
    int16_t base = 0;
    GetBaseLoc(s, &base);
    base = hbw::clampI16(base + (orientation == 1 ? s->yOrigin : s->xOrigin));
    int16_t series = hbw::live(g) && hbw::anyEmphasis(g) ? -1 : 0;
    Point2D *p = points(s);
    for (int16_t j = 0; j < n; ++j) {
        int16_t c = 0;
        NumWhereOrd(&s->ordSpacing, series, j, &c);
        c = hbw::clampI16(c + (orientation == 1 ? s->xOrigin : s->yOrigin));
        // Points j and 2n - 1 - j belong to the same group and share its ordinal position: with n
        // = 4 these are 0 and 7, 1 and 6, and so on. The base goes to n + j, the whole second
        // half.
        if (orientation == 1) p[j].x = p[2 * n - 1 - j].x = c, p[n + j].y = base;
        else p[j].y = p[2 * n - 1 - j].y = c, p[n + j].x = base;
    }
    bool stacked = s->nSubType == 1 || s->nSubType == 3;
    s->nRunStart = 0, s->nCurEdge = 0, s->nEdgeStep = 1, s->nPoints = n;
    // The sum and the turn index are chosen so that subtracting the current value either flips it
    // or leaves it alone: 0 - 1 = -1 reverses the step when stacked, and 2 - 1 = 1 keeps it
    // otherwise.
    s->nEdgeFlipSum = stacked ? 0 : 2;
    s->nTurnIndex = stacked ? int16_t(2 * n - 1) : 0;
}

int16_t AreaSpaceInit(Graph *g, DrawEnvironment *, RiserWork *w, AxisSpace *s, int16_t orientation, int16_t,
                      int16_t groups) {
    return init(g, w, s, orientation, groups, false);
}

int16_t AreaShadowInit(Graph *g, DrawEnvironment *, RiserWork *w, AxisSpace *s, int16_t orientation, int16_t,
                       int16_t groups) {
    return init(g, w, s, orientation, groups, true);
}

int16_t AreaRiserVert(Graph *, DrawEnvironment *, RiserWork *w, AxisSpace *s, int16_t, int16_t, int16_t) {
    return riser(s, w, 1);
}
int16_t AreaRiserHorz(Graph *, DrawEnvironment *, RiserWork *w, AxisSpace *s, int16_t, int16_t, int16_t) {
    return riser(s, w, 0);
}
int16_t AreaRiserNegVert(Graph *, DrawEnvironment *, RiserWork *w, AxisSpace *s, int16_t, int16_t, int16_t group) {
    return negRiser(s, w, 1, group);
}
int16_t AreaRiserNegHorz(Graph *, DrawEnvironment *, RiserWork *w, AxisSpace *s, int16_t, int16_t, int16_t group) {
    return negRiser(s, w, 0, group);
}

// Has to draw as soon as the series is complete, because the space has a single outline that the
// next series writes into.
int16_t AreaSeriesDone(Graph *g, DrawEnvironment *e, RiserWork *w, Access *, AxisSpace *s, int16_t, int16_t, int16_t,
                       int16_t) {
    if (!hbw::live(g) || !w || !s || !s->pSerQDR) return HBW_NOOBJECT;
    return polygon(g, e, w, s, GetGraphRiserColor(g, w->absSeries), GetQDRBorder(g, w->absSeries));
}

// Uses the same outline and cursor turn as AreaSeriesDone, but one fixed area and line look for
// all series in place of their own colours.
int16_t AreaShadowSeriesDone(Graph *g, DrawEnvironment *e, RiserWork *w, Access *, AxisSpace *s, int16_t, int16_t,
                             int16_t, int16_t) {
    if (!hbw::live(g) || !w || !s || !s->pSerQDR) return HBW_NOOBJECT;
    return polygon(g, e, w, s, &g->look.areaInst[0], &g->look.lineInst[0]);
}

int16_t Area2D(DrawEnvironment *e, Graph *g, Access *a, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
               int16_t orientation) {
    if (!hbw::live(g) || !hbw::live(e) || !a) return HBW_NOOBJECT;
    if (AccGroupsCount(a) == 1) return HBW_AREAONEGROUP;
    // The depth variant is chosen before any flat setup, after the shared one-group check.
    if (g->look.depthMode == 1) return Area3D(e, g, a, x1, y1, x2, y2, orientation);
    bool neg = IsNegStacked(g) != 0, upright = orientation == 1;
    AxisSpace tmpl;
    InitSpaceTemplate(g, &tmpl, x1, y1, x2, y2);
    RiserProcTable t{};
    // Negative stacking takes the procedures that write both edges by group; otherwise the
    // cursor-driven ones are used. The shadow set below reuses the same choice, so a shadow has
    // the shape of its area.
    RiserDrawProc area = neg ? (upright ? AreaRiserNegVert : AreaRiserNegHorz) : (upright ? AreaRiserVert : AreaRiserHorz);
    RiserDrawProc line = upright ? LineRiserVert : LineRiserHorz;
    RiserDrawProc bar = neg ? (upright ? BarRiserNegVert : BarRiserNegHorz) : (upright ? BarRiserVert : BarRiserHorz);
    RiserSeriesDoneProc barDone = g->look.pictographBars ? BarPictographSeriesDone : BarSeriesDone;
    t.sets[0] = {AreaSpaceInit, nullptr, area, AreaSeriesDone, nullptr};
    t.sets[1] = {LineSpaceInit, nullptr, line, LineSeriesDone, nullptr};
    t.sets[2] = {BarSpaceInit, nullptr, bar, barDone, nullptr};
    // Sets 3 to 5 are the shadow counterparts of 0 to 2 in the same order: area, line, bar.
    t.sets[3] = {AreaShadowInit, nullptr, area, AreaShadowSeriesDone, nullptr};
    t.sets[4] = {LineShadowInit, nullptr, line, LineSeriesDone, nullptr};
    t.sets[5] = {BarSpaceInit, nullptr, bar, BarShadowSeriesDone, nullptr};
    // Areas are drawn first, then bars, and lines last, so that a filled area does not hide the
    // other series.
    t.passOrder[0] = 0, t.passOrder[1] = 2, t.passOrder[2] = 1;
    t.dtxtPosProc = upright ? GetDTXTPosVert : GetDTXTPosHorz;
    return hbw::drawWithRiserBuffers(e, g, a, &tmpl, &t, orientation);
}

}  // extern "C"
