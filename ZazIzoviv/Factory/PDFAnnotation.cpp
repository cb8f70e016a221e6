// Annotations, link annotations and field borders.
#include "PDFAnnotation.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "PDFAction.h"
#include "PDFDocument.h"
#include "PDFErrors.h"
#include "PDFFactory.h"
#include "PDFGeometry.h"
#include "PDFTokenBuffers.h"
#include "pdfservices/records.h"
#include "pdfservices/wholenumber.h"

// Collects the tokens, rectangle, border and actions of an annotation and turns them into a
// streamable record. Setters work until resolve, which writes the rectangle and border, resolves
// the held actions and remembers where the rectangle stands in the content. Only then can content,
// checksums and records be read. Actions are held from the moment they are stored until reset or
// destruction gives them back. PDFBorder keeps a field's line and dash settings, with dashes
// either copied or pointing at the caller's array.
PDF_FACTORY_KIND(PDFFactory::linkAnnotation, PDFLinkAnnotation);

PDFLinkAnnotation* PDFFactory::requestLinkAnnotation() { return static_cast<PDFLinkAnnotation*>(requestObject(linkAnnotation)); }

// ---- PDFAnnotation ----

PDFAnnotation::PDFAnnotation() {
    buffers_.append(new PDFPrimitive(256));
    writeConstructionTokens();
}

// The actions outlive the annotation's buffers: they belong to the factory or other holders, so
// they are given back, not deleted.
PDFAnnotation::~PDFAnnotation() {
    pdfDeleteBuffers(buffers_);
    giveBackActions();
}

// The order and spelling here must match the head string in setHighlighting, or that method no
// longer finds the mode letter to replace.
void PDFAnnotation::writeConstructionTokens() {
    PDFPrimitive* p = getCurrentPrimitive();
    p->addName("Type");
    p->addName("Annot");
    p->addName("H");
    char mode[2] = {highlight_, 0};
    p->addName(mode);
}

void PDFAnnotation::setHighlighting(char mode) {
    highlight_ = mode;
    // The construction tokens stand first in the buffer: "/Type /Annot /H /N ".
    static const std::string head = "/Type /Annot /H /";
    PDFPrimitive* p = getCurrentPrimitive();
    if (p->str().compare(0, head.size(), head) == 0) {
        // Exactly one character is overwritten, at offset 17, so 'P' turns /H /N into /H /P and
        // nothing behind it moves. Appending a second H instead would repeat the key.
        char m[2] = {mode, 0};
        p->replaceVerbatim(head.size(), m, 1);
    }
}

PDFPrimitive* PDFAnnotation::getCurrentPrimitive() {
    TFGuard g(buffers_.mutex());
    return buffers_.items().front();
}

// Null while the annotation has no document, so callers have to test the result.
PDFFactory* PDFAnnotation::factory() const { return getDocument() ? getDocument()->getFactory() : nullptr; }

// True means the change came too late and has been logged; the setters then return without
// touching anything.
bool PDFAnnotation::refuseChange() const {
    if (!resolved_) return false;
    pdfSoftError(pdfmsg::changeAfterResolve);
    return true;
}

// Undoes the hold that storeAction took for each entry, through the factory if there is one and
// directly otherwise. Clearing the map afterwards keeps a second call from giving anything back
// twice.
void PDFAnnotation::giveBackActions() {
    PDFFactory* f = factory();
    TFGuard g(actions_.mutex());
    for (auto& [key, action] : actions_.items()) {
        if (f) f->giveBackHeld(action);
        else PDFHolding::letGo(action);
    }
    actions_.items().clear();
}

void PDFAnnotation::reset() {
    {
        TFGuard g(buffers_.mutex());
        for (PDFPrimitive* p : buffers_.items()) p->reset();
    }
    giveBackActions();
    writeConstructionTokens();
    flagsWritten_ = false;
    borderTokens_.clear();
    rectAt_ = rectEnd_ = 0;
    resourceCrc_ = 0;
    resolved_ = false;
    hasBorder_ = false;
}

