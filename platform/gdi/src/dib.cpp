// Device-independent bitmaps: packed rows in the caller's memory turned into the layer's pixels and
// back. Painting goes through a scratch memory bitmap and the block transfer, so raster operations,
// stretching, mirroring and clipping are the transfer's own.
#include "internal.h"

#include <unordered_map>

namespace gdi {

namespace detail {
namespace {

// Gate for every DIB header used here: decode and rowsOf rely on the limits set by this check and
// do not test them again. Only the 40-byte header with uncompressed rows passes.
bool supported(const BITMAPINFOHEADER& h) {
  if (h.biSize != 40 || h.biCompression != BI_RGB || h.biPlanes != 1) return false;
  // A negative height means rows stored from the top. INT32_MIN is refused because its negation
  // does not fit in 32 bits, so rowsOf can negate freely afterwards.
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return false;
  switch (h.biBitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
  }
  int64_t rows = h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight;
  // The product is taken in 64 bits so it cannot wrap before the comparison: 20000 x 20000 is
  // 400,000,000 pixels, above the limit of 268,435,456, and is refused.
  return int64_t(h.biWidth) * rows <= (int64_t(1) << 28);
}

int rowsOf(const BITMAPINFOHEADER& h) { return h.biHeight < 0 ? -h.biHeight : h.biHeight; }

// The picture's pixels (0x00rrggbb, rows from the top) of a DIB whose rows start at `bits`.
std::vector<uint32_t> decode(const BITMAPINFO* info, const void* bits) {
  const BITMAPINFOHEADER& h = info->bmiHeader;
  int w = h.biWidth, rows = rowsOf(h);
  UINT colours = DibColourCount(&h);
  const RGBQUAD* table = info->bmiColors;
  auto tableAt = [&](uint32_t i) -> uint32_t {
    // A pixel may hold an index beyond a shortened table. With biClrUsed 16 at 8 bits, index 200
    // gives black instead of reading past the table.
    if (i >= colours) return 0;
    return (uint32_t(table[i].rgbRed) << 16) | (uint32_t(table[i].rgbGreen) << 8) | table[i].rgbBlue;
  };
  std::vector<uint32_t> out(size_t(w) * size_t(rows));
  DWORD stride = DibRowBytes(w, h.biBitCount);
  const auto* base = static_cast<const uint8_t*>(bits);
  for (int r = 0; r < rows; ++r) {
    const uint8_t* s = base + size_t(stride) * size_t(r);
    // A positive height stores the bottom row first, so with three rows, stored row 0 lands in
    // output row 2. Callers then see the same top-first order for either sign.
    int y = h.biHeight > 0 ? rows - 1 - r : r;
    uint32_t* d = out.data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x) {
      switch (h.biBitCount) {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
        case 1: d[x] = tableAt((s[x / 8] >> (7 - x % 8)) & 1); break;
        case 4: d[x] = tableAt(x % 2 ? s[x / 2] & 0xF : s[x / 2] >> 4); break;
        case 8: d[x] = tableAt(s[x]); break;
        case 16: {
          uint32_t v = uint32_t(s[2 * x] | (s[2 * x + 1] << 8));
          // Widens five bits to eight so that both ends stay exact: 0 stays 0, 31 becomes 255, and
          // 16 becomes 131.
          auto c = [&](int shift) { return ((v >> shift) & 31) * 255 / 31; };
          d[x] = (c(10) << 16) | (c(5) << 8) | c(0);
          break;
        }
        case 24: d[x] = (uint32_t(s[3 * x + 2]) << 16) | (uint32_t(s[3 * x + 1]) << 8) | s[3 * x]; break;
        default: d[x] = (uint32_t(s[4 * x + 2]) << 16) | (uint32_t(s[4 * x + 1]) << 8) | s[4 * x]; break;
      }
    }
  }
  return out;
}

// A memory context over a bitmap holding the picture, released with it.
struct Scratch {
  HDC dc = nullptr;
  HBITMAP bmp = nullptr;
  HGDIOBJ old = nullptr;
  Scratch(int w, int h, const std::vector<uint32_t>& pixels) {
    bmp = CreateBitmap(w, h, 1, 32, pixels.data());
    dc = bmp ? CreateCompatibleDC(nullptr) : nullptr;
    if (dc) old = SelectObject(dc, bmp);
  }
  ~Scratch() {
    if (dc) {
      // The bitmap must leave the context before it is deleted, so the earlier object goes back in
      // first, then the context goes, then the bitmap.
      SelectObject(dc, old);
      DeleteDC(dc);
    }
    if (bmp) DeleteObject(bmp);
  }
};
}  // namespace
}  // namespace detail

