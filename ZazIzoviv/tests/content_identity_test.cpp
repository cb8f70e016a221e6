// Forms and fonts are known by what they are, not by a CRC-32 alone: two forms of one CRC-32 within a
// document and across documents through the cache file, a form at the key of a picture the page already
// placed, and font names made to have a standard font's identity. Each collision is made here by choosing
// digits of a text: a CRC-32 is affine in the bits of a text of fixed length, so the digits that give the
// CRC wanted follow by elimination from what flipping each one does.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "../Factory/PDFResourceKeys.h"
#include "../Server/PDFSrvResourceCacheFile.h"
#include "PDFDocument.h"
#include "PDFErrors.h"
#include "PDFFactory.h"
#include "PDFField.h"
#include "PDFImage.h"
#include "PDFPage.h"
#include "PDFPath.h"
#include "PDFSharedImage.h"
#include "PDFSrvFontResources.h"
#include "PDFSrvResourceCache.h"
#include "PDFText.h"
#include "imaging_fixtures.h"
#include "page_pictures.h"
#include "pdfservices/SvsMessage.h"
#include "pipeline_support.h"
#include "registry/registry.h"
#include "writer_fixture.h"

using namespace pipeline_test;
namespace fx = imaging_fixtures;
namespace fs = std::filesystem;

namespace {
constexpr int kDigits = 48;

// Digits ('0' and '1', or two other characters) that make crcOf give want, found by elimination over
// GF(2) from the change each digit makes alone; empty when none do. The prediction is checked on one more
// set of digits, so a CRC that is not affine in them fails here and not later.
std::string forgedDigits(const std::function<uint32_t(const std::string&)>& crcOf, uint32_t want, char zero = '0',
                         char one = '1') {
    const std::string zeros(kDigits, zero);
    const uint32_t base = crcOf(zeros);
    struct Row {
        uint32_t change = 0;
        uint64_t digits = 0;
    } pivot[32];
    std::vector<uint32_t> changes;
    for (int i = 0; i < kDigits; ++i) {
        std::string s = zeros;
        s[size_t(i)] = one;
        Row r{crcOf(s) ^ base, uint64_t(1) << i};
        changes.push_back(r.change);
        for (int b = 31; b >= 0 && r.change; --b) {
            if (!((r.change >> b) & 1)) continue;
            if (!pivot[b].change) {
                pivot[b] = r;
                break;
            }
            r.change ^= pivot[b].change, r.digits ^= pivot[b].digits;
        }
    }
    auto text = [&](uint64_t digits) {
        std::string s = zeros;
        for (int i = 0; i < kDigits; ++i)
            if ((digits >> i) & 1) s[size_t(i)] = one;
        return s;
    };
    uint32_t predicted = base;
    for (int i = 0; i < kDigits; i += 3) predicted ^= changes[size_t(i)];
    EXPECT_EQ(crcOf(text(0x249249249249ull)), predicted) << "the CRC is affine in the digits";
    uint32_t need = want ^ base;
    uint64_t digits = 0;
    for (int b = 31; b >= 0; --b) {
        if (!((need >> b) & 1)) continue;
        if (!pivot[b].change) return "";
        need ^= pivot[b].change, digits ^= pivot[b].digits;
    }
    return text(digits);
}

class ContentIdentity : public StartedBuilder {
protected:
    // A server whose resource cache lies in the folder named, afresh or as an earlier server left it.
    void serveWithCache(const std::string& name, bool fresh) {
        const std::string folder = env.root.path + "/" + name;
        fs::create_directories(folder);
        registry::writeString(registry::HKEY_LOCAL_MACHINE, "SOFTWARE\\Talvex\\ZizUvivovIZ\\4.0\\Resource\\Cache",
                              "File Path", folder);
        PDFApplication::terminate();
        if (fresh) fs::remove(folder + "/" + PDFSrvCacheSettings::kFileName);
        PDFApplication::run(nullptr);
        // The stop took the protocol and its logger: the new server's log is recorded afresh.
        log = new RecordingLogger();
        EFErrorProtocol::instance()->insertLogger(log);
        PDFSrvCacheSettings s;
        s.folder = folder;
        PDFSrvCacheBroker::configure(s);
        ASSERT_TRUE(PDFSrvCacheBroker::instance()->hasDiskTier());
    }

    // A fresh cache whose first held of the 64 keys a search from first tries hold other resources; the 64.
    std::vector<uint32_t> serveWithKeysHeld(const std::string& name, uint32_t first, size_t held) {
        std::vector<uint32_t> keys{first};
        while (keys.size() < 64) keys.push_back(pdfNextResourceKey(keys.back()));
        serveWithCache(name, true);
        for (size_t i = 0; i < held; ++i)
            PDFSrvCacheBroker::instance()
                ->addResource(keys[i], kPdfFontWidths, "", std::string(8, '\0'), 0, 0)
                ->release();
        return keys;
    }

