// The effects back end: the layered dispatch that paints an effect's six layers into a shape, the solid
// and pattern layers, and the effects-aware draw procedures the screen procedures hand an object to
// when its look's colour carries an effect.
#include <algorithm>
#include <cstring>
#include <vector>

#include "chartengine/hbwgraph.h"
#include "sfx_picture.h"
#include "sfx_private.h"

namespace {
using gdi::HDC;
using gdi::POINT;
using gdi::RECT;
using hbw::clipsByHand;

// Colour parts are 16-bit values of which the high byte is used. Going through uint16_t keeps the
// upper half of the range right: a stored -1 is 0xFFFF and gives 255.
gdi::COLORREF paletteRGB(int16_t r, int16_t g, int16_t b) {
    return gdi::PALETTERGB(uint8_t(uint16_t(r) >> 8), uint8_t(uint16_t(g) >> 8), uint8_t(uint16_t(b) >> 8));
}

// Null unless the colour both holds an effect and is marked as owning it. The draw procedures take
// null to mean that there is nothing to paint inside the shape.
SFXHandle *effectOf(const ColorInst &c) { return c.sfxOwned && c.hSFX ? static_cast<SFXHandle *>(c.hSFX) : nullptr; }

Rect moved(const Rect &r, int32_t dx, int32_t dy) {
    return {hbw::addSat(r.left, dx), hbw::addSat(r.top, dy), hbw::addSat(r.right, dx), hbw::addSat(r.bottom, dy)};
}

// The box and the region arrive already shifted by the layer's offset. On ports with a clip stack
// the whole box is filled, and the clip that oneLayer pushed cuts it to the shape.
void fillSolid(DrawEnvironment *e, const SFXLayer &L, const Rect &r, gdi::HRGN region) {
    const SFXColor &c = L.u.solid.solidColor;
    gdi::HBRUSH brush = gdi::CreateSolidBrush(gdi::PALETTERGB(c.red >> 8, c.green >> 8, c.blue >> 8));
    if (!brush) return;
    // Ports that keep no clip stack get the shape's region painted, not its whole bounding box.
    if (region && clipsByHand(e)) {
        gdi::FillRgn(hbw::outDC(e), region, brush);
    } else {
        RECT rc = hbw::toGdi(r);
        gdi::FillRect(hbw::outDC(e), &rc, brush);
    }
    gdi::DeleteObject(brush);
}

// A pattern layer paints the brush it refers to (two-colour patterns take the area look's colours); the
// layer does not own the brush, and a handle that no longer names a brush paints nothing.
void fillPattern(DrawEnvironment *e, const AreaInst *a, const SFXLayer &L, const Rect &r, gdi::HRGN region,
                 const std::vector<POINT> *outline) {
    if (L.u.pattern.bPatternOff) return;
    HDC dc = hbw::outDC(e);
    auto brush = reinterpret_cast<gdi::HGDIOBJ>(uintptr_t(L.u.pattern.hPatternBrush));
    if (gdi::GetObjectType(brush) != gdi::OBJ_BRUSH) return;
    // The null pen keeps the filling calls below from drawing a border around the pattern.
    gdi::HGDIOBJ oldPen = gdi::SelectObject(dc, gdi::GetStockObject(gdi::NULL_PEN));
    gdi::HGDIOBJ oldBrush = gdi::SelectObject(dc, brush);
    // A two-colour brush takes its colours from the text and background colours of the device
    // context. Text effects pass no area, and then the pattern is black on white.
    gdi::COLORREF fore = a ? paletteRGB(a->color.red, a->color.green, a->color.blue) : gdi::RGB(0, 0, 0);
    gdi::COLORREF back = a ? paletteRGB(a->backRed, a->backGreen, a->backBlue) : gdi::RGB(255, 255, 255);
    gdi::COLORREF oldText = gdi::SetTextColor(dc, fore);
    gdi::COLORREF oldBack = gdi::SetBkColor(dc, back);
    // The outline is preferred because the polygon call follows the shape by itself. Without one,
    // ports that clip by hand paint the region, and the others fill a rectangle that the pushed
    // clip cuts.
    if (outline) {
        gdi::Polygon(dc, outline->data(), int(outline->size()));
    } else if (clipsByHand(e)) {
        if (region) gdi::PaintRgn(dc, region);
    } else {
        // Without a pen the fill leaves out the right and bottom edge: one more pixel each way.
        RECT rc = hbw::toGdi(r);
        gdi::Rectangle(dc, rc.left, rc.top, hbw::addSat(rc.right, 1), hbw::addSat(rc.bottom, 1));
    }
    // On a metafile port, stock objects are selected in place of the handles SelectObject
    // returned. Either way the layer's brush does not stay selected.
    if (e->nPortKind == PORT_METAFILE) {
        gdi::SelectObject(dc, gdi::GetStockObject(gdi::WHITE_BRUSH));
        gdi::SelectObject(dc, gdi::GetStockObject(gdi::BLACK_PEN));
    } else {
        if (oldBrush) gdi::SelectObject(dc, oldBrush);
        if (oldPen) gdi::SelectObject(dc, oldPen);
    }
    gdi::SetTextColor(dc, oldText);
    gdi::SetBkColor(dc, oldBack);
}

// Shifts box, region and outline by the layer's offset, clips, paints and undoes the shift. Null
// arguments or an index out of range paint nothing and still return 1; only an environment that is
// not live gives an error.
int16_t oneLayer(DrawEnvironment *e, AreaInst *a, SFXHandle *h, const Rect *r, void *region, int16_t index,
                 int16_t count, const Point *pts, SFXDrawState *state) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!h || !r || index < 0 || index >= SFX_LAYER_COUNT) return 1;
    // The painters below are handed a state in every case; a caller that gave none gets a zeroed
    // one that is discarded on return.
    SFXDrawState none{};
    if (!state) state = &none;
    SFXLayer &L = h->layers[index];
    // Offsets are stored in virtual units and scaled to the port, so a shifted layer keeps its
    // proportion to the chart at any size.
    int32_t dx = vdScaleWidth(e, L.nOffsetX), dy = vdScaleHeight(e, L.nOffsetY);
    Rect box = moved(*r, dx, dy);
    auto rgn = static_cast<gdi::HRGN>(region);
    bool pushed = false;
    // In an XOR pass the region is neither moved nor pushed as a clip.
    if (rgn && !state->bXorPass) {
        if (dx || dy) gdi::OffsetRgn(rgn, dx, dy);
        // Remembered so that the pop below happens only after a push that succeeded; an unmatched
        // pop would remove a clip set by someone else.
        pushed = CLIP_Push(e, rgn) == 0;
    }
    std::vector<POINT> outline;
    // The outline takes the same shift as the box. Only the pattern layer uses it.
    if (pts && count > 0)
        for (int16_t i = 0; i < count; ++i) outline.push_back({hbw::addSat(pts[i].x, dx), hbw::addSat(pts[i].y, dy)});
    switch (L.nLayerKind) {
    case SFX_LAYER_WASH: hbw::washLayer(e, L, hbw::toGdi(box), rgn, state); break;
    case SFX_LAYER_PICTFILE:
    case SFX_LAYER_PICTHOST: hbw::DrawSFXPicture(e, &L, &box, rgn, state); break;
    case SFX_LAYER_SOLID: fillSolid(e, L, box, rgn); break;
    case SFX_LAYER_PATTERN: fillPattern(e, a, L, box, rgn, pts && count > 0 ? &outline : nullptr); break;
    default: break;
    }
    if (rgn && !state->bXorPass) {
        if (pushed) CLIP_Pop(e);
        // The region is the caller's and serves all the layers in turn, so the shift has to be
        // undone. Otherwise two layers with an offset of 3 each would end up at 3 and 6.
        if (dx || dy) gdi::OffsetRgn(rgn, -dx, -dy);
    }
    return 1;
}

