// The area chart with depth: every series a slab, its outline recorded by the riser procedures and
// drawn when the pass is done, its top and end faces darker than its front, the slabs nearest the
// corner the depth recedes from drawn first when they stack.
#include "data_private.h"

#include "chart2d_private.h"

#include <algorithm>
#include <vector>

namespace {
using hbw::DepthLists;

// Outlines are indexed by absolute series number, not by position among the current series. A null
// result means there are no depth lists or the number lies outside them.
std::vector<Point2D> *outlineOf(AxisSpace *s, int16_t absSeries) {
    auto *d = static_cast<DepthLists *>(s ? s->pDepthLists : nullptr);
    if (!d || absSeries < 0 || size_t(absSeries) >= d->outlines.size()) return nullptr;
    return &d->outlines[size_t(absSeries)];
}

// Records one point of a slab without drawing. An outline holds 2n points: the upper edge in group
// order, then the lower edge backwards, so with n = 4 group 1 owns points 1 and 6. An unusable
// outline or group returns 0, which lets the pass go on.
int16_t riser(RiserWork *w, AxisSpace *s, int16_t group, bool upright) {
    std::vector<Point2D> *o = outlineOf(s, w->absSeries);
    int16_t n = s->nPoints;
    if (!o || group < 0 || group >= n || o->size() < size_t(2 * n)) return 0;
    int32_t origin = upright ? s->yOrigin : s->xOrigin;
    // A missing value lies on the lower edge of its series' slab.
    const Point2D &low = (*o)[size_t(2 * n - group - 1)];
    // Must be read before the points are overwritten below. Both edges of a missing value take
    // this coordinate, so the slab has no thickness there.
    int16_t base = upright ? low.y : low.x;
    // The two ends may come in either order; sorting them keeps the upper edge in the first half.
    // Origin 1000 with ends 300 and -200 gives 1300 and 800.
    int32_t hi = w->valid ? origin + std::max(w->loc[0], w->loc[1]) : base;
    int32_t lo = w->valid ? origin + std::min(w->loc[0], w->loc[1]) : base;
    Point2D &top = (*o)[size_t(group)], &bottom = (*o)[size_t(2 * n - group - 1)];
    (upright ? top.y : top.x) = hbw::clampI16(hi);
    (upright ? bottom.y : bottom.x) = hbw::clampI16(lo);
    return 0;
}

// Borrows the outline from the depth lists, so sorting moves these small records and not the
// points.
struct AreaRec {
    std::vector<Point2D> *outline;
    int16_t abs;
};

}  // namespace

