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
#include "PDFSharedImage.h"
#include "PDFSharedResource.h"
#include "PDFText.h"
#include "registry/registry.h"
#include "writer_fixture.h"

using namespace writertest;
namespace fs = std::filesystem;

namespace {
int count(const std::string& s, const std::string& what) {
    int c = 0;
    // The search moves on by one character after a match, so overlapping matches count: "aa" is
    // found twice in "aaa".
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++c;
    return c;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Binary mode keeps the bytes as they are, so offsets stored in the PDF can index this string.
    // A file that can't be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// qpdf's JSON of one key without the blanks and line breaks between tokens.
std::string json(const std::string& path, const std::string& key) {
    std::string in = run("qpdf --json --json-key=" + key + " '" + path + "'"), out;
    // Blanks are dropped only outside quotes. Inside they belong to the value, such as the twelve
    // spaces of the dynamic field.
    bool quoted = false;
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (quoted) {
            out += c;
            // An escaped character is copied together with its backslash, so an escaped quote does
            // not end the string early.
            if (c == '\\') out += in[++i];
            else if (c == '"') quoted = false;
        } else if (c == '"') {
            quoted = true;
            out += c;
        } else if (c != ' ' && c != '\n') {
            out += c;
        }
    }
    return out;
}

// A text as it stands inside a JSON string.
std::string jsonText(const std::string& s) {
    std::string out;
    for (char c : s) {
        // Only backslashes and quotes are escaped, and UTF-8 bytes pass through as they are, so
        // this suits texts without control characters. One backslash followed by e comes out as
        // two backslashes and e.
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// True when the parts stand in this order.
bool inOrder(const std::string& s, const std::vector<std::string>& parts) {
    size_t at = 0;
    for (const std::string& p : parts) {
        at = s.find(p, at);
        if (at == std::string::npos) return false;
        // The search goes on behind the part just found, so parts can't overlap, but other text
        // may stand between them. An empty list is true.
        at += p.size();
    }
    return true;
}

// Page 1 rendered at 72 dpi (one pixel a point), kept beside the tests for a look by eye.
struct Picture {
    int width = 0, height = 0;
    // Three bytes per pixel, row by row from the top. The two readers below don't check their
    // range, so a caller has to check the width first.
    std::string rgb;
    // Darkness 0 (white) to 255 at a point of the page (x from the left, y from the top).
    int dark(int x, int y) const {
        // For the point (43, 183) on a page 612 wide, the index is 3 * (183 * 612 + 43) = 336117.
        // The casts below are needed because char may be signed, which would turn bright values
        // negative.
        size_t at = 3 * (static_cast<size_t>(y) * width + x);
        return 255 - (uint8_t(rgb[at]) + uint8_t(rgb[at + 1]) + uint8_t(rgb[at + 2])) / 3;
    }
    int blue(int x, int y) const {
        size_t at = 3 * (static_cast<size_t>(y) * width + x);
        // Blue minus the mean of red and green: pure blue gives 255, while white, grey and black
        // give 0, so dark text is not taken for blue.
        return uint8_t(rgb[at + 2]) - (uint8_t(rgb[at]) + uint8_t(rgb[at + 1])) / 2;
    }
};
Picture render(const std::string& pdf, const std::string& keepAs) {
    fs::path dir = fs::current_path() / "pdf_pictures";
    fs::create_directories(dir);
    // The first run only stores the PNG for viewing, and pdftoppm adds the extension itself. The
    // second run sends the same page to standard output as a PPM, which needs no image library to
    // read.
    run("pdftoppm -r 72 -png -f 1 -l 1 -singlefile '" + pdf + "' '" + (dir / keepAs).string() + "'");
    std::string ppm = run("pdftoppm -r 72 -f 1 -l 1 -singlefile '" + pdf + "'");
    Picture p;
    int maxval = 0, consumed = 0;
    // %n stores how many characters were read and is not counted in the result, so 3 means a
    // complete header. Otherwise the picture goes back with a width of 0 or without pixels.
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &p.width, &p.height, &maxval, &consumed) != 3) return p;
    // Exactly one white-space byte separates the header from the pixels, hence the 1.
    p.rgb = ppm.substr(static_cast<size_t>(consumed) + 1);
    // With too few pixel bytes the size becomes 0, so the caller's check of the width fails before
    // a pixel is read past the end.
    if (p.rgb.size() < 3ull * p.width * p.height) p.width = p.height = 0;
    return p;
}

class Links : public BuilderSuite {
protected:
    static void SetUpTestSuite() { start("links"); }

