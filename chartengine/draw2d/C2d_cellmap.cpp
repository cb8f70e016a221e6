// The spectral map: a grid of cells, one per series (row, from the top) and group (column), each in the
// look of the class its value falls in (equal classes over the value axis), with the rows and columns
// labelled and a legend strip of the classes along the value scale.
#include "data_private.h"

#include "chart2d_private.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
using hbw::AxisRecord;
using hbw::ScaleRequest;

int32_t nearest(double v) { return hbw::toInt<int32_t>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

int16_t *lowFirst(int16_t l, int16_t t, int16_t r, int16_t b, int16_t *out) {
    out[0] = l, out[1] = b, out[2] = r, out[3] = t;
    return out;
}

}  // namespace

extern "C" {

// The cell of (series, group) as the label's anchor box; the cell sizes ride in the space's spacing.
int16_t GetDTXTPosSpec(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t format, int16_t *box,
                       char *text, int16_t, int16_t) {
    if (!a || !s) return 0;
    AccSetCurNode(a, series, group);
    double v = 0;
    if (AccQDItemAsReal(a, &v, 0)) return 0;
    double w = s->ordSpacing.fGroupPitch, h = s->ordSpacing.fSeriesPitch;
    if (box) {
        box[0] = hbw::clampI16(s->rcPlot[0] + std::trunc(group * w));
        box[2] = hbw::clampI16(s->rcPlot[0] + std::trunc((group + 1) * w));
        box[1] = hbw::clampI16(s->rcPlot[1] - std::trunc(series * h));
        box[3] = hbw::clampI16(s->rcPlot[1] - std::trunc((series + 1) * h));
    }
    if (text) hbw::appendFormattedValue(a, v, format, a->curRow, a->curCol, text);
    return 1;
}

int16_t SpecMap2D(DrawEnvironment *e, Graph *g, Access *a, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    if (!hbw::live(g) || !hbw::live(e) || !a) return HBW_NOOBJECT;
    hbw::LObj &L = g->look;
    int16_t S = AccSeriesCount(a), G = AccGroupsCount(a);
    if (S < 1 || G < 1) return HBW_NODATA;
    AxisRecord *Y1 = &L.axes[hbw::AXIS_Y1];
    ScaleRequest *rq = &g->dlook.requests[hbw::REQ_Y1];
    SetRawRange(Y1, rq, 0);
    int16_t st = InitNumAxis(Y1, rq, 0, 0, 0);
    // The classes: as many as the colour ramp has steps, each with a colour, a border and a shape.
    int16_t d = std::max<int16_t>(hbw::colorRampCount(g), 0);
    if (!st && d) st = BindColors(g, d);
    if (!st && d) st = BindBorders(g, d);
    if (!st && d) st = BindShapes(g, d);
    if (st) return st;
    const Box &f = L.frameRect;
    double w = double(f.right - f.left) / G, h = double(f.top - f.bottom) / S;
    int32_t object = g->dataLabelNoSelect ? 9999 : 259;
    for (int16_t s = 0; s < S && st == 0 && d; ++s)
        for (int16_t gr = 0; gr < G && st == 0; ++gr) {
            AccSetCurNode(a, s, gr);
            double v = 0;
            if (AccQDItemAsReal(a, &v, 0)) continue;
            if (rq->bLog) v = std::log10(v);
            int16_t c = 0;
            // The top of the scale belongs to the last class.
            if (AssignToGroup(v, Y1->fStart, Y1->fEnd * 1.001, d, &c) != 0) continue;
            Box cell = {hbw::clampI16(x1 + nearest(gr * w)), hbw::clampI16(y1 - nearest(s * h)),
                        hbw::clampI16(x1 + nearest((gr + 1) * w)), hbw::clampI16(y1 - nearest((s + 1) * h))};
            st = DrawMarker(e, g, GetQDRShape(g, c), GetGraphRiserColor(g, c), GetQDRBorder(g, c), &cell,
                            gr == 0 ? 9999 : object, c, std::min<int32_t>(int32_t(s) * 256 + gr, 32767), nullptr, 0);
        }
    if (st) return st;
    // Rows down the left, columns along the bottom, without staggering.
    int16_t box[4];
    AxisRecord *rows = &L.axes[hbw::AXIS_S], *columns = &L.axes[hbw::AXIS_O];
    int16_t keptRows = rows->bStagger, keptColumns = columns->bStagger;
    rows->bStagger = columns->bStagger = 0;
    InitOrdAxis(rows, 0, S, 1);
    InitOrdAxis(columns, 0, G, 0);
    st = DoOrdAxis(e, g, a, rows, lowFirst(x1, y1, x2, y2, box), 0, 1, 1);
    if (!st) st = DoOrdAxis(e, g, a, columns, lowFirst(x1, y1, x2, y2, box), 0, 0, 0);
    rows->bStagger = keptRows, columns->bStagger = keptColumns;
    if (st) return st;
    AxisSpace space{};
    space.rcPlot[0] = x1, space.rcPlot[1] = y1, space.rcPlot[2] = x2, space.rcPlot[3] = y2;
    space.pValueAxis = Y1, space.pValueRequest = rq;
    space.ordSpacing.fGroupPitch = w, space.ordSpacing.fSeriesPitch = h;
    AxisSpace *spaces[2] = {&space, nullptr};
    st = DoDataLabels(g, e, a, GetDTXTPosSpec, spaces, 1);
    if (st || !d || !(hbw::showLegend(g) & 1)) return st;
    // The class legend: a strip of the classes in order along the value scale.
    const int16_t *p = &L.group201[11];
    int32_t lw = p[2] - p[0], lh = p[1] - p[3];
    st = DrawRect(e, &L.areaInst[2], &L.lineInst[35], p[0], p[1], p[2], p[3], 6, -3, -3, nullptr, 0);
    if (st) return st;
    bool vertical = lh > lw;
    int32_t mx = vertical ? hbw::toInt<int32_t>(lw * 0.4) : hbw::toInt<int32_t>(lw * 0.1), my = vertical ? hbw::toInt<int32_t>(lh * 0.1) : hbw::toInt<int32_t>(lh * 0.4);
    int32_t sl = p[0] + mx, sr = p[2] - mx, st_ = p[1] - my, sb = p[3] + my;
    // No more boxes than the strip's pixels tell apart: past that each box stands for k classes in a row,
    // in the look of the first (a ramp of thousands of classes would otherwise draw them onto the same
    // pixels).
    double along = vertical ? st_ - sb : sr - sl;
    int32_t k = hbw::shownStride(hbw::devicePixels(e, along, vertical), d);
    int32_t boxes = (d + k - 1) / k;
    double step = along / d * k;
    for (int32_t j = 0; j < boxes && st == 0; ++j) {
        int16_t i = int16_t(j * k);
        double end = std::min<double>((j + 1) * step, along);
        Box b = vertical ? Box{hbw::clampI16(sl), hbw::clampI16(st_ - hbw::toInt<int32_t>(j * step)), hbw::clampI16(sr),
                               hbw::clampI16(st_ - int32_t(end))}
                         : Box{hbw::clampI16(sl + hbw::toInt<int32_t>(j * step)), hbw::clampI16(st_),
                               hbw::clampI16(sl + int32_t(end)), hbw::clampI16(sb)};
        st = DrawMarker(e, g, GetQDRShape(g, i), GetGraphRiserColor(g, i), GetQDRBorder(g, i), &b, 351, i, -4 - i,
                        nullptr, 0);
    }
    if (st) return st;
    // The value scale along the strip; a vertical strip runs from the top down, as its classes do.
    int16_t strip[4] = {hbw::clampI16(sl), hbw::clampI16(sb), hbw::clampI16(sr), hbw::clampI16(st_)};
    int16_t room = hbw::clampI16((vertical ? mx : my) - 40);
    if (vertical) {
        Y1->bDescending = int16_t(!Y1->bDescending);
        InitNumAxis(Y1, rq, 0, 0, 0);
    }
    // The scale is shown and its labels fitted to the strip for the call: the strip is a fraction of the
    // plot's height, and labels at the value axis's own size would run into each other. The label look
    // keeps its size.
    int16_t keptShow = Y1->nShow, keptFit = Y1->bLabelAutofit, keptSize = Y1->pLabelFont ? Y1->pLabelFont->size : 0;
    Y1->nShow = 1, Y1->bLabelAutofit = 1;
    st = DoNumAxis(a, e, g, Y1, rq, strip, room, vertical ? 1 : 0);
    Y1->nShow = keptShow, Y1->bLabelAutofit = keptFit;
    if (Y1->pLabelFont) Y1->pLabelFont->size = keptSize;
    if (vertical) {
        Y1->bDescending = int16_t(!Y1->bDescending);
        InitNumAxis(Y1, rq, 0, 0, 0);
    }
    return st;
}

}  // extern "C"
