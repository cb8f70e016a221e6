// Stock charts: one figure per series and group on an ordinal axis, drawn without the split-axis
// frame: a high-low stem with open and close ticks, or a candlestick whose body is filled when the
// price fell and hollow when it rose; with the position, value and label procedures of these charts
// and the check of a stock data set.
#include "data_private.h"

#include "chart2d_private.h"

#include <algorithm>
#include <cstdio>

namespace {
using hbw::AxisRecord;
using hbw::ScaleRequest;

// Settings the procedures read from the space: stem width, tick thickness, tick length, label item, value item.
enum { S_WIDTH = 0, S_THICK, S_LENGTH, S_LABEL, S_VALUE };

// Odd widths round away from zero for both signs: 5 gives 3 and 4 gives 2, while -5 gives -3 and
// -4 gives -2.
int16_t half(int16_t w) { return hbw::toInt<int16_t>(w >= 0 ? (w + 1) / 2 : std::trunc(w / 2.0 - 0.5)); }

// A space without a value request counts as linear, so placeItem then uses the value as it was
// read.
bool logOf(const AxisSpace *s) {
    auto *rq = static_cast<const ScaleRequest *>(s->pValueRequest);
    return rq && rq->bLog;
}

// An item of the current point mapped on the value axis over the space's height; false when missing or off the axis.
bool placeItem(Access *a, const AxisSpace *s, int16_t item, int16_t *pos, double *raw = nullptr) {
    double v;
    if (AccQDItemAsReal(a, &v, item)) return false;
    // Stored before the logarithm is taken, so the caller compares data values and not axis
    // values. It is set even when the position then proves to be off the axis.
    if (raw) *raw = v;
    if (logOf(s)) v = std::log10(v);
    return AxisPosition(s->pValueAxis, v, s->nValueLength, pos) == 0;
}

// A failed query and a zero flag both count as not available.
bool available(Access *a, int16_t item) {
    int16_t flag = 0;
    return AccQDItemAsAvailable(a, &flag, item) == 0 && flag;
}

// Reads item 1 of the current series, so AccSetCurSeries has to run first. A series that asks for
// the second axis falls back to the first space when prepare set up no second one.
AxisSpace *spaceOf(Access *a, AxisSpace **spaces) {
    int16_t onY2 = 0;
    AccSeriesItemAsInt(a, &onY2, 1);
    return spaces[onY2 && spaces[1] ? 1 : 0];
}

// Lets finish carry on past a step that reports itself as unsupported; other failures pass through
// unchanged.
int16_t optional(int16_t st) { return st == HBW_NOTSUPPORTED ? int16_t(0) : st; }

// The first entry of spaces points into the frame itself, so a copied frame would still refer to
// the original's A. It is therefore passed by reference. The second entry stays null unless
// prepare finds dual axes.
struct Frame {
    AxisSpace A{}, B{};
    AxisSpace *spaces[2] = {&A, nullptr};
};

// Scales, axes and spaces of a stock chart: one slot per group across the plot.
int16_t prepare(DrawEnvironment *e, Graph *g, Access *a, Frame &fr, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    hbw::LObj &L = g->look;
    AxisRecord *Y1 = &L.axes[hbw::AXIS_Y1], *Y2 = &L.axes[hbw::AXIS_Y2], *O = &L.axes[hbw::AXIS_O];
    ScaleRequest *r1 = &g->dlook.requests[hbw::REQ_Y1], *r2 = &g->dlook.requests[hbw::REQ_Y2];
    AxisSpace &A = fr.A;
    int16_t G = AccGroupsCount(a);
    SetOrdSpacing(g, &A.ordSpacing, 1, G, int16_t(x2 - x1), 0);
    int16_t st = InitOrdAxis(O, A.ordSpacing.nKind, G, 0);
    SetRawRange(Y1, r1, 0);
    // From here on the steps run only while st is 0, so the first failure is the one returned and
    // no later axis is drawn after it.
    if (!st) st = InitNumAxis(Y1, r1, 0, 0, 0);
    if (!st && L.dualYAxes) {
        SetRawRange(Y2, r2, 0);
        st = InitNumAxis(Y2, r2, 0, 0, 0);
    }
    int16_t box[4] = {x1, y2, x2, y1};  // the axis family takes boxes low end first
    if (!st) st = DoNumAxis(a, e, g, Y1, r1, box, 0, 1);
    if (!st) st = DoOrdAxis(e, g, a, O, box, 0, 0, 0);
    if (!st && L.dualYAxes) st = DoNumAxis(a, e, g, Y2, r2, box, 0, 1);
    if (st) return st;
    A.rcPlot[0] = x1, A.rcPlot[1] = y1, A.rcPlot[2] = x2, A.rcPlot[3] = y2;
    A.pValueAxis = Y1, A.pValueRequest = r1, A.pSecondAxis = O;
    // Value positions count upwards from y2, which is why the drawing code adds y2 (rcPlot[3]) to
    // them. With y1 = 9000 and y2 = 1000 the length is 8000, and a position of 2000 is drawn at
    // 3000.
    A.nValueLength = int16_t(y1 - y2), A.nSecondLength = int16_t(x2 - x1);
    // The settings are copied into the space because the position, value and label procedures
    // receive the space but not the graph.
    A.chartSettings[S_WIDTH] = L.stock[0], A.chartSettings[S_THICK] = L.stock[1], A.chartSettings[S_LENGTH] = L.stock[2];
    A.chartSettings[S_LABEL] = L.stock[5], A.chartSettings[S_VALUE] = L.stock[6];
    BindDTXTPlace(Y1, O, &A);
    if (L.dualYAxes) {
        // The copy must come after A is filled in: B takes over its plot rectangle, ordinal
        // spacing and settings, and differs in the value axis and its request.
        fr.B = A;
        fr.B.pValueAxis = Y2, fr.B.pValueRequest = r2;
        BindDTXTPlace(Y2, O, &fr.B);
        fr.spaces[1] = &fr.B;
    }
    L.riserColorHint = 0;
    return 0;
}

// Runs once the figures are drawn, so the lines and labels come on top of them. The legend and the
// data labels are not passed through optional, so an unsupported result from either ends the
// sequence and becomes the chart's status.
int16_t finish(DrawEnvironment *e, Graph *g, Access *a, Frame &fr) {
    int16_t st = DoColorLegend(e, g, a, 1);
    if (!st) st = optional(DoSeriesLines(g, e, a, reinterpret_cast<void *>(GANTT_GetQDRPos), fr.spaces, 1));
    if (!st) st = optional(DoLinRLines(g, e, a, reinterpret_cast<void *>(GANTT_GetQDRValue), fr.spaces, 1));
    if (!st) st = DoDataLabels(g, e, a, STOC_GetDTXTPos, fr.spaces, 2);
    if (!st) st = optional(DoUserLines(g, e, a, fr.spaces, 1));
    return st;
}

}  // namespace

