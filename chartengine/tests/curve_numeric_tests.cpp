// The least-squares and spline numerics against results worked out by hand or published with the
// data sets, including the inputs that have no sound answer.
#include "chartengine/hbwcurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {
void line(double x, double *f, int16_t) { f[0] = x, f[1] = 1.0; }
void quad(double x, double *f, int16_t) { f[0] = x * x, f[1] = x, f[2] = 1.0; }
void poly(double x, double *f, int16_t ma) {
    double p = 1.0;
    for (int16_t k = 0; k < ma; ++k, p *= x) f[k] = p;
}
void invx(double x, double *f, int16_t) { f[0] = 1.0, f[1] = x == 0.0 ? 0.0 : 1.0 / x; }

struct FitCase {
    const char *name;
    FitBasisProc basis;
    int16_t ma;
    std::vector<double> x, y, want;
    double chisq;
};
}  // namespace

// Fits with known coefficients: exact lines, parabolas and cubics, a least-squares line worked out by
// the normal equations, and the degenerate sets: two points, x all equal, a basis column that vanishes.
TEST(CurveNumerics, LeastSquaresFitsMatchKnownCoefficients) {
    std::vector<FitCase> cases = {
        {"exact line", line, 2, {0, 1, 2, 3}, {1, 3, 5, 7}, {2, 1}, 0},
        // Normal equations: sxy 9.7, sxx 5 give slope 1.94, intercept 5 - 2.5 * 1.94 = 0.15.
        {"noisy line", line, 2, {1, 2, 3, 4}, {2.1, 3.9, 6.2, 7.8}, {1.94, 0.15}, 0.082},
        {"exact parabola", quad, 3, {-2, -1, 0, 1, 2}, {5, 0, -1, 2, 9}, {2, 1, -1}, 0},
        {"cubic by polynomial basis", poly, 4, {-1, 0, 1, 2, 3}, {-3, 1, 3, 9, 25}, {1, 2, -1, 1}, 0},
        // Two points, two parameters: the line through them.
        {"two points", line, 2, {2, 5}, {1, 7}, {2, -3}, 0},
        // x all equal: the x and 1 columns are parallel; one singular value is edited to 0 and the
        // minimum-norm answer a1*2 + a2 = 5 with (a1, a2) along (2, 1) comes out.
        {"all x equal", line, 2, {2, 2, 2}, {4, 5, 6}, {2, 1}, 2},
        // 1/x basis with x = 0 everywhere: the second column is 0, its parameter comes out 0.
        {"vanishing column", invx, 2, {0, 0, 0}, {1, 2, 3}, {2, 0}, 2},
    };
    for (const FitCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> a(size_t(c.ma), -99.0);
        double chisq = -1;
        ASSERT_EQ(svdfit(c.x.data(), c.y.data(), nullptr, int16_t(c.x.size()), a.data(), c.ma, &chisq, c.basis), 0);
        for (size_t j = 0; j < a.size(); ++j) EXPECT_NEAR(a[j], c.want[j], 1e-9) << j;
        EXPECT_NEAR(chisq, c.chisq, 1e-9);
    }
}

// Long series go through the fit in blocks: a 25,001-point line with noise matches the closed form worked
// in long double, a cubic through 10,000 exact points comes back, and chi-square is what the points leave.
// Values near the ends of the range of doubles are folded without squaring them and still fit.
TEST(CurveNumerics, LongSeriesMatchTheClosedForm) {
    const int n = 25001;
    std::vector<double> x(n), y(n);
    for (int i = 0; i < n; ++i) x[size_t(i)] = 1.0 + i, y[size_t(i)] = 3.0 + 0.5 * i + 20.0 * std::sin(i * 0.01);
    long double mx = 0, my = 0;
    for (int i = 0; i < n; ++i) mx += x[size_t(i)], my += y[size_t(i)];
    mx /= n, my /= n;
    long double sxy = 0, sxx = 0;
    for (int i = 0; i < n; ++i) sxy += (x[size_t(i)] - mx) * (y[size_t(i)] - my), sxx += (x[size_t(i)] - mx) * (x[size_t(i)] - mx);
    double slope = double(sxy / sxx), intercept = double(my - sxy / sxx * mx);
    long double want = 0;
    for (int i = 0; i < n; ++i) {
        long double d = y[size_t(i)] - (slope * x[size_t(i)] + intercept);
        want += d * d;
    }
    double a[2], chisq = -1;
    ASSERT_EQ(svdfit(x.data(), y.data(), nullptr, int16_t(n), a, 2, &chisq, line), 0);
    EXPECT_NEAR(a[0], slope, 1e-12 * std::fabs(slope));
    EXPECT_NEAR(a[1], intercept, 1e-9 * std::fabs(intercept));
    EXPECT_NEAR(chisq, double(want), 1e-8 * double(want));

    const int m = 10000;
    std::vector<double> cx(m), cy(m);
    for (int i = 0; i < m; ++i) {
        double t = -1.0 + 2.0 * i / (m - 1);
        cx[size_t(i)] = t, cy[size_t(i)] = 1 - 2 * t + 0.5 * t * t + 3 * t * t * t;
    }
    double c[4];
    ASSERT_EQ(svdfit(cx.data(), cy.data(), nullptr, int16_t(m), c, 4, &chisq, poly), 0);
    const double cubic[4] = {1, -2, 0.5, 3};
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(c[j], cubic[j], 1e-10) << j;
    EXPECT_NEAR(chisq, 0.0, 1e-18);

    std::vector<double> big(600), bigY(600);
    for (int i = 0; i < 600; ++i) big[size_t(i)] = 1e200 * (1 + i), bigY[size_t(i)] = 2e200 * (1 + i);
    ASSERT_EQ(svdfit(big.data(), bigY.data(), nullptr, 600, a, 2, nullptr, line), 0);
    EXPECT_NEAR(a[0], 2.0, 1e-9);
    EXPECT_NEAR(a[1], 0.0, 1e190);
}

