// The screen procedures for shapes: they turn virtual coordinates into device pixels, leave a
// hit-test node on window ports, select pens and brushes made from the looks and draw on the
// environment's output context; with the clip-region stack and the brush procedure.
#include "engine_private.h"

#include "chartengine/hbwsfx.h"
#include "../effects/sfx_private.h"

#include "gdi/gdi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {
using gdi::HDC;
using gdi::POINT;

// Band colour with 16 bits a channel, kept once for all environments; SDM_DrawPolyline reads it
// when it draws object 0.
int16_t g_bandRed = 0, g_bandGreen = 0, g_bandBlue = 0;
HBWBrushProc g_brushProc = myGetBrush;

using hbw::preDraw;
using hbw::rectVisible;
using hbw::toGdi;
using hbw::wantsNode;

// Keeps the high byte of each 16-bit channel. The cast to unsigned comes before the shift, so -1
// counts as 65535 and gives 255 instead of a negative number.
gdi::COLORREF shadowColor(int16_t r, int16_t g, int16_t b) {
    return gdi::RGB(uint16_t(r) >> 8, uint16_t(g) >> 8, uint16_t(b) >> 8);
}
bool shadowIsBlack(const AreaInst *a) { return a->shadowRed == 0 && a->shadowGreen == 0 && a->shadowBlue == 0; }
bool hasShadow(const AreaInst *a) { return a && (a->shadowDx || a->shadowDy); }
// An area whose colour carries an effect goes to the effects back end while the environment allows it.
bool effectOn(const DrawEnvironment *e, const AreaInst *a) {
    return e->bUseEffects && a && a->color.sfxOwned && a->color.hSFX;
}
// Device coordinates moved by an offset stop at the ends of the 32-bit range.
int32_t add(int32_t v, int32_t d) { return hbw::addSat(v, d); }

// Blends a colour into the pixels inside a polygon: level 0 paints the colour, 255 leaves the
// pixels as they were.
void fillTranslucent(HDC dc, const std::vector<POINT> &pts, gdi::COLORREF c, int level) {
    if (pts.size() < 3) return;
    gdi::TranslucentPolygon(dc, pts.data(), int(pts.size()), c, level);
}

void offsetDevice(DrawEnvironment *e, const AreaInst *a, int32_t &dx, int32_t &dy) {
    dx = vdScaleWidth(e, a->shadowDx);
    dy = vdScaleHeight(e, a->shadowDy);
}

// A drop shadow in the shadow colour (the stock black brush and no pen for black), drawn by the
// shape's own call moved by the scaled offsets; the pen stays the current one unless asked.
template <class Draw>
void paintShadow(DrawEnvironment *e, const AreaInst *a, bool nullPen, Draw draw) {
    int32_t dx, dy;
    offsetDevice(e, a, dx, dy);
    HDC dc = hbw::outDC(e);
    bool black = shadowIsBlack(a);
    gdi::HBRUSH brush = black ? static_cast<gdi::HBRUSH>(gdi::GetStockObject(gdi::BLACK_BRUSH))
                              : gdi::CreateSolidBrush(shadowColor(a->shadowRed, a->shadowGreen, a->shadowBlue));
    // The shadow brush bypasses the cached look. The old brush is put back below, so curAreaColors
    // still describes what the context holds.
    gdi::HGDIOBJ oldBrush = gdi::SelectObject(dc, brush);
    // A black shadow loses its pen even when nullPen is false. If the pen was not changed, oldPen
    // stays null and the restore is skipped.
    gdi::HGDIOBJ oldPen = (nullPen || black) ? gdi::SelectObject(dc, gdi::GetStockObject(gdi::NULL_PEN)) : nullptr;
    draw(dc, brush, dx, dy);
    if (oldPen) gdi::SelectObject(dc, oldPen);
    gdi::SelectObject(dc, oldBrush);
    if (!black) gdi::DeleteObject(brush);
}

