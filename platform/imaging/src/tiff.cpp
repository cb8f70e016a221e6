// TIFF through libtiff's RGBA reader, from memory: the first image of the file in any photometric kind the
// reader knows, composited over white into 8-bit RGB. libtiff's own allocations are held to the kit's
// limit and its messages go to the failure, not to standard error; data it cannot read (a strip cut short)
// refuse the picture with its reason.
#include <tiffio.h>

#include <algorithm>

#include "internal.h"

namespace imaging::detail {

namespace {
const char* const kModule = "tiff";

struct Source {
    const uint8_t* data;
    toff_t size;
    toff_t at = 0;
    std::string message;
};

tsize_t readProc(thandle_t h, tdata_t buf, tsize_t n) {
    auto* s = static_cast<Source*>(h);
    if (n < 0) return 0;
    toff_t left = s->at < s->size ? s->size - s->at : 0;
    toff_t take = std::min<toff_t>(toff_t(n), left);
    if (take) std::memcpy(buf, s->data + s->at, size_t(take));
    s->at += take;
    return tsize_t(take);
}
tsize_t writeProc(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t seekProc(thandle_t h, toff_t off, int whence) {
    auto* s = static_cast<Source*>(h);
    toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->at : s->size;
    if (whence == SEEK_SET || off <= ~toff_t(0) - base) s->at = base + off;
    return s->at;
}
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<Source*>(h)->size; }
int mapProc(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmapProc(thandle_t, tdata_t, toff_t) {}

int onError(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
    auto* s = static_cast<Source*>(user);
    if (s->message.empty()) {
        char buf[512];
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        s->message = buf;
    }
    return 1;
}
int onWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct Options {
    TIFFOpenOptions* o = TIFFOpenOptionsAlloc();
    ~Options() { TIFFOpenOptionsFree(o); }
};
struct Open {
    TIFF* t = nullptr;
    ~Open() {
        if (t) TIFFClose(t);
    }
};
}  // namespace

std::unique_ptr<Image> decodeTiff(const uint8_t* data, size_t size) {
    Source src{data, toff_t(size), 0, {}};
    Options opts;
    if (!opts.o) fail(kitNoMemory, kModule, __LINE__, "out of memory");
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts.o, tmsize_t(std::min<size_t>(kitMemoryLimit(), size_t(1) << 30)));
    TIFFOpenOptionsSetErrorHandlerExtR(opts.o, onError, &src);
    TIFFOpenOptionsSetWarningHandlerExtR(opts.o, onWarning, &src);
    Open tif;
    tif.t = TIFFClientOpenExt("memory", "rm", &src, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                              unmapProc, opts.o);
    auto damaged = [&](int line) {
        fail(kitDamaged, kModule, line, "damaged TIFF data" + (src.message.empty() ? std::string() : ": " + src.message));
    };
    if (!tif.t) damaged(__LINE__);
    char why[1024] = "";
    if (!TIFFRGBAImageOK(tif.t, why))
        fail(kitUnsupported, kModule, __LINE__, std::string("a TIFF image the reader cannot convert: ") + why);
    uint32_t w = 0, h = 0;
    if (!TIFFGetField(tif.t, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif.t, TIFFTAG_IMAGELENGTH, &h)) damaged(__LINE__);
    checkSize(w, h, 4 + 3, kModule);  // the reader's RGBA raster and the image beside it
    std::vector<uint32_t> raster(size_t(w) * size_t(h));
    // Stopping at the first error: the reader otherwise goes on past a strip it cannot read, and the rows
    // it lost come out as the last strip it read (or blank), a damaged picture drawn as if it were whole.
    if (!TIFFReadRGBAImageOriented(tif.t, w, h, raster.data(), ORIENTATION_TOPLEFT, 1) || !src.message.empty())
        damaged(__LINE__);
    auto im = makeImage(w, h, 24, kModule);
    // The reader delivers alpha premultiplied, so white shows through by what the alpha leaves.
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* d = im->row(int32_t(y));
        const uint32_t* s = raster.data() + size_t(y) * w;
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t a = TIFFGetA(s[x]), left = 255 - a;
            d[3 * x] = uint8_t(std::min<uint32_t>(255, TIFFGetR(s[x]) + left));
            d[3 * x + 1] = uint8_t(std::min<uint32_t>(255, TIFFGetG(s[x]) + left));
            d[3 * x + 2] = uint8_t(std::min<uint32_t>(255, TIFFGetB(s[x]) + left));
        }
    }
    return im;
}

}  // namespace imaging::detail
