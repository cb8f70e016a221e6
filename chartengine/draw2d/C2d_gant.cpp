// The Gantt chart: horizontal task bars from a start to start plus duration, one slot per series in
// each group down the ordinal axis, drawn as boxes whose side faces show the depth offsets; and the
// small depth helpers the boxes need (offsets from the depth angle and size, darkened side colours,
// which faces are seen, extents).
#include "data_private.h"

#include "chart2d_private.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
using hbw::AxisRecord;
using hbw::ScaleRequest;

// Corners 0 to 3 are the front rectangle and 4 to 7 the same corners shifted by the depth offsets.
// The rows wind the same way seen from outside the box, and FaceVisible decides by that winding,
// so reordering a row can flip its answer.
const int kFaces[6][4] = {{3, 2, 1, 0}, {0, 1, 5, 4}, {4, 5, 6, 7}, {7, 6, 2, 3}, {2, 6, 5, 1}, {0, 4, 7, 3}};

struct GanttBox {
    Point2D corner[8];
    int16_t index;
    int16_t minX, maxX, maxY, minY;
};

bool logOf(const AxisSpace *s) {
    auto *rq = static_cast<const ScaleRequest *>(s->pValueRequest);
    return rq && rq->bLog;
}

// The bar of the current point along the value axis: its two ends ordered, from the plot's left.
bool barEnds(Access *a, const AxisSpace *s, int16_t *u, int16_t *w, double *start = nullptr) {
    double st, dur;
    // Item 0 is the start and item 1 the duration. A nonzero return from either means there is no
    // bar, and u and w are then left unset, so callers must test the result before using them.
    if (AccQDItemAsReal(a, &st, 0) || AccQDItemAsReal(a, &dur, 1)) return false;
    if (start) *start = st;
    // The end is summed in data units before any logarithm is taken: start 10 with duration 90
    // ends at 100, so on a log axis the bar runs from 1 to 2.
    double b = st, e = st + dur;
    if (logOf(s)) b = std::log10(b), e = std::log10(e);
    int16_t p0, p1;
    if (AxisPosition(s->pValueAxis, b, s->nValueLength, &p0) || AxisPosition(s->pValueAxis, e, s->nValueLength, &p1))
        return false;
    *u = hbw::clampI16(std::min(p0, p1) + s->rcPlot[0]);
    *w = hbw::clampI16(std::max(p0, p1) + s->rcPlot[0]);
    return true;
}

}  // namespace

extern "C" {

// Stores the depth offsets in the Graph, so it must run before anything reads depthX or depthY.
// Without depth mode both become zero, which collapses each box onto its front face.
int16_t SetIMShear(Graph *g, AxisSpace *) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (!g->look.depthMode) {
        hbw::depthX(g) = hbw::depthY(g) = 0;
        return 0;
    }
    // The angle is in degrees, turned into radians by 1/360 and two pi. At 45 degrees and 50
    // percent the size is about 511.97, and both offsets truncate to 362.
    double theta = hbw::depthAngle(g) * 0.002777777777777778 * 6.283185307179586;
    double size = hbw::depthPercent(g) * 0.01 * 1023.9375;
    hbw::depthX(g) = hbw::clampI16(std::trunc(std::cos(theta) * size));
    hbw::depthY(g) = hbw::clampI16(std::trunc(std::sin(theta) * size));
    return 0;
}

// Changes the colour in place, so a caller that needs the original must keep a copy. A percent of
// 0 leaves the channels alone and only sets the palette index; other values should stay within
// 100, or the factor turns negative.
void DarkenColor(ColorInst *c, int16_t percent) {
    if (!c) return;
    if (percent == 0) {
        c->paletteIndex = 1;
        return;
    }
    c->paletteIndex = -2;
    // Channels are stored signed but hold unsigned 16-bit values, hence the casts. Dividing first
    // drops the remainder: 65535 darkened by 20 gives 655 * 80 = 52400, and a channel below 100
    // becomes 0.
    for (int16_t *v : {&c->red, &c->green, &c->blue}) *v = int16_t(uint16_t((uint16_t(*v) / 100) * (100 - percent)));
}

// Tests on which side of the edge from point 0 to point 1 the third point lies. With (0,0),
// (0,10), (20,10) the edge is at x = 0, the third point is right of it and the edge runs upward,
// so the face is seen. A third point on the edge also counts as seen; two equal first points do
// not.
int16_t FaceVisible(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    int32_t dx = int32_t(x0) - x1, dy = int32_t(y0) - y1;
    // The steeper direction is the divisor, so it cannot be zero here, and the edge is evaluated
    // at the third point's y; flatter edges are evaluated at its x below.
    if (std::abs(dx) < std::abs(dy)) {
        int32_t xl = x0 + (int32_t(y2) - y0) * dx / dy;
        return x2 == xl || (x2 > xl && y1 >= y0) || (x2 < xl && y0 >= y1) ? 1 : 0;
    }
    if (dx != 0) {
        int32_t yl = y0 + dy * (int32_t(x2) - x0) / dx;
        return y2 == yl || (y2 > yl && x0 >= x1) || (y2 < yl && x1 >= x0) ? 1 : 0;
    }
    return 0;
}

