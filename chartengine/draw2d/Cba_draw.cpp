// The two-dimensional bar chart, upright and horizontal, in its four layouts (shared slot, stacked,
// side by side, stacked to 100 percent): the drawer fills a riser procedure table and hands it to the
// chart frame; the bar procedures keep one box per group in the riser buffer and write its value edge
// as the frame walks the series, alternating edges when the bars stack.
#include "data_private.h"

#include "chart2d_private.h"

#include <algorithm>
#include <cstdlib>

namespace {
using hbw::AxisRecord;

// The riser buffer is untyped; the bar procedures all read it as one Box a group, so it must be
// large enough for every group.
Box *boxes(AxisSpace *s) { return static_cast<Box *>(s->pSerQDR); }
// Numbers the edges 0 left, 1 top, 2 right, 3 bottom, so the current edge can be switched by
// subtracting it from a sum.
int16_t &edge(Box &b, int16_t i) {
    switch (i) {
    case 0: return b.left;
    case 1: return b.top;
    case 2: return b.right;
    default: return b.bottom;
    }
}
bool stackedLayout(const AxisSpace *s) { return s->nSubType == 1 || s->nSubType == 3; }
int32_t riserObject(Graph *g, int32_t object) { return g->dataLabelNoSelect ? 9999 : object; }
// A series without a look record counts as not excluded.
bool excluded(Graph *g, int16_t absSeries) {
    SeriesLook *l = hbw::vaAt<SeriesLook>(g->dlook.seriesLooks, absSeries);
    return l && l->seriesOption457;
}
// No extent in either direction is enough, so a bar whose value edge lies on its base is skipped
// as well as a missing value.
bool emptyBox(const Box &b) { return b.left == b.right || b.top == b.bottom; }

// Shapes 0 and 1 are plain rectangles and go through showRiser on a copy, so widening a thin bar
// does not touch the caller's box. Other shapes are drawn as markers with their border as given.
int16_t drawBar(DrawEnvironment *e, Graph *g, int16_t shape, AreaInst *a, LineInst *l, const Box &b, int32_t object,
                int32_t series, int32_t group) {
    if (shape == 0 || shape == 1) {
        Box r = b;
        LineInst *border = hbw::showRiser(e, a, l, r);
        return DrawRect(e, a, border, r.left, r.top, r.right, r.bottom, object, series, group, nullptr, 0);
    }
    return DrawMarker(e, g, shape, a, l, &b, object, series, group, nullptr, 0);
}

// The value edge of a group's box from the origin; a missing value copies the opposite edge (an empty box).
int16_t riserEdge(RiserWork *w, AxisSpace *s, int16_t group, int16_t origin) {
    Box &b = boxes(s)[group];
    // The opposite edge is the sum less the current one: upright, 4 - 1 = 3 pairs top with bottom,
    // and 4 - 3 = 1 the reverse.
    edge(b, s->nCurEdge) = w->valid ? hbw::clampI16(origin + w->loc[0]) : edge(b, int16_t(s->nOppEdgeSum - s->nCurEdge));
    return 0;
}

// Both ends of a negative-stacked riser come from the stack; a missing value leaves an empty box.
int16_t riserBothEdges(RiserWork *w, AxisSpace *s, int16_t group, int16_t origin) {
    Box &b = boxes(s)[group];
    edge(b, s->nCurEdge) = w->valid ? hbw::clampI16(origin + w->loc[0]) : 0;
    // In the stacked layouts the flip sum names the other end: upright with the top current, 4 - 1
    // = 3, so loc[1] goes to the bottom.
    edge(b, int16_t(s->nEdgeFlipSum - s->nCurEdge)) = w->valid ? hbw::clampI16(origin + w->loc[1]) : 0;
    return 0;
}

// The bar-extent values of the last drawing, kept for hosts that ask where the bars ended.
void recordExtent(Graph *g, const Box &b, bool first) {
    int32_t v[4];
    // The values are copied out and back in because they sit in the raw bytes of the drawing
    // state; entries not set below keep what they had.
    std::memcpy(v, g->drawingState + 8, sizeof v);
    if (first) v[0] = b.left, v[1] = b.bottom, v[2] = b.left;
    v[3] = b.top;
    std::memcpy(g->drawingState + 8, v, sizeof v);
}

}  // namespace