    // A form of 540 x 30: a green band along its top, 300 wide and 10 high, and a line of text below it.
    static PDFSharedForm* textForm(PDFFactory& f, PDFDocument& d, const std::string& text) {
        PDFSharedForm* form = f.requestSharedForm();
        form->setSize(540, 30);
        d.scopeToForm(form, 540, 30);
        PDFPath* band = f.requestPath();
        band->setFillColorRGB(0, 0.75, 0);
        band->rectangle(0, 0, 300, 10);
        band->paint(PDFPath::fill);
        form->addElement(band);
        PDFText* t = f.requestText();
        t->setFont("Helvetica", 9);
        t->insert(0, 12, text.c_str());
        form->addElement(t);
        d.scopeToForm(nullptr);
        return form;
    }
    static uint32_t formCrc(PDFFactory& f, PDFDocument& d, const std::string& text) {
        PDFSharedForm* form = textForm(f, d, text);
        form->resolve(nullptr);
        return form->getCrc();
    }
    // The text of a form made to have the CRC want: prefix and forged digits. The forms it is worked out
    // with go to the cache the server has now, not to the one the test then uses.
    std::string forgedText(const std::string& prefix, uint32_t want) {
        PDFFactory f;
        PDFDocument* d = f.createDocument();
        std::string digits = forgedDigits([&](const std::string& s) { return formCrc(f, *d, prefix + s); }, want);
        EXPECT_FALSE(digits.empty()) << "no digits give the CRC wanted";
        return prefix + digits;
    }
    // The text of a form whose CRC-32 is that of the form of kAlice.
    static constexpr const char* kAlice = "Pay 100 EUR to Alice, account 11-22-33";
    std::string forgedMallory() {
        uint32_t aliceCrc = 0;
        {
            PDFFactory f;
            aliceCrc = formCrc(f, *f.createDocument(), kAlice);
        }
        return forgedText("Pay 900 EUR to Mallory, account 99-88-77, ref ", aliceCrc);
    }
    static void place(PDFFactory& f, PDFDocument& d, PDFSharedForm* form, double y) {
        PDFSharedElement* e = f.requestSharedElement();
        d.getPage()->addElement(e);
        e->setResource(form, 0, y, 1, 1);
    }
    static std::string pageText(const std::string& path, int page) {
        return writertest::run("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + path +
                               "' -");
    }
    // A line of text in the font named.
    static void textLine(PDFFactory& f, PDFDocument& d, const std::string& font, double y, const char* text) {
        PDFText* t = f.requestText();
        t->setFont(font.c_str(), 12);
        t->insert(0, y, text);
        d.getPage()->addElement(t);
    }
    // Saves a document of one page, which draw fills: nothing may fail on the way.
    // listedOnly: only the font programs the "Embeded" list names are embedded.
    static void saveOnePage(const std::string& path, const std::function<void(PDFFactory&, PDFDocument&)>& draw,
                            bool listedOnly = false) {
        auto factory = std::make_unique<PDFFactory>();
        PDFDocument* doc = factory->createDocument(true, listedOnly, true, 0, 0, 1);
        std::string why;
        int64_t thrown = thrownNumber(
            [&] {
                draw(*factory, *doc);
                doc->commitPage();
                doc->save(path.c_str());
            },
            &why);
        EXPECT_EQ(thrown, -1) << why;
        factory.reset();
        writertest::checkFile(path, true, 1);
    }
    // The form objects of a file, as qpdf lists its objects.
    static size_t formObjects(const std::string& path) {
        std::string json = writertest::run("qpdf --json=2 --json-key=qpdf '" + path + "'");
        size_t forms = 0;
        for (size_t at = json.find("\"/Subtype\": \"/Form\""); at != std::string::npos;
             at = json.find("\"/Subtype\": \"/Form\"", at + 1))
            ++forms;
        return forms;
    }
    // The fonts pdffonts lists, each name followed by a blank.
    static std::string fontsOf(const std::string& path) { return writertest::run("pdffonts '" + path + "'"); }
    // What pdffonts says of the font's embedding ("yes" or "no").
    static std::string embedded(const std::string& fonts, const std::string& font) {
        size_t at = fonts.find(font + " ");
        if (at == std::string::npos) return "absent";
        std::istringstream words(fonts.substr(at, fonts.find('\n', at) - at));
        std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
        return w.size() > 3 ? w[3] : "?";
    }
    // The name of a real TrueType face, with blanks and underscores (which the font folders' index ignores)
    // chosen to give it the identity of another font name.
    static std::string forgedFaceName(const std::string& face, const std::string& identityOf) {
        const uint32_t want = pdfSrvFontIdentity(identityOf, kPdfFontTrueType);
        return face + forgedDigits([&](const std::string& s) { return pdfSrvFontIdentity(face + s, kPdfFontTrueType); },
                                   want, ' ', '_');
    }
    // Whether any entry of the log says a font was not available.
    bool anyFallback() {
        std::lock_guard<std::mutex> g(log->m);
        for (const auto& e : log->entries)
            if (e.text.find("is not available") != std::string::npos) return true;
        return false;
    }
    bool logged(const std::string& text) {
        std::lock_guard<std::mutex> g(log->m);
        for (const auto& e : log->entries)
            if (e.text == text) return true;
        return false;
    }
};
}  // namespace

