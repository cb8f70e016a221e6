// The printer back end and picture output. A printer context draws each frame into a page-sized pixel
// buffer at 300 dpi (so the pixel rules hold on paper as on screen and drawing that reads the page finds
// what is there) and writes the same drawing to one page of a PDF file as vectors and text, with the
// pixels only of what needed another raster operation (see Vectors). PNG output of windows and bitmaps is
// here too because it shares the hand-over of pixels to cairo.
//
// Both write what cairo makes through the file services' writer, never by the file's name: the writer
// follows no link another account planted, refuses a name that is no regular file, and puts the whole file
// in place only once cairo and the disk took every byte. An aborted or failed print or picture keeps the
// file saved there before, and nothing is left beside it.
#include "internal.h"

#include "files/files.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cerrno>
#include <cmath>
#include <memory>
#include <string>
#include <system_error>

namespace gdi::detail {
namespace {

int spStatus(cairo_status_t st) {
  switch (st) {
    case CAIRO_STATUS_SUCCESS: return 1;
    case CAIRO_STATUS_NO_MEMORY: return SP_OUTOFMEMORY;
    case CAIRO_STATUS_WRITE_ERROR: return SP_OUTOFDISK;
    default: return SP_ERROR;
  }
}

// What cairo writes of one file, on its way into the writer's work file. The first failure is kept (cairo
// may go on writing after it, and may not pass it on in every path): the file is then never put in place.
// The reason is left in errno for the caller.
class Output {
 public:
  // Throws std::system_error when the name may not be written (a planted link, no regular file, a missing
  // folder, a read-only file).
  explicit Output(const char* path) : writer_(path) {}

  static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<Output*>(closure);
    if (out->error_) return CAIRO_STATUS_WRITE_ERROR;
    if (out->writer_.tryWrite(data, length)) return CAIRO_STATUS_SUCCESS;
    out->error_ = errno ? errno : EIO;  // the failed write's reason, as far as it is known
    return CAIRO_STATUS_WRITE_ERROR;
  }

  // Puts the file in place when cairo answered `status` and every write went in; false (errno set) leaves
  // the earlier file.
  bool commit(cairo_status_t status) {
    if (!error_ && status != CAIRO_STATUS_SUCCESS) error_ = status == CAIRO_STATUS_NO_MEMORY ? ENOMEM : EIO;
    if (!error_) {
      try {
        writer_.commit();
        return true;
      } catch (const std::system_error& e) {
        error_ = e.code().value() ? e.code().value() : EIO;
      }
    }
    errno = error_;
    return false;
  }
  bool failed() const { return error_ != 0; }
  void abandon() { error_ = ECANCELED; }

 private:
  files::ReplacingWriter writer_;
  int error_ = 0;
};

std::unique_ptr<Output> openOutput(const char* path) {
  try {
    return std::make_unique<Output>(path);
  } catch (const std::system_error& e) {
    errno = e.code().value();
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
  }
  return nullptr;
}

class PrinterDevice final : public Device {
 public:
  explicit PrinterDevice(std::string output) : output_(std::move(output)) {}
  ~PrinterDevice() override {
    if (pdf_) abortDoc();
  }
  // A page is made white when it is first drawn on or read, not when it is begun: a frame begun after the
  // last one (NEWFRAME before ENDDOC) is never drawn, and each white page is 35 MB to write.
  std::optional<Surface> surface() override {
    if (stale_) page_.assign(size_t(kWidth) * kHeight, 0xFFFFFF), stale_ = false;
    return Surface{kWidth, kHeight, page_.data(), false, &dirty_};
  }
  Vectors* vectors() override { return pageOpen_ ? vectors_.get() : nullptr; }
  int width() const override { return kWidth; }
  int height() const override { return kHeight; }
  int dpi() const override { return kDpi; }
  int technology() const override { return DT_RASPRINTER; }

  int setAbortProc(ABORTPROC proc) override {
    abort_ = proc;
    return 1;
  }

