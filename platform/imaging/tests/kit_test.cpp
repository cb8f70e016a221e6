// The imaging kit: every decoder on pictures made here, the image model they all end in, the operations
// the PDF builder uses, and damaged and oversized pictures refused with their errors.
#include <gtest/gtest.h>

#include <zlib.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <tuple>

#include "files/odd_files.h"
#include "imaging/kit.h"
#include "imaging_fixtures.h"

using namespace imaging;
namespace fx = imaging_fixtures;

namespace {
// The last error's code and text; the list is emptied.
struct Outcome {
    int32_t code = 0;
    std::string module, text;
};
Outcome lastError() {
    Outcome o;
    KitError e;
    if (kitGetError(kitErrorCount() - 1, e)) o = {e.code, e.module, e.text};
    kitClearErrors();
    return o;
}

// A decoded image: size, depth and each pixel's colour as 0x00RRGGBB.
struct Decoded {
    int32_t w = 0, h = 0, bpp = 0;
    std::vector<uint32_t> rgb;
    uint32_t at(int x, int y) const { return rgb[size_t(y) * size_t(w) + size_t(x)]; }
};
Decoded read(KitHandle h) {
    Decoded d;
    EXPECT_EQ(kitGetDimensions(h, &d.w, &d.h, &d.bpp), 0);
    std::vector<uint8_t> pal;
    kitGetPalette(h, pal);
    uint32_t rowSize = 0;
    kitGetRowSize(h, &rowSize);
    EXPECT_EQ(rowSize, uint32_t((d.w * d.bpp + 7) / 8)) << "rows are packed";
    std::vector<uint8_t> row(rowSize);
    for (int y = 0; y < d.h; ++y) {
        EXPECT_EQ(kitGetRow(h, y, row.data(), row.size()), 0);
        for (int x = 0; x < d.w; ++x) {
            if (d.bpp == 24) {
                d.rgb.push_back(uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2]);
            } else {
                size_t bit = size_t(x) * size_t(d.bpp);
                uint32_t i = (row[bit / 8] >> (8 - d.bpp - bit % 8)) & ((1u << d.bpp) - 1);
                d.rgb.push_back(uint32_t(pal[4 * i + 2]) << 16 | uint32_t(pal[4 * i + 1]) << 8 | pal[4 * i]);
            }
        }
    }
    return d;
}

Decoded load(const std::string& bytes, bool packedDib = false) {
    KitHandle h = 0;
    int32_t n = packedDib ? kitImportDib(bytes.data(), bytes.size(), &h) : kitLoadMemory(bytes.data(), bytes.size(), &h);
    if (n) {
        ADD_FAILURE() << lastError().text;
        return {};
    }
    Decoded d = read(h);
    kitDelete(h);
    return d;
}

uint32_t gradient(int x, int y) { return uint32_t(x * 16 & 0xFF) << 16 | uint32_t(y * 16 & 0xFF) << 8 | 0x80; }
}  // namespace

class Kit : public ::testing::Test {
protected:
    void TearDown() override { kitClearErrors(); }
};

TEST_F(Kit, DibsOfEveryDepthAndRowOrder) {
    std::vector<uint32_t> pal = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    auto idx = [](int x, int y) { return uint32_t((x + y) % 4); };
    auto expect = [&](const Decoded& d, int bpp, const std::function<uint32_t(int, int)>& want) {
        ASSERT_EQ(d.w, 5);
        ASSERT_EQ(d.h, 3);
        EXPECT_EQ(d.bpp, bpp);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) EXPECT_EQ(d.at(x, y), want(x, y)) << bpp << " bits at " << x << "," << y;
    };
    auto fromPal = [&](int x, int y) { return pal[idx(x, y)]; };
    expect(load(fx::dib(5, 3, 1, [](int x, int y) { return uint32_t((x + y) % 2); }, {0x000000, 0xFFFFFF}), true), 1,
           [](int x, int y) { return (x + y) % 2 ? 0xFFFFFFu : 0u; });
    expect(load(fx::dib(5, 3, 4, idx, pal), true), 4, fromPal);
    expect(load(fx::dib(5, 3, 8, idx, pal), true), 8, fromPal);
    expect(load(fx::dib(5, 3, 8, idx, pal, true), true), 8, fromPal);
    expect(load(fx::dib(5, 3, 24, gradient), true), 24, gradient);
    expect(load(fx::dib(5, 3, 32, gradient), true), 24, gradient);
    // The same bitmap as a BMP file.
    expect(load(fx::bmp(fx::dib(5, 3, 4, idx, pal))), 4, fromPal);
}

TEST_F(Kit, DibBitFieldsAndRunLengths) {
    // 16 bits, 5-6-5 fields given after the header: pure red, green and blue come out at full strength.
    std::string d16;
    fx::put32(d16, 40), fx::put32(d16, 3), fx::put32(d16, 1), fx::put16(d16, 1), fx::put16(d16, 16);
    fx::put32(d16, 3);
    for (int i = 0; i < 5; ++i) fx::put32(d16, 0);
    fx::put32(d16, 0xF800), fx::put32(d16, 0x07E0), fx::put32(d16, 0x001F);
    fx::put16(d16, 0xF800), fx::put16(d16, 0x07E0), fx::put16(d16, 0x001F), fx::put16(d16, 0);
    Decoded a = load(d16, true);
    ASSERT_EQ(a.w, 3);
    EXPECT_EQ(a.at(0, 0), 0xFF0000u);
    EXPECT_EQ(a.at(1, 0), 0x00FF00u);
    EXPECT_EQ(a.at(2, 0), 0x0000FFu);

    // RLE8, 4 x 2: bottom row a run of 4 of colour 1; top row an absolute run 2 3 0 (padded), end of bitmap.
    std::string r;
    fx::put32(r, 40), fx::put32(r, 4), fx::put32(r, 2), fx::put16(r, 1), fx::put16(r, 8), fx::put32(r, 1);
    for (int i = 0; i < 3; ++i) fx::put32(r, 0);
    fx::put32(r, 4), fx::put32(r, 0);
    for (uint32_t c : {0x000000u, 0xFF0000u, 0x00FF00u, 0x0000FFu}) fx::put32(r, c);
    for (int b : {4, 1, 0, 0, 0, 3, 2, 3, 0, 0, 0, 1}) r += char(b);
    Decoded b = load(r, true);
    ASSERT_EQ(b.w, 4);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(b.at(x, 1), 0xFF0000u);
    EXPECT_EQ(b.at(0, 0), 0x00FF00u);
    EXPECT_EQ(b.at(1, 0), 0x0000FFu);
    EXPECT_EQ(b.at(2, 0), 0x000000u);
    EXPECT_EQ(b.at(3, 0), 0x000000u);  // not reached by the runs
}

TEST_F(Kit, PngKeepsPalettesAndCompositesAlphaOverWhite) {
    Decoded grey = load(fx::png(40, 4, 1, [](int x, int) { return uint32_t(x * 6); }));
    EXPECT_EQ(grey.bpp, 8);
    EXPECT_EQ(grey.at(39, 0), 0xEAEAEAu);
    Decoded bilevel = load(fx::png(9, 2, 1, [](int x, int y) { return (x + y) % 2 ? 255u : 0u; }));
    EXPECT_EQ(bilevel.bpp, 1);
    EXPECT_EQ(bilevel.at(8, 1), 0xFFFFFFu);
    EXPECT_EQ(bilevel.at(7, 1), 0u);
    Decoded rgb = load(fx::png(16, 16, 3, gradient));
    EXPECT_EQ(rgb.bpp, 24);
    EXPECT_EQ(rgb.at(15, 2), gradient(15, 2));
    // Opaque, transparent and half-transparent red.
    Decoded alpha = load(fx::png(3, 1, 4, [](int x, int) { return x == 0 ? 0xFFFF0000u : x == 1 ? 0x00FF0000u : 0x80FF0000u; }));
    EXPECT_EQ(alpha.at(0, 0), 0xFF0000u);
    EXPECT_EQ(alpha.at(1, 0), 0xFFFFFFu);
    uint32_t half = alpha.at(2, 0);  // blended in linear light, so lighter than the plain average
    EXPECT_EQ(half >> 16, 0xFFu);
    EXPECT_GT(half & 0xFF, 0x80u) << std::hex << half;
    EXPECT_LT(half & 0xFF, 0xFFu) << std::hex << half;
}

