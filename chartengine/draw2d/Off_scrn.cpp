// Off-screen maps (a memory context with its own bitmap, for the effects), pixel images (an 8-bit or
// 1-bit DIB copy of part of the port whose colour table is edited and copied back: lighten, darken,
// colourise), saving a window as a BMP file, and the translucent polygon fill.
#include "engine_private.h"
#include "chartengine/hbwraster.h"
#include "raster_private.h"

#include "gdi/gdi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
using gdi::BITMAPINFO;
using gdi::BITMAPINFOHEADER;

int32_t span(int32_t a, int32_t b) { return hbw::absSpan(a, b); }

// The map is white and exactly right - left by bottom - top pixels, with right and bottom outside
// it; AllocPipHandle counts both edges in. The caller owns the result and gives it back through
// freeMap, which relies on the bitmap still being selected in the context. A failure at any stage
// returns null with nothing left allocated.
OSBitMap *allocMap(DrawEnvironment *e, const Rect *r, bool colour) {
    if (!hbw::live(e) || !r || !e->hOutDC) return nullptr;
    int32_t w = span(r->left, r->right), h = span(r->top, r->bottom);
    gdi::HDC mem = gdi::CreateCompatibleDC(hbw::outDC(e));
    if (!mem) return nullptr;
    // The colour bitmap is made from the output context, not from mem: a new memory context holds
    // a 1 by 1 monochrome bitmap, and a bitmap compatible with that would be monochrome too.
    gdi::HBITMAP bmp = colour ? gdi::CreateCompatibleBitmap(hbw::outDC(e), w, h) : gdi::CreateBitmap(w, h, 1, 1, nullptr);
    auto *m = static_cast<OSBitMap *>(_AllocPtrClear(sizeof(OSBitMap), __FILE__, __LINE__));
    if (!bmp || !m) {
        if (bmp) gdi::DeleteObject(bmp);
        if (m) _FreePtr(m, __FILE__, __LINE__);
        gdi::DeleteDC(mem);
        return nullptr;
    }
    m->pOSPort = mem;
    // The displaced bitmap is kept because GDI does not delete a bitmap that is still selected;
    // freeMap needs it to push the map's own bitmap out.
    m->hOldBitMap = gdi::SelectObject(mem, bmp);
    gdi::PatBlt(mem, 0, 0, w, h, gdi::WHITENESS);
    return m;
}

void freeMap(OSBitMap *m) {
    if (!m) return;
    auto mem = static_cast<gdi::HDC>(m->pOSPort);
    // SelectObject returns the object it replaces, here the map's own bitmap, so the record needs
    // no field for it.
    gdi::HGDIOBJ bmp = gdi::SelectObject(mem, m->hOldBitMap);
    if (bmp) gdi::DeleteObject(bmp);
    gdi::DeleteDC(mem);
    _FreePtr(m, __FILE__, __LINE__);
}

size_t pipPaletteBytes(const void *header) { return 4 * size_t(DibNumColors(header)); }

// The palette slot of a pixel image: the four bytes after "stop" behind the rows. Palette handles
// of the drawing layer are small numbers, so they fit.
uint8_t *paletteSlot(void *header) {
    // The slot lies after the header, the colour table and biSizeImage bytes of rows, so
    // biSizeImage has to hold the real size. With a 40-byte header, 256 colours and 2000 bytes of
    // rows, the marker is at 3064 and the slot at 3068. Null means there is no marker, hence
    // nowhere to keep a palette.
    auto *h = static_cast<BITMAPINFOHEADER *>(header);
    auto *end = static_cast<uint8_t *>(header) + h->biSize + pipPaletteBytes(header) + h->biSizeImage;
    return std::memcmp(end, "stop", 4) == 0 ? end + 4 : nullptr;
}

