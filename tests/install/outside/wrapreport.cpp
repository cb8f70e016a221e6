// A client of the wrapper library outside the suite's tree, compiled with the wrapper library's installed
// headers as its only include folder: it builds a one-page PDF with a heading, a framed box and a bookmark
// and saves it under the name its argument gives. Failures arrive as CppPDFException.
#include <CppPDF.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wrapreport OUTPUT.pdf\n");
        return 2;
    }
    int status = 0;
    try {
        CppPDFApplication::run(nullptr);
        {
            CppPDFFactory factory;
            CppPDFDocument doc(factory.createDocument());
            CppPDFPage page(doc.getPage());
            CppPDFText heading(factory.requestText());
            heading.setFont(const_cast<char*>("Helvetica-Bold"), 18, ePdfFont);
            heading.insert(72, 72, "Wrapped report", 14, 0, 0);
            page.addElement(heading);
            CppPDFBookmarker(doc.getBookmarker()).addBookmark(1, const_cast<char*>("Report"), 6, heading);
            CppPDFPath box(factory.requestPath());
            box.setStrokeColorRGB(0, 0, 0.6);
            box.rectangle(72, 110, 300, 80);
            box.paint(CppPDFPath::stroke);
            page.addElement(box);
            doc.commitPage();
            doc.save(argv[1]);
        }
        CppPDFApplication::terminate();
    } catch (const CppPDFException& e) {
        std::fprintf(stderr, "wrapreport: error %d: %s\n", static_cast<int>(e.error()), e.message() ? e.message() : "");
        status = 1;
    }
    return status;
}