TEST_F(Kit, JpegKeepsItsDataOnlyWhenItCanStandForThePixels) {
    std::string base = fx::jpeg(32, 16, gradient);
    KitHandle h = 0;
    ASSERT_EQ(kitLoadMemory(base.data(), base.size(), &h), 0);
    Decoded d = read(h);
    EXPECT_EQ(d.bpp, 24);
    EXPECT_NEAR(double(d.at(10, 8) >> 16), 160, 12);
    auto data = kitGetJpegData(h);
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, base);
    // A change of the pixels, and a copy, keep the image's pixels and lose nothing else.
    KitHandle copy = 0;
    ASSERT_EQ(kitDuplicate(h, &copy), 0);
    EXPECT_TRUE(kitGetJpegData(copy));
    uint8_t px[3] = {1, 2, 3};
    ASSERT_EQ(kitSetArea(copy, {0, 0, 0, 0}, px, 3), 0);
    EXPECT_FALSE(kitGetJpegData(copy));
    kitDelete(copy);
    kitDelete(h);

    std::string progressive = fx::jpeg(32, 16, gradient, true);
    ASSERT_EQ(kitLoadMemory(progressive.data(), progressive.size(), &h), 0);
    EXPECT_FALSE(kitGetJpegData(h)) << "progressive data is not for the files the builder writes";
    kitDelete(h);
    Decoded grey = load(fx::jpeg(8, 8, [](int, int) { return 0x404040u; }, false, true));
    EXPECT_EQ(grey.bpp, 8);
    EXPECT_NEAR(double(grey.at(4, 4) & 0xFF), 0x40, 3);
}

TEST_F(Kit, JpegDataAreJudgedWithoutDecodingAndDamagedDataRefusedByTheDecoder) {
    // Grain on the gradient: the scan data, not the tables, make most of the file.
    auto grain = [](int x, int y) { return gradient(x, y) ^ (uint32_t(x * 7919 + y * 104729) * 2654435761u >> 26); };
    std::string base = fx::jpeg(160, 120, grain, false, false, 85);
    std::string restarts = fx::jpeg(160, 120, grain, false, false, 85, 1);
    // The restart markers of the second and third row of units, swapped.
    std::string swapped = restarts;
    size_t r0 = swapped.find("\xFF\xD0"), r1 = swapped.find("\xFF\xD1");
    ASSERT_NE(r0, std::string::npos);
    ASSERT_NE(r1, std::string::npos);
    std::swap(swapped[r0 + 1], swapped[r1 + 1]);
    const std::string end = "\xFF\xD9";
    struct Case {
        const char* what;
        std::string bytes;
        bool storable;
        const char* decoder;  // what the decoder says when it refuses the data; empty: it decodes them
    } cases[] = {
        {"baseline", base, true, ""},
        {"with restart markers", restarts, true, ""},
        {"with bytes after its end", base + "trailing bytes", true, ""},
        {"cut in half", base.substr(0, base.size() / 2), false, "Premature end of JPEG file"},
        {"cut in half with restart markers, its end marker put back", restarts.substr(0, restarts.size() / 2) + end,
         false, "premature end of data segment"},
        {"restart markers out of order", swapped, false, "instead of RST"},
        {"cut in its header", base.substr(0, 40), false, "JPEG"},
        {"progressive", fx::jpeg(64, 48, gradient, true), false, ""},
        {"grey", fx::jpeg(64, 48, gradient, false, true), false, ""},
        {"red, green and blue without a transform", fx::jpeg(64, 48, gradient, false, false, 85, 0, true), false, ""},
        {"no JPEG", fx::png(4, 4, 3, gradient), false, ""},
    };
    for (const Case& c : cases) {
        KitJpegInfo info;
        EXPECT_EQ(kitInspectJpeg(c.bytes.data(), c.bytes.size(), &info), c.storable) << c.what;
        if (c.storable) {
            EXPECT_EQ(info.width, 160) << c.what;
            EXPECT_EQ(info.height, 120) << c.what;
            EXPECT_EQ(c.bytes.substr(0, info.length), c.what == std::string("with restart markers") ? restarts : base)
                << c.what << ": the data up to the end-of-image marker";
        }
        KitHandle h = 0;
        int32_t n = kitLoadMemory(c.bytes.data(), c.bytes.size(), &h);
        if (*c.decoder) {
            EXPECT_EQ(n, 1) << c.what;
            Outcome o = lastError();
            EXPECT_EQ(o.code, kitDamaged) << c.what << ": " << o.text;
            EXPECT_NE(o.text.find(c.decoder), std::string::npos) << c.what << ": " << o.text;
        } else {
            EXPECT_EQ(n, 0) << c.what << ": " << lastError().text;
            // The decoded image keeps the data exactly when the look at them found them fit to stand for it.
            EXPECT_EQ(bool(kitGetJpegData(h)), c.storable) << c.what;
            kitDelete(h);
        }
    }
    KitJpegInfo info;
    EXPECT_FALSE(kitInspectJpeg(nullptr, 10, &info));
    EXPECT_FALSE(kitInspectJpeg(base.data(), base.size(), nullptr));
    // A picture the decoder would refuse as too large is not taken as it is either.
    size_t old = kitSetMemoryLimit(1000);
    EXPECT_FALSE(kitInspectJpeg(base.data(), base.size(), &info));
    kitSetMemoryLimit(old);
}

TEST_F(Kit, TiffFromFileAndMemory) {
    std::string t = fx::tiff(20, 10, gradient);
    Decoded d = load(t);
    ASSERT_EQ(d.w, 20);
    EXPECT_EQ(d.at(19, 9), gradient(19, 9));
    std::string a = fx::tiff(2, 1, [](int x, int) { return x ? 0x000000FFu : 0xFF0000FFu; }, true);
    Decoded da = load(a);
    EXPECT_EQ(da.at(0, 0), 0x0000FFu);
    EXPECT_EQ(da.at(1, 0), 0xFFFFFFu) << "transparent over white";

    std::string path = testing::TempDir() + "kit-test.tif";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(t.data(), 1, t.size(), f);
    std::fclose(f);
    KitHandle h = 0;
    ASSERT_EQ(kitLoadFile(path.c_str(), &h), 0);
    EXPECT_EQ(read(h).at(3, 4), gradient(3, 4));
    kitDelete(h);
    std::remove(path.c_str());
    EXPECT_EQ(kitLoadFile(path.c_str(), &h), 1);
    Outcome o = lastError();
    EXPECT_EQ(o.code, kitCannotOpen);
    EXPECT_NE(o.text.find(path), std::string::npos);
}

// Four strips of 4 rows: red, green, blue and grey bands, 16 bits a sample or 8.
uint64_t bands(int, int y) {
    static const uint64_t colour[] = {0xFFFF00000000, 0x0000FFFF0000, 0x00000000FFFF, 0x808080808080};
    return colour[(y / 4) % 4];
}

// A TIFF whose directory comes first, cut in the middle of its third strip: the reader opens it and finds
// the strip short. The picture is refused with the reader's reason, not drawn with the lost rows made up.
TEST_F(Kit, TiffCutInItsStripDataIsRefusedWithTheReadersReason) {
    for (int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        const std::string whole = fx::tiffDirectoryFirst(6, 16, bits, 4, bands);
        Decoded d = load(whole);
        ASSERT_EQ(d.h, 16);
        EXPECT_EQ(d.at(5, 3), 0xFF0000u);
        EXPECT_EQ(d.at(0, 4), 0x00FF00u);
        EXPECT_EQ(d.at(2, 11), 0x0000FFu);
        EXPECT_EQ(d.at(1, 15), 0x808080u);
        // Stored from the bottom up: the first strip's rows are the picture's last, read a strip at a time.
        auto rows = [](int, int y) { return uint64_t(y * 16 * 257) * 0x000100010001; };
        Decoded down = load(fx::tiffDirectoryFirst(6, 16, bits, 4, rows)), up = load(fx::tiffDirectoryFirst(6, 16, bits, 4, rows, 4));
        ASSERT_EQ(up.h, 16);
        for (int y = 0; y < 16; ++y) EXPECT_EQ(up.at(2, y), down.at(2, 15 - y)) << y;
        EXPECT_EQ(down.at(0, 3), 0x303030u);

        const size_t strip = 6 * 3 * size_t(bits / 8) * 4;
        const std::string cut = whole.substr(0, whole.size() - strip - strip / 2);
        KitHandle h = 0;
        EXPECT_EQ(kitLoadMemory(cut.data(), cut.size(), &h), 1);
        Outcome o = lastError();
        EXPECT_EQ(o.code, kitDamaged);
        EXPECT_EQ(o.text.rfind("damaged TIFF data: Read error", 0), 0u) << o.text;
        EXPECT_NE(o.text.find("got " + std::to_string(strip / 2) + " bytes, expected " + std::to_string(strip)),
                  std::string::npos)
            << o.text;
    }
}

