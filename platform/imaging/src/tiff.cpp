// TIFF through libtiff's RGBA reader, from memory: the first image of the file in any photometric kind the
// reader knows, composited over white into 8-bit RGB, a strip's or tile's rows at a time. libtiff's own allocations are held to the kit's
// limit and its messages go to the failure, not to standard error; data it cannot read (a strip cut short)
// refuse the picture with its reason.
#include <tiffio.h>

#include <algorithm>

#include "files/claim.h"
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

namespace {
// The file opened from memory, its reader's messages kept: its size, and the rows decoded at a time (a
// strip's, or a tile's: the unit the file is stored in, which the reader decodes whole).
struct Opened {
    Source src;
    Options opts;
    Open tif;
    uint32_t width = 0, height = 0, band = 0;
    uint64_t unitBytes = 0;    // the reader's own buffer of one strip or tile, decoded (of every plane)
    uint64_t storedBytes = 0;  // the largest strip or tile as stored, which the reader reads whole first
    uint64_t extent = 0;       // where the last strip or tile ends in the file

    [[noreturn]] void damaged(int line) {
        fail(kitDamaged, kModule, line, "damaged TIFF data" + (src.message.empty() ? std::string() : ": " + src.message));
    }

    Opened(const uint8_t* data, size_t size) : src{data, toff_t(size), 0, {}} {
        if (!opts.o) fail(kitNoMemory, kModule, __LINE__, "out of memory");
        TIFFOpenOptionsSetMaxSingleMemAlloc(opts.o, tmsize_t(std::min<size_t>(kitMemoryLimit(), size_t(1) << 30)));
        TIFFOpenOptionsSetErrorHandlerExtR(opts.o, onError, &src);
        TIFFOpenOptionsSetWarningHandlerExtR(opts.o, onWarning, &src);
        tif.t = TIFFClientOpenExt("memory", "rm", &src, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                                  unmapProc, opts.o);
        if (!tif.t) damaged(__LINE__);
        char why[1024] = "";
        if (!TIFFRGBAImageOK(tif.t, why))
            fail(kitUnsupported, kModule, __LINE__, std::string("a TIFF image the reader cannot convert: ") + why);
        if (!TIFFGetField(tif.t, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif.t, TIFFTAG_IMAGELENGTH, &height))
            damaged(__LINE__);
        const bool tiled = TIFFIsTiled(tif.t);
        if (tiled) {
            TIFFGetField(tif.t, TIFFTAG_TILELENGTH, &band);
            unitBytes = uint64_t(TIFFTileSize64(tif.t));
        } else {
            TIFFGetFieldDefaulted(tif.t, TIFFTAG_ROWSPERSTRIP, &band);
            unitBytes = uint64_t(TIFFStripSize64(tif.t));
        }
        band = std::clamp<uint32_t>(band, 1, std::max<uint32_t>(height, 1));
        // Planes stored apart are read a strip (or tile) of each at once, into one buffer of room for four.
        uint16_t planar = PLANARCONFIG_CONTIG;
        TIFFGetFieldDefaulted(tif.t, TIFFTAG_PLANARCONFIG, &planar);
        if (planar == PLANARCONFIG_SEPARATE) unitBytes *= 4;
        // Stored sizes say what the reader reads, up to what the file holds; the largest is kept. A strip or tile
        // is stored in at most twice its decoded bytes and a little more (no coding grows data further): one that
        // claims more is refused by its claim, before the file's bytes behind it are read. Where the last of them
        // ends is as far as the picture reaches into its file.
        const uint32_t units = tiled ? TIFFNumberOfTiles(tif.t) : TIFFNumberOfStrips(tif.t);
        const uint64_t largest = 2 * unitBytes + (uint64_t(1) << 20);
        for (uint32_t i = 0; i < units; ++i) {
            const uint64_t count = TIFFGetStrileByteCount(tif.t, i), offset = TIFFGetStrileOffset(tif.t, i);
            if (count > largest)
                fail(kitTooLarge, kModule, __LINE__,
                     "a strip or tile claims " + std::to_string(count) + " bytes, more than the " +
                         std::to_string(largest) + " its " + std::to_string(unitBytes) + " bytes decoded may take");
            storedBytes = std::max<uint64_t>(storedBytes, std::min<uint64_t>(count, size));
            const auto end = files::addChecked(offset, count);
            extent = std::max(extent, end ? *end : UINT64_MAX);
        }
    }
    // The picture as 8-bit RGB, beside it the reader's raster of one band (4 bytes a pixel) and its buffers
    // of a strip or tile decoded and as stored.
    KitPictureInfo info() const {
        return pictureInfo(width, height, 24, 4 * uint64_t(width) * band + unitBytes + storedBytes);
    }
};
}  // namespace

