// Calls a host can make that would otherwise write a file readers refuse, or drop what it was given: each
// is refused with its error (and the builder goes on: the page is committed and the document saved
// afterwards), or it leaves a file that qpdf and poppler read without a word. And every message the
// builder raises or logs has a text of its own.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <vector>

#include "PDFAction.h"
#include "PDFAnnotation.h"
#include "PDFBookmarker.h"
#include "PDFButton.h"
#include "PDFChoice.h"
#include "PDFErrors.h"
#include "PDFField.h"
#include "PDFImage.h"
#include "PDFPath.h"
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

// qpdf finds nothing to warn about, and poppler draws every page without a message (but for lines that
// say `remark`, when one is given: what a reader says of a picture's own coded data).
void expectReadersAccept(const std::string& path, const std::string& remark = "") {
    int rc = 0;
    std::string out = run("qpdf --check '" + path + "'", &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    EXPECT_NE(out.find("No syntax or stream encoding errors found"), std::string::npos) << out;
    out = run("pdftoppm -r 10 -png '" + path + "' '" + path + "-page'", &rc);
    EXPECT_EQ(rc, 0) << out;
    std::string other;
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\n', at);
        std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (remark.empty() || line.find(remark) == std::string::npos) other += line + "\n";
        at = end == std::string::npos ? out.size() : end + 1;
    }
    EXPECT_EQ(other, "") << "pdftoppm: " << out;
}

// A baseline JPEG with 64 bytes in the middle of its scan overwritten, no marker touched: the bytes
// changed, and those beside them, hold no 0xFF, and none is written.
std::string jpegWithDamagedScan() {
    std::string jpeg = imaging_fixtures::jpeg(240, 160, [](int x, int y) { return uint32_t(x * 3) << 16 | uint32_t(y * 5) << 8 | 0x40; });
    size_t at = jpeg.size() / 2;
    while (jpeg.substr(at - 1, 66).find('\xFF') != std::string::npos) ++at;
    for (size_t i = 0; i < 64; ++i) jpeg[at + i] = char((i * 37 + 11) & 0x7F);
    return jpeg;
}

// A 64-byte run-length BMP file of two colours declaring a square canvas; its one run draws two pixels.
std::string rleBitmapFile(int side, int bits) {
    return imaging_fixtures::bmp(imaging_fixtures::rle(side, side, bits, {0x000000, 0xFFFFFF}, std::string("\x02\x01", 2)));
}