// The pixels of a rectangle of a context as a 24-bit DIB: header, then rows.
std::vector<uint8_t> dib24(gdi::HDC screen, gdi::HBITMAP bmp, int w, int h) {
    BITMAPINFOHEADER hd;
    hd.biWidth = w;
    hd.biHeight = h;
    hd.biBitCount = 24;
    // DIB rows are padded to a multiple of four bytes: 5 pixels need 15 bytes and take 16.
    hd.biSizeImage = gdi::DibRowBytes(w, 24) * gdi::DWORD(h);
    std::vector<uint8_t> out(40 + hd.biSizeImage);
    std::memcpy(out.data(), &hd, 40);
    // GetDIBits returns the number of rows it copied. Anything but the full height empties the
    // vector, and the callers take an empty vector as the failure.
    if (gdi::GetDIBits(screen, bmp, 0, gdi::UINT(h), out.data() + 40, reinterpret_cast<BITMAPINFO *>(out.data()),
                       gdi::DIB_RGB_COLORS) != h)
        out.clear();
    return out;
}

// A memory context with a bitmap of its own, released together.
struct MemBitmap {
    gdi::HDC dc = nullptr;
    gdi::HBITMAP bmp = nullptr;
    gdi::HGDIOBJ old = nullptr;
    ~MemBitmap() {
        // The bitmap has to leave the context before it can be deleted, and the context goes last.
        if (dc && old) gdi::SelectObject(dc, old);
        if (bmp) gdi::DeleteObject(bmp);
        if (dc) gdi::DeleteDC(dc);
    }
};

// Draws the polygon on a black mask as large as the DIB, reads the mask back in the same 24-bit
// layout and mixes the colour in wherever the mask is not black. The level is the weight of the
// background: 0 paints the plain colour, 255 leaves the picture as it was. It returns 0 or a
// status number, and the DIB changes only once every earlier step has succeeded. The points must
// not be empty.
int16_t blendPolygonIntoDib(std::vector<uint8_t> &dib, gdi::COLORREF colour, int level, std::vector<gdi::POINT> pts,
                            int minX, int minY, int width, int height, gdi::HDC reference) {
    if (gdi::GetRValue(colour) == 0 && gdi::GetGValue(colour) == 0 && gdi::GetBValue(colour) == 0)
        colour = gdi::RGB(1, 1, 1);  // differs from the black of the mask
    // The mask starts at the corner of the polygon's bounding box, so the device coordinates are
    // shifted to it. The points came by value, and the caller's list keeps its own.
    for (auto &p : pts) p.x -= minX, p.y -= minY;
    pts.push_back(pts.front());
    if (dib.size() < 40) return 20;
    BITMAPINFOHEADER hd;
    std::memcpy(&hd, dib.data(), 40);
    if (hd.biWidth < width || hd.biHeight < height) return 18;
    MemBitmap mask;
    mask.dc = gdi::CreateCompatibleDC(reference);
    if (!mask.dc) return 4;
    // The size comes from the DIB header, not from width and height, so that one byte offset means
    // the same pixel in both buffers.
    mask.bmp = gdi::CreateCompatibleBitmap(reference, hd.biWidth, hd.biHeight);
    if (!mask.bmp) return 10;
    mask.old = gdi::SelectObject(mask.dc, mask.bmp);
    gdi::PatBlt(mask.dc, 0, 0, hd.biWidth, hd.biHeight, gdi::BLACKNESS);
    gdi::HBRUSH brush = gdi::CreateSolidBrush(colour);
    // The pen has the colour of the brush because the outline pixels have to count as part of the
    // mask as well.
    gdi::HPEN pen = gdi::CreatePen(gdi::PS_SOLID, 1, colour);
    gdi::HGDIOBJ ob = gdi::SelectObject(mask.dc, brush), op = gdi::SelectObject(mask.dc, pen);
    gdi::Polygon(mask.dc, pts.data(), int(pts.size()));
    gdi::SelectObject(mask.dc, ob);
    gdi::SelectObject(mask.dc, op);
    gdi::DeleteObject(brush);
    gdi::DeleteObject(pen);
    std::vector<uint8_t> m = dib24(mask.dc, mask.bmp, hd.biWidth, hd.biHeight);
    if (m.empty()) return 17;
    // 24-bit DIB pixels are stored as blue, green, red.
    const uint8_t fill[3] = {gdi::GetBValue(colour), gdi::GetGValue(colour), gdi::GetRValue(colour)};
    uint8_t *d = dib.data() + 40;
    const uint8_t *mk = m.data() + 40;
    // Steps of three bytes run through all rows without regard to padding. That holds because the
    // caller makes the width a multiple of four: 12 pixels take 36 bytes and need no padding,
    // whereas 5 pixels would take 16 and the next row would be read out of step.
    for (size_t i = 0; i + 2 < hd.biSizeImage; i += 3) {
        if (!mk[i] && !mk[i + 1] && !mk[i + 2]) continue;
        // Each product is cut to a whole number by itself. Fill 200 over 100 at level 128 gives
        // 200 * 127 / 255 = 99 plus 100 * 128 / 255 = 50, so 149. The weights add up to 255, so
        // the sum cannot exceed a byte.
        for (int c = 0; c < 3; ++c) d[i + size_t(c)] = uint8_t(fill[c] * (255 - level) / 255 + d[i + size_t(c)] * level / 255);
    }
    return 0;
}
}  // namespace