KitPictureInfo inspectTiff(const uint8_t* data, size_t size) { return Opened(data, size).info(); }

namespace {
// Where the first directory ends, with every value it keeps outside itself (a colour map, a profile, the
// strips' own tables may lie after the strips): UINT64_MAX where the directory is not within the bytes given.
uint64_t directoryExtent(const uint8_t* d, size_t n) {
    if (n < 8) return UINT64_MAX;
    const bool little = d[0] == 'I';
    auto u16 = [&](uint64_t at) { return little ? uint32_t(d[at] | d[at + 1] << 8) : uint32_t(d[at] << 8 | d[at + 1]); };
    auto u32 = [&](uint64_t at) {
        return little ? uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16 : uint32_t(u16(at)) << 16 | uint32_t(u16(at + 2));
    };
    const uint64_t ifd = u32(4);
    if (ifd + 2 > n) return UINT64_MAX;
    uint64_t end = ifd + 2 + 12 * uint64_t(u16(ifd)) + 4;
    if (end > n) return UINT64_MAX;
    // Bytes a value of each type takes (BYTE .. DOUBLE, IFD); a type unknown counts as the widest.
    static constexpr uint8_t kWidth[] = {8, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    for (uint64_t e = ifd + 2; e + 12 <= ifd + 2 + 12 * uint64_t(u16(ifd)); e += 12) {
        const uint32_t type = u16(e + 2);
        const uint64_t bytes = uint64_t(u32(e + 4)) * (type < std::size(kWidth) ? kWidth[type] : 8);
        if (bytes > 4) end = std::max(end, uint64_t(u32(e + 8)) + bytes);
    }
    return end;
}
}  // namespace

uint64_t tiffExtent(const uint8_t* data, size_t size) {
    return std::max(Opened(data, size).extent, directoryExtent(data, size));
}

std::unique_ptr<Image> decodeTiff(const uint8_t* data, size_t size) {
    Opened f(data, size);
    checkDecode(f.info(), kModule);
    const uint32_t w = f.width, h = f.height;
    auto im = makeImage(w, h, 24, kModule);
    TIFFRGBAImage reader;
    char why[1024] = "";
    // Stopping at the first error: the reader otherwise goes on past a strip it cannot read, and the rows
    // it lost come out as the last strip it read (or blank), a damaged picture drawn as if it were whole.
    if (!TIFFRGBAImageBegin(&reader, f.tif.t, 1, why))
        fail(kitUnsupported, kModule, __LINE__, std::string("a TIFF image the reader cannot convert: ") + why);
    struct End {
        TIFFRGBAImage* r;
        ~End() { TIFFRGBAImageEnd(r); }
    } end{&reader};
    reader.req_orientation = ORIENTATION_TOPLEFT;
    // A picture stored from the bottom up comes in bands from the bottom, each turned the right way up.
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(f.tif.t, TIFFTAG_ORIENTATION, &orientation);
    const bool upsideDown = orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_BOTLEFT ||
                            orientation == ORIENTATION_RIGHTBOT || orientation == ORIENTATION_LEFTBOT;
    std::vector<uint32_t> raster(size_t(w) * f.band);
    for (uint32_t y = 0; y < h; y += f.band) {
        const uint32_t n = std::min(f.band, h - y);
        reader.row_offset = int(y);
        reader.col_offset = 0;
        if (!TIFFRGBAImageGet(&reader, raster.data(), w, n) || !f.src.message.empty()) f.damaged(__LINE__);
        const uint32_t top = upsideDown ? h - y - n : y;
        // The reader delivers alpha premultiplied, so white shows through by what the alpha leaves.
        for (uint32_t k = 0; k < n; ++k) {
            uint8_t* d = im->row(int32_t(top + k));
            const uint32_t* s = raster.data() + size_t(k) * w;
            for (uint32_t x = 0; x < w; ++x) {
                uint32_t a = TIFFGetA(s[x]), left = 255 - a;
                d[3 * x] = uint8_t(std::min<uint32_t>(255, TIFFGetR(s[x]) + left));
                d[3 * x + 1] = uint8_t(std::min<uint32_t>(255, TIFFGetG(s[x]) + left));
                d[3 * x + 2] = uint8_t(std::min<uint32_t>(255, TIFFGetB(s[x]) + left));
            }
        }
    }
    return im;
}

}  // namespace imaging::detail
