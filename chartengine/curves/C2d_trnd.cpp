// Trend lines: per series the mean line, the standard-deviation lines, the linear, natural-log,
// polynomial, exponential and power regressions and six further fitted curves, each sampled over
// the x axis and optionally labelled with its equation and correlation coefficient.
#include "curve_private.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace hbw {

namespace {
// How many samples a curve is drawn (or measured) with: the Graph's setting, 100 without one.
int16_t sampleCount(Graph *g) { return curvePoints(g) < 1 ? int16_t(100) : curvePoints(g); }

// The x range a curve is sampled across: the ends of the space's x axis (powers of ten on a log scale), 0 to 1
// without an axis. False without an axis.
bool sampleRange(const AxisSpace *space, double *xmin, double *xmax) {
    auto *X = static_cast<const AxisRecord *>(space->pSecondAxis);
    auto *RX = static_cast<const ScaleRequest *>(space->pSecondRequest);
    bool logX = RX && RX->bLog;
    double x0 = X ? X->fStart : 0.0, x1 = X ? X->fEnd : 1.0;
    *xmin = logX ? std::pow(10.0, x0) : x0, *xmax = logX ? std::pow(10.0, x1) : x1;
    return X != nullptr;
}
}  // namespace

int16_t sampleCurve(Graph *g, DrawEnvironment *e, int16_t abs, AxisSpace *space, int16_t orientation, LineInst *line,
                    int32_t id, const std::function<bool(double, double *)> &f) {
    if (!space) return 0;
    // No more samples than the destination has pixels along its sides twice over: a count from a graph
    // file (up to 32,767 a curve) would otherwise put thousands of them on every pixel.
    int32_t N = sampleCount(g);
    if (hbw::live(e)) {
        const Rect &d = e->destRect;
        double sides = std::fabs(double(d.right) - d.left) + std::fabs(double(d.bottom) - d.top);
        N = std::min<int32_t>(N, hbw::toInt<int32_t>(std::clamp(2 * sides, 2.0, 32767.0)));
    }
    double xmin, xmax;
    sampleRange(space, &xmin, &xmax);
    double step = N > 1 ? (xmax - xmin) / (N - 1) : 0.0;
    std::vector<Point2D> run;
    try {
        run.reserve(size_t(N));
    } catch (const std::bad_alloc &) {
        return HBW_NOMEMORY;
    }
    int16_t st = 0;
    auto flush = [&]() {
        if (st == 0 && !run.empty())
            st = DrawPolyline(e, nullptr, line, nullptr, int16_t(run.size()), run.data(), id, abs, -3, nullptr, 0);
        run.clear();
    };
    for (int j = 0; j < N && st == 0; ++j) {
        double x = xmin + j * step, y;
        if (!f(x, &y) || !std::isfinite(y)) continue;
        Point2D p;
        int placed = placeValue(space, orientation, x, y, &p);
        if (placed == 1) run.push_back(p);
        else if (placed != 0) flush();  // skipped samples (0) neither end nor extend a run
    }
    flush();
    return st;
}

}  // namespace hbw

