// A whole document of pictures through the server: PNG with alpha, JPEG, TIFF, DIB and metafile images, a
// tiled and a plain pattern, and one shared image and one form placed a thousand times each over ten pages.
// The file must pass qpdf, hold each picture once, and render to the source pictures' colours where placed.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
// GCC 12 warns, wrongly, that std::regex's own automaton may use a std::function it has not set
// (-Wmaybe-uninitialized inside <regex> once it is inlined); the warning is switched off for that header
// alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

#include "PDFDocument.h"
#include "PDFFactory.h"
#include "PDFImage.h"
#include "PDFPage.h"
#include "PDFPath.h"
#include "PDFSharedImage.h"
#include "PDFSrvResourceCache.h"
#include "imaging/kit.h"
#include "imaging_fixtures.h"
#include "pdfservices/SvsDeflate.h"
#include "registry/registry.h"
#include "page_pictures.h"
#include "pipeline_support.h"
#include "writer_fixture.h"

using namespace pipeline_test;
namespace fx = imaging_fixtures;
namespace fs = std::filesystem;

namespace {
uint32_t gradient(int x, int y) { return uint32_t(x * 3 & 0xFF) << 16 | uint32_t(y * 4 & 0xFF) << 8 | 0x60; }
uint32_t stripes(int x, int) { return (x / 8) % 2 ? 0x2040C0u : 0xE0A020u; }

// How far a rendered pixel lies outside what the source pixels around (x, y) span, in the worst channel:
// the renderer may place an image a fraction of a pixel off and blend the pixels it splits.
int offBy(const std::function<uint32_t(int, int)>& source, int x, int y, uint32_t got) {
    int worst = 0;
    for (int s = 0; s < 24; s += 8) {
        int lo = 255, hi = 0, g = int((got >> s) & 0xFF);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                int v = int((source(x + dx, y + dy) >> s) & 0xFF);
                lo = std::min(lo, v), hi = std::max(hi, v);
            }
        worst = std::max(worst, g < lo ? lo - g : g > hi ? g - hi : 0);
    }
    return worst;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}
}  // namespace

class ImageDocument : public StartedBuilder {};