// Shared body of SDM_DrawRect and SDM_DrawRoundedRect. The order is pre-draw procedure, hit-test
// node, visibility tests, shadow, then either the effects back end or the plain rectangle. Zero cw
// and ch give square corners.
int16_t roundedBody(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *vr, int16_t cw, int16_t ch,
                    int32_t o, int32_t s, int32_t g, const void *extra, int16_t extraLen) {
    AreaInst *argCell = a;
    if (!preDraw(e, o, s, g, a, l, nullptr, &argCell)) return 0;
    DESetDPMode(e);
    if (AbortStdDraw()) return HBW_ESCAPE;
    // The node is made before any visibility test and from the virtual rectangle, so a shape
    // without colour or outside the clip still gets one.
    if (wantsNode(e, o)) {
        int16_t st = InsertDetNode(e, 7, int16_t(o), int16_t(s), int16_t(g), extraLen, extra, a, l, nullptr, vr);
        if (st) return st;
    }
    // A negative object number leaves a node at most and draws nothing.
    if (o < 0) return 0;
    bool areaVisible = a && hbw::lookVisible(a->color);
    bool lineVisible = l && hbw::lookVisible(l->color);
    if (!areaVisible && l && !lineVisible) return 0;
    Rect dev = *vr;
    vdRect(e, &dev);
    gdi::RECT r = toGdi(dev);
    if (!rectVisible(e, dev)) return 0;
    HDC dc = hbw::outDC(e);
    // The shadow goes first so that the body painted afterwards covers it where they overlap.
    if (hasShadow(a))
        paintShadow(e, a, false, [&](HDC dc, gdi::HBRUSH brush, int32_t dx, int32_t dy) {
            gdi::RECT sr = {add(r.left, dx), add(r.top, dy), add(r.right, dx), add(r.bottom, dy)};
            if (cw || ch) gdi::RoundRect(dc, sr.left, sr.top, sr.right, sr.bottom, cw, ch);
            else gdi::FillRect(dc, &sr, brush);
        });
    if (effectOn(e, a)) return SDFX_DrawRectangle(e, a, l, vr, cw, ch, o, s, g, extra, extraLen, 0);
    SDM_SetAreaColors(e, a);
    if (l) {
        SDM_SetLineColors(e, l);
    } else {
        // Without a line look, a visible area is outlined by a one-pixel pen in its own colour, so
        // the fill seems to reach the edge.
        gdi::HPEN pen = areaVisible ? gdi::CreatePen(gdi::PS_SOLID, 1, hbw::lookColor(a->color)) : nullptr;
        gdi::SelectObject(dc, pen ? static_cast<gdi::HGDIOBJ>(pen) : e->hDefaultPen);
        if (e->hCurPen) gdi::DeleteObject(e->hCurPen);
        e->hCurPen = pen;
        // This pen matches no line look, so the cached one is marked invalid and the next
        // SDM_SetLineColors makes its pen afresh.
        e->curLineValid = 0;
    }
    // Drawn without a visible line, a GDI rectangle comes out a pixel short at the right and
    // bottom, so both sides move out by one.
    if (l && !lineVisible) {
        r.right = add(r.right, 1);
        r.bottom = add(r.bottom, 1);
    }
    if (cw || ch) gdi::RoundRect(dc, r.left, r.top, r.right, r.bottom, cw, ch);
    else gdi::Rectangle(dc, r.left, r.top, r.right, r.bottom);
    return 0;
}

// The environment is known to be live here: the points go straight through its factors.
std::vector<POINT> toDevice(DrawEnvironment *e, int16_t count, const Point2D *pts) {
    std::vector<POINT> out;
    out.reserve(size_t(count) + 1);
    for (int16_t i = 0; i < count; ++i) out.push_back({hbw::convX(e, pts[i].x), hbw::convY(e, pts[i].y)});
    return out;
}


// Takes over the point block and frees it whatever the count, so callers must not touch it
// afterwards. A null block is reported as HBW_NOMEMORY; a count of 0 draws nothing and succeeds.
int16_t drawOutline(DrawEnvironment *e, AreaInst *a, LineInst *l, Point *pts, int32_t count) {
    if (!pts) return HBW_NOMEMORY;
    if (count > 0) {
        std::vector<POINT> gp;
        for (int32_t i = 0; i < count; ++i) gp.push_back({pts[i].x, pts[i].y});
        SDM_SetAreaColors(e, a);
        SDM_SetLineColors(e, l);
        gdi::SetPolyFillMode(hbw::outDC(e), gdi::ALTERNATE);
        gdi::Polygon(hbw::outDC(e), gp.data(), int(gp.size()));
    }
    _FreePtr(pts, __FILE__, __LINE__);
    return 0;
}

// Shared body of SDM_DrawSliceCrust and SDM_DrawSliceRing; crust selects the skip test, the kind
// handed to CalcCrustInfo and the deeper visibility box. The CrustInfo goes to the node in virtual
// units and is converted only for drawing.
int16_t crustOrRing(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, const Point *s, const Point *t,
                    int16_t depth, int16_t ring, int32_t o, int32_t sr, int32_t g, const void *extra, int16_t extraLen,
                    bool crust) {
    int32_t work = 0;
    if (!preDraw(e, o, sr, g, a, l, nullptr, &work)) return 0;
    DESetDPMode(e);
    if (AbortStdDraw()) return HBW_ESCAPE;
    int32_t cy = hbw::midpoint(r->top, r->bottom);
    if (crust) {
        // With cy 0, s (60,40) and t (-60,40) both lie above it and s->x is not less than t->x, so
        // nothing is drawn; swapped, the crust is drawn. Coinciding end points are skipped as
        // well.
        bool bothAbove = s->y > cy && t->y > cy;
        if ((bothAbove && !(s->x < t->x)) || (s->x == t->x && s->y == t->y)) return 0;
    } else if (!(s->y >= cy || t->y >= cy || t->x < s->x)) {
        // The ring has the opposite test: with cy 0, s (-60,-40) and t (60,-40) both lie below and
        // t is not left of s, so it is skipped.
        return 0;
    }
    CrustInfo info;
    int16_t st = CalcCrustInfo(&info, crust ? 1 : 0, r, s, t, ring, depth);
    if (st) return st;
    if (wantsNode(e, o)) {
        st = InsertDetNode(e, 13, int16_t(o), int16_t(sr), int16_t(g), extraLen, extra, a, l, nullptr, &info);
        if (st) return st;
    }
    if (o < 0) return 0;
    Rect dev = info.bounds;
    vdRect(e, &dev);
    // The crust reaches below the slice by its depth, so the tested box is deepened; otherwise a
    // crust showing only its lower part would be dropped.
    if (crust) dev.bottom = add(dev.bottom, vdScaleHeight(e, depth));
    if (!rectVisible(e, dev)) return 0;
    if (effectOn(e, a)) return hbw::sfxCrustOrRing(e, a, l, r, s, t, depth, ring, crust, 0);
    // Converts info in place, so it has to come after the node and the bounds have used the
    // virtual values.
    vdLogCrust(e, &info);
    int32_t count = 0;
    Point *pts = AllocCrustPoints(e, &info, &count);
    return drawOutline(e, a, l, pts, count);
}