// With no points the results stay inverted, minimum 32767 and maximum -32768. Each output may be
// null; note that maxY comes before minY.
void GetExtents(const Point2D *p, int16_t count, int16_t *minX, int16_t *maxX, int16_t *maxY, int16_t *minY) {
    int16_t lx = 32767, hx = -32768, hy = -32768, ly = 32767;
    for (int16_t i = 0; i < count && p; ++i) {
        lx = std::min(lx, p[i].x), hx = std::max(hx, p[i].x);
        ly = std::min(ly, p[i].y), hy = std::max(hy, p[i].y);
    }
    if (minX) *minX = lx;
    if (maxX) *maxX = hx;
    if (maxY) *maxY = hy;
    if (minY) *minY = ly;
}

int16_t DrawGanttBoxes(DrawEnvironment *e, Graph *g, Access *a, AxisSpace *s) {
    if (!hbw::live(g) || !a || !s) return HBW_NOOBJECT;
    SetIMShear(g, s);
    int16_t S = AccSeriesCount(a), G = AccGroupsCount(a), dx = hbw::depthX(g), dy = hbw::depthY(g);
    std::vector<GanttBox> boxes;
    try {
        // Value-initialised boxes have all corners at zero. A point without a bar keeps them that
        // way, which is how the drawing loop recognises and skips it.
        boxes.assign(size_t(S) * size_t(G), GanttBox{});
    } catch (const std::bad_alloc &) {
        return HBW_NOMEMORY;
    }
    for (int16_t ser = 0; ser < S; ++ser)
        for (int16_t gr = 0; gr < G; ++gr) {
            GanttBox &b = boxes[size_t(ser) * G + size_t(gr)];
            // The index packs series and group, and is unpacked below with / G and % G: with G =
            // 5, series 2 and group 3 give 13. It survives the sort, unlike the box's position.
            b.index = int16_t(ser * G + gr);
            AccSetCurNode(a, ser, gr);
            double lo = 0, hi = 0;
            NumWhereOrdBar(&s->ordSpacing, ser, gr, 0, &lo, &hi);
            int16_t u, w;
            if (barEnds(a, s, &u, &w)) {
                int16_t y0 = hbw::clampI16(s->rcPlot[3] + std::trunc(lo)), y1 = hbw::clampI16(s->rcPlot[3] + std::trunc(hi));
                b.corner[0] = {w, y0}, b.corner[1] = {w, y1}, b.corner[2] = {u, y1}, b.corner[3] = {u, y0};
                for (int k = 0; k < 4; ++k)
                    b.corner[k + 4] = {hbw::clampI16(b.corner[k].x + dx), hbw::clampI16(b.corner[k].y + dy)};
            }
            GetExtents(b.corner, 8, &b.minX, &b.maxX, &b.maxY, &b.minY);
        }
    // Nearest the lower left corner of the page first, so that boxes further back are drawn over.
    std::stable_sort(boxes.begin(), boxes.end(), [&](const GanttBox &p, const GanttBox &q) {
        DepthSortRecord a{p.corner, p.index, 0, 0, 0, 0}, b{q.corner, q.index, 0, 0, 0, 0};
        return CompareBoxDistance(&a, &b) < 0;
    });
    // Before each box is drawn, any box that its receding faces must cover is drawn first.
    std::vector<DepthSortRecord> order;
    // The order records point into boxes, so that vector must not be sorted or resized from here
    // on.
    std::vector<const GanttBox *> byIndex(boxes.size(), nullptr);
    for (const GanttBox &b : boxes) {
        order.push_back({b.corner, b.index, b.minX, b.maxX, b.maxY, b.minY});
        if (b.index >= 0 && size_t(b.index) < byIndex.size()) byIndex[size_t(b.index)] = &b;
    }
    int16_t st = 0;
    int32_t object = g->dataLabelNoSelect ? 9999 : 286;
    for (size_t at = 0; at < order.size(); ++at) {
        if (st) break;
        CheckOrder(g, order.data(), int16_t(order.size()), int16_t(at));
        if (order[at].index < 0 || size_t(order[at].index) >= byIndex.size() || !byIndex[size_t(order[at].index)]) continue;
        // Looked up through the record's index and only after CheckOrder, because that call may
        // change which box stands at this place.
        const GanttBox &b = *byIndex[size_t(order[at].index)];
        bool empty = std::all_of(b.corner, b.corner + 8, [&](const Point2D &p) { return p.x == b.corner[0].x && p.y == b.corner[0].y; });
        if (empty) continue;
        int16_t abs = AccSeriesCon2Abs(a, int16_t(b.index / G)), group = AccGroupsCon2Abs(a, int16_t(b.index % G));
        AreaInst *area = GetQDRColor(g, abs, group);
        // The area look belongs to the Graph and is darkened in place for each face. Restoring
        // this copy after each polygon keeps the shades from compounding and leaves the series
        // colour unchanged.
        ColorInst kept = area ? area->color : ColorInst{};
        int16_t k = 0;
        for (const auto &face : kFaces) {
            if (st) break;
            Point2D p[4] = {b.corner[face[0]], b.corner[face[1]], b.corner[face[2]], b.corner[face[3]]};
            // A face without area (the sides of a box without depth) is not seen either.
            int64_t twiceArea = 0;
            // The shoelace sum gives zero for a face squashed to a line. FaceVisible alone would
            // accept it, since collinear points count as seen.
            for (int i = 0; i < 4; ++i) twiceArea += int64_t(p[i].x) * p[(i + 1) % 4].y - int64_t(p[(i + 1) % 4].x) * p[i].y;
            if (twiceArea == 0 || !FaceVisible(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y)) continue;
            // k counts only the faces drawn, so the first one seen keeps the full colour and the
            // next ones are 20 and 40 percent darker.
            if (area) DarkenColor(&area->color, int16_t(20 * k));
            st = DrawPolygon(e, area, GetQDRBorder(g, abs), nullptr, 4, p, object, abs, group, nullptr, 0, 100);
            if (area) area->color = kept;
            ++k;
        }
    }
    return st;
}

