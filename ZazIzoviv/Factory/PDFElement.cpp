// Element base, clip and stroked element.
#include "PDFElement.h"

#include <algorithm>
#include <cmath>

#include "PDFAction.h"
#include "PDFAnnotation.h"
#include "PDFDocument.h"
#include "PDFErrors.h"
#include "PDFFactory.h"
#include "PDFGeometry.h"
#include "PDFTokenBuffers.h"

PDF_FACTORY_KIND(PDFFactory::clip, PDFClip);

// ---- PDFClip ----

void PDFClip::reset() {
    resolved_ = false;
    rect_ = PDFRect();
}

PDFClip::~PDFClip() { PDFClip::reset(); }

void PDFClip::setClippingRegion(const PDFRect& rect) {
    if (resolved_) {
        pdfSoftError(pdfmsg::changeAfterResolve);
        return;
    }
    pdfRequireFinite("A side of a clipping region", {rect.Top(), rect.Left(), rect.Bottom(), rect.Right()}, "PDFClip",
                     __LINE__);
    rect_ = rect;
}

void PDFClip::setClippingRegion(double x, double y, double width, double height) {
    if (resolved_) {
        pdfSoftError(pdfmsg::changeAfterResolve);
        return;
    }
    pdfRequireFinite("The position or size of a clipping region", {x, y, width, height}, "PDFClip", __LINE__);
    PDFDocument* doc = getDocument();
    if (!doc) pdfRaise(pdfmsg::noDocument, __FILE__, __LINE__);
    double left = doc->getOriginX() + x;
    double bottom = doc->getOrigin() == PDFDocument::topLeft ? doc->getOriginY() - y - height : doc->getOriginY() + y;
    rect_.Left(left);
    rect_.Right(left + width);
    rect_.Bottom(bottom);
    rect_.Top(bottom + height);
}

void PDFClip::getStart(std::string& out) {
    if (!resolved_) {
        pdfSoftError(pdfmsg::readBeforeResolve);
        return;
    }
    // Held sides, so that the size (their difference) fits too.
    const double left = pdfHeldSide(rect_.Left()), bottom = pdfHeldSide(rect_.Bottom());
    PDFPrimitive p(256);
    p.addConstant("q");
    p.addReal(left, 3);
    p.addReal(bottom, 3);
    p.addReal(pdfHeldSide(rect_.Right()) - left, 3);
    p.addReal(pdfHeldSide(rect_.Top()) - bottom, 3);
    p.addConstant("re W n");
    p.getTokens(out);
}

unsigned PDFClip::getStartSize() {
    if (!resolved_) {
        pdfSoftError(pdfmsg::readBeforeResolve);
        return 0;
    }
    return 25;
}

void PDFClip::getEnd(std::string& out) {
    if (!resolved_) {
        pdfSoftError(pdfmsg::readBeforeResolve);
        return;
    }
    out += "Q\n";
}

unsigned PDFClip::getEndSize() {
    if (!resolved_) {
        pdfSoftError(pdfmsg::readBeforeResolve);
        return 0;
    }
    return 3;
}

// ---- PDFElement ----

PDFElement::PDFElement() { buffers_.append(new PDFPrimitive(256)); }

PDFElement::~PDFElement() {
    pdfDeleteBuffers(buffers_);
    // A pending action goes back to its pool while the factory still exists; the factory's own teardown
    // resets every element first, so this finds nothing then.
    if (pendingAction_ && factory()) factory()->giveBackHeld(pendingAction_);
}

PDFFactory* PDFElement::factory() const { return getDocument() ? getDocument()->getFactory() : nullptr; }

bool PDFElement::refuseChange() const {
    if (!resolved_) return false;
    pdfSoftError(pdfmsg::changeAfterResolve);
    return true;
}

PDFPrimitive* PDFElement::getCurrentPrimitive() {
    TFGuard g(buffers_.mutex());
    return buffers_.items().back();
}