// 16-bit samples with nothing in the file to say how they are encoded are sRGB, as 8-bit samples are and
// as a TIFF's are: a picture comes out the same from a 16-bit PNG, an 8-bit PNG and a 16-bit TIFF.
TEST_F(Kit, SixteenBitPngSamplesAreSrgbAsEveryOtherPicturesAre) {
    const std::string png = fx::png16(2, 1, 1, [](int, int) { return uint64_t(0x8000); });
    ASSERT_EQ(png.find("gAMA"), std::string::npos);
    ASSERT_EQ(png.find("sRGB"), std::string::npos);
    EXPECT_EQ(load(png).at(1, 0), 0x808080u) << "a grey of 0x8000 is 128 of 255, not the 188 of linear light";

    // A ramp of 16-bit greys: each the 8-bit grey of its high byte, give or take one for the rounding.
    Decoded ramp = load(fx::png16(256, 1, 1, [](int x, int) { return uint64_t(x) * 257; }));
    ASSERT_EQ(ramp.w, 256);
    for (int x = 0; x < 256; x += 15) EXPECT_NEAR(int(ramp.at(x, 0) & 0xFF), x, 1) << x;

    // One red, three ways.
    auto red = [](int, int) { return uint64_t(0xDADA20204040); };
    const uint32_t fromPng16 = load(fx::png16(3, 2, 3, red)).at(2, 1);
    const uint32_t fromTiff16 = load(fx::tiffDirectoryFirst(3, 2, 16, 2, red)).at(2, 1);
    const uint32_t fromPng8 = load(fx::png(3, 2, 3, [](int, int) { return 0xDA2040u; })).at(2, 1);
    EXPECT_EQ(fromPng8, 0xDA2040u);
    EXPECT_EQ(fromPng16, fromPng8);
    EXPECT_EQ(fromTiff16, fromPng8);
}

TEST_F(Kit, DamagedAndOversizedPicturesAreRefusedWithTheirErrors) {
    std::string png = fx::png(16, 16, 3, gradient);
    std::string jpg = fx::jpeg(16, 16, gradient);
    std::string tif = fx::tiff(16, 16, gradient);
    std::string dib = fx::dib(16, 16, 24, gradient);
    // A PNG whose header claims 100000 x 100000 pixels (its CRC made right), and the same for a DIB.
    std::string hugePng = png;
    for (int i : {16, 20}) {
        hugePng[i] = 0, hugePng[i + 1] = 1, hugePng[i + 2] = char(0x86), hugePng[i + 3] = char(0xA0);
    }
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(hugePng.data() + 12), 17));
    for (int i = 0; i < 4; ++i) hugePng[29 + i] = char(crc >> (24 - 8 * i));
    std::string hugeDib = dib;
    hugeDib[4] = 0, hugeDib[5] = 0, hugeDib[6] = 0, hugeDib[7] = 0x10;
    struct Case {
        const char* what;
        std::string bytes;
        bool packed;
        int32_t code;
        const char* says;
    } cases[] = {
        {"png cut short", png.substr(0, png.size() / 2), false, kitDamaged, "PNG"},
        {"jpeg cut in its header", jpg.substr(0, 40), false, kitDamaged, "JPEG"},
        {"jpeg cut in its picture", [] { std::string s = fx::jpeg(64, 64, gradient); return s.substr(0, s.size() / 2); }(),
         false, kitDamaged, "Premature end"},
        // Stuffed 0xFF bytes read as codes of all ones, which no Huffman table has.
        {"jpeg with bad codes in its picture",
         [] { std::string s = fx::jpeg(64, 64, gradient); for (size_t i = 0; i < 16; i += 2) s[s.size() / 2 + i] = char(0xFF), s[s.size() / 2 + i + 1] = 0; return s; }(),
         false, kitDamaged, "bad Huffman code"},
        {"tiff without directory", tif.substr(0, 8), false, kitDamaged, "TIFF"},
        {"dib cut short", dib.substr(0, dib.size() - 10), true, kitDamaged, "cut short"},
        {"dib of 33 bits", [&] { std::string s = dib; s[14] = 33; return s; }(), true, kitUnsupported, "33 bits"},
        {"no image", "GIF89a....", false, kitUnknownFormat, "no BMP, PNG, JPEG or TIFF"},
        {"png too large", hugePng, false, kitTooLarge, "more than the"},
        {"dib too large", hugeDib, true, kitTooLarge, "268435456 x 16 pixels"},
    };
    for (const Case& c : cases) {
        KitHandle h = 0;
        int32_t n = c.packed ? kitImportDib(c.bytes.data(), c.bytes.size(), &h)
                             : kitLoadMemory(c.bytes.data(), c.bytes.size(), &h);
        EXPECT_EQ(n, 1) << c.what;
        EXPECT_EQ(h, 0u) << c.what;
        Outcome o = lastError();
        EXPECT_EQ(o.code, c.code) << c.what << ": " << o.text;
        EXPECT_NE(o.text.find(c.says), std::string::npos) << c.what << ": " << o.text;
    }
    // The limit is the kit's setting: a small one refuses what the default takes.
    size_t old = kitSetMemoryLimit(100);
    KitHandle h = 0;
    EXPECT_EQ(kitLoadMemory(jpg.data(), jpg.size(), &h), 1);
    EXPECT_EQ(lastError().code, kitTooLarge);
    kitSetMemoryLimit(old);
}

TEST_F(Kit, ColoursCountedAndReducedWithoutLoss) {
    // 27 colours: three levels in each channel.
    auto grid = [](int x, int y) {
        int i = (y * 9 + x) % 27;
        return uint32_t(i % 3 * 100) << 16 | uint32_t(i / 3 % 3 * 100) << 8 | uint32_t(i / 9 * 100);
    };
    std::string d = fx::dib(9, 3, 24, grid);
    KitHandle h = 0;
    ASSERT_EQ(kitImportDib(d.data(), d.size(), &h), 0);
    int32_t n = 0;
    ASSERT_EQ(kitCountColours(h, 256, &n), 0);
    EXPECT_EQ(n, 27);
    EXPECT_EQ(kitReduceColours(h, 16), 1);
    EXPECT_EQ(lastError().code, kitTooManyColours);
    ASSERT_EQ(kitReduceColours(h, n), 0);
    Decoded r = read(h);
    EXPECT_EQ(r.bpp, 8);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 9; ++x) EXPECT_EQ(r.at(x, y), grid(x, y));
    kitDelete(h);

    // A palette image counts the entries its pixels use: 10 of 256 become 4 bits.
    std::vector<uint32_t> pal(256, 0x123456);
    for (int i = 0; i < 10; ++i) pal[size_t(i) * 20] = uint32_t(i) * 0x111111;
    d = fx::dib(10, 2, 8, [](int x, int) { return uint32_t(x * 20); }, pal);
    ASSERT_EQ(kitImportDib(d.data(), d.size(), &h), 0);
    ASSERT_EQ(kitCountColours(h, 256, &n), 0);
    EXPECT_EQ(n, 10);
    ASSERT_EQ(kitReduceColours(h, n), 0);
    r = read(h);
    EXPECT_EQ(r.bpp, 4);
    EXPECT_EQ(r.at(9, 1), 9 * 0x111111u);
    kitDelete(h);
}