// Returns 1 when the point has a label and 0 when it has no bar or labels are off. It repeats the
// ordinal lookup of DrawGanttBoxes, so the box matches the bar's front face without the depth
// shift.
int16_t GANTT_GetDTXTPos(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t format, int16_t *box,
                         char *text, int16_t, int16_t) {
    if (!a || !s) return 0;
    AccSetCurNode(a, series, group);
    int16_t u, w;
    double start;
    if (!barEnds(a, s, &u, &w, &start)) return 0;
    if (s->chartSettings[0] != 1) return 0;
    double lo = 0, hi = 0;
    NumWhereOrdBar(&s->ordSpacing, series, group, 0, &lo, &hi);
    if (text) {
        char buf[HBW_LABELSIZE] = "";
        StdFormat(logOf(s) ? std::log10(start) : start, uint16_t(format < 60 ? format : 0), buf);
        // The text is appended, so the caller must pass a terminated string in a buffer of
        // HBW_LABELSIZE.
        std::size_t used = std::strlen(text);
        std::snprintf(text + used, HBW_LABELSIZE - used, "%s", buf);
    }
    if (box) {
        box[0] = u, box[2] = w;
        box[1] = hbw::clampI16(s->rcPlot[3] + std::trunc(hi)), box[3] = hbw::clampI16(s->rcPlot[3] + std::trunc(lo));
    }
    return 1;
}

int16_t Gantt2D(DrawEnvironment *e, Graph *g, Access *a, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    if (!hbw::live(g) || !hbw::live(e) || !a) return HBW_NOOBJECT;
    hbw::LObj &L = g->look;
    L.subType = 2;
    AxisRecord *Y1 = &L.axes[hbw::AXIS_Y1], *O = &L.axes[hbw::AXIS_O];
    ScaleRequest *r1 = &g->dlook.requests[hbw::REQ_Y1];
    AxisSpace s{};
    int16_t S = AccSeriesCount(a), G = AccGroupsCount(a);
    // The ordinal axis runs vertically here, so its length is the plot height, with y1 as the top.
    // The spacing must be set before InitOrdAxis, which takes its nKind.
    SetOrdSpacing(g, &s.ordSpacing, S, G, int16_t(y1 - y2), 1);
    int16_t st = InitOrdAxis(O, s.ordSpacing.nKind, G, 1);
    SetRawRange(Y1, r1, 0);
    if (!st) st = InitNumAxis(Y1, r1, 0, 0, 0);
    int16_t box[4] = {x1, y2, x2, y1};  // the axis family takes boxes low end first
    if (!st) st = DoNumAxis(a, e, g, Y1, r1, box, 0, 0);
    if (!st) st = DoOrdAxis(e, g, a, O, box, 0, 1, 0);
    if (st) return st;
    s.rcPlot[0] = x1, s.rcPlot[1] = y1, s.rcPlot[2] = x2, s.rcPlot[3] = y2;
    s.nSubType = 2;
    s.pValueAxis = Y1, s.pValueRequest = r1, s.pSecondAxis = O;
    s.nValueLength = int16_t(x2 - x1), s.nSecondLength = int16_t(y1 - y2);
    // The Gantt settings are the look's label and value item words (codes 225, 226): label item 1 writes
    // each task's start on its bar.
    s.chartSettings[0] = L.stock[5], s.chartSettings[1] = L.stock[6];
    BindDTXTPlace(O, Y1, &s);
    AxisSpace *spaces[2] = {&s, nullptr};
    // Each step runs only if the ones before it succeeded. The bars come first, so that trend
    // lines and labels are drawn over them.
    st = DrawGanttBoxes(e, g, a, &s);
    if (!st) st = DoColorLegend(e, g, a, 1);
    if (!st) {
        st = DoLinRLines(g, e, a, reinterpret_cast<void *>(GANTT_GetQDRValue), spaces, 0);
        if (st == HBW_NOTSUPPORTED) st = 0;  // trend lines come with the curve family
    }
    if (!st) st = DoDataLabels(g, e, a, GANTT_GetDTXTPos, spaces, 1);
    return st;
}

}  // extern "C"