    // Adds a line of text to the page being built and returns it, so that a bookmark can point at
    // it. Positions count from the top left corner inside the margins: (0, 0) is expected back as
    // 36, 756 in PDF coordinates.
    PDFText* text(const char* s, double x, double y, long size = 12) {
        PDFText* t = factory_->requestText();
        t->setFont("Helvetica", size);
        t->insert(x, y, s);
        doc_->getPage()->addElement(t);
        return t;
    }
};
}  // namespace

TEST_F(Links, OneOfEveryKindSavesLinearizedAndPlain) {
    for (bool linearized : {true, false}) {
        // A new document replaces the fixture's doc_ in both rounds, so helpers such as text()
        // work on the one being tested.
        doc_ = factory_->createDocument(linearized, true, true, 0, 0, 1);
        PDFBookmarker* marks = doc_->getBookmarker();
        // Page 1: a URI link on text, a go-to link to page 2, fields.
        PDFText* title = text("Contents", 0, 0, 18);
        marks->addBookmark(1, "Chapter 1", title);
        PDFText* web = factory_->requestText();
        // Parentheses and a backslash are special inside a PDF string, so the address must be
        // escaped in the file and read back unchanged.
        web->annotateWithURL("https://example.invalid/a?b=(c)&d=\\e");
        web->setFont("Helvetica", 12);
        web->insert(0, 30, "a web link");
        doc_->getPage()->addElement(web);
        marks->addBookmark(2, "Section 1.1", web);
        PDFLinkAnnotation* go = factory_->requestLinkAnnotation();
        go->setRect(0, 60, 100, 14);
        PDFGotoAction* jump = factory_->requestGotoAction();
        // The page index counts from 0, so 1 is the second page, which does not exist yet at this
        // point; the reference has to be resolved later.
        jump->setDestination(0, 0, 1);
        go->setAction(jump);
        go->setBorder(PdfRGB{1, 0, 0}, 1, PDFAnnotation::solid, 0, nullptr);
        doc_->getPage()->addAnnotation(go);
        text("to page 2", 2, 60);
        // A bookmark without an element has no place to jump to, and the outline must show it with
        // a null destination.
        marks->addBookmark(3, "Detail 1.1.1", nullptr);

        PDFTextField* name = factory_->requestTextField();
        name->setRect(0, 100, 200, 20);
        name->setFieldProperties("name", "Ada (the first) \\ L\xC3\xB6we");
        name->setBorder(PdfRGB{0, 0, 0}, PdfRGB{0.9, 0.9, 1}, 1, PDFBorder::solid, 0, nullptr);
        name->setMaxLength(40);
        doc_->getPage()->addAnnotation(name);

        PDFPushButton* ok = factory_->requestPushButton();
        ok->setRect(220, 100, 100, 20);
        // No value is given here, yet the reader is expected to report the field's own name, "ok",
        // as its value.
        ok->setFieldProperties("ok", nullptr);
        ok->setBorder(PdfRGB{0, 0, 0}, PdfRGB{0.8, 0.8, 0.8}, 1, PDFBorder::solid, 0, nullptr);
        ok->setDefaultState("OK", nullptr, PDFPushButton::normal);
        ok->setPushedState("OK", nullptr, PDFPushButton::normal);
        PDFResetFormAction* clear = factory_->requestResetFormAction();
        ok->setAction(clear);
        doc_->getPage()->addAnnotation(ok);

        PDFCheckBox* agree = factory_->requestCheckBox();
        agree->setRect(0, 140, 14, 14);
        // The value is also the name of the ticked state: /yes is expected both as the value and
        // as the appearance state.
        agree->setFieldProperties("agree", "yes");
        agree->setBorder(PdfRGB{0, 0, 0}, PdfRGB{1, 1, 1}, 1, PDFBorder::solid, 0, nullptr);
        doc_->getPage()->addAnnotation(agree);

        PDFField* color = factory_->requestField();
        // The parent holds the shared name and the radio buttons are added to it. Only the parent
        // goes on the page, and it brings its three widgets with it.
        color->setFieldProperties("color", nullptr);
        const char* colors[] = {"red", "green", "blue"};
        for (int i = 0; i < 3; ++i) {
            PDFRadioButton* r = factory_->requestRadioButton();
            r->setRect(40 + 20 * i, 140, 14, 14);
            r->setExportValues(colors[i], nullptr);
            // Only the second button gets a value, equal to its own export value, so green is on
            // and the other two stay off.
            r->setFieldProperties("color", i == 1 ? "green" : "");
            r->setBorder(PdfRGB{0, 0, 0}, PdfRGB{-1, -1, -1}, 1, PDFBorder::solid, 0, nullptr);
            color->addField(r);
        }
        doc_->getPage()->addAnnotation(color);

        PDFComboBox* size = factory_->requestComboBox();
        size->setRect(0, 170, 120, 18);
        // The selection is given by the export value "M", not by the label "Medium", and it is
        // also "M" that is read back.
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
        // Reserves twelve blanks as the value. Their place in the file is checked through the
        // /DynamicFields entry further down.
        total->makeDynamic("total", 12);
        doc_->getPage()->addAnnotation(total);
        // Ends page 1, so the text and the bookmark that follow belong to page 2.
        doc_->commitPage();

        // Page 2: the second chapter.
        PDFText* two = text("Page two", 0, 0, 18);
        marks->addBookmark(1, "Chapter 2", two);
        doc_->commitPage();

        std::string path = tempPdf(linearized ? "links-linearized.pdf" : "links-plain.pdf");
        doc_->save(path.c_str());
        checkFile(path, linearized, 2);
        EXPECT_TRUE(renders(path, 1, 2));

        // The outline: three levels on page 1, a second chapter on page 2; items with children closed.
        std::string o = json(path, "outlines");
        // The JSON keys come in alphabetical order, so "kids" stands before "title" and the
        // deepest title appears first. The heights follow from the positions: 792 - 36 = 756 at
        // the top, and 756 - 30 = 726 for the link text.
        EXPECT_TRUE(inOrder(o, {"\"/XYZ\",36,756,null],\"destpageposfrom1\":1,\"kids\":[{\"dest\":[",
                                "\"/XYZ\",36,726,null],\"destpageposfrom1\":1,\"kids\":[{\"dest\":null,",
                                "\"title\":\"Detail 1.1.1\"}]", "\"title\":\"Section 1.1\"}]", "\"title\":\"Chapter 1\"},{",
                                "\"/XYZ\",36,756,null],\"destpageposfrom1\":2,\"kids\":[]", "\"title\":\"Chapter 2\"}]"}))
            << o;

        // The link annotations with their rectangles and actions.
        std::string pages = json(path, "pages"), objects = json(path, "qpdf");
        // "object" comes before "pageposfrom1" within a page, so the next "object" after page 1's
        // position is page 2's. The 10 below is the length of the key with its colon and opening
        // quote.
        size_t second = pages.find("\"object\":\"", pages.find("\"pageposfrom1\":1") + 1);
        std::string page2 = pages.substr(second + 10, pages.find('"', second + 10) - second - 10);
        // The rectangle (0, 60, 100, 14) is turned from top-down to bottom-up: left 36 + 0 = 36,
        // right 136, top 756 - 60 = 696, bottom 696 - 14 = 682.
        EXPECT_NE(objects.find("\"/A\":{\"/D\":[\"" + page2 + "\",\"/XYZ\",36,756,null],\"/S\":\"/GoTo\",\"/Type\":\"/Action\"},"
                               "\"/Border\":[0,0,1],\"/C\":[1,0,0],\"/H\":\"/N\",\"/Rect\":[36,682,136,696],"
                               "\"/Subtype\":\"/Link\""),
                  std::string::npos) << page2 << "\n" << objects;
        EXPECT_NE(objects.find("\"/A\":{\"/S\":\"/URI\",\"/Type\":\"/Action\",\"/URI\":\"u:" +
                               jsonText("https://example.invalid/a?b=(c)&d=\\e") + "\"},\"/Border\":[0,0,0],"),
                  std::string::npos);

        // The fields with their names, values and flags, the radio buttons as one group.
        std::string form = json(path, "acroform");
        struct Field {
            std::string type, name, value;
            // Field flags as the PDF standard numbers them: 65536 is a push button, 131072 a combo
            // box, and 49152 is 32768 for a radio button plus 16384, which forbids switching the
            // selected one off.
            int flags;
        } fields[] = {
            {"/Tx", "name", "u:" + jsonText("Ada (the first) \\ L\xC3\xB6we"), 0},
            {"/Btn", "ok", "u:ok", 65536},
            {"/Btn", "agree", "/yes", 0},
            {"/Btn", "color", "/green", 49152},
            {"/Ch", "size", "u:M", 131072},
            {"/Ch", "fruit", "u:pear", 0},
            {"/Tx", "total", "u:" + std::string(12, ' '), 0},
        };
        for (const Field& f : fields)
            EXPECT_TRUE(inOrder(form, {"\"fieldflags\":" + std::to_string(f.flags) + ",\"fieldtype\":\"" + f.type +
                                           "\",\"fullname\":\"" + f.name + "\"",
                                       "\"value\":\"" + f.value + "\""}))
                << f.name << "\n" << form;
        // qpdf lists a field once per widget, so the group appears three times under one name, and
        // only one of the widgets may show /green.
        EXPECT_EQ(count(form, "\"fullname\":\"color\""), 3) << "three widgets of one field";
        EXPECT_EQ(count(form, "\"appearancestate\":\"/green\""), 1);
        EXPECT_NE(form.find("\"appearancestate\":\"/yes\""), std::string::npos);

        // The dynamic-fields entry points at the value's bytes in the file.
        std::string bytes = slurp(path);
        size_t d = bytes.find("/DynamicFields (");
        ASSERT_NE(d, std::string::npos);
        // The 16 skips the key, the blank and the opening parenthesis. An entry has fixed columns:
        // 33 characters of padded name, 10 for the offset, a separator, 10 for the length and one
        // more character, 55 in total.
        std::string entry = bytes.substr(d + 16, 55);
        EXPECT_EQ(entry.substr(0, 33), "total" + std::string(28, ' '));
        size_t at = std::stoul(entry.substr(33, 10)), length = std::stoul(entry.substr(44, 10));
        EXPECT_EQ(length, 12u);
        // The stored offset names the first blank inside the parentheses, so one byte before it
        // and one after the value must be the delimiters. An offset wrong by a single byte fails
        // here.
        EXPECT_EQ(bytes.substr(at - 1, length + 2), "(" + std::string(12, ' ') + ")");

        // The appearances as drawn: the ticked box, the selected radio button only, the button's grey,
        // the list box's blue border.
        Picture pic = render(path, linearized ? "links-linearized" : "links-plain");
        // This must stay an ASSERT: after a failed rendering the picture has no pixels, and the
        // reads below would run out of range.
        ASSERT_EQ(pic.width, 612);
        // Points are the margin of 36 plus the field's position. The box at (0, 140), 14 wide, has
        // its centre at 36 + 7 = 43 and 36 + 140 + 7 = 183; the radio buttons lie at 83, 103 and
        // 123 on the same row.
        EXPECT_GT(pic.dark(43, 183), 100) << "check mark";
        EXPECT_LT(pic.dark(83, 183), 20) << "radio red is off";
        EXPECT_GT(pic.dark(103, 183), 100) << "radio green is on";
        EXPECT_LT(pic.dark(123, 183), 20) << "radio blue is off";
        // A background of 0.8 is 204 of 255, a darkness of 51. The point lies near the button's
        // top left corner, inside the border and away from the caption.
        EXPECT_NEAR(pic.dark(262, 140), 255 - 204, 10) << "button background";
        EXPECT_GT(pic.dark(300, 146), 100) << "the caption in its middle";
        // The list box starts at 140 + 36 = 176, so this point lies on its left border, halfway
        // down.
        EXPECT_GT(pic.blue(176, 230), 150) << "list box border";
    }
}

