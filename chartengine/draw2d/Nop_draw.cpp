// The dry-run procedures: installed by draw-procedure mode 1, they lay a chart out and fill the
// hit-test lists without drawing, making one node per object and nothing else.
#include "engine_private.h"

#include <cstdlib>

using hbw::boxNode;

extern "C" {

// Endpoints are kept in the order given, so a line running right to left stays that way in its
// node. A null line instance is accepted and recorded with width 0. The status of InsertDetNode
// becomes the procedure's own result, as in the other procedures here that insert a node.
int16_t NOP_DrawLine(DrawEnvironment *e, LineInst *l, int16_t x1, int16_t y1, int16_t x2, int16_t y2, HBW_IDS) {
    DetLineShape shape = {x1, y1, x2, y2, int16_t(l ? l->width : 0), 0, 0};
    return InsertDetNode(e, 5, int16_t(object), int16_t(series), int16_t(group), extraLen, extra, nullptr, l, nullptr,
                         &shape);
}

int16_t NOP_DrawRect(DrawEnvironment *e, AreaInst *a, LineInst *l, int16_t left, int16_t top, int16_t right,
                     int16_t bottom, HBW_IDS) {
    // The environment is tested here because vSetRect is handed it before InsertDetNode is;
    // procedures that build their shape without it have no such test.
    if (!hbw::live(e)) return HBW_NOOBJECT;
    Rect r;
    vSetRect(e, &r, left, top, right, bottom);
    return InsertDetNode(e, 7, int16_t(object), int16_t(series), int16_t(group), extraLen, extra, a, l, nullptr, &r);
}

// The dry run records an ellipse as the bounds of its rectangle.
int16_t NOP_DrawEllipse(DrawEnvironment *e, AreaInst *a, LineInst *l, int16_t left, int16_t top, int16_t right,
                        int16_t bottom, HBW_IDS) {
    return NOP_DrawRect(e, a, l, left, top, right, bottom, object, series, group, extra, extraLen);
}

// The two unnamed arguments are ignored and the rectangle is recorded as it comes, without
// vSetRect, under the same kind 7 as a plain rectangle.
int16_t NOP_DrawRoundedRect(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, int16_t, int16_t, HBW_IDS) {
    if (!r) return HBW_BADARG;
    return InsertDetNode(e, 7, int16_t(object), int16_t(series), int16_t(group), extraLen, extra, a, l, nullptr, r);
}

int16_t NOP_DrawSlice(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, const Point *s, const Point *t,
                      int16_t v, HBW_IDS) {
    if (!r || !s || !t) return HBW_BADARG;
    DetSliceShape shape{};
    CalcSliceInfo(&shape.slice, r, s, t, v);
    shape.value = v;
    // A negative object id is recorded by its magnitude, so -12 and 12 give the same id in the
    // node.
    return InsertDetNode(e, 12, int16_t(std::llabs(object)), int16_t(series), int16_t(group), extraLen, extra, a, l,
                         nullptr, &shape);
}

int16_t NOP_DrawPolygon(DrawEnvironment *e, AreaInst *a, LineInst *l, FontInst *f, int16_t count, const Point2D *pts,
                        HBW_IDS, int16_t) {
    // Zero points are accepted, even with a null array; only a negative count, or points promised
    // but not passed, is refused. NOP_DrawPolyline is stricter and wants at least one point.
    if (count < 0 || (count && !pts)) return HBW_BADARG;
    PolyHandle poly = hbw::polyFromPoints(count, pts);
    if (!poly) return HBW_NOMEMORY;
    int16_t st = InsertDetNode(e, 6, int16_t(object), int16_t(series), int16_t(group), extraLen, extra, a, l, f, poly);
    // A nonzero status means no node took the polygon, so the handle is released here. After 0 it
    // belongs to the node and must not be freed.
    if (st) FreePolyHandle(poly);
    return st;
}

int16_t NOP_DrawSliceFace(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, const Point *p, int16_t depth,
                          int16_t, HBW_IDS) {
    if (!r || !p) return HBW_BADARG;
    int16_t cx = int16_t(hbw::midpoint(r->left, r->right)), cy = int16_t(hbw::midpoint(r->top, r->bottom));
    // The face runs from the centre to the rim point and back, shifted by depth in y. With a
    // centre of (50,50), p at (100,50) and depth 10, the corners are (50,50), (100,50), (100,40),
    // (50,40).
    Point2D q[4] = {{cx, cy}, {int16_t(p->x), int16_t(p->y)}, {int16_t(p->x), int16_t(int64_t(p->y) - depth)},
                    {cx, int16_t(cy - depth)}};
    // The closing 100 fills an argument that NOP_DrawPolygon ignores.
    return NOP_DrawPolygon(e, a, l, nullptr, 4, q, object, series, group, extra, extraLen, 100);
}

static int16_t crust(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, const Point *s, const Point *t,
                     int16_t depth, int16_t ring, int32_t o, int32_t sr, int32_t g, const void *extra, int16_t extraLen,
                     bool isCrust) {
    if (!r || !s || !t) return HBW_BADARG;
    int32_t cy = hbw::midpoint(r->top, r->bottom);
    // A crust is recorded when its arc reaches the half with y at or below cy, a ring when it
    // reaches the other half. The x test matters only when both ends lie in the wrong half: it
    // tells whether the arc runs round through the wanted one. With cy 50, a crust from (20,80) to
    // (70,80) is recorded, but one from (70,80) to (20,80) is skipped and answers 0, like a
    // success.
    bool record = isCrust ? (s->y <= cy || t->y <= cy || s->x < t->x) : (s->y >= cy || t->y >= cy || t->x < s->x);
    if (!record) return 0;
    CrustInfo info;
    int16_t st = CalcCrustInfo(&info, isCrust ? 1 : 0, r, s, t, ring, depth);
    if (st) return st;
    return InsertDetNode(e, 13, int16_t(std::llabs(o)), int16_t(sr), int16_t(g), extraLen, extra, a, l, nullptr, &info);
}

int16_t NOP_DrawSliceCrust(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, const Point *s, const Point *t,
                           int16_t d, int16_t ring, HBW_IDS) {
    return crust(e, a, l, r, s, t, d, ring, object, series, group, extra, extraLen, true);
}
int16_t NOP_DrawSliceRing(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, const Point *s, const Point *t,
                          int16_t d, int16_t ring, HBW_IDS) {
    return crust(e, a, l, r, s, t, d, ring, object, series, group, extra, extraLen, false);
}

int16_t NOP_DrawArc(DrawEnvironment *e, LineInst *l, const Rect *r, const Point *s, const Point *t, HBW_IDS) {
    if (!r || !s || !t) return HBW_BADARG;
    DetArcShape arc = {*r, *s, *t, xPt2Radians(s, r), xPt2Radians(t, r), 0};
    // Keeps the end angle from falling below the start when the arc passes angle zero: 5.5 to 0.5
    // becomes 5.5 to about 6.78.
    if (arc.a1 < arc.a0) arc.a1 += 6.283185307179586;
    return InsertDetNode(e, 17, int16_t(object), int16_t(series), int16_t(group), extraLen, extra, nullptr, l, nullptr,
                         &arc);
}

int16_t NOP_DrawPolyline(DrawEnvironment *e, AreaInst *a, LineInst *l, FontInst *f, int16_t count, const Point2D *pts,
                         HBW_IDS) {
    if (count < 1 || !pts) return HBW_BADARG;
    PolyHandle poly = hbw::polyFromPoints(count, pts);
    if (!poly) return HBW_NOMEMORY;
    DetPolylineShape shape = {int16_t(l ? l->width : 0), poly};
    int16_t st = InsertDetNode(e, 18, int16_t(object), int16_t(series), int16_t(group), extraLen, extra, a, l, f, &shape);
    // The shape carries the handle, so freeing follows the same rule as for polygons: here on
    // failure only.
    if (st) FreePolyHandle(poly);
    return st;
}

int16_t NOP_DrawLabel(DrawEnvironment *e, FontInst *f, const Box *b, const char *, HBW_IDS) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!b) return HBW_BADARG;
    Rect r;
    vSetRect(e, &r, b->left, b->top, b->right, b->bottom);
    // Widens the box by 100 on each side and moves top and bottom by 80, which adds height where
    // top is the larger value: 0, 300, 500, 100 (left, top, right, bottom) becomes -100, 380, 600,
    // 20. Rotated labels and paragraphs keep their box unchanged.
    r.left -= 100;
    r.right += 100;
    r.top += 80;
    r.bottom -= 80;
    return boxNode(e, 9, r, f, object, series, group, extra, extraLen);
}

