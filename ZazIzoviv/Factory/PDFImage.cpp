// The placed image (matrix and "Do" of the image's resource) and the pattern fill, which borrows a placed
// image for a tiled fill or a path for a plain one and keeps only their content.
#include "PDFImage.h"

#include "PDFDocument.h"
#include "PDFErrors.h"
#include "PDFFactory.h"
#include "PDFGeometry.h"
#include "PDFPath.h"

// Places pictures on a page and builds pattern fills out of them. An insert has PDFImageBase
// register the picture with the document, then writes the drawing tokens, the bounding rectangle
// and the resource's key into the element. A pattern fill borrows an image or a path from the
// factory, lets it draw, copies its content and rectangle and hands it back. Both kinds take one
// drawing until they are reset: the current token stream being empty is what marks them as unused.
PDF_FACTORY_KIND(PDFFactory::image, PDFImage);
PDF_FACTORY_KIND(PDFFactory::pattern, PDFPattern);

PDFImage* PDFFactory::requestImage() { return static_cast<PDFImage*>(requestObject(image)); }
PDFPattern* PDFFactory::requestPattern() { return static_cast<PDFPattern*>(requestObject(pattern)); }

namespace {
constexpr uint32_t kSecondImage = 0x7D417B4A;
constexpr uint32_t kSecondPattern = 0x7D436BC2;

// Raises when the element belongs to no document, so callers use the result without a null check.
PDFDocument* documentOf(const PDFObject* o) {
    PDFDocument* d = o->getDocument();
    if (!d) pdfRaise(pdfmsg::noDocument, __FILE__, __LINE__);
    return d;
}
}  // namespace

// ---- PDFImage ----

// The first token stream takes the matrix, the second (current) one the "Do".
PDFImage::PDFImage() { getPrimitives().append(new PDFPrimitive(256)); }

PDFImage::~PDFImage() = default;

// A reused image needs the same two streams the constructor sets up: setMatrix writes to the first
// and placeImage to the current one. The base's reset lets go of the kit image, deleting it only
// if it was this object's own.
void PDFImage::reset() {
    PDFElement::reset();
    getPrimitives().append(new PDFPrimitive(256));
    PDFImageBase::reset();
}

// The current stream stays empty until placeImage writes the "Do", so its size tells whether a
// picture was placed. An insert that raised before that point does not count, and another may
// follow. A second picture gives a soft error and leaves the first as it was.
bool PDFImage::refuseSecond() {
    if (getCurrentPrimitive()->getSize() == 0) return false;
    pdfSoftError(kSecondImage);
    return true;
}

template <class Insert>
void PDFImage::insertAndPlace(double x, double y, double width, double height, Insert insert) {
    if (refuseSecond()) return;
    // Checked before the picture is decoded, so a position that is refused registers nothing with
    // the document.
    pdfRequireFinite("The position of an image", {x, y}, "PDFImage", __LINE__);
    PDFDocument* doc = documentOf(this);
    uint32_t crc = 0;
    std::string name;
    double pw = 0, ph = 0;
    insert(doc, &crc, &name, &pw, &ph);
    // One pixel becomes one point when the host leaves the size to the picture.
    if (width == 0 || height == 0) {
        // One side of 0 replaces both: a picture of 640 x 480 pixels asked for at 200 x 0 is
        // placed at 640 x 480, and the 200 is dropped.
        width = pw;
        height = ph;
    }
    // The size can be checked only here, since until now it may have been left for the picture to
    // give.
    pdfRequireFinite("The size of an image", {width, height}, "PDFImage", __LINE__);
    placeImage(x, y, width, height, crc, name);
}

// A tiled image is as large as the area asked for, so the size stays as given.
template <class Insert>
void PDFImage::insertPatternAndPlace(double x, double y, double width, double height, Insert insert) {
    // Handing the given size back as the picture's makes the replacement of a 0 side change
    // nothing. Such a side does not get that far anyway: the base refuses an area side below 1
    // while it prepares the tile.
    insertAndPlace(x, y, width, height, [&](PDFDocument* d, uint32_t* c, std::string* n, double* pw, double* ph) {
        insert(d, c, n);
        *pw = width;
        *ph = height;
    });
}

void PDFImage::insert(double x, double y, PDF_HGLOBAL dib, double width, double height) {
    insertAndPlace(x, y, width, height, [&](PDFDocument* d, uint32_t* c, std::string* n, double* w, double* h) {
        PDFImageBase::insert(d, dib, c, n, w, h);
    });
}

