// PNG through libpng's simplified reader: palette and grey images of up to 8 bits keep a palette of at most
// 256 entries (at 1 or 4 bits when they use at most 2 or 16), every other kind becomes 8-bit RGB; alpha and
// transparency are composited over white. Samples are sRGB unless a chunk gives the gamma, at every depth.
#include <png.h>

#include "internal.h"

namespace imaging::detail {

namespace {
const char* const kModule = "png";

struct Reading {
    png_image image{};
    Reading() { image.version = PNG_IMAGE_VERSION; }
    ~Reading() { png_image_free(&image); }
    [[noreturn]] void damaged(int line) {
        fail(kitDamaged, kModule, line, std::string("damaged PNG data: ") + image.message);
    }
};

// Colour-mapped output for images that are palette or grey already; the reader builds the map.
bool mappedOutput(const png_image& img) { return (img.format & PNG_FORMAT_FLAG_COLORMAP) || !(img.format & PNG_FORMAT_FLAG_COLOR); }

// A mapped picture of at most 16 colours is packed into a copy of 1 or 4 bits while the 8-bit one is held.
KitPictureInfo infoOf(const png_image& img) {
    bool mapped = mappedOutput(img);
    return pictureInfo(img.width, img.height, mapped ? 8 : 24, mapped ? (uint64_t(img.width) * 4 + 7) / 8 * img.height : 0);
}
}  // namespace

KitPictureInfo inspectPng(const uint8_t* data, size_t size) {
    Reading rd;
    if (!png_image_begin_read_from_memory(&rd.image, data, size)) rd.damaged(__LINE__);
    return infoOf(rd.image);
}

std::unique_ptr<Image> decodePng(const uint8_t* data, size_t size) {
    Reading rd;
    if (!png_image_begin_read_from_memory(&rd.image, data, size)) rd.damaged(__LINE__);
    png_image& img = rd.image;
    checkDecode(infoOf(img), kModule);
    // 16-bit samples without a gAMA or sRGB chunk are sRGB, as 8-bit ones and 16-bit TIFF samples are:
    // taken as linear light, a mid grey would come out far too light. (Set after the start, which clears
    // the flags; a chunk that gives the gamma still counts.)
    img.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    const bool mapped = mappedOutput(img);
    img.format = mapped ? PNG_FORMAT_RGB_COLORMAP : PNG_FORMAT_RGB;
    auto im = makeImage(img.width, img.height, mapped ? 8 : 24, kModule);
    const png_color white{255, 255, 255};
    std::vector<uint8_t> map(mapped ? PNG_IMAGE_COLORMAP_SIZE(img) : 0);
    if (!png_image_finish_read(&img, &white, im->data(), png_int_32(im->rowBytes), mapped ? map.data() : nullptr))
        rd.damaged(__LINE__);
    if (mapped) {
        if (img.colormap_entries > 256) fail(kitDamaged, kModule, __LINE__, "a colour map of more than 256 entries");
        for (size_t i = 0; i < img.colormap_entries; ++i) {
            im->palette[4 * i] = map[3 * i + 2];
            im->palette[4 * i + 1] = map[3 * i + 1];
            im->palette[4 * i + 2] = map[3 * i];
        }
        // A picture of at most 2 or 16 colours becomes a 1- or 4-bit image of the entries it uses, in their
        // order, as such pictures are drawn (black 0 and white 1 for a bilevel one).
        std::vector<int> slot(256, -1);
        int used = 0;
        for (int32_t y = 0; y < im->height && used <= 16; ++y)
            for (int32_t x = 0; x < im->width; ++x)
                if (slot[im->row(y)[x]] < 0) slot[im->row(y)[x]] = used++;
        if (used <= 16) {
            used = 0;
            for (int& v : slot)
                if (v >= 0) v = used++;  // ascending entry order
            auto packed = makeImage(im->width, im->height, used <= 2 ? 1 : 4, kModule);
            for (size_t i = 0; i < 256; ++i)
                if (slot[i] >= 0) std::memcpy(&packed->palette[4 * size_t(slot[i])], &im->palette[4 * i], 4);
            for (int32_t y = 0; y < im->height; ++y)
                for (int32_t x = 0; x < im->width; ++x) packed->setIndex(x, y, uint32_t(slot[im->row(y)[x]]));
            return packed;
        }
    }
    return im;
}

}  // namespace imaging::detail
