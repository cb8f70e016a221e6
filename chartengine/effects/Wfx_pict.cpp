// Picture layers of an effect: a DIB (a ".BMP" file, its temporary ".QTB" copy, or a bitmap resource)
// or a metafile (a ".WMF" file, an embedded one, or the host's) painted into a shape at natural size,
// stretched or tiled; metafiles replayed into metafile ports with their window rewritten; a labelled
// placeholder when the picture cannot be shown; and a picture's natural bounds for size-to-picture.
#include "engine_private.h"
#include "chartengine/hbwdata.h"
#include "chartengine/hbwraster.h"
#include "sfx_picture.h"
#include "sfx_private.h"
#include "../draw2d/raster_private.h"

#include "gdi/gdi.h"
#include "files/claim.h"
#include "files/files.h"
#include "profile/profile.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

namespace {
using gdi::BITMAPINFOHEADER;

// What the last picture load found: shown in the placeholder's title.
enum PictStatus { kNoMemory = 0, kNotFound = 1, kDamaged = 2, kTrueColour = 3 };
int g_status = kNotFound;
gdi::DWORD g_rop = gdi::SRCCOPY;
int16_t g_placeable = 0;
Rect g_placeableBounds = {0, 0, 0, 0};

bool has(const char *name, const char *part) { return std::strstr(name, part) != nullptr; }

std::string upper(std::string s) {
    for (char &c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A shortcut named in the file name is followed to its target, by the file services' rule: one another
// account made where others may write is not (the name itself is then opened, and refused the same way).
std::string followLink(const char *fileName) {
    if (has(upper(fileName).c_str(), ".LNK")) {
        // The target the rule's walk found is the one taken: the link is not read again by its name, which
        // another account may have turned into a link of its own meanwhile.
        try {
            return files::linkTarget(fileName).string();
        } catch (const std::system_error &e) {
            if (e.code().value() == EACCES) return fileName;
        }
        // A shortcut that leads nowhere (a loop): read as far as it goes, for the reason it cannot be shown.
        char target[260];
        if (ResolveShortcut(nullptr, fileName, target, sizeof target)) return target;
    }
    return fileName;
}

void releaseDib(void *dib) { _FreeHandle(dib, __FILE__, __LINE__); }
void releaseMetafile(void *mf) { gdi::DeleteMetaFile(static_cast<gdi::HMETAFILE>(mf)); }

// The temporary copy of a picture: "<folder>/<base name>.QTB". The folder is taken whole, however
// long: a folder cut to a buffer's size would name another place, where no copy is found. A folder the
// settings give as a relative one (".", the default) is taken from the picture's own folder, never from the
// current folder: that may be a shared one, where another account's file would be drawn for the picture.
std::string tempCopyName(const char *name) {
    std::string folder = profile::readEntry("WinGrx", "GPFX_TEMPDIR", ".", "WINGRX.INI");
    std::string base = name;
    std::string beside = ".";
    size_t slash = base.find_last_of("/\\");
    if (slash != std::string::npos) {
        beside = slash == 0 ? "/" : base.substr(0, slash);
        base = base.substr(slash + 1);
    }
    if (folder.empty() || folder == ".") {
        folder = beside;
    } else if (folder[0] != '/') {
        folder = beside + "/" + folder;
    }
    size_t dot = base.find_last_of('.');
    if (dot != std::string::npos) base = base.substr(0, dot);
    return (folder == "/" ? "" : folder) + "/" + base + ".QTB";
}

// The temporary copy, when there is one that may stand for the picture: a regular file (opened without
// waiting) of this user's or of the picture's owner. A copy another account put in a folder it may write
// is not drawn in place of someone else's picture.
MEMHDL openTempCopy(const char *name) {
    const std::string copy = tempCopyName(name);
    FILE *f = hbw::openPictureFile(copy.c_str());
    if (!f) return nullptr;
    struct stat st {}, picture {};
    const bool own = ::fstat(::fileno(f), &st) == 0 &&
                     (st.st_uid == ::geteuid() || (::stat(name, &picture) == 0 && st.st_uid == picture.st_uid));
    if (!own) {
        std::fclose(f);
        return nullptr;
    }
    int why;
    return hbw::readDib(f, &why);
}

// A device bitmap of the DIB, or null: 24-bit pictures are not shown (status 3); a failure to make
// the bitmap is a lack of memory (status 0).
gdi::HBITMAP bitmapOf(MEMHDL dib, int16_t paletteUse) {
    const BITMAPINFOHEADER *h = hbw::dibHeader(dib);
    if (!h) return nullptr;
    if (h->biBitCount == 24) {
        g_status = kTrueColour;
        return nullptr;
    }
    void *pal = paletteUse ? CreateDibPalette(dib) : nullptr;
    if (!pal) pal = GetDefaultPalette();
    auto bmp = static_cast<gdi::HBITMAP>(BitmapFromDib(dib, pal));
    if (!bmp) g_status = kNoMemory;
    if (pal != GetDefaultPalette()) gdi::DeleteObject(pal);
    return bmp;
}

// The natural size of a bitmap of w x h pixels: screen pixels of 1/96 inch at the reference context's
// resolution; on metafile ports the pixels themselves.
void naturalSize(DrawEnvironment *e, int w, int h, int &nw, int &nh) {
    if (e->nPortKind == PORT_METAFILE || !e->hRefDC) {
        nw = w, nh = h;
        return;
    }
    auto scaled = [](int v, int dpi) { return hbw::roundToInt<int>(v * dpi * 0.010416666666666666); };
    nw = scaled(w, gdi::GetDeviceCaps(e->hRefDC, gdi::LOGPIXELSX));
    nh = scaled(h, gdi::GetDeviceCaps(e->hRefDC, gdi::LOGPIXELSY));
}

int16_t clamp16(int32_t v) { return int16_t(std::clamp<int32_t>(v, -32768, 32767)); }

int16_t dibLayer(DrawEnvironment *e, SFXLayer *layer, const Rect &r, gdi::HRGN region) {
    SFXPictBytes &p = layer->u.pict;
    auto bmp = static_cast<gdi::HBITMAP>(GetBitmapHdl(layer, p.szPictName));
    if (!bmp) return 0;
    MEMHDL dib = hbw::SFXPictureFind(p.hPict);
    gdi::HDC dc = hbw::outDC(e);
    gdi::HPALETTE pal = nullptr, oldPal = nullptr;
    if (p.nPictKind && dib) {
        pal = static_cast<gdi::HPALETTE>(CreateDibPalette(dib));
        if (pal) {
            oldPal = gdi::SelectPalette(dc, pal, p.nPictKind == 2);
            gdi::RealizePalette(dc);
        }
    }
    gdi::BITMAP bm{};
    gdi::GetObject(bmp, sizeof bm, &bm);
    int nw, nh;
    naturalSize(e, bm.bmWidth, bm.bmHeight, nw, nh);
    gdi::RECT box = hbw::toGdi(r);
    auto copy = [&](int x, int y, int w, int h) {
        StretchDibBlt(dc, clamp16(x), clamp16(y), clamp16(w), clamp16(h), dib, 0, 0, clamp16(bm.bmWidth),
                      clamp16(bm.bmHeight), g_rop, region, e->nPortKind);
    };
    if (dib && nw > 0 && nh > 0) {
        if (p.pictScale == 0) {
            copy(box.left, box.top, nw, nh);
        } else if (p.pictScale == 1) {
            copy(box.left, box.top, box.right - box.left, box.bottom - box.top);
        } else if (p.pictScale == 4) {
            bool mirrorColumns = p.nPictTile == 1 || p.nPictTile == 3, mirrorRows = p.nPictTile == 2 || p.nPictTile == 3;
            int row = 0;
            for (int y = box.top; y < box.bottom; y += nh, ++row) {
                int column = 0;
                for (int x = box.left; x < box.right; x += nw, ++column) {
                    // A mirrored tile runs from its last pixel back, over the same cell.
                    bool mx = mirrorColumns && column % 2, my = mirrorRows && row % 2;
                    copy(mx ? x + nw - 1 : x, my ? y + nh - 1 : y, mx ? -nw : nw, my ? -nh : nh);
                }
            }
        }
    }
    if (pal) {
        gdi::SelectPalette(dc, oldPal, gdi::TRUE);
        gdi::RealizePalette(dc);
        gdi::DeleteObject(pal);
    }
    gdi::DeleteObject(bmp);
    return 1;
}

// The grey box with crossed diagonals and a title strip naming the picture and why it is missing.
void placeholder(DrawEnvironment *e, const SFXLayer &layer, const Rect &r) {
    gdi::HDC dc = hbw::outDC(e);
    gdi::RECT box = hbw::toGdi(r);
    auto grey = static_cast<gdi::HBRUSH>(gdi::GetStockObject(gdi::LTGRAY_BRUSH));
    auto black = static_cast<gdi::HBRUSH>(gdi::GetStockObject(gdi::BLACK_BRUSH));
    gdi::FillRect(dc, &box, grey);
    gdi::FrameRect(dc, &box, black);
    gdi::HGDIOBJ oldPen = gdi::SelectObject(dc, gdi::GetStockObject(gdi::BLACK_PEN));
    gdi::MoveToEx(dc, box.left, box.top, nullptr);
    gdi::LineTo(dc, box.right, box.bottom);
    gdi::MoveToEx(dc, box.right, box.top, nullptr);
    gdi::LineTo(dc, box.left, box.bottom);
    gdi::SelectObject(dc, oldPen);
    gdi::RECT strip = {box.left, box.top, box.right, std::min(box.bottom, box.top + 15)};
    gdi::FillRect(dc, &strip, grey);
    gdi::FrameRect(dc, &strip, black);
    char name[sizeof layer.u.pict.szPictName + 1] = {};
    std::memcpy(name, layer.u.pict.szPictName, sizeof layer.u.pict.szPictName);
    char text[256];
    switch (g_status) {
    case kNoMemory: std::snprintf(text, sizeof text, "PICTURE: %s (Not Enough Memory)", name); break;
    case kDamaged: std::snprintf(text, sizeof text, "PICTURE: %s (Damaged)", name); break;
    case kTrueColour: std::snprintf(text, sizeof text, "24-BIT PICTURE: %s", name); break;
    default: std::snprintf(text, sizeof text, "PICTURE: %s (Not Found)", name); break;
    }
    gdi::HGDIOBJ oldFont = gdi::SelectObject(dc, gdi::GetStockObject(gdi::ANSI_VAR_FONT));
    gdi::COLORREF oldColour = gdi::SetTextColor(dc, gdi::RGB(0, 0, 0));
    int oldMode = gdi::SetBkMode(dc, gdi::TRANSPARENT);
    gdi::RECT line = {strip.left + 5, strip.top, strip.right, strip.bottom};
    gdi::DrawText(dc, text, -1, &line, gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_LEFT | gdi::DT_NOPREFIX);
    gdi::SetBkMode(dc, oldMode);
    gdi::SetTextColor(dc, oldColour);
    gdi::SelectObject(dc, oldFont);
    xReportError(nullptr, 2051, 1, 0, __FILE__, __LINE__);
}

// Replaying a metafile into a metafile port: the window origin and extent it sets are rewritten so
// that its picture lands on the target rectangle of the destination.
struct Placement {
    int32_t destWidth, destHeight;
    int32_t targetWidth, targetHeight;
    int32_t targetLeft, targetTop;
    int32_t extentX, extentY;
    int32_t originX, originY;
    int32_t originRewritten, originSeen;
};

void rewriteOrigin(gdi::HDC dc, Placement &p, const char *format) {
    int32_t x = p.originX - (p.targetWidth ? p.extentX * p.targetLeft / p.targetWidth : 0);
    int32_t y = p.originY - (p.targetHeight ? p.extentY * p.targetTop / p.targetHeight : 0);
    gdi::SetWindowOrgEx(dc, x, y, nullptr);
    p.originRewritten = 1;
    hbw_dprintf(format, int(p.originX), int(p.originY), int(x), int(y));
}

int enumRecord(gdi::HDC dc, gdi::HANDLETABLE *table, const gdi::BYTE *rec, gdi::UINT bytes, int objects, intptr_t data) {
    auto &p = *reinterpret_cast<Placement *>(data);
    uint16_t fn = uint16_t(rec[4] | (rec[5] << 8));
    auto param = [&](int i) { return int32_t(uint16_t(rec[6 + 2 * i] | (rec[7 + 2 * i] << 8))); };
    if (fn == 0x020B && bytes >= 10) {
        hbw_dprintf("MyEnumMFProc: META_SETWINDOWORG\n");
        p.originY = param(0), p.originX = param(1);
        p.originSeen = 1;
        if (p.extentX) rewriteOrigin(dc, p, "MyEnumMFProc: META_SETWINDOWORG orig=(%d,%d) new=(%d,%d)\n");
        return 1;
    }
    if (fn == 0x020C && bytes >= 10) {
        hbw_dprintf("MyEnumMFProc: META_SETWINDOWEXT\n");
        p.extentY = param(0), p.extentX = param(1);
        int32_t cx = p.targetWidth ? p.destWidth * p.extentX / p.targetWidth : p.extentX;
        int32_t cy = p.targetHeight ? p.extentY * p.destHeight / p.targetHeight : p.extentY;
        gdi::SetWindowExtEx(dc, cx, cy, nullptr);
        hbw_dprintf("MyEnumMFProc: META_SETWINDOWEXT new cxMeta,cyMeta=(%d,%d)\n", int(cx), int(cy));
        if (p.originSeen && !p.originRewritten)
            rewriteOrigin(dc, p, "MyEnumMFProc: META_SETWINDOWEXT SetWindowOrg orig=(%d,%d) new=(%d,%d)\n");
        return 1;
    }
    gdi::PlayMetaFileRecord(dc, table, rec, bytes, gdi::UINT(objects));
    return 1;
}

void replay(DrawEnvironment *e, gdi::HMETAFILE mf, int32_t left, int32_t top, int32_t width, int32_t height) {
    Placement p{};
    p.destWidth = hbw::absSpan(e->destRect.left, e->destRect.right);
    p.destHeight = hbw::absSpan(e->destRect.top, e->destRect.bottom);
    p.targetWidth = width, p.targetHeight = height, p.targetLeft = left, p.targetTop = top;
    gdi::EnumMetaFile(hbw::outDC(e), mf, enumRecord, reinterpret_cast<intptr_t>(&p));
}

// A metafile for the layer: the host's for kind 6, else the file or the embedded picture kept in hPict.
// The caller deletes what it gets (a copy).
gdi::HMETAFILE metafileOf(DrawEnvironment *e, SFXLayer *layer, const char *name, int16_t &placeable, Rect &bounds) {
    SFXPictBytes &p = layer->u.pict;
    if (layer->nLayerKind == SFX_LAYER_PICTHOST) {
        DataInfo info{};
        if (!e->pGraph || !GetGraphDataInfo(e->pGraph, &info) || !info.pictureProc) return nullptr;
        void *mf = nullptr;
        placeable = 0;
        bounds = {0, 0, 0, 0};
        if (!info.pictureProc(info.user, name, &mf, &placeable, &bounds) || !mf) return nullptr;
        // The host keeps its metafile; the drawing plays a copy.
        return gdi::CopyMetaFile(static_cast<gdi::HMETAFILE>(mf), nullptr);
    }
    int16_t kind = has(name, "*GPHF_META*") ? 23 : has(name, ".WMF") ? 16 : 0;
    if (!kind) return nullptr;
    auto kept = static_cast<gdi::HMETAFILE>(hbw::SFXPictureFind(p.hPict));
    if (!kept && kind == 16) {
        kept = static_cast<gdi::HMETAFILE>(APMtoWMF(name));
        if (!kept) return nullptr;
        hbw::SFXPictureDrop(p.hPict);
        p.hPict = hbw::SFXPictureKeep(kept, releaseMetafile);
        p.nPictKind = kind;
    }
    if (!kept) return nullptr;
    placeable = g_placeable;
    bounds = g_placeableBounds;
    return gdi::CopyMetaFile(kept, nullptr);
}

// The metafile of a ".WMF" file, after a placeable header or at its start: the 18-byte header names the
// metafile's size in 16-bit words, and that claim is taken only where the file holds it and it is no more
// than the largest picture a chart fill may be. Only the claimed bytes are read; null for no picture.
gdi::HMETAFILE readMetafile(const std::string &path) {
    FILE *f = hbw::openPictureFile(path.c_str());
    if (!f) return nullptr;
    std::unique_ptr<FILE, int (*)(FILE *)> closing(f, std::fclose);
    if (std::fseek(f, 0, SEEK_END) != 0) return nullptr;
    const long end = std::ftell(f);
    if (end < 0) return nullptr;
    const auto total = uint64_t(end);
    auto at = [&](uint64_t offset) -> gdi::HMETAFILE {
        uint8_t head[18];
        if (!files::claimFits(offset, 18, total, 18) || std::fseek(f, long(offset), SEEK_SET) != 0 ||
            std::fread(head, 1, 18, f) != 18)
            return nullptr;
        const uint64_t bytes = 2 * uint64_t(uint32_t(head[6] | head[7] << 8 | head[8] << 16 | uint32_t(head[9]) << 24));
        if (bytes < 18 || !files::claimFits(offset, bytes, total, hbw::kMaxPictureMetafileBytes)) return nullptr;
        std::vector<uint8_t> data(bytes);
        if (std::fseek(f, long(offset), SEEK_SET) != 0 || hbw::readChunked(f, data.data(), data.size()) != data.size())
            return nullptr;
        return gdi::SetMetaFileBitsEx(gdi::UINT(data.size()), data.data());
    };
    uint8_t placeable[22];
    gdi::HMETAFILE mf = nullptr;
    if (total >= 22 && std::fseek(f, 0, SEEK_SET) == 0 && std::fread(placeable, 1, 22, f) == 22) {
        auto s16 = [&](int i) { return int16_t(placeable[i] | (placeable[i + 1] << 8)); };
        g_placeableBounds = {s16(6), s16(8), s16(10), s16(12)};
        mf = at(22);
    }
    g_placeable = mf ? 1 : 0;
    if (!mf) mf = at(0);
    return mf;
}
}  // namespace

namespace hbw {
int16_t DrawSFXPicture(DrawEnvironment *e, SFXLayer *layer, const Rect *r, void *region, SFXDrawState *state) {
    if (!hbw::live(e) || !layer || !r || !e->hOutDC) return 0;
    g_rop = state && state->bXorPass ? gdi::SRCINVERT : gdi::SRCCOPY;
    g_status = kNotFound;
    char name[sizeof layer->u.pict.szPictName + 1] = {};
    std::memcpy(name, layer->u.pict.szPictName, sizeof layer->u.pict.szPictName);
    auto rgn = static_cast<gdi::HRGN>(region);
    if (layer->nLayerKind == SFX_LAYER_PICTFILE && dibLayer(e, layer, *r, rgn)) return 1;
    if (DoMetaFile(e, layer, r, name)) return 1;
    placeholder(e, *layer, *r);
    return 0;
}
}  // namespace hbw

extern "C" {

MEMHDL OpenSFXDIB(const char *fileName) {
    if (!fileName) {
        g_status = kNotFound;
        return nullptr;
    }
    std::string path = followLink(fileName);
    int why;
    MEMHDL dib = hbw::openDib(path.c_str(), &why);
    if (!dib) g_status = why == 1 ? kNotFound : why == 2 ? kDamaged : kNoMemory;
    // Shortcuts that lead back to themselves are there but lead nowhere: damaged, not missing.
    if (!dib && why == 1) {
        std::error_code ec;
        (void)std::filesystem::status(path, ec);
        if (ec == std::errc::too_many_symbolic_link_levels) g_status = kDamaged;
    }
    return dib;
}

void *GetBitmapHdl(SFXLayer *layer, const char *name) {
    if (!layer || !name) return nullptr;
    SFXPictBytes &p = layer->u.pict;
    if (has(name, "#")) {
        // "#bitmap#module": the module must already be loaded in the process.
        const char *second = std::strchr(name + 1, '#');
        if (!second) return nullptr;
        std::string bitmap(name + 1, second), module(second + 1);
        void *handle = module.empty() ? nullptr : dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle) return nullptr;
        auto bmp = static_cast<gdi::HBITMAP>(xLoadBitmap(handle, bitmap.c_str(), __FILE__, __LINE__));
        dlclose(handle);
        p.nPictKind = 1;
        if (bmp && !p.hPict)
            if (MEMHDL dib = DibFromBitmap(bmp, gdi::BI_RGB, 8, nullptr)) p.hPict = hbw::SFXPictureKeep(dib, releaseDib);
        return bmp;
    }
    if (!has(name, ".BMP")) return nullptr;
    if (MEMHDL kept = hbw::SFXPictureFind(p.hPict)) {
        gdi::HBITMAP bmp = bitmapOf(kept, p.nPictKind);
        if (!bmp && g_status != kTrueColour)
            hbw_dprintf("GetBitmapHdl: Dib2Bitmap Failed on supposedly good DIB handle.\n");
        return bmp;
    }
    MEMHDL dib = openTempCopy(name);
    if (!dib) dib = OpenSFXDIB(name);
    if (!dib) return nullptr;
    p.hPict = hbw::SFXPictureKeep(dib, releaseDib);
    return bitmapOf(dib, p.nPictKind);
}

void *APMtoWMF(const char *fileName) {
    if (!fileName) return nullptr;
    // Memory for the metafile is bounded below, but a host may run under a tight limit: a failed
    // allocation is no picture, never an exception out of this C entry.
    try {
        return readMetafile(followLink(fileName));
    } catch (const std::bad_alloc &) {
        g_status = kNoMemory;
        return nullptr;
    }
}

int16_t DoMetaFile(DrawEnvironment *e, SFXLayer *layer, const Rect *r, const char *name) {
    if (!hbw::live(e) || !layer || !r || !name || !e->hOutDC) return 0;
    int16_t placeable = 0;
    Rect bounds{};
    gdi::HMETAFILE mf = metafileOf(e, layer, name, placeable, bounds);
    if (!mf) return 0;
    const SFXPictBytes &p = layer->u.pict;
    gdi::HDC dc = hbw::outDC(e);
    int saved = gdi::SaveDC(dc);
    gdi::RECT box = hbw::toGdi(*r);
    // The viewport is in device units: the rectangle's corners as the port maps them.
    gdi::POINT corner[2] = {{box.left, box.top}, {box.right, box.bottom}};
    if (e->nPortKind != PORT_METAFILE) gdi::LPtoDP(dc, corner, 2);
    auto viewport = [&](int w, int h) {
        gdi::SetMapMode(dc, gdi::MM_ANISOTROPIC);
        gdi::SetViewportOrgEx(dc, corner[0].x, corner[0].y, nullptr);
        gdi::SetViewportExtEx(dc, w, h, nullptr);
    };
    if (p.pictScale == 0) {
        if (e->nPortKind == PORT_METAFILE) {
            replay(e, mf, box.left, box.top, p.nPictWidth, p.nPictHeight);
        } else {
            viewport(p.nPictWidth, p.nPictHeight);
            gdi::PlayMetaFile(dc, mf);
        }
    } else if (p.pictScale == 1) {
        if (e->nPortKind == PORT_METAFILE) {
            replay(e, mf, box.left, box.top, box.right - box.left, box.bottom - box.top);
        } else {
            viewport(corner[1].x - corner[0].x, corner[1].y - corner[0].y);
            if (placeable) {
                gdi::SetWindowOrgEx(dc, bounds.left, bounds.top, nullptr);
                gdi::SetWindowExtEx(dc, bounds.right - bounds.left, bounds.bottom - bounds.top, nullptr);
            }
            gdi::PlayMetaFile(dc, mf);
        }
    } else {
        hbw_dprintf("DoMetaFile: ??? UNKNOWN pictScale ???\n");
    }
    gdi::DeleteMetaFile(mf);
    gdi::RestoreDC(dc, saved);
    return 1;
}

int16_t GetSFXPictBounds(Rect *r, SFXHandle *h) {
    if (!r || !h) return 2059;
    SFXLayer *layer = nullptr;
    for (int i = SFX_LAYER_COUNT - 1; i >= 0 && !layer; --i)
        if (h->layers[i].nLayerKind == SFX_LAYER_PICTFILE || h->layers[i].nLayerKind == SFX_LAYER_PICTHOST)
            layer = &h->layers[i];
    if (!layer) return 2059;
    char name[sizeof layer->u.pict.szPictName + 1] = {};
    std::memcpy(name, layer->u.pict.szPictName, sizeof layer->u.pict.szPictName);
    char found[1024];
    const char *use = name;
    if (!std::strchr(name, '*')) {
        if (DoSearchEnv(name, "HBWPATH", found, sizeof found) != 0) {
            xReportError(nullptr, 2050, 1, 0, __FILE__, __LINE__);
            return 2050;
        }
        use = found;
    }
    if (auto bmp = static_cast<gdi::HBITMAP>(GetBitmapHdl(layer, use))) {
        gdi::BITMAP bm{};
        gdi::GetObject(bmp, sizeof bm, &bm);
        *r = {0, 0, bm.bmWidth, bm.bmHeight};
        gdi::DeleteObject(bmp);
    } else {
        *r = {0, 0, layer->u.pict.nPictWidth, layer->u.pict.nPictHeight};
    }
    return 0;
}

int16_t GetDetNodePictBounds(Rect *r, const DetNodeRef *ref) {
    DetNode *n = ref ? LockDetNodeRef(ref) : nullptr;
    if (!n) return HBW_NOOBJECT;
    AreaInst *a = nullptr;
    GetDetNodeLooks(n, &a, nullptr, nullptr);
    if (!a || !a->color.hSFX) return 2059;
    return GetSFXPictBounds(r, static_cast<SFXHandle *>(a->color.hSFX));
}

}  // extern "C"
