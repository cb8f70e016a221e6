// Pie charts: one pie of a group's series values (Pie) or one pie per group in a grid (MultPie).
// Slices may be detached, the pie tilted and given depth (crust, cut faces and ring wall drawn back to
// front), made a ring with the group total in its hole, and each slice labelled at the end of a
// leader line. Also the pie attributes and their defaults.
#include "../curves/curve_private.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <string>

namespace {
// Angles here are radians that grow counter-clockwise from the right, with y growing upwards, so
// pi/2 is the top (the back of a tilted pie) and 3*pi/2 the bottom (its front). A slice keeps a0
// below a1 in both turning directions, and with a rotation of 0 to 359 degrees its angles stay
// between 0 and 4*pi. The loops over turns and the back and front tests rely on that range.
constexpr double kPi = 3.14159265358979323846, kTwoPi = 2 * kPi;

// The slice-hidden switch lives in the series record's spare word.
int16_t &sliceHidden(SeriesLook *l) { return *reinterpret_cast<int16_t *>(l->reserved90); }

// Maps a Graph-wide pie code to its storage, so that the getter and the setter share one table.
// Codes 199 and 200 return the first of four words and the rest a single word. Null means the code
// is not a Graph-wide one, as with the per-slice codes and 209.
int16_t *pieField(Graph *g, int16_t code) {
    hbw::PieSettings &p = g->look.pie;
    switch (code) {
    case 191: return &p.titleAutoFit;
    case 192: return &p.depth;
    case 196: return &p.labelFormat;
    case 197: return &p.totalFormat;
    case 198: return &p.holeSize;
    case 199: return p.titleBox;
    case 200: return p.frameMargins;
    case 201: return &p.columns;
    case 202: return &p.rotation;
    case 205: return &p.showTitle;
    case 206: return &p.showTotal;
    case 210: return &p.tilt;
    case 211: return &p.keepRound;
    case 212: return &p.clockwise;
    default: return nullptr;
    }
}

bool sliceCode(int16_t code) {
    return code == 193 || code == 194 || code == 195 || code == 203 || code == 204 || code == 207 || code == 208;
}

// A per-slice distance kept in a 32-bit slot (feeler start, label pull, feeler length, detach) in per cent
// of the radius: what the setter takes, 0 to 32,767. A graph file's slot may hold anything; outside that
// range the nearest end is taken, so that a slice or label pushed out by billions of per cent still lands
// where the drawing's coordinates can say.
int32_t slicePercent(int32_t v) { return std::clamp<int32_t>(v, 0, 32767); }
double sliceShare(int32_t v) { return slicePercent(v) / 100.0; }

// The 16-bit value of a per-slice field (32-bit slots keep the value in their low half).
struct SliceRef {
    // Exactly one of the two pointers is set, and get and set choose the slot by testing wide.
    int32_t *wide = nullptr;
    int16_t *narrow = nullptr;
    // A wide slot is read through the clamp, so a stored -5 reads as 0 and 70000 as 32767 instead
    // of wrapping in 16 bits.
    int16_t get() const { return wide ? int16_t(slicePercent(*wide)) : *narrow; }
    void set(int16_t v) const { wide ? void(*wide = v) : void(*narrow = v); }
};
// Needs a live series record and a code that sliceCode accepts: the default branch takes 207, but
// it would also take a code that has no business here.
SliceRef sliceField(SeriesLook *l, int16_t code) {
    switch (code) {
    case 193: return {&l->pie193, nullptr};
    case 194: return {&l->pie194, nullptr};
    case 195: return {&l->pie195, nullptr};
    case 208: return {&l->pie208, nullptr};
    case 203: return {nullptr, &l->pie203};
    case 204: return {nullptr, &l->pie204};
    default: return {nullptr, &sliceHidden(l)};
    }
}

int16_t variant(Graph *g) { return g->look.subType; }
// Subtypes 6 and 7 are rings, 5 and 7 scale each pie by its group's total, so 7 does both.
bool ringVariant(Graph *g) { return variant(g) == 6 || variant(g) == 7; }
bool proportional(Graph *g) { return variant(g) == 5 || variant(g) == 7; }
// Despite the switch's name, the id of each drawn part passes through here, slices, faces and
// titles as well as labels.
int16_t pieId(Graph *g, int16_t id) { return g->dataLabelNoSelect ? int16_t(9999) : id; }

AreaInst shaded(const AreaInst *a, int percent) {
    AreaInst c = a ? *a : AreaInst{};
    // The channels are unsigned 16-bit values in signed words, hence the cast. Dividing before
    // multiplying keeps the result in range: 65535 / 100 = 655, times 78 gives 51090.
    auto scale = [&](int16_t &v) { v = int16_t(uint16_t((uint16_t(v) / 100) * percent)); };
    scale(c.color.red), scale(c.color.green), scale(c.color.blue);
    // The shaded copy is a short-lived local, so it must not hold or own the effect handle of the
    // colour it was copied from.
    c.color.hSFX = nullptr, c.color.sfxOwned = 0;
    return c;
}

// The share f0 to f1 is the slice's part of the running total, from 0 to 1. The angles a0 and a1
// follow from it once rotation and direction are applied.
struct SliceSpan {
    int16_t series, abs;  // visible and absolute series
    double value, f0, f1, a0 = 0, a1 = 0;
};

// Centre and radii of the top ellipse, before any detaching. The depth is the stored one, ten
// times attribute 192, and ring is 100 for a solid pie. The label box is filled in by onePie after
// the slices are drawn and before the labels need it.
struct PieGeom {
    int32_t cx, cy, rx, ry;
    int16_t depth;  // stored depth
    int16_t ring;   // ring percent of the top
    Box labelBox;
};

// What the drawing steps of one pie share. The pointers are borrowed. The group is kept both as
// the visible index, which the data access wants, and as the absolute one, which colours and ids
// want. The total counts positive values only.
struct Pie {
    Graph *g;
    DrawEnvironment *e;
    Access *a;
    int16_t group, absGroup;
    std::vector<SliceSpan> slices;
    double total = 0;
};

Point rim(int32_t cx, int32_t cy, int32_t rx, int32_t ry, double t) {
    return {hbw::sat32(cx + int64_t(std::trunc(rx * std::cos(t)))), hbw::sat32(cy + int64_t(std::trunc(ry * std::sin(t))))};
}

// The pieces of [a, b] inside the half [lo, lo + pi] of every turn.
std::vector<std::pair<double, double>> halfPieces(double a, double b, double lo) {
    std::vector<std::pair<double, double>> out;
    // A slice can meet the same half twice. From 170 to 370 degrees with lo = 0, turn 0 gives 170
    // to 180 and turn 1 gives 360 to 370, and each piece is drawn on its own.
    for (int k = -1; k <= 3; ++k) {
        double s = std::max(a, lo + k * kTwoPi), t = std::min(b, lo + kPi + k * kTwoPi);
        // The small threshold drops pieces where the slice merely touches the edge of the half.
        if (t - s > 1e-9) out.push_back({s, t});
    }
    return out;
}

bool rightHalf(double t) { return std::cos(t) >= 0; }

// One slice: the 3-D parts its mode asks for, then its top.
int16_t drawSlice(Pie &p, const PieGeom &G, const SliceSpan &s, int mode, bool shadow, int32_t dx, int32_t dy) {
    Graph *g = p.g;
    double a = s.a0, b = s.a1;
    if (mode == 6) a = 0, b = kTwoPi;
    // An empty slice or a tiny pie counts as success, so the rest of the chart is still drawn.
    if (a == b || G.rx <= 9 || G.ry <= 9) return 0;
    SeriesLook *look = hbw::curveLook(g, s.abs);
    if (look && sliceHidden(look)) return 0;
    int32_t cx = G.cx + dx, cy = G.cy + dy;
    bool fullTurn = std::fabs(b - a - kTwoPi) <= 0.001;
    double detach = look ? sliceShare(look->pie208) : 0.0;
    // A detached slice moves outwards along its middle angle: with 20 per cent, a radius of 1000
    // and a middle angle of 0 it moves 200 to the right. A full turn has no direction to move in
    // and stays put.
    if (detach > 0 && !fullTurn && mode != 6) {
        double mu = (a + b) / 2;
        cx = hbw::sat32(cx + int64_t(std::trunc(G.rx * std::cos(mu) * detach)));
        cy = hbw::sat32(cy + int64_t(std::trunc(G.ry * std::sin(mu) * detach)));
    }
    // Built after the shift, so that every part of a detached slice is drawn against the same
    // moved ellipse.
    Rect r = {hbw::addSat(cx, -int64_t(G.rx)), hbw::addSat(cy, G.ry), hbw::addSat(cx, G.rx), hbw::addSat(cy, -int64_t(G.ry))};
    Point ps = rim(cx, cy, G.rx, G.ry, a), pe = rim(cx, cy, G.rx, G.ry, b);
    AreaInst *area = GetQDRColor(g, s.abs, p.absGroup);
    LineInst *border = GetQDRBorder(g, s.abs);
    // The shadow takes the Graph's fixed shadow colour and border (the instances of object 287).
    if (shadow) area = &g->look.areaInst[0], border = &g->look.lineInst[0];
    int16_t st = 0;
    // Stored depth is ten times the attribute, so attribute 7 (70) still draws flat and 8 (80) is
    // the first with sides. The shadow is always flat.
    if (G.depth >= 71 && !shadow) {
        // Attribute 100 is stored as 1000 and gives a band of 4000. The largest depth, stored as
        // 32760, would give 131040, hence the clamp to 16 bits.
        int16_t band = hbw::clampI16(4.0 * G.depth);
        AreaInst crust = shaded(area, 78), face = shaded(area, 63);
        bool ring = G.ring >= 1 && G.ring <= 99;
        // The parts go down as ring wall, crust, cut faces and then top, so that the nearer ones
        // cover the farther ones.
        bool faces = mode != 1 && mode != 5 && mode != 6 && !fullTurn;
        bool walls = mode != 5, crusts = mode != 4;
        if (ring && walls) {
            if (mode == 6) {
                Point right = rim(cx, cy, G.rx, G.ry, 0), left = rim(cx, cy, G.rx, G.ry, kPi);
                st = DrawSliceRing(p.e, &face, border, &r, &right, &left, band, G.ring, pieId(g, 344), s.abs, p.absGroup, nullptr, 0);
            } else {
                // The wall inside the hole shows only on the upper half of the ellipse, 0 to pi,
                // where it faces the viewer. The outer crust below is the opposite case and uses
                // the lower half, pi to 2*pi.
                for (auto &pc : halfPieces(a, b, 0.0)) {
                    if (st) break;
                    Point q0 = rim(cx, cy, G.rx, G.ry, pc.first), q1 = rim(cx, cy, G.rx, G.ry, pc.second);
                    st = DrawSliceRing(p.e, &face, border, &r, &q0, &q1, band, G.ring, pieId(g, 344), s.abs, p.absGroup, nullptr, 0);
                }
            }
        }
        if (!st && crusts) {
            if (mode == 6) {
                Point left = rim(cx, cy, G.rx, G.ry, kPi), right = rim(cx, cy, G.rx, G.ry, 0);
                st = DrawSliceCrust(p.e, &crust, border, &r, &left, &right, band, G.ring, pieId(g, 342), s.abs, p.absGroup, nullptr, 0);
            } else {
                for (auto &pc : halfPieces(a, b, kPi)) {
                    if (st) break;
                    Point q0 = rim(cx, cy, G.rx, G.ry, pc.first), q1 = rim(cx, cy, G.rx, G.ry, pc.second);
                    st = DrawSliceCrust(p.e, &crust, border, &r, &q0, &q1, band, G.ring, pieId(g, 342), s.abs, p.absGroup, nullptr, 0);
                }
            }
        }
        if (!st && faces) {
            // A cut face shows only when it looks towards the front. The start face does so when
            // its angle lies in the right half, the end face when its angle lies in the left half.
            bool startFace = (mode == 0 || mode == 3 || mode == 4) && rightHalf(a);
            bool endFace = (mode == 0 || mode == 2 || mode == 4) && !rightHalf(b);
            if (startFace) st = DrawSliceFace(p.e, &face, border, &r, &ps, band, G.ring, pieId(g, 343), s.abs, p.absGroup, nullptr, 0);
            if (!st && endFace) st = DrawSliceFace(p.e, &face, border, &r, &pe, band, G.ring, pieId(g, 343), s.abs, p.absGroup, nullptr, 0);
        }
    }
    // Mode 4 stops before the top, because the neighbours must be drawn before mode 5 comes back
    // to finish this slice.
    if (st || mode == 4) return st;
    // Slices under half a degree are drawn as a single face without depth at the start angle. One
    // part in 1000 is 0.36 degrees and goes this way, while two parts are 0.72 degrees and get a
    // real slice.
    if (b - a < kPi / 360 && !fullTurn)
        return DrawSliceFace(p.e, area, border, &r, &ps, 0, G.ring, pieId(g, 343), s.abs, p.absGroup, nullptr, 0);
    // A full turn passes the same point as start and end, so that rounding cannot set the two
    // apart.
    if (mode == 6) pe = ps;
    return DrawSlice(p.e, area, border, &r, &ps, &pe, G.ring, pieId(g, 341), s.abs, p.absGroup, nullptr, 0);
}

// Tests the direction in both turns that the angles may span. A slice of half a turn or more must
// hold the direction strictly inside, so one that only ends there does not count; a narrower slice
// may also touch it.
bool contains(const SliceSpan &s, double dir) {
    bool wide = s.a1 - s.a0 >= kPi;
    for (double d : {dir, dir + kTwoPi}) {
        if (wide ? (d > s.a0 && d < s.a1) : (d >= s.a0 && d <= s.a1)) return true;
    }
    return false;
}

// Draws back to front: first the slice at the top of the ellipse, then the slices down each side,
// last the one at the bottom. Expects the slices in index order with no zero-size ones among them,
// since neighbours are found by stepping the index round the list.
int16_t drawSlices(Pie &p, const PieGeom &G, bool shadow, int32_t dx, int32_t dy) {
    size_t n = p.slices.size();
    if (n == 0) return 0;
    if (n == 1) return drawSlice(p, G, p.slices[0], 6, shadow, dx, dy);
    // If no slice passes the test for the back or the front, index 0 stands for it.
    size_t B = 0, F = 0;
    bool foundB = false, foundF = false;
    for (size_t i = 0; i < n; ++i) {
        if (!foundB && contains(p.slices[i], kPi / 2)) B = i, foundB = true;
        if (!foundF && contains(p.slices[i], 3 * kPi / 2)) F = i, foundF = true;
    }
    bool cw = p.g->look.pie.clockwise != 0;
    // Rising index runs clockwise in a clockwise pie and counter-clockwise otherwise. With this
    // sign, stepping by dir from the back slice goes down the right side in both cases, and by
    // -dir down the left.
    int dir = cw ? 1 : -1;
    auto step = [&](size_t i, int d) { return (i + n + size_t(d + int(n))) % n; };
    int16_t st = drawSlice(p, G, p.slices[B], B == F ? 4 : 0, shadow, dx, dy);
    if (B != F) {
        for (size_t i = step(B, dir); i != F && st == 0; i = step(i, dir)) st = drawSlice(p, G, p.slices[i], 3, shadow, dx, dy);
        for (size_t i = step(B, -dir); i != F && st == 0; i = step(i, -dir)) st = drawSlice(p, G, p.slices[i], 2, shadow, dx, dy);
    } else {
        const SliceSpan &b = p.slices[B];
        // One slice covers both top and bottom, so all the others lie on one side. The end of the
        // big slice shows which side, and the walk then goes down it from the top.
        bool right = rightHalf(cw ? b.a0 : b.a1);
        int d = right ? dir : -dir;
        for (size_t i = step(B, d); i != B && st == 0; i = step(i, d)) st = drawSlice(p, G, p.slices[i], right ? 3 : 2, shadow, dx, dy);
    }
    if (st == 0) st = drawSlice(p, G, p.slices[F], B == F ? 5 : 1, shadow, dx, dy);
    return st;
}

// Bit 1 of the content word asks for the value and bit 2 for the series name; with both the text
// is name, blank, value. The name comes from the current position of the data access, so callers
// must set that first.
std::string labelText(Graph *g, Access *a, int16_t abs, double value, double total) {
    SeriesLook *l = hbw::curveLook(g, abs);
    int16_t content = l ? l->pie204 : 0;
    std::string text;
    if (content & 2) {
        char name[HBW_LABELSIZE] = {};
        AccSeriesItemAsString(a, name);
        text = name;
    }
    if (content & 1) {
        int16_t fmt = g->look.pie.labelFormat;
        char buf[HBW_LABELSIZE] = {};
        // Formats 11 to 16 are given the share instead of the value: 25 out of 200 is formatted as
        // 0.125. Without a positive total the value goes in unchanged.
        StdFormat(fmt >= 11 && fmt <= 16 && total > 0 ? value / total : value, uint16_t(fmt), buf);
        const char *v = buf;
        while (*v == ' ') ++v;
        if (!text.empty()) text += ' ';
        text += v;
    }
    return text;
}

void measure(DrawEnvironment *e, FontInst *f, const std::string &t, int16_t *w, int16_t *h) {
    *w = *h = 0;
    if (e && e->hRefDC) Get1LabelDimensions(e, t.c_str(), f, w, h);
    else Fast1DimEstimate(t.c_str(), f, w, h);
}

int16_t drawLabels(Pie &p, const PieGeom &G) {
    Graph *g = p.g;
    FontInst *font = &g->look.fontInst[9];
    bool haveExtent = false;
    int32_t eTop = 0, eBottom = 0, eLeft = 0, eRight = 0;
    int16_t st = 0;
    for (const SliceSpan &s : p.slices) {
        if (st) break;
        SeriesLook *l = hbw::curveLook(g, s.abs);
        // Zero and negative values have no slice to point at, and a value too small to move the
        // running total has an empty share as well.
        if (s.value <= 0 || s.f1 <= s.f0 || (l && sliceHidden(l))) continue;
        AccSetCurNode(p.a, s.series, p.group);
        std::string text = labelText(g, p.a, s.abs, s.value, p.total);
        if (text.empty()) continue;
        double theta = std::fmod((s.a0 + s.a1) / 2, kTwoPi);
        if (theta < 0) theta += kTwoPi;
        bool fullTurn = std::fabs(s.a1 - s.a0 - kTwoPi) <= 0.001;
        // The detach share is dropped for a full turn just as drawSlice does, so the leader line
        // starts where the slice really is.
        double ed = l && !fullTurn ? sliceShare(l->pie208) : 0.0, sd = l ? sliceShare(l->pie193) : 0.0,
               ld = l ? sliceShare(l->pie195) : 0.0, pull = l ? sliceShare(l->pie194) : 0.0;
        double c = std::cos(theta), sn = std::sin(theta);
        // The leader line starts at P and bends at A. With detach 10, start 100, length 20, a
        // radius of 1000 and an angle of 0, P lies 1100 and A 1300 to the right of the centre.
        Point P = {hbw::sat32(G.cx + int64_t((ed + sd) * G.rx * c)), hbw::sat32(G.cy + int64_t((ed + sd) * G.ry * sn))};
        Point A = {hbw::sat32(G.cx + int64_t((ed + sd + ld) * G.rx * c)), hbw::sat32(G.cy + int64_t((ed + sd + ld) * G.ry * sn))};
        int16_t w, h;
        measure(p.e, font, text, &w, &h);
        // Widens the measured text a little, but only while the sum still fits in 16 bits.
        if (w < 32300) w = int16_t(w + 400);
        bool right = c >= 0;
        int32_t left, rightEdge, edgeX;
        if (right) {
            // The pull moves the label from the bend towards the edge of the label box: with the
            // bend at 1300, the edge at 2300 and a pull of 50 the label starts at 1800.
            left = hbw::sat32(int64_t(A.x + (double(G.labelBox.right) - A.x) * pull));
            left = std::min(left, 16383 - int32_t(w));
            rightEdge = left + w, edgeX = left;
        } else {
            rightEdge = hbw::sat32(int64_t(A.x - (double(A.x) - G.labelBox.left) * pull));
            rightEdge = std::max(rightEdge, -32300 + int32_t(w));
            left = rightEdge - w, edgeX = rightEdge;
        }
        int32_t cyl = A.y, top = cyl + h / 2, bottom = top - h;
        // Labels are tested against one merged extent, not against each earlier label. An
        // overlapping label is moved and joined to the extent; one that is clear starts a new
        // extent with its own box.
        bool overlap = haveExtent && left < eRight && rightEdge > eLeft && bottom < eTop && top > eBottom;
        if (overlap) {
            // A right label goes directly below the extent and a left one directly above it. With
            // an extent bottom of 500 and a height of 200 the centre becomes 400, and the label
            // spans 500 to 300.
            if (right) cyl = std::max<int32_t>(eBottom - h / 2, -16382 + h / 2);
            else cyl = std::min<int32_t>(eTop + h / 2, 16382 - h / 2);
            top = cyl + h / 2, bottom = top - h;
            eTop = std::max(eTop, top), eBottom = std::min(eBottom, bottom);
            eLeft = std::min(eLeft, left), eRight = std::max(eRight, rightEdge);
        } else {
            eTop = top, eBottom = bottom, eLeft = left, eRight = rightEdge, haveExtent = true;
        }
        if (l && l->pie203) {
            // Drawn only now because the last point uses the label's final height, which the
            // overlap step may have changed.
            Point2D pts[3] = {{hbw::clampI16(P.x), hbw::clampI16(P.y)}, {hbw::clampI16(A.x), hbw::clampI16(A.y)},
                              {hbw::clampI16(edgeX), hbw::clampI16(cyl)}};
            st = DrawPolyline(p.e, nullptr, GetQDRBorder(g, s.abs), nullptr, 3, pts, pieId(g, 337), s.abs, p.absGroup, nullptr, 0);
            if (st) break;
        }
        Box b = {hbw::clampI16(left), hbw::clampI16(top), hbw::clampI16(rightEdge), hbw::clampI16(bottom)};
        // With any highlighted label in the Graph, labels go through the highlighting draw.
        st = hbw::vaCount(g->dlook.vaHighLight) > 0
                 ? DrawHighLightedLabel(p.e, g, font, &b, text.c_str(), pieId(g, 338), s.abs, p.absGroup, nullptr, 0)
                 : DrawLabel(p.e, font, &b, text.c_str(), pieId(g, 338), s.abs, p.absGroup, nullptr, 0);
    }
    return st;
}

// The pies' title font: the label font, fitted (on a copy) so that every group name fits the title part of
// one cell when the Graph asks for it and the environment measures text.
FontInst titleFont(DrawEnvironment *e, Graph *g, Access *a, int32_t cellW, int32_t cellH) {
    FontInst f = g->look.fontInst[9];
    // The copy must not own the effect handle that still belongs to the look's font.
    f.color.hSFX = nullptr, f.color.sfxOwned = 0;
    const hbw::PieSettings &ps = g->look.pie;
    if (!ps.titleAutoFit || !e->hRefDC) return f;
    int16_t n = AccGroupsCount(a);
    std::vector<std::string> names;
    std::vector<const char *> list;
    for (int16_t gr = 0; gr < n; ++gr) {
        char name[HBW_LABELSIZE] = {};
        AccSetCurGroups(a, gr);
        AccGroupsItemAsString(a, name);
        names.emplace_back(name);
    }
    // The pointers are collected only after the last name is stored, because a growing vector
    // moves its strings and would leave earlier pointers dangling.
    for (const std::string &t : names) list.push_back(t.c_str());
    list.push_back(nullptr);
    // The title box holds per cents cut from each side: a cell 2000 wide with 10 on the left and
    // 10 on the right leaves 1600 for the text.
    int16_t w = hbw::clampI16(cellW * (100.0 - ps.titleBox[0] - ps.titleBox[2]) / 100.0);
    int16_t h = hbw::clampI16(cellH * (100.0 - ps.titleBox[1] - ps.titleBox[3]) / 100.0);
    if (n > 0 && w > 0 && h > 0) FindLabelBestFit(e, list.data(), &f, &w, &h, 0, 2500);
    return f;
}

// One pie of a group in a box (y1 above y2).
int16_t onePie(DrawEnvironment *e, Graph *g, Access *a, int16_t group, Box box, double sizeFactor, FontInst *title) {
    const hbw::PieSettings &ps = g->look.pie;
    Margins m = {0, ps.frameMargins[3], ps.frameMargins[1], ps.frameMargins[0], ps.frameMargins[2]};
    Box inner = box;
    if (ps.keepRound) {
        double aspect = 1.0 / GetDeviceAspect(e);
        // Tilt flattens the ellipse in proportion: 45 degrees halves the height. In this function
        // it takes effect only when the pie is kept round.
        if (ps.tilt) aspect *= (1.0 - ps.tilt / 90.0);
        ConstrainBoxAspect(&inner, &m, aspect);
    } else {
        ConstrainBox(&inner, &m);
    }
    PieGeom G{};
    G.cx = (int32_t(inner.left) + inner.right) / 2;
    G.rx = (int32_t(inner.right) - inner.left) / 2;
    G.ry = (int32_t(inner.top) - inner.bottom) / 2;
    G.depth = ps.depth;
    // Moves the centre up to make room for the depth: attribute 100 is stored as 1000 and lifts
    // the pie by 2500. The rounding is half away from zero.
    double lift = 2.5 * ps.depth;
    G.cy = (int32_t(inner.top) + inner.bottom) / 2 + int32_t(lift < 0 ? std::ceil(lift - 0.5) : std::floor(lift + 0.5));
    // A group's share of the largest total: a share of totals that overflowed a double is no number.
    if (proportional(g) && sizeFactor != 1.0 && std::isfinite(sizeFactor)) {
        // The factor scales the radii, not the area: 0.5 turns a radius of 1000 into 500. Centre,
        // depth and label box keep their size.
        sizeFactor = std::clamp(sizeFactor, 0.0, 1.0);
        G.rx = int32_t(std::floor(G.rx * sizeFactor + 0.5));
        G.ry = int32_t(std::floor(G.ry * sizeFactor + 0.5));
    }
    // A hole of 40 per cent leaves a ring of 60.
    G.ring = ringVariant(g) ? int16_t(100 - ps.holeSize) : int16_t(100);
    Pie p{g, e, a, group, AccGroupsCon2Abs(a, group), {}, 0};
    int16_t S = AccSeriesCount(a);
    try {
        p.slices.reserve(size_t(S > 0 ? S : 0));
    } catch (const std::bad_alloc &) {
        return HBW_NOMEMORY;
    }
    for (int16_t s = 0; s < S; ++s) {
        AccSetCurNode(a, s, group);
        double v;
        // Missing and non-finite values are left out altogether. Negative ones stay in the list
        // but add nothing to the total.
        if (AccQDItemAsReal(a, &v, 0) || !std::isfinite(v)) continue;
        p.slices.push_back({s, AccSeriesCon2Abs(a, s), v, 0, 0});
        if (v > 0) p.total += v;
    }
    double cum = 0;
    // Values 30, -5 and 10 have a total of 40 and get the shares 0 to 0.75, 0.75 to 0.75 and 0.75
    // to 1, so the negative one ends up with no size.
    for (SliceSpan &s : p.slices) {
        s.f0 = p.total > 0 ? cum / p.total : 0;
        if (s.value > 0) cum += s.value;
        s.f1 = p.total > 0 ? cum / p.total : 0;
    }
    // Slices of no size take no part in the drawing order.
    std::vector<SliceSpan> all = p.slices;
    std::vector<SliceSpan> drawn;
    for (const SliceSpan &s : p.slices)
        if (s.f1 > s.f0) drawn.push_back(s);
    AreaInst *firstColour = nullptr;
    AreaInst saved{};
    if (p.total <= 0) {
        // Nothing to share out: one empty, white pie.
        if (p.slices.empty()) return 0;
        SliceSpan whole = p.slices[0];
        whole.f0 = 0, whole.f1 = 1;
        drawn = {whole};
        // drawSlice fetches the colour for itself, so the white is written into the Graph's own
        // record. The saved copy keeps the effect handle too, and no return may come between here
        // and the restore after the slices.
        firstColour = GetQDRColor(g, whole.abs, p.absGroup);
        if (firstColour) {
            saved = *firstColour;
            firstColour->color.red = firstColour->color.green = firstColour->color.blue = int16_t(0xFFFF);
            firstColour->color.hSFX = nullptr, firstColour->color.sfxOwned = 0;
            firstColour->pattern = 0;
        }
    }
    double rho = ps.rotation * kPi / 180.0;
    for (SliceSpan &s : drawn) {
        // Clockwise mirrors the shares: at rotation 0 the first quarter covers 270 to 360 degrees
        // instead of 0 to 90. Start and end swap roles so that a0 stays the smaller.
        if (ps.clockwise) s.a0 = rho + kTwoPi - kTwoPi * s.f1, s.a1 = rho + kTwoPi - kTwoPi * s.f0;
        else s.a0 = rho + kTwoPi * s.f0, s.a1 = rho + kTwoPi * s.f1;
    }
    p.slices = drawn;
    int16_t st = 0;
    // The shadow goes first so that the pie covers it. Its vertical offset is forced negative and
    // therefore always falls downwards.
    if (g->look.group204[0]) st = drawSlices(p, G, true, g->look.group204[1], -std::abs(g->look.group204[2]));
    if (st == 0) st = drawSlices(p, G, false, 0, 0);
    if (firstColour) *firstColour = saved;
    int32_t wBox = int32_t(box.right) - box.left, hBox = int32_t(box.top) - box.bottom;
    // A tenth of the cell is added on each side: a cell from 0 to 1000 gives labels and title the
    // room from -100 to 1100.
    G.labelBox = {hbw::clampI16(box.left - wBox / 10), hbw::clampI16(box.top + hBox / 10),
                  hbw::clampI16(box.right + wBox / 10), hbw::clampI16(box.bottom - hBox / 10)};
    if (st == 0 && ringVariant(g) && ps.showTotal) {
        char buf[HBW_LABELSIZE] = {};
        StdFormat(p.total, uint16_t(ps.totalFormat), buf);
        const char *t = buf;
        while (*t == ' ') ++t;
        int16_t w, h;
        measure(e, &g->look.fontInst[9], t, &w, &h);
        Box b = {hbw::clampI16(G.cx - w / 2), hbw::clampI16(G.cy + h / 2), hbw::clampI16(G.cx + w / 2 + 1),
                 hbw::clampI16(G.cy - h / 2)};
        st = DrawLabel(e, &g->look.fontInst[9], &b, t, pieId(g, 340), -3, p.absGroup, nullptr, 0);
    }
    if (st == 0) {
        // Labels name the slices of the real values, not the white stand-in.
        if (p.total > 0) {
            // The full list was copied before any angles were set, so they are worked out again
            // with the formula used for drawing. The two must stay alike or labels would point
            // away from their slices.
            p.slices.clear();
            for (const SliceSpan &s : all) {
                SliceSpan t = s;
                if (ps.clockwise) t.a0 = rho + kTwoPi - kTwoPi * s.f1, t.a1 = rho + kTwoPi - kTwoPi * s.f0;
                else t.a0 = rho + kTwoPi * s.f0, t.a1 = rho + kTwoPi * s.f1;
                p.slices.push_back(t);
            }
            st = drawLabels(p, G);
        }
    }
    if (st == 0 && ps.showTitle) {
        char name[HBW_LABELSIZE] = {};
        AccSetCurGroups(a, group);
        AccGroupsItemAsString(a, name);
        Box t = G.labelBox;
        Margins tm = {0, ps.titleBox[3], ps.titleBox[1], ps.titleBox[0], ps.titleBox[2]};
        ConstrainBox(&t, &tm);
        if (name[0]) st = DrawLabel(e, title, &t, name, pieId(g, 339), -3, p.absGroup, nullptr, 0);
    }
    return st;
}
}  // namespace