TEST_F(Links, HostileTextsAreEscapedAndReadBackUnchanged) {
    // Unbalanced parentheses, single and double backslashes, a backslash followed by n that must
    // not become a line break, and characters of two, three and four UTF-8 bytes.
    const std::string odd = "a (b) ) ( \\ \\\\ \\n caf\xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x93\x84 end";
    // Over 4000 characters and ending in an unmatched parenthesis, so a text that is cut short or
    // closed too early shows up.
    const std::string longText = odd + std::string(4000, 'x') + ")";
    PDFText* t = text("hostile", 0, 0);
    doc_->getBookmarker()->addBookmark(1, odd, t);
    doc_->getBookmarker()->addBookmark(2, longText, t);
    // An empty title is still an entry and must be read back as an empty string.
    doc_->getBookmarker()->addBookmark(2, "", t);
    PDFLinkAnnotation* link = factory_->requestLinkAnnotation();
    link->setRect(0, 20, 100, 12);
    PDFUriAction* uri = factory_->requestUriAction();
    const std::string url = "https://example.invalid/p?q=(x)\\y&z=" + std::string(2000, 'u');
    uri->insertURL(url.c_str());
    link->setAction(uri);
    doc_->getPage()->addAnnotation(link);
    PDFTextField* field = factory_->requestTextField();
    field->setRect(0, 40, 300, 20);
    // The odd text serves as the field's name as well as part of its value, so both strings have
    // to be escaped.
    field->setFieldProperties(odd.c_str(), longText.c_str());
    doc_->getPage()->addAnnotation(field);
    PDFComboBox* combo = factory_->requestComboBox();
    combo->setRect(0, 70, 300, 20);
    combo->setFieldProperties("combo", odd.c_str());
    // The odd text is the export value and the long one the label. The field's value above equals
    // the export value, so it has to match after both were escaped.
    combo->insert(const_cast<char*>(odd.c_str()), const_cast<char*>(longText.c_str()));
    doc_->getPage()->addAnnotation(combo);
    doc_->commitPage();
    std::string path = tempPdf("hostile.pdf");
    doc_->save(path.c_str());
    checkFile(path, true, 1);
    EXPECT_TRUE(renders(path, 1, 1));

    std::string o = json(path, "outlines");
    EXPECT_NE(o.find("\"title\":\"" + jsonText(odd) + "\""), std::string::npos) << o;
    EXPECT_NE(o.find("\"title\":\"" + jsonText(longText) + "\""), std::string::npos);
    EXPECT_NE(o.find("\"title\":\"\""), std::string::npos);
    std::string form = json(path, "acroform");
    EXPECT_TRUE(inOrder(form, {"\"fullname\":\"" + jsonText(odd) + "\"", "\"value\":\"u:" + jsonText(longText) + "\""}));
    EXPECT_TRUE(inOrder(form, {"\"fullname\":\"combo\"", "\"value\":\"u:" + jsonText(odd) + "\""}));
    std::string objects = json(path, "qpdf");
    EXPECT_NE(objects.find("\"/URI\":\"u:" + jsonText(url) + "\""), std::string::npos);
    // /Opt holds one pair per choice, the export value first and then the label shown.
    EXPECT_NE(objects.find("\"/Opt\":[[\"u:" + jsonText(odd) + "\",\"u:" + jsonText(longText) + "\"]]"),
              std::string::npos);
}

