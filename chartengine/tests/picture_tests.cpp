// Graph previews and descriptions, the file-kind test, and GIF and BMP export: the GIF files are read
// back by giflib (and its giftext) with the right size, palette, transparency and interlacing, the BMP
// files field by field, and the pictures are kept as PNGs in the build tree for a look by eye.
#include "file_fixtures.h"
#include "chartengine/hbwgraph.h"
#include "../editfiles/gif_encoder.h"

#include "gdi/gdi.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace hbwtest;

namespace {

struct Folder {
    fs::path path = fs::temp_directory_path() / ("hbwpic." + std::to_string(::getpid()) + "." + std::to_string(rand()));
    Folder() { fs::create_directories(path); }
    ~Folder() { fs::remove_all(path); }
    std::string file(const std::string &name, const std::string &bytes) const {
        std::ofstream(path / name, std::ios::binary) << bytes;
        return (path / name).string();
    }
};

struct GraphHolder {
    Graph *g = AllocGraphPtr();
    GraphHolder() {
        FontNameInfo face{};
        std::strcpy(face.faceName, "Liberation Sans");
        AddFontToFontMaster(GetGraphFontMaster(g), &face);
        // No background of its own: the picture's ground shows through.
        GetGraphAreaInst(g, 1)->color.colorIndex = HBW_NOCOLOR;
    }
    ~GraphHolder() { FreeGraphPtr(g); }
};

uint32_t u32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t u16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// A palette picture as a reader outside the engine sees it.
struct Picture {
    int width = 0, height = 0, transparent = -1;
    bool interlaced = false;
    std::vector<std::array<uint8_t, 3>> colors;
    std::vector<uint8_t> pixels;  // top row first, whatever order the file stores its rows in
    uint32_t rgb(int x, int y) const {
        const auto &c = colors.at(pixels.at(size_t(y) * size_t(width) + size_t(x)));
        return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
    }
};

// Decodes GIF bytes with giflib; false when it refuses them.
bool readGif(const void *bytes, size_t size, Picture &out) {
    struct Source {
        const uint8_t *p;
        size_t left;
    } src{static_cast<const uint8_t *>(bytes), size};
    auto input = [](GifFileType *f, GifByteType *buf, int n) -> int {
        auto *s = static_cast<Source *>(f->UserData);
        size_t k = std::min(size_t(n < 0 ? 0 : n), s->left);
        std::memcpy(buf, s->p, k);
        s->p += k, s->left -= k;
        return int(k);
    };
    int err = 0;
    GifFileType *f = DGifOpen(&src, input, &err);
    if (!f) return false;
    bool ok = DGifSlurp(f) == GIF_OK && f->ImageCount == 1 && f->SColorMap;
    if (ok) {
        const SavedImage &im = f->SavedImages[0];
        out.width = im.ImageDesc.Width;
        out.height = im.ImageDesc.Height;
        out.interlaced = im.ImageDesc.Interlace;
        out.pixels.assign(im.RasterBits, im.RasterBits + size_t(out.width) * size_t(out.height));
        out.colors.clear();
        for (int i = 0; i < f->SColorMap->ColorCount; ++i)
            out.colors.push_back({f->SColorMap->Colors[i].Red, f->SColorMap->Colors[i].Green, f->SColorMap->Colors[i].Blue});
        GraphicsControlBlock gcb{};
        out.transparent = DGifSavedExtensionToGCB(f, 0, &gcb) == GIF_OK ? gcb.TransparentColor : -1;
    }
    DGifCloseFile(f, &err);
    return ok;
}

// What giftext says of a file, and its exit status.
std::pair<int, std::string> giftext(const std::string &path) {
    std::string out;
    FILE *p = ::popen(("giftext '" + path + "' 2>&1").c_str(), "r");
    if (!p) return {-1, ""};
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = ::pclose(p);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

void keepPng(int width, int height, const std::function<uint32_t(int, int)> &rgb, const std::string &name) {
    std::vector<uint32_t> px(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) px[size_t(y) * size_t(width) + size_t(x)] = rgb(x, y);
    gdi::HBITMAP bmp = gdi::CreateBitmap(width, height, 1, 32, px.data());
    gdi::SaveBitmapPng(bmp, (std::string(CHARTENGINE_TEST_OUT) + "/" + name).c_str());
    gdi::DeleteObject(bmp);
}
void keepPng(const Picture &p, const std::string &name) {
    keepPng(p.width, p.height, [&](int x, int y) { return p.rgb(x, y); }, name);
}

}  // namespace

TEST(GraphFileKinds, AreToldByTheFirstSevenBytes) {
    Folder dir;
    using namespace std::string_literals;
    struct {
        std::string bytes;
        int16_t status, kind;
    } cases[] = {{"MM\x00*anything"s, 0, GRAPHFILE_GPHF},   {"II*\x00\x08\x00\x00\x00"s, 0, GRAPHFILE_GPHF},
                 {"TIFFGRAPH"s, 0, GRAPHFILE_TIFFGRAPH},     {"PKSGRAPH\x01\x02"s, 0, GRAPHFILE_PKS},
                 {"tiffgraph"s, 0, GRAPHFILE_UNKNOWN},       {"GIF89a!!"s, 0, GRAPHFILE_UNKNOWN},
                 {"PKSGRA"s, HBW_SHORTIO, GRAPHFILE_UNKNOWN}};
    for (const auto &c : cases) {
        const std::string &bytes = c.bytes;
        int16_t kind = 99;
        EXPECT_EQ(GetGraphFileKind(dir.file("f", bytes).c_str(), &kind), c.status) << bytes;
        EXPECT_EQ(kind, c.kind) << bytes;
    }
    int16_t kind = 99;
    EXPECT_EQ(GetGraphFileKind((dir.path / "missing").c_str(), &kind), HBW_SHORTIO);
    EXPECT_EQ(kind, GRAPHFILE_UNKNOWN);

    Ram ram({'P', 'K', 'S', 'G', 'R', 'A', 'P', 'H', 1, 2});
    IOseek(&ram.s, 0, 0);
    EXPECT_EQ(GetGraphStreamKind(&ram.s, &kind), 0);
    EXPECT_EQ(kind, GRAPHFILE_PKS);
    EXPECT_EQ(IOtell(&ram.s), 0);
}

TEST(GraphPreview, DescriptionsAreCopiedAndComeBackTerminated) {
    GraphHolder h;
    char buf[300];
    std::memset(buf, 'x', sizeof buf);
    std::string longText(300, 'd');
    ASSERT_EQ(ThumbWIN_SetFileDescriptionIntoGraph(h.g, longText.c_str()), 0);
    longText[0] = 'e';  // the Graph holds its own copy
    ASSERT_EQ(ThumbWIN_GetFileDescriptionFromGraph(h.g, buf), 0);
    EXPECT_EQ(std::strlen(buf), 255u);
    EXPECT_EQ(buf[0], 'd');
    ASSERT_EQ(ThumbWIN_SetFileDescriptionIntoGraph(h.g, "short"), 0);
    ASSERT_EQ(ThumbWIN_GetFileDescriptionFromGraph(h.g, buf), 0);
    EXPECT_STREQ(buf, "short");
    EXPECT_EQ(ThumbWIN_SetFileDescriptionIntoGraph(nullptr, "x"), HBW_NOOBJECT);
}

TEST(GraphPreview, ThumbnailsKeepTheirSizeAndComeOutAsPackedDibs) {
    GraphHolder h;
    // 200 x 200 is more than a thumbnail may hold: it is made 80 x 60.
    ASSERT_EQ(UpdateGraphThumbnail(h.g, 200, 200), 0);
    int16_t w = 0, hgt = 0;
    const int16_t *colors = nullptr;
    const uint8_t *pixels = nullptr;
    ASSERT_EQ(GetGraphThumbnail(h.g, &w, &hgt, &colors, &pixels), 0);
    EXPECT_EQ(w, 80);
    EXPECT_EQ(hgt, 60);
    ASSERT_NE(pixels, nullptr);
    // Inside the background's frame line the light-grey ground shows.
    const int16_t *inside = colors + 3 * pixels[30 * 80 + 40];
    EXPECT_EQ(inside[0], 192);
    EXPECT_EQ(inside[2], 192);

    ASSERT_EQ(UpdateGraphThumbnail(h.g, 30, 7), 0);
    void *dib = nullptr;
    ASSERT_EQ(ThumbWIN_GetThumbnailFromGraph(h.g, &dib), 0);
    ASSERT_NE(dib, nullptr);
    auto *d = static_cast<const uint8_t *>(dib);
    EXPECT_EQ(u32(d), 40u);
    EXPECT_EQ(u32(d + 4), 30u);
    EXPECT_EQ(u32(d + 8), 7u);
    EXPECT_EQ(u16(d + 12), 1);
    EXPECT_EQ(u16(d + 14), 8);
    EXPECT_EQ(SizeOfPtr(dib) >= 40 + 1024 + 32 * 7, true);  // rows padded to 32 bytes
    const uint8_t *entry = d + 40 + 4 * d[40 + 1024 + 3 * 32 + 15];
    EXPECT_EQ(entry[2], 192);
    _FreePtr(dib, __FILE__, __LINE__);

    uint8_t rows[3][2] = {{1, 2}, {3, 4}, {5, 6}};
    FlipImageRows(rows, 2, 3);
    EXPECT_EQ(rows[0][0], 5);
    EXPECT_EQ(rows[1][1], 4);
    EXPECT_EQ(rows[2][1], 2);
}

TEST(PictureExport, BmpFilesHaveRowsOfEightAndTheirHeaderFields) {
    GraphHolder h;
    RamFile *rf = nullptr;
    int32_t len = 0;
    ASSERT_EQ(ExportBMPtoRamFile(h.g, &rf, &len, 101, 50, 1), 0);
    std::vector<uint8_t> file(GetRamFileBuffer(rf), GetRamFileBuffer(rf) + len);
    FreeRamFile(rf);
    ASSERT_GE(file.size(), 54u);
    uint32_t n = u32(&file[46]);
    EXPECT_EQ(u16(&file[0]), 19778);
    EXPECT_EQ(u32(&file[2]), 54 + 4 * n + 104 * 50);
    EXPECT_EQ(file.size(), 54 + 4 * n + 104 * 50);
    EXPECT_EQ(u32(&file[10]), 54 + 4 * n);
    EXPECT_EQ(u32(&file[18]), 104u);
    EXPECT_EQ(u32(&file[34]), 104u * 50);
    // Rows bottom to top, one index byte per pixel; the palette follows the header.
    auto pixel = [&](int x, int y) {
        uint8_t index = file[54 + 4 * n + size_t(49 - y) * 104 + size_t(x)];
        const uint8_t *entry = &file[54 + 4 * size_t(index)];
        return uint32_t(entry[2]) << 16 | uint32_t(entry[1]) << 8 | entry[0];
    };
    EXPECT_EQ(pixel(5, 5), 0xFFFFFFu);  // a white ground
    keepPng(104, 50, pixel, "export-bmp.png");

    ASSERT_EQ(ExportBMPtoRamFile(h.g, &rf, &len, 101, 50, 0), 0);
    EXPECT_EQ(size_t(len), file.size() - 14);
    EXPECT_EQ(GetRamFileBuffer(rf)[0], 40);
    FreeRamFile(rf);
}

TEST(PictureExport, GifFilesCarryTheirSizeTransparencyAndInterlacing) {
    GraphHolder h;
    Folder dir;
    for (int16_t transparent : {0, 1}) {
        Picture rows[2];
        for (int16_t interlace : {0, 1}) {
            void *bytes = nullptr;
            int32_t len = 0;
            ASSERT_EQ(ExportGIFtoMemory(h.g, &bytes, &len, 30, 20, transparent, interlace, 0, 0), 0);
            ASSERT_GT(len, 6);
            EXPECT_EQ(std::memcmp(bytes, transparent ? "GIF89a" : "GIF87a", 6), 0);
            Picture &p = rows[interlace];
            EXPECT_TRUE(readGif(bytes, size_t(len), p));
            _FreePtr(bytes, __FILE__, __LINE__);
            EXPECT_EQ(p.width, 30);
            EXPECT_EQ(p.height, 20);
            EXPECT_EQ(p.interlaced, interlace != 0);
            EXPECT_EQ(p.transparent, transparent ? 254 : -1);
            if (transparent) {
                EXPECT_EQ(p.pixels[10 * 30 + 15], 254);
            } else {
                EXPECT_EQ(p.rgb(15, 10), 0xFFFFFFu);
            }
        }
        EXPECT_EQ(rows[0].pixels, rows[1].pixels);  // the same picture, whatever order its rows came in
        keepPng(rows[0], transparent ? "export-gif-transparent.png" : "export-gif.png");
    }
    // A whole file, as another program finds it.
    std::string path = (dir.path / "chart.gif").string();
    ASSERT_EQ(ExportGIF(h.g, path.c_str(), 64, 48, 0, 1, 0, 0), 0);
    std::ifstream in(path, std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Picture p;
    ASSERT_TRUE(readGif(file.data(), file.size(), p));
    EXPECT_EQ(p.width, 64);
    auto [status, text] = giftext(path);
    ASSERT_EQ(status, 0) << "giftext (package giflib-tools) must read the file: " << text;
    EXPECT_NE(text.find("Width = 64, Height = 48"), std::string::npos) << text;
    EXPECT_NE(text.find("Image is Interlaced"), std::string::npos) << text;

    // An export that cannot be made leaves the file that was there as it was.
    std::string kept = dir.file("kept.bmp", "older picture");
    EXPECT_EQ(ExportBMP(h.g, kept.c_str(), 0, 10), HBW_NOMEMORY);
    EXPECT_EQ(fs::file_size(kept), 13u);
    EXPECT_EQ(ExportGIF(h.g, (dir.path / "no" / "such.gif").c_str(), 10, 10, 0, 0, 0, 0), HBW_NOTWRITTEN);
    EXPECT_EQ(ExportGIF(nullptr, kept.c_str(), 10, 10, 0, 0, 0, 0), HBW_NOOBJECT);
}

// The encoder on pictures a chart rarely makes: noise in every colour (the string table fills and starts
// again many times), long runs, two colours, a single pixel, and indexes beyond the colours given.
TEST(PictureExport, TheGifEncoderKeepsEveryPixel) {
    std::mt19937 random(7);
    struct Case {
        const char *name;
        int width, height, colors;
        std::function<uint8_t(int, int)> index;
    } cases[] = {
        {"noise", 301, 211, 256, [&](int, int) { return uint8_t(random()); }},
        {"runs", 640, 37, 16, [](int x, int y) { return uint8_t((x / 50 + y) % 16); }},
        {"two colours", 33, 65, 2, [](int x, int y) { return uint8_t((x ^ y) & 1); }},
        {"one pixel", 1, 1, 1, [](int, int) { return uint8_t(0); }},
        {"beyond the table", 20, 20, 3, [](int x, int) { return uint8_t(x < 10 ? 1 : 200); }},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> pixels(size_t(c.width) * size_t(c.height));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) pixels[size_t(y) * size_t(c.width) + size_t(x)] = c.index(x, y);
        std::vector<hbw::Rgb> colors;
        for (int i = 0; i < c.colors; ++i) colors.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
        for (bool interlace : {false, true}) {
            Ram ram;
            hbw::GifImage im;
            im.width = c.width, im.height = c.height, im.pixels = pixels.data();
            im.colors = colors.data(), im.colorCount = c.colors, im.interlace = interlace;
            ASSERT_EQ(hbw::writeGif(&ram.s, im), 0) << c.name;
            std::vector<uint8_t> bytes = ram.bytes();
            Picture p;
            ASSERT_TRUE(readGif(bytes.data(), bytes.size(), p)) << c.name;
            EXPECT_EQ(p.pixels, pixels) << c.name << (interlace ? ", interlaced" : "");
            ASSERT_GE(p.colors.size(), size_t(c.colors)) << c.name;
            EXPECT_EQ(p.colors[size_t(c.colors - 1)][1], 255 - (c.colors - 1)) << c.name;
        }
    }
    hbw::GifImage none;
    Ram ram;
    EXPECT_EQ(hbw::writeGif(&ram.s, none), HBW_BADARG);
}

// A chart with data and a title through both GIF routes, kept for a look by eye: with its own colours,
// and into a caller's full palette (a colour cube and greys), where every colour becomes its nearest.
TEST(PictureExport, AChartThroughBothGifRoutes) {
    GraphHolder h;
    giveData(h.g, 3, 4);
    ASSERT_EQ(SetGraphTitle(h.g, "Sales by quarter"), 1);
    std::vector<uint16_t> palette = {256};
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) palette.insert(palette.end(), {uint16_t(51 * r), uint16_t(51 * g), uint16_t(51 * b)});
    for (int k = 0; k < 40; ++k) palette.insert(palette.end(), 3, uint16_t(6 + 6 * k));
    for (bool callers : {false, true}) {
        SCOPED_TRACE(callers ? "the caller's palette" : "its own colours");
        Ram ram;
        ASSERT_EQ(callers ? DoGIFExportUsingGDDraw(&ram.s, h.g, 400, 300, 0, 0, palette.data(), 0)
                          : DoGIFExportUsingWin(&ram.s, h.g, 400, 300, 0, 0, 0, 0),
                  0);
        std::vector<uint8_t> gif = ram.bytes();
        Picture p;
        ASSERT_TRUE(readGif(gif.data(), gif.size(), p));
        ASSERT_EQ(p.width, 400);
        ASSERT_EQ(p.height, 300);
        keepPng(p, callers ? "export-gif-chart-palette.png" : "export-gif-chart.png");
        size_t white = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                uint32_t c = p.rgb(x, y);
                white += c == 0xFFFFFFu;
                if (callers) {
                    // Each colour of the cube has its components at multiples of 51, each grey its three alike.
                    uint8_t r = uint8_t(c >> 16), g = uint8_t(c >> 8), b = uint8_t(c);
                    bool cube = r % 51 == 0 && g % 51 == 0 && b % 51 == 0, grey = r == g && g == b && r % 6 == 0;
                    ASSERT_TRUE(cube || grey) << std::hex << c << " at " << std::dec << x << ", " << y;
                }
            }
        EXPECT_LT(white, size_t(400 * 300 * 9 / 10));  // a chart drawn, not a blank ground
    }
}

