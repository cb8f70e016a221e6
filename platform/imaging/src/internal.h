// What the kit's parts share: the image record, the decoders' common result, byte readers that check their
// bounds, and the error list.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/kit.h"

namespace imaging::detail {

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bpp = 0;              // 1, 4, 8 or 24
    uint32_t rowBytes = 0;        // packed, no padding
    // rowBytes * height, handed over by kitTakeRows without a copy.
    KitBytes pixels;
    std::vector<uint8_t> palette;  // 4 bytes per entry, 2^bpp entries for palette images
    std::shared_ptr<const std::string> jpeg;  // see kitGetJpegData
    // The palette entries the pixels use, in the order they first appear from the top row; empty while not
    // counted. Whatever changes the pixels empties it.
    std::vector<uint8_t> entriesUsed;
    // Where a decoder that draws on part of its canvas only (run-length data) wrote: sorted, disjoint byte
    // ranges [begin, end) of the pixels. Every byte outside them is 0, known without reading it, so that the
    // work of such a canvas (its checksum, its colours, its reduction) is in proportion to what was drawn,
    // and the pages of the rest stay untouched. With `sparse` false every byte may be drawn on.
    struct Stretch {
        size_t begin, end;
    };
    bool sparse = false;
    std::vector<Stretch> drawn;

    uint8_t* data() { return pixels.data(); }
    const uint8_t* data() const { return pixels.data(); }
    uint8_t* row(int32_t y) { return data() + size_t(rowBytes) * size_t(y); }
    const uint8_t* row(int32_t y) const { return data() + size_t(rowBytes) * size_t(y); }
    uint32_t index(int32_t x, int32_t y) const;
    void setIndex(int32_t x, int32_t y, uint32_t v);
    // The pixels were changed: what was known of them no longer holds.
    void changed() {
        jpeg.reset();
        entriesUsed.clear();
        sparse = false;
        drawn.clear();
    }
    // Notes bytes [begin, end) as drawn on, in any order while decoding; settleDrawn puts them in order.
    void noteDrawn(size_t begin, size_t end) {
        if (begin >= end) return;
        if (!drawn.empty() && begin >= drawn.back().begin && begin <= drawn.back().end)
            drawn.back().end = std::max(drawn.back().end, end);
        else
            drawn.push_back({begin, end});
    }
    void settleDrawn();
    // Calls f(at, size, blank) for the pieces of bytes [from, to) in order: blank pieces are known to be 0
    // and are not to be read. A canvas drawn on all over is one piece.
    template <class F>
    void forEachPiece(size_t from, size_t to, F f) const {
        if (!sparse) {
            if (from < to) f(from, to - from, false);
            return;
        }
        auto it = firstEndingAfter(from);
        size_t at = from;
        for (; at < to && it != drawn.end() && it->begin < to; ++it) {
            if (it->begin > at) f(at, it->begin - at, true);
            size_t b = std::max(at, it->begin), e = std::min(to, it->end);
            f(b, e - b, false);
            at = e;
        }
        if (at < to) f(at, to - at, true);
    }
    // Where the first byte at or after `at` lies that may be drawn on; the pixels' size when none does.
    size_t nextDrawn(size_t at) const {
        if (!sparse) return at;
        auto it = firstEndingAfter(at);
        return it == drawn.end() ? pixels.size() : std::max(at, it->begin);
    }
    // The first drawn stretch that ends after `at`.
    std::vector<Stretch>::const_iterator firstEndingAfter(size_t at) const {
        return std::upper_bound(drawn.begin(), drawn.end(), at, [](size_t a, const Stretch& s) { return a < s.end; });
    }
};

// A failure inside the kit: becomes one entry of the error list at the operation's edge.
struct Failure : std::runtime_error {
    Failure(int32_t c, const char* m, int32_t l, const std::string& t) : std::runtime_error(t), code(c), module(m), line(l) {}
    int32_t code;
    const char* module;
    int32_t line;
};
[[noreturn]] void fail(int32_t code, const char* module, int32_t line, const std::string& text);
#define KIT_FAIL(code, module, text) ::imaging::detail::fail(code, module, __LINE__, text)

