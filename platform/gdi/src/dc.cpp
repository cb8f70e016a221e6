// Device contexts: the table of contexts, the back ends for window surfaces, memory bitmaps and
// information contexts, the state of a context with SaveDC/RestoreDC, mapping between logical and device
// units, object selection and attributes, and painting a mask through the clip region with a pen colour
// or a brush and a raster operation.
#include "internal.h"

#include <cairo.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <strings.h>
#include <sys/mman.h>
#include <mutex>
#include <unordered_map>

namespace gdi::detail {

// Contexts and windows both draw their handle values from here. The number itself, cast to a
// pointer type, is the handle, so it must not be dereferenced; findDc and findWindow look it up
// instead.
uintptr_t nextHandleId();
bool unregisterObject(HGDIOBJ h);

// Does not return null: when neither the aligned block nor malloc succeeds it throws
// std::bad_alloc. Both sources are released with free, and a request for 0 bytes still gets one
// byte.
void* allocatePixels(size_t bytes) {
  constexpr size_t huge = PixelAllocator<uint32_t>::kHuge;
  void* p = nullptr;
  // From a megabyte on, the block starts on a huge page and covers whole ones (a little more than asked).
  if (bytes >= huge / 2) {
    // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding up: with
    // 2 MiB pages, a request for 3 MiB takes 4 MiB. If the sum wraps around, whole comes out
    // smaller than bytes and the request falls through to malloc.
    size_t whole = (bytes + huge - 1) / huge * huge;
    p = whole >= bytes ? std::aligned_alloc(huge, whole) : nullptr;
    // Only a hint to the kernel. The block is usable whether or not huge pages are granted, so the
    // result is not checked.
    if (p) madvise(p, whole, MADV_HUGEPAGE);
  }
  if (!p) p = std::malloc(bytes ? bytes : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

namespace {
// Guards both tables below. It is not recursive, so code holding it must not call findDc,
// findWindow or registerDc.
std::mutex& dcMutex() {
  static std::mutex m;
  return m;
}
// The table owns the contexts. Callers of findDc get a plain pointer into it, which ends when
// DeleteDC removes the entry.
std::unordered_map<uintptr_t, std::unique_ptr<Dc>>& dcTable() {
  static std::unordered_map<uintptr_t, std::unique_ptr<Dc>> t;
  return t;
}
// Pixels are shared with each WindowDevice made over them, so a window destroyed while a context
// is still open keeps its pixels until that context is deleted.
std::unordered_map<uintptr_t, std::shared_ptr<WindowPixels>>& windowTable() {
  static std::unordered_map<uintptr_t, std::shared_ptr<WindowPixels>> t;
  return t;
}

// The 1x1 monochrome bitmap every memory context starts with.
std::shared_ptr<Bitmap> defaultBitmap() {
  // One bitmap serves all memory contexts. It is registered so that it has a handle SelectObject
  // can return as the old bitmap, and marked stock so that the selected flag, which ties a bitmap
  // to one context, is never set on it.
  static std::shared_ptr<Bitmap> bm = [] {
    auto b = std::make_shared<Bitmap>();
    b->width = b->height = 1, b->mono = true, b->pixels.assign(1, 0);
    b->stock = true;
    registerObject(b);
    return b;
  }();
  return bm;
}

// Keeps the rule that a bitmap other than the stock one is selected into at most one context at a
// time, through the bitmap's selected flag.
class MemoryDevice final : public Device {
 public:
  MemoryDevice() : bm_(defaultBitmap()) {}
  // A context made over a bitmap of its own, which goes with it.
  explicit MemoryDevice(std::shared_ptr<Bitmap> own) : bm_(std::move(own)), own_(bm_) { bm_->selected = true; }
  ~MemoryDevice() override {
    // Frees the bitmap selected last so that another context can take it. A bitmap made with the
    // context loses its handle below even if a different one was selected in the meantime.
    if (!bm_->stock) bm_->selected = false;
    if (own_) unregisterObject(handleOf(own_));
  }
  DWORD objectType() const override { return OBJ_MEMDC; }
  std::optional<Surface> surface() override { return bm_->surface(); }
  int width() const override { return bm_->width; }
  int height() const override { return bm_->height; }
  std::shared_ptr<Bitmap> bitmap() const override { return bm_; }
  std::shared_ptr<Bitmap> selectBitmap(std::shared_ptr<Bitmap> b) override {
    // Refuses a bitmap another context holds, but accepts the one already selected here. In that
    // case the flag is cleared and then set again, so the order of the next steps matters: setting
    // before clearing would leave a selected bitmap marked free.
    if (!b || (b->selected && b != bm_)) return nullptr;
    auto old = bm_;
    if (!old->stock) old->selected = false;
    bm_ = b;
    if (!b->stock) b->selected = true;
    return old;
  }

 private:
  // Must stay declared before own_: members are initialised in declaration order, and the
  // constructor copies own_ from bm_.
  std::shared_ptr<Bitmap> bm_;
  std::shared_ptr<Bitmap> own_;
};

// A host's pixel buffer, drawn into in place; the host keeps it alive and owns it.
class PixelsDevice : public Device {
 public:
  // The stride counts pixels here, not bytes; CreateDCForPixels and CairoImageDevice divide the
  // byte stride by 4 before passing it.
  PixelsDevice(uint32_t* pixels, int width, int height, int stride)
      : pixels_(pixels), width_(width), height_(height), stride_(stride) {}
  DWORD objectType() const override { return OBJ_MEMDC; }
  std::optional<Surface> surface() override {
    return Surface{width_, height_, pixels_, false, &dirty_, stride_, 0xFF000000u};
  }
  int width() const override { return width_; }
  int height() const override { return height_; }

 private:
  uint32_t* pixels_;
  int width_, height_, stride_;
  bool dirty_ = false;
};

// A host's cairo image surface: drawn into in place, and cairo told when the pixels changed.
class CairoImageDevice final : public PixelsDevice {
 public:
  explicit CairoImageDevice(cairo_surface_t* sf)
      : PixelsDevice(reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(sf)), cairo_image_surface_get_width(sf),
                     cairo_image_surface_get_height(sf), cairo_image_surface_get_stride(sf) / 4),
        sf_(cairo_surface_reference(sf)) {}
  ~CairoImageDevice() override {
    // The pixels are reported as changed before the reference is dropped, because dropping the
    // last reference frees the surface.
    flush();
    cairo_surface_destroy(sf_);
  }
  void flush() override { cairo_surface_mark_dirty(sf_); }

 private:
  cairo_surface_t* sf_;
};

// Has measurements but no surface. The painting methods return early on it, and GetDeviceCaps
// reports 32 bits a pixel because there is no monochrome surface to say otherwise.
class InfoDevice final : public Device {
 public:
  std::optional<Surface> surface() override { return std::nullopt; }
  int width() const override { return 1024; }
  int height() const override { return 768; }
};

class WindowDevice final : public Device {
 public:
  explicit WindowDevice(std::shared_ptr<WindowPixels> w) : w_(std::move(w)) {}
  // Built anew on each call over the shared pixels, so several contexts on one window draw into
  // the same picture and see each other's work.
  std::optional<Surface> surface() override {
    return Surface{w_->width, w_->height, w_->pixels.data(), false, &w_->dirty};
  }
  int width() const override { return w_->width; }
  int height() const override { return w_->height; }

 private:
  std::shared_ptr<WindowPixels> w_;
};

// Computes a * b / c rounded to nearest, halves away from zero. It works on magnitudes and puts
// the sign back at the end, so both directions round alike: 3 * 96 / 254 is 1.13 and gives 1, -3
// gives -1, and 1 * 1 / 2 gives 1. A zero divisor gives 0.
int64_t mulDivRound(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return 0;
  __int128 n = __int128(a) * b;  // coordinates and extents are 32-bit: the product needs more than 64
  bool neg = (n < 0) != (c < 0);
  __int128 an = n < 0 ? -n : n, ac = c < 0 ? -__int128(c) : __int128(c);
  __int128 q = (an + ac / 2) / ac;
  q = neg ? -q : q;
  // Limited to a quarter of the 64-bit range so that callers can add a 32-bit origin to the result
  // without overflow.
  return int64_t(std::clamp<__int128>(q, INT64_MIN / 4, INT64_MAX / 4));
}

LONG clampLong(int64_t v) { return LONG(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

std::unique_ptr<Device> makeMemoryDevice() { return std::make_unique<MemoryDevice>(); }
std::unique_ptr<Device> makeInfoDevice() { return std::make_unique<InfoDevice>(); }
std::unique_ptr<Device> makeWindowDevice(std::shared_ptr<WindowPixels> w) {
  return std::make_unique<WindowDevice>(std::move(w));
}

// The lock covers only the lookup, not the use of the result. The pointer holds until DeleteDC is
// called for this handle, so a context must not be deleted while another call is working on it.
Dc* findDc(HDC h) {
  if (!h) return nullptr;
  std::lock_guard lock(dcMutex());
  auto it = dcTable().find(reinterpret_cast<uintptr_t>(h));
  return it == dcTable().end() ? nullptr : it->second.get();
}

// Last step of every function here that makes a context. It fills in the default pen, brush and
// font first, since Dc::font and SelectObject use these without testing for null.
HDC registerDc(std::unique_ptr<Dc> dc) {
  dc->s.pen = std::static_pointer_cast<Pen>(stockObject(BLACK_PEN));
  dc->s.brush = std::static_pointer_cast<Brush>(stockObject(WHITE_BRUSH));
  dc->s.font = std::static_pointer_cast<Font>(stockObject(SYSTEM_FONT));
  std::lock_guard lock(dcMutex());
  uintptr_t id = nextHandleId();
  dcTable()[id] = std::move(dc);
  return reinterpret_cast<HDC>(id);
}

std::shared_ptr<WindowPixels> findWindow(HWND h) {
  if (!h) return nullptr;
  std::lock_guard lock(dcMutex());
  auto it = windowTable().find(reinterpret_cast<uintptr_t>(h));
  return it == windowTable().end() ? nullptr : it->second;
}

// Subtracts the window origin, scales by viewport extent over window extent, and adds the viewport
// origin. With MM_LOMETRIC at 96 dpi (window 254, 254; viewport 96, -96) and zero origins, the
// point (254, 254) becomes (96, -96). Results outside 32 bits stop at the limit instead of
// wrapping.
POINT Dc::toDevice(int x, int y) const {
  // One logical unit to one pixel (MM_TEXT and its like): only the origins move the point.
  if (s.wExt.cx == s.vExt.cx && s.wExt.cy == s.vExt.cy)
    return POINT{clampLong(int64_t(x) - s.wOrg.x + s.vOrg.x), clampLong(int64_t(y) - s.wOrg.y + s.vOrg.y)};
  return POINT{clampLong(mulDivRound(int64_t(x) - s.wOrg.x, s.vExt.cx, s.wExt.cx) + s.vOrg.x),
               clampLong(mulDivRound(int64_t(y) - s.wOrg.y, s.vExt.cy, s.wExt.cy) + s.vOrg.y)};
}

PointD Dc::toDeviceD(double x, double y) const {
  return PointD{(x - s.wOrg.x) * scaleX() + s.vOrg.x, (y - s.wOrg.y) * scaleY() + s.vOrg.y};
}

// The inverse of toDevice, with the extents swapped. Both round, so a round trip need not return
// the starting point: at 96 pixels to 254 units, logical 1 maps to pixel 0 and back to logical 0.
POINT Dc::toLogical(int x, int y) const {
  return POINT{clampLong(mulDivRound(int64_t(x) - s.vOrg.x, s.wExt.cx, s.vExt.cx) + s.wOrg.x),
               clampLong(mulDivRound(int64_t(y) - s.vOrg.y, s.wExt.cy, s.vExt.cy) + s.wOrg.y)};
}

// A negative extent turns the rectangle over, so the mapped corners are put back in order. In
// MM_LOMETRIC at 96 dpi, top 0 and bottom 254 map to 0 and -96, and the result has top -96 and
// bottom 0.
RECT Dc::rectToDevice(int l, int t, int r, int b) const {
  POINT a = toDevice(l, t), c = toDevice(r, b);
  return RECT{std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)};
}

void Dc::visibleBox(int& x0, int& y0, int& x1, int& y1) {
  x0 = 0, y0 = 0, x1 = device->width(), y1 = device->height();
  if (s.clip) {
    auto* e = pixman_region32_extents(const_cast<pixman_region32_t*>(&s.clip->r));
    // A clip lying wholly off the surface leaves x0 greater than x1, or y0 greater than y1, so
    // callers must treat an inverted box as empty.
    x0 = std::max(x0, e->x1), y0 = std::max(y0, e->y1), x1 = std::min(x1, e->x2), y1 = std::min(y1, e->y2);
    // An empty clip region means nothing is visible, unlike a null clip, which means no limit. The
    // casts are needed because pixman's query functions take non-const pointers although they only
    // read.
    if (!pixman_region32_not_empty(const_cast<pixman_region32_t*>(&s.clip->r))) x1 = x0, y1 = y0;
  }
}

// Trims only to the bounding box of the clip. For a clip made of several rectangles the mask can
// still cover clipped pixels, so painting has to test the region as well.
Mask Dc::visibleMask(int x0, int y0, int x1, int y1) {
  int vx0, vy0, vx1, vy1;
  visibleBox(vx0, vy0, vx1, vy1);
  return Mask(std::max(x0, vx0), std::max(y0, vy0), std::min(x1, vx1), std::min(y1, vy1));
}

void Dc::paintSolid(const Mask& m, uint32_t pixel, int rop) {
  auto sf = device->surface();
  if (!sf) return;
  uint32_t pen = sf->store(pixel);
  if (ropIgnoresDestination(rop)) {
    // When the operation does not depend on the destination (R2_COPYPEN, R2_BLACK), the result is
    // the same for each pixel, so it is worked out once with 0 standing in for the destination.
    uint32_t value = sf->store(rop2(rop, pen, 0));
    forEachVisible(m, *sf, [value](int, int, uint32_t& d) { d = value; });
  } else {
    forEachVisible(m, *sf, [&](int, int, uint32_t& d) { d = sf->store(rop2(rop, pen, d)); });
  }
}

// Tests one pixel of the 8 x 8 hatch cell; px and py must already be reduced to 0..7. For example
// (2, 5) is on the line for HS_BDIAGONAL and HS_DIAGCROSS, since 2 + 5 is 7, but not for
// HS_FDIAGONAL.
bool hatchOn(int hatch, int px, int py) {
  switch (hatch) {
    case HS_HORIZONTAL: return py == 0;
    case HS_VERTICAL: return px == 0;
    case HS_FDIAGONAL: return px == py;
    case HS_BDIAGONAL: return px + py == 7;
    case HS_CROSS: return px == 0 || py == 0;
    case HS_DIAGCROSS: return px == py || px + py == 7;
    default: return false;
  }
}

// The brush's colour at a device pixel, or nothing where the brush leaves the destination alone:
// the gaps of a hatch in TRANSPARENT mode, and styles not listed.
std::optional<uint32_t> brushAt(const Dc& dc, const Brush& b, int x, int y) {
  int ox = x - dc.s.brushOrg.x, oy = y - dc.s.brushOrg.y;
  switch (b.style) {
    case BS_SOLID: return resolveColor(b.color);
    case BS_HATCHED:
      // Masking with 7 also works left of or above the brush origin: -1 & 7 is 7, so the hatch
      // runs on without a seam.
      if (hatchOn(b.hatch, ox & 7, oy & 7)) return resolveColor(b.color);
      if (dc.s.bkMode == OPAQUE) return resolveColor(dc.s.bkColor);
      return std::nullopt;
    case BS_PATTERN: {
      const Pattern& p = *b.pattern;
      // The remainder of a negative number is negative in C++, so the width is added and the
      // remainder taken again: with width 3, an offset of -1 gives -1, then 2, the last column.
      int px = ((ox % p.width) + p.width) % p.width, py = ((oy % p.height) + p.height) % p.height;
      uint32_t v = p.pixels[size_t(py) * p.width + px];
      // Monochrome patterns carry no colours of their own: set pixels take the context's
      // background colour and clear ones its text colour, as they stand at the time of painting.
      if (p.mono) return resolveColor(v ? dc.s.bkColor : dc.s.textColor);
      return v;
    }
    default: return std::nullopt;
  }
}

void Dc::paintBrush(const Mask& m, const Brush& b, int rop) {
  if (b.style == BS_NULL) return;
  auto sf = device->surface();
  if (!sf) return;
  if (b.style == BS_SOLID) {
    paintSolid(m, resolveColor(b.color), rop);
    return;
  }
  forEachVisible(m, *sf, [&](int x, int y, uint32_t& d) {
    if (auto c = brushAt(*this, b, x, y)) d = sf->store(rop2(rop, sf->store(*c), d));
  });
}

// Paints the pixels xa up to but not including xb of one row. Neither the clip nor the surface
// bounds are checked here, so the caller must pass a run that is already trimmed to both.
void Dc::brushRun(Surface& sf, const Brush& b, int rop, int y, int xa, int xb) {
  if (b.style == BS_NULL || xa >= xb) return;
  uint32_t* px = sf.row(y);
  if (b.style == BS_SOLID && ropIgnoresDestination(rop)) {
    std::fill(px + xa, px + xb, sf.store(rop2(rop, sf.store(resolveColor(b.color)), 0)));
  } else if (b.style == BS_SOLID) {
    uint32_t pen = sf.store(resolveColor(b.color));
    for (int x = xa; x < xb; ++x) px[x] = sf.store(rop2(rop, pen, px[x]));
  } else {
    for (int x = xa; x < xb; ++x)
      if (auto c = brushAt(*this, b, x, y)) px[x] = sf.store(rop2(rop, sf.store(*c), px[x]));
  }
  // The run is written straight into the row, so the surface's changed flag has to be set here.
  if (sf.dirty) *sf.dirty = true;
}

// Returns the font realised for the current description and scale, keeping it until either
// changes. The height is turned into device pixels while its sign is kept, because the sign tells
// character height from cell height: -12 at 96 pixels to 254 units is 4.5 and becomes -5. Count on
// the pointer only until the next call.
RealFont* Dc::font() {
  const LOGFONT& lf = s.font->lf;
  int64_t h = lf.lfHeight;
  // Text taller than 2^15 device pixels is drawn at that height.
  int dh = h == 0 ? 0 : int(std::min(std::round(std::fabs(double(h) * scaleY())), 32768.0));
  // A height that rounds to nothing must not become 0, which would ask for the default size; it is
  // drawn one pixel high.
  if (h != 0 && dh == 0) dh = 1;
  if (h < 0) dh = -dh;
  // Comparing bytes works because LOGFONT has no padding. Characters left behind the end of the
  // face name also count as a difference, which merely costs another realisation.
  if (!realFont || std::memcmp(&realFor, &lf, sizeof lf) != 0 || realHeight != dh) {
    realFont = realise(lf, dh, device->dpi());
    realFor = lf;
    realHeight = dh;
  }
  return realFont.get();
}

}  // namespace gdi::detail

namespace gdi {
using namespace detail;

// The reference is only checked for validity and may be null; nothing is copied from it. The new
// context draws on the 1x1 monochrome bitmap until a larger one is selected.
HDC CreateCompatibleDC(HDC reference) {
  if (reference && !findDc(reference)) return nullptr;
  auto dc = std::make_unique<Dc>();
  dc->device = makeMemoryDevice();
  return registerDc(std::move(dc));
}

HDC CreateMemoryDC(int width, int height) {
  // The bitmap is made white in one pass: its pages are touched once, not cleared and then painted.
  auto bm = newBitmap(width, height, false, 0xFFFFFF);
  if (!bm) return nullptr;
  // Gives the bitmap a handle, which the device's destructor later withdraws together with the
  // context.
  registerObject(bm);
  auto dc = std::make_unique<Dc>();
  dc->device = std::make_unique<MemoryDevice>(bm);
  return registerDc(std::move(dc));
}

HDC CreateDCForPixels(uint32_t* pixels, int width, int height, int stride) {
  // The stride is in bytes: a width of 100 needs at least 400, and 402 is refused as no whole
  // number of pixels. A negative stride fails the width test, and buffers above 2 GiB are refused.
  if (!pixels || width <= 0 || height <= 0 || stride % 4 != 0 || stride / 4 < width ||
      int64_t(stride) * height > (int64_t(1) << 31))
    return nullptr;
  auto dc = std::make_unique<Dc>();
  dc->device = std::make_unique<PixelsDevice>(pixels, width, height, stride / 4);
  return registerDc(std::move(dc));
}

HDC CreateDCForCairoSurface(cairo_surface_t* sf) {
  if (!sf || cairo_surface_status(sf) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(sf) != CAIRO_SURFACE_TYPE_IMAGE)
    return nullptr;
  cairo_format_t f = cairo_image_surface_get_format(sf);
  if (f != CAIRO_FORMAT_RGB24 && f != CAIRO_FORMAT_ARGB32) return nullptr;
  // cairo must finish its pending drawing before the pixels are touched directly. The data pointer
  // is tested afterwards because a finished surface has none.
  cairo_surface_flush(sf);
  if (!cairo_image_surface_get_data(sf) || cairo_image_surface_get_width(sf) <= 0 ||
      cairo_image_surface_get_height(sf) <= 0)
    return nullptr;
  auto dc = std::make_unique<Dc>();
  dc->device = std::make_unique<CairoImageDevice>(sf);
  return registerDc(std::move(dc));
}

BOOL FlushDC(HDC h) {
  Dc* dc = findDc(h);
  if (!dc) return FALSE;
  dc->device->flush();
  return TRUE;
}

HDC CreateIC(const char* driver, const char*, const char*, const void*) {
  if (!driver) return nullptr;
  auto dc = std::make_unique<Dc>();
  dc->device = makeInfoDevice();
  return registerDc(std::move(dc));
}

// Makes printer contexts only; the display is refused. The output argument goes to the printer
// device, and the two unnamed arguments are ignored.
HDC CreateDC(const char* driver, const char*, const char* output, const void*) {
  if (!driver || !*driver || strcasecmp(driver, "DISPLAY") == 0) return nullptr;
  auto dev = makePrinterDevice(output);
  if (!dev) return nullptr;
  auto dc = std::make_unique<Dc>();
  dc->device = std::move(dev);
  return registerDc(std::move(dc));
}

BOOL DeleteDC(HDC h) {
  // Declared outside the locked block so that the context is destroyed after the mutex is
  // released. Ending a printer document can take time, and other threads would otherwise wait for
  // it.
  std::unique_ptr<Dc> dead;
  {
    std::lock_guard lock(dcMutex());
    auto it = dcTable().find(reinterpret_cast<uintptr_t>(h));
    if (!h || it == dcTable().end()) return FALSE;
    dead = std::move(it->second);
    dcTable().erase(it);
  }
  return TRUE;  // the context (and a printer's unfinished document) goes with `dead`
}

HWND CreateSurfaceWindow(int width, int height) {
  // Checked before the pixel count is multiplied out and allocated below.
  if (!pictureFits(width, height)) return nullptr;
  auto w = std::make_shared<WindowPixels>();
  w->width = width, w->height = height;
  w->pixels.assign(size_t(width) * size_t(height), 0xFFFFFF);
  std::lock_guard lock(dcMutex());
  uintptr_t id = nextHandleId();
  windowTable()[id] = w;
  return reinterpret_cast<HWND>(id);
}

BOOL DestroySurfaceWindow(HWND wnd) {
  std::lock_guard lock(dcMutex());
  return windowTable().erase(reinterpret_cast<uintptr_t>(wnd)) ? TRUE : FALSE;
}

// Each call makes a separate context with default attributes, so each needs its own ReleaseDC.
HDC GetDC(HWND wnd) {
  auto w = findWindow(wnd);
  if (!w) return nullptr;
  auto dc = std::make_unique<Dc>();
  dc->device = makeWindowDevice(w);
  dc->window = wnd;
  return registerDc(std::move(dc));
}

// Compares the stored window handle without looking the window up, so a context can still be
// released after its window was destroyed.
int ReleaseDC(HWND wnd, HDC h) {
  Dc* dc = findDc(h);
  if (!dc || dc->window != wnd) return 0;
  return DeleteDC(h);
}

BOOL GetClientRect(HWND wnd, RECT* rect) {
  auto w = findWindow(wnd);
  if (!w || !rect) return FALSE;
  *rect = RECT{0, 0, w->width, w->height};
  return TRUE;
}

int SaveDC(HDC h) {
  Dc* dc = findDc(h);
  if (!dc) return 0;
  meta::record(h, 0x001E, {});
  dc->saved.push_back(dc->s);
  return int(dc->saved.size());
}

BOOL RestoreDC(HDC h, int level) {
  Dc* dc = findDc(h);
  if (!dc || level == 0) return FALSE;
  int n = int(dc->saved.size());
  // A positive level counts from the oldest saved state, a negative one back from the newest. With
  // three states saved, -1 means state 3 and -3 means state 1, while -4 gives 0 and is refused.
  int target = level > 0 ? level : n + level + 1;
  if (target < 1 || target > n) return FALSE;
  meta::record(h, 0x0127, {level});
  // Only the attributes in DcState come back. The selected bitmap belongs to the device and stays
  // as it is.
  dc->s = dc->saved[size_t(target - 1)];
  // Drops the restored state along with the newer ones: restoring level 2 of 3 leaves one saved
  // state.
  dc->saved.resize(size_t(target - 1));
  return TRUE;
}

int GetDeviceCaps(HDC h, int index) {
  Dc* dc = findDc(h);
  if (!dc) return 0;
  Device& d = *dc->device;
  auto sf = d.surface();
  switch (index) {
    case TECHNOLOGY: return d.technology();
    case HORZRES:
    case PHYSICALWIDTH: return d.width();
    case VERTRES:
    case PHYSICALHEIGHT: return d.height();
    // Pixels to millimetres through the resolution: 1024 pixels at 96 dpi are 270.9 and give 271.
    case HORZSIZE: return int(std::lround(d.width() * 25.4 / d.dpi()));
    case VERTSIZE: return int(std::lround(d.height() * 25.4 / d.dpi()));
    case LOGPIXELSX:
    case LOGPIXELSY: return d.dpi();
    case BITSPIXEL: return sf && sf->mono ? 1 : 32;
    case PLANES: return 1;
    case NUMCOLORS: return sf && sf->mono ? 2 : -1;
    default: return 0;
  }
}

DWORD GetObjectType(HGDIOBJ obj) {
  if (Dc* dc = findDc(static_cast<HDC>(obj))) return dc->device->objectType();
  auto o = findObject(obj);
  if (!o) return 0;
  switch (o->kind) {
    case Kind::Pen: return OBJ_PEN;
    case Kind::Brush: return OBJ_BRUSH;
    case Kind::Font: return OBJ_FONT;
    case Kind::Bitmap: return OBJ_BITMAP;
    case Kind::Region: return OBJ_REGION;
    case Kind::Palette: return OBJ_PAL;
  }
  return 0;
}

HPALETTE SelectPalette(HDC h, HPALETTE palette, BOOL) {
  Dc* dc = findDc(h);
  auto pal = find<Palette>(palette, Kind::Palette);
  if (!dc || !pal) return nullptr;
  // A context holds no palette until one is selected, so the first call reports the stock palette
  // as the previous one.
  auto old = dc->s.palette ? dc->s.palette : std::static_pointer_cast<Palette>(stockObject(DEFAULT_PALETTE));
  dc->s.palette = pal;
  return static_cast<HPALETTE>(handleOf(old));
}

UINT RealizePalette(HDC h) { return findDc(h) ? 0 : GDI_ERROR; }

HBITMAP CreateCompatibleBitmap(HDC h, int width, int height) {
  Dc* dc = findDc(h);
  if (!dc) return nullptr;
  // The depth follows the surface the context draws on now. A fresh memory context still holds the
  // 1x1 monochrome bitmap, so asking it for a compatible bitmap gives a monochrome one.
  auto sf = dc->device->surface();
  bool mono = sf && sf->mono;
  HBITMAP bm = CreateBitmap(width, height, 1, mono ? 1 : 32, nullptr);
  if (auto b = find<Bitmap>(bm, Kind::Bitmap)) std::fill(b->pixels.begin(), b->pixels.end(), 0xFFFFFF);
  return bm;
}

// Returns the handle of the object replaced, which callers keep to select it back. The context
// shares ownership of its pen, brush, font and palette, so these outlive the caller's own
// reference while selected.
HGDIOBJ SelectObject(HDC h, HGDIOBJ obj) {
  Dc* dc = findDc(h);
  auto o = findObject(obj);
  if (!dc || !o) return nullptr;
  meta::recordSelect(h, *o);
  switch (o->kind) {
    case Kind::Pen: {
      HGDIOBJ old = handleOf(dc->s.pen);
      dc->s.pen = std::static_pointer_cast<Pen>(o);
      return old;
    }
    case Kind::Brush: {
      HGDIOBJ old = handleOf(dc->s.brush);
      dc->s.brush = std::static_pointer_cast<Brush>(o);
      return old;
    }
    case Kind::Font: {
      HGDIOBJ old = handleOf(dc->s.font);
      dc->s.font = std::static_pointer_cast<Font>(o);
      return old;
    }
    case Kind::Palette: return nullptr;  // palettes go through SelectPalette
    case Kind::Bitmap: return handleOf(dc->device->selectBitmap(std::static_pointer_cast<Bitmap>(o)));
    case Kind::Region:
      // For a region the answer is the region kind from SelectClipRgn cast to a handle, not the
      // previous clip, so it must not be selected back.
      return reinterpret_cast<HGDIOBJ>(intptr_t(SelectClipRgn(h, static_cast<HRGN>(obj))));
  }
  return nullptr;
}

HGDIOBJ GetCurrentObject(HDC h, UINT kind) {
  Dc* dc = findDc(h);
  if (!dc) return nullptr;
  switch (kind) {
    case OBJ_PEN: return handleOf(dc->s.pen);
    case OBJ_BRUSH: return handleOf(dc->s.brush);
    case OBJ_FONT: return handleOf(dc->s.font);
    case OBJ_BITMAP: return handleOf(dc->device->bitmap());
    default: return nullptr;
  }
}

// ---- mapping ----

namespace {
// Shrinks the viewport extent of the axis with the larger scale until both scales match, keeping
// its sign. A window of 100 x 100 on a viewport of 200 x 100 has scales 2 and 1, so the viewport
// becomes 100 x 100. It divides by the window extents, which setExt keeps from being zero.
void adjustIsotropic(DcState& s) {
  if (s.mapMode != MM_ISOTROPIC) return;
  double xs = std::fabs(double(s.vExt.cx) / s.wExt.cx), ys = std::fabs(double(s.vExt.cy) / s.wExt.cy);
  if (xs < ys) {
    int64_t v = mulDivRound(std::abs(int64_t(s.vExt.cx)), std::abs(int64_t(s.wExt.cy)), std::abs(int64_t(s.wExt.cx)));
    s.vExt.cy = clampLong(s.vExt.cy < 0 ? -v : v);
  } else if (ys < xs) {
    int64_t v = mulDivRound(std::abs(int64_t(s.vExt.cy)), std::abs(int64_t(s.wExt.cx)), std::abs(int64_t(s.wExt.cy)));
    s.vExt.cx = clampLong(s.vExt.cx < 0 ? -v : v);
  }
  // An extent rounded down to 0 would make toLogical divide by zero, which mulDivRound answers
  // with 0 for every point.
  if (s.vExt.cx == 0) s.vExt.cx = 1;
  if (s.vExt.cy == 0) s.vExt.cy = 1;
}

template <class T>
BOOL getInto(HDC h, T* out, T DcState::*field) {
  Dc* dc = findDc(h);
  if (!dc || !out) return FALSE;
  *out = dc->s.*field;
  return TRUE;
}

// Serves the window, viewport and brush origins alike, as chosen by the member pointer. The old
// value may go unasked (null); relative moves stop at the 32-bit limits.
BOOL setOrg(HDC h, POINT DcState::*field, int x, int y, POINT* old, bool relative) {
  Dc* dc = findDc(h);
  if (!dc) return FALSE;
  POINT& p = dc->s.*field;
  if (old) *old = p;
  p = relative ? POINT{clampLong(int64_t(p.x) + x), clampLong(int64_t(p.y) + y)} : POINT{x, y};
  return TRUE;
}

BOOL setExt(HDC h, SIZE DcState::*field, int cx, int cy, SIZE* old) {
  Dc* dc = findDc(h);
  if (!dc) return FALSE;
  if (old) *old = dc->s.*field;
  // In the fixed modes the call succeeds and reports the old extent but changes nothing.
  if (dc->s.mapMode != MM_ISOTROPIC && dc->s.mapMode != MM_ANISOTROPIC) return TRUE;  // fixed scale
  if (cx == 0 || cy == 0) return FALSE;
  dc->s.*field = SIZE{cx, cy};
  // The viewport is adjusted at once, not when drawing. In MM_ISOTROPIC the window extent should
  // therefore be set before the viewport extent; the other way round, the viewport has already
  // been shrunk to fit the old window.
  adjustIsotropic(dc->s);
  return TRUE;
}
}  // namespace

int SetMapMode(HDC h, int mode) {
  Dc* dc = findDc(h);
  if (!dc || mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
  meta::record(h, 0x0103, {mode});
  int old = dc->s.mapMode;
  dc->s.mapMode = mode;
  int dpi = dc->device->dpi();
  // Maps perInch logical units to dpi pixels. The negative vertical extent makes y grow upwards,
  // unlike in MM_TEXT. MM_LOMETRIC passes 254 because an inch has 254 tenths of a millimetre.
  auto metric = [&](int perInch) { dc->s.wExt = SIZE{perInch, perInch}, dc->s.vExt = SIZE{dpi, -dpi}; };
  switch (mode) {
    case MM_TEXT: dc->s.wExt = dc->s.vExt = SIZE{1, 1}; break;
    case MM_LOMETRIC: metric(254); break;
    case MM_HIMETRIC: metric(2540); break;
    case MM_LOENGLISH: metric(100); break;
    case MM_HIENGLISH: metric(1000); break;
    case MM_TWIPS: metric(1440); break;
    case MM_ISOTROPIC: adjustIsotropic(dc->s); break;
    default: break;  // MM_ANISOTROPIC keeps the extents it finds
  }
  return old;
}

int GetMapMode(HDC h) {
  Dc* dc = findDc(h);
  return dc ? dc->s.mapMode : 0;
}

BOOL SetWindowOrgEx(HDC h, int x, int y, POINT* old) {
  // Metafile records hold their parameters in reverse order, so y goes before x here and in the
  // extent calls below.
  meta::record(h, 0x020B, {y, x});
  return setOrg(h, &DcState::wOrg, x, y, old, false);
}
BOOL SetViewportOrgEx(HDC h, int x, int y, POINT* old) {
  meta::record(h, 0x020D, {y, x});
  return setOrg(h, &DcState::vOrg, x, y, old, false);
}
BOOL OffsetWindowOrgEx(HDC h, int dx, int dy, POINT* old) { return setOrg(h, &DcState::wOrg, dx, dy, old, true); }
BOOL OffsetViewportOrgEx(HDC h, int dx, int dy, POINT* old) {
  return setOrg(h, &DcState::vOrg, dx, dy, old, true);
}
BOOL GetWindowOrgEx(HDC h, POINT* p) { return getInto(h, p, &DcState::wOrg); }
BOOL GetViewportOrgEx(HDC h, POINT* p) { return getInto(h, p, &DcState::vOrg); }
BOOL SetWindowExtEx(HDC h, int cx, int cy, SIZE* old) {
  meta::record(h, 0x020C, {cy, cx});
  return setExt(h, &DcState::wExt, cx, cy, old);
}
BOOL SetViewportExtEx(HDC h, int cx, int cy, SIZE* old) {
  meta::record(h, 0x020E, {cy, cx});
  return setExt(h, &DcState::vExt, cx, cy, old);
}
BOOL GetWindowExtEx(HDC h, SIZE* e) { return getInto(h, e, &DcState::wExt); }
BOOL GetViewportExtEx(HDC h, SIZE* e) { return getInto(h, e, &DcState::vExt); }

BOOL LPtoDP(HDC h, POINT* pts, int count) {
  Dc* dc = findDc(h);
  if (!dc || (!pts && count > 0) || count < 0) return FALSE;
  for (int i = 0; i < count; ++i) pts[i] = dc->toDevice(pts[i].x, pts[i].y);
  return TRUE;
}

BOOL DPtoLP(HDC h, POINT* pts, int count) {
  Dc* dc = findDc(h);
  if (!dc || (!pts && count > 0) || count < 0) return FALSE;
  for (int i = 0; i < count; ++i) pts[i] = dc->toLogical(pts[i].x, pts[i].y);
  return TRUE;
}

// ---- attributes ----

namespace {
// Stores a value and returns the one before it. The failure value for a bad handle differs by
// attribute because 0 is a real colour (black) and a real text alignment.
template <class T>
T setField(HDC h, T DcState::*field, T value, T failure) {
  Dc* dc = findDc(h);
  if (!dc) return failure;
  T old = dc->s.*field;
  dc->s.*field = value;
  return old;
}
template <class T>
T getField(HDC h, T DcState::*field, T failure) {
  Dc* dc = findDc(h);
  return dc ? dc->s.*field : failure;
}
}  // namespace

COLORREF SetTextColor(HDC h, COLORREF c) {
  meta::recordColour(h, 0x0209, c);
  return setField(h, &DcState::textColor, c, CLR_INVALID);
}
COLORREF GetTextColor(HDC h) { return getField(h, &DcState::textColor, CLR_INVALID); }
COLORREF SetBkColor(HDC h, COLORREF c) {
  meta::recordColour(h, 0x0201, c);
  return setField(h, &DcState::bkColor, c, CLR_INVALID);
}
COLORREF GetBkColor(HDC h) { return getField(h, &DcState::bkColor, CLR_INVALID); }
int SetBkMode(HDC h, int mode) {
  if (mode == OPAQUE || mode == TRANSPARENT) meta::record(h, 0x0102, {mode});
  return mode == OPAQUE || mode == TRANSPARENT ? setField(h, &DcState::bkMode, mode, 0) : 0;
}
int GetBkMode(HDC h) { return getField(h, &DcState::bkMode, 0); }
int SetROP2(HDC h, int rop) {
  if (rop >= R2_BLACK && rop <= R2_WHITE) meta::record(h, 0x0104, {rop});
  return rop >= R2_BLACK && rop <= R2_WHITE ? setField(h, &DcState::rop, rop, 0) : 0; }
int GetROP2(HDC h) { return getField(h, &DcState::rop, 0); }
int SetPolyFillMode(HDC h, int mode) {
  if (mode == ALTERNATE || mode == WINDING) meta::record(h, 0x0106, {mode});
  return mode == ALTERNATE || mode == WINDING ? setField(h, &DcState::fillMode, mode, 0) : 0;
}
int GetPolyFillMode(HDC h) { return getField(h, &DcState::fillMode, 0); }
UINT SetTextAlign(HDC h, UINT align) {
  // Five bits hold every alignment flag: TA_BASELINE, TA_CENTER and TA_UPDATECP together are 24 +
  // 6 + 1 = 31. Higher bits are dropped from both the record and the stored value.
  meta::words(h, 0x012E, {uint16_t(align & 31u)});
  return setField(h, &DcState::align, align & 31u, GDI_ERROR); }
UINT GetTextAlign(HDC h) { return getField(h, &DcState::align, GDI_ERROR); }
int SetArcDirection(HDC h, int dir) {
  return dir == AD_COUNTERCLOCKWISE || dir == AD_CLOCKWISE ? setField(h, &DcState::arcDir, dir, 0) : 0;
}
// The origin is in device pixels, as brushAt subtracts it from pixel positions, so the mapping
// mode does not affect it.
BOOL SetBrushOrgEx(HDC h, int x, int y, POINT* old) { return setOrg(h, &DcState::brushOrg, x, y, old, false); }

}  // namespace gdi
