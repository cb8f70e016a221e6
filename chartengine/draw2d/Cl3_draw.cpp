// The line chart with depth: every series a ribbon, one slice of the depth each (the whole depth when
// the series stack), its segments drawn as quads, those facing away from the viewer darker.
#include "data_private.h"

#include "chart2d_private.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int16_t kGap = 32767;

Point2D *points(AxisSpace *s) { return static_cast<Point2D *>(s->pSerQDR); }

int16_t lineMode(Graph *g, int16_t absSeries) {
    SerDepLook *d = hbw::vaAt<SerDepLook>(g->look.handles[hbw::H_SERDEPLOOKS], absSeries);
    return d ? d->serDepAttr96 : 0;
}

// A point of the ribbon, or a gap marker where the value is missing; nothing is drawn flat.
int16_t ribbonPoint(RiserWork *w, AxisSpace *s, int16_t group, bool upright) {
    if (!s->pSerQDR) return HBW_NOOBJECT;
    Point2D &p = points(s)[group];
    int32_t v = (upright ? s->yOrigin : s->xOrigin) + w->loc[0];
    (upright ? p.y : p.x) = w->valid ? int16_t(std::clamp<int32_t>(v, -16383, 16383)) : kGap;
    return 0;
}

// How thick a ribbon's quad looks on the device: its area over the length of its segment, in pixels. A
// segment running along the depth's direction is seen edge-on and has next to none.
double deviceThickness(DrawEnvironment *e, const Point2D *quad) {
    Point p[4];
    for (int i = 0; i < 4; ++i) p[i] = {quad[i].x, quad[i].y}, vdPoint(e, &p[i]);
    double twice = 0;
    for (int i = 0; i < 4; ++i) twice += double(p[i].x) * p[(i + 1) % 4].y - double(p[(i + 1) % 4].x) * p[i].y;
    double length = std::hypot(double(p[1].x) - p[0].x, double(p[1].y) - p[0].y);
    return length > 0 ? std::fabs(twice) / 2 / length : 0.0;
}

}  // namespace

extern "C" {

int16_t DepthLineRiserVert(Graph *, DrawEnvironment *, RiserWork *w, AxisSpace *s, int16_t, int16_t, int16_t group) {
    return w && s ? ribbonPoint(w, s, group, true) : int16_t(HBW_NOOBJECT);
}

int16_t DepthLineRiserHorz(Graph *, DrawEnvironment *, RiserWork *w, AxisSpace *s, int16_t, int16_t, int16_t group) {
    return w && s ? ribbonPoint(w, s, group, false) : int16_t(HBW_NOOBJECT);
}

int16_t DrawDepthLineSeries(Graph *g, DrawEnvironment *e, RiserWork *w, Access *a, AxisSpace *s, int16_t,
                            int16_t series, int16_t groups, int16_t) {
    if (!hbw::live(g) || !w || !s || !a || !s->pSerQDR) return HBW_NOOBJECT;
    int16_t mode = lineMode(g, w->absSeries);
    if (mode != 0 && mode != 2) return 0;
    int32_t object = g->dataLabelNoSelect ? 9999 : w->shadow ? 287 : 258;
    int32_t dx = hbw::depthX(g), dy = hbw::depthY(g), S = std::max<int16_t>(AccSeriesCount(a), 1);
    bool stacked = g->look.subType == 1 || g->look.subType == 3;
    // The front and back edges of this series' slice of the depth.
    int32_t fx, fy, bx, by;
    if (stacked) fx = fy = 0, bx = dx, by = dy;
    else {
        int32_t k = S - series, sx = dx / S, sy = dy / S;
        bx = k * sx, by = k * sy, fx = (k - 1) * sx, fy = (k - 1) * sy;
    }
    AreaInst *area = GetGraphRiserColor(g, w->absSeries);
    LineInst *border = GetQDRBorder(g, w->absSeries);
    // A segment seen edge-on (rising or falling along the depth's direction) has no face to fill: its
    // outline is all that shows, and it is drawn in the series' data line (its border look in its colour)
    // so that the line stays in view where the border look (white by default) would hide it.
    LineInst *edgeOn = GetDataSerLine(g, AccSeriesCountAbs(a), w->absSeries);
    if (!edgeOn) edgeOn = border;
    ColorInst kept{};
    if (area) kept = area->color, area->color.sfxOwned = 0, area->color.hSFX = nullptr;
    auto pt = [](int32_t x, int32_t y) { return Point2D{hbw::clampI16(x), hbw::clampI16(y)}; };
    int16_t st = 0;
    const Point2D *p = points(s);
    for (int16_t i = 0; i + 1 < groups && st == 0; ++i) {
        Point2D P = p[i], Q = p[i + 1];
        // A segment touching a missing value is not drawn.
        if (P.x == kGap || P.y == kGap || Q.x == kGap || Q.y == kGap) continue;
        Point2D quad[4] = {pt(P.x + bx - 30, P.y + by - 30), pt(Q.x + bx - 30, Q.y + by - 30),
                           pt(Q.x + fx + 30, Q.y + fy + 30), pt(P.x + fx + 30, P.y + fy + 30)};
        bool facing = FaceVisible(quad[0].x, quad[0].y, quad[1].x, quad[1].y, quad[2].x, quad[2].y) != 0;
        if (!facing && area) DarkenColor(&area->color, 30);
        LineInst *outline = deviceThickness(e, quad) < 2.0 ? edgeOn : border;
        st = DrawPolygon(e, area, outline, nullptr, 4, quad, object, w->absSeries, -3, nullptr, 0, 100);
        if (!facing && area) area->color.red = kept.red, area->color.green = kept.green, area->color.blue = kept.blue,
                             area->color.paletteIndex = kept.paletteIndex;
    }
    if (area) area->color = kept;
    w->runStart = w->runLength = 0;
    return st;
}

int16_t Lines3D(DrawEnvironment *e, Graph *g, Access *a, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                int16_t orientation) {
    if (!hbw::live(g) || !hbw::live(e) || !a) return HBW_NOOBJECT;
    bool upright = orientation == 1;
    AxisSpace tmpl;
    InitSpaceTemplate(g, &tmpl, x1, y1, x2, y2);
    hbw::DepthLists lists;
    if (!hbw::allocDepthLists(lists, AccSeriesCountAbs(a), AccGroupsCount(a))) return HBW_NOMEMORY;
    tmpl.pDepthLists = &lists;
    RiserProcTable t{};
    RiserDrawProc line = upright ? DepthLineRiserVert : DepthLineRiserHorz;
    t.sets[0] = {LineSpaceInit, nullptr, line, DrawDepthLineSeries, nullptr};
    t.sets[1] = {InitDepthQDRPos, nullptr, upright ? GetDepthQDRPosVert : GetDepthQDRPosHorz, nullptr, DrawDepthBars};
    t.sets[2] = {DepthAreaSpaceInit, nullptr, upright ? DepthAreaRiserVert : DepthAreaRiserHorz, nullptr, DrawDepthAreas};
    t.sets[3] = {LineShadowInit, nullptr, line, DrawDepthLineSeries, nullptr};
    t.passOrder[0] = 2, t.passOrder[1] = 1, t.passOrder[2] = 0;
    t.dtxtPosProc = upright ? GetDTXTPosVert : GetDTXTPosHorz;
    return hbw::drawWithRiserBuffers(e, g, a, &tmpl, &t, orientation);
}

}  // extern "C"
