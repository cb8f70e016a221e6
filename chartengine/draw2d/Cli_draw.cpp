// The two-dimensional line chart, upright and horizontal, and the line procedures that the bar and
// area charts use for series drawn as lines: one point per group in the riser buffer, unbroken runs
// drawn as polylines, a missing value ending a run, and the series' markers at its points.
#include "data_private.h"

#include "chart2d_private.h"

#include <algorithm>

namespace {
// Supplies the callbacks that draw series as lines and builds the line chart's procedure table. An
// init callback sets the origin and clears the run in RiserWork, a riser callback then stores one
// point per group in the riser buffer, and LineSeriesDone draws the last run and the markers. The
// run is shared state, known only by its start index and length, so groups have to arrive in
// ascending order from 0. A group without a value gets kGap in its value coordinate, which the
// marker loop tests.
constexpr int16_t kGap = 32767;

// Views the untyped riser buffer as one Point2D per group. The stacked path later refills the same
// buffer with plain locations and doubles, so don't rely on the points after the riser passes.
Point2D *points(AxisSpace *s) { return static_cast<Point2D *>(s->pSerQDR); }
int32_t objectOf(Graph *g, int32_t object) { return g->dataLabelNoSelect ? 9999 : object; }

// 0 line and markers, 1 markers only, 2 line only; anything else draws neither.
int16_t lineMode(Graph *g, int16_t absSeries) {
    // A series without a look entry gets 0, so it is drawn with line and markers.
    SerDepLook *d = hbw::vaAt<SerDepLook>(g->look.handles[hbw::H_SERDEPLOOKS], absSeries);
    return d ? d->serDepAttr96 : 0;
}

void setOrigin(Graph *g, RiserWork *w, AxisSpace *s, int16_t seriesAbs, bool shadow) {
    // The offsets in loc are measured from the left and bottom edges, so a shadow is the same
    // series drawn from a shifted origin.
    s->xOrigin = hbw::clampI16(s->rcPlot[0] + (shadow ? g->look.group204[1] : 0));
    s->yOrigin = hbw::clampI16(s->rcPlot[3] + (shadow ? g->look.group204[2] : 0));
    w->runStart = w->runLength = 0;
    w->lineBase = seriesAbs;
    w->shadow = shadow ? 1 : 0;
}

void placeGroups(AxisSpace *s, int16_t orientation, int16_t groups) {
    for (int16_t i = 0; i < groups; ++i) {
        int16_t c = 0;
        // Ordinal coordinates are the same for each series in the space, so they are filled once
        // here and the plain risers write only the value coordinate.
        NumWhereOrd(&s->ordSpacing, -1, i, &c);
        if (orientation == 1) points(s)[i].x = hbw::clampI16(c + s->xOrigin);
        else points(s)[i].y = hbw::clampI16(c + s->yOrigin);
    }
}

int16_t drawRun(Graph *g, DrawEnvironment *e, RiserWork *w, AxisSpace *s) {
    if (w->runLength < 1) return 0;
    int16_t mode = lineMode(g, w->absSeries);
    if (mode != 0 && mode != 2) return 0;
    LineInst *l = w->shadow ? &g->look.lineInst[0] : GetDataSerLine(g, w->lineBase, w->absSeries);
    int32_t object = objectOf(g, w->shadow ? 287 : 258);
    return DrawPolyline(e, nullptr, l, nullptr, w->runLength, points(s) + w->runStart, object, w->absSeries, -3,
                        nullptr, 0);
}

// A missing value ends the run and leaves a gap at its point.
int16_t gapAt(Graph *g, DrawEnvironment *e, RiserWork *w, AxisSpace *s, int16_t orientation, int16_t group) {
    int16_t st = drawRun(g, e, w, s);
    // Steps over the finished run and the missing point: with groups 0 to 2 present and 3 missing,
    // the start goes from 0 to 0 + 3 + 1 = 4. This must follow drawRun, which needs the old start
    // and length.
    w->runStart = int16_t(w->runStart + w->runLength + 1);
    w->runLength = 0;
    if (orientation == 1) points(s)[group].y = kGap;
    else points(s)[group].x = kGap;
    return st;
}

// Keeps value coordinates within 16383 either way, so a point far off the plot can't be mistaken
// for kGap.
int16_t clampPlot(int32_t v) { return int16_t(std::clamp<int32_t>(v, -16383, 16383)); }

}  // namespace

