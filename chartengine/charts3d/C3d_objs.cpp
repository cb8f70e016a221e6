// The polyhedra every 3-D chart is built from (walls, bars, cubes, pyramids, ribbon segments, surface
// patches), their transform into view space, the test of which faces face the eye, and the order in
// which the cells of the data matrix are painted: farther risers first, nearer ones over them.
#include "c3d_private.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

// A point in model space, relative to the object's origin; TransformObject3D adds that origin
// later.
struct V3 {
    int32_t x, y, z;
};

// The result of AddFace3D is dropped, so a refused face is simply absent. setVertices has to run
// first, because AddFace3D checks each index against the current vertexCount.
void addFace(Object3D *o, std::initializer_list<int16_t> idx) { AddFace3D(o, int16_t(idx.size()), idx.begin()); }

// Replaces the vertexCount of 16 that NewObject3D asks for with the real number of points. Nothing
// is checked here, so a list must stay within those 16.
void setVertices(Object3D *o, std::initializer_list<V3> v) {
    o->vertexCount = 0;
    for (const V3 &p : v) {
        o->model[o->vertexCount][0] = p.x, o->model[o->vertexCount][1] = p.y, o->model[o->vertexCount][2] = p.z;
        ++o->vertexCount;
    }
}

int32_t frac(double f, int32_t v) { return hbw::toInt<int32_t>(f * v); }

