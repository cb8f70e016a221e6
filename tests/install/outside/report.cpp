// A report program outside the suite's tree, built only from what an installation gives it: it sets the
// builder's settings it depends on (three workers, linearized files) as any client does, through the
// services library's registry access, builds a one-page PDF with the PDF builder (a heading, a line of
// text and a framed box) and saves it under the name its argument gives. The builder's settings and
// temporary files follow its environment (SUITE_REGISTRY_ROOT, TMP), which the caller points at folders of
// its own.
#include <PDFApplication.h>
#include <PDFDocument.h>
#include <PDFFactory.h>
#include <PDFPage.h>
#include <PDFPath.h>
#include <PDFSrvApplication.h>
#include <PDFText.h>
#include <talsp/RegistryManager.h>
#include <talsp/errors.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: report OUTPUT.pdf\n");
        return 2;
    }
    // The server reads its settings when it starts.
    RegistryManager settings(registry::HKEY_LOCAL_MACHINE, "SOFTWARE\\Talvex\\ZizUvivovIZ\\4.0", true);
    RegistryManager threads(registry::HKEY_LOCAL_MACHINE, "SOFTWARE\\Talvex\\ZizUvivovIZ\\4.0\\Threads", true);
    if (!settings.setValue("Linearized Pdf", 1u) || !threads.setValue("Concurrent Count", 3u)) {
        std::fprintf(stderr, "report: the builder's settings cannot be written\n");
        return 1;
    }
    int status = 0;
    PDFApplication::run(nullptr);
    if (PDFSrvApplication* server = PDFSrvApplication::existing())
        std::printf("%zu workers\n", server->threadPool() ? server->threadPool()->workerCount() : 0);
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
