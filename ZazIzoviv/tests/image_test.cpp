// Images and patterns: the image resources each kind of picture becomes (depth, colour space, data, JPEG data
// kept as it is), one resource per picture however often it is placed, placement tokens, pattern fills
// simulated and plain, and the errors of null, damaged and oversized pictures.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "PDFDocument.h"
#include "PDFErrors.h"
#include "PDFFactory.h"
#include "PDFImage.h"
#include "PDFPage.h"
#include "PDFSrvResourceCache.h"
#include "imaging/kit.h"
#include "imaging_fixtures.h"
#include "pipeline_support.h"

using namespace pipeline_test;
namespace fx = imaging_fixtures;

namespace {
uint32_t gradient(int x, int y) { return uint32_t(x * 7 & 0xFF) << 16 | uint32_t(y * 5 & 0xFF) << 8 | uint32_t((x + y) & 0xFF); }


// One cached resource's type and parts (its data inflated), and whether the cache compressed its data.
struct Cached {
    bool found = false;
    int16_t type = 0;
    std::string part1, part2;
    uint32_t next = 0;
    bool compressed = false;
};
Cached cached(uint32_t crc) {
    Cached c;
    PDFSrvCacheBroker* broker = PDFSrvCacheBroker::instance();
    PDFSrvCacheResource* r = broker->findResource(crc, 0);
    if (!r) return c;
    std::string scratch;
    const std::string* data = broker->part2(*r, scratch);
    c = {true, r->type, r->part1, data ? *data : "", r->nextCrc, r->part2Compressed};
    if (r->part2Compressed) {
        uLongf n = 1u << 20;  // the test pictures are small
        std::string out(n, '\0');
        if (uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(c.part2.data()),
                       uLong(c.part2.size())) == Z_OK)
            c.part2 = out.substr(0, n);
    }
    r->release();
    return c;
}

// The resources of a placed image: its dictionary, its data and its colour space (when it has one).
struct Resources {
    Cached image, data, space;
};
Resources resourcesOf(PDFElement* e) {
    Resources r;
    r.image = cached(e->getCrc());
    if (r.image.found) r.data = cached(r.image.next);
    if (r.data.found && r.data.next) r.space = cached(r.data.next);
    return r;
}

class Images : public BuilderWithDocument {
protected:
    PDFImage* place(const std::string& bytes, double w = 0, double h = 0) {
        PDFImage* i = factory.requestImage();
        i->insert(0, 0, bytes.data(), int32_t(bytes.size()), w, h);
        return i;
    }
    PDFImage* placeDib(const std::string& dib) {
        PDF_HGLOBAL__ g{dib.data(), dib.size()};
        PDFImage* i = factory.requestImage();
        i->insert(0, 0, &g, 0, 0);
        return i;
    }
};
}  // namespace

