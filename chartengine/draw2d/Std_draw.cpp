// The draw environment: the record through which the engine draws into a port, its rectangles
// and 16.16 conversion factors, the table of draw procedures behind the exported wrappers,
// device-pixel mode, and the bracket of one drawing pass.
#include "engine_private.h"

#include "gdi/gdi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
// Extents are taken in 64 bits (rectangles may reach the ends of the 32-bit range) and the factor
// saturates. An empty rectangle gives no factor rather than a division by zero: conversions then
// land on the origin until the host sets usable rectangles.
int32_t factor(int64_t num, int64_t den) {
    if (den == 0) return 0;
    // The result is a 16.16 number cut towards zero: 640 pixels over 32766 units give 41943040 /
    // 32766 = 1280. The sign stays, so a vertical extent of 480 over -32766 gives -960 and turns
    // the axis over.
    return hbw::sat32(num * 65536 / den);
}

// Fills every slot of the table, because the exported wrappers call through the slots without
// testing them and a new environment starts out zeroed. A slot added to the table needs a line
// here and in installDryRun.
void installScreen(DrawProcTable &p) {
    p.drawLine = SDM_DrawLine;
    p.drawRect = SDM_DrawRect;
    p.drawRoundedRect = SDM_DrawRoundedRect;
    p.drawEllipse = SDM_DrawEllipse;
    p.drawSlice = SDM_DrawSlice;
    p.drawSliceFace = SDM_DrawSliceFace;
    p.drawSliceCrust = SDM_DrawSliceCrust;
    p.drawSliceRing = SDM_DrawSliceRing;
    p.drawArc = SDM_DrawArc;
    p.drawPolygon = SDM_DrawPolygon;
    p.drawPolyline = SDM_DrawPolyline;
    p.drawLabel = SDM_DrawLabel;
    p.drawPara = SDM_DrawPara;
    p.drawRotLabel = SDM_DrawRotLabel;
    p.drawCharacter = SDM_DrawCharacter;
    p.drawExtText = SDM_DrawExtText;
    p.setFontColors = SDM_SetFontColors;
    p.setAreaColors = SDM_SetAreaColors;
    p.setLineColors = SDM_SetLineColors;
    p.setFont = SDM_SetFont;
    p.generic = SDM_GenericFunction;
}

void installDryRun(DrawProcTable &p) {
    p.drawLine = NOP_DrawLine;
    p.drawRect = NOP_DrawRect;
    p.drawRoundedRect = NOP_DrawRoundedRect;
    p.drawEllipse = NOP_DrawEllipse;
    p.drawSlice = NOP_DrawSlice;
    p.drawSliceFace = NOP_DrawSliceFace;
    p.drawSliceCrust = NOP_DrawSliceCrust;
    p.drawSliceRing = NOP_DrawSliceRing;
    p.drawArc = NOP_DrawArc;
    p.drawPolygon = NOP_DrawPolygon;
    p.drawPolyline = NOP_DrawPolyline;
    p.drawLabel = NOP_DrawLabel;
    p.drawPara = NOP_DrawPara;
    p.drawRotLabel = NOP_DrawRotLabel;
    p.drawCharacter = NOP_DrawCharacter;
    p.drawExtText = NOP_DrawExtText;
    p.setFontColors = NOP_SetFontColors;
    p.setAreaColors = NOP_SetAreaColors;
    p.setLineColors = NOP_SetLineColors;
    // This slot keeps the screen procedure, so setting a font in a dry run goes the same way as in
    // a drawing pass.
    p.setFont = SDM_SetFont;
    p.generic = NOP_GenericFunction;
}

// Turns a rectangle in logical units into a region in device units, which is what clipping works
// with. The mapping may turn an axis over, so the corners are sorted after the conversion. The
// caller deletes the region.
gdi::HRGN regionOfDevice(gdi::HDC dc, Rect r) {
    gdi::POINT p[2] = {{r.left, r.top}, {r.right, r.bottom}};
    gdi::LPtoDP(dc, p, 2);
    return gdi::CreateRectRgn(std::min(p[0].x, p[1].x), std::min(p[0].y, p[1].y), std::max(p[0].x, p[1].x),
                              std::max(p[0].y, p[1].y));
}
}  // namespace

namespace hbw {
// Has to run after each change of destRect or virtRect, since the conversions use the stored
// factors. The vd pair leads from virtual to destination units and the dv pair back. The extents
// are signed: a virtual rectangle whose top is above its bottom in value gets a negative vertical
// factor, which makes y grow upwards.
void computeFactors(DrawEnvironment *e) {
    const Rect &d = e->destRect, &v = e->virtRect;
    int64_t dw = int64_t(d.right) - d.left, dh = int64_t(d.bottom) - d.top;
    int64_t vw = int64_t(v.right) - v.left, vh = int64_t(v.bottom) - v.top;
    e->vdFactorX = factor(dw, vw);
    e->vdFactorY = factor(dh, vh);
    e->dvFactorX = factor(vw, dw);
    e->dvFactorY = factor(vh, dh);
}
}  // namespace hbw