TEST_F(ImageDocument, EveryKindOfPictureOnceInAFileThatRendersThem) {
    auto factory = std::make_unique<PDFFactory>();
    PDFDocument* doc = factory->createDocument(true, false, true, 0, 0, 1);
    const int W = 80, H = 60;
    std::string png = fx::png(W, H, 4, [](int x, int y) { return (x < 40 ? 0xFF000000u : 0u) | gradient(x, y); });
    std::string jpeg = fx::jpeg(W, H, gradient, false, false, 95);
    std::string tiff = fx::tiff(W, H, stripes);
    std::string dib = fx::dib(W, H, 8, [](int x, int y) { return uint32_t((x / 10 + y / 10) % 3); },
                              {0xC00000, 0x00C000, 0x0000C0});
    PDF_HGLOBAL__ dibHandle{dib.data(), dib.size()};
    // A metafile: a green ellipse on the background, its window 100 x 100 played into 80 x 60 pixels.
    auto green = fx::colour(0x00A000);
    std::string wmf = fx::wmf({{0x020C, {100, 100}}, {0x02FC, {0, green[0], green[1], 0}}, {0x012D, {0}},
                               {0x02FA, {5, 0, 0, 0, 0}}, {0x012D, {1}}, {0x0418, {100, 100, 0, 0}}},
                              2);
    PDF_HMETAFILE__ meta{wmf.data(), wmf.size()};
    uint8_t checker[8] = {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F};
    PDF_HBITMAP__ tile{8, 8, 1, 1, checker, nullptr, 0};

    PDFPage* page = doc->getPage();
    auto add = [&](PDFElement* e) { page->addElement(e); };
    struct Placed {
        const char* what;
        int x, y;
        std::function<uint32_t(int, int)> source;
        int tolerance;
    };
    std::vector<Placed> placed = {
        {"png", 0, 0, [&](int x, int y) { return x < 40 ? gradient(x, y) : 0xFFFFFFu; }, 3},
        {"jpeg", 100, 0, gradient, 12},
        {"tiff", 200, 0, stripes, 0},
        {"dib", 300, 0, [](int x, int y) { return std::vector<uint32_t>{0xC00000, 0x00C000, 0x0000C0}[size_t((x / 10 + y / 10) % 3)]; }, 0},
    };
    PDFImage* i;
    add(i = factory->requestImage()), i->insert(0, 0, png.data(), int32_t(png.size()), 0, 0);
    add(i = factory->requestImage()), i->insert(100, 0, jpeg.data(), int32_t(jpeg.size()), 0, 0);
    add(i = factory->requestImage()), i->insert(200, 0, tiff.data(), int32_t(tiff.size()), 0, 0);
    add(i = factory->requestImage()), i->insert(300, 0, &dibHandle, 0, 0);
    add(i = factory->requestImage()), i->insert(400, 0, &meta, 0xFFFFFF, PDF_RECT{0, 0, W, H}, nullptr, 0, 0);
    PDFPattern* p;
    add(p = factory->requestPattern()), p->setPattern(0, 100, &tile, 0x000000, 0xFFFFFF, 160, 48);
    add(p = factory->requestPattern()), p->setPattern(200, 100, &tile, 0x0000FF, 0x0000FF, 100, 48);
    doc->commitPage();

    // One shared image and one form placed a thousand times each over ten pages. The form draws a framed
    // panel with a picture of its own.
    std::string mark = fx::png(12, 12, 3, [](int x, int y) { return (x + y) % 6 < 3 ? 0x8000FFu : 0xFFC000u; });
    PDFSharedImage* shared = factory->requestSharedImage();
    shared->insert(mark.data(), int32_t(mark.size()));
    PDFSharedForm* badge = factory->requestSharedForm();
    badge->setSize(18, 12);
    doc->scopeToForm(badge);
    PDFPath* frame = factory->requestPath();
    frame->setFillColorRGB(0, 0.75, 0.75);
    frame->rectangle(0, 0, 18, 12);
    frame->paint(PDFPath::fill);
    badge->addElement(frame);
    std::string dot = fx::dib(4, 4, 24, [](int, int) { return 0xFF00FFu; });
    PDF_HGLOBAL__ dotHandle{dot.data(), dot.size()};
    PDFImage* inForm = factory->requestImage();
    inForm->insert(12, 4, &dotHandle, 4, 4);
    badge->addElement(inForm);
    doc->scopeToForm(nullptr);
    for (int pg = 0; pg < 10; ++pg) {
        for (int n = 0; n < 100; ++n) {
            PDFSharedElement* m = factory->requestSharedElement();
            m->setResource(shared, 20 * (n % 20), 20 * (n / 20), 0, 0);
            doc->getPage()->addElement(m);
            PDFSharedElement* f = factory->requestSharedElement();
            f->setResource(badge, 20 * (n % 20), 200 + 20 * (n / 20), 1, 1);
            doc->getPage()->addElement(f);
        }
        doc->commitPage();
    }
    std::string path = writertest::tempPdf("images.pdf");
    doc->save(path.c_str());
    factory.reset();

    writertest::checkFile(path, true, 11);
    // Each picture is one image object: five pictures, the pattern's tiled image, the shared image and the
    // form's picture; the form is one object.
    std::string json = writertest::run("qpdf --json=2 --json-key=qpdf '" + path + "'");
    EXPECT_EQ(count(json, "\"/Subtype\": \"/Image\""), 8u) << "one object per picture";
    EXPECT_EQ(count(json, "\"/Subtype\": \"/Form\""), 1u) << "one object for the form";
    EXPECT_EQ(count(json, "\"/DCTDecode\""), 1u) << "the JPEG's data as it was";
    EXPECT_EQ(count(json, "\"/Filter\": \"/DCTDecode\""), 1u) << "and not deflated again";
    std::string plain = writertest::run("qpdf --stream-data=uncompress '" + path + "' -");
    EXPECT_EQ(count(plain, " Do "), 5u + 1u + 1000u + 1000u + 1u) << "every placement draws";

    Picture page1 = render(path, 1, "images-page1");
    ASSERT_EQ(page1.w, 612);
    for (const Placed& pl : placed)
        for (int y = 2; y < H - 2; y += 7)
            for (int x = 2; x < W - 2; x += 7) {
                uint32_t want = pl.source(x, y), got = page1.at(36 + pl.x + x, 36 + pl.y + y);
                EXPECT_LE(offBy(pl.source, x, y, got), pl.tolerance)
                    << pl.what << " at " << x << "," << y << std::hex << ": want " << want << " got " << got;
            }
    EXPECT_EQ(page1.at(36 + 400 + 40, 36 + 30), 0x00A000u) << "the metafile's ellipse";
    EXPECT_EQ(page1.at(36 + 400 + 1, 36 + 1), 0xFFFFFFu) << "the metafile's background";
    // The tiled pattern: 8 x 8 checker cells, black where the tile has ones.
    EXPECT_EQ(page1.at(36 + 2, 136 + 2), 0x000000u);
    EXPECT_EQ(page1.at(36 + 6, 136 + 2), 0xFFFFFFu);
    EXPECT_EQ(page1.at(36 + 2, 136 + 6), 0xFFFFFFu);
    EXPECT_EQ(page1.at(36 + 200 + 50, 136 + 20), 0xFF0000u) << "the plain pattern";
    Picture page5 = render(path, 5, "images-page5");
    EXPECT_EQ(page5.at(36 + 20 * 7 + 1, 36 + 20 * 3 + 1), 0x8000FFu) << "the shared image";
    EXPECT_EQ(page5.at(36 + 20 * 7 + 10, 36 + 20 * 3 + 1), 0xFFC000u);
    EXPECT_EQ(page5.at(36 + 20 * 7 + 3, 236 + 20 * 3 + 6), 0x00BFBFu) << "the form's panel";
    EXPECT_EQ(page5.at(36 + 20 * 7 + 14, 236 + 20 * 3 + 6), 0xFF00FFu) << "the form's own picture";
}

