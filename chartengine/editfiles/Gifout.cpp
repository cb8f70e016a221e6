// GIF and BMP export of a Graph's picture, to a file, to memory or to a RAM file. The chart is
// drawn into a memory picture and reduced to a palette; GIF files are written by the engine's own
// encoder through the engine's IO streams, BMP files field by field. Whole-file exports are made in a
// RAM file first and replace the file whole, so a failed export leaves an existing file as it was.
#include "files_private.h"
#include "gif_encoder.h"

#include "gdi/gdi.h"

#include <cstring>
#include <vector>

namespace {

using hbw::ExportPalette;
using hbw::Rgb;

// Puts a drawn picture into a palette, reusing the palette's colours where they match: the picture's
// index i becomes map[i]. The picture's transparent ground (index 254 with a key colour) becomes
// `transparentIndex` when there is one.
std::vector<uint8_t> mapInto(ExportPalette &palette, const hbw::PalettePicture &pic, int transparentIndex) {
    // Entries not set below stay 0, so a pixel whose index lies at or past colorCount comes out as
    // colour 0. The key index is tested before that limit, so it maps even when colorCount does
    // not reach it.
    int map[256] = {};
    for (int i = 0; i < 256; ++i) {
        if (i == hbw::kKeyIndex && transparentIndex >= 0) {
            map[i] = transparentIndex;
            continue;
        }
        if (i >= pic.colorCount) continue;
        // Every colour of the picture is looked up, whether or not a pixel uses it. The palette is
        // taken by reference and may gain colours here, so callers read its size and colours only
        // after this call. A negative answer falls back to entry 0.
        int k = palette.indexOf({pic.colors[i][0], pic.colors[i][1], pic.colors[i][2]});
        map[i] = k < 0 ? 0 : k;
    }
    std::vector<uint8_t> out(pic.pixels.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(map[pic.pixels[i]]);
    return out;
}

// Copies the palette into contiguous storage, because the GIF encoder takes a plain pointer and a
// count.
std::vector<Rgb> colorsOf(const ExportPalette &palette) {
    std::vector<Rgb> c;
    for (int i = 0; i < palette.size(); ++i) c.push_back(palette[i]);
    return c;
}

// Hands indexed pixels to the encoder. The image record only borrows the two vectors' storage, so
// both must live until writeGif returns. A `transparent` of -1 means no transparent colour.
int16_t writeGifPicture(IOStream *stream, int width, int height, const std::vector<uint8_t> &pixels,
                        const std::vector<Rgb> &colors, int transparent, int16_t interlace) {
    hbw::GifImage im;
    im.width = width;
    im.height = height;
    im.pixels = pixels.data();
    im.colors = colors.data();
    im.colorCount = int(colors.size());
    im.transparent = transparent;
    im.interlace = interlace != 0;
    int16_t st = hbw::writeGif(stream, im);
    // An image the encoder refuses as a bad argument is reported as HBW_NOMEMORY, the status the
    // GDDraw exports also give for an empty size.
    return st == HBW_BADARG ? int16_t(HBW_NOMEMORY) : st;
}

// Makes a whole export in a RAM file, then writes it to the path in one piece.
template <typename Body>
int16_t exportToPath(const char *path, Body body) {
    RamFile *rf = AllocRamFile(0);
    if (!rf) return HBW_NOMEMORY;
    IOStream ram;
    // The body's status decides whether the path is touched at all: the disk stream is opened only
    // after a complete export.
    int16_t st = IOopen(&ram, GetRamFileName(rf), 0, 1) == 0 ? body(&ram) : int16_t(HBW_NOTWRITTEN);
    if (st == 0) {
        IOStream disk;
        int32_t n = int32_t(GetRamFileSize(rf));
        if (IOopen(&disk, path, 0, 1) != 0) {
            st = HBW_NOTWRITTEN;
        } else if (IOwrite(&disk, GetRamFileBuffer(rf), n) != n) {
            st = HBW_NOTWRITTEN;
            // A short write drops the replacement, so the file already at the path stays.
            IOdiscard(&disk);
        } else if (IOclose(&disk) != 0) {
            // The new file is put in place only by IOclose, so a failure there means nothing was
            // saved, although every write succeeded.
            st = HBW_NOTWRITTEN;
        }
    }
    // Closing a RAM stream does not release its RAM file, hence the separate free. After a failed
    // open the handle is -1 and the close has nothing to do.
    IOclose(&ram);
    FreeRamFile(rf);
    return st;
}

}  // namespace

extern "C" {

// Writes the low byte first by shifting, whatever the byte order of the machine. 19778 (0x4D42)
// goes out as 0x42, 0x4D, the letters "BM".
int16_t BmpWriteWord(IOStream *stream, uint16_t value) {
    for (int k = 0; k < 2; ++k) {
        uint8_t b = uint8_t(value >> (8 * k));
        if (IOwrite(stream, &b, 1) != 1) return HBW_NOTWRITTEN;
    }
    return 0;
}

// Four bytes, lowest first: 1078 (0x436) becomes 36 04 00 00 in hex.
int16_t BmpWriteLong(IOStream *stream, uint32_t value) {
    for (int k = 0; k < 4; ++k) {
        uint8_t b = uint8_t(value >> (8 * k));
        if (IOwrite(stream, &b, 1) != 1) return HBW_NOTWRITTEN;
    }
    return 0;
}

// Writes the picture with its own palette and indices, with no remapping, unlike
// DoGIFExportUsingGDDraw. The ground is the key colour when transparent, otherwise white.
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
    // Colour i of the picture is colour i of the file, so the transparent index stays 254.
    std::vector<Rgb> colors;
    for (int i = 0; i < pic.colorCount; ++i) colors.push_back({pic.colors[i][0], pic.colors[i][1], pic.colors[i][2]});
    return writeGifPicture(stream, width, height, pic.pixels, colors, transparent ? hbw::kKeyIndex : -1, interlace);
}

// Builds the file's palette from the caller's colours first, then fits the drawn picture into it.
// `palette` holds a count followed by red, green, blue triples, each cut to its low 8 bits: with a
// count of 2, words 1 to 6 are read. A null palette leaves only the picture's colours.
int16_t DoGIFExportUsingGDDraw(IOStream *stream, Graph *g, int16_t width, int16_t height, int16_t transparent,
                               int16_t interlace, const uint16_t *palette, int32_t) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (!stream) return HBW_NOTWRITTEN;
    if (width <= 0 || height <= 0) return HBW_NOMEMORY;
    // The transparent key colour comes first, then the caller's colours, as many as fit.
    ExportPalette colors;
    int key = transparent ? colors.add({hbw::kKeyRed, hbw::kKeyGreen, hbw::kKeyBlue}) : -1;
    if (palette)
        for (uint16_t i = 0; i < palette[0]; ++i)
            if (colors.add({uint8_t(palette[1 + 3 * i]), uint8_t(palette[2 + 3 * i]), uint8_t(palette[3 + 3 * i])}) < 0)
                break;
    hbw::RenderRequest req{width, height, transparent ? gdi::RGB(hbw::kKeyRed, hbw::kKeyGreen, hbw::kKeyBlue)
                                                      : gdi::RGB(255, 255, 255),
                           {0, 0, width - 1, height - 1}};
    // The background is left out for a transparent export, so that the key colour remains as the
    // ground.
    req.drawBackground = transparent ? 0 : 1;
    req.keyColor = transparent != 0;
    hbw::PalettePicture pic;
    if (int16_t st = hbw::renderGraph(g, req, pic)) return st;
    // This must come before colorsOf, which copies the palette as mapInto leaves it. Ground pixels
    // take the index `key` got above.
    std::vector<uint8_t> pixels = mapInto(colors, pic, key);
    return writeGifPicture(stream, width, height, pixels, colorsOf(colors), key, interlace);
}

