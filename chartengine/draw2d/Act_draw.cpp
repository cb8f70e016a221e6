// The host-action procedures: the draw-procedure set a host installs with DESetActionProcs to take
// part in every object. Each asks the host's pre-draw procedure first (which may skip the object, send
// it to another environment or select its own pen, brush and font), draws the object plainly (no
// hit-test nodes, shadows, effects or device-pixel mode) and tells the host's action procedure after.
// Kept apart from the screen procedures because the whole set is swapped into the table as one.
#include "engine_private.h"

#include "gdi/gdi.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
using gdi::HDC;
using gdi::POINT;
using hbw::toGdi;

// Looks whose palette index was set by an earlier pass are used by colour here; -2 marks a look
// whose index the host keeps.
template <class Look> void resetPaletteIndex(Look *look) {
    if (look && look->color.paletteIndex != -2) look->color.paletteIndex = -1;
}

// One object's bracket of host calls. The cell is the 32-bit value the host may set in its pre-draw
// procedure; with no pre-draw procedure it stays at its starting value, which makes the procedures
// select the object's own looks.
class HostCall {
public:
    HostCall(DrawEnvironment *e, int32_t o, int32_t s, int32_t g, AreaInst *a, LineInst *l, FontInst *f,
             int32_t startCell = 0)
        : e_(e), o_(o), s_(s), g_(g), a_(a), l_(l), f_(f), cell(startCell) {}
    // The environment to draw into, or null when the host skips the object. An answer that is no live
    // environment is taken as "draw here" rather than followed as an address.
    // The looks of an object that is drawn lose their palette index here.
    DrawEnvironment *begin() {
        if (e_->preDrawProc) {
            intptr_t r = e_->preDrawProc(e_, o_, s_, g_, a_, l_, f_, &cell);
            if (!r) return nullptr;
            auto *other = reinterpret_cast<DrawEnvironment *>(r);
            target_ = hbw::live(other) ? other : e_;
        }
        resetPaletteIndex(a_);
        resetPaletteIndex(l_);
        resetPaletteIndex(f_);
        return target_;
    }
    // Tells the host the object is done; a status other than 0 ends the procedure without it.
    int16_t end(int16_t status) {
        if (status == 0 && e_->actionProc)
            e_->actionProc(target_, o_, s_, g_, a_, l_, f_, reinterpret_cast<void *>(intptr_t(cell)));
        return status;
    }
    bool hostSelects() const { return (cell & 0xFFFF) != 0; }

private:
    DrawEnvironment *e_;
    int32_t o_, s_, g_;
    AreaInst *a_;
    LineInst *l_;
    FontInst *f_;
    DrawEnvironment *target_ = e_;

public:
    int32_t cell;
};

bool visible(const AreaInst *a) { return a && hbw::lookVisible(a->color); }
bool visible(const LineInst *l) { return l && hbw::lookVisible(l->color); }
bool visible(const FontInst *f) { return f && hbw::lookVisible(f->color); }

// Metafile ports answer nothing about what is visible; elsewhere an object wholly outside the clip is
// not drawn.
bool shown(DrawEnvironment *e, const Rect &dev) {
    if (e->nPortKind == PORT_METAFILE) return true;
    gdi::RECT r = toGdi(dev);
    return gdi::RectVisible(hbw::outDC(e), &r) != 0;
}

std::vector<POINT> devicePoints(DrawEnvironment *e, int16_t count, const Point2D *pts) {
    std::vector<POINT> out;
    out.reserve(size_t(count) + 1);
    for (int16_t i = 0; i < count; ++i) {
        Point p = {pts[i].x, pts[i].y};
        vdPoint(e, &p);
        out.push_back({p.x, p.y});
    }
    return out;
}

void selectLooks(DrawEnvironment *e, AreaInst *a, LineInst *l) {
    SDMM_SetAreaColors(e, a);
    SDMM_SetLineColors(e, l);
}

