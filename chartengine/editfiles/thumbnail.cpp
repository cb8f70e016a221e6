// A Graph's preview picture and file description, kept in the Graph for the graph files; the
// test that tells a graph file's kind by its first bytes; and the drawing of a Graph into an
// 8-bit palette picture that previews and exports share.
#include "files_private.h"

#include "gdi/gdi.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace {

// Held in 64 bits because the size tests compare it with a width times height product formed in 64
// bits.
constexpr auto kMaxPixels = int64_t(hbw::kMaxPicturePixels);

// Writes the low byte first whatever the machine's own byte order, as the fields of a DIB header
// are stored.
void putU16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void putU32(uint8_t *p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = uint8_t(v >> (8 * k));
}

// The standard palette a drawing of many colours is reduced to: a 6 x 6 x 6 colour cube, a ramp of
// greys, the transparent key at 254 and white.
void standardPalette(uint8_t (*pal)[3], bool keyColor) {
    // nearestStandard computes indexes from this layout instead of searching, so the two must
    // change together: a cube colour lies at r * 36 + g * 6 + b (0 to 215), and the greys follow
    // at 216 to 253.
    int i = 0;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b, ++i) {
                pal[i][0] = uint8_t(r * 51);
                pal[i][1] = uint8_t(g * 51);
                pal[i][2] = uint8_t(b * 51);
            }
    for (int k = 0; i < 254; ++i, ++k) {
        // The 38 steps run from 4 (k = 0) to 251 (k = 37), leaving pure black and white to the
        // cube, which holds both.
        uint8_t v = uint8_t(4 + k * 247 / 37);
        pal[i][0] = pal[i][1] = pal[i][2] = v;
    }
    // Nothing is matched to entries 254 and 255: the highest index nearestStandard returns is 216
    // + 37 = 253, so an ordinary colour cannot turn transparent.
    pal[254][0] = keyColor ? hbw::kKeyRed : 192;
    pal[254][1] = keyColor ? hbw::kKeyGreen : 192;
    pal[254][2] = keyColor ? hbw::kKeyBlue : 192;
    pal[255][0] = pal[255][1] = pal[255][2] = 255;
}

// Compares one cube colour with one grey step by squared distance; a tie goes to the cube. For
// 120,120,120 the cube offers 102 (error 3 * 18 * 18 = 972) and the ramp k = 17, value 117 (error
// 27), so the result is 216 + 17 = 233.
uint8_t nearestStandard(uint32_t rgb) {
    int r = int(rgb >> 16) & 255, g = int(rgb >> 8) & 255, b = int(rgb) & 255;
    int cr = (r + 25) / 51, cg = (g + 25) / 51, cb = (b + 25) / 51;
    auto sq = [](int v) { return v * v; };
    int cubeErr = sq(r - cr * 51) + sq(g - cg * 51) + sq(b - cb * 51);
    int grey = (r + g + b) / 3;
    int k = std::clamp((grey - 4) * 37 / 247, 0, 37);
    int gv = 4 + k * 247 / 37;
    int greyErr = sq(r - gv) + sq(g - gv) + sq(b - gv);
    return greyErr < cubeErr ? uint8_t(216 + k) : uint8_t(cr * 36 + cg * 6 + cb);
}

