// The handle table and the drawing objects behind it: pens, brushes, fonts, bitmaps and regions, their
// creation, stock objects, deletion and description (GetObject). Device contexts have a table of their
// own in dc.cpp; both draw their identifiers from one counter so a handle never names two things.
#include "internal.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace gdi::detail {

namespace {
// Validates the caller's description, fills a shared object from it and publishes it in one map,
// whose integer key, cast to a pointer type, is the handle. Later calls look the handle up and
// work on the object through a shared pointer, so it outlives its removal from the map for as long
// as someone still holds it. Stock objects take the same path, built together on the first request
// and marked so that deletion leaves them in place. The mutex guards the map, not the fields of
// the objects in it.
std::mutex& tableMutex() {
  static std::mutex m;
  return m;
}
std::unordered_map<uintptr_t, std::shared_ptr<Object>>& table() {
  static std::unordered_map<uintptr_t, std::shared_ptr<Object>> t;
  return t;
}
}  // namespace

// Takes no lock itself; registerObject calls it with the table mutex held. The step comes before
// the return, so the first id is 0x10004, not 0x10000.
uintptr_t nextHandleId() {
  static uintptr_t next = 0x10000;
  return next += 4;
}

// The object must not be null. Its id is written and its map entry made under one lock, so a
// lookup never finds an object whose id is still unset.
uintptr_t registerObject(std::shared_ptr<Object> obj) {
  std::lock_guard lock(tableMutex());
  obj->id = nextHandleId();
  table()[obj->id] = obj;
  return obj->id;
}

// The shared pointer is copied while the lock is held, so another thread deleting the handle
// afterwards cannot destroy the object under the caller.
std::shared_ptr<Object> findObject(HGDIOBJ h) {
  if (!h) return nullptr;
  std::lock_guard lock(tableMutex());
  auto it = table().find(reinterpret_cast<uintptr_t>(h));
  return it == table().end() ? nullptr : it->second;
}

// Drops only the table's reference; the object dies with its last holder. A stock object reports
// success but stays registered, while an unknown or already deleted handle gives false.
bool unregisterObject(HGDIOBJ h) {
  std::lock_guard lock(tableMutex());
  auto it = table().find(reinterpret_cast<uintptr_t>(h));
  if (it == table().end()) return false;
  if (!it->second->stock) table().erase(it);
  return true;
}