int16_t dispatch(DrawEnvironment *e, AreaInst *a, SFXHandle *h, const Rect *r, void *region, int16_t count,
                 const Point *pts, SFXDrawState *state) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    // With an opaque background mode the gaps of a hatched brush are filled with the background
    // colour instead of showing what lies beneath.
    gdi::SetBkMode(hbw::outDC(e), gdi::OPAQUE);
    int16_t result = 1;
    // Layer 5 lies at the bottom, layer 0 on top.
    for (int16_t i = SFX_LAYER_COUNT - 1; i >= 0; --i) result = oneLayer(e, a, h, r, region, i, count, pts, state);
    return result;
}

// Points in the port's logical units, turned into the units of a clip region.
void toRegionUnits(DrawEnvironment *e, POINT *p, int n) {
    // GDI takes clip regions in device units but paints a region in logical units. Ports that clip
    // by hand use the region for painting, so their points stay as they are.
    if (!clipsByHand(e)) gdi::LPtoDP(hbw::outDC(e), p, n);
}

enum class Shape { Rect, Round, Ellipse };

gdi::HRGN boxRegion(DrawEnvironment *e, Shape shape, const RECT &r, int32_t corner) {
    POINT p[2] = {{r.left, r.top}, {r.right, r.bottom}};
    toRegionUnits(e, p, 2);
    // Conversion can reverse an axis, so the corners are put in order again: a top of 10 and a
    // bottom of 50 that turn into 90 and 50 become 50 and 90. The caller deletes the region
    // returned.
    RECT d = {std::min(p[0].x, p[1].x), std::min(p[0].y, p[1].y), std::max(p[0].x, p[1].x), std::max(p[0].y, p[1].y)};
    switch (shape) {
    case Shape::Rect: return gdi::CreateRectRgn(d.left, d.top, d.right, d.bottom);
    case Shape::Round: return gdi::CreateRoundRectRgn(d.left, d.top, d.right, d.bottom, corner, corner);
    case Shape::Ellipse: return gdi::CreateEllipticRgn(d.left, d.top, d.right, d.bottom);
    }
    return nullptr;
}