// The extent sets only how many pixels the metafile is rendered to, as differences of its sides:
// left 100 and right 900 give 800 pixels. Where it lies on the page comes from x and y alone.
void PDFImage::insert(double x, double y, PDF_HMETAFILE metafile, uint32_t background, const PDF_RECT& extent,
                      PDF_HPALETTE palette, double width, double height) {
    insertAndPlace(x, y, width, height, [&](PDFDocument* d, uint32_t* c, std::string* n, double* w, double* h) {
        PDFImageBase::insert(d, metafile, background, extent, palette, c, n, w, h);
    });
}

void PDFImage::insert(double x, double y, const char* fileName, double width, double height) {
    insertAndPlace(x, y, width, height, [&](PDFDocument* d, uint32_t* c, std::string* n, double* w, double* h) {
        PDFImageBase::insert(d, fileName, c, n, w, h);
    });
}

void PDFImage::insert(double x, double y, uint32_t* kitImage, double width, double height) {
    insertAndPlace(x, y, width, height, [&](PDFDocument* d, uint32_t* c, std::string* n, double* w, double* h) {
        PDFImageBase::insert(d, kitImage, c, n, w, h);
    });
}

void PDFImage::insert(double x, double y, const void* buffer, int32_t length, double width, double height) {
    insertAndPlace(x, y, width, height, [&](PDFDocument* d, uint32_t* c, std::string* n, double* w, double* h) {
        PDFImageBase::insert(d, buffer, length, c, n, w, h);
    });
}

// Width and height serve twice, as the area on the page and as the pixel size of the image tiled
// to fill it, so a pixel of the tile covers about one unit of the page.
void PDFImage::insertPattern(double x, double y, PDF_HBITMAP tile, uint32_t colour1, uint32_t colour2, double width,
                             double height) {
    insertPatternAndPlace(x, y, width, height, [&](PDFDocument* d, uint32_t* c, std::string* n) {
        PDFImageBase::insertPattern(d, tile, colour1, colour2, width, height, c, n);
    });
}

void PDFImage::insertPattern(double x, double y, const char* fileName, uint32_t colour1, uint32_t colour2,
                             double width, double height) {
    insertPatternAndPlace(x, y, width, height, [&](PDFDocument* d, uint32_t* c, std::string* n) {
        PDFImageBase::insertPattern(d, fileName, colour1, colour2, width, height, c, n);
    });
}

void PDFImage::insertPattern(double x, double y, PDF_HGLOBAL dib, uint32_t colour1, uint32_t colour2, double width,
                             double height) {
    insertPatternAndPlace(x, y, width, height, [&](PDFDocument* d, uint32_t* c, std::string* n) {
        PDFImageBase::insertPattern(d, dib, colour1, colour2, width, height, c, n);
    });
}

void PDFImage::insertPattern(double x, double y, const void* buffer, int32_t length, uint32_t colour1,
                             uint32_t colour2, double width, double height) {
    insertPatternAndPlace(x, y, width, height, [&](PDFDocument* d, uint32_t* c, std::string* n) {
        PDFImageBase::insertPattern(d, buffer, length, colour1, colour2, width, height, c, n);
    });
}

void PDFImage::placeImage(double x, double y, double width, double height, uint32_t crc, const std::string& name) {
    PDFDocument* doc = documentOf(this);
    double px = doc->getOriginX() + x;
    // PDF places an image by its lower left corner with y growing upwards. From a top left origin
    // at 800, an image at y 100 and 50 high gets 800 - 100 - 50 = 650 as its lower side and 700 as
    // its upper one.
    double py = doc->getOrigin() == PDFDocument::topLeft ? doc->getOriginY() - y - height : doc->getOriginY() + y;
    setMatrix(px, py, width, height);
    pdfSetHeldRect(getRect(), py + height, px, py, px + width);
    getCurrentPrimitive()->addDoName(name.c_str(), name.size());
    // PDFPattern::fill reads this key back through getCrc when the image is only a helper.
    addCRC(crc);
}

void PDFImage::setMatrix(double x, double y, double width, double height) {
    // The list of streams is reached directly here, so its mutex is held meanwhile.
    TFGuard g(getPrimitives().mutex());
    // An image is drawn into the unit square, so width and height are the scale and x, y the lower
    // left corner. The matrix goes to the first stream because it affects only what follows it,
    // and the "Do" is in a later one.
    getPrimitives().items().front()->addMatrix(width, 0, 0, height, x, y);
}

// ---- PDFPattern ----

PDFPattern::~PDFPattern() = default;