extern "C" {

OSBitMap *AllocOSBitMapPtr(DrawEnvironment *e, const Rect *r) { return allocMap(e, r, false); }
OSPixMap *AllocOSPixMapPtr(DrawEnvironment *e, const Rect *r) { return allocMap(e, r, true); }
void FreeOSBitMapPtr(OSBitMap *m) { freeMap(m); }
void FreeOSPixMapPtr(OSPixMap *m) { freeMap(m); }

int16_t CopyPixels(DrawEnvironment *dest, DrawEnvironment *src, const Box *d, const Box *s) {
    if (!hbw::live(dest) || !hbw::live(src) || !d || !s) return HBW_NOOBJECT;
    // The extents are absolute, but left and top are the origin as given, so both boxes should run
    // from left to right and from top to bottom. Boxes of different size stretch the picture.
    gdi::StretchBlt(hbw::outDC(dest), d->left, d->top, span(d->left, d->right), span(d->top, d->bottom),
                    hbw::outDC(src), s->left, s->top, span(s->left, s->right), span(s->top, s->bottom), gdi::SRCCOPY);
    return 0;
}

int16_t GetMonoPixel(DrawEnvironment *e, int16_t x, int16_t y) {
    if (!hbw::live(e)) return 0;
    return gdi::GetPixel(hbw::outDC(e), x, y) == gdi::RGB(0, 0, 0) ? 1 : 0;
}
void SetMonoPixel(DrawEnvironment *e, int16_t x, int16_t y, int16_t on) {
    if (hbw::live(e)) gdi::SetPixel(hbw::outDC(e), x, y, on ? gdi::RGB(255, 255, 255) : gdi::RGB(0, 0, 0));
}
void GetColorPixel(DrawEnvironment *e, int16_t x, int16_t y, uint16_t rgb[3]) {
    if (!hbw::live(e) || !rgb) return;
    gdi::COLORREF c = gdi::GetPixel(hbw::outDC(e), x, y);
    // A component sits in the high byte of its 16-bit value: 255 becomes 65280. SetColorPixel
    // takes the high byte back, so a colour read here is written unchanged.
    rgb[0] = uint16_t(gdi::GetRValue(c) << 8), rgb[1] = uint16_t(gdi::GetGValue(c) << 8), rgb[2] = uint16_t(gdi::GetBValue(c) << 8);
}
void SetColorPixel(DrawEnvironment *e, int16_t x, int16_t y, const uint16_t rgb[3]) {
    if (hbw::live(e) && rgb) gdi::SetPixel(hbw::outDC(e), x, y, gdi::RGB(rgb[0] >> 8, rgb[1] >> 8, rgb[2] >> 8));
}

void *xCreateRoundRectRgn(int32_t l, int32_t t, int32_t r, int32_t b, int32_t cw, int32_t ch, const char *, int32_t) {
    return gdi::CreateRoundRectRgn(l, t, r, b, cw, ch);
}
// The region leaves out the right and bottom edges, as GDI rectangular regions do. The caller owns
// it and releases it with xDeleteObject.
void *xCreateRectRgnIndirect(const Rect *r, const char *, int32_t) {
    if (!r) return nullptr;
    gdi::RECT g = {r->left, r->top, r->right, r->bottom};
    return gdi::CreateRectRgnIndirect(&g);
}
int16_t xDeleteObject(void *object, const char *, int32_t) { return int16_t(gdi::DeleteObject(object)); }

// Takes a rectangle in device pixels, copies that part of the port into a bitmap and converts the
// bitmap to a DIB. The caller owns the handle and releases it with FreePipHandle.
MEMHDL AllocPipHandle(DrawEnvironment *e, const Rect *r, int16_t wantColor) {
    if (!hbw::live(e) || !r || !e->hOutDC) return nullptr;
    // Both edges belong to the image, in either order: 10 to 19 is 10 pixels wide.
    int32_t w = span(r->left, r->right) + 1, h = span(r->top, r->bottom) + 1;
    MemBitmap copy;
    copy.dc = gdi::CreateCompatibleDC(hbw::outDC(e));
    if (!copy.dc) return nullptr;
    copy.bmp = gdi::CreateCompatibleBitmap(hbw::outDC(e), w, h);
    if (!copy.bmp) return nullptr;
    copy.old = gdi::SelectObject(copy.dc, copy.bmp);
    if (!gdi::BitBlt(copy.dc, 0, 0, w, h, hbw::outDC(e), std::min(r->left, r->right), std::min(r->top, r->bottom),
                     gdi::SRCCOPY))
        return nullptr;
    // The bitmap leaves its context before the conversion reads it. Clearing old tells the
    // destructor that nothing is left to put back.
    gdi::SelectObject(copy.dc, copy.old);
    copy.old = nullptr;
    return DibFromBitmap(copy.bmp, gdi::BI_RGB, wantColor == PIP_WANT_COLOR ? 8 : 1, nullptr);
}

void FreePipHandle(MEMHDL pip) {
    if (!pip) return;
    // The palette handle is stored inside the image, so it has to be released while that memory
    // still exists.
    DisposePalette(LockHandle(pip));
    _FreeHandle(pip, __FILE__, __LINE__);
}

void *GetPipAddr(void *header) {
    if (!header) return nullptr;
    // The rows start right behind the header and the colour table. In a DIB of positive height the
    // first of them is the bottom row of the picture.
    return static_cast<uint8_t *>(header) + static_cast<BITMAPINFOHEADER *>(header)->biSize + pipPaletteBytes(header);
}
int32_t GetPipRowBytes(const void *header) {
    if (!header) return 0;
    auto *h = static_cast<const BITMAPINFOHEADER *>(header);
    return int32_t(gdi::DibRowBytes(h->biWidth, h->biBitCount));
}

int16_t CopyPipToDE(DrawEnvironment *e, MEMHDL pip, const Rect *r) {
    if (!hbw::live(e) || !e->hOutDC) return HBW_NOOBJECT;
    const BITMAPINFOHEADER *h = hbw::dibHeader(pip);
    if (!h || !r) return HBW_BADARG;
    // The rectangle counts both edges, as in AllocPipHandle, and is cut to the image so that
    // nothing outside it is read. The height may be negative in a top-down DIB, hence the absolute
    // value.
    int32_t w = std::min<int32_t>(span(r->left, r->right) + 1, h->biWidth);
    int32_t ht = std::min<int32_t>(span(r->top, r->bottom) + 1, std::abs(h->biHeight));
    DibBlt(e->hOutDC, int16_t(std::min(r->left, r->right)), int16_t(std::min(r->top, r->bottom)), int16_t(w),
           int16_t(ht), pip, 0, 0, gdi::SRCCOPY);
    return 0;
}

// Returns a new table of red, green and blue words, six bytes for each colour, which the caller
// releases with FreePipColorTable. Null means that the image has no colour table or that memory
// ran out.
uint16_t *GetPipColorTable(const void *header) {
    int16_t n = GetPipColorTableCount(header);
    if (n <= 0) return nullptr;
    auto *t = static_cast<uint16_t *>(_AllocPtr(MEMSIZE(6 * n), __FILE__, __LINE__));
    if (!t) return nullptr;
    const auto *q = static_cast<const uint8_t *>(header) + static_cast<const BITMAPINFOHEADER *>(header)->biSize;
    // The DIB stores blue, green, red and a reserved byte, so the order is turned round here. A
    // byte becomes the high half of its word: 0x80 gives 0x8000.
    for (int i = 0; i < n; ++i)
        t[3 * i] = uint16_t(q[4 * i + 2] << 8), t[3 * i + 1] = uint16_t(q[4 * i + 1] << 8), t[3 * i + 2] = uint16_t(q[4 * i] << 8);
    return t;
}
int16_t GetPipColorTableCount(const void *header) { return DibNumColors(header); }
// The table must hold three words for each colour the header declares. Set it before the first
// GetPipColorIndex, because a palette already kept behind the rows is not rebuilt here.
int16_t SetPipColorTable(void *header, const uint16_t *t) {
    int16_t n = GetPipColorTableCount(header);
    if (!t) return 0;
    auto *q = static_cast<uint8_t *>(header) + static_cast<BITMAPINFOHEADER *>(header)->biSize;
    for (int i = 0; i < n; ++i)
        q[4 * i + 2] = uint8_t(t[3 * i] >> 8), q[4 * i + 1] = uint8_t(t[3 * i + 1] >> 8), q[4 * i] = uint8_t(t[3 * i + 2] >> 8);
    return n;
}
void FreePipColorTable(uint16_t *t) {
    if (t) _FreePtr(t, __FILE__, __LINE__);
}

// The palette is built on the first call and its handle is kept in the slot, so later calls on the
// same image only look the colour up. DisposePalette releases it.
int16_t GetPipColorIndex(void *header, const uint16_t rgb[3]) {
    if (!header || !rgb) return -1;
    uint8_t *slot = paletteSlot(header);
    uint32_t id = 0;
    if (slot) std::memcpy(&id, slot, 4);
    auto pal = reinterpret_cast<gdi::HPALETTE>(uintptr_t(id));
    bool kept = id != 0;
    if (!kept) {
        pal = static_cast<gdi::HPALETTE>(CreateBIPalette(header));
        if (!pal) return -1;
        uintptr_t v = reinterpret_cast<uintptr_t>(pal);
        // The slot has four bytes, so a larger handle value cannot be kept. Such a palette, or one
        // for an image without a slot, is deleted again below.
        if (slot && v <= 0xFFFFFFFFu) {
            id = uint32_t(v);
            std::memcpy(slot, &id, 4);
            kept = true;
        }
    }
    gdi::UINT i = gdi::GetNearestPaletteIndex(pal, gdi::RGB(rgb[0] >> 8, rgb[1] >> 8, rgb[2] >> 8));
    if (!kept) gdi::DeleteObject(pal);
    return i == gdi::CLR_INVALID ? int16_t(-1) : int16_t(i);
}

void DisposePalette(void *header) {
    uint8_t *slot = header ? paletteSlot(header) : nullptr;
    if (!slot) return;
    uint32_t id = 0;
    std::memcpy(&id, slot, 4);
    if (id) gdi::DeleteObject(reinterpret_cast<gdi::HGDIOBJ>(uintptr_t(id)));
    // Zero means that no palette is kept, so a second call does nothing and the next
    // GetPipColorIndex builds a new one.
    std::memset(slot, 0, 4);
}

}  // extern "C"

