// Text elements through the document model and the server: layout of single, multi-line and wrapped text
// in every alignment, underline, strike-through and link styling, the errors of misuse, and whole saved
// files (linearized and not) judged by the outside readers.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "PDFAction.h"
#include "PDFAnnotation.h"
#include "PDFApplication.h"
#include "PDFDocument.h"
#include "PDFErrors.h"
#include "PDFFactory.h"
#include "PDFImage.h"
#include "PDFPage.h"
#include "PDFPath.h"
#include "PDFText.h"
#include "pdfservices/SvsFontMetrics.h"
#include "registry/registry.h"
#include "talsp/errors.h"
#include "pipeline_support.h"
#include "writer_fixture.h"

using namespace writertest;
namespace fs = std::filesystem;

namespace {
const char* const kKey = "SOFTWARE\\Talvex\\ZizUvivovIZ\\4.0";


// Numbers before an operator in a token text: the n operands of its k-th use.
std::vector<double> operands(const std::string& content, const std::string& op, int n, int k = 0) {
    std::istringstream in(content);
    std::vector<std::string> tokens{std::istream_iterator<std::string>(in), {}};
    for (size_t i = 0; i < tokens.size(); ++i)
        if (tokens[i] == op && k-- == 0 && i >= static_cast<size_t>(n)) {
            std::vector<double> v;
            for (size_t j = i - n; j < i; ++j) v.push_back(std::stod(tokens[j]));
            return v;
        }
    return {};
}

int count(const std::string& s, const std::string& what) {
    int c = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++c;
    return c;
}

class WriterText : public BuilderSuite {
protected:
    static void SetUpTestSuite() {
        start("writer-text", [](const fs::path& root) {
            registry::writeDword(registry::HKEY_LOCAL_MACHINE, std::string(kKey) + "\\Threads", "Concurrent Count", 2);
            // A server font: Liberation Mono under another name, in the server font folder.
            fs::create_directories(root / "serverfonts");
            SvsFont mono;
            ASSERT_TRUE(
                SvsFont::readTrueTypeFile("/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf", mono));
            mono.name = "Office Mono";
            ASSERT_TRUE(mono.writeCpf((root / "serverfonts" / "OfficeMono-TTF.cpf").string()));
            registry::writeString(registry::HKEY_LOCAL_MACHINE, std::string(kKey) + "\\Fonts", "Server Font Path",
                                  (root / "serverfonts").string());
        });
    }
    void SetUp() override {
        BuilderSuite::SetUp();
        doc_->setMargins(72, 72, 72, 72);
    }

    PDFText* text(const char* font = "Times-Roman", long size = 10) {
        PDFText* t = factory_->requestText();
        EXPECT_NE(t, nullptr);
        t->setFont(font, size);
        return t;
    }
    static std::string contentOf(PDFText* t) {
        t->resolve();
        std::string out;
        t->getContent(out);
        return out;
    }

    // The element's buffers as they stand, without resolving (a link would need its annotation).
    static std::string rawContentOf(PDFText* t) {
        std::string out;
        TFGuard g(t->getPrimitives().mutex());
        for (PDFPrimitive* p : t->getPrimitives().items()) p->getTokens(out);
        return out;
    }
};
}  // namespace

TEST_F(WriterText, SingleLineBoxAndAlignment) {
    // Origin top-left at (72, 720); Times-Roman 10: "AB" is (722 + 667) / 100 = 13.89 wide.
    PDFText* plain = text();
    plain->insert(10, 20, "AB");
    EXPECT_DOUBLE_EQ(plain->getRect().Left(), 82);
    EXPECT_NEAR(plain->getRect().Right(), 82 + 13.89, 1e-9);
    EXPECT_DOUBLE_EQ(plain->getRect().Top(), 700);
    EXPECT_DOUBLE_EQ(plain->getRect().Bottom(), 690) << "height 0 is one font size";
    EXPECT_EQ(operands(contentOf(plain), "Tm", 6), (std::vector<double>{1, 0, 0, 1, 82, 690}));

    struct Row { short align; double x, y; };
    // Box 100 x 30 at (82, 700 - 30); baseline for top alignment: 720 - 20 - 10 = 690.
    const Row rows[] = {
        {0, 82, 690},
        {PDFText::alignRight, 82 + 100 - 13.89, 690},
        {PDFText::alignCenter, 82 + (100 - 13.89) / 2, 690},
        {PDFText::alignCenter | PDFText::alignRight, 82 + (100 - 13.89) / 2, 690},
        {PDFText::alignMiddle, 82, 690 - 9},  // (30 - 10) / 2 - 1
        {PDFText::alignBottom, 82, 690 - 20},
    };
    for (Row r : rows) {
        PDFText* t = text();
        t->setAlignment(r.align);
        t->insert(10, 20, "AB", 0, 100, 30);
        auto m = operands(contentOf(t), "Tm", 6);
        ASSERT_EQ(m.size(), 6u) << r.align;
        EXPECT_NEAR(m[4], r.x, 0.001) << r.align;
        EXPECT_NEAR(m[5], r.y, 0.001) << r.align;
    }
}