extern "C" {

int16_t StockMkt(DrawEnvironment *e, Graph *g, Access *a, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    if (!hbw::live(g) || !hbw::live(e) || !a) return HBW_NOOBJECT;
    // The frame has to outlive finish, which hands its spaces on to the line and label steps.
    Frame fr;
    int16_t st = prepare(e, g, a, fr, x1, y1, x2, y2);
    if (st) return st;
    hbw::LObj &L = g->look;
    // Open and close ticks need both the item in the data and the matching switch in the look;
    // either one missing drops that tick for the whole chart.
    bool withOpen = available(a, 2) && L.stock[3], withClose = available(a, 3) && L.stock[4];
    int16_t W = L.stock[0], T = L.stock[1], len = L.stock[2];
    int16_t S = AccSeriesCount(a), G = AccGroupsCount(a);
    for (int16_t s = 0; s < S && st == 0; ++s) {
        AccSetCurSeries(a, s);
        AxisSpace *sp = spaceOf(a, fr.spaces);
        int16_t abs = AccSeriesCon2Abs(a, s);
        for (int16_t gr = 0; gr < G && st == 0; ++gr) {
            AccSetCurGroups(a, gr);
            int16_t absGroup = AccGroupsCon2Abs(a, gr), ord = 0;
            NumWhereOrd(&sp->ordSpacing, s, gr, &ord);
            // The right edge is derived from the left one, so the stem is exactly W wide even for
            // odd widths: x = 100 and W = 5 give 97 to 102.
            int32_t x = x1 + ord, left = x - half(W), right = left + W;
            AreaInst *area = GetQDRColor(g, abs, absGroup);
            LineInst *line = GetQDRBorder(g, abs);
            int16_t hi, lo, op, cl;
            // Without both ends there is no stem, and the ticks are left out with it.
            if (!placeItem(a, sp, 0, &hi) || !placeItem(a, sp, 1, &lo)) continue;
            // Stems and ticks are a few pixels across: where their border would cover them they are drawn
            // in their colour alone.
            auto figure = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
                // The corners are summed in 32 bits and clamped here, so a figure reaching past
                // the 16-bit range is cut at the limit instead of wrapping round.
                Box box = {hbw::clampI16(l), hbw::clampI16(t), hbw::clampI16(r), hbw::clampI16(b)};
                LineInst *border = hbw::showRiser(e, area, line, box);
                return DrawRect(e, area, border, box.left, box.top, box.right, box.bottom, 350, abs, absGroup, nullptr,
                                0);
            };
            st = figure(left, y2 + hi, right, y2 + lo);
            // Leaves the group loop; the st == 0 test then ends the series loop, and finish is
            // skipped.
            if (st) break;
            if (withOpen && placeItem(a, sp, 2, &op)) {
                // Centres the tick on the value: with T = 4 and a value at 500 it spans 502 down
                // to 498. The open tick grows leftwards from the stem's left edge, the close tick
                // rightwards from its right edge.
                int32_t top = y2 + op + half(T);
                st = figure(left - len, top, left, top - T);
            }
            if (!st && withClose && placeItem(a, sp, 3, &cl)) {
                int32_t top = y2 + cl + half(T);
                st = figure(right, top, right + len, top - T);
            }
        }
    }
    return st ? st : finish(e, g, a, fr);
}

