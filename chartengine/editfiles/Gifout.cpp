// GIF and BMP export of a Graph's picture, to a file, to memory or to a RAM file. The chart is
// drawn into a memory picture and reduced to a palette; GIF files are written by gd through the
// engine's IO streams, BMP files field by field. Whole-file exports are made in a RAM file
// first, so a failed export leaves an existing file as it was.
#include "files_private.h"

#include "gdi/gdi.h"

#include <gd.h>

#include <cstring>
#include <vector>

namespace {

// A gd output context writing through an IO stream.
struct StreamCtx {
    gdIOCtx ctx;
    IOStream *stream;
    bool failed;
};

StreamCtx *streamOf(gdIOCtxPtr c) { return reinterpret_cast<StreamCtx *>(c); }

void ctxPutC(gdIOCtxPtr c, int ch) {
    uint8_t b = uint8_t(ch);
    if (IOwrite(streamOf(c)->stream, &b, 1) != 1) streamOf(c)->failed = true;
}
int ctxPutBuf(gdIOCtxPtr c, const void *buf, int n) {
    int32_t w = IOwrite(streamOf(c)->stream, buf, n);
    if (w != n) streamOf(c)->failed = true;
    return w < 0 ? 0 : w;
}
int ctxSeek(gdIOCtxPtr c, const int pos) { return IOseek(streamOf(c)->stream, pos, 0) == pos ? 1 : 0; }
long ctxTell(gdIOCtxPtr c) { return IOtell(streamOf(c)->stream); }
void ctxFree(gdIOCtxPtr) {}

StreamCtx makeCtx(IOStream *s) {
    StreamCtx c{};
    c.ctx.putC = ctxPutC;
    c.ctx.putBuf = ctxPutBuf;
    c.ctx.seek = ctxSeek;
    c.ctx.tell = ctxTell;
    c.ctx.gd_free = ctxFree;
    c.stream = s;
    return c;
}

// Puts a drawn picture into a gd palette image, reusing the image's colours where they match.
void copyInto(gdImagePtr im, const hbw::PalettePicture &pic, int transparentIndex) {
    int map[256];
    for (int i = 0; i < 256; ++i) {
        const uint8_t *c = pic.colors[i];
        if (i == hbw::kKeyIndex && transparentIndex >= 0) {
            map[i] = transparentIndex;
            continue;
        }
        int k = gdImageColorExact(im, c[0], c[1], c[2]);
        if (k < 0) k = gdImageColorAllocate(im, c[0], c[1], c[2]);
        if (k < 0) k = gdImageColorClosest(im, c[0], c[1], c[2]);
        map[i] = k < 0 ? 0 : k;
    }
    for (int y = 0; y < pic.height && y < gdImageSY(im); ++y)
        for (int x = 0; x < pic.width && x < gdImageSX(im); ++x)
            gdImageSetPixel(im, x, y, map[pic.pixels[size_t(y) * pic.width + x]]);
}

int16_t writeGif(IOStream *stream, gdImagePtr im, int16_t interlace) {
    gdImageInterlace(im, interlace ? 1 : 0);
    StreamCtx ctx = makeCtx(stream);
    gdImageGifCtx(im, &ctx.ctx);
    return ctx.failed ? HBW_NOTWRITTEN : 0;
}

// Makes a whole export in a RAM file, then writes it to the path in one piece.
template <typename Body>
int16_t exportToPath(const char *path, Body body) {
    RamFile *rf = AllocRamFile(0);
    if (!rf) return HBW_NOMEMORY;
    IOStream ram;
    int16_t st = IOopen(&ram, GetRamFileName(rf), 0, 1) == 0 ? body(&ram) : int16_t(HBW_NOTWRITTEN);
    if (st == 0) {
        IOStream disk;
        if (IOopen(&disk, path, 0, 1) != 0) {
            st = HBW_NOTWRITTEN;
        } else {
            int32_t n = int32_t(GetRamFileSize(rf));
            if (IOwrite(&disk, GetRamFileBuffer(rf), n) != n) st = HBW_NOTWRITTEN;
            IOclose(&disk);
        }
    }
    IOclose(&ram);
    FreeRamFile(rf);
    return st;
}

}  // namespace