TEST_F(WriterText, MultiLineAndWordWrap) {
    PDFText* lines = text();
    lines->setMultiline(true);
    lines->insert(0, 0, "ab\r\ncd\r\n\r\nef", 0, 200, 100);
    std::string c = contentOf(lines);
    EXPECT_EQ(count(c, "Tj"), 3);
    EXPECT_DOUBLE_EQ(operands(c, "Tm", 6, 0)[5], 710);
    EXPECT_DOUBLE_EQ(operands(c, "Tm", 6, 1)[5], 700);
    EXPECT_DOUBLE_EQ(operands(c, "Tm", 6, 2)[5], 680) << "two breaks in a row leave an empty line";

    // Times-Roman 10: "aaa " is 4 * 4.44 + 2.5; a box of 20 (+ 4.1) takes "aaa" then breaks at the blank.
    PDFText* wrap = text();
    wrap->setMultiline(true);
    wrap->setWordwrap(true);
    wrap->insert(0, 0, "aaa bbb ccccccccc", 0, 20, 100);
    c = contentOf(wrap);
    EXPECT_NE(c.find("(aaa) Tj"), std::string::npos) << c;
    EXPECT_NE(c.find("(bbb) Tj"), std::string::npos) << c;
    EXPECT_EQ(c.find("(aaa ) Tj"), std::string::npos) << "trailing blanks are dropped";
    EXPECT_GE(count(c, "Tj"), 4) << "the long word breaks inside: " << c;

    PDFText* noMultiline = text();
    noMultiline->setWordwrap(true);
    noMultiline->insert(0, 0, "aaa bbb ccc", 0, 20, 100);
    EXPECT_EQ(count(contentOf(noMultiline), "Tj"), 1) << "word wrap needs multiline";

    // Vertically centred, three lines of 10 in a box of 100: the first baseline drops (100 - 30) / 2.
    PDFText* middle = text();
    middle->setMultiline(true);
    middle->setAlignment(PDFText::alignMiddle);
    middle->insert(0, 0, "a\r\nb\r\nc", 0, 50, 100);
    c = contentOf(middle);
    EXPECT_DOUBLE_EQ(operands(c, "Tm", 6, 0)[5], 710 - 35);
    EXPECT_DOUBLE_EQ(operands(c, "Tm", 6, 2)[5], 690 - 35);
}