TEST_F(Images, EachPictureBecomesTheResourcesItsColoursNeed) {
    std::vector<uint32_t> pal256(256, 0x808080);
    for (int i = 0; i < 10; ++i) pal256[size_t(i) * 25] = uint32_t(i) * 0x191919;
    auto levels = [](int x, int y) {  // 27 colours: three levels in each channel
        int i = (y * 9 + x) % 27;
        return uint32_t(i % 3 * 120) << 16 | uint32_t(i / 3 % 3 * 120) << 8 | uint32_t(i / 9 * 120);
    };
    std::string jpeg = fx::jpeg(40, 30, gradient);
    struct Case {
        const char* what;
        PDFImage* image;
        int bitsPerComponent;
        int paletteEntries;  // 0: DeviceRGB, no colour space
        bool jpegData;
    } cases[] = {
        {"1-bit", placeDib(fx::dib(9, 4, 1, [](int x, int y) { return uint32_t((x + y) % 2); }, {0x000000, 0xFFFF00})), 1, 2, false},
        {"8-bit using 10 entries", placeDib(fx::dib(10, 3, 8, [](int x, int) { return uint32_t(x * 25); }, pal256)), 4, 16, false},
        {"27 colours", placeDib(fx::dib(9, 3, 24, levels)), 8, 256, false},
        {"photograph", placeDib(fx::dib(40, 30, 24, gradient)), 8, 0, false},
        {"jpeg photograph", place(jpeg), 8, 0, true},
        {"png with alpha", place(fx::png(40, 30, 4, [](int x, int y) { return uint32_t(x * 6) << 24 | gradient(x, y); })), 8, 0, false},
        {"tiff", place(fx::tiff(40, 30, gradient)), 8, 0, false},
    };
    for (const Case& c : cases) {
        Resources r = resourcesOf(c.image);
        ASSERT_TRUE(r.image.found && r.data.found) << c.what;
        EXPECT_EQ(r.image.type, ePdfImage);
        EXPECT_EQ(r.data.type, ePdfImageData);
        EXPECT_NE(r.image.part1.find("/BitsPerComponent " + std::to_string(c.bitsPerComponent) + " "), std::string::npos)
            << c.what << ": " << r.image.part1;
        if (c.paletteEntries == 0) {
            EXPECT_NE(r.image.part1.find("/ColorSpace /DeviceRGB "), std::string::npos) << c.what;
            EXPECT_EQ(r.data.next, 0u) << c.what;
        } else {
            ASSERT_TRUE(r.space.found) << c.what;
            EXPECT_EQ(r.space.part1, "/Indexed /DeviceRGB " + std::to_string(c.paletteEntries - 1) + " ") << c.what;
            EXPECT_EQ(r.space.part2.size(), size_t(c.paletteEntries) * 3) << c.what;
        }
        if (c.jpegData) {
            // The data as they are, not deflated again, and identified by themselves.
            EXPECT_EQ(r.data.part1, kPdfDctFilter);
            EXPECT_EQ(r.data.part2, jpeg);
            EXPECT_FALSE(r.data.compressed);
            EXPECT_EQ(c.image->getCrc(), uint32_t(crc32(0, reinterpret_cast<const Bytef*>(jpeg.data()), uInt(jpeg.size()))));
        } else {
            EXPECT_EQ(r.data.part1, "") << c.what;
        }
    }
    // The 27 colours all survive the reduction.
    Resources r = resourcesOf(cases[2].image);
    for (int i = 0; i < 27; ++i) {
        std::string rgb = {char(i % 3 * 120), char(i / 3 % 3 * 120), char(i / 9 * 120)};
        EXPECT_NE(r.space.part2.substr(0, 27 * 3).find(rgb), std::string::npos) << i;
    }
    for (const Case& c : cases) factory.reuseObject(c.image);
}

TEST_F(Images, OnePictureIsOneResourceAndItsPaletteIsPartOfIt) {
    std::string a = fx::dib(6, 6, 4, [](int x, int y) { return uint32_t(x + y) % 3; }, {0xFF0000, 0x00FF00, 0x0000FF});
    std::string b = fx::dib(6, 6, 4, [](int x, int y) { return uint32_t(x + y) % 3; }, {0xFF0000, 0x00FF00, 0x000080});
    PDFImage* one = placeDib(a);
    PDFImage* two = placeDib(a);
    PDFImage* other = placeDib(b);
    EXPECT_EQ(one->getCrc(), two->getCrc());
    EXPECT_NE(one->getCrc(), other->getCrc());
    std::string c1 = resolvedContent(one), c2 = resolvedContent(two), c3 = resolvedContent(other);
    EXPECT_EQ(c1, c2) << "the same resource name";
    EXPECT_NE(c1, c3);
    // A 24-bit image's identity covers its rows only: the same rows from a DIB and a PNG are one image.
    PDFImage* dib = placeDib(fx::dib(20, 20, 24, gradient));
    PDFImage* png = place(fx::png(20, 20, 3, gradient));
    EXPECT_EQ(dib->getCrc(), png->getCrc());
}

