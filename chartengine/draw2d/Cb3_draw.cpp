// The bar chart with depth: every bar a box moved back by the depth offsets. The riser procedures only
// record each box's corners; when the pass is done the boxes are drawn back to front, each with the
// faces the depth direction shows, every further face a little darker.
#include "data_private.h"

#include "chart2d_private.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using hbw::DepthBox;
using hbw::DepthLists;

// Looks up the corner record of one bar. Rows are indexed by absolute series number, columns by
// group. Absent lists, a negative index or one past the end all give null, which record and
// DrawDepthBars take as nothing to do.
DepthBox *boxOf(AxisSpace *s, int16_t absSeries, int16_t group) {
    auto *d = static_cast<DepthLists *>(s ? s->pDepthLists : nullptr);
    if (!d || absSeries < 0 || size_t(absSeries) >= d->boxes.size()) return nullptr;
    auto &v = d->boxes[size_t(absSeries)];
    return group >= 0 && size_t(group) < v.size() ? &v[size_t(group)] : nullptr;
}

// A box counts as empty when all its corners coincide, which is how a missing value is kept. A bar
// of zero length still has its slot width, so it is not empty and is drawn flat.
bool emptyBox(const DepthBox &b) {
    for (const Point2D &p : b.c)
        if (p.x != b.c[0].x || p.y != b.c[0].y) return false;
    return true;
}

// Turns one riser's value range and slot into eight corners. Nothing is drawn here, because the
// right order is known only once every box of the pass is recorded.
int16_t record(Graph *g, RiserWork *w, AxisSpace *s, int16_t ordinal, int16_t group, bool upright) {
    DepthBox *b = boxOf(s, w->absSeries, group);
    if (!b) return 0;
    // The box is reset rather than left alone, so a missing value cannot show corners from an
    // earlier recording.
    if (!w->valid) {
        *b = DepthBox{};
        return 0;
    }
    int16_t dx = hbw::depthX(g), dy = hbw::depthY(g);
    // Upright bars measure values from rcPlot[3] and slots from rcPlot[0]; horizontal bars use the
    // two the other way round.
    int32_t origin = upright ? s->rcPlot[3] : s->rcPlot[0], slotOrigin = upright ? s->rcPlot[0] : s->rcPlot[3];
    int32_t a = origin + w->loc[0], bEnd = origin + w->loc[1];
    // The ends are put in rising order so that the corner numbering, and with it the face table in
    // DrawDepthBars, also holds for bars running below their base: ends of 0 and -50 become -50
    // and 0.
    if (a > bEnd) std::swap(a, bEnd);
    double lo = 0, hi = 0;
    NumWhereOrdBar(&s->ordSpacing, ordinal, group, s->bBarOffset, &lo, &hi);
    int32_t s0 = hbw::toInt<int32_t>(lo) + slotOrigin, s1 = hbw::toInt<int32_t>(hi) + slotOrigin;
    auto pt = [](int32_t x, int32_t y) { return Point2D{hbw::clampI16(x), hbw::clampI16(y)}; };
    // Both forms keep the corner order that the face table relies on: corners 0 and 1 lie on the
    // larger x, corners 1 and 2 on the larger y, given that the slot's low end is the smaller one.
    if (upright) b->c[0] = pt(s1, a), b->c[1] = pt(s1, bEnd), b->c[2] = pt(s0, bEnd), b->c[3] = pt(s0, a);
    else b->c[0] = pt(bEnd, s0), b->c[1] = pt(bEnd, s1), b->c[2] = pt(a, s1), b->c[3] = pt(a, s0);
    // Corners 4 to 7 are corners 0 to 3 moved by the depth: with offsets 10 and 6, a corner at
    // (200, 100) has its partner at (210, 106).
    for (int i = 0; i < 4; ++i) b->c[i + 4] = pt(b->c[i].x + dx, b->c[i].y + dy);
    return 0;
}

// One series' entry in a group's drawing order. The box is borrowed from the depth lists and stays
// null for a series that is not drawn as a bar here; abs is kept because colours and object ids go
// by absolute number.
struct SortRec {
    const DepthBox *box;
    int16_t series, abs;
};

}  // namespace