// Pictures whose pixel data is larger than the size where the cache deflates in chunks that the workers
// share: the file must not show how many workers took part, must pass qpdf and render the pixels, and a
// cache file that holds such parts must give the same file again.
TEST(LargePictures, OneWorkerAndEightWriteTheSameFileAndTheCacheFileGivesItBack) {
    Environment env;
    auto picture = [](int seed) {
        return [seed](int x, int y) {
            uint32_t grain = (uint32_t(x) * 2654435761u ^ uint32_t(y + seed) * 40503u) >> 29;
            return uint32_t(x * 255 / 400) << 16 | uint32_t((y * 255 / 300 + seed) & 0xFF) << 8 |
                   ((uint32_t(x / 16 + y / 16) % 2 ? 0xC0u : 0x30u) + grain);
        };
    };
    // 360 000 and 180 000 bytes of pixels: several whole chunks and a short last one.
    struct Placed {
        int w, h;
        std::function<uint32_t(int, int)> source;
        std::string png;
    };
    std::vector<Placed> placed = {{400, 300, picture(0), {}}, {300, 200, picture(77), {}}};
    for (Placed& p : placed) p.png = fx::png(p.w, p.h, 3, p.source);
    for (const Placed& p : placed) ASSERT_GT(size_t(p.w * p.h * 3), kSvsDeflateChunkedAbove);

    auto write = [&](uint32_t workers, const std::string& cache, const std::string& name) {
        registry::writeDword(registry::HKEY_LOCAL_MACHINE, "SOFTWARE\\Talvex\\ZizUvivovIZ\\4.0\\Threads",
                             "Concurrent Count", workers);
        registry::writeString(registry::HKEY_LOCAL_MACHINE, "SOFTWARE\\Talvex\\ZizUvivovIZ\\4.0\\Resource\\Cache",
                              "File Path", env.root.path + "/" + cache);
        fs::create_directories(env.root.path + "/" + cache);
        PDFApplication::run(nullptr);
        std::string path = env.root.path + "/" + name + ".pdf";
        {
            PDFFactory f;
            PDFDocument* d = f.createDocument(true, false, true, 0, 0, 1);
            for (const Placed& p : placed) {
                PDFImage* i = f.requestImage();
                i->insert(0, 0, p.png.data(), int32_t(p.png.size()), 0, 0);
                d->getPage()->addElement(i);
                d->commitPage();
            }
            d->save(path.c_str());
        }
        PDFApplication::terminate();
        return path;
    };
    std::string one = write(1, "cache-1", "large-1"), eight = write(8, "cache-8", "large-8");
    std::string oneBytes = readFileWithoutDates(one);
    ASSERT_GT(oneBytes.size(), 100000u);
    EXPECT_TRUE(oneBytes == readFileWithoutDates(eight)) << "one worker and eight wrote different files";
    writertest::checkFile(one, true, 2);
    for (size_t n = 0; n < placed.size(); ++n) {
        const Placed& p = placed[n];
        Picture page = render(one, int(n) + 1, "large-picture-page" + std::to_string(n + 1));
        ASSERT_EQ(page.w, 612);
        for (int y = 1; y < p.h - 1; y += 5)
            for (int x = 1; x < p.w - 1; x += 5)
                ASSERT_LE(offBy(p.source, x, y, page.at(36 + x, 36 + y)), 3) << "page " << n + 1 << " at " << x << "," << y;
    }
    // The pixel data as stored inflates with zlib, which checks what the PDF readers pass over: the whole
    // input's adler32 at the end of the stream.
    std::string json = writertest::run("qpdf --json=2 --json-key=qpdf '" + one + "'");
    std::regex image("\"obj:([0-9]+) 0 R\": \\{\\s*\"stream\": \\{\\s*\"dict\": \\{[^}]*\"/Width\": ([0-9]+)");
    size_t checked = 0;
    for (std::sregex_iterator m(json.begin(), json.end(), image), end; m != end; ++m)
        for (const Placed& p : placed) {
            if (std::stoi((*m)[2]) != p.w) continue;
            std::string raw = writertest::run("qpdf --show-object=" + (*m)[1].str() + " --raw-stream-data '" + one + "'");
            std::string rgb;
            for (int y = 0; y < p.h; ++y)
                for (int x = 0; x < p.w; ++x)
                    for (int s = 16; s >= 0; s -= 8) rgb += char(p.source(x, y) >> s & 0xFF);
            std::string out(rgb.size() + 1, '\0');
            uLongf n = uLongf(out.size());
            EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(raw.data()),
                                 uLong(raw.size())),
                      Z_OK);
            EXPECT_TRUE(out.substr(0, n) == rgb) << "picture " << p.w << " x " << p.h;
            ++checked;
        }
    EXPECT_EQ(checked, placed.size()) << json.substr(0, 3000);
    // The second server with the first one's cache finds the pictures in its file, as stored in chunks.
    ASSERT_TRUE(fs::exists(env.root.path + "/cache-1/" + PDFSrvCacheSettings::kFileName));
    std::string again = write(8, "cache-1", "large-again");
    EXPECT_TRUE(oneBytes == readFileWithoutDates(again)) << "the cached parts read back differ";
}