// Writes an uncompressed 8-bit BMP. The width is rounded up to a multiple of 8 and the chart is
// drawn at that width, so a request for 13 gives a picture 16 wide.
int16_t DoBMPExportUsingGDDraw(IOStream *stream, Graph *g, int16_t width, int16_t height, int16_t withFileHeader) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (!stream) return HBW_NOTWRITTEN;
    // Rows of a multiple of 8 bytes need no padding.
    int16_t W = int16_t((int32_t(width) + 7) & ~7);
    int16_t H = height;
    // Widths from 32761 up round to 32768, which turns negative in 16 bits and is refused here
    // along with empty sizes.
    if (W <= 0 || H <= 0) return HBW_NOMEMORY;
    hbw::RenderRequest req{W, H, gdi::RGB(255, 255, 255), {0, 0, W - 1, H - 1}};
    hbw::PalettePicture pic;
    int16_t st = hbw::renderGraph(g, req, pic);
    ExportPalette palette;
    std::vector<uint8_t> pixels;
    if (st == 0) pixels = mapInto(palette, pic, -1);
    uint32_t n = uint32_t(palette.size());
    uint32_t image = uint32_t(W) * uint32_t(H);
    // Keeps the first failure. The argument is evaluated before the call, so later fields of the
    // same block are still attempted, but their status cannot hide the first one.
    auto put = [&](int16_t r) {
        if (st == 0) st = r;
    };
    if (st == 0 && withFileHeader) {
        put(BmpWriteWord(stream, 19778));
        // 54 is the 14-byte file header plus the 40-byte info header. For 16 by 10 pixels and 4
        // colours the file size is 54 + 16 + 160 = 230, and the pixels start at 70.
        put(BmpWriteLong(stream, 54 + 4 * n + image));
        put(BmpWriteWord(stream, 0));
        put(BmpWriteWord(stream, 0));
        put(BmpWriteLong(stream, 54 + 4 * n));
    }
    if (st == 0) {
        // The height is written positive, which in a BMP means the bottom row comes first; the row
        // loop at the end relies on this.
        for (uint32_t v : {40u, uint32_t(W), uint32_t(H)}) put(BmpWriteLong(stream, v));
        put(BmpWriteWord(stream, 1));
        put(BmpWriteWord(stream, 8));
        for (uint32_t v : {0u, image, 0u, 0u, n, 0u}) put(BmpWriteLong(stream, v));
    }
    if (st == 0) {
        // Table entries are blue, green, red and a fourth byte left at zero.
        std::vector<uint8_t> table(4 * size_t(n), 0);
        for (uint32_t i = 0; i < n; ++i) {
            table[4 * i] = palette[int(i)].b;
            table[4 * i + 1] = palette[int(i)].g;
            table[4 * i + 2] = palette[int(i)].r;
        }
        if (n && IOwrite(stream, table.data(), int32_t(table.size())) != int32_t(table.size())) st = HBW_NOTWRITTEN;
    }
    for (int y = H - 1; y >= 0 && st == 0; --y)
        if (IOwrite(stream, &pixels[size_t(y) * size_t(W)], W) != W) st = HBW_NOTWRITTEN;
    return st;
}