extern "C" {

int16_t InitDepthQDRPos(Graph *g, DrawEnvironment *, RiserWork *, AxisSpace *s, int16_t, int16_t, int16_t groups) {
    if (hbw::live(g)) g->look.riserColorHint = 0;
    if (s) s->nPoints = groups;
    return 0;
}

int16_t GetDepthQDRPosVert(Graph *g, DrawEnvironment *, RiserWork *w, AxisSpace *s, int16_t, int16_t ordinal,
                           int16_t group) {
    return w && s ? record(g, w, s, ordinal, group, true) : int16_t(HBW_NOOBJECT);
}

int16_t GetDepthQDRPosHorz(Graph *g, DrawEnvironment *, RiserWork *w, AxisSpace *s, int16_t, int16_t ordinal,
                           int16_t group) {
    return w && s ? record(g, w, s, ordinal, group, false) : int16_t(HBW_NOOBJECT);
}

// Runs after the boxes are recorded: gathers them by group, picks the visible faces once for the
// whole chart, then paints group by group and, within a group, series by series.
int16_t DrawDepthBars(Graph *g, DrawEnvironment *e, RiserWork *, Access *a, AxisSpace *space, int16_t orientation,
                      int16_t, int16_t, int16_t) {
    if (!hbw::live(g) || !a || !space) return HBW_NOOBJECT;
    int16_t S = AccSeriesCount(a), G = AccGroupsCount(a);
    int16_t dx = hbw::depthX(g), dy = hbw::depthY(g), kind = hbw::depthBarKind(g->look.graphTypeIndex);
    std::vector<SortRec> recs;
    try {
        recs.assign(size_t(std::max<int16_t>(S, 0)) * size_t(std::max<int16_t>(G, 0)), SortRec{nullptr, 0, 0});
    } catch (const std::bad_alloc &) {
        return HBW_NOMEMORY;
    }
    for (int16_t s = 0; s < S; ++s) {
        AccSetCurSeries(a, s);
        int16_t emphasis = 0, abs = AccSeriesCon2Abs(a, s);
        AccSeriesItemAsInt(a, &emphasis, 2);
        for (int16_t gr = 0; gr < G; ++gr) {
            // All series of a group lie side by side, so a group can be copied out as one row:
            // with 3 series, group 2 and series 1 land at index 7.
            SortRec &r = recs[size_t(gr) * S + s];
            r.series = s, r.abs = abs;
            // A series whose emphasis differs from the bar kind of this chart type keeps a null
            // box and is passed over when drawing.
            if (emphasis == kind) r.box = boxOf(space, abs, gr);
        }
    }
    // The front is always shown and the back never. The signs of dx and dy each choose at most one
    // more face, so a box shows three faces at most and only its front when both offsets are zero.
    bool faces[6] = {true, dx > 0, false, dx < 0, dy > 0, dy < 0};
    // Corner indices of each face, in the same order as the flags above; entry 0 is the front and
    // entry 2 the back.
    static const int kFace[6][4] = {{3, 2, 1, 0}, {0, 1, 5, 4}, {4, 5, 6, 7}, {7, 6, 2, 3}, {2, 6, 5, 1}, {0, 4, 7, 3}};
    bool ascending = orientation == 1 ? dx > 0 : dy < 0;
    bool stacked = g->look.subType == 1 || g->look.subType == 3;
    // Too many risers for a node each: only the first group's faces can be picked.
    bool crowded = int32_t(S) * G > 5000;
    int16_t st = 0;
    for (int16_t k = 0; k < G && st == 0; ++k) {
        // Backwards, four groups are visited as 3, 2, 1, 0. For upright bars with dx > 0 the walk
        // is forwards, so a later bar covers the side its neighbour pushes into it.
        int16_t gr = ascending ? k : int16_t(G - 1 - k);
        SortRec *row = recs.data() + size_t(gr) * S;
        std::vector<SortRec> order(row, row + S);
        bool seriesAscending = ascending;
        if (stacked) {
            // A stack is drawn from the box furthest back towards the one nearest the viewer.
            bool byXDesc, byYAsc;
            // The comparer and the later reversal work as a pair. When the deciding offset is
            // negative, the comparer choice is turned round and the sorted row is reversed, so
            // boxes that compare equal come out from the last series to the first.
            if (orientation == 1) seriesAscending = dy >= 0, byXDesc = dy >= 0 ? dx < 0 : dx > 0, byYAsc = false;
            else seriesAscending = dx >= 0, byYAsc = dx >= 0 ? dy > 0 : dy < 0, byXDesc = false;
            int32_t (*compare)(const void *, const void *) =
                orientation == 1 ? (byXDesc ? CompareDepthXDesc : CompareDepthXAsc)
                                 : (byYAsc ? CompareDepthYAsc : CompareDepthYDesc);
            std::stable_sort(order.begin(), order.end(), [&](const SortRec &p, const SortRec &q) {
                // The comparers take untyped records, so each entry is wrapped for the call. A
                // series without a box passes null corners, which the comparer has to accept.
                DepthSortRecord a{p.box ? p.box->c : nullptr, p.series, 0, 0, 0, 0};
                DepthSortRecord b{q.box ? q.box->c : nullptr, q.series, 0, 0, 0, 0};
                return compare(&a, &b) < 0;
            });
            if (!seriesAscending) std::reverse(order.begin(), order.end());
        } else if (!seriesAscending) {
            std::reverse(order.begin(), order.end());
        }
        for (const SortRec &r : order) {
            if (st) break;
            if (!r.box || emptyBox(*r.box)) continue;
            int16_t absGroup = AccGroupsCon2Abs(a, gr);
            AreaInst *area = GetQDRColor(g, r.abs, absGroup);
            LineInst *border = GetQDRBorder(g, r.abs);
            int16_t drawn = 0;
            for (int f = 0; f < 6 && st == 0; ++f) {
                if (!faces[f]) continue;
                Point2D p[4];
                for (int i = 0; i < 4; ++i) p[i] = r.box->c[kFace[f][i]];
                int32_t object = f == 0 ? 286 : f == 1 ? 396 : 397;
                // With 60 series and 100 groups there are 6000 risers, so only those of group 0
                // keep their own object number.
                if (g->dataLabelNoSelect || (crowded && gr != 0)) object = 9999;
                ColorInst kept{};
                if (area) {
                    kept = area->color;
                    // The factor is the number of faces already drawn, so the front stays
                    // unchanged. With dx and dy both positive the side gets 25 and the next face
                    // 40.
                    DarkenColor(&area->color, int16_t((f == 1 ? 25 : 20) * drawn));
                    // The effect handle is detached from the altered colour for the call; the
                    // saved copy still holds it and brings it back afterwards.
                    area->color.sfxOwned = 0, area->color.hSFX = nullptr;
                }
                st = DrawPolygon(e, area, border, nullptr, 4, p, object, r.abs, absGroup, nullptr, 0, 100);
                // Restored after every face, also when drawing failed; otherwise the next face
                // would be darkened on top of this one and the series' look would stay changed.
                if (area) area->color = kept;
                ++drawn;
            }
        }
    }
    return st;
}

int16_t Bars3D(DrawEnvironment *e, Graph *g, Access *a, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
               int16_t orientation) {
    if (!hbw::live(g) || !hbw::live(e) || !a) return HBW_NOOBJECT;
    bool neg = IsNegStacked(g) != 0, upright = orientation == 1;
    AxisSpace tmpl;
    InitSpaceTemplate(g, &tmpl, x1, y1, x2, y2);
    DepthLists lists;
    // Sized by the absolute series count because record indexes by absolute number. The lists live
    // on this stack frame, so the template's pointer to them is good only until this function
    // returns.
    if (!hbw::allocDepthLists(lists, AccSeriesCountAbs(a), AccGroupsCount(a))) return HBW_NOMEMORY;
    tmpl.pDepthLists = &lists;
    RiserProcTable t{};
    RiserDrawProc area = neg ? (upright ? AreaRiserNegVert : AreaRiserNegHorz) : (upright ? AreaRiserVert : AreaRiserHorz);
    // The per-series slot stays null: bars are only recorded series by series, and DrawDepthBars
    // in the last slot paints them.
    t.sets[0] = {InitDepthQDRPos, nullptr, upright ? GetDepthQDRPosVert : GetDepthQDRPosHorz, nullptr, DrawDepthBars};
    t.sets[1] = {LineSpaceInitCombo, nullptr, upright ? LineRiserComboVert : LineRiserComboHorz, LineSeriesDone, nullptr};
    t.sets[2] = {AreaSpaceInit, nullptr, area, AreaSeriesDone, nullptr};
    t.sets[5] = {AreaShadowInit, nullptr, area, AreaShadowSeriesDone, nullptr};
    t.passOrder[0] = 2, t.passOrder[1] = 0, t.passOrder[2] = 1;
    t.dtxtPosProc = upright ? GetDTXTPosVert : GetDTXTPosHorz;
    // Overlapping boxes cannot be drawn back to front: a negative gap counts as none for this drawing
    // (the Graph keeps the gap it was given).
    int16_t gap = hbw::riserGap(g);
    if (gap < 0) hbw::riserGap(g) = 0;
    int16_t st = hbw::drawWithRiserBuffers(e, g, a, &tmpl, &t, orientation);
    // Put back whatever the drawing returned, so a failure does not leave the Graph with the
    // changed gap.
    hbw::riserGap(g) = gap;
    return st;
}

}  // extern "C"

namespace hbw {
// Negative counts are taken as zero. Each outline gets two points a group, each box row one box a
// group. Running out of memory is reported as false instead of letting the exception leave.
bool allocDepthLists(DepthLists &d, int16_t seriesAbs, int16_t groups) {
    size_t S = size_t(std::max<int16_t>(seriesAbs, 0)), G = size_t(std::max<int16_t>(groups, 0));
    try {
        d.boxes.assign(S, std::vector<DepthBox>(G));
        d.outlines.assign(S, std::vector<Point2D>(2 * G));
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}
// Gives the emphasis value a series must have to be drawn as a depth bar in this chart type.
int16_t depthBarKind(int16_t type) {
    if (type == 31 || type == 35) return 1;
    if (type == 17 || type == 24) return 2;
    return 0;
}
// The counterpart for areas: for types 17 and 24 areas are kind 0 and bars kind 2, for other types
// areas are kind 2.
int16_t depthAreaKind(int16_t type) { return type == 17 || type == 24 ? 0 : 2; }
}  // namespace hbw