// Two shared forms whose content has one CRC-32, on two pages of a document, and the second alone in a
// later document that finds the first in the cache file: every page shows its own form's text.
TEST_F(ContentIdentity, FormsOfOneChecksumShowEachItsOwnTextWithinADocumentAndAcrossDocuments) {
    const std::string alice = kAlice, mallory = forgedMallory();
    ASSERT_FALSE(HasFailure());

    serveWithCache("kept-cache", true);
    const std::string first = writertest::tempPdf("forged-forms.pdf"), later = writertest::tempPdf("forged-form-later.pdf");
    {
        auto factory = std::make_unique<PDFFactory>();
        PDFDocument* doc = factory->createDocument(true, false, true, 0, 0, 1);
        place(*factory, *doc, textForm(*factory, *doc, alice), 0);
        doc->commitPage();
        place(*factory, *doc, textForm(*factory, *doc, mallory), 0);
        doc->commitPage();
        doc->save(first.c_str());
    }
    writertest::checkFile(first, true, 2);
    EXPECT_NE(pageText(first, 1).find("Alice"), std::string::npos) << pageText(first, 1);
    EXPECT_EQ(pageText(first, 1).find("Mallory"), std::string::npos) << pageText(first, 1);
    EXPECT_NE(pageText(first, 2).find(mallory), std::string::npos) << pageText(first, 2);
    EXPECT_EQ(pageText(first, 2).find("Alice"), std::string::npos) << pageText(first, 2);

    // The next server knows the forms from the cache file alone.
    serveWithCache("kept-cache", false);
    {
        auto factory = std::make_unique<PDFFactory>();
        PDFDocument* doc = factory->createDocument(true, false, true, 0, 0, 1);
        place(*factory, *doc, textForm(*factory, *doc, mallory), 0);
        place(*factory, *doc, textForm(*factory, *doc, alice), 100);
        doc->commitPage();
        doc->save(later.c_str());
    }
    writertest::checkFile(later, true, 1);
    const std::string text = pageText(later, 1);
    EXPECT_NE(text.find(mallory), std::string::npos) << text;
    EXPECT_NE(text.find(alice), std::string::npos) << text;
    EXPECT_EQ(formObjects(later), 2u) << "a form object for each form";
}

// A document that placed a form finds it again in its own table, on any later page and from any form object
// of its bytes, and a form of the same CRC-32 with other bytes is never taken for it: every page shows its own
// text, and the file holds one form object for each content.
TEST_F(ContentIdentity, AFormPlacedAgainIsTheDocumentsOwnAndAFormOfItsChecksumStaysApart) {
    const std::string alice = kAlice, mallory = forgedMallory();
    ASSERT_FALSE(HasFailure());
    serveWithCache("own-table", true);
    const std::string path = writertest::tempPdf("forms-again.pdf");
    const std::vector<std::string> pages = {alice, mallory, alice, mallory, alice};
    {
        auto factory = std::make_unique<PDFFactory>();
        PDFDocument* doc = factory->createDocument(true, false, true, 0, 0, 1);
        for (const std::string& text : pages) {
            place(*factory, *doc, textForm(*factory, *doc, text), 0);
            doc->commitPage();
        }
        doc->save(path.c_str());
    }
    writertest::checkFile(path, true, int(pages.size()));
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::string text = pageText(path, int(i + 1)), other = pages[i] == alice ? "Mallory" : "Alice";
        EXPECT_NE(text.find(pages[i]), std::string::npos) << "page " << i + 1 << ": " << text;
        EXPECT_EQ(text.find(other), std::string::npos) << "page " << i + 1 << ": " << text;
    }
    EXPECT_EQ(formObjects(path), 2u) << "a form object for each content";
}

// Documents of several threads place the two forms of one CRC-32 at once, in either order, into one cache:
// every page of every file shows its own form's text.
TEST_F(ContentIdentity, FormsOfOneChecksumFromSeveralThreadsAtOnceShowEachItsOwnText) {
    const std::string alice = kAlice, mallory = forgedMallory();
    ASSERT_FALSE(HasFailure());
    serveWithCache("threads-cache", true);
    constexpr int kThreads = 6;
    const std::vector<std::string> paths =
        writertest::savedOnThreads(kThreads, "forged-forms-thread", [&](int t, const std::string& path) {
            auto factory = std::make_unique<PDFFactory>();
            PDFDocument* doc = factory->createDocument(true, false, true, 0, 0, 1);
            for (const std::string* text : t % 2 ? std::vector{&mallory, &alice} : std::vector{&alice, &mallory}) {
                place(*factory, *doc, textForm(*factory, *doc, *text), 0);
                doc->commitPage();
            }
            doc->save(path.c_str());
        });
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        const std::string& first = t % 2 ? mallory : alice;
        const std::string& second = t % 2 ? alice : mallory;
        EXPECT_NE(pageText(paths[size_t(t)], 1).find(first), std::string::npos) << pageText(paths[size_t(t)], 1);
        EXPECT_NE(pageText(paths[size_t(t)], 2).find(second), std::string::npos) << pageText(paths[size_t(t)], 2);
    }
}