extern "C" {

// Needs the origins and the ordinal spacing to be set already. It fixes the position of the points
// along the ordinal axis and lays the second half on the base line; the value coordinates of the
// first half are left for the riser procedures.
int16_t DepthAreaBuildOutlines(Graph *g, AxisSpace *s, int16_t orientation, int16_t n) {
    auto *d = static_cast<DepthLists *>(s ? s->pDepthLists : nullptr);
    if (!hbw::live(g) || !d) return HBW_NOOBJECT;
    bool upright = orientation == 1;
    int16_t base = 0;
    GetBaseLoc(s, &base);
    int32_t b = base + (upright ? s->yOrigin : s->xOrigin);
    for (auto &o : d->outlines) {
        // Outlines too short for n groups are passed over here, and riser and DrawDepthAreas make
        // the same test.
        if (o.size() < size_t(2 * n)) continue;
        for (int16_t j = 0; j < n; ++j) {
            int16_t c = 0;
            NumWhereOrd(&s->ordSpacing, 0, j, &c);
            int16_t at = hbw::clampI16(c + (upright ? s->xOrigin : s->yOrigin));
            // With n = 4 and j = 1, points 1 and 6 share the group's position while point 5
            // receives the base. Over the whole loop n + j covers 4 to 7, the complete lower edge.
            if (upright) o[size_t(j)].x = o[size_t(2 * n - 1 - j)].x = at, o[size_t(n + j)].y = hbw::clampI16(b);
            else o[size_t(j)].y = o[size_t(2 * n - 1 - j)].y = at, o[size_t(n + j)].x = hbw::clampI16(b);
        }
    }
    // The riser and drawing steps take the number of groups from here.
    s->nPoints = n;
    return 0;
}

int16_t DepthAreaSpaceInit(Graph *g, DrawEnvironment *, RiserWork *, AxisSpace *s, int16_t orientation, int16_t,
                           int16_t groups) {
    if (!s) return HBW_NOOBJECT;
    // The origins have to be set before the outlines are built, because the base line and the
    // ordinal positions are added to them.
    s->xOrigin = s->rcPlot[0];
    s->yOrigin = s->rcPlot[3];
    return DepthAreaBuildOutlines(g, s, orientation, groups);
}

int16_t DepthAreaRiserVert(Graph *, DrawEnvironment *, RiserWork *w, AxisSpace *s, int16_t, int16_t, int16_t group) {
    return w && s ? riser(w, s, group, true) : int16_t(HBW_NOOBJECT);
}

int16_t DepthAreaRiserHorz(Graph *, DrawEnvironment *, RiserWork *w, AxisSpace *s, int16_t, int16_t, int16_t group) {
    return w && s ? riser(w, s, group, false) : int16_t(HBW_NOOBJECT);
}

// Draws from the outlines recorded during the pass, first the receding faces of the slabs and then
// their left ends and fronts, so that a later slab's receding faces cannot cover an earlier front.
int16_t DrawDepthAreas(Graph *g, DrawEnvironment *e, RiserWork *, Access *a, AxisSpace *space, int16_t, int16_t,
                       int16_t, int16_t) {
    if (!hbw::live(g) || !a || !space) return HBW_NOOBJECT;
    int16_t S = AccSeriesCount(a), n = space->nPoints, kind = hbw::depthAreaKind(g->look.graphTypeIndex);
    int16_t dx = hbw::depthX(g), dy = hbw::depthY(g);
    std::vector<AreaRec> recs;
    for (int16_t s = 0; s < S; ++s) {
        AccSetCurSeries(a, s);
        int16_t emphasis = 0, abs = AccSeriesCon2Abs(a, s);
        AccSeriesItemAsInt(a, &emphasis, 2);
        // Series whose emphasis differs from the area kind of this graph type are left out.
        std::vector<Point2D> *o = emphasis == kind ? outlineOf(space, abs) : nullptr;
        if (o && o->size() >= size_t(2 * n) && n >= 1) recs.push_back({o, abs});
    }
    // The signs of the depth offset choose the comparison: dx = 300 with dy = -200 selects
    // CompareAreaFromUpperLeft. The sort is stable, so slabs that compare equal stay in series
    // order.
    if (g->look.subType == 1 || g->look.subType == 3) {
        // The slab nearest the corner the depth recedes from is drawn first.
        int32_t (*compare)(const void *, const void *) =
            dx >= 0 ? (dy >= 0 ? CompareAreaFromLowerLeft : CompareAreaFromUpperLeft)
                    : (dy >= 0 ? CompareAreaFromLowerRight : CompareAreaFromUpperRight);
        std::stable_sort(recs.begin(), recs.end(), [&](const AreaRec &p, const AreaRec &q) {
            DepthSortRecord a{p.outline->data(), p.abs, 0, 0, 0, 0}, b{q.outline->data(), q.abs, 0, 0, 0, 0};
            return compare(&a, &b) < 0;
        });
    }
    int32_t object = g->dataLabelNoSelect ? 9999 : 256;
    auto moved = [&](Point2D p) { return Point2D{hbw::clampI16(p.x + dx), hbw::clampI16(p.y + dy)}; };
    int16_t st = 0;
    auto quad = [&](AreaInst *area, LineInst *border, int16_t abs, Point2D p, Point2D q) -> int16_t {
        // The face joins the front edge p-q to its copy shifted by the depth. The corner order is
        // what FaceVisible gets to judge by, so swapping p and q changes the face it tests. A
        // hidden face counts as success.
        Point2D f[4] = {moved(p), moved(q), q, p};
        if (!FaceVisible(f[0].x, f[0].y, f[1].x, f[1].y, f[2].x, f[2].y)) return 0;
        return DrawPolygon(e, area, border, nullptr, 4, f, object, abs, -3, nullptr, 0, 100);
    };
    // The receding faces of every slab first: the lower edge's, then the upper edge's up to the right end.
    for (const AreaRec &r : recs) {
        if (st) break;
        const std::vector<Point2D> &o = *r.outline;
        AreaInst *area = GetGraphRiserColor(g, r.abs);
        LineInst *border = GetQDRBorder(g, r.abs);
        if (!area) continue;
        // The look belongs to the graph and is darkened in place, so the colour is kept and put
        // back after the faces; otherwise the darkening would add up from one use to the next.
        ColorInst kept = area->color;
        // The working colour gives up its handle before it is changed; the kept copy still holds
        // it and brings it back.
        area->color.sfxOwned = 0, area->color.hSFX = nullptr;
        DarkenColor(&area->color, 30);
        // The lower edge gives n - 1 faces and the upper edge n, the last one being the right end:
        // with n = 4 and i = 3 the second point is 2 * 4 - 1 - 3 = 4, the start of the lower edge.
        for (int16_t i = 0; i + 1 < n && st == 0; ++i) st = quad(area, border, r.abs, o[size_t(n + i)], o[size_t(n + i + 1)]);
        for (int16_t i = 0; i < n && st == 0; ++i)
            st = quad(area, border, r.abs, o[size_t(i)], o[size_t(i + 1 < n ? i + 1 : 2 * n - 1 - i)]);
        area->color = kept;
    }
    // Then each slab's left end and its front.
    for (const AreaRec &r : recs) {
        if (st) break;
        const std::vector<Point2D> &o = *r.outline;
        AreaInst *area = GetGraphRiserColor(g, r.abs);
        LineInst *border = GetQDRBorder(g, r.abs);
        if (!area) continue;
        ColorInst kept = area->color;
        area->color.sfxOwned = 0, area->color.hSFX = nullptr;
        DarkenColor(&area->color, 30);
        // The left end joins the first point of the upper edge to the last of the lower edge, both
        // belonging to group 0.
        Point2D end[4] = {moved(o[0]), o[0], o[size_t(2 * n - 1)], moved(o[size_t(2 * n - 1)])};
        if (FaceVisible(end[0].x, end[0].y, end[1].x, end[1].y, end[2].x, end[2].y))
            st = DrawPolygon(e, area, border, nullptr, 4, end, object, r.abs, -3, nullptr, 0, 100);
        area->color = kept;
        // The front takes the undarkened colour, again without the handle. The final restore runs
        // even when drawing failed.
        area->color.sfxOwned = 0, area->color.hSFX = nullptr;
        if (st == 0) st = DrawPolygon(e, area, border, nullptr, int16_t(2 * n), o.data(), object, r.abs, -3, nullptr, 0, 100);
        area->color = kept;
    }
    return st;
}

int16_t Area3D(DrawEnvironment *e, Graph *g, Access *a, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
               int16_t orientation) {
    if (!hbw::live(g) || !hbw::live(e) || !a) return HBW_NOOBJECT;
    // A single group has no width to span, so it is refused before anything is set up.
    if (AccGroupsCount(a) == 1) return HBW_AREAONEGROUP;
    bool upright = orientation == 1;
    AxisSpace tmpl;
    InitSpaceTemplate(g, &tmpl, x1, y1, x2, y2);
    hbw::DepthLists lists;
    // Sized by the absolute series count because outlineOf looks outlines up by absolute number.
    // The lists are local and tmpl only points to them, which holds because the drawing call below
    // ends before they do.
    if (!hbw::allocDepthLists(lists, AccSeriesCountAbs(a), AccGroupsCount(a))) return HBW_NOMEMORY;
    tmpl.pDepthLists = &lists;
    RiserProcTable t{};
    // For areas the riser procedure only records points, and DrawDepthAreas draws them all later;
    // the line set works per series through LineSeriesDone.
    t.sets[0] = {DepthAreaSpaceInit, nullptr, upright ? DepthAreaRiserVert : DepthAreaRiserHorz, nullptr, DrawDepthAreas};
    t.sets[1] = {LineSpaceInit, nullptr, upright ? LineRiserVert : LineRiserHorz, LineSeriesDone, nullptr};
    t.sets[2] = {InitDepthQDRPos, nullptr, upright ? GetDepthQDRPosVert : GetDepthQDRPosHorz, nullptr, DrawDepthBars};
    // Areas go first, then bars, then lines, so the large surfaces do not cover the thinner
    // figures.
    t.passOrder[0] = 0, t.passOrder[1] = 2, t.passOrder[2] = 1;
    t.dtxtPosProc = upright ? GetDTXTPosVert : GetDTXTPosHorz;
    return hbw::drawWithRiserBuffers(e, g, a, &tmpl, &t, orientation);
}

}  // extern "C"
