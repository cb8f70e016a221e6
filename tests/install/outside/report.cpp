// A report program outside the suite's tree, built only from what an installation gives it: it builds a
// one-page PDF with the PDF builder (a heading, a line of text and a framed box) and saves it under the
// name its argument gives. The builder's settings and temporary files follow its environment
// (SUITE_REGISTRY_ROOT, TMP), which the caller points at folders of its own.
#include <PDFApplication.h>
#include <PDFDocument.h>
#include <PDFFactory.h>
#include <PDFPage.h>
#include <PDFPath.h>
#include <PDFText.h>
#include <talsp/errors.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: report OUTPUT.pdf\n");
        return 2;
    }
    int status = 0;
    PDFApplication::run(nullptr);
    try {
        PDFFactory factory;
        PDFDocument* doc = factory.createDocument();
        doc->setPageSize(612, 792);
        PDFText* heading = factory.requestText();
        heading->setFont("Helvetica-Bold", 18);
        heading->insert(72, 72, "Quarterly report");
        doc->getPage()->addElement(heading);
        PDFText* body = factory.requestText();
        body->setFont("Times-Roman", 11);
        body->insert(72, 110, "Built outside the tree against the installed PDF builder.");
        doc->getPage()->addElement(body);
        PDFPath* box = factory.requestPath();
        box->setLinewidth(2);
        box->setStrokeColorRGB(0, 0, 0.6);
        box->setFillColorRGB(0.85, 0.9, 1);
        box->rectangle(72, 140, 300, 80);
        box->paint(PDFPath::fillStroke);
        doc->getPage()->addElement(box);
        doc->commitPage();
        doc->save(argv[1]);
    } catch (EFError* e) {
        std::fprintf(stderr, "report: error %d: %s\n", static_cast<int>(e->getErrorNumber()), e->getText().c_str());
        status = 1;
    }
    PDFApplication::terminate();
    return status;
}