// Shares prepare and finish with StockMkt, but decides on open and close from the data alone,
// without the look's two switches.
int16_t JapaneseStockMkt(DrawEnvironment *e, Graph *g, Access *a, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    if (!hbw::live(g) || !hbw::live(e) || !a) return HBW_NOOBJECT;
    Frame fr;
    int16_t st = prepare(e, g, a, fr, x1, y1, x2, y2);
    if (st) return st;
    bool withOpen = available(a, 2), withClose = available(a, 3);
    int16_t W = g->look.stock[0];
    int16_t S = AccSeriesCount(a), G = AccGroupsCount(a);
    for (int16_t s = 0; s < S && st == 0; ++s) {
        AccSetCurSeries(a, s);
        AxisSpace *sp = spaceOf(a, fr.spaces);
        int16_t abs = AccSeriesCon2Abs(a, s);
        for (int16_t gr = 0; gr < G && st == 0; ++gr) {
            AccSetCurGroups(a, gr);
            int16_t ord = 0;
            NumWhereOrd(&sp->ordSpacing, s, gr, &ord);
            int16_t x = hbw::clampI16(x1 + ord);
            AreaInst *area = GetQDRColor(g, abs, gr);
            LineInst *line = GetQDRBorder(g, abs);
            // The wicks, a hollow body and a flat day's line are the candle's drawing itself: they take the
            // series' data line (its border look in the series' colour), as a line chart's line does, where
            // the border look (white by default) would leave them unseen.
            LineInst *stroke = GetDataSerLine(g, AccSeriesCountAbs(a), abs);
            // Falls back to the border look when the series has no data line, so stroke may still
            // be null if that is null too.
            if (!stroke) stroke = line;
            // Both sides use the same half width, which keeps the wick in the middle; an odd width
            // therefore grows by one, W = 5 giving 3 on either side.
            int16_t left = hbw::clampI16(x - half(W)), right = hbw::clampI16(x + half(W));
            int16_t hi, lo, op, cl;
            double vo = 0, vc = 0;
            // A point without its open or close has no body to draw.
            if (!withOpen || !withClose) continue;
            if (!placeItem(a, sp, 0, &hi) || !placeItem(a, sp, 1, &lo) || !placeItem(a, sp, 2, &op, &vo) ||
                !placeItem(a, sp, 3, &cl, &vc))
                continue;
            // Sorted by position, so the wicks meet the correct edge of the body whether the price
            // rose or fell.
            int16_t top = std::max(op, cl), bottom = std::min(op, cl);
            // The wick is drawn in two parts, above and below the body, because a single line from
            // high to low would show through a hollow body.
            st = DrawLine(e, stroke, x, hbw::clampI16(y2 + hi), x, hbw::clampI16(y2 + top), 9999, abs, gr, nullptr, 0);
            if (!st)
                st = DrawLine(e, stroke, x, hbw::clampI16(y2 + lo), x, hbw::clampI16(y2 + bottom + 25), 9999, abs, gr,
                              nullptr, 0);
            if (st) break;
            Box body = {left, hbw::clampI16(y2 + top), right, hbw::clampI16(y2 + bottom)};
            // Compares the data values, not the positions: two different prices that land on the
            // same position still go through the body branches. Equal prices give a line at the
            // open across the body's width.
            if (vo == vc)
                st = DrawLine(e, stroke, left, hbw::clampI16(y2 + op), right, hbw::clampI16(y2 + op), 350, -3, -3, nullptr, 0);
            else if (vo > vc) {
                LineInst *border = hbw::showRiser(e, area, line, body);
                st = DrawRect(e, area, border, body.left, body.top, body.right, body.bottom, 350, abs, gr, nullptr, 0);
            }
            else
                // A rising day's body is hollow: drawn without a fill look.
                st = DrawRect(e, nullptr, stroke, body.left, body.top, body.right, body.bottom, 350, abs, gr, nullptr, 0);
        }
    }
    return st ? st : finish(e, g, a, fr);
}