using namespace detail;

// Assembles the fields byte by byte, low byte first, so `b` needs no alignment, but 40 bytes must
// be readable. Nothing is validated. Height bytes FF FF FF FF come out as -1, a one-row picture
// stored from the top.
BITMAPINFOHEADER DibHeaderFromBytes(const BYTE* b) {
  auto u16 = [&](int at) { return WORD(b[at] | (b[at + 1] << 8)); };
  auto u32 = [&](int at) { return DWORD(u16(at)) | (DWORD(u16(at + 2)) << 16); };
  BITMAPINFOHEADER h;
  h.biSize = u32(0);
  h.biWidth = LONG(u32(4));
  h.biHeight = LONG(u32(8));
  h.biPlanes = u16(12);
  h.biBitCount = u16(14);
  h.biCompression = u32(16);
  h.biSizeImage = u32(20);
  h.biXPelsPerMeter = LONG(u32(24));
  h.biYPelsPerMeter = LONG(u32(28));
  h.biClrUsed = u32(32);
  h.biClrImportant = u32(36);
  return h;
}

// Number of table entries to read, capped at what the depth can index. At 4 bits, biClrUsed 0
// gives 16, 10 gives 10 and 300 gives 16. Depths above 8 report no table.
UINT DibColourCount(const BITMAPINFOHEADER* h) {
  if (!h) return 0;
  if (h->biBitCount > 8) return 0;
  UINT full = 1u << h->biBitCount;
  return h->biClrUsed && h->biClrUsed < full ? h->biClrUsed : full;
}