extern "C" {

int16_t BmpWriteWord(IOStream *stream, uint16_t value) {
    for (int k = 0; k < 2; ++k) {
        uint8_t b = uint8_t(value >> (8 * k));
        if (IOwrite(stream, &b, 1) != 1) return HBW_NOTWRITTEN;
    }
    return 0;
}

int16_t BmpWriteLong(IOStream *stream, uint32_t value) {
    for (int k = 0; k < 4; ++k) {
        uint8_t b = uint8_t(value >> (8 * k));
        if (IOwrite(stream, &b, 1) != 1) return HBW_NOTWRITTEN;
    }
    return 0;
}

int16_t DoGIFExportUsingWin(IOStream *stream, Graph *g, int16_t width, int16_t height, int16_t transparent,
                            int16_t interlace, int32_t, int32_t) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (!stream) return HBW_NOTWRITTEN;
    hbw::RenderRequest req{width, height, transparent ? gdi::RGB(hbw::kKeyRed, hbw::kKeyGreen, hbw::kKeyBlue)
                                                      : gdi::RGB(255, 255, 255),
                           {0, 0, width, height}};
    req.keyColor = transparent != 0;
    hbw::PalettePicture pic;
    if (int16_t st = hbw::renderGraph(g, req, pic)) return st;
    gdImagePtr im = gdImageCreate(width, height);
    if (!im) return HBW_NOMEMORY;
    // Colour i of the picture is gd colour i, so the transparent index stays 254.
    for (int i = 0; i < pic.colorCount; ++i) gdImageColorAllocate(im, pic.colors[i][0], pic.colors[i][1], pic.colors[i][2]);
    for (int y = 0; y < height; ++y)
        std::memcpy(im->pixels[y], &pic.pixels[size_t(y) * width], size_t(width));
    if (transparent) gdImageColorTransparent(im, hbw::kKeyIndex);
    int16_t st = writeGif(stream, im, interlace);
    gdImageDestroy(im);
    return st;
}

int16_t DoGIFExportUsingGDDraw(IOStream *stream, Graph *g, int16_t width, int16_t height, int16_t transparent,
                               int16_t interlace, const uint16_t *palette, int32_t) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (!stream) return HBW_NOTWRITTEN;
    if (width <= 0 || height <= 0) return HBW_NOMEMORY;
    gdImagePtr im = gdImageCreate(width, height);
    if (!im) return HBW_NOMEMORY;
    int key = -1;
    if (transparent) {
        key = gdImageColorAllocate(im, hbw::kKeyRed, hbw::kKeyGreen, hbw::kKeyBlue);
        gdImageColorTransparent(im, key);
        gdImageFilledRectangle(im, 0, 0, width - 1, height - 1, key);
    }
    if (palette)
        for (uint16_t i = 0; i < palette[0]; ++i)
            if (gdImageColorAllocate(im, palette[1 + 3 * i], palette[2 + 3 * i], palette[3 + 3 * i]) < 0) break;
    hbw::RenderRequest req{width, height, transparent ? gdi::RGB(hbw::kKeyRed, hbw::kKeyGreen, hbw::kKeyBlue)
                                                      : gdi::RGB(255, 255, 255),
                           {0, 0, width - 1, height - 1}};
    req.drawBackground = transparent ? 0 : 1;
    req.keyColor = transparent != 0;
    hbw::PalettePicture pic;
    int16_t st = hbw::renderGraph(g, req, pic);
    if (st == 0) {
        copyInto(im, pic, key);
        st = writeGif(stream, im, interlace);
    }
    gdImageDestroy(im);
    return st;
}