namespace {
using hbw::curveId;
using hbw::curveLook;

constexpr double kTiny = 1e-14;
constexpr int16_t kLogRefused = -20, kTooFew = -21;
// The highest polynomial degree fitted. The powers of x grow apart so fast that past a score of them a
// double-precision fit can tell no more terms apart (the fit drops the directions it cannot resolve), and
// a degree from a graph file (up to 32,767) would otherwise make a fit of tens of thousands of parameters.
constexpr int16_t kMostDegree = 20;

// A series line copied and given the colour, width and style kept for one overlay.
LineInst overlayLine(Graph *g, int16_t abs, int which) {
    LineInst l{};
    if (LineInst *base = GetAugSerLine(g, abs)) l = *base;
    SeriesLook *s = curveLook(g, abs);
    if (!s) return l;
    if (which < 0) {  // linear regression: colour bytes, width and style byte
        l.color.red = int16_t(s->firstLineColor[0] * 256), l.color.green = int16_t(s->firstLineColor[1] * 256);
        l.color.blue = int16_t(s->firstLineColor[2] * 256);
        l.width = s->firstLineWidth, l.style = s->firstLineStyle;
    } else {  // 0 mean, 1 deviation, 2 natural log
        const auto &k = s->lines[which];
        l.color.red = k.red, l.color.green = k.green, l.color.blue = k.blue;
        l.width = k.width, l.style = k.style;
    }
    l.color.hSFX = nullptr, l.color.sfxOwned = 0;
    if (l.color.colorIndex == HBW_NOCOLOR) l.color.colorIndex = 1;
    return l;
}

struct Values {
    std::vector<double> x, y;
};

Values collect(Access *a, AxisSpace *space, int16_t series, QDRValueProc value) {
    Values v;
    int16_t G = AccGroupsCount(a);
    for (int16_t gr = 0; gr < G; ++gr) {
        double x, y;
        if (value(a, space, series, gr, &x, &y) && std::isfinite(x) && std::isfinite(y)) v.x.push_back(x), v.y.push_back(y);
    }
    return v;
}

double safeLn(double x) { return x > 0 ? std::log(x) : std::log(DBL_MIN); }
double inv0(double x) { return x == 0.0 ? 0.0 : 1.0 / x; }

void bLinear(double x, double *f, int16_t) { f[0] = x, f[1] = 1.0; }
void bLn(double x, double *f, int16_t) { f[0] = safeLn(x), f[1] = 1.0; }
void bPoly(double x, double *f, int16_t ma) {
    double p = 1.0;
    for (int16_t k = 0; k < ma; ++k, p *= x) f[k] = p;
}
void bOneX(double x, double *f, int16_t) { f[0] = 1.0, f[1] = x; }
void bOneLn(double x, double *f, int16_t) { f[0] = 1.0, f[1] = safeLn(x); }
void bQuad(double x, double *f, int16_t) { f[0] = x * x, f[1] = x, f[2] = 1.0; }
void bInvOne(double x, double *f, int16_t) { f[0] = inv0(x), f[1] = 1.0; }
void bOneInv(double x, double *f, int16_t) { f[0] = 1.0, f[1] = inv0(x); }

enum Kind { LINEAR, NATLOG, POLY, EXPO, POWER, QUAD, MODHYP, RATIONAL, LOGQUAD, HYPER, MODEXP };

struct Fit {
    Kind kind;
    std::vector<double> a;
    double r = 0;
    int16_t degree = 0;
    // The curve at x; false skips the sample.
    bool at(double x, double *y) const {
        switch (kind) {
        case LINEAR: *y = a[0] * x + a[1]; return true;
        case NATLOG: if (x <= 0) return false; *y = a[0] * std::log(x) + a[1]; return true;
        case POLY: {
            double s = 0, p = 1;
            for (double c : a) s += c * p, p *= x;
            *y = s;
            return true;
        }
        case EXPO: *y = std::exp(a[0]) * std::exp(a[1] * x); return true;
        case POWER: if (x <= 0) return false; *y = std::exp(a[0]) * std::exp(a[1] * std::log(x)); return true;
        case QUAD: *y = a[0] * x * x + a[1] * x + a[2]; return true;
        case MODHYP: {
            double t = a[0] + a[1] * x;
            if (std::fabs(t) <= kTiny) return false;
            *y = 1.0 / t;
            return true;
        }
        case RATIONAL: {
            if (std::fabs(x) <= kTiny) return false;
            double t = a[0] / x + a[1];
            if (std::fabs(t) <= kTiny) return false;
            *y = 1.0 / t;
            return true;
        }
        case LOGQUAD: *y = std::exp(a[0] * x * x + a[1] * x + a[2]); return true;
        case HYPER: if (std::fabs(x) <= kTiny) return false; *y = a[0] + a[1] / x; return true;
        case MODEXP: if (std::fabs(x) <= kTiny) return false; *y = std::exp(a[0] + a[1] / x); return true;
        }
        return false;
    }
};

// Fits one member over the collected values: its data transform, the fit and r. Negative: nothing to
// draw (-20 a value without a logarithm, -21 too few points); positive: a fit status. The values are
// fitted where they lie; only the members that transform or leave out values copy them, once.
int16_t fitSeries(Kind kind, const double *xs, const double *ys, size_t count, int16_t degree, Fit &fit) {
    fit.kind = kind;
    bool transforms = kind == EXPO || kind == POWER || kind == LOGQUAD || kind == MODHYP || kind == RATIONAL ||
                      kind == HYPER || kind == MODEXP;
    std::vector<double> xk, yk, rk;  // kept x, transformed y and raw y of the transforming members
    // Only the members that screen or transform values look at them one by one here.
    bool screens = kind != LINEAR && kind != POLY && kind != QUAD;
    for (size_t i = 0; i < (screens ? count : 0); ++i) {
        double yv = ys[i];
        switch (kind) {
        case NATLOG: case EXPO: case POWER: case LOGQUAD:
            if (yv <= 0) return kLogRefused;
            break;
        case MODHYP: case RATIONAL: case HYPER:
            if (std::fabs(yv) <= kTiny) continue;
            break;
        case MODEXP:
            if (std::fabs(yv) <= kTiny) continue;
            if (yv < 0) return kLogRefused;
            break;
        default: break;
        }
        if (!transforms) continue;
        if (xk.empty()) xk.reserve(count), yk.reserve(count), rk.reserve(count);
        xk.push_back(xs[i]), rk.push_back(yv);
        bool log = kind == EXPO || kind == POWER || kind == LOGQUAD || kind == MODEXP;
        yk.push_back(log ? std::log(yv) : (kind == MODHYP || kind == RATIONAL) ? 1.0 / yv : yv);
    }
    struct {
        const double *data() const { return p; }
        size_t size() const { return n; }
        const double &operator[](size_t i) const { return p[i]; }
        const double *p;
        size_t n;
    } x{transforms ? xk.data() : xs, transforms ? xk.size() : count},
        y{transforms ? yk.data() : ys, transforms ? yk.size() : count},
        raw{transforms ? rk.data() : ys, transforms ? rk.size() : count};
    if (x.size() > 32767) return HBW_BADARG;  // more points than a fit takes
    if (x.size() < 2) return kTooFew;
    FitBasisProc basis = bLinear;
    int16_t ma = 2;
    switch (kind) {
    case LINEAR: basis = bLinear; break;
    case NATLOG: basis = bLn; break;
    case POLY:
        // Within 1 and the highest degree fitted, and with fewer points than parameters the highest degree
        // the points allow: for this drawing only, the series keeps the degree it was given.
        degree = std::clamp<int16_t>(degree, 1, kMostDegree);
        if (size_t(degree) + 1 > x.size()) degree = int16_t(x.size() - 1);
        basis = bPoly, ma = int16_t(degree + 1);
        break;
    case EXPO: basis = bOneX; break;
    case POWER: basis = bOneLn; break;
    case QUAD: case LOGQUAD: basis = bQuad, ma = 3; break;
    case MODHYP: basis = bOneX; break;
    case RATIONAL: basis = bInvOne; break;
    case HYPER: case MODEXP: basis = bOneInv; break;
    }
    fit.degree = degree;
    if (x.size() < size_t(ma)) return kTooFew;
    fit.a.assign(size_t(ma), 0.0);
    int16_t st = svdfit(x.data(), y.data(), nullptr, int16_t(x.size()), fit.a.data(), ma, nullptr, basis);
    if (st == HBW_FEWPOINTS || st == HBW_NOTFINITE) return kTooFew;
    if (st) return st;
    int16_t n = int16_t(x.size());
    if (kind == EXPO || kind == POWER) {
        double sst, sse = 0, c;
        TotalSumOfSquares(x.data(), raw.data(), n, &sst);
        for (int16_t i = 0; i < n; ++i)
            if (fit.at(x[size_t(i)], &c)) sse += (raw[size_t(i)] - c) * (raw[size_t(i)] - c);
        fit.r = std::fabs(sst) <= kTiny ? 1.0 : std::sqrt(std::max(0.0, 1.0 - sse / sst));
    } else {
        bool transformed = kind == MODHYP || kind == RATIONAL || kind == LOGQUAD || kind == MODEXP;
        CorrelationCoefficient(x.data(), transformed ? y.data() : raw.data(), n, &fit.r);
    }
    return 0;
}

std::string num(double v, int16_t format) {
    char buf[128] = {};
    StdFormat(v, uint16_t(format), buf);
    if (!buf[0]) std::snprintf(buf, sizeof buf, "%g", v);
    const char *p = buf;
    while (*p == ' ') ++p;
    return p;
}

std::string equation(const Fit &f, int16_t format) {
    const std::string Y = "Y", X = "X";
    auto n = [&](double v) { return num(v, format); };
    const auto &a = f.a;
    switch (f.kind) {
    case LINEAR: return Y + " = " + n(a[0]) + X + " + " + n(a[1]);
    case NATLOG: return Y + " = " + n(a[0]) + " * ln(" + X + ") + " + n(a[1]);
    case POLY: {
        std::string s = Y + " = " + n(a[0]);
        for (size_t k = 1; k < a.size(); ++k) s += " + " + n(a[k]) + X + "^" + num(double(k), 1);
        return s;
    }
    case EXPO: return Y + " = " + n(std::exp(a[0])) + " * " + n(std::exp(a[1])) + "^" + X;
    case POWER: return Y + " = " + n(std::exp(a[0])) + " * " + X + "^" + n(a[1]);
    case QUAD: return Y + " = " + n(a[0]) + X + "^2 + " + n(a[1]) + X + " + " + n(a[2]);
    case LOGQUAD: return "ln(" + Y + ") = " + n(a[0]) + X + "^2 + " + n(a[1]) + X + " + " + n(a[2]);
    case HYPER: return Y + " = " + n(a[0]) + " + " + n(a[1]) + " // " + X;
    case MODHYP: return Y + " = 1 // (" + n(a[0]) + " + " + n(a[1]) + X + ")";
    case RATIONAL: return Y + " = " + X + " // (" + n(a[0]) + " + " + n(a[1]) + X + ")";
    // The multiplier shown is the curve's own, e^a1.
    case MODEXP: return Y + " = " + n(std::exp(a[0])) + " * exp(" + n(a[1]) + " // " + X + ")";
    }
    return {};
}

FontInst *labelFont(Graph *g, int16_t abs) {
    SerDepLook *d = hbw::vaAt<SerDepLook>(g->look.handles[hbw::H_SERDEPLOOKS], abs);
    return d && d->font ? d->font : &g->look.fontInst[9];
}

int16_t equationLabel(Graph *g, DrawEnvironment *e, int16_t abs, const Fit &f) {
    SeriesLook *s = curveLook(g, abs);
    if (!s || (!s->serAttr103 && !s->serAttr101)) return 0;
    std::string text;
    if (s->serAttr103) text = equation(f, s->serAttr32);
    if (s->serAttr101) text += " r = " + num(f.r, s->serAttr32);
    if (text.size() > 255) text.resize(255);  // the label buffer's bound
    FontInst *font = labelFont(g, abs);
    int16_t w = 0, h = 0;
    if (e && e->hRefDC) Get1LabelDimensions(e, text.c_str(), font, &w, &h);
    else Fast1DimEstimate(text.c_str(), font, &w, &h);
    int16_t box[4];
    std::memcpy(box, s->serPair53, 8);
    if (!box[0] && !box[1] && !box[2] && !box[3]) {
        // The first place of a label: inside the frame's top-left corner, a quarter of its height in from
        // the frame's lines, one row per series; a text longer than the frame is wide is made smaller to
        // fit it (the label keeps that size with its box), so that it does not run over the frame.
        const Box &fr = g->look.frameRect;
        int32_t margin = std::max<int32_t>(h / 4, 60);
        int32_t room = int32_t(fr.right) - fr.left - 2 * margin;
        if (w > room && room > 0 && e && e->hRefDC) {
            int16_t fw = hbw::clampI16(room), fh = h;
            Find1LabelBestFit(e, text.c_str(), font, &fw, &fh);
            Get1LabelDimensions(e, text.c_str(), font, &w, &h);
            margin = std::max<int32_t>(h / 4, 60);
        }
        box[0] = hbw::clampI16(double(fr.left) + margin);
        box[1] = hbw::clampI16(double(fr.top) - margin - double(abs) * h);
        box[2] = hbw::clampI16(double(box[0]) + w);
        box[3] = hbw::clampI16(double(box[1]) - h);
        std::memcpy(s->serPair53, box, 8);
    }
    Box b = {box[0], box[1], box[2], box[3]};
    return DrawLabel(e, font, &b, text.c_str(), 268, abs, -3, nullptr, 0);
}

// The linear fit and the six fits of the fit-kind bits keep their coefficients and r in the Graph.
bool keepsResult(Kind k) { return k == LINEAR || k >= QUAD; }

// Replaces the Graph's last fit result by this fit's coefficients and r; a fit that failed leaves no
// result, so that a reader never takes an earlier series' coefficients for this one's. 8 when the block
// cannot be had (no result is then kept either).
int16_t keepResult(Graph *g, const Fit *fit) {
    if (g->lastFit) _FreePtr(g->lastFit, __FILE__, __LINE__);
    g->lastFit = nullptr, g->lastFitPresent = g->lastFitCount = 0;
    if (!fit) return 0;
    size_t n = fit->a.size() + 1;
    auto *block = static_cast<double *>(_AllocPtr(MEMSIZE(n * sizeof(double)), __FILE__, __LINE__));
    if (!block) return HBW_NOMEMORY;
    std::copy(fit->a.begin(), fit->a.end(), block);
    block[n - 1] = fit->r;
    g->lastFit = block, g->lastFitCount = int16_t(n), g->lastFitPresent = 1;
    return 0;
}

// One fit over a series' values; the kept kinds also become the last fit result.
int16_t fitMember(Graph *g, Access *a, int16_t series, int16_t abs, QDRValueProc value, AxisSpace *space, Kind kind,
                  Fit &fit) {
    SeriesLook *s = curveLook(g, abs);
    Values v = collect(a, space, series, value);
    int16_t st = fitSeries(kind, v.x.data(), v.y.data(), v.y.size(), s ? s->serAttr108 : 1, fit);
    if (keepsResult(kind)) {
        int16_t kept = keepResult(g, st == 0 ? &fit : nullptr);
        if (st == 0) st = kept;
    }
    return st;
}

int16_t member(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t abs, QDRValueProc value,
               AxisSpace *space, int16_t orientation, Kind kind) {
    if (!hbw::live(g) || !a || !value || !space) return HBW_NOOBJECT;
    Fit fit;
    int16_t st = fitMember(g, a, series, abs, value, space, kind, fit);
    if (st < 0) return 0;
    if (st) return st;
    static const int32_t ids[] = {264, 266, 267, 263, 265, 264, 264, 264, 264, 264, 264};
    LineInst line = kind == LINEAR ? overlayLine(g, abs, -1) : kind == NATLOG ? overlayLine(g, abs, 2) : *GetAugSerLine(g, abs);
    st = hbw::sampleCurve(g, e, abs, space, orientation, &line, curveId(g, ids[kind]),
                          [&](double x, double *y) { return fit.at(x, y); });
    if (st == 0) st = equationLabel(g, e, abs, fit);
    return st;
}

// The pre-calculated record of a series, packed as the Graph keeps it (66 bytes): deviation, mean,
// count, natural-log coefficient, constant and r, linear slope, intercept and r.
struct PreRec {
    uint8_t b[66];
};
static_assert(sizeof(PreRec) == 66, "pre-calculated records are 66 bytes");
struct PreValues {
    double sd = 0, mean = 0, lnA = 0, lnB = 0, lnR = 0, linA = 0, linB = 0, linR = 0;
    int16_t count = 0;
};
const size_t kPreAt[9] = {0, 8, 16, 18, 26, 34, 42, 50, 58};
PreValues readRec(const PreRec &r) {
    PreValues v;
    double *d[8] = {&v.sd, &v.mean, &v.lnA, &v.lnB, &v.lnR, &v.linA, &v.linB, &v.linR};
    const size_t at[8] = {kPreAt[0], kPreAt[1], kPreAt[3], kPreAt[4], kPreAt[5], kPreAt[6], kPreAt[7], kPreAt[8]};
    for (int i = 0; i < 8; ++i) std::memcpy(d[i], r.b + at[i], 8);
    std::memcpy(&v.count, r.b + kPreAt[2], 2);
    return v;
}
void writeRec(PreRec &r, const PreValues &v) {
    const double d[8] = {v.sd, v.mean, v.lnA, v.lnB, v.lnR, v.linA, v.linB, v.linR};
    const size_t at[8] = {kPreAt[0], kPreAt[1], kPreAt[3], kPreAt[4], kPreAt[5], kPreAt[6], kPreAt[7], kPreAt[8]};
    for (int i = 0; i < 8; ++i) std::memcpy(r.b + at[i], &d[i], 8);
    std::memcpy(r.b + kPreAt[2], &v.count, 2);
}
int16_t &scrollPosition(Graph *g) { return g->plain2D[251]; }
bool twoValueType(int16_t t) { return t == 21 || t == 28 || t == 32 || t == 40 || t == 42; }

void widen(Graph *g, double v) {
    if (!std::isfinite(v)) return;
    g->curveHigh = std::max(g->curveHigh, v);
    g->curveLow = std::min(g->curveLow, v);
}

// The values a pre-calculation works on: every group of one series, or group 0 of every series across
// them. x starts as the place of the group (or series) on the ordinal axis, one based, which the value
// procedure keeps when it has no x of its own to give.
Values preCalcValues(Access *a, int16_t series, QDRValueProc value, bool across) {
    Values v;
    int16_t n = across ? AccSeriesCount(a) : AccGroupsCount(a);
    if (!across) AccSetCurSeries(a, series);
    for (int16_t k = 0; k < n; ++k) {
        double x = k + 1.0, y = 0;
        if (across) AccSetCurSeries(a, k);
        int16_t s = across ? k : series, gr = across ? int16_t(0) : k;
        if (value(a, nullptr, s, gr, &x, &y) && std::isfinite(x) && std::isfinite(y)) v.x.push_back(x), v.y.push_back(y);
    }
    if (across) AccSetCurNode(a, 0, 0);
    return v;
}

// What every pre-calculation starts from: the Graph, the series' record (grown to hold it) and its values.
struct PreCalcJob {
    PreRec *rec = nullptr;
    PreValues stored;
    Values values;
    bool two = false;
    int16_t groups = 0;
};

int16_t preCalcBegin(Graph *g, Access *a, int16_t series, int16_t abs, QDRValueProc value, int16_t across, PreCalcJob &j) {
    if (!hbw::live(g) || !a) return HBW_NOOBJECT;
    if (abs < 0) return HBW_BADARG;
    if (hbw::vaCount(g->curveStats) <= abs && hbw::vaResize(&g->curveStats, 66, int16_t(abs + 1))) return HBW_NOMEMORY;
    j.rec = hbw::vaAt<PreRec>(g->curveStats, abs);
    if (!j.rec) return HBW_NOMEMORY;
    j.two = twoValueType(g->look.graphTypeIndex);
    if (!value) value = j.two ? BUBBLE_GetQDRValueVert : GetQDRValuePreCalc;
    j.stored = readRec(*j.rec);
    j.values = preCalcValues(a, series, value, across != 0);
    j.groups = AccGroupsCount(a);
    return 0;
}

// The stored part of a record is written back and the pre-calculation counts as made.
int16_t preCalcEnd(Graph *g, PreCalcJob &j) {
    writeRec(*j.rec, j.stored);
    g->preCalcCurves = 1;
    return 0;
}

void storeMean(Graph *g, PreCalcJob &j, bool deviation) {
    const std::vector<double> &y = j.values.y;
    double sum = 0;
    for (double v : y) sum += v;
    j.stored.count = int16_t(std::min<size_t>(y.size(), 32767));
    j.stored.mean = y.empty() ? 0.0 : sum / double(y.size());
    if (!deviation) {
        if (!y.empty()) widen(g, j.stored.mean);
        return;
    }
    double ss = 0;
    for (double v : y) ss += (v - j.stored.mean) * (v - j.stored.mean);
    j.stored.sd = y.size() >= 2 ? std::sqrt(ss / double(y.size() - 1)) : 0.0;
    if (y.size() >= 2) widen(g, j.stored.mean - j.stored.sd), widen(g, j.stored.mean + j.stored.sd);
}

// The mean of a series, with its standard deviation when asked, kept in the series' record.
int16_t preCalcMean(Graph *g, Access *a, int16_t series, int16_t abs, QDRValueProc value, int16_t across,
                    bool deviation) {
    PreCalcJob j;
    int16_t st = preCalcBegin(g, a, series, abs, value, across, j);
    if (st) return st;
    storeMean(g, j, deviation);
    return preCalcEnd(g, j);
}

// A fit over the values, kept in the record; its line sampled across the x axis of the space (without one,
// across the groups, or the values' own x range on charts with two values per point) widens the extremes.
int16_t storeFit(Graph *g, PreCalcJob &j, Kind kind, AxisSpace *space) {
    Fit f;
    int16_t r = fitSeries(kind, j.values.x.data(), j.values.y.data(), j.values.y.size(), 0, f);
    double *a = kind == LINEAR ? &j.stored.linA : &j.stored.lnA, *b = kind == LINEAR ? &j.stored.linB : &j.stored.lnB,
           *rr = kind == LINEAR ? &j.stored.linR : &j.stored.lnR;
    if (r != 0) {
        *a = *b = *rr = 0;
        writeRec(*j.rec, j.stored);
        return r;
    }
    *a = f.a[0], *b = f.a[1], *rr = f.r;
    // The drawing of a stored fit asks for the number of values it was made from.
    if (j.stored.count == 0) j.stored.count = int16_t(std::min<size_t>(j.values.y.size(), 32767));
    double xmin = 0.5, xmax = j.groups + 0.5, axisMin, axisMax;
    if (space && hbw::sampleRange(space, &axisMin, &axisMax)) {
        xmin = axisMin, xmax = axisMax;
    } else if (j.two && !j.values.x.empty()) {
        xmin = *std::min_element(j.values.x.begin(), j.values.x.end());
        xmax = *std::max_element(j.values.x.begin(), j.values.x.end());
    }
    int16_t N = hbw::sampleCount(g);
    for (int k = 0; k < N; ++k) {
        double x = N > 1 ? xmin + k * (xmax - xmin) / (N - 1) : xmin, y;
        if (kind == NATLOG && x <= 0) continue;
        if (f.at(x, &y)) widen(g, y);
    }
    return preCalcEnd(g, j);
}

int16_t showStored(Graph *g, DrawEnvironment *e, int16_t abs, AxisSpace *space, int16_t orientation, int which) {
    PreRec *rec = hbw::vaAt<PreRec>(g->curveStats, abs);
    if (!rec) return 0;
    PreValues v = readRec(*rec);
    double p = scrollPosition(g);
    switch (which) {
    case 0: {
        if (!v.count) return 0;
        LineInst line = overlayLine(g, abs, 0);
        return PlotLine(g, e, nullptr, 0, abs, space, orientation, 0.0, v.mean, &line, curveId(g, 269));
    }
    case 1: {
        if (v.count < 2) return 0;
        LineInst line = overlayLine(g, abs, 1);
        int16_t st = PlotLine(g, e, nullptr, 0, abs, space, orientation, 0.0, v.mean + v.sd, &line, curveId(g, 288));
        if (st == 0) st = PlotLine(g, e, nullptr, 0, abs, space, orientation, 0.0, v.mean - v.sd, &line, curveId(g, 288));
        return st;
    }
    default: {
        bool lin = which == 2;
        if (v.count < 2) return 0;
        Fit f;
        f.kind = lin ? LINEAR : NATLOG;
        f.a = lin ? std::vector<double>{v.linA, v.linB} : std::vector<double>{v.lnA, v.lnB};
        f.r = lin ? v.linR : v.lnR;
        LineInst line = overlayLine(g, abs, lin ? -1 : 2);
        int16_t st = hbw::sampleCurve(g, e, abs, space, orientation, &line, curveId(g, lin ? 264 : 266),
                                      [&](double x, double *y) {
                                          if (!lin && x <= 0) return false;
                                          return f.at(x + p, y);
                                      });
        if (st == 0) st = equationLabel(g, e, abs, f);
        return st;
    }
    }
}
}  // namespace

