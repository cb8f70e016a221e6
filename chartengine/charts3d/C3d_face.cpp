// Painting one 3-D object: which faces show, the colour of each (by colour mode, wall look or riser
// colour), the automatic shading that sets the faces of a solid apart, the fill with the riser's
// transparency, the gridlines over each face, the value label over a riser and the glow outline.
#include "c3d_private.h"

#include "chartengine/hbw2d.h"
#include "chartengine/hbwchart.h"
#include "data_private.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Shading percentages per face by family (face order of the object kinds).
const int16_t kShade1[6] = {75, 50, 100, 37, 50, 50};
const int16_t kShade3[7] = {87, 50, 50, 62, 75, 100, 50};
const int16_t kShade4[5] = {100, 50, 37, 50, 75};
const int16_t kShade5[10] = {87, 75, 62, 50, 37, 50, 62, 75, 100, 37};
const int16_t kShade6[14] = {87, 62, 37, 62, 100, 37, 62, 75, 50, 37, 50, 62, 37, 37};

int16_t g_segmentCounter = 1000;

int16_t familyOfType(int16_t t) {
    switch (t) {
    case 5: return 3;
    case 6: return 6;
    case 7: case 8: case 15: case 16: return 13;
    case 9: return 5;
    case 10: return 4;
    default: return 1;
    }
}

int16_t shadePercent(int16_t family, int16_t face) {
    auto pick = [&](const int16_t *t, int n) { return face >= 0 && face < n ? t[face] : int16_t(100); };
    switch (family) {
    case 1: return pick(kShade1, 6);
    case 3: return pick(kShade3, 7);
    case 4: return pick(kShade4, 5);
    case 5: return pick(kShade5, 10);
    case 6: return pick(kShade6, 14);
    default: return 100;
    }
}

bool isRiserId(int16_t id) { return id == 520 || id == 527 || (id >= 540 && id <= 548); }

int16_t colourCount(Graph *g) {
    int32_t n = GetGraphTableCount(g, 0);
    return int16_t(std::max<int32_t>(1, n));
}

// The outline a glowing riser gets, by the faces that show: its vertex numbers.
int glowOutline(const Object3D *o, const bool *shows, int16_t *out) {
    auto set = [&](std::initializer_list<int16_t> v) {
        int n = 0;
        for (int16_t i : v) out[n++] = i;
        return n;
    };
    if (o->kind == 1) {
        if (shows[0] && shows[2] && shows[4]) return set({0, 3, 7, 6, 5});
        if (shows[0] && shows[1] && shows[2]) return set({4, 7, 6, 2, 1});
        if (shows[1] && shows[2] && shows[3]) return set({5, 6, 2, 3, 0});
        if (shows[2] && shows[3] && shows[4]) return set({1, 2, 3, 7, 4});
        return 0;
    }
    if (o->kind == 3 && shows[0] && shows[3] && shows[4] && shows[5]) return set({0, 5, 9, 8, 3});
    if (o->kind == 4) {
        if (shows[0] && shows[1] && shows[3] && shows[4]) return set({0, 3, 2});
        if (shows[0] && shows[4]) return set({0, 4, 2});
    }
    return 0;
}

// An effect face. Label mode 2 turns into mode 3 for the rest of the object when the face is not flat in any
// direction; in mode 3 the face is only projected (the fit of a measuring pass still sees it); otherwise a face
// that has collapsed to a line, or to a flat cross-section with depth, ends the object and any other is left
// out.
enum class EffectFace { Skip, EndObject };