// A form whose CRC-32 is the key of a picture the page already placed: the picture is drawn where it is
// placed, and the form, with its green band and its text, where it is.
TEST_F(ContentIdentity, AFormAtTheKeyOfAPlacedPictureAndThePictureAreEachDrawnAsThemselves) {
    const uint32_t three[] = {0xC02020, 0x2040C0, 0xE0A020};
    auto pixel = [&](int x, int y) { return three[(x / 2 + y / 2) % 3]; };
    const std::string dib = fx::dib(8, 8, 24, pixel);
    auto placePicture = [&](PDFFactory& f, PDFDocument& d) {
        PDF_HGLOBAL__ g{dib.data(), dib.size()};
        PDFImage* i = f.requestImage();
        d.getPage()->addElement(i);
        i->insert(0, 0, &g, 80, 80);
        return i->getCrc();
    };
    uint32_t pictureKey = 0;
    {
        PDFFactory f;
        pictureKey = placePicture(f, *f.createDocument());
    }
    const std::string text = forgedText("The form's own text, ref ", pictureKey);
    ASSERT_FALSE(HasFailure());

    serveWithCache("kept-cache", true);
    const std::string path = writertest::tempPdf("form-at-a-pictures-key.pdf");
    {
        auto factory = std::make_unique<PDFFactory>();
        PDFDocument* doc = factory->createDocument(true, false, true, 0, 0, 1);
        EXPECT_EQ(placePicture(*factory, *doc), pictureKey);
        place(*factory, *doc, textForm(*factory, *doc, text), 100);
        doc->commitPage();
        doc->save(path.c_str());
    }
    writertest::checkFile(path, true, 1);
    EXPECT_NE(pageText(path, 1).find(text), std::string::npos) << pageText(path, 1);
    Picture page = render(path, 1, "form-at-a-pictures-key");
    ASSERT_EQ(page.w, 612);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(page.at(36 + x * 10 + 5, 36 + y * 10 + 5), pixel(x, y)) << "the picture at " << x << "," << y;
    // The form hangs from 100 below the top margin: its green band is its top 10 points.
    for (int x = 5; x < 300; x += 40) EXPECT_EQ(page.at(36 + x, 36 + 100 + 5), 0x00BF00u) << "the form's band at " << x;
    EXPECT_EQ(page.at(36 + 400, 36 + 100 + 5), 0xFFFFFFu) << "beside the form's band";
}

// Font names made to have Courier's identity (the CRC-32 of name and type) as a standard font, and as a
// TrueType font: neither is Courier, whichever the document had already; each is drawn in the fallback
// with the warning that says so.
TEST_F(ContentIdentity, AFontNameMadeToHaveAnotherFontsIdentityGetsTheFallbackAndItsWarning) {
    const uint32_t courier = pdfSrvFontIdentity("Courier", kPdfFontType1);
    for (int16_t as : {kPdfFontType1, kPdfFontTrueType}) {
        SCOPED_TRACE(as);
        const std::string name =
            "Forged" + forgedDigits([&](const std::string& s) { return pdfSrvFontIdentity("Forged" + s, as); },
                                    courier, 'a', 'b');
        ASSERT_EQ(pdfSrvFontIdentity(name, as), courier);
        const std::string path = writertest::tempPdf("forged-font-name.pdf");
        {
            auto factory = std::make_unique<PDFFactory>();
            PDFDocument* doc = factory->createDocument(true, false, true, 0, 0, 1);
            for (const std::string& font : {std::string("Courier"), name}) {
                PDFText* t = factory->requestText();
                t->setFont(font.c_str(), 12);
                t->insert(0, font == name ? 40 : 0, ("in " + font.substr(0, 7)).c_str());
                doc->getPage()->addElement(t);
            }
            doc->commitPage();
            doc->save(path.c_str());
        }
        writertest::checkFile(path, true, 1);
        EXPECT_TRUE(logged(pdfMessage(0x7D27CE84, {name, "Times-Roman"})));
        std::string fonts = writertest::run("pdffonts '" + path + "'");
        EXPECT_NE(fonts.find("Courier"), std::string::npos) << fonts;
        EXPECT_NE(fonts.find("Times-Roman"), std::string::npos) << fonts;
    }
}