gdi::HRGN polygonRegion(DrawEnvironment *e, const std::vector<POINT> &pts) {
    // Converts a copy, because the caller still needs its points in logical units to fill and draw
    // the outline.
    std::vector<POINT> d = pts;
    toRegionUnits(e, d.data(), int(d.size()));
    return gdi::CreatePolygonRgn(d.data(), int(d.size()), gdi::ALTERNATE);
}

bool lineShown(const LineInst *l) { return l && hbw::lookVisible(l->color); }

// Rectangles, rounded rectangles and ellipses: effect inside the shape's region, then the outline with
// the null brush.
int16_t boxShape(DrawEnvironment *e, AreaInst *a, LineInst *l, Rect dev, Shape shape, int32_t corner,
                 int16_t bXorPass) {
    if (!hbw::rectVisible(e, dev)) return 0;
    RECT r = hbw::toGdi(dev);
    HDC dc = hbw::outDC(e);
    // Without an effect nothing is filled here, and only the outline is drawn.
    if (SFXHandle *h = a ? effectOf(a->color) : nullptr) {
        gdi::HRGN rgn = boxRegion(e, shape, r, corner);
        // Returns before the outline as well, so a shape whose region cannot be made is left out
        // completely.
        if (!rgn) return HBW_NOMEMORY;
        SFXDrawState state = {bXorPass, SFX_TEXT_SHAPE};
        Rect lr = {r.left, r.top, r.right, r.bottom};
        dispatch(e, a, h, &lr, rgn, 0, nullptr, &state);
        gdi::DeleteObject(rgn);
    }
    if (lineShown(l)) {
        SDFX_SetLineColors(e, l);
        // Selected after the effect is painted, so that the outline call does not fill over it.
        gdi::HGDIOBJ old = gdi::SelectObject(dc, e->hDefaultBrush);
        if (shape == Shape::Ellipse) gdi::Ellipse(dc, r.left, r.top, r.right, r.bottom);
        else if (shape == Shape::Round) gdi::RoundRect(dc, r.left, r.top, r.right, r.bottom, corner, corner);
        else gdi::Rectangle(dc, r.left, r.top, r.right, r.bottom);
        if (e->nPortKind != PORT_METAFILE && old) gdi::SelectObject(dc, old);
    }
    return 0;
}

