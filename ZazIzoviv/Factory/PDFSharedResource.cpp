// Shared resources: the form built from elements, registered with the document by its identity.
#include "PDFSharedResource.h"

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "PDFDocument.h"
#include "PDFElement.h"
#include "PDFErrors.h"
#include "PDFFactory.h"
#include "PDFResourceKeys.h"
#include "PDFSrvResourceCache.h"
#include "pdfservices/crc.h"

PDF_FACTORY_KIND(PDFFactory::sharedForm, PDFSharedForm);

PDFSharedForm* PDFFactory::requestSharedForm() { return static_cast<PDFSharedForm*>(requestObject(sharedForm)); }

// ---- PDFSharedResource ----

void PDFSharedResource::reset() {
    name_.clear();
    crc_ = 0;
    width_ = 0;
    height_ = 0;
    resolved_ = false;
}

void PDFSharedResource::resolve(const char*) { resolved_ = true; }

void PDFSharedResource::getCRCs(std::set<uint32_t>& crcs) {
    if (!resolved_) {
        pdfSoftError(pdfmsg::readBeforeResolve);
        return;
    }
    if (crc_ != 0) crcs.insert(crc_);
}

// ---- PDFSharedForm ----

PDFSharedForm::~PDFSharedForm() {
    // The factory gives every form back (and so clears it) before it deletes anything; a form deleted
    // another way only forgets its elements, which stay the factory's.
    TFGuard g(elements_.mutex());
    elements_.items().clear();
}

PDFFactory* PDFSharedForm::factory() const { return getDocument() ? getDocument()->getFactory() : nullptr; }

void PDFSharedForm::addElement(PDFElement* element) {
    if (!element) pdfRaise(pdfmsg::nullElement, "ZazIzoviv\\Client\\PDFSharedForm", __LINE__);
    pdfRequireHandedOut(element, getDocument(), "element", "ZazIzoviv\\Client\\PDFSharedForm", __LINE__);
    if (resolved_) {
        pdfSoftError(pdfmsg::changeAfterResolve);
        return;
    }
    PDFHolding::hold(element, kHeldByForm);
    elements_.append(element);
}

void PDFSharedForm::setSize(double width, double height) {
    if (resolved_) {
        pdfSoftError(pdfmsg::changeAfterResolve);
        return;
    }
    pdfRequireFinite("The size of a form", {width, height}, "PDFSharedForm", __LINE__);
    width_ = width;
    height_ = height;
}

void PDFSharedForm::resolveElements() {
    TFGuard g(elements_.mutex());
    for (PDFElement* e : elements_.items()) e->resolve();
}

void PDFSharedForm::getContent(std::string& out) {
    if (!resolved_) {
        pdfSoftError(pdfmsg::readBeforeResolve);
        return;
    }
    pdfElementsContent(elements_, out);
}

unsigned PDFSharedForm::getContentSize() {
    if (!resolved_) {
        pdfSoftError(pdfmsg::readBeforeResolve);
        return 0;
    }
    return pdfElementsContentSize(elements_);
}

uint32_t* PDFSharedForm::getResourceList() {
    if (!resolved_) {
        pdfSoftError(pdfmsg::readBeforeResolve);
        return nullptr;
    }
    resources_.clear();
    {
        TFGuard g(elements_.mutex());
        for (PDFElement* e : elements_.items()) e->getCRCs(resources_);
    }
    auto* out = new uint32_t[resources_.size() + 1];
    out[0] = static_cast<uint32_t>(resources_.size());
    size_t i = 1;
    for (uint32_t c : resources_) out[i++] = c;
    return out;
}

void PDFSharedForm::resolve(const char* key) {
    if (resolved_) return;
    resolved_ = true;
    resolveElements();

    PDFPrimitive dict(256);
    dict.addName("BBox");
    dict.startArray();
    for (double v : {0.0, 0.0, width_, height_}) dict.addReal(v, 3);
    dict.endArray();
    dict.addName("FormType");
    dict.addInteger(1);
    dict.addName("Matrix");
    dict.startArray();
    for (int v : {1, 0, 0, 1, 0, 0}) dict.addInteger(v);
    dict.endArray();

    // Part 1: the count and the identities of the form's own resources (little-endian), then the
    // dictionary entries; part 2: the content.
    std::unique_ptr<uint32_t[]> list(getResourceList());
    std::string part1;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) part1 += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    for (uint32_t i = 0; i <= list[0]; ++i) put32(list[i]);
    part1 += dict.str();
    std::string part2;
    part2.reserve(getContentSize());
    getContent(part2);

    uint32_t crc = pdfCrc32(0, part2.data(), part2.size());
    crc = pdfCrc32(crc, part1.data(), part1.size());
    if (key) crc = pdfCrc32(crc, key, std::strlen(key));
    PDFDocument* doc = getDocument();
    if (!doc) pdfRaise(pdfmsg::noDocument, __FILE__, __LINE__);
    // A form of these very bytes that this document placed already is this form: the document's own table is
    // asked first, and the resource cache (whose copy may have to be read and inflated to be compared) only
    // for a form new to the document.
    const std::string keyText = key ? key : "";
    uint32_t placed = 0;
    if (doc->placedForm(crc, part1, part2, keyText, placed, name_)) {
        crc_ = placed;
        return;
    }

    // The CRC-32 is where the form's search in the resource cache starts: a form there is this form only
    // when its dictionary and content are these bytes; anything else there (another form of the same CRC,
    // a picture, a font) moves the form on to the next key.
    PDFKeySearch search;
    search.keysOf = [](uint32_t k) { return std::vector<uint32_t>{k}; };
    search.holds = [&](uint32_t k) {
        int16_t type = pdfSrvCachedType(k);
        if (type == 0) return PDFKeyHolds::nothing;
        return type == ePdfForm && pdfSrvCachedAs(k, ePdfForm, part2, &part1) ? PDFKeyHolds::itself
                                                                               : PDFKeyHolds::another;
    };
    search.known = [&](uint32_t k) { return doc->findResource(k, ePdfForm, nullptr, name_); };
    search.place = [&](uint32_t k) { doc->addResource(k, ePdfForm, part1, part2, 0, nullptr, name_); };
    bool found = false;
    std::optional<uint32_t> at = pdfSettleResourceKey(crc, search, found);
    if (!at)
        pdfRaiseBadArgument("the resource cache holds other resources at every key the form's identity leads to",
                            __FILE__, __LINE__);
    crc_ = *at;
    doc->notePlacedForm(crc, part1, part2, keyText, crc_, name_);
}

void PDFSharedForm::getCRCs(std::set<uint32_t>& crcs) {
    if (!resolved_) {
        pdfSoftError(pdfmsg::readBeforeResolve);
        return;
    }
    if (crc_ != 0) crcs.insert(crc_);
    crcs.insert(resources_.begin(), resources_.end());
}

void PDFSharedForm::clear() {
    pdfGiveBackAll(elements_, factory());
    resources_.clear();
}

void PDFSharedForm::reset() {
    clear();
    PDFSharedResource::reset();
}