// Keeps a thin bar visible. A bar that collapses to nothing on the device is widened in place, and
// the border to use is returned, null when it would cover the fill. Without a visible fill neither
// is changed.
LineInst *hbw::showRiser(DrawEnvironment *e, const AreaInst *area, LineInst *border, Box &b) {
    if (!hbw::live(e) || !area || !hbw::lookVisible(area->color)) return border;
    Point lt = {b.left, b.top}, rb = {b.right, b.bottom};
    vdPoint(e, &lt);
    vdPoint(e, &rb);
    // At least one chart unit is added, even where a device pixel scales to less than that.
    if (lt.x == rb.x) b.right = hbw::clampI16(int32_t(b.right) + std::max<int16_t>(dvScaleWidth(e, 1), 1));
    // The bottom is lowered, not raised, since y grows upwards in chart coordinates.
    if (lt.y == rb.y) b.bottom = hbw::clampI16(int32_t(b.bottom) - std::max<int16_t>(dvScaleHeight(e, 1), 1));
    if (!border || !hbw::lookVisible(border->color)) return border;
    // These sizes come from the points taken before any widening, so a collapsed bar counts as one
    // pixel.
    int32_t w = std::max(std::abs(rb.x - lt.x), 1), h = std::max(std::abs(rb.y - lt.y), 1);
    int32_t pen = std::max<int32_t>(1, vdScaleWidth(e, border->width));
    // The border takes a pen's width from both sides: with a pen of 1, a bar 2 pixels wide loses
    // its border and one 3 pixels wide keeps it.
    return std::min(w, h) <= 2 * pen ? nullptr : border;
}

