// The page being filled: clip switching between elements, annotation counting and records, resources.
#include "PDFPage.h"

#include "PDFAnnotation.h"
#include "PDFDocument.h"
#include "PDFElement.h"
#include "PDFErrors.h"
#include "PDFFactory.h"
#include "PDFSharedImage.h"
#include "pdfservices/records.h"

// Gathers a page's elements and annotations, then turns them into content, annotation records and
// a set of resource CRCs. Objects come in through the two add methods, which hold them and list
// them; resolveElements then closes the page to additions and opens it to reading. Reading before
// that reports a soft error and yields zero, null or untouched output. Annotations come from the
// page's own list, from elements that carry a link, and from links inside placed forms, so
// counting and writing both walk both lists. reset starts the cycle again.
PDFPage::~PDFPage() {
    // The factory resets the page before it deletes it; here only the lists are forgotten.
    TFGuard g(elements_.mutex());
    elements_.items().clear();
    TFGuard h(annotations_.mutex());
    annotations_.items().clear();
}

void PDFPage::addElement(PDFElement* element) {
    if (!element) pdfRaise(pdfmsg::nullElement, __FILE__, __LINE__);
    pdfRequireHandedOut(element, getDocument(), "element", __FILE__, __LINE__);
    if (resolved_) {
        pdfSoftError(pdfmsg::changeAfterResolve);
        return;
    }
    PDFHolding::hold(element, kHeldByPage);
    elements_.append(element);
}

void PDFPage::addAnnotation(PDFAnnotation* annotation) {
    if (!annotation) pdfRaise(pdfmsg::nullAnnotation, __FILE__, __LINE__);
    pdfRequireHandedOut(annotation, getDocument(), "annotation", __FILE__, __LINE__);
    if (resolved_) {
        pdfSoftError(pdfmsg::changeAfterResolve);
        return;
    }
    PDFHolding::hold(annotation, kHeldByPage);
    annotations_.append(annotation);
}

void PDFPage::resolveElements() {
    {
        TFGuard g(elements_.mutex());
        for (PDFElement* e : elements_.items()) e->resolve();
    }
    {
        TFGuard g(annotations_.mutex());
        for (PDFAnnotation* a : annotations_.items()) a->resolve();
    }
    // Set last, so a resolve that throws leaves the page unresolved and its readers still refuse.
    resolved_ = true;
}

unsigned PDFPage::getContentSize() {
    if (!resolved_) {
        pdfSoftError(pdfmsg::readBeforeResolve);
        return 0;
    }
    return pdfElementsContentSize(elements_);
}

void PDFPage::getContent(std::string& out) {
    if (!resolved_) {
        pdfSoftError(pdfmsg::readBeforeResolve);
        return;
    }
    pdfElementsContent(elements_, out);
}

// The sign of the result carries a flag: three annotations of which one is a field give -3,
// without a field 3. fieldCount gets no starting value here; it is only passed on to each
// getCount.
int16_t PDFPage::getAnnotationEntries(int16_t& fieldCount) {
    if (!resolved_) {
        pdfSoftError(pdfmsg::readBeforeResolve);
        return 0;
    }
    int32_t total = 0;
    bool anyField = false;
    {
        TFGuard g(annotations_.mutex());
        for (PDFAnnotation* a : annotations_.items()) {
            total += a->getCount(fieldCount);
            if (a->isField()) anyField = true;
        }
    }
    // The links shared forms place, one for every place a form is put (forms in forms multiply them): a
    // page that would hold more annotations than its count can say is refused, before they are made.
    uint64_t placed = 0;
    {
        TFGuard g(elements_.mutex());
        // Shared by all elements of the page, so a form placed many times has its links counted
        // once per nesting depth.
        PDFSharedElement::KnownFormLinks known;
        for (PDFElement* e : elements_.items()) {
            if (e->getAnnotation()) ++total;
            if (auto* p = dynamic_cast<PDFSharedElement*>(e))
                placed = std::min(placed + p->placedLinkCount(known), PDFSharedElement::kMostPlacedLinks + 1);
        }
    }
    // With 32000 annotations and 1000 placed links the sum 33000 passes 32767 and is refused. When
    // no links are placed this check is skipped, and the clamp below limits the total instead.
    if (placed > 0 && uint64_t(total) + placed > uint64_t(INT16_MAX)) {
        // Counting stops past the limit: the text says how many at least.
        const bool stopped = placed > PDFSharedElement::kMostPlacedLinks;
        pdfRaiseBadArgument("a page of " + std::string(stopped ? "at least " : "") +
                                std::to_string(uint64_t(total) + placed) +
                                " annotations, a link inside a shared form counted at every place the form is put "
                                "(a page holds at most " + std::to_string(INT16_MAX) + ")",
                            __FILE__, __LINE__);
    }
    // The check above keeps a nonzero placed small enough for this cast and sum.
    total += int32_t(placed);
    if (total > INT16_MAX) total = INT16_MAX;
    return static_cast<int16_t>(anyField ? -total : total);
}