// Tries an exact palette first and starts again with the standard one when the colours do not fit.
// It allocates the pixels and the colour map, so it can throw bad_alloc, which renderGraph turns
// into a status.
void reduce(const std::vector<uint32_t> &px, const hbw::RenderRequest &req, hbw::PalettePicture &out) {
    const uint32_t key = (uint32_t(hbw::kKeyRed) << 16) | (uint32_t(hbw::kKeyGreen) << 8) | hbw::kKeyBlue;
    out.width = req.width;
    out.height = req.height;
    out.pixels.assign(px.size(), 0);
    std::memset(out.colors, 0, sizeof out.colors);
    // Charts are drawn without smoothing, so most pictures have few colours: keep them exactly.
    std::unordered_map<uint32_t, uint8_t> index;
    // The next free palette entry. Colours are numbered in the order the pixels first show them.
    int next = 0;
    bool exact = true;
    for (size_t i = 0; i < px.size() && exact; ++i) {
        uint32_t rgb = px[i] & 0xFFFFFF;
        // Key pixels bypass the map and take the reserved entry directly, so they use up none of
        // the ordinary entries.
        if (req.keyColor && rgb == key) {
            out.pixels[i] = hbw::kKeyIndex;
            continue;
        }
        auto it = index.find(rgb);
        if (it != index.end()) {
            out.pixels[i] = it->second;
            continue;
        }
        // Steps over the reserved entry. With a key colour 255 other colours therefore fit,
        // without one 256; one colour more ends the exact attempt.
        if (req.keyColor && next == hbw::kKeyIndex) ++next;
        if (next > 255) {
            exact = false;
            break;
        }
        index.emplace(rgb, uint8_t(next));
        out.colors[next][0] = uint8_t(rgb >> 16);
        out.colors[next][1] = uint8_t(rgb >> 8);
        out.colors[next][2] = uint8_t(rgb);
        out.pixels[i] = uint8_t(next++);
    }
    if (exact) {
        out.colorCount = next;
        if (req.keyColor) {
            out.colors[hbw::kKeyIndex][0] = hbw::kKeyRed;
            out.colors[hbw::kKeyIndex][1] = hbw::kKeyGreen;
            out.colors[hbw::kKeyIndex][2] = hbw::kKeyBlue;
            // The count has to reach past the key entry even when few colours were met. Unused
            // entries in between stay black from the memset above.
            out.colorCount = std::max(next, hbw::kKeyIndex + 1);
        }
        return;
    }
    // Overwrites whatever the abandoned exact attempt left in the colour table; the loop below
    // does the same for the pixels.
    standardPalette(out.colors, req.keyColor);
    out.colorCount = 256;
    for (size_t i = 0; i < px.size(); ++i) {
        uint32_t rgb = px[i] & 0xFFFFFF;
        // The key is tested before matching, otherwise its pixels would be mapped to an ordinary
        // cube or grey entry and lose their transparency.
        out.pixels[i] = req.keyColor && rgb == key ? uint8_t(hbw::kKeyIndex) : nearestStandard(rgb);
    }
}

// What a draw fits to the picture it draws and writes back into the Graph: the legend's box, its
// columns and rows and the mark that they are laid out, the boxes of the titles and the frame, and
// the font sizes an auto-fit chose. A picture drawn at another size than the chart's own (a preview,
// an export) must leave them as they were, or the next full-size draw starts from a layout fitted
// to the small picture.
struct FittedLayout {
    Graph *g;
    // The array types are taken from LObj itself, so the memcpy sizes follow if those arrays
    // change.
    decltype(hbw::LObj::group201) group201;
    decltype(hbw::LObj::group44) group44;
    Box frame, title, subtitle, footnote;
    int16_t legendPlacement, legendRows, legendLaidOut;
    int16_t fontSizes[std::extent_v<decltype(hbw::LObj::fontInst)>];
    // The values are captured here, so the object has to exist before the draw starts. It borrows
    // the Graph, which must outlive it.
    explicit FittedLayout(Graph *graph) : g(graph) {
        const hbw::LObj &L = g->look;
        std::memcpy(group201, L.group201, sizeof group201);
        std::memcpy(group44, L.group44, sizeof group44);
        frame = L.frameRect, title = L.titlePos, subtitle = L.subtitlePos, footnote = L.footnotePos;
        legendPlacement = g->legendPlacement, legendRows = g->legendRows, legendLaidOut = g->legendLaidOut;
        for (size_t k = 0; k < std::size(fontSizes); ++k) fontSizes[k] = L.fontInst[k].size;
    }
    // Puts back just the captured fields, however the scope is left. A further field that a draw
    // fits has to be added to both the constructor and this destructor.
    ~FittedLayout() {
        hbw::LObj &L = g->look;
        std::memcpy(L.group201, group201, sizeof group201);
        std::memcpy(L.group44, group44, sizeof group44);
        L.frameRect = frame, L.titlePos = title, L.subtitlePos = subtitle, L.footnotePos = footnote;
        g->legendPlacement = legendPlacement, g->legendRows = legendRows, g->legendLaidOut = legendLaidOut;
        for (size_t k = 0; k < std::size(fontSizes); ++k) L.fontInst[k].size = fontSizes[k];
    }
};

}  // namespace

