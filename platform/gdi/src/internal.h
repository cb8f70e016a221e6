// Internal model of the drawing layer: the objects behind the handles, the handle table, the device
// context state and the back-end interface, and the pixel masks every drawing call paints through.
// Shared by the source files of the layer only; callers see gdi.h.
#pragma once

#include "gdi/gdi.h"

#include <pixman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

typedef struct _cairo_font_face cairo_font_face_t;
typedef struct _cairo_scaled_font cairo_scaled_font_t;
typedef struct _cairo cairo_t;

namespace gdi::detail {

// ---- Pixels ----------------------------------------------------------------------------------------

// Pixels are kept as 0x00rrggbb (the layout of a cairo RGB24 surface), colours as COLORREF 0x00bbggrr.
inline uint32_t toPixel(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
inline COLORREF toColor(uint32_t p) { return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF); }
uint32_t resolveColor(COLORREF c);  // palette forms resolved, as a pixel
uint32_t rop2(int rop, uint32_t pen, uint32_t dst);
uint32_t rop3(uint8_t code, uint32_t pat, uint32_t src, uint32_t dst);

// A view of the pixels a device context draws into. Monochrome surfaces keep only black and white.
// A host's pixel buffer may have rows longer than its width and may want the top byte of every pixel
// it is given set (an opaque alpha); whatever is read back is taken without that byte.
struct Surface {
  int width = 0;
  int height = 0;
  uint32_t* pixels = nullptr;
  bool mono = false;
  bool* dirty = nullptr;  // set when anything is painted (a printer page knows it is not blank)
  int stride = 0;         // pixels from one row to the next; 0: the width
  uint32_t alpha = 0;     // or'ed into every stored pixel
  uint32_t* row(int y) { return pixels + size_t(y) * size_t(stride ? stride : width); }
  uint32_t& at(int x, int y) { return row(y)[x]; }
  uint32_t read(int x, int y) { return at(x, y) & 0xFFFFFF; }
  // What the surface keeps of a pixel value.
  uint32_t store(uint32_t p) const {
    if (!mono) return (p & 0xFFFFFF) | alpha;
    unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return ((r * 30 + g * 59 + b * 11) / 100 >= 128 ? 0xFFFFFF : 0) | alpha;
  }
};

// The set of device pixels one drawing call covers, held over its bounding box.
class Mask {
 public:
  Mask() = default;
  Mask(int x0, int y0, int x1, int y1);  // covers [x0,x1) x [y0,y1), empty when inverted
  bool empty() const { return w_ <= 0 || h_ <= 0; }
  int left() const { return x0_; }
  int top() const { return y0_; }
  int right() const { return x0_ + w_; }
  int bottom() const { return y0_ + h_; }
  void set(int x, int y) {
    if (x >= x0_ && y >= y0_ && x < x0_ + w_ && y < y0_ + h_) bits_[size_t(y - y0_) * w_ + (x - x0_)] = 1;
  }
  bool get(int x, int y) const {
    return x >= x0_ && y >= y0_ && x < x0_ + w_ && y < y0_ + h_ && bits_[size_t(y - y0_) * w_ + (x - x0_)];
  }
  void span(int y, int xa, int xb);  // sets [xa,xb) of row y
  void subtract(const Mask& other);
  void intersectRect(int x0, int y0, int x1, int y1);
  bool any() const;
  const uint8_t* row(int y) const { return bits_.data() + size_t(y - y0_) * size_t(w_) - x0_; }  // by x