void PDFAnnotation::setRect(const PDFRect& rect) {
    if (refuseChange()) return;
    // Checked before rect_ is touched, so a refused rectangle leaves the previous one in place.
    pdfRequireFinite("A side of an annotation's rectangle", {rect.Top(), rect.Left(), rect.Bottom(), rect.Right()},
                     "PDFAnnotation", __LINE__);
    pdfSetHeldRect(rect_, rect);
}

void PDFAnnotation::setRect(double x, double y, double width, double height) {
    if (refuseChange()) return;
    pdfRequireFinite("The position or size of an annotation", {x, y, width, height}, "PDFAnnotation", __LINE__);
    PDFDocument* doc = getDocument();
    if (!doc) pdfRaise(pdfmsg::noDocument, __FILE__, __LINE__);
    // Turns the position into page coordinates with the bottom edge as base. With a top-left
    // origin at 792, y 100 and height 20 give bottom 672 and top 692; with a bottom origin at 0
    // the same values give 100 and 120.
    double bottom = doc->getOrigin() == PDFDocument::topLeft ? doc->getOriginY() - y - height : doc->getOriginY() + y;
    double left = doc->getOriginX() + x;
    pdfSetHeldRect(rect_, bottom + height, left, bottom, left + width);
}

void PDFAnnotation::setVisibility(short flags) {
    if (refuseChange()) return;
    // The flags go straight into the buffer, so a second call would write the F key twice; the
    // first value stays.
    if (flagsWritten_) {
        pdfSoftError(0x7D44D3B5);
        return;
    }
    PDFPrimitive* p = getCurrentPrimitive();
    p->addName("F");
    p->addInteger(flags);
    flagsWritten_ = true;
}

bool PDFAnnotation::storeAction(const std::string& key, PDFAction* action) {
    if (!action) return false;
    pdfRequireHandedOut(action, getDocument(), "action", "PDFAnnotation", __LINE__);
    TFGuard g(actions_.mutex());
    // The first action under a key wins. The hold is taken only after the insertion succeeds, so
    // each map entry matches one hold for giveBackActions to undo.
    if (!actions_.items().emplace(key, action).second) return false;
    PDFHolding::hold(action, kHeldByAnnotation);
    return true;
}

void PDFAnnotation::setEnterAction(PDFAction* action) { storeAction("E", action); }
void PDFAnnotation::setExitAction(PDFAction* action) { storeAction("X", action); }
void PDFAnnotation::setButtonDownAction(PDFAction* action) { storeAction("D", action); }
// Shares the empty key with setAction, so whichever of the two is called first keeps the place.
void PDFAnnotation::setButtonUpAction(PDFAction* action) { storeAction("", action); }
void PDFAnnotation::setAction(PDFAction* action) { storeAction("", action); }

void PDFAnnotation::setBorder(PdfRGB color, double width, borderStyle style, int dashCount, const int* dashArray) {
    if (refuseChange()) return;
    // Checked first, so that a refused border leaves the one before it (or the default) in place.
    pdfRequireFinite("A border's colour", {color.red, color.green, color.blue}, "PDFAnnotation", __LINE__);
    // Only infinity is refused; NaN goes on to the conversion below, which makes it 0.
    if (std::isinf(width)) pdfRequireFinite("A border width", {width}, "PDFAnnotation", __LINE__);
    if (style == dashed) pdfRequireDrawableDashes("a border's dash array", dashCount, dashArray, "PDFAnnotation", __LINE__);
    // Built in a buffer of its own and kept as text until resolve, so a later call replaces the
    // border instead of adding a second one.
    PDFPrimitive tokens(64);
    PDFPrimitive* p = &tokens;
    p->addName("C");
    p->startArray();
    p->addReal(color.red, 3);
    p->addReal(color.green, 3);
    p->addReal(color.blue, 3);
    p->endArray();
    p->addName("Border");
    p->startArray();
    // The two zeros are the horizontal and vertical corner radii, which stand before the width in
    // a PDF Border array.
    p->addInteger(0);
    p->addInteger(0);
    // The border's width in whole points: 0 (no border) for a negative width or one that is no number, and
    // no more than the largest number the builder writes. (A field's drawn border is at least 1 point.)
    p->addInteger(svsWholeNumber<int64_t>(width, 0, int64_t(PDFPrimitive::kMaxReal)));
    // The dash array is nested as a fourth element: width 2 with dashes 3 and 1 gives 0 0 2
    // followed by the inner array 3 1.
    if (style == dashed && dashCount > 0 && dashArray) {
        p->startArray();
        for (int i = 0; i < dashCount; ++i) p->addInteger(dashArray[i]);
        p->endArray();
    }
    p->endArray();
    borderTokens_ = tokens.str();
    hasBorder_ = true;
}