// A missing look draws nothing, like a look without colour.
template <class Look> Look lookOrNone(const Look *given) {
    Look look{};
    if (given) look = *given;
    else look.color.colorIndex = HBW_NOCOLOR;
    return look;
}

// True when the look equals the one whose pen or brush is already selected; otherwise it becomes
// the selected look and the caller makes its object.
template <class Look> bool sameAsSelected(const Look &look, Look &selected, int16_t &valid) {
    // The whole look is compared byte for byte, so a change in a field the object does not depend
    // on, such as a shadow offset, also makes a new one. The look is recorded before its object
    // exists, so the caller must go on to select one.
    if (valid && std::memcmp(&look, &selected, sizeof look) == 0) return true;
    selected = look;
    valid = 1;
    return false;
}
}  // namespace

namespace hbw {
bool preDraw(DrawEnvironment *e, int32_t o, int32_t s, int32_t g, AreaInst *a, LineInst *l, FontInst *f, void *args) {
    // No procedure means draw. A procedure stops the shape by returning 0, and the callers then
    // return 0 themselves without making a node or drawing.
    return !e->preDrawProc || e->preDrawProc(e, o, s, g, a, l, f, args) != 0;
}
bool wantsNode(DrawEnvironment *e, int32_t object) {
    // Object 9999 never leaves a node, even when nodes are forced.
    return object != 9999 && (e->nPortKind == PORT_WINDOW || e->bForceDetNodes);
}
// Rectangles handed to the port are ordered and kept within 2^30 pixels of the origin, far past
// any surface, so that the offsets, extents and centres the procedures take from them stay in range.
gdi::RECT toGdi(const Rect &r) {
    // With both sides at the limit the width is 2 * (2^30 - 1) = 2147483646, which still fits 32
    // bits.
    static constexpr int32_t kFar = (1 << 30) - 1;
    auto near = [](int32_t v) { return std::clamp(v, -kFar, kFar); };
    return {near(std::min(r.left, r.right)), near(std::min(r.top, r.bottom)), near(std::max(r.left, r.right)),
            near(std::max(r.top, r.bottom))};
}
// Metafile ports cannot answer; a text box of no height still counts when asked to grow it.
bool rectVisible(DrawEnvironment *e, const Rect &dev, bool growEmpty) {
    if (e->nPortKind == PORT_METAFILE) return true;
    gdi::RECT r = toGdi(dev);
    if (growEmpty && r.right == r.left) r.right += 1;
    if (growEmpty && r.bottom == r.top) r.bottom += 1;
    return gdi::RectVisible(outDC(e), &r) != 0;
}
gdi::COLORREF lookColor(const ColorInst &c) {
    return gdi::RGB(uint16_t(c.red) >> 8, uint16_t(c.green) >> 8, uint16_t(c.blue) >> 8);
}
// An effect counts as visible even when the colour index says no colour.
bool lookVisible(const ColorInst &c) { return c.colorIndex != HBW_NOCOLOR || c.sfxOwned != 0; }
void dropClipStack(DrawEnvironment *e) {
    // Unwinds from the newest entry. hClipRgn is not deleted by itself, because CLIP_Push stores
    // the same region in hRgnToDelete and a second delete would use a dead handle. The clip
    // selected in the context is not changed here.
    while (ClipEntry *top = e->pClipTop) {
        if (top->hRgnToDelete) gdi::DeleteObject(top->hRgnToDelete);
        if (top->hRgnToDelete2) gdi::DeleteObject(top->hRgnToDelete2);
        e->pClipTop = top->pOlder;
        _FreePtr(top, __FILE__, __LINE__);
    }
    e->pClipBottom = nullptr;
}
}  // namespace hbw

extern "C" {

void SetTranslucentBandColor(int16_t r, int16_t g, int16_t b) {
    g_bandRed = r;
    g_bandGreen = g;
    g_bandBlue = b;
}

// Returns a new brush that the caller has to delete, and sets the context's background mode as a
// side effect. Pattern 0 is solid, a positive pattern is a hatch over the background colour, and a
// negative one is the same hatch with its gaps left transparent.
void *myGetBrush(void *dcp, int16_t pattern, uint32_t color, uint32_t background) {
    HDC dc = static_cast<HDC>(dcp);
    if (pattern == 0) {
        gdi::SetBkMode(dc, gdi::OPAQUE);
        return gdi::CreateSolidBrush(color);
    }
    if (pattern < 0) {
        gdi::SetBkMode(dc, gdi::TRANSPARENT);
        pattern = int16_t(-pattern);
    } else {
        gdi::SetBkMode(dc, gdi::OPAQUE);
        gdi::SetBkColor(dc, background);
    }
    // Patterns 1 to 6 map to hatch styles 0 to 5 and then repeat: 8 gives (8 - 1) % 6 = 1.
    return gdi::CreateHatchBrush((pattern - 1) % 6, color);
}

// Returns the previous procedure so the caller can put it back; null restores myGetBrush. The
// setting is shared by all environments, and the first argument plays no part.
HBWBrushProc DESetBrushProc(void *, HBWBrushProc proc) {
    HBWBrushProc old = g_brushProc;
    g_brushProc = proc ? proc : myGetBrush;
    return old;
}

// Returns 1 for a visible look and 0 for one without colour, or HBW_NOOBJECT for an environment
// that is not live. Replaced brushes are deleted only while the built-in procedure is installed.
int16_t SDM_SetAreaColors(DrawEnvironment *e, AreaInst *a) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    return hbw::setAreaColors(e, a, g_brushProc, g_brushProc == myGetBrush);
}
}  // extern "C"