int16_t DoBMPExportUsingGDDraw(IOStream *stream, Graph *g, int16_t width, int16_t height, int16_t withFileHeader) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (!stream) return HBW_NOTWRITTEN;
    // Rows of a multiple of 8 bytes need no padding.
    int16_t W = int16_t((int32_t(width) + 7) & ~7);
    int16_t H = height;
    if (W <= 0 || H <= 0) return HBW_NOMEMORY;
    gdImagePtr im = gdImageCreate(W, H);
    if (!im) return HBW_NOMEMORY;
    hbw::RenderRequest req{W, H, gdi::RGB(255, 255, 255), {0, 0, W - 1, H - 1}};
    hbw::PalettePicture pic;
    int16_t st = hbw::renderGraph(g, req, pic);
    if (st == 0) copyInto(im, pic, -1);
    uint32_t n = uint32_t(gdImageColorsTotal(im));
    uint32_t image = uint32_t(W) * uint32_t(H);
    auto put = [&](int16_t r) {
        if (st == 0) st = r;
    };
    if (st == 0 && withFileHeader) {
        put(BmpWriteWord(stream, 19778));
        put(BmpWriteLong(stream, 54 + 4 * n + image));
        put(BmpWriteWord(stream, 0));
        put(BmpWriteWord(stream, 0));
        put(BmpWriteLong(stream, 54 + 4 * n));
    }
    if (st == 0) {
        for (uint32_t v : {40u, uint32_t(W), uint32_t(H)}) put(BmpWriteLong(stream, v));
        put(BmpWriteWord(stream, 1));
        put(BmpWriteWord(stream, 8));
        for (uint32_t v : {0u, image, 0u, 0u, n, 0u}) put(BmpWriteLong(stream, v));
    }
    if (st == 0) {
        std::vector<uint8_t> table(4 * size_t(n), 0);
        for (uint32_t i = 0; i < n; ++i) {
            table[4 * i] = uint8_t(gdImageBlue(im, int(i)));
            table[4 * i + 1] = uint8_t(gdImageGreen(im, int(i)));
            table[4 * i + 2] = uint8_t(gdImageRed(im, int(i)));
        }
        if (n && IOwrite(stream, table.data(), int32_t(table.size())) != int32_t(table.size())) st = HBW_NOTWRITTEN;
    }
    std::vector<uint8_t> row(size_t(W), 0);
    for (int y = H - 1; y >= 0 && st == 0; --y) {
        for (int x = 0; x < W; ++x) row[size_t(x)] = uint8_t(gdImageGetPixel(im, x, y));
        if (IOwrite(stream, row.data(), W) != W) st = HBW_NOTWRITTEN;
    }
    gdImageDestroy(im);
    return st;
}

int16_t ExportGIF(Graph *g, const char *path, int16_t width, int16_t height, int16_t transparent, int16_t interlace,
                  int32_t spare1, int32_t spare2) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    return exportToPath(path, [&](IOStream *s) {
        return DoGIFExportUsingWin(s, g, width, height, transparent, interlace, spare1, spare2);
    });
}

int16_t ExportBMP(Graph *g, const char *path, int16_t width, int16_t height) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    return exportToPath(path, [&](IOStream *s) { return DoBMPExportUsingGDDraw(s, g, width, height, 1); });
}

int16_t ExportGIFtoMemory(Graph *g, void **bytes, int32_t *length, int16_t width, int16_t height,
                          int16_t transparent, int16_t interlace, int32_t spare1, int32_t spare2) {
    if (!bytes || !length) return HBW_BADARG;
    *bytes = nullptr;
    *length = 0;
    if (!hbw::live(g)) return HBW_NOOBJECT;
    RamFile *rf = AllocRamFile(0);
    if (!rf) return HBW_NOMEMORY;
    IOStream s;
    int16_t st = IOopen(&s, GetRamFileName(rf), 0, 1) == 0
                     ? DoGIFExportUsingWin(&s, g, width, height, transparent, interlace, spare1, spare2)
                     : int16_t(HBW_NOTWRITTEN);
    if (st == 0) {
        int32_t n = IOtell(&s);
        void *copy = _AllocPtr(MEMSIZE(n > 0 ? n : 1), __FILE__, __LINE__);
        if (!copy) {
            st = HBW_NOMEMORY;
        } else {
            std::memcpy(copy, GetRamFileBuffer(rf), size_t(n));
            *bytes = copy;
            *length = n;
        }
    }
    IOclose(&s);
    FreeRamFile(rf);
    return st;
}

int16_t ExportBMPtoRamFile(Graph *g, RamFile **ramFile, int32_t *length, int16_t width, int16_t height,
                           int16_t withFileHeader) {
    if (!ramFile || !length) return HBW_BADARG;
    *ramFile = nullptr;
    *length = 0;
    if (!hbw::live(g)) return HBW_NOOBJECT;
    RamFile *rf = AllocRamFile(0);
    if (!rf) return HBW_NOMEMORY;
    IOStream s;
    int16_t st = IOopen(&s, GetRamFileName(rf), 0, 1) == 0 ? DoBMPExportUsingGDDraw(&s, g, width, height, withFileHeader)
                                                             : int16_t(HBW_NOTWRITTEN);
    int32_t n = IOtell(&s);
    IOclose(&s);
    if (st != 0) {
        FreeRamFile(rf);
        return st;
    }
    *ramFile = rf;
    *length = n;
    return 0;
}

}  // extern "C"