extern "C" {

int16_t SCAT_GetQDRValueVert(Access *a, AxisSpace *, int16_t, int16_t group, double *x, double *y) {
    if (!a) return 0;
    AccSetCurGroups(a, group);
    double vx, vy;
    if (AccQDItemAsReal(a, &vx, 0) || AccQDItemAsReal(a, &vy, 1)) return 0;
    if (x) *x = vx;
    if (y) *y = vy;
    return 1;
}
int16_t BUBBLE_GetQDRValueVert(Access *a, AxisSpace *s, int16_t series, int16_t group, double *x, double *y) {
    return SCAT_GetQDRValueVert(a, s, series, group, x, y);
}
int16_t POLAR_GetQDRValue(Access *a, AxisSpace *s, int16_t series, int16_t group, double *x, double *y) {
    return SCAT_GetQDRValueVert(a, s, series, group, x, y);
}

int16_t GetQDRValuePreCalc(Access *a, AxisSpace *s, int16_t series, int16_t group, double *x, double *y) {
    if (y) *y = 0;
    if (!a) return 0;
    AccSetCurNode(a, series, group);
    double v = 0;
    if (AccQDItemAsReal(a, &v, 0) != 0) return 0;
    if (y) *y = v;
    if (s && x) {
        auto *second = static_cast<hbw::AxisRecord *>(s->pSecondAxis);
        double start = second ? second->fStart : 0.0, end = second ? second->fEnd : 0.0;
        int16_t ord = 0;
        NumWhereOrd(&s->ordSpacing, series, group, &ord);
        *x = s->nSecondLength ? start + double(ord) / s->nSecondLength * (end - start) : start;
    }
    return 1;
}

int16_t PreCalcMeanLine(Graph *g, Access *a, int16_t series, int16_t abs, QDRValueProc value, int16_t across) {
    return preCalcMean(g, a, series, abs, value, across, false);
}

int16_t PreCalcStandardDeviation(Graph *g, Access *a, int16_t series, int16_t abs, QDRValueProc value, int16_t across) {
    return preCalcMean(g, a, series, abs, value, across, true);
}

int16_t PreCalcLinRNaturalLog(Graph *g, Access *a, int16_t series, int16_t abs, AxisSpace *space, QDRValueProc value,
                              int16_t across) {
    PreCalcJob j;
    int16_t st = preCalcBegin(g, a, series, abs, value, across, j);
    return st ? st : storeFit(g, j, NATLOG, space);
}

int16_t PreCalcLinearRegress(Graph *g, Access *a, int16_t series, int16_t abs, AxisSpace *space, QDRValueProc value,
                             int16_t across) {
    PreCalcJob j;
    int16_t st = preCalcBegin(g, a, series, abs, value, across, j);
    return st ? st : storeFit(g, j, LINEAR, space);
}

#define HBW_SHOW_PRECALC(name, which)                                                                              \
    int16_t name(Graph *g, DrawEnvironment *e, Access *, int16_t, int16_t abs, QDRValueProc, AxisSpace *space,     \
                 int16_t orientation) {                                                                            \
        return hbw::live(g) ? showStored(g, e, abs, space, orientation, which) : int16_t(HBW_NOOBJECT);            \
    }
HBW_SHOW_PRECALC(ShowPreCalcMeanLine, 0)
HBW_SHOW_PRECALC(ShowPreCalcStandardDeviation, 1)
HBW_SHOW_PRECALC(ShowPreCalcLinearRegress, 2)
HBW_SHOW_PRECALC(ShowPreCalcLinRNaturalLog, 3)
#undef HBW_SHOW_PRECALC

int16_t PlotLine(Graph *g, DrawEnvironment *e, Access *, int16_t, int16_t abs, AxisSpace *space, int16_t orientation,
                 double slope, double intercept, LineInst *line, int32_t id) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    return hbw::sampleCurve(g, e, abs, space, orientation, line, id, [&](double x, double *y) {
        *y = slope * x + intercept;
        return true;
    });
}