EffectFace effectFace(Graph *g, const Object3D *o, const c3d::Face3D &face, int16_t &labelMode) {
    int32_t lo[3] = {INT32_MAX, INT32_MAX, INT32_MAX}, hi[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
    for (int k = 0; k < face.count; ++k) {
        const int32_t *v = o->model[o->indices[face.first + k]];
        for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], v[i]), hi[i] = std::max(hi[i], v[i]);
    }
    if (face.count <= 0) return EffectFace::Skip;
    bool flatX = lo[0] == hi[0], flatY = lo[1] == hi[1], flatZ = lo[2] == hi[2];
    if (labelMode == 2) {
        if (!flatX && !flatY && !flatZ) labelMode = 3;
        return EffectFace::Skip;
    }
    if (labelMode == 3) {
        for (int k = 0; k < face.count; ++k) {
            const int32_t *v = o->view[o->indices[face.first + k]];
            Point2D p;
            c3d::project(g, v[0], v[1], v[2], &p);
        }
        return EffectFace::Skip;
    }
    bool depth = hi[2] != lo[2];
    if ((flatX && flatZ) || (flatY && flatZ) || (flatX && flatY && depth)) return EffectFace::EndObject;
    return EffectFace::Skip;
}

// The pixel census of a draw: which riser owns each device pixel once everything is painted, so that
// each riser's entry can count the pixels of it that stay visible.
struct Census {
    bool on = false;
    int32_t width = 0, height = 0, groups = 1;
    std::vector<int32_t> owner;
};
Census g_census;

int32_t censusIndex(DrawEnvironment *e, const Object3D *o) {
    if (!g_census.on || o->series < 0 || o->group < 0) return -1;
    // One row of groups per series: the table holds series x groups entries.
    int32_t i = int32_t(o->series) * g_census.groups + o->group;
    return i < e->riserCount ? i : -1;
}

// Marks the pixels of one face of a riser as its own in the census.
void censusFace(DrawEnvironment *e, int32_t index, const Point2D *pts, int n) {
    std::vector<gdi::POINT> dev;
    Rect &b = e->pRiserTable[index].bounds;
    for (int i = 0; i < n; ++i) {
        Point2D p = pts[i];
        vdPoint2D(e, &p);
        dev.push_back({p.x, p.y});
        b.left = std::min<int32_t>(b.left, p.x), b.right = std::max<int32_t>(b.right, p.x);
        b.top = std::min<int32_t>(b.top, p.y), b.bottom = std::max<int32_t>(b.bottom, p.y);
    }
    // Filled by scanlines through pixel centres (even-odd), straight into the owner map.
    int y0 = std::max(0, int(std::min_element(dev.begin(), dev.end(), [](auto &a, auto &c) { return a.y < c.y; })->y));
    int y1 = std::min(g_census.height - 1, int(std::max_element(dev.begin(), dev.end(), [](auto &a, auto &c) { return a.y < c.y; })->y));
    std::vector<double> xs;
    for (int y = y0; y <= y1; ++y) {
        double cy = y + 0.5;
        xs.clear();
        for (size_t k = 0; k < dev.size(); ++k) {
            const gdi::POINT &p = dev[k], &q = dev[(k + 1) % dev.size()];
            if ((p.y <= cy) == (q.y <= cy)) continue;
            xs.push_back(p.x + (cy - p.y) * double(q.x - p.x) / double(q.y - p.y));
        }
        std::sort(xs.begin(), xs.end());
        for (size_t k = 0; k + 1 < xs.size(); k += 2) {
            int from = std::max(0, hbw::toInt<int>(std::ceil(xs[k] - 0.5))), to = std::min(g_census.width - 1, hbw::toInt<int>(std::floor(xs[k + 1] - 0.5)));
            for (int x = from; x <= to; ++x) g_census.owner[size_t(y) * size_t(g_census.width) + size_t(x)] = index;
        }
    }
}

}  // namespace

