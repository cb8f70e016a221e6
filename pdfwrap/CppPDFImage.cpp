// The image base, image and pattern wrappers, and the shared resource wrappers that build on them.
#include "CppPDFImage.h"

#include "CppPDFShared.h"
#include "PDFImage.h"
#include "PDFSharedImage.h"
#include "PDFSharedResource.h"
#include "WrapCall.h"

using pdfwrap::call;

namespace {
// Forwards image, pattern and shared-resource calls to borrowed builder objects, with failures
// translated by pdfwrap::call. Images and shared images have two base wrappers each, so their
// constructors and assignments are written out, while the classes with one base use PDFWRAP_LEVEL.
// Picture data enters through overloads for handles, file names, kit images and raw bytes, which
// go on to the builder without being opened or checked here. Shared forms and shared images are
// resources; a shared element is given one through setResource together with its position and
// size.
constexpr const char* kImage = "PDFImage";
constexpr const char* kPattern = "PDFPattern";
constexpr const char* kResource = "PDFSharedResource";
constexpr const char* kForm = "PDFSharedForm";
constexpr const char* kSharedImage = "PDFSharedImage";
constexpr const char* kSharedElement = "PDFSharedElement";

// Packs the four edges in the order the PDF_RECT initializer expects, left, top, right, bottom.
// The initializer is positional, so swapped arguments would compile and give a wrong rectangle.
PDF_RECT extent(int32_t left, int32_t top, int32_t right, int32_t bottom) { return PDF_RECT{left, top, right, bottom}; }
}  // namespace

// This level has no CppPDFObject beneath it and holds just the image-base pointer. That lets
// CppPDFImage add it beside the element levels and CppPDFSharedImage beside the resource levels
// without a second object_.
CppPDFImageBase::CppPDFImageBase() : imageBase_(nullptr) {}
CppPDFImageBase::CppPDFImageBase(PDFImageBase* image) : imageBase_(image) {}
CppPDFImageBase& CppPDFImageBase::operator=(PDFImageBase* image) {
    imageBase_ = image;
    return *this;
}
CppPDFImageBase::operator PDFImageBase*() { return imageBase_; }

// The image-base level holds the object's own PDFImageBase part, which has an address of its own; the
// conversion of a null pointer stays null.
CppPDFImage::CppPDFImage() : image_(nullptr) {}
// The same image goes to both base wrappers, each converting it to its own builder type, so
// object_, element_, imageBase_ and image_ all refer to one object.
CppPDFImage::CppPDFImage(PDFImage* image) : CppPDFElement(image), CppPDFImageBase(image), image_(image) {}
CppPDFImage& CppPDFImage::operator=(PDFImage* image) {
    CppPDFElement::operator=(image);
    // Without this step the conversion to PDFImageBase* would still yield the former image while
    // the other levels had moved on.
    CppPDFImageBase::operator=(image);
    image_ = image;
    return *this;
}
CppPDFImage::operator PDFImage*() { return image_; }