extern "C" {

// The environment starts with screen procedures, stock drawing objects and placeholder rectangles.
// The port handle is only borrowed. Null is returned when memory, the enlisting or the port kind
// fails.
DrawEnvironment *AllocDrawEnvPtr(void *portData, int16_t kind) {
    auto *e = static_cast<DrawEnvironment *>(_AllocPtrClear(sizeof(DrawEnvironment), __FILE__, __LINE__));
    if (!e) return nullptr;
    // Enlisting comes first because DESetPortInfo, like the other setters, refuses an environment
    // that is not on the live list.
    if (!hbw::enlist(e) || DESetPortInfo(e, portData, kind) != 0) {
        hbw::delist(e);
        _FreePtr(e, __FILE__, __LINE__);
        return nullptr;
    }
    // The virtual space is 32766 units each way around the origin with y upwards. The factors are
    // not computed here and stay zero until DESetDestRect or DESetVirtRect is called.
    e->virtRect = {-16383, 16383, 16383, -16383};
    e->destRect = {0, 0, 16, 16};
    e->nPenMode = 0;
    e->bUseEffects = -1;
    DESetDrawProcs(e, 0);
    // Stock objects belong to the system and are not deleted with the environment. The null pen
    // and null brush draw nothing, so a pass shows nothing until real ones are set.
    e->hDefaultPen = gdi::GetStockObject(gdi::NULL_PEN);
    e->hDefaultBrush = gdi::GetStockObject(gdi::NULL_BRUSH);
    e->hDefaultFont = gdi::GetStockObject(gdi::SYSTEM_FONT);
    e->globalFontInfo[0] = 1;
    e->globalFontInfo[1] = 1;
    e->globalFontInfo[2] = 8;
    e->bAutofit = 1;
    return e;
}

// The environment goes with what it owns: a pass still open is closed first (the port gets its
// state and clip region back before the pens, brushes, fonts and clip entries are released), and
// the visibility bitmap and riser table are freed. What it borrowed stays.
int16_t FreeDrawEnvPtr(DrawEnvironment *e) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    // Each of these three fields marks a pass, or a part of one, that is still open. DrawEnd
    // clears all of them.
    if (e->hRefDC || e->pClipTop || e->bDPMode) DrawEnd(e);
    hbw::dropClipStack(e);
    if (e->hCurPen) gdi::DeleteObject(e->hCurPen);
    if (e->hCurFont) gdi::DeleteObject(e->hCurFont);
    if (e->hCurBrush) gdi::DeleteObject(e->hCurBrush);
    // Mode 0 releases the riser table, the visibility context and its bitmap. It has to come
    // before delist, because SetVisibilityMode ignores an environment that is no longer live.
    SetVisibilityMode(e, 0, 0, 0);
    hbw::delist(e);
    _FreePtr(e, __FILE__, __LINE__);
    return 0;
}

int16_t GetDrawEnvErrorInfo(DrawEnvironment *e, int16_t *c, int16_t *i) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (c) *c = e->nErrorClass;
    if (i) *i = e->nErrorID;
    return 0;
}

// Records the handle and its kind without touching the port. The kind decides how DrawBegin and
// DrawEnd treat the handle, so it should stay the same between the two.
int16_t DESetPortInfo(DrawEnvironment *e, void *portData, int16_t kind) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (kind < 0 || kind > 5) return HBW_BADARG;
    e->nPortKind = kind;
    e->hOutDC = portData;
    return 0;
}
int16_t DEGetPortInfo(DrawEnvironment *e, void **portData, int16_t *kind) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (portData) *portData = e->hOutDC;
    if (kind) *kind = e->nPortKind;
    return 0;
}