namespace {
// Lower left corner first, then upper right. Both resolve and getStreamablePlaced use this, so the
// replacement has the same form as the tokens it replaces.
void addRect(PDFPrimitive* p, const PDFRect& r) {
    p->addName("Rect");
    p->startArray();
    p->addReal(r.Left(), 3);
    p->addReal(r.Bottom(), 3);
    p->addReal(r.Right(), 3);
    p->addReal(r.Top(), 3);
    p->endArray();
}
}  // namespace

void PDFAnnotation::resolve() {
    if (resolved_) return;
    resolved_ = true;
    PDFPrimitive* p = getCurrentPrimitive();
    // The buffer written to is the first of the content, so these are offsets into the content too.
    rectAt_ = p->getSize();
    addRect(p, rect_);
    rectEnd_ = p->getSize();
    if (!borderTokens_.empty()) p->addVerbatim(borderTokens_);
    // PDF readers draw a border one point wide when the key is absent, so a width of zero is
    // written out.
    if (!hasBorder_) {
        p->addName("Border");
        p->startArray();
        for (int i = 0; i < 3; ++i) p->addInteger(0);
        p->endArray();
    }
    TFGuard g(actions_.mutex());
    // An action stored under two keys is resolved twice; the script and submit-form actions return
    // early the second time.
    for (auto& [key, action] : actions_.items()) action->resolve();
}

void PDFAnnotation::getContent(std::string& out) {
    if (!resolved_) {
        pdfSoftError(pdfmsg::readBeforeResolve);
        return;
    }
    pdfAppendTokens(buffers_, out);
}

unsigned PDFAnnotation::getContentSize() {
    if (!resolved_) {
        pdfSoftError(pdfmsg::readBeforeResolve);
        return 0;
    }
    return pdfTokensSize(buffers_);
}

// The caller owns the array and must free it with delete[]. Its first element is the count of
// checksums that follow, so no resource gives just 0 and one gives 1 and the checksum.
uint32_t* PDFAnnotation::getCRCs() {
    if (!resolved_) {
        pdfSoftError(pdfmsg::readBeforeResolve);
        return new uint32_t[1]{0};
    }
    if (resourceCrc_ != 0) return new uint32_t[2]{1, resourceCrc_};
    return new uint32_t[1]{0};
}

uint32_t* PDFAnnotation::getResourceList() { return getCRCs(); }

void PDFAnnotation::fillRecord(SvsStreamableAnnotation& record) {
    getContent(record.content);
    std::unique_ptr<uint32_t[]> crcs(getCRCs());
    record.getCRCs(crcs.get());
    addActionRecords(record);
}

void PDFAnnotation::addActionRecords(SvsStreamableAnnotation& record) {
    TFGuard g(actions_.mutex());
    for (auto& [key, action] : actions_.items()) {
        // An incomplete action is logged and skipped, and the remaining ones are still added.
        if (const char* lack = action->getLack()) {
            pdfSoftError(pdfmsg::actionLeftOut, {lack});
            continue;
        }
        SvsStreamableAction a;
        action->getStreamable(a);
        // The action does not know its trigger, so the key comes from the map entry.
        a.key = key;
        record.addAction(a);
    }
}

