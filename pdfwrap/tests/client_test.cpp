// A client program of the wrappers, built with the wrappers' installed headers as its only include path: it
// builds a two-page document with text, paths, a picture, a pattern, a shared form and a shared image,
// links, bookmarks and form fields, saves it, and the file passes the checks of outside PDF tools.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "CppPDF.h"
#include "wrap_environment.h"

using namespace wraptest;

namespace {

// The result of one shell command. The status is its exit code, or -1 when it could not be started
// or did not exit by itself; the output holds standard output and standard error in one text.
struct Outcome {
    int status = -1;
    std::string output;
};
// Runs the command through the shell and reads its pipe to the end before closing it, so a tool
// that writes more than one buffer is neither blocked nor cut short. The redirection is appended
// to the text, so messages on standard error land in the output too and can upset an exact
// comparison.
Outcome run(const std::string& command) {
    Outcome o;
    FILE* f = ::popen((command + " 2>&1").c_str(), "r");
    if (!f) return o;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) o.output.append(buffer, n);
    const int status = ::pclose(f);
    // A tool killed by a signal has no exit code; -1 keeps a crash from passing for the 0 that the
    // tests expect.
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}
// Keeps spaces and shell characters in a path literal. The path must hold no single quote itself,
// since that would end the quoting early.
std::string quoted(const std::string& s) { return "'" + s + "'"; }
// Reads in binary so that the bytes of a PDF arrive unchanged. A file that cannot be opened gives
// an empty text, which makes later searches fail instead of throwing.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// Counts occurrences, overlapping ones included, because each search starts one character after
// the last hit: "aa" in "aaa" counts 2.
size_t count(const std::string& haystack, const std::string& needle) {
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

// Some wrapper calls take char* for texts they are only given to read. The cast lets a literal
// through; writing to it would be undefined behaviour.
char* text(const char* s) { return const_cast<char*>(s); }

// The client's document: every kind of content the wrappers reach.
void buildReport(CppPDFFactory& factory, const std::string& fileName) {
    CppPDFDocument doc(factory.createDocument(0, 0, 1, 0.0, 0.0, 1.0));
    doc.setInfoOptions("wrapper client", "Quarterly report", "sales", "report;wrappers", "Reports");
    CppPDFPage page(doc.getPage());
    CppPDFBookmarker marks(doc.getBookmarker());

    CppPDFText heading(factory.requestText());
    heading.setFont(text("Helvetica-Bold"), 18, ePdfFont);
    heading.setFillColorRGB(0.1, 0.1, 0.5);
    // The number after a text is its length in characters, 16 here, and must be changed together
    // with the literal.
    heading.insert(0, 0, "Quarterly report", 16, 0, 0);
    page.addElement(heading);
    // The first argument is the outline level and the third the label's length. A bookmark two
    // levels deeper than the outline allows is refused, so this level 1 entry has to come before
    // the level 2 entry for the picture.
    marks.addBookmark(1, text("Report"), 6, heading);

    CppPDFText body(factory.requestText());
    body.setFont(text("Times-Roman"), 11, ePdfFont);
    body.setMultiline(1);
    const char* lines = "Built through the wrapper library alone.\r\nSecond line of the body.";
    // The length is measured rather than written out because the text carries its own line break
    // of two characters.
    body.insert(0, 30, lines, static_cast<long>(std::strlen(lines)), 300, 30);
    page.addElement(body);

    CppPDFText link(factory.requestText());
    link.setFont(text("Helvetica"), 10, ePdfFont);
    link.setUnderline(1);
    link.annotateWithURL("https://example.com/report");
    link.insert(0, 70, "Open the report online", 22, 0, 0);
    page.addElement(link);

    CppPDFPath frame(factory.requestPath());
    frame.setLinewidth(2);
    frame.setStrokeColorRGB(0, 0, 0.6);
    frame.setFillColorRGB(0.85, 0.9, 1);
    frame.rectangle(0, 100, 260, 90);
    frame.paint(CppPDFPath::fillStroke);
    page.addElement(frame);
    CppPDFPath shapes(factory.requestPath());
    // Two entries, matching the count of 2 passed with it here and again for the list box border
    // below.
    int dash[] = {4, 2};
    shapes.setDash(0, 2, dash);
    shapes.setStrokeColorRGB(0.7, 0, 0);
    shapes.circle(330, 145, 40);
    shapes.moveTo(400, 100);
    shapes.curveTo(430, 60, 470, 200, 500, 150);
    shapes.line(400, 190, 500, 190);
    shapes.paint(CppPDFPath::stroke);
    page.addElement(shapes);

    const std::string gradient = makeDib(32, 16, [](int x, int y) {
        // Red grows to the right up to 31 * 8 = 248 and green downwards up to 15 * 16 = 240. Both
        // stay below 256, so neither spills into the neighbouring colour's byte.
        return static_cast<uint32_t>(x * 8) << 16 | static_cast<uint32_t>(y * 16) << 8 | 0x80u;
    });
    // The handle points into the string's memory, so the string must stay alive and unchanged
    // while the handle is in use.
    PDF_HGLOBAL__ gradientHandle{gradient.data(), gradient.size()};
    CppPDFImage picture(factory.requestImage());
    picture.insert(0, 210, &gradientHandle, 128, 64);
    page.addElement(picture);
    marks.addBookmark(2, text("Picture"), 7, picture);

    CppPDFPattern hatch(factory.requestPattern());
    hatch.setPattern(150, 210, static_cast<PDF_HBITMAP__*>(nullptr), 0x000000FF, 0x0000FF00, 100, 64);
    page.addElement(hatch);

    // A shared form drawn once into the file and placed on both pages.
    CppPDFSharedForm logo(factory.requestSharedForm());
    logo.setSize(120, 40);
    // Between this call and the one with null the document is scoped to the form. The form is
    // sized and filled before it is resolved, as a resolved form quietly refuses a new size, and
    // resolved before an element places it.
    doc.scopeToForm(logo);
    CppPDFPath logoBox(factory.requestPath());
    logoBox.setFillColorRGB(1, 0.8, 0.2);
    logoBox.rectangle(0, 0, 120, 40);
    logoBox.paint(CppPDFPath::fillStroke);
    logo.addElement(logoBox);
    CppPDFText logoText(factory.requestText());
    logoText.setFont(text("Courier"), 12, ePdfFont);
    logoText.insert(10, 12, "TALVEX", 6, 0, 0);
    logo.addElement(logoText);
    doc.scopeToForm(nullptr);
    logo.resolve("Logo");
    CppPDFSharedElement logoHere(factory.requestSharedElement());
    logoHere.setResource(logo, 400, 0, 1, 1);
    page.addElement(logoHere);

    const std::string dot = makeDib(4, 4, [](int x, int y) { return (x + y) % 2 ? 0xFF0000u : 0xFFFFFFu; });
    PDF_HGLOBAL__ dotHandle{dot.data(), dot.size()};
    CppPDFSharedImage stamp(factory.requestSharedImage());
    stamp.insert(&dotHandle);
    CppPDFSharedElement stampHere(factory.requestSharedElement());
    stampHere.setResource(stamp, 300, 210, 40, 40);
    page.addElement(stampHere);

    // A link to the second page and the form fields.
    CppPDFGotoAction toSecond(factory.requestGotoAction());
    // Pages count from 0, so 1 is the second page, which does not exist yet at this point.
    toSecond.setDestination(0, 0, 1);
    // Resolving goes from the inside out: the action first, then the annotation that uses it, and
    // then the page takes the annotation.
    toSecond.resolve();
    CppPDFLinkAnnotation next(factory.requestLinkAnnotation());
    next.setRect(0, 300, 150, 20);
    next.setBorder(PdfRGB{0, 0, 1}, 1, CppPDFAnnotation::solid, 0, nullptr);
    next.setAction(toSecond);
    next.resolve();
    page.addAnnotation(next);

    CppPDFTextField name(factory.requestTextField());
    name.setFieldProperties("customer", "Ada Lovelace");
    name.setRect(0, 340, 200, 20);
    name.setTextAttributes("Helvetica", 10, PdfRGB{0, 0, 0}, ePdfFont);
    name.setBorder(PdfRGB{0, 0, 0}, PdfRGB{1, 1, 0.9}, 1, CppPDFBorder::solid, 0, nullptr);
    name.setAlignment(CppPDFTextField::center);
    name.setMaxLength(40);
    name.resolve();
    page.addAnnotation(name);

    CppPDFListBox region(factory.requestListBox());
    region.setFieldProperties("region", "N");
    region.setRect(220, 340, 120, 60);
    region.insert(text("N"), text("North"));
    region.insert(text("S"), text("South"));
    region.setBorder(PdfRGB{0, 0, 0.5}, PdfRGB{0.95, 0.95, 1}, 1, CppPDFBorder::dashed, 2, dash);
    region.resolve();
    page.addAnnotation(region);

    // A dynamic field another program can fill in place, with a format script.
    CppPDFTextField total(factory.requestTextField());
    total.setFieldProperties("total", "");
    // The dynamic name may have up to 32 characters; one of 33 is refused with an error.
    total.makeDynamic("total", 12);
    total.setRect(360, 340, 100, 20);
    CppPDFJavaScriptAction format(factory.requestJavaScriptAction());
    format.insertScript("AFNumber_Format(2, 0, 0, 0, \"\", true);");
    format.resolve();
    total.setFormatAction(format);
    total.resolve();
    page.addAnnotation(total);

    // A parent field holding two text fields.
    CppPDFField address(factory.requestField());
    // Without a value the field takes its name as value.
    address.setFieldProperties("address", nullptr);
    const char* parts[] = {"street", "city"};
    // Each child is resolved and handed to the parent, and the page is given the parent alone. The
    // rows lie at y = 380 and 404, which leaves 4 units between fields 20 high.
    for (int i = 0; i < 2; ++i) {
        CppPDFTextField child(factory.requestTextField());
        child.setFieldProperties(parts[i], parts[i]);
        child.setRect(0, 380 + 24 * i, 200, 20);
        child.setBorder(PdfRGB{0.3, 0.3, 0.3}, PdfRGB{1, 1, 1}, 1, CppPDFBorder::solid, 0, nullptr);
        child.resolve();
        address.addField(child);
    }
    address.resolve();
    page.addAnnotation(address);
    doc.commitPage();

    // The second page: the factory hands out the same page object again.
    CppPDFText second(factory.requestText());
    second.setFont(text("Helvetica"), 14, ePdfFont);
    second.insert(0, 0, "Appendix", 8, 0, 0);
    page.addElement(second);
    marks.addBookmark(1, text("Appendix"), 8, second);
    CppPDFSharedElement logoThere(factory.requestSharedElement());
    // The form resolved for the first page is placed again as it is, with no second filling or
    // resolving.
    logoThere.setResource(logo, 0, 40, 1, 1);
    page.addElement(logoThere);
    CppPDFUriAction site(factory.requestUriAction());
    site.insertURL("https://example.com/");
    site.resolve();
    CppPDFLinkAnnotation out(factory.requestLinkAnnotation());
    out.setRect(0, 140, 200, 20);
    out.setAction(site);
    out.resolve();
    page.addAnnotation(out);
    doc.commitPage();
    EXPECT_EQ(doc.getPageNumber(), 2);
    // Saving needs at least one committed page; before that the builder throws.
    doc.save(fileName.c_str());
}

}  // namespace