int16_t DESetDestRect(DrawEnvironment *e, const Rect *r) {
    if (!hbw::live(e) || !r) return HBW_NOOBJECT;
    e->destRect = *r;
    e->bDPMode = 0;
    // This copy keeps the rectangle in logical units. DESetDPMode overwrites destRect with device
    // pixels, and DEClearDPMode takes the original from here.
    e->savedDestRect = *r;
    hbw::computeFactors(e);
    return 0;
}
int16_t DEGetDestRect(DrawEnvironment *e, Rect *r) {
    if (!hbw::live(e) || !r) return HBW_NOOBJECT;
    *r = e->destRect;
    return 0;
}
int16_t DESetVirtRect(DrawEnvironment *e, const Rect *r) {
    if (!hbw::live(e) || !r) return HBW_NOOBJECT;
    e->virtRect = *r;
    hbw::computeFactors(e);
    return 0;
}
int16_t DEGetVirtRect(DrawEnvironment *e, Rect *r) {
    if (!hbw::live(e) || !r) return HBW_NOOBJECT;
    *r = e->virtRect;
    return 0;
}
// This rectangle takes no part in the conversion factors, so nothing is recomputed; the same goes
// for the background rectangle.
int16_t DESetFrameRect(DrawEnvironment *e, const Rect *r) {
    if (!hbw::live(e) || !r) return HBW_NOOBJECT;
    e->frameRect = *r;
    return 0;
}
int16_t DEGetFrameRect(DrawEnvironment *e, Rect *r) {
    if (!hbw::live(e) || !r) return HBW_NOOBJECT;
    *r = e->frameRect;
    return 0;
}
int16_t DESetBackgroundRect(DrawEnvironment *e, const Rect *r) {
    if (!hbw::live(e) || !r) return HBW_NOOBJECT;
    e->backgroundRect = *r;
    return 0;
}
int16_t DEGetBackgroundRect(DrawEnvironment *e, Rect *r) {
    if (!hbw::live(e) || !r) return HBW_NOOBJECT;
    *r = e->backgroundRect;
    return 0;
}
int16_t DESetMeasurements(DrawEnvironment *e, int16_t a, int16_t b) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    e->measurement1 = a;
    e->measurement2 = b;
    return 0;
}
int16_t DEGetMeasurements(DrawEnvironment *e, int16_t *a, int16_t *b) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (a) *a = e->measurement1;
    if (b) *b = e->measurement2;
    return 0;
}
// Keeps the address of the caller's handle variable, so that variable has to outlive its use here.
// Null is stored as well and detaches the list, although the result is then HBW_NOOBJECT.
// DESetFontMaster treats null the same way.
int16_t DESetDetList(DrawEnvironment *e, DetListHandle *slot) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    e->pDetList = slot;
    return slot ? 0 : HBW_NOOBJECT;
}
int16_t DESetFontMaster(DrawEnvironment *e, FontMaster *fm) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    e->pFontMaster = fm;
    return fm ? 0 : HBW_NOOBJECT;
}

int16_t DESetDrawProcs(DrawEnvironment *e, int16_t mode) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    // Modes 0 and 2 install the same procedures and differ only in the mode word that
    // DEGetDrawProcs reports. An unknown mode changes neither the table nor the word.
    if (mode == 0 || mode == 2) installScreen(e->procs);
    else if (mode == 1) installDryRun(e->procs);
    else return HBW_BADARG;
    e->nDrawProcsMode = mode;
    return 0;
}
int16_t DEGetDrawProcs(DrawEnvironment *e, int16_t *mode) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (mode) *mode = e->nDrawProcsMode;
    return 0;
}
// The action set replaces every slot but 13 and the extended-text slot, and leaves the mode word as
// it was, so that the next DESetDrawProcs of that mode puts the screen procedures back.
int16_t DESetActionProcs(DrawEnvironment *e) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    // DEGetDrawProcs goes on reporting the earlier mode while these procedures are in place.
    DrawProcTable &p = e->procs;
    p.drawLine = SDMM_DrawLine;
    p.drawRect = SDMM_DrawRect;
    p.drawRoundedRect = SDMM_DrawRoundedRect;
    p.drawEllipse = SDMM_DrawEllipse;
    p.drawSlice = SDMM_DrawSlice;
    p.drawSliceFace = SDMM_DrawSliceFace;
    p.drawSliceCrust = SDMM_DrawSliceCrust;
    p.drawSliceRing = SDMM_DrawSliceRing;
    p.drawArc = SDMM_DrawArc;
    p.drawPolygon = SDMM_DrawPolygon;
    p.drawPolyline = SDMM_DrawPolyline;
    p.drawLabel = SDMM_DrawLabel;
    p.drawPara = SDMM_DrawPara;
    p.drawRotLabel = SDMM_DrawRotLabel;
    p.drawCharacter = SDMM_DrawCharacter;
    p.setFontColors = SDMM_SetFontColors;
    p.setAreaColors = SDMM_SetAreaColors;
    p.setLineColors = SDMM_SetLineColors;
    p.setFont = SDMM_SetFont;
    p.generic = SDMM_GenericFunction;
    return 0;
}

int16_t DERegisterCallbacks(DrawEnvironment *e, HBWPreDrawProc pre, HBWPreDrawProc action,
                            HBWDetNodeFilterProc filter) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    // The three are replaced together, so a host that changes one has to pass the other two again.
    e->preDrawProc = pre;
    e->actionProc = action;
    e->detNodeFilterProc = filter;
    return 0;
}

int16_t DESetPenMode(DrawEnvironment *e, int16_t mode) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (mode != 0 && mode != 1) return HBW_BADARG;
    e->nPenMode = mode;
    // With the XOR mode, drawing the same thing twice brings the old pixels back. The setting goes
    // to the current port at once, and DrawBegin repeats it for a port that was attached later.
    if (e->hOutDC) gdi::SetROP2(hbw::outDC(e), mode ? gdi::R2_XORPEN : gdi::R2_COPYPEN);
    return 0;
}
int16_t DEGetPenMode(DrawEnvironment *e, int16_t *mode) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (mode) *mode = e->nPenMode;
    return 0;
}

