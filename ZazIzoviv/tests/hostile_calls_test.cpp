// Calls a host can make that would otherwise write a file readers refuse, or drop what it was given: each
// is refused with its error (and the builder goes on: the page is committed and the document saved
// afterwards), or it leaves a file that qpdf and poppler read without a word. And every message the
// builder raises or logs has a text of its own.
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "PDFAction.h"
#include "PDFAnnotation.h"
#include "PDFBookmarker.h"
#include "PDFButton.h"
#include "PDFChoice.h"
#include "PDFErrors.h"
#include "PDFField.h"
#include "PDFImage.h"
#include "PDFPage.h"
#include "PDFSharedImage.h"
#include "PDFSharedResource.h"
#include "PDFText.h"
#include "imaging_fixtures.h"
#include "pipeline_support.h"
#include "writer_fixture.h"

using pipeline_test::RecordingLogger;
using pipeline_test::thrownNumber;
using namespace writertest;
namespace fs = std::filesystem;

namespace {
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// qpdf finds nothing to warn about, and poppler draws every page without a message.
void expectReadersAccept(const std::string& path) {
    int rc = 0;
    std::string out = run("qpdf --check '" + path + "'", &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    EXPECT_NE(out.find("No syntax or stream encoding errors found"), std::string::npos) << out;
    out = run("pdftoppm -r 10 -png '" + path + "' '" + path + "-page'", &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(out, "") << "pdftoppm: " << out;
}

class HostileCalls : public BuilderSuite {
protected:
    static void SetUpTestSuite() {
        start("hostile");
        log_ = new RecordingLogger();  // owned by the protocol
        EFErrorProtocol::instance()->insertLogger(log_);
    }
    bool logged(const std::string& text) {
        std::lock_guard<std::mutex> g(log_->m);
        for (const auto& e : log_->entries)
            if (e.text == text) return true;
        return false;
    }
    PDFText* heading(PDFFactory& f, PDFDocument& d, const char* s) {
        PDFText* t = f.requestText();
        t->setFont("Helvetica", 12);
        t->insert(0, 0, s);
        d.getPage()->addElement(t);
        return t;
    }
    PDFLinkAnnotation* link(PDFFactory& f, PDFDocument& d, PDFAction* action) {
        PDFLinkAnnotation* a = f.requestLinkAnnotation();
        a->setRect(0, 20, 100, 14);
        a->setAction(action);
        d.getPage()->addAnnotation(a);
        return a;
    }
    static inline RecordingLogger* log_ = nullptr;
};
}  // namespace

TEST_F(HostileCalls, EachIsRefusedOrMakesAFileReadersAccept) {
    struct Row {
        const char* what;
        // Fills the page with the hostile call in it (and may commit and save): the error it raises.
        std::function<void(PDFFactory&, PDFDocument&)> call;
        int64_t error;  // -1: none
        std::string says;  // what the error's text says
        std::string logged;
        // What the saved file must hold (it has been checked by the readers already).
        std::function<void(const std::string& bytes)> check;
    };
    const std::string longName(20000, 'v'), name127(127, 'n'), name128(128, 'n');
    uint8_t bits[1] = {0x80};
    PDF_HBITMAP__ tile{1, 1, 1, 1, bits, nullptr, 0};
    const Row rows[] = {
        {"a URI action never given a URL",
         [&](PDFFactory& f, PDFDocument& d) { link(f, d, f.requestUriAction()); }, -1, "",
         pdfMessage(pdfmsg::actionLeftOut, {"A URI action without a URL"}),
         [](const std::string& b) {
             EXPECT_NE(b.find("/Subtype /Link"), std::string::npos);
             EXPECT_EQ(b.find("/Action"), std::string::npos);
         }},
        {"a submit-form action never given a URL",
         [&](PDFFactory& f, PDFDocument& d) { link(f, d, f.requestSubmitFormAction()); }, -1, "",
         pdfMessage(pdfmsg::actionLeftOut, {"A submit-form action without a URL"}),
         [](const std::string& b) { EXPECT_EQ(b.find("/SubmitForm"), std::string::npos); }},
        {"a go-to action to a page past the end",
         [&](PDFFactory& f, PDFDocument& d) {
             PDFGotoAction* go = f.requestGotoAction();
             go->setDestination(0, 0, 1);
             link(f, d, go);
             d.commitPage();
             d.save(tempPdf("refused.pdf").c_str());  // one page: refused; the page that follows makes it right
         },
         pdfmsg::destinationBeyondEnd, "leads to page 1 (counted from 0), but the document has 1 pages", "",
         [](const std::string& b) { EXPECT_NE(b.find("/D [ "), std::string::npos); }},
        {"a check box's export value of 20,000 bytes",
         [&](PDFFactory& f, PDFDocument& d) {
             PDFCheckBox* box = f.requestCheckBox();
             box->setRect(0, 40, 12, 12);
             box->setFieldProperties("box", "yes");
             d.getPage()->addAnnotation(box);
             box->setExportValues(longName.c_str(), nullptr);
         },
         pdfmsg::nameTooLong, "An export value of 20000 bytes is longer than the 127 bytes a PDF name holds", "",
         [](const std::string& b) { EXPECT_NE(b.find("/AS /yes"), std::string::npos); }},
        {"a radio button's export value of 128 bytes",
         [&](PDFFactory& f, PDFDocument& d) {
             PDFRadioButton* r = f.requestRadioButton();
             r->setRect(0, 40, 12, 12);
             r->setFieldProperties("radio", nullptr);
             d.getPage()->addAnnotation(r);
             r->setExportValues(nullptr, name128.c_str());
         },
         pdfmsg::nameTooLong, "of 128 bytes", "", nullptr},
        {"a radio button's export value of 127 bytes",
         [&](PDFFactory& f, PDFDocument& d) {
             PDFRadioButton* r = f.requestRadioButton();
             r->setRect(0, 40, 12, 12);
             r->setExportValues(name127.c_str(), nullptr);
             r->setFieldProperties("radio", name127.c_str());
             d.getPage()->addAnnotation(r);
         },
         -1, "", "", [&](const std::string& b) { EXPECT_NE(b.find("/AS /" + name127 + " "), std::string::npos); }},
        {"placing a shared picture never filled",
         [&](PDFFactory& f, PDFDocument& d) {
             PDFSharedElement* e = f.requestSharedElement();
             d.getPage()->addElement(e);
             e->setResource(f.requestSharedImage(), 0, 0, 10, 10);
         },
         pdfmsg::emptyResource, "The shared picture has no content", "", [](const std::string& b) { EXPECT_EQ(b.find("/ Do"), std::string::npos); }},
        {"placing a shared picture given back",
         [&](PDFFactory& f, PDFDocument& d) {
             PDFSharedImage* picture = f.requestSharedImage();
             f.reuseObject(picture);
             PDFSharedElement* e = f.requestSharedElement();
             d.getPage()->addElement(e);
             e->setResource(picture, 0, 0, 10, 10);
         },
         pdfmsg::givenBack, "The shared resource was given back", "", nullptr},
        {"makeDynamic after the field was resolved",
         [&](PDFFactory& f, PDFDocument& d) {
             PDFTextField* t = f.requestTextField();
             t->setRect(0, 40, 100, 16);
             t->setFieldProperties("total", "12.50");
             d.getPage()->addAnnotation(t);
             t->resolve();
             t->makeDynamic("total", 8);
             EXPECT_FALSE(t->getDynamic());
         },
         -1, "", pdfMessage(pdfmsg::changeAfterResolve),
         [](const std::string& b) {
             EXPECT_EQ(b.find("/DynamicFields"), std::string::npos);
             EXPECT_NE(b.find("/V (12.50)"), std::string::npos);
         }},
        {"a dynamic field named with 33 characters",
         [&](PDFFactory& f, PDFDocument&) { f.requestTextField()->makeDynamic(std::string(33, 'd').c_str(), 4); },
         0x7D46439E, "A dynamic field's name is longer than 32 characters", "", nullptr},
        {"a text added again after its page gave it back",
         [&](PDFFactory& f, PDFDocument& d) {
             PDFText* t = heading(f, d, "first page");
             d.commitPage();
             d.getPage()->addElement(t);
         },
         pdfmsg::givenBack, "The element was given back", "", nullptr},
        {"a link added again after its page gave it back",
         [&](PDFFactory& f, PDFDocument& d) {
             PDFJavaScriptAction* js = f.requestJavaScriptAction();
             js->insertScript("app.beep(0);");
             PDFLinkAnnotation* a = link(f, d, js);
             d.commitPage();
             d.getPage()->addAnnotation(a);
         },
         pdfmsg::givenBack, "The annotation was given back", "", nullptr},
        {"a negative pattern area",
         [&](PDFFactory& f, PDFDocument&) { f.requestImage()->insertPattern(0, 0, &tile, 0, 1, -5, 5); },
         pdfmsg::badArgument, "a pattern area side of -5 pixels (it must be at least 1)", "", nullptr},
        {"32,768 bookmarks",
         [&](PDFFactory&, PDFDocument& d) {
             for (int i = 0; i <= INT16_MAX; ++i) d.getBookmarker()->addBookmark(1, "mark " + std::to_string(i), nullptr);
         },
         pdfmsg::tooManyBookmarks, "Bookmark refused: 32767 bookmarks already wait", "",
         [](const std::string& b) {
             EXPECT_NE(b.find("/Title (mark 32766)"), std::string::npos);
             EXPECT_EQ(b.find("/Title (mark 32767)"), std::string::npos);
         }},
        {"a bookmark to a page never committed",
         [&](PDFFactory& f, PDFDocument& d) {
             d.getBookmarker()->addBookmark(1, "Chapter 1", heading(f, d, "chapter 1"));
             d.commitPage();
             d.getBookmarker()->addBookmark(1, "Chapter 2", heading(f, d, "chapter 2"));
             d.save(tempPdf("refused.pdf").c_str());  // one page: refused; the page that follows makes it right
         },
         pdfmsg::bookmarkBeyondEnd, "The bookmark \"Chapter 2\" leads to page 1 (counted from 0), but the document has 1 pages",
         "",
         [](const std::string& b) {
             EXPECT_NE(b.find("/Title (Chapter 1) /Dest [ "), std::string::npos);
             EXPECT_NE(b.find("/Title (Chapter 2) /Dest [ "), std::string::npos);
         }},
        {"a JPEG file cut in half",
         [&](PDFFactory& f, PDFDocument& d) {
             std::string jpeg = imaging_fixtures::jpeg(200, 150, [](int x, int y) { return uint32_t(x * y * 2654435761u); });
             std::string path = tempPdf("cut.jpg");
             std::ofstream(path, std::ios::binary) << jpeg.substr(0, jpeg.size() / 2);
             PDFImage* image = f.requestImage();
             d.getPage()->addElement(image);
             image->insert(0, 0, path.c_str(), 0, 0);
         },
         0, "damaged JPEG data: Premature end of JPEG file", "",
         [](const std::string& b) { EXPECT_EQ(b.find("/Subtype /Image"), std::string::npos); }},
        {"an outline 32,768 levels deep",
         [&](PDFFactory&, PDFDocument& d) {
             for (int level = 1; level <= INT16_MAX + 1; ++level) d.getBookmarker()->addBookmark(level, "deep", nullptr);
         },
         pdfmsg::bookmarkTooDeep, "no level is beyond 32767", "",
         [](const std::string& b) {
             EXPECT_NE(b.find("/Count -1"), std::string::npos);
             EXPECT_EQ(b.find("/Count -2"), std::string::npos);
         }},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        {
            std::lock_guard<std::mutex> g(log_->m);
            log_->entries.clear();
        }
        PDFFactory f;
        PDFDocument* d = f.createDocument(false, false, true, 0, 0, 1);
        std::string text;
        EXPECT_EQ(thrownNumber([&] { row.call(f, *d); }, &text), row.error) << text;
        EXPECT_NE(text.find(row.says), std::string::npos) << text;
        // The builder goes on: what the page holds is committed and the document saved.
        heading(f, *d, "the page after");
        d->commitPage();
        std::string path = tempPdf("hostile-" + std::to_string(n++) + ".pdf");
        EXPECT_EQ(thrownNumber([&] { d->save(path.c_str()); }, &text), -1) << text;
        expectReadersAccept(path);
        if (row.check) row.check(slurp(path));
        if (!row.logged.empty()) {
            EXPECT_TRUE(logged(row.logged)) << row.logged;
        }
    }
}

// Every message number the builder's sources raise or log (a number written in them) has a text in the
// built-in message set that says what is wrong, not a placeholder naming the number.
TEST(BuilderMessages, EveryNumberInTheSourcesHasItsOwnText) {
    const fs::path top = PDFBUILDER_SOURCES;
    std::set<uint32_t> numbers;
    for (const char* folder : {"ZazIzoviv/Client", "ZazIzoviv/Factory", "ZazIzoviv/Server", "ZazIzoviv/include",
                               "platform/pdfservices/src", "platform/pdfservices/include", "pdfwrap"}) {
        for (const auto& e : fs::recursive_directory_iterator(top / folder)) {
            if (!e.is_regular_file() || e.path().string().find("/tests/") != std::string::npos) continue;
            std::string source = slurp(e.path().string());
            for (size_t at = source.find("0x7"); at != std::string::npos; at = source.find("0x7", at + 1)) {
                std::string digits = source.substr(at + 2, 8);
                if (digits.size() == 8 && (digits[1] == 'D' || digits[1] == 'd') &&
                    digits.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos)
                    numbers.insert(static_cast<uint32_t>(std::stoul(digits, nullptr, 16)));
            }
        }
    }
    EXPECT_GT(numbers.size(), 40u);
    std::set<std::string> texts;
    for (uint32_t n : numbers) {
        std::string text = pdfMessage(n, {"A", "B", "C"});
        EXPECT_EQ(text.rfind("message 0x", 0), std::string::npos) << std::hex << n << ": " << text;
        EXPECT_GT(text.size(), 10u) << std::hex << n;
        EXPECT_TRUE(texts.insert(text).second) << std::hex << n << " shares its text: " << text;
    }
}

// A list box with a selected option shows it as a reader's open list does: on the selection colour, in both
// origin modes (the lines are placed from the top either way).
TEST_F(HostileCalls, ListBoxShowsItsSelectedOption) {
    for (PDFDocument::OriginType origin : {PDFDocument::topLeft, PDFDocument::bottomLeft}) {
        SCOPED_TRACE(origin);
        PDFDocument* d = factory_->createDocument(false, false, true, 0, 0, 1);
        d->setOrigin(origin);
        PDFListBox* box = factory_->requestListBox();
        // Page 612 x 792 with margins 36: the box's top-left corner at (136, 136) from the page's.
        box->setRect(100, origin == PDFDocument::topLeft ? 100 : 792 - 72 - 100 - 60, 150, 60);
        box->setFieldProperties("fruit", "pear");
        for (const char* o : {"apple", "pear", "plum"}) box->insert(o, nullptr);
        box->setTextAttributes("Helvetica", 12, PdfRGB{0, 0, 0}, ePdfFont);
        box->setBorder(PdfRGB{0, 0, 0}, PdfRGB{-1, -1, -1}, 1, PDFBorder::solid, 0, nullptr);
        d->getPage()->addAnnotation(box);
        d->commitPage();
        std::string path = tempPdf(origin == PDFDocument::topLeft ? "listbox-top.pdf" : "listbox-bottom.pdf");
        d->save(path.c_str());
        expectReadersAccept(path);

        fs::create_directories("pictures");
        std::string keep = std::string("pictures/listbox-selected-") + (origin == PDFDocument::topLeft ? "top" : "bottom");
        run("pdftoppm -r 72 -png -singlefile '" + path + "' '" + keep + "'");
        std::string ppm = run("pdftoppm -r 72 -singlefile '" + path + "'");
        int width = 0, height = 0, maxval = 0, consumed = 0;
        ASSERT_EQ(std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &maxval, &consumed), 3);
        ASSERT_EQ(width, 612);
        const std::string rgb = ppm.substr(static_cast<size_t>(consumed) + 1);
        // Pixels of a row of the box (y from the page's top) on the selection colour, with the text's ink.
        auto band = [&](int y) {
            int n = 0;
            for (int x = 140; x < 280; ++x) {
                size_t at = 3 * (static_cast<size_t>(y) * 612 + x);
                int r = uint8_t(rgb[at]), g = uint8_t(rgb[at + 1]), b = uint8_t(rgb[at + 2]);
                if (b > 200 && r < 170 && r > 130 && g > 170 && g < 210) ++n;
            }
            return n;
        };
        // Lines of 12 points hang from the top (136), their bands a little below the line: apple about
        // 138-150, pear 150-162, plum 162-174.
        EXPECT_GT(band(156), 100) << "pear is selected";
        EXPECT_EQ(band(143), 0) << "apple is not";
        EXPECT_EQ(band(168), 0) << "plum is not";
    }
}

// A field's border keeps its own copy of the dashes setBorder was given; a dash count set afterwards without
// an array of its own draws the dashes the copy holds, never what lies behind them.
TEST_F(HostileCalls, ADashCountPastTheBordersOwnDashesDrawsThoseItHas) {
    PDFDocument* d = factory_->createDocument(false, false, true, 0, 0, 1);
    PDFTextField* t = factory_->requestTextField();
    t->setRect(100, 100, 150, 20);
    t->setFieldProperties("total", "12.50");
    const int dashes[] = {4, 2};
    t->setBorder(PdfRGB{0, 0, 0}, PdfRGB{-1, -1, -1}, 1, PDFBorder::dashed, 2, dashes);
    t->getBorder()->setDashLen(6);
    d->getPage()->addAnnotation(t);
    d->commitPage();
    std::string path = tempPdf("dashes-grown.pdf");
    d->save(path.c_str());
    expectReadersAccept(path);
    std::string plain = path + "-qdf.pdf";
    run("qpdf --qdf --object-streams=disable '" + path + "' '" + plain + "'");
    EXPECT_NE(slurp(plain).find("[ 4 2 ] 0 d"), std::string::npos);
}