// Takes over the helper's content and rectangle and gives the helper back to the factory, whether
// it succeeds or raises. Callers must not touch or return the helper afterwards.
void PDFPattern::take(PDFElement* helper) {
    PDFFactory* f = factory();
    try {
        helper->resolve();
        std::string content;
        helper->getContent(content);
        getCurrentPrimitive()->addVerbatim(content);
        const PDFRect& r = helper->getBoundingRect();
        getRect().setRect(r.Top(), r.Left(), r.Bottom(), r.Right());
    } catch (...) {
        f->reuseObject(helper);
        throw;
    }
    f->reuseObject(helper);
}

template <class Simulate>
void PDFPattern::fill(double x, double y, bool haveSource, uint32_t colour1, uint32_t colour2, double width,
                      double height, Simulate simulate) {
    if (getCurrentPrimitive()->getSize() != 0) {
        pdfSoftError(kSecondPattern);
        return;
    }
    PDFDocument* doc = documentOf(this);
    // Tiling needs a source, the document's simulation switched on and two different colours.
    // Equal colours give the plain fill even when the tile has colours of its own.
    if (haveSource && doc->getSimulatePatterns() != ePdfSimulatePatternsOff && colour1 != colour2) {
        PDFFactory* f = factory();
        PDFImage* image = f->requestImage();
        try {
            // Only the drawing stands inside the try: take returns the helper itself when it
            // fails, and the catch would return it a second time.
            simulate(image);
        } catch (...) {
            f->reuseObject(image);
            throw;
        }
        // Read before take, which gives the image back to the factory.
        uint32_t crc = image->getCrc();
        take(image);
        addCRC(crc);
    } else {
        // useRect expects the height before the width, the reverse of the order used here.
        useRect(x, y, colour1, colour2, height, width);
    }
}

void PDFPattern::setPattern(double x, double y, PDF_HBITMAP tile, uint32_t colour1, uint32_t colour2, double width,
                            double height) {
    fill(x, y, tile != nullptr, colour1, colour2, width, height,
         [&](PDFImage* i) { i->insertPattern(x, y, tile, colour1, colour2, width, height); });
}

void PDFPattern::setPattern(double x, double y, const char* fileName, uint32_t colour1, uint32_t colour2,
                            double width, double height) {
    fill(x, y, fileName != nullptr, colour1, colour2, width, height,
         [&](PDFImage* i) { i->insertPattern(x, y, fileName, colour1, colour2, width, height); });
}

void PDFPattern::setPattern(double x, double y, PDF_HGLOBAL dib, uint32_t colour1, uint32_t colour2, double width,
                            double height) {
    // A handle without data still counts as a source: where tiling applies the base raises for it,
    // and no plain fill steps in.
    fill(x, y, dib != nullptr, colour1, colour2, width, height,
         [&](PDFImage* i) { i->insertPattern(x, y, dib, colour1, colour2, width, height); });
}

void PDFPattern::setPattern(double x, double y, const void* buffer, int32_t length, uint32_t colour1,
                            uint32_t colour2, double width, double height) {
    // An empty buffer falls back to the plain fill, while a negative length passes as a source and
    // is refused by the base when tiling applies.
    fill(x, y, buffer != nullptr && length != 0, colour1, colour2, width, height,
         [&](PDFImage* i) { i->insertPattern(x, y, buffer, length, colour1, colour2, width, height); });
}

void PDFPattern::useRect(double x, double y, uint32_t colour1, uint32_t colour2, double height, double width) {
    PDFFactory* f = factory();
    if (!f) pdfRaise(pdfmsg::noDocument, __FILE__, __LINE__);
    PDFPath* path = f->requestPath();
    // Red is in the lowest byte and the top byte is ignored: 0x00FF8000 gives red 0, green 128 /
    // 255 = 0.502 and blue 1.
    auto rgb = [](uint32_t c, double& r, double& g, double& b) {
        r = (c & 0xFF) / 255.0;
        g = ((c >> 8) & 0xFF) / 255.0;
        b = ((c >> 16) & 0xFF) / 255.0;
    };
    double r, g, b;
    int method;
    try {
        if (colour1 == colour2) {
            rgb(colour1, r, g, b);
            path->setFillColorRGB(r, g, b);
            method = PDFPath::fill;
        } else {
            // With two colours the second fills the rectangle and the first draws its outline.
            rgb(colour2, r, g, b);
            path->setFillColorRGB(r, g, b);
            rgb(colour1, r, g, b);
            path->setStrokeColorRGB(r, g, b);
            method = PDFPath::fillStroke;
        }
        path->rectangle(x, y, width, height);
        path->paint(method);
    } catch (...) {
        f->reuseObject(path);
        throw;
    }
    // Outside the try for the same reason as in fill: take already returns the path if it raises.
    take(path);
}
