// PNG through libpng's simplified reader: palette and grey images of up to 8 bits keep a palette of at most
// 256 entries, every other kind becomes 8-bit RGB; alpha and transparency are composited over white.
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
}  // namespace

std::unique_ptr<Image> decodePng(const uint8_t* data, size_t size) {
    Reading rd;
    if (!png_image_begin_read_from_memory(&rd.image, data, size)) rd.damaged(__LINE__);
    png_image& img = rd.image;
    // Colour-mapped output for images that are palette or grey already; the reader builds the map.
    bool mapped = (img.format & PNG_FORMAT_FLAG_COLORMAP) || !(img.format & PNG_FORMAT_FLAG_COLOR);
    img.format = mapped ? PNG_FORMAT_RGB_COLORMAP : PNG_FORMAT_RGB;
    checkSize(img.width, img.height, mapped ? 1 : 3, kModule);
    auto im = makeImage(img.width, img.height, mapped ? 8 : 24, kModule);
    const png_color white{255, 255, 255};
    std::vector<uint8_t> map(mapped ? PNG_IMAGE_COLORMAP_SIZE(img) : 0);
    if (!png_image_finish_read(&img, &white, im->pixels.data(), png_int_32(im->rowBytes), mapped ? map.data() : nullptr))
        rd.damaged(__LINE__);
    if (mapped) {
        if (img.colormap_entries > 256) fail(kitDamaged, kModule, __LINE__, "a colour map of more than 256 entries");
        for (size_t i = 0; i < img.colormap_entries; ++i) {
            im->palette[4 * i] = map[3 * i + 2];
            im->palette[4 * i + 1] = map[3 * i + 1];
            im->palette[4 * i + 2] = map[3 * i];
        }
    }
    return im;
}

}  // namespace imaging::detail
