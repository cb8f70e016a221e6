// The view of a 3-D chart: the cube, the matrix that turns it into view space, the eye it is seen
// from in perspective and the point where the picture lands. Every vertex of a draw goes through
// the fixed-point transform and projection here; the interactive view editing, the preset views,
// the wireframe a host drags and the auto-fit scales live here too.
#include "c3d_private.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {
// Pi / 180, from degrees to radians.
constexpr double kRad = 0.017453292519943295;

// The first nine numbers of m are the turning and scaling part, a row per model axis; the last
// three are the translation.
struct Preset {
    int32_t size[3], offset[3];
    double m[12];
    int32_t eye[3];
    int16_t origin[2];
};
// The position in this table is the preset number that callers pass and MatchViewAngles returns.
// Records are matched byte for byte, so changing a single digit here stops saved copies of that
// preset from being recognised.
const Preset kPresets[16] = {
    {{8000, 5424, 8000}, {500, 724, 600}, {2.519063, -1.364235, -1.828197, 0.0328761, 2.745589, -2.003553, 2.279711, 1.467509, 2.048366, -600.0, -2100.0, 34675.36}, {-250, -2490, -60680}, {400, 588}},
    {{8256, 16176, 7824}, {456, 1704, 508}, {1.584543, -0.921475, -0.849717, 0.0623855, 1.426146, -1.43028, 1.25119, 1.09551, 1.14689, -2600.0, -5000.0, 36425.0}, {-250, -2490, -60680}, {-1056, 268}},
    {{6704, 16656, 6608}, {280, 500, 284}, {2.079575, -2.103138, -0.338118, 0.0166398, 0.488614, -2.937093, 2.129099, 2.049977, 0.353064, -600.0, -2100.0, 34678.0}, {-250, -2490, -60680}, {-448, -3940}},
    {{8000, 13000, 7200}, {100, 100, 100}, {3.121323, -2.024253, -2.701249, 0.0523482, 3.708351, -2.718532, 3.373641, 1.815101, 2.540879, -350.1, -3100.0, 49160.0}, {-250, -2490, -23169}, {-96, -756}},
    {{7536, 2432, 7504}, {436, 500, 504}, {3.074967, -1.584898, -1.926801, 0.075061, 3.116072, -2.443417, 2.49238, 1.86093, 2.449733, -600.0, -2100.0, 34676.0}, {-250, -2490, -60680}, {352, 12}},
    {{8000, 3200, 8000}, {100, 100, 100}, {1.588809, -1.59594, -3.062918, -0.161291, 3.334136, -1.820959, 3.44903, 0.891295, 1.326365, 150.368, -2100.0, 22688.0}, {-250, -2490, -39697}, {-1616, 1308}},
    {{7072, 6928, 9120}, {600, 400, 300}, {1.548756, -0.943423, -3.220594, 0.014304, 3.54952, -1.032925, 3.354965, 0.4206, 1.491668, -1600.0, -2100.0, 34675.0}, {-250, -2490, -60680}, {96, 172}},
    {{2800, 7968, 13888}, {400, 1000, 400}, {2.107419, -0.900446, -2.287057, 0.081545, 3.037131, -1.120653, 2.455538, 0.671977, 1.99973, -600.0, -2100.0, 31848.0}, {-250, -2490, -55736}, {1696, 492}},
    {{10880, 6288, 2400}, {400, 808, 300}, {3.156219, -1.236884, -1.836364, 0.141929, 3.304709, -1.982005, 2.208138, 1.554974, 2.750749, -600.0, -2100.0, 34674.0}, {-250, -2490, -60680}, {-912, 140}},
    {{8000, 4000, 8000}, {100, 100, 100}, {2.603359, -1.079569, -2.051928, -0.0199484, 3.075243, -1.643311, 2.31731, 1.238948, 2.290334, 150.0, -2100.0, 13238.0}, {-250, -2490, -23169}, {128, 3756}},
    {{9024, 5200, 8400}, {740, 200, 300}, {3.76446, -0.513126, -1.33565, 0.156913, 3.8854, -1.05051, 1.4207, 0.929868, 3.65124, -9970.0, -2100.0, 54835.0}, {-250, -2490, -60680}, {7136, 764}},
    {{7520, 1440, 7488}, {20, 312, 88}, {2.97888, -1.630957, -1.783669, 0.072716, 2.890684, -2.5218, 2.414498, 1.924513, 2.275586, -600.0, -2100.0, 13240.6}, {-250, -2490, -23169}, {1328, 3420}},
    {{7744, 4912, 8016}, {144, 296, 492}, {0.39333, -1.526464, -3.933209, -0.616626, 3.887794, -1.570538, 4.173118, 0.718518, 0.140093, 13070.0, -2100.0, 35000.0}, {-250, -2490, -60680}, {-9984, 828}},
    {{6880, 6688, 6848}, {680, 988, 748}, {2.31083, -1.298563, -2.069418, 0.021898, 2.859906, -1.77018, 2.441898, 1.203055, 1.97379, -850.0, -2100.0, 36846.0}, {-250, -2490, -64473}, {-32, 12}},
    {{3104, 2584, 4192}, {4, 8, 12}, {3.375539, -5.114469, -4.340817, 0.448643, 5.021519, -5.567713, 6.691283, 2.244504, 2.563401, -159.64, -1780.0, 34675.0}, {-250, -2490, -60680}, {-416, -580}},
    {{12416, 9456, 11776}, {136, 248, 200}, {1.638604, -0.872242, -1.499821, 0.0187107, 2.072132, -1.18466, 1.734129, 0.801738, 1.429689, -1650.0, -2100.0, 35025.0}, {-250, -2490, -60680}, {688, 460}},
};

