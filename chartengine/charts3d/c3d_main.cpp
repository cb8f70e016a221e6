// Drawing a 3-D chart: the work area for the bound data, the floor and the two walls, the risers in
// between, the axis labels along the cube edges and the titles, in the order that keeps near things
// over far ones. With auto-fit the scene is first only measured and then drawn scaled into the frame.
#include "c3d_private.h"

#include "chartengine/hbw2d.h"
#include "data_private.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>

namespace {

constexpr double kDeg = 57.29577951308232;

int16_t clamp16(double v) { return hbw::toInt<int16_t>(v); }

struct Walls {
    Object3D *obj[3] = {nullptr, nullptr, nullptr};  // floor, left wall, back wall
    int state[3] = {1, 1, 1};
    ~Walls() {
        for (auto *&o : obj) {
            if (o) FreeObject3D(o);
            o = nullptr;
        }
    }
};

// Measures a text in the record's font, in virtual units.
void measure(DrawEnvironment *e, FontInst *f, const char *text, int32_t *w, int32_t *h) {
    int16_t ww = 16000, hh = 16000;
    Get2DTextSizeVirtual(e, f, text, 0, 0, &ww, &hh);
    *w = ww, *h = hh;
}

// The size that fits a text into a room (the smaller of the width and height ratios).
int16_t fittedSize(DrawEnvironment *e, FontInst *f, const char *text, int32_t roomW, int32_t roomH) {
    int32_t w, h;
    measure(e, f, text, &w, &h);
    int16_t size = 300;
    if (w > 0 && h > 0) {
        double s = std::min(double(roomW) * f->size / w, double(roomH) * f->size / h);
        size = clamp16(std::max(300.0, s));
    }
    DoFontSizeLimit(&size, f);
    return size;
}

// While it lives, the value axes of a 3-D chart (and the x and z axes of a 3-D scatter chart) are drawn
// with no more divisions than their edge of the cube shows on the device. The gridlines of a 3-D chart
// stand where its labels do, so each division takes the room of a label (its text record's font, at
// least the smallest size labels are fitted to) and a fifth more.
struct ShownAxes3D {
    std::optional<hbw::ShownDivisions> axis[3];
    ShownAxes3D(DrawEnvironment *e, Graph *g) {
        c3d::Look3D *l = c3d::look(g);
        if (!l) return;
        int32_t inner[3];
        for (int i = 0; i < 3; ++i) inner[i] = std::max(1, l->cubeSize[i] - l->cubeOffset[i]);
        int32_t ox = l->cubeOffset[0], oy = l->cubeOffset[1];
        // An edge's length on the device, from two corners in model space.
        auto edge = [&](std::initializer_list<int32_t> from, std::initializer_list<int32_t> to) {
            int32_t a[3], b[3], va[3], vb[3];
            std::copy(from.begin(), from.end(), a), std::copy(to.begin(), to.end(), b);
            Point2D pa, pb;
            int16_t kept = l->fit.gathering;
            l->fit.gathering = 0;
            c3d::transform(g, a, va), c3d::transform(g, b, vb);
            c3d::project(g, va[0], va[1], va[2], &pa), c3d::project(g, vb[0], vb[1], vb[2], &pb);
            l->fit.gathering = kept;
            Point A = {pa.x, pa.y}, B = {pb.x, pb.y};
            vdPoint(e, &A), vdPoint(e, &B);
            return std::hypot(double(B.x) - A.x, double(B.y) - A.y);
        };
        auto pitch = [&](int record) {
            int16_t size = std::max<int16_t>(l->text[record].font.size, 300);
            return std::max(4.0, 1.2 * hbw::devicePixels(e, size, true));
        };
        axis[0].emplace(g->look.axes[hbw::AXIS_Y1], edge({-ox, 0, 0}, {-ox, inner[1], 0}), pitch(2));
        if (g->look.graphTypeIndex != 14) return;
        axis[1].emplace(g->look.axes[hbw::AXIS_X], edge({0, -oy, 0}, {inner[0], -oy, 0}), pitch(0));
        axis[2].emplace(g->look.axes[hbw::AXIS_Z], edge({inner[0], -oy, 0}, {inner[0], -oy, inner[2]}), pitch(1));
    }
};

struct LabelJob {
    DrawEnvironment *e;
    Graph *g;
    Access *a;
    c3d::Look3D *l;
    bool measuring;
};

int axisOfRecord(int r) { return r == 0 ? 0 : r == 1 ? 2 : 1; }

// The record's font is the label's look for the time of one label (its hit-test node keeps the record's font,
// not a copy): fitted sizes are put on it and taken off again.
struct FontKept {
    FontInst &font;
    FontInst kept;
    explicit FontKept(FontInst &f) : font(f), kept(f) {}
    ~FontKept() { font = kept; }
};

// One axis label: its slot along the cube edge, the anchor pushed off the edge, the box hung from it.
int16_t drawAxisLabel(LabelJob &j, int r, const ScaleLabels *sl, int k, bool sizing, int16_t *smallest) {
    c3d::Look3D *l = j.l;
    const c3d::Work3D &w = l->work;
    c3d::TextRecord &rec = l->text[r];
    int axis = axisOfRecord(r);
    const int16_t ids[4] = {553, 513, 532, 559};
    int16_t id = ids[r];
    const char *text = sl->apszText && sl->apszText[k] ? sl->apszText[k] : "";
    bool scatter = j.g->look.graphTypeIndex == 14;
    double d = w.inner[axis];
    int32_t m = w.margin[axis] / 2;
    int32_t n = axis == 0 ? j.a ? AccSeriesCount(j.a) : 1 : axis == 2 ? j.a ? AccGroupsCount(j.a) : 1 : w.countY + 1;
    n = std::max(1, n);
    double slot = d / n;
    int32_t start = m + hbw::toInt<int32_t>(sl->anPos[k] * d * 0.001) - hbw::toInt<int32_t>(slot * 0.5);
    // A series or group label names the cell it stands before, not the line between two cells.
    if (axis != 1 && !scatter) start += hbw::toInt<int32_t>(slot * 0.5);
    int32_t X = w.inner[0];
    int32_t p1[3], p2[3];
    int32_t s0 = start, s1 = start + int32_t(slot);
    int32_t oy = l->cubeOffset[1], ox = l->cubeOffset[0];
    if (r == 0) p1[0] = s0, p1[1] = -oy, p1[2] = 0, p2[0] = s1, p2[1] = -oy, p2[2] = 0;
    else if (r == 1) p1[0] = X, p1[1] = -oy, p1[2] = s0, p2[0] = X, p2[1] = -oy, p2[2] = s1;
    else if (r == 2) p1[0] = -ox, p1[1] = s0, p1[2] = 0, p2[0] = -ox, p2[1] = s1, p2[2] = 0;
    else p1[0] = X, p1[1] = s0, p1[2] = l->cubeSize[2], p2[0] = X, p2[1] = s1, p2[2] = l->cubeSize[2];
    int32_t v1[3], v2[3];
    Point2D P1, P2;
    c3d::transform(j.g, p1, v1);
    c3d::transform(j.g, p2, v2);
    // Label anchors are measured apart from the fit bounds; their boxes are gathered below.
    bool keptGather = l->fit.gathering;
    l->fit.gathering = 0;
    c3d::project(j.g, v1[0], v1[1], v1[2], &P1);
    c3d::project(j.g, v2[0], v2[1], v2[2], &P2);
    l->fit.gathering = keptGather;
    int16_t series = -3, group = -3;
    if (r == 0) series = scatter || !j.a ? int16_t(k) : AccSeriesCon2Abs(j.a, int16_t(k));
    else if (r == 1) group = scatter || !j.a ? int16_t(k) : AccGroupsCon2Abs(j.a, int16_t(k));
    else series = int16_t(k);
    FontKept restore(rec.font);
    FontInst &font = rec.font;
    if (font.size <= 0) font.size = 96;
    int32_t roomH = std::abs(P2.y - P1.y), roomW = std::abs((P1.x + P2.x) / 2 + 16383);
    if (roomW > 500) roomW -= 500;
    bool autoSize = rec.w[c3d::TR_AUTOSIZE] != 0, uniform = rec.w[c3d::TR_UNIFORM] != 0;
    if (sizing || (autoSize && !uniform)) {
        int16_t size = fittedSize(j.e, &font, text, std::max(roomW, 1), std::max(roomH, 1));
        rec.w[c3d::TR_FITTED] = size;
        if (sizing) {
            *smallest = std::min(*smallest, size);
            return 0;
        }
        font.size = size;
    } else if (autoSize && uniform && rec.w[c3d::TR_FITTED] > 0) {
        font.size = rec.w[c3d::TR_FITTED];
    }
    double dx = double(P2.x) - P1.x, dy = double(P2.y) - P1.y, len = std::sqrt(dx * dx + dy * dy);
    double theta = len > 0 ? std::asin(std::clamp(dy / len, -1.0, 1.0)) * kDeg : 0;
    if (dx < 0) theta = 180 - theta;
    if (theta < 0) theta += 360;
    int q = dx >= 0 ? (dy >= 0 ? 1 : 4) : (dy >= 0 ? 2 : 3);
    int32_t lw, lh;
    measure(j.e, &font, text, &lw, &lh);
    lw += std::max<int32_t>(1, vdScaleWidth(j.e, 2)), lh += std::max<int32_t>(1, vdScaleHeight(j.e, 1));
    double fw = lw, fh = lh;
    if (q == 2 || q == 4) std::swap(fw, fh);
    double folded = std::fmod(theta, 180.0);
    if (folded > 90) folded = 180 - folded;
    double f;
    if (len <= 0) f = 0.5;
    else if (folded < 15) f = (len - fw) / (2 * len);
    else if (folded > 75) f = (len + fh) / (2 * len);
    else f = scatter || id == 532 || id == 559 ? 0.5 : folded / 90;
    double ax = id == 532 ? P2.x - f * dx : P1.x + f * dx, ay = id == 532 ? P2.y - f * dy : P1.y + f * dy;
    double phi = theta < 90 ? theta + 270 : theta - 90;
    int16_t gap = rec.w[c3d::TR_GAP];
    double px = std::trunc(20.0 * gap * std::cos(phi * 0.017453292520882225)),
           py = std::trunc(20.0 * gap * std::sin(phi * 0.017453292520882225));
    if (id == 532) px = -px;
    ax += px, ay += py;
    // The corner of the box that hangs from the anchor.
    int corner = q;  // 1 lower right, 2 upper right, 3 upper left, 4 lower left
    if (id == 532) corner = q == 1 ? 3 : q == 2 ? 4 : q == 3 ? 1 : 2;
    double left = (corner == 1 || corner == 2) ? ax : ax - lw, top = (corner == 1 || corner == 4) ? ay : ay + lh;
    Box box = {clamp16(left), clamp16(top), clamp16(left + lw), clamp16(top - lh)};
    int16_t st = 0;
    if (j.measuring) {
        c3d::growFit(j.g, box.left, box.top);
        c3d::growFit(j.g, box.right, box.bottom);
    } else {
        st = hbw::vaCount(j.g->dlook.vaHighLight) > 0
                 ? DrawHighLightedLabel(j.e, j.g, &font, &box, text, id, series, group, nullptr, 0)
                 : DrawLabel(j.e, &font, &box, text, id, series, group, nullptr, 0);
    }
    if (st) return st;
    return CheckEscKey(0) ? int16_t(1) : int16_t(0);
}

// The labels of one text record: those of the work area while a draw holds them, else built for the
// record and destroyed after.
int16_t drawAxisLabels(LabelJob &j, int r) {
    c3d::TextRecord &rec = j.l->text[r];
    if (!rec.w[c3d::TR_SHOWN]) return 0;
    int16_t axis = int16_t(axisOfRecord(r));
    ScaleLabels *built = j.l->work.labels[axis] ? nullptr : BuildAxisLabels3D(j.g, j.a, axis);
    const ScaleLabels *sl = built ? built : j.l->work.labels[axis];
    if (!sl) return HBW_NOMEMORY;
    int count = sl->nCount - 1;  // the last entry marks the end
    if (rec.w[c3d::TR_AUTOSIZE] && rec.w[c3d::TR_UNIFORM]) {
        int16_t smallest = 32767;
        for (int k = 0; k < count; ++k) drawAxisLabel(j, r, sl, k, true, &smallest);
        if (count > 0) rec.w[c3d::TR_FITTED] = std::clamp<int16_t>(smallest, 100, 1800);
    }
    int16_t st = 0;
    for (int k = 0; k < count && st == 0; ++k) st = drawAxisLabel(j, r, sl, k, false, nullptr);
    if (built) DestroyScaleLabels(built);
    return st;
}

int16_t labelPair(LabelJob &j, int p) {
    if (c3d::word(j.l, 334) != 0) return 0;
    int16_t st = DrawAxisLabels3D(j.e, j.g, j.a, int16_t(p));
    if (!st) st = DrawAxisLabels3D(j.e, j.g, j.a, int16_t(2 + p));
    return st;
}

int16_t drawTitles(DrawEnvironment *e, Graph *g, Access *a) {
    c3d::Look3D *l = c3d::look(g);
    bool scatter = g->look.graphTypeIndex == 14;
    struct T {
        int rec, item, box;
        int16_t id;
        uint16_t mask;
    };
    const T titles[4] = {{5, scatter ? 8 : 4, 0, 516, 2}, {4, scatter ? 5 : 3, 2, 556, 32}, {7, 7, 3, 562, 8},
                         {6, 6, 1, 535, 128}};
    for (const T &t : titles) {
        if (!l->text[t.rec].w[c3d::TR_SHOWN] || !Update_IsNeeded(g, t.mask)) continue;
        char text[512] = "";
        if (a) AccSummaryItemAsString(a, text, int16_t(t.item));
        if (!text[0]) continue;
        const int16_t *b = c3d::box3D(g, t.box == 0 ? 285 : 286 + t.box);
        Box box = {b[0], b[1], b[2], b[3]};
        if (box.left == box.right || box.top == box.bottom) continue;  // no room given for it
        int16_t st = DrawLabel(e, &l->text[t.rec].font, &box, text, t.id, -3, -3, nullptr, 0);
        if (st) return st;
    }
    return 0;
}

int16_t scene(DrawEnvironment *e, Graph *g, Access *a) {
    c3d::Look3D *l = c3d::look(g);
    c3d::Work3D &w = l->work;
    c3d::destroyLabels(w);
    c3d::buildFixed(g);
    hbw::AxisRecord *vy = &g->look.axes[hbw::AXIS_Y1];
    hbw::ScaleRequest *ry = &g->dlook.requests[hbw::REQ_Y1];
    SetRawRange(vy, ry, 0);
    int16_t st = InitNumAxis(vy, ry, 0, 0, 0);
    if (st) return st;
    ShownAxes3D shownAxes(e, g);
    st = c3d::buildWorkArea(g, a);
    if (st) return st;
    l->lastSeries = int16_t(AccSeriesCount(a) - 1), l->lastGroups = int16_t(AccGroupsCount(a) - 1);
    // The painting order of the risers can be fixed when the cube shows its front, right and top.
    {
        Object3D *box = NewObject3D(1, -l->cubeOffset[0], -l->cubeOffset[1], 0, l->cubeSize[0], l->cubeSize[1],
                                    l->cubeSize[2], -1, -1, 521);
        if (!box) return HBW_NOMEMORY;
        l->riserOrderFixed = 0;
        l->riserOrderFixed = FaceFacing3D(g, box, 0) >= 1 && FaceFacing3D(g, box, 4) >= 1 && FaceFacing3D(g, box, 2) >= 1;
        FreeObject3D(box);
    }
    Walls walls;
    const int16_t ids[3] = {521, 528, 537}, tested[3] = {2, 4, 0}, shown[3] = {327, 329, 330};
    const int32_t origins[3][3] = {{-l->cubeOffset[0], -l->cubeOffset[1], 0}, {-l->cubeOffset[0], 0, 0}, {0, 0, w.inner[2]}};
    const int32_t *boxes[3] = {w.floorBox, w.leftBox, w.backBox};
    for (int i = 0; i < 3; ++i) {
        walls.obj[i] = NewObject3D(1, origins[i][0], origins[i][1], origins[i][2], boxes[i][0], boxes[i][1], boxes[i][2],
                                   -1, -1, ids[i]);
        if (!walls.obj[i]) return HBW_NOMEMORY;
        if (!c3d::word(l, shown[i])) walls.state[i] = 1;
        else walls.state[i] = FaceFacing3D(g, walls.obj[i], tested[i]) >= 1 ? 0 : 2;
    }
    LabelJob job{e, g, a, l, c3d::gathering(g)};
    bool rightFaces = FaceFacing3D(g, walls.obj[0], 4) >= 1, frontFaces = FaceFacing3D(g, walls.obj[0], 0) >= 1;
    if (!rightFaces && (st = labelPair(job, 1))) return st;
    if (!frontFaces && (st = labelPair(job, 0))) return st;
    auto drawWall = [&](int i) -> int16_t {
        Object3D *o = walls.obj[i];
        walls.obj[i] = nullptr;
        return c3d::drawObject(e, g, a, o, 0);
    };
    if (Update_IsNeeded(g, 3840)) {
        for (int i : {0, 1, 2})
            if (walls.state[i] == 0 && (st = drawWall(i))) return st;
        int16_t colours = std::max<int16_t>({AccSeriesCountAbs(a), AccGroupsCount(a), hbw::colorRampCount(g)});
        if ((st = BindColors(g, colours))) return st;
        if ((st = c3d::drawRiserMatrix(e, g, a))) return st;
        for (int i : {2, 1, 0})
            if (walls.state[i] == 2 && (st = drawWall(i))) return st;
    }
    if (rightFaces && (st = labelPair(job, 1))) return st;
    if (frontFaces && (st = labelPair(job, 0))) return st;
    if (!job.measuring && IsStacked3DGraph(g)) st = DoColorLegend(e, g, a, 1);
    c3d::destroyLabels(w);
    return st;
}

}  // namespace