// Slices, crusts and polygons: the effect inside the outline's polygon region, handed the outline too
// (a pattern layer fills it), then the outline as a polyline.
int16_t outlineShape(DrawEnvironment *e, AreaInst *a, LineInst *l, std::vector<POINT> &pts, const Rect &box,
                     int16_t bXorPass, bool screenPen) {
    // Besides having nothing to draw, an empty list would make front() and back() below undefined.
    if (pts.empty()) return 0;
    HDC dc = hbw::outDC(e);
    if (SFXHandle *h = a ? effectOf(a->color) : nullptr) {
        gdi::HRGN rgn = polygonRegion(e, pts);
        if (!rgn) return HBW_NOMEMORY;
        std::vector<Point> lp;
        lp.reserve(pts.size());
        for (const POINT &p : pts) lp.push_back({p.x, p.y});
        SFXDrawState state = {bXorPass, SFX_TEXT_SHAPE};
        // The layer procedures count points in 16 bits, so a longer outline is handed over cut at
        // 32767 points. The region is still made from all of them.
        int16_t n = int16_t(std::min<size_t>(lp.size(), INT16_MAX));
        // The same fill rule as polygonRegion uses, so that a pattern filled through the outline
        // covers the area of the region when edges cross.
        gdi::SetPolyFillMode(dc, gdi::ALTERNATE);
        dispatch(e, a, h, &box, rgn, n, lp.data(), &state);
        gdi::DeleteObject(rgn);
    }
    if (lineShown(l)) {
        if (screenPen) SDM_SetLineColors(e, l);
        else SDFX_SetLineColors(e, l);
        // Polyline does not close a figure by itself. SDFX_DrawPolygon has already repeated its
        // first point, and the test keeps it from being added again.
        if (!(pts.front() == pts.back())) pts.push_back(pts.front());
        gdi::Polyline(dc, pts.data(), int(pts.size()));
    }
    return 0;
}

// Takes over the block: it is freed here even when count is 0, and the caller must not use pts
// afterwards.
std::vector<POINT> takePoints(Point *pts, int32_t count) {
    std::vector<POINT> out;
    for (int32_t i = 0; i < count; ++i) out.push_back({pts[i].x, pts[i].y});
    _FreePtr(pts, __FILE__, __LINE__);
    return out;
}

Rect boundsOf(const std::vector<POINT> &pts) {
    // Starts from the first point, not from zero, which would stretch the box to the origin. The
    // list must not be empty.
    Rect b = {pts[0].x, pts[0].y, pts[0].x, pts[0].y};
    for (const POINT &p : pts) {
        b.left = std::min(b.left, p.x), b.right = std::max(b.right, p.x);
        b.top = std::min(b.top, p.y), b.bottom = std::max(b.bottom, p.y);
    }
    return b;
}

// A label's box in the port's logical units; the effect is painted behind the text, which the screen
// procedure draws afterwards.
int16_t textBox(DrawEnvironment *e, const ColorInst &c, Rect vr, int16_t textKind) {
    SFXHandle *h = effectOf(c);
    if (!h) return 0;
    vdRect(e, &vr);
    // The conversion can swap the edges, so they are put in order before the layers get the box.
    Rect lr = {std::min(vr.left, vr.right), std::min(vr.top, vr.bottom), std::max(vr.left, vr.right),
               std::max(vr.top, vr.bottom)};
    SFXDrawState state = {0, textKind};
    // No region is passed, so the layers fill the plain box without a clip; no area is passed
    // either.
    dispatch(e, nullptr, h, &lr, nullptr, 0, nullptr, &state);
    return 0;
}

}  // namespace

