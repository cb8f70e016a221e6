// The GPHF graph file: a TIFF container whose private tag carries the Graph as a typed stream and
// whose image part is a small palette preview of the chart. The host opens the container and
// writes the tags these routines do not (size, strip byte count, description, master name);
// the preview and description of any graph file are loaded here by its kind.
#include "files_private.h"
#include "files/claim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr uint16_t kGraphTag = 49152, kMasterNameTag = 49153, kDescriptionTag = 270, kDateTag = 306;
constexpr uint16_t kWidthTag = 256, kHeightTag = 257, kStripOffsetsTag = 273, kStripBytesTag = 279,
                   kColorMapTag = 320;

// The directories are read once, at the first look-up.
int16_t ready(TiffReader *r) { return r->headerRead ? int16_t(0) : Tiff_ReadHeader(r); }

// A text tag copied into a caller's buffer of size bytes, always terminated.
int16_t readText(TiffReader *r, uint16_t tag, char *buffer, int16_t size) {
    if (!r || !buffer || size <= 0) return HBW_BADARG;
    buffer[0] = 0;
    if (int16_t st = ready(r)) return st;
    if (size == 1) return Tiff_FindEntry(r, tag) ? int16_t(0) : int16_t(TIFF_NOTAG);
    void *into = buffer;
    uint32_t room = uint32_t(size - 1);
    TiffEntry *e = Tiff_FindEntry(r, tag);
    if (!e) return TIFF_NOTAG;
    uint64_t n = uint64_t(e->count) * uint64_t(std::max<int16_t>(Tiff_TypeSize(int16_t(e->type)), 1));
    int16_t st = Tiff_ReadArrayTag(r, tag, &into, &room);
    buffer[st ? 0 : std::min<uint64_t>(n, uint64_t(size - 1))] = 0;
    return st;
}

// The box of a page of width W and height H fitted into width x height, centred.
Rect fitPage(int16_t width, int16_t height, double W, double H) {
    int32_t w = width, h = height;
    if (W > 0 && H > 0) {
        // Both fit within the box; a page as large as the doubles go (W / H no number) is held there too.
        if (H / height > W / width) w = hbw::roundToInt<int32_t>(height * W / H, 0, width);
        else h = hbw::roundToInt<int32_t>(width * H / W, 0, height);
    }
    int32_t left = (width - w) / 2, top = (height - h) / 2;
    return {left, top, left + w, top + h};
}

}  // namespace