// Returns 0 for consistent data, or the code of the first bad point, going through the groups of
// one series before the next. With high 10 and low 5, an open of 11 gives 2 and a close of 4 gives
// 3. A failed binding returns its own status instead.
int16_t CheckStockMktData(Graph *g) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    Access a;
    int16_t st = AccBindGraph(g, &a);
    if (st) {
        // The access is unbound on this path too, even though the binding failed.
        AccUnBindGraph(g, &a);
        return st;
    }
    bool withOpen = available(&a, 2), withClose = available(&a, 3);
    int16_t result = 0, S = AccSeriesCount(&a), G = AccGroupsCount(&a);
    for (int16_t s = 0; s < S && result == 0; ++s) {
        AccSetCurSeries(&a, s);
        for (int16_t gr = 0; gr < G && result == 0; ++gr) {
            AccSetCurGroups(&a, gr);
            double hi, lo, op, cl;
            // A point without its high or low has no range to test against and is passed over. A
            // missing open, by contrast, still lets the close be tested below.
            if (AccQDItemAsReal(&a, &hi, 0) || AccQDItemAsReal(&a, &lo, 1)) continue;
            // 1: the low lies above the high.
            if (lo - hi > hbw::kTiny) result = 1;
            else if (withOpen && AccQDItemAsReal(&a, &op, 2) == 0 && (op < lo - hbw::kTiny || op > hi + hbw::kTiny))
                result = 2;
            else if (withClose && AccQDItemAsReal(&a, &cl, 3) == 0 && (cl < lo - hbw::kTiny || cl > hi + hbw::kTiny))
                result = 3;
        }
    }
    AccUnBindGraph(g, &a);
    return result;
}