namespace hbw {
// Serves both the crust (outer) and the ring. The bounds are tested for visibility before the
// outline points are allocated, so a shape out of view costs only the geometry calculation.
int16_t sfxCrustOrRing(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, const Point *s, const Point *t,
                       int16_t depth, int16_t ring, bool outer, int16_t bXorPass) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!r || !s || !t) return HBW_BADARG;
    CrustInfo info;
    int16_t st = CalcCrustInfo(&info, outer ? 1 : 0, r, s, t, ring, depth);
    if (st) return st;
    // A copy is converted for the box; info itself stays in virtual units until vdLogCrust
    // converts it for AllocCrustPoints.
    Rect dev = info.bounds;
    vdRect(e, &dev);
    RECT b = hbw::toGdi(dev);
    // A crust's band hangs below its ellipse by the depth.
    if (outer) b.bottom = hbw::addSat(b.bottom, vdScaleHeight(e, depth));
    dev = {b.left, b.top, b.right, b.bottom};
    if (!hbw::rectVisible(e, dev)) return 0;
    vdLogCrust(e, &info);
    int32_t count = 0;
    Point *pts = AllocCrustPoints(e, &info, &count);
    if (!pts) return HBW_NOMEMORY;
    std::vector<POINT> outline = takePoints(pts, count);
    return outlineShape(e, a, l, outline, dev, bXorPass, false);
}
}  // namespace hbw

extern "C" {

// Paints without an outline, so a pattern layer fills the box or the region. The unnamed parameter
// is ignored.
int16_t SFXDispatch(DrawEnvironment *e, AreaInst *a, SFXHandle *h, const Rect *r, void *region, int16_t,
                    SFXDrawState *state) {
    return dispatch(e, a, h, r, region, 0, nullptr, state);
}

// Paints a single layer and, unlike the full dispatch, leaves the background mode of the device
// context as the caller set it.
int16_t DrawOneSFXLayer(DrawEnvironment *e, AreaInst *a, SFXHandle *h, const Rect *r, void *region, int16_t,
                        int16_t layer, SFXDrawState *state) {
    return oneLayer(e, a, h, r, region, layer, 0, nullptr, state);
}

int16_t TALVEXSFXDispatch(DrawEnvironment *e, AreaInst *a, SFXHandle *h, const Rect *r, void *region, int16_t,
                          int16_t count, const Point *pts, SFXDrawState *state) {
    // A null outline forces the count to 0, so that the two cannot disagree.
    return dispatch(e, a, h, r, region, pts ? count : 0, pts, state);
}

int16_t TALVEXDrawOneSFXLayer(DrawEnvironment *e, AreaInst *a, SFXHandle *h, const Rect *r, void *region, int16_t,
                              int16_t layer, int16_t count, const Point *pts, SFXDrawState *state) {
    return oneLayer(e, a, h, r, region, layer, pts ? count : 0, pts, state);
}

int16_t SDFX_DrawRectangle(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, int16_t cw, int16_t ch,
                           HBW_IDS, int16_t bXorPass) {
    (void)object, (void)series, (void)group, (void)extra, (void)extraLen;
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!r) return HBW_BADARG;
    // The rectangle belongs to the caller and vdRect converts in place, hence the copy.
    Rect dev = *r;
    vdRect(e, &dev);
    // Both dimensions of the rounding take the vertical corner value.
    bool round = cw || ch;
    // cw only helps decide whether the corners are rounded at all. The size is made positive
    // because the scaled height can be negative on a port whose vertical axis runs upwards.
    return boxShape(e, a, l, dev, round ? Shape::Round : Shape::Rect, round ? std::abs(vdScaleHeight(e, ch)) : 0,
                    bXorPass);
}