  int startDoc(HDC, const DOCINFO* info) override {
    if (pdf_) return SP_ERROR;
    std::string final = info && info->lpszOutput && *info->lpszOutput ? info->lpszOutput : output_;
    if (final.empty()) return SP_ERROR;
    out_ = openOutput(final.c_str());
    if (!out_) return errno == ENOMEM ? SP_OUTOFMEMORY : SP_ERROR;
    pdf_ = cairo_pdf_surface_create_for_stream(&Output::write, out_.get(), kWidth * 72.0 / kDpi,
                                               kHeight * 72.0 / kDpi);
    int st = spStatus(cairo_surface_status(pdf_));
    if (st <= 0) {
      cairo_surface_destroy(pdf_);
      pdf_ = nullptr;
      out_.reset();
      return st;
    }
    if (info && info->lpszDocName)
      cairo_pdf_surface_set_metadata(pdf_, CAIRO_PDF_METADATA_TITLE, info->lpszDocName);
    vectors_ = std::make_unique<Vectors>(cairo_create(pdf_), 72.0 / kDpi);
    pages_ = 0;
    pageOpen_ = false;
    return 1;
  }

  int startPage() override {
    if (!pdf_) return SP_ERROR;
    stale_ = true;
    dirty_ = false;
    pageOpen_ = true;
    return 1;
  }

  int endPage(HDC dc) override {
    if (!pdf_) return SP_ERROR;
    if (abort_ && !abort_(dc, 0)) {
      abortDoc();
      return SP_APPABORT;
    }
    // What was drawn is on the page already; the page is closed.
    cairo_t* cr = vectors_->context();
    cairo_show_page(cr);
    cairo_status_t st = cairo_status(cr);
    if (st == CAIRO_STATUS_SUCCESS) st = cairo_surface_status(pdf_);
    pageOpen_ = false;
    ++pages_;
    return spStatus(st);
  }

  int newFrame(HDC dc) override {
    int r = endPage(dc);
    if (r > 0) startPage();
    return r;
  }

  int endDoc(HDC dc) override {
    if (!pdf_) return SP_ERROR;
    // A page begun by the last frame that nothing was drawn on is not a page of the document.
    if (pageOpen_ && (dirty_ || pages_ == 0)) {
      int r = endPage(dc);
      if (r <= 0) {
        if (pdf_) abortDoc();
        return r;
      }
    }
    // Every status counts before the file is put in place: the drawing's, and the surface's after its
    // last flush (a disk that fills at the end fails only there); the writer's own failures besides.
    cairo_status_t st = cairo_status(vectors_->context());
    vectors_.reset();
    cairo_surface_finish(pdf_);
    if (st == CAIRO_STATUS_SUCCESS) st = cairo_surface_status(pdf_);
    if (st == CAIRO_STATUS_SUCCESS && out_->failed()) st = CAIRO_STATUS_WRITE_ERROR;
    cairo_surface_destroy(pdf_);
    pdf_ = nullptr;
    std::unique_ptr<Output> out = std::move(out_);
    if (!out->commit(st)) return st == CAIRO_STATUS_SUCCESS ? SP_OUTOFDISK : spStatus(st);
    return 1;
  }

  int abortDoc() override {
    if (!pdf_) return SP_ERROR;
    vectors_.reset();
    // Nothing more is written: cairo's last flush fails at once, and the earlier file stays.
    out_->abandon();
    cairo_surface_finish(pdf_);
    cairo_surface_destroy(pdf_);
    pdf_ = nullptr;
    out_.reset();
    pageOpen_ = false;
    return 1;
  }

 private:
  static constexpr int kDpi = 300, kWidth = 2480, kHeight = 3508;  // A4
  std::string output_;
  std::vector<uint32_t, PixelAllocator<uint32_t>> page_;  // in huge pages where the system gives them
  bool stale_ = true, dirty_ = false, pageOpen_ = false;
  int pages_ = 0;
  cairo_surface_t* pdf_ = nullptr;
  std::unique_ptr<Output> out_;       // where pdf_ writes while a document is open
  std::unique_ptr<Vectors> vectors_;  // drawing into pdf_ while a document is open
  ABORTPROC abort_ = nullptr;
};

// One page drawn onto a host's cairo context (a PDF, PostScript or SVG surface, or a toolkit's print
// page): printer-like, with the page also kept as pixels at the host's resolution; the host ends the page.
class CairoPageDevice final : public Device {
 public:
  CairoPageDevice(cairo_t* cr, int width, int height, int dpi)
      : width_(width), height_(height), dpi_(dpi), page_(size_t(width) * size_t(height), 0xFFFFFF),
        vectors_(cairo_reference(cr), 72.0 / dpi) {}
  std::optional<Surface> surface() override { return Surface{width_, height_, page_.data(), false, &dirty_}; }
  Vectors* vectors() override { return &vectors_; }
  int width() const override { return width_; }
  int height() const override { return height_; }
  int dpi() const override { return dpi_; }
  int technology() const override { return DT_RASPRINTER; }