namespace hbw {
// Selects the brush for a look and returns whether the look is visible, also when the cached brush
// is reused. An invisible or null look selects the default brush and leaves hCurBrush null.
int16_t setAreaColors(DrawEnvironment *e, AreaInst *a, HBWBrushProc brushProc, bool ownsBrushes) {
    AreaInst look = lookOrNone(a);
    bool visible = hbw::lookVisible(look.color);
    if (sameAsSelected(look, e->curAreaColors, e->curAreaValid)) return visible;
    HDC dc = hbw::outDC(e);
    gdi::HBRUSH brush = nullptr;
    if (visible) {
        gdi::COLORREF back = gdi::RGB(uint16_t(look.backRed) >> 8, uint16_t(look.backGreen) >> 8,
                                      uint16_t(look.backBlue) >> 8);
        brush = static_cast<gdi::HBRUSH>(brushProc(dc, look.pattern, hbw::lookColor(look.color), back));
    }
    gdi::SelectObject(dc, brush ? static_cast<gdi::HGDIOBJ>(brush) : e->hDefaultBrush);
    // Deletion waits until the new brush is selected, since the context was using the old one up
    // to then.
    if (e->hCurBrush && ownsBrushes) gdi::DeleteObject(e->hCurBrush);
    e->hCurBrush = brush;
    return visible;
}
}  // namespace hbw

extern "C" {

int16_t SDM_SetLineColors(DrawEnvironment *e, LineInst *l) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    LineInst look = lookOrNone(l);
    bool visible = hbw::lookVisible(look.color);
    if (sameAsSelected(look, e->curLineColors, e->curLineValid)) return visible;
    HDC dc = hbw::outDC(e);
    gdi::HPEN pen = nullptr;
    if (visible) {
        int width = hbw::penPixels(e, look.width);
        // Folds any style into the range 0 to 4, negative ones included: 7 becomes 2, and -1
        // becomes (-1 + 5) % 5 = 4.
        int style = ((look.style % 5) + 5) % 5;
        pen = gdi::CreatePen(style, width, hbw::lookColor(look.color));
        // Broken lines let the surface show through their gaps instead of filling them with the
        // background colour.
        if (style != 0) gdi::SetBkMode(dc, gdi::TRANSPARENT);
    }
    gdi::SelectObject(dc, pen ? static_cast<gdi::HGDIOBJ>(pen) : e->hDefaultPen);
    if (e->hCurPen) gdi::DeleteObject(e->hCurPen);
    e->hCurPen = pen;
    return visible;
}

int16_t SDM_GenericFunction(DrawEnvironment *, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }

int16_t SDM_DrawLine(DrawEnvironment *e, LineInst *l, int16_t x1, int16_t y1, int16_t x2, int16_t y2, HBW_IDS) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    LineInst *argCell = l;
    if (!preDraw(e, object, series, group, nullptr, l, nullptr, &argCell)) return 0;
    DESetDPMode(e);
    // The null test comes after the pre-draw procedure, which may therefore be called with a null
    // line look.
    if (!l) return HBW_NOOBJECT;
    if (wantsNode(e, object)) {
        DetLineShape shape = {x1, y1, x2, y2, l->width, 0, 0};
        int16_t st = InsertDetNode(e, 5, int16_t(object), int16_t(series), int16_t(group), extraLen, extra, nullptr,
                                   l, nullptr, &shape);
        if (st) return st;
    }
    if (object < 0 || !hbw::lookVisible(l->color) || l->color.sfxOwned) return 0;
    SDM_SetLineColors(e, l);
    Point a = {x1, y1}, b = {x2, y2};
    vdPoint(e, &a);
    vdPoint(e, &b);
    gdi::MoveToEx(hbw::outDC(e), a.x, a.y, nullptr);
    gdi::LineTo(hbw::outDC(e), b.x, b.y);
    return 0;
}

int16_t SDM_DrawRect(DrawEnvironment *e, AreaInst *a, LineInst *l, int16_t left, int16_t top, int16_t right,
                     int16_t bottom, HBW_IDS) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    Rect r = {left, top, right, bottom};
    return roundedBody(e, a, l, &r, 0, 0, object, series, group, extra, extraLen);
}

int16_t SDM_DrawRoundedRect(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, int16_t cw, int16_t ch,
                            HBW_IDS) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!r) return HBW_BADARG;
    return roundedBody(e, a, l, r, cw, ch, object, series, group, extra, extraLen);
}

