// Radar and polar charts. A radar chart puts the groups on spokes round a circle and each series'
// values along them, as closed lines, filled areas or stacked bands; a polar chart places each point
// by an angle and a radius. Angles run 1024 units a turn counter-clockwise from the start angle,
// radii 32767 units from the centre to the rim. The charts' axis spaces carry a position procedure so
// that the series lines, trend lines and data labels of the other charts draw on them unchanged.
#include "../curves/curve_private.h"
#include "../draw2d/chart2d_private.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

namespace {
constexpr double kTurn = 1024.0, kRim = 32767.0;
enum { CS_KIND = 0, CS_GROUPS, CS_START };  // words of AxisSpace::chartSettings
enum { KIND_RADAR = 1, KIND_POLAR = 2 };

// The start angle of both charts, in degrees.
int16_t &startAngle(Graph *g) { return g->plain2D[252]; }
int16_t lineMode(Graph *g, int16_t abs) {
    SerDepLook *d = hbw::vaAt<SerDepLook>(g->look.handles[hbw::H_SERDEPLOOKS], abs);
    return d ? d->serDepAttr96 : 0;
}
int32_t objectId(Graph *g, int32_t id) { return g->dataLabelNoSelect ? 9999 : id; }

// The point at angle position p (1024ths, start not yet added) and radial position v (0..32767).
bool place(const AxisSpace *s, double p, double v, int16_t *x, int16_t *y) {
    if (!std::isfinite(p) || !std::isfinite(v)) return false;
    double turn = std::fmod(p + s->chartSettings[CS_START], kTurn);
    if (turn < 0) turn += kTurn;  // negative start angles turn the same way as positive ones
    int16_t deg = int16_t(std::lround(turn * 360.0 / kTurn) % 360);
    int16_t rx = int16_t((int32_t(s->rcPlot[2]) - s->rcPlot[0]) / 2), ry = int16_t((int32_t(s->rcPlot[1]) - s->rcPlot[3]) / 2);
    int32_t cx = (int32_t(s->rcPlot[0]) + s->rcPlot[2]) / 2, cy = (int32_t(s->rcPlot[1]) + s->rcPlot[3]) / 2;
    Point d;
    FindPtFromAngle(deg, rx, ry, &d);
    if (x) *x = hbw::clampI16(cx + std::trunc(v / kRim * d.x));
    if (y) *y = hbw::clampI16(cy + std::trunc(v / kRim * d.y));
    return true;
}

// Radial position of a value on the space's radial axis; false when it lies off the axis.
bool radial(const AxisSpace *s, double value, double *v) {
    auto *A = static_cast<hbw::AxisRecord *>(s->pValueAxis);
    auto *R = static_cast<hbw::ScaleRequest *>(s->pValueRequest);
    if (!A) return false;
    if (R && R->bLog) {
        if (value <= 0) return false;
        value = std::log10(value);
    }
    double lo = std::min(A->fStart, A->fEnd), hi = std::max(A->fStart, A->fEnd);
    if (!(value >= lo - 1e-9 * (hi - lo) && value <= hi + 1e-9 * (hi - lo)) || hi == lo) return false;
    *v = (value - A->fStart) / (A->fEnd - A->fStart) * kRim;
    if (*v < 0) *v = 0;
    return true;
}

// Angular position of a value: the group (radar, value = group + 1) or the angle axis (polar, cyclic).
bool angular(const AxisSpace *s, double value, double *p) {
    if (s->chartSettings[CS_KIND] == KIND_RADAR) {
        int16_t G = s->chartSettings[CS_GROUPS];
        if (G <= 0) return false;
        *p = (value - 1.0) * kTurn / G;
        return true;
    }
    auto *A = static_cast<hbw::AxisRecord *>(s->pSecondAxis);
    auto *R = static_cast<hbw::ScaleRequest *>(s->pSecondRequest);
    if (!A || A->fEnd == A->fStart) return false;
    if (R && R->bLog) {
        if (value <= 0) return false;
        value = std::log10(value);
    }
    *p = (value - A->fStart) / (A->fEnd - A->fStart) * kTurn;
    return true;
}

bool item(Access *a, int16_t group, int16_t slot, double *v) {
    return AccSetCurGroups(a, group) == 0 && AccQDItemAsReal(a, v, slot) == 0 && std::isfinite(*v);
}

Box markerBox(DrawEnvironment *e, Access *a, int16_t x, int16_t y) {
    int16_t half = GetQDRMarkerSize(a);
    Box b = {int16_t(-half), half, half, int16_t(-half)};
    Margins none{};
    double aspect = GetDeviceAspect(e);
    ConstrainBoxAspect(&b, &none, aspect != 0.0 ? 1.0 / aspect : 1.0);
    return {hbw::clampI16(b.left + x), hbw::clampI16(b.top + y), hbw::clampI16(b.right + x), hbw::clampI16(b.bottom + y)};
}

LineInst *axisLine(Graph *g, const hbw::AxisRecord &ax) {
    LineInst *l = GetGraphLineInst(g, ax.tickMajor.lineIndex);
    return l ? l : GetGraphLineInst(g, 21);
}

std::string formatted(Access *a, double v, const hbw::ScaleRequest *rq, int32_t object) {
    char text[HBW_LABELSIZE] = "";
    int16_t format = rq ? rq->nLabelFormat : 0;
    if (format < 60) StdFormat(v, uint16_t(format), text);
    else if (a && a->storage && a->storage->info.formatProc)
        a->storage->info.formatProc(v, text, HBW_LABELSIZE, format, int16_t(object), -3, -3, a->storage->info.user);
    text[HBW_LABELSIZE - 1] = '\0';
    const char *t = text;
    while (*t == ' ') ++t;
    return t;
}

// A label placed beside a rim point: ending at it on the left, starting at it on the right, centred on
// it near the top and bottom; vertically centred.
int16_t rimLabel(DrawEnvironment *e, Graph *g, const std::string &text, int16_t ax, int16_t ay, double degrees,
                 int32_t object, int16_t index) {
    FontInst *font = GetGraphFontInst(g, 3);
    if (!font || text.empty()) return 0;
    int16_t w = 0, h = 0;
    if (e->hRefDC) Get1LabelDimensions(e, text.c_str(), font, &w, &h);
    else Fast1DimEstimate(text.c_str(), font, &w, &h);
    double d = std::fmod(std::fmod(degrees, 360.0) + 360.0, 360.0);
    int32_t left;
    if (d > 100 && d < 260) left = ax - w;
    else if (d < 80 || d > 280) left = ax;
    else left = ax - w / 2;
    Box b = {hbw::clampI16(left), hbw::clampI16(ay + h / 2), hbw::clampI16(left + w), hbw::clampI16(ay - h / 2)};
    return DrawLabel(e, font, &b, text.c_str(), object, -3, index, nullptr, 0);
}

// The radius of the circle in the box (left, top, right, bottom) in device pixels, and the length of its
// rim: the lengths the rings and spokes of a radial and an angle axis are spread over.
double radiusPixels(DrawEnvironment *e, const int16_t *box) {
    return std::min(hbw::devicePixels(e, (int32_t(box[2]) - box[0]) / 2.0, false),
                    hbw::devicePixels(e, (int32_t(box[1]) - box[3]) / 2.0, true));
}
double rimPixels(DrawEnvironment *e, const int16_t *box) { return 2 * 3.14159265358979323846 * radiusPixels(e, box); }

// How far apart, in device pixels, rings or spokes drawn with `line` stand at the least so that they are told
// apart. Pens of up to ten pixels keep the pitch `ordinary` their pictures have always been drawn at (4 for
// the grid, 2 for minor lines); a wider pen needs its own width and `free` pixels beside it, so that the
// lines drawn times their width stays within what the circle can show: at the ordinary pitch, a thousand
// divisions drawn with a pen as wide as the picture allows painted it over hundreds of times.
constexpr int kOrdinaryPen = 10;
double linePitch(DrawEnvironment *e, const LineInst *line, double ordinary, int free) {
    int pen = line ? hbw::penPixels(e, line->width) : 1;
    return pen > kOrdinaryPen ? double(pen) + free : ordinary;
}
double gridPitch(DrawEnvironment *e, const LineInst *line) { return linePitch(e, line, 4, 3); }
double minorPitch(DrawEnvironment *e, const LineInst *line) { return linePitch(e, line, 2, 1); }

// The line of a radial axis's minor rings: their own look, else the axis's.
LineInst *minorLine(Graph *g, const hbw::AxisRecord &ax) {
    LineInst *line = GetGraphLineInst(g, ax.tickMinor.lineIndex);
    return line ? line : axisLine(g, ax);
}

// Every how many of `steps` evenly spread labels along `length` device pixels one is written, so that those
// written keep clear of each other: apart by the size (width or height, whichever is larger) of the largest
// of the labels at `samples` steps. Their texts come from `text` by step.
template <class Text>
int32_t labelStride(DrawEnvironment *e, Graph *g, double length, int32_t steps, std::initializer_list<int32_t> samples,
                    Text text) {
    FontInst *font = GetGraphFontInst(g, 3);
    if (!font || steps <= 1) return 1;
    double size = 1;
    for (int32_t i : samples) {
        std::string t = text(std::clamp(i, 0, steps - 1));
        int16_t w = 0, h = 0;
        if (e->hRefDC) Get1LabelDimensions(e, t.c_str(), font, &w, &h);
        else Fast1DimEstimate(t.c_str(), font, &w, &h);
        size = std::max({size, hbw::devicePixels(e, w, false), hbw::devicePixels(e, h, true)});
    }
    return hbw::shownStride(length, steps, size);
}

// The steps of an axis are counted, not added up: a step too small to move a value of the scale's size
// (or one of infinity, across a scale of the whole double range) would leave the sum where it was or carry
// it on for ever. No axis draws more than this many.
constexpr int32_t kMostSteps = 32768;

// The value `k` steps on from `from`: `from` itself for none, whatever the step (none of a step of infinity
// is no number).
double stepsOn(double from, int32_t k, double step) { return k == 0 ? from : from + k * step; }

// The radial axis's major steps beyond its minimum as shares of the radius (0 at the centre, 1 on the
// rim), the rim included when a step lands on it.
std::vector<double> radialTicks(const hbw::AxisRecord &ax) {
    std::vector<double> out;
    double span = ax.fEnd - ax.fStart;
    if (span == 0.0 || !(ax.fStep > 0)) return out;
    double lo = std::min(ax.fStart, ax.fEnd), hi = std::max(ax.fStart, ax.fEnd);
    for (int32_t k = 1; k <= kMostSteps; ++k) {
        double t = stepsOn(lo, k, ax.fStep);
        if (!(t <= hi + ax.fStep * 1e-9)) break;
        double r = std::fabs((t - ax.fStart) / span);
        if (r > 0 && r <= 1.0 + 1e-9) out.push_back(std::min(r, 1.0));
    }
    return out;
}

// How far in from the rim a spoke reaches, as a share of the radius: the share of the last radial step
// below the limit, or of step number `depth` when it is given; -1 when there is no such step (no spoke).
double spokeReach(const std::vector<double> &ticks, double limit, int16_t depth = -1) {
    if (depth >= 1) return size_t(depth) <= ticks.size() ? ticks[size_t(depth) - 1] : -1.0;
    double u = -1.0;
    for (double t : ticks)
        if (t < limit - 1e-9) u = t;
    return u;
}

struct Circle {
    AxisSpace spaces[2]{};
    AxisSpace *ptr[2] = {nullptr, nullptr};
    hbw::AxisRecord groupAxis{};  // x range of the radar's trend lines: 1 .. groups
};

void buildSpaces(Graph *g, Circle &c, const Box *box, int16_t kind, int16_t groups) {
    hbw::LObj &L = g->look;
    AxisSpace &A = c.spaces[0];
    A = AxisSpace{};
    A.rcPlot[0] = box->left, A.rcPlot[1] = box->top, A.rcPlot[2] = box->right, A.rcPlot[3] = box->bottom;
    A.pValueAxis = &L.axes[hbw::AXIS_Y1], A.pValueRequest = &g->dlook.requests[hbw::REQ_Y1];
    A.nValueLength = int16_t(kRim);
    if (kind == KIND_RADAR) {
        c.groupAxis.fStart = 1, c.groupAxis.fEnd = groups > 1 ? groups : 2;
        A.pSecondAxis = &c.groupAxis;
    } else {
        A.pSecondAxis = &L.axes[hbw::AXIS_X], A.pSecondRequest = &g->dlook.requests[hbw::REQ_X];
    }
    A.nSecondLength = int16_t(kTurn);
    A.pfnAxesWhere = reinterpret_cast<void *>(kind == KIND_RADAR ? RADAR_AxesWhere : POLAR_AxesWhere);
    A.chartSettings[CS_KIND] = kind;
    A.chartSettings[CS_GROUPS] = groups;
    // Whole turns dropped: the positions are taken modulo a turn anyway, and a start of thousands of degrees
    // has more 1024ths than the setting's 16 bits hold.
    A.chartSettings[CS_START] = int16_t(std::fmod(std::trunc(startAngle(g) * kTurn / 360.0), kTurn));
    c.ptr[0] = &A;
    if (L.dualYAxes) {
        c.spaces[1] = A;
        c.spaces[1].pValueAxis = &L.axes[hbw::AXIS_Y2], c.spaces[1].pValueRequest = &g->dlook.requests[hbw::REQ_Y2];
        c.ptr[1] = &c.spaces[1];
    }
}

// The data labels' box is the marker's: left centred both ways, a label would cover its marker, so it
// goes above it instead (a placement the axes ask for is kept).
void labelsBesideMarkers(Circle &c) {
    for (AxisSpace &s : c.spaces)
        if (s.nHorzPlace == 0 && s.nVertPlace == 0) s.nVertPlace = 4;
}

// While it lives, the second radial axis runs the way the first does, from the centre out: the two share
// the chart's circles. (The look's second value axis runs downwards by default, for the lower half of the
// split rectangular charts; on a circle that would put its largest values at the centre.)
class SecondRadialDirection {
public:
    explicit SecondRadialDirection(Graph *g)
        : second(g->look.axes[hbw::AXIS_Y2].bDescending), kept(second) {
        second = g->look.axes[hbw::AXIS_Y1].bDescending;
    }
    ~SecondRadialDirection() { second = kept; }
    SecondRadialDirection(const SecondRadialDirection &) = delete;
    SecondRadialDirection &operator=(const SecondRadialDirection &) = delete;

private:
    int16_t &second;
    int16_t kept;
};

int16_t scaleRadial(Graph *g, bool stacked) {
    hbw::LObj &L = g->look;
    SetRawRange(&L.axes[hbw::AXIS_Y1], &g->dlook.requests[hbw::REQ_Y1], stacked);
    int16_t st = InitNumAxis(&L.axes[hbw::AXIS_Y1], &g->dlook.requests[hbw::REQ_Y1], stacked, 0, 0);
    if (!st && L.dualYAxes) {
        SetRawRange(&L.axes[hbw::AXIS_Y2], &g->dlook.requests[hbw::REQ_Y2], stacked);
        st = InitNumAxis(&L.axes[hbw::AXIS_Y2], &g->dlook.requests[hbw::REQ_Y2], stacked, 0, 0);
    }
    return st;
}

// The radial axes' circles (what 2) and a scale along the upward radius (what 1).
int16_t radialAxes(DrawEnvironment *e, Graph *g, Access *a, Circle &c, int16_t what) {
    int16_t st = 0;
    for (int k = 0; k < 2 && st == 0; ++k)
        if (c.ptr[k]) st = DoNumAxisRadial(a, e, g, c.ptr[k]->pValueAxis, c.ptr[k]->pValueRequest,
                                          c.ptr[k]->rcPlot, 0, hbw::radialAxisFlags(g, k), int16_t(k), what);
    return st;
}

// The stacked radar's point of a series at a group: the top of its band, kept in the space's series
// buffer (locations first, then the values) by the curve pass below.
int16_t stackTopPos(Access *a, AxisSpace *s, int16_t, int16_t group, int16_t *x, int16_t *y) {
    if (!a || !s || !s->pSerQDR || group < 0 || group >= AccGroupsCount(a)) return 0;
    const auto *values = reinterpret_cast<const double *>(static_cast<int16_t *>(s->pSerQDR) + AccGroupsCount(a));
    double v;
    std::memcpy(&v, values + group, sizeof v);
    return RADAR_AxesWhere(s, group + 1.0, v, x, y);
}

// The curves of a stacked radar: each series' switched-on curves drawn through the tops of its bands.
int16_t drawRadarCurves(Graph *g, DrawEnvironment *e, Access *a, Circle &c) {
    int16_t S = AccSeriesCount(a), G = AccGroupsCount(a), st = 0, slot = 0;
    if (G <= 0) return 0;
    // G locations (unused here) then G doubles, as the stacked value procedure reads them.
    std::vector<int16_t> buffer(size_t(G) + size_t(G) * (sizeof(double) / sizeof(int16_t)), 0);
    std::vector<double> sums(size_t(G), 0.0);
    auto *values = reinterpret_cast<double *>(buffer.data() + G);
    for (int16_t s = 0; s < S && st == 0; ++s) {
        AccSetCurSeries(a, s);
        AxisSpace *space = hbw::curveSpace(a, c.ptr);
        int16_t abs = AccSeriesCon2Abs(a, s);
        SeriesLook *l = hbw::curveLook(g, abs);
        for (int16_t gr = 0; gr < G; ++gr) {
            double v = 0;
            if (!item(a, gr, 0, &v) || v < 0) v = 0;
            sums[size_t(gr)] += v;
            double top = sums[size_t(gr)];
            std::memcpy(values + gr, &top, sizeof top);
        }
        if (space && l) {
            space->pSerQDR = buffer.data();
            QDRValueProc value = RADAR_GetStackQDRValue;
            if (l->serAttr99) st = BSpline(g, e, a, s, abs, value, space, 1, 0, nullptr, 0);
            if (!st && l->serAttr110) st = MovAvg(g, e, a, s, abs, value, space, 1, hbw::movingAveragePeriod(g));
            if (!st && l->serAttr98) st = Connected(g, e, a, s, abs, stackTopPos, space, 1, slot);
            if (!st && l->serAttr109) st = MeanLine(g, e, a, s, abs, value, space, 1);
            if (!st && l->serAttr111) st = StandardDeviation(g, e, a, s, abs, value, space, 1);
            if (!st && l->serAttr106) st = DoLinRNaturalLog(g, e, a, s, abs, value, space, 1);
            if (!st && l->serAttr107) st = DoLinRNPoly(g, e, a, s, abs, value, space, 1);
            space->pSerQDR = nullptr;
        }
        if (!(l && l->emphasis)) ++slot;
    }
    return st;
}
}  // namespace

