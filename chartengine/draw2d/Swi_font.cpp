// Font-master conversions to and from the older name table, font-index checks over every font
// instance of a Graph, version tests, the label-clipping switch, cached drawing objects and the
// default palette.
#include "engine_private.h"

#include "gdi/gdi.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {
int16_t g_labelClipping = 1;
void *g_defaultPalette = nullptr;
void *g_palBrushes[256] = {};
gdi::HGDIOBJ g_utilObjects[2] = {};
// Stands for the stock default palette: the engine draws in RGB, so the palette is only a token.
const uint8_t kPaletteToken[1] = {0};

// Visits every font instance a Graph holds; the visitor answers 1 to go on, 0 to stop.
int16_t walkFonts(Graph *g, const std::function<int16_t(FontInst &)> &visit) {
    int16_t answer = 1;
    for (FontInst &f : g->look.fontInst)
        if (!(answer = visit(f))) return 0;
    if (!(answer = visit(g->look.lookFontA))) return 0;
    if (!(answer = visit(g->defaultFont))) return 0;
    return answer;
}
}  // namespace

namespace hbw {
int16_t labelClipping() { return g_labelClipping; }
}

extern "C" {

int16_t CopyToNewFontMaster(Graph *g) {
    if (!g) return HBW_NOOBJECT;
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
        walkFonts(g, [&](FontInst &f) -> int16_t {
            if (f.faceIndex != i) return 1;
            tbl[i].pitchAndFamily = uint8_t(f.pitchAndFamily);
            tbl[i].charSet = uint8_t(f.charSet);
            return 0;
        });
        tbl[i].inUse = old.flags;
    }
    return 0;
}

int16_t CopyFontMasterToOld(Graph *g) {
    if (!g) return HBW_NOOBJECT;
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
    if (!g) return HBW_NOOBJECT;
    if (g->fontMaster.fontInfoCount == 0) {
        FontNameInfo arial{};
        std::strcpy(arial.faceName, "Arial");
        arial.pitchAndFamily = 0x22;
        arial.charSet = 0;
        AddFontToFontMaster(&g->fontMaster, &arial);
    }
    int16_t count = g->fontMaster.fontInfoCount;
    return walkFonts(g, [&](FontInst &f) -> int16_t {
        if (f.faceIndex < 0 || f.faceIndex >= count) f.faceIndex = 0;
        return 1;
    });
}

// There is no windowing-system version to ask on this platform: the answer is that of a current
// system, which is not a 3.1x one.
int16_t IsVersion31orHigher(void) { return 0; }
int16_t Font_Truetype(int16_t fontType) { return IsVersion31orHigher() && (fontType & 4) ? 1 : 0; }

int16_t SetLabelClipping(int16_t flag) { return g_labelClipping = flag; }

void *xLoadBitmap(void *, const char *name, const char *file, int32_t line) {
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
    return 0;
}

void *GetDefaultPalette(void) {
    if (!g_defaultPalette) g_defaultPalette = const_cast<uint8_t *>(kPaletteToken);
    return g_defaultPalette;
}

void *FreeDefaultPalette(void) {
    void *old = g_defaultPalette;
    g_defaultPalette = nullptr;
    return old;
}

void *GetPalHBrush(int16_t index) { return g_palBrushes[index >= 0 && index <= 255 ? index : 255]; }
uint32_t GetIndKestrelRGB(int32_t, uint32_t color) { return color; }

}  // extern "C"