int16_t SDM_DrawEllipse(DrawEnvironment *e, AreaInst *a, LineInst *l, int16_t left, int16_t top, int16_t right,
                        int16_t bottom, HBW_IDS) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    AreaInst *argCell = a;
    if (!preDraw(e, object, series, group, a, l, nullptr, &argCell)) return 0;
    DESetDPMode(e);
    if (AbortStdDraw()) return HBW_ESCAPE;
    Rect vr;
    vSetRect(e, &vr, left, top, right, bottom);
    if (wantsNode(e, object)) {
        int16_t st = InsertDetNode(e, a ? 2 : 20, int16_t(object), int16_t(series), int16_t(group), extraLen, extra,
                                   a, l, nullptr, &vr);
        if (st) return st;
    }
    if (object < 0) return 0;
    bool areaVisible = a && hbw::lookVisible(a->color), lineVisible = l && hbw::lookVisible(l->color);
    // Together the two tests let the ellipse through when either look is visible; a missing look
    // counts as invisible.
    if (a && !areaVisible && !lineVisible) return 0;
    if (!a && !lineVisible) return 0;
    Rect dev = vr;
    vdRect(e, &dev);
    gdi::RECT r = toGdi(dev);
    if (!rectVisible(e, dev)) return 0;
    // GDI's Ellipse leaves out the right and bottom edges of its box, so both move out by one
    // pixel. Shadow and body share the widened box.
    r.right = add(r.right, 1);
    r.bottom = add(r.bottom, 1);
    HDC dc = hbw::outDC(e);
    if (hasShadow(a))
        paintShadow(e, a, true, [&](HDC dc, gdi::HBRUSH, int32_t dx, int32_t dy) {
            gdi::Ellipse(dc, add(r.left, dx), add(r.top, dy), add(r.right, dx), add(r.bottom, dy));
        });
    if (effectOn(e, a)) return SDFX_DrawEllipse(e, a, l, left, top, right, bottom, object, series, group, extra, extraLen, 0);
    SDM_SetAreaColors(e, a);
    SDM_SetLineColors(e, l);
    gdi::Ellipse(dc, r.left, r.top, r.right, r.bottom);
    return 0;
}

// Works out the slice once in virtual units. The node and the visibility test use that record, the
// effects back end gets the raw arguments, and plain drawing converts a copy, from which the
// outline points are made.
int16_t SDM_DrawSlice(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, const Point *s, const Point *t,
                      int16_t value, HBW_IDS) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    AreaInst *argCell = a;
    if (!preDraw(e, object, series, group, a, l, nullptr, &argCell)) return 0;
    DESetDPMode(e);
    if (AbortStdDraw()) return HBW_ESCAPE;
    DetSliceShape shape{};
    int16_t st = CalcSliceInfo(&shape.slice, r, s, t, value);
    if (st) return st;
    shape.value = value;
    if (wantsNode(e, object)) {
        st = InsertDetNode(e, 12, int16_t(object), int16_t(series), int16_t(group), extraLen, extra, a, l, nullptr,
                           &shape);
        if (st) return st;
    }
    if (object < 0) return 0;
    if (!(a && hbw::lookVisible(a->color)) && !(l && hbw::lookVisible(l->color))) return 0;
    Rect dev = shape.slice.bounds;
    vdRect(e, &dev);
    if (!rectVisible(e, dev)) return 0;
    if (effectOn(e, a)) return SDFX_DrawSlice(e, a, l, r, s, t, value, object, series, group, extra, extraLen, 0);
    SliceInfo info = shape.slice;
    vdLogSlice(e, &info);
    int32_t count = 0;
    // The block made here is freed by drawOutline, so it must not be freed again.
    Point *pts = AllocSlicePoints(e, &info, &count);
    return drawOutline(e, a, l, pts, count);
}

// Builds the cut face as a four-point polygon and leaves node, visibility and painting to
// SDM_DrawPolygon. The ends are found in device pixels and then turned back into virtual points,
// because SDM_DrawPolygon expects those.
int16_t SDM_DrawSliceFace(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, const Point *pt,
                          int16_t depth, int16_t value, HBW_IDS) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!preDraw(e, object, series, group, a, l, nullptr, &e)) return 0;
    DESetDPMode(e);
    SliceInfo info;
    int16_t st = CalcSliceInfo(&info, r, pt, pt, value);
    if (st) return st;
    vdLogSlice(e, &info);
    // The depth is measured between two converted points, so the context's origin cancels out: y
    // values 30 and 50 give dd 20, and so do 50 and 30.
    gdi::POINT dp[2] = {{0, 0}, {0, vdScaleHeight(e, depth)}};
    gdi::LPtoDP(hbw::outDC(e), dp, 2);
    int32_t dd = hbw::sat32(std::llabs(int64_t(dp[1].y) - dp[0].y));
    Point outer, inner;
    hbw::sliceFaceEnds(info, value, outer, inner);
    // The corners run round the edge: outer, inner, shifted inner, shifted outer. Swapping the
    // last two would make the sides cross.
    gdi::POINT corners[4] = {{outer.x, outer.y}, {inner.x, inner.y}, {inner.x, add(inner.y, dd)}, {outer.x, add(outer.y, dd)}};
    gdi::DPtoLP(hbw::outDC(e), corners, 4);
    Point2D pts[4];
    for (int i = 0; i < 4; ++i) {
        pts[i] = {int16_t(corners[i].x), int16_t(corners[i].y)};
        dvPoint16(e, &pts[i]);
    }
    return SDM_DrawPolygon(e, a, l, nullptr, 4, pts, object, series, group, extra, extraLen, 100);
}
}  // extern "C"

