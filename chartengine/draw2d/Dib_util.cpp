// Device-independent bitmaps as the engine keeps them: one memory handle with the 40-byte header, the
// colour table and the rows. Read from and written to BMP and DIB files (the headers checked against
// the file before anything is allocated), made from device bitmaps and painted back, also row by row
// through a region on ports that keep no clip of their own.
#include "engine_private.h"
#include "chartengine/hbwraster.h"
#include "raster_private.h"

#include "gdi/gdi.h"
#include "files/claim.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace {
using gdi::BITMAPINFO;
using gdi::BITMAPINFOHEADER;

constexpr size_t kChunk = 32768;
// Pictures larger than this many pixels are refused: far past any chart, and the pixels of one must
// still fit the drawing layer's bitmaps.
constexpr int64_t kMaxPixels = int64_t(1) << 26;
// The most bytes a drawable picture's rows take: its largest number of pixels at 32 bits each.
constexpr uint64_t kMaxRowBytes = uint64_t(kMaxPixels) * 4;

uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void put16(uint8_t *p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
void put32(uint8_t *p, uint32_t v) { put16(p, v), put16(p + 2, v >> 16); }

// What the engine can draw: uncompressed rows of 1, 4, 8, 16, 24 or 32 bits, a sane size and table.
bool drawable(const BITMAPINFOHEADER &h) {
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN || h.biPlanes != 1) return false;
    if (h.biCompression != gdi::BI_RGB) return false;
    switch (h.biBitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
    }
    int64_t rows = h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight;
    if (int64_t(h.biWidth) * rows > kMaxPixels) return false;
    return h.biClrUsed <= 256;
}

int64_t imageBytes(const BITMAPINFOHEADER &h) {
    int64_t rows = h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight;
    return int64_t(gdi::DibRowBytes(h.biWidth, h.biBitCount)) * rows;
}

int64_t fileSize(FILE *f) {
    long at = std::ftell(f);
    if (at < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
    long end = std::ftell(f);
    std::fseek(f, at, SEEK_SET);
    return end;
}

// Device contexts of the screen stand-in: a context for converting, with the palette selected.
struct ScreenDC {
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    gdi::HPALETTE old = nullptr;
    explicit ScreenDC(gdi::HPALETTE pal, bool background = false) {
        if (dc && pal) {
            old = gdi::SelectPalette(dc, pal, background);
            gdi::RealizePalette(dc);
        }
    }
    ~ScreenDC() {
        if (!dc) return;
        if (old) gdi::SelectPalette(dc, old, gdi::FALSE);
        gdi::DeleteDC(dc);
    }
};
}  // namespace