namespace c3d {

void censusBegin(DrawEnvironment *e, Graph *g, Access *a) {
    g_census = Census{};
    if (!e->nVisibilityMode || !e->pRiserTable || gathering(g) || !a) return;
    g_census.width = hbw::absSpan(e->destRect.left, e->destRect.right);
    g_census.height = hbw::absSpan(e->destRect.top, e->destRect.bottom);
    g_census.groups = std::max<int16_t>(1, AccGroupsCount(a));
    try {
        g_census.owner.assign(size_t(g_census.width) * size_t(g_census.height), -1);
    } catch (const std::bad_alloc &) {
        return;
    }
    for (int32_t i = 0; i < e->riserCount; ++i) e->pRiserTable[i] = {0, 0, {32767, 32767, -32768, -32768}};
    g_census.on = true;
}

void censusEnd(DrawEnvironment *e) {
    if (!g_census.on) return;
    std::vector<int32_t> visible(size_t(e->riserCount), 0);
    for (int32_t o : g_census.owner)
        if (o >= 0) ++visible[size_t(o)];
    for (int32_t i = 0; i < e->riserCount; ++i) {
        RiserEntry &r = e->pRiserTable[i];
        if (r.bounds.left > r.bounds.right) {
            r = {0, 0, {0, 0, 0, 0}};
            continue;
        }
        int64_t area = (int64_t(r.bounds.bottom) - r.bounds.top + 1) * (int64_t(r.bounds.right) - r.bounds.left + 1);
        // The counters are 16 bits wide: a riser larger than that reports the largest count.
        r.pixelArea = int16_t(std::min<int64_t>(area, 32767));
        r.visible = int16_t(std::min<int32_t>(visible[size_t(i)], 32767));
    }
    g_census = Census{};
}

int16_t drawObject(DrawEnvironment *e, Graph *g, Access *a, Object3D *o, double value) {
    if (!o) return 0;
    Look3D *l = look(g);
    if (!l) {
        FreeObject3D(o);
        return HBW_NOMEMORY;
    }
    bool measuring = gathering(g);
    bool riser = Categorize3DObject(o->objectId) == 2;
    int16_t absS = a && o->series >= 0 ? AccSeriesCon2Abs(a, o->series) : o->series;
    int16_t absG = a && o->group >= 0 ? AccGroupsCon2Abs(a, o->group) : o->group;
    uint16_t glowRGB[3] = {0, 0, 0};
    bool glow = riser && effectPercent(g, absS, absG, 4, glowRGB) == 0 && GetRiserVisualizeData(g, absS, absG, 3);
    TransformObject3D(g, o);
    int16_t mode = colourMode(g);
    int32_t facing[14] = {};
    bool shows[14] = {};
    for (int16_t f = 0; f < o->faceCount; ++f) {
        if (o->faceCount == 1 && o->alwaysVisible && mode != 3) facing[f] = 1;
        else if (l->riserOrderFixed && mode != 3 && o->kind == 1 && !o->negative) facing[f] = (f % 2 == 0) ? 1 : -1;
        else {
            facing[f] = FaceFacing3D(g, o, f);
            if (o->alwaysVisible) facing[f] = std::abs(facing[f]);
        }
        shows[f] = facing[f] >= 1;
    }
    int16_t opacity = riser ? effectPercent(g, absS, absG, 1, nullptr) : 100;
    int16_t st = 0;
    LineInst *lastLine = nullptr;
    // The label mode an effect face may change holds for this object only.
    int16_t &labelMode = word(l, 334);
    const int16_t keptLabelMode = labelMode;
    bool endObject = false;
    bool anyRiserSizeZero = l->riserSize[0] == 0 || l->riserSize[1] == 0 || l->riserSize[2] == 0;
    for (int16_t f = 0; f < o->faceCount && !st; ++f) {
        if (!shows[f]) continue;
        if (!measuring) buildFaceGridlines(g, o, f);
        int16_t id = 0;
        AreaInst *area = nullptr;
        LineInst *line = nullptr;
        if (FaceColour3D(g, a, o, facing[f], f, value, &id, &area, &line)) continue;
        lastLine = line;
        const Face3D &face = o->faces[f];
        // A face whose look carries a special effect is not filled while effect faces are on. What the label
        // mode asks of it decides whether the rest of the object is drawn.
        if (area && (area->color.sfxOwned || area->color.hSFX) && word(l, 293)) {
            if (effectFace(g, o, face, labelMode) == EffectFace::EndObject) endObject = true;
            if (endObject) break;
            continue;
        }
        Point2D pts[16];
        int n = 0;
        for (int k = 0; k < face.count; ++k) {
            const int32_t *v = o->view[o->indices[face.first + k]];
            project(g, v[0], v[1], v[2], &pts[n++]);
        }
        if (anyRiserSizeZero) {
            int distinct = 0;
            for (int k = 0; k < face.count; ++k) {
                bool seen = false;
                for (int j = 0; j < k; ++j) {
                    const int32_t *p = o->view[o->indices[face.first + k]], *q = o->view[o->indices[face.first + j]];
                    seen = seen || (p[0] == q[0] && p[1] == q[1] && p[2] == q[2]);
                }
                distinct += !seen;
            }
            if (distinct < 3) continue;
        }
        if (measuring) continue;
        // The face is shaded on the look itself, so that its hit-test node keeps the Graph's look; the look is
        // put back whole once the face is filled (a draw leaves the Graph's looks as the host set them).
        ColorInst kept = area ? area->color : ColorInst{};
        Shade3DSave saved{};
        if (area && ShadeWanted3D(g, area, o->objectId, o->series, o->group))
            ShadeFace3D(g, o->objectId, o->series, o->group, f, area, &saved);
        bool riserFace = isRiserId(o->objectId);
        st = DrawPolygon(e, area, line, nullptr, int16_t(n), pts, id, riserFace ? absS : o->series,
                         riserFace ? absG : o->group, nullptr, 0, riserFace ? opacity : int16_t(100));
        if (area) area->color = kept;
        int32_t ci = riser ? censusIndex(e, o) : -1;
        if (ci >= 0) censusFace(e, ci, pts, n);
    }
    labelMode = keptLabelMode;
    for (int16_t f = 0; f < o->faceCount; ++f) {
        Face3D &face = o->faces[f];
        if (face.segments && !measuring && !st && !endObject) {
            for (const int16_t *s = face.segments; *s != -9999 && !st; s += 5) {
                if (++g_segmentCounter > 30000) g_segmentCounter = 1000;
                int16_t li = GetObjLineAttr(s[4]);
                LineInst *line = li >= 0 && li < 44 ? &g->look.lineInst[li] : nullptr;
                int16_t id = KeepsHitNode3D(a, o) ? s[4] : int16_t(9999);
                if (line) st = DrawLine(e, line, s[0], s[1], s[2], s[3], id, g_segmentCounter, int16_t((s - face.segments) / 5), nullptr, 0);
            }
        }
        if (face.segments) _FreePtr(face.segments, __FILE__, __LINE__);
        face.segments = nullptr;
    }
    // The value over a riser of the solid kinds.
    int16_t t = g->look.graphTypeIndex;
    bool solid = t == 0 || t == 4 || t == 5 || t == 6 || t == 9 || t == 10 || t == 15;
    if (!st && !endObject && !measuring && riser && solid && (hbw::dataLabelFlags(g) & 1) && o->vertexCount > 0) {
        char text[256] = "";
        int16_t fmt = g->dlook.requests[hbw::REQ_Y1].nValueFormat;
        if (fmt < 60) StdFormat(value, uint16_t(fmt >= 0 ? fmt : 0), text);
        else if (a && a->storage && a->storage->info.formatProc)
            a->storage->info.formatProc(value, text, int16_t(sizeof text), fmt, 518, absS, absG, a->storage->info.user);
        text[sizeof text - 1] = '\0';
        Box box;
        ValueLabelBox3D(e, g, o, &box);
        st = hbw::vaCount(g->dlook.vaHighLight) > 0
                 ? DrawHighLightedLabel(e, g, &g->look.fontInst[9], &box, text, 518, absS, absG, nullptr, 0)
                 : DrawLabel(e, &g->look.fontInst[9], &box, text, 518, absS, absG, nullptr, 0);
    }
    if (!st && !endObject && !measuring && glow) {
        Point2D pts[5];
        int16_t n = 0;
        if (GlowOutline3D(g, o, facing, pts, &n) == 0) {
            // The line look is marked for the glow for this call only: the polyline procedure paints the band in
            // the glow colour. The look drawn with stays the Graph's, for the outline's hit-test node.
            LineInst *line = lastLine ? lastLine : &g->look.lineInst[17];
            LineInst kept = *line;
            line->width = 8;
            line->color.paletteIndex = -1;
            line->color.red = int16_t(65000), line->color.green = int16_t(65535), line->color.blue = int16_t(65535);
            SetTranslucentBandColor(int16_t(glowRGB[0]), int16_t(glowRGB[1]), int16_t(glowRGB[2]));
            // Object 0 makes the polyline procedure paint the band in the glow colour.
            st = DrawPolyline(e, nullptr, line, nullptr, n, pts, 0, absS, absG, nullptr, 0);
            *line = kept;
        }
    }
    FreeObject3D(o);
    if (CheckEscKey(0)) return HBW_ESCAPE;
    return st;
}

}  // namespace c3d