namespace hbw {
// The outer and inner ends of a slice's cut face at its start angle, in the slice record's units.
void sliceFaceEnds(const SliceInfo &info, int16_t value, Point &outer, Point &inner) {
    int a0 = info.startAngle;
    // From a horizontal radius of 800 up, the ends come from centres with 16 fraction bits;
    // smaller slices use the whole-unit midpoints of the bounds.
    if (info.radiusX >= 800) {
        auto fx = [](int64_t v) { return int32_t(v >= 0 ? (v + 0x8000) >> 16 : (v - 0x8000) >> 16); };
        // The cosine is taken as the sine of 90 - a0. The y term is subtracted because the angle
        // turns upwards while device y grows downwards.
        outer = {fx(int64_t(info.centerX) + int64_t(FixedSin(int16_t(90 - a0))) * info.radiusX),
                 fx(int64_t(info.centerY) - int64_t(FixedSin(int16_t(a0))) * info.radiusY)};
        inner = value ? Point{fx(int64_t(info.innerCenterX) + int64_t(FixedSin(int16_t(90 - a0))) * info.innerRadiusX),
                              fx(int64_t(info.innerCenterY) - int64_t(FixedSin(int16_t(a0))) * info.innerRadiusY)}
                      : Point{fx(info.centerX), fx(info.centerY)};
    } else {
        Point off;
        Point2D o16;
        int16_t cx = int16_t(hbw::midpoint(info.bounds.left, info.bounds.right));
        int16_t cy = int16_t(hbw::midpoint(info.bounds.top, info.bounds.bottom));
        // A zero radius is replaced by 1, so FindPtFromAngle is not handed an ellipse without
        // extent.
        FindPtFromAngle(int16_t(a0), info.radiusX ? info.radiusX : 1, info.radiusY ? info.radiusY : 1, &off);
        TransformSavePoint16(off.x, off.y, cx, cy, &o16);
        outer = {o16.x, o16.y};
        // Here a value of 0 or 100 ends the face at the centre; any other ends it on the inner
        // ellipse.
        if (value != 0 && value != 100) {
            int16_t icx = int16_t(hbw::midpoint(info.innerBounds.left, info.innerBounds.right));
            int16_t icy = int16_t(hbw::midpoint(info.innerBounds.top, info.innerBounds.bottom));
            FindPtFromAngle(int16_t(a0), info.innerRadiusX ? info.innerRadiusX : 1,
                            info.innerRadiusY ? info.innerRadiusY : 1, &off);
            TransformSavePoint16(off.x, off.y, icx, icy, &o16);
            inner = {o16.x, o16.y};
        } else {
            inner = {cx, cy};
        }
    }
}
}  // namespace hbw

extern "C" {

int16_t SDM_DrawSliceCrust(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, const Point *s,
                           const Point *t, int16_t depth, int16_t ring, HBW_IDS) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!r || !s || !t) return HBW_BADARG;
    return crustOrRing(e, a, l, r, s, t, depth, ring, object, series, group, extra, extraLen, true);
}

int16_t SDM_DrawSliceRing(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, const Point *s,
                          const Point *t, int16_t depth, int16_t ring, HBW_IDS) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!r || !s || !t) return HBW_BADARG;
    return crustOrRing(e, a, l, r, s, t, depth, ring, object, series, group, extra, extraLen, false);
}

int16_t SDM_DrawArc(DrawEnvironment *e, LineInst *l, const Rect *r, const Point *s, const Point *t, HBW_IDS) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!r || !s || !t) return HBW_BADARG;
    LineInst *argCell = l;
    if (!preDraw(e, object, series, group, nullptr, l, nullptr, &argCell)) return 0;
    DESetDPMode(e);
    if (AbortStdDraw()) return HBW_ESCAPE;
    DetArcShape arc = {*r, *s, *t, xPt2Radians(s, r), xPt2Radians(t, r), 0};
    // Makes the end angle follow the start: 5.5 to 0.5 becomes 5.5 to about 6.783, a sweep across
    // the zero direction instead of a negative one.
    if (arc.a1 < arc.a0) arc.a1 += 6.283185307179586;
    if (wantsNode(e, object))
        InsertDetNode(e, 17, int16_t(object), int16_t(series), int16_t(group), extraLen, extra, nullptr, l, nullptr, &arc);
    if (object < 0 || !l || !hbw::lookVisible(l->color)) return 0;
    // GDI's Arc draws a whole ellipse when both ends coincide, so an empty arc stops here. A
    // wanted node has been requested by then.
    if (s->x == t->x && s->y == t->y) return 0;
    Rect box = *r;
    Point a = *s, b = *t;
    vdRect(e, &box);
    vdPoint(e, &a);
    vdPoint(e, &b);
    SDM_SetLineColors(e, l);
    gdi::RECT gr = toGdi(box);
    gdi::Arc(hbw::outDC(e), gr.left, gr.top, gr.right, gr.bottom, a.x, a.y, b.x, b.y);
    return 0;
}