 private:
  int x0_ = 0, y0_ = 0, w_ = 0, h_ = 0;
  std::vector<uint8_t> bits_;
};

struct PointD {
  double x = 0, y = 0;
};
using Ring = std::vector<PointD>;
// A line through points, closed back to its first or not.
struct Path {
  std::vector<PointD> pts;
  bool closed = false;
};

// Rasterising into masks. Lattice points are pixels: a pixel belongs to a filled outline when its point
// lies inside, or on a left or top edge, so right and bottom edges stay out.
void fillRings(Mask& m, const std::vector<Ring>& rings, bool winding);
// The same fill as spans [a,b) of the rows top..bottom-1, for outlines larger than any mask.
void scanRings(const std::vector<Ring>& rings, bool winding, int top, int bottom,
               const std::function<void(int, int, int)>& span);
// On/off runs of the styled one-pixel pens, in pixels (empty: solid).
const std::vector<int>& styleRuns(int style);
void strokeThin(Mask& m, const std::vector<POINT>& pts, bool closed, bool lastPoint, int style,
                Mask* gaps, int* styleCounter);
// The pixels of a solid one-pixel path, handed to `plot` (a pixel may come twice where the path crosses
// itself); `box` is the area that matters (see strokeThin's mask).
void strokeThinSolid(const std::vector<POINT>& pts, bool closed, bool lastPoint, const int box[4],
                     void (*plot)(void*, int, int), void* context);
// The spans [a, b) of the rows box[1]..box[3]-1, within the columns box[0]..box[2]-1, that a pen `width`
// pixels wide covers along a path (round ends and joins): each row's spans in order and apart, handed to
// `span` once, rows in order. The work is in proportion to the rows the stroke covers and the pieces it is
// made of (below), which a dense line has far fewer of than points. A small figure is stroked about its
// own corner's whole pixel and moved from there, so that the same figure drawn elsewhere (a chart's
// markers) takes the spans kept for it, moved by whole pixels.
void strokeWideSpans(const std::vector<PointD>& pts, bool closed, double width, const int box[4],
                     const std::function<void(int, int, int)>& span);
// What strokeWideSpans fills, piece by piece: the pen's disc at each point and the band of its width along
// each segment. strokePieces gives every piece of a path; reducePieces leaves out the pieces that add no
// pixel on the box to the others (the same pixels, far less work for a dense line); strokePiecesSpans fills
// them as strokeWideSpans says.
struct StrokePieces {
  std::vector<PointD> discs;
  std::vector<std::array<PointD, 2>> bands;
};
StrokePieces strokePieces(const std::vector<PointD>& path, bool closed, double width);
void reducePieces(StrokePieces& pieces, double width, const int box[4]);
void strokePiecesSpans(const StrokePieces& pieces, double width, const int box[4],
                       const std::function<void(int, int, int)>& span);
void strokeWide(Mask& m, const std::vector<PointD>& pts, bool closed, double width);
Ring ellipseRing(double l, double t, double r, double b);
// The parameters of the arc of the ellipse in (l, t, r, b) from the ray towards `start` to the ray towards
// `end`: its first angle and its sweep, negative clockwise (angles counter-clockwise on the page).
void arcAngles(double l, double t, double r, double b, PointD start, PointD end, bool clockwise, double& from,
               double& sweep);
Ring arcPoints(double l, double t, double r, double b, PointD start, PointD end, bool clockwise);
Ring roundRectRing(double l, double t, double r, double b, double cw, double ch);

// The curve a figure's flattened rings stand for, so that a page's vectors carry it as curves (a few
// Béziers) where the rasteriser walks the thousands of points of its flattening: an ellipse, an arc, pie
// or chord of one, or a rounded rectangle. Each box is (l, t, r, b) in device pixels, one for the fill and
// one for the outline, as the rings were made from them.
struct Curve {
  enum class Kind { Ellipse, Arc, Pie, Chord, RoundRect } kind = Kind::Ellipse;
  double fill[4] = {}, outline[4] = {};
  PointD start, end;                 // arcs, pies and chords: the rays they run between
  bool clockwise = false;
  double cornerWidth = 0, cornerHeight = 0;  // rounded rectangles
};
void boundsOf(const std::vector<Ring>& rings, int& x0, int& y0, int& x1, int& y1);
void boundsOf(const Ring* rings, size_t count, int& x0, int& y0, int& x1, int& y1);

// ---- Objects behind the handles --------------------------------------------------------------------

enum class Kind { Pen, Brush, Font, Bitmap, Region, Palette };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Kind kind;
  uintptr_t id = 0;
  bool stock = false;
};

