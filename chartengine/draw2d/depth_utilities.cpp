// The small depth utilities hosts and the depth drawers share: face visibility of a 3-D face, perspective
// projection and rotation of point arrays, and the width/height exchange of a title box whose text turns
// between a horizontal and a vertical reading direction.
#include "data_private.h"

#include "chartengine/hbw2d.h"

#include <cmath>
#include <cstdint>

namespace {

int16_t toI16(int64_t v) { return int16_t(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v); }

// Truncated toward zero, held to the 16-bit range (a rotated corner of the virtual square can reach past it).
int16_t truncI16(double v) { return hbw::toInt<int16_t>(v); }

// Each point turned by whole degrees; each new coordinate computed from the old ones, truncated.
template <class Turn>
void rotateAll(Point3 *points, int16_t count, int16_t angle, Turn turn) {
    if (!points || count <= 0) return;
    double t = angle * 0.002777777777777778 * 6.283185307179586, c = std::cos(t), s = std::sin(t);
    for (int16_t i = 0; i < count; ++i) turn(points[i], c, s);
}

}  // namespace

extern "C" {

int16_t FaceVisible3D(const Point3 *p) {
    if (!p) return 0;
    return FaceVisible(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
}

void ProjectPointArray(Point3 *points, int16_t count, int16_t cx, int16_t cy, int16_t e, int16_t s) {
    if (!points || count <= 0) return;
    // Wide arithmetic: the products of a far eye and a point at the square's edge pass 32 bits.
    int64_t depth = int64_t(e) - s;
    for (int16_t i = 0; i < count; ++i) {
        Point3 &p = points[i];
        int64_t q = int64_t(e) - (3 * int64_t(p.z)) / 2;
        if (q == 0) continue;  // a point in the eye's plane has no image; it is left where it was
        p.x = toI16(cx + depth * ((3 * (int64_t(p.x) - cx)) / 2) / q);
        p.y = toI16(cy + depth * ((3 * (int64_t(p.y) - cy)) / 2) / q);
    }
}

void RotatePointArrayX(Point3 *points, int16_t count, int16_t angle) {
    rotateAll(points, count, angle, [](Point3 &p, double c, double s) {
        double y = p.y, z = p.z;
        p.y = truncI16(y * c - z * s), p.z = truncI16(y * s + z * c);
    });
}

void RotatePointArrayY(Point3 *points, int16_t count, int16_t angle) {
    rotateAll(points, count, angle, [](Point3 &p, double c, double s) {
        double x = p.x, z = p.z;
        p.x = truncI16(x * c + z * s), p.z = truncI16(z * c - x * s);
    });
}

void RotatePointArrayZ(Point3 *points, int16_t count, int16_t angle) {
    rotateAll(points, count, angle, [](Point3 &p, double c, double s) {
        double x = p.x, y = p.y;
        p.x = truncI16(x * c - y * s), p.y = truncI16(x * s + y * c);
    });
}

int16_t CheckSwapBox(int16_t code, const int16_t *choice, const FontInst *font, int16_t *box) {
    if (code != 478 || !choice || !font || !box) return 0;
    int16_t now = font->rotation, want = *choice;
    bool toVertical = (want == 1 || want == 2 || want == 4) && (now == 0 || now == 16);
    bool toHorizontal = (want == 0 || want == 3) && (now == 2 || now == 8 || now == 32);
    if (!toVertical && !toHorizontal) return 0;
    int32_t left = box[0], top = box[1], right = box[2], bottom = box[3];
    box[2] = toI16(int64_t(left) + top - bottom);
    box[3] = toI16(int64_t(left) + top - right);
    return 1;
}

}  // extern "C"

namespace hbw {

void swapTitleBox(Graph *g, int16_t object, int16_t code, const void *value, const FontInst *font) {
    if (code != 478 || !value || !font) return;
    int16_t *box = object == 276 || object == 281 || object == 293 ? x1TitlePos(g)
                   : object == 299                                 ? y1TitlePos(g)
                   : object == 305                                 ? y2TitlePos(g)
                                                                   : nullptr;
    // A choice the font refuses leaves the box as it is too.
    int16_t choice = *static_cast<const int16_t *>(value);
    if (box && choice >= 0 && choice <= 6) CheckSwapBox(code, &choice, font, box);
}

}  // namespace hbw