int16_t MeanLine(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t abs, QDRValueProc value,
                 AxisSpace *space, int16_t orientation) {
    if (!hbw::live(g) || !a || !value || !space) return HBW_NOOBJECT;
    Values v = collect(a, space, series, value);
    if (v.y.empty()) return 0;
    double sum = 0;
    for (double y : v.y) sum += y;
    LineInst line = overlayLine(g, abs, 0);
    return PlotLine(g, e, a, series, abs, space, orientation, 0.0, sum / double(v.y.size()), &line, curveId(g, 269));
}

int16_t StandardDeviation(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t abs, QDRValueProc value,
                          AxisSpace *space, int16_t orientation) {
    if (!hbw::live(g) || !a || !value || !space) return HBW_NOOBJECT;
    Values v = collect(a, space, series, value);
    size_t n = v.y.size();
    if (n < 2) return 0;
    double mean = 0, ss = 0;
    for (double y : v.y) mean += y;
    mean /= double(n);
    for (double y : v.y) ss += (y - mean) * (y - mean);
    double sd = std::sqrt(ss / double(n - 1));
    LineInst line = overlayLine(g, abs, 1);
    int16_t st = PlotLine(g, e, a, series, abs, space, orientation, 0.0, mean + sd, &line, curveId(g, 288));
    if (st == 0) st = PlotLine(g, e, a, series, abs, space, orientation, 0.0, mean - sd, &line, curveId(g, 288));
    return st;
}