extern "C" {

int16_t LineSpaceInit(Graph *g, DrawEnvironment *, RiserWork *w, AxisSpace *s, int16_t orientation, int16_t seriesAbs,
                      int16_t groups) {
    if (!hbw::live(g) || !w || !s || !s->pSerQDR) return HBW_NOOBJECT;
    setOrigin(g, w, s, seriesAbs, false);
    placeGroups(s, orientation, groups);
    g->look.riserColorHint = 0;
    return 0;
}

int16_t LineShadowInit(Graph *g, DrawEnvironment *, RiserWork *w, AxisSpace *s, int16_t orientation, int16_t seriesAbs,
                       int16_t groups) {
    if (!hbw::live(g) || !w || !s || !s->pSerQDR) return HBW_NOOBJECT;
    setOrigin(g, w, s, seriesAbs, true);
    placeGroups(s, orientation, groups);
    return 0;
}

// Places no groups, so it goes with the combo risers, which work out the ordinal coordinate point
// by point.
int16_t LineSpaceInitCombo(Graph *g, DrawEnvironment *, RiserWork *w, AxisSpace *s, int16_t, int16_t seriesAbs,
                           int16_t) {
    if (!hbw::live(g) || !w || !s || !s->pSerQDR) return HBW_NOOBJECT;
    setOrigin(g, w, s, seriesAbs, false);
    return 0;
}

int16_t LineShadowInitCombo(Graph *g, DrawEnvironment *, RiserWork *w, AxisSpace *s, int16_t, int16_t seriesAbs,
                            int16_t) {
    if (!hbw::live(g) || !w || !s || !s->pSerQDR) return HBW_NOOBJECT;
    setOrigin(g, w, s, seriesAbs, true);
    return 0;
}

int16_t LineRiserVert(Graph *g, DrawEnvironment *e, RiserWork *w, AxisSpace *s, int16_t, int16_t, int16_t group) {
    if (!w->valid) return gapAt(g, e, w, s, 1, group);
    ++w->runLength;
    points(s)[group].y = clampPlot(s->yOrigin + w->loc[0]);
    return 0;
}

int16_t LineRiserHorz(Graph *g, DrawEnvironment *e, RiserWork *w, AxisSpace *s, int16_t, int16_t, int16_t group) {
    if (!w->valid) return gapAt(g, e, w, s, 0, group);
    ++w->runLength;
    points(s)[group].x = clampPlot(s->xOrigin + w->loc[0]);
    return 0;
}

int16_t LineRiserComboVert(Graph *g, DrawEnvironment *e, RiserWork *w, AxisSpace *s, int16_t, int16_t,
                           int16_t group) {
    int16_t c = 0;
    NumWhereOrd(&s->ordSpacing, -1, group, &c);
    // Set before LineRiserVert tests for a value, so a gap has its ordinal coordinate too and only
    // y marks it.
    points(s)[group].x = hbw::clampI16(c + s->xOrigin);
    return LineRiserVert(g, e, w, s, 1, 0, group);
}

int16_t LineRiserComboHorz(Graph *g, DrawEnvironment *e, RiserWork *w, AxisSpace *s, int16_t, int16_t,
                           int16_t group) {
    int16_t c = 0;
    NumWhereOrd(&s->ordSpacing, -1, group, &c);
    points(s)[group].y = hbw::clampI16(c + s->yOrigin);
    if (!w->valid) return gapAt(g, e, w, s, 0, group);
    ++w->runLength;
    points(s)[group].x = hbw::clampI16(s->xOrigin + w->loc[0]);
    return 0;
}

int16_t LineSeriesDone(Graph *g, DrawEnvironment *e, RiserWork *w, Access *a, AxisSpace *s, int16_t, int16_t,
                       int16_t groups, int16_t) {
    if (!hbw::live(g) || !w || !s || !a) return HBW_NOOBJECT;
    // A run that reaches the last group has met no gap to close it, so it is drawn here.
    int16_t st = drawRun(g, e, w, s);
    // The space init runs once per pass, not per series, so the next series needs the run cleared
    // here.
    w->runStart = w->runLength = 0;
    int16_t mode = lineMode(g, w->absSeries);
    if (st || (mode != 0 && mode != 1)) return st;
    int16_t h = GetQDRMarkerSize(a);
    // h is a half size: with h 100 the box spans -100 to 100 around the point, before the aspect
    // correction.
    Box box = {int16_t(-h), h, h, int16_t(-h)};
    Margins none{};
    double aspect = GetDeviceAspect(e);
    ConstrainBoxAspect(&box, &none, aspect != 0.0 ? 1.0 / aspect : 1.0);
    int16_t shape = GetQDRShape(g, w->absSeries);
    int32_t object = objectOf(g, 259);
    for (int16_t i = 0; i < groups && st == 0; ++i) {
        Point2D p = points(s)[i];
        if (p.x == kGap || p.y == kGap) continue;
        int16_t absGroup = AccGroupsCon2Abs(a, i);
        Box b = {hbw::clampI16(box.left + p.x), hbw::clampI16(box.top + p.y), hbw::clampI16(box.right + p.x),
                 hbw::clampI16(box.bottom + p.y)};
        AreaInst *area = w->shadow ? &g->look.areaInst[0] : GetQDRColor(g, w->absSeries, absGroup);
        LineInst *border = w->shadow ? &g->look.lineInst[0] : GetQDRBorder(g, w->absSeries);
        st = DrawMarker(e, g, shape, area, border, &b, object, w->absSeries, absGroup, nullptr, 0);
    }
    return st;
}

int16_t Lines2D(DrawEnvironment *e, Graph *g, Access *a, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                int16_t orientation) {
    if (!hbw::live(g) || !hbw::live(e) || !a) return HBW_NOOBJECT;
    if (g->look.depthMode == 1) return Lines3D(e, g, a, x1, y1, x2, y2, orientation);
    bool neg = IsNegStacked(g) != 0, upright = orientation == 1;
    AxisSpace tmpl;
    InitSpaceTemplate(g, &tmpl, x1, y1, x2, y2);
    RiserProcTable t{};
    RiserDrawProc line = upright ? LineRiserVert : LineRiserHorz;
    RiserDrawProc bar = upright ? BarRiserVert : BarRiserHorz;
    RiserDrawProc area = neg ? (upright ? AreaRiserNegVert : AreaRiserNegHorz) : (upright ? AreaRiserVert : AreaRiserHorz);
    RiserSeriesDoneProc barDone = g->look.pictographBars ? BarPictographSeriesDone : BarSeriesDone;
    // Sets 0 to 2 hold lines, bars and areas, and each one's shadow set stands three places
    // further on, where the pass runner looks for it. Without emphasis only sets 0 and 3 are used.
    t.sets[0] = {LineSpaceInit, nullptr, line, LineSeriesDone, nullptr};
    t.sets[1] = {BarSpaceInit, nullptr, bar, barDone, nullptr};
    t.sets[2] = {AreaSpaceInit, nullptr, area, AreaSeriesDone, nullptr};
    t.sets[3] = {LineShadowInit, nullptr, line, LineSeriesDone, nullptr};
    t.sets[4] = {BarSpaceInit, nullptr, bar, BarShadowSeriesDone, nullptr};
    t.sets[5] = {AreaShadowInit, nullptr, area, AreaShadowSeriesDone, nullptr};
    // Areas go first, then bars, then lines, so that lines are painted over the filled shapes.
    t.passOrder[0] = 2, t.passOrder[1] = 1, t.passOrder[2] = 0;
    t.dtxtPosProc = upright ? GetDTXTPosVert : GetDTXTPosHorz;
    return hbw::drawWithRiserBuffers(e, g, a, &tmpl, &t, orientation);
}

int16_t IsGroupLegal(Graph *g, int16_t group) {
    int16_t series = 0, groups = 0;
    // A failed count makes the group illegal; otherwise it must lie in 0 to groups - 1.
    if (!hbw::live(g) || GetSGCount(g, 1, &series, &groups)) return 0;
    return group >= 0 && group < groups ? 1 : 0;
}

}  // extern "C"