int GetDIBits(HDC h, HBITMAP bitmap, UINT startScan, UINT lines, void* bits, BITMAPINFO* info, UINT) {
  Dc* dc = findDc(h);
  auto bm = find<Bitmap>(bitmap, Kind::Bitmap);
  if (!dc || !bm || !info || info->bmiHeader.biSize != 40) return 0;
  BITMAPINFOHEADER& hd = info->bmiHeader;
  // A zero depth is a query: only the header is filled in, and neither the colour table nor `bits`
  // is touched.
  if (hd.biBitCount == 0) {
    hd.biWidth = bm->width;
    hd.biHeight = bm->height;
    hd.biPlanes = 1;
    hd.biBitCount = bm->mono ? 1 : 32;
    hd.biCompression = BI_RGB;
    hd.biSizeImage = DibRowBytes(hd.biWidth, hd.biBitCount) * DWORD(bm->height);
    return 1;
  }
  hd.biWidth = bm->width;
  if (hd.biHeight == 0 || hd.biHeight == INT32_MIN) hd.biHeight = bm->height;
  // The caller's height contributes only its sign, which picks the row order; the size comes from
  // the bitmap.
  hd.biHeight = hd.biHeight < 0 ? -bm->height : bm->height;
  hd.biPlanes = 1;
  hd.biCompression = BI_RGB;
  if (!supported(hd)) return 0;
  DWORD stride = DibRowBytes(hd.biWidth, hd.biBitCount);
  hd.biSizeImage = stride * DWORD(bm->height);
  // The colour table: a monochrome bitmap's black and white, else the selected palette's colours.
  std::vector<PALETTEENTRY> pal;
  if (hd.biBitCount <= 8) {
    UINT n = 1u << hd.biBitCount;
    // One bit a pixel is black and white, whatever palette is selected.
    if (hd.biBitCount == 1) {
      pal = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    } else {
      auto p = dc->s.palette ? dc->s.palette : std::static_pointer_cast<Palette>(stockObject(DEFAULT_PALETTE));
      pal.assign(p->entries.begin(), p->entries.begin() + std::min<size_t>(p->entries.size(), n));
    }
    // Zero stands for a full table, matching the entries written below. The caller must have room
    // for all of them, 256 at 8 bits, even when `bits` is null.
    hd.biClrUsed = 0;
    for (UINT i = 0; i < n; ++i) {
      PALETTEENTRY e = i < pal.size() ? pal[i] : PALETTEENTRY{};
      info->bmiColors[i] = {e.peBlue, e.peGreen, e.peRed, 0};
    }
  }
  if (!bits) return int(bm->height);
  int rows = bm->height;
  if (startScan >= UINT(rows)) return 0;
  lines = std::min<UINT>(lines, UINT(rows) - startScan);
  std::unordered_map<uint32_t, uint8_t> nearest;
  // Finds the table entry with the least squared RGB distance and remembers it per colour, so
  // repeated colours skip the search. On a tie the lower index wins. At one bit, 0x808080 is 127
  // from white and 128 from black in each channel, so it becomes white.
  auto index = [&](uint32_t px) -> uint8_t {
    auto it = nearest.find(px);
    if (it != nearest.end()) return it->second;
    int best = 0;
    int64_t bestD = INT64_MAX;
    for (size_t i = 0; i < pal.size(); ++i) {
      int dr = int((px >> 16) & 0xFF) - pal[i].peRed, dg = int((px >> 8) & 0xFF) - pal[i].peGreen,
          db = int(px & 0xFF) - pal[i].peBlue;
      int64_t d = int64_t(dr) * dr + int64_t(dg) * dg + int64_t(db) * db;
      if (d < bestD) bestD = d, best = int(i);
    }
    return nearest[px] = uint8_t(best);
  };
  auto* out = static_cast<uint8_t*>(bits);
  for (UINT i = 0; i < lines; ++i) {
    UINT scan = startScan + i;  // scan lines count from the bottom of a bottom-up picture
    int y = hd.biHeight > 0 ? rows - 1 - int(scan) : int(scan);
    uint8_t* d = out + size_t(stride) * i;
    // The 1-bit and 4-bit cases only or bits in, so the row must start at zero; this also clears
    // the padding at its end.
    std::memset(d, 0, stride);
    const uint32_t* s = bm->pixels.data() + size_t(y) * size_t(bm->width);
    for (int x = 0; x < bm->width; ++x) {
      uint32_t px = s[x] & 0xFFFFFF;
      switch (hd.biBitCount) {
        case 1: if (index(px)) d[x / 8] |= uint8_t(0x80 >> (x % 8)); break;
        case 4: d[x / 2] |= uint8_t(x % 2 ? index(px) : index(px) << 4); break;
        case 8: d[x] = index(px); break;
        case 16: {
          // Keeps the top five bits of each channel: 0xFF8040 gives 31, 16 and 8, packed as 0x7E08
          // and stored as bytes 08, 7E.
          uint32_t v = (((px >> 19) & 31) << 10) | (((px >> 11) & 31) << 5) | ((px >> 3) & 31);
          d[2 * x] = uint8_t(v), d[2 * x + 1] = uint8_t(v >> 8);
          break;
        }
        case 24: d[3 * x] = uint8_t(px), d[3 * x + 1] = uint8_t(px >> 8), d[3 * x + 2] = uint8_t(px >> 16); break;
        default:
          d[4 * x] = uint8_t(px), d[4 * x + 1] = uint8_t(px >> 8), d[4 * x + 2] = uint8_t(px >> 16), d[4 * x + 3] = 0;
          break;
      }
    }
  }
  return int(lines);
}

HBITMAP CreateDIBitmap(HDC h, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT) {
  if (!findDc(h) || !header || !supported(*header)) return nullptr;
  int w = header->biWidth, rows = rowsOf(*header);
  // Without CBM_INIT only the size is used, and `bits` and `info` may be null.
  if (!(init & CBM_INIT)) return CreateCompatibleBitmap(h, w, rows);
  if (!bits || !info || !supported(info->bmiHeader)) return nullptr;
  std::vector<uint32_t> px = decode(info, bits);
  return CreateBitmap(w, rows, 1, 32, px.data());
}

