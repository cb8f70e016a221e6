// What the series-line, trend-line and circular-chart code share and does not export.
#pragma once

#include "chartengine/hbwcurve.h"
#include "data_private.h"

#include <functional>
#include <vector>

namespace hbw {
// Samples of every fitted curve; below 1 it is taken as 100 (and stored back).
inline int16_t &curvePoints(Graph *g) { return g->plain2D[253]; }
inline int16_t &movingAveragePeriod(Graph *g) { return g->plain2D[14]; }
inline int16_t &movingAverageMeanX(Graph *g) { return g->plain2D[95]; }
// The polar and radar charts' radial axis position flags (1 left, 2 right, 4 up, 8 down) of the first and
// second radial axis, and the polar chart's two spoke settings: the radial tick a minor spoke of a
// logarithmic angle axis reaches in to (0: the centre), and a switch that runs every spoke to the centre.
// Set through the set-only words 213, 214, 217 and 218.
inline int16_t &radialAxisFlags(Graph *g, int index) { return g->plain2D[index ? 214 : 213]; }
inline int16_t &logSpokeDepth(Graph *g) { return g->plain2D[217]; }
inline int16_t &spokesToCentre(Graph *g) { return g->plain2D[218]; }
// The riser-node suppression switch: lines then leave no hit-test node.
inline int32_t curveId(Graph *g, int32_t id) { return g->dataLabelNoSelect ? 9999 : id; }
inline SeriesLook *curveLook(Graph *g, int16_t absSeries) { return vaAt<SeriesLook>(g->dlook.seriesLooks, absSeries); }
// The space of the current series' value axis; null when the chart supplies none (the series is
// then skipped).
AxisSpace *curveSpace(Access *a, AxisSpace **spaces);
// One polyline of a run of points with the given line, as the curves draw them (group -3).
int16_t curvePolyline(DrawEnvironment *e, LineInst *l, const std::vector<Point2D> &pts, int32_t id, int16_t absSeries,
                      const void *extra = nullptr, int16_t extraLen = 0);
// Places an x, y value pair in the space: by the space's own procedure when it has one, else along its two
// axes (log axes take the common logarithm) from the left and bottom origin, (y, x) on orientation 0.
// 0 no place (a value without a logarithm), 1 inside, 2 outside and clamped at an axis end, 3 outside
// without a point (the space's procedure refuses it).
int placeValue(AxisSpace *space, int16_t orientation, double x, double y, Point2D *out);
// The sampling walk of every fitted curve: the curve point count of x values evenly spaced over the
// space's x axis, f asked for each (false skips the sample), samples outside the space splitting
// the curve into runs drawn with the line and id.
int16_t sampleCurve(Graph *g, DrawEnvironment *e, int16_t absSeries, AxisSpace *space, int16_t orientation,
                    LineInst *line, int32_t id, const std::function<bool(double, double *)> &f);
}  // namespace hbw
