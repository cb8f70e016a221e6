/* Curves over the charts: the least-squares and spline numerics, series lines, trend lines and fitted
 * curves with their equation labels, the pre-calculation of trend lines for scrolling charts; the ellipse
 * routines and the pie, radar and polar charts' own entries. Arrays handed to the numerics are plain
 * zero-based arrays of doubles. */
#ifndef CHARTENGINE_HBWCURVE_H
#define CHARTENGINE_HBWCURVE_H

#include "chartengine/hbw2d.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Curve statuses besides the common ones. */
enum {
    HBW_FEWPOINTS = 14,     /* fewer data points than fit parameters */
    HBW_NOCONVERGE = 15,    /* a singular value did not converge */
    HBW_EQUALX = 16,        /* two neighbouring abscissae are equal */
    HBW_NOTFINITE = 12      /* a value handed to the numerics is not a finite number */
};

/* Writes the ma basis values at x into afunc[0..ma-1]. */
typedef void (*FitBasisProc)(double x, double *afunc, int16_t ma);

/* Least-squares parameters a[0..ma-1] of y = sum a[j] basis_j(x) over n points with standard
 * deviations sig (null: all 1), by singular value decomposition. chisq may be null. 0, or 8, 12, 14,
 * 15; a and chisq are written only on 0. */
HBW_EXPORT int16_t svdfit(const double *x, const double *y, const double *sig, int16_t n, double *a, int16_t ma,
                          double *chisq, FitBasisProc basis);
/* Replaces the m x n matrix a (row-major) by U, writes the n singular values w and V (n x n). */
HBW_EXPORT int16_t SvdDecompose(double *a, int16_t m, int16_t n, double *w, double *v);
HBW_EXPORT double Hypotenuse(double a, double b);
/* Second derivatives y2[0..n-1] of the cubic spline through (x, y); an end derivative above 0.99e30
 * makes that end natural. 0, or 8, 10 (n < 2), 12, 16 (two equal neighbouring x). */
HBW_EXPORT int16_t spline(const double *x, const double *y, int16_t n, double yp1, double ypn, double *y2);
/* The spline's value at x: 0, or 16 when the bracketing abscissae are equal (y untouched). */
HBW_EXPORT int16_t splint(const double *xa, const double *ya, const double *y2a, int16_t n, double x, double *y);
HBW_EXPORT void CorrelationCoefficient(const double *x, const double *y, int16_t n, double *r);
HBW_EXPORT void TotalSumOfSquares(const double *x, const double *y, int16_t n, double *sst);

/* ---- series lines: (Graph, environment, accessor, visible series, absolute series, position or value
 * procedure, the series' axis space, orientation 1 vertical, ...) -> status ---- */
HBW_EXPORT int16_t Connected(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t absSeries, QDRPosProc pos,
                             AxisSpace *space, int16_t orientation, int16_t slot);
HBW_EXPORT int16_t ConnectedBreak(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t absSeries,
                                  QDRPosProc pos, AxisSpace *space, int16_t orientation, int16_t slot);
HBW_EXPORT int16_t Step(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t absSeries, QDRPosProc pos,
                        AxisSpace *space, int16_t orientation);
HBW_EXPORT int16_t StepBreak(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t absSeries, QDRPosProc pos,
                             AxisSpace *space, int16_t orientation);
/* The smoothed curve: blended parabolas, pointsPerSegment (2..16, else 16) points between neighbours. */
HBW_EXPORT int16_t Curve(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t absSeries, QDRPosProc pos,
                         AxisSpace *space, int16_t orientation, int16_t pointsPerSegment, int16_t slot);
/* The natural spline through the series' values; line null: the series line; id 0: 266. */
HBW_EXPORT int16_t BSpline(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t absSeries,
                           QDRValueProc value, AxisSpace *space, int16_t orientation, int16_t unused, LineInst *line,
                           int32_t id);
HBW_EXPORT int16_t MovAvg(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t absSeries,
                          QDRValueProc value, AxisSpace *space, int16_t orientation, int16_t period);