// Pictures of 16 bits a sample look as their 8-bit selves: a 16-bit grey ramp and a flat grey of 0x8000
// (PNG, nothing in the files saying how they are encoded), one red as a 16-bit PNG, a 16-bit TIFF and an
// 8-bit PNG, and a TIFF of four coloured strips whose directory comes first, all on one page.
TEST_F(ImageDocument, SixteenBitPicturesLookAsTheirEightBitSelves) {
    auto factory = std::make_unique<PDFFactory>();
    PDFDocument* doc = factory->createDocument(true, false, true, 0, 0, 1);
    auto red = [](int, int) { return uint64_t(0xDADA20204040); };
    auto bands = [](int, int y) {
        static const uint64_t colour[] = {0xFFFF00000000, 0x0000FFFF0000, 0x00000000FFFF, 0x808080808080};
        return colour[(y / 10) % 4];
    };
    const std::string pictures[] = {
        fx::png16(256, 20, 1, [](int x, int) { return uint64_t(x) * 257; }),
        fx::png16(40, 20, 1, [](int, int) { return uint64_t(0x8000); }),
        fx::png16(40, 20, 3, red),
        fx::tiffDirectoryFirst(40, 20, 16, 5, red),
        fx::png(40, 20, 3, [](int, int) { return 0xDA2040u; }),
        fx::tiffDirectoryFirst(40, 40, 8, 10, bands),
    };
    const int at[][2] = {{0, 0}, {0, 40}, {60, 40}, {120, 40}, {180, 40}, {0, 80}};
    for (size_t n = 0; n < std::size(pictures); ++n) {
        PDFImage* i = factory->requestImage();
        doc->getPage()->addElement(i);
        i->insert(at[n][0], at[n][1], pictures[n].data(), int32_t(pictures[n].size()), 0, 0);
    }
    doc->commitPage();
    std::string path = writertest::tempPdf("sixteen-bit.pdf");
    doc->save(path.c_str());
    factory.reset();
    writertest::checkFile(path, true, 1);

    Picture page = render(path, 1, "sixteen-bit");
    ASSERT_EQ(page.w, 612);
    for (int x = 0; x < 256; x += 15) EXPECT_NEAR(int(page.at(36 + x, 46) & 0xFF), x, 1) << "the ramp at " << x;
    EXPECT_NEAR(int(page.at(36 + 20, 86) & 0xFF), 128, 1) << "the grey of 0x8000";
    for (int x : {60, 120, 180}) EXPECT_EQ(page.at(36 + x + 20, 86), 0xDA2040u) << "the red at " << x;
    EXPECT_EQ(page.at(36 + 20, 116 + 5), 0xFF0000u);
    EXPECT_EQ(page.at(36 + 20, 116 + 15), 0x00FF00u);
    EXPECT_EQ(page.at(36 + 20, 116 + 25), 0x0000FFu);
    EXPECT_EQ(page.at(36 + 20, 116 + 35), 0x808080u);
}