// A closed outline from the pie geometry, filled even-odd; the points are freed here.
int16_t outline(DrawEnvironment *e, AreaInst *a, LineInst *l, Point *pts, int32_t count, bool select) {
    if (!pts) return HBW_NOMEMORY;
    std::vector<POINT> gp;
    gp.reserve(size_t(std::max<int32_t>(count, 0)));
    for (int32_t i = 0; i < count; ++i) gp.push_back({pts[i].x, pts[i].y});
    _FreePtr(pts, __FILE__, __LINE__);
    if (gp.empty()) return 0;
    if (select) selectLooks(e, a, l);
    gdi::SetPolyFillMode(hbw::outDC(e), gdi::ALTERNATE);
    gdi::Polygon(hbw::outDC(e), gp.data(), int(gp.size()));
    return 0;
}

int16_t rounded(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect &vr, int16_t cw, int16_t ch, int32_t o,
                int32_t s, int32_t g) {
    HostCall call(e, o, s, g, a, l, nullptr);
    DrawEnvironment *e2 = call.begin();
    if (!e2) return 0;
    auto body = [&]() -> int16_t {
        if (o < 0 || !e2->hOutDC) return 0;
        if (!visible(a) && l && !visible(l)) return 0;
        if (!visible(a) && !visible(l)) return 0;
        Rect dev = vr;
        vdRect(e2, &dev);
        if (!shown(e2, dev)) return 0;
        if (!call.hostSelects()) selectLooks(e2, a, l);
        gdi::RECT r = toGdi(dev);
        if (l && !visible(l)) {
            r.right = hbw::addSat(r.right, 1);
            r.bottom = hbw::addSat(r.bottom, 1);
        }
        if (cw || ch) gdi::RoundRect(hbw::outDC(e2), r.left, r.top, r.right, r.bottom, cw, ch);
        else gdi::Rectangle(hbw::outDC(e2), r.left, r.top, r.right, r.bottom);
        return 0;
    };
    return call.end(body());
}

// The crust and ring of a pie slice with depth share everything but which half they stand for.
int16_t crustOrRing(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, const Point *s, const Point *t,
                    int16_t depth, int16_t ring, int32_t o, int32_t sr, int32_t g, bool crust) {
    HostCall call(e, o, sr, g, a, l, nullptr);
    DrawEnvironment *e2 = call.begin();
    if (!e2) return 0;
    auto body = [&]() -> int16_t {
        if (o < 0 || !e2->hOutDC || (!visible(a) && !visible(l))) return 0;
        int32_t cy = hbw::midpoint(r->top, r->bottom);
        bool wanted = crust ? (s->y <= cy || t->y <= cy || s->x < t->x) : (s->y >= cy || t->y >= cy || t->x < s->x);
        if (!wanted) return 0;
        CrustInfo info;
        if (int16_t st = CalcCrustInfo(&info, crust ? 1 : 0, r, s, t, ring, depth)) return st;
        Rect dev = info.bounds;
        vdRect(e2, &dev);
        if (crust) dev.bottom = hbw::addSat(dev.bottom, vdScaleHeight(e2, depth));
        if (!shown(e2, dev)) return 0;
        vdLogCrust(e2, &info);
        int32_t count = 0;
        Point *pts = AllocCrustPoints(e2, &info, &count);
        return outline(e2, a, l, pts, count, !call.hostSelects());
    };
    return call.end(body());
}

// The pattern of hatch code 7: a horizontal tube, dark at its edges and light along its middle.
gdi::HBITMAP tubePattern() {
    static const uint8_t shade[8] = {0x40, 0x80, 0xC0, 0xF0, 0xF0, 0xC0, 0x80, 0x40};
    std::vector<uint32_t> px(64);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) px[size_t(y * 8 + x)] = 0xFF000000u | (uint32_t(shade[y]) * 0x010101u);
    return gdi::CreateBitmap(8, 8, 1, 32, px.data());
}
}  // namespace

namespace hbw {
// The bitmaps the engine carries as its own resources, by name; null for any other name.
void *builtinBitmap(const char *name) {
    if (reinterpret_cast<uintptr_t>(name) >= 65536 && std::strcmp(name, "TUBE") == 0) return tubePattern();
    return nullptr;
}
}  // namespace hbw