// Fills o with the points and faces of one kind, spanning a by b by c; extents may be negative.
// Faces of the solids are wound so that (v0 - v1) x (v0 - v2) points into the body: for the box,
// face {0, 1, 2, 3} at z = 0 gives (0, 0, a*b), toward z = c. FaceFacing3D relies on this, so
// reversing a list turns the face away.
bool build(Object3D *o, int16_t kind, int32_t a, int32_t b, int32_t c) {
    const int32_t a2 = a / 2, b2 = b / 2, c2 = c / 2;
    switch (kind) {
    case 1:
    case 2:
        setVertices(o, {{0, 0, 0}, {a, 0, 0}, {a, b, 0}, {0, b, 0}, {0, 0, c}, {a, 0, c}, {a, b, c}, {0, b, c}});
        addFace(o, {0, 1, 2, 3});
        addFace(o, {0, 3, 7, 4});
        addFace(o, {3, 2, 6, 7});
        addFace(o, {4, 7, 6, 5});
        addFace(o, {1, 5, 6, 2});
        addFace(o, {0, 4, 5, 1});
        return true;
    case 3: {
        // A box with one upright edge cut off: for a = c = 1000 the cut runs from (600, 0) to
        // (1000, 400) in x and z.
        int32_t a6 = frac(0.6, a), c4 = frac(0.4, c);
        setVertices(o, {{0, 0, 0}, {a6, 0, 0}, {a, 0, c4}, {a, 0, c}, {0, 0, c}, {0, b, 0}, {a6, b, 0}, {a, b, c4},
                        {a, b, c}, {0, b, c}});
        addFace(o, {0, 1, 6, 5});
        addFace(o, {0, 5, 9, 4});
        addFace(o, {4, 9, 8, 3});
        addFace(o, {2, 3, 8, 7});
        addFace(o, {1, 2, 7, 6});
        addFace(o, {5, 6, 7, 8, 9});
        addFace(o, {0, 4, 3, 2, 1});
        return true;
    }
    case 4:
        setVertices(o, {{0, 0, 0}, {a, 0, 0}, {a, 0, c}, {0, 0, c}, {a2, b, c2}});
        addFace(o, {0, 1, 4});
        addFace(o, {3, 0, 4});
        addFace(o, {0, 3, 2, 1});
        addFace(o, {3, 4, 2});
        addFace(o, {1, 2, 4});
        return true;
    case 5: {
        // p is 1 - q and q is the square root of one half, which makes the octagon regular when a
        // equals c: at 1000 the corners lie near 293 and 707, so straight and slanted sides are
        // both about 414 long.
        const double p = 0.2928932188134525, q = 0.7071067811865475;
        int32_t pa = frac(p, a), qa = frac(q, a), pc = frac(p, c), qc = frac(q, c);
        setVertices(o, {{pa, 0, 0}, {qa, 0, 0}, {a, 0, pc}, {a, 0, qc}, {qa, 0, c}, {pa, 0, c}, {0, 0, qc}, {0, 0, pc},
                        {pa, b, 0}, {qa, b, 0}, {a, b, pc}, {a, b, qc}, {qa, b, c}, {pa, b, c}, {0, b, qc}, {0, b, pc}});
        // Point k + 8 lies straight above point k. The modulo closes the ring: k = 7 gives the
        // face {7, 0, 8, 15}.
        for (int16_t k = 0; k < 8; ++k) {
            int16_t k1 = int16_t((k + 1) % 8);
            addFace(o, {k, k1, int16_t(k1 + 8), int16_t(k + 8)});
        }
        addFace(o, {8, 9, 10, 11, 12, 13, 14, 15});
        addFace(o, {0, 7, 6, 5, 4, 3, 2, 1});
        return true;
    }
    case 6:
        // The points are the midpoints of the twelve box edges. Six quads and eight triangles make
        // 14 faces and 6*4 + 8*3 = 48 indices, exactly the room NewObject3D allocates.
        setVertices(o, {{a2, 0, 0}, {a, b2, 0}, {a2, b, 0}, {0, b2, 0}, {a, 0, c2}, {a, b, c2}, {0, b, c2}, {0, 0, c2},
                        {a2, 0, c}, {a, b2, c}, {a2, b, c}, {0, b2, c}});
        addFace(o, {0, 1, 2, 3});
        addFace(o, {1, 4, 9, 5});
        addFace(o, {8, 11, 10, 9});
        addFace(o, {7, 3, 6, 11});
        addFace(o, {2, 5, 10, 6});
        addFace(o, {0, 7, 8, 4});
        addFace(o, {1, 5, 2});
        addFace(o, {3, 2, 6});
        addFace(o, {0, 3, 7});
        addFace(o, {0, 4, 1});
        addFace(o, {9, 10, 5});
        addFace(o, {6, 10, 11});
        addFace(o, {7, 11, 8});
        addFace(o, {4, 8, 9});
        return true;
    // Kinds 7 to 10 are each half of the rectangle at height b. Kinds 7 and 9 share one diagonal
    // and together fill it; 8 and 10 do the same along the other diagonal.
    case 7: setVertices(o, {{0, b, c}, {0, b, 0}, {a, b, c}}); addFace(o, {0, 1, 2}); return true;
    case 8: setVertices(o, {{0, b, 0}, {a, b, 0}, {0, b, c}}); addFace(o, {0, 1, 2}); return true;
    case 9: setVertices(o, {{a, b, 0}, {a, b, c}, {0, b, 0}}); addFace(o, {0, 1, 2}); return true;
    case 10: setVertices(o, {{a, b, c}, {0, b, c}, {a, b, 0}}); addFace(o, {0, 1, 2}); return true;
    case 11: setVertices(o, {{a, 0, 0}, {a, 0, c}, {a, b, c}, {a, b, 0}}); addFace(o, {0, 1, 2, 3}); return true;
    case 13:
        setVertices(o, {{0, 0, 0}, {a, 0, 0}, {a, 0, c}, {0, 0, c}});
        addFace(o, {0, 1, 2, 3});
        o->alwaysVisible = 1;
        return true;
    case 15:
    case 16:
        setVertices(o, {{0, 0, c}, {a, 0, c}, {a, b, c}, {0, b, c}});
        // Both kinds use the same corners in opposite order, so they are the two sides of one
        // quad. The pairs 17/18 and 19/20 work the same way on the two diagonals.
        kind == 15 ? addFace(o, {0, 1, 2, 3}) : addFace(o, {0, 3, 2, 1});
        return true;
    case 17:
    case 18:
        setVertices(o, {{0, 0, 0}, {a, 0, c}, {a, b, c}, {0, b, 0}});
        kind == 17 ? addFace(o, {0, 1, 2, 3}) : addFace(o, {0, 3, 2, 1});
        return true;
    case 19:
    case 20:
        setVertices(o, {{0, 0, c}, {a, 0, 0}, {a, b, 0}, {0, b, c}});
        kind == 19 ? addFace(o, {0, 1, 2, 3}) : addFace(o, {0, 3, 2, 1});
        return true;
    // Kinds without a shape, such as 12 and 14, end here, and NewObject3D then frees the object
    // and returns null.
    default: return false;
    }
}

}  // namespace