extern "C" {

// Returns 1 when the code was handled and 0 when it is not a readable pie code. For per-slice
// codes the first word names the series, with -10 meaning the series argument, and the value comes
// back in the second word.
int16_t GetPieAttr(Graph *g, int16_t series, int16_t, int16_t code, void *value) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (code < 191 || code > 212 || code == 209) return 0;
    if (!value) return HBW_BADARG;
    auto *w = static_cast<int16_t *>(value);
    if (sliceCode(code)) {
        int16_t index = w[0] == -10 ? series : w[0];
        SeriesLook *l = hbw::curveLook(g, index);
        if (!l) return code == 207 ? int16_t(HBW_BADARG) : int16_t(17);
        w[1] = sliceField(l, code).get();
        return 1;
    }
    int16_t *f = pieField(g, code);
    if (!f) return 0;
    if (code == 199 || code == 200) std::memcpy(w, f, 8);
    else w[0] = code == 192 ? int16_t(*f / 10) : *f;
    return 1;
}

int16_t SetPieAttr(Graph *g, int16_t series, int16_t, int16_t code, void *value) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (code < 191 || code > 212) return 0;
    auto *w = static_cast<int16_t *>(value);
    int32_t count = hbw::vaCount(g->dlook.seriesLooks);
    // Handled before the null check because this code takes no value. It puts every slice back in
    // place and shows it, then gives all series the label settings of the first.
    if (code == 209) {
        SeriesLook *first = hbw::curveLook(g, 0);
        for (int32_t i = 0; i < count && first; ++i) {
            SeriesLook *l = hbw::curveLook(g, int16_t(i));
            l->pie208 = 0, sliceHidden(l) = 0;
            l->pie193 = first->pie193, l->pie194 = first->pie194, l->pie195 = first->pie195;
            l->pie203 = first->pie203, l->pie204 = first->pie204, l->pieData = first->pieData;
        }
        return 1;
    }
    if (!value) return HBW_BADARG;
    if (sliceCode(code)) {
        int16_t v = w[1];
        if ((code == 193 || code == 194 || code == 195 || code == 208) && v < 0) return HBW_BADARG;
        int16_t index = w[0] == -10 ? series : w[0];
        // Index -11 sets the value for every series at once.
        if (index == -11) {
            for (int32_t i = 0; i < count; ++i) sliceField(hbw::curveLook(g, int16_t(i)), code).set(v);
            return 1;
        }
        SeriesLook *l = hbw::curveLook(g, index);
        if (!l) return 17;
        sliceField(l, code).set(v);
        return 1;
    }
    int16_t *f = pieField(g, code);
    if (!f) return 0;
    int16_t v = w[0];
    switch (code) {
    case 192:
        // 3276 is the largest depth whose tenfold, 32760, still fits the 16-bit field.
        if (v < 0 || v > 3276) return HBW_BADARG;
        *f = int16_t(v * 10);
        return 1;
    case 198: case 201:
        if (v < 0) return HBW_BADARG;
        break;
    // Brings any angle into 0 to 359: -90 becomes 270 and 450 becomes 90.
    case 202: v = int16_t(((v % 360) + 360) % 360); break;
    case 210:
        // Stopping at 89 keeps the flattening factor 1 - tilt / 90 above zero.
        if (v < 0 || v > 89) return HBW_BADARG;
        break;
    case 199: case 200:
        std::memcpy(f, w, 8);
        return 1;
    default: break;
    }
    *f = v;
    return 1;
}

