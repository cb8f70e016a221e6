// Font-master conversions to and from the older name table, font-index checks over every font
// instance of a Graph, version tests, the label-clipping switch, cached drawing objects and the
// default palette.
#include "engine_private.h"
#include "chartengine/hbwattr.h"

#include "gdi/gdi.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {
int16_t g_labelClipping = 1;
void *g_defaultPalette = nullptr;
// One solid brush per entry of a 256-entry system palette as an 8-bit display starts with: the default
// palette's first ten static colours at entries 0 to 9, its last ten at 246 to 255, and black in the
// free entries between. Made on first use; released with the other cached drawing objects.
gdi::HBRUSH g_palBrushes[256] = {};
gdi::HGDIOBJ g_utilObjects[2] = {};

// Visits every font instance a Graph holds (the series looks', the look's, the per-object fonts and
// the default one, through the attribute walk); the visitor answers 1 to go on, 0 to stop.
int16_t walkFonts(Graph *g, FontInstVisitor visit, void *data) {
    struct Call {
        FontInstVisitor visit;
        void *data;
    } call = {visit, data};
    int32_t last = WalkFonts(
        g,
        [](Graph *graph, void *inst, void *d, int32_t) -> int32_t {
            auto *c = static_cast<Call *>(d);
            return c->visit(graph, static_cast<FontInst *>(inst), c->data);
        },
        &call);
    return (last & 0xFFFF) ? 1 : 0;
}
}  // namespace

namespace hbw {
int16_t labelClipping() { return g_labelClipping; }
}

extern "C" {

int16_t CopyToNewFontMaster(Graph *g) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    OldFontMaster &om = g->oldFontMaster;
    FontMaster &fm = g->fontMaster;
    if (fm.fontInfoTbl) _FreePtr(fm.fontInfoTbl, __FILE__, __LINE__);
    fm = {0, nullptr};
    if (om.fontNameInfoCount <= 0) return 0;
    auto *tbl = static_cast<FontNameInfo *>(
        _AllocPtrClear(MEMSIZE(sizeof(FontNameInfo) * om.fontNameInfoCount), __FILE__, __LINE__));
    if (!tbl) return HBW_NOMEMORY;
    fm.fontInfoTbl = tbl;
    fm.fontInfoCount = om.fontNameInfoCount;
    for (int16_t i = 0; i < om.fontNameInfoCount; ++i) {
        const OldFontNameInfo &old = om.fontNameInfoTbl[i];
        // Offsets come from files: only names inside the buffer are copied.
        if (om.nameBuf && old.oName > 0 && old.oName < om.bufSize)
            std::strncpy(tbl[i].faceName, om.nameBuf + old.oName,
                         std::min<size_t>(sizeof tbl[i].faceName - 1, size_t(om.bufSize - old.oName)));
        FontPitchSetInfo info = {i, 0, 0};
        walkFonts(g, GetFontInstPitchAndSetInfo, &info);
        tbl[i].pitchAndFamily = info.pitchAndFamily;
        tbl[i].charSet = info.charSet;
        tbl[i].inUse = old.flags;
    }
    return 0;
}

int16_t CopyFontMasterToOld(Graph *g) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    OldFontMaster &om = g->oldFontMaster;
    FontMaster &fm = g->fontMaster;
    std::string names(1, '\0');
    auto *tbl = fm.fontInfoCount
                    ? static_cast<OldFontNameInfo *>(
                          _AllocPtrClear(MEMSIZE(sizeof(OldFontNameInfo) * fm.fontInfoCount), __FILE__, __LINE__))
                    : nullptr;
    if (fm.fontInfoCount && !tbl) return HBW_NOMEMORY;
    for (int16_t i = 0; i < fm.fontInfoCount; ++i) {
        tbl[i].oName = int32_t(names.size());
        tbl[i].flags = fm.fontInfoTbl[i].inUse;
        names.append(fm.fontInfoTbl[i].faceName, strnlen(fm.fontInfoTbl[i].faceName, 31));
        names.push_back('\0');
    }
    if (names.size() > 32767) {
        if (tbl) _FreePtr(tbl, __FILE__, __LINE__);
        return HBW_BADARG;
    }
    auto *buf = static_cast<char *>(_AllocPtr(MEMSIZE(names.size()), __FILE__, __LINE__));
    if (!buf) {
        if (tbl) _FreePtr(tbl, __FILE__, __LINE__);
        return HBW_NOMEMORY;
    }
    std::memcpy(buf, names.data(), names.size());
    if (om.nameBuf) _FreePtr(om.nameBuf, __FILE__, __LINE__);
    if (om.fontNameInfoTbl) _FreePtr(om.fontNameInfoTbl, __FILE__, __LINE__);
    om.nameBuf = buf;
    om.bufSize = int16_t(names.size());
    om.freeBytes = 0;
    om.fontNameInfoTbl = tbl;
    om.fontNameInfoCount = fm.fontInfoCount;
    return 0;
}