extern "C" {

void *SDMM_myGetBrush(void *dcp, int16_t pattern, uint32_t color, uint32_t background) {
    if (pattern != 7) return myGetBrush(dcp, pattern, color, background);
    auto bmp = static_cast<gdi::HBITMAP>(xLoadBitmap(nullptr, "TUBE", __FILE__, __LINE__));
    if (!bmp) return nullptr;
    gdi::SetBkMode(static_cast<HDC>(dcp), gdi::OPAQUE);
    gdi::HBRUSH brush = gdi::CreatePatternBrush(bmp);
    gdi::DeleteObject(bmp);
    return brush;
}

int16_t SDMM_SetAreaColors(DrawEnvironment *e, AreaInst *a) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    return hbw::setAreaColors(e, a, SDMM_myGetBrush, true);
}

int16_t SDMM_SetLineColors(DrawEnvironment *e, LineInst *l) { return SDM_SetLineColors(e, l); }

int16_t SDMM_SetFontColors(DrawEnvironment *e, FontInst *f) { return SDM_SetFontColors(e, f); }

// The action fonts are upright and sized in virtual units; the font goes to the output context only.
int16_t SDMM_SetFont(DrawEnvironment *e, FontInst *f, int16_t, int16_t) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!f) return HBW_NOOBJECT;
    gdi::LOGFONT lf{};
    int32_t height = std::abs(int32_t(vdScaleHeight(e, f->size)));
    lf.lfHeight = -height;
    lf.lfWeight = (f->style & 1) ? 700 : 400;
    lf.lfItalic = (f->style & 2) ? 1 : 0;
    lf.lfUnderline = (f->style & 4) ? 1 : 0;
    lf.lfQuality = gdi::DRAFT_QUALITY;
    bool printerSized = e->nPortKind == PORT_PRINTER && f->sizeMode != 0;
    lf.lfOutPrecision = height < 8 && !printerSized ? gdi::OUT_TT_PRECIS : gdi::OUT_DEFAULT_PRECIS;
    if (const FontNameInfo *fi = GetFontInfoFromIndex(e->pFontMaster, f->faceIndex)) {
        std::memcpy(lf.lfFaceName, fi->faceName, strnlen(fi->faceName, sizeof lf.lfFaceName - 1));
        lf.lfPitchAndFamily = fi->pitchAndFamily;
        lf.lfCharSet = fi->charSet;
    }
    if (!e->hOutDC) return HBW_NOOBJECT;
    gdi::SetTextAlign(hbw::outDC(e), gdi::TA_LEFT | gdi::TA_TOP);
    if (e->curFontValid && std::memcmp(&lf, &e->curLogFont, sizeof lf) == 0) return 0;
    gdi::HFONT font = gdi::CreateFontIndirect(&lf);
    if (!font) return HBW_NOMEMORY;
    gdi::SelectObject(hbw::outDC(e), font);
    if (e->hCurFont) gdi::DeleteObject(e->hCurFont);
    e->hCurFont = font;
    e->curLogFont = lf;
    e->curFontValid = 1;
    return 0;
}

int16_t SDMM_DrawLine(DrawEnvironment *e, LineInst *l, int16_t x1, int16_t y1, int16_t x2, int16_t y2, HBW_IDS) {
    (void)extra, (void)extraLen;
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!l) return HBW_NOOBJECT;
    HostCall call(e, object, series, group, nullptr, l, nullptr);
    DrawEnvironment *e2 = call.begin();
    if (!e2) return 0;
    if (object >= 0 && visible(l) && e2->hOutDC) {
        SDMM_SetLineColors(e2, l);
        Point a = {x1, y1}, b = {x2, y2};
        vdPoint(e2, &a);
        vdPoint(e2, &b);
        gdi::MoveToEx(hbw::outDC(e2), a.x, a.y, nullptr);
        gdi::LineTo(hbw::outDC(e2), b.x, b.y);
    }
    return call.end(0);
}