// The cache compares a form with what it holds as the form was given: its content compressed in memory and
// in the file is inflated for the comparison, and no further than one byte past the content compared
// with. The cache file is the fuzz seed of compressed forms: one form of known content, and one whose
// stream inflates to 200,000 bytes.
TEST_F(ContentIdentity, TheCacheComparesAFormsCompressedContentAsItWasGiven) {
    const std::string folder = env.root.path + "/compare";
    fs::create_directories(folder);
    fs::copy_file(std::string(PDFBUILDER_SOURCES) + "/tests/fuzz/pdfcache/corpus/compressed-forms.cac",
                  folder + "/" + PDFSrvCacheSettings::kFileName);
    PDFSrvCacheSettings settings;
    settings.folder = folder;
    PDFSrvCacheBroker broker(settings);
    ASSERT_TRUE(broker.hasDiskTier());

    std::string content;
    for (int i = 0; i < 8; ++i) content += "0 0 m 100 100 l S 0.5 g 10 10 80 80 re f ";
    const std::string part1 = std::string(4, '\0') + "/BBox [ 0 0 100 100 ] /FormType 1 ";
    const std::string added = content + "0 g ";
    broker.addResource(0x5EED, kPdfForm, part1, added, 0, 0)->release();
    // A form large enough that the cache file alone keeps its content, deflated in chunks.
    std::string large;
    for (uint32_t v = 1; large.size() < 400000;) {
        v = v * 1103515245u + 12345u;
        large += std::to_string(v >> 8) + " 0 m ";
    }
    std::string largeOther = large;
    largeOther[largeOther.size() / 2] ^= 1;
    broker.addResource(0x1A26E, kPdfForm, part1, large, 0, 0)->release();
    struct Case {
        const char* what;
        uint32_t key;
        std::string part2, part1;
        bool same;
    } cases[] = {
        {"the stored form", 0x1234ABCD, content, part1, true},
        {"the stored form, its content cut by a byte", 0x1234ABCD, content.substr(1), part1, false},
        {"the stored form, its content a byte longer", 0x1234ABCD, content + " ", part1, false},
        {"the stored form with another dictionary", 0x1234ABCD, content, part1 + "/Matrix [ 1 0 0 1 0 0 ] ", false},
        {"a form added now", 0x5EED, added, part1, true},
        {"a form added now, its content other bytes", 0x5EED, content + "1 g ", part1, false},
        {"a large form", 0x1A26E, large, part1, true},
        {"a large form, one bit in its middle other", 0x1A26E, largeOther, part1, false},
        {"a stream of 200,000 bytes, compared with none", 0x0BADF00D, "", std::string(4, '\0'), false},
        {"a stream of 200,000 bytes, compared with 16", 0x0BADF00D, std::string(16, '\0'), std::string(4, '\0'), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(broker.holds(c.key, kPdfForm, c.part2, &c.part1), c.same) << c.what;
        EXPECT_FALSE(broker.holds(c.key, kPdfImage, c.part2, &c.part1)) << c.what << ", as a picture";
    }
    PDFSrvCacheResource* stored = broker.findResource(0x1234ABCD, 0);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->part2Compressed) << "the seed's content is compressed";
    stored->release();
    PDFSrvCacheResource* now = broker.findResource(0x5EED, 0);
    ASSERT_TRUE(now);
    EXPECT_TRUE(now->part2Compressed) << "the cache compresses a form's content";
    now->release();
    PDFSrvCacheResource* kept = broker.findResource(0x1A26E, 0);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->part2InFile) << "the large form's content is in the cache file alone";
    kept->release();
}

// A form's search tries 64 keys: with the first 63 held by other resources it takes the last, and with all
// 64 held it is refused with an error that says so, the cache left as it was.
TEST_F(ContentIdentity, AFormWhoseSixtyFourKeysAreAllHeldIsRefused) {
    const std::string text = "A form whose keys are held";
    uint32_t first = 0;
    {
        PDFFactory f;
        first = formCrc(f, *f.createDocument(), text);
    }
    for (size_t held : {size_t(63), size_t(64)}) {
        SCOPED_TRACE(held);
        const std::vector<uint32_t> keys = serveWithKeysHeld("full-cache", first, held);
        PDFSrvCacheBroker* broker = PDFSrvCacheBroker::instance();
        auto factory = std::make_unique<PDFFactory>();
        PDFDocument* doc = factory->createDocument(true, false, true, 0, 0, 1);
        PDFSharedForm* form = textForm(*factory, *doc, text);
        std::string why;
        int64_t thrown = thrownNumber([&] { form->resolve(nullptr); }, &why);
        if (held == 64) {
            EXPECT_EQ(thrown, int64_t(pdfmsg::badArgument));
            EXPECT_NE(why.find("every key the form's identity leads to"), std::string::npos) << why;
        } else {
            EXPECT_EQ(thrown, -1) << why;
            EXPECT_EQ(form->getCrc(), keys[63]);
        }
        for (size_t i = 0; i < held; ++i) EXPECT_EQ(broker->typeAt(keys[i]), kPdfFontWidths) << i;
    }
}