void CppPDFImage::reset() {
    call(kImage, "reset", [&] { image_->reset(); });
}
// The wrapper neither locks nor frees the handle, whether the call succeeds or throws; the same
// holds for the other handle overloads.
void CppPDFImage::insert(double x, double y, PDF_HGLOBAL__* dib, double width, double height) {
    call(kImage, "insert", [&] { image_->insert(x, y, dib, width, height); });
}
void CppPDFImage::insert(double x, double y, PDF_HMETAFILE__* metafile, uint32_t background, int32_t left,
                         int32_t top, int32_t right, int32_t bottom, PDF_HPALETTE__* palette, double width,
                         double height) {
    call(kImage, "insert", [&] {
        // The builder takes the edges as one rectangle, so the wrapper's thirteen arguments become
        // eight here; the position stays first and the size last.
        image_->insert(x, y, metafile, background, extent(left, top, right, bottom), palette, width, height);
    });
}
void CppPDFImage::insert(double x, double y, char* fileName, double width, double height) {
    // The cast adds const and states the pointer type outright, so that the builder's overload is
    // picked by exact type.
    call(kImage, "insert", [&] { image_->insert(x, y, static_cast<const char*>(fileName), width, height); });
}
void CppPDFImage::insert(double x, double y, uint32_t* kitImage, double width, double height) {
    call(kImage, "insert", [&] { image_->insert(x, y, kitImage, width, height); });
}
void CppPDFImage::insert(double x, double y, void* bytes, int32_t length, double width, double height) {
    // length is signed and goes on unchecked, and the wrapper makes no copy of bytes; it has to
    // describe memory that is readable during the call.
    call(kImage, "insert", [&] { image_->insert(x, y, static_cast<const void*>(bytes), length, width, height); });
}
// The two colours have the same type, so exchanging them compiles without complaint; they are
// passed on in the order given.
void CppPDFImage::insertPattern(double x, double y, PDF_HBITMAP__* tile, uint32_t colour1, uint32_t colour2,
                                double width, double height) {
    call(kImage, "insertPattern", [&] { image_->insertPattern(x, y, tile, colour1, colour2, width, height); });
}
void CppPDFImage::insertPattern(double x, double y, char* fileName, uint32_t colour1, uint32_t colour2,
                                double width, double height) {
    call(kImage, "insertPattern", [&] {
        image_->insertPattern(x, y, static_cast<const char*>(fileName), colour1, colour2, width, height);
    });
}
void CppPDFImage::insertPattern(double x, double y, PDF_HGLOBAL__* dib, uint32_t colour1, uint32_t colour2,
                                double width, double height) {
    call(kImage, "insertPattern", [&] { image_->insertPattern(x, y, dib, colour1, colour2, width, height); });
}
void CppPDFImage::insertPattern(double x, double y, void* bytes, int32_t length, uint32_t colour1, uint32_t colour2,
                                double width, double height) {
    call(kImage, "insertPattern", [&] {
        image_->insertPattern(x, y, static_cast<const void*>(bytes), length, colour1, colour2, width, height);
    });
}

// Because the element level lies beneath, a pattern also converts to PDFElement* and can be given
// to CppPDFSharedForm::addElement.
PDFWRAP_LEVEL(CppPDFPattern, CppPDFElement, PDFPattern, pattern_)

void CppPDFPattern::setPattern(double x, double y, PDF_HBITMAP__* tile, uint32_t colour1, uint32_t colour2,
                               double width, double height) {
    // Runs through pattern_ alone; the position, tile, colours and size are not remembered by the
    // wrapper, so they cannot be read back from it.
    call(kPattern, "setPattern", [&] { pattern_->setPattern(x, y, tile, colour1, colour2, width, height); });
}
void CppPDFPattern::setPattern(double x, double y, char* fileName, uint32_t colour1, uint32_t colour2, double width,
                               double height) {
    call(kPattern, "setPattern", [&] {
        pattern_->setPattern(x, y, static_cast<const char*>(fileName), colour1, colour2, width, height);
    });
}
void CppPDFPattern::setPattern(double x, double y, PDF_HGLOBAL__* dib, uint32_t colour1, uint32_t colour2,
                               double width, double height) {
    call(kPattern, "setPattern", [&] { pattern_->setPattern(x, y, dib, colour1, colour2, width, height); });
}
void CppPDFPattern::setPattern(double x, double y, void* bytes, int32_t length, uint32_t colour1, uint32_t colour2,
                               double width, double height) {
    call(kPattern, "setPattern", [&] {
        pattern_->setPattern(x, y, static_cast<const void*>(bytes), length, colour1, colour2, width, height);
    });
}

// A form is a resource and inherits resource_, whereas the shared element belongs to the element
// levels and only refers to a resource. Its conversion therefore gives a PDFElement*, not a
// PDFSharedResource*.
PDFWRAP_LEVEL(CppPDFSharedResource, CppPDFObject, PDFSharedResource, resource_)
PDFWRAP_LEVEL(CppPDFSharedForm, CppPDFSharedResource, PDFSharedForm, form_)
PDFWRAP_LEVEL(CppPDFSharedElement, CppPDFElement, PDFSharedElement, sharedElement_)

CppPDFSharedImage::CppPDFSharedImage() : sharedImage_(nullptr) {}
// The object travels along two lines: the resource levels set object_ and resource_, the
// image-base level sets imageBase_, and sharedImage_ comes last.
CppPDFSharedImage::CppPDFSharedImage(PDFSharedImage* image)
    : CppPDFSharedResource(image), CppPDFImageBase(image), sharedImage_(image) {}