TEST_F(WriterText, LinesAndLinkStyling) {
    PDFText* t = factory_->requestText();
    t->setFillColorRGB(1, 0, 0);
    t->setFont("Helvetica", 12);
    t->setUnderline(true);
    t->setStrikethrough(true);
    t->insert(0, 0, "Hi");
    std::string c = contentOf(t);
    EXPECT_EQ(operands(c, "RG", 3), (std::vector<double>{1, 0, 0})) << "lines take the text colour";
    EXPECT_EQ(count(c, "l S"), 2);
    EXPECT_DOUBLE_EQ(operands(c, "m", 2, 0)[1], 708 - 0.5);
    EXPECT_DOUBLE_EQ(operands(c, "m", 2, 1)[1], 708 + 4 - 0.5);
    EXPECT_LT(c.find("ET"), c.find("l S")) << "lines are drawn outside the text object";

    PDFText* link = factory_->requestText();
    link->annotateWithURL("https://example.invalid/");
    link->setFont("Helvetica", 12);
    link->setFillColorRGB(0, 1, 0);  // ignored: the link colour stays
    link->insert(0, 0, "Link");
    EXPECT_DOUBLE_EQ(link->getRect().Bottom(), 707) << "the box grows one point downward";
    c = rawContentOf(link);
    EXPECT_EQ(operands(c, "rg", 3), (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(c.find("0 1 0 rg"), std::string::npos);
    EXPECT_EQ(count(c, "l S"), 1);

    PDFText* late = text("Helvetica", 12);
    late->insert(0, 0, "Late");
    late->annotateWithURL("https://example.invalid/");
    EXPECT_EQ(rawContentOf(late).find("rg"), std::string::npos) << "a link after insert does not restyle";
}

TEST_F(WriterText, MisuseAndResolve) {
    PDFText* none = factory_->requestText();
    EXPECT_EQ(raisedNumber([&] { none->insert(0, 0, "x"); }), 0x7D42AC85);

    PDFText* t = text();
    t->setRenderMode(7);
    t->insert(0, 0, "once");
    t->insert(0, 0, "twice");  // logged, no change
    t->setFont("Courier", 9);  // logged, no change
    std::string c = contentOf(t);
    EXPECT_NE(c.find("0 Tr"), std::string::npos);
    EXPECT_EQ(count(c, "Tj"), 1);
    EXPECT_EQ(count(c, "Tf"), 1);

    // All text inside the box: the box shrinks to the text. Text sticking out: a clip equal to the box.
    PDFText* inside = text();
    inside->insert(0, 0, "ab", 0, 200, 50);
    inside->resolve();
    EXPECT_NEAR(inside->getRect().Right() - inside->getRect().Left(), 4.44 + 5, 1e-9);
    EXPECT_EQ(inside->getClipRegion(), nullptr);
    PDFText* outside = text();
    outside->insert(0, 0, "a long line of text", 0, 20, 10);
    outside->resolve();
    ASSERT_NE(outside->getClipRegion(), nullptr);
    EXPECT_DOUBLE_EQ(outside->getClipRegion()->getRect().Right(), 72 + 20);
}

TEST_F(WriterText, SavedFilesCarryEveryModeAndFont) {
    const char* sample = "The quick brown fox jumps over the lazy dog; caf\xC3\xA9 \xE2\x82\xAC 5.";
    for (bool linearized : {true, false}) {
        doc_ = factory_->createDocument(linearized, true, true, 0, 0, 1);
        doc_->setMargins(72, 72, 72, 72);
        double y = 0;
        int k = 0;
        for (short align : {0, 1, 2, 4, 8, 9, 10}) {
            for (int mode = 0; mode < 3; ++mode) {
                const char* font = k % 4 == 0 ? "Times-Roman" : k % 4 == 1 ? "Liberation Sans"
                                 : k % 4 == 2 ? "Helvetica-Bold" : "Office Mono";
                PDFText* t = text(font, 9);
                t->setAlignment(align);
                t->setMultiline(mode > 0);
                t->setWordwrap(mode == 2);
                t->setUnderline(k % 4 == 1);
                t->setStrikethrough(k % 5 == 2);
                t->insert(0, y, sample, 0, mode == 2 ? 150 : 460, mode == 2 ? 40 : 20);
                doc_->getPage()->addElement(t);
                y += mode == 2 ? 44 : 24;
                ++k;
                if (y > 600) {
                    doc_->commitPage();
                    y = 0;
                }
            }
        }
        doc_->commitPage();
        std::string path = tempPdf(linearized ? "text-linearized.pdf" : "text-plain.pdf");
        doc_->save(path.c_str());
        int pages = doc_->getPageNumber();
        checkFile(path, linearized, pages);
        std::string out = run("pdftotext '" + path + "' -");
        EXPECT_GE(count(out, "quick brown"), 14) << out;
        EXPECT_NE(out.find("caf\xC3\xA9 \xE2\x82\xAC 5."), std::string::npos) << out;
        std::string fonts = run("pdffonts '" + path + "'");
        EXPECT_NE(fonts.find("LiberationSans"), std::string::npos) << fonts;
        EXPECT_NE(fonts.find("OfficeMono"), std::string::npos) << "the server font list's font: " << fonts;
        renders(path, 1, pages);
    }
    // The cache file was made and holds the fonts for the next run.
    EXPECT_TRUE(fs::exists(root_ / "cache" / PDFSrvCacheSettings::kFileName));
}

TEST_F(WriterText, EmptyAndDrawingOnlyPagesAmongTextPages) {
    doc_->commitPage();  // nothing on it
    PDFPath* path = factory_->requestPath();
    path->moveTo(0, 0);
    path->lineTo(200, 100);
    path->paint(PDFPath::stroke);
    doc_->getPage()->addElement(path);
    PDFText* huge = text("Helvetica", 1L << 40);
    huge->insert(0, 100, "huge");
    doc_->getPage()->addElement(huge);
    doc_->commitPage();
    PDFText* t = text("Courier", 12);
    t->insert(0, 0, "third page");
    doc_->getPage()->addElement(t);
    doc_->commitPage();
    std::string file = tempPdf("mixed-pages.pdf");
    doc_->save(file.c_str());
    checkFile(file, true, 3);
    renders(file, 1, 3);
    EXPECT_NE(run("pdftotext -f 3 -l 3 '" + file + "' -").find("third page"), std::string::npos);
}

// A thread keeps the font it set last; a reset document (whose font table starts afresh with its new
// server document) and a document made in another's place must still get fonts of their own: a kept
// record of the old table would be freed memory, and the new file would name a font it lacks.
TEST_F(WriterText, TheSameFontSetAgainAfterAResetOrInAnotherDocumentIsThatDocumentsOwn) {
    auto onePage = [&](const char* words) {
        PDFText* t = text("Courier", 11);
        t->insert(0, 0, words);
        doc_->getPage()->addElement(t);
        doc_->commitPage();
    };
    onePage("before the reset");
    doc_->reset();
    onePage("after the reset");
    std::string file = tempPdf("font-after-reset.pdf");
    doc_->save(file.c_str());
    checkFile(file, true, 1);
    EXPECT_NE(run("pdffonts '" + file + "'").find("Courier"), std::string::npos);
    EXPECT_NE(run("pdftotext '" + file + "' -").find("after the reset"), std::string::npos);

    doc_ = factory_->createDocument();
    doc_->setMargins(72, 72, 72, 72);
    onePage("in the next document");
    file = tempPdf("font-next-document.pdf");
    doc_->save(file.c_str());
    checkFile(file, true, 1);
    EXPECT_NE(run("pdffonts '" + file + "'").find("Courier"), std::string::npos);
    EXPECT_NE(run("pdftotext '" + file + "' -").find("in the next document"), std::string::npos);
}

TEST_F(WriterText, ALineIsLaidOutFromItsOwnBytesOnlyAndOtherTextConverted) {
    // Plain text is laid out from the caller's bytes: a given length ends it even without a NUL there.
    const char bytes[] = {'A', 'B', 'C', 'D'};
    PDFText* part = text();
    part->insert(10, 20, bytes, 2);
    EXPECT_NEAR(part->getRect().Right() - part->getRect().Left(), 13.89, 1e-9);
    std::string c = contentOf(part);
    EXPECT_NE(c.find(" (AB) Tj "), std::string::npos) << c;
    PDFText* other = text();
    other->insert(10, 20, "caf\xC3\xA9 \xE2\x82\xAC");
    c = contentOf(other);
    EXPECT_NE(c.find(" (caf\\351 \\200) Tj "), std::string::npos) << c;
}

TEST_F(WriterText, AFontNameTooLongToKeepIsChosenEveryTime) {
    // The thread keeps the last font chosen; a name too long for it is looked up each time, and the font
    // kept between two such texts stays right.
    const std::string longName = std::string(100, 'N') + "-Bold";
    auto tokens = [&](const char* font) {
        PDFText* t = text(font, 12);
        std::string raw = rawContentOf(t);
        factory_->reuseObject(t);
        return raw.substr(raw.find('/'));
    };
    const std::string courier = tokens("Courier"), other = tokens(longName.c_str());
    EXPECT_NE(courier.find(" 12 Tf "), std::string::npos) << courier;
    EXPECT_NE(other.find(" 12 Tf "), std::string::npos) << other;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tokens(longName.c_str()), other);
        EXPECT_EQ(tokens("Courier"), courier);
    }
}