// Builds a sample label with the value 1000 and no total, so even the share formats show 1000. The
// text is emptied before the handles are checked, so a dead Graph leaves an empty string. The
// buffer needs room for 512 bytes.
int16_t GetFeelerLabel(Graph *g, Access *a, int16_t series, int16_t, char *text) {
    if (!text) return HBW_BADARG;
    text[0] = '\0';
    if (!hbw::live(g) || !a) return HBW_NOOBJECT;
    AccSetCurSeries(a, series);
    std::string t = labelText(g, a, AccSeriesCon2Abs(a, series), 1000.0, 0.0);
    std::snprintf(text, 512, "%s", t.c_str());
    return 0;
}

int16_t PieDraw(DrawEnvironment *e, Graph *g, void *access, int16_t l, int16_t t, int16_t r, int16_t b) {
    auto *a = static_cast<Access *>(access);
    if (!hbw::live(g) || !hbw::live(e) || !a) return HBW_NOOBJECT;
    FontInst title = titleFont(e, g, a, int32_t(r) - l, int32_t(t) - b);
    // Only the first visible group is drawn. Without groups the pie is skipped and the legend
    // still follows.
    int16_t st = AccGroupsCount(a) > 0 ? onePie(e, g, a, 0, Box{l, t, r, b}, 1.0, &title) : int16_t(0);
    if (st == 0) st = DoColorLegend(e, g, a, 1);
    return st;
}

