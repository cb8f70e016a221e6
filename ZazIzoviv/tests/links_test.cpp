// Links, outlines and form fields through the document model and the server, judged by the outside
// readers: whole documents linearized and not, the hostile texts, and the model's own rules.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "PDFAction.h"
#include "PDFAnnotation.h"
#include "PDFApplication.h"
#include "PDFBookmarker.h"
#include "PDFButton.h"
#include "PDFChoice.h"
#include "PDFDocument.h"
#include "PDFFactory.h"
#include "PDFField.h"
#include "PDFPage.h"
#include "PDFPath.h"
#include "PDFText.h"
#include "registry/registry.h"
#include "writer_fixture.h"

using namespace writertest;
namespace fs = std::filesystem;

namespace {
const char* const kKey = "SOFTWARE\\Talvex\\ZizUvivovIZ\\4.0";

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Links : public testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = writertest::testFolder() / ("links-" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "registry");
        fs::create_directories(root_ / "cache");
        setenv("SUITE_REGISTRY_ROOT", (root_ / "registry").c_str(), 1);
        registry::writeString(registry::HKEY_LOCAL_MACHINE, std::string(kKey) + "\\Fonts", "Font Files Paths",
                              "/usr/share/fonts/truetype/liberation2");
        registry::writeString(registry::HKEY_LOCAL_MACHINE, std::string(kKey) + "\\Resource\\Cache", "File Path",
                              (root_ / "cache").string());
        PDFApplication::run(nullptr);
    }
    static void TearDownTestSuite() {
        PDFApplication::terminate();
        fs::remove_all(root_);
    }
    void SetUp() override {
        factory_ = std::make_unique<PDFFactory>();
        doc_ = factory_->createDocument();
    }
    void TearDown() override { factory_.reset(); }

    PDFText* text(const char* s, double x, double y, long size = 12) {
        PDFText* t = factory_->requestText();
        t->setFont("Helvetica", size);
        t->insert(x, y, s);
        doc_->getPage()->addElement(t);
        return t;
    }

    static fs::path root_;
    std::unique_ptr<PDFFactory> factory_;
    PDFDocument* doc_ = nullptr;
};
fs::path Links::root_;
}  // namespace