extern "C" {

// Prepares the boxes before the first series: the base edge is set, the current edge is the one
// the risers will write, and the slot edges are filled in where they are the same for every
// series.
int16_t BarSpaceInit(Graph *g, DrawEnvironment *, RiserWork *w, AxisSpace *s, int16_t orientation, int16_t,
                     int16_t groups) {
    if (!s || !w || !s->pSerQDR) return HBW_NOOBJECT;
    int16_t base = 0;
    GetBaseLoc(s, &base);
    bool stacked = stackedLayout(s);
    Box *b = boxes(s);
    if (orientation == 1) {
        // The first sum pairs top (1) with bottom (3). The flip sum decides what follows a series:
        // 4 when stacked swaps 1 and 3, while 2 gives 2 - 1 = 1 and keeps writing the top.
        s->nOppEdgeSum = 4, s->nCurEdge = 1, s->nEdgeFlipSum = stacked ? 4 : 2;
        for (int16_t i = 0; i < groups; ++i) b[i] = {0, 0, 0, hbw::clampI16(base + s->rcPlot[3])};
    } else {
        // The same for left (0) and right (2): a flip sum of 2 swaps them when stacked, and 4
        // gives 4 - 2 = 2 and stays on the right.
        s->nOppEdgeSum = 2, s->nCurEdge = 2, s->nEdgeFlipSum = stacked ? 2 : 4;
        for (int16_t i = 0; i < groups; ++i) b[i] = {hbw::clampI16(base + s->rcPlot[0]), 0, 0, 0};
    }
    NumWhereOrdBar(&s->ordSpacing, 0, 0, s->bBarOffset, &w->slotLow, &w->slotHigh);
    // In layout 2 the slot depends on the series, so the series procedures place it themselves
    // just before drawing.
    if (s->nSubType != 2) BarPlaceOrdinal(w, s, orientation, 0, groups);
    if (hbw::live(g)) g->look.riserColorHint = 0;
    return 0;
}

// Sets only the two slot edges of each box and leaves the value edges alone, so it can be called
// after the risers have been written.
void BarPlaceOrdinal(RiserWork *, AxisSpace *s, int16_t orientation, int16_t ordinal, int16_t groups) {
    if (!s || !s->pSerQDR) return;
    Box *b = boxes(s);
    for (int16_t i = 0; i < groups; ++i) {
        double lo = 0, hi = 0;
        NumWhereOrdBar(&s->ordSpacing, ordinal, i, s->bBarOffset, &lo, &hi);
        if (orientation == 1) {
            // The position is cut to a whole number before the plot edge is added: a slot from
            // 12.9 starts 12 units from the edge.
            b[i].left = hbw::clampI16(std::trunc(lo) + s->rcPlot[0]);
            b[i].right = hbw::clampI16(std::trunc(hi) + s->rcPlot[0]);
        } else {
            b[i].bottom = hbw::clampI16(std::trunc(lo) + s->rcPlot[3]);
            b[i].top = hbw::clampI16(std::trunc(hi) + s->rcPlot[3]);
        }
    }
}

// Values of upright bars are measured from rcPlot[3], those of horizontal bars from rcPlot[0]; the
// four riser procedures differ only in this and in writing one edge or both.
int16_t BarRiserVert(Graph *, DrawEnvironment *, RiserWork *w, AxisSpace *s, int16_t, int16_t, int16_t group) {
    return riserEdge(w, s, group, s->rcPlot[3]);
}

int16_t BarRiserHorz(Graph *, DrawEnvironment *, RiserWork *w, AxisSpace *s, int16_t, int16_t, int16_t group) {
    return riserEdge(w, s, group, s->rcPlot[0]);
}

int16_t BarRiserNegVert(Graph *, DrawEnvironment *, RiserWork *w, AxisSpace *s, int16_t, int16_t, int16_t group) {
    return riserBothEdges(w, s, group, s->rcPlot[3]);
}

int16_t BarRiserNegHorz(Graph *, DrawEnvironment *, RiserWork *w, AxisSpace *s, int16_t, int16_t, int16_t group) {
    return riserBothEdges(w, s, group, s->rcPlot[0]);
}

// Draws one finished series from the boxes its risers filled, then switches the edge for the next
// series. The switch has to follow the drawing, as the next risers write into the same boxes.
int16_t BarSeriesDone(Graph *g, DrawEnvironment *e, RiserWork *w, Access *a, AxisSpace *s, int16_t orientation,
                      int16_t series, int16_t groups, int16_t ordinal) {
    if (!hbw::live(g) || !s || !a) return HBW_NOOBJECT;
    int32_t object = riserObject(g, 286);
    int16_t abs = AccSeriesCon2Abs(a, series), st = 0;
    // Must come before the empty test, which would otherwise look at slot edges that are not yet
    // those of this series.
    if (s->nSubType == 2) BarPlaceOrdinal(w, s, orientation, ordinal, groups);
    bool pieBar = g->look.pieBarMode != 0;
    Box *b = boxes(s);
    for (int16_t i = 0; i < groups && st == 0; ++i) {
        int16_t absGroup = AccGroupsCon2Abs(a, i);
        int16_t shape = GetQDRShape(g, abs);
        AreaInst *area = GetQDRColor(g, abs, absGroup);
        if (emptyBox(b[i])) continue;
        // The corners are ordered in a copy. The stored box has to keep its edges where they are,
        // since in a stack the edge just written is the base of the next series.
        Box r = b[i];
        OrderCorners(&r.left, &r.top, &r.right, &r.bottom);
        recordExtent(g, r, abs == 0);
        // In the pie-bar mode the series and group ids change places in the call.
        if (pieBar) st = drawBar(e, g, shape, area, GetQDRBorder(g, abs), r, object, absGroup, abs);
        else st = drawBar(e, g, shape, area, GetQDRBorder(g, abs), r, object, abs, absGroup);
    }
    // Upright and stacked, the edge goes 1, 3, 1 and so on: the first series ends at the top edge,
    // and the second writes the bottom edge and grows from that top.
    s->nCurEdge = int16_t(s->nEdgeFlipSum - s->nCurEdge);
    return st;
}

// Draws each bar as a row of equal pieces, one for each scale division, cut off at the bar's end.
// Placement and edge switching follow BarSeriesDone.
int16_t BarPictographSeriesDone(Graph *g, DrawEnvironment *e, RiserWork *w, Access *a, AxisSpace *s,
                                int16_t orientation, int16_t series, int16_t groups, int16_t ordinal) {
    if (!hbw::live(g) || !s || !a) return HBW_NOOBJECT;
    int32_t object = riserObject(g, 286);
    int16_t abs = AccSeriesCon2Abs(a, series), st = 0;
    if (excluded(g, abs)) return 0;
    if (s->nSubType == 2) BarPlaceOrdinal(w, s, orientation, ordinal, groups);
    auto &ax = *static_cast<AxisRecord *>(s->pValueAxis);
    double span = ax.fMax - ax.fMin;
    // The length of one division in chart units: a step of 10 on an axis from 0 to 100 that is
    // 5000 long gives 500. An axis without a span gives 0, which leads to a plain bar below.
    double u = span != 0.0 ? ax.fStep / span * s->nValueLength : 0.0;
    // One piece a scale division, but no piece under two device pixels: of tens of thousands of divisions,
    // a piece stands for as many as that takes.
    double px = hbw::devicePixels(e, u, orientation == 1);
    // A piece of 0.5 pixels is multiplied by 4 and so reaches 2 pixels.
    if (px > 0 && px < 2) u *= std::ceil(2 / px);
    bool descending = ax.fStart > ax.fEnd;
    Box *b = boxes(s);
    for (int16_t i = 0; i < groups && st == 0; ++i) {
        if (emptyBox(b[i])) continue;
        Box r = b[i];
        OrderCorners(&r.left, &r.top, &r.right, &r.bottom);
        int16_t absGroup = AccGroupsCon2Abs(a, i), shape = GetQDRShape(g, abs);
        AreaInst *area = GetQDRColor(g, abs, absGroup);
        LineInst *line = GetQDRBorder(g, abs);
        double length = orientation == 1 ? r.top - r.bottom : r.right - r.left;
        // Pieces shorter than one unit cannot be told apart in whole coordinates, so the bar is
        // drawn in one go; this also keeps a zero out of the division below.
        if (std::fabs(u) < 1.0) {
            st = drawBar(e, g, shape, area, line, r, object, abs, absGroup);
            continue;
        }
        double whole = std::trunc(length / u);
        // A remainder gets a piece of its own: a length of 1250 with pieces of 500 gives 2 whole
        // ones and a third.
        int32_t pieces = int32_t(whole) + (length - whole * u > hbw::kTiny ? 1 : 0);
        Rect clip = {r.left, r.top, r.right, r.bottom};
        // The last piece is drawn at full size, so the clip to the bar's rectangle is what cuts it
        // to the value.
        void *rgn = CLIP_CreateRect(e, &clip);
        if (!rgn) continue;
        CLIP_Push(e, rgn);
        double step = descending ? -u : u;
        // Pieces are counted from the end where the axis starts, so on a descending axis they run
        // from the top or the right and the cut piece lies at the other end.
        int32_t start = orientation == 1 ? (descending ? r.top : r.bottom) : (descending ? r.right : r.left);
        for (int32_t k = 0; k < pieces && st == 0; ++k) {
            // Both ends are worked out from k instead of adding up rounded steps, so neighbours
            // share an edge and no error builds up: a step of 33.4 gives offsets 33, 66 and 100.
            int16_t p0 = hbw::clampI16(start + std::trunc(k * step)), p1 = hbw::clampI16(start + std::trunc((k + 1) * step));
            Box piece = orientation == 1 ? Box{r.left, std::max(p0, p1), r.right, std::min(p0, p1)}
                                         : Box{std::min(p0, p1), r.top, std::max(p0, p1), r.bottom};
            st = drawBar(e, g, shape, area, line, piece, object, abs, absGroup);
        }
        // Reached after a failed piece too, so the push is always matched; the region is deleted
        // only once it is off the clip stack.
        CLIP_Pop(e);
        CLIP_DeleteRgn(rgn);
    }
    s->nCurEdge = int16_t(s->nEdgeFlipSum - s->nCurEdge);
    return st;
}

// Draws the series' boxes a second time as shadows, moved by the shadow offsets and in the Graph's
// first area and line looks instead of the series' own.
int16_t BarShadowSeriesDone(Graph *g, DrawEnvironment *e, RiserWork *w, Access *a, AxisSpace *s, int16_t orientation,
                            int16_t series, int16_t groups, int16_t ordinal) {
    if (!hbw::live(g) || !s || !a) return HBW_NOOBJECT;
    int32_t object = riserObject(g, 287);
    int16_t abs = AccSeriesCon2Abs(a, series), st = 0;
    if (excluded(g, abs)) return 0;
    if (s->nSubType == 2) BarPlaceOrdinal(w, s, orientation, ordinal, groups);
    int16_t dx = g->look.group204[1], dy = g->look.group204[2];
    Box *b = boxes(s);
    for (int16_t i = 0; i < groups && st == 0; ++i) {
        if (emptyBox(b[i])) continue;
        // The move is made in a copy, so the stored edges that the next stacked series builds on
        // are not shifted.
        Box r = {hbw::clampI16(b[i].left + dx), hbw::clampI16(b[i].top + dy), hbw::clampI16(b[i].right + dx),
                 hbw::clampI16(b[i].bottom + dy)};
        OrderCorners(&r.left, &r.top, &r.right, &r.bottom);
        st = drawBar(e, g, GetQDRShape(g, abs), &g->look.areaInst[0], &g->look.lineInst[0], r, object, abs,
                     AccGroupsCon2Abs(a, i));
    }
    s->nCurEdge = int16_t(s->nEdgeFlipSum - s->nCurEdge);
    return st;
}

int16_t Bars2D(DrawEnvironment *e, Graph *g, Access *a, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
               int16_t orientation) {
    if (!hbw::live(g) || !hbw::live(e) || !a) return HBW_NOOBJECT;
    // Everything with depth is handed on before any set-up, since Bars3D builds its own template
    // and table.
    if (g->look.depthMode == 1) return Bars3D(e, g, a, x1, y1, x2, y2, orientation);
    bool neg = IsNegStacked(g) != 0, upright = orientation == 1;
    AxisSpace tmpl;
    InitSpaceTemplate(g, &tmpl, x1, y1, x2, y2);
    RiserProcTable t{};
    RiserSeriesDoneProc barDone = g->look.pictographBars ? BarPictographSeriesDone : BarSeriesDone;
    RiserDrawProc bar = neg ? (upright ? BarRiserNegVert : BarRiserNegHorz) : (upright ? BarRiserVert : BarRiserHorz);
    RiserDrawProc line = upright ? LineRiserComboVert : LineRiserComboHorz;
    RiserDrawProc area = neg ? (upright ? AreaRiserNegVert : AreaRiserNegHorz) : (upright ? AreaRiserVert : AreaRiserHorz);
    t.sets[0] = {BarSpaceInit, nullptr, bar, barDone, nullptr};
    t.sets[1] = {LineSpaceInitCombo, nullptr, line, LineSeriesDone, nullptr};
    t.sets[2] = {AreaSpaceInit, nullptr, area, AreaSeriesDone, nullptr};
    // Shadows use the same set-up and risers as the bars in set 0, so both get the same boxes;
    // only the series procedure differs.
    t.sets[3] = {BarSpaceInit, nullptr, bar, BarShadowSeriesDone, nullptr};
    t.sets[4] = {LineShadowInitCombo, nullptr, line, LineSeriesDone, nullptr};
    t.sets[5] = {AreaShadowInit, nullptr, area, AreaShadowSeriesDone, nullptr};
    t.passOrder[0] = 2, t.passOrder[1] = 0, t.passOrder[2] = 1;
    t.dtxtPosProc = upright ? GetDTXTPosVert : GetDTXTPosHorz;
    return hbw::drawWithRiserBuffers(e, g, a, &tmpl, &t, orientation);
}

}  // extern "C"