int16_t SDM_DrawPolygon(DrawEnvironment *e, AreaInst *a, LineInst *l, FontInst *f, int16_t count,
                        const Point2D *pts, HBW_IDS, int16_t opacity) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    AreaInst *argCell = a;
    if (!preDraw(e, object, series, group, a, l, f, &argCell)) return 0;
    DESetDPMode(e);
    if (AbortStdDraw()) return HBW_ESCAPE;
    if (count < 0 || (count > 0 && !pts)) return HBW_BADARG;
    // The polygon record serves for the bounds and then as the node's shape. A successful
    // InsertDetNode takes it over; on failure, or without a node, it is freed here. The bounds are
    // therefore read first, and drawing uses pts.
    PolyHandle poly = hbw::polyFromPoints(count, pts);
    if (!poly) return HBW_NOMEMORY;
    Rect dev;
    GetPolyBounds(poly, &dev);
    vdRect(e, &dev);
    if (wantsNode(e, object)) {
        int16_t st = InsertDetNode(e, 6, int16_t(object), int16_t(series), int16_t(group), extraLen, extra, a, l, f, poly);
        if (st) {
            FreePolyHandle(poly);
            return st;
        }
    } else {
        FreePolyHandle(poly);
    }
    if (object < 0 || count < 2 || !rectVisible(e, dev)) return 0;
    bool areaVisible = a && hbw::lookVisible(a->color), lineVisible = l && hbw::lookVisible(l->color);
    if (!areaVisible && !lineVisible) return 0;
    std::vector<POINT> dp = toDevice(e, count, pts);
    HDC dc = hbw::outDC(e);
    if (hasShadow(a))
        paintShadow(e, a, true, [&](HDC dc, gdi::HBRUSH, int32_t dx, int32_t dy) {
            std::vector<POINT> sp = dp;
            for (auto &p : sp) {
                p.x = add(p.x, dx);
                p.y = add(p.y, dy);
            }
            gdi::SetPolyFillMode(dc, gdi::ALTERNATE);
            gdi::Polygon(dc, sp.data(), int(sp.size()));
        });
    // Below 100 only the blended fill appears, because this path returns before the effects back
    // end and the outlined polygon. A shadow has been painted already.
    if (opacity < 100 && a) {
        SDM_SetAreaColors(e, a);
        SDM_SetLineColors(e, l);
        // Opacity 50 gives level 255 - 50 * 255 / 100 = 128, and 99 gives 3; 0 or less gives 254,
        // just short of leaving the pixels untouched.
        int level = opacity <= 0 ? 254 : 255 - opacity * 255 / 100;
        fillTranslucent(dc, dp, hbw::lookColor(a->color), level);
        return 0;
    }
    if (effectOn(e, a)) return SDFX_DrawPolygon(e, a, l, f, count, pts, object, series, group, extra, extraLen, opacity, 0);
    SDM_SetAreaColors(e, a);
    SDM_SetLineColors(e, l);
    gdi::SetPolyFillMode(dc, gdi::ALTERNATE);
    gdi::Polygon(dc, dp.data(), int(dp.size()));
    return 0;
}

int16_t SDM_DrawPolyline(DrawEnvironment *e, AreaInst *a, LineInst *l, FontInst *f, int16_t count,
                         const Point2D *pts, HBW_IDS) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    int32_t work = 0;
    if (!preDraw(e, object, series, group, a, l, f, &work)) return 0;
    DESetDPMode(e);
    if (!l) return HBW_NOOBJECT;
    if (count < 0 || (count > 0 && !pts)) return HBW_BADARG;
    bool visible = true;
    if (wantsNode(e, object)) {
        PolyHandle poly = hbw::polyFromPoints(count, pts);
        if (!poly) return HBW_NOMEMORY;
        Rect dev;
        GetPolyBounds(poly, &dev);
        vdRect(e, &dev);
        // A level or upright line has bounds of no height or no width, which can fail the test
        // though the line can be seen, so it counts as visible.
        bool flatH = dev.top == dev.bottom && dev.left != dev.right;
        bool flatV = dev.left == dev.right && dev.top != dev.bottom;
        visible = rectVisible(e, dev) || flatH || flatV;
        if (object == 0) {
            FreePolyHandle(poly);
        } else {
            // Once the insertion succeeds, the node owns the handle inside the shape; only a
            // failure frees it here.
            DetPolylineShape shape = {l->width, poly};
            int16_t st = InsertDetNode(e, 18, int16_t(object), int16_t(series), int16_t(group), extraLen, extra, a, l,
                                       f, &shape);
            if (st) {
                FreePolyHandle(poly);
                return st;
            }
        }
    }
    if (object < 0 || !visible || count < 1) return 0;
    if (object != 0) {
        if (!hbw::lookVisible(l->color)) return 0;
        std::vector<POINT> dp = toDevice(e, count, pts);
        SDM_SetLineColors(e, l);
        gdi::Polyline(hbw::outDC(e), dp.data(), int(dp.size()));
        return 0;
    }
    // Object 0: the translucent band of a 3-D series in the band colour.
    if (count > 5) return HBW_BADARG;
    if (count < 2) return 0;
    // The caller's own line look is changed and keeps the band colour afterwards.
    l->color.red = g_bandRed;
    l->color.green = g_bandGreen;
    l->color.blue = g_bandBlue;
    // Dividing by 257 maps 0 to 65535 evenly onto 0 to 255, as 255 * 257 = 65535.
    gdi::COLORREF c = gdi::RGB(uint16_t(g_bandRed) / 257, uint16_t(g_bandGreen) / 257, uint16_t(g_bandBlue) / 257);
    std::vector<double> ang(static_cast<size_t>(count));
    // Direction at right angles to the segment from point i to point i + 1, brought into the range
    // from 0 to 2 pi. It reads point i + 1, so i may be at most count - 2.
    auto perp = [&](int i) {
        double a0 = std::atan2(double(pts[i + 1].y) - pts[i].y, double(pts[i + 1].x) - pts[i].x) + M_PI / 2;
        while (a0 < 0) a0 += 2 * M_PI;
        while (a0 >= 2 * M_PI) a0 -= 2 * M_PI;
        return a0;
    };
    for (int i = 0; i < count; ++i) {
        if (i == 0) ang[0] = perp(0);
        else if (i == count - 1) ang[size_t(i)] = perp(i - 1);
        else ang[size_t(i)] = (perp(i - 1) + perp(i)) / 2;
    }
    std::vector<std::vector<POINT>> rows(4);
    // Four rows of points at 0, 133.3, 266.7 and 400 virtual units from the line bound the three
    // strips.
    const double dist[4] = {0, 400.0 / 3, 400.0 * 2 / 3, 400.0};
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < count; ++i) {
            // Points near the ends of the 16-bit range keep their offset inside it.
            Point2D p = {hbw::toInt<int16_t>(pts[i].x + std::cos(ang[size_t(i)]) * dist[k]),
                         hbw::toInt<int16_t>(pts[i].y + std::sin(ang[size_t(i)]) * dist[k])};
            if (k == 0) p = pts[i];
            vdPoint2D(e, &p);
            rows[size_t(k)].push_back({p.x, p.y});
        }
    // Higher levels leave more of the surface: 51 keeps about 51 / 255 = 20 percent of it and 153
    // about 60 percent, so the band fades away from the line.
    const int levels[3] = {51, 102, 153};
    for (int k = 0; k < 3; ++k) {
        std::vector<POINT> strip = rows[size_t(k)];
        // Row k forwards and row k + 1 backwards close into one outline; a line of three points
        // gives strips of six corners.
        strip.insert(strip.end(), rows[size_t(k) + 1].rbegin(), rows[size_t(k) + 1].rend());
        fillTranslucent(hbw::outDC(e), strip, c, levels[k]);
    }
    return 0;
}