struct Pen : Object {
  Pen() : Object(Kind::Pen) {}
  int style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
};

struct Pattern {
  int width = 0, height = 0;
  bool mono = false;
  std::vector<uint32_t> pixels;
};

struct Brush : Object {
  Brush() : Object(Kind::Brush) {}
  UINT style = BS_SOLID;
  COLORREF color = 0;
  int hatch = 0;
  std::shared_ptr<const Pattern> pattern;
};

struct Palette : Object {
  Palette() : Object(Kind::Palette) {}
  std::vector<PALETTEENTRY> entries;
};

struct Font : Object {
  Font() : Object(Kind::Font) {}
  LOGFONT lf{};
};

// The memory of a bitmap's pixels. A large picture (a memory context's page) is touched whole as soon as
// it is made white, so it is asked for in huge pages where the system gives them: one fault for two
// megabytes in place of one for every four kilobytes, which is much of the cost of a short-lived process
// that draws one picture.
template <class T>
struct PixelAllocator {
  using value_type = T;
  static constexpr size_t kHuge = size_t(2) << 20;
  PixelAllocator() = default;
  template <class U>
  PixelAllocator(const PixelAllocator<U>&) {}
  T* allocate(size_t n);
  void deallocate(T* p, size_t) { std::free(p); }
  template <class U>
  bool operator==(const PixelAllocator<U>&) const { return true; }
};
void* allocatePixels(size_t bytes);
template <class T>
T* PixelAllocator<T>::allocate(size_t n) {
  if (n > size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
  return static_cast<T*>(allocatePixels(n * sizeof(T)));
}

struct Bitmap : Object {
  Bitmap() : Object(Kind::Bitmap) {}
  int width = 0, height = 0;
  bool mono = false;
  bool dirty = false;
  std::vector<uint32_t, PixelAllocator<uint32_t>> pixels;
  bool selected = false;  // a bitmap lives in at most one memory context at a time
  Surface surface() {
    return Surface{width, height, pixels.data(), mono, &dirty};
  }
};

// The largest picture a bitmap or surface window may have: 2^28 pixels (a gigabyte of 32-bit pixels).
inline bool pictureFits(int width, int height) {
  return width > 0 && height > 0 && int64_t(width) * height <= (int64_t(1) << 28);
}
// A bitmap of that size, every pixel `fill`, not yet registered; null for a size out of range.
std::shared_ptr<Bitmap> newBitmap(int width, int height, bool mono, uint32_t fill);

// A region: a pixman rectangle list in device units.
struct RegionData {
  RegionData() { pixman_region32_init(&r); }
  RegionData(const RegionData& o) {
    pixman_region32_init(&r);
    pixman_region32_copy(&r, const_cast<pixman_region32_t*>(&o.r));
  }
  RegionData& operator=(const RegionData& o) {
    if (this != &o) pixman_region32_copy(&r, const_cast<pixman_region32_t*>(&o.r));
    return *this;
  }
  ~RegionData() { pixman_region32_fini(&r); }
  void setRect(int l, int t, int rr, int b);
  int kind() const;
  pixman_region32_t r;
};

struct Region : Object {
  Region() : Object(Kind::Region) {}
  RegionData data;
};

// Handle table: handles are identifiers handed out once, so a stale handle never finds a new object.
uintptr_t registerObject(std::shared_ptr<Object> obj);
std::shared_ptr<Object> findObject(HGDIOBJ h);
template <class T>
std::shared_ptr<T> find(HGDIOBJ h, Kind k) {
  auto o = findObject(h);
  if (!o || o->kind != k) return nullptr;
  return std::static_pointer_cast<T>(o);
}
std::shared_ptr<Object> stockObject(int index);
template <class T>
HGDIOBJ handleOf(const std::shared_ptr<T>& o) {
  return o ? reinterpret_cast<HGDIOBJ>(o->id) : nullptr;
}

// ---- Fonts as realised for one device height -------------------------------------------------------

struct RealFont {
  ~RealFont();
  cairo_font_face_t* face = nullptr;
  cairo_scaled_font_t* scaled = nullptr;  // upright, for measuring and glyph lookup
  std::string family;
  double em = 0;  // pixels per em
  int ascent = 0, descent = 0, internalLeading = 0, externalLeading = 0;
  int aveWidth = 0, maxWidth = 0;
  double underlinePos = 0, underlineThick = 1, strikePos = 0, strikeThick = 1;
};
// A font realised at a height in device pixels (the LOGFONT's height already mapped). Null on failure.
std::shared_ptr<RealFont> realise(const LOGFONT& lf, int deviceHeight, int dpi);

// ---- Vector output ---------------------------------------------------------------------------------

struct Dc;
struct RegionData;
// What a printer page receives besides its pixels: everything drawn with the copy pen as PDF vectors and
// text, and, for drawing that needs another raster operation, the pixels of the area it changed as a
// picture placed at that moment, so later vectors still lie above it. Coordinates are device pixels.
// Every call comes after the same drawing was rasterised into the page's pixels.
class Vectors {
 public:
  // Takes over one reference to `cr`; `scale` turns device pixels into the context's units.
  Vectors(cairo_t* cr, double scale);
  ~Vectors();
  Vectors(const Vectors&) = delete;
  Vectors& operator=(const Vectors&) = delete;
  // A figure's fill and outline; with `curve`, its rings and paths are the flattening of that curve.
  void figure(Dc& dc, const std::vector<Ring>& fill, const std::vector<Path>& paths, const Curve* curve = nullptr);
  void fillRect(Dc& dc, const RECT& device, const Brush& brush);
  void fillRegion(Dc& dc, const RegionData& region, const Brush& brush);
  void blend(Dc& dc, const Ring& ring, COLORREF color, int level);
  // The page's pixels of [x0, x1) x [y0, y1).
  void patch(Dc& dc, int x0, int y0, int x1, int y1);
  // Saves the drawing state and clips to the context's clip and, when given, a rectangle (device units);
  // text is drawn between begin and end.
  cairo_t* begin(Dc& dc, const RECT* clip = nullptr);
  void end();
  void setSource(Dc& dc, uint32_t pixel);  // an opaque colour
  bool setBrush(Dc& dc, const Brush& brush);
  cairo_t* context() const { return cr_; }

 private:
  cairo_t* cr_;
  double scale_;
};

// ---- Back ends -------------------------------------------------------------------------------------

class Device {
 public:
  virtual ~Device() = default;
  virtual DWORD objectType() const { return OBJ_DC; }
  virtual std::optional<Surface> surface() = 0;  // none: measuring only
  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual int dpi() const { return 96; }
  virtual int technology() const { return DT_RASDISPLAY; }
  // Memory contexts hold a bitmap; the others refuse one.
  virtual std::shared_ptr<Bitmap> selectBitmap(std::shared_ptr<Bitmap>) { return nullptr; }
  virtual std::shared_ptr<Bitmap> bitmap() const { return nullptr; }
  // Printing; the other back ends answer SP_ERROR.
  virtual int startDoc(HDC, const DOCINFO*) { return SP_ERROR; }
  virtual int startPage() { return SP_ERROR; }
  virtual int endPage(HDC) { return SP_ERROR; }
  virtual int newFrame(HDC) { return SP_ERROR; }
  virtual int endDoc(HDC) { return SP_ERROR; }
  virtual int abortDoc() { return SP_ERROR; }
  virtual int setAbortProc(ABORTPROC) { return SP_ERROR; }
  // Tells whoever else reads the pixels that they changed.
  virtual void flush() {}
  // Where drawing is also written as vectors (a printer's open document); null elsewhere.
  virtual Vectors* vectors() { return nullptr; }
};

std::unique_ptr<Device> makeMemoryDevice();
std::unique_ptr<Device> makeInfoDevice();
std::unique_ptr<Device> makePrinterDevice(const char* output);
struct WindowPixels;
std::unique_ptr<Device> makeWindowDevice(std::shared_ptr<WindowPixels> w);

// ---- Device context --------------------------------------------------------------------------------

struct DcState {
  int mapMode = MM_TEXT;
  POINT wOrg{0, 0}, vOrg{0, 0};
  SIZE wExt{1, 1}, vExt{1, 1};
  std::shared_ptr<Pen> pen;
  std::shared_ptr<Brush> brush;
  std::shared_ptr<Font> font;
  std::shared_ptr<Palette> palette;
  COLORREF textColor = 0, bkColor = 0xFFFFFF;
  int bkMode = OPAQUE, rop = R2_COPYPEN, fillMode = ALTERNATE, arcDir = AD_COUNTERCLOCKWISE;
  UINT align = 0;
  POINT cur{0, 0};
  POINT brushOrg{0, 0};
  std::shared_ptr<const RegionData> clip;  // device units; null: no clip region
};

struct Dc {
  std::unique_ptr<Device> device;
  DcState s;
  std::vector<DcState> saved;
  HWND window = nullptr;  // the window a GetDC context belongs to
  int printDpi() const { return device->dpi(); }

  // mapping
  POINT toDevice(int x, int y) const;
  PointD toDeviceD(double x, double y) const;
  POINT toLogical(int x, int y) const;
  double scaleX() const { return double(s.vExt.cx) / double(s.wExt.cx); }
  double scaleY() const { return double(s.vExt.cy) / double(s.wExt.cy); }
  RECT rectToDevice(int l, int t, int r, int b) const;  // normalised
  // painting
  bool drawable() { return device->surface().has_value(); }
  void paintSolid(const Mask& m, uint32_t pixel, int rop);
  void paintBrush(const Mask& m, const Brush& b, int rop);
  // The run [xa, xb) of row y painted with a brush; the run must already lie on the surface and in the
  // clip (see clipSpans).
  void brushRun(Surface& sf, const Brush& b, int rop, int y, int xa, int xb);
  // Calls f(a, b) for each part [a, b) of row y within [xa, xb) that lies on the surface and in the clip.
  template <class F>
  void clipSpans(const Surface& sf, int y, int xa, int xb, F&& f) const;
  // Calls f(x, y, pixel) for every pixel of the mask that lies on the surface and in the clip.
  template <class F>
  void forEachVisible(const Mask& m, Surface& sf, F&& f);
  void visibleBox(int& x0, int& y0, int& x1, int& y1);  // surface bounds within the clip
  Mask visibleMask(int x0, int y0, int x1, int y1);      // an empty mask over the visible part of a box
  RealFont* font();
  std::shared_ptr<RealFont> realFont;
  LOGFONT realFor{};
  int realHeight = 0;
};

// A raster operation whose result does not depend on the destination: painting twice is painting once.
inline bool ropIgnoresDestination(int rop) {
  unsigned idx = unsigned(rop - 1) & 15;  // truth table: bit (P<<1 | D)
  return ((idx & 1) != 0) == ((idx & 2) != 0) && ((idx & 4) != 0) == ((idx & 8) != 0);
}

template <class F>
void Dc::clipSpans(const Surface& sf, int y, int xa, int xb, F&& f) const {
  if (y < 0 || y >= sf.height) return;
  xa = std::max(xa, 0), xb = std::min(xb, sf.width);
  if (xa >= xb) return;
  if (!s.clip) {
    f(xa, xb);
    return;
  }
  int n = 0;
  const pixman_box32_t* boxes = pixman_region32_rectangles(const_cast<pixman_region32_t*>(&s.clip->r), &n);
  // Boxes come in bands from top to bottom, each band sorted from left to right.
  const pixman_box32_t* end = boxes + n;
  const pixman_box32_t* b = std::partition_point(boxes, end, [y](const pixman_box32_t& q) { return q.y2 <= y; });
  for (; b != end && b->y1 <= y; ++b) {
    if (b->x2 <= xa) continue;
    if (b->x1 >= xb) break;
    f(std::max(xa, int(b->x1)), std::min(xb, int(b->x2)));
  }
}

template <class F>
void Dc::forEachVisible(const Mask& m, Surface& sf, F&& f) {
  if (m.empty()) return;
  bool painted = false;
  for (int y = std::max(m.top(), 0); y < std::min(m.bottom(), sf.height); ++y) {
    const uint8_t* bits = m.row(y);
    uint32_t* px = sf.row(y);
    clipSpans(sf, y, m.left(), m.right(), [&](int a, int b) {
      // Masks of outlines are mostly empty: skip to the set bytes, then take their run whole (a wide
      // stroke or a large fill sets whole rows).
      const uint8_t* stop = bits + b;
      for (const uint8_t* p = bits + a; (p = static_cast<const uint8_t*>(std::memchr(p, 1, size_t(stop - p))));) {
        const uint8_t* runEnd = static_cast<const uint8_t*>(std::memchr(p, 0, size_t(stop - p)));
        if (!runEnd) runEnd = stop;
        for (int x = int(p - bits), e = int(runEnd - bits); x < e; ++x) f(x, y, px[x]);
        painted = true;
        p = runEnd;
      }
    });
  }
  if (painted && sf.dirty) *sf.dirty = true;
}

// Whether a hatch style paints the pixel (px, py) of its 8 x 8 cell.
bool hatchOn(int hatch, int px, int py);
// The colour a brush gives at a device pixel, or none where it leaves the pixel alone.
std::optional<uint32_t> brushAt(const Dc& dc, const Brush& b, int x, int y);

Dc* findDc(HDC h);
HDC registerDc(std::unique_ptr<Dc> dc);

// Window-like surfaces
struct WindowPixels {
  int width = 0, height = 0;
  bool dirty = false;
  std::vector<uint32_t> pixels;
};
std::shared_ptr<WindowPixels> findWindow(HWND h);

bool writePng(const uint32_t* pixels, int width, int height, const char* path, int stride = 0);

// ---- Metafile recording (metafile.cpp) -------------------------------------------------------------
// The calls on a metafile context become records here. Each answers FALSE when the context records
// no metafile; the drawing calls then go on as usual. Coordinates are clamped to 16 bits.
namespace meta {
inline uint16_t c16(int v) { return uint16_t(int16_t(std::clamp(v, -32768, 32767))); }
bool recording(HDC h);
BOOL words(HDC h, WORD fn, std::initializer_list<uint16_t> params);
BOOL record(HDC h, WORD fn, std::initializer_list<int> params);  // each clamped to 16 bits
BOOL recordColour(HDC h, WORD fn, COLORREF c);
BOOL recordPoints(HDC h, WORD fn, const POINT* pts, int n);
BOOL recordPolyPolygon(HDC h, const POINT* pts, const int* counts, int polygons);
BOOL recordText(HDC h, int x, int y, UINT options, const RECT* rect, const char* text, UINT count);
void recordSelect(HDC h, const Object& o);
BOOL recordDib(HDC h, int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs, const BITMAPINFO* info,
               const void* bits, DWORD rop);
BOOL recordBlt(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, int sw, int sh, DWORD rop);
}  // namespace meta

}  // namespace gdi::detail