// Process-wide editing state: the axis mode of the view editor and the wireframe of the last drag.
int16_t g_worldAxes = 1;
// Model points of the outline as last built by buildWire. There is one set for the whole process,
// whichever graph it was built for.
int32_t g_wire[17][3];
// Where those points last landed on the picture; DrawWireframe needs them to go over the former
// outline again.
Point2D g_wireProjected[17];
LineInst g_wireLine = {{0, nullptr, -1, 1, -1, -1, -1}, 1, 0, 0, 0};
// Pairs of indices into g_wire. Points 4 to 6, the ends of the axis extensions, belong to no edge,
// yet they count in the overflow check and in the bounds.
const int16_t kEdges[21][2] = {{0, 1}, {0, 2}, {0, 3}, {7, 3}, {1, 7}, {1, 8}, {3, 9}, {9, 2}, {2, 8}, {10, 11}, {11, 12},
                               {12, 13}, {13, 10}, {10, 14}, {11, 15}, {13, 16}, {14, 15}, {16, 14}, {9, 16}, {15, 8}, {12, 7}};


// Keeps picture coordinates a little inside the 16-bit range that Point2D stores.
int32_t clamp32000(int64_t v) { return int32_t(std::clamp<int64_t>(v, -32000, 32000)); }
int16_t clamp16(int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// Measures a model point from the centre of the cube, so that turning the matrix turns the cube
// about its middle. With a size of 8000 and an offset of 500, x = 0 becomes 500 - 4000 = -3500.
// The z axis takes no offset.
void relative(const c3d::Look3D *l, const int32_t *p, int64_t *r) {
    r[0] = int64_t(p[0]) + l->cubeOffset[0] - (l->cubeSize[0] >> 1);
    r[1] = int64_t(p[1]) + l->cubeOffset[1] - (l->cubeSize[1] >> 1);
    r[2] = int64_t(p[2]) - (l->cubeSize[2] >> 1);
}

// The transform in doubles, straight from the matrix: it needs no buildFixed and ignores the fit
// scales. Editing and the wireframe use it.
void transformF(const c3d::Look3D *l, const int32_t *p, int32_t *out) {
    int64_t r[3];
    relative(l, p, r);
    for (int j = 0; j < 3; ++j) {
        double v = r[0] * l->matrix[j] + r[1] * l->matrix[3 + j] + r[2] * l->matrix[6 + j] + l->matrix[9 + j];
        out[j] = hbw::toInt<int32_t>(v);
    }
}

// Rebuilds the 17 wireframe points; false when one of them leaves 32 bits (a cube from a record may
// be as large as 32 bits allow, and the axis extensions reach 1.1 times past it). Such a point is kept
// at the nearest end of the range and fails the overflow check.
bool buildWire(c3d::Look3D *l) {
    const int64_t X = int64_t(l->cubeSize[0]) - l->cubeOffset[0], Y = int64_t(l->cubeSize[1]) - l->cubeOffset[1],
                  Z = int64_t(l->cubeSize[2]) - l->cubeOffset[2];
    const int64_t ox = l->cubeOffset[0], oy = l->cubeOffset[1], oz = l->cubeOffset[2];
    // The axis extensions, truncated toward zero in double arithmetic as the outline has always been.
    auto scaled = [](double f, int64_t v) { return hbw::toInt<int64_t>(f * double(v)); };
    const int64_t p[17][3] = {{0, 0, Z},
                              {X, 0, Z},
                              {0, Y, Z},
                              {0, 0, 0},
                              {scaled(1.1, X), 0, Z},
                              {0, scaled(1.1, Y), Z},
                              {0, 0, scaled(-0.10000000000000009, Z)},
                              {X, 0, 0},
                              {X, Y, Z},
                              {0, Y, 0},
                              {-ox, -oy, Z + oz},
                              {X, -oy, Z + oz},
                              {X, -oy, 0},
                              {-ox, -oy, 0},
                              {-ox, Y, Z + oz},
                              {X, Y, Z + oz},
                              {-ox, Y, 0}};
    bool fits = true;
    for (int i = 0; i < 17; ++i)
        for (int j = 0; j < 3; ++j) {
            const int64_t v = std::clamp<int64_t>(p[i][j], INT32_MIN, INT32_MAX);
            fits = fits && v == p[i][j];
            g_wire[i][j] = int32_t(v);
        }
    return fits;
}

// NaN fails both comparisons, so a value that isn't a number counts as not fitting.
bool in32(double v) { return v >= -2147483648.0 && v <= 2147483647.0; }

// One wireframe point passes when the transform and projection of it, with room left for the
// auto-fit scales, stay inside 32-bit arithmetic.
bool pointPasses(const c3d::Look3D *l, const int32_t *p) {
    int64_t r[3];
    relative(l, p, r);
    for (int j = 0; j < 3; ++j) {
        double sum = 0;
        for (int k = 0; k < 3; ++k) {
            double t = l->matrix[3 * k + j] * double(r[k]) * 48000.0;
            sum += t;
            // The running sum is tested as well as each product, because terms that fit one by one
            // may leave the range together.
            if (!in32(t) || !in32(sum)) return false;
        }
        if (!in32(l->matrix[9 + j])) return false;
        sum += l->matrix[9 + j];
        if (!in32(sum)) return false;
    }
    int32_t v[3];
    transformF(l, p, v);
    // A point at the eye's depth has no projection: it fails.
    if (int64_t(l->eye[2]) == v[2]) return false;
    // The perspective factor with 16384 standing for 1: for an eye at -60680, a point at depth 0
    // gets 16384 and one at 60680 gets 8192, half the size.
    int64_t f = (int64_t(l->eye[2]) * 16384) / (int64_t(l->eye[2]) - v[2]);
    return in32(double(int64_t(v[0]) - l->eye[0]) * double(f) * 1.5) &&
           in32(double(int64_t(v[1]) - l->eye[1]) * double(f) * 1.5);
}

// Leaves g_wire holding the points of the view it tested, even when that view is only a trial copy
// or fails.
bool wirePasses(const c3d::Look3D *l) {
    if (!buildWire(const_cast<c3d::Look3D *>(l))) return false;
    for (auto &p : g_wire)
        if (!pointPasses(l, p)) return false;
    return true;
}

// Turns each row as a vector in view space, with s and c the sine and cosine. Three rows turn the
// axes alone; four also turn the translation. For axis 2 and 90 degrees (s = 1, c = 0) the row (1,
// 0, 0) becomes (0, 1, 0).
void rotateRows(double *m, int rows, int axis, double s, double c) {
    for (int r = 0; r < rows; ++r) {
        double *v = m + 3 * r;
        // All three are read before any is written, as each new value needs the old ones.
        double x = v[0], y = v[1], z = v[2];
        if (axis == 0) v[1] = c * y - s * z, v[2] = s * y + c * z;
        else if (axis == 1) v[0] = c * x - s * z, v[2] = s * x + c * z;
        else v[0] = c * x - s * y, v[1] = s * x + c * y;
    }
}

// Turns the cube about a view axis through its centre.
void rotateView(c3d::Look3D *l, int axis, double deg) {
    // The translation row stays out of the turn, and this is what keeps the centre of the cube in
    // place.
    rotateRows(l->matrix, 3, axis, SinDeg(deg), CosDeg(deg));
}

// Turns the cube about a model axis through the model origin.
void rotateWorld(c3d::Look3D *l, int axis, double deg) {
    // Finds where the model axis points in view space from the images of the origin and of a point
    // 100 along it. The matrix is moved so that this origin is at zero, tilted until the axis lies
    // on z, turned about z, then tilted and moved back in reverse order.
    int32_t o0[3] = {0, 0, 0}, e0[3] = {0, 0, 0}, O[3], A[3];
    e0[axis] = 100;
    transformF(l, o0, O);
    transformF(l, e0, A);
    double u = double(A[0]) - O[0], v = double(A[1]) - O[1], w = double(A[2]) - O[2];
    for (int j = 0; j < 3; ++j) l->matrix[9 + j] -= O[j];
    double d = std::sqrt(v * v + w * w), L = std::sqrt(u * u + v * v + w * w);
    // The first turn clears v, the second clears u. A direction of (12, 3, 4) has d = 5 and L =
    // 13, so it goes to (12, 0, 5) and then to (0, 0, 13). With d = 0 the axis already lies along
    // x, and the first turn is skipped to avoid dividing by zero.
    if (d > 0) rotateRows(l->matrix, 4, 0, v / d, w / d);
    if (L > 0) rotateRows(l->matrix, 4, 1, u / L, d / L);
    rotateRows(l->matrix, 4, 2, SinDeg(deg), CosDeg(deg));
    // Undoes the two tilts with the opposite sines, last one first. The conditions must match
    // those above, or a tilt would stay in the matrix.
    if (L > 0) rotateRows(l->matrix, 4, 1, -u / L, d / L);
    if (d > 0) rotateRows(l->matrix, 4, 0, -v / d, w / d);
    for (int j = 0; j < 3; ++j) l->matrix[9 + j] += O[j];
}

void rotate(c3d::Look3D *l, int axis, double deg) {
    if (g_worldAxes) rotateWorld(l, axis, deg);
    else rotateView(l, axis, deg);
}

void translate(c3d::Look3D *l, double a, double b, double c) {
    if (!g_worldAxes) {
        l->matrix[9] += a, l->matrix[10] += b, l->matrix[11] += c;
        return;
    }
    // In model-axis mode the step is multiplied by the matrix rows, so it follows the turned axes
    // and is measured in model units.
    for (int j = 0; j < 3; ++j) l->matrix[9 + j] += a * l->matrix[j] + b * l->matrix[3 + j] + c * l->matrix[6 + j];
}

// A step that would bring the size down to the offset or up to 32767 is ignored whole, not cut to
// the limit.
void resize(c3d::Look3D *l, int axis, int64_t delta) {
    int64_t n = l->cubeSize[axis] + delta;
    if (n > l->cubeOffset[axis] && n < 32767) l->cubeSize[axis] = int32_t(n);
    buildWire(l);
}

// Size and offset change together, so the inner extent between them stays the same: 500 and 8000
// with a delta of 80 become 580 and 8080, still 7500 apart. The offset stays within 1 to 4094.
void reoffset(c3d::Look3D *l, int axis, int64_t delta) {
    int64_t n = l->cubeOffset[axis] + delta;
    if (n > 0 && n < 4095) {
        l->cubeOffset[axis] = int32_t(n);
        l->cubeSize[axis] = hbw::sat32(l->cubeSize[axis] + delta);
    }
}

// Moves the eye and scales the depth translation by the same ratio, keeping the eye between -23169
// and -65535. From -60680, a factor of 1.04 gives -63107; a factor of 1.4 would give -84952, so
// the eye stops at -65535 and the translation grows by 65535 / 60680. A result that isn't finite
// counts as 0 and ends at the near limit.
void zoom(c3d::Look3D *l, double factor) {
    double old = l->eye[2];
    double r = std::isfinite(old * factor) ? std::trunc(old * factor) : 0;
    if (r > -23169) {
        l->eye[2] = -23169;
        l->matrix[11] *= -23169.0 / old;
    } else if (r < -65535) {
        l->eye[2] = -65535;
        l->matrix[11] *= -65535.0 / old;
    } else {
        l->eye[2] = hbw::toInt<int32_t>(r);
        l->matrix[11] *= factor;
    }
}

void packFields(const c3d::Look3D *l, View3DFields *f) {
    std::memcpy(f->matrix, l->matrix, sizeof f->matrix);
    std::memcpy(f->eye, l->eye, sizeof f->eye);
    std::memcpy(f->cubeSize, l->cubeSize, sizeof f->cubeSize);
    std::memcpy(f->cubeOffset, l->cubeOffset, sizeof f->cubeOffset);
    f->origin[0] = l->origin[0], f->origin[1] = l->origin[1];
}

void presetFields(int i, View3DFields *f) {
    const Preset &p = kPresets[i];
    std::memcpy(f->matrix, p.m, sizeof f->matrix);
    std::memcpy(f->eye, p.eye, sizeof f->eye);
    std::memcpy(f->cubeSize, p.size, sizeof f->cubeSize);
    std::memcpy(f->cubeOffset, p.offset, sizeof f->cubeOffset);
    f->origin[0] = p.origin[0], f->origin[1] = p.origin[1];
}

// Goes through a byte array because the offsets in the record need not suit the alignment of T.
template <class T> void putLE(uint8_t *d, T v) {
    uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof v);
    // The record is little-endian whatever the machine.
    if constexpr (std::endian::native == std::endian::big) std::reverse(b, b + sizeof b);
    std::memcpy(d, b, sizeof b);
}
// The inverse of putLE. Bits are taken as they come, so a double may turn out to be NaN;
// RestoreMatrix checks for that.
template <class T> T getLE(const uint8_t *s) {
    uint8_t b[sizeof(T)];
    std::memcpy(b, s, sizeof b);
    if constexpr (std::endian::native == std::endian::big) std::reverse(b, b + sizeof b);
    T v;
    std::memcpy(&v, b, sizeof v);
    return v;
}
}  // namespace