// Switches the port to plain pixels: the destination rectangle is converted to device units, the
// factors follow it, and the mapping is saved and replaced by MM_TEXT at origin 0, 0.
// DEClearDPMode undoes this, and DrawEnd calls it in any case.
int16_t DESetDPMode(DrawEnvironment *e) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    // A second call must not get further, or it would save the pixel mapping over the real one.
    // Metafile ports and environments without a port stay as they are, and the result is still 0.
    if (e->bDPMode || e->nPortKind == PORT_METAFILE || !e->hOutDC) return 0;
    gdi::HDC dc = hbw::outDC(e);
    gdi::POINT p[2] = {{e->destRect.left, e->destRect.top}, {e->destRect.right, e->destRect.bottom}};
    // The conversion uses the current mapping, so it has to come before SetMapMode. The corners
    // are not sorted: an axis that runs backwards keeps its sign in the factors.
    gdi::LPtoDP(dc, p, 2);
    e->destRect = {p[0].x, p[0].y, p[1].x, p[1].y};
    e->deviceDestRect = e->destRect;
    hbw::computeFactors(e);
    // The extents are read first because MM_TEXT resets them to one to one. The origins outlast
    // SetMapMode, so the two calls that zero them can hand back the old values.
    gdi::GetViewportExtEx(dc, &e->savedViewportExt);
    gdi::GetWindowExtEx(dc, &e->savedWindowExt);
    e->nSavedMapMode = gdi::GetMapMode(dc);
    gdi::SetMapMode(dc, gdi::MM_TEXT);
    gdi::SetWindowOrgEx(dc, 0, 0, &e->savedWindowOrg);
    gdi::SetViewportOrgEx(dc, 0, 0, &e->savedViewportOrg);
    e->bDPMode = 1;
    return 0;
}

int16_t DEClearDPMode(DrawEnvironment *e) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!e->bDPMode) return 0;
    // The factors were computed for device pixels and have to be renewed together with the
    // rectangle.
    e->destRect = e->savedDestRect;
    hbw::computeFactors(e);
    gdi::HDC dc = hbw::outDC(e);
    // The mode comes first, since setting it later would reset the extents, and GDI takes extents
    // only in the isotropic and anisotropic modes.
    gdi::SetMapMode(dc, e->nSavedMapMode);
    gdi::SetWindowOrgEx(dc, e->savedWindowOrg.x, e->savedWindowOrg.y, nullptr);
    // Window extents go before viewport extents, because in the isotropic mode GDI adjusts the
    // viewport to the window extents already set.
    gdi::SetWindowExtEx(dc, e->savedWindowExt.cx, e->savedWindowExt.cy, nullptr);
    gdi::SetViewportOrgEx(dc, e->savedViewportOrg.x, e->savedViewportOrg.y, nullptr);
    gdi::SetViewportExtEx(dc, e->savedViewportExt.cx, e->savedViewportExt.cy, nullptr);
    e->bDPMode = 0;
    return 0;
}

// The region stays the host's and serves one pass: DrawBegin clips to it, DrawEnd forgets it
// without deleting it. Set it between passes and not during one, because DrawEnd takes a region
// found here as the base clip of the pass. It is in device units, like the destination region it
// is combined with.
int16_t DESetUpdateRGN(DrawEnvironment *e, void *region) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    e->hUpdateRgn = static_cast<gdi::HRGN>(region);
    return 0;
}
int16_t DEForceDetNodes(DrawEnvironment *e, int16_t flag) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    e->bForceDetNodes = flag;
    return 0;
}
int16_t DEGetPalette(DrawEnvironment *) { return HBW_NOTSUPPORTED; }
int16_t DESetPalette(DrawEnvironment *) { return HBW_NOTSUPPORTED; }
int16_t DEUpdateWashBands(DrawEnvironment *) { return HBW_NOTSUPPORTED; }