std::string writeFile(const std::string& name, const std::string& bytes) {
    std::string path = tempPdf(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Places such a BMP, read from its file, on the page.
void placeBitmapFile(PDFFactory& f, PDFDocument& d, int side, int bits) {
    const std::string bytes = rleBitmapFile(side, bits);
    EXPECT_EQ(bytes.size(), 64u);
    std::string path = writeFile("rle" + std::to_string(bits) + "-" + std::to_string(side) + ".bmp", bytes);
    PDFImage* image = f.requestImage();
    d.getPage()->addElement(image);
    image->insert(0, 40, path.c_str(), 100, 100);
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
    PDFText* heading(PDFFactory& f, PDFDocument& d, const char* s, const char* font = "Helvetica", double y = 0) {
        PDFText* t = f.requestText();
        t->setFont(font, 12);
        t->insert(0, y, s);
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
    // A text field "total" of 12.50 on the page.
    PDFTextField* totalField(PDFFactory& f, PDFDocument& d) {
        PDFTextField* t = f.requestTextField();
        t->setRect(0, 40, 100, 16);
        t->setFieldProperties("total", "12.50");
        d.getPage()->addAnnotation(t);
        return t;
    }
    // The text field "total" with a border dashed 4 on, 2 off (its own copy): the border.
    PDFBorder* dashedTotal(PDFFactory& f, PDFDocument& d) {
        PDFTextField* t = totalField(f, d);
        const int dashes[] = {4, 2};
        t->setBorder(PdfRGB{0, 0, 0}, PdfRGB{-1, -1, -1}, 1, PDFBorder::dashed, 2, dashes);
        return t->getBorder();
    }
    // A link with a solid blue border of the width given.
    void bordered(PDFFactory& f, PDFDocument& d, double width) {
        PDFJavaScriptAction* js = f.requestJavaScriptAction();
        js->insertScript("app.beep(0);");
        link(f, d, js)->setBorder(PdfRGB{0, 0, 1}, width, PDFAnnotation::solid, 0, nullptr);
    }
    // A line on the page, dashed with the dashes given before it is drawn.
    void dashedLine(PDFFactory& f, PDFDocument& d, std::vector<int> dashes) {
        PDFPath* p = f.requestPath();
        d.getPage()->addElement(p);
        p->setLinewidth(1);
        p->setDash(0, int(dashes.size()), dashes.data());
        p->moveTo(0, 40);
        p->lineTo(200, 40);
        p->paint(PDFPath::stroke);
    }
    // A shared form of 200 x 20 holding a text with a link to url.
    static PDFSharedForm* linkedForm(PDFFactory& f, PDFDocument& d, const char* url, const char* text) {
        PDFSharedForm* form = f.requestSharedForm();
        form->setSize(200, 20);
        d.scopeToForm(form, 200, 20);
        PDFText* t = f.requestText();
        t->annotateWithURL(url);
        t->setFont("Helvetica", 12);
        t->insert(0, 0, text);
        form->addElement(t);
        d.scopeToForm(nullptr);
        return form;
    }
    // Forms in forms, each placing the one below twice, depth deep, over a form with a linked text, the top
    // one placed on the page.
    static void placeTower(PDFFactory& f, PDFDocument& d, int depth) {
        PDFSharedForm* form = linkedForm(f, d, "https://example.com/deep", "deep");
        for (int level = 0; level < depth; ++level) {
            PDFSharedForm* outer = f.requestSharedForm();
            outer->setSize(400, 40);
            d.scopeToForm(outer, 400, 40);
            for (int k = 0; k < 2; ++k) {
                PDFSharedElement* e = f.requestSharedElement();
                e->setResource(form, 0, 20 * k, 0.5, 0.5);
                outer->addElement(e);
            }
            d.scopeToForm(nullptr);
            form = outer;
        }
        PDFSharedElement* top = f.requestSharedElement();
        d.getPage()->addElement(top);
        top->setResource(form, 0, 100, 1, 1);
    }
    // A shared picture of a few colours, placed on the page.
    PDFSharedImage* placedPicture(PDFFactory& f, PDFDocument& d) {
        static const std::string png = imaging_fixtures::png(30, 20, 3, [](int x, int y) { return (x + y) % 3 ? 0x2060C0u : 0xF0C020u; });
        PDFSharedImage* picture = f.requestSharedImage();
        picture->insert(png.data(), static_cast<int32_t>(png.size()));
        PDFSharedElement* e = f.requestSharedElement();
        d.getPage()->addElement(e);
        e->setResource(picture, 0, 40, 60, 40);
        return picture;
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
        std::string shows = "";   // a text pdftotext finds in the saved file
        std::string remark = "";  // what poppler may say of a picture's coded data
        std::string content = ""; // what the file's streams hold, uncompressed (an appearance's dashes)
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
             PDFTextField* t = totalField(f, d);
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
         pdfmsg::pictureRefused, "The picture cannot be used: Imaging Error# 5 in Module jpeg at Line ", "",
         [](const std::string& b) { EXPECT_EQ(b.find("/Subtype /Image"), std::string::npos); }},
        {"a shared picture given back while a page not yet committed places it",
         [&](PDFFactory& f, PDFDocument& d) { f.reuseObject(placedPicture(f, d)); }, pdfmsg::stillHeld,
         "The shared picture cannot be given back while a placement holds it", "",
         [](const std::string& b) { EXPECT_NE(b.find("/Subtype /Image"), std::string::npos); }},
        {"a shared form given back while a page not yet committed places it",
         [&](PDFFactory& f, PDFDocument& d) {
             PDFSharedForm* form = f.requestSharedForm();
             form->setSize(100, 20);
             d.scopeToForm(form, 100, 20);
             PDFText* t = f.requestText();
             t->setFont("Helvetica", 12);
             t->insert(0, 0, "in the form");
             form->addElement(t);
             d.scopeToForm(nullptr);
             PDFSharedElement* e = f.requestSharedElement();
             d.getPage()->addElement(e);
             e->setResource(form, 0, 40, 1, 1);
             std::string text;
             EXPECT_EQ(thrownNumber([&] { f.reuseObject(t); }, &text), int64_t(pdfmsg::stillHeld));
             EXPECT_NE(text.find("The text cannot be given back while a shared form holds it"), std::string::npos) << text;
             f.reuseObject(form);
         },
         pdfmsg::stillHeld, "The shared form cannot be given back while a placement holds it", "",
         [](const std::string& b) { EXPECT_NE(b.find("/Subtype /Form"), std::string::npos); }, "in the form"},
        {"a text given back while a page not yet committed holds it",
         [&](PDFFactory& f, PDFDocument& d) { f.reuseObject(heading(f, d, "a text held", "Helvetica", 40)); },
         pdfmsg::stillHeld,
         "The text cannot be given back while a page not yet committed holds it", "", nullptr, "a text held"},
        {"a link given back while a page not yet committed holds it",
         [&](PDFFactory& f, PDFDocument& d) {
             PDFUriAction* go = f.requestUriAction();
             go->insertURL("https://example.test/held");
             f.reuseObjects({link(f, d, go)});
         },
         pdfmsg::stillHeld, "The link annotation cannot be given back while a page not yet committed holds it", "",
         [](const std::string& b) { EXPECT_NE(b.find("(https://example.test/held)"), std::string::npos); }},
        {"a baseline JPEG whose scan was overwritten, by file, memory and shared picture",
         [&](PDFFactory& f, PDFDocument& d) {
             const std::string jpeg = jpegWithDamagedScan(), path = writeFile("damaged-scan.jpg", jpeg);
             PDFImage* byFile = f.requestImage();
             d.getPage()->addElement(byFile);
             byFile->insert(0, 40, path.c_str(), 120, 80);
             PDFImage* byMemory = f.requestImage();
             d.getPage()->addElement(byMemory);
             byMemory->insert(130, 40, jpeg.data(), static_cast<int32_t>(jpeg.size()), 120, 80);
             PDFSharedImage* shared = f.requestSharedImage();
             shared->insert(path.c_str());
             PDFSharedElement* e = f.requestSharedElement();
             d.getPage()->addElement(e);
             e->setResource(shared, 260, 40, 120, 80);
         },
         -1, "", "",
         [](const std::string& b) {
             // The data go in as they are, once: the markers are whole, the coded data are not decoded.
             const std::string jpeg = jpegWithDamagedScan();
             size_t at = b.find(jpeg);
             EXPECT_NE(at, std::string::npos);
             EXPECT_EQ(b.find(jpeg, at + 1), std::string::npos);
             EXPECT_NE(b.find("/DCTDecode"), std::string::npos);
         },
         "", "Corrupt JPEG data"},
        {"a TIFF whose directory comes first, cut in the middle of its strip data, by memory, shared picture and file",
         [&](PDFFactory& f, PDFDocument& d) {
             // Red, green, blue and grey strips of 10 rows; the cut falls in the blue one.
             const std::string whole = imaging_fixtures::tiffDirectoryFirst(60, 40, 8, 10, [](int, int y) {
                 static const uint64_t colour[] = {0xFFFF00000000, 0x0000FFFF0000, 0x00000000FFFF, 0x808080808080};
                 return colour[y / 10];
             });
             const std::string cut = whole.substr(0, whole.size() - 60 * 3 * 10 - 900);
             const std::string path = writeFile("cut.tif", cut);
             const std::string reason = "Imaging Error# 5 in Module tiff at Line ";
             std::string text;
             PDFImage* byMemory = f.requestImage();
             d.getPage()->addElement(byMemory);
             EXPECT_EQ(thrownNumber([&] { byMemory->insert(0, 40, cut.data(), static_cast<int32_t>(cut.size()), 60, 40); },
                                    &text),
                       int64_t(pdfmsg::pictureRefused));
             EXPECT_NE(text.find(reason), std::string::npos) << text;
             PDFSharedImage* shared = f.requestSharedImage();
             EXPECT_EQ(thrownNumber([&] { shared->insert(path.c_str()); }, &text), int64_t(pdfmsg::pictureRefused));
             EXPECT_NE(text.find("damaged TIFF data: Read error"), std::string::npos) << text;
             PDFImage* byFile = f.requestImage();
             d.getPage()->addElement(byFile);
             byFile->insert(0, 40, path.c_str(), 60, 40);
         },
         pdfmsg::pictureRefused, "The picture cannot be used: Imaging Error# 5 in Module tiff at Line ", "",
         [](const std::string& b) { EXPECT_EQ(b.find("/Subtype /Image"), std::string::npos); }},
        {"a 64-byte run-length BMP declaring 23000 x 23000 pixels (RLE8)",
         [&](PDFFactory& f, PDFDocument& d) { placeBitmapFile(f, d, 23000, 8); }, pdfmsg::pictureRefused,
         "a picture of 23000 x 23000 pixels needs 1058000000 bytes while it is placed, more than the 536870912", "",
         [](const std::string& b) { EXPECT_EQ(b.find("/Subtype /Image"), std::string::npos); }},
        {"a 64-byte run-length BMP declaring 16384 x 16384 pixels (RLE4)",
         [&](PDFFactory& f, PDFDocument& d) { placeBitmapFile(f, d, 16384, 4); }, -1, "", "",
         [](const std::string& b) {
             // Two colours: one bit a pixel, in a colour space of the two.
             EXPECT_NE(b.find("/Width 16384 /Height 16384 /BitsPerComponent 1 "), std::string::npos);
             EXPECT_NE(b.find("/Indexed /DeviceRGB 1 "), std::string::npos);
         }},
        {"a 64-byte run-length BMP declaring 16384 x 16384 pixels (RLE4) as a pattern tile over 400 x 400 pixels",
         [&](PDFFactory& f, PDFDocument& d) {
             std::string path = writeFile("tile-16384.bmp", rleBitmapFile(16384, 4));
             PDFImage* image = f.requestImage();
             d.getPage()->addElement(image);
             image->insertPattern(0, 40, path.c_str(), 0xFFFFFF, 0x000000, 400, 400);
         },
         -1, "", "",
         [](const std::string& b) { EXPECT_NE(b.find("/Width 400 /Height 400 /BitsPerComponent 1 "), std::string::npos); }},
        {"the same tile over 30000 x 30000 pixels: refused before the tile is decoded",
         [&](PDFFactory& f, PDFDocument& d) {
             std::string path = writeFile("tile-16384.bmp", rleBitmapFile(16384, 4));
             PDFImage* image = f.requestImage();
             d.getPage()->addElement(image);
             image->insertPattern(0, 40, path.c_str(), 0xFFFFFF, 0x000000, 30000, 30000);
         },
         pdfmsg::pictureRefused,
         "a pattern of 30000 x 30000 pixels tiled from a picture of 16384 x 16384 needs 900000000 bytes while it is "
         "placed, more than the 536870912",
         "", [](const std::string& b) { EXPECT_EQ(b.find("/Subtype /Image"), std::string::npos); }},
        {"a field's border dashed [0 0]",
         [&](PDFFactory& f, PDFDocument& d) {
             const int dashes[] = {0, 0};
             totalField(f, d)->setBorder(PdfRGB{0, 0, 0}, PdfRGB{-1, -1, -1}, 1, PDFBorder::dashed, 2, dashes);
         },
         pdfmsg::badArgument, "a border's dash array [0 0] (no length may be negative", "",
         [](const std::string& b) { EXPECT_NE(b.find("/V (12.50)"), std::string::npos); }},
        {"a field border's own dash array set to [0 0 0]",
         [&](PDFFactory& f, PDFDocument& d) {
             PDFTextField* t = totalField(f, d);
             const int dashes[] = {4, 2, 1};
             t->setBorder(PdfRGB{0, 0, 0}, PdfRGB{-1, -1, -1}, 1, PDFBorder::dashed, 3, dashes);
             static int zeros[] = {0, 0, 0}, mended[] = {4, 2, 1};
             t->getBorder()->setDashArray(zeros);
             // Refused where the field is resolved (its page's commit); the host then mends the border.
             try {
                 t->resolve();
             } catch (...) {
                 t->getBorder()->setDashArray(mended);
                 throw;
             }
         },
         pdfmsg::badArgument, "a border's dash array [0 0 0]", "", nullptr, "", "", "[ 4 2 1 ] 0 d"},
        // The order the header allows: the array first, then its count. Nothing reads past the one value
        // the array holds (global arrays: the sanitizer sees a read past them).
        {"a field border's dash array of one value set before its count of one",
         [&](PDFFactory& f, PDFDocument& d) {
             static int one[1] = {5};
             PDFBorder* b = dashedTotal(f, d);
             b->setDashArray(one);
             b->setDashLen(1);
         },
         -1, "", "", nullptr, "", "", "[ 5 ] 0 d"},
        {"a field border's dash count of three set before its array of three",
         [&](PDFFactory& f, PDFDocument& d) {
             static int three[3] = {3, 1, 2};
             PDFBorder* b = dashedTotal(f, d);
             b->setDashLen(3);
             b->setDashArray(three);
         },
         -1, "", "", nullptr, "", "", "[ 3 1 2 ] 0 d"},
        {"a field's border dashed [0 3]: gaps, no dash",
         [&](PDFFactory& f, PDFDocument& d) {
             const int dashes[] = {0, 3};
             totalField(f, d)->setBorder(PdfRGB{0, 0, 0}, PdfRGB{-1, -1, -1}, 1, PDFBorder::dashed, 2, dashes);
         },
         pdfmsg::badArgument, "a border's dash array [0 3] (no length may be negative, and one dash at least", "",
         [](const std::string& b) { EXPECT_NE(b.find("/V (12.50)"), std::string::npos); }},
        {"a link's border dashed [0 5 0 2]: gaps, no dash",
         [&](PDFFactory& f, PDFDocument& d) {
             PDFJavaScriptAction* js = f.requestJavaScriptAction();
             js->insertScript("app.beep(0);");
             const int dashes[] = {0, 5, 0, 2};
             link(f, d, js)->setBorder(PdfRGB{0, 0, 1}, 1, PDFAnnotation::dashed, 4, dashes);
         },
         pdfmsg::badArgument, "a border's dash array [0 5 0 2]", "",
         [](const std::string& b) { EXPECT_NE(b.find("/Border [ 0 0 0 ]"), std::string::npos); }},
        // An odd count repeats with dashes and gaps swapped: the 3 draws as a dash every other round.
        {"a field's border dashed [0 3 0]",
         [&](PDFFactory& f, PDFDocument& d) {
             const int dashes[] = {0, 3, 0};
             totalField(f, d)->setBorder(PdfRGB{0, 0, 0}, PdfRGB{-1, -1, -1}, 1, PDFBorder::dashed, 3, dashes);
         },
         -1, "", "", nullptr, "", "", "[ 0 3 0 ] 0 d"},
        {"a link's border dashed [-3 2]",
         [&](PDFFactory& f, PDFDocument& d) {
             PDFJavaScriptAction* js = f.requestJavaScriptAction();
             js->insertScript("app.beep(0);");
             PDFLinkAnnotation* a = link(f, d, js);
             const int dashes[] = {-3, 2};
             a->setBorder(PdfRGB{0, 0, 1}, 1, PDFAnnotation::dashed, 2, dashes);
         },
         pdfmsg::badArgument, "a border's dash array [-3 2]", "",
         [](const std::string& b) { EXPECT_EQ(b.find("-3"), std::string::npos); }},
        // A link's border width is whole points from 0 to the largest number the builder writes.
        {"a link's border 1e19 points wide",
         [&](PDFFactory& f, PDFDocument& d) { bordered(f, d, 1e19); }, -1, "", "",
         [](const std::string& b) { EXPECT_NE(b.find("/Border [ 0 0 32767 ]"), std::string::npos); }},
        {"a link's border 1e300 points wide",
         [&](PDFFactory& f, PDFDocument& d) { bordered(f, d, 1e300); }, -1, "", "",
         [](const std::string& b) { EXPECT_NE(b.find("/Border [ 0 0 32767 ]"), std::string::npos); }},
        {"a link's border -3 points wide",
         [&](PDFFactory& f, PDFDocument& d) { bordered(f, d, -3); }, -1, "", "",
         [](const std::string& b) {
             EXPECT_NE(b.find("/C [ 0 0 1 ] /Border [ 0 0 0 ]"), std::string::npos);
             EXPECT_EQ(b.find("-3"), std::string::npos);
         }},
        {"a link's border of a width that is no number",
         [&](PDFFactory& f, PDFDocument& d) { bordered(f, d, std::nan("")); }, -1, "", "",
         [](const std::string& b) { EXPECT_NE(b.find("/C [ 0 0 1 ] /Border [ 0 0 0 ]"), std::string::npos); }},
        {"a link's border infinitely wide",
         [&](PDFFactory& f, PDFDocument& d) { bordered(f, d, HUGE_VAL); }, pdfmsg::notFinite, "A border width", "",
         [](const std::string& b) {
             EXPECT_NE(b.find("/Border [ 0 0 0 ]"), std::string::npos);
             EXPECT_EQ(b.find("/C [ 0 0 1 ]"), std::string::npos);
         }},
        {"a link's border dashed with a count of -1",
         [&](PDFFactory& f, PDFDocument& d) {
             const int dashes[] = {4, 2};
             PDFJavaScriptAction* js = f.requestJavaScriptAction();
             js->insertScript("app.beep(0);");
             link(f, d, js)->setBorder(PdfRGB{0, 0, 1}, 1, PDFAnnotation::dashed, -1, dashes);
         },
         pdfmsg::badArgument, "a border's dash array of -1 values (the count must be 0 or more)", "",
         [](const std::string& b) { EXPECT_NE(b.find("/Border [ 0 0 0 ]"), std::string::npos); }},
        {"a field's border dashed with a count of -2",
         [&](PDFFactory& f, PDFDocument& d) {
             PDFTextField* t = totalField(f, d);
             const int dashes[] = {4, 2}, solid[] = {0};
             t->setBorder(PdfRGB{0, 0, 0}, PdfRGB{-1, -1, -1}, 1, PDFBorder::dashed, 2, dashes);
             t->setBorder(PdfRGB{1, 0, 0}, PdfRGB{-1, -1, -1}, 1, PDFBorder::dashed, -2, solid);
         },
         pdfmsg::badArgument, "a border's dash array of -2 values", "", nullptr, "", "", "[ 4 2 ] 0 d"},
        {"a field border's dash count set to -1",
         [&](PDFFactory& f, PDFDocument& d) {
             PDFBorder* b = dashedTotal(f, d);
             b->setDashLen(-1);
         },
         pdfmsg::badArgument, "a border's dash array of -1 values", "", nullptr, "", "", "[ 4 2 ] 0 d"},
        {"a field border's dash count set to -1 over an array of the host's",
         [&](PDFFactory& f, PDFDocument& d) {
             static int three[3] = {3, 1, 2};
             PDFBorder* b = dashedTotal(f, d);
             b->setDashArray(three);
             b->setDashLen(3);
             b->setDashLen(-1);
         },
         pdfmsg::badArgument, "a border's dash array of -1 values", "", nullptr, "", "", "[ 3 1 2 ] 0 d"},
        // A path's or a text's own dashes keep to the rule of the borders' dashes.
        {"a path's own dashes [-3 2]",
         [&](PDFFactory& f, PDFDocument& d) { dashedLine(f, d, {-3, 2}); },
         pdfmsg::badArgument, "a dash array [-3 2] (no length may be negative", "", nullptr},
        {"a path's own dashes [0 0]",
         [&](PDFFactory& f, PDFDocument& d) { dashedLine(f, d, {0, 0}); },
         pdfmsg::badArgument, "a dash array [0 0] (no length may be negative, and one dash at least", "", nullptr},
        {"a path's own dashes [0 3]",
         [&](PDFFactory& f, PDFDocument& d) { dashedLine(f, d, {0, 3}); },
         pdfmsg::badArgument, "a dash array [0 3]", "", nullptr},
        {"a path's own dashes [0 3 0]: the 3 draws every other round",
         [&](PDFFactory& f, PDFDocument& d) { dashedLine(f, d, {0, 3, 0}); }, -1, "", "", nullptr, "", "",
         "[ 0 3 0 ] 0 d"},
        {"a text's own dashes [0 0]",
         [&](PDFFactory& f, PDFDocument& d) {
             PDFText* t = heading(f, d, "dashed outline", "Helvetica", 40);
             const int dashes[] = {0, 0};
             t->setDash(0, 2, dashes);
         },
         pdfmsg::badArgument, "a dash array [0 0]", "", nullptr, "dashed outline"},
        {"a font the builder does not know, the document without a logger of its own",
         [&](PDFFactory& f, PDFDocument& d) { heading(f, d, "in its fallback", "No Such Font Family", 40); },
         -1, "", pdfMessage(0x7D27CE84, {"No Such Font Family", "Times-Roman"}),
         [](const std::string& b) { EXPECT_NE(b.find("/BaseFont /Times-Roman"), std::string::npos); }, "in its fallback"},
        {"a font name of 200 characters, with bold in it, the document with a log file of its own",
         [&](PDFFactory& f, PDFDocument& d) {
             const std::string name = std::string(196, 'x') + "Bold", log = tempPdf("document.log");
             std::filesystem::remove(log);
             d.setFileLogger(std::filesystem::path(log).parent_path().c_str(), "document.log", 512, 256, "report");
             heading(f, d, "in the fallback", name.c_str(), 40);
             EXPECT_NE(slurp(log).find(pdfMessage(0x7D27CE84, {name, "Times-Bold"})), std::string::npos) << slurp(log);
         },
         -1, "", "",
         [](const std::string& b) { EXPECT_NE(b.find("/BaseFont /Times-Bold"), std::string::npos); }, "in the fallback"},
        {"a font name with a line break and a made-up log entry in it, the document with a log file of its own",
         [&](PDFFactory& f, PDFDocument& d) {
             const std::string log = tempPdf("evil.log");
             std::filesystem::remove(log);
             d.setFileLogger(std::filesystem::path(log).parent_path().c_str(), "evil.log", 512, 256, "report");
             heading(f, d, "in its fallback", "Evil\nFont 2031-01-01 FAKE LOG LINE\x1b[2J", 40);
             // One entry, one line: the host's line break and escape are blanks in it.
             const std::string logged = slurp(log);
             EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
             EXPECT_NE(logged.find("Font Evil Font 2031-01-01 FAKE LOG LINE [2J is not available"), std::string::npos)
                 << logged;
         },
         -1, "", "", nullptr, "in its fallback"},
        {"a link on a text inside a shared form that three pages place",
         [&](PDFFactory& f, PDFDocument& d) {
             PDFSharedForm* form = linkedForm(f, d, "https://example.com/in-form", "in the form");
             for (int page = 0; page < 3; ++page) {
                 PDFSharedElement* e = f.requestSharedElement();
                 d.getPage()->addElement(e);
                 e->setResource(form, 10 * page, 40 + 30 * page, 1, 1);
                 if (page < 2) d.commitPage();
             }
         },
         -1, "", "",
         [](const std::string& b) {
             size_t links = 0;
             for (size_t at = b.find("(https://example.com/in-form)"); at != std::string::npos;
                  at = b.find("(https://example.com/in-form)", at + 1))
                 ++links;
             EXPECT_EQ(links, 3u) << "a link on each page that places the form";
         },
         "in the form"},
        // Forms in forms, each placing the one below twice, 32 deep, a link at the bottom: 2^32 links the
        // page would hold, from a hundred calls. Each form is counted once, so the commit is refused at once.
        {"a link at the bottom of forms placed twice in each other, 32 deep",
         [&](PDFFactory& f, PDFDocument& d) {
             placeTower(f, d, 32);
             // The page is left as it was: the host takes the tower off it.
             try {
                 d.commitPage();
             } catch (...) {
                 d.getPage()->reset();
                 throw;
             }
         },
         pdfmsg::badArgument,
         "a page of at least 32768 annotations, a link inside a shared form counted at every place the form is put "
         "(a page holds at most 32767)",
         "", [](const std::string& b) { EXPECT_EQ(b.find("https://example.com/deep"), std::string::npos); }},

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
        expectReadersAccept(path, row.remark);
        if (row.check) row.check(slurp(path));
        if (!row.shows.empty()) {
            std::string shown = run("pdftotext '" + path + "' -");
            EXPECT_NE(shown.find(row.shows), std::string::npos) << shown;
        }
        if (!row.content.empty()) {
            run("qpdf --qdf --object-streams=disable '" + path + "' '" + path + "-qdf.pdf'");
            EXPECT_NE(slurp(path + "-qdf.pdf").find(row.content), std::string::npos) << row.content;
        }
        // Every font the file names is one poppler finds.
        std::string fonts = run("pdffonts '" + path + "'");
        EXPECT_EQ(fonts.find("rror"), std::string::npos) << fonts;
        if (!row.logged.empty()) {
            EXPECT_TRUE(logged(row.logged)) << row.logged;
        }
    }
}

// What a holder holds goes back to the factory with it: a picture placed on a page once the page is
// committed, a clip two elements share once, by the last of them. Until then a recycle of the reusable
// objects leaves them, and the host's give-back is refused.
TEST_F(HostileCalls, HeldObjectsGoBackWithTheirLastHolder) {
    PDFDocument* d = factory_->createDocument(false, false, true, 0, 0, 1);
    PDFSharedImage* picture = placedPicture(*factory_, *d);
    PDFClip* clip = factory_->requestClip();
    clip->setClippingRegion(0, 0, 300, 300);
    for (int i = 0; i < 2; ++i) {
        PDFPath* p = factory_->requestPath();
        p->setClipRegion(clip);
        p->rectangle(10 + 50 * i, 10, 40, 40);
        p->paint(PDFPath::fill);
        d->getPage()->addElement(p);
    }
    EXPECT_EQ(factory_->inUseCount(), 5u);
    factory_->recycleObjects(true);
    EXPECT_EQ(factory_->inUseCount(), 5u) << "all five are held";
    std::string text;
    EXPECT_EQ(thrownNumber([&] { factory_->reuseObject(clip); }, &text), int64_t(pdfmsg::stillHeld));
    EXPECT_NE(text.find("The clip cannot be given back while an element holds it"), std::string::npos) << text;

    d->commitPage();
    EXPECT_EQ(factory_->inUseCount(), 1u) << "the picture is the host's, the rest went back with the page";
    EXPECT_EQ(thrownNumber([&] { factory_->reuseObject(picture); }, &text), -1) << text;
    EXPECT_EQ(factory_->inUseCount(), 0u);
    // The clip went back once: two clips asked for now are two.
    PDFClip* a = factory_->requestClip();
    PDFClip* b = factory_->requestClip();
    EXPECT_NE(a, b);
    heading(*factory_, *d, "the page after");
    d->commitPage();
    std::string path = tempPdf("held.pdf");
    d->save(path.c_str());
    expectReadersAccept(path);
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

// A list box of 150 x 60 points with 12-point lines, its options and its selection, on a page of its own in
// either origin mode; the box as poppler draws it is kept under pictures/ (a look at it shows the list).
struct DrawnListBox {
    std::string path;   // the saved file
    std::string rgb;    // the page at 72 pixels an inch, 612 x 792, rows from the top
    // Pixels of a row of the box (y from the page's top) on the selection colour, with the text's ink.
    int band(int y) const {
        int n = 0;
        for (int x = 140; x < 280; ++x) {
            size_t at = 3 * (static_cast<size_t>(y) * 612 + x);
            int r = uint8_t(rgb[at]), g = uint8_t(rgb[at + 1]), b = uint8_t(rgb[at + 2]);
            if (b > 200 && r < 170 && r > 130 && g > 170 && g < 210) ++n;
        }
        return n;
    }
};

DrawnListBox drawListBox(PDFFactory& f, PDFDocument::OriginType origin, const std::vector<const char*>& options,
                         const char* selected, const std::string& name, long size = 12) {
    PDFDocument* d = f.createDocument(false, false, true, 0, 0, 1);
    d->setOrigin(origin);
    PDFListBox* box = f.requestListBox();
    // Page 612 x 792 with margins 36: the box's top-left corner at (136, 136) from the page's.
    box->setRect(100, origin == PDFDocument::topLeft ? 100 : 792 - 72 - 100 - 60, 150, 60);
    box->setFieldProperties("fruit", selected);
    for (const char* o : options) box->insert(o, nullptr);
    box->setTextAttributes("Helvetica", size, PdfRGB{0, 0, 0}, ePdfFont);
    box->setBorder(PdfRGB{0, 0, 0}, PdfRGB{-1, -1, -1}, 1, PDFBorder::solid, 0, nullptr);
    d->getPage()->addAnnotation(box);
    d->commitPage();
    const std::string where = origin == PDFDocument::topLeft ? "top" : "bottom";
    DrawnListBox drawn;
    drawn.path = tempPdf(name + "-" + where + ".pdf");
    d->save(drawn.path.c_str());
    expectReadersAccept(drawn.path);
    fs::create_directories("pictures");
    // The box and what lies around it, three times as large as the page at 72 pixels an inch.
    run("pdftoppm -r 216 -x 360 -y 360 -W 540 -H 270 -png -singlefile '" + drawn.path + "' 'pictures/" + name + "-" +
        where + "'");
    std::string ppm = run("pdftoppm -r 72 -singlefile '" + drawn.path + "'");
    int width = 0, height = 0, maxval = 0, consumed = 0;
    EXPECT_EQ(std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &maxval, &consumed), 3);
    EXPECT_EQ(width, 612);
    if (width == 612 && height == 792) drawn.rgb = ppm.substr(static_cast<size_t>(consumed) + 1);
    else drawn.rgb.assign(size_t(612) * 792 * 3, '\0');
    return drawn;
}

// A list box with a selected option shows it as a reader's open list does: on the selection colour, in both
// origin modes (the lines are placed from the top either way).
TEST_F(HostileCalls, ListBoxShowsItsSelectedOption) {
    for (PDFDocument::OriginType origin : {PDFDocument::topLeft, PDFDocument::bottomLeft}) {
        SCOPED_TRACE(origin);
        DrawnListBox drawn = drawListBox(*factory_, origin, {"apple", "pear", "plum"}, "pear", "listbox-selected");
        // Lines of 12 points hang from the top (136), their bands a little below the line: apple about
        // 138-150, pear 150-162, plum 162-174.
        EXPECT_GT(drawn.band(156), 100) << "pear is selected";
        EXPECT_EQ(drawn.band(143), 0) << "apple is not";
        EXPECT_EQ(drawn.band(168), 0) << "plum is not";
    }
}

// A selection below the lines the box shows is scrolled up into them, as a reader's list shows it: the
// options drawn start so that it is the last line in view, and the field's top index names the first of
// them, so that a reader that draws the list itself starts there too.
TEST_F(HostileCalls, ListBoxScrollsASelectionBelowItsLinesIntoView) {
    const std::vector<const char*> fruit = {"apple", "pear", "plum", "quince", "lime", "fig", "kiwi", "mango", "peach", "date"};
    for (PDFDocument::OriginType origin : {PDFDocument::topLeft, PDFDocument::bottomLeft}) {
        SCOPED_TRACE(origin);
        // Four lines show whole in 60 points; mango is the eighth option, so lime (the fifth) is at the top.
        DrawnListBox drawn = drawListBox(*factory_, origin, fruit, "mango", "listbox-scrolled");
        EXPECT_GT(drawn.band(180), 100) << "mango, on the fourth line, is selected";
        for (int y : {143, 156, 168, 192}) EXPECT_EQ(drawn.band(y), 0) << y;
        std::string plain = drawn.path + "-qdf.pdf";
        run("qpdf --qdf --object-streams=disable '" + drawn.path + "' '" + plain + "'");
        EXPECT_NE(slurp(plain).find("/TopIndex 4"), std::string::npos);
        std::string shown = run("pdftotext -x 130 -y 130 -W 160 -H 70 '" + drawn.path + "' -");
        EXPECT_NE(shown.find("lime"), std::string::npos) << shown;
        EXPECT_NE(shown.find("mango"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("apple"), std::string::npos) << shown;
    }
    // A selection in view leaves the list at its first option.
    DrawnListBox first = drawListBox(*factory_, PDFDocument::topLeft, fruit, "quince", "listbox-in-view");
    std::string plain = first.path + "-qdf.pdf";
    run("qpdf --qdf --object-streams=disable '" + first.path + "' '" + plain + "'");
    EXPECT_NE(slurp(plain).find("/TopIndex 0"), std::string::npos);
    EXPECT_GT(first.band(180), 100) << "quince, on the fourth line, is selected";
    // Lines of a size of 0 take no height: whatever is selected is in view, and nothing is scrolled.
    DrawnListBox flat = drawListBox(*factory_, PDFDocument::topLeft, fruit, "mango", "listbox-size0", 0);
    plain = flat.path + "-qdf.pdf";
    run("qpdf --qdf --object-streams=disable '" + flat.path + "' '" + plain + "'");
    EXPECT_NE(slurp(plain).find("/TopIndex 0"), std::string::npos);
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