namespace hbw {
// Allocates the riser buffers, one or, for a split chart, two, runs the frame with them and frees
// them again. The buffers belong to this call, so the Graph's pointers are null once it returns.
int16_t drawWithRiserBuffers(DrawEnvironment *e, Graph *g, Access *a, AxisSpace *tmpl, RiserProcTable *t,
                             int16_t orientation) {
    int16_t split = 0;
    AccSummaryItemAsInt(a, &split, 9);
    int16_t G = AccGroupsCount(a), st = 0;
    for (int i = 0; i <= (split ? 1 : 0); ++i) {
        g->riserBuffers[i] = nullptr;
        // After a failed allocation the loop still goes on to clear the second pointer, so the
        // clean-up below does not free an old handle.
        if (st) continue;
        // A chart without groups still asks for room for one, so the request is never for zero
        // bytes.
        g->riserBuffers[i] = _AllocHandleClear(MEMSIZE(std::max<int16_t>(G, 1)) * 10, __FILE__, __LINE__);
        if (!g->riserBuffers[i]) st = HBW_NOMEMORY;
    }
    if (!st) st = DrawSplitFrame(e, g, tmpl, a, t, orientation);
    // Runs on success and failure alike; clearing each pointer keeps a freed handle from being
    // used by a later drawing.
    for (MEMHDL &h : g->riserBuffers) {
        if (h) _FreeHandle(h, __FILE__, __LINE__);
        h = nullptr;
    }
    return st;
}
}  // namespace hbw