#define HBW_MEMBER(name, kind)                                                                                     \
    int16_t name(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t abs, QDRValueProc value,         \
                 AxisSpace *space, int16_t orientation) {                                                          \
        return member(g, e, a, series, abs, value, space, orientation, kind);                                      \
    }
HBW_MEMBER(LinearRegress, LINEAR)
HBW_MEMBER(DoLinRNaturalLog, NATLOG)
HBW_MEMBER(DoLinRNPoly, POLY)
HBW_MEMBER(DoLinRExp, EXPO)
HBW_MEMBER(DoLinRLog, POWER)
HBW_MEMBER(QuadraticRegress, QUAD)
HBW_MEMBER(ModifiedHyperbolic, MODHYP)
HBW_MEMBER(Rational, RATIONAL)
HBW_MEMBER(LogQuadraticRegress, LOGQUAD)
HBW_MEMBER(Hyperbolic, HYPER)
HBW_MEMBER(ModifiedExponential, MODEXP)
#undef HBW_MEMBER

#define HBW_CALC(name, kind)                                                                                       \
    int16_t name(Graph *g, DrawEnvironment *, Access *a, int16_t series, int16_t abs, QDRValueProc value,         \
                 AxisSpace *space, int16_t) {                                                                      \
        if (!hbw::live(g) || !a || !value) return HBW_NOOBJECT;                                                    \
        Fit fit;                                                                                                   \
        return fitMember(g, a, series, abs, value, space, kind, fit);                                              \
    }
