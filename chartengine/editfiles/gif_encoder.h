// The GIF writer of the picture exports: one palette image, LZW-compressed, as a GIF87a file, or a
// GIF89a file whose graphic control block names a transparent index. And the palette a picture is
// put into when its colours must be matched to a caller's (exact colour, else a new entry while the
// 256 last, else the closest). Private to the library.
#pragma once

#include "chartengine/hbwcore.h"

#include <cstdint>
#include <vector>

namespace hbw {

struct Rgb {
    uint8_t r, g, b;
};

// A palette of at most 256 colours, filled in the order colours are added.
class ExportPalette {
public:
    // The index of the exact colour, else of a new entry, else of the closest (sum of squared
    // differences, the first of equals); -1 only for a palette with no room and no entries.
    int indexOf(Rgb c);
    // A new entry even when the colour is there already; -1 when full.
    int add(Rgb c);
    int size() const { return int(colors_.size()); }
    const Rgb &operator[](int i) const { return colors_[size_t(i)]; }

private:
    int exact(Rgb c) const;
    std::vector<Rgb> colors_;
};

struct GifImage {
    int width = 0, height = 0;
    const uint8_t *pixels = nullptr;  // width x height indexes, top row first
    const Rgb *colors = nullptr;      // the colour table
    int colorCount = 0;               // entries in use; the file's table is the next power of two
    int transparent = -1;             // an index, or -1 for none (then the file is GIF87a)
    bool interlace = false;           // rows in the four passes of an interlaced image
};

// Writes the whole file to the stream: 0, 10 for a size GIF cannot carry, 21 when a write falls short.
int16_t writeGif(IOStream *stream, const GifImage &image);

}  // namespace hbw