namespace {
// Lighten, darken and colourise change the colour table of a pixel image of the area and copy it back.
template <class Change> int16_t recolour(DrawEnvironment *e, const Rect *r, Change change) {
    if (!hbw::live(e) || !r) return HBW_NOOBJECT;
    // vdRect converts in place to device coordinates, so it works on a copy and the caller's
    // rectangle stays virtual.
    Rect dev = *r;
    vdRect(e, &dev);
    MEMHDL pip = AllocPipHandle(e, &dev, PIP_WANT_COLOR);
    if (!pip) return HBW_NOMEMORY;
    void *h = LockHandle(pip);
    uint16_t *t = GetPipColorTable(h);
    if (!t) {
        FreePipHandle(pip);
        return HBW_NOMEMORY;
    }
    int16_t n = GetPipColorTableCount(h);
    // The change gets the component, 0 red, 1 green, 2 blue, and its 16-bit value. Its result may
    // leave the range and is clamped, not wrapped.
    for (int i = 0; i < 3 * n; ++i) t[i] = uint16_t(std::clamp<int32_t>(change(i % 3, t[i]), 0, 65535));
    // Only the colour table changes, not the pixel indices, so the work depends on the number of
    // colours and not on the area.
    SetPipColorTable(h, t);
    CopyPipToDE(e, pip, &dev);
    FreePipColorTable(t);
    FreePipHandle(pip);
    return 0;
}
}  // namespace