namespace c3d {

std::vector<int16_t> riserOrder(Graph *g, int16_t S, int16_t G, bool *ok);

}  // namespace c3d

extern "C" {

// The block is cleared, so a new object has no faces, is not transformed and holds no gridlines.
// vertexCount is set at once, which lets AddFace3D accept indices before the caller has filled in
// the points. An object that can't be enlisted is freed, never handed out.
Object3D *AllocObject3D(int16_t faces, int16_t vertices, int16_t indices) {
    if (faces < 0 || vertices < 0 || indices < 0 || faces > 14 || vertices > 16 || indices > 48) return nullptr;
    auto *o = static_cast<Object3D *>(_AllocPtrClear(sizeof(Object3D), __FILE__, __LINE__));
    if (!o) return nullptr;
    if (!hbw::enlist(o)) {
        _FreePtr(o, __FILE__, __LINE__);
        return nullptr;
    }
    o->vertexCount = vertices, o->faceRoom = faces, o->indexRoom = indices;
    return o;
}

// Appends the vertex list to the shared index array; first and count mark the face's slice of it.
// All checks come before the first change, so a refused face leaves the object as it was.
int16_t AddFace3D(Object3D *o, int16_t count, const int16_t *vertices) {
    if (!hbw::live(o)) return HBW_NOOBJECT;
    // The subtraction gives the index room left: with 46 of 48 used, a face of two fits and a face
    // of three is refused.
    if (count < 1 || !vertices || o->faceCount >= o->faceRoom || count > o->indexRoom - o->indexCount) return HBW_BADARG;
    for (int16_t i = 0; i < count; ++i)
        if (vertices[i] < 0 || vertices[i] >= o->vertexCount) return HBW_BADARG;
    c3d::Face3D &f = o->faces[o->faceCount++];
    f.first = o->indexCount;
    f.count = count;
    f.segments = nullptr;
    for (int16_t i = 0; i < count; ++i) o->indices[o->indexCount++] = vertices[i];
    return 0;
}

// Returns an object the caller must release with FreeObject3D, or null when memory runs out or the
// kind is unknown.
Object3D *NewObject3D(int16_t kind, int32_t x, int32_t y, int32_t z, int32_t a, int32_t b, int32_t c, int16_t series,
                      int16_t group, int16_t objectId) {
    // Made with room for any kind; the kind's own faces then fill the object, which keeps no room beyond them.
    Object3D *o = AllocObject3D(14, 16, 48);
    if (!o) return nullptr;
    o->kind = kind, o->objectId = objectId, o->series = series, o->group = group;
    o->height = b;
    o->origin[0] = x, o->origin[1] = y, o->origin[2] = z;
    // One negative extent mirrors the shape and so reverses the winding of its faces; FaceFacing3D
    // uses this flag to turn its sign back.
    o->negative = a < 0 || b < 0 || c < 0;
    if (!build(o, kind, a, b, c)) {
        FreeObject3D(o);
        return nullptr;
    }
    o->faceRoom = o->faceCount, o->indexRoom = o->indexCount;
    return o;
}

// The gridline lists belong to the faces and go before the object that points to them. An object
// that isn't live gives 795 and is left alone.
int16_t FreeObject3D(Object3D *o) {
    if (!hbw::live(o)) return 795;
    hbw::delist(o);
    for (int i = 0; i < o->faceCount; ++i)
        if (o->faces[i].segments) _FreePtr(o->faces[i].segments, __FILE__, __LINE__);
    _FreePtr(o, __FILE__, __LINE__);
    return 0;
}

// Changes the model points themselves, so it has to run before the transform. With a cube height
// of 5424 and an offset of 724 the top is 4700: for an origin at 0, a point at 5000 drops to 4700
// and one at -300 rises to 0.
int16_t ClampRiser3D(Graph *g, Object3D *o) {
    c3d::Look3D *l = c3d::look(g);
    if (!l || !hbw::live(o)) return HBW_NOOBJECT;
    // A riser stays inside the cube: cut at its top, raised to the floor.
    int32_t Y = l->cubeSize[1] - l->cubeOffset[1];
    for (int i = 0; i < o->vertexCount; ++i) {
        int64_t y = int64_t(o->origin[1]) + o->model[i][1];
        if (y > Y) o->model[i][1] = int32_t(Y - int64_t(o->origin[1]));
        y = int64_t(o->origin[1]) + o->model[i][1];
        if (y < 0) o->model[i][1] = int32_t(-int64_t(o->origin[1]));
    }
    return 0;
}

// Fills the view points once per object. While transformed is set, later changes to the model
// points or the matrix don't reach o->view.
void TransformObject3D(Graph *g, Object3D *o) {
    c3d::Look3D *l = c3d::look(g);
    if (!hbw::live(o) || !l || o->transformed) return;
    if (o->objectId == 540) ClampRiser3D(g, o);
    for (int i = 0; i < o->vertexCount; ++i) {
        int32_t p[3] = {hbw::sat32(int64_t(o->origin[0]) + o->model[i][0]), hbw::sat32(int64_t(o->origin[1]) + o->model[i][1]),
                        hbw::sat32(int64_t(o->origin[2]) + o->model[i][2])};
        c3d::transform(g, p, o->view[i]);
    }
    o->transformed = 1;
}

// Returns a positive number for a face turned to the eye, a negative one for a face turned away
// and 0 when no side can be told. It transforms the object first if that hasn't happened yet.
int32_t FaceFacing3D(Graph *g, Object3D *o, int16_t face) {
    c3d::Look3D *l = c3d::look(g);
    if (!hbw::live(o) || !l || face < 0 || face >= o->faceCount) return 0;
    TransformObject3D(g, o);
    const c3d::Face3D &f = o->faces[face];
    if (f.count < 3) return 0;
    auto V = [&](int k) { return o->view[o->indices[f.first + k]]; };
    auto same = [](const int32_t *a, const int32_t *b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; };
    const int32_t *v0 = V(0);
    // Looks for two further points that differ from v0 and from each other, since repeated points
    // would give a zero normal. On a box with b = 0, side {0, 3, 7, 4} has only two distinct
    // points and yields 0.
    int i1 = 1;
    while (i1 < f.count && same(V(i1), v0)) ++i1;
    int i2 = i1 + 1;
    while (i2 < f.count && (same(V(i2), v0) || same(V(i2), V(i1)))) ++i2;
    if (i1 >= f.count || i2 >= f.count) return 0;
    double A[3], B[3];
    for (int j = 0; j < 3; ++j) A[j] = double(v0[j]) - V(i1)[j], B[j] = double(v0[j]) - V(i2)[j];
    double N[3] = {A[1] * B[2] - A[2] * B[1], A[2] * B[0] - A[0] * B[2], A[0] * B[1] - A[1] * B[0]};
    double len = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    if (len == 0) return 0;  // collinear vertices: the face has no side
    int32_t m = 1;
    // In colour mode 3 the size of the result tells how squarely the face meets the view's z axis:
    // 256 when the normal lies along it, 0 when the normal is at right angles to it. A 0 here also
    // hides the sign.
    if (c3d::colourMode(g) == 3) m = hbw::toInt<int32_t>(std::fabs(std::trunc(256.0 * N[2] / len)));
    // N points into the body, so for a face seen from outside it runs the same way as the line
    // from the eye to v0, and the product is positive.
    double dot = (double(v0[0]) - l->eye[0]) * N[0] + (double(v0[1]) - l->eye[1]) * N[1] + (double(v0[2]) - l->eye[2]) * N[2];
    if (dot < 0) m = -m;
    if (o->negative) m = -m;
    return m;
}

int16_t Object3DFaceCount(const Object3D *o) { return hbw::live(o) ? o->faceCount : 0; }
int16_t Object3DNegative(const Object3D *o) { return hbw::live(o) ? o->negative : 0; }

// Reads view coordinates without working them out: before TransformObject3D or FaceFacing3D has
// run, the cleared zeros come back.
int16_t Object3DFaceVertex(const Object3D *o, int16_t face, int16_t k, int32_t *out3) {
    if (!hbw::live(o) || !out3 || face < 0 || face >= o->faceCount || k < 0 || k >= o->faces[face].count) return 0;
    const int32_t *v = o->view[o->indices[o->faces[face].first + k]];
    out3[0] = v[0], out3[1] = v[1], out3[2] = v[2];
    return 1;
}

// The distance stays squared, as only the order matters. It goes through the fixed-point matrix,
// which has to be up to date.
double CellDistanceKey(Graph *g, int32_t x, int32_t y, int32_t z) {
    c3d::Look3D *l = c3d::look(g);
    if (!l) return 0;
    int32_t p[3] = {x, y, z}, v[3];
    c3d::transform(g, p, v);
    double dx = double(v[0]) - l->eye[0], dy = double(v[1]) - l->eye[1], dz = double(v[2]) - l->eye[2];
    return dx * dx + dy * dy + dz * dz;
}

// Returns the number of cells, or -1 on failure, even when fewer are written. Capacity counts
// cells of three values: 4 series by 3 groups return 12, and a capacity of 5 receives 15 numbers.
// A null out just asks for the count.
int32_t BuildRiserOrder(Graph *g, void *access, int16_t *out, int32_t capacity) {
    auto *a = static_cast<Access *>(access);
    if (!c3d::look(g) || !a) return -1;
    bool ok = true;
    std::vector<int16_t> v = c3d::riserOrder(g, AccSeriesCount(a), AccGroupsCount(a), &ok);
    if (!ok) return -1;
    int32_t n = int32_t(v.size() / 3);
    if (out)
        for (int32_t i = 0; i < std::min(n, capacity) * 3; ++i) out[i] = v[size_t(i)];
    return n;
}

int16_t GetRiserOrderFixed(Graph *g) {
    c3d::Look3D *l = c3d::look(g);
    return l ? l->riserOrderFixed : 0;
}

}  // extern "C"