CppPDFSharedImage& CppPDFSharedImage::operator=(PDFSharedImage* image) {
    CppPDFSharedResource::operator=(image);
    // Needed for the same reason as in CppPDFImage: each base line keeps its own pointer and has
    // to be moved separately.
    CppPDFImageBase::operator=(image);
    sharedImage_ = image;
    return *this;
}
CppPDFSharedImage::operator PDFSharedImage*() { return sharedImage_; }

// Unlike the element's resolve, this one needs a name, which goes to the builder as given, null
// included.
void CppPDFSharedResource::resolve(const char* name) {
    call(kResource, "resolve", [&] { resource_->resolve(name); });
}
void CppPDFSharedResource::reset() {
    call(kResource, "reset", [&] { resource_->reset(); });
}

// Takes the builder's pointer, not a wrapper; an element wrapper still fits as the argument
// through its conversion operator. Neither wrapper takes ownership of the element.
void CppPDFSharedForm::addElement(PDFElement* element) {
    call(kForm, "addElement", [&] { form_->addElement(element); });
}
void CppPDFSharedForm::reset() {
    call(kForm, "reset", [&] { form_->reset(); });
}
// Calls through form_ instead of the inherited resource_, so a failure that is no builder error
// reads "UEX: PDFSharedForm::resolve".
void CppPDFSharedForm::resolve(const char* name) {
    call(kForm, "resolve", [&] { form_->resolve(name); });
}
void CppPDFSharedForm::setSize(double width, double height) {
    call(kForm, "setSize", [&] { form_->setSize(width, height); });
}

// No position or size is taken, unlike CppPDFImage::insert: a resource gets these when setResource
// ties it to a shared element.
void CppPDFSharedImage::insert(PDF_HGLOBAL__* dib) {
    call(kSharedImage, "insert", [&] { sharedImage_->insert(dib); });
}
void CppPDFSharedImage::insert(PDF_HMETAFILE__* metafile, uint32_t background, int32_t left, int32_t top,
                               int32_t right, int32_t bottom, PDF_HPALETTE__* palette) {
    call(kSharedImage, "insert",
         [&] { sharedImage_->insert(metafile, background, extent(left, top, right, bottom), palette); });
}
void CppPDFSharedImage::insert(char* fileName) {
    call(kSharedImage, "insert", [&] { sharedImage_->insert(static_cast<const char*>(fileName)); });
}
void CppPDFSharedImage::insert(uint32_t* kitImage) {
    call(kSharedImage, "insert", [&] { sharedImage_->insert(kitImage); });
}
void CppPDFSharedImage::insert(void* bytes, int32_t length) {
    call(kSharedImage, "insert", [&] { sharedImage_->insert(static_cast<const void*>(bytes), length); });
}
// A pattern takes a width and height even as a resource, but still no position.
void CppPDFSharedImage::insertPattern(PDF_HBITMAP__* tile, uint32_t colour1, uint32_t colour2, double width,
                                      double height) {
    call(kSharedImage, "insertPattern", [&] { sharedImage_->insertPattern(tile, colour1, colour2, width, height); });
}
void CppPDFSharedImage::insertPattern(char* fileName, uint32_t colour1, uint32_t colour2, double width,
                                      double height) {
    call(kSharedImage, "insertPattern", [&] {
        sharedImage_->insertPattern(static_cast<const char*>(fileName), colour1, colour2, width, height);
    });
}
void CppPDFSharedImage::insertPattern(PDF_HGLOBAL__* dib, uint32_t colour1, uint32_t colour2, double width,
                                      double height) {
    call(kSharedImage, "insertPattern", [&] { sharedImage_->insertPattern(dib, colour1, colour2, width, height); });
}
void CppPDFSharedImage::reset() {
    call(kSharedImage, "reset", [&] { sharedImage_->reset(); });
}

// Returns the builder's own pointer. To call wrapper members on it, construct a
// CppPDFSharedResource from it; that wrapper borrows the resource and does not extend its life.
PDFSharedResource* CppPDFSharedElement::getResource() {
    return call(kSharedElement, "getResource", [&] { return sharedElement_->getResource(); });
}
void CppPDFSharedElement::reset() {
    call(kSharedElement, "reset", [&] { sharedElement_->reset(); });
}
// The resource and its placement go over in one call, and the wrapper keeps neither; getResource
// asks the builder again each time.
void CppPDFSharedElement::setResource(PDFSharedResource* resource, double x, double y, double width, double height) {
    call(kSharedElement, "setResource", [&] { sharedElement_->setResource(resource, x, y, width, height); });
}
