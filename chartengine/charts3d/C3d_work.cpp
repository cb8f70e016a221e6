// The work area of a 3-D draw: the cube laid out for the bound data (cell and riser extents, the room
// kept at the top of each axis, the wall boxes, the scale from values to model units) and the three
// label sets of its axes.
#include "c3d_private.h"

#include "data_private.h"

#include <algorithm>
#include <cmath>

namespace c3d {

// Lays out the work record kept inside a graph's 3-D look. ensureWork builds it on first need,
// while BuildWorkArea3D rebuilds it on request; both go through buildWorkArea, which turns the
// data's counts, the riser percentages and the value range into sizes and then has
// BuildAxisLabels3D make one label set per axis. The record holds those sets, so destroyLabels
// runs before a rebuild and after a failed one.
int16_t colourMode(Graph *g) { return hbw::live(g) ? hbw::multiColor3D(g) : 0; }

// The graph's own type applies unless the look's mode is 1 (ask series s) or 2 (ask group gr), and
// then only a per-item type within 0 to 16 replaces it.
int16_t riserType(Graph *g, int16_t s, int16_t gr) {
    Look3D *l = look(g);
    int16_t t = g->look.graphTypeIndex;
    int16_t mode = l ? g->look.attr276 : 0;
    if (mode == 1 || mode == 2) {
        SeriesLook *sl = GetGraphSeriesLook(g, mode == 1 ? s : gr);
        if (sl && sl->seriesGraphType >= 0 && sl->seriesGraphType <= 16) t = sl->seriesGraphType;
    }
    return t;
}

// Nulling each slot lets this run again without freeing a set twice, and lets a half-built record
// be cleaned up.
void destroyLabels(Work3D &w) {
    for (auto &l : w.labels) {
        if (l) DestroyScaleLabels(l);
        l = nullptr;
    }
}

void valueRange(Graph *g, double *lo, double *hi) {
    double step = 0;
    int16_t divs = 0, odd = 0;
    *lo = 0, *hi = 1;
    GetAxisScale(&g->look.axes[hbw::AXIS_Y1], lo, hi, &step, &divs, &odd);
}

// Needs the look to exist. Sizes come first and labels last; haveWork is set only once all three
// label sets are there.
int16_t buildWorkArea(Graph *g, Access *a) {
    Look3D *l = look(g);
    if (!l) return HBW_NOMEMORY;
    Work3D &w = l->work;
    destroyLabels(w);
    int16_t t = g->look.graphTypeIndex;
    bool scatter = t == 14;
    int32_t px = l->riserSize[0], py = l->riserSize[1], pz = l->riserSize[2];
    // The height percentage is not always taken as given: by graph type it follows the x one, the
    // z one or their mean, so 40 and 60 give 50.
    if (t == 1 || t == 2 || t == 3) py = px;
    else if (t == 4 || t == 6 || t == 14) py = (px + pz) / 2;
    else if (t == 11 || t == 12 || t == 13) py = pz;
    for (int i = 0; i < 3; ++i) {
        w.size[i] = l->cubeSize[i];
        w.inner[i] = std::max(1, l->cubeSize[i] - l->cubeOffset[i]);
    }
    // These are references, so every later change to X, Y or Z also shrinks w.inner.
    int32_t &X = w.inner[0], &Y = w.inner[1], &Z = w.inner[2];
    int32_t S = std::max<int16_t>(1, AccSeriesCount(a)), G = std::max<int16_t>(1, AccGroupsCount(a));
    double lo, hi;
    valueRange(g, &lo, &hi);
    double span = hi - lo;
    if (!(span > 0) || !std::isfinite(span)) span = 1;  // a flat axis still gets a scale
    w.margin[0] = w.margin[1] = w.margin[2] = 0;
    if (scatter) {
        w.cellX = X / 10, w.cellY = Y / 10, w.cellZ = Z / 10;
        w.riserX = w.cellX / 2, w.riserY = w.cellY / 2, w.riserZ = w.cellZ / 2;
        w.margin[0] = w.riserX, w.margin[1] = w.riserY, w.margin[2] = w.riserZ;
        X -= w.riserX, Y -= w.riserY, Z -= w.riserZ;
        // A range that is empty, negative or not finite is treated as 1, which avoids dividing by
        // zero.
        auto scale = [](int32_t ext, const hbw::AxisRecord &ax) {
            double d = ax.fMax - ax.fMin;
            return d > 0 && std::isfinite(d) ? ext / d : double(ext);
        };
        w.xScale = scale(X, g->look.axes[hbw::AXIS_X]);
        w.yScale = Y / span;
        w.zScale = scale(Z, g->look.axes[hbw::AXIS_Z]);
    } else {
        // Each series gets an equal share of the width and each group of the depth: 1000 units and
        // 4 series give cells of 250, and a 50 percent riser is then 125 wide.
        w.cellX = X / S, w.cellZ = Z / G, w.cellY = (w.cellX + w.cellZ) / 2;
        if (px != 0 || pz != 0) {
            w.riserX = int32_t(int64_t(px) * w.cellX / 100);
            w.riserY = int32_t(int64_t(py) * w.cellY / 100);
            w.riserZ = int32_t(int64_t(pz) * w.cellZ / 100);
        } else {
            w.riserX = w.riserY = w.riserZ = std::min(w.cellX, w.cellZ) * 3 / 4;
        }
        // These types keep one riser height free above the largest value. Y is reduced before
        // yScale is taken, so the values fit in what is left.
        bool thick = t == 2 || t == 3 || t == 4 || t == 6 || t == 12 || t == 13;
        w.margin[1] = thick ? w.riserY : 0;
        Y = std::max(1, Y - w.margin[1]);
        w.xScale = w.zScale = 1.0;
        w.yScale = Y / span;
    }
    // The cube offsets are the slab thicknesses. The walls use the reduced X and Y, so this must
    // follow the margin work above.
    w.floorBox[0] = l->cubeSize[0], w.floorBox[1] = l->cubeOffset[1], w.floorBox[2] = l->cubeSize[2];
    w.leftBox[0] = l->cubeOffset[0], w.leftBox[1] = Y, w.leftBox[2] = l->cubeSize[2];
    w.backBox[0] = X, w.backBox[1] = Y, w.backBox[2] = l->cubeOffset[2];
    for (int16_t axis = 0; axis < 3; ++axis)
        if (!(w.labels[axis] = BuildAxisLabels3D(g, a, axis))) {
            destroyLabels(w);
            return HBW_NOMEMORY;
        }
    // Read again for the division count, which valueRange does not pass on.
    double step = 0;
    int16_t divs = 0, odd = 0;
    double a0, a1;
    GetAxisScale(&g->look.axes[hbw::AXIS_Y1], &a0, &a1, &step, &divs, &odd);
    w.countX = int16_t(S - 1), w.countY = std::max<int16_t>(divs, 1), w.countZ = int16_t(G - 1);
    l->haveWork = true;
    return 0;
}

// Does nothing once haveWork is set; a changed layout therefore needs the flag cleared or a direct
// rebuild.
int16_t ensureWork(Graph *g, Access *a) {
    Look3D *l = look(g);
    if (!l) return HBW_NOOBJECT;
    if (l->haveWork) return 0;
    buildFixed(g);
    return buildWorkArea(g, a);
}

}  // namespace c3d