void PDFPage::getAnnotations(PdfRecordWriter& stream) {
    if (!resolved_) {
        pdfSoftError(pdfmsg::readBeforeResolve);
        return;
    }
    // Everything is gathered under this root first and written in one go at the end, after both
    // locks are released.
    SvsStreamableAnnotation root;
    {
        TFGuard g(annotations_.mutex());
        for (PDFAnnotation* a : annotations_.items()) a->getStreamable(root);
    }
    {
        TFGuard g(elements_.mutex());
        PDFSharedElement::KnownFormLinks known;
        for (PDFElement* e : elements_.items()) {
            if (PDFAnnotation* link = e->getAnnotation()) link->getStreamable(root);
            // The links inside a placed form are the page's too, where the placement puts them.
            if (auto* placed = dynamic_cast<PDFSharedElement*>(e))
                placed->placeLinks(known, [&](PDFAnnotation* inner, const PDFRect& r) { inner->getStreamablePlaced(root, r); });
        }
    }
    root.write(stream);
}

void PDFPage::getResourceList(std::set<uint32_t>& crcs) {
    if (!resolved_) {
        pdfSoftError(pdfmsg::readBeforeResolve);
        return;
    }
    // Both locks are held together, elements before annotations as in the destructor; keep that
    // order wherever both are taken, or two threads can deadlock.
    TFGuard g(elements_.mutex());
    TFGuard h(annotations_.mutex());
    for (PDFElement* e : elements_.items()) e->getCRCs(crcs);
    for (PDFAnnotation* a : annotations_.items()) {
        // The array belongs to this method once returned. Its first entry is the number of CRCs
        // that follow, hence the loop from 1; null means none.
        std::unique_ptr<uint32_t[]> list(a->getResourceList());
        if (list)
            for (uint32_t i = 1; i <= list[0]; ++i) crcs.insert(list[i]);
    }
}

// The caller owns the array and frees it with delete[]. CRCs 5 and 9 give {2, 5, 9}; a resolved
// page without resources gives {0}, while null means unresolved.
uint32_t* PDFPage::getResourceList() {
    if (!resolved_) {
        pdfSoftError(pdfmsg::readBeforeResolve);
        return nullptr;
    }
    std::set<uint32_t> crcs;
    getResourceList(crcs);
    auto* out = new uint32_t[crcs.size() + 1];
    out[0] = static_cast<uint32_t>(crcs.size());
    size_t i = 1;
    for (uint32_t c : crcs) out[i++] = c;
    return out;
}

void PDFPage::reset() {
    PDFFactory* f = getDocument() ? getDocument()->getFactory() : nullptr;
    pdfGiveBackAll(elements_, f);
    pdfGiveBackAll(annotations_, f);
    // Lets the add methods accept objects again.
    resolved_ = false;
    currentClip_ = nullptr;
}
