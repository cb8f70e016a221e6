// What the thumbnail, preview and export routines share: drawing a Graph into a memory picture
// and turning its pixels into an 8-bit palette picture. Private to the library.
#pragma once

#include "engine_private.h"
#include "chartengine/hbwchart.h"
#include "chartengine/hbwfiles.h"

#include <cstdint>
#include <vector>


namespace hbw {

// The most pixels a preview or an exported picture has (16 Mi): its pixels are read or drawn whole.
constexpr uint64_t kMaxPicturePixels = 16 * 1024 * 1024;

// The colour a transparent background is painted with before the picture is reduced to a palette:
// it always becomes index 254, the index that GIF export declares transparent.
constexpr uint8_t kKeyRed = 255, kKeyGreen = 255, kKeyBlue = 254;
constexpr int kKeyIndex = 254;

struct PalettePicture {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;    // width x height indexes, top row first
    uint8_t colors[256][3] = {};    // red, green, blue
    int colorCount = 0;             // colours in use: indexes 0 .. colorCount - 1
};

struct RenderRequest {
    int width, height;          // of the picture
    uint32_t background;        // 0x00BBGGRR fill of the whole picture before drawing
    Rect dest;                  // where the chart is drawn, in picture pixels
    int16_t drawGraph = 1, drawBackground = 1, drawAnnotations = 1;
    bool keyColor = false;      // keep index 254 for the transparent background colour
};

// Draws the Graph through a memory context in draw-only mode and reduces the result to at most
// 256 colours: exactly when the drawing has few enough, else onto the standard palette.
// 0, or 8 when a drawing resource or memory is missing.
int16_t renderGraph(Graph *g, const RenderRequest &req, PalettePicture &out);

// A packed 8-bit DIB (40-byte header, 256 colour entries, rows bottom to top at a 4-byte stride)
// in a new block freed with _FreePtr, or null.
void *packedDib(int width, int height, const uint8_t (*colors)[3], int colorCount, const uint8_t *topDownPixels);

// Reads the sections of a typed-stream graph file that carries a part of another kind of file (PKSReadPath
// but for the bound on the data range, which the other file's reader sets once its cells are in place).
int16_t readPksSections(IOStream *s, Graph *g, int32_t mask);

// Replaces a Graph's preview with a copy of width x height index bytes (top row first) and, when
// given, 256 colours; the pixels are the engine's own, taken as filling the size (SetGraphThumbnail
// checks a host's block first). 0, 10 for a bad size, 8.
int16_t setThumbnail(Graph *g, int16_t width, int16_t height, const int16_t *colors, const uint8_t *pixels);

// The data cells section: written from the Graph's pages and run lists; read whole into a
// CellImage that replaces them only when applied.
struct CellImage;
int16_t writeCells(IOStream *s, PKSControl *c, Graph *g);
// Reads up to the stream position end; *out is null after a failure.
int16_t readCells(IOStream *s, PKSControl *c, int32_t end, CellImage **out);
int16_t applyCells(Graph *g, const CellImage *img);
void freeCells(CellImage *img);

}  // namespace hbw