namespace hbw {

// Draws into a temporary 32-bit buffer and reduces that to palette form. A size that is not
// positive or is above the limit is reported as HBW_NOMEMORY, like a failed allocation.
int16_t renderGraph(Graph *g, const RenderRequest &req, PalettePicture &out) {
    // The product is formed in 64 bits: 65536 x 65536 is 4294967296, which 32 bits cannot hold.
    if (req.width <= 0 || req.height <= 0 || int64_t(req.width) * req.height > kMaxPixels) return HBW_NOMEMORY;
    std::vector<uint32_t> px;
    try {
        px.assign(size_t(req.width) * size_t(req.height), 0xFFFFFFFFu);
    } catch (const std::bad_alloc &) {
        return HBW_NOMEMORY;
    }
    // The device context works on px directly with rows of width * 4 bytes, so px must not be
    // resized or released before DeleteDC.
    gdi::HDC dc = gdi::CreateDCForPixels(px.data(), req.width, req.height, req.width * 4);
    if (!dc) return HBW_NOMEMORY;
    gdi::HBRUSH fill = gdi::CreateSolidBrush(req.background & 0xFFFFFF);
    gdi::RECT all = {0, 0, req.width + 1, req.height + 1};
    gdi::FillRect(dc, &all, fill);
    gdi::DeleteObject(fill);
    DrawEnvironment *e = AllocDrawEnvPtr(dc, PORT_MEMORY);
    if (!e) {
        gdi::DeleteDC(dc);
        return HBW_NOMEMORY;
    }
    DESetDestRect(e, &req.dest);
    DESetDrawProcs(e, 2);
    DESetFontMaster(e, GetGraphFontMaster(g));
    {
        // The inner block ends the life of kept straight after DrawEnd, so the Graph has its own
        // layout back before the environment is freed and the pixels are reduced.
        FittedLayout kept(g);
        DrawBegin(e);
        DrawTheGraph(e, g, req.drawGraph, req.drawBackground, req.drawAnnotations);
        DrawEnd(e);
    }
    // The environment goes before the device context it was allocated for, and the flush comes
    // before reduce reads px, so that pending drawing is in the buffer.
    FreeDrawEnvPtr(e);
    gdi::FlushDC(dc);
    gdi::DeleteDC(dc);
    try {
        reduce(px, req, out);
    } catch (const std::bad_alloc &) {
        return HBW_NOMEMORY;
    }
    return 0;
}

// Builds one block of a 40-byte header, 256 four-byte colours and the rows. The caller owns the
// block; null means a bad size or no memory.
void *packedDib(int width, int height, const uint8_t (*colors)[3], int colorCount, const uint8_t *pixels) {
    if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxPixels) return nullptr;
    // Rows are padded to a multiple of four bytes. A picture of 81 x 60 has a stride of 84 and
    // takes 40 + 1024 + 84 * 60 = 6104 bytes.
    uint32_t stride = (uint32_t(width) + 3) & ~3u;
    uint32_t size = 40 + 256 * 4 + stride * uint32_t(height);
    auto *dib = static_cast<uint8_t *>(_AllocPtrClear(size, __FILE__, __LINE__));
    if (!dib) return nullptr;
    putU32(dib, 40);
    putU32(dib + 4, uint32_t(width));
    putU32(dib + 8, uint32_t(height));
    // One plane of 8 bits a pixel. The header fields left at zero by the cleared allocation mean
    // no compression and a full table of 256 colours.
    putU16(dib + 12, 1);
    putU16(dib + 14, 8);
    uint8_t *table = dib + 40;
    for (int i = 0; i < 256 && i < colorCount; ++i) {
        // DIB colour entries are stored blue, green, red and a zero byte, the reverse of the order
        // in colors.
        table[4 * i] = colors[i][2];
        table[4 * i + 1] = colors[i][1];
        table[4 * i + 2] = colors[i][0];
    }
    // The pixels start after 256 entries even when colorCount is smaller, because the header
    // announces a full table.
    uint8_t *rows = table + 256 * 4;
    // A positive height in the header means bottom-up rows, so source row 0 is copied to the last
    // row of the block.
    for (int y = 0; y < height; ++y)
        std::memcpy(rows + size_t(height - 1 - y) * stride, pixels + size_t(y) * width, size_t(width));
    return dib;
}

}  // namespace hbw