namespace c3d {

// Built on first use. The result can still be null, and tableAngle then sends callers to the
// library functions.
const double *sinTable() {
    if (!GetRotationSinTable()) InitRotation();
    return GetRotationSinTable();
}

// The preset must be 0 to 15; it is not checked here. l->fixed keeps the former view until
// buildFixed runs.
void resetView(Look3D *l, int preset) {
    View3DFields f;
    presetFields(preset, &f);
    std::memcpy(l->matrix, f.matrix, sizeof l->matrix);
    std::memcpy(l->eye, f.eye, sizeof l->eye);
    std::memcpy(l->cubeSize, f.cubeSize, sizeof l->cubeSize);
    std::memcpy(l->cubeOffset, f.cubeOffset, sizeof l->cubeOffset);
    l->origin[0] = f.origin[0], l->origin[1] = f.origin[1];
}

// Converts the matrix to integers with 15 fraction bits: 2.519063 * 32768 rounds to 82545. The fit
// scales go into the x and y columns alone; depth and the translation row are left unscaled, and
// the translation has no fraction bits. It has to run again after each change of matrix or fit,
// since transform reads just this copy.
void buildFixed(Graph *g) {
    Look3D *l = look(g);
    if (!l) return;
    double sx = l->haveFit ? l->fit.xScale : 1.0, sy = l->haveFit ? l->fit.yScale : 1.0;
    for (int r = 0; r < 3; ++r) {
        l->fixed[3 * r] = hbw::toInt<int32_t>(std::round(l->matrix[3 * r] * sx * 32768.0));
        l->fixed[3 * r + 1] = hbw::toInt<int32_t>(std::round(l->matrix[3 * r + 1] * sy * 32768.0));
        l->fixed[3 * r + 2] = hbw::toInt<int32_t>(std::round(l->matrix[3 * r + 2] * 32768.0));
    }
    for (int j = 0; j < 3; ++j) l->fixed[9 + j] = hbw::toInt<int32_t>(l->matrix[9 + j]);
}

// Sums in 64 bits and then shifts the 15 fraction bits away: an entry of 65536 (2.0) times 100
// gives 200. The shift rounds downward, also for negative sums. Without a view the result is zero.
void transform(Graph *g, const int32_t *in, int32_t *out) {
    Look3D *l = look(g);
    if (!l) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    int64_t r[3];
    relative(l, in, r);
    const int32_t *F = l->fixed;
    for (int j = 0; j < 3; ++j)
        out[j] = hbw::sat32(F[9 + j] + ((r[0] * F[j] + r[1] * F[3 + j] + r[2] * F[6 + j]) >> 15));
}

// Shrinks the distance from the eye by f / 16384 and adds the origin. While a fit is being
// gathered, each projected point also widens its bounds, so calling this has a side effect.
void project(Graph *g, int32_t x, int32_t y, int32_t z, Point2D *out) {
    Look3D *l = look(g);
    if (!l) {
        *out = {0, 0};
        return;
    }
    int64_t ez = l->eye[2];
    // A point behind the eye or less than 400 in front of it is treated as 400 away. The divisor
    // thus never reaches zero or changes sign.
    int64_t zz = std::max<int64_t>(z, ez + 400);
    int64_t f;
    // With the eye at its far limit, a stored positive factor serves for points of any depth,
    // which gives a picture without perspective. Otherwise the factor is worked out for this point
    // and stored.
    if (ez <= -65535 && l->perspectiveFactor > 0) f = l->perspectiveFactor;
    else l->perspectiveFactor = int32_t(f = (ez * 16384) / (ez - zz));
    // 128-bit products: points far outside the view still flatten against the border, never wrap.
    auto along = [f](int64_t d) {
        __int128 v = (__int128(d) * f) >> 14;
        return int64_t(v < -(__int128(1) << 40) ? -(int64_t(1) << 40) : v > (__int128(1) << 40) ? int64_t(1) << 40 : int64_t(v));
    };
    // The sum is clamped before it is narrowed, so a far point ends at 32000 rather than wrapping
    // to the other side.
    out->x = int16_t(clamp32000(l->origin[0] + along(int64_t(x) - l->eye[0])));
    out->y = int16_t(clamp32000(l->origin[1] + along(int64_t(y) - l->eye[1])));
    if (gathering(g)) growFit(g, out->x, out->y);
}

bool gathering(Graph *g) {
    Look3D *l = look(g);
    return l && l->haveFit && l->fit.gathering && word(l, 256);
}

void growFit(Graph *g, int32_t x, int32_t y) {
    Look3D *l = look(g);
    if (!l) return;
    l->fit.minX = std::min(l->fit.minX, x), l->fit.maxX = std::max(l->fit.maxX, x);
    l->fit.minY = std::min(l->fit.minY, y), l->fit.maxY = std::max(l->fit.maxY, y);
}

// Where the image of the cube centre lands before the fit moves the picture.
static Point2D g_fitAnchor;
// One anchor serves the whole process: it belongs to the graph that last went through resetFit.
Point2D fitAnchor(Graph *) { return g_fitAnchor; }

// Starts a new measurement. The scales return to 1 in the fit, but l->fixed keeps the old ones
// until buildFixed runs.
void resetFit(Graph *g) {
    Look3D *l = look(g);
    if (!l) return;
    // Gathering is off while the anchor is projected, so that point doesn't count in the bounds.
    l->fit.gathering = 0;
    l->fit.xScale = l->fit.yScale = 1.0;
    // The translation row is the image of the cube's centre, since relative gives zero there.
    project(g, hbw::toInt<int32_t>(l->matrix[9]), hbw::toInt<int32_t>(l->matrix[10]), hbw::toInt<int32_t>(l->matrix[11]), &g_fitAnchor);
    // The bounds start inside out, so the first point gathered sets all four.
    l->fit.minX = 32767, l->fit.maxY = -32768, l->fit.maxX = -32768, l->fit.minY = 32767;
    l->fit.gathering = 1;
    l->fit.fitDone = 0;
}

// Turns the gathered bounds into scales and a new origin. With a frame 10000 wide, 100 is kept
// free on each side, leaving 9800; a picture 4900 wide gets an x scale of 2. The scales show after
// the next buildFixed.
void applyFit(DrawEnvironment *, Graph *g) {
    Look3D *l = look(g);
    if (!l) return;
    l->fit.fitDone = 1;
    // The chart fills its frame: the legend and the titles keep the room around it.
    const Box &f = g->look.frameRect;
    // The frame's sides may be given in either order, so they are sorted first.
    int32_t left = std::min(f.left, f.right), right = std::max(f.left, f.right);
    int32_t bottom = std::min(f.top, f.bottom), top = std::max(f.top, f.bottom);
    double W = double(right - left) - 200, H = double(top - bottom) - 200;
    double dx = double(l->fit.maxX) - l->fit.minX, dy = double(l->fit.maxY) - l->fit.minY;
    if (W <= 0 || H <= 0 || dx <= 0 || dy <= 0) return;  // nothing measured: the picture stays as it is
    l->fit.xScale = W / dx;
    l->fit.yScale = H / dy;
    // The smaller scale is the one at which the picture fits in both directions.
    if (l->fit.keepAspect) l->fit.xScale = l->fit.yScale = std::min(l->fit.xScale, l->fit.yScale);
    Point2D P0 = g_fitAnchor;
    // Puts the anchor at the same relative place in the frame as it had in the bounds. With left =
    // 0, W = 9800, minX = -1000, dx = 4900 and an anchor at 1450, its place is one half: 4900 +
    // 100 - 1450 moves the origin by 3550, and the anchor lands at 5000.
    l->origin[0] = clamp16(l->origin[0] + (left + 100) + hbw::toInt<int64_t>((P0.x - l->fit.minX) / dx * W) - P0.x);
    l->origin[1] = clamp16(l->origin[1] + (bottom + 100) + hbw::toInt<int64_t>((P0.y - l->fit.minY) / dy * H) - P0.y);
}

}  // namespace c3d