HBW_CALC(CalcLinRLine, LINEAR)
HBW_CALC(CalcQuadraticLine, QUAD)
HBW_CALC(CalcModifiedHyperbolic, MODHYP)
HBW_CALC(CalcRational, RATIONAL)
HBW_CALC(CalcLogQuadraticLine, LOGQUAD)
HBW_CALC(CalcHyperbolic, HYPER)
HBW_CALC(CalcModifiedExponential, MODEXP)
#undef HBW_CALC

int16_t GetLastFitResult(Graph *g, double *values, int16_t room, int16_t *count) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (count) *count = g->lastFitPresent ? g->lastFitCount : 0;
    if (!g->lastFitPresent || !g->lastFit) return HBW_NODATA;
    for (int16_t i = 0; values && i < std::min(room, g->lastFitCount); ++i) values[i] = g->lastFit[i];
    return 0;
}

int16_t FitSeriesValues(int16_t kind, const double *x, const double *y, int16_t n, int16_t degree, double *a,
                        int16_t *count, double *r) {
    if (kind < LINEAR || kind > MODEXP || n < 0 || (n && (!x || !y))) return HBW_BADARG;
    // The host's array holds degree + 1 values: a degree below 1, which the fit would raise to 1 and so
    // write two values, is refused before anything is written.
    if (kind == POLY && degree < 1) return HBW_BADARG;
    Fit f;
    int16_t st = fitSeries(Kind(kind), x, y, size_t(n), degree, f);
    if (st) return st;
    for (size_t i = 0; i < f.a.size(); ++i)
        if (a) a[i] = f.a[i];
    if (count) *count = int16_t(f.a.size());
    if (r) *r = f.r;
    return 0;
}

