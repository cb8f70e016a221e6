// The trend-line numerics on a long series (25,000 points): the linear regression through the singular
// value decomposition and the natural cubic spline with 100 samples, beside the same fit and spline
// from GSL (gsl_fit_linear, gsl_interp_cspline). After the runs the program prints our time as a ratio
// of GSL's for each, and the linear fit's coefficients beside GSL's.
#include "chartengine/hbwcurve.h"

#include "ratio_reporter.h"

#include <benchmark/benchmark.h>
#include <gsl/gsl_fit.h>
#include <gsl/gsl_interp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <vector>

namespace {
constexpr int kPoints = 25000, kSamples = 100;

struct Data {
    std::vector<double> x, y;
    // x runs from 1 to 25,000, strictly increasing as both splines need. y is a straight line with
    // a sine wave on it: with x = i + 1 the line is 2.5 + 0.5x, so i = 0 gives x = 1 and y = 3.
    Data() {
        for (int i = 0; i < kPoints; ++i) {
            x.push_back(i + 1.0);
            y.push_back(3.0 + 0.5 * i + 20.0 * std::sin(i * 0.01));
        }
    }
};
const Data &data() {
    // Built on the first call and shared from then on. The benchmarks call it before their timed
    // loops, so filling the vectors is not measured.
    static Data d;
    return d;
}

void BM_EngineLinearFit(benchmark::State &state) {
    const Data &d = data();
    double a[3], r;
    int16_t n;
    for (auto _ : state) {
        if (FitSeriesValues(FIT_LINEAR, d.x.data(), d.y.data(), kPoints, 0, a, &n, &r) != 0) state.SkipWithError("fit");
        benchmark::DoNotOptimize(a);
    }
}

void BM_GslLinearFit(benchmark::State &state) {
    const Data &d = data();
    double c0, c1, cov00, cov01, cov11, sumsq;
    for (auto _ : state) {
        gsl_fit_linear(d.x.data(), 1, d.y.data(), 1, kPoints, &c0, &c1, &cov00, &cov01, &cov11, &sumsq);
        benchmark::DoNotOptimize(c1);
    }
}

void BM_EngineSpline(benchmark::State &state) {
    const Data &d = data();
    // Allocated once, outside the loop, as GSL's workspace is below; spline() fills it and
    // splint() reads it, so that order must stay.
    std::vector<double> y2(kPoints);
    for (auto _ : state) {
        // The two 1e30 end arguments ask for a natural spline, the kind gsl_interp_cspline builds.
        spline(d.x.data(), d.y.data(), kPoints, 1e30, 1e30, y2.data());
        double sum = 0, v;
        for (int j = 0; j < kSamples; ++j) {
            // The positions are evenly spaced: j = 0 gives x = 1 and j = 99 gives x = 25,000, so
            // both ends of the data are sampled and nothing lies outside it.
            splint(d.x.data(), d.y.data(), y2.data(), kPoints, 1.0 + j * (kPoints - 1.0) / (kSamples - 1), &v);
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_GslSpline(benchmark::State &state) {
    const Data &d = data();
    gsl_interp *in = gsl_interp_alloc(gsl_interp_cspline, kPoints);
    gsl_interp_accel *acc = gsl_interp_accel_alloc();
    for (auto _ : state) {
        // Computes the coefficients, the counterpart of spline() above, so it belongs inside the
        // timed loop. The size must equal the one given to gsl_interp_alloc.
        gsl_interp_init(in, d.x.data(), d.y.data(), kPoints);
        double sum = 0;
        for (int j = 0; j < kSamples; ++j)
            sum += gsl_interp_eval(in, d.x.data(), d.y.data(), 1.0 + j * (kPoints - 1.0) / (kSamples - 1), acc);
        benchmark::DoNotOptimize(sum);
    }
    gsl_interp_accel_free(acc);
    gsl_interp_free(in);
}

BENCHMARK(BM_EngineLinearFit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GslLinearFit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineSpline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GslSpline)->Unit(benchmark::kMicrosecond);
}  // namespace

int main(int argc, char **argv) {
    RatioReporter reporter;
    runWithRepetitions(argc, argv, "3", reporter);
    for (auto [ours, peer, what] : {std::tuple<const char *, const char *, const char *>{
                                        "BM_EngineLinearFit", "BM_GslLinearFit", "linear fit of 25,000 points"},
                                    {"BM_EngineSpline", "BM_GslSpline", "natural spline of 25,000 points, 100 samples"}}) {
        auto o = reporter.times.find(ours), p = reporter.times.find(peer);
        // A command-line filter can leave out either benchmark of a pair; its ratio is then
        // skipped, as is a division by zero.
        if (o == reporter.times.end() || p == reporter.times.end() || p->second <= 0) continue;
        std::printf("%s, ratio to GSL: %.2f\n", what, o->second / p->second);
    }
    // The same line from both: the slope and the intercept beside GSL's, as relative differences.
    const Data &d = data();
    double a[3] = {}, r = 0, c0, c1, cov00, cov01, cov11, sumsq;
    int16_t n = 0;
    if (FitSeriesValues(FIT_LINEAR, d.x.data(), d.y.data(), kPoints, 0, a, &n, &r) == 0) {
        gsl_fit_linear(d.x.data(), 1, d.y.data(), 1, kPoints, &c0, &c1, &cov00, &cov01, &cov11, &sumsq);
        // The orders differ: the engine puts the slope in a[0] and the intercept in a[1], while
        // GSL's c0 is the intercept and c1 the slope.
        std::printf("linear fit: slope %.15g (GSL %.15g), intercept %.15g (GSL %.15g), largest relative "
                    "difference %.1e\n",
                    a[0], c1, a[1], c0, std::max(std::fabs(a[0] - c1) / std::fabs(c1), std::fabs(a[1] - c0) / std::fabs(c0)));
    }
    benchmark::Shutdown();
    return 0;
}