// Returns 1 when the point was found and 0 otherwise, the reverse of the status codes used by the
// drawing functions. On 0 the outputs are left untouched. The call moves the access to the given
// node, and either output pointer may be null.
int16_t GANTT_GetQDRPos(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x, int16_t *y) {
    if (!a || !s) return 0;
    AccSetCurNode(a, series, group);
    double v;
    if (AccQDItemAsReal(a, &v, s->chartSettings[S_VALUE])) return 0;
    auto &ax = *static_cast<AxisRecord *>(s->pValueAxis);
    int16_t pos = 0, ord = 0;
    NumWhere(v, ax.fStart, ax.fEnd, s->rcPlot[1] - s->rcPlot[3], &pos);
    NumWhereOrd(&s->ordSpacing, series, group, &ord);
    if (y) *y = hbw::clampI16(pos + s->rcPlot[3]);
    if (x) *x = hbw::clampI16(ord + s->rcPlot[0]);
    return 1;
}
int16_t GetQDRPosStoc(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x, int16_t *y) {
    return GANTT_GetQDRPos(a, s, series, group, x, y);
}

// Both outputs are written even when the item is missing, so the caller has to test the result
// before using them. Groups count from 1 on the x scale: group 0 gives 1.0.
int16_t GANTT_GetQDRValue(Access *a, AxisSpace *s, int16_t series, int16_t group, double *x, double *y) {
    if (!a || !s) return 0;
    AccSetCurNode(a, series, group);
    double v = 0;
    int16_t ok = AccQDItemAsReal(a, &v, s->chartSettings[S_VALUE]) == 0;
    if (y) *y = v;
    if (x) *x = group + 1.0;
    return ok;
}
int16_t STOC_GetQDRValue(Access *a, AxisSpace *s, int16_t series, int16_t group, double *x, double *y) {
    return GANTT_GetQDRValue(a, s, series, group, x, y);
}

// Appends the label's text and gives the box of the figure it belongs to: the whole stem for high
// or low, the tick for open or close. The box runs left, top, right, bottom.
int16_t STOC_GetDTXTPos(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t format, int16_t *box,
                        char *text, int16_t, int16_t) {
    if (!a || !s) return 0;
    AccSetCurNode(a, series, group);
    int16_t item = std::clamp<int16_t>(s->chartSettings[S_LABEL], 0, 3);
    double v = 0;
    AccQDItemAsReal(a, &v, item);
    // The text is appended before the item is placed, so it may have been written even when the
    // result is 0.
    if (text) hbw::appendFormattedValue(a, v, format, a->curRow, a->curCol, text);
    int16_t W = s->chartSettings[S_WIDTH], T = s->chartSettings[S_THICK], len = s->chartSettings[S_LENGTH], ord = 0;
    NumWhereOrd(&s->ordSpacing, series, group, &ord);
    int32_t x = s->rcPlot[0] + ord, left = x - half(W), right = left + W, bottom = s->rcPlot[3];
    int16_t at;
    if (!placeItem(a, s, item, &at)) return 0;
    int32_t b[4];
    if (item <= 1) {
        // The stem needs both ends, and 1 - item swaps high (0) and low (1) to find the other one.
        int16_t other;
        if (!placeItem(a, s, int16_t(1 - item), &other)) return 0;
        int16_t hi = item == 0 ? at : other, lo = item == 0 ? other : at;
        b[0] = left, b[1] = bottom + hi, b[2] = right, b[3] = bottom + lo;
    } else {
        // Repeats the tick geometry of StockMkt; the two must be changed together or the labels
        // drift off their ticks.
        int32_t top = bottom + at + half(T);
        b[0] = item == 2 ? left - len : right, b[2] = item == 2 ? left : right + len, b[1] = top, b[3] = top - T;
    }
    if (box)
        for (int i = 0; i < 4; ++i) box[i] = hbw::clampI16(b[i]);
    return 1;
}

}  // extern "C"