// Palette images of every depth and of widths that end inside a byte, reduced to fewer colours, to as many
// at another depth and to more bits than they had: every pixel keeps its colour, and a copy leaves the
// image it was made from as it was. Pictures of long runs of one entry (wide rows, and a column one pixel
// wide) have plain stretches that are passed over many bytes at a time, with a new entry first appearing
// anywhere inside one of them.
TEST_F(Kit, PaletteImagesReducedToAnyDepthKeepEveryColour) {
    std::vector<uint32_t> pal(256);
    for (size_t i = 0; i < pal.size(); ++i) pal[i] = uint32_t(i * 0x010203 + 0x405060) & 0xFFFFFF;
    pal[3] = pal[1];  // two entries of one colour are one colour of the image
    struct Case {
        int bpp, w, h;
        uint32_t entries;  // the pixels use entries 0 .. entries - 1
        int32_t colours, depth;  // what the image counts and reduces to
        int run = 1;  // pixels in a run of one entry, row after row
    } cases[] = {
        {4, 13, 5, 2, 2, 1},    {4, 13, 5, 4, 4, 4},    {8, 11, 3, 2, 2, 1},    {8, 11, 3, 12, 12, 4},
        {8, 25, 9, 200, 200, 8}, {1, 19, 3, 2, 2, 1},   {4, 1, 1, 1, 1, 1},
        {8, 1, 700, 2, 2, 1, 150}, {4, 1, 700, 2, 2, 1, 150}, {4, 1, 700, 4, 4, 4, 100}, {8, 1, 900, 12, 12, 4, 61},
        {8, 300, 4, 2, 2, 1, 90}, {8, 301, 3, 12, 12, 4, 70}, {4, 333, 3, 2, 2, 1, 45},  {1, 900, 2, 2, 2, 1, 100},
        {8, 1001, 3, 12, 12, 4, 250}, {4, 777, 3, 2, 2, 1, 300}, {4, 777, 3, 12, 12, 4, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bpp) + " bits, " + std::to_string(c.w) + " x " + std::to_string(c.h) + ", " +
                     std::to_string(c.entries) + " entries");
        auto idx = [&](int x, int y) { return uint32_t((y * c.w + x) / c.run) % c.entries; };
        std::vector<uint32_t> p(pal.begin(), pal.begin() + (1 << c.bpp));
        if (c.bpp == 1) p = {0x102030, 0xF0E0D0};
        std::string d = fx::dib(c.w, c.h, c.bpp, idx, p);
        KitHandle h = 0, copy = 0;
        ASSERT_EQ(kitImportDib(d.data(), d.size(), &h), 0);
        Decoded before = read(h);
        int32_t n = 0;
        ASSERT_EQ(kitCountColours(h, 256, &n), 0);
        EXPECT_EQ(n, c.colours);
        int32_t wanted = c.entries > 3 ? n - 1 : n;  // entries 1 and 3 are one colour
        ASSERT_EQ(kitReducedCopy(h, wanted, &copy), 0);
        EXPECT_EQ(read(h).rgb, before.rgb) << "the image copied from is unchanged";
        EXPECT_EQ(read(h).bpp, c.bpp);
        ASSERT_EQ(kitReduceColours(h, wanted), 0);
        for (KitHandle k : {h, copy}) {
            Decoded r = read(k);
            EXPECT_EQ(r.bpp, c.depth);
            EXPECT_EQ(r.rgb, before.rgb);
            kitDelete(k);
        }
    }
    // More bits than the image had: a 1-bit image into a palette of 200 entries (8 bits).
    std::string d = fx::dib(19, 3, 1, [](int x, int y) { return uint32_t(x + y) % 2; }, {0x112233, 0x445566});
    KitHandle h = 0;
    ASSERT_EQ(kitImportDib(d.data(), d.size(), &h), 0);
    Decoded before = read(h);
    ASSERT_EQ(kitReduceColours(h, 200), 0);
    Decoded r = read(h);
    EXPECT_EQ(r.bpp, 8);
    EXPECT_EQ(r.rgb, before.rgb);
    kitDelete(h);
}

namespace {
// A palette image's reduction worked out pixel by pixel: the entries the pixels use in the order they first
// appear, their colours (two entries of one colour are one) as the new palette, and every pixel's new entry
// packed at the new depth, the bits past a row's last pixel 0.
struct PlainReduction {
    int32_t used = 0;
    size_t colours = 0;
    int32_t bpp = 0;
    std::vector<uint8_t> palette, rows;
};
PlainReduction plainReduction(int w, int h, const std::vector<uint8_t>& index, const std::vector<uint32_t>& pal,
                              int32_t colours) {
    PlainReduction p;
    int newEntry[256];
    std::fill(std::begin(newEntry), std::end(newEntry), -1);
    std::vector<uint32_t> seen;
    for (uint8_t e : index) {
        if (newEntry[e] >= 0) continue;
        ++p.used;
        auto at = std::find(seen.begin(), seen.end(), pal[e]);
        newEntry[e] = int(at - seen.begin());
        if (at == seen.end()) seen.push_back(pal[e]);
    }
    p.colours = seen.size();
    p.bpp = colours <= 2 ? 1 : colours <= 16 ? 4 : 8;
    p.palette.assign(size_t(4) << p.bpp, 0);
    for (size_t i = 0; i < seen.size(); ++i)
        for (int k = 0; k < 3; ++k) p.palette[4 * i + size_t(k)] = uint8_t(seen[i] >> (8 * k));
    const size_t rowBytes = (size_t(w) * size_t(p.bpp) + 7) / 8;
    p.rows.assign(rowBytes * size_t(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t bit = size_t(x) * size_t(p.bpp);
            const int entry = newEntry[index[size_t(y) * size_t(w) + size_t(x)]];
            p.rows[size_t(y) * rowBytes + bit / 8] |= uint8_t(entry << (8 - p.bpp - int(bit % 8)));
        }
    return p;
}

// The image's palette and rows as the kit holds them.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> held(KitHandle h) {
    int32_t w = 0, height = 0, bpp = 0;
    EXPECT_EQ(kitGetDimensions(h, &w, &height, &bpp), 0);
    uint32_t rowSize = 0;
    EXPECT_EQ(kitGetRowSize(h, &rowSize), 0);
    std::vector<uint8_t> palette, rows(size_t(rowSize) * size_t(height));
    EXPECT_EQ(kitGetPalette(h, palette), 0);
    EXPECT_EQ(kitGetRows(h, 0, height, rows.data(), rows.size()), 0);
    return {palette, rows};
}
}  // namespace

// Colour counting and reduction pass over plain stretches many bytes at a time and over rows of one byte as
// one run: on random canvases and on crafted ones (long runs, one entry with single pixels of others
// anywhere, a pattern repeating every 8 bytes, a row's first or last pixel the only one of its entry), of
// every depth, of widths around a byte, a word and 64 bytes, with rows ending inside a byte whose padding bits
// are set, they give exactly the entries, palette and bytes a pass pixel by pixel gives, in place and copied.
TEST_F(Kit, ReductionsPassingOverPlainStretchesAreThePixelByPixelOnes) {
    std::mt19937 random(20261216);
    auto below = [&](uint32_t n) { return uint32_t(random() % n); };
    int images = 0;
    for (int bpp : {1, 4, 8}) {
        const int perByte = 8 / bpp;
        const uint32_t all = 1u << bpp;
        std::vector<uint32_t> pal(all);
        for (uint32_t e = 0; e < all; ++e) pal[e] = (e * 0x0A1B2Cu + 0x103050u) & 0xFFFFFF;
        if (all > 2) pal[2] = pal[0];  // two entries of one colour
        std::vector<int> widths = {1,  2,   3,   5,   7,   8,   9,   15,  17,  63,  64,   65,   71,  72,
                                   73, 129, 143, 144, 145, 511, 512, 513, 577, 640, 1001, 1031, 1088};
        for (int i = 0; i < 4; ++i) widths.push_back(1 + int(below(1200)));
        for (int w : widths) {
            // Narrow pictures are tall, so that a run of rows of one byte is long.
            const int h = w <= perByte ? 700 : std::max(2, 3000 / w);
            for (int variant = 0; variant < 10; ++variant) {
                // Each kind of canvas with a few entries (reduced to fewer bits a pixel) and with every entry
                // the depth has.
                const int kind = variant % 5;
                const uint32_t entries = variant < 5 ? std::min(all, 2 + below(15)) : all;
                const uint8_t blank = uint8_t(below(entries));
                auto pick = [&] { return uint8_t(below(entries)); };
                std::vector<uint8_t> index(size_t(w) * size_t(h), blank);
                switch (kind) {
                    case 0:  // random
                        for (auto& v : index) v = pick();
                        break;
                    case 1:  // runs of one entry, of random lengths, across rows
                        for (size_t i = 0; i < index.size();) {
                            const uint8_t v = pick();
                            for (size_t n = 1 + below(below(2) ? 700 : 40); n > 0 && i < index.size(); --n)
                                index[i++] = v;
                        }
                        break;
                    case 2:  // one entry, with a few pixels of others anywhere
                        for (uint32_t n = below(6); n > 0; --n) index[below(uint32_t(index.size()))] = pick();
                        break;
                    case 3: {  // eight bytes repeated, with one pixel of another entry
                        std::vector<uint8_t> word(8 * static_cast<size_t>(perByte));
                        for (auto& v : word) v = pick();
                        for (size_t i = 0; i < index.size(); ++i) index[i] = word[i % word.size()];
                        index[below(uint32_t(index.size()))] = pick();
                        break;
                    }
                    default:  // one entry but for the last pixel of one row, or the first
                        index[size_t(below(uint32_t(h))) * size_t(w) + (below(2) ? size_t(w) - 1 : 0)] =
                            uint8_t((blank + 1) % entries);
                        break;
                }
                auto at = [&](int x, int y) { return index[size_t(y) * size_t(w) + size_t(x)]; };
                std::string d = fx::dib(w, h, bpp, at, pal, true);
                // Bits past each row's last pixel set: they are no pixel's.
                if (int used = w * bpp % 8) {
                    const size_t stride = ((size_t(w) * size_t(bpp) + 31) / 32) * 4;
                    for (int y = 0; y < h; ++y)
                        d[40 + 4 * all + size_t(y) * stride + size_t(w) * size_t(bpp) / 8] |= char(0xFFu >> used);
                }
                SCOPED_TRACE(std::to_string(bpp) + " bits, " + std::to_string(w) + " x " + std::to_string(h) +
                             ", kind " + std::to_string(kind) + ", " + std::to_string(entries) + " entries");
                const size_t colours = plainReduction(w, h, index, pal, 256).colours;
                for (int32_t asked : {int32_t(colours), 16, 256}) {
                    if (size_t(asked) < colours) continue;
                    const PlainReduction plain = plainReduction(w, h, index, pal, asked);
                    KitHandle image = 0, copy = 0;
                    ASSERT_EQ(kitImportDib(d.data(), d.size(), &image), 0);
                    int32_t n = 0;
                    ASSERT_EQ(kitCountColours(image, 256, &n), 0);
                    EXPECT_EQ(n, plain.used);
                    ASSERT_EQ(kitReducedCopy(image, asked, &copy), 0);
                    ASSERT_EQ(kitReduceColours(image, asked), 0);
                    for (KitHandle k : {image, copy}) {
                        SCOPED_TRACE((k == copy ? "copied to " : "in place to ") + std::to_string(asked));
                        int32_t rw = 0, rh = 0, rbpp = 0;
                        ASSERT_EQ(kitGetDimensions(k, &rw, &rh, &rbpp), 0);
                        EXPECT_EQ(rbpp, plain.bpp);
                        auto [palette, rows] = held(k);
                        EXPECT_EQ(palette, plain.palette);
                        EXPECT_TRUE(rows == plain.rows);
                        kitDelete(k);
                    }
                    ++images;
                }
            }
        }
    }
    EXPECT_GT(images, 2000);
}