int StretchDIBits(HDC h, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT, DWORD rop) {
  if (!findDc(h) || !bits || !info || !supported(info->bmiHeader)) return 0;
  // A metafile context takes the DIB as a record, so this returns before the source check and the
  // decoding.
  if (meta::recording(h))
    return meta::recordDib(h, xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight, info, bits, rop)
               ? std::abs(destHeight)
               : 0;
  int w = info->bmiHeader.biWidth, rows = rowsOf(info->bmiHeader);
  // The source rectangle must lie in the picture: outside it there is nothing to copy.
  int64_t sx0 = std::min<int64_t>(xSrc, int64_t(xSrc) + srcWidth), sx1 = std::max<int64_t>(xSrc, int64_t(xSrc) + srcWidth);
  // Extents may be negative for mirroring, so the ends are sorted first: ySrc 10 with srcHeight
  // -10 covers 0 to 10. The 64-bit sums cannot overflow.
  int64_t sy0 = std::min<int64_t>(ySrc, int64_t(ySrc) + srcHeight), sy1 = std::max<int64_t>(ySrc, int64_t(ySrc) + srcHeight);
  if (sx0 < 0 || sy0 < 0 || sx1 > w || sy1 > rows) return 0;
  Scratch sc(w, rows, decode(info, bits));
  if (!sc.dc) return 0;
  if (!StretchBlt(h, xDest, yDest, destWidth, destHeight, sc.dc, xSrc, ySrc, srcWidth, srcHeight, rop)) return 0;
  return std::abs(destHeight);
}

// Here `bits` points at the first row of the band, not of the whole picture. The band is given a
// header of its own and passed to StretchDIBits at equal source and destination sizes, so metafile
// recording applies here too.
int SetDIBitsToDevice(HDC h, int x, int y, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
  if (!info || !supported(info->bmiHeader) || !bits) return 0;
  // The rows given are a band of the picture: a bottom-up band from startScan, as a picture of its own.
  BITMAPINFOHEADER band = info->bmiHeader;
  int rows = rowsOf(band);
  if (startScan >= UINT(rows)) return 0;
  lines = std::min<UINT>(lines, UINT(rows) - startScan);
  if (lines == 0) return 0;
  if (band.biHeight > 0) {
    // Band rows sit at the top of the picture from row rows - startScan - lines.
    ySrc -= rows - int(startScan) - int(lines);
    band.biHeight = LONG(lines);
  } else {
    ySrc -= int(startScan);
    band.biHeight = -LONG(lines);
  }
  // The table travels with the header: copy both so the band's header can stand in front of it.
  UINT colours = DibColourCount(&band);
  // Each table entry takes four bytes. The band keeps the depth and biClrUsed, so DibColourCount
  // gives decode the same count that is copied here. The block must outlive the StretchDIBits
  // call, since bandInfo points into it.
  std::vector<uint8_t> block(sizeof(BITMAPINFOHEADER) + 4 * size_t(colours));
  std::memcpy(block.data(), &band, sizeof band);
  if (colours) std::memcpy(block.data() + sizeof band, info->bmiColors, 4 * size_t(colours));
  auto* bandInfo = reinterpret_cast<const BITMAPINFO*>(block.data());
  // What reaches past the band's picture is not painted.
  int64_t wide = std::min<int64_t>(width, int64_t(band.biWidth) - xSrc), high = std::min<int64_t>(height, int64_t(lines) - ySrc);
  if (xSrc < 0 || ySrc < 0 || wide <= 0 || high <= 0) return 0;
  int done = StretchDIBits(h, x, y, int(wide), int(high), xSrc, ySrc, int(wide), int(high), bits, bandInfo, usage,
                           SRCCOPY);
  // Success reports the clamped number of scan lines in the band, not the rows painted.
  return done ? int(lines) : 0;
}

}  // namespace gdi