TEST_F(Images, JpegDataAreOnePictureAndPixelsThatLookAlikeAnother) {
    std::string jpeg = fx::jpeg(40, 30, gradient);
    // The pixels a decoder makes of the JPEG data, as a bitmap: the same look, but exact pixels.
    imaging::KitHandle h = 0;
    ASSERT_EQ(imaging::kitLoadMemory(jpeg.data(), jpeg.size(), &h), 0);
    std::vector<uint8_t> rows(40 * 30 * 3);
    for (int y = 0; y < 30; ++y) ASSERT_EQ(imaging::kitGetRow(h, y, rows.data() + y * 120, 120), 0);
    std::string bitmap = fx::dib(40, 30, 24, [&](int x, int y) {
        const uint8_t* p = rows.data() + y * 120 + x * 3;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    });
    PDFImage* first = place(jpeg);
    PDFImage* again = place(jpeg + "bytes after the end of the picture");
    PDFImage* pixels = placeDib(bitmap);
    PDFImage* fromKit = factory.requestImage();
    fromKit->insert(0, 0, &h, 0, 0);
    EXPECT_EQ(again->getCrc(), first->getCrc()) << "the same data up to their end are the same picture";
    EXPECT_EQ(fromKit->getCrc(), first->getCrc()) << "a caller's image decoded from the data goes in as them";
    EXPECT_EQ(resolvedContent(again), resolvedContent(first));
    EXPECT_NE(pixels->getCrc(), first->getCrc()) << "exact pixels are not a JPEG's approximation of them";
    Resources p = resourcesOf(pixels);
    EXPECT_EQ(p.data.part1, "");
    EXPECT_EQ(p.data.part2, std::string(rows.begin(), rows.end()));
    imaging::kitDelete(h);
}

TEST_F(Images, PlacementAndItsSize) {
    std::string pic = fx::png(30, 20, 3, gradient);
    PDFImage* i = place(pic, 100, 50);
    EXPECT_NE(resolvedContent(i).find("q 100 0 0 50 36 706 cm /Im"), std::string::npos) << resolvedContent(i);
    EXPECT_EQ(i->getRect().Left(), 36);
    EXPECT_EQ(i->getRect().Bottom(), 706);
    EXPECT_EQ(i->getRect().Right(), 136);
    EXPECT_EQ(i->getRect().Top(), 756);
    // A width or height of 0 takes the picture's own size for both.
    PDFImage* own = place(pic, 0, 72);
    EXPECT_EQ(own->getWidth(), 30);
    EXPECT_EQ(own->getHeight(), 20);
    // A second picture on the same element is only logged; the element keeps its first.
    size_t logged = log->count();
    std::string before = resolvedContent(own);
    own->insert(10, 10, pic.data(), int32_t(pic.size()), 0, 0);
    EXPECT_EQ(log->count(), logged + 1);
    EXPECT_NE(log->entries.back().text.find("already holds an image"), std::string::npos);
    EXPECT_EQ(resolvedContent(own), before);
    // A kit image of the caller's is used and left as it was.
    imaging::KitHandle h = 0;
    ASSERT_EQ(imaging::kitLoadMemory(pic.data(), pic.size(), &h), 0);
    PDFImage* fromKit = factory.requestImage();
    fromKit->insert(0, 0, &h, 0, 0);
    EXPECT_EQ(fromKit->getCrc(), own->getCrc());
    factory.reuseObject(fromKit);
    EXPECT_TRUE(imaging::kitIsValid(h));
    imaging::kitDelete(h);
    // A caller's image of three colours is reduced on a copy: the caller's stays as it was.
    std::string three = fx::dib(6, 2, 24, [](int x, int) { return x < 2 ? 0xFF0000u : x < 4 ? 0x00FF00u : 0x0000FFu; });
    ASSERT_EQ(imaging::kitImportDib(three.data(), three.size(), &h), 0);
    PDFImage* reduced = factory.requestImage();
    reduced->insert(0, 0, &h, 0, 0);
    EXPECT_NE(resourcesOf(reduced).image.part1.find("/BitsPerComponent 4 "), std::string::npos);
    factory.reuseObject(reduced);
    int32_t bpp = 0;
    ASSERT_EQ(imaging::kitGetDimensions(h, nullptr, nullptr, &bpp), 0);
    EXPECT_EQ(bpp, 24);
    imaging::kitDelete(h);
}