TEST_F(WriterText, LinkedTextCarriesItsLinkAnnotationOverItsBox) {
    PDFText* first = text("Helvetica", 12);
    first->insert(0, 0, "before the link");
    doc_->getPage()->addElement(first);
    doc_->commitPage();

    PDFText* linked = text("Helvetica", 12);
    linked->annotateWithURL("https://example.invalid/");
    linked->insert(0, 0, "linked");
    doc_->getPage()->addElement(linked);
    PDFPath* scripted = factory_->requestPath();
    scripted->annotateWithJavaScript("app.alert('hi');");
    scripted->rectangle(0, 40, 50, 20);
    scripted->paint(PDFPath::fill);
    doc_->getPage()->addElement(scripted);
    doc_->commitPage();
    EXPECT_EQ(doc_->getPageNumber(), 2);

    std::string file = tempPdf("with-link.pdf");
    doc_->save(file.c_str());
    checkFile(file, true, 2);
    EXPECT_NE(run("pdftotext -f 2 -l 2 '" + file + "' -").find("linked"), std::string::npos);
    std::string objects = run("qpdf --json --json-key=qpdf '" + file + "'");
    EXPECT_NE(objects.find("\"/URI\": \"u:https://example.invalid/\""), std::string::npos) << objects;
    EXPECT_NE(objects.find("\"/JS\": \"u:app.alert('hi');\""), std::string::npos) << objects;
    EXPECT_EQ(count(objects, "\"/Subtype\": \"/Link\""), 2);
}