namespace c3d {

// Cells {series, group, key} in painting order.
std::vector<int16_t> riserOrder(Graph *g, int16_t S, int16_t G, bool *ok) {
    std::vector<int16_t> out;
    Look3D *l = look(g);
    *ok = l != nullptr;
    if (!l || S <= 0 || G <= 0) return out;
    try {
        out.reserve(size_t(S) * size_t(G) * 3);
        if (l->riserOrderFixed) {
            int16_t t = g->look.graphTypeIndex;
            // Decides which index runs in the outer loop. For two series and two groups, groups
            // outside give (0,1) (1,1) (0,0) (1,0), series outside (0,1) (0,0) (1,1) (1,0). The
            // key is 0 in both.
            bool groupsMajor = colourMode(g) == 2 || g->look.attr276 == 2 || t == 1 || t == 2 || t == 3;
            if (groupsMajor) {
                for (int16_t gr = int16_t(G - 1); gr >= 0; --gr)
                    for (int16_t s = 0; s < S; ++s) out.insert(out.end(), {s, gr, 0});
            } else {
                for (int16_t s = 0; s < S; ++s)
                    for (int16_t gr = int16_t(G - 1); gr >= 0; --gr) out.insert(out.end(), {s, gr, 0});
            }
            return out;
        }
        struct Cell {
            int16_t s, g;
            double key;
        };
        std::vector<Cell> cells;
        cells.reserve(size_t(S) * size_t(G));
        const Work3D &w = l->work;
        for (int16_t s = 0; s < S; ++s)
            for (int16_t gr = 0; gr < G; ++gr) {
                // Measured at the middle of the cell on the floor: with cellX = 800, series 2 lies
                // at 400 + 1600 = 2000. Dividing and truncating makes cells at nearly the same
                // distance equal.
                double k = std::trunc(CellDistanceKey(g, w.cellX / 2 + s * w.cellX, 0, w.cellZ / 2 + gr * w.cellZ) / 10000);
                cells.push_back({s, gr, k});
            }
        // Larger keys come first, so the farthest cell is painted first. std::sort promises no
        // order among equal keys.
        std::sort(cells.begin(), cells.end(), [](const Cell &a, const Cell &b) { return a.key > b.key; });
        // The sort has already used the full key; the output holds a 16-bit conversion of it. A
        // distance of 60000 gives a key of 360000, far beyond that range.
        for (const Cell &c : cells)
            out.insert(out.end(), {c.s, c.g, hbw::toInt<int16_t>(c.key)});
    } catch (const std::bad_alloc &) {
        *ok = false;
        // A half-filled list is dropped, so a failure leaves no cells behind.
        out.clear();
    }
    return out;
}

}  // namespace c3d