// A TrueType font's keys (its head's, and those of its widths, descriptor and program that follow from it)
// taken first by a form made to have one of them: the font is still drawn as itself and embedded, in this
// run and in a later one with the same cache file, and the form shows its own text.
TEST_F(ContentIdentity, AFormAtATrueTypeFontsKeysLeavesTheFontItself) {
    const std::string font = "Liberation Sans";
    const uint32_t head = pdfSrvFontIdentity(font, kPdfFontTrueType);
    const struct {
        const char* what;
        uint32_t key;
    } keys[] = {{"head", head},
                {"widths", pdfSrvDependentIdentity(head, "Widths")},
                {"descriptor", pdfSrvDependentIdentity(head, "Descriptor")},
                {"program", pdfSrvDependentIdentity(head, "Embeded")}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.what);
        const std::string text = forgedText("A form at the font's key, ref ", k.key);
        for (bool fresh : {true, false}) {
            SCOPED_TRACE(fresh ? "a fresh cache" : "the cache file of the run before");
            serveWithCache(std::string("font-keys-") + k.what, fresh);
            const std::string path = writertest::tempPdf(std::string("form-at-font-key-") + k.what + ".pdf");
            saveOnePage(path, [&](PDFFactory& f, PDFDocument& d) {
                PDFSharedForm* form = textForm(f, d, text);
                if (fresh) {
                    form->resolve(nullptr);
                    EXPECT_EQ(form->getCrc(), k.key) << "the form took the key first";
                }
                place(f, d, form, 100);
                textLine(f, d, font, 0, "Drawn in its own face");
            });
            EXPECT_FALSE(anyFallback());
            const std::string shown = pageText(path, 1);
            EXPECT_NE(shown.find("Drawn in its own face"), std::string::npos) << shown;
            EXPECT_NE(shown.find(text), std::string::npos) << shown;
            std::string fonts = fontsOf(path);
            EXPECT_NE(fonts.find("LiberationSans "), std::string::npos) << fonts;
            EXPECT_EQ(fonts.find("Times"), std::string::npos) << fonts;
        }
    }
}

// Font names that find a real TrueType font whatever their case, blanks and length (the folders' index
// ignores them), one of them made to have another real font's identity: each is drawn in the face its name
// finds, in either order, with no warning.
TEST_F(ContentIdentity, FontNamesThatFindARealFontAreThatFontWhateverTheirIdentity) {
    const uint32_t serifKey = pdfSrvFontIdentity("Liberation Serif", kPdfFontTrueType);
    const std::string forged = forgedFaceName("Liberation Sans", "Liberation Serif");
    ASSERT_EQ(pdfSrvFontIdentity(forged, kPdfFontTrueType), serifKey);
    const std::string serif = "Liberation Serif", upper = "LIBERATION SANS",
                      longName = "Liberation" + std::string(70000, ' ') + "Sans";
    const std::vector<std::vector<const std::string*>> orders = {{&serif, &forged, &longName, &upper},
                                                                 {&forged, &serif, &longName}};
    for (size_t o = 0; o < orders.size(); ++o) {
        SCOPED_TRACE(o);
        serveWithCache("font-names", true);
        const std::string path = writertest::tempPdf("font-names-" + std::to_string(o) + ".pdf");
        saveOnePage(path, [&](PDFFactory& f, PDFDocument& d) {
            double y = 0;
            for (const std::string* font : orders[o])
                textLine(f, d, *font, y += 20, font == &serif ? "serif line" : "sans line");
        });
        EXPECT_FALSE(anyFallback());
        std::string fonts = fontsOf(path);
        EXPECT_NE(fonts.find("LiberationSans "), std::string::npos) << fonts;
        EXPECT_NE(fonts.find("LiberationSerif "), std::string::npos) << fonts;
        EXPECT_EQ(fonts.find("Times"), std::string::npos) << fonts;
    }
}

// The "Embeded" list names the fonts whose programs a document that asks for it embeds, by the names they
// are asked by: a face asked by a name made to have a listed name's identity is not embedded, and the
// listed font, moved on from the key that name took, still is.
TEST_F(ContentIdentity, TheEmbeddingListGoesByTheNameAFontWasAskedBy) {
    const std::string forged = forgedFaceName("Liberation Sans", "Liberation Serif");
    registry::writeString(registry::HKEY_LOCAL_MACHINE, "SOFTWARE\\Talvex\\ZizUvivovIZ\\4.0\\Fonts", "Embeded",
                          "Liberation Serif");
    serveWithCache("embedding-list", true);
    const std::string path = writertest::tempPdf("embedding-list.pdf");
    saveOnePage(
        path,
        [&](PDFFactory& f, PDFDocument& d) {
            textLine(f, d, forged, 0, "sans line");
            textLine(f, d, "Liberation Serif", 20, "serif line");
        },
        true);
    const std::string fonts = fontsOf(path);
    EXPECT_EQ(embedded(fonts, "LiberationSerif"), "yes") << fonts;
    EXPECT_EQ(embedded(fonts, "LiberationSans"), "no") << fonts;
}