void PDFElement::setClipRegion(PDFClip* clip) {
    if (refuseChange()) return;
    pdfRequireHandedOut(clip, getDocument(), "clip", __FILE__, __LINE__);
    // A clip replaced stays handed out: it is the host's (or the next element's) to use or give back.
    PDFHolding::hold(clip, kHeldByElement);
    PDFHolding::letGo(clip_);
    clip_ = clip;
}

void PDFElement::setAnnotation(PDFAnnotation* annotation) {
    PDFHolding::hold(annotation, kHeldByElement);
    PDFHolding::letGo(link_);
    link_ = annotation;
}

void PDFElement::setPendingAction(PDFAction* action) {
    PDFFactory* f = factory();
    // The replaced action goes back to the pool at once instead of staying handed out.
    if (pendingAction_ && f) f->giveBackHeld(pendingAction_);
    PDFHolding::hold(action, kHeldByElement);
    pendingAction_ = action;
}

template <class Action, class Fill>
void PDFElement::annotateWith(const char* what, const void* given, Action* (PDFFactory::*request)(), Fill fill) {
    if (refuseChange()) return;
    if (!given) pdfRaiseMissing(what, __FILE__, __LINE__);
    PDFFactory* f = factory();
    if (!f) pdfRaise(pdfmsg::noDocument, __FILE__, __LINE__);
    Action* a = (f->*request)();
    try {
        fill(a);
    } catch (...) {
        f->reuseObject(a);
        throw;
    }
    setPendingAction(a);
}

void PDFElement::annotateWithURL(const char* url) {
    annotateWith("the URL", url, &PDFFactory::requestUriAction, [&](PDFUriAction* a) { a->insertURL(url); });
}

void PDFElement::annotateWithJavaScript(const char* script) {
    annotateWith("the script", script, &PDFFactory::requestJavaScriptAction,
                 [&](PDFJavaScriptAction* a) { a->insertScript(script); });
}

void PDFElement::resolve() {
    if (resolved_) return;
    // The link comes first: when it cannot be made the element is left as it was (unresolved, its action
    // still pending), so a later commit can try again or the host can take the element off the page.
    if (pendingAction_) {
        PDFFactory* f = factory();
        if (!f) pdfRaise(pdfmsg::noDocument, __FILE__, __LINE__);
        auto* link = dynamic_cast<PDFAnnotation*>(f->requestObject(PDFFactory::linkAnnotation));
        try {
            link->setRect(rect_);
            link->setAction(pendingAction_);
            link->resolve();
        } catch (...) {
            // The action stays the element's: the link lets go of it before it goes back to the pool, whose
            // reset would otherwise give the action back too.
            try {
                {
                    TFGuard g(link->getActions().mutex());
                    for (auto& [key, action] : link->getActions().items()) PDFHolding::letGo(action);
                    link->getActions().items().clear();
                }
                f->reuseObject(link);
            } catch (...) {
            }
            throw;
        }
        setAnnotation(link);
        // The link holds the action now, and gives it back with itself.
        PDFHolding::letGo(pendingAction_);
        pendingAction_ = nullptr;
    }
    // A resolved element's content is its buffers inside its own graphics state ("q" ... "Q"); the pair is
    // written where the content is read, so resolving moves no bytes and its buffers stay as they were.
    resolved_ = true;
    if (clip_) clip_->resolve();
}

void PDFElement::getContent(std::string& out) {
    if (!resolved_) {
        pdfSoftError(pdfmsg::readBeforeResolve);
        return;
    }
    out.append("q ", 2);
    pdfAppendTokens(buffers_, out);
    out.append("Q ", 2);
}

unsigned PDFElement::getContentSize() {
    if (!resolved_) {
        pdfSoftError(pdfmsg::readBeforeResolve);
        return 0;
    }
    return pdfTokensSize(buffers_) + 4;
}

void PDFElement::getCRCs(std::set<uint32_t>& crcs) {
    if (!resolved_) {
        pdfSoftError(pdfmsg::readBeforeResolve);
        return;
    }
    if (crc_ == 0) return;
    // Line after line of a page names the same font: found at either end of the set, it is not searched for.
    if (!crcs.empty() && (*crcs.rbegin() == crc_ || *crcs.begin() == crc_)) return;
    crcs.insert(crc_);
}