namespace {
// Builds the object without registering it. An index with no case gives null, which stockObject
// keeps as an empty slot.
std::shared_ptr<Object> makeStock(int index) {
  auto pen = [](int style, COLORREF c) {
    auto p = std::make_shared<Pen>();
    p->style = style, p->color = c;
    return std::shared_ptr<Object>(p);
  };
  auto brush = [](UINT style, COLORREF c) {
    auto b = std::make_shared<Brush>();
    b->style = style, b->color = c;
    return std::shared_ptr<Object>(b);
  };
  auto font = [](const char* face, LONG height, LONG weight, BYTE pitchFamily) {
    auto f = std::make_shared<Font>();
    f->lf.lfHeight = height, f->lf.lfWeight = weight, f->lf.lfPitchAndFamily = pitchFamily;
    std::strncpy(f->lf.lfFaceName, face, LF_FACESIZE - 1);
    return std::shared_ptr<Object>(f);
  };
  switch (index) {
    case WHITE_BRUSH: return brush(BS_SOLID, RGB(255, 255, 255));
    case LTGRAY_BRUSH: return brush(BS_SOLID, RGB(192, 192, 192));
    case GRAY_BRUSH: return brush(BS_SOLID, RGB(128, 128, 128));
    case DKGRAY_BRUSH: return brush(BS_SOLID, RGB(64, 64, 64));
    case BLACK_BRUSH: return brush(BS_SOLID, 0);
    case NULL_BRUSH: return brush(BS_NULL, 0);
    case WHITE_PEN: return pen(PS_SOLID, RGB(255, 255, 255));
    case BLACK_PEN: return pen(PS_SOLID, 0);
    case NULL_PEN: return pen(PS_NULL, 0);
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case SYSTEM_FIXED_FONT: return font("Courier New", 16, FW_NORMAL, FIXED_PITCH | FF_MODERN);
    case ANSI_VAR_FONT:
    case DEVICE_DEFAULT_FONT:
    case DEFAULT_GUI_FONT: return font("Arial", 16, FW_NORMAL, VARIABLE_PITCH | FF_SWISS);
    case SYSTEM_FONT: return font("Arial", 16, FW_BOLD, VARIABLE_PITCH | FF_SWISS);
    case DEFAULT_PALETTE: {
      static const BYTE kStatic[20][3] = {
          {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
          {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
          {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
          {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
      auto pal = std::make_shared<Palette>();
      for (const auto& c : kStatic) pal->entries.push_back(PALETTEENTRY{c[0], c[1], c[2], 0});
      return pal;
    }
    default: return nullptr;
  }
}
}  // namespace

std::shared_ptr<Object> stockObject(int index) {
  static std::shared_ptr<Object> stock[18];
  static std::once_flag once;
  std::call_once(once, [] {
    for (int i = 0; i < 18; ++i) {
      stock[i] = makeStock(i);
      if (stock[i]) {
        // Marked before it is registered, so the handle is never in the table without the flag
        // that unregisterObject and SetPaletteEntries test.
        stock[i]->stock = true;
        registerObject(stock[i]);
      }
    }
  });
  // Null comes back both for an index outside 0 to 17 and for an empty slot inside that range.
  return index >= 0 && index < 18 ? stock[index] : nullptr;
}

void RegionData::setRect(int l, int t, int r, int b) {
  // Region coordinates are kept within +-2^30 so that widths never overflow.
  constexpr int kLimit = (1 << 30) - 1;
  // With both edges clamped the widest span is 2^31 - 2, which still fits a signed 32-bit int.
  l = std::clamp(l, -kLimit, kLimit), r = std::clamp(r, -kLimit, kLimit);
  t = std::clamp(t, -kLimit, kLimit), b = std::clamp(b, -kLimit, kLimit);
  // Reversed edges are accepted: l = 10, r = 4 becomes 4 to 10, a width of 6. This must precede
  // the unsigned casts below, where a negative width would turn huge.
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  // The old region's storage is released before init overwrites the structure, otherwise its
  // rectangle list would leak. The parameter r hides the member, hence this->r.
  pixman_region32_fini(&this->r);
  pixman_region32_init_rect(&this->r, l, t, unsigned(int64_t(r) - l), unsigned(int64_t(b) - t));
}

// Every bitmap holds one element per pixel, monochrome ones included; mono is only a mark beside
// the pixels. Dimensions that pictureFits refuses give null before anything is allocated.
std::shared_ptr<Bitmap> newBitmap(int width, int height, bool mono, uint32_t fill) {
  if (!pictureFits(width, height)) return nullptr;
  auto bm = std::make_shared<Bitmap>();
  bm->width = width, bm->height = height, bm->mono = mono;
  bm->pixels.assign(size_t(width) * size_t(height), fill);
  return bm;
}

int RegionData::kind() const {
  auto* rr = const_cast<pixman_region32_t*>(&r);
  int n = pixman_region32_n_rects(rr);
  if (n == 0 || !pixman_region32_not_empty(rr)) return NULLREGION;
  return n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace gdi::detail

namespace gdi {
using namespace detail;

HGDIOBJ GetStockObject(int index) { return handleOf(stockObject(index)); }

BOOL DeleteObject(HGDIOBJ obj) { return unregisterObject(obj) ? TRUE : FALSE; }

HPEN CreatePen(int style, int width, COLORREF color) {
  if (style < PS_SOLID || style > PS_INSIDEFRAME) return nullptr;
  auto p = std::make_shared<Pen>();
  p->style = style;
  // Zero and negative widths become 1, so a dashed pen asked for with width 0 keeps its dashes,
  // while one of width 3 turns solid below.
  p->width = width < 1 ? 1 : width;
  // Styled pens are styled only one pixel wide; wider ones draw solid.
  if (p->width > 1 && style >= PS_DASH && style <= PS_DASHDOTDOT) p->style = PS_SOLID;
  p->color = color;
  return reinterpret_cast<HPEN>(registerObject(p));
}

// Only the x part of the width is used; y is ignored.
HPEN CreatePenIndirect(const LOGPEN* pen) {
  return pen ? CreatePen(int(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor) : nullptr;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto b = std::make_shared<Brush>();
  b->style = BS_SOLID, b->color = color;
  return reinterpret_cast<HBRUSH>(registerObject(b));
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return nullptr;
  auto b = std::make_shared<Brush>();
  b->style = BS_HATCHED, b->color = color, b->hatch = hatch;
  return reinterpret_cast<HBRUSH>(registerObject(b));
}

// The pixels are copied into the pattern, so the bitmap can be changed or deleted afterwards
// without affecting the brush.
HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  auto bm = find<Bitmap>(bitmap, Kind::Bitmap);
  if (!bm || bm->width <= 0 || bm->height <= 0) return nullptr;
  auto pat = std::make_shared<Pattern>();
  pat->width = bm->width, pat->height = bm->height, pat->mono = bm->mono;
  pat->pixels.assign(bm->pixels.begin(), bm->pixels.end());
  auto b = std::make_shared<Brush>();
  b->style = BS_PATTERN, b->pattern = pat;
  return reinterpret_cast<HBRUSH>(registerObject(b));
}

// lbHatch has two meanings: a hatch style for BS_HATCHED and a bitmap handle for BS_PATTERN.
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) return nullptr;
  switch (lb->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(lb->lbColor);
    case BS_HATCHED: return CreateHatchBrush(int(lb->lbHatch), lb->lbColor);
    case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
    // A new object rather than the stock NULL_BRUSH, so deleting this handle really removes it.
    case BS_NULL: {
      auto b = std::make_shared<Brush>();
      b->style = BS_NULL;
      return reinterpret_cast<HBRUSH>(registerObject(b));
    }
    default: return nullptr;
  }
}

HFONT CreateFontIndirect(const LOGFONT* lf) {
  if (!lf) return nullptr;
  auto f = std::make_shared<Font>();
  f->lf = *lf;
  // The caller's face name may fill the whole array without a terminator; the last byte is forced
  // to zero so that it always ends.
  f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return reinterpret_cast<HFONT>(registerObject(f));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 32)) return nullptr;
  auto bm = newBitmap(width, height, bitsPerPixel == 1, 0);
  if (!bm) return nullptr;
  if (bits) {
    // Rows are padded to 16 bits for 1-bit bitmaps (a set bit is white), 32-bit pixels are 0x00rrggbb.
    const auto* src = static_cast<const uint8_t*>(bits);
    if (bm->mono) {
      // Width 16 takes 2 bytes a row, width 17 takes 4. The leftmost pixel is the highest bit: x =
      // 10 reads byte 1 with mask 0x20.
      size_t stride = size_t((width + 15) / 16) * 2;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          bm->pixels[size_t(y) * width + x] = (src[y * stride + x / 8] & (0x80 >> (x % 8))) ? 0xFFFFFF : 0;
    } else {
      // Rows of 32-bit pixels have no padding, so one copy takes them all; the caller must supply
      // width * height * 4 bytes. The loop below then clears the top byte, whatever it held.
      std::memcpy(bm->pixels.data(), src, bm->pixels.size() * 4);
      for (auto& p : bm->pixels) p &= 0xFFFFFF;
    }
  }
  return reinterpret_cast<HBITMAP>(registerObject(bm));
}

int GetObject(HGDIOBJ obj, int size, void* out) {
  auto o = findObject(obj);
  if (!o) return 0;
  // A null buffer asks for the size needed, and a buffer that is too small gets 0 and is left
  // untouched, never partly filled.
  auto copy = [&](const auto& value) {
    int n = int(sizeof(value));
    if (!out) return n;
    if (size < n) return 0;
    std::memcpy(out, &value, sizeof(value));
    return n;
  };
  switch (o->kind) {
    case Kind::Pen: {
      auto& p = static_cast<Pen&>(*o);
      return copy(LOGPEN{UINT(p.style), POINT{p.width, 0}, p.color});
    }
    case Kind::Brush: {
      auto& b = static_cast<Brush&>(*o);
      return copy(LOGBRUSH{b.style, b.color, b.hatch});
    }
    case Kind::Font: return copy(static_cast<Font&>(*o).lf);
    case Kind::Bitmap: {
      auto& b = static_cast<Bitmap&>(*o);
      BITMAP bm;
      bm.bmWidth = b.width, bm.bmHeight = b.height, bm.bmPlanes = 1, bm.bmBitsPixel = b.mono ? 1 : 32;
      // Describes the packed rows that CreateBitmap accepts, not the storage: a monochrome bitmap
      // 17 wide reports 4 bytes although its pixels are held unpacked.
      bm.bmWidthBytes = b.mono ? ((b.width + 15) / 16) * 2 : b.width * 4;
      return copy(bm);
    }
    case Kind::Region: return 0;
    // Reports just the number of entries, as a WORD; the colours come from GetPaletteEntries.
    case Kind::Palette: return copy(WORD(static_cast<Palette&>(*o).entries.size()));
  }
  return 0;
}

// palPalEntry must really hold palNumEntries entries, since that many are copied from it. The
// lower bound keeps palettes made here from being empty.
HPALETTE CreatePalette(const LOGPALETTE* lp) {
  if (!lp || lp->palVersion != 0x300 || lp->palNumEntries < 1 || lp->palNumEntries > 1024) return nullptr;
  auto pal = std::make_shared<Palette>();
  pal->entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
  return reinterpret_cast<HPALETTE>(registerObject(pal));
}

UINT GetPaletteEntries(HPALETTE h, UINT start, UINT count, PALETTEENTRY* out) {
  auto pal = find<Palette>(h, Kind::Palette);
  if (!pal) return 0;
  UINT size = UINT(pal->entries.size());
  // Without a buffer the answer is the palette's full size, whatever start and count say.
  if (!out) return size;
  if (start >= size) return 0;
  // start is below size here, so the unsigned subtraction cannot wrap. With 20 entries, start 18
  // and count 5, two are copied and 2 is returned.
  UINT n = std::min(count, size - start);
  std::copy_n(pal->entries.begin() + start, n, out);
  return n;
}

UINT SetPaletteEntries(HPALETTE h, UINT start, UINT count, const PALETTEENTRY* in) {
  auto pal = find<Palette>(h, Kind::Palette);
  // Stock palettes are shared by all callers, so writing to one is refused with 0, the same answer
  // as for a bad handle.
  if (!pal || pal->stock || !in) return 0;
  UINT size = UINT(pal->entries.size());
  if (start >= size) return 0;
  UINT n = std::min(count, size - start);
  std::copy_n(in, n, pal->entries.begin() + start);
  return n;
}

// Picks the entry with the smallest squared distance in red, green and blue. In the default
// palette, RGB(200, 0, 0) is 5184 from (128, 0, 0) and 3025 from (255, 0, 0), so index 13 wins. A
// handle that is no palette gives CLR_INVALID.
UINT GetNearestPaletteIndex(HPALETTE h, COLORREF color) {
  auto pal = find<Palette>(h, Kind::Palette);
  if (!pal) return CLR_INVALID;
  int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
  UINT best = 0;
  // Negative means nothing has been compared yet, since a real distance is at least 0; the first
  // entry is therefore taken unconditionally.
  long bestD = -1;
  for (UINT i = 0; i < pal->entries.size(); ++i) {
    const PALETTEENTRY& e = pal->entries[i];
    long dr = r - e.peRed, dg = g - e.peGreen, db = b - e.peBlue;
    long d = dr * dr + dg * dg + db * db;
    if (bestD < 0 || d < bestD) bestD = d, best = i;  // the first of equally near entries
  }
  return best;
}

}  // namespace gdi