class WrapClient : public StartedWrapper {};

// Needs qpdf, pdftotext and pdftoppm on the search path. The factory is local to the test body, so
// it is destroyed before the fixture terminates the application.
TEST_F(WrapClient, MixedDocumentSavesAndPassesTheOutsideChecks) {
    const std::string pdf = file("report.pdf");
    CppPDFFactory factory;
    try {
        buildReport(factory, pdf);
    } catch (const CppPDFException& e) {
        // Ends the test here, since the tools would have no finished file to look at. The code is
        // printed in hexadecimal, the form in which the other tests list the builder's errors, and
        // a null message is replaced before streaming.
        FAIL() << "error " << std::hex << e.error() << ": " << (e.message() ? e.message() : "");
    }

    Outcome check = run("qpdf --check " + quoted(pdf));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("No syntax or stream encoding errors"), std::string::npos) << check.output;
    // An exact match: a warning mixed into the output would fail this as well as a wrong page
    // count.
    EXPECT_EQ(run("qpdf --show-npages " + quoted(pdf)).output, "2\n");

    Outcome words = run("pdftotext -layout " + quoted(pdf) + " -");
    EXPECT_EQ(words.status, 0) << words.output;
    EXPECT_EQ(words.output.find("Warning"), std::string::npos) << words.output;
    for (const char* expected : {"Quarterly report", "Second line of the body", "Open the report online", "TALVEX",
                                 "Appendix"})
        EXPECT_NE(words.output.find(expected), std::string::npos) << expected << " in\n" << words.output;

    // The structure, as qpdf writes it out uncompressed: outline entries, links, fields and the two images.
    const std::string plain = file("plain.pdf");
    // Object streams are switched off so that dictionaries stand in the file as plain text the
    // searches below can find. Asserted, because the rest reads this file.
    ASSERT_EQ(run("qpdf --qdf --object-streams=disable " + quoted(pdf) + " " + quoted(plain)).status, 0);
    const std::string body = contents(plain);
    for (const char* title : {"(Report)", "(Picture)", "(Appendix)"})
        EXPECT_NE(body.find("/Title " + std::string(title)), std::string::npos) << title;
    EXPECT_NE(body.find("/AcroForm"), std::string::npos);
    for (const char* field : {"(customer)", "(region)", "(total)", "(address)", "(street)", "(city)"})
        EXPECT_NE(body.find("/T " + std::string(field)), std::string::npos) << field;
    EXPECT_NE(body.find("/URI (https://example.com/report)"), std::string::npos);
    EXPECT_NE(body.find("/URI (https://example.com/)"), std::string::npos);
    // The three are the URL on the text, the link to the second page and the URI link on the
    // second page.
    EXPECT_EQ(count(body, "/Subtype /Link"), 3u);
    EXPECT_EQ(count(body, "/Subtype /Image"), 2u) << "the picture and the shared image, each once";

    // The file and a picture of each page, for a look by eye.
    const std::string png = std::string(PDFWRAP_TEST_OUT) + "/pdfwrap-client";
    std::filesystem::copy_file(pdf, png + ".pdf", std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(run("pdftoppm -png -r 60 " + quoted(pdf) + " " + quoted(png)).status, 0);
}