void PDFElement::reset() {
    resetBuffers();
    resetDefaults();
}

void PDFElement::resetBuffers() {
    TFGuard g(buffers_.mutex());
    auto& items = buffers_.items();
    items.front()->reset();
    while (items.size() > 1) {
        delete items.back();
        items.pop_back();
    }
}

void PDFElement::resetDefaults() {
    // Most elements (a line of text) had no link, action or clip: they skip the factory altogether.
    if (pendingAction_ || link_ || clip_) {
        PDFFactory* f = factory();
        PDFAction* action = pendingAction_;
        PDFAnnotation* link = link_;
        PDFClip* clip = clip_;
        pendingAction_ = nullptr;
        link_ = nullptr;
        clip_ = nullptr;
        if (f) {
            f->giveBackHeld(action);
            f->giveBackHeld(link);
            f->giveBackHeld(clip);
        } else {
            PDFHolding::letGo(action);
            PDFHolding::letGo(link);
            PDFHolding::letGo(clip);
        }
    }
    crc_ = 0;
    rect_ = PDFRect();
    resolved_ = false;
}

// ---- element lists ----

void pdfElementsContent(TSTValDlist<PDFElement*>& elements, std::string& out) {
    TFGuard g(elements.mutex());
    PDFClip* current = nullptr;
    for (PDFElement* e : elements.items()) {
        PDFClip* clip = e->getClipRegion();
        if (clip != current) {
            if (current) current->getEnd(out);
            current = clip;
            if (clip) clip->getStart(out);
        }
        e->getContent(out);
    }
    if (current) current->getEnd(out);
}

unsigned pdfElementsContentSize(TSTValDlist<PDFElement*>& elements) {
    TFGuard g(elements.mutex());
    unsigned n = 0;
    for (PDFElement* e : elements.items()) {
        n += e->getContentSize();
        if (PDFClip* c = e->getClipRegion()) n += c->getStartSize() + c->getEndSize();
    }
    return n;
}

// ---- PDFStrokedElement ----

void PDFStrokedElement::reset() {
    stroke_ = {-1, -1, -1};
    fill_ = {-1, -1, -1};
    lineWidth_ = 1.0;
    PDFElement::reset();
}

void PDFStrokedElement::setLinewidth(double width) {
    if (refuseChange()) return;
    if (std::isinf(width)) pdfRequireFinite("A line width", {width}, "PDFStrokedElement", __LINE__);
    if (!(width >= 1.0)) width = 1.0;  // below 1 and not-a-number alike
    lineWidth_ = width;
    PDFPrimitive* p = getCurrentPrimitive();
    p->addReal(width, 3);
    p->addConstant("w");
}

void PDFStrokedElement::setColor(PdfRGB& kept, double r, double g, double b, const char* op) {
    if (refuseChange()) return;
    pdfRequireFinite("A colour component", {r, g, b}, "PDFStrokedElement", __LINE__);
    kept = {r, g, b};
    PDFPrimitive* p = getCurrentPrimitive();
    p->addReal(r, 3);
    p->addReal(g, 3);
    p->addReal(b, 3);
    p->addConstant(op);
}

void PDFStrokedElement::setFillColorRGB(double r, double g, double b) { setColor(fill_, r, g, b, "rg"); }

void PDFStrokedElement::setStrokeColorRGB(double r, double g, double b) { setColor(stroke_, r, g, b, "RG"); }

void PDFStrokedElement::setDash(int phase, int count, const int* values) {
    if (refuseChange()) return;
    // The rule of the borders' dashes: an array that draws nothing of the line is refused, not written.
    if (values && count > 0) pdfRequireDrawableDashes("a dash array", count, values, "PDFStrokedElement", __LINE__);
    PDFPrimitive* p = getCurrentPrimitive();
    p->startArray();
    if (values)
        for (int i = 0; i < count; ++i) p->addInteger(values[i]);
    p->endArray();
    p->addInteger(phase);
    p->addConstant("d");
}