 private:
  int width_, height_, dpi_;
  std::vector<uint32_t, PixelAllocator<uint32_t>> page_;  // in huge pages where the system gives them
  bool dirty_ = false;
  Vectors vectors_;
};

}  // namespace

std::unique_ptr<Device> makePrinterDevice(const char* output) {
  if (!output || !*output) return nullptr;
  return std::make_unique<PrinterDevice>(output);
}

bool writePng(const uint32_t* pixels, int width, int height, const char* path, int stride) {
  if (!pixels || !path || width <= 0 || height <= 0) return false;
  cairo_surface_t* img = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels)), CAIRO_FORMAT_RGB24, width, height,
      (stride ? stride : width) * 4);
  bool ok = false;
  if (cairo_surface_status(img) == CAIRO_STATUS_SUCCESS) {
    if (std::unique_ptr<Output> out = openOutput(path))
      ok = out->commit(cairo_surface_write_to_png_stream(img, &Output::write, out.get()));
  }
  const int err = errno;
  cairo_surface_destroy(img);
  errno = err;
  return ok;
}

}  // namespace gdi::detail

namespace gdi {
using namespace detail;

int StartDoc(HDC h, const DOCINFO* info) {
  Dc* dc = findDc(h);
  return dc ? dc->device->startDoc(h, info) : SP_ERROR;
}
int StartPage(HDC h) {
  Dc* dc = findDc(h);
  return dc ? dc->device->startPage() : SP_ERROR;
}
int EndPage(HDC h) {
  Dc* dc = findDc(h);
  return dc ? dc->device->endPage(h) : SP_ERROR;
}
int EndDoc(HDC h) {
  Dc* dc = findDc(h);
  return dc ? dc->device->endDoc(h) : SP_ERROR;
}
int AbortDoc(HDC h) {
  Dc* dc = findDc(h);
  return dc ? dc->device->abortDoc() : SP_ERROR;
}
int SetAbortProc(HDC h, ABORTPROC proc) {
  Dc* dc = findDc(h);
  return dc ? dc->device->setAbortProc(proc) : SP_ERROR;
}

int Escape(HDC h, int escape, int count, const void* in, void*) {
  Dc* dc = findDc(h);
  if (!dc) return SP_ERROR;
  switch (escape) {
    case SETABORTPROC: return dc->device->setAbortProc(reinterpret_cast<ABORTPROC>(const_cast<void*>(in)));
    case STARTDOC: {
      std::string name;
      if (in && count > 0) {
        const char* s = static_cast<const char*>(in);
        for (int i = 0; i < count && s[i]; ++i) name += s[i];
      }
      DOCINFO info;
      info.lpszDocName = name.c_str();
      int r = dc->device->startDoc(h, &info);
      return r > 0 ? dc->device->startPage() : r;
    }
    case NEWFRAME: return dc->device->newFrame(h);
    case ENDDOC: return dc->device->endDoc(h);
    case ABORTDOC: return dc->device->abortDoc();
    default: return 0;  // not an escape this layer knows
  }
}

BOOL SaveBitmapPng(HBITMAP bitmap, const char* path) {
  auto bm = find<Bitmap>(bitmap, Kind::Bitmap);
  return bm && writePng(bm->pixels.data(), bm->width, bm->height, path) ? TRUE : FALSE;
}

HDC CreateDCForCairoPage(cairo_t* cr, double widthPt, double heightPt, int dpi) {
  if (!cr || cairo_status(cr) != CAIRO_STATUS_SUCCESS || dpi < 72 || dpi > 1200 || !(widthPt > 0) ||
      !(heightPt > 0))
    return nullptr;
  double w = std::ceil(widthPt * dpi / 72.0), h = std::ceil(heightPt * dpi / 72.0);
  if (w * h > double(1 << 28)) return nullptr;  // the page's pixels must fit in memory
  auto dc = std::make_unique<Dc>();
  dc->device = std::make_unique<CairoPageDevice>(cr, int(w), int(h), dpi);
  return registerDc(std::move(dc));
}

BOOL SaveDCPng(HDC h, const char* path) {
  Dc* dc = findDc(h);
  auto sf = dc ? dc->device->surface() : std::nullopt;
  return sf && writePng(sf->pixels, sf->width, sf->height, path, sf->stride) ? TRUE : FALSE;
}

BOOL SaveWindowPng(HWND wnd, const char* path) {
  auto w = findWindow(wnd);
  return w && writePng(w->pixels.data(), w->width, w->height, path) ? TRUE : FALSE;
}

}  // namespace gdi
