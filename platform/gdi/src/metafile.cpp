// Windows metafiles: the recording context (a back end without pixels whose calls become records),
// the table of recorded metafiles, and the player. Records are written field by field, little-endian,
// with 16-bit logical coordinates (saturated); a metafile read from bytes is walked record by record
// before it is kept, and every parameter the player reads is checked against its record.
#include "internal.h"

#include "files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

namespace gdi {

namespace detail {
namespace {

int16_t s16(int v) { return int16_t(meta::c16(v)); }

// The recording back end: no pixels; its context answers measuring questions as a 96-dpi screen.
class MetaDevice : public Device {
 public:
  DWORD objectType() const override { return OBJ_METADC; }
  std::optional<Surface> surface() override { return std::nullopt; }
  int width() const override { return 1024; }
  int height() const override { return 768; }
  int technology() const override { return DT_METAFILE; }

  std::string file;
  std::vector<uint8_t> records;
  uint32_t maxRecord = 0;
  std::vector<bool> slots;  // metafile object slots in use
  // The slot of the pen, brush and font last selected, deleted when another takes its place.
  int current[3] = {-1, -1, -1};

  void put(WORD fn, const std::vector<uint16_t>& params, const std::vector<uint8_t>& tail = {}) {
    uint32_t words = uint32_t(3 + params.size() + (tail.size() + 1) / 2);
    maxRecord = std::max(maxRecord, words);
    auto push16 = [&](uint16_t v) {
      records.push_back(uint8_t(v));
      records.push_back(uint8_t(v >> 8));
    };
    push16(uint16_t(words));
    push16(uint16_t(words >> 16));
    push16(fn);
    for (uint16_t p : params) push16(p);
    records.insert(records.end(), tail.begin(), tail.end());
    if (tail.size() % 2) records.push_back(0);
  }
  int takeSlot() {
    for (size_t i = 0; i < slots.size(); ++i)
      if (!slots[i]) {
        slots[i] = true;
        return int(i);
      }
    slots.push_back(true);
    return int(slots.size() - 1);
  }
  // The whole metafile: header, records, end record.
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out(18);
    uint32_t size = uint32_t((18 + records.size() + 6) / 2);
    auto put16 = [&](size_t at, uint32_t v) { out[at] = uint8_t(v), out[at + 1] = uint8_t(v >> 8); };
    put16(0, file.empty() ? 1 : 2);
    put16(2, 9);
    put16(4, 0x300);
    put16(6, size), put16(8, size >> 16);
    put16(10, uint32_t(slots.size()));
    put16(12, std::max<uint32_t>(maxRecord, 3)), put16(14, std::max<uint32_t>(maxRecord, 3) >> 16);
    out.insert(out.end(), records.begin(), records.end());
    const uint8_t end[6] = {3, 0, 0, 0, 0, 0};
    out.insert(out.end(), end, end + 6);
    return out;
  }
};

MetaDevice* device(HDC h) {
  Dc* dc = findDc(h);
  return dc ? dynamic_cast<MetaDevice*>(dc->device.get()) : nullptr;
}

std::vector<uint16_t> colour(COLORREF c) { return {uint16_t(c & 0xFFFF), uint16_t((c >> 16) & 0xFF)}; }

// Recorded metafiles by handle: numbers handed out once.
std::mutex g_lock;
std::map<uintptr_t, std::shared_ptr<const std::vector<uint8_t>>> g_metafiles;
uintptr_t g_next = 0x4D460000;

HMETAFILE keep(std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(g_lock);
  uintptr_t id = ++g_next;
  g_metafiles[id] = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  return reinterpret_cast<HMETAFILE>(id);
}
std::shared_ptr<const std::vector<uint8_t>> bytesOf(HMETAFILE mf) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto it = g_metafiles.find(reinterpret_cast<uintptr_t>(mf));
  return it == g_metafiles.end() ? nullptr : it->second;
}

uint16_t rd16(const BYTE* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t rd32(const BYTE* p) { return uint32_t(rd16(p)) | (uint32_t(rd16(p + 2)) << 16); }

// Where the records are and how many objects they use, once the bytes are known to be a metafile.
struct Layout {
  size_t first = 18, end = 0;
  UINT objects = 0;
};
bool walk(const BYTE* data, size_t size, Layout& out) {
  if (!data || size < 18) return false;
  uint16_t type = rd16(data), headerWords = rd16(data + 2);
  if ((type != 1 && type != 2) || headerWords != 9) return false;
  out.objects = rd16(data + 10);
  size_t at = 18;
  bool ended = false;
  while (at + 6 <= size) {
    uint64_t words = rd32(data + at);
    uint16_t fn = rd16(data + at + 4);
    if (fn == 0) {  // the end record
      ended = true;
      break;
    }
    if (words < 3 || words * 2 > size - at) return false;
    at += size_t(words * 2);
  }
  // Without its end record a metafile must at least end with a whole record: a piece of one is a cut.
  if (!ended && at != size) return false;
  out.end = at;
  return true;
}

// A metafile named by the caller is opened by the file services' rule: without waiting, only a regular file (a
// pipe another account left under the name answers at once), and through no link another account planted. One
// larger than a metafile's size field can count is refused by its size, before anything of it is read.
std::vector<uint8_t> readFile(const char* path, bool& ok) {
  std::vector<uint8_t> b;
  ok = false;
  int fd = -1;
  try {
    fd = files::openExisting(path, O_RDONLY);
  } catch (const std::system_error&) {
    return b;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && uint64_t(st.st_size) <= 0xFFFFFFFFu) {
    b.resize(size_t(st.st_size));
    size_t have = 0;
    for (;;) {
      // A file that grew since it was weighed is taken as it was then.
      const ssize_t n = have < b.size() ? ::read(fd, b.data() + have, b.size() - have) : 0;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      if (n == 0) {
        b.resize(have);
        ok = true;
        break;
      }
      have += size_t(n);
    }
  }
  ::close(fd);
  return b;
}

// A metafile saved over an earlier one replaces it whole (written beside it, synced, renamed), so that a
// save that fails leaves the earlier file as it was; a folder that is not there is not made. The writer
// alone looks the name up. A failure leaves its reason in errno.
bool writeFile(const std::string& path, const std::vector<uint8_t>& b) {
  try {
    files::replaceFile(path, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    return true;
  } catch (const std::system_error& e) {
    errno = e.code().value();
    return false;
  }
}

// Metafile texts are in the ANSI code page; as Latin-1 they become UTF-8 for the drawing layer.
std::string fromAnsi(const BYTE* s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = s[i];
    if (c < 0x80) {
      out += char(c);
    } else {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}
// And back: characters past Latin-1 become '?'.
std::vector<uint8_t> toAnsi(const char* text, size_t n) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < n;) {
    uint8_t c = uint8_t(text[i]);
    if (c < 0x80) {
      out.push_back(c);
      ++i;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < n) {
      uint32_t cp = ((c & 0x1F) << 6) | (uint8_t(text[i + 1]) & 0x3F);
      out.push_back(cp < 256 ? uint8_t(cp) : uint8_t('?'));
      i += 2;
    } else {
      out.push_back('?');
      ++i;
      while (i < n && (uint8_t(text[i]) & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}
}  // namespace

namespace meta {
bool recording(HDC h) { return device(h) != nullptr; }

BOOL words(HDC h, WORD fn, std::initializer_list<uint16_t> params) {
  MetaDevice* m = device(h);
  if (!m) return FALSE;
  m->put(fn, std::vector<uint16_t>(params));
  return TRUE;
}

BOOL record(HDC h, WORD fn, std::initializer_list<int> params) {
  MetaDevice* m = device(h);
  if (!m) return FALSE;
  std::vector<uint16_t> p;
  for (int v : params) p.push_back(c16(v));
  m->put(fn, p);
  return TRUE;
}

// A block transfer from a memory context is kept as the source bitmap's pixels in a DIB record.
BOOL recordBlt(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, int sw, int sh, DWORD rop) {
  if (!recording(dst)) return FALSE;
  Dc* s = findDc(src);
  std::shared_ptr<Bitmap> bm = s ? s->device->bitmap() : nullptr;
  if (!bm) return FALSE;
  BITMAPINFO info;
  info.bmiHeader.biWidth = bm->width;
  info.bmiHeader.biHeight = bm->height;
  info.bmiHeader.biBitCount = 24;
  std::vector<uint8_t> rows(size_t(DibRowBytes(bm->width, 24)) * size_t(bm->height));
  if (GetDIBits(src, static_cast<HBITMAP>(handleOf(bm)), 0, UINT(bm->height), rows.data(), &info, DIB_RGB_COLORS) !=
      bm->height)
    return FALSE;
  return recordDib(dst, x, y, w, h, xs, ys, sw, sh, &info, rows.data(), rop);
}

BOOL recordColour(HDC h, WORD fn, COLORREF c) {
  MetaDevice* m = device(h);
  if (!m) return FALSE;
  m->put(fn, colour(c));
  return TRUE;
}

BOOL recordPoints(HDC h, WORD fn, const POINT* pts, int n) {
  MetaDevice* m = device(h);
  if (!m || !pts || n < 1 || n > 8000) return FALSE;
  std::vector<uint16_t> p{uint16_t(n)};
  for (int i = 0; i < n; ++i) p.push_back(uint16_t(s16(pts[i].x))), p.push_back(uint16_t(s16(pts[i].y)));
  m->put(fn, p);
  return TRUE;
}

BOOL recordPolyPolygon(HDC h, const POINT* pts, const int* counts, int polygons) {
  MetaDevice* m = device(h);
  if (!m || !pts || !counts || polygons <= 0 || polygons > 4000) return FALSE;
  std::vector<uint16_t> p{uint16_t(polygons)};
  int total = 0;
  for (int i = 0; i < polygons; ++i) {
    if (counts[i] < 2 || counts[i] > 8000) return FALSE;
    p.push_back(uint16_t(counts[i]));
    total += counts[i];
  }
  if (total > 16000) return FALSE;
  for (int i = 0; i < total; ++i) p.push_back(uint16_t(s16(pts[i].x))), p.push_back(uint16_t(s16(pts[i].y)));
  m->put(0x0538, p);
  return TRUE;
}

BOOL recordText(HDC h, int x, int y, UINT options, const RECT* rect, const char* text, UINT count) {
  MetaDevice* m = device(h);
  if (!m || !text) return FALSE;
  std::vector<uint8_t> s = toAnsi(text, std::min<size_t>(count, 8000));
  std::vector<uint16_t> p{uint16_t(s16(y)), uint16_t(s16(x)), uint16_t(s.size()),
                          uint16_t(options & (ETO_OPAQUE | ETO_CLIPPED))};
  if (rect && (options & (ETO_OPAQUE | ETO_CLIPPED)))
    for (LONG v : {rect->left, rect->top, rect->right, rect->bottom}) p.push_back(uint16_t(s16(v)));
  m->put(0x0A32, p, s);
  return TRUE;
}

// Pens, brushes and fonts become objects of the metafile when they are selected: created in a free
// slot and selected; the slot of the one they replace is freed.
void recordSelect(HDC h, const Object& o) {
  MetaDevice* m = device(h);
  if (!m) return;
  int kind;
  std::vector<uint16_t> p;
  std::vector<uint8_t> tail;
  WORD fn;
  if (o.kind == Kind::Pen) {
    auto& pen = static_cast<const Pen&>(o);
    kind = 0, fn = 0x02FA;
    p = {uint16_t(pen.style), uint16_t(s16(pen.width)), 0};
    for (uint16_t v : colour(pen.color)) p.push_back(v);
  } else if (o.kind == Kind::Brush) {
    auto& b = static_cast<const Brush&>(o);
    kind = 1, fn = 0x02FC;
    UINT style = b.style == BS_PATTERN ? BS_SOLID : b.style;  // patterns are not carried: their colour stands in
    p = {uint16_t(style)};
    for (uint16_t v : colour(b.color)) p.push_back(v);
    p.push_back(uint16_t(b.hatch));
  } else if (o.kind == Kind::Font) {
    auto& f = static_cast<const Font&>(o).lf;
    kind = 2, fn = 0x02FB;
    p = {uint16_t(s16(f.lfHeight)), uint16_t(s16(f.lfWidth)), uint16_t(s16(f.lfEscapement)),
         uint16_t(s16(f.lfOrientation)), uint16_t(s16(f.lfWeight))};
    tail = {f.lfItalic, f.lfUnderline, f.lfStrikeOut, f.lfCharSet, f.lfOutPrecision, f.lfClipPrecision,
            f.lfQuality, f.lfPitchAndFamily};
    for (int i = 0; i < LF_FACESIZE && f.lfFaceName[i]; ++i) tail.push_back(uint8_t(f.lfFaceName[i]));
    tail.push_back(0);
  } else {
    return;
  }
  int slot = m->takeSlot();
  m->put(fn, p, tail);
  m->put(0x012D, {uint16_t(slot)});
  if (m->current[kind] >= 0) {
    m->put(0x01F0, {uint16_t(m->current[kind])});
    m->slots[size_t(m->current[kind])] = false;
  }
  m->current[kind] = slot;
}

BOOL recordDib(HDC h, int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs, const BITMAPINFO* info,
               const void* bits, DWORD rop) {
  MetaDevice* m = device(h);
  if (!m || !info || !bits) return FALSE;
  const BITMAPINFOHEADER& hd0 = info->bmiHeader;
  if (hd0.biSize != 40 || hd0.biWidth <= 0 || hd0.biHeight == 0 || hd0.biHeight == INT32_MIN) return FALSE;
  size_t table = 4 * size_t(DibColourCount(&hd0));
  size_t image = size_t(DibRowBytes(hd0.biWidth, hd0.biBitCount)) * size_t(std::abs(int64_t(hd0.biHeight)));
  if (40 + table + image > (size_t(1) << 30)) return FALSE;
  std::vector<uint8_t> tail(40 + table + image);
  // The header field by field, little-endian, then the table and the rows as given.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) tail[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  put32(0, 40), put32(4, uint32_t(hd0.biWidth)), put32(8, uint32_t(hd0.biHeight));
  tail[12] = 1, tail[14] = uint8_t(hd0.biBitCount);
  put32(16, hd0.biCompression), put32(20, uint32_t(image)), put32(32, DibColourCount(&hd0));
  std::memcpy(tail.data() + 40, info->bmiColors, table);
  std::memcpy(tail.data() + 40 + table, bits, image);
  m->put(0x0F43, {uint16_t(rop), uint16_t(rop >> 16), 0, uint16_t(s16(hs)), uint16_t(s16(ws)), uint16_t(s16(ys)),
                  uint16_t(s16(xs)), uint16_t(s16(hd)), uint16_t(s16(wd)), uint16_t(s16(yd)), uint16_t(s16(xd))},
         tail);
  return TRUE;
}
}  // namespace meta
}  // namespace detail

using namespace detail;

HDC CreateMetaFile(const char* file) {
  auto dev = std::make_unique<MetaDevice>();
  if (file) dev->file = file;
  auto dc = std::make_unique<Dc>();
  dc->device = std::move(dev);
  return registerDc(std::move(dc));
}

HMETAFILE CloseMetaFile(HDC h) {
  MetaDevice* m = device(h);
  if (!m) return nullptr;
  std::vector<uint8_t> b = m->bytes();
  std::string file = m->file;
  DeleteDC(h);
  if (!file.empty() && !writeFile(file, b)) return nullptr;
  return keep(std::move(b));
}

BOOL DeleteMetaFile(HMETAFILE mf) {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_metafiles.erase(reinterpret_cast<uintptr_t>(mf)) ? TRUE : FALSE;
}

HMETAFILE SetMetaFileBitsEx(UINT size, const BYTE* data) {
  Layout l;
  if (!walk(data, size, l)) return nullptr;
  // The metafile ends with its end record: what a caller's bytes hold after it is no part of it and is not kept.
  return keep(std::vector<uint8_t>(data, data + std::min<size_t>(size, l.end + 6)));
}

UINT GetMetaFileBitsEx(HMETAFILE mf, UINT size, void* out) {
  auto b = bytesOf(mf);
  if (!b) return 0;
  if (!out) return UINT(b->size());
  if (size < b->size()) return 0;
  std::memcpy(out, b->data(), b->size());
  return UINT(b->size());
}

HMETAFILE GetMetaFile(const char* path) {
  if (!path) return nullptr;
  bool ok;
  std::vector<uint8_t> b = readFile(path, ok);
  if (!ok || b.size() > 0xFFFFFFFFu) return nullptr;
  return SetMetaFileBitsEx(UINT(b.size()), b.data());
}

HMETAFILE CopyMetaFile(HMETAFILE mf, const char* file) {
  auto b = bytesOf(mf);
  if (!b) return nullptr;
  if (file && !writeFile(file, *b)) return nullptr;
  return keep(*b);
}

BOOL EnumMetaFile(HDC h, HMETAFILE mf, MFENUMPROC proc, intptr_t data) {
  auto b = bytesOf(mf);
  Layout l;
  if (!findDc(h) || !b || !proc || !walk(b->data(), b->size(), l)) return FALSE;
  std::vector<HGDIOBJ> objects(l.objects, nullptr);
  HANDLETABLE table{objects.data(), l.objects};
  int saved = SaveDC(h);
  BOOL ok = TRUE;
  for (size_t at = l.first; at + 6 <= l.end;) {
    UINT bytes = UINT(rd32(b->data() + at) * 2);
    if (!proc(h, &table, b->data() + at, bytes, int(l.objects), data)) {
      ok = FALSE;
      break;
    }
    at += bytes;
  }
  RestoreDC(h, saved);
  for (HGDIOBJ o : objects)
    if (o) DeleteObject(o);
  return ok;
}

namespace {
int playOne(HDC h, HANDLETABLE* t, const BYTE* r, UINT bytes, int objects, intptr_t) {
  PlayMetaFileRecord(h, t, r, bytes, UINT(objects));
  return 1;
}
}  // namespace

BOOL PlayMetaFile(HDC h, HMETAFILE mf) { return EnumMetaFile(h, mf, playOne, 0); }

BOOL PlayMetaFileRecord(HDC h, HANDLETABLE* table, const BYTE* rec, UINT bytes, UINT objects) {
  if (!findDc(h) || !rec || bytes < 6) return FALSE;
  uint16_t fn = rd16(rec + 4);
  const BYTE* p = rec + 6;
  size_t n = (bytes - 6) / 2;  // parameter words
  auto has = [&](size_t words) { return words <= n; };
  auto w = [&](size_t i) { return int(int16_t(rd16(p + 2 * i))); };
  auto u = [&](size_t i) { return rd16(p + 2 * i); };
  auto col = [&](size_t i) { return COLORREF(rd32(p + 2 * i) & 0xFFFFFF); };
  UINT count = table ? std::min(objects, table->count) : 0;
  // An object made by the record goes to the first free slot; without one it is not kept.
  auto take = [&](HGDIOBJ o) {
    for (UINT i = 0; i < count; ++i)
      if (!table->objectHandle[i]) {
        table->objectHandle[i] = o;
        return;
      }
    if (o) DeleteObject(o);
  };
  auto pts = [&](size_t at, size_t k, std::vector<POINT>& out) {
    if (!has(at + 2 * k)) return false;
    out.resize(k);
    for (size_t i = 0; i < k; ++i) out[i] = {w(at + 2 * i), w(at + 2 * i + 1)};
    return true;
  };
  switch (fn) {
    case 0x020B: if (has(2)) SetWindowOrgEx(h, w(1), w(0), nullptr); break;
    case 0x020C: if (has(2)) SetWindowExtEx(h, w(1), w(0), nullptr); break;
    case 0x020D: if (has(2)) SetViewportOrgEx(h, w(1), w(0), nullptr); break;
    case 0x020E: if (has(2)) SetViewportExtEx(h, w(1), w(0), nullptr); break;
    case 0x0103: if (has(1)) SetMapMode(h, w(0)); break;
    case 0x0201: if (has(2)) SetBkColor(h, col(0)); break;
    case 0x0102: if (has(1)) SetBkMode(h, w(0)); break;
    case 0x0209: if (has(2)) SetTextColor(h, col(0)); break;
    case 0x0104: if (has(1)) SetROP2(h, w(0)); break;
    case 0x0106: if (has(1)) SetPolyFillMode(h, w(0)); break;
    case 0x012E: if (has(1)) SetTextAlign(h, u(0)); break;
    case 0x001E: SaveDC(h); break;
    case 0x0127: if (has(1)) RestoreDC(h, w(0)); break;
    case 0x02FA:
      if (has(5)) {
        LOGPEN lp;
        lp.lopnStyle = u(0);
        lp.lopnWidth = {w(1), 0};
        lp.lopnColor = col(3);
        take(CreatePenIndirect(&lp));
      } else {
        take(nullptr);
      }
      break;
    case 0x02FC:
      if (has(4)) {
        LOGBRUSH lb;
        lb.lbStyle = u(0);
        lb.lbColor = col(1);
        lb.lbHatch = u(3);
        if (lb.lbStyle == BS_PATTERN || lb.lbStyle > BS_HATCHED) lb.lbStyle = BS_SOLID;
        take(CreateBrushIndirect(&lb));
      } else {
        take(nullptr);
      }
      break;
    case 0x02FB:
      if (has(9)) {
        LOGFONT lf;
        lf.lfHeight = w(0), lf.lfWidth = w(1), lf.lfEscapement = w(2), lf.lfOrientation = w(3), lf.lfWeight = w(4);
        const BYTE* b = p + 10;
        lf.lfItalic = b[0], lf.lfUnderline = b[1], lf.lfStrikeOut = b[2], lf.lfCharSet = b[3];
        size_t face = std::min<size_t>(bytes - 6 - 18, LF_FACESIZE - 1);
        for (size_t i = 0; i < face && b[8 + i]; ++i) lf.lfFaceName[i] = char(b[8 + i]);
        take(CreateFontIndirect(&lf));
      } else {
        take(nullptr);
      }
      break;
    // Palettes, pattern and DIB brushes and regions are not played, but take their slot.
    case 0x00F7: case 0x0142: case 0x01F9: case 0x06FF: take(nullptr); break;
    case 0x012D:
      if (has(1) && u(0) < count && table->objectHandle[u(0)]) SelectObject(h, table->objectHandle[u(0)]);
      break;
    case 0x01F0:
      if (has(1) && u(0) < count) {
        // The drawing layer keeps a selected object alive until it is deselected.
        if (HGDIOBJ o = table->objectHandle[u(0)]) DeleteObject(o);
        table->objectHandle[u(0)] = nullptr;
      }
      break;
    case 0x0214: if (has(2)) MoveToEx(h, w(1), w(0), nullptr); break;
    case 0x0213: if (has(2)) LineTo(h, w(1), w(0)); break;
    case 0x041B: if (has(4)) Rectangle(h, w(3), w(2), w(1), w(0)); break;
    case 0x0418: if (has(4)) Ellipse(h, w(3), w(2), w(1), w(0)); break;
    case 0x061C: if (has(6)) RoundRect(h, w(5), w(4), w(3), w(2), w(1), w(0)); break;
    case 0x0817: if (has(8)) Arc(h, w(7), w(6), w(5), w(4), w(3), w(2), w(1), w(0)); break;
    case 0x081A: if (has(8)) Pie(h, w(7), w(6), w(5), w(4), w(3), w(2), w(1), w(0)); break;
    case 0x0830: if (has(8)) Chord(h, w(7), w(6), w(5), w(4), w(3), w(2), w(1), w(0)); break;
    case 0x041F: if (has(4)) SetPixel(h, w(3), w(2), col(0)); break;
    case 0x061D:
      if (has(6)) PatBlt(h, w(5), w(4), w(3), w(2), rd32(p));
      break;
    case 0x0416: if (has(4)) IntersectClipRect(h, w(3), w(2), w(1), w(0)); break;
    case 0x0415: if (has(4)) ExcludeClipRect(h, w(3), w(2), w(1), w(0)); break;
    case 0x0324:
    case 0x0325: {
      std::vector<POINT> v;
      if (!has(1) || !pts(1, u(0), v) || v.empty()) break;
      if (fn == 0x0324) Polygon(h, v.data(), int(v.size()));
      else Polyline(h, v.data(), int(v.size()));
      break;
    }
    case 0x0538: {
      if (!has(1)) break;
      size_t polys = u(0), total = 0;
      if (!has(1 + polys)) break;
      std::vector<int> counts(polys);
      for (size_t i = 0; i < polys; ++i) total += size_t(counts[i] = u(1 + i));
      std::vector<POINT> v;
      if (polys && pts(1 + polys, total, v)) PolyPolygon(h, v.data(), counts.data(), int(polys));
      break;
    }
    case 0x0521: {
      if (!has(1)) break;
      size_t len = u(0), padded = (len + 1) & ~size_t(1);
      if (!has(1 + padded / 2 + 2)) break;
      std::string s = fromAnsi(p + 2, len);
      size_t after = 1 + padded / 2;
      TextOut(h, w(after + 1), w(after), s.data(), int(s.size()));
      break;
    }
    case 0x0A32: {
      if (!has(4)) break;
      size_t len = u(2);
      UINT options = u(3) & (ETO_OPAQUE | ETO_CLIPPED);
      size_t textAt = 4;
      RECT box;
      if (options) {
        if (!has(8)) break;
        box = {w(4), w(5), w(6), w(7)};
        textAt = 8;
      }
      if ((bytes - 6) < 2 * textAt + len) break;
      std::string s = fromAnsi(p + 2 * textAt, len);
      ExtTextOut(h, w(1), w(0), options, options ? &box : nullptr, s.data(), UINT(s.size()), nullptr);
      break;
    }
    case 0x0F43: {  // a DIB stretched: its header is read field by field and checked against the record
      if (!has(11 + 20)) break;
      const BYTE* d = p + 22;
      size_t room = bytes - 6 - 22;
      if (room < 40) break;
      BITMAPINFOHEADER hd = DibHeaderFromBytes(d);
      if (hd.biSize != 40 || hd.biWidth <= 0 || hd.biWidth > 32767 || hd.biHeight == 0 || hd.biHeight < -32767 ||
          hd.biHeight > 32767 || hd.biClrUsed > 256)
        break;
      size_t table = 4 * size_t(DibColourCount(&hd));
      size_t image = size_t(DibRowBytes(hd.biWidth, hd.biBitCount)) * size_t(std::abs(hd.biHeight));
      if (table + 40 > room || image > room - 40 - table) break;
      std::vector<uint8_t> info(40 + table);
      std::memcpy(info.data(), &hd, 40);
      std::memcpy(info.data() + 40, d + 40, table);
      DWORD rop = rd32(p);
      // Checked above: the rows lie inside the record. The copy keeps them aligned for reading.
      std::vector<uint8_t> rows(d + 40 + table, d + 40 + table + image);
      StretchDIBits(h, w(10), w(9), w(8), w(7), w(6), w(5), w(4), w(3), rows.data(),
                    reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, rop);
      break;
    }
    default: break;  // records that do not draw here
  }
  return TRUE;
}

}  // namespace gdi