// Opens a pass: picks the reference context, selects the default objects, forgets the previous
// drawing state and, except for metafiles and printers, saves the context and pushes a clip
// region. Each call needs its DrawEnd, which relies on the handles stored here.
int16_t DrawBegin(DrawEnvironment *e) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!e->hOutDC) return HBW_NOOBJECT;
    if (e->nPortKind == PORT_METAFILE) {
        // A metafile pass selects its objects into a separate display information context, which
        // DrawEnd deletes. Otherwise hRefDC is the output context itself, which belongs to the
        // host.
        e->hRefDC = gdi::CreateIC("DISPLAY", nullptr, nullptr, nullptr);
        if (!e->hRefDC) return HBW_NOMEMORY;
    } else {
        e->hRefDC = hbw::outDC(e);
    }
    // The displaced objects are remembered so that DrawEnd can put them back into the context.
    e->hOldPen = gdi::SelectObject(e->hRefDC, e->hDefaultPen);
    e->hOldBrush = gdi::SelectObject(e->hRefDC, e->hDefaultBrush);
    e->hOldFont = gdi::SelectObject(e->hRefDC, e->hDefaultFont);
    // Applies the stored pen mode to the port, which may have been attached after the mode was
    // set.
    DESetPenMode(e, e->nPenMode);
    // The remembered font, area and line settings are wiped because DrawEnd deletes the current
    // pen, brush and font, and the settings of an earlier pass would no longer match anything
    // selected.
    e->curLogFont = gdi::LOGFONT{};
    std::memset(&e->curAreaColors, 0, sizeof e->curAreaColors);
    std::memset(&e->curLineColors, 0, sizeof e->curLineColors);
    e->curAreaValid = e->curLineValid = e->curFontValid = 0;
    CheckEscKey(0);  // a press before the pass does not abort it
    if (e->nPortKind != PORT_METAFILE && e->nPortKind != PORT_PRINTER) {
        gdi::HDC dc = hbw::outDC(e);
        // The state is saved after the default objects went in, so RestoreDC brings those back;
        // DrawEnd therefore selects the old objects only afterwards.
        e->nSavedDC = gdi::SaveDC(dc);
        gdi::HRGN dest = regionOfDevice(dc, e->destRect);
        gdi::HRGN base = e->hUpdateRgn;
        // The base clip is the host's update region if there is one, otherwise the clip region of
        // the context, otherwise its clip box.
        if (!base) {
            base = gdi::CreateRectRgn(0, 0, 0, 0);
            // GetClipRgn returns 1 only when the context has a clip region of its own, and then
            // fills in device units. The clip box used otherwise is in logical units and has to go
            // through regionOfDevice.
            if (gdi::GetClipRgn(dc, base) != 1) {
                gdi::DeleteObject(base);
                gdi::RECT box;
                gdi::GetClipBox(dc, &box);
                base = regionOfDevice(dc, {box.left, box.top, box.right, box.bottom});
            }
        }
        e->hBaseClipRgn = base;
        gdi::HRGN both = gdi::CreateRectRgn(0, 0, 0, 0);
        // Drawing is confined to the part that both share: a destination from 0 to 400 and a base
        // from 300 to 600 leave 300 to 400.
        gdi::CombineRgn(both, dest, base, gdi::RGN_AND);
        int16_t st = CLIP_Push(e, both);
        gdi::DeleteObject(dest);
        gdi::DeleteObject(both);
        // The pass is already partly open here, with the context saved and the defaults selected,
        // so DrawEnd is needed after this failure too.
        if (st) return st;
    }
    return 0;
}

// Closes a pass in an order that matters: mapping, saved state, old objects, then the deletion of
// pens, brushes, fonts and regions that are no longer selected. It leaves the fields cleared,
// ready for the next DrawBegin.
int16_t DrawEnd(DrawEnvironment *e) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    // DrawBegin does not save the state of a printer context, so for a printer this call is what
    // brings the mapping back.
    DEClearDPMode(e);
    gdi::HDC dc = hbw::outDC(e);
    if (e->nPortKind == PORT_METAFILE) {
        if (e->hRefDC) {
            gdi::SelectObject(e->hRefDC, e->hOldPen);
            gdi::SelectObject(e->hRefDC, e->hOldBrush);
            gdi::SelectObject(e->hRefDC, e->hOldFont);
        }
        if (dc) {
            // DrawBegin selected the defaults only into the reference context and knows no old
            // objects for the metafile. Stock objects take the place of the pass's own pen, brush
            // and font, so that those can be deleted below.
            gdi::SelectObject(dc, gdi::GetStockObject(gdi::BLACK_PEN));
            gdi::SelectObject(dc, gdi::GetStockObject(gdi::WHITE_BRUSH));
            gdi::SelectObject(dc, gdi::GetStockObject(gdi::SYSTEM_FIXED_FONT));
        }
        if (e->hRefDC) gdi::DeleteDC(e->hRefDC);
    } else if (dc) {
        if (e->nPortKind != PORT_PRINTER && e->nSavedDC) gdi::RestoreDC(dc, e->nSavedDC);
        e->nSavedDC = 0;
        // This has to follow RestoreDC, which would otherwise select the default objects again.
        gdi::SelectObject(dc, e->hOldPen);
        gdi::SelectObject(dc, e->hOldBrush);
        gdi::SelectObject(dc, e->hOldFont);
        // Takes off the entry that DrawBegin pushed; a set hBaseClipRgn shows that the clip setup
        // was reached.
        if (e->hBaseClipRgn && e->nPortKind != PORT_PRINTER) CLIP_Pop(e);
    }
    // A null reference context tells FreeDrawEnvPtr that no pass is open.
    e->hRefDC = nullptr;
    // GDI does not delete an object that is still selected, so these go only after the contexts
    // have let go of them.
    if (e->hCurPen) gdi::DeleteObject(e->hCurPen);
    if (e->hCurFont) gdi::DeleteObject(e->hCurFont);
    if (e->hCurBrush) gdi::DeleteObject(e->hCurBrush);
    e->hCurPen = nullptr;
    e->hCurFont = nullptr;
    e->hCurBrush = nullptr;
    // With an update region set, the base clip is that same handle and belongs to the host, so it
    // is only forgotten. Otherwise DrawBegin made the region, and it is deleted here.
    if (e->hUpdateRgn) {
        e->hUpdateRgn = nullptr;
        e->hBaseClipRgn = nullptr;
    } else if (e->hBaseClipRgn) {
        gdi::DeleteObject(e->hBaseClipRgn);
        e->hBaseClipRgn = nullptr;
    }
    // Any clip entries a drawer left pushed go with the pass; ports that do not clip (the kind
    // may have changed since they were pushed) only release them.
    while (e->pClipTop && e->nPortKind != PORT_METAFILE && e->nPortKind != PORT_PRINTER) CLIP_Pop(e);
    hbw::dropClipStack(e);
    return 0;
}