TEST_F(WriterText, HostDrawnPathsInBothOriginsAndTwoPageSizesSaveToAValidFile) {
    const int kPages = 30;
    for (int i = 0; i < kPages; ++i) {
        pipeline_test::drawPage(*factory_, *doc_, i);
        doc_->commitPage();
    }
    std::string file = tempPdf("host-paths.pdf");
    doc_->save(file.c_str());
    checkFile(file, true, kPages);  // page 1 is 612 x 792
    int rc = 0;
    std::string second = run("pdfinfo -f 2 -l 2 '" + file + "'", &rc);
    EXPECT_NE(second.find("Page    2 size:  842 x 595 pts"), std::string::npos) << second;
    EXPECT_TRUE(renders(file, 1, kPages));
}

TEST_F(WriterText, TheDocumentsOwnFlagDecidesFontEmbedding) {
    // The server setting "Use Embeded" is 0 (every program embedded) and the "Embeded" list is empty; a
    // document made with the flag set embeds only what the list names, that is nothing.
    for (bool restricted : {true, false}) {
        doc_ = factory_->createDocument(true, restricted, true, 0, 0, 1);
        PDFText* t = text("Liberation Sans", 12);
        t->insert(0, 0, "embedded or not");
        doc_->getPage()->addElement(t);
        doc_->commitPage();
        std::string path = tempPdf(restricted ? "embed-restricted.pdf" : "embed-all.pdf");
        doc_->save(path.c_str());
        checkFile(path, true, 1);
        std::string fonts = run("pdffonts '" + path + "'");
        std::string line = fonts.substr(fonts.find("LiberationSans"));
        line = line.substr(0, line.find('\n'));
        std::istringstream words(line);
        std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
        ASSERT_GE(w.size(), 4u) << fonts;
        EXPECT_EQ(w[3], restricted ? "no" : "yes") << fonts;
    }
}

TEST_F(WriterText, InfoTextsShowInReadersWhateverTheirCharacters) {
    const char* title = "Caf\xC3\xA9 M\xC3\xBCller \xE2\x80\x94 Bericht";      // PDFDocEncoding has them all
    const char* author = "Z\xC3\xBCrich \xE6\x9D\xB1\xE4\xBA\xAC \xE2\x82\xAC 5";  // needs UTF-16
    doc_->setInfoOptions("Talvex", title, nullptr, nullptr, author);
    PDFText* t = text();
    t->insert(0, 0, "info");
    doc_->getPage()->addElement(t);
    doc_->commitPage();
    std::string path = tempPdf("info-texts.pdf");
    doc_->save(path.c_str());
    std::string info = checkFile(path, true, 1);
    renders(path, 1, 1, true, 50);
    EXPECT_EQ(infoValue(info, "Title"), title) << info;
    EXPECT_EQ(infoValue(info, "Author"), author) << info;
    EXPECT_EQ(infoValue(info, "Creator"), "Talvex") << info;
}