// Documents of several threads at once ask for a face by a name made to have another face's identity and
// for that other face, in either order, in one cache: every file has both faces, and no warning is logged.
TEST_F(ContentIdentity, FontsOfOneIdentityFromSeveralThreadsAtOnceAreEachTheirOwnFace) {
    const std::string forged = forgedFaceName("Liberation Sans", "Liberation Serif"), serif = "Liberation Serif";
    serveWithCache("font-threads", true);
    constexpr int kThreads = 8;
    const std::vector<std::string> paths =
        writertest::savedOnThreads(kThreads, "font-threads", [&](int t, const std::string& path) {
            saveOnePage(path, [&](PDFFactory& f, PDFDocument& d) {
                for (int i = 0; i < 2; ++i) {
                    const bool sans = (i + t) % 2 == 0;
                    textLine(f, d, sans ? forged : serif, 20.0 * i, sans ? "sans line" : "serif line");
                }
            });
        });
    EXPECT_FALSE(anyFallback());
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        const std::string fonts = fontsOf(paths[size_t(t)]);
        EXPECT_NE(fonts.find("LiberationSans "), std::string::npos) << fonts;
        EXPECT_NE(fonts.find("LiberationSerif "), std::string::npos) << fonts;
    }
}

// A cache file of an earlier version, whose TrueType font head says no name it was asked by: the font it
// holds serves the name that finds that font, and a name of the same identity that finds another face is
// that other face, moved on to the next key, never drawn in the font the file holds.
TEST_F(ContentIdentity, AnEarlierCachesFontServesOnlyTheFaceItIs) {
    const uint32_t sansKey = pdfSrvFontIdentity("Liberation Sans", kPdfFontTrueType);
    const std::string forged = forgedFaceName("Liberation Serif", "Liberation Sans");
    serveWithCache("earlier-fonts", true);
    saveOnePage(writertest::tempPdf("earlier-fonts-0.pdf"),
                [&](PDFFactory& f, PDFDocument& d) { textLine(f, d, "Liberation Sans", 0, "sans line"); });
    // The head as an earlier version wrote it: without the name it was asked by.
    PDFApplication::terminate();
    {
        std::string reason;
        auto file = PDFSrvCacheFile::open(env.root.path + "/earlier-fonts/" + PDFSrvCacheSettings::kFileName, reason);
        ASSERT_TRUE(file) << reason;
        std::unique_ptr<PDFSrvCacheResource> head = file->read(sansKey);
        ASSERT_TRUE(head);
        ASSERT_EQ(head->type, kPdfFontTrueType);
        ASSERT_FALSE(head->part2.empty()) << "the head names the font";
        ASSERT_TRUE(file->remove(sansKey));
        head->part2.clear();
        head->size = head->sizeEstimate();
        ASSERT_TRUE(file->write(*head, ""));
    }
    serveWithCache("earlier-fonts", false);
    const std::string path = writertest::tempPdf("earlier-fonts-1.pdf");
    saveOnePage(path, [&](PDFFactory& f, PDFDocument& d) {
        textLine(f, d, forged, 0, "serif line");
        textLine(f, d, "Liberation Sans", 20, "sans line");
    });
    EXPECT_FALSE(anyFallback());
    const std::string fonts = fontsOf(path);
    EXPECT_NE(fonts.find("LiberationSans "), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("LiberationSerif "), std::string::npos) << fonts;
    PDFSrvCacheBroker* broker = PDFSrvCacheBroker::instance();
    PDFSrvCacheResource* kept = broker->findResource(sansKey, 0);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->part2.empty()) << "the earlier cache's font served its own face";
    kept->release();
    EXPECT_EQ(broker->typeAt(pdfNextResourceKey(sansKey)), kPdfFontTrueType) << "the other face moved on";
}

namespace {
// A text field "payee" of one long line on the page, showing the value.
PDFTextField* payeeField(PDFFactory& f, PDFDocument& d, const std::string& value) {
    PDFTextField* field = f.requestTextField();
    field->setRect(0, 100, 1200, 20);
    field->setFieldProperties("payee", value.c_str());
    d.getPage()->addAnnotation(field);
    return field;
}
}  // namespace