// This wrapper and the ones below check only that the environment is live and pass everything else
// on unchecked. The slot decides whether the call draws, does a dry run or goes to the action set.
// The names from object to extraLen come from the HBW_IDS parameter list.
int16_t DrawLine(DrawEnvironment *e, LineInst *l, int16_t x1, int16_t y1, int16_t x2, int16_t y2, HBW_IDS) {
    return !hbw::live(e) ? int16_t(HBW_NOOBJECT) : e->procs.drawLine(e, l, x1, y1, x2, y2, object, series, group, extra, extraLen);
}
int16_t DrawRect(DrawEnvironment *e, AreaInst *a, LineInst *l, int16_t left, int16_t top, int16_t right,
                 int16_t bottom, HBW_IDS) {
    return !hbw::live(e) ? int16_t(HBW_NOOBJECT) : e->procs.drawRect(e, a, l, left, top, right, bottom, object, series, group, extra, extraLen);
}
int16_t DrawRoundedRect(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, int16_t cw, int16_t ch,
                        HBW_IDS) {
    return !hbw::live(e) ? int16_t(HBW_NOOBJECT) : e->procs.drawRoundedRect(e, a, l, r, cw, ch, object, series, group, extra, extraLen);
}
int16_t DrawEllipse(DrawEnvironment *e, AreaInst *a, LineInst *l, int16_t left, int16_t top, int16_t right,
                    int16_t bottom, HBW_IDS) {
    return !hbw::live(e) ? int16_t(HBW_NOOBJECT) : e->procs.drawEllipse(e, a, l, left, top, right, bottom, object, series, group, extra, extraLen);
}
int16_t DrawSlice(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, const Point *s, const Point *t,
                  int16_t v, HBW_IDS) {
    return !hbw::live(e) ? int16_t(HBW_NOOBJECT) : e->procs.drawSlice(e, a, l, r, s, t, v, object, series, group, extra, extraLen);
}
int16_t DrawSliceFace(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, const Point *p, int16_t d,
                      int16_t v, HBW_IDS) {
    return !hbw::live(e) ? int16_t(HBW_NOOBJECT) : e->procs.drawSliceFace(e, a, l, r, p, d, v, object, series, group, extra, extraLen);
}
int16_t DrawSliceCrust(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, const Point *s, const Point *t,
                       int16_t d, int16_t ring, HBW_IDS) {
    return !hbw::live(e) ? int16_t(HBW_NOOBJECT) : e->procs.drawSliceCrust(e, a, l, r, s, t, d, ring, object, series, group, extra, extraLen);
}
int16_t DrawSliceRing(DrawEnvironment *e, AreaInst *a, LineInst *l, const Rect *r, const Point *s, const Point *t,
                      int16_t d, int16_t ring, HBW_IDS) {
    return !hbw::live(e) ? int16_t(HBW_NOOBJECT) : e->procs.drawSliceRing(e, a, l, r, s, t, d, ring, object, series, group, extra, extraLen);
}
int16_t DrawArc(DrawEnvironment *e, LineInst *l, const Rect *r, const Point *s, const Point *t, HBW_IDS) {
    return !hbw::live(e) ? int16_t(HBW_NOOBJECT) : e->procs.drawArc(e, l, r, s, t, object, series, group, extra, extraLen);
}
int16_t DrawPolygon(DrawEnvironment *e, AreaInst *a, LineInst *l, FontInst *f, int16_t n, const Point2D *pts,
                    HBW_IDS, int16_t opacity) {
    return !hbw::live(e) ? int16_t(HBW_NOOBJECT) : e->procs.drawPolygon(e, a, l, f, n, pts, object, series, group, extra, extraLen, opacity);
}
int16_t DrawPolyline(DrawEnvironment *e, AreaInst *a, LineInst *l, FontInst *f, int16_t n, const Point2D *pts,
                     HBW_IDS) {
    return !hbw::live(e) ? int16_t(HBW_NOOBJECT) : e->procs.drawPolyline(e, a, l, f, n, pts, object, series, group, extra, extraLen);
}
// Unlike the other wrappers, this one measures the text and fits the box to it before the
// procedure in the slot sees it. Without a font the box is passed on as it came.
int16_t DrawLabel(DrawEnvironment *e, FontInst *f, const Box *box, const char *text, HBW_IDS) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    if (!box) return HBW_BADARG;
    int16_t w = 32767, h = 32767;
    Get1LabelDimensions(e, text ? text : "", f, &w, &h);
    // Fitting changes the box, so it works on a copy and the caller's box stays untouched.
    Box copy = *box;
    if (f) FitRectangleToText(f, &copy, w, h);
    // The text goes on as given and may be null; the empty string above stands in for it only
    // while measuring.
    return e->procs.drawLabel(e, f, &copy, text, object, series, group, extra, extraLen);
}
int16_t DrawPara(DrawEnvironment *e, FontInst *f, AreaInst *a, LineInst *l, const Box *box, const char *text,
                 HBW_IDS) {
    return !hbw::live(e) ? int16_t(HBW_NOOBJECT) : e->procs.drawPara(e, f, a, l, box, text, object, series, group, extra, extraLen);
}
int16_t DrawRotLabel(DrawEnvironment *e, FontInst *f, const Box *box, const char *text, int16_t v1, int16_t v2,
                     HBW_IDS) {
    return !hbw::live(e) ? int16_t(HBW_NOOBJECT) : e->procs.drawRotLabel(e, f, box, text, v1, v2, object, series, group, extra, extraLen);
}
int16_t DrawCharacter(DrawEnvironment *e, int16_t x, int16_t y, const char *t) {
    return !hbw::live(e) ? int16_t(HBW_NOOBJECT) : e->procs.drawCharacter(e, x, y, t);
}
int16_t DrawExtText(DrawEnvironment *e, int16_t x, int16_t y, uint16_t o, const Rect *r, const char *t, int16_t n,
                    const int *sp) {
    return !hbw::live(e) ? int16_t(HBW_NOOBJECT) : e->procs.drawExtText(e, x, y, o, r, t, n, sp);
}
int16_t SetFontColors(DrawEnvironment *e, FontInst *f) { return !hbw::live(e) ? int16_t(HBW_NOOBJECT) : e->procs.setFontColors(e, f); }
int16_t SetAreaColors(DrawEnvironment *e, AreaInst *a) { return !hbw::live(e) ? int16_t(HBW_NOOBJECT) : e->procs.setAreaColors(e, a); }
int16_t SetLineColors(DrawEnvironment *e, LineInst *l) { return !hbw::live(e) ? int16_t(HBW_NOOBJECT) : e->procs.setLineColors(e, l); }
int16_t SetFont(DrawEnvironment *e, FontInst *f, int16_t a, int16_t b) {
    return !hbw::live(e) ? int16_t(HBW_NOOBJECT) : e->procs.setFont(e, f, a, b);
}
int16_t GenericDrawFunction(DrawEnvironment *e, int32_t a, int32_t b, int32_t c, int32_t d, int32_t f) {
    return !hbw::live(e) ? int16_t(HBW_NOOBJECT) : e->procs.generic(e, a, b, c, d, f);
}