// Rows read many at a time are the rows read one by one; taken over, they leave no image behind.
TEST_F(Kit, RowsAreReadInBandsAndTakenOverWhole) {
    std::string d = fx::dib(5, 7, 24, gradient);
    KitHandle h = 0;
    ASSERT_EQ(kitImportDib(d.data(), d.size(), &h), 0);
    std::string oneByOne;
    std::vector<uint8_t> row(15), band(15 * 4);
    for (int y = 0; y < 7; ++y) {
        ASSERT_EQ(kitGetRow(h, y, row.data(), row.size()), 0);
        oneByOne.append(row.begin(), row.end());
    }
    ASSERT_EQ(kitGetRows(h, 3, 4, band.data(), band.size()), 0);
    EXPECT_EQ(std::string(band.begin(), band.end()), oneByOne.substr(15 * 3));
    for (auto [first, count, size] : {std::tuple{4, 4, 60}, {0, 0, 60}, {-1, 2, 60}, {0, 4, 59}}) {
        EXPECT_EQ(kitGetRows(h, first, count, band.data(), size_t(size)), 1) << first << " " << count << " " << size;
        EXPECT_EQ(lastError().code, kitBadArgument);
    }
    // Visited where they lie: the same bytes, in pieces, however long a row is.
    std::string visited;
    ASSERT_EQ(kitVisitRows(h, [&](const uint8_t* p, size_t n) { visited.append(reinterpret_cast<const char*>(p), n); }), 0);
    EXPECT_EQ(visited, oneByOne);
    KitHandle wide = 0;
    ASSERT_EQ(kitCreateImage(3 << 20, 1, 8, &wide), 0);
    std::vector<size_t> pieces;
    ASSERT_EQ(kitVisitRows(wide, [&](const uint8_t*, size_t n) { pieces.push_back(n); }), 0);
    EXPECT_EQ(pieces, (std::vector<size_t>{1 << 20, 1 << 20, 1 << 20}));
    kitDelete(wide);
    KitBytes taken;
    ASSERT_EQ(kitTakeRows(h, taken), 0);
    EXPECT_EQ(taken.view(), oneByOne);
    EXPECT_FALSE(kitIsValid(h));
    EXPECT_EQ(kitTakeRows(h, taken), 1);
    EXPECT_EQ(lastError().code, kitInvalidHandle);
}

// The bytes of an image's rows: zeroed when made, copied whole, left empty when moved from, and cut to
// their first bytes.
TEST_F(Kit, RowBytesAreZeroedCopiedMovedAndCut) {
    const std::string zeros(100000, '\0');
    KitBytes a(zeros.size());
    EXPECT_EQ(a.view(), zeros);
    std::memcpy(a.data() + 99990, "0123456789", 10);
    const std::string written = zeros.substr(0, 99990) + "0123456789";
    KitBytes b(a);
    EXPECT_EQ(b.view(), written);
    KitBytes c(std::move(a));
    EXPECT_EQ(c.view(), written);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.data(), nullptr);
    a = b;
    EXPECT_EQ(a.view(), written);
    b = std::move(c);
    EXPECT_EQ(b.view(), written);
    EXPECT_TRUE(c.view().empty());
    b.shrink(200000);
    EXPECT_EQ(b.view(), written) << "a larger size changes nothing";
    b.shrink(99995);
    EXPECT_EQ(b.view(), written.substr(0, 99995));
    b.shrink(0);
    EXPECT_TRUE(b.view().empty());
    EXPECT_TRUE(KitBytes(0).view().empty());
}

// Run-length bitmaps: runs land where they belong (runs and absolute runs reaching past a row's end keep
// only what lies in it; a delta leaves what it passes over at 0), and a canvas is refused before it is
// made when it would pass the limit, however few bytes declare it.
TEST_F(Kit, RunLengthBitmapsAreDecodedInPlaceAndRefusedBeforeTheirCanvas) {
    std::vector<uint32_t> pal = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    // RLE4, 7 x 3, stored bottom-up. Bottom row: 5 pixels of 1 2 1 2 1, a delta of 1, a run of 1 of 3.
    // Middle row: an absolute run of 9 pixels 1 2 3 1 2 3 1 2 3 (two past the end). Top: 255 of 2.
    std::string runs = {5, 0x12, 0, 2, 1, 0, 1, 0x33, 0, 0, 0, 9, 0x12, 0x31, 0x23, 0x12, 0x30, 0, 0, 0, char(255), 0x22, 0, 1};
    Decoded d = load(fx::rle(7, 3, 4, pal, runs), true);
    ASSERT_EQ(d.w, 7);
    EXPECT_EQ(d.bpp, 4);
    const uint32_t bottom[] = {1, 2, 1, 2, 1, 0, 3}, middle[] = {1, 2, 3, 1, 2, 3, 1};
    for (int x = 0; x < 7; ++x) {
        EXPECT_EQ(d.at(x, 2), pal[bottom[x]]) << x;
        EXPECT_EQ(d.at(x, 1), pal[middle[x]]) << x;
        EXPECT_EQ(d.at(x, 0), pal[2]) << x;
    }

    // Within a limit of 1 MiB: a canvas of 8 bits and 1024 x 1024 pixels fits exactly, one a row taller
    // does not; 2048 x 1024 pixels of 4 bits fit too. Each file is a few bytes.
    size_t old = kitSetMemoryLimit(size_t(1) << 20);
    const std::string two = {2, 1};
    for (auto [w, h, bits, fits] : {std::tuple{1024, 1024, 8, true}, {1024, 1025, 8, false}, {2048, 1024, 4, true}}) {
        KitHandle k = 0;
        std::string file = fx::bmp(fx::rle(w, h, bits, {0, 0xFFFFFF}, two));
        EXPECT_EQ(kitLoadMemory(file.data(), file.size(), &k), fits ? 0 : 1) << h;
        if (fits) {
            int32_t n = 0;
            EXPECT_EQ(kitCountColours(k, 256, &n), 0);
            EXPECT_EQ(n, 2);
            kitDelete(k);
        } else {
            Outcome o = lastError();
            EXPECT_EQ(o.code, kitTooLarge);
            EXPECT_NE(o.text.find("1024 x 1025 pixels needs 1049600 bytes to be decoded"), std::string::npos) << o.text;
        }
    }
    kitSetMemoryLimit(old);
}