// A printed page clips as the screen does (its vectors and text are cut by the region on the page):
// only a metafile, which records for playing back elsewhere, keeps no clip stack.
int16_t CLIP_Push(DrawEnvironment *e, void *region) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (e->nPortKind == PORT_METAFILE) return 0;
    gdi::HRGN given = static_cast<gdi::HRGN>(region);
    // CombineRgn needs an existing region to write to, so an empty one is made first. The result
    // is a separate region, and the caller keeps ownership of the one passed in.
    gdi::HRGN rgn = gdi::CreateRectRgn(0, 0, 0, 0);
    if (!rgn) return HBW_CLIPCREATE;
    // Each entry holds its region cut by all the older ones, so the top entry alone describes the
    // current clip.
    int kind = e->pClipTop ? gdi::CombineRgn(rgn, e->pClipTop->hClipRgn, given, gdi::RGN_AND)
                           : gdi::CombineRgn(rgn, given, nullptr, gdi::RGN_COPY);
    if (kind == gdi::ERROR) {
        gdi::DeleteObject(rgn);
        return HBW_CLIPCOMBINE;
    }
    if (gdi::SelectClipRgn(hbw::outDC(e), rgn) == gdi::ERROR) {
        gdi::DeleteObject(rgn);
        return HBW_CLIPSELECT;
    }
    auto *entry = static_cast<ClipEntry *>(_AllocPtrClear(sizeof(ClipEntry), __FILE__, __LINE__));
    if (!entry) {
        gdi::DeleteObject(rgn);
        return HBW_NOMEMORY;
    }
    entry->hClipRgn = rgn;
    // The entry owns this region; CLIP_Pop and dropClipStack delete it through this field.
    entry->hRgnToDelete = rgn;
    entry->pOlder = e->pClipTop;
    if (e->pClipTop) e->pClipTop->pNewer = entry;
    else e->pClipBottom = entry;
    e->pClipTop = entry;
    return 0;
}

int16_t CLIP_Pop(DrawEnvironment *e) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (e->nPortKind == PORT_METAFILE || !e->pClipTop) return 0;
    ClipEntry *top = e->pClipTop;
    // GDI keeps its own copy of a selected clip region, so these can go before the older clip is
    // selected.
    if (top->hRgnToDelete) gdi::DeleteObject(top->hRgnToDelete);
    if (top->hRgnToDelete2) gdi::DeleteObject(top->hRgnToDelete2);
    e->pClipTop = top->pOlder;
    _FreePtr(top, __FILE__, __LINE__);
    if (e->pClipTop) {
        e->pClipTop->pNewer = nullptr;
        return gdi::SelectClipRgn(hbw::outDC(e), e->pClipTop->hClipRgn) == gdi::ERROR ? HBW_CLIPSELECT : 0;
    }
    e->pClipBottom = nullptr;
    Rect d = e->destRect;
    HDC dc = hbw::outDC(e);
    // With the stack empty the clip returns to the destination rectangle. Clip regions are in
    // device units, so the corners go through LPtoDP, and min and max order them in case the
    // mapping flips an axis.
    gdi::POINT p[2] = {{d.left, d.top}, {d.right, d.bottom}};
    gdi::LPtoDP(dc, p, 2);
    gdi::HRGN rgn = gdi::CreateRectRgn(std::min(p[0].x, p[1].x), std::min(p[0].y, p[1].y), std::max(p[0].x, p[1].x),
                                       std::max(p[0].y, p[1].y));
    int sel = gdi::SelectClipRgn(dc, rgn);
    gdi::DeleteObject(rgn);
    return sel == gdi::ERROR ? HBW_CLIPSELECT : 0;
}

// Returns a region in device units that the caller releases with CLIP_DeleteRgn; CLIP_Push copies
// it, so it may be released straight after the push. A null rectangle or an environment that is
// not live gives null.
void *CLIP_CreateRect(DrawEnvironment *e, const Rect *r) {
    if (!hbw::live(e) || !r) return nullptr;
    Rect d = *r;
    vdRect(e, &d);
    gdi::POINT p[2] = {{d.left, d.top}, {d.right, d.bottom}};
    if (!e->bDPMode && e->hOutDC) gdi::LPtoDP(hbw::outDC(e), p, 2);
    return gdi::CreateRectRgn(std::min(p[0].x, p[1].x), std::min(p[0].y, p[1].y), std::max(p[0].x, p[1].x),
                              std::max(p[0].y, p[1].y));
}

int16_t CLIP_DeleteRgn(void *region) {
    if (region) gdi::DeleteObject(static_cast<gdi::HRGN>(region));
    return 0;
}

}  // extern "C"