/* One user line at a value of an axis (an axis record of the Graph's look) across the space. */
HBW_EXPORT int16_t ImageUserLine(Graph *g, DrawEnvironment *e, AxisSpace *space, int16_t orientation, void *axis,
                                 double value, LineInst *line, int32_t id);

/* ---- trend lines and fitted curves ---- */
HBW_EXPORT int16_t PlotLine(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t absSeries,
                            AxisSpace *space, int16_t orientation, double slope, double intercept, LineInst *line,
                            int32_t id);
#define HBW_CURVE_MEMBER(name)                                                                                      \
    HBW_EXPORT int16_t name(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t absSeries,             \
                            QDRValueProc value, AxisSpace *space, int16_t orientation);
HBW_CURVE_MEMBER(MeanLine)
HBW_CURVE_MEMBER(StandardDeviation)
HBW_CURVE_MEMBER(LinearRegress)
HBW_CURVE_MEMBER(DoLinRNaturalLog)
HBW_CURVE_MEMBER(DoLinRNPoly)
HBW_CURVE_MEMBER(DoLinRExp)
HBW_CURVE_MEMBER(DoLinRLog)
HBW_CURVE_MEMBER(QuadraticRegress)
HBW_CURVE_MEMBER(ModifiedHyperbolic)
HBW_CURVE_MEMBER(Rational)
HBW_CURVE_MEMBER(LogQuadraticRegress)
HBW_CURVE_MEMBER(Hyperbolic)
HBW_CURVE_MEMBER(ModifiedExponential)
/* The linear fit and the six further fits of one series, as the trend lines make them, without drawing:
 * each keeps its coefficients and r as the Graph's last fit result (read with GetLastFitResult). 0; -20 a
 * value without a logarithm and -21 too few points (no result is then kept); or a fit status. */
#define HBW_CURVE_CALC(name)                                                                                        \
    HBW_EXPORT int16_t name(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t absSeries,             \
                            QDRValueProc value, AxisSpace *space, int16_t orientation);
HBW_CURVE_CALC(CalcLinRLine)
HBW_CURVE_CALC(CalcQuadraticLine)
HBW_CURVE_CALC(CalcModifiedHyperbolic)
HBW_CURVE_CALC(CalcRational)
HBW_CURVE_CALC(CalcLogQuadraticLine)
HBW_CURVE_CALC(CalcHyperbolic)
HBW_CURVE_CALC(CalcModifiedExponential)
#undef HBW_CURVE_CALC
/* The last fit result: the coefficients a1..ama followed by r, count = ma + 1 (3, or 4 for the quadratic
 * and log-quadratic fits); at most room values are written. 0, or 16 when no fit has left a result. */
HBW_EXPORT int16_t GetLastFitResult(Graph *g, double *values, int16_t room, int16_t *count);
/* Fit kinds of FitSeriesValues. */
enum {
    FIT_LINEAR, FIT_NATLOG, FIT_POLYNOMIAL, FIT_EXPONENTIAL, FIT_POWER, FIT_QUADRATIC, FIT_MODHYPERBOLIC,
    FIT_RATIONAL, FIT_LOGQUADRATIC, FIT_HYPERBOLIC, FIT_MODEXPONENTIAL
};
/* One trend fit over plain values, as the trend lines make it: the coefficients (a must hold degree + 1
 * values for the polynomial, else 3), their count and r. A polynomial asks for a degree of 1 or more (a
 * degree below 1 is refused with 10, nothing written) and is fitted at a degree of at most 20 and below the
 * number of points, so that it writes at most min(degree, 20) + 1 values. 0; 10 a bad argument; -20 a value
 * without a logarithm; -21 fewer usable points than the fit needs; or a fit status. */
HBW_EXPORT int16_t FitSeriesValues(int16_t kind, const double *x, const double *y, int16_t n, int16_t degree,
                                   double *a, int16_t *count, double *r);
/* Trend lines of scrolling charts: the mean, deviation, natural-log and linear fits of every visible
 * series worked out once over all the data (bound with `groups` and `series` in place of the Graph's own
 * counts when they are above 0), then drawn for any scrolled window shifted by the scroll position (in
 * groups, or x units on charts with two values per point), until StopPreCalc. The highest and lowest
 * pre-calculated values widen the value axis. */