TEST_F(Images, PatternsSimulatedTiledOrPlain) {
    uint8_t bits[4] = {0xA0, 0x50, 0xA0, 0x50};  // a 4 x 4 checker of one bit
    PDF_HBITMAP__ tile{4, 4, 1, 1, bits, nullptr, 0};
    // Equal colours: a filled rectangle whatever the bitmap.
    PDFPattern* red = factory.requestPattern();
    red->setPattern(0, 0, &tile, 0x0000FF, 0x0000FF, 40, 20);
    std::string plain = resolvedContent(red);
    EXPECT_NE(plain.find("1 0 0 rg"), std::string::npos) << plain;
    EXPECT_NE(plain.find(" f "), std::string::npos) << plain;
    EXPECT_EQ(plain.find("RG"), std::string::npos) << plain;
    EXPECT_EQ(plain.rfind("q ", 0), 0u);
    // Black and white with the simulation on: a tiled image whose 1 bits are black.
    PDFPattern* tiled = factory.requestPattern();
    tiled->setPattern(10, 10, &tile, 0x000000, 0xFFFFFF, 10.5, 7.9);
    EXPECT_NE(resolvedContent(tiled).find("Do"), std::string::npos);
    Resources r = resourcesOf(tiled);
    ASSERT_TRUE(r.space.found);
    EXPECT_EQ(r.space.part2, std::string("\xFF\xFF\xFF\x00\x00\x00", 6));
    EXPECT_NE(r.image.part1.find("/Width 10 /Height 7 /BitsPerComponent 1 "), std::string::npos) << r.image.part1;
    // Rows of the 10 x 7 image: the tile repeated at x = 0, 4, 8 and y = 0, 4 (2 bytes a row).
    ASSERT_EQ(r.data.part2.size(), 14u);
    EXPECT_EQ(uint8_t(r.data.part2[0]), 0xAA);
    EXPECT_EQ(uint8_t(r.data.part2[1]) & 0xC0, 0x80);
    // The same tile, colours and area again: the same resource; swapped colours: another.
    PDFPattern* again = factory.requestPattern();
    again->setPattern(50, 50, &tile, 0x000000, 0xFFFFFF, 10.5, 7.9);
    EXPECT_EQ(again->getCrc(), tiled->getCrc());
    PDFPattern* swapped = factory.requestPattern();
    swapped->setPattern(50, 50, &tile, 0xFFFFFF, 0x000000, 10.5, 7.9);
    EXPECT_NE(swapped->getCrc(), tiled->getCrc());
    // No bitmap never fails: a rectangle filled with colour 2 and stroked with colour 1.
    PDFPattern* none = factory.requestPattern();
    none->setPattern(0, 0, static_cast<PDF_HBITMAP>(nullptr), 0x000000, 0xFFFFFF, 30, 30);
    std::string rect = resolvedContent(none);
    EXPECT_NE(rect.find("1 1 1 rg"), std::string::npos) << rect;
    EXPECT_NE(rect.find("0 0 0 RG"), std::string::npos) << rect;
    EXPECT_NE(rect.find(" B "), std::string::npos) << rect;
    EXPECT_EQ(none->getCrc(), 0u);
    // A deeper tile keeps its own colours.
    std::string four = fx::dib(2, 2, 4, [](int x, int) { return uint32_t(x); }, {0x00FF00, 0x0000FF});
    PDF_HGLOBAL__ g{four.data(), four.size()};
    PDFPattern* coloured = factory.requestPattern();
    coloured->setPattern(0, 0, &g, 0x000000, 0xFFFFFF, 6, 2);
    Resources c = resourcesOf(coloured);
    ASSERT_TRUE(c.space.found);
    EXPECT_EQ(c.space.part2.substr(0, 6), std::string("\x00\xFF\x00\x00\x00\xFF", 6));
}