int16_t MPieDraw(DrawEnvironment *e, Graph *g, void *access, int16_t l, int16_t t, int16_t r, int16_t b) {
    auto *a = static_cast<Access *>(access);
    if (!hbw::live(g) || !hbw::live(e) || !a) return HBW_NOOBJECT;
    int16_t n = AccGroupsCount(a), S = AccSeriesCount(a);
    if (n <= 0) return DoColorLegend(e, g, a, 1);
    std::vector<double> sums;
    try {
        sums.assign(size_t(n), 0.0);
    } catch (const std::bad_alloc &) {
        return HBW_NOMEMORY;
    }
    // Automatic columns are worked out for this drawing; the setting stays automatic.
    int32_t cols = g->look.pie.columns > 0 ? g->look.pie.columns : int32_t(std::sqrt(double(n)) + 1);
    // Rounds up so that the last, partly filled row counts. Five groups with automatic columns
    // give 3 columns (the root, 2.23, plus 1, cut) and 2 rows.
    int32_t rows = (n + cols - 1) / cols;
    int32_t cw = (int32_t(r) - l) / cols, ch = (int32_t(t) - b) / rows;
    double m = 0;
    for (int16_t gr = 0; gr < n; ++gr) {
        for (int16_t s = 0; s < S; ++s) {
            AccSetCurNode(a, s, gr);
            double v;
            if (!AccQDItemAsReal(a, &v, 0) && std::isfinite(v)) sums[size_t(gr)] += v;
        }
        // Here negative values lower a group's sum, unlike in onePie's total: 10 and -4 count as
        // 6. A sum below zero counts as an empty group.
        if (sums[size_t(gr)] < 0) sums[size_t(gr)] = 0;
        m = std::max(m, sums[size_t(gr)]);
    }
    FontInst title = titleFont(e, g, a, cw, ch);
    int16_t st = 0;
    // Rows fill from the top left. If no group has a positive sum, no pie is drawn and only the
    // legend follows.
    for (int16_t k = 0; k < n && st == 0 && m > 0; ++k) {
        int32_t c = k % cols, row = k / cols;
        Box cell = {hbw::clampI16(l + c * cw), hbw::clampI16(t - row * ch), hbw::clampI16(l + (c + 1) * cw),
                    hbw::clampI16(t - (row + 1) * ch)};
        st = onePie(e, g, a, k, cell, proportional(g) ? sums[size_t(k)] / m : 1.0, &title);
    }
    if (st == 0) st = DoColorLegend(e, g, a, 1);
    return st;
}

}  // extern "C"