TEST_F(WriterText, SavingOverALongerFileLeavesExactlyTheNewFile) {
    // The file is written over in place and cut to its length at the end: nothing of the longer file it
    // replaces may remain behind the new one.
    std::string path = tempPdf("written-over.pdf");
    for (int i = 0; i < 40; ++i) {
        PDFText* t = text();
        t->insert(0, 0, ("a longer document, page " + std::to_string(i + 1)).c_str());
        doc_->getPage()->addElement(t);
        doc_->commitPage();
    }
    doc_->save(path.c_str());
    auto longer = std::filesystem::file_size(path);
    doc_ = factory_->createDocument();
    doc_->setMargins(72, 72, 72, 72);
    PDFText* t = text();
    t->insert(0, 0, "the one page left");
    doc_->getPage()->addElement(t);
    doc_->commitPage();
    doc_->save(path.c_str());
    std::ifstream in(path, std::ios::binary);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_LT(kept.size(), longer);
    EXPECT_EQ(kept.substr(kept.size() - 6), "%%EOF\n");
    checkFile(path, true, 1);
    EXPECT_NE(run("pdftotext '" + path + "' -").find("the one page left"), std::string::npos);
}

TEST_F(WriterText, HostileNumbersAreRefusedAndExtremeOnesStayWithinTheFormat) {
    const double nan = std::nan(""), inf = HUGE_VAL;
    PDFPath* path = factory_->requestPath();
    PDFText* t = text();
    PDFClip* clip = factory_->requestClip();
    PDFLinkAnnotation* link = factory_->requestLinkAnnotation();
    PDFRect infiniteSide;
    infiniteSide.setRect(10, 0, -inf, 10);
    struct Case {
        const char* what;
        std::function<void()> call;
        uint32_t number;
    } cases[] = {
        {"page width NaN", [&] { doc_->setPageSize(nan, 792); }, pdfmsg::notFinite},
        {"page height infinite", [&] { doc_->setPageSize(612, -inf); }, pdfmsg::notFinite},
        {"page width 0", [&] { doc_->setPageSize(0, 792); }, pdfmsg::pageSize},
        {"page height negative", [&] { doc_->setPageSize(612, -10); }, pdfmsg::pageSize},
        {"page width beyond 14400", [&] { doc_->setPageSize(14400.5, 792); }, pdfmsg::pageSize},
        {"margin NaN", [&] { doc_->setMargins(72, nan, 72, 72); }, pdfmsg::notFinite},
        {"move to NaN", [&] { path->moveTo(nan, 0); }, pdfmsg::notFinite},
        {"line to infinity", [&] { path->lineTo(0, inf); }, pdfmsg::notFinite},
        {"curve through NaN", [&] { path->curveTo(0, 0, nan, 1, 2, 2); }, pdfmsg::notFinite},
        {"rectangle of infinite width", [&] { path->rectangle(0, 0, inf, 1); }, pdfmsg::notFinite},
        {"circle of NaN radius", [&] { path->circle(10, 10, nan); }, pdfmsg::notFinite},
        {"colour NaN", [&] { path->setFillColorRGB(0, nan, 0); }, pdfmsg::notFinite},
        {"line width infinite", [&] { path->setLinewidth(inf); }, pdfmsg::notFinite},
        {"clip of NaN height", [&] { clip->setClippingRegion(0, 0, 10, nan); }, pdfmsg::notFinite},
        {"text at infinity", [&] { t->insert(inf, 0, "x"); }, pdfmsg::notFinite},
        {"text rotated by NaN", [&] { t->rotate(nan); }, pdfmsg::notFinite},
        {"matrix with infinity", [&] { t->setConcatMatrix(1, 0, 0, 1, inf, 0); }, pdfmsg::notFinite},
        {"annotation of NaN width", [&] { link->setRect(0, 0, nan, 10); }, pdfmsg::notFinite},
        {"annotation rectangle with an infinite side", [&] { link->setRect(infiniteSide); }, pdfmsg::notFinite},
        {"image at infinity", [&] { factory_->requestImage()->insertPattern(inf, 0, "tile.bmp", 0u, 0u, 10, 10); },
         pdfmsg::notFinite},
    };
    std::string pathBefore, textBefore;
    path->getPrimitives().items().front()->getTokens(pathBefore);
    textBefore = rawContentOf(t);
    for (const Case& c : cases) {
        std::string why;
        try {
            c.call();
            ADD_FAILURE() << c.what << " was accepted";
        } catch (EFError* e) {
            EXPECT_EQ(static_cast<uint32_t>(e->getErrorNumber()), c.number) << c.what;
            why = e->getText();
            ExManager::instance()->unRegisterException(e);
            delete e;
        }
        EXPECT_FALSE(why.empty()) << c.what;
    }
    // Refused calls leave nothing behind: the page keeps its size, the elements their tokens.
    EXPECT_EQ(doc_->getFullPageWidth(), 612);
    EXPECT_EQ(doc_->getFullPageHeight(), 792);
    std::string pathAfter;
    path->getPrimitives().items().front()->getTokens(pathAfter);
    EXPECT_EQ(pathAfter, pathBefore);
    EXPECT_EQ(rawContentOf(t), textBefore);
    t->insert(0, 0, "the text after its refused calls");
    doc_->getPage()->addElement(t);

    // Finite numbers of any size are accepted; those beyond what readers keep are written at that limit.
    path->setLinewidth(3);
    path->moveTo(0, 0);
    path->lineTo(1e300, -1e300);
    path->curveTo(-40000, 5, 1e-300, 7, 300, 1e20);
    path->rectangle(-1e300, 10, 2e300, 20);
    path->paint(PDFPath::stroke);
    // A clip as wide as a double allows: its width is written at the limit, not as an overflow.
    PDFRect wide;
    wide.setRect(1e308, -1.5e308, -1e308, 1.5e308);
    clip->setClippingRegion(wide);
    path->setClipRegion(clip);
    doc_->getPage()->addElement(path);
    PDFText* huge = text("Helvetica", 1L << 40);
    huge->insert(0, 100, "huge");
    doc_->getPage()->addElement(huge);
    // Rectangles whose sides, or the sums that make them, go beyond a double: an annotation placed by
    // position and size, and one given its sides; a text placed far off whose link takes its box.
    link->setRect(1e308, -1e308, 1e308, 1e308);
    link->setAction(factory_->requestUriAction());
    doc_->getPage()->addAnnotation(link);
    PDFLinkAnnotation* sides = factory_->requestLinkAnnotation();
    sides->setRect(wide);
    doc_->getPage()->addAnnotation(sides);
    PDFText* far = text();
    far->annotateWithURL("https://example.invalid/far");
    far->insert(1.7e308, -1.7e308, "far", 0, 1.7e308, 1.7e308);
    doc_->getPage()->addElement(far);
    doc_->commitPage();
    for (auto [w, h] : {std::pair{3.0, 3.0}, std::pair{14400.0, 14400.0}}) {
        doc_->setPageSize(w, h);
        PDFText* corner = text();
        corner->insert(0, 0, "x");
        doc_->getPage()->addElement(corner);
        doc_->commitPage();
    }
    std::string file = tempPdf("extreme-numbers.pdf");
    doc_->save(file.c_str());
    checkFile(file, true, 3);  // qpdf --check with no warning
    EXPECT_TRUE(renders(file, 1, 2, true, 50));
    std::string third = run("pdfinfo -f 3 -l 3 '" + file + "'");
    EXPECT_NE(third.find("14400 x 14400 pts"), std::string::npos) << third;
    std::string raw = run("qpdf --qdf --object-streams=disable '" + file + "' -");
    // The line's end, (1e300, -1e300) from the top-left origin, lies far right and far up.
    EXPECT_NE(raw.find("32767 32767 l"), std::string::npos);
    EXPECT_NE(raw.find("/Helv 32767 Tf"), std::string::npos);
    EXPECT_NE(raw.find("-16383.5 -16383.5 32767 32767 re W n"), std::string::npos);
    // The annotations' rectangles: their sides held where every width and height still fits.
    auto rect = [](const char* l, const char* b, const char* r, const char* t) {
        return std::string("/Rect [\n    ") + l + "\n    " + b + "\n    " + r + "\n    " + t + "\n  ]";
    };
    EXPECT_NE(raw.find(rect("16383.5", "0", "16383.5", "16383.5")), std::string::npos);
    EXPECT_NE(raw.find(rect("-16383.5", "-16383.5", "16383.5", "16383.5")), std::string::npos);
    EXPECT_NE(raw.find(rect("16383.5", "-1", "16383.5", "16383.5")), std::string::npos);
    EXPECT_EQ(raw.find("e+"), std::string::npos);
}