int16_t DoLinRLines(Graph *g, DrawEnvironment *e, void *access, void *valueProc, void *spacesIn, int16_t orientation) {
    auto *a = static_cast<Access *>(access);
    if (!hbw::live(g) || !a) return HBW_NOOBJECT;
    auto value = valueProc ? reinterpret_cast<QDRValueProc>(valueProc) : SCAT_GetQDRValueVert;
    if (hbw::curvePoints(g) < 1) hbw::curvePoints(g) = 100;
    int16_t S = AccSeriesCount(a), st = 0;
    using Member = int16_t (*)(Graph *, DrawEnvironment *, Access *, int16_t, int16_t, QDRValueProc, AxisSpace *, int16_t);
    static const Member fits[6] = {QuadraticRegress, ModifiedHyperbolic, Rational, LogQuadraticRegress, Hyperbolic,
                                   ModifiedExponential};
    for (int16_t s = 0; s < S && st == 0; ++s) {
        AccSetCurSeries(a, s);
        AxisSpace *space = hbw::curveSpace(a, static_cast<AxisSpace **>(spacesIn));
        int16_t abs = AccSeriesCon2Abs(a, s);
        SeriesLook *l = curveLook(g, abs);
        if (!space || !l) continue;
        // While pre-calculated, the four fits over all the data are drawn from their records.
        bool pre = g->preCalcCurves != 0;
        if (l->serAttr109) st = (pre ? ShowPreCalcMeanLine : MeanLine)(g, e, a, s, abs, value, space, orientation);
        if (!st && l->serAttr111)
            st = (pre ? ShowPreCalcStandardDeviation : StandardDeviation)(g, e, a, s, abs, value, space, orientation);
        if (!st && l->serAttr100)
            st = (pre ? ShowPreCalcLinearRegress : LinearRegress)(g, e, a, s, abs, value, space, orientation);
        if (!st && l->serAttr106)
            st = (pre ? ShowPreCalcLinRNaturalLog : DoLinRNaturalLog)(g, e, a, s, abs, value, space, orientation);
        if (!st && l->serAttr107) st = DoLinRNPoly(g, e, a, s, abs, value, space, orientation);
        if (!st && l->serAttr102) st = DoLinRExp(g, e, a, s, abs, value, space, orientation);
        if (!st && l->serAttr105) st = DoLinRLog(g, e, a, s, abs, value, space, orientation);
        if (!st && l->serAttr99) st = BSpline(g, e, a, s, abs, value, space, orientation, 0, nullptr, 0);
        if (!st && l->serAttr110) st = MovAvg(g, e, a, s, abs, value, space, orientation, hbw::movingAveragePeriod(g));
        for (int bit = 0; bit < 6 && st == 0; ++bit)
            if (l->serAttr250 & (1 << bit)) st = fits[bit](g, e, a, s, abs, value, space, orientation);
    }
    return st;
}