namespace {
// zlib's CRC-32 worked by hand: the register steps forwards and backwards over a byte.
struct Crc32 {
    uint32_t table[256], top[256];
    Crc32() {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
            top[c >> 24] = n;  // each table entry has a top byte of its own
        }
    }
    uint32_t forward(uint32_t reg, uint8_t b) const { return table[(reg ^ b) & 0xFF] ^ (reg >> 8); }
    uint32_t backward(uint32_t reg, uint8_t b) const {
        uint32_t n = top[reg >> 24];
        return ((reg ^ table[n]) << 8) | (n ^ b);
    }
    // Writes at `at` the four bytes that give the whole of `bytes` the CRC `want`.
    void forge(std::string& bytes, size_t at, uint32_t want) const {
        uint32_t before = ~uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(at)));
        uint32_t after = ~want;
        for (size_t i = bytes.size(); i > at + 4; --i) after = backward(after, uint8_t(bytes[i - 1]));
        // The table entries the four bytes must pick follow from the register after them alone.
        uint8_t pick[4];
        for (int k = 3; k >= 0; --k) {
            pick[k] = uint8_t(top[after >> 24]);
            after = (after ^ table[pick[k]]) << 8;
        }
        for (int k = 0; k < 4; ++k) {
            bytes[at + size_t(k)] = char((before ^ pick[k]) & 0xFF);
            before = forward(before, uint8_t(bytes[at + size_t(k)]));
        }
    }
};

std::vector<uint32_t> greys() {
    std::vector<uint32_t> g(256);
    for (uint32_t i = 0; i < 256; ++i) g[i] = i * 0x010101u;
    return g;
}
}  // namespace