TEST_F(Images, PatternSimulationFollowsTheDocument) {
    PDFDocument* off = factory.createDocument(false, false, false, 0, 0, 1);
    uint8_t bits[1] = {0x80};
    PDF_HBITMAP__ tile{1, 1, 1, 1, bits, nullptr, 0};
    PDFPattern* p = factory.requestPattern();
    p->setPattern(0, 0, &tile, 0x000000, 0xFFFFFF, 20, 20);
    std::string s = resolvedContent(p);
    EXPECT_NE(s.find(" B "), std::string::npos) << s;
    EXPECT_EQ(s.find("Do"), std::string::npos) << s;
    (void)off;
}

TEST_F(Images, BadPicturesRaiseTheirErrorsAndPlaceNothing) {
    PDFImage* i = factory.requestImage();
    EXPECT_EQ(thrownNumber([&] { i->insert(0, 0, static_cast<PDF_HGLOBAL>(nullptr), 0, 0); }), pdfmsg::missingArgument);
    EXPECT_EQ(thrownNumber([&] { i->insert(0, 0, static_cast<const char*>(nullptr), 0, 0); }), pdfmsg::missingArgument);
    uint32_t gone = 987654;
    EXPECT_EQ(thrownNumber([&] { i->insert(0, 0, &gone, 0, 0); }), pdfmsg::badArgument);
    EXPECT_EQ(thrownNumber([&] { i->insert(0, 0, "x", -1, 0, 0); }), pdfmsg::badArgument);
    PDF_HMETAFILE__ meta{"x", 1};
    EXPECT_EQ(thrownNumber([&] { i->insert(0, 0, &meta, 0, PDF_RECT{5, 5, 5, 50}, nullptr, 0, 0); }), 0x7D4158E2);
    EXPECT_EQ(thrownNumber([&] { i->insertPattern(0, 0, static_cast<PDF_HBITMAP>(nullptr), 0, 1, 5, 5); }),
              pdfmsg::missingArgument);
    uint8_t bits[1] = {0x80};
    PDF_HBITMAP__ tile{1, 1, 1, 1, bits, nullptr, 0};
    for (double side : {0.0, -4.0, std::nan("")})
        EXPECT_EQ(thrownNumber([&] { i->insertPattern(0, 0, &tile, 0, 1, side, 5); }), pdfmsg::badArgument) << side;

    // Errors of the kit: the picture is refused, every pending error a line of the text.
    uint32_t size = 0;
    imaging::kitGetRowSize(gone, &size);
    imaging::kitGetRowSize(gone, &size);
    std::string damaged = fx::png(10, 10, 3, gradient).substr(0, 60);
    std::string text;
    EXPECT_EQ(thrownNumber([&] { i->insert(0, 0, damaged.data(), int32_t(damaged.size()), 0, 0); }, &text),
              pdfmsg::pictureRefused);
    EXPECT_EQ(text.rfind("The picture cannot be used: Imaging Error# 7 in Module kit at Line ", 0), 0u) << text;
    EXPECT_NE(text.find("\nImaging Error# 7 in Module kit at Line "), std::string::npos) << text;
    EXPECT_NE(text.find("\nImaging Error# 5 in Module png at Line "), std::string::npos) << text;
    EXPECT_EQ(text.find("\n\n"), std::string::npos) << text;
    EXPECT_NE(text.find("damaged PNG data"), std::string::npos) << text;
    EXPECT_EQ(imaging::kitErrorCount(), 0);

    // A picture too large for memory is refused before it is decoded.
    std::string big = fx::png(1000, 1000, 3, [](int, int) { return 0u; });
    size_t old = imaging::kitSetMemoryLimit(1u << 20);
    EXPECT_EQ(thrownNumber([&] { i->insert(0, 0, big.data(), int32_t(big.size()), 0, 0); }, &text), pdfmsg::pictureRefused);
    imaging::kitSetMemoryLimit(old);
    EXPECT_NE(text.find("a picture of 1000 x 1000 pixels needs 6000000 bytes while it is placed, more than the 1048576 "
                        "bytes a picture may take"),
              std::string::npos)
        << text;
    // Nothing was placed: the element takes a good picture afterwards.
    std::string good = fx::png(3, 3, 3, gradient);
    i->insert(0, 0, good.data(), int32_t(good.size()), 0, 0);
    EXPECT_NE(resolvedContent(i).find("Do"), std::string::npos);
}