namespace hbw {
size_t readChunked(FILE *f, void *buffer, size_t count) {
    auto *p = static_cast<uint8_t *>(buffer);
    for (size_t done = 0; done < count;) {
        size_t n = std::min(kChunk, count - done);
        if (std::fread(p + done, 1, n, f) != n) return 0;
        done += n;
    }
    return count;
}

FILE *openPictureFile(const char *fileName) {
    int fd = fileName ? openToRead(fileName) : -1;
    if (fd < 0) return nullptr;
    FILE *f = ::fdopen(fd, "rb");
    if (!f) ::close(fd);
    return f;
}

MEMHDL openDib(const char *fileName, int *why) {
    *why = 1;
    FILE *f = openPictureFile(fileName);
    if (!f) {
        // Something is there that is no picture file (a folder, a pipe, a device).
        if (errno == EISDIR || errno == EINVAL) *why = 2;
        return nullptr;
    }
    return readDib(f, why);
}

MEMHDL readDib(FILE *f, int *why) {
    *why = 2;
    MEMHDL dib = ReadDibBitmapInfo(f);
    if (dib) {
        // The header was checked against the file (ReadDibBitmapInfo): biSizeImage is now the bytes of the
        // picture's rows and nothing more, and the stream stands at them. Those rows alone are read.
        auto *h = static_cast<BITMAPINFOHEADER *>(LockHandle(dib));
        const uint64_t head = 40 + uint64_t(HOLLEN_PaletteSize(h));
        const uint64_t image = h->biSizeImage;
        const long at = std::ftell(f);
        const int64_t total = fileSize(f);
        const auto whole = files::addChecked(head, image);
        if (at < 0 || total < 0 || !files::claimFits(uint64_t(at), image, uint64_t(total), kMaxRowBytes) || !whole) {
            _FreeHandle(dib, __FILE__, __LINE__);
            dib = nullptr;
        } else if (!hbw::reallocHandleTo(&dib, *whole, true)) {
            *why = 0;
            _FreeHandle(dib, __FILE__, __LINE__);
            dib = nullptr;
        } else if (hbw::readChunked(f, static_cast<uint8_t *>(LockHandle(dib)) + head, size_t(image)) != image) {
            _FreeHandle(dib, __FILE__, __LINE__);
            dib = nullptr;
        }
    }
    std::fclose(f);
    return dib;
}

const BITMAPINFOHEADER *dibHeader(MEMHDL dib) {
    if (!dib || SizeOfHandle(dib) < sizeof(BITMAPINFOHEADER)) return nullptr;
    return static_cast<const BITMAPINFOHEADER *>(LockHandle(dib));
}

const void *dibBits(const BITMAPINFOHEADER *h) {
    return reinterpret_cast<const uint8_t *>(h) + h->biSize + size_t(HOLLEN_PaletteSize(h));
}

// A block's header is the engine's own or was checked when it was read: it is drawn when it says
// what the drawing layer can paint and the block holds all its rows.
bool dibUsable(MEMHDL dib) {
    const BITMAPINFOHEADER *h = dibHeader(dib);
    if (!h || h->biSize != 40 || !drawable(*h)) return false;
    uint64_t need = 40 + uint64_t(HOLLEN_PaletteSize(h)) + uint64_t(imageBytes(*h));
    return need <= SizeOfHandle(dib);
}
}  // namespace hbw