extern "C" {

int16_t GPHF_WriteGraph(TiffWriter *w, Graph *g, int32_t sections) {
    if (!w) return HBW_BADARG;
    if (!hbw::live(g)) return HBW_NOOBJECT;
    RamFile *rf = AllocRamFile(0);
    if (!rf) return HBW_NOMEMORY;
    IOStream s;
    int16_t st = IOopen(&s, GetRamFileName(rf), 0, 1) == 0 ? int16_t(0) : int16_t(HBW_NOMEMORY);
    if (st == 0) {
        st = PKSWritePath(&s, g, sections);
        static const uint8_t zero = 0;
        if (st == 0 && IOwrite(&s, &zero, 1) != 1) st = 1;
        int32_t length = IOtell(&s);
        IOclose(&s);
        if (st == 0) st = Tiff_WriteEntry(w, kGraphTag, 2, uint32_t(length), GetRamFileBuffer(rf));
    }
    FreeRamFile(rf);
    return st;
}

int16_t GPHF_ReadGraph(TiffReader *r, Graph *g, int16_t all) {
    if (!r) return HBW_BADARG;
    if (!hbw::live(g)) return HBW_NOOBJECT;
    if (int16_t st = ready(r)) return st;
    if (!Tiff_FindEntry(r, kGraphTag)) return TIFF_NOTAG;
    // The stream is read whole (its offset and length checked against the file) before the
    // Graph sees any of it.
    void *bytes = nullptr;
    uint32_t length = 0;
    if (int16_t st = Tiff_ReadArrayTag(r, kGraphTag, &bytes, &length)) return st;
    RamFile *rf = AllocRamFile(length);
    int16_t st = rf ? int16_t(0) : int16_t(HBW_NOMEMORY);
    if (st == 0 && RFwrite(rf, bytes, length) != 0) st = HBW_NOMEMORY;
    _FreePtr(bytes, __FILE__, __LINE__);
    IOStream s;
    if (st == 0 && IOopen(&s, GetRamFileName(rf), 0, 0) != 0) st = HBW_NOMEMORY;
    if (st == 0) {
        st = PKSReadPath(&s, g, all ? 255 : 223);
        IOclose(&s);
    }
    if (rf) FreeRamFile(rf);
    return st;
}

int16_t GPHF_ReadDescription(TiffReader *r, char *buffer, int16_t size) {
    return readText(r, kDescriptionTag, buffer, size);
}

int16_t GPHF_ReadMasterName(TiffReader *r, char *buffer, int16_t size) {
    return readText(r, kMasterNameTag, buffer, size);
}

int16_t GPHF_WriteDateTime(TiffWriter *w) {
    if (!w) return HBW_BADARG;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    int n = std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                          local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return Tiff_WriteEntry(w, kDateTag, 2, uint32_t(n + 1), text);
}

int16_t GPHF_WriteThumbnail(TiffWriter *w, int32_t, int32_t, int16_t width, int16_t height, const GphfView *view) {
    if (!w || !view) return HBW_BADARG;
    if (!hbw::live(view->graph)) return HBW_NOOBJECT;
    if (width <= 0 || height <= 0) return HBW_BADARG;
    hbw::RenderRequest req{width, height, 0xC0C0C0u, fitPage(width, height, view->pageWidth, view->pageHeight)};
    req.drawGraph = view->drawGraph;
    req.drawBackground = view->drawBackground;
    req.drawAnnotations = view->drawAnnotations;
    hbw::PalettePicture pic;
    if (int16_t st = hbw::renderGraph(view->graph, req, pic)) return st;
    // All 256 entries of the 8-bit picture, each component in the high byte.
    std::vector<uint16_t> map(3 * 256, 0);
    for (int i = 0; i < pic.colorCount && i < 256; ++i)
        for (int c = 0; c < 3; ++c) map[size_t(c) * 256 + size_t(i)] = uint16_t(pic.colors[i][c] << 8);
    if (int16_t st = Tiff_WriteEntry(w, kColorMapTag, 3, uint32_t(map.size()), map.data())) return st;
    return Tiff_WriteImageData(w, pic.pixels.data(), uint32_t(width), uint32_t(height));
}

int16_t GPHF_ReadThumbnail(TiffReader *r, void **dib) {
    if (!r || !dib) return HBW_BADARG;
    *dib = nullptr;
    if (int16_t st = ready(r)) return st;
    uint32_t width = 0, height = 0, bytes = 0, offset = 0;
    if (int16_t st = Tiff_ReadScalarTag(r, kWidthTag, &width)) return st;
    if (int16_t st = Tiff_ReadScalarTag(r, kHeightTag, &height)) return st;
    if (width == 0 || height == 0 || width > 65535 || height > 65535) return HBW_NOTGRAPHFILE;
    if (int16_t st = Tiff_ReadScalarTag(r, kStripBytesTag, &bytes)) return st;
    if (uint64_t(bytes) != uint64_t(width) * height) return HBW_NOTGRAPHFILE;
    if (int16_t st = Tiff_ReadScalarTag(r, kStripOffsetsTag, &offset)) return st;
    // The pixels must lie in the file, and be no more than a preview may have, before any picture is made
    // for them.
    int32_t here = IOtell(r->stream), end = IOseek(r->stream, 0, 2);
    if (here < 0 || end < 0) return HBW_SHORTIO;
    if (uint64_t(bytes) > hbw::kMaxPicturePixels) return HBW_NOTGRAPHFILE;
    if (!files::claimFits(offset, bytes, uint64_t(end), hbw::kMaxPicturePixels)) return HBW_SHORTIO;
    // An 8-bit preview's map has 256 entries a colour: a longer one is no preview's.
    if (TiffEntry *e = Tiff_FindEntry(r, kColorMapTag); e && e->count > 3 * 256) return HBW_NOTGRAPHFILE;
    uint8_t colors[256][3] = {};
    void *map = nullptr;
    uint32_t mapBytes = 0;
    if (Tiff_ReadArrayTag(r, kColorMapTag, &map, &mapBytes) == 0) {
        // Reds, greens and blues of as many colours as the map holds, the rest black.
        uint32_t perPlane = mapBytes / 2 / 3;
        auto *m = static_cast<const uint16_t *>(map);
        for (uint32_t i = 0; i < perPlane && i < 256; ++i)
            for (int c = 0; c < 3; ++c) colors[i][c] = uint8_t(m[c * perPlane + i] >> 8);
        _FreePtr(map, __FILE__, __LINE__);
    }
    std::vector<uint8_t> pixels;
    try {
        pixels.resize(bytes);
    } catch (const std::bad_alloc &) {
        return HBW_NOMEMORY;
    }
    if (IOseek(r->stream, int32_t(offset), 0) != int32_t(offset) ||
        IOread(r->stream, pixels.data(), int32_t(bytes)) != int32_t(bytes))
        return HBW_SHORTIO;
    *dib = hbw::packedDib(int(width), int(height), colors, 256, pixels.data());
    return *dib ? 0 : HBW_NOMEMORY;
}

int16_t ThumbWIN_LoadThumbnail(const char *path, void **dib) {
    if (!dib) return HBW_BADARG;
    *dib = nullptr;
    int16_t kind = GRAPHFILE_UNKNOWN;
    if (int16_t st = GetGraphFileKind(path, &kind)) return st;
    if (kind == GRAPHFILE_TIFFGRAPH) return ThumbWIN_LoadPICTData(path, dib);
    if (kind != GRAPHFILE_GPHF) return 0;
    IOStream s;
    if (IOopen(&s, path, 0, 0) != 0) return HBW_SHORTIO;
    TiffReader *r = Tiff_AllocInputInfo(&s);
    int16_t st = r ? GPHF_ReadThumbnail(r, dib) : int16_t(HBW_NOMEMORY);
    Tiff_FreeInputInfo(r);
    IOclose(&s);
    return st;
}

// A TIFFGRAPH file keeps its preview as records: only those are loaded, into a Graph of its own.
int16_t ThumbWIN_LoadPICTData(const char *path, void **dib) {
    if (!dib) return HBW_BADARG;
    *dib = nullptr;
    Graph *scratch = AllocGraphPtr();
    if (!scratch) return HBW_NOMEMORY;
    int16_t st = Load_TIFFGraph(scratch, 256, path);
    if (st == 0) st = ThumbWIN_GetThumbnailFromGraph(scratch, dib);
    FreeGraphPtr(scratch);
    return st;
}

int16_t ThumbWIN_LoadDescription(const char *path, char *buffer, int16_t size) {
    int16_t kind = GRAPHFILE_UNKNOWN;
    if (int16_t st = GetGraphFileKind(path, &kind)) return st;
    if (kind == GRAPHFILE_TIFFGRAPH) {
        if (!buffer || size <= 0) return HBW_BADARG;
        buffer[0] = 0;
        Graph *scratch = AllocGraphPtr();
        if (!scratch) return HBW_NOMEMORY;
        int16_t st = Load_TIFFGraph(scratch, 512, path);
        if (st == 0 && scratch->fileDescription) {
            size_t n = std::min<size_t>(std::strlen(scratch->fileDescription), size_t(size - 1));
            std::memcpy(buffer, scratch->fileDescription, n);
            buffer[n] = 0;
        }
        FreeGraphPtr(scratch);
        return st;
    }
    if (kind != GRAPHFILE_GPHF) return 0;
    IOStream s;
    if (IOopen(&s, path, 0, 0) != 0) return HBW_SHORTIO;
    TiffReader *r = Tiff_AllocInputInfo(&s);
    int16_t st = r ? GPHF_ReadDescription(r, buffer, size) : int16_t(HBW_NOMEMORY);
    Tiff_FreeInputInfo(r);
    IOclose(&s);
    return st;
}

}  // extern "C"