// Pictures that once passed for one: the same bytes of pixels in another shape, and two grey rows whose
// CRC-32 is one (four bytes of the second worked out for it). Each is its own image object and each place
// shows its own pixels.
TEST_F(ImageDocument, PicturesAlikeInBytesOrChecksumAreEachTheirOwn) {
    const uint32_t six[] = {0xE02020, 0x20C020, 0x2040E0, 0xE0E020, 0x20E0E0, 0xE020E0};
    std::string ramp(64, '\0'), forged(64, '\0');
    for (int x = 0; x < 64; ++x) ramp[size_t(x)] = char(x * 4), forged[size_t(x)] = char(255 - x * 4);
    Crc32().forge(forged, 60, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(ramp.data()), 64)));
    ASSERT_EQ(crc32(0, reinterpret_cast<const Bytef*>(ramp.data()), 64),
              crc32(0, reinterpret_cast<const Bytef*>(forged.data()), 64));
    auto grey = [](const std::string& row) {
        return [row](int x, int) { return uint32_t(uint8_t(row[size_t(x)])) * 0x010101u; };
    };
    struct Shown {
        const char* what;
        std::string dib;
        int w, h, scale, x, y;
        std::function<uint32_t(int, int)> pixel;
    };
    std::vector<Shown> pairs[] = {
        {{"3 x 2", fx::dib(3, 2, 24, [&](int x, int y) { return six[y * 3 + x]; }), 3, 2, 20, 0, 0,
          [&](int x, int y) { return six[y * 3 + x]; }},
         {"2 x 3", fx::dib(2, 3, 24, [&](int x, int y) { return six[y * 2 + x]; }), 2, 3, 20, 100, 0,
          [&](int x, int y) { return six[y * 2 + x]; }}},
        {{"grey ramp", fx::dib(64, 1, 8, [&](int x, int) { return uint32_t(uint8_t(ramp[size_t(x)])); }, greys()),
          64, 1, 4, 0, 100, grey(ramp)},
         {"forged grey row", fx::dib(64, 1, 8, [&](int x, int) { return uint32_t(uint8_t(forged[size_t(x)])); }, greys()),
          64, 1, 4, 0, 150, grey(forged)}},
    };
    auto factory = std::make_unique<PDFFactory>();
    PDFDocument* doc = factory->createDocument(true, false, true, 0, 0, 1);
    for (auto& pair : pairs) {
        uint32_t crc[2];
        for (int n = 0; n < 2; ++n) {
            PDF_HGLOBAL__ g{pair[n].dib.data(), pair[n].dib.size()};
            PDFImage* i = factory->requestImage();
            doc->getPage()->addElement(i);
            i->insert(pair[n].x, pair[n].y, &g, pair[n].w * pair[n].scale, pair[n].h * pair[n].scale);
            crc[n] = i->getCrc();
        }
        EXPECT_NE(crc[0], crc[1]) << pair[0].what << " and " << pair[1].what;
    }
    doc->commitPage();
    std::string path = writertest::tempPdf("pictures-alike.pdf");
    doc->save(path.c_str());
    factory.reset();
    writertest::checkFile(path, true, 1);
    std::string json = writertest::run("qpdf --json=2 --json-key=qpdf '" + path + "'");
    EXPECT_EQ(count(json, "\"/Subtype\": \"/Image\""), 4u) << "an image object for each picture";

    Picture page = render(path, 1, "pictures-alike");
    ASSERT_EQ(page.w, 612);
    for (auto& pair : pairs)
        for (const Shown& s : pair)
            for (int y = 0; y < s.h; ++y)
                for (int x = 0; x < s.w; ++x) {
                    uint32_t got = page.at(36 + s.x + x * s.scale + s.scale / 2, 36 + s.y + y * s.scale + s.scale / 2);
                    EXPECT_EQ(got, s.pixel(x, y)) << s.what << " at " << x << "," << y << std::hex << ": " << got;
                }
}