extern "C" {

int16_t Draw3DGraph(DrawEnvironment *e, Graph *g, void *access, int16_t drawBody, int16_t drawTitlesToo) {
    if (!hbw::live(e) || !hbw::live(g) || !access) return HBW_NOOBJECT;
    auto *a = static_cast<Access *>(access);
    c3d::Look3D *l = c3d::look(g);
    if (!l) return HBW_NOMEMORY;
    if (!l->haveFit) {
        l->fit = {};
        l->fit.xScale = l->fit.yScale = 1.0;
        l->haveFit = true;
    }
    int16_t st = 0;
    if (c3d::word(l, 256)) {
        if (!l->fit.fitDone) {
            c3d::resetFit(g);
            st = scene(e, g, a);
            l->fit.gathering = 0;
            if (st) {
                c3d::destroyLabels(l->work);
                l->fit.xScale = l->fit.yScale = 1.0;
                return st;
            }
            c3d::applyFit(e, g);
        }
        l->fit.gathering = 0;
        st = scene(e, g, a);
        l->fit.fitDone = 0;
    } else {
        l->fit.xScale = l->fit.yScale = 1.0;
        l->fit.gathering = 0;
        if (drawBody) st = scene(e, g, a);
        if (!st && drawTitlesToo) st = DrawTitles3D(e, g, a);
    }
    c3d::destroyLabels(l->work);
    if (st) return st;
    AddUpdate(g);
    return 0;
}

int16_t DrawAxisLabels3D(DrawEnvironment *e, Graph *g, Access *a, int16_t record) {
    c3d::Look3D *l = c3d::look(g);
    if (!hbw::live(e) || !l || !a) return HBW_NOOBJECT;
    if (record < 0 || record > 3) return HBW_BADARG;
    ShownAxes3D shownAxes(e, g);
    int16_t st = c3d::ensureWork(g, a);
    if (st) return st;
    LabelJob job{e, g, a, l, c3d::gathering(g)};
    return drawAxisLabels(job, record);
}

int16_t DrawAxisLabel3D(DrawEnvironment *e, Graph *g, Access *a, int16_t record, const ScaleLabels *labels,
                        int16_t index, int16_t measureOnly, int16_t *fittedSize) {
    c3d::Look3D *l = c3d::look(g);
    if (!hbw::live(e) || !l || !a) return HBW_NOOBJECT;
    if (record < 0 || record > 3 || !labels || !labels->anPos || index < 0 || index >= labels->nCount - 1)
        return HBW_BADARG;
    int16_t st = c3d::ensureWork(g, a);
    if (st) return st;
    LabelJob job{e, g, a, l, c3d::gathering(g)};
    if (!measureOnly) return drawAxisLabel(job, record, labels, index, false, nullptr);
    int16_t smallest = 32767;
    drawAxisLabel(job, record, labels, index, true, &smallest);
    if (fittedSize) *fittedSize = smallest;
    return 0;
}

int16_t DrawTitles3D(DrawEnvironment *e, Graph *g, Access *a) {
    if (!hbw::live(e) || !c3d::look(g)) return HBW_NOOBJECT;
    return drawTitles(e, g, a);
}

// Parts of a 3-D chart are never redrawn selectively: every part asked about is needed, whatever the
// Graph or the mask.
int16_t Update_IsNeeded(Graph *, uint16_t) { return 1; }

}  // extern "C"