// Resizes the box to the text and keeps the edge or the middle that the font's justification
// names. Boxes have y upwards, so top is the larger value and the height is added to bottom or
// taken from top. An unknown code leaves that direction as it was.
int16_t FitRectangleToText(FontInst *f, Box *b, int16_t width, int16_t height) {
    if (!f || !b) return HBW_NOOBJECT;
    switch (f->justify) {
    // The left edge stays. The sum is capped because it may pass the 16-bit range: 20000 + 20000
    // would wrap to a negative edge.
    case 0: b->right = int16_t(std::min<int32_t>(b->left + width, 32767)); break;
    case 1:
        // Centres the text: 100 to 300 with width 50 gives left 100 + 100 - 25 = 175 and right
        // 225. The right edge is built from the new left, so the order of the two lines counts.
        b->left = int16_t(b->left + (b->right - b->left) / 2 - width / 2);
        b->right = int16_t(b->left + width);
        break;
    case 2: b->left = int16_t(b->right - width); break;
    default: break;
    }
    switch (f->vJustify) {
    case 0: b->top = int16_t(b->bottom + height); break;
    case 1:
        // The same in the vertical: top 200, bottom 100 and height 40 give top 100 + 50 + 20 =
        // 170, then bottom 130.
        b->top = int16_t(b->bottom + (b->top - b->bottom) / 2 + height / 2);
        b->bottom = int16_t(b->top - height);
        break;
    case 2: b->bottom = int16_t(b->top - height); break;
    default: break;
    }
    return 0;
}