// A new image of the size and depth with its pixels allocated (zeroed: a decoder writes only the pixels it
// has, and the pages of those it leaves blank are not even touched), after the size is checked against the
// memory limit; `module` names the decoder that asks.
std::unique_ptr<Image> makeImage(int64_t width, int64_t height, int32_t bpp, const char* module);
// Refuses a size whose pixels at `bytesPerPixel` would pass the limit (for buffers decoders need first).
void checkSize(int64_t width, int64_t height, double bytesPerPixel, const char* module);
// What decoding into an image of this size and depth takes, with the decoder's own room beside the pixels.
KitPictureInfo pictureInfo(int64_t width, int64_t height, int32_t bpp, uint64_t decoderBytes);
// Refuses, before anything is allocated, a picture whose pixels and its decoder's room pass the limit (or
// that has no pixels). Every decoder asks this of what its inspection found, so they all count alike.
void checkDecode(const KitPictureInfo& info, const char* module);

// The decoders, each with the inspection of its header that it starts from. A decoder returns a finished
// image or throws Failure; an inspection reads the header only.
KitPictureInfo inspectDib(const uint8_t* data, size_t size, bool fileHeader);
std::unique_ptr<Image> decodeDib(const uint8_t* data, size_t size, bool fileHeader);
// The bytes of a BMP file its picture takes, from the start to the end of its rows (UINT64_MAX where that is not
// known from the header: run-length data, no BMP file).
uint64_t dibExtent(const uint8_t* data, size_t size);
KitPictureInfo inspectPng(const uint8_t* data, size_t size);
std::unique_ptr<Image> decodePng(const uint8_t* data, size_t size);
KitPictureInfo inspectJpeg(const uint8_t* data, size_t size);
std::unique_ptr<Image> decodeJpeg(const uint8_t* data, size_t size);
// Where a TIFF file's first picture ends: its last strip or tile, its directory and the values the directory
// keeps outside itself.
uint64_t tiffExtent(const uint8_t* data, size_t size);
KitPictureInfo inspectTiff(const uint8_t* data, size_t size);
std::unique_ptr<Image> decodeTiff(const uint8_t* data, size_t size);
KitPictureInfo metafileInfo(int64_t width, int64_t height);
std::unique_ptr<Image> renderMetafile(const uint8_t* data, size_t size, int32_t width, int32_t height,
                                      uint32_t background, const uint32_t* palette, uint32_t paletteCount);

// Little-endian reads that fail with kitDamaged past the end.
class Reader {
public:
    Reader(const uint8_t* data, size_t size, const char* module) : data_(data), size_(size), module_(module) {}
    bool has(size_t at, size_t n) const { return at <= size_ && n <= size_ - at; }
    uint8_t u8(size_t at) const { need(at, 1); return data_[at]; }
    uint16_t u16(size_t at) const { need(at, 2); return uint16_t(data_[at] | (data_[at + 1] << 8)); }
    uint32_t u32(size_t at) const {
        need(at, 4);
        return uint32_t(data_[at]) | (uint32_t(data_[at + 1]) << 8) | (uint32_t(data_[at + 2]) << 16) |
               (uint32_t(data_[at + 3]) << 24);
    }
    int16_t s16(size_t at) const { return int16_t(u16(at)); }
    int32_t s32(size_t at) const { return int32_t(u32(at)); }
    const uint8_t* at(size_t at, size_t n) const { need(at, n); return data_ + at; }
    size_t size() const { return size_; }
    void need(size_t at, size_t n) const;

private:
    const uint8_t* data_;
    size_t size_;
    const char* module_;
};

// Composites a sample with alpha over white.
inline uint8_t overWhite(uint32_t c, uint32_t a) { return uint8_t((c * a + 255 * (255 - a) + 127) / 255); }

}  // namespace imaging::detail