extern "C" {

int16_t KeepsHitNode3D(Access *a, Object3D *o) {
    if (!hbw::live(o)) return 0;
    if (!a) return 1;
    // Large charts keep nodes only for the outer rows and columns of risers.
    int32_t S = AccSeriesCount(a), G = AccGroupsCount(a);
    if (S * G <= 665) return 1;
    return o->group >= 2 && o->group <= G - 2 && o->series >= 2 && o->series <= S - 2 ? 0 : 1;
}

int16_t FaceColour3D(Graph *g, Access *a, Object3D *o, int32_t facing, int16_t face, double value, int16_t *objectId,
                     AreaInst **area, LineInst **line) {
    if (area) *area = nullptr;
    if (line) *line = nullptr;
    c3d::Look3D *l = c3d::look(g);
    if (!l || !hbw::live(o)) return HBW_NOOBJECT;
    int16_t id = o->objectId;
    int16_t li = GetObjLineAttr(o->objectId);
    LineInst *ln = li >= 0 && li < 44 ? &g->look.lineInst[li] : nullptr;
    AreaInst *src = nullptr;
    if (isRiserId(o->objectId)) {
        int16_t n = colourCount(g), idx = 0, abs = a ? AccSeriesCon2Abs(a, o->series) : o->series,
                absG = a ? AccGroupsCon2Abs(a, o->group) : o->group;
        const c3d::Work3D &w = l->work;
        double lo, hi;
        switch (c3d::colourMode(g)) {
        case 0: idx = 0; break;
        case 1: idx = abs; break;
        case 2: idx = absG; break;
        case 3: AssignToGroup(facing, 0, 256, n, &idx); break;
        case 4: c3d::valueRange(g, &lo, &hi), AssignToGroup(value, lo, hi, n, &idx); break;
        case 5: AssignToGroup(o->origin[0], 0, w.inner[0], n, &idx); break;
        case 6: AssignToGroup(o->origin[1], 0, w.inner[1], n, &idx); break;
        case 7: AssignToGroup(o->origin[2], 0, w.inner[2], n, &idx); break;
        case 8: idx = o->page; break;
        default: return 2;
        }
        src = GetGraphRiserColor(g, std::clamp<int16_t>(idx, 0, int16_t(n - 1)));
        // A riser the host gave a colour of its own keeps it whatever the colour mode says.
        if (AreaInst *own = hbw::riserOverride(g, abs, absG)) src = own;
        // Every face of a riser answers a hit test as that riser.
    } else if (o->objectId == 521 || o->objectId == 528 || o->objectId == 537) {
        int16_t k = int16_t(face % 3);
        int16_t n = c3d::word(l, 260) ? int16_t(28) : GetObjAreaAttr(int16_t(o->objectId + k));
        if (n >= 1 && n < 44) src = &g->look.areaInst[n];
        id = int16_t(o->objectId + k);
    } else {
        return 2;
    }
    if (!KeepsHitNode3D(a, o)) id = 9999;
    if (objectId) *objectId = id;
    if (area) *area = src;
    if (line) *line = ln;
    return 0;
}

int16_t ShadeFamily3D(Graph *g, int16_t series, int16_t group) {
    return hbw::live(g) ? familyOfType(c3d::riserType(g, series, group)) : int16_t(0);
}

int16_t ShadeWanted3D(Graph *g, AreaInst *area, int16_t objectId, int16_t series, int16_t group) {
    c3d::Look3D *l = c3d::look(g);
    if (!l || !area) return 0;
    if (area->color.colorIndex == 9999) {
        area->color.paletteIndex = 1;
        return 0;
    }
    int16_t cat = Categorize3DObject(objectId);
    if (cat == 1) return c3d::word(l, 260) != 0 ? 1 : 0;
    if (cat == 2) return c3d::word(l, 261) != 0 && ShadeFamily3D(g, series, group) != 13 ? 1 : 0;
    return 0;
}

int16_t ShadeFace3D(Graph *g, int16_t objectId, int16_t series, int16_t group, int16_t face, AreaInst *area,
                    Shade3DSave *saved) {
    if (!hbw::live(g) || !area) return HBW_NOOBJECT;
    ColorInst &c = area->color;
    Shade3DSave keep = {uint16_t(c.red), uint16_t(c.green), uint16_t(c.blue), c.paletteIndex, c.colorIndex};
    if (saved) *saved = keep;
    int16_t family = Categorize3DObject(objectId) == 1 ? 1 : ShadeFamily3D(g, series, group);
    int16_t p = shadePercent(family, face);
    if (p == 100) {
        c.paletteIndex = 1;
        return 0;
    }
    c.paletteIndex = -2, c.colorIndex = 8888;
    auto dim = [p](int16_t &v) { v = int16_t(uint16_t(uint16_t(v) / 100 * p)); };
    dim(c.red), dim(c.green), dim(c.blue);
    return 0;
}

void RestoreShade3D(AreaInst *area, const Shade3DSave *saved, int16_t) {
    if (!area || !saved) return;
    ColorInst &c = area->color;
    c.red = int16_t(saved->red), c.green = int16_t(saved->green), c.blue = int16_t(saved->blue);
    c.colorIndex = saved->second;
    c.paletteIndex = saved->kind;
}

int16_t GlowOutline3D(Graph *g, Object3D *o, const int32_t *facing, Point2D *points, int16_t *count) {
    if (count) *count = 0;
    if (!c3d::look(g) || !hbw::live(o) || !facing || !points) return HBW_NOOBJECT;
    bool shows[14] = {};
    for (int16_t f = 0; f < o->faceCount && f < 14; ++f) shows[f] = facing[f] >= 1;
    int16_t idx[5];
    int n = glowOutline(o, shows, idx);
    if (n == 0) return HBW_NOTSUPPORTED;
    TransformObject3D(g, o);
    for (int i = 0; i < n; ++i) c3d::project(g, o->view[idx[i]][0], o->view[idx[i]][1], o->view[idx[i]][2], &points[i]);
    if (count) *count = int16_t(n);
    return 0;
}

int16_t ValueLabelBox3D(DrawEnvironment *, Graph *g, Object3D *o, Box *out) {
    if (!c3d::look(g) || !hbw::live(o) || !out) return HBW_NOOBJECT;
    TransformObject3D(g, o);
    // Over the vertex drawn highest (the first of equals).
    Point2D top{0, INT16_MIN};
    for (int i = 0; i < o->vertexCount; ++i) {
        Point2D p;
        c3d::project(g, o->view[i][0], o->view[i][1], o->view[i][2], &p);
        if (p.y > top.y) top = p;
    }
    *out = {int16_t(std::max(-32768, top.x - 1250)), int16_t(std::min(32767, top.y + 1100)),
            int16_t(std::min(32767, top.x + 1250)), int16_t(std::min(32767, top.y + 100))};
    return 0;
}

int16_t DrawObject3D(DrawEnvironment *e, Graph *g, Access *a, Object3D *o, double value) {
    if (!o) return 0;
    if (!hbw::live(o)) return HBW_NOOBJECT;
    // The object is the drawer's to free whatever else is wrong.
    if (!hbw::live(e) || !c3d::look(g)) {
        FreeObject3D(o);
        return HBW_NOOBJECT;
    }
    return c3d::drawObject(e, g, a, o, value);
}

}  // extern "C"
