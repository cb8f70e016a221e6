// The shared image and the placement of shared resources.
#include "PDFSharedImage.h"

#include <algorithm>

#include "PDFAnnotation.h"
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
    placement_ = Placement{};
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
    placement_ = Placement{width, height, x, y};
    TFGuard g(getPrimitives().mutex());
    getPrimitives().items().front()->addMatrix(width, 0, 0, height, x, y);
}

PDFSharedForm* PDFSharedElement::placedForm(int depth) const {
    // Forms placed in forms nest no deeper than a reader follows them.
    auto* form = dynamic_cast<PDFSharedForm*>(resource_);
    return form && getIsResolved() && depth <= 32 ? form : nullptr;
}

const PDFSharedElement::FormLinks& PDFSharedElement::linksIn(PDFSharedForm* form, int depth, KnownFormLinks& known) {
    auto [at, fresh] = known.try_emplace({form, depth});
    if (!fresh) return at->second;
    FormLinks found;
    {
        TFGuard g(form->getElements().mutex());
        for (PDFElement* e : form->getElements().items()) {
            uint64_t n = e->getAnnotation() ? 1 : 0;
            if (auto* inner = dynamic_cast<PDFSharedElement*>(e))
                if (PDFSharedForm* f = inner->placedForm(depth + 1)) n += linksIn(f, depth + 1, known).count;
            if (n == 0) continue;
            found.leading.push_back(e);
            found.count = std::min(found.count + n, kMostPlacedLinks + 1);
        }
    }
    // A map's entries stay where they are while others are added.
    at->second = std::move(found);
    return at->second;
}

uint64_t PDFSharedElement::placedLinkCount(KnownFormLinks& known) {
    PDFSharedForm* form = placedForm(0);
    return form ? linksIn(form, 0, known).count : 0;
}

void PDFSharedElement::placeLinks(KnownFormLinks& known,
                                  const std::function<void(PDFAnnotation*, const PDFRect&)>& visit) {
    placeLinks(Placement{}, 0, known, visit);
}

void PDFSharedElement::placeLinks(const Placement& outer, int depth, KnownFormLinks& known,
                                  const std::function<void(PDFAnnotation*, const PDFRect&)>& visit) {
    PDFSharedForm* form = placedForm(depth);
    if (!form) return;
    // This placement's map followed by the outer one.
    const Placement p{outer.scaleX * placement_.scaleX, outer.scaleY * placement_.scaleY,
                      outer.scaleX * placement_.x0 + outer.x0, outer.scaleY * placement_.y0 + outer.y0};
    for (PDFElement* e : linksIn(form, depth, known).leading) {
        if (PDFAnnotation* link = e->getAnnotation()) {
            const PDFRect& r = link->getRect();
            double x1 = p.scaleX * r.Left() + p.x0, x2 = p.scaleX * r.Right() + p.x0;
            double y1 = p.scaleY * r.Bottom() + p.y0, y2 = p.scaleY * r.Top() + p.y0;
            PDFRect placed;
            pdfSetHeldRect(placed, std::max(y1, y2), std::min(x1, x2), std::min(y1, y2), std::max(x1, x2));
            visit(link, placed);
        }
        if (auto* inner = dynamic_cast<PDFSharedElement*>(e)) inner->placeLinks(p, depth + 1, known, visit);
    }
}

void PDFSharedElement::getCRCs(std::set<uint32_t>& crcs) {
    if (!getIsResolved()) {
        pdfSoftError(pdfmsg::readBeforeResolve);
        return;
    }
    if (resource_) resource_->getCRCs(crcs);
}