int16_t SDFX_DrawEllipse(DrawEnvironment *e, AreaInst *a, LineInst *l, int16_t left, int16_t top, int16_t right,
                         int16_t bottom, HBW_IDS, int16_t bXorPass) {
    (void)object, (void)series, (void)group, (void)extra, (void)extraLen;
    if (!hbw::live(e)) return HBW_NOOBJECT;
    Rect dev;
    // The four values are virtual coordinates, gathered into a rectangle first so that the box is
    // converted in one step.
    vSetRect(e, &dev, left, top, right, bottom);
    vdRect(e, &dev);
    // As the plain ellipse: the device box reaches one pixel further right and down.
    RECT g = hbw::toGdi(dev);
    dev = {g.left, g.top, hbw::addSat(g.right, 1), hbw::addSat(g.bottom, 1)};
    return boxShape(e, a, l, dev, Shape::Ellipse, 0, bXorPass);
}

int16_t SDFX_DrawSlice(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, const Point *s, const Point *t,
                       int16_t value, HBW_IDS, int16_t bXorPass) {
    (void)object, (void)series, (void)group, (void)extra, (void)extraLen;
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!r || !s || !t) return HBW_BADARG;
    SliceInfo info;
    int16_t st = CalcSliceInfo(&info, r, s, t, value);
    if (st) return st;
    Rect dev = info.bounds;
    vdRect(e, &dev);
    // Tested on the converted bounds before any points are allocated; a slice out of view counts
    // as drawn and returns 0.
    if (!hbw::rectVisible(e, dev)) return 0;
    vdLogSlice(e, &info);
    int32_t count = 0;
    Point *pts = AllocSlicePoints(e, &info, &count);
    if (!pts) return HBW_NOMEMORY;
    std::vector<POINT> outline = takePoints(pts, count);
    RECT b = hbw::toGdi(dev);
    return outlineShape(e, a, l, outline, {b.left, b.top, b.right, b.bottom}, bXorPass, false);
}

int16_t SDFX_xDrawSliceCrust(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, const Point *s,
                             const Point *t, int16_t depth, int16_t ring, HBW_IDS, int16_t bXorPass) {
    (void)object, (void)series, (void)group, (void)extra, (void)extraLen;
    // The environment and the pointers are checked in the shared procedure, which is asked here
    // for the crust.
    return hbw::sfxCrustOrRing(e, a, l, r, s, t, depth, ring, true, bXorPass);
}

int16_t SDFX_DrawPolygon(DrawEnvironment *e, AreaInst *a, LineInst *l, FontInst *, int16_t count, const Point2D *pts,
                         HBW_IDS, int16_t, int16_t bXorPass) {
    (void)object, (void)series, (void)group, (void)extra, (void)extraLen;
    if (!hbw::live(e)) return HBW_NOOBJECT;
    // A null point list is accepted only together with a count of 0, which then returns 0 without
    // drawing.
    if (count < 0 || (count > 0 && !pts)) return HBW_BADARG;
    if (count == 0) return 0;
    std::vector<POINT> outline;
    // Room for one point more than count, for the closing point added below.
    outline.reserve(size_t(count) + 1);
    for (int16_t i = 0; i < count; ++i) outline.push_back({hbw::convX(e, pts[i].x), hbw::convY(e, pts[i].y)});
    // Taken from the converted points, so the box is already in the units of the outline and needs
    // no vdRect.
    Rect box = boundsOf(outline);
    if (!hbw::rectVisible(e, box)) return 0;
    outline.push_back(outline.front());
    // A flat polygon still gets a box the layers can paint.
    if (box.right == box.left) box.right = hbw::addSat(box.left, 2);
    if (box.bottom == box.top) box.bottom = hbw::addSat(box.top, 2);
    return outlineShape(e, a, l, outline, box, bXorPass, true);
}

// Only the effect behind the label is painted: the text argument is ignored, and a font without an
// effect paints nothing and returns 0.
int16_t SDFX_DrawLabel(DrawEnvironment *e, FontInst *f, const Box *box, const char *, HBW_IDS, int16_t) {
    (void)object, (void)series, (void)group, (void)extra, (void)extraLen;
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!f || !box) return HBW_NOOBJECT;
    return textBox(e, f->color, {box->left, box->top, box->right, box->bottom}, SFX_TEXT_LABEL);
}