extern "C" {

int16_t DibNumColors(const void *header) {
    if (!header) return 0;
    const auto *b = static_cast<const uint8_t *>(header);
    uint32_t size;
    std::memcpy(&size, b, 4);
    uint16_t bits;
    if (size == 12) {
        std::memcpy(&bits, b + 10, 2);
    } else {
        uint32_t used;
        std::memcpy(&used, b + 32, 4);
        if (used) return int16_t(std::min<uint32_t>(used, 32767));
        std::memcpy(&bits, b + 14, 2);
    }
    switch (bits) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

int16_t HOLLEN_PaletteSize(const void *header) {
    if (!header) return 0;
    uint32_t size;
    std::memcpy(&size, header, 4);
    int32_t n = DibNumColors(header);
    return int16_t(std::min<int32_t>(n * (size == 12 ? 3 : 4), 32767));
}

MEMHDL ReadDibBitmapInfo(FILE *f) {
    if (!f) return nullptr;
    long start = std::ftell(f);
    if (start < 0) return nullptr;
    int64_t total = fileSize(f);
    uint8_t fh[14];
    int64_t bitsOffset = -1;
    if (std::fread(fh, 1, 14, f) == 14 && fh[0] == 'B' && fh[1] == 'M') {
        bitsOffset = le32(fh + 10);
    } else if (std::fseek(f, start, SEEK_SET) != 0) {
        return nullptr;
    }
    uint8_t raw[40] = {};
    if (std::fread(raw, 1, 4, f) != 4) return nullptr;
    uint32_t hs = le32(raw);
    BITMAPINFOHEADER h;
    size_t entry = 4;
    if (hs == 12) {
        if (std::fread(raw + 4, 1, 8, f) != 8) return nullptr;
        h.biWidth = le16(raw + 4);
        h.biHeight = le16(raw + 6);
        h.biPlanes = le16(raw + 8);
        h.biBitCount = le16(raw + 10);
        entry = 3;
    } else if (hs == 40) {
        if (std::fread(raw + 4, 1, 36, f) != 36) return nullptr;
        h = gdi::DibHeaderFromBytes(raw);
    } else {
        return nullptr;
    }
    h.biSize = 40;
    if (!drawable(h) || total < 0) return nullptr;
    if (hs == 12) h.biClrUsed = uint32_t(DibNumColors(&h));
    // The rows are what the width, height and bit count make them; biSizeImage is only a writer's note of
    // them. Many put 0 there, or the rows with some padding: those are taken, and only the rows are read. A
    // note below the rows, or far past them (more than a row or 64 KiB over), is a header at odds with
    // itself: no picture, refused before anything is read.
    const uint64_t rows = uint64_t(imageBytes(h));
    const uint64_t slack = std::max<uint64_t>(gdi::DibRowBytes(h.biWidth, h.biBitCount), 65536);
    if (h.biSizeImage != 0 && (h.biSizeImage < rows || uint64_t(h.biSizeImage) > rows + slack)) return nullptr;
    h.biSizeImage = uint32_t(rows);
    if (h.biClrUsed == 0 && h.biBitCount <= 8) h.biClrUsed = uint32_t(DibNumColors(&h));
    const size_t colours = size_t(DibNumColors(&h));
    long tableAt = std::ftell(f);
    if (tableAt < 0 || !files::claimFits(uint64_t(tableAt), colours * entry, uint64_t(total), 256 * 4)) return nullptr;
    // The rows must lie in the file, where the file header puts them or after the table.
    const uint64_t rowsAt = bitsOffset >= 0 ? uint64_t(start) + uint64_t(bitsOffset) : uint64_t(tableAt) + colours * entry;
    if (!files::claimFits(rowsAt, rows, uint64_t(total), kMaxRowBytes)) return nullptr;
    MEMHDL block = hbw::allocHandleOf(40 + 4 * uint64_t(colours), true);
    if (!block) return nullptr;
    auto *p = static_cast<uint8_t *>(LockHandle(block));
    std::memcpy(p, &h, 40);
    std::vector<uint8_t> table(colours * entry);
    if (!table.empty() && std::fread(table.data(), 1, table.size(), f) != table.size()) {
        _FreeHandle(block, __FILE__, __LINE__);
        return nullptr;
    }
    for (size_t i = 0; i < colours; ++i) std::memcpy(p + 40 + 4 * i, &table[i * entry], 3);
    if (bitsOffset >= 0 && std::fseek(f, long(start + bitsOffset), SEEK_SET) != 0) {
        _FreeHandle(block, __FILE__, __LINE__);
        return nullptr;
    }
    return block;
}

MEMHDL OpenDIB(const char *fileName) {
    int why;
    return hbw::openDib(fileName, &why);
}

// Written through an IO stream, which replaces the file whole when it closes: a failed write leaves an
// older file as it was and answers 0. The stream moves the block in pieces of at most 32 KB.
int16_t WriteDIB(const char *fileName, MEMHDL dib) {
    const BITMAPINFOHEADER *h = hbw::dibHeader(dib);
    if (!fileName || !h) return 0;
    MEMSIZE size = SizeOfHandle(dib);
    uint8_t fh[14] = {'B', 'M'};
    put32(fh + 2, size + 14);
    put32(fh + 10, uint32_t(14 + h->biSize + uint32_t(HOLLEN_PaletteSize(h))));
    IOStream s;
    if (IOopen(&s, fileName, 0, 1) != 0) return 0;
    bool ok = IOwrite(&s, fh, 14) == 14;
    const auto *p = reinterpret_cast<const uint8_t *>(h);
    for (size_t done = 0; ok && done < size; done += kChunk) {
        auto n = int32_t(std::min<size_t>(kChunk, size - done));
        ok = IOwrite(&s, p + done, n) == n;
    }
    if (!ok) {
        IOdiscard(&s);
        return 0;
    }
    return IOclose(&s) == 0 ? 1 : 0;
}

int16_t DibInfo(MEMHDL dib, void *out) {
    const BITMAPINFOHEADER *h = hbw::dibHeader(dib);
    if (!h || !out) return 0;
    BITMAPINFOHEADER copy = *h;
    if (copy.biSize != 12) {
        if (copy.biSizeImage == 0) copy.biSizeImage = uint32_t(imageBytes(copy));
        if (copy.biClrUsed == 0) copy.biClrUsed = uint32_t(DibNumColors(&copy));
    }
    std::memcpy(out, &copy, 40);
    return 1;
}

void *CreateBIPalette(const void *header) {
    if (!header) return nullptr;
    BITMAPINFOHEADER h;
    std::memcpy(&h, header, 40);
    if (h.biSize != 40) return nullptr;
    int n = DibNumColors(&h);
    if (n > 256) return nullptr;
    std::vector<uint8_t> block(4 + 4 * size_t(n ? n : 256));
    auto *lp = reinterpret_cast<gdi::LOGPALETTE *>(block.data());
    lp->palVersion = 0x300;
    if (n) {
        const auto *table = static_cast<const uint8_t *>(header) + 40;
        lp->palNumEntries = gdi::WORD(n);
        for (int i = 0; i < n; ++i)
            lp->palPalEntry[i] = {table[4 * i + 2], table[4 * i + 1], table[4 * i], 0};
    } else if (h.biBitCount == 24) {
        lp->palNumEntries = 256;
        for (int i = 0; i < 256; ++i)
            lp->palPalEntry[i] = {gdi::BYTE((i & 7) * 32), gdi::BYTE(((i >> 3) & 7) * 32), gdi::BYTE((i >> 6) * 64), 0};
    } else {
        return nullptr;
    }
    return gdi::CreatePalette(lp);
}

void *CreateDibPalette(MEMHDL dib) {
    const BITMAPINFOHEADER *h = hbw::dibHeader(dib);
    return h ? CreateBIPalette(h) : nullptr;
}

MEMHDL DibFromBitmap(void *bitmap, uint32_t compression, uint16_t bitCount, void *palette) {
    gdi::BITMAP bm;
    if (!bitmap || !gdi::GetObject(bitmap, sizeof bm, &bm)) return nullptr;
    if (compression != gdi::BI_RGB) return nullptr;
    if (bitCount == 0) bitCount = gdi::WORD(bm.bmPlanes * bm.bmBitsPixel);
    auto pal = static_cast<gdi::HPALETTE>(palette ? palette : gdi::GetStockObject(gdi::DEFAULT_PALETTE));
    ScreenDC screen(pal);
    if (!screen.dc) return nullptr;
    std::vector<uint8_t> info(40 + 4 * 256);
    auto *bi = reinterpret_cast<BITMAPINFO *>(info.data());
    bi->bmiHeader = BITMAPINFOHEADER{};
    bi->bmiHeader.biWidth = bm.bmWidth;
    bi->bmiHeader.biHeight = bm.bmHeight;
    bi->bmiHeader.biBitCount = bitCount;
    bi->bmiHeader.biCompression = compression;
    auto bmp = static_cast<gdi::HBITMAP>(bitmap);
    if (!gdi::GetDIBits(screen.dc, bmp, 0, gdi::UINT(bm.bmHeight), nullptr, bi, gdi::DIB_RGB_COLORS)) return nullptr;
    if (bi->bmiHeader.biSizeImage == 0)
        bi->bmiHeader.biSizeImage = gdi::DibRowBytes(bm.bmWidth, bitCount) * gdi::DWORD(bm.bmHeight);
    size_t head = 40 + size_t(HOLLEN_PaletteSize(&bi->bmiHeader));
    size_t total = head + bi->bmiHeader.biSizeImage + 8;
    MEMHDL dib = hbw::allocHandleOf(total, true);
    if (!dib) return nullptr;
    auto *p = static_cast<uint8_t *>(LockHandle(dib));
    std::memcpy(p, info.data(), head);
    if (gdi::GetDIBits(screen.dc, bmp, 0, gdi::UINT(bm.bmHeight), p + head, reinterpret_cast<BITMAPINFO *>(p),
                       gdi::DIB_RGB_COLORS) <= 0) {
        _FreeHandle(dib, __FILE__, __LINE__);
        return nullptr;
    }
    std::memcpy(p + total - 8, "stop", 4);
    return dib;
}

void *BitmapFromDib(MEMHDL dib, void *palette) {
    if (!hbw::dibUsable(dib)) return nullptr;
    const BITMAPINFOHEADER *h = hbw::dibHeader(dib);
    ScreenDC screen(static_cast<gdi::HPALETTE>(palette));
    if (!screen.dc) return nullptr;
    return gdi::CreateDIBitmap(screen.dc, h, gdi::CBM_INIT, hbw::dibBits(h), reinterpret_cast<const BITMAPINFO *>(h),
                               gdi::DIB_RGB_COLORS);
}

int16_t DrawBitmap(void *dc, int16_t x, int16_t y, void *bitmap, uint32_t rop) {
    gdi::BITMAP bm;
    if (!dc || !bitmap || !gdi::GetObject(bitmap, sizeof bm, &bm)) return 0;
    gdi::HDC mem = gdi::CreateCompatibleDC(static_cast<gdi::HDC>(dc));
    if (!mem) return 0;
    // A bitmap still selected into another context (an off-screen map's) cannot be selected here:
    // painting the memory context's own one-pixel bitmap instead would be a success in name only.
    gdi::HGDIOBJ old = gdi::SelectObject(mem, bitmap);
    if (!old) {
        gdi::DeleteDC(mem);
        return 0;
    }
    gdi::BOOL ok = gdi::BitBlt(static_cast<gdi::HDC>(dc), x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, rop);
    gdi::SelectObject(mem, old);
    gdi::DeleteDC(mem);
    return ok ? 1 : 0;
}

int16_t DibBlt(void *dc, int16_t x, int16_t y, int16_t width, int16_t height, MEMHDL dib, int16_t xSrc, int16_t ySrc,
               uint32_t rop) {
    auto hdc = static_cast<gdi::HDC>(dc);
    if (!dib) return int16_t(gdi::PatBlt(hdc, x, y, width, height, rop));
    if (!hbw::dibUsable(dib)) return 0;
    const BITMAPINFOHEADER *h = hbw::dibHeader(dib);
    int rows = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    gdi::SetDIBitsToDevice(hdc, x, y, gdi::DWORD(width), gdi::DWORD(height), xSrc, ySrc, 0, gdi::UINT(rows),
                           hbw::dibBits(h), reinterpret_cast<const BITMAPINFO *>(h), gdi::DIB_RGB_COLORS);
    return 1;
}

int16_t ImageAllDib(int16_t portKind, int16_t width, int16_t height, void *) {
    if (width == 0 || height == 0) return 2;
    return portKind == PORT_METAFILE || portKind == PORT_PRINTER ? 1 : 0;
}

int16_t GetScanSize(int16_t bitCount, int16_t width) {
    int32_t bytes;
    switch (bitCount) {
    case 1: bytes = (width + 7) / 8; break;
    case 4: bytes = (width + 1) / 2; break;
    case 8: bytes = width; break;
    default: return 0;
    }
    return int16_t(std::min<int32_t>((bytes + 3) / 4 * 4, 32767));
}

int16_t StretchDibBlt(void *dc, int16_t xDest, int16_t yDest, int16_t destWidth, int16_t destHeight, MEMHDL dib,
                      int16_t xSrc, int16_t ySrc, int16_t srcWidth, int16_t srcHeight, uint32_t rop, void *region,
                      int16_t portKind) {
    auto hdc = static_cast<gdi::HDC>(dc);
    if (!dib) return int16_t(gdi::PatBlt(hdc, xDest, yDest, destWidth, destHeight, rop));
    if (!hbw::dibUsable(dib)) return 0;
    const BITMAPINFOHEADER *h = hbw::dibHeader(dib);
    const auto *info = reinterpret_cast<const BITMAPINFO *>(h);
    auto rgn = static_cast<gdi::HRGN>(region);
    int16_t mode = rgn ? ImageAllDib(portKind, destWidth, destHeight, rgn) : 0;
    if (mode == 2) return 0;
    // Mirrored copies (negative extents) are painted whole: the rows of a region are not mirrored.
    if (mode == 0 || destWidth < 0 || destHeight < 0 || srcWidth <= 0 || srcHeight <= 0)
        return int16_t(gdi::StretchDIBits(hdc, xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight,
                                          hbw::dibBits(h), info, gdi::DIB_RGB_COLORS, rop));
    // Ports without a clip stack: only the region's pixels, one row at a time, the region taken
    // relative to the destination's corner.
    gdi::OffsetRgn(rgn, -xDest, -yDest);
    const int W = destWidth, H = destHeight;
    const int bpp = h->biBitCount;
    const int rows = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    const int colours = DibNumColors(h);
    const gdi::DWORD stride = gdi::DibRowBytes(h->biWidth, h->biBitCount);
    std::vector<uint8_t> rowInfo(40 + 4 * size_t(colours));
    std::memcpy(rowInfo.data(), h, rowInfo.size());
    auto *ri = reinterpret_cast<BITMAPINFOHEADER *>(rowInfo.data());
    ri->biHeight = 1;
    ri->biSizeImage = 0;
    std::vector<uint8_t> row(gdi::DibRowBytes(h->biWidth, h->biBitCount) + 4);
    auto inside = [&](int x, int y) { return gdi::PtInRegion(rgn, x, y) != 0; };
    int start = -1;
    for (int y = 0; y < H && start < 0; y += 2)
        for (int x = 0; x < W; x += 2)
            if (inside(x, y)) {
                start = std::max(0, y - 1);
                break;
            }
    int result = 0, emptyRun = 0;
    bool drawn = false;
    const auto *bits = static_cast<const uint8_t *>(hbw::dibBits(h));
    for (int y = start < 0 ? H : start; y < H; ++y) {
        int left = -1, right = -1;
        for (int x = 0; x < W; ++x)
            if (inside(x, y)) {
                if (left < 0) left = x;
                right = x;
            }
        if (left < 0) {
            if (drawn && ++emptyRun == 3) break;
            continue;
        }
        emptyRun = 0;
        int sy = std::min(srcHeight * y / H, srcHeight - 1) + ySrc;
        int c0 = std::min(srcWidth * left / W, srcWidth - 1) + xSrc, c1 = std::min(srcWidth * right / W, srcWidth - 1) + xSrc;
        if (sy < 0 || sy >= rows || c0 < 0 || c1 >= h->biWidth) continue;
        int stored = h->biHeight > 0 ? rows - 1 - sy : sy;
        const uint8_t *src = bits + size_t(stride) * size_t(stored);
        std::fill(row.begin(), row.end(), 0xFF);
        int n = c1 - c0 + 1;
        for (int j = 0; j < n; ++j) {
            int c = c0 + j;
            if (bpp == 1) {
                if (!((src[c / 8] >> (7 - c % 8)) & 1)) row[size_t(j / 8)] &= uint8_t(~(0x80 >> (j % 8)));
            } else if (bpp == 4) {
                uint8_t v = c % 2 ? src[c / 2] & 0xF : src[c / 2] >> 4;
                row[size_t(j / 2)] &= uint8_t(j % 2 ? 0xF0 | v : (v << 4) | 0x0F);
            } else {
                int bytes = bpp / 8;
                std::memcpy(&row[size_t(j * bytes)], src + size_t(c * bytes), size_t(bytes));
            }
        }
        ri->biWidth = n;
        result = gdi::StretchDIBits(hdc, xDest + left, yDest + y, right - left + 1, 1, 0, 0, n, 1, row.data(),
                                    reinterpret_cast<const BITMAPINFO *>(rowInfo.data()), gdi::DIB_RGB_COLORS, rop);
        drawn = true;
    }
    gdi::OffsetRgn(rgn, xDest, yDest);
    return int16_t(result);
}

}  // extern "C"