// One memory limit for every picture, whatever its format: what placing it holds at once (its pixels and one
// copy of them, and while it is decoded its data where they are ours and its decoder's room) is weighed
// before anything is decoded. Under 1 MiB, 400 x 400 RGB pixels fit as BMP, PNG, TIFF and JPEG handed over
// in memory, and 420 x 420 fit in none; read from a file, whose bytes are held while they are decoded,
// 360 x 360 fit and 420 x 420 do not.
TEST_F(Images, EveryFormatIsWeighedAgainstTheOneLimitBeforeItIsDecoded) {
    auto pixels = [](int x, int y) { return uint32_t(x * 7 % 251) << 16 | uint32_t(y * 3 % 253) << 8 | uint32_t((x ^ y) & 0xFF); };
    auto files = [&](int side) {
        return std::vector<std::pair<const char*, std::string>>{
            {"bmp", fx::bmp(fx::dib(side, side, 24, pixels))},
            {"png", fx::png(side, side, 3, pixels)},
            {"tiff", fx::tiff(side, side, pixels)},
            // Stored as red, green and blue: decoded, not kept as JPEG data.
            {"jpeg", fx::jpeg(side, side, pixels, false, false, 90, 0, true)},
        };
    };
    const auto inMemory = files(400), inFile = files(360), tooLarge = files(420);
    size_t old = imaging::kitSetMemoryLimit(size_t(1) << 20);
    for (bool fromFile : {false, true}) {
        for (size_t n = 0; n < tooLarge.size(); ++n) {
            SCOPED_TRACE(std::string(tooLarge[n].first) + (fromFile ? " from a file" : " from memory"));
            std::string text;
            auto place = [&](const std::string& bytes) {
                PDFImage* i = factory.requestImage();
                if (!fromFile) return i->insert(0, 0, bytes.data(), int32_t(bytes.size()), 0, 0);
                std::string path = testing::TempDir() + "weighed-picture";
                std::ofstream(path, std::ios::binary) << bytes;
                i->insert(0, 0, path.c_str(), 0, 0);
            };
            EXPECT_EQ(thrownNumber([&] { place((fromFile ? inFile : inMemory)[n].second); }, &text), -1) << text;
            EXPECT_EQ(thrownNumber([&] { place(tooLarge[n].second); }, &text), pdfmsg::pictureRefused);
            EXPECT_NE(text.find(fromFile ? "a picture of 420 x 420 pixels needs "
                                         : "a picture of 420 x 420 pixels needs 1058400 bytes while it is placed"),
                      std::string::npos)
                << text;
        }
    }
    imaging::kitSetMemoryLimit(old);
}