extern "C" {

int16_t RADAR_AxesWhere(AxisSpace *s, double angleValue, double radialValue, int16_t *x, int16_t *y) {
    double p, v;
    if (!s || !angular(s, angleValue, &p) || !radial(s, radialValue, &v)) return 0;
    return place(s, p, v, x, y) ? 1 : 0;
}
int16_t POLAR_AxesWhere(AxisSpace *s, double angleValue, double radialValue, int16_t *x, int16_t *y) {
    return RADAR_AxesWhere(s, angleValue, radialValue, x, y);
}

int16_t RADAR_GetQDRPos(Access *a, AxisSpace *s, int16_t, int16_t group, int16_t *x, int16_t *y) {
    double v;
    if (!a || !s || !item(a, group, 0, &v)) return 0;
    return RADAR_AxesWhere(s, group + 1.0, v, x, y);
}

// The band of a stacked radar series at a group: its bottom on the values of the series before it and its top
// on those and its own (negative values count as 0), both on the group's spoke. x and y receive the bottom
// first, then the top.
int16_t RADAR_GetQDRPosBoth(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x, int16_t *y) {
    if (!a || !s || series < 0 || series >= AccSeriesCount(a)) return 0;
    double base = 0, v = 0;
    for (int16_t k = 0; k < series; ++k) {
        AccSetCurSeries(a, k);
        if (item(a, group, 0, &v) && v > 0) base += v;
    }
    AccSetCurSeries(a, series);
    if (!item(a, group, 0, &v) || v < 0) v = 0;
    int16_t bx = 0, by = 0, tx = 0, ty = 0;
    int16_t placed = RADAR_AxesWhere(s, group + 1.0, base, &bx, &by) && RADAR_AxesWhere(s, group + 1.0, base + v, &tx, &ty);
    if (x) x[0] = bx, x[1] = tx;
    if (y) y[0] = by, y[1] = ty;
    return placed;
}

int16_t RADAR_GetQDRValue(Access *a, AxisSpace *, int16_t, int16_t group, double *x, double *y) {
    double v;
    if (!a || !item(a, group, 0, &v)) return 0;
    if (x) *x = group + 1.0;
    if (y) *y = v;
    return 1;
}

int16_t POLAR_GetQDRPos(Access *a, AxisSpace *s, int16_t, int16_t group, int16_t *x, int16_t *y) {
    double angle, r;
    if (!a || !s || !item(a, group, 0, &angle) || !item(a, group, 1, &r)) return 0;
    return POLAR_AxesWhere(s, angle, r, x, y);
}

int16_t RADAR_GetDTXTPos(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t, int16_t *box, char *text,
                         int16_t, int16_t) {
    int16_t x, y;
    double v;
    if (!a || !s || !item(a, group, 0, &v) || !RADAR_GetQDRPos(a, s, series, group, &x, &y)) return 0;
    if (text) std::snprintf(text, HBW_LABELSIZE, "%s", formatted(a, v, static_cast<hbw::ScaleRequest *>(s->pValueRequest), 260).c_str());
    int16_t half = GetQDRMarkerSize(a);
    if (box) box[0] = hbw::clampI16(x - half), box[1] = hbw::clampI16(y + half), box[2] = hbw::clampI16(x + half), box[3] = hbw::clampI16(y - half);
    return 1;
}

int16_t POLAR_GetDTXTPos(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t, int16_t *box, char *text,
                         int16_t, int16_t) {
    int16_t x, y;
    double angle, r;
    if (!a || !s || !item(a, group, 0, &angle) || !item(a, group, 1, &r) || !POLAR_GetQDRPos(a, s, series, group, &x, &y))
        return 0;
    if (text) {
        std::string t = "(" + formatted(a, angle, static_cast<hbw::ScaleRequest *>(s->pSecondRequest), 260) + ", " +
                        formatted(a, r, static_cast<hbw::ScaleRequest *>(s->pValueRequest), 260) + ")";
        std::snprintf(text, HBW_LABELSIZE, "%s", t.c_str());
    }
    int16_t half = GetQDRMarkerSize(a);
    if (box) box[0] = hbw::clampI16(x - half), box[1] = hbw::clampI16(y + half), box[2] = hbw::clampI16(x + half), box[3] = hbw::clampI16(y - half);
    return 1;
}

int16_t DoPolarDataLine(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t abs, QDRPosProc pos,
                        AxisSpace *s, int16_t mode) {
    if (!hbw::live(g) || !a || !pos || !s) return HBW_NOOBJECT;
    int16_t st = 0;
    std::vector<Point2D> pts;
    std::vector<int16_t> groups;
    if (int16_t failed = hbw::seriesPoints(a, pos, s, series, pts, groups, 1)) return failed;
    size_t real = pts.size();
    if (real >= 2 && (mode == 0 || mode == 2)) {
        pts.push_back(pts.front());
        st = DrawPolyline(e, nullptr, GetDataSerLine(g, AccSeriesCountAbs(a), abs), nullptr, int16_t(pts.size()), pts.data(),
                          objectId(g, 258), abs, -3, nullptr, 0);
    }
    if (mode == 0 || mode == 1)
        for (size_t i = 0; i < real && st == 0; ++i) {
            Box b = markerBox(e, a, pts[i].x, pts[i].y);
            st = DrawMarker(e, g, GetQDRShape(g, abs), GetQDRColor(g, abs, groups[i]), GetQDRBorder(g, abs), &b,
                            objectId(g, 259), abs, groups[i], nullptr, 0);
        }
    return st;
}

int16_t DoDataMarker(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t abs, QDRPosProc pos,
                     AxisSpace *s, int16_t, int16_t) {
    if (!hbw::live(g) || !a || !pos || !s) return HBW_NOOBJECT;
    int16_t G = AccGroupsCount(a), st = 0;
    for (int16_t gr = 0; gr < G && st == 0; ++gr) {
        int16_t x, y;
        if (!pos(a, s, series, gr, &x, &y)) continue;
        int16_t group = AccGroupsCon2Abs(a, gr);
        Box b = markerBox(e, a, x, y);
        st = DrawMarker(e, g, GetQDRShape(g, abs), GetQDRColor(g, abs, group), GetQDRBorder(g, abs), &b,
                        objectId(g, 259), abs, group, &abs, 2);
    }
    return st;
}

int16_t DoRadarArea(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t abs, QDRPosProc pos, AxisSpace *s) {
    if (!hbw::live(g) || !a || !pos || !s) return HBW_NOOBJECT;
    int16_t G = AccGroupsCount(a);
    std::vector<Point2D> pts;
    for (int16_t gr = 0; gr < G; ++gr) {
        int16_t x, y;
        if (pos(a, s, series, gr, &x, &y)) pts.push_back({x, y});
    }
    if (pts.size() < 2) return 0;
    return DrawPolygon(e, GetQDRColor(g, abs, -3), GetQDRBorder(g, abs), nullptr, int16_t(pts.size()), pts.data(),
                       objectId(g, 256), abs, -3, nullptr, 0, 100);
}

// Stacked bands: base holds each group's running sum below this series and is raised by it.
int16_t DoRadarAreaBoth(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t abs, AxisSpace *s,
                        double *base) {
    if (!hbw::live(g) || !a || !s || !base) return HBW_NOOBJECT;
    (void)series;
    int16_t G = AccGroupsCount(a), st = 0;
    if (G < 2) return 0;
    std::vector<Point2D> top(static_cast<size_t>(G)), bottom(static_cast<size_t>(G));
    for (int16_t gr = 0; gr < G; ++gr) {
        double v = 0, r0 = 0, r1 = 0;
        if (!item(a, gr, 0, &v) || v < 0) v = 0;
        radial(s, base[gr], &r0);
        radial(s, base[gr] + v, &r1);
        base[gr] += v;
        place(s, gr * kTurn / G, r1, &top[size_t(gr)].x, &top[size_t(gr)].y);
        place(s, gr * kTurn / G, r0, &bottom[size_t(gr)].x, &bottom[size_t(gr)].y);
    }
    for (int16_t i = 0; i < G && st == 0; ++i) {
        size_t j = size_t(i), k = size_t((i + 1) % G);
        Point2D quad[4] = {top[j], top[k], bottom[k], bottom[j]};
        st = DrawPolygon(e, GetQDRColor(g, abs, AccGroupsCon2Abs(a, i)), GetQDRBorder(g, abs), nullptr, 4, quad,
                         objectId(g, 256), abs, AccGroupsCon2Abs(a, i), nullptr, 0, 100);
    }
    return st;
}

int16_t DoNumAxisRadial(Access *a, DrawEnvironment *e, Graph *g, void *axis, void *request, const int16_t *box,
                        int16_t, int16_t flags, int16_t index, int16_t what) {
    if (!hbw::live(g) || !hbw::live(e) || !axis || !box) return HBW_NOOBJECT;
    auto &ax = *static_cast<hbw::AxisRecord *>(axis);
    int32_t cx = (int32_t(box[0]) + box[2]) / 2, cy = (int32_t(box[1]) + box[3]) / 2;
    double hw = (int32_t(box[2]) - box[0]) / 2.0, hh = (int32_t(box[1]) - box[3]) / 2.0;
    // Every k-th division, as on a rectangular value axis, where the radius cannot tell the rings apart.
    double radius = radiusPixels(e, box);
    hbw::ShownDivisions shown(ax, radius, gridPitch(e, axisLine(g, ax)));
    double span = ax.fEnd - ax.fStart;
    int16_t st = 0;
    if ((what & 2) && span != 0.0 && ax.fStep > 0) {
        // Circles at the major steps when the axis shows a grid (kinds 1 and 2), and between them at the
        // minor steps when its minor lines are grid lines (kind 1); none beyond the rim.
        auto circle = [&](double r, LineInst *line, int32_t id, int16_t n) -> int16_t {
            if (r > 1.0 + 1e-9 || r <= 0) return 0;
            return DrawEllipse(e, nullptr, line, hbw::clampI16(cx - r * hw), hbw::clampI16(cy + r * hh),
                               hbw::clampI16(cx + r * hw), hbw::clampI16(cy - r * hh), id, -3, n, nullptr, 0);
        };
        std::vector<double> majors = radialTicks(ax);
        majors.insert(majors.begin(), 0.0);
        if (ax.tickMajor.style == 1 || ax.tickMajor.style == 2) {
            LineInst *line = axisLine(g, ax);
            for (size_t i = 1; i < majors.size() && st == 0; ++i)
                st = circle(majors[i], line, index ? 303 : 297, int16_t(i - 1));
        }
        LineInst *minor = minorLine(g, ax);
        int32_t minors = hbw::shownMinors(radius * std::fabs(ax.fStep / span), ax.nMinor, minorPitch(e, minor));
        if (st == 0 && ax.tickMinor.style == 1 && minors > 0) {
            LineInst *line = minor;
            double c = std::fabs(ax.fStep / span) / (minors + 1);
            int16_t n = 0;
            for (size_t i = 0; i + 1 < majors.size() && st == 0; ++i)
                for (double r = majors[i] + c; r < majors[i + 1] - c / 4 && st == 0; r += c, n = int16_t(n + 1))
                    st = circle(r, line, index ? 304 : 298, n);
        }
    }
    if ((what & 1) && st == 0 && span != 0.0 && ax.fStep > 0) {
        // A scale along each radius the position flags ask for (4 up, 8 down, 1 left, 2 right): the
        // radius as the axis line, the step values beside it.
        LineInst *line = GetGraphLineInst(g, ax.nLineIndex);
        if (!line) line = axisLine(g, ax);
        auto *rq = static_cast<hbw::ScaleRequest *>(request);
        const int dirs[4][3] = {{4, 0, 1}, {8, 0, -1}, {1, -1, 0}, {2, 1, 0}};
        double lo = std::min(ax.fStart, ax.fEnd);
        double whole = std::floor(std::fabs(span / ax.fStep) + 1e-9) + 1;  // no number for infinity over infinity
        int32_t steps = whole >= 1 ? int32_t(std::min<double>(whole, kMostSteps)) : 1;
        auto label = [&](int32_t i) {
            double t = stepsOn(lo, i, ax.fStep);
            return formatted(a, rq && rq->bLog ? std::pow(10.0, t) : t, rq, 300);
        };
        int32_t every = labelStride(e, g, radius, steps, {0, 1, steps / 2, steps - 1}, label);
        for (const auto &d : dirs) {
            if (!(flags & d[0]) || st) continue;
            st = DrawLine(e, line, hbw::clampI16(cx), hbw::clampI16(cy), hbw::clampI16(cx + d[1] * hw),
                          hbw::clampI16(cy + d[2] * hh), index ? 305 : 299, -3, -3, nullptr, 0);
            for (int32_t i = 0; i < steps && st == 0; i += every) {
                double t = stepsOn(lo, i, ax.fStep);
                double r = std::fabs((t - ax.fStart) / span);
                double deg = d[2] > 0 ? 0.0 : d[2] < 0 ? 180.0 : d[1] < 0 ? 90.0 : 270.0;
                st = rimLabel(e, g, label(i), hbw::clampI16(cx + d[1] * r * hw + (d[2] ? 150 : 0)),
                              hbw::clampI16(cy + d[2] * r * hh + (d[1] ? 150 : 0)), deg, index ? 306 : 300, hbw::clampI16(i));
            }
        }
    }
    return st;
}

int16_t DoOrdAxisAngular(DrawEnvironment *e, Graph *g, Access *a, void *axis, int16_t groups, int16_t startUnits,
                         const int16_t *box) {
    if (!hbw::live(g) || !a || !box) return HBW_NOOBJECT;
    if (groups <= 0) return 0;
    AxisSpace s{};
    std::memcpy(s.rcPlot, box, 8);
    s.chartSettings[CS_START] = startUnits;
    LineInst *line = axisLine(g, g->look.axes[hbw::AXIS_O]);
    int16_t cx = hbw::clampI16((int32_t(box[0]) + box[2]) / 2), cy = hbw::clampI16((int32_t(box[1]) + box[3]) / 2);
    int16_t st = 0;
    // Every category has its spoke; with a pen wider than ordinary, every k-th category's, so that the
    // spokes stand their width and three pixels apart at the rim (thousands of groups under a pen as wide as
    // the picture allows painted it over thousands of times).
    int32_t every = 1;
    if (hbw::live(e) && line && hbw::penPixels(e, line->width) > kOrdinaryPen)
        every = hbw::shownStride(rimPixels(e, box), groups, gridPitch(e, line));
    // The spokes are the category axis's grid: drawn when it shows one (kinds 1 and 2), for two categories
    // or more.
    const auto *ord = static_cast<const hbw::AxisRecord *>(axis);
    const bool spokes = groups >= 2 && (!ord || ord->tickMajor.style == 1 || ord->tickMajor.style == 2);
    for (int16_t i = 0; i < groups && st == 0; ++i) {
        int16_t x, y;
        place(&s, i * kTurn / groups, kRim, &x, &y);
        if (spokes && i % every == 0) st = DrawLine(e, line, cx, cy, x, y, 301, -3, i, nullptr, 0);
        if (st || groups > 127) continue;
        char name[HBW_LABELSIZE] = "";
        AccSetCurGroups(a, i);
        AccGroupsItemAsString(a, name);
        double deg = (i * kTurn / groups + startUnits) * 360.0 / kTurn, t = deg * 3.14159265358979323846 / 180.0;
        // Out from the rim by 400 units and by the part of the label's height the direction needs.
        int16_t h = 0, w = 0;
        Fast1DimEstimate(name, GetGraphFontInst(g, 3), &w, &h);
        double v = std::fabs(std::sin(t)) * h / 2;
        int16_t ax = hbw::clampI16(x + std::trunc(std::cos(t) * 400) + std::trunc(v * std::cos(t)));
        int16_t ay = hbw::clampI16(y + std::trunc(v * std::sin(t)) + std::trunc(std::sin(t) * 400));
        st = rimLabel(e, g, name, ax, ay, deg, 302, i);
    }
    return st;
}

int16_t DoNumAxisAngular(Access *a, DrawEnvironment *e, Graph *g, void *axis, void *request, const AxisSpace *space) {
    if (!hbw::live(g) || !hbw::live(e) || !axis || !space) return HBW_NOOBJECT;
    auto &ax = *static_cast<hbw::AxisRecord *>(axis);
    auto *rq = static_cast<hbw::ScaleRequest *>(request);
    const int16_t *box = space->rcPlot;
    // Every k-th division where the rim cannot tell the spokes apart; the spokes stop at the rings the
    // radial axis draws, thinned the same way.
    double rim = rimPixels(e, box);
    LineInst *line = axisLine(g, ax);
    hbw::ShownDivisions shown(ax, rim, gridPitch(e, line));
    double span = ax.fEnd - ax.fStart;
    if (span == 0.0 || ax.fStep <= 0) return 0;
    int32_t cx = (int32_t(box[0]) + box[2]) / 2, cy = (int32_t(box[1]) + box[3]) / 2;
    auto *radialAxis = static_cast<hbw::AxisRecord *>(space->pValueAxis);
    std::vector<double> ticks;
    if (radialAxis) {
        hbw::ShownDivisions rings(*radialAxis, radiusPixels(e, box), gridPitch(e, axisLine(g, *radialAxis)));
        ticks = radialTicks(*radialAxis);
    }
    bool toCentre = hbw::spokesToCentre(g) != 0;
    // A spoke at angle position p (1024ths) from the rim in to the share 1 - reach of the radius.
    auto spoke = [&](double p, double reach, int16_t series, int16_t n) -> int16_t {
        int16_t x, y;
        place(space, p, kRim, &x, &y);
        double k = toCentre ? 0.0 : 1.0 - reach;
        return DrawLine(e, line, x, y, hbw::clampI16(cx + std::trunc((x - cx) * k)), hbw::clampI16(cy + std::trunc((y - cy) * k)),
                        301, series, n, nullptr, 0);
    };
    double lo = std::min(ax.fStart, ax.fEnd), hi = std::max(ax.fStart, ax.fEnd);
    std::vector<double> majors;  // the label positions; the last is left out when it meets the first
    for (int32_t k = 0; k < kMostSteps; ++k) {
        double t = stepsOn(lo, k, ax.fStep);
        if (!(t < hi - ax.fStep * 1e-9)) break;
        majors.push_back(t);
    }
    auto at = [&](double t) { return (t - ax.fStart) / span * kTurn; };
    int16_t st = 0;
    // Minor spokes between the major ones, shorter: in to the last radial step below 40 % (a logarithmic
    // angle axis: to the step the log spoke depth names, or to the centre for depth 0).
    if (ax.nMinor > 0 && ax.tickMinor.show && !ticks.empty()) {
        bool log = rq && rq->bLog;
        int16_t depth = hbw::logSpokeDepth(g);
        double reach = log ? (depth == 0 ? 1.0 : spokeReach(ticks, 0.0, depth)) : spokeReach(ticks, 0.4);
        int16_t n = 0;
        for (size_t i = 0; i < majors.size() && st == 0 && reach >= 0; ++i) {
            double a0 = majors[i], b0 = std::min(a0 + ax.fStep, hi);
            std::vector<double> where;
            if (log) {
                for (const char *d = GetMinorLogStr(&ax); d && *d; ++d) {
                    double f = std::log10(double(*d - '0'));
                    where.push_back(ax.nMinorPlace ? a0 + (1 - f) * (b0 - a0) : a0 + f * (b0 - a0));
                }
            } else if (int32_t minors = hbw::shownMinors(rim * ax.fStep / std::fabs(span), ax.nMinor, minorPitch(e, line))) {
                double c = ax.fStep / (minors + 1);
                for (int32_t j = 1; j <= minors && a0 + j * c <= b0 - c / 4; ++j) where.push_back(a0 + j * c);
            }
            for (double t : where)
                if (st == 0 && t > a0 && t < b0) st = spoke(at(t), reach, -4, n++);
        }
    }
    // Major spokes when the angle axis shows a grid: in to the last radial step below half the radius.
    if (st == 0 && (ax.tickMajor.style == 1 || ax.tickMajor.style == 2) && !ticks.empty()) {
        double reach = spokeReach(ticks, 0.5);
        for (size_t k = 0; k < majors.size() && st == 0 && (reach >= 0 || toCentre); ++k)
            st = spoke(at(majors[k]), reach, -3, int16_t(k));
    }
    // Labels round the rim, out from it by half their diagonal, no closer than their size: where only every
    // n-th is written, none so close before the first (at the end of the turn) that it meets it.
    int32_t count = int32_t(majors.size());
    size_t every = size_t(labelStride(e, g, rim, count, {0, 1, count / 2, count - 1},
                                      [&](int32_t k) { return formatted(a, majors[size_t(k)], rq, 302); }));
    for (size_t k = 0; k < majors.size() && st == 0; k += every) {
        if (every > 1 && k > 0 && double(k + every) * ax.fStep > std::fabs(span) * (1 + 1e-9)) break;
        double p = at(majors[k]);
        int16_t x, y;
        place(space, p, kRim, &x, &y);
        double deg = (p + space->chartSettings[CS_START]) * 360.0 / kTurn, r = deg * 3.14159265358979323846 / 180.0;
        std::string text = formatted(a, majors[k], rq, 302);
        st = rimLabel(e, g, text, hbw::clampI16(x + std::cos(r) * 400), hbw::clampI16(y + std::sin(r) * 400), deg, 302, int16_t(k));
    }
    return st;
}

int16_t Radar2D(DrawEnvironment *e, Graph *g, void *access, Box *box, int16_t areas) {
    auto *a = static_cast<Access *>(access);
    if (!hbw::live(g) || !hbw::live(e) || !a || !box) return HBW_NOOBJECT;
    bool stacked = g->look.subType == 1;
    int16_t G = AccGroupsCount(a), S = AccSeriesCount(a);
    SecondRadialDirection outwards(g);
    int16_t st = scaleRadial(g, stacked);
    if (st) return st;
    InitOrdAxis(&g->look.axes[hbw::AXIS_O], 0, G, 0);
    Circle c;
    buildSpaces(g, c, box, KIND_RADAR, G);
    if (!areas && !stacked) st = radialAxes(e, g, a, c, 3);
    if (!st) st = DoOrdAxisAngular(e, g, a, &g->look.axes[hbw::AXIS_O], G, c.spaces[0].chartSettings[CS_START], c.spaces[0].rcPlot);
    BindDTXTPlace(&g->look.axes[hbw::AXIS_Y1], &g->look.axes[hbw::AXIS_O], &c.spaces[0]);
    labelsBesideMarkers(c);
    std::vector<double> base(size_t(G > 0 ? G : 1), 0.0);
    std::vector<int16_t> order(size_t(S > 0 ? S : 0));
    for (int16_t s = 0; s < S; ++s) order[size_t(s)] = s;
    // Filled areas go largest first: painted in series order, a larger series after a smaller one would
    // cover it whole.
    if (areas && !stacked) {
        std::vector<double> size(order.size(), 0.0);
        for (int16_t s = 0; s < S; ++s) {
            AccSetCurSeries(a, s);
            AxisSpace *space = hbw::curveSpace(a, c.ptr);
            std::vector<Point2D> pts;
            for (int16_t gr = 0; space && gr < G; ++gr) {
                int16_t x, y;
                if (RADAR_GetQDRPos(a, space, s, gr, &x, &y)) pts.push_back({x, y});
            }
            double twice = 0;
            for (size_t i = 0; i < pts.size(); ++i) {
                const Point2D &p = pts[i], &q = pts[(i + 1) % pts.size()];
                twice += double(p.x) * q.y - double(q.x) * p.y;
            }
            size[size_t(s)] = std::fabs(twice);
        }
        std::stable_sort(order.begin(), order.end(), [&](int16_t l, int16_t r) { return size[size_t(l)] > size[size_t(r)]; });
    }
    for (int16_t s : order) {
        if (st) break;
        AccSetCurSeries(a, s);
        AxisSpace *space = hbw::curveSpace(a, c.ptr);
        int16_t abs = AccSeriesCon2Abs(a, s);
        if (!space) continue;
        if (stacked) st = DoRadarAreaBoth(g, e, a, s, abs, space, base.data());
        else if (areas) st = DoRadarArea(g, e, a, s, abs, RADAR_GetQDRPos, space);
        else st = DoPolarDataLine(g, e, a, s, abs, RADAR_GetQDRPos, space, lineMode(g, abs));
    }
    if (!st) st = DoColorLegend(e, g, a, 1);
    if (stacked) {
        if (!st) st = drawRadarCurves(g, e, a, c);
    } else {
        if (!st) st = DoSeriesLines(g, e, a, reinterpret_cast<void *>(RADAR_GetQDRPos), c.ptr, 1);
        if (!st) st = DoLinRLines(g, e, a, reinterpret_cast<void *>(RADAR_GetQDRValue), c.ptr, 1);
    }
    if (!st && (areas || stacked)) st = radialAxes(e, g, a, c, 3);
    if (!st) st = DoDataLabels(g, e, a, RADAR_GetDTXTPos, c.ptr, 1);
    return st;
}

int16_t Polar2D(DrawEnvironment *e, Graph *g, void *access, Box *box) {
    auto *a = static_cast<Access *>(access);
    if (!hbw::live(g) || !hbw::live(e) || !a || !box) return HBW_NOOBJECT;
    hbw::LObj &L = g->look;
    SecondRadialDirection outwards(g);
    int16_t st = scaleRadial(g, false);
    if (st) return st;
    auto *X = &L.axes[hbw::AXIS_X];
    auto *RX = &g->dlook.requests[hbw::REQ_X];
    SetRawRange(X, RX, 0);
    // The last angle must not fall on the first: the scale is made for a range a little wider.
    bool widen = RX->nMode == 0 || RX->nMode == 2;
    if (widen) X->fMax += 1e-8;
    st = InitNumAxis(X, RX, 0, 0, 0);
    if (widen) X->fMax -= 1e-8;
    if (st) return st;
    SetAxisPosCBCyclic(X, RX);
    Circle c;
    buildSpaces(g, c, box, KIND_POLAR, AccGroupsCount(a));
    st = DoNumAxisAngular(a, e, g, X, RX, &c.spaces[0]);
    if (!st) st = radialAxes(e, g, a, c, 3);
    // The polar grid of rings and angle spokes, when the Graph asks for one.
    if (!st) st = DoPolarAxis(e, g, a, box->left, box->top, box->right, box->bottom);
    if (st == HBW_NOTSUPPORTED) st = 0;
    BindDTXTPlace(&L.axes[hbw::AXIS_Y1], X, &c.spaces[0]);
    labelsBesideMarkers(c);
    int16_t S = AccSeriesCount(a);
    for (int16_t s = 0; s < S && st == 0; ++s) {
        AccSetCurSeries(a, s);
        AxisSpace *space = hbw::curveSpace(a, c.ptr);
        int16_t abs = AccSeriesCon2Abs(a, s);
        if (space) st = DoDataLine(g, e, a, s, abs, POLAR_GetQDRPos, space, 1, lineMode(g, abs) == 2 ? 0 : 1);
    }
    if (!st) st = DoColorLegend(e, g, a, 1);
    if (!st) st = DoSeriesLines(g, e, a, reinterpret_cast<void *>(POLAR_GetQDRPos), c.ptr, 1);
    if (!st) st = DoLinRLines(g, e, a, reinterpret_cast<void *>(SCAT_GetQDRValueVert), c.ptr, 1);
    if (!st) st = DoDataLabels(g, e, a, POLAR_GetDTXTPos, c.ptr, 1);
    return st;
}

}  // extern "C"