int16_t SDMM_DrawRect(DrawEnvironment *e, AreaInst *a, LineInst *l, int16_t left, int16_t top, int16_t right,
                      int16_t bottom, HBW_IDS) {
    (void)extra, (void)extraLen;
    if (!hbw::live(e)) return HBW_NOOBJECT;
    Rect r = {left, top, right, bottom};
    return rounded(e, a, l, r, 0, 0, object, series, group);
}

int16_t SDMM_DrawRoundedRect(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, int16_t cw, int16_t ch,
                             HBW_IDS) {
    (void)extra, (void)extraLen;
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!r) return HBW_BADARG;
    return rounded(e, a, l, *r, cw, ch, object, series, group);
}

// The ellipse selects its looks when the cell's low half is set, the other way round from the rest;
// its cell starts set so that a host that stores nothing gets the object's own looks.
int16_t SDMM_DrawEllipse(DrawEnvironment *e, AreaInst *a, LineInst *l, int16_t left, int16_t top, int16_t right,
                         int16_t bottom, HBW_IDS) {
    (void)extra, (void)extraLen;
    if (!hbw::live(e)) return HBW_NOOBJECT;
    HostCall call(e, object, series, group, a, l, nullptr, 1);
    DrawEnvironment *e2 = call.begin();
    if (!e2) return 0;
    if (object >= 0 && e2->hOutDC && (visible(a) || visible(l))) {
        Rect vr;
        vSetRect(e2, &vr, left, top, right, bottom);
        Rect dev = vr;
        vdRect(e2, &dev);
        if (shown(e2, dev)) {
            if (call.hostSelects()) selectLooks(e2, a, l);
            gdi::RECT r = toGdi(dev);
            gdi::Ellipse(hbw::outDC(e2), r.left, r.top, r.right, r.bottom);
        }
    }
    return call.end(0);
}

int16_t SDMM_DrawSlice(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, const Point *s, const Point *t,
                       int16_t value, HBW_IDS) {
    (void)extra, (void)extraLen;
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!r || !s || !t) return HBW_BADARG;
    HostCall call(e, object, series, group, a, l, nullptr);
    DrawEnvironment *e2 = call.begin();
    if (!e2) return 0;
    auto body = [&]() -> int16_t {
        if (object < 0 || !e2->hOutDC || (!visible(a) && !visible(l))) return 0;
        SliceInfo info;
        if (int16_t st = CalcSliceInfo(&info, r, s, t, value)) return st;
        Rect dev = info.bounds;
        vdRect(e2, &dev);
        if (!shown(e2, dev)) return 0;
        vdLogSlice(e2, &info);
        int32_t count = 0;
        Point *pts = AllocSlicePoints(e2, &info, &count);
        return outline(e2, a, l, pts, count, !call.hostSelects());
    };
    return call.end(body());
}

// The cut face of a slice with depth: no host call of its own, the quadrilateral goes through the
// polygon procedure, which makes the calls.
int16_t SDMM_DrawSliceFace(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, const Point *pt,
                           int16_t depth, int16_t value, HBW_IDS) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!r || !pt) return HBW_BADARG;
    SliceInfo info;
    if (int16_t st = CalcSliceInfo(&info, r, pt, pt, value)) return st;
    vdLogSlice(e, &info);
    int32_t dd = vdScaleHeight(e, depth);
    Point outer, inner;
    hbw::sliceFaceEnds(info, value, outer, inner);
    Point2D pts[4];
    const Point corners[4] = {outer, inner, {inner.x, hbw::addSat(inner.y, dd)}, {outer.x, hbw::addSat(outer.y, dd)}};
    for (int i = 0; i < 4; ++i) {
        pts[i] = {int16_t(corners[i].x), int16_t(corners[i].y)};
        dvPoint16(e, &pts[i]);
    }
    return SDMM_DrawPolygon(e, a, l, nullptr, 4, pts, object, series, group, extra, extraLen, 100);
}

int16_t SDMM_DrawSliceCrust(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, const Point *s,
                            const Point *t, int16_t depth, int16_t ring, HBW_IDS) {
    (void)extra, (void)extraLen;
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!r || !s || !t) return HBW_BADARG;
    return crustOrRing(e, a, l, r, s, t, depth, ring, object, series, group, true);
}