int16_t CheckFontMaster(Graph *g) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (g->fontMaster.fontInfoCount == 0) {
        FontNameInfo arial{};
        std::strcpy(arial.faceName, "Arial");
        arial.pitchAndFamily = 0x22;
        arial.charSet = 0;
        AddFontToFontMaster(&g->fontMaster, &arial);
    }
    int16_t count = g->fontMaster.fontInfoCount;
    return walkFonts(g, RemapInvalidFontIndex, &count);
}

int16_t GetFontInstPitchAndSetInfo(Graph *, FontInst *f, void *data) {
    auto *info = static_cast<FontPitchSetInfo *>(data);
    if (!f || !info || f->faceIndex != info->index) return 1;
    info->pitchAndFamily = uint8_t(f->pitchAndFamily);
    info->charSet = uint8_t(f->charSet);
    return 0;
}

// The used-array and the map are the caller's and are indexed by face index; an index outside
// the caller's table (a damaged file) is left alone here and remapped by CheckFontMaster.
int16_t CheckFontInst(Graph *g, FontInst *f, void *used) {
    if (f && used && hbw::live(g) && f->faceIndex >= 0 && f->faceIndex < g->fontMaster.fontInfoCount)
        static_cast<int16_t *>(used)[f->faceIndex] = 1;
    return 1;
}

int16_t RemapFontIndex(Graph *g, FontInst *f, void *map) {
    if (f && map && hbw::live(g) && f->faceIndex >= 0 && f->faceIndex < g->fontMaster.fontInfoCount)
        f->faceIndex = static_cast<const int16_t *>(map)[f->faceIndex];
    return 1;
}

int16_t RemapInvalidFontIndex(Graph *, FontInst *f, void *count) {
    if (f && count && (f->faceIndex < 0 || f->faceIndex >= *static_cast<const int16_t *>(count))) f->faceIndex = 0;
    return 1;
}

// The test is "3.10 or later", and every system this library runs on is later: its fonts are
// all outline fonts. (A test that took only 3.1x versions would deny outline fonts everywhere.)
int16_t IsVersion31orHigher(void) { return 1; }
int16_t Font_Truetype(int16_t fontType) { return IsVersion31orHigher() && (fontType & 4) ? 1 : 0; }

int16_t SetLabelClipping(int16_t flag) { return g_labelClipping = flag; }

void *xLoadBitmap(void *, const char *name, const char *file, int32_t line) {
    if (void *own = hbw::builtinBitmap(name)) return own;
    char text[512];
    // An integer resource arrives as a small number in place of a name.
    std::string shown = reinterpret_cast<uintptr_t>(name) < 65536 ? std::to_string(reinterpret_cast<uintptr_t>(name))
                                                                   : std::string(name);
    std::snprintf(text, sizeof text, "LoadBitmap(%s,%s) failed! %s.%d", "chartengine", shown.c_str(),
                  file ? file : "", int(line));
    hbw::messageBox(text, "xLoadBitmap", 0x2010);
    return nullptr;
}

void *xGetDC(void *window, const char *, int32_t) { return gdi::GetDC(static_cast<gdi::HWND>(window)); }
int32_t xReleaseDC(void *window, void *dc, const char *, int32_t) {
    return gdi::ReleaseDC(static_cast<gdi::HWND>(window), static_cast<gdi::HDC>(dc));
}

int16_t FreeUtilGDIObjects(void) {
    for (auto &o : g_utilObjects) {
        if (o) gdi::DeleteObject(o);
        o = nullptr;
    }
    for (auto &b : g_palBrushes) {
        if (b) gdi::DeleteObject(b);
        b = nullptr;
    }
    return 0;
}

void *GetDefaultPalette(void) {
    if (!g_defaultPalette) g_defaultPalette = gdi::GetStockObject(gdi::DEFAULT_PALETTE);
    return g_defaultPalette;
}

void *FreeDefaultPalette(void) {
    void *old = g_defaultPalette;
    g_defaultPalette = nullptr;
    return old;
}

void *GetPalHBrush(int16_t index) {
    int i = index >= 0 && index <= 255 ? index : 255;
    if (!g_palBrushes[i]) {
        int entry = i < 10 ? i : i >= 246 ? i - 236 : -1;
        gdi::PALETTEENTRY pe{};
        auto pal = static_cast<gdi::HPALETTE>(gdi::GetStockObject(gdi::DEFAULT_PALETTE));
        if (entry >= 0) gdi::GetPaletteEntries(pal, gdi::UINT(entry), 1, &pe);
        g_palBrushes[i] = gdi::CreateSolidBrush(gdi::RGB(pe.peRed, pe.peGreen, pe.peBlue));
    }
    return g_palBrushes[i];
}
uint32_t GetIndKestrelRGB(int32_t, uint32_t color) { return color; }

}  // extern "C"