// What decoding takes is read from the header alone, the same way for every format: the image's pixels at
// the depth the kit makes, and what the decoder holds beside them.
TEST_F(Kit, PicturesAreWeighedFromTheirHeadersBeforeAnythingIsDecoded) {
    struct Case {
        const char* what;
        std::string bytes;
        bool packed;
        int64_t w, h;
        int32_t bpp;
        uint64_t beside;
    };
    const std::string two = {2, 1};
    const std::string separate = fx::tiff(30, 20, gradient, false, true, COMPRESSION_NONE);
    const Case cases[] = {
        {"a 64-byte RLE8 BMP declaring 23000 x 23000", fx::bmp(fx::rle(23000, 23000, 8, {0, 0xFFFFFF}, two)), false,
         23000, 23000, 8, 0},
        {"a packed 24-bit DIB", fx::dib(9, 4, 24, gradient), true, 9, 4, 24, 0},
        {"an RGB PNG", fx::png(30, 20, 3, gradient), false, 30, 20, 24, 0},
        {"a grey PNG, packed when it has few colours", fx::png(30, 20, 1, gradient), false, 30, 20, 8, 15 * 20},
        {"a baseline JPEG", fx::jpeg(30, 20, gradient), false, 30, 20, 24, 0},
        // Two bytes a coefficient, 64 a block; luma at twice the chroma's sampling, each component's blocks
        // rounded up to whole units of it (3 block rows of luma become 4): 4 x 4 blocks of luma, 2 x 2 of each
        // chroma.
        {"a progressive JPEG, its coefficients", fx::jpeg(30, 20, gradient, true), false, 30, 20, 24, (16 + 4 + 4) * 128},
        {"a sequential JPEG with a scan for each component, its coefficients",
         fx::jpeg(30, 20, gradient, false, false, 90, 0, false, true), false, 30, 20, 24, (16 + 4 + 4) * 128},
        {"a TIFF of strips of 5 rows, a band and a strip decoded and as stored",
         fx::tiffDirectoryFirst(30, 20, 8, 5, bands), false, 30, 20, 24, 4 * 30 * 5 + 2 * 3 * 30 * 5},
        // Planes stored apart: a strip of each plane is decoded into room for four, one at a time read whole.
        {"a TIFF of three planes stored apart in strips of 8 rows", separate, false, 30, 20, 24,
         4 * 30 * 8 + 4 * 30 * 8 + 30 * 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KitPictureInfo info;
        ASSERT_EQ(kitInspectPicture(c.bytes.data(), c.bytes.size(), c.packed, &info), 0) << lastError().text;
        EXPECT_EQ(info.width, c.w);
        EXPECT_EQ(info.height, c.h);
        EXPECT_EQ(info.bitsPerPixel, c.bpp);
        EXPECT_EQ(info.pixelBytes, uint64_t((c.w * c.bpp + 7) / 8 * c.h));
        EXPECT_EQ(info.decoderBytes, c.beside);
    }
    Decoded planes = load(separate);
    ASSERT_EQ(planes.h, 20);
    for (int y = 0; y < 20; y += 7)
        for (int x = 0; x < 30; x += 7) EXPECT_EQ(planes.at(x, y), gradient(x, y)) << x << "," << y;
    KitPictureInfo info;
    const std::string cut = fx::png(30, 20, 3, gradient).substr(0, 20);
    EXPECT_EQ(kitInspectPicture(cut.data(), cut.size(), false, &info), 1);
    EXPECT_EQ(lastError().code, kitDamaged);
    EXPECT_EQ(kitInspectPicture("GIF89a", 6, false, &info), 1);
    EXPECT_EQ(lastError().code, kitUnknownFormat);
}

// A tile repeated over an image: its rows across and down, at its depth and with its palette, whatever
// its width in bits; of a tile larger than the image only what the image shows.
TEST_F(Kit, TilesAreRepeatedOverANewImage) {
    const std::vector<uint32_t> pal = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    for (auto [bpp, tw, th] : {std::tuple{1, 3, 2}, {1, 8, 3}, {4, 3, 2}, {8, 5, 4}, {24, 3, 3}, {4, 40, 30}}) {
        SCOPED_TRACE(std::to_string(bpp) + " bits, " + std::to_string(tw) + " x " + std::to_string(th));
        auto px = [&](int x, int y) { return bpp == 24 ? gradient(x, y) : uint32_t(x * 3 + y) % (bpp == 1 ? 2 : 4); };
        std::string d = fx::dib(tw, th, bpp, px, bpp == 24 ? std::vector<uint32_t>{} : std::vector<uint32_t>(pal.begin(), pal.begin() + (bpp == 1 ? 2 : 4)));
        KitHandle tile = 0, image = 0;
        ASSERT_EQ(kitImportDib(d.data(), d.size(), &tile), 0);
        Decoded t = read(tile);
        ASSERT_EQ(kitTile(tile, 17, 11, &image), 0);
        Decoded im = read(image);
        ASSERT_EQ(im.w, 17);
        ASSERT_EQ(im.h, 11);
        EXPECT_EQ(im.bpp, t.bpp);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 17; ++x) EXPECT_EQ(im.at(x, y), t.at(x % tw, y % th)) << x << "," << y;
        kitDelete(image);
        kitDelete(tile);
    }
    // A row of more than 2^29 pixels of 4 bits (256 MiB, within the limit) holds more bits than a 32-bit
    // count: the tile's width in bits is counted in 64.
    {
        KitHandle tile = 0, image = 0;
        ASSERT_EQ(kitCreateImage((1 << 29) + 1, 1, 4, &tile), 0);
        std::vector<uint8_t> bgr;
        for (uint32_t c : pal) bgr.insert(bgr.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0});
        ASSERT_EQ(kitSetPalette(tile, bgr.data(), pal.size()), 0);
        const uint8_t lit[] = {0, 3};
        ASSERT_EQ(kitSetArea(tile, {0, 0, 1, 0}, lit, 2), 0) << lastError().text;
        ASSERT_EQ(kitTile(tile, 5, 2, &image), 0) << lastError().text;
        kitDelete(tile);
        Decoded im = read(image);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 5; ++x) EXPECT_EQ(im.at(x, y), x == 1 ? pal[3] : pal[0]) << x << "," << y;
        kitDelete(image);
    }
    KitHandle none = 0;
    EXPECT_EQ(kitTile(987654, 4, 4, &none), 1);
    EXPECT_EQ(lastError().code, kitInvalidHandle);
}