// Weights: a point with a large standard deviation hardly pulls the line.
TEST(CurveNumerics, WeightsFollowTheDeviations) {
    double x[] = {0, 1, 2, 3}, y[] = {0, 1, 2, 30}, sig[] = {1, 1, 1, 1e6}, a[2];
    ASSERT_EQ(svdfit(x, y, sig, 4, a, 2, nullptr, line), 0);
    EXPECT_NEAR(a[0], 1.0, 1e-6);
    EXPECT_NEAR(a[1], 0.0, 1e-6);
}

// What has no answer is refused with a status and leaves the parameters as they were.
TEST(CurveNumerics, RefusedInputLeavesTheParameters) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    double x[] = {0, 1, 2}, y[] = {1, 2, 3}, a[3] = {7, 7, 7};
    EXPECT_EQ(svdfit(x, y, nullptr, 2, a, 3, nullptr, quad), HBW_FEWPOINTS);
    double xn[] = {0, nan, 2}, yi[] = {1, inf, 3};
    EXPECT_EQ(svdfit(xn, y, nullptr, 3, a, 2, nullptr, line), HBW_NOTFINITE);
    EXPECT_EQ(svdfit(x, yi, nullptr, 3, a, 2, nullptr, line), HBW_NOTFINITE);
    double sig0[] = {1, 0, 1};
    EXPECT_EQ(svdfit(x, y, sig0, 3, a, 2, nullptr, line), HBW_BADARG);
    for (double v : a) EXPECT_EQ(v, 7);
    double w[2], v2[4], m[2] = {1, 2};
    EXPECT_EQ(SvdDecompose(m, 1, 2, w, v2), HBW_FEWPOINTS);
}

// The decomposition gives back the matrix: U diag(w) V^T, with non-negative singular values.
TEST(CurveNumerics, DecompositionRebuildsTheMatrix) {
    const double orig[4][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}, {-1, 0, 2}};
    double a[12], w[3], v[9];
    for (int i = 0; i < 12; ++i) a[i] = orig[i / 3][i % 3];
    ASSERT_EQ(SvdDecompose(a, 4, 3, w, v), 0);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += a[i * 3 + k] * w[k] * v[j * 3 + k];
            EXPECT_NEAR(s, orig[i][j], 1e-10) << i << "," << j;
        }
    for (double s : w) EXPECT_GE(s, 0.0);
    EXPECT_DOUBLE_EQ(Hypotenuse(3e300, 4e300), 5e300);
    EXPECT_EQ(Hypotenuse(0, 0), 0.0);
}

// The natural spline through (0,0) (1,1) (2,0): second derivatives 0, -3, 0 (worked by hand from
// the tridiagonal system); it interpolates the knots, its middle value at 0.5 is 11/16, outside the
// table the end pieces carry on. Given end slopes bend the ends.
TEST(CurveNumerics, SplineMatchesHandWorkedValues) {
    double x[] = {0, 1, 2}, y[] = {0, 1, 0}, y2[3];
    ASSERT_EQ(spline(x, y, 3, 1e30, 1e30, y2), 0);
    EXPECT_DOUBLE_EQ(y2[0], 0.0);
    EXPECT_DOUBLE_EQ(y2[1], -3.0);
    EXPECT_DOUBLE_EQ(y2[2], 0.0);
    double v;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(splint(x, y, y2, 3, x[i], &v), 0);
        EXPECT_NEAR(v, y[i], 1e-12);
    }
    ASSERT_EQ(splint(x, y, y2, 3, 0.5, &v), 0);
    EXPECT_NEAR(v, 0.6875, 1e-12);
    ASSERT_EQ(splint(x, y, y2, 3, -1.0, &v), 0);  // first piece extended: 1.5x - 0.5x^3 at -1
    EXPECT_NEAR(v, -1.0, 1e-12);
    // A cubic's own end slopes reproduce the cubic x^3 exactly.
    double cx[] = {0, 1, 2, 3}, cy[] = {0, 1, 8, 27}, c2[4];
    ASSERT_EQ(spline(cx, cy, 4, 0.0, 27.0, c2), 0);
    ASSERT_EQ(splint(cx, cy, c2, 4, 1.5, &v), 0);
    EXPECT_NEAR(v, 3.375, 1e-12);
}