// A link on a text inside a shared form belongs to every page that places the form, where the placement
// puts it: scaled with the form, and through a form placed inside another form too.
TEST_F(Links, ALinkInsideASharedFormIsPlacedWhereverTheFormIs) {
    for (bool linearized : {true, false}) {
        SCOPED_TRACE(linearized);
        doc_ = factory_->createDocument(linearized, true, true, 0, 0, 1);
        PDFSharedForm* form = factory_->requestSharedForm();
        form->setSize(200, 30);
        // The form is in scope while its text is built, and the call with nullptr leaves it again
        // before anything is placed on a page.
        doc_->scopeToForm(form);
        PDFText* t = factory_->requestText();
        t->annotateWithURL("https://example.com/in-form");
        t->setFont("Helvetica", 12);
        t->insert(10, 5, "a link in a form");
        form->addElement(t);
        doc_->scopeToForm(nullptr);
        // A second form that places the first inside it, 20 points in and 10 down.
        PDFSharedForm* outer = factory_->requestSharedForm();
        outer->setSize(300, 60);
        doc_->scopeToForm(outer);
        PDFSharedElement* inner = factory_->requestSharedElement();
        // Scale 1 in both directions, so only the offset of the inner form has to be added when
        // the expected places are worked out.
        inner->setResource(form, 20, 10, 1, 1);
        outer->addElement(inner);
        doc_->scopeToForm(nullptr);

        // Where each page's link must be: the text's rectangle in the form, as each placement maps it.
        const PDFRect inForm = t->getRect();
        // An empty rectangle would let the comparisons below pass without showing that the link
        // covers the text.
        ASSERT_GT(inForm.Right() - inForm.Left(), 10);
        struct Place {
            PDFSharedForm* what;
            double x, y, scale;
        };
        // One page per placement: at the origin, moved, moved and doubled in size, and nested in
        // the outer form. They share one text, so its rectangle must be mapped four different
        // ways.
        const Place places[] = {{form, 0, 0, 1}, {form, 100, 200, 1}, {form, 50, 300, 2}, {outer, 0, 400, 1}};
        std::vector<std::vector<double>> want;
        for (const Place& p : places) {
            PDFSharedElement* e = factory_->requestSharedElement();
            // The element joins the page before it gets its resource, while the inner element
            // above got its resource first, so both orders are covered.
            doc_->getPage()->addElement(e);
            e->setResource(p.what, p.x, p.y, p.scale, p.scale);
            // The inner placement's offset within the outer form, in the outer form's units.
            double dx = 0, dy = 0;
            if (p.what == outer) dx = inner->getRect().Left(), dy = inner->getRect().Bottom();
            const PDFRect& at = e->getRect();
            // A point in the form is scaled and then moved by the placement's lower left corner.
            // At scale 2, a point 10 units from the form's left edge lies 20 points from the
            // placement's left edge.
            want.push_back({at.Left() + p.scale * (dx + inForm.Left()), at.Bottom() + p.scale * (dy + inForm.Bottom()),
                            at.Left() + p.scale * (dx + inForm.Right()), at.Bottom() + p.scale * (dy + inForm.Top())});
            doc_->commitPage();
        }
        std::string path = tempPdf(linearized ? "form-links-linearized.pdf" : "form-links.pdf");
        doc_->save(path.c_str());
        checkFile(path, linearized, 4);
        EXPECT_TRUE(renders(path, 1, 4));

        // Each page, in order, has one link to the address, at its own place.
        std::string objects = json(path, "qpdf");
        // Four links though the text was made once: the form's link must be repeated for the pages
        // and not written an extra time for the form itself.
        EXPECT_EQ(count(objects, "\"/URI\":\"u:https://example.com/in-form\""), 4);
        // The QDF form is uncompressed and has no object streams, so the annotation dictionaries
        // can be searched as plain text; the final dash sends it to standard output.
        std::string plain = run("qpdf --qdf --object-streams=disable '" + path + "' -");
        size_t at = 0;
        for (size_t n = 0; n < want.size(); ++n) {
            // The search goes through the file from front to back and takes the nth link found as
            // the one of page n.
            at = plain.find("/Subtype /Link", at);
            ASSERT_NE(at, std::string::npos) << "page " << n;
            // /Rect may stand before /Subtype, so the search starts at the object's own header.
            // "endobj" has no blank before "obj" and is not taken for a header.
            const size_t start = plain.rfind(" obj", at), end = plain.find("endobj", at);
            size_t rect = plain.find("/Rect [", start);
            // A missing /Rect gives npos, the largest value, so this one comparison also catches
            // that case.
            ASSERT_LT(rect, end) << "page " << n;
            size_t close = plain.find("]", rect);
            double got[4] = {};
            // The 7 skips the key, the blank and the bracket. %lf passes over blanks and line
            // breaks, so the layout of the array does not matter.
            ASSERT_EQ(std::sscanf(plain.substr(rect + 7, close - rect - 7).c_str(), "%lf %lf %lf %lf", &got[0], &got[1],
                                  &got[2], &got[3]),
                      4);
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[n][size_t(k)], 0.01) << "page " << n << " side " << k;
            // Steps off the link just checked; otherwise the next search would find it again, and
            // the last check would always see a link.
            ++at;
        }
        EXPECT_EQ(plain.find("/Subtype /Link", at), std::string::npos) << "one link a page";
    }
}