int16_t SDFX_DrawRotLabel(DrawEnvironment *e, FontInst *f, const Box *box, const char *text, int16_t, int16_t,
                          HBW_IDS, int16_t) {
    (void)object, (void)series, (void)group, (void)extra, (void)extraLen;
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!f || !box) return HBW_NOOBJECT;
    // The effect lies under the text as the look turns it: a label turned a quarter turn runs up its
    // rectangle, and an unturned rectangle would put the effect beside it.
    if (int16_t st = SDM_SetFont(e, f, 0, 0)) return st;
    return textBox(e, f->color, hbw::rotatedLabelRect(e, f, box, text, nullptr, nullptr), SFX_TEXT_LABEL);
}

int16_t SDFX_DrawPara(DrawEnvironment *e, FontInst *f, AreaInst *a, LineInst *, const Box *box, const char *,
                      HBW_IDS, int16_t) {
    (void)object, (void)series, (void)group, (void)extra, (void)extraLen;
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!box) return HBW_BADARG;
    // The paragraph's effect: its font's, else its area's.
    const ColorInst *c = f && effectOf(f->color) ? &f->color : a && effectOf(a->color) ? &a->color : nullptr;
    // Neither look carries an effect, which is no error. The font and the area may each be null
    // here, whereas the label procedures refuse a null font.
    if (!c) return 0;
    return textBox(e, *c, {box->left, box->top, box->right, box->bottom}, SFX_TEXT_PARA);
}

int16_t SDFX_DrawCharacter(DrawEnvironment *e, int16_t x, int16_t y, const char *text) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!text || !*text) return 0;
    // Draws one byte of the text at x and y as given, without converting them from virtual units.
    gdi::TextOut(hbw::outDC(e), x, y, text, 1);
    return 0;
}

// Makes the line's pen current and returns 1 when the line is visible and 0 when it is not. The
// environment remembers the last line, so drawing many shapes with one look creates the pen once.
int16_t SDFX_SetLineColors(DrawEnvironment *e, LineInst *l) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!l) return 0;
    bool visible = hbw::lookVisible(l->color);
    // Compares the whole record, so a difference in any field, even one the pen does not use,
    // leads to a new pen.
    if (e->curLineValid && std::memcmp(l, &e->curLineColors, sizeof *l) == 0) return visible;
    e->curLineColors = *l;
    e->curLineValid = 1;
    HDC dc = hbw::outDC(e);
    gdi::HPEN pen = nullptr;
    if (visible) {
        int width = hbw::penPixels(e, l->width);
        // Brings any stored style into 0 to 4, the range of the plain GDI pen styles: 7 becomes 2
        // and -1 becomes 4.
        int style = ((l->style % 5) + 5) % 5;
        gdi::COLORREF c = paletteRGB(l->color.red, l->color.green, l->color.blue);
        if (e->hPalette && l->color.paletteIndex >= 0 && width == 1)
            c = gdi::PALETTEINDEX(uint16_t(l->color.paletteIndex));
        pen = gdi::CreatePen(style, width, c);
        if (!pen) {
            // The line was recorded as current above. Without this reset the next call with the
            // same line would take the early return although its pen was not made.
            e->curLineValid = 0;
            return HBW_NOMEMORY;
        }
    }
    // The new pen is selected before the old one is deleted, because GDI does not delete an object
    // that is still selected.
    gdi::SelectObject(dc, pen ? static_cast<gdi::HGDIOBJ>(pen) : e->hDefaultPen);
    if (e->hCurPen) gdi::DeleteObject(e->hCurPen);
    // The environment keeps the pen until the next change. For an invisible line this is null, so
    // the default pen selected in its place is not deleted by a later call.
    e->hCurPen = pen;
    return visible;
}

}  // extern "C"