TEST(CurveNumerics, SplineRefusesWhatItCannotInterpolate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double x[] = {0, 1, 1, 2}, y[] = {0, 1, 2, 3}, y2[4] = {5, 5, 5, 5};
    EXPECT_EQ(spline(x, y, 4, 1e30, 1e30, y2), HBW_EQUALX);
    double yn[] = {0, nan, 2, 3}, xs[] = {0, 1, 2, 3};
    EXPECT_EQ(spline(xs, yn, 4, 1e30, 1e30, y2), HBW_NOTFINITE);
    EXPECT_EQ(spline(xs, y, 1, 1e30, 1e30, y2), HBW_BADARG);
    // A table whose bracketing neighbours around x are equal: nothing is written.
    double v = 42, zero[3] = {0, 0, 0}, tx[] = {0, 1, 1}, ty[] = {0, 1, 2};
    EXPECT_EQ(splint(tx, ty, zero, 3, 1.0, &v), HBW_EQUALX);
    EXPECT_EQ(v, 42);
}

TEST(CurveNumerics, CorrelationAndSumOfSquares) {
    double x[] = {1, 2, 3, 4, 5}, up[] = {2, 4, 6, 8, 10}, down[] = {5, 4, 3, 2, 1}, flat[] = {3, 3, 3, 3, 3};
    double mixed[] = {2, 1, 4, 3, 5}, r, sst;
    CorrelationCoefficient(x, up, 5, &r);
    EXPECT_NEAR(r, 1.0, 1e-15);
    CorrelationCoefficient(x, down, 5, &r);
    EXPECT_NEAR(r, -1.0, 1e-15);
    CorrelationCoefficient(x, flat, 5, &r);
    EXPECT_EQ(r, 1.0);  // no spread in y: taken as a perfect fit
    CorrelationCoefficient(x, mixed, 5, &r);
    EXPECT_NEAR(r, 0.8, 1e-12);  // sxy 8, sxx 10, syy 10
    TotalSumOfSquares(nullptr, mixed, 5, &sst);
    EXPECT_NEAR(sst, 10.0, 1e-12);
}

// The drawing entries refuse what is not there with the common statuses instead of drawing.
TEST(CurveEntries, MissingObjectsAreRefused) {
    double x = 0;
    int16_t y = 0;
    struct Case {
        const char *what;
        int16_t got, want;
    } cases[] = {
        {"DoSeriesLines", DoSeriesLines(nullptr, nullptr, nullptr, nullptr, nullptr, 1), HBW_NOOBJECT},
        {"DoLinRLines", DoLinRLines(nullptr, nullptr, nullptr, nullptr, nullptr, 1), HBW_NOOBJECT},
        {"DoUserLines", DoUserLines(nullptr, nullptr, nullptr, nullptr, 1), HBW_NOOBJECT},
        {"PieDraw", PieDraw(nullptr, nullptr, nullptr, 0, 0, 0, 0), HBW_NOOBJECT},
        {"MPieDraw", MPieDraw(nullptr, nullptr, nullptr, 0, 0, 0, 0), HBW_NOOBJECT},
        {"Radar2D", Radar2D(nullptr, nullptr, nullptr, nullptr, 0), HBW_NOOBJECT},
        {"Polar2D", Polar2D(nullptr, nullptr, nullptr, nullptr), HBW_NOOBJECT},
        {"PreCalcCurves", PreCalcCurves(nullptr, 0, 0), HBW_NOOBJECT},
        {"SetPieAttr", SetPieAttr(nullptr, 0, 0, 202, &y), HBW_NOOBJECT},
        {"GetFeelerLabel", GetFeelerLabel(nullptr, nullptr, 0, 0, nullptr), HBW_BADARG},
        {"RADAR_GetQDRValue", RADAR_GetQDRValue(nullptr, nullptr, 0, 0, &x, &x), 0},
        {"POLAR_GetQDRPos", POLAR_GetQDRPos(nullptr, nullptr, 0, 0, &y, &y), 0},
    };
    for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}