extern "C" {

// A whole angle brought into 1..360 (0 stays 0) for the sine table; false when the angle is not
// whole, or the table is missing, and the library functions answer instead.
static bool tableAngle(double angle, int64_t *b) {
    // An infinite angle equals its own truncation, hence the separate test. The limit of 1e9 keeps
    // the conversion to an integer in range.
    if (!c3d::sinTable() || angle != std::trunc(angle) || !std::isfinite(angle) || std::fabs(angle) > 1e9) return false;
    int64_t v = int64_t(angle);
    // Brings a negative angle into 0 to 359 in one step: -90 gives 359 - 449 % 360 = 270, and -360
    // gives 0.
    if (v < 0) v = 359 - ((359 - v) % 360);
    while (v > 360) v -= 360;
    *b = v;
    return true;
}

// The table is read at 0 to 90 degrees, and the quadrant supplies the mirroring and the sign: 120
// reads T[60], 200 reads -T[20] and 300 reads -T[60]. An angle of 360 falls to the default branch
// and reads entry 0.
double SinDeg(double angle) {
    int64_t b;
    if (!tableAngle(angle, &b)) return std::sin(angle * kRad);
    const double *T = c3d::sinTable();
    switch (b / 90) {
    case 0: return T[b];
    case 1: return T[180 - b];
    case 2: return -T[b - 180];
    default: return -T[360 - b];
    }
}

// Reads the sine table backwards, as cos(x) is sin(90 - x): 120 gives -T[30], which is -0.5, and
// 360 gives T[90].
double CosDeg(double angle) {
    int64_t b;
    if (!tableAngle(angle, &b)) return std::cos(angle * kRad);
    const double *T = c3d::sinTable();
    switch (b / 90) {
    case 0: return T[90 - b];
    case 1: return -T[90 - (180 - b)];
    case 2: return -T[90 - (b - 180)];
    default: return T[90 - (360 - b)];
    }
}

// The layout is fixed by these offsets: twelve doubles from 0, then eye, size and offset as three
// 32-bit numbers each from 96, 108 and 120, then two 16-bit origins at 132 and 134. View3DUnpack
// must use the same ones.
void View3DPack(const View3DFields *f, View3DRecord *r) {
    if (!f || !r) return;
    uint8_t *d = r->bytes;
    for (int i = 0; i < 12; ++i) putLE(d + 8 * i, f->matrix[i]);
    for (int i = 0; i < 3; ++i) putLE(d + 96 + 4 * i, f->eye[i]);
    for (int i = 0; i < 3; ++i) putLE(d + 108 + 4 * i, f->cubeSize[i]);
    for (int i = 0; i < 3; ++i) putLE(d + 120 + 4 * i, f->cubeOffset[i]);
    putLE(d + 132, f->origin[0]);
    putLE(d + 134, f->origin[1]);
}

// Decodes without judging the values; RestoreMatrix does the checking before it uses them.
void View3DUnpack(const View3DRecord *r, View3DFields *f) {
    if (!f || !r) return;
    const uint8_t *s = r->bytes;
    for (int i = 0; i < 12; ++i) f->matrix[i] = getLE<double>(s + 8 * i);
    for (int i = 0; i < 3; ++i) f->eye[i] = getLE<int32_t>(s + 96 + 4 * i);
    for (int i = 0; i < 3; ++i) f->cubeSize[i] = getLE<int32_t>(s + 108 + 4 * i);
    for (int i = 0; i < 3; ++i) f->cubeOffset[i] = getLE<int32_t>(s + 120 + 4 * i);
    f->origin[0] = getLE<int16_t>(s + 132);
    f->origin[1] = getLE<int16_t>(s + 134);
}

// The record holds matrix, eye, cube and origin. The fit scales and the axis mode of the editor
// are not part of it.
int16_t SaveMatrix(Graph *g, View3DRecord *out) {
    c3d::Look3D *l = c3d::look(g);
    if (!l || !out) return HBW_NOOBJECT;
    View3DFields f;
    packFields(l, &f);
    View3DPack(&f, out);
    return 0;
}

// Takes over a record only when the whole of it passes; a refused one returns HBW_BADARG and
// leaves the graph's view unchanged. l->fixed is not rebuilt here, so buildFixed has to follow
// before points are transformed.
int16_t RestoreMatrix(Graph *g, const View3DRecord *in) {
    c3d::Look3D *l = c3d::look(g);
    if (!l || !in) return HBW_NOOBJECT;
    View3DFields f;
    View3DUnpack(in, &f);
    // A record from outside must describe a view the arithmetic can draw: numbers in the matrix, the
    // eye in front of the picture, and every wireframe point passing the editor's overflow check.
    for (int i = 0; i < 12; ++i)
        if (!std::isfinite(f.matrix[i])) return HBW_BADARG;
    if (f.eye[2] >= 0) return HBW_BADARG;
    for (int i = 0; i < 3; ++i)
        if (f.cubeSize[i] <= 0 || f.cubeOffset[i] < 0 || f.cubeOffset[i] >= f.cubeSize[i]) return HBW_BADARG;
    // The check needs a complete view, so the record's values go into a copy instead of the
    // graph's own.
    c3d::Look3D trial = *l;
    std::memcpy(trial.matrix, f.matrix, sizeof trial.matrix);
    std::memcpy(trial.eye, f.eye, sizeof trial.eye);
    std::memcpy(trial.cubeSize, f.cubeSize, sizeof trial.cubeSize);
    std::memcpy(trial.cubeOffset, f.cubeOffset, sizeof trial.cubeOffset);
    if (!wirePasses(&trial)) return HBW_BADARG;
    std::memcpy(l->matrix, f.matrix, sizeof l->matrix);
    std::memcpy(l->eye, f.eye, sizeof l->eye);
    std::memcpy(l->cubeSize, f.cubeSize, sizeof l->cubeSize);
    std::memcpy(l->cubeOffset, f.cubeOffset, sizeof l->cubeOffset);
    l->origin[0] = f.origin[0], l->origin[1] = f.origin[1];
    return 0;
}

int16_t GetViewAngle3D(View3DRecord *out, int16_t index) {
    if (!out || index < 0 || index > 15) return 0;
    View3DFields f;
    presetFields(index, &f);
    View3DPack(&f, out);
    return 1;
}

// Compares whole records, so a preset moved by one step of the origin no longer matches and gives
// 65535.
uint16_t MatchViewAngles(const View3DRecord *r) {
    if (!r) return 65535;
    for (int16_t i = 0; i < 16; ++i) {
        View3DRecord p;
        GetViewAngle3D(&p, i);
        if (std::memcmp(p.bytes, r->bytes, sizeof p.bytes) == 0) return uint16_t(i);
    }
    return 65535;
}

// Looks at the horizontal origin alone: 400 gives preset 0 and 128 gives preset 9, whatever else
// the view holds.
int16_t MatchXPan(int16_t x) {
    for (int16_t i = 0; i < 16; ++i)
        if (kPresets[i].origin[0] == x) return i;
    return -1;
}

int16_t BuildFixedMatrix3D(Graph *g, int32_t *out12) {
    c3d::Look3D *l = c3d::look(g);
    if (!l) return HBW_NOOBJECT;
    c3d::buildFixed(g);
    if (out12) std::memcpy(out12, l->fixed, sizeof l->fixed);
    return 0;
}

void TransformPoint3D(Graph *g, const int32_t *in3, int32_t *out3) {
    if (in3 && out3) c3d::transform(g, in3, out3);
}

// Unlike TransformPoint3D, this works from the double matrix, so the fit scales are left out.
// Without a view out3 is not written.
void TransformPointF(Graph *g, const int32_t *in3, int32_t *out3) {
    c3d::Look3D *l = c3d::look(g);
    if (l && in3 && out3) transformF(l, in3, out3);
}

void ProjectPoint3D(Graph *g, int32_t x, int32_t y, int32_t z, Point2D *out) {
    if (out) c3d::project(g, x, y, z, out);
}

// Applies one editing step and returns 1, or 0 when the result can't be drawn. Each amount is a
// number of steps whose size depends on op. An unknown op changes nothing and still goes through
// the check.
int16_t Customize3DView(Graph *g, int16_t op, int16_t amount) {
    c3d::Look3D *l = c3d::look(g);
    if (!l) return 0;
    double kept[12];
    int32_t keptSize[3], keptOffset[3];
    std::memcpy(kept, l->matrix, sizeof kept);
    std::memcpy(keptSize, l->cubeSize, sizeof keptSize);
    std::memcpy(keptOffset, l->cubeOffset, sizeof keptOffset);
    // One unit turns the cube by half a degree, so an amount of 90 is 45 degrees.
    double a = amount, half = a / 2;
    switch (op) {
    case 0: rotate(l, 0, -half); break;
    // About view axis 1 the sign is the opposite of the one used for axes 0 and 2; case 4 mirrors
    // it.
    case 1: g_worldAxes ? rotateWorld(l, 1, -half) : rotateView(l, 1, half); break;
    case 2: rotate(l, 2, -half); break;
    case 3: rotate(l, 0, half); break;
    case 4: g_worldAxes ? rotateWorld(l, 1, half) : rotateView(l, 1, -half); break;
    case 5: rotate(l, 2, half); break;
    case 6: translate(l, -16 * a, 0, 0); break;
    case 7: translate(l, 0, -16 * a, 0); break;
    case 8: translate(l, 0, 0, -32 * a); break;
    case 9: translate(l, 16 * a, 0, 0); break;
    case 10: translate(l, 0, 16 * a, 0); break;
    case 11: translate(l, 0, 0, 32 * a); break;
    // The op number carries the axis: op 13 with an amount of 10 takes 160 off axis 1.
    case 12: case 13: case 14: resize(l, op - 12, -16 * int64_t(amount)); break;
    case 15: case 16: case 17: resize(l, op - 15, 16 * int64_t(amount)); break;
    case 18: case 19: case 20: reoffset(l, op - 18, -8 * int64_t(amount)); break;
    case 21: case 22: case 23: reoffset(l, op - 21, 8 * int64_t(amount)); break;
    case 24: l->origin[0] = clamp16(l->origin[0] - 8 * int64_t(amount)); break;
    case 27: l->origin[0] = clamp16(l->origin[0] + 8 * int64_t(amount)); break;
    case 25: l->origin[1] = clamp16(l->origin[1] - 8 * int64_t(amount)); break;
    case 28: l->origin[1] = clamp16(l->origin[1] + 8 * int64_t(amount)); break;
    // Switches the mode for the whole process, so later edits of other graphs follow it too.
    case 26: g_worldAxes = 1; break;
    case 29: g_worldAxes = 0; break;
    case 30:
    case 33: {
        // Op 33 uses the reciprocal, so the same amount undoes op 30 up to rounding: 25 gives 1.2
        // and 1 / 1.2. The translation is left out, which keeps the centre where it is.
        double f = op == 30 ? 1 + 0.008 * a : 1 / (1 + 0.008 * a);
        for (int i = 0; i < 9; ++i) l->matrix[i] *= f;
        if (op == 33) buildWire(l);
        break;
    }
    case 31: zoom(l, 1 + 0.04 * a); break;
    case 34: zoom(l, 1 / (1 + 0.04 * a)); break;
    case 35:
        // Entries 0, 4 and 8 are the diagonal. The cube returns to its unturned, unscaled state,
        // and its translation stays.
        for (int i = 0; i < 9; ++i) l->matrix[i] = (i % 4 == 0) ? 1.0 : 0.0;
        break;
    default: break;
    }
    // An amount of -125 in op 33 divides by zero and fills the matrix with infinities or NaN; this
    // test catches them before the wireframe is tried.
    bool finite = true;
    for (double v : l->matrix) finite = finite && std::isfinite(v);
    if (!finite || !wirePasses(l)) {
        std::memcpy(l->matrix, kept, sizeof kept);
        std::memcpy(l->cubeSize, keptSize, sizeof keptSize);
        std::memcpy(l->cubeOffset, keptOffset, sizeof keptOffset);
        return 0;
    }
    return 1;
}

void InitWireframe(Graph *g) {
    if (c3d::Look3D *l = c3d::look(g)) buildWire(l);
}

int16_t CheckWireframe(Graph *g) {
    c3d::Look3D *l = c3d::look(g);
    return l && wirePasses(l) ? 1 : 0;
}

// Forgets the outline without touching the picture, so the next DrawWireframe has no former one to
// go over.
void ClearWireframe(Graph *g) {
    if (c3d::Look3D *l = c3d::look(g)) l->wireframeDrawn = 0;
}

// Draws the outline of the current view and, if one was drawn before, first goes over its edges
// again at their old places. Both passes use pen mode 1. A keep of 0 starts afresh, with no former
// outline.
int16_t DrawWireframe(DrawEnvironment *e, Graph *g, int16_t keep) {
    c3d::Look3D *l = c3d::look(g);
    if (!l || !hbw::live(e)) return HBW_NOOBJECT;
    if (!keep) l->wireframeDrawn = 0;
    g_wireLine.width = dvScaleWidth(e, 1);
    int16_t pen = e->nPenMode;
    DESetPenMode(e, 1);
    // During a drag the points are not rebuilt here; Customize3DView has already done it through
    // its check.
    if (!l->wireframeDrawn) buildWire(l);
    Point2D old[17];
    for (int i = 0; i < 17; ++i) {
        // The former place has to be saved before project overwrites it.
        old[i] = g_wireProjected[i];
        int32_t v[3];
        transformF(l, g_wire[i], v);
        c3d::project(g, v[0], v[1], v[2], &g_wireProjected[i]);
    }
    int16_t st = 0;
    for (auto &edge : kEdges) {
        const Point2D &a0 = old[edge[0]], &b0 = old[edge[1]];
        const Point2D &a1 = g_wireProjected[edge[0]], &b1 = g_wireProjected[edge[1]];
        // The first error stops further drawing, but the loop still ends normally, so the pen mode
        // is put back and the error returned.
        if (l->wireframeDrawn && !st) st = DrawLine(e, &g_wireLine, a0.x, a0.y, b0.x, b0.y, 9999, -3, -3, nullptr, 0);
        if (!st) st = DrawLine(e, &g_wireLine, a1.x, a1.y, b1.x, b1.y, 9999, -3, -3, nullptr, 0);
    }
    l->wireframeDrawn = 1;
    DESetPenMode(e, pen ? 1 : 0);
    return st;
}

// Measures the outline last drawn, or projects the present one without drawing it. All 17 points
// count, including the axis extensions that have no edge.
int16_t GetWireFrameBounds(Graph *g, Rect *out) {
    c3d::Look3D *l = c3d::look(g);
    if (!l || !out) return 0;
    // The sides start inside out, so that points replace them; bottom takes the smallest y and top
    // the largest.
    Rect r = {16383, -16383, -16383, 16383};
    if (!l->wireframeDrawn) {
        buildWire(l);
        for (int i = 0; i < 17; ++i) {
            int32_t v[3];
            transformF(l, g_wire[i], v);
            c3d::project(g, v[0], v[1], v[2], &g_wireProjected[i]);
        }
    }
    for (const Point2D &p : g_wireProjected) {
        r.left = std::min<int32_t>(r.left, p.x), r.right = std::max<int32_t>(r.right, p.x);
        r.bottom = std::min<int32_t>(r.bottom, p.y), r.top = std::max<int32_t>(r.top, p.y);
    }
    *out = r;
    return 1;
}

// Turns p about c in place, with a as the sine and b as the cosine. For a = 1 and b = 0, a point
// 10 to the right of the centre goes to 10 below it, where y grows upward.
void RotatePoint(Point2D *p, const Point2D *c, double a, double b) {
    if (!p || !c) return;
    double dx = double(p->x) - c->x, dy = double(p->y) - c->y;
    p->x = clamp16(hbw::toInt<int32_t>(c->x + dx * b + dy * a));
    p->y = clamp16(hbw::toInt<int32_t>(c->y + dy * b - dx * a));
}

// p must point to four corners; each is turned in place about the same centre.
void RotatePoly(Point2D *p, const Point2D *c, double a, double b) {
    if (!p) return;
    for (int i = 0; i < 4; ++i) RotatePoint(p + i, c, a, b);
}

}  // extern "C"
