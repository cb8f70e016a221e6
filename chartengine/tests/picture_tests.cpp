// Graph previews and descriptions, the file-kind test, and GIF and BMP export: the pictures are
// read back by gd with the right size, palette and transparency, and kept as PNGs in the build
// tree for a look by eye.
#include "file_fixtures.h"
#include "chartengine/hbwgraph.h"

#include <gd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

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

void keepPng(gdImagePtr im, const std::string &name) {
    gdImageInterlace(im, 0);
    std::string path = std::string(CHARTENGINE_TEST_OUT) + "/" + name;
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        gdImagePng(im, f);
        std::fclose(f);
    }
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
    gdImagePtr im = gdImageCreateFromBmpPtr(int(file.size()), file.data());
    ASSERT_NE(im, nullptr);
    EXPECT_EQ(gdImageSX(im), 104);
    EXPECT_EQ(gdImageSY(im), 50);
    int c = gdImageGetPixel(im, 5, 5);
    EXPECT_EQ(gdImageRed(im, c), 255);  // a white ground
    keepPng(im, "export-bmp.png");
    gdImageDestroy(im);

    ASSERT_EQ(ExportBMPtoRamFile(h.g, &rf, &len, 101, 50, 0), 0);
    EXPECT_EQ(size_t(len), file.size() - 14);
    EXPECT_EQ(GetRamFileBuffer(rf)[0], 40);
    FreeRamFile(rf);
}

TEST(PictureExport, GifFilesCarryTheirSizeAndTransparency) {
    GraphHolder h;
    Folder dir;
    for (int16_t transparent : {0, 1}) {
        void *bytes = nullptr;
        int32_t len = 0;
        ASSERT_EQ(ExportGIFtoMemory(h.g, &bytes, &len, 30, 20, transparent, 1, 0, 0), 0);
        ASSERT_GT(len, 6);
        EXPECT_EQ(std::memcmp(bytes, transparent ? "GIF89a" : "GIF87a", 6), 0);
        gdImagePtr im = gdImageCreateFromGifPtr(len, bytes);
        _FreePtr(bytes, __FILE__, __LINE__);
        ASSERT_NE(im, nullptr);
        EXPECT_EQ(gdImageSX(im), 30);
        EXPECT_EQ(gdImageSY(im), 20);
        EXPECT_EQ(gdImageGetTransparent(im), transparent ? 254 : -1);
        EXPECT_EQ(gdImageGetPixel(im, 15, 10), transparent ? 254 : gdImageColorExact(im, 255, 255, 255));
        keepPng(im, transparent ? "export-gif-transparent.png" : "export-gif.png");
        gdImageDestroy(im);
    }
    std::string path = (dir.path / "chart.gif").string();
    ASSERT_EQ(ExportGIF(h.g, path.c_str(), 64, 48, 0, 0, 0, 0), 0);
    FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    gdImagePtr im = gdImageCreateFromGif(f);
    std::fclose(f);
    ASSERT_NE(im, nullptr);
    EXPECT_EQ(gdImageSX(im), 64);
    gdImageDestroy(im);

    // An export that cannot be made leaves the file that was there as it was.
    std::string kept = dir.file("kept.bmp", "older picture");
    EXPECT_EQ(ExportBMP(h.g, kept.c_str(), 0, 10), HBW_NOMEMORY);
    EXPECT_EQ(fs::file_size(kept), 13u);
    EXPECT_EQ(ExportGIF(h.g, (dir.path / "no" / "such.gif").c_str(), 10, 10, 0, 0, 0, 0), HBW_NOTWRITTEN);
    EXPECT_EQ(ExportGIF(nullptr, kept.c_str(), 10, 10, 0, 0, 0, 0), HBW_NOOBJECT);
}

TEST(PictureExport, TheGdRouteTakesTheCallersPaletteUpTo256Colours) {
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
        gdImagePtr im = gdImageCreateFromGifPtr(int(gif.size()), gif.data());
        ASSERT_NE(im, nullptr);
        EXPECT_EQ(gdImageGetTransparent(im), transparent ? 0 : -1);
        gdImageDestroy(im);
    }
}