TEST(PictureExport, TheDrawRouteTakesTheCallersPaletteUpTo256Colours) {
    GraphHolder h;
    std::vector<uint16_t> palette = {300};
    for (int i = 0; i < 300; ++i) palette.insert(palette.end(), {uint16_t(i % 256), uint16_t(i / 2), 7});
    for (int16_t transparent : {0, 1}) {
        Ram ram;
        ASSERT_EQ(DoGIFExportUsingGDDraw(&ram.s, h.g, 16, 8, transparent, 0, palette.data(), 0), 0);
        std::vector<uint8_t> gif = ram.bytes();
        ASSERT_GT(gif.size(), 13u + 768);
        EXPECT_EQ(gif[10] & 0x87, 0x87);  // a global colour table of 256 entries
        const uint8_t *table = &gif[13];
        if (transparent) {
            // The transparent colour came first, the palette's first colour next.
            EXPECT_EQ(table[2], 254);
            EXPECT_EQ(table[3], 0);
            EXPECT_EQ(table[5], 7);
        } else {
            EXPECT_EQ(table[3], 1);
        }
        Picture p;
        ASSERT_TRUE(readGif(gif.data(), gif.size(), p));
        EXPECT_EQ(p.transparent, transparent ? 0 : -1);
        EXPECT_EQ(p.width, 16);
    }
}