// A kept cache file that holds another resource at a key a picture's resources would take: a font's widths
// or another picture (one of an older cache, or of the same CRC-32) at the picture's own key, a picture at
// its data's key, image data at its colour space's key. The picture takes keys of its own: the page shows
// it, the save succeeds, and the other resource stays as it was.
TEST_F(ImageDocument, OtherResourcesAtAPicturesKeysMoveItAside) {
    const std::string folder = env.root.path + "/kept-cache";
    fs::create_directories(folder);
    registry::writeString(registry::HKEY_LOCAL_MACHINE, "SOFTWARE\\Talvex\\ZizUvivovIZ\\4.0\\Resource\\Cache",
                          "File Path", folder);
    auto freshCache = [&] {
        PDFApplication::terminate();
        fs::remove(folder + "/" + PDFSrvCacheSettings::kFileName);
        PDFApplication::run(nullptr);
        PDFSrvCacheSettings s;
        s.folder = folder;
        PDFSrvCacheBroker::configure(s);
        return PDFSrvCacheBroker::instance();
    };
    const uint32_t three[] = {0xC02020, 0x20A040, 0x3040C0};
    auto pixel = [&](int x, int y) { return three[(x / 2 + y / 2) % 3]; };
    const std::string dib = fx::dib(8, 8, 24, pixel);
    auto place = [&](PDFFactory& f, PDFDocument* d) {
        PDF_HGLOBAL__ g{dib.data(), dib.size()};
        PDFImage* i = f.requestImage();
        d->getPage()->addElement(i);
        i->insert(0, 0, &g, 80, 80);
        return i->getCrc();
    };
    // The picture's keys where nothing else is cached: its image, its data and its colour space.
    uint32_t keys[3] = {};
    {
        PDFSrvCacheBroker* broker = freshCache();
        PDFFactory f;
        keys[0] = place(f, f.createDocument());
        for (int n = 1; n < 3; ++n) {
            PDFSrvCacheResource* r = broker->findResource(keys[n - 1], 0);
            ASSERT_TRUE(r);
            keys[n] = r->nextCrc;
            r->release();
        }
        ASSERT_NE(keys[2], 0u) << "a palette picture";
    }
    struct Case {
        const char* what;
        int at;  // which of the keys
        int16_t type;
    } cases[] = {
        {"a font's widths at the picture's key", 0, kPdfFontWidths},
        {"another picture at the picture's key", 0, kPdfImage},
        {"a picture at its data's key", 1, kPdfImage},
        {"image data at its colour space's key", 2, kPdfImageData},
    };
    for (const Case& c : cases) {
        PDFSrvCacheBroker* broker = freshCache();
        const uint32_t key = keys[c.at];
        if (c.type == kPdfImage) {
            // A white picture of 2 x 2 pixels.
            const uint32_t white = 0x5EED0000u + uint32_t(c.at);
            broker->addResource(white, kPdfImageData, "", std::string(12, '\xFF'), 0, 0)->release();
            broker->addResource(key, kPdfImage, "/Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB ",
                                "", white, 0)->release();
        } else {
            broker->addResource(key, c.type, "", std::string(8, '\0'), 0, 0)->release();
        }
        // The next server finds them in the cache file alone.
        PDFApplication::terminate();
        PDFApplication::run(nullptr);
        auto factory = std::make_unique<PDFFactory>();
        PDFDocument* doc = factory->createDocument(true, false, true, 0, 0, 1);
        EXPECT_NE(place(*factory, doc), keys[0]) << c.what;
        doc->commitPage();
        std::string path = writertest::tempPdf("picture-moved-aside.pdf");
        doc->save(path.c_str());
        factory.reset();
        writertest::checkFile(path, true, 1);
        Picture page = render(path, 1, "picture-moved-aside-" + std::to_string(&c - cases));
        ASSERT_EQ(page.w, 612) << c.what;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(page.at(36 + x * 10 + 5, 36 + y * 10 + 5), pixel(x, y)) << c.what << " at " << x << "," << y;
        PDFSrvCacheResource* other = PDFSrvCacheBroker::instance()->findResource(key, 0);
        ASSERT_TRUE(other) << c.what;
        EXPECT_EQ(other->type, c.type) << c.what;
        other->release();
    }
}

// Documents of several threads place pictures in the one cache at once: each the same large picture, and a
// small one of its own colour. Each file shows the shared picture and its own, none another's.
TEST_F(ImageDocument, PicturesPlacedFromSeveralThreadsAtOnceAreEachShownAsThemselves) {
    constexpr int kThreads = 4;
    const std::string shared = fx::dib(160, 120, 24, gradient);
    auto own = [](int t) { return uint32_t(0x30 + 0x40 * t) << 16 | 0x8000u | uint32_t(0xF0 - 0x30 * t); };
    const std::vector<std::string> paths =
        writertest::savedOnThreads(kThreads, "pictures-threads", [&](int t, const std::string& path) {
            const std::string mine = fx::dib(8, 8, 24, [&](int, int) { return own(t); });
            auto factory = std::make_unique<PDFFactory>();
            PDFDocument* doc = factory->createDocument(true, false, true, 0, 0, 1);
            for (const std::string* dib : {&shared, &mine}) {
                PDF_HGLOBAL__ g{dib->data(), dib->size()};
                PDFImage* i = factory->requestImage();
                doc->getPage()->addElement(i);
                if (dib == &shared) i->insert(0, 0, &g, 160, 120);
                else i->insert(200, 0, &g, 40, 40);
            }
            doc->commitPage();
            doc->save(path.c_str());
        });
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        writertest::checkFile(paths[size_t(t)], true, 1);
        Picture page = render(paths[size_t(t)], 1, "pictures-threads-" + std::to_string(t));
        ASSERT_EQ(page.w, 612);
        for (int y = 5; y < 120; y += 20)
            for (int x = 5; x < 160; x += 20) ASSERT_LE(offBy(gradient, x, y, page.at(36 + x, 36 + y)), 3) << x << "," << y;
        EXPECT_EQ(page.at(36 + 220, 36 + 20), own(t));
    }
}