// Finds the box, centred in the given one, that looks square on the device. The work is done in
// device units because virtual units may have different sizes across and down. Null gives an empty
// box, and an environment that is not live gives the box back unchanged.
Box PerfectCircle(DrawEnvironment *e, const Box *box) {
    Box out = box ? *box : Box{0, 0, 0, 0};
    if (!hbw::live(e) || !box) return out;
    Rect r;
    xBoxToRect(box, &r);
    vdRect(e, &r);
    // Pulls each edge in by one pixel; the sums are made in 64 bits and saturate at the ends of
    // the range.
    r = {hbw::sat32(int64_t(r.left) + 1), hbw::sat32(int64_t(r.top) + 1), hbw::sat32(int64_t(r.right) - 1),
         hbw::sat32(int64_t(r.bottom) - 1)};
    int64_t w = int64_t(r.right) - r.left, h = int64_t(r.bottom) - r.top;
    if (std::llabs(w) > std::llabs(h)) {
        // Half of the surplus comes off each end of the longer side: 300 by 200 gives d = 50 and
        // leaves 200 by 200. An odd surplus leaves one pixel more, as 301 becomes 201. The sign
        // follows the direction of the side, so a rectangle that runs backwards shrinks too.
        int64_t d = (std::llabs(w) - std::llabs(h)) / 2 * (w > 0 ? 1 : -1);
        r.left = hbw::sat32(r.left + d);
        r.right = hbw::sat32(r.right - d);
    } else {
        int64_t d = (std::llabs(h) - std::llabs(w)) / 2 * (h > 0 ? 1 : -1);
        r.top = hbw::sat32(r.top + d);
        r.bottom = hbw::sat32(r.bottom - d);
    }
    dvRect(e, &r);
    xRectToBox(&r, &out);
    return out;
}

int16_t GetParaHeight(void) { return 500; }

// Whatever an earlier call made is released first, so a call with on set to 0 serves as the
// clean-up. The bitmap takes its size from destRect at the time of the call; after a change of
// that rectangle the mode has to be set again to match.
void SetVisibilityMode(DrawEnvironment *e, int16_t rows, int16_t cols, int16_t on) {
    if (!hbw::live(e)) return;
    if (e->pRiserTable) _FreePtr(e->pRiserTable, __FILE__, __LINE__);
    // The context goes before the bitmap, because a bitmap still selected in a context would not
    // be deleted.
    if (e->hVisibilityDC) gdi::DeleteDC(e->hVisibilityDC);
    if (e->hVisibilityBitmap) gdi::DeleteObject(e->hVisibilityBitmap);
    e->pRiserTable = nullptr;
    e->hVisibilityDC = nullptr;
    e->hVisibilityBitmap = nullptr;
    e->riserCount = 0;
    e->nVisibilityMode = on;
    if (!on) return;
    int32_t w = hbw::absSpan(e->destRect.left, e->destRect.right), h = hbw::absSpan(e->destRect.top, e->destRect.bottom);
    // One bit for each pixel is enough here. The extents are absolute since the destination
    // rectangle may run backwards.
    e->hVisibilityBitmap = gdi::CreateBitmap(w, h, 1, 1, nullptr);
    e->hVisibilityDC = gdi::CreateCompatibleDC(hbw::outDC(e));
    if (e->hVisibilityDC) {
        if (e->hVisibilityBitmap) gdi::SelectObject(e->hVisibilityDC, e->hVisibilityBitmap);
        gdi::SelectObject(e->hVisibilityDC, gdi::GetStockObject(gdi::WHITE_BRUSH));
        gdi::SelectObject(e->hVisibilityDC, gdi::GetStockObject(gdi::WHITE_PEN));
    }
    if (rows > 0 && cols > 0) {
        // The product is formed in 32 bits: 300 rows by 200 columns are 60000 entries, more than
        // an int16_t holds.
        int32_t n = int32_t(rows) * cols;
        e->pRiserTable = static_cast<RiserEntry *>(_AllocPtrClear(MEMSIZE(n * sizeof(RiserEntry)), __FILE__, __LINE__));
        // The count is set only when the table exists, so the index checks in GetRiserSurface and
        // GetRiserBounds never admit an entry that is not there.
        if (e->pRiserTable) e->riserCount = n;
    }
}

// The answer is in *count, not in the result, which is 0 in each case. A missing table or an index
// out of range reads as not visible; GetRiserBounds gives an empty rectangle in the same cases.
int16_t GetRiserSurface(DrawEnvironment *e, int16_t index, int16_t *count) {
    if (!count) return 0;
    *count = (hbw::live(e) && e->pRiserTable && index >= 0 && index < e->riserCount) ? e->pRiserTable[index].visible : 0;
    return 0;
}

int16_t GetRiserBounds(DrawEnvironment *e, int16_t index, Rect *r) {
    if (!r) return 0;
    *r = (hbw::live(e) && e->pRiserTable && index >= 0 && index < e->riserCount) ? e->pRiserTable[index].bounds : Rect{0, 0, 0, 0};
    return 0;
}

int16_t ResetEditBins(DrawEnvironment *e) {
    if (!hbw::live(e)) return HBW_NOOBJECT;
    std::memset(e->editBins, 0, sizeof e->editBins);
    return 0;
}

// Reduces the key check to 1 or 0. DrawBegin makes the same check and drops its answer, so only a
// press during the pass counts.
int16_t AbortStdDraw(void) { return CheckEscKey(0) ? 1 : 0; }

}  // extern "C"