TEST_F(Kit, AreasAreClippedWhenWrittenAndCheckedWhenRead) {
    KitHandle h = 0;
    ASSERT_EQ(kitCreateImage(5, 4, 1, &h), 0);
    uint8_t tile[4] = {1, 0, 0, 1};
    // Tiles of 2 x 2 over 5 x 4: the last column and row reach past the image.
    for (int y = 0; y < 4; y += 2)
        for (int x = 0; x < 5; x += 2) ASSERT_EQ(kitSetArea(h, {x, y, x + 1, y + 1}, tile, 4), 0);
    std::vector<uint8_t> back(20);
    ASSERT_EQ(kitGetArea(h, {0, 0, 4, 3}, back.data(), back.size()), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(back[size_t(y * 5 + x)], (x + y) % 2 == 0 ? 1 : 0);
    EXPECT_EQ(kitGetArea(h, {0, 0, 5, 3}, back.data(), back.size()), 1);
    EXPECT_EQ(lastError().code, kitBadArgument);
    std::vector<uint8_t> pal = {255, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0};
    EXPECT_EQ(kitSetPalette(h, pal.data(), 3), 1) << "a 1-bit image holds two entries";
    EXPECT_EQ(lastError().code, kitBadArgument);
    ASSERT_EQ(kitSetPalette(h, pal.data(), 2), 0);
    EXPECT_EQ(read(h).at(0, 0), 0xFF0000u);
    kitDelete(h);
    EXPECT_FALSE(kitIsValid(h));
    EXPECT_EQ(kitGetRowSize(h, nullptr), 1);
    EXPECT_EQ(lastError().code, kitBadArgument);
    uint32_t size;
    EXPECT_EQ(kitGetRowSize(h, &size), 1);
    EXPECT_EQ(lastError().code, kitInvalidHandle);
}

TEST_F(Kit, DeviceBitmapsAndMetafiles) {
    // A 1-bit device bitmap without colours is black and white; a 32-bit one is blue, green, red.
    uint8_t mono[2] = {0xA0, 0x50};
    KitBitmap bm{4, 2, 1, 1, mono, nullptr, 0};
    KitHandle h = 0;
    ASSERT_EQ(kitImportDdb(bm, &h), 0);
    Decoded d = read(h);
    EXPECT_EQ(d.at(0, 0), 0xFFFFFFu);
    EXPECT_EQ(d.at(1, 0), 0x000000u);
    kitDelete(h);
    uint8_t bgrx[8] = {255, 0, 0, 0, 0, 0, 255, 0};
    KitBitmap wide{2, 1, 32, 8, bgrx, nullptr, 0};
    ASSERT_EQ(kitImportDdb(wide, &h), 0);
    d = read(h);
    EXPECT_EQ(d.at(0, 0), 0x0000FFu);
    EXPECT_EQ(d.at(1, 0), 0xFF0000u);
    kitDelete(h);
    KitBitmap shortRows{9, 1, 8, 4, bgrx, nullptr, 0};
    EXPECT_EQ(kitImportDdb(shortRows, &h), 1);
    EXPECT_EQ(lastError().code, kitBadArgument);

    // A metafile of 100 x 50 units: a red filled rectangle on its left half, played into 40 x 20 pixels
    // over a blue background.
    using R = fx::Record;
    std::vector<R> recs = {
        {0x020C, {50, 100}},                                   // window extent
        {0x02FC, {0, 0x00FF, 0x0000, 0}},                      // solid red brush, slot 0
        {0x02FA, {5, 0, 0, 0, 0}},                             // null pen, slot 1
        {0x012D, {0}},
        {0x012D, {1}},
        {0x041B, {50, 50, 0, 0}},                              // rectangle 0,0 - 50,50
    };
    std::string w = fx::wmf(recs, 2);
    ASSERT_EQ(kitRenderMetafile(w.data(), w.size(), 40, 20, 0xFF0000, nullptr, 0, &h), 0) << lastError().text;
    d = read(h);
    EXPECT_EQ(d.at(5, 10), 0xFF0000u);
    EXPECT_EQ(d.at(30, 10), 0x0000FFu);
    kitDelete(h);
    std::string cut = w.substr(0, w.size() - 12);
    cut[cut.size() - 4] = 40;  // a record that claims more than is there
    EXPECT_EQ(kitRenderMetafile(cut.data(), cut.size(), 40, 20, 0, nullptr, 0, &h), 1);
    EXPECT_EQ(lastError().code, kitDamaged);
}

TEST_F(Kit, EachThreadHasItsOwnErrorList) {
    EXPECT_EQ(kitGetRowSize(12345, nullptr), 1);
    int32_t other = -1;
    std::thread([&] { other = kitErrorCount(); }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(kitErrorCount(), 1);
}

namespace {
// The rows of an image as kitVisitRows hands them, a piece without bytes taken as that many zeros; and how
// many bytes came as bytes (were read).
struct Visited {
    std::string rows;
    uint64_t read = 0, blank = 0;
};
Visited visit(KitHandle h, bool keep = true) {
    Visited v;
    EXPECT_EQ(kitVisitRows(h, [&](const uint8_t* p, size_t n) {
        if (p) v.read += n;
        else v.blank += n;
        if (keep) v.rows.append(p ? std::string(reinterpret_cast<const char*>(p), n) : std::string(n, '\0'));
    }), 0);
    return v;
}

std::string rowsOf(KitHandle h) {
    int32_t height = 0;
    uint32_t rowSize = 0;
    kitGetDimensions(h, nullptr, &height, nullptr);
    kitGetRowSize(h, &rowSize);
    std::string rows(size_t(rowSize) * size_t(height), '\0');
    EXPECT_EQ(kitGetRows(h, 0, height, reinterpret_cast<uint8_t*>(rows.data()), rows.size()), 0);
    return rows;
}

// Pages of the bytes that are in memory: a page never read nor written is not.
size_t residentPages(const KitBytes& bytes) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    uintptr_t from = reinterpret_cast<uintptr_t>(bytes.data()) / page * page;
    uintptr_t to = reinterpret_cast<uintptr_t>(bytes.data()) + bytes.size();
    std::vector<unsigned char> in((to - from + page - 1) / page);
    EXPECT_EQ(mincore(reinterpret_cast<void*>(from), to - from, in.data()), 0) << std::strerror(errno);
    size_t n = 0;
    for (unsigned char c : in) n += c & 1;
    return n;
}

// Run-length data: a run of n pixels of c (for RLE4 two alternating indices), a line's end, a move, an
// absolute run of the given bytes.
std::string run(int n, int c) { return {char(n), char(c)}; }
const std::string eol("\0\0", 2), eob("\0\1", 2);
std::string move(int dx, int dy) { return std::string("\0\2", 2) + char(dx) + char(dy); }
std::string absolute(const std::string& bytes, int pixels) {
    std::string s = std::string(1, '\0') + char(pixels) + bytes;
    return s.size() % 2 ? s + '\0' : s;
}
}  // namespace

// A run-length picture draws on part of its canvas: what its runs did not reach is known to be 0, and its
// rows as visited, its colours and its reductions (in place and as a copy) are those of the same picture
// drawn out in full, from a canvas of one row or one column, rows with padding or none, and a drawn first
// pixel (whose colour then comes first in the reduced palette, so that the blank pixels take another entry,
// filled in without a pixel read).
TEST_F(Kit, ARunLengthCanvasIsTheSamePictureAsItsDrawnOutSelf) {
    const std::vector<uint32_t> five = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    std::vector<uint32_t> many(256);
    for (uint32_t i = 0; i < 256; ++i) many[i] = i * 0x010101;
    std::string allColours;
    for (int i = 0; i < 40; ++i) allColours += run(1, i * 5);
    struct Case {
        const char* what;
        int w, h, bits;
        std::vector<uint32_t> palette;
        std::string runs;
    } cases[] = {
        {"RLE8, two pixels at the bottom left", 40, 30, 8, five, run(2, 1) + eob},
        {"RLE8, runs, a move and an absolute run in the middle", 40, 30, 8, five,
         eol + eol + run(5, 2) + move(7, 3) + run(30, 3) + eol + absolute("\1\2\3\4\1", 5) + eob},
        {"RLE8 reduced to 4 bits, a run past the row's end", 33, 12, 8, five,
         move(3, 4) + run(200, 4) + eol + run(1, 1) + run(1, 2) + run(1, 3) + eob},
        {"RLE4 of an odd width, rows with padding", 37, 9, 4, five, eol + run(7, 0x12) + move(9, 2) + run(5, 0x33) + eob},
        {"RLE4 with the top left pixel drawn", 37, 9, 4, five, eol + eol + eol + eol + eol + eol + eol + eol + run(3, 0x41)},
        {"RLE8 of one column", 1, 5000, 8, five, eol + eol + run(1, 2) + move(0, 200) + run(1, 3) + eob},
        {"RLE4 of one column", 1, 5000, 4, five, move(0, 4000) + run(1, 0x20) + eol + run(1, 0x10) + eob},
        {"RLE4 of one row", 70001, 1, 4, five, move(250, 0) + run(9, 0x12) + move(255, 0) + run(3, 0x30) + eob},
        {"RLE8 of 41 colours, kept at 8 bits", 300, 4, 8, many, eol + allColours + eob},
        {"RLE8 of one row, its first pixel drawn", 70001, 1, 8, five, run(2, 1) + move(200, 0) + run(4, 3) + eob},
        {"RLE8 of one column, its top pixel drawn", 1, 3000, 8, five, move(0, 2999) + run(1, 2) + eob},
        {"RLE8 of rows without padding, the top left pixel drawn", 64, 20, 8, five,
         move(5, 3) + run(9, 1) + move(0, 16) + eol + run(1, 4) + eob},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KitHandle sparse = 0, dense = 0;
        const std::string packed = fx::rle(c.w, c.h, c.bits, c.palette, c.runs);
        ASSERT_EQ(kitImportDib(packed.data(), packed.size(), &sparse), 0) << lastError().text;
        // The same pixels, stored plainly: every byte of the canvas written.
        const std::string rows = rowsOf(sparse);
        const uint32_t rowSize = uint32_t((int64_t(c.w) * c.bits + 7) / 8);
        const std::string plain = fx::dib(c.w, c.h, c.bits, [&](int x, int y) {
            uint8_t b = uint8_t(rows[size_t(y) * rowSize + size_t(x) * size_t(c.bits) / 8]);
            return uint32_t(c.bits == 8 ? b : (x % 2 ? b & 0xF : b >> 4));
        }, c.palette);
        ASSERT_EQ(kitImportDib(plain.data(), plain.size(), &dense), 0) << lastError().text;
        ASSERT_EQ(rowsOf(dense), rows);
        Visited v = visit(sparse);
        EXPECT_EQ(v.rows, rows);
        EXPECT_LT(v.read, rows.size()) << "the blank stretches are handed over unread";
        int32_t n = 0, m = 0;
        ASSERT_EQ(kitCountColours(sparse, 256, &n), 0);
        ASSERT_EQ(kitCountColours(dense, 256, &m), 0);
        EXPECT_EQ(n, m);
        KitHandle sparseCopy = 0, denseCopy = 0;
        ASSERT_EQ(kitReducedCopy(sparse, n, &sparseCopy), 0);
        ASSERT_EQ(kitReducedCopy(dense, n, &denseCopy), 0);
        ASSERT_EQ(kitReduceColours(sparse, n), 0);
        ASSERT_EQ(kitReduceColours(dense, n), 0);
        std::vector<uint8_t> densePalette, palette;
        kitGetPalette(dense, densePalette);
        for (KitHandle h : {sparse, sparseCopy, denseCopy}) {
            EXPECT_EQ(rowsOf(h), rowsOf(dense));
            EXPECT_EQ(visit(h).rows, rowsOf(dense));
            kitGetPalette(h, palette);
            EXPECT_EQ(palette, densePalette);
            int32_t bits = 0;
            kitGetDimensions(h, nullptr, nullptr, &bits);
            EXPECT_EQ(bits, n <= 2 ? 1 : n <= 16 ? 4 : 8);
        }
        for (KitHandle h : {sparse, dense, sparseCopy, denseCopy}) kitDelete(h);
    }
}

// A 64-byte file declaring 16384 x 16384 pixels draws two of them: its colours are counted, its rows
// visited and its reduction made by reading and writing those two alone. The canvas comes from the system
// untouched, and what is read or written of it is counted in pages (mincore), on every machine alike,
// whether or not its system lends a page of zeros to a read.
TEST_F(Kit, ACanvasOfRunsTakesWorkInProportionToItsRunsAlone) {
    for (int bits : {8, 4}) {
        SCOPED_TRACE(bits);
        const std::string file = fx::bmp(fx::rle(16384, 16384, bits, {0x000000, 0xFFFFFF}, run(2, 1)));
        ASSERT_EQ(file.size(), 64u);
        KitHandle h = 0;
        ASSERT_EQ(kitLoadMemory(file.data(), file.size(), &h), 0) << lastError().text;
        int32_t n = 0;
        ASSERT_EQ(kitCountColours(h, 256, &n), 0);
        EXPECT_EQ(n, 2);
        Visited v = visit(h, false);
        EXPECT_EQ(v.read, bits == 8 ? 2u : 1u);
        EXPECT_EQ(v.read + v.blank, uint64_t(16384) * 16384 * uint64_t(bits) / 8);
        KitHandle copy = 0;
        ASSERT_EQ(kitReducedCopy(h, n, &copy), 0);
        ASSERT_EQ(kitReduceColours(h, n), 0);
        for (KitHandle k : {h, copy}) {
            KitBytes rows;
            ASSERT_EQ(kitTakeRows(k, rows), 0);
            EXPECT_EQ(rows.size(), size_t(16384) * 16384 / 8);
            // The page the two pixels are in, and at most the one the system keeps its own record in.
            EXPECT_LE(residentPages(rows), 2u);
        }
        ASSERT_EQ(kitLoadMemory(file.data(), file.size(), &h), 0);
        ASSERT_EQ(kitCountColours(h, 256, &n), 0);
        visit(h, false);
        KitBytes rows;
        ASSERT_EQ(kitTakeRows(h, rows), 0);
        EXPECT_LE(residentPages(rows), 2u) << "counting and visiting read nothing but the runs";
    }
}

// A cut picture is refused where its data end, not after every row of its canvas is decoded and copied.
// Data without their end-of-image marker are refused before anything is decoded, naming the scan they end
// in. Cut data given their end marker back are decoded up to the cut and no further: the refusal names the
// scan and the row the decoder had come to, and that row is in proportion to the part of the data the file
// holds (a row for each eighth of the data, give or take a unit of rows). For a sequential grey picture, a
// sequential colour one, and progressive ones cut in their first and in a later scan.
TEST_F(Kit, ACutJpegIsRefusedWhereItsDataEnd) {
    auto noise = [](int x, int y) { return uint32_t(x * 7919 + y * 104729) * 2654435761u; };
    struct Case {
        const char* what;
        std::string jpeg;
        int scan;  // the scan the cut falls in
    } cases[] = {
        {"sequential grey", fx::jpeg(1024, 2048, noise, false, true, 90), 1},
        {"sequential colour", fx::jpeg(512, 1024, noise, false, false, 90), 1},
        // The first scan of a progressive grey picture holds the first coefficient of every block only.
        {"progressive grey, in its first scan", fx::jpeg(2048, 2048, noise, true, true, 90), 1},
        {"progressive grey, in its third scan", fx::jpeg(1024, 1024, noise, true, true, 90), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t height = 0;
        for (int eighths : {1, 3, 6}) {
            // The cut falls in the scan named, at eighths of its data (from its start of scan).
            size_t scanAt = c.jpeg.find("\xFF\xDA");
            for (int s = 1; s < c.scan; ++s) scanAt = c.jpeg.find("\xFF\xDA", scanAt + 2);
            size_t scanEnd = std::min(c.jpeg.find("\xFF\xDA", scanAt + 2), c.jpeg.size());
            const std::string cut = c.jpeg.substr(0, scanAt + (scanEnd - scanAt) * size_t(eighths) / 8);
            KitHandle h = 0;
            ASSERT_EQ(kitLoadMemory(cut.data(), cut.size(), &h), 1);
            Outcome o = lastError();
            EXPECT_EQ(o.code, kitDamaged) << o.text;
            EXPECT_NE(o.text.find("Premature end of JPEG file: the data end in scan " + std::to_string(c.scan) +
                                  ", before the picture's end; nothing of it was decoded"),
                      std::string::npos)
                << o.text;
            // The same data with their end marker: the decoder runs into it in the middle of the scan.
            const std::string ended = cut + "\xFF\xD9";
            ASSERT_EQ(kitLoadMemory(ended.data(), ended.size(), &h), 1);
            o = lastError();
            EXPECT_EQ(o.code, kitDamaged) << o.text;
            int scan = 0;
            unsigned long long row = 0;
            unsigned rows = 0;
            size_t at = o.text.find(", in scan ");
            ASSERT_NE(at, std::string::npos) << o.text;
            ASSERT_EQ(std::sscanf(o.text.c_str() + at, ", in scan %d near row %llu of %u", &scan, &row, &rows), 3) << o.text;
            height = int32_t(rows);
            EXPECT_EQ(scan, c.scan) << o.text;
            const double expected = double(rows) * eighths / 8;
            EXPECT_NEAR(double(row), expected, double(rows) / 16 + 16) << o.text;
        }
        EXPECT_GE(height, 1024);
    }
}

// A picture file named by a caller is read only when it is a regular file, without waiting and within the size
// an image may have: a pipe, a device that never ends, a socket or a folder at the name is refused at once, as
// is a file larger than the limit (before anything of it is read), and a link another account made in a shared
// folder, leading to this user's private picture, is not followed.
TEST_F(Kit, OnlyARegularFileWithinTheLimitIsReadAsAPicture) {
    // Past the limit, but holding nothing: a reader that reads before it weighs takes its time.
    files::OddFiles odd(std::filesystem::path(testing::TempDir()) / "kit-odd-files", ".tif",
                        uintmax_t(kitMemoryLimit()) + (uintmax_t(64) << 20), fx::tiff(4, 4, gradient));
    ASSERT_EQ(odd.error(), "");
    std::vector<std::pair<std::string, int32_t>> cases;  // a name and the error it must end in
    for (const std::string& name : odd.notFiles()) cases.emplace_back(name, kitCannotOpen);
    cases.emplace_back(odd.huge(), kitTooLarge);
    for (const auto& [name, code] : cases) {
        for (int reader = 0; reader < 2; ++reader) {
            const int status = files::runBounded([&, name = name, code = code] {
                KitHandle h = 0;
                std::string bytes;
                const int32_t n = reader ? kitReadFile(name.c_str(), bytes) : kitLoadFile(name.c_str(), &h);
                Outcome o = lastError();
                return n == 0 ? 1 : o.code == code && o.text.find(name) != std::string::npos ? 0 : 2;
            });
            EXPECT_EQ(status, 0) << name << (reader ? " read" : " loaded")
                                 << (status == -1 ? ": still waiting" : status == 1 ? ": taken" : ": another error");
        }
    }
    KitHandle h = 0;
    ASSERT_EQ(kitLoadFile(odd.privateFile(".tif").c_str(), &h), 0);
    kitDelete(h);
    if (files::OddFiles::otherAccount()) {
        EXPECT_NE(kitLoadFile(odd.planted().c_str(), &h), 0) << "another account's link was followed";
        EXPECT_EQ(lastError().code, kitCannotOpen);
    }
}