// A field's appearance is a form keyed by its content and the field's name: a field of other text whose
// appearance has the CRC-32 of one the cache holds from an earlier document shows its own text.
TEST_F(ContentIdentity, AFieldsAppearanceOfAnotherFieldsChecksumShowsItsOwnValue) {
    auto appearanceCrc = [](const std::string& value) {
        PDFFactory f;
        PDFDocument* d = f.createDocument();
        PDFTextField* field = payeeField(f, *d, value);
        field->resolve();
        TFGuard g(field->getNormal().mutex());
        return field->getNormal().items().empty() ? 0u : field->getNormal().items().front().crc;
    };
    const uint32_t alice = appearanceCrc(kAlice);
    ASSERT_NE(alice, 0u);
    const std::string prefix = "Pay 900 EUR to Mallory, account 99-88-77, ref ";
    const std::string mallory =
        prefix + forgedDigits([&](const std::string& digits) { return appearanceCrc(prefix + digits); }, alice);
    // Alice's appearance holds its key in this cache now: the other moves on to the next.
    ASSERT_EQ(appearanceCrc(mallory), pdfNextResourceKey(alice));

    serveWithCache("field-cache", true);
    for (const std::string* value : {static_cast<const std::string*>(nullptr), &mallory}) {
        const std::string shown = value ? *value : std::string(kAlice);
        SCOPED_TRACE(shown);
        const std::string path = writertest::tempPdf(value ? "field-mallory.pdf" : "field-alice.pdf");
        saveOnePage(path, [&](PDFFactory& f, PDFDocument& d) { payeeField(f, d, shown); });
        // The appearance streams, inflated, as text.
        const std::string flat = path + ".qdf";
        writertest::run("qpdf --qdf --object-streams=disable '" + path + "' '" + flat + "'");
        const std::string bytes = writertest::run("cat '" + flat + "'");
        EXPECT_NE(bytes.find(shown.substr(0, 30)), std::string::npos) << "the field's own value";
        EXPECT_EQ(bytes.find(value ? "Alice" : "Mallory"), std::string::npos)
            << "no appearance of the other field's value";
    }
}

// A TrueType font's search tries 64 keys: with the first 63 held by other resources it takes the last, and
// with all 64 held it is not had and gets the fallback with its warning.
TEST_F(ContentIdentity, ATrueTypeFontWhoseSixtyFourKeysAreAllHeldGetsTheFallback) {
    const uint32_t first = pdfSrvFontIdentity("Liberation Sans", kPdfFontTrueType);
    for (size_t held : {size_t(63), size_t(64)}) {
        SCOPED_TRACE(held);
        const std::vector<uint32_t> keys = serveWithKeysHeld("font-full-cache", first, held);
        PDFSrvCacheBroker* broker = PDFSrvCacheBroker::instance();
        const std::string path = writertest::tempPdf("font-full-cache.pdf");
        saveOnePage(path, [&](PDFFactory& f, PDFDocument& d) { textLine(f, d, "Liberation Sans", 0, "sans line"); });
        const std::string fonts = fontsOf(path);
        EXPECT_EQ(anyFallback(), held == 64);
        EXPECT_EQ(fonts.find("LiberationSans ") != std::string::npos, held == 63) << fonts;
        if (held == 63) {
            EXPECT_EQ(broker->typeAt(keys[63]), kPdfFontTrueType);
        }
    }
}

// A search judges what lies at its keys with them claimed but without the searches' common lock: while one
// search compares (a form's content read and inflated from the cache file), a search of other keys settles.
TEST(ResourceKeySearch, JudgingOneKeyLetsTheSearchOfAnotherKeySettle) {
    std::mutex m;
    std::condition_variable cv;
    bool judging = false, otherPlaced = false;
    auto search = [](std::function<PDFKeyHolds()> holds, std::function<void()> place) {
        PDFKeySearch s;
        s.keysOf = [](uint32_t k) { return std::vector<uint32_t>{k}; };
        s.holds = [holds](uint32_t) { return holds(); };
        s.known = [](uint32_t) { return false; };
        s.place = [place](uint32_t) { place(); };
        return s;
    };
    bool sawOther = false;
    std::thread first([&] {
        PDFKeySearch s = search(
            [&] {
                std::unique_lock<std::mutex> l(m);
                judging = true;
                cv.notify_all();
                sawOther = cv.wait_for(l, std::chrono::seconds(20), [&] { return otherPlaced; });
                return PDFKeyHolds::nothing;
            },
            [] {});
        bool found = true;
        EXPECT_EQ(pdfSettleResourceKey(0x51A7E001u, s, found), 0x51A7E001u);
        EXPECT_FALSE(found);
    });
    {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return judging; });
    }
    PDFKeySearch other = search([] { return PDFKeyHolds::nothing; },
                                [&] {
                                    std::lock_guard<std::mutex> l(m);
                                    otherPlaced = true;
                                    cv.notify_all();
                                });
    bool found = true;
    EXPECT_EQ(pdfSettleResourceKey(0x51A7E002u, other, found), 0x51A7E002u);
    first.join();
    EXPECT_TRUE(sawOther) << "the second search waited for the first one's judging";
}