int16_t SDMM_DrawSliceRing(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, const Point *s,
                           const Point *t, int16_t depth, int16_t ring, HBW_IDS) {
    (void)extra, (void)extraLen;
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!r || !s || !t) return HBW_BADARG;
    return crustOrRing(e, a, l, r, s, t, depth, ring, object, series, group, false);
}

int16_t SDMM_DrawArc(DrawEnvironment *e, LineInst *l, const Rect *r, const Point *s, const Point *t, HBW_IDS) {
    (void)extra, (void)extraLen;
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!r || !s || !t) return HBW_BADARG;
    HostCall call(e, object, series, group, nullptr, l, nullptr);
    DrawEnvironment *e2 = call.begin();
    if (!e2) return 0;
    // Equal ends would make a whole ellipse of what is meant as no arc at all.
    if (object >= 0 && e2->hOutDC && visible(l) && !(s->x == t->x && s->y == t->y)) {
        WedgeRecord w = {*r, *s, *t, 0};
        vdWedge(e2, &w);
        if (shown(e2, w.r)) {
            if (!call.hostSelects()) SDMM_SetLineColors(e2, l);
            gdi::RECT gr = toGdi(w.r);
            gdi::Arc(hbw::outDC(e2), gr.left, gr.top, gr.right, gr.bottom, w.start.x, w.start.y, w.end.x, w.end.y);
        }
    }
    return call.end(0);
}

int16_t SDMM_DrawPolygon(DrawEnvironment *e, AreaInst *a, LineInst *l, FontInst *f, int16_t count,
                         const Point2D *pts, HBW_IDS, int16_t) {
    (void)extra, (void)extraLen;
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (count < 0 || (count > 0 && !pts)) return HBW_BADARG;
    HostCall call(e, object, series, group, a, l, f);
    DrawEnvironment *e2 = call.begin();
    if (!e2) return 0;
    if (object >= 0 && count >= 2 && e2->hOutDC && (visible(a) || visible(l))) {
        std::vector<POINT> dp = devicePoints(e2, count, pts);
        if (!call.hostSelects()) selectLooks(e2, a, l);
        gdi::SetPolyFillMode(hbw::outDC(e2), gdi::ALTERNATE);
        gdi::Polygon(hbw::outDC(e2), dp.data(), int(dp.size()));
    }
    return call.end(0);
}

int16_t SDMM_DrawPolyline(DrawEnvironment *e, AreaInst *a, LineInst *l, FontInst *f, int16_t count,
                          const Point2D *pts, HBW_IDS) {
    (void)extra, (void)extraLen;
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!l) return HBW_NOOBJECT;
    if (count < 0 || (count > 0 && !pts)) return HBW_BADARG;
    HostCall call(e, object, series, group, a, l, f);
    DrawEnvironment *e2 = call.begin();
    if (!e2) return 0;
    if (object >= 0 && count >= 1 && e2->hOutDC && visible(l)) {
        std::vector<POINT> dp = devicePoints(e2, count, pts);
        if (!call.hostSelects()) SDMM_SetLineColors(e2, l);
        gdi::Polyline(hbw::outDC(e2), dp.data(), int(dp.size()));
    }
    return call.end(0);
}

// A stacked label: one character under the other, each centred in the widest character's cell.
static void drawStacked(DrawEnvironment *e, const gdi::RECT &r, const char *text, bool metafile) {
    gdi::TEXTMETRIC tm{};
    if (!e->hRefDC || !gdi::GetTextMetrics(e->hRefDC, &tm)) return;
    HDC dc = hbw::outDC(e);
    int y = r.top;
    for (const char *p = text; *p; ++p) {
        gdi::SIZE sz{};
        gdi::GetTextExtentPoint32(e->hRefDC, p, 1, &sz);
        int x = r.left + (tm.tmMaxCharWidth - sz.cx) / 2;
        if (metafile) gdi::ExtTextOut(dc, x, y, 0, nullptr, p, 1, nullptr);
        else gdi::TextOut(dc, x, y, p, 1);
        y += tm.tmHeight;
    }
}