HBW_EXPORT int16_t PreCalcCurves(Graph *g, int16_t groups, int16_t series);
HBW_EXPORT int16_t SetScrollPosition(Graph *g, int16_t position);
HBW_EXPORT int16_t StopPreCalc(Graph *g);
/* The four pre-calculations one at a time, into the record of absSeries: over the groups of the series, or
 * with acrossSeries over group 0 of every series; the value procedure is asked without a space (null: the
 * chart's own, as PreCalcCurves takes it). Each widens the pre-calculated extremes with what it stored (the fits
 * with their line sampled across the space's x axis when one is given) and marks the pre-calculation made.
 * 0; a fit answers -20 or -21 when there is nothing to fit (its coefficients are then 0) or a fit status. */
HBW_EXPORT int16_t PreCalcMeanLine(Graph *g, Access *a, int16_t series, int16_t absSeries, QDRValueProc value,
                                   int16_t acrossSeries);
HBW_EXPORT int16_t PreCalcStandardDeviation(Graph *g, Access *a, int16_t series, int16_t absSeries, QDRValueProc value,
                                            int16_t acrossSeries);
HBW_EXPORT int16_t PreCalcLinRNaturalLog(Graph *g, Access *a, int16_t series, int16_t absSeries, AxisSpace *space,
                                         QDRValueProc value, int16_t acrossSeries);
HBW_EXPORT int16_t PreCalcLinearRegress(Graph *g, Access *a, int16_t series, int16_t absSeries, AxisSpace *space,
                                        QDRValueProc value, int16_t acrossSeries);
/* The overlays drawn from a series' stored record, as DoLinRLines draws them while pre-calculated: the mean line
 * (with a stored count), the deviation lines (count 2 or more), the linear and natural-log curves shifted by
 * the scroll position. The accessor, series and value procedure are not read. */
HBW_CURVE_MEMBER(ShowPreCalcMeanLine)
HBW_CURVE_MEMBER(ShowPreCalcStandardDeviation)
HBW_CURVE_MEMBER(ShowPreCalcLinearRegress)
HBW_CURVE_MEMBER(ShowPreCalcLinRNaturalLog)
#undef HBW_CURVE_MEMBER
/* Value procedure over all the data of an ordinal chart: y the first value of the point; x, when a space is
 * given, the group's place on its ordinal axis in x-axis units (untouched without one). 1 when the value exists. */
HBW_EXPORT int16_t GetQDRValuePreCalc(Access *a, AxisSpace *s, int16_t series, int16_t group, double *x, double *y);
/* The stored results of one series: mean, sample deviation and value count; natural-log coefficient,
 * constant and r; linear slope, intercept and r. 0, or 17 without a record for the series. */
HBW_EXPORT int16_t GetPreCalcRecord(Graph *g, int16_t absSeries, double *mean, double *deviation, int16_t *count,
                                    double *lnFit, double *linearFit);

/* Value procedure of the charts with two values per point: y item 1, x item 0. */
HBW_EXPORT int16_t SCAT_GetQDRValueVert(Access *a, AxisSpace *s, int16_t series, int16_t group, double *x, double *y);
HBW_EXPORT int16_t BUBBLE_GetQDRValueVert(Access *a, AxisSpace *s, int16_t series, int16_t group, double *x,
                                          double *y);
HBW_EXPORT int16_t POLAR_GetQDRValue(Access *a, AxisSpace *s, int16_t series, int16_t group, double *x, double *y);

/* ---- ellipse geometry beside the slice records of hbwgraph.h ---- */
/* Walks the ellipse counter-clockwise from start to end degrees in unit steps of x (steps of rx / 200
 * beyond 200), points placed round the centre (y down); the count, points null to count only. */
HBW_EXPORT int32_t ArcWalkXAxis(int16_t rx, int16_t ry, int16_t start, int16_t end, int16_t cx, int16_t cy,
                                int16_t spare, Point *points);