// Text and both unnamed numbers are ignored: the node holds the box as vSetRect gives it, under
// its own kind 19.
int16_t NOP_DrawRotLabel(DrawEnvironment *e, FontInst *f, const Box *b, const char *, int16_t, int16_t, HBW_IDS) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!b) return HBW_BADARG;
    Rect r;
    vSetRect(e, &r, b->left, b->top, b->right, b->bottom);
    return boxNode(e, 19, r, f, object, series, group, extra, extraLen);
}

int16_t NOP_DrawPara(DrawEnvironment *e, FontInst *f, AreaInst *, LineInst *, const Box *b, const char *, HBW_IDS) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!b) return HBW_BADARG;
    Rect r;
    vSetRect(e, &r, b->left, b->top, b->right, b->bottom);
    // Objects 5, 4 and 3 get the fixed series numbers 0, 1 and 2 in place of the caller's; other
    // objects keep the series passed in.
    int32_t s = object == 5 ? 0 : object == 4 ? 1 : object == 3 ? 2 : series;
    return boxNode(e, 9, r, f, object, s, group, extra, extraLen);
}

// From here to NOP_GenericFunction nothing is recorded and no argument is read; 0 lets the caller
// carry on as after a successful insert.
int16_t NOP_DrawCharacter(DrawEnvironment *, int16_t, int16_t, const char *) { return 0; }
int16_t NOP_DrawExtText(DrawEnvironment *, int16_t, int16_t, uint16_t, const Rect *, const char *, int16_t, const int *) {
    return 0;
}
int16_t NOP_SetFontColors(DrawEnvironment *, FontInst *) { return 0; }
int16_t NOP_SetAreaColors(DrawEnvironment *, AreaInst *) { return 0; }
int16_t NOP_SetLineColors(DrawEnvironment *, LineInst *) { return 0; }
int16_t NOP_SetFont(DrawEnvironment *, FontInst *, int16_t, int16_t) { return 0; }
int16_t NOP_GenericFunction(DrawEnvironment *, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }

int16_t FiniDraw(void) {
    FreeDefaultPalette();
    return 0;
}

}  // extern "C"