// A run-length picture draws on part of its canvas, and the rest is passed over unread: what it becomes is
// what the same picture drawn out in full becomes. Its identity is that picture's (the second, placed after
// it, is found as the same picture), and its data and colour space are those the imaging kit makes of the
// drawn-out picture, reduced alike: for runs at the bottom, a drawn first pixel (the blank pixels then take
// the second entry), one row and one column.
TEST_F(Images, ARunLengthPictureIsStoredAsItsDrawnOutSelf) {
    using namespace imaging;
    const std::vector<uint32_t> colours = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    auto run = [](int n, int c) { return std::string{char(n), char(c)}; };
    const std::string eol("\0\0", 2), eob("\0\1", 2);
    auto move = [](int dx, int dy) { return std::string("\0\2", 2) + char(dx) + char(dy); };
    struct Case {
        const char* what;
        int w, h, bits;
        std::string runs;
    } cases[] = {
        {"runs at the bottom", 300, 200, 8, run(2, 1) + eol + run(40, 2) + move(9, 0) + run(3, 4) + eob},
        {"a drawn first pixel", 37, 9, 4, eol + run(7, 0x12) + move(0, 6) + run(3, 0x41) + eob},
        {"one row, its first pixel drawn", 3001, 1, 8, run(2, 3) + move(250, 0) + run(1, 1) + eob},
        {"one column", 1, 3000, 4, move(0, 100) + run(1, 0x20) + eol + run(1, 0x30) + eob},
        // Blank stretches over several blocks of the digest, a drawn run among them and a blank tail.
        {"blank blocks", 1000, 300, 8, run(5, 1) + move(0, 140) + run(9, 2) + move(0, 9) + run(1, 3) + eob},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string packed = fx::rle(c.w, c.h, c.bits, colours, c.runs);
        PDFImage* drawnOn = placeDib(packed);
        // The same pixels stored plainly, and what the kit makes of them.
        KitHandle sparse = 0, dense = 0;
        ASSERT_EQ(kitImportDib(packed.data(), packed.size(), &sparse), 0);
        const uint32_t rowSize = uint32_t((int64_t(c.w) * c.bits + 7) / 8);
        std::string rows(size_t(rowSize) * size_t(c.h), '\0');
        ASSERT_EQ(kitGetRows(sparse, 0, c.h, reinterpret_cast<uint8_t*>(rows.data()), rows.size()), 0);
        kitDelete(sparse);
        const std::string plain = fx::dib(c.w, c.h, c.bits, [&](int x, int y) {
            uint8_t b = uint8_t(rows[size_t(y) * rowSize + size_t(x) * size_t(c.bits) / 8]);
            return uint32_t(c.bits == 8 ? b : (x % 2 ? b & 0xF : b >> 4));
        }, colours);
        ASSERT_EQ(kitImportDib(plain.data(), plain.size(), &dense), 0);
        int32_t n = 0, bits = 0, height = 0;
        ASSERT_EQ(kitCountColours(dense, 256, &n), 0);
        const int32_t wanted = n <= 2 ? 1 : n <= 16 ? 4 : 8;
        if (wanted != c.bits) {
            ASSERT_EQ(kitReduceColours(dense, n), 0);
        }
        kitGetDimensions(dense, nullptr, &height, &bits);
        uint32_t size = 0;
        kitGetRowSize(dense, &size);
        std::string data(size_t(size) * size_t(height), '\0');
        ASSERT_EQ(kitGetRows(dense, 0, height, reinterpret_cast<uint8_t*>(data.data()), data.size()), 0);
        std::vector<uint8_t> palette;
        kitGetPalette(dense, palette);
        std::string space;
        for (size_t i = 0; i + 3 < palette.size(); i += 4) space += {char(palette[i + 2]), char(palette[i + 1]), char(palette[i])};
        kitDelete(dense);

        Resources r = resourcesOf(drawnOn);
        ASSERT_TRUE(r.image.found && r.data.found && r.space.found);
        EXPECT_NE(r.image.part1.find("/BitsPerComponent " + std::to_string(bits) + " "), std::string::npos) << r.image.part1;
        EXPECT_TRUE(r.data.part2 == data) << "the rows as the drawn-out picture's";
        EXPECT_EQ(r.space.part2, space);
        EXPECT_EQ(placeDib(plain)->getCrc(), drawnOn->getCrc()) << "one picture";
    }
}
