// The shared image and the placement of shared resources.
#include "PDFSharedImage.h"

#include "PDFDocument.h"
#include "PDFErrors.h"
#include "PDFFactory.h"
#include "PDFGeometry.h"

PDF_FACTORY_KIND(PDFFactory::sharedImage, PDFSharedImage);
PDF_FACTORY_KIND(PDFFactory::sharedElement, PDFSharedElement);

PDFSharedImage* PDFFactory::requestSharedImage() { return static_cast<PDFSharedImage*>(requestObject(sharedImage)); }
PDFSharedElement* PDFFactory::requestSharedElement() { return static_cast<PDFSharedElement*>(requestObject(sharedElement)); }

namespace {
constexpr uint32_t kSecondImage = 0x7D417B4A;
}

// ---- PDFSharedImage ----

PDFSharedImage::~PDFSharedImage() = default;

void PDFSharedImage::reset() {
    PDFSharedResource::reset();
    PDFImageBase::reset();
}

bool PDFSharedImage::refuseSecond() const {
    if (crc_ == 0) return false;
    pdfSoftError(kSecondImage);
    return true;
}

void PDFSharedImage::insert(PDF_HGLOBAL dib) {
    if (!refuseSecond()) PDFImageBase::insert(getDocument(), dib, &crc_, &name_, &width_, &height_);
}

void PDFSharedImage::insert(PDF_HMETAFILE metafile, uint32_t background, const PDF_RECT& extent, PDF_HPALETTE palette) {
    if (!refuseSecond())
        PDFImageBase::insert(getDocument(), metafile, background, extent, palette, &crc_, &name_, &width_, &height_);
}

void PDFSharedImage::insert(const char* fileName) {
    if (!refuseSecond()) PDFImageBase::insert(getDocument(), fileName, &crc_, &name_, &width_, &height_);
}

void PDFSharedImage::insert(uint32_t* kitImage) {
    if (!refuseSecond()) PDFImageBase::insert(getDocument(), kitImage, &crc_, &name_, &width_, &height_);
}

void PDFSharedImage::insert(const void* buffer, int32_t length) {
    if (!refuseSecond()) PDFImageBase::insert(getDocument(), buffer, length, &crc_, &name_, &width_, &height_);
}

void PDFSharedImage::insertPattern(PDF_HBITMAP tile, uint32_t colour1, uint32_t colour2, double width, double height) {
    if (refuseSecond()) return;
    PDFImageBase::insertPattern(getDocument(), tile, colour1, colour2, width, height, &crc_, &name_);
    width_ = width;
    height_ = height;
}

void PDFSharedImage::insertPattern(const char* fileName, uint32_t colour1, uint32_t colour2, double width,
                                   double height) {
    if (refuseSecond()) return;
    PDFImageBase::insertPattern(getDocument(), fileName, colour1, colour2, width, height, &crc_, &name_);
    width_ = width;
    height_ = height;
}

void PDFSharedImage::insertPattern(PDF_HGLOBAL dib, uint32_t colour1, uint32_t colour2, double width, double height) {
    if (refuseSecond()) return;
    PDFImageBase::insertPattern(getDocument(), dib, colour1, colour2, width, height, &crc_, &name_);
    width_ = width;
    height_ = height;
}

// ---- PDFSharedElement ----

// The first token stream takes the matrix, the second (current) one the "Do".
PDFSharedElement::PDFSharedElement() { getPrimitives().append(new PDFPrimitive(256)); }

PDFSharedElement::~PDFSharedElement() = default;

void PDFSharedElement::reset() {
    PDFElement::reset();
    getPrimitives().append(new PDFPrimitive(256));
    // The placed resource is the host's: it is let go of, not given back.
    PDFHolding::letGo(resource_);
    resource_ = nullptr;
}

void PDFSharedElement::setResource(PDFSharedResource* resource, double x, double y, double width, double height) {
    if (refuseChange()) return;
    pdfRequireFinite("The position or size of a shared element", {x, y, width, height}, "PDFSharedElement", __LINE__);
    // A placement names what it draws; without a resource there is nothing to place.
    if (!resource) pdfRaiseMissing("the shared resource to place", __FILE__, __LINE__);
    PDFDocument* doc = getDocument();
    if (!doc) pdfRaise(pdfmsg::noDocument, __FILE__, __LINE__);
    pdfRequireHandedOut(resource, doc, "shared resource", __FILE__, __LINE__);
    auto* form = dynamic_cast<PDFSharedForm*>(resource);
    resource->resolve(nullptr);
    // A resource is drawn by its name: a picture never filled (or reset since) has none, and "Do" without
    // a name draws nothing a reader knows.
    if (resource->getName().empty())
        pdfRaise(pdfmsg::emptyResource, __FILE__, __LINE__, {form ? "form" : "picture"});
    // Held until this placement is reset (its page committed): the placement draws it by its name and
    // lists it among its page's resources.
    PDFHolding::hold(resource, kHeldByPlacement);
    PDFHolding::letGo(resource_);
    resource_ = resource;
    if (!form && (width == 0 || height == 0)) {
        width = resource->getWidth();
        height = resource->getHeight();
    }
    // A form's width and height scale its own units; the placement covers its size times them, so a
    // scaled form hangs from its top-left corner and its bounding rectangle is what it covers.
    double extentW = form ? form->getWidth() * width : width;
    double extentH = form ? form->getHeight() * height : height;
    double px = doc->getOriginX() + x;
    double py = doc->getOrigin() == PDFDocument::topLeft ? doc->getOriginY() - y - extentH : doc->getOriginY() + y;
    setMatrix(px, py, width, height);
    pdfSetHeldRect(getRect(), py + extentH, px, py, px + extentW);
    std::string name = resource->getName();
    getCurrentPrimitive()->addDoName(name.c_str(), name.size());
    addCRC(resource->getCrc());
}

void PDFSharedElement::setMatrix(double x, double y, double width, double height) {
    TFGuard g(getPrimitives().mutex());
    getPrimitives().items().front()->addMatrix(width, 0, 0, height, x, y);
}

void PDFSharedElement::getCRCs(std::set<uint32_t>& crcs) {
    if (!getIsResolved()) {
        pdfSoftError(pdfmsg::readBeforeResolve);
        return;
    }
    if (resource_) resource_->getCRCs(crcs);
}