int16_t ExportGIF(Graph *g, const char *path, int16_t width, int16_t height, int16_t transparent, int16_t interlace,
                  int32_t spare1, int32_t spare2) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    return exportToPath(path, [&](IOStream *s) {
        return DoGIFExportUsingWin(s, g, width, height, transparent, interlace, spare1, spare2);
    });
}

// Asks for the file header, since a BMP on disk needs it; ExportBMPtoRamFile leaves that choice to
// its caller.
int16_t ExportBMP(Graph *g, const char *path, int16_t width, int16_t height) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    return exportToPath(path, [&](IOStream *s) { return DoBMPExportUsingGDDraw(s, g, width, height, 1); });
}

// On success the caller owns the block put in `*bytes`. Both results are cleared before the Graph
// is checked, so a later failure leaves null and 0.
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
        // The stream's position is taken as the length, so the encoder has to finish at the end of
        // what it wrote.
        int32_t n = IOtell(&s);
        void *copy = _AllocPtr(MEMSIZE(n > 0 ? n : 1), __FILE__, __LINE__);
        if (!copy) {
            st = HBW_NOMEMORY;
        } else {
            // The copy has to be made before FreeRamFile below releases the buffer.
            std::memcpy(copy, GetRamFileBuffer(rf), size_t(n));
            *bytes = copy;
            *length = n;
        }
    }
    IOclose(&s);
    FreeRamFile(rf);
    return st;
}

// On success the RAM file itself passes to the caller, who must free it. On failure it is freed
// here and `*ramFile` stays null.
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