namespace {

// Needs seven readable bytes. The third test looks at two of them, the byte-order marks II and MM
// that a TIFF file begins with.
int16_t classify(const uint8_t b[7]) {
    if (std::memcmp(b, "TIFFGRA", 7) == 0) return GRAPHFILE_TIFFGRAPH;
    if (std::memcmp(b, "PKSGRAP", 7) == 0) return GRAPHFILE_PKS;
    if ((b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M')) return GRAPHFILE_GPHF;
    return GRAPHFILE_UNKNOWN;
}

}  // namespace

namespace hbw {
// Stores a copy of the pixels. A zero width or height removes the preview, and null colors keeps
// the colour table the Graph already has. The int32 product cannot overflow: 32767 * 32767 is
// 1073676289.
int16_t setThumbnail(Graph *g, int16_t width, int16_t height, const int16_t *colors, const uint8_t *pixels) {
    if (width < 0 || height < 0 || (int32_t(width) * height > 0 && !pixels)) return HBW_BADARG;
    uint8_t *copy = nullptr;
    size_t n = size_t(width) * size_t(height);
    if (n) {
        copy = static_cast<uint8_t *>(_AllocPtrClear(MEMSIZE(n), __FILE__, __LINE__));
        if (!copy) return HBW_NOMEMORY;
        std::memcpy(copy, pixels, n);
    }
    // The old pixels are freed only after the copy is made. A failed allocation thus leaves the
    // preview as it was, and pixels may be the very pointer GetGraphThumbnail returned.
    _FreePtr(g->thumbPixels, __FILE__, __LINE__);
    g->thumbPixels = copy;
    g->thumbWidth = n ? width : 0;
    g->thumbHeight = n ? height : 0;
    if (colors) std::memcpy(g->thumbColors, colors, sizeof g->thumbColors);
    return 0;
}
}  // namespace hbw

extern "C" {

// The kind is set to unknown before anything can fail. A file with fewer than seven bytes gives
// HBW_SHORTIO, the same as one that cannot be opened.
int16_t GetGraphFileKind(const char *path, int16_t *kind) {
    if (kind) *kind = GRAPHFILE_UNKNOWN;
    IOStream s;
    if (IOopen(&s, path, 0, 0) != 0) return HBW_SHORTIO;
    uint8_t b[7];
    int32_t n = IOread(&s, b, 7);
    // Closed before the count is tested, so that a short file does not leave the stream open.
    IOclose(&s);
    if (n != 7) return HBW_SHORTIO;
    if (kind) *kind = classify(b);
    return 0;
}

// Reads from where the stream stands and then seeks to its start, so that a reader can follow at
// once; the caller passes a stream positioned at the start.
int16_t GetGraphStreamKind(IOStream *stream, int16_t *kind) {
    if (kind) *kind = GRAPHFILE_UNKNOWN;
    uint8_t b[7];
    if (!stream || IOread(stream, b, 7) != 7) return HBW_SHORTIO;
    IOseek(stream, 0, 0);
    if (kind) *kind = classify(b);
    return 0;
}

void FlipImageRows(void *pixels, uint32_t rowBytes, uint32_t rows) {
    if (!pixels || rowBytes == 0) return;
    auto *p = static_cast<uint8_t *>(pixels);
    std::vector<uint8_t> tmp(rowBytes);
    // Swaps rows from both ends towards the middle. With 5 rows, 0 and 4 then 1 and 3 change
    // places and row 2 stays; with 0 or 1 rows the loop does not run, so rows - 1 - i cannot wrap.
    for (uint32_t i = 0; i < rows / 2; ++i) {
        uint8_t *a = p + size_t(i) * rowBytes, *b = p + size_t(rows - 1 - i) * rowBytes;
        std::memcpy(tmp.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, tmp.data(), rowBytes);
    }
}

// Draws the chart over light grey at the given size. If drawing or allocation fails, the previous
// preview is kept, since it is replaced only once the new pixels are complete.
int16_t ThumbWIN_UpdateInGraph(Graph *g, int16_t width, int16_t height) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (width <= 0 || height <= 0) return HBW_BADARG;
    hbw::RenderRequest req{width, height, gdi::RGB(192, 192, 192), {0, 0, width, height}};
    hbw::PalettePicture pic;
    if (int16_t st = hbw::renderGraph(g, req, pic)) return st;
    auto *pixels = static_cast<uint8_t *>(_AllocPtrClear(MEMSIZE(pic.pixels.size()), __FILE__, __LINE__));
    if (!pixels) return HBW_NOMEMORY;
    std::memcpy(pixels, pic.pixels.data(), pic.pixels.size());
    _FreePtr(g->thumbPixels, __FILE__, __LINE__);
    g->thumbPixels = pixels;
    g->thumbWidth = width;
    g->thumbHeight = height;
    // Cleared first so that entries beyond colorCount do not keep colours of the previous preview.
    std::memset(g->thumbColors, 0, sizeof g->thumbColors);
    for (int i = 0; i < pic.colorCount; ++i)
        for (int c = 0; c < 3; ++c) g->thumbColors[i][c] = pic.colors[i][c];
    return 0;
}

int16_t UpdateGraphThumbnail(Graph *g, int16_t width, int16_t height) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    // Sizes above 32000 pixels fall back to 80 x 60 as a whole and are not scaled down: 200 x 160
    // is accepted, 200 x 161 becomes 80 x 60.
    int32_t area = int32_t(width) * height;
    if (width <= 0 || height <= 0 || area > 32000) {
        width = 80;
        height = 60;
    }
    // The old preview is dropped before drawing, so a failed drawing leaves the Graph with no
    // preview instead of an outdated one. The return value is 0 in either case.
    _FreePtr(g->thumbPixels, __FILE__, __LINE__);
    g->thumbPixels = nullptr;
    g->thumbWidth = g->thumbHeight = 0;
    ThumbWIN_UpdateInGraph(g, width, height);
    return 0;
}

int16_t ThumbWIN_GetThumbnailFromGraph(Graph *g, void **dib) {
    if (!dib) return HBW_BADARG;
    *dib = nullptr;
    if (!hbw::live(g)) return HBW_NOOBJECT;
    // A Graph without a preview is no error: the result is 0 with a null dib, so callers must test
    // the pointer as well. A returned block is theirs to free.
    if (!g->thumbPixels || g->thumbWidth <= 0 || g->thumbHeight <= 0) return 0;
    uint8_t colors[256][3];
    // The stored colours are 16-bit and can come from a host, so they are limited before
    // narrowing: -1 becomes 0 and 300 becomes 255.
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) colors[i][c] = uint8_t(std::clamp<int>(g->thumbColors[i][c], 0, 255));
    *dib = hbw::packedDib(g->thumbWidth, g->thumbHeight, colors, 256, g->thumbPixels);
    return *dib ? 0 : HBW_NOMEMORY;
}

