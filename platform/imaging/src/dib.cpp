// Device-independent bitmaps: a packed DIB (header, colour table, bits) and the BMP file around one.
// Headers of 12 (core), 40, 52, 56, 108 and 124 bytes; 1, 4, 8, 16, 24 and 32 bits per pixel; uncompressed,
// run-length (RLE8, RLE4) and bit-field data; rows bottom-up or, with a negative height, top-down.
#include <algorithm>
#include <bit>

#include "files/claim.h"
#include "internal.h"

namespace imaging::detail {

namespace {
const char* const kModule = "dib";

struct Field {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;
    uint8_t get(uint32_t px) const {
        if (!mask) return 0;
        uint32_t v = (px & mask) >> shift;
        return uint8_t(max ? (uint64_t(v) * 255 + max / 2) / max : 0);
    }
};

Field field(uint32_t mask) {
    Field f;
    f.mask = mask;
    if (mask) {
        f.shift = std::countr_zero(mask);
        f.max = mask >> f.shift;
        // A mask with holes counts from its lowest bit; values above its top set bits scale as read.
        if (f.max & (f.max + 1)) f.max = uint32_t((uint64_t(1) << (32 - std::countl_zero(f.max))) - 1);
    }
    return f;
}

// Run-length data written straight into the image's rows (stored bottom-up); pixels no run reaches stay 0,
// and the image keeps where the runs wrote (Image::drawn), so that nothing after the decoder reads the rest.
// Every read is checked; a run reaching past the row's end writes only what lies in it, so the work is the
// data's runs, never more.
void decodeRle(const Reader& r, size_t at, size_t end, int bits, Image& im) {
    const int32_t w = im.width, h = im.height;
    int64_t x = 0, y = 0;
    auto row = [&] { return im.row(int32_t(h - 1 - y)); };
    // Pixels x to x + n - 1 of the current row take the value of pick(i); those past the row are dropped.
    auto put = [&](int64_t n, auto pick) {
        if (y < h && x < w) {
            uint8_t* d = row();
            int64_t stop = std::min<int64_t>(x + n, w);
            size_t rowAt = size_t(d - im.data());
            if (bits == 8) im.noteDrawn(rowAt + size_t(x), rowAt + size_t(stop));
            else im.noteDrawn(rowAt + size_t(x >> 1), rowAt + size_t((stop + 1) >> 1));
            if (bits == 8) {
                for (int64_t i = x; i < stop; ++i) d[i] = pick(i - x);
            } else {
                for (int64_t i = x; i < stop; ++i) {
                    int shift = (i & 1) ? 0 : 4;
                    d[i >> 1] = uint8_t((d[i >> 1] & ~(0xF << shift)) | (pick(i - x) << shift));
                }
            }
        }
        x += n;
    };
    while (at + 2 <= end) {
        uint8_t n = r.u8(at), c = r.u8(at + 1);
        at += 2;
        if (n > 0) {
            put(n, [&](int64_t i) { return uint8_t(bits == 8 ? c : (i % 2 ? c & 0xF : c >> 4)); });
            continue;
        }
        if (c == 0) {  // end of line
            x = 0;
            ++y;
        } else if (c == 1) {  // end of bitmap
            return;
        } else if (c == 2) {  // delta
            x += r.u8(at);
            y += r.u8(at + 1);
            at += 2;
        } else {  // absolute run of c pixels, padded to a 16-bit boundary
            size_t bytes = bits == 8 ? c : (size_t(c) + 1) / 2;
            const uint8_t* p = r.at(at, bytes);
            put(c, [&](int64_t i) { return uint8_t(bits == 8 ? p[i] : (i % 2 ? p[i / 2] & 0xF : p[i / 2] >> 4)); });
            at += (bytes + 1) & ~size_t(1);
        }
        if (y >= h) return;
    }
}
}  // namespace

namespace {
// What a bitmap's headers say, checked against the kinds the decoder reads.
struct Header {
    int64_t width = 0, height = 0;
    uint32_t bpp = 0, compression = 0;
    bool topDown = false, rle = false;
    size_t entry = 4;          // bytes of one colour table entry
    size_t colours = 0;        // table entries the pixels can use
    size_t tableAt = 0;        // where the colour table starts
    size_t at = 0;             // where the bits start
    uint32_t masks[3] = {0, 0, 0};
    int32_t depth() const { return bpp <= 8 ? int32_t(bpp) : 24; }
};

Header readHeader(const Reader& r, bool fileHeader) {
    Header h;
    size_t base = 0, bitsOffset = 0;
    if (fileHeader) {
        if (r.u16(0) != 0x4D42) fail(kitUnknownFormat, kModule, __LINE__, "no BMP file header");
        bitsOffset = r.u32(10);
        base = 14;
    }
    uint32_t hs = r.u32(base);
    uint32_t used = 0;
    if (hs == 12) {
        h.width = r.u16(base + 4);
        h.height = r.u16(base + 6);
        h.bpp = r.u16(base + 10);
        h.entry = 3;
    } else if (hs == 40 || hs == 52 || hs == 56 || hs == 108 || hs == 124) {
        h.width = r.s32(base + 4);
        h.height = r.s32(base + 8);
        h.bpp = r.u16(base + 14);
        h.compression = r.u32(base + 16);
        used = r.u32(base + 32);
        if (hs >= 52) {
            for (int i = 0; i < 3; ++i) h.masks[i] = r.u32(base + 40 + 4 * i);
        }
    } else {
        fail(kitUnsupported, kModule, __LINE__, "a bitmap header of " + std::to_string(hs) + " bytes");
    }
    h.at = base + hs;
    if (hs == 40 && h.compression == 3) {  // the masks follow the plain header
        for (int i = 0; i < 3; ++i) h.masks[i] = r.u32(h.at + 4 * i);
        h.at += 12;
    }
    h.topDown = h.height < 0;
    if (h.topDown) h.height = -h.height;
    if (h.width <= 0 || h.height <= 0)
        fail(kitDamaged, kModule, __LINE__,
             "a bitmap of " + std::to_string(h.width) + " x " + std::to_string(h.height) + " pixels");
    h.rle = h.compression == 1 || h.compression == 2;
    const uint32_t bpp = h.bpp;
    if (!(bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32))
        fail(kitUnsupported, kModule, __LINE__, "a bitmap of " + std::to_string(bpp) + " bits per pixel");
    if (h.compression > 3 || (h.compression == 1 && bpp != 8) || (h.compression == 2 && bpp != 4) ||
        (h.compression == 3 && bpp != 16 && bpp != 32) || (h.rle && h.topDown))
        fail(kitUnsupported, kModule, __LINE__,
             "a bitmap of " + std::to_string(bpp) + " bits per pixel with compression " + std::to_string(h.compression));

    // Colour table: only palette depths use it; larger depths may carry one that is skipped.
    if (bpp <= 8) {
        h.colours = used ? used : (size_t(1) << bpp);
        if (h.colours > (size_t(1) << bpp)) h.colours = size_t(1) << bpp;  // more entries than indices: the rest unused
    }
    h.tableAt = h.at;
    size_t tableEntries = bpp <= 8 ? (used ? used : h.colours) : used;
    if (tableEntries > (size_t(1) << 16))
        fail(kitDamaged, kModule, __LINE__, "a colour table of " + std::to_string(tableEntries) + " entries");
    r.need(h.tableAt, h.colours * h.entry);
    h.at += tableEntries * h.entry;
    if (fileHeader) h.at = bitsOffset;
    return h;
}
}  // namespace

uint64_t dibExtent(const uint8_t* data, size_t size) {
    if (size < 2 || data[0] != 'B' || data[1] != 'M') return UINT64_MAX;
    const Header h = readHeader(Reader(data, size, kModule), true);
    if (h.rle) return UINT64_MAX;
    // The rows as the header's sizes make them, in 64 bits: a claim of the header (biSizeImage) counts for nothing.
    auto rows = files::mulChecked((uint64_t(h.width) * h.bpp + 31) / 32 * 4, uint64_t(h.height));
    auto end = rows ? files::addChecked(h.at, *rows) : std::nullopt;
    return end ? *end : UINT64_MAX;
}

KitPictureInfo inspectDib(const uint8_t* data, size_t size, bool fileHeader) {
    Header h = readHeader(Reader(data, size, kModule), fileHeader);
    // The bits are decoded straight into the image: the decoder holds nothing else of a size.
    return pictureInfo(h.width, h.height, h.depth(), 0);
}

std::unique_ptr<Image> decodeDib(const uint8_t* data, size_t size, bool fileHeader) {
    Reader r(data, size, kModule);
    const Header hd = readHeader(r, fileHeader);
    const int64_t width = hd.width, height = hd.height;
    const uint32_t bpp = hd.bpp;
    const bool rle = hd.rle, topDown = hd.topDown;
    const size_t colours = hd.colours, tableAt = hd.tableAt, at = hd.at, entry = hd.entry;
    const int32_t depth = hd.depth();
    // Refused before the canvas is made when it cannot be made within the limit: however few bytes
    // declare it, a run-length canvas is as large as its header says.
    checkDecode(pictureInfo(width, height, depth, 0), kModule);
    // The bits are there before the canvas is made (the sizes are bounded now, so the product is too).
    uint64_t stride = ((uint64_t(width) * bpp + 31) / 32) * 4;
    const uint8_t* bits = nullptr;
    if (rle) {
        if (at > size) fail(kitDamaged, kModule, __LINE__, "the bitmap's bits lie past its end");
    } else {
        bits = r.at(at, size_t(stride * uint64_t(height)));
    }
    auto im = makeImage(width, height, depth, kModule);
    for (size_t i = 0; i < colours; ++i) {
        const uint8_t* e = r.at(tableAt + i * entry, 3);
        im->palette[4 * i] = e[0];
        im->palette[4 * i + 1] = e[1];
        im->palette[4 * i + 2] = e[2];
    }
    int32_t w = int32_t(width), h = int32_t(height);
    auto dest = [&](int32_t storedRow) { return topDown ? storedRow : h - 1 - storedRow; };

    if (rle) {
        im->sparse = true;
        decodeRle(r, at, size, int(bpp), *im);
        im->settleDrawn();
        return im;
    }

    Field f[3];
    uint32_t masks[3] = {hd.masks[0], hd.masks[1], hd.masks[2]};
    if (bpp == 16 || bpp == 32) {
        if (hd.compression != 3) {
            if (bpp == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
            else masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
        }
        for (int i = 0; i < 3; ++i) f[i] = field(masks[i]);
    }
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = bits + size_t(stride) * size_t(y);
        uint8_t* d = im->row(dest(y));
        if (bpp <= 8) {
            std::memcpy(d, s, im->rowBytes);
        } else if (bpp == 24) {
            for (int32_t x = 0; x < w; ++x) {
                d[3 * x] = s[3 * x + 2];
                d[3 * x + 1] = s[3 * x + 1];
                d[3 * x + 2] = s[3 * x];
            }
        } else {
            for (int32_t x = 0; x < w; ++x) {
                uint32_t px = bpp == 16 ? uint32_t(s[2 * x] | (s[2 * x + 1] << 8))
                                        : uint32_t(s[4 * x]) | uint32_t(s[4 * x + 1]) << 8 |
                                              uint32_t(s[4 * x + 2]) << 16 | uint32_t(s[4 * x + 3]) << 24;
                for (int i = 0; i < 3; ++i) d[3 * x + i] = f[i].get(px);
            }
        }
    }
    return im;
}

}  // namespace imaging::detail