/* The quadrant 1..4 of a point seen from the centre (y up); the axes belong to the quadrant they start. */
HBW_EXPORT int16_t FindQuadrantPoint(int32_t x, int32_t y);
/* 1 when (x, y) lies in the box of the two corners, edges included, in either order. */
HBW_EXPORT int16_t PtOnRectangle(int32_t spare1, int32_t spare2, int32_t x1, int32_t y1, int32_t x, int32_t y,
                                 int32_t x2, int32_t y2);

/* ---- pie, radar and polar charts (drawers and pie attributes in hbwgraph.h) ---- */
/* The label text of a slice (series name, value or both as its label content says) with 1000 standing
 * for the value; at most 511 characters. */
HBW_EXPORT int16_t GetFeelerLabel(Graph *g, Access *a, int16_t series, int16_t group, char *text);
/* Radar and polar spaces: the point of an angle value (radar: group + 1; polar: on the angle axis) and a
 * radial value; 1 when both lie on their axes. */
HBW_EXPORT int16_t RADAR_AxesWhere(AxisSpace *s, double angleValue, double radialValue, int16_t *x, int16_t *y);
HBW_EXPORT int16_t POLAR_AxesWhere(AxisSpace *s, double angleValue, double radialValue, int16_t *x, int16_t *y);
HBW_EXPORT int16_t RADAR_GetQDRPos(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x, int16_t *y);
HBW_EXPORT int16_t POLAR_GetQDRPos(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x, int16_t *y);
/* The bottom and the top of a stacked radar band: x[0], y[0] the bottom, x[1], y[1] the top. */
HBW_EXPORT int16_t RADAR_GetQDRPosBoth(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t *x, int16_t *y);
HBW_EXPORT int16_t RADAR_GetQDRValue(Access *a, AxisSpace *s, int16_t series, int16_t group, double *x, double *y);
HBW_EXPORT int16_t RADAR_GetDTXTPos(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t format,
                                    int16_t *box4, char *text, int16_t flags, int16_t slotSeries);
HBW_EXPORT int16_t POLAR_GetDTXTPos(Access *a, AxisSpace *s, int16_t series, int16_t group, int16_t format,
                                    int16_t *box4, char *text, int16_t flags, int16_t slotSeries);
/* One series as a closed line (mode 0 or 2) with markers (mode 0 or 1); as one filled area; as stacked
 * bands over base (each group's sum of the series below, raised by this series). */
HBW_EXPORT int16_t DoPolarDataLine(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t absSeries,
                                   QDRPosProc pos, AxisSpace *space, int16_t mode);
/* The markers alone of a series at the points the position procedure places (no shadows). */
HBW_EXPORT int16_t DoDataMarker(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t absSeries,
                                QDRPosProc pos, AxisSpace *space, int16_t orientation, int16_t markers);
HBW_EXPORT int16_t DoRadarArea(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t absSeries,
                               QDRPosProc pos, AxisSpace *space);
HBW_EXPORT int16_t DoRadarAreaBoth(Graph *g, DrawEnvironment *e, Access *a, int16_t series, int16_t absSeries,
                                   AxisSpace *space, double *base);
/* The radial axis in a circle box (left, top, right, bottom): what 2 its circles at the major steps, what 1
 * a scale along the radii the flags name (4 up). */
HBW_EXPORT int16_t DoNumAxisRadial(Access *a, DrawEnvironment *e, Graph *g, void *axis, void *request,
                                   const int16_t *box, int16_t spare, int16_t flags, int16_t index, int16_t what);
/* The radar's spokes and category labels round the rim of the box, from the start position (1024ths). */
HBW_EXPORT int16_t DoOrdAxisAngular(DrawEnvironment *e, Graph *g, Access *a, void *axis, int16_t groups,
                                    int16_t startUnits, const int16_t *box);
/* The polar chart's angle axis: a spoke and a label at every major step round the space's rim. */
HBW_EXPORT int16_t DoNumAxisAngular(Access *a, DrawEnvironment *e, Graph *g, void *axis, void *request,
                                    const AxisSpace *space);

#ifdef __cplusplus
}
#endif

#endif
