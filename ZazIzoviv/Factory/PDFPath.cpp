// Path elements.
#include "PDFPath.h"

#include "PDFDocument.h"
#include "PDFErrors.h"
#include "PDFFactory.h"
#include "PDFGeometry.h"

// Writes PDF path operators into the element's current primitive and widens its bounding rectangle
// along the way. Callers give coordinates relative to the document's origin; these are turned into
// page coordinates just before they are written, and the rectangle is kept in page coordinates
// too. A path is built by the move, line, curve and shape methods, and paint then adds the
// operator that ends it. Changes are refused through refuseChange, and non-finite numbers are
// rejected before anything is written.
PDF_FACTORY_KIND(PDFFactory::path, PDFPath);

// Converts x and y in place, so it must run once per point. With a top-left origin at height 800,
// a y of 100 becomes 700; otherwise y is added.
void PDFPath::origin(double& x, double& y) const {
    PDFDocument* doc = getDocument();
    if (!doc) pdfRaise(pdfmsg::noDocument, __FILE__, __LINE__);
    x = doc->getOriginX() + x;
    y = doc->getOrigin() == PDFDocument::topLeft ? doc->getOriginY() - y : doc->getOriginY() + y;
}

void PDFPath::adjustBoundingRect(double x, double y) {
    // A side that is 0 counts as not yet set.
    x = pdfHeldSide(x);
    y = pdfHeldSide(y);
    PDFRect& r = getRect();
    // The first point sets both sides: x 50 gives left and right 50, and a following x 20 moves
    // only left.
    if (r.Left() > x || r.Left() == 0) r.Left(x);
    if (r.Right() < x) r.Right(x);
    if (r.Bottom() > y || r.Bottom() == 0) r.Bottom(y);
    if (r.Top() < y) r.Top(y);
}

void PDFPath::point(double x, double y, const char* op) {
    origin(x, y);
    // PDF operands precede their operator, so the order of these calls matters.
    PDFPrimitive* p = getCurrentPrimitive();
    p->addReal(x, 3);
    p->addReal(y, 3);
    p->addConstant(op);
    adjustBoundingRect(x, y);
}

void PDFPath::moveTo(double x, double y) {
    if (refuseChange()) return;
    pdfRequireFinite("A point of a path", {x, y}, "PDFPath", __LINE__);
    point(x, y, "m");
}

void PDFPath::lineTo(double x, double y) {
    if (refuseChange()) return;
    pdfRequireFinite("A point of a path", {x, y}, "PDFPath", __LINE__);
    point(x, y, "l");
}

void PDFPath::lineClose() {
    if (refuseChange()) return;
    getCurrentPrimitive()->addConstant("h");
}

void PDFPath::line(double x1, double y1, double x2, double y2) {
    if (refuseChange()) return;
    pdfRequireFinite("A point of a line", {x1, y1, x2, y2}, "PDFPath", __LINE__);
    double w = getCurrentLineWidth();
    bool topLeft = getDocument() && getDocument()->getOrigin() == PDFDocument::topLeft;
    // A stroke is centred on its path, so a level line is moved up the page by half its width,
    // whichever way y runs. An upright one moves right: width 2 at x 100 is drawn at 101 and
    // covers 100 to 102.
    if (y1 == y2) {
        double y = topLeft ? y1 - w / 2 : y1 + w / 2;
        y1 = y2 = y;
    }
    if (x1 == x2) {
        x1 = x2 = x1 + w / 2;
    }
    point(x1, y1, "m");
    point(x2, y2, "l");
}

void PDFPath::rectangle(double x, double y, double width, double height) {
    if (refuseChange()) return;
    pdfRequireFinite("The position or size of a rectangle", {x, y, width, height}, "PDFPath", __LINE__);
    PDFDocument* doc = getDocument();
    if (!doc) pdfRaise(pdfmsg::noDocument, __FILE__, __LINE__);
    double px = doc->getOriginX() + x;
    // "re" starts from the lower left corner, so a top-left origin also subtracts the height:
    // origin 800, y 100 and height 50 give 650, covering 650 to 700.
    double py = doc->getOrigin() == PDFDocument::topLeft ? doc->getOriginY() - y - height : doc->getOriginY() + y;
    PDFPrimitive* p = getCurrentPrimitive();
    p->addReal(px, 3);
    p->addReal(py, 3);
    p->addReal(width, 3);
    p->addReal(height, 3);
    p->addConstant("re");
    adjustBoundingRect(px, py);
    adjustBoundingRect(px + width, py + height);
}

void PDFPath::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    if (refuseChange()) return;
    pdfRequireFinite("A point of a curve", {x1, y1, x2, y2, x3, y3}, "PDFPath", __LINE__);
    origin(x1, y1);
    origin(x2, y2);
    origin(x3, y3);
    PDFPrimitive* p = getCurrentPrimitive();
    for (double v : {x1, y1, x2, y2, x3, y3}) p->addReal(v, 3);
    p->addConstant("c");
    // A Bézier curve stays within the hull of its points, so including the control points bounds
    // it, though perhaps loosely.
    adjustBoundingRect(x1, y1);
    adjustBoundingRect(x2, y2);
    adjustBoundingRect(x3, y3);
}

void PDFPath::circle(double x, double y, double r) {
    if (refuseChange()) return;
    pdfRequireFinite("The centre or radius of a circle", {x, y, r}, "PDFPath", __LINE__);
    double e = r * kCircleFactor;
    // Four quarter curves run from (x, y - r) back to it. Coordinates stay unconverted here
    // because moveTo and curveTo convert them.
    moveTo(x, y - r);
    curveTo(x + e, y - r, x + r, y - e, x + r, y);
    curveTo(x + r, y + e, x + e, y + r, x, y + r);
    curveTo(x - e, y + r, x - r, y + e, x - r, y);
    curveTo(x - r, y - e, x - e, y - r, x, y - r);
}

void PDFPath::paint(int method) {
    if (refuseChange()) return;
    static const char* ops[] = {"S", "s", "f", "B", "b", "n", "f*", "B*", "b*"};
    // The index picks the operator: 0 strokes, 2 fills, 5 ends the path unpainted, 6 to 8 use the
    // even-odd rule. Values outside 0 to 8 stroke.
    getCurrentPrimitive()->addConstant(method >= 0 && method <= 8 ? ops[method] : "S");
}