TEST_F(Links, OneOfEveryKindSavesLinearizedAndPlain) {
    for (bool linearized : {true, false}) {
        doc_ = factory_->createDocument(linearized, true, true, 0, 0, 1);
        PDFBookmarker* marks = doc_->getBookmarker();
        // Page 1: a URI link on text, a go-to link to page 2, fields.
        PDFText* title = text("Contents", 0, 0, 18);
        bool noMarks = getenv("NOMARKS") != nullptr;
        if (!noMarks) marks->addBookmark(1, "Chapter 1", title);
        PDFText* web = factory_->requestText();
        web->annotateWithURL("https://example.invalid/a?b=(c)&d=\\e");
        web->setFont("Helvetica", 12);
        web->insert(0, 30, "a web link");
        doc_->getPage()->addElement(web);
        if (!noMarks) marks->addBookmark(2, "Section 1.1", web);
        PDFLinkAnnotation* go = factory_->requestLinkAnnotation();
        go->setRect(0, 60, 100, 14);
        PDFGotoAction* jump = factory_->requestGotoAction();
        jump->setDestination(0, 0, 1);
        go->setAction(jump);
        go->setBorder(PdfRGB{1, 0, 0}, 1, PDFAnnotation::solid, 0, nullptr);
        doc_->getPage()->addAnnotation(go);
        text("to page 2", 2, 60);
        if (!noMarks) marks->addBookmark(3, "Detail 1.1.1", nullptr);

        bool noFields = getenv("NOFIELDS") != nullptr;
        if (!noFields) {
        PDFTextField* name = factory_->requestTextField();
        name->setRect(0, 100, 200, 20);
        name->setFieldProperties("name", "Ada (the first) \\ L\xC3\xB6we");
        name->setBorder(PdfRGB{0, 0, 0}, PdfRGB{0.9, 0.9, 1}, 1, PDFBorder::solid, 0, nullptr);
        name->setMaxLength(40);
        doc_->getPage()->addAnnotation(name);

        PDFPushButton* ok = factory_->requestPushButton();
        ok->setRect(220, 100, 100, 20);
        ok->setFieldProperties("ok", nullptr);
        ok->setBorder(PdfRGB{0, 0, 0}, PdfRGB{0.8, 0.8, 0.8}, 1, PDFBorder::solid, 0, nullptr);
        ok->setDefaultState("OK", nullptr, PDFPushButton::normal);
        ok->setPushedState("OK", nullptr, PDFPushButton::normal);
        PDFResetFormAction* clear = factory_->requestResetFormAction();
        ok->setAction(clear);
        doc_->getPage()->addAnnotation(ok);

        PDFCheckBox* agree = factory_->requestCheckBox();
        agree->setRect(0, 140, 14, 14);
        agree->setFieldProperties("agree", "yes");
        agree->setBorder(PdfRGB{0, 0, 0}, PdfRGB{1, 1, 1}, 1, PDFBorder::solid, 0, nullptr);
        doc_->getPage()->addAnnotation(agree);

        PDFField* color = factory_->requestField();
        color->setFieldProperties("color", nullptr);
        const char* colors[] = {"red", "green", "blue"};
        for (int i = 0; i < 3; ++i) {
            PDFRadioButton* r = factory_->requestRadioButton();
            r->setRect(40 + 20 * i, 140, 14, 14);
            r->setExportValues(colors[i], nullptr);
            r->setFieldProperties("color", i == 1 ? "green" : "");
            r->setBorder(PdfRGB{0, 0, 0}, PdfRGB{-1, -1, -1}, 1, PDFBorder::solid, 0, nullptr);
            color->addField(r);
        }
        if (!getenv("NORADIO")) doc_->getPage()->addAnnotation(color); else factory_->reuseObject(color);

        PDFComboBox* size = factory_->requestComboBox();
        size->setRect(0, 170, 120, 18);
        size->setFieldProperties("size", "M");
        size->insert("S", "Small");
        size->insert("M", "Medium");
        size->insert("L", "Large");
        size->setBorder(PdfRGB{0, 0, 0}, PdfRGB{1, 1, 1}, 1, PDFBorder::solid, 0, nullptr);
        doc_->getPage()->addAnnotation(size);

        PDFListBox* fruit = factory_->requestListBox();
        fruit->setRect(140, 170, 120, 50);
        fruit->setFieldProperties("fruit", "pear");
        fruit->insert("apple", nullptr);
        fruit->insert("pear", nullptr);
        fruit->insert("plum", nullptr);
        fruit->setBorder(PdfRGB{0, 0, 1}, PdfRGB{-1, -1, -1}, 1, PDFBorder::solid, 0, nullptr);
        doc_->getPage()->addAnnotation(fruit);

        PDFTextField* total = factory_->requestTextField();
        total->setRect(0, 240, 100, 20);
        total->makeDynamic("total", 12);
        if (!getenv("NODYN")) doc_->getPage()->addAnnotation(total); else factory_->reuseObject(total);
        }
        doc_->commitPage();

        // Page 2: the second chapter.
        PDFText* two = text("Page two", 0, 0, 18);
        if (!noMarks) marks->addBookmark(1, "Chapter 2", two);
        doc_->commitPage();

        std::string path = tempPdf(linearized ? "links-linearized.pdf" : "links-plain.pdf");
        doc_->save(path.c_str());
        fs::copy_file(path, std::string("/tmp/keep-") + (linearized ? "lin.pdf" : "plain.pdf"), fs::copy_options::overwrite_existing);
        checkFile(path, linearized, 2);
        std::string json = run("qpdf --json '" + path + "'");
        EXPECT_TRUE(renders(path, 1, 2));
    }
}