int16_t SDMM_DrawLabel(DrawEnvironment *e, FontInst *f, const Box *box, const char *text, HBW_IDS) {
    (void)extra, (void)extraLen;
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!f) return HBW_NOOBJECT;
    if (!box) return HBW_BADARG;
    HostCall call(e, object, series, group, nullptr, nullptr, f);
    DrawEnvironment *e2 = call.begin();
    if (!e2) return 0;
    auto body = [&]() -> int16_t {
        if (object < 0 || !text || !*text || !visible(f) || !e2->hOutDC) return 0;
        Rect dev;
        vSetRect(e2, &dev, box->left, box->top, box->right, box->bottom);
        vdRect(e2, &dev);
        if (!shown(e2, dev)) return 0;
        if (!call.hostSelects()) {
            if (int16_t st = SDMM_SetFont(e2, f, 0, 0)) return st;
            SDMM_SetFontColors(e2, f);
        }
        gdi::RECT r = toGdi(dev);
        // Justifications outside 0..2 are taken as left.
        int x = f->justify == 1 ? (r.left + r.right) / 2 : f->justify == 2 ? r.right : r.left;
        gdi::UINT ta = f->justify == 1 ? gdi::TA_CENTER : f->justify == 2 ? gdi::TA_RIGHT : gdi::TA_LEFT;
        gdi::UINT dt = f->justify == 1 ? gdi::DT_CENTER : f->justify == 2 ? gdi::DT_RIGHT : gdi::DT_LEFT;
        HDC dc = hbw::outDC(e2);
        int len = int(std::strlen(text));
        if (e2->nPortKind == PORT_METAFILE) {
            gdi::SetTextAlign(dc, ta | gdi::TA_BASELINE);
            if (f->rotation == 2) drawStacked(e2, r, text, true);
            else gdi::ExtTextOut(dc, x, (r.top + r.bottom) / 2, 0, &r, text, gdi::UINT(len), nullptr);
        } else if (f->rotation == 2) {
            drawStacked(e2, r, text, false);
        } else {
            gdi::DrawText(dc, text, len, &r, dt | gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_NOCLIP);
        }
        return 0;
    };
    return call.end(body());
}

int16_t SDMM_DrawPara(DrawEnvironment *e, FontInst *f, AreaInst *a, LineInst *l, const Box *box, const char *text,
                      HBW_IDS) {
    (void)extra, (void)extraLen;
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!f || !box) return HBW_NOOBJECT;
    HostCall call(e, object, series, group, a, l, f);
    DrawEnvironment *e2 = call.begin();
    if (!e2) return 0;
    auto body = [&]() -> int16_t {
        if (object < 0 || !text || !*text || !visible(f) || !e2->hOutDC) return 0;
        Rect dev;
        vSetRect(e2, &dev, box->left, box->top, box->right, box->bottom);
        vdRect(e2, &dev);
        if (!shown(e2, dev)) return 0;
        if (int16_t st = SDMM_SetFont(e2, f, 0, 0)) return st;
        SDMM_SetFontColors(e2, f);
        gdi::RECT r = toGdi(dev);
        gdi::UINT dt = f->justify == 1 ? gdi::DT_CENTER : f->justify == 2 ? gdi::DT_RIGHT : gdi::DT_LEFT;
        gdi::DrawText(hbw::outDC(e2), text, -1, &r, dt | gdi::DT_WORDBREAK);
        return 0;
    };
    return call.end(body());
}

// Rotated labels, single characters and the generic slot have nothing to hand to the host.
int16_t SDMM_DrawRotLabel(DrawEnvironment *, FontInst *, const Box *, const char *, int16_t, int16_t, HBW_IDS) {
    (void)object, (void)series, (void)group, (void)extra, (void)extraLen;
    return 0;
}
int16_t SDMM_DrawCharacter(DrawEnvironment *, int16_t, int16_t, const char *) { return 0; }
int16_t SDMM_GenericFunction(DrawEnvironment *, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }

}  // extern "C"