// Hands out the Graph's own arrays, not copies. The pixel pointer is good only until the preview
// is next replaced or removed, and it is null when there is none.
int16_t GetGraphThumbnail(Graph *g, int16_t *width, int16_t *height, const int16_t **colors, const uint8_t **pixels) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (width) *width = g->thumbWidth;
    if (height) *height = g->thumbHeight;
    if (colors) *colors = &g->thumbColors[0][0];
    if (pixels) *pixels = g->thumbPixels;
    return 0;
}

int16_t SetGraphThumbnail(Graph *g, int16_t width, int16_t height, const int16_t *colors, const uint8_t *pixels) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (width < 0 || height < 0) return HBW_BADARG;
    // The pixels come in a block of the engine's, whose size says whether they fill the preview: a
    // host's own memory, or a block smaller than width x height, would be read past its end.
    size_t n = size_t(width) * size_t(height);
    if (n && hbw::blockBytes(pixels) < n) return HBW_BADARG;
    return hbw::setThumbnail(g, width, height, colors, pixels);
}

// Null text removes the description. The old one is freed before text is read, so text must not
// point into it.
int16_t ThumbWIN_SetFileDescriptionIntoGraph(Graph *g, const char *text) {
    if (!hbw::live(g)) return HBW_NOOBJECT;
    _FreePtr(g->fileDescription, __FILE__, __LINE__);
    g->fileDescription = nullptr;
    if (!text) return 0;
    size_t n = std::strlen(text);
    if (n > 0x7FFFFFF0u) return HBW_NOMEMORY;
    auto *copy = static_cast<char *>(_AllocPtrClear(MEMSIZE(n + 1), __FILE__, __LINE__));
    if (!copy) return HBW_NOMEMORY;
    // The terminator is not copied: the block is one byte longer than the text and was allocated
    // cleared.
    std::memcpy(copy, text, n);
    g->fileDescription = copy;
    return 0;
}

int16_t ThumbWIN_GetFileDescriptionFromGraph(Graph *g, char *buffer) {
    if (!buffer) return HBW_BADARG;
    if (!hbw::live(g)) return HBW_NOOBJECT;
    // Returns 0 without touching the buffer, so a caller that wants an empty string here must put
    // one there beforehand.
    if (!g->fileDescription) return 0;
    // At most 255 characters and always the terminator, in the 256 bytes the caller provides.
    size_t n = std::min<size_t>(std::strlen(g->fileDescription), 255);
    std::memcpy(buffer, g->fileDescription, n);
    buffer[n] = 0;
    return 0;
}

}  // extern "C"