void PDFAnnotation::getStreamable(SvsStreamableAnnotation& parent) {
    if (!resolved_) {
        pdfSoftError(pdfmsg::readBeforeResolve);
        return;
    }
    auto record = std::make_unique<SvsStreamableAnnotation>();
    fillRecord(*record);
    record->isField = false;
    parent.addChild(std::move(record));
}

// Makes a record at another rectangle without changing the annotation, so one annotation can be
// placed several times.
void PDFAnnotation::getStreamablePlaced(SvsStreamableAnnotation& parent, const PDFRect& rect) {
    if (!resolved_) {
        pdfSoftError(pdfmsg::readBeforeResolve);
        return;
    }
    auto record = std::make_unique<SvsStreamableAnnotation>();
    fillRecord(*record);
    PDFPrimitive placed(64);
    addRect(&placed, rect);
    // The offsets fit because the record is new and its content starts with the first buffer. If
    // the rectangle ran from 40 to 75, those 35 characters are replaced by text of whatever length
    // the new one needs.
    record->content.replace(rectAt_, rectEnd_ - rectAt_, placed.str());
    record->isField = false;
    parent.addChild(std::move(record));
}

int16_t PDFAnnotation::getCount(int16_t& dynamicCount) {
    dynamicCount = 0;
    return 1;
}

// ---- PDFLinkAnnotation ----

PDFLinkAnnotation::PDFLinkAnnotation() {
    getCurrentPrimitive()->addName("Subtype");
    getCurrentPrimitive()->addName("Link");
}

void PDFLinkAnnotation::reset() {
    PDFAnnotation::reset();
    getCurrentPrimitive()->addName("Subtype");
    getCurrentPrimitive()->addName("Link");
}

// ---- PDFBorder ----

PDFBorder& PDFBorder::operator=(const PDFBorder& other) {
    if (this == &other) return *this;
    backColor_ = other.backColor_;
    foreColor_ = other.foreColor_;
    lineWidth_ = other.lineWidth_;
    lineStyle_ = other.lineStyle_;
    dashLen_ = other.dashLen_;
    ownDashes_ = other.ownDashes_;
    // A copy of the border's own dashes points at the copy's own; a caller's array stays the caller's.
    bool own = other.dashArray_ && other.dashArray_ == other.ownDashes_.data();
    // Taken after ownDashes_ has been copied, since that assignment may move the storage data()
    // points at.
    dashArray_ = own ? ownDashes_.data() : other.dashArray_;
    return *this;
}

// The values are copied, so the caller's array may go away afterwards. With a null array the count
// is still stored, but dashArray_ becomes null.
void PDFBorder::keepDashes(int count, const int* dashes) {
    dashLen_ = count;
    if (count > 0 && dashes) ownDashes_.assign(dashes, dashes + count);
    else ownDashes_.clear();
    dashArray_ = ownDashes_.empty() ? nullptr : ownDashes_.data();
}

void PDFBorder::setDashLen(int length) {
    // Only the border's own copy is read here, no further than it holds: an array of the caller's is read
    // when the field is resolved, by which time the caller has given the count that goes with it.
    if (dashArray_ && dashArray_ == ownDashes_.data())
        pdfRequireDrawableDashes("a border's dash array", std::min(length, static_cast<int>(ownDashes_.size())),
                                 dashArray_, "PDFBorder", __LINE__);
    else
        pdfRequireDrawableDashes("a border's dash array", length, nullptr, "PDFBorder", __LINE__);
    // May exceed the number of copied dashes; drawnDashCount limits it when the border is drawn.
    dashLen_ = length;
}

// Only the pointer is kept, so the caller's array must stay alive until the field is resolved. The
// count is set separately through setDashLen.
void PDFBorder::setDashArray(int* dashes) { dashArray_ = dashes; }

int PDFBorder::drawnDashCount() const {
    // With two copied dashes and a length of 5 the result is 2, which keeps a reader inside the
    // copy. For a caller's array the size is unknown, so its stated count is used.
    if (dashArray_ && dashArray_ == ownDashes_.data())
        return std::min(dashLen_, static_cast<int>(ownDashes_.size()));
    return dashLen_;
}