extern "C" {

// The labels of one axis on a 1000-unit axis: the series (x) and groups (z) of the data, or the numbers of
// the value axis (and of the x and z axes of a scatter chart). The series and group labels start at 0.
ScaleLabels *BuildAxisLabels3D(Graph *g, Access *a, int16_t axis) {
    if (!c3d::look(g) || !a || axis < 0 || axis > 2) return nullptr;
    bool scatter = g->look.graphTypeIndex == 14;
    auto numeric = [&](hbw::AxisRecord &ax, hbw::ScaleRequest &rq) {
        return ax.bOdd ? BuildOddNumScaleLabels(a, &ax, 1000, rq.bLog, rq.nLabelFormat)
                       : BuildNumScaleLabels(g, a, &ax, 1000, rq.bLog, rq.nLabelFormat);
    };
    if (axis == 1) return numeric(g->look.axes[hbw::AXIS_Y1], g->dlook.requests[hbw::REQ_Y1]);
    if (scatter)
        return axis == 0 ? numeric(g->look.axes[hbw::AXIS_X], g->dlook.requests[hbw::REQ_X])
                         : numeric(g->look.axes[hbw::AXIS_Z], g->dlook.requests[hbw::REQ_Z]);
    ScaleLabels *sl = BuildOrdScaleLabels(a, 0, 1000, axis == 0 ? 1 : 0);
    if (sl && sl->nCount >= 2) {
        // The first position is saved before the loop overwrites it with 0. The last entry is left
        // alone: 100, 300, 500, 1000 becomes 0, 200, 400, 1000.
        int16_t first = sl->anPos[0];
        for (int k = 0; k < sl->nCount - 1; ++k) sl->anPos[k] = int16_t(sl->anPos[k] - first);
    }
    return sl;
}

int16_t BuildWorkArea3D(Graph *g, Access *a) {
    if (!c3d::look(g) || !a) return HBW_NOOBJECT;
    return c3d::buildWorkArea(g, a);
}

}  // extern "C"