int16_t PreCalcCurves(Graph *g, int16_t groups, int16_t series) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    g->preCalcCurves = 0;
    Storage *own = hbw::storageOf(g);
    if (!own) return HBW_NOOBJECT;
    // A private binding over a copy of the data record with the counts asked for.
    Storage copy = *own;
    if (groups > 0) copy.info.groupCount = groups;
    if (series > 0) copy.info.seriesCount = series;
    Access a{};
    int16_t st = AccBindPath(g->look.graphTypeIndex, &g->look, &g->dlook, &a, &copy);
    if (st) return st;
    if (hbw::curvePoints(g) < 1) hbw::curvePoints(g) = 100;
    int16_t absCount = AccSeriesCountAbs(&a);
    if (hbw::vaCount(g->curveStats) < absCount && hbw::vaResize(&g->curveStats, 66, absCount)) {
        AccUnBindPath(&g->look, &g->dlook, &a, &copy);
        return HBW_NOMEMORY;
    }
    g->curveHigh = -DBL_MAX, g->curveLow = DBL_MAX;
    int16_t S = AccSeriesCount(&a);
    QDRValueProc value = twoValueType(g->look.graphTypeIndex) ? BUBBLE_GetQDRValueVert : GetQDRValuePreCalc;
    // The pre-calculations a series' switches ask for, into its record started afresh; a fit that finds
    // nothing to fit (a negative status) only leaves its line out.
    auto one = [&](SeriesLook *l, int16_t s, int16_t abs, int16_t across) -> int16_t {
        writeRec(*hbw::vaAt<PreRec>(g->curveStats, abs), PreValues{});
        if (l->serAttr109) PreCalcMeanLine(g, &a, s, abs, value, across);
        if (l->serAttr111) PreCalcStandardDeviation(g, &a, s, abs, value, across);
        int16_t r = 0;
        if (l->serAttr106) r = std::max<int16_t>(0, PreCalcLinRNaturalLog(g, &a, s, abs, nullptr, value, across));
        if (l->serAttr100 && r == 0) r = std::max<int16_t>(0, PreCalcLinearRegress(g, &a, s, abs, nullptr, value, across));
        return r;
    };
    // Scatter and polar data laid out the other way round: one point per series (its first group), so
    // the overlays of series 0 run across the series into record 0; a failure only leaves them out.
    bool across = (g->look.graphTypeIndex == 32 || g->look.graphTypeIndex == 40 || g->look.graphTypeIndex == 42) &&
                  g->dlook.seriesInColumns != 0;
    if (across) {
        SeriesLook *l = curveLook(g, 0);
        if (l && hbw::vaAt<PreRec>(g->curveStats, 0) && S > 0) one(l, 0, 0, 1);
        st = 0;
    }
    for (int16_t s = 0; s < S && st == 0 && !across; ++s) {
        int16_t abs = AccSeriesCon2Abs(&a, s);
        SeriesLook *l = curveLook(g, abs);
        if (!l || !hbw::vaAt<PreRec>(g->curveStats, abs)) continue;
        st = one(l, s, abs, 0);
    }
    AccUnBindPath(&g->look, &g->dlook, &a, &copy);
    if (g->curveHigh < g->curveLow) g->preCalcCurves = 0;
    return st;
}

int16_t SetScrollPosition(Graph *g, int16_t position) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    scrollPosition(g) = position;
    return 0;
}

int16_t StopPreCalc(Graph *g) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    g->preCalcCurves = 0;
    return 0;
}

int16_t GetPreCalcRecord(Graph *g, int16_t abs, double *mean, double *deviation, int16_t *count, double *lnFit,
                         double *linearFit) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    PreRec *rec = hbw::vaAt<PreRec>(g->curveStats, abs);
    if (!rec) return 17;
    PreValues v = readRec(*rec);
    if (mean) *mean = v.mean;
    if (deviation) *deviation = v.sd;
    if (count) *count = v.count;
    if (lnFit) lnFit[0] = v.lnA, lnFit[1] = v.lnB, lnFit[2] = v.lnR;
    if (linearFit) linearFit[0] = v.linA, linearFit[1] = v.linB, linearFit[2] = v.linR;
    return 0;
}

}  // extern "C"