extern "C" {

// The delta is in 16-bit units, and 256 is one step of a DIB byte. A component of 51200 with delta
// 20000 gives 71200 and is clamped to 65535.
int16_t LightenDarkenRect(DrawEnvironment *e, const Rect *r, int32_t delta) {
    return recolour(e, r, [&](int, uint16_t c) { return int32_t(c) + delta; });
}

int16_t ColorizeRect(DrawEnvironment *e, const Rect *r, int16_t red, int16_t green, int16_t blue, int16_t percent) {
    // The components fit up to 102, which gives 65280; 103 would wrap to 384.
    const int32_t target[3] = {uint16_t(red * 640), uint16_t(green * 640), uint16_t(blue * 640)};
    // Moves each component the given share of the way to the target: from 25600 towards 64000 at
    // 50 percent gives 25600 + 50 * 38400 / 100 = 44800.
    return recolour(e, r, [&](int k, uint16_t c) { return int32_t(c) + percent * (target[k] - int32_t(c)) / 100; });
}

int16_t AllocOffScreen(DrawEnvironment *e, MEMHDL *dib, const Rect *r) {
    if (!hbw::live(e) || !dib || !r) return HBW_NOOBJECT;
    Rect area = *r;
    int32_t h = span(area.top, area.bottom);
    // An area above 65535 pixels is reported but still made, with its width cut. At 200 rows, a
    // width of 400 makes 80000 pixels and is reduced to 65536 / 200 = 327.
    if (int64_t(h) * (int64_t(area.right) - area.left) > 65535) {
        xReportError(nullptr, 8, 1, 0, __FILE__, __LINE__);
        area.right = int16_t(area.left + 65536 / std::max(h, 1));
    }
    *dib = AllocPipHandle(e, &area, PIP_WANT_COLOR);
    if (!*dib) {
        xReportError(nullptr, 8, 1, 0, __FILE__, __LINE__);
        return HBW_NOMEMORY;
    }
    // From here the port is the image handle, not a device context, so the pixels had to be copied
    // from the old port first. The caller's variable and the environment hold the same handle.
    DESetPortInfo(e, *dib, PORT_PIXELIMAGE);
    e->hPixelImage = *dib;
    return 0;
}

// The image is the client area itself: its last row and column are right - 1 and bottom - 1.
int16_t WriteBMP(void *window, DrawEnvironment *e, int32_t, const char *fileName) {
    auto wnd = static_cast<gdi::HWND>(window);
    gdi::RECT client;
    if (!hbw::live(e) || !fileName || !gdi::GetClientRect(wnd, &client) || client.right <= client.left ||
        client.bottom <= client.top)
        return 0;
    gdi::HDC dc = gdi::GetDC(wnd);
    if (!dc) return 0;
    DESetPortInfo(e, dc, PORT_WINDOW);
    DrawBegin(e);
    // AllocPipHandle counts both edges, so a client area 800 wide is passed as 0 to 799.
    Rect area = {client.left, client.top, client.right - 1, client.bottom - 1};
    MEMHDL image = AllocPipHandle(e, &area, PIP_WANT_COLOR);
    int16_t written = image ? WriteDIB(fileName, image) : 0;
    if (image) FreePipHandle(image);
    // DrawEnd puts objects and state back into the window's context, so it has to run before that
    // context is released.
    DrawEnd(e);
    gdi::ReleaseDC(wnd, dc);
    return written;
}

// Copies the polygon's bounding box from the context, mixes the colour into the copy and writes it
// back. The level is the share of the background that stays, 0 to 255. The result is 0 or a status
// number. Once the arguments pass, the caller's points are overwritten with their device
// coordinates.
int16_t FillPolygonTranslucent(void *dcp, uint32_t colour, int16_t level, Point *points, int16_t count) {
    if (!points || count <= 0) return 1;
    if (count < 3) return 2;
    if (level < 0 || level > 255) return 11;
    auto dc = static_cast<gdi::HDC>(dcp);
    std::vector<gdi::POINT> pts(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) pts[size_t(i)] = {points[i].x, points[i].y};
    gdi::LPtoDP(dc, pts.data(), count);
    for (int i = 0; i < count; ++i) points[i] = {pts[size_t(i)].x, pts[size_t(i)].y};
    // With the mapping reset to plain pixels, the device coordinates serve directly for the copies
    // below. RestoreDC brings the caller's mapping back, so errors after this point set st and do
    // not return early.
    int saved = gdi::SaveDC(dc);
    gdi::SetMapMode(dc, gdi::MM_TEXT);
    gdi::SetWindowOrgEx(dc, 0, 0, nullptr);
    gdi::SetViewportOrgEx(dc, 0, 0, nullptr);
    int minX = 20000, minY = 20000, maxX = 0, maxY = 0;
    for (auto &p : pts) {
        minX = std::min<int>(minX, p.x), minY = std::min<int>(minY, p.y);
        maxX = std::max<int>(maxX, p.x), maxY = std::max<int>(maxY, p.y);
    }
    int height = maxY - minY + 1;
    // Rounds up to a multiple of four pixels, which blendPolygonIntoDib needs for rows without
    // padding. Points from 0 to 9 cover 10 pixels and give 8 + 4 = 12; from 0 to 7 they cover 8
    // and give 4 + 4 = 8.
    int width = (maxX - minX) / 4 * 4 + 4;
    int16_t st = 0;
    {
        MemBitmap copy;
        copy.dc = gdi::CreateCompatibleDC(dc);
        if (!copy.dc) st = 3;
        else if (height <= 0 || !(copy.bmp = gdi::CreateCompatibleBitmap(dc, width, height))) st = 9;
        std::vector<uint8_t> dib;
        if (!st) {
            copy.old = gdi::SelectObject(copy.dc, copy.bmp);
            gdi::BitBlt(copy.dc, 0, 0, width, height, dc, minX, minY, gdi::SRCCOPY);
            dib = dib24(copy.dc, copy.bmp, width, height);
            if (dib.empty()) st = 17;
        }
        // The mask drops the top byte, leaving a plain red, green and blue value.
        if (!st) st = blendPolygonIntoDib(dib, colour & 0xFFFFFF, level, pts, minX, minY, width, height, dc);
        // The port is written only when every step has succeeded; otherwise its picture stays as
        // it was.
        if (!st)
            gdi::StretchDIBits(dc, minX, minY, width, height, 0, 0, width, height, dib.data() + 40,
                               reinterpret_cast<const BITMAPINFO *>(dib.data()), gdi::DIB_RGB_COLORS, gdi::SRCCOPY);
    }
    gdi::RestoreDC(dc, saved);
    return st;
}

}  // extern "C"
