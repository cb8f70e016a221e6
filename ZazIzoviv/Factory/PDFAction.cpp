// Actions and their records.
#include "PDFAction.h"

#include <cmath>
#include <cstring>

#include "PDFDocument.h"
#include "PDFErrors.h"
#include "PDFFactory.h"
#include "PDFTokenBuffers.h"
#include "pdfservices/records.h"
#include "pdfservices/textstring.h"

// Builds the dictionary tokens of PDF actions and copies them into records. The base constructor
// writes the common opening, the derived classes add their subtype, and setters or resolve add the
// rest to the same front buffer. An action must be resolved before its content or size can be
// read; reset brings it back to its freshly built tokens for another use. An action that still
// needs a URL says so through lack_, which the annotation checks before sending it.
PDF_FACTORY_KIND(PDFFactory::uriAction, PDFUriAction);
PDF_FACTORY_KIND(PDFFactory::submitFormAction, PDFSubmitFormAction);
PDF_FACTORY_KIND(PDFFactory::gotoAction, PDFGotoAction);
PDF_FACTORY_KIND(PDFFactory::javaScriptAction, PDFJavaScriptAction);
PDF_FACTORY_KIND(PDFFactory::resetFormAction, PDFResetFormAction);

PDFAction::PDFAction() {
    buffers_.append(new PDFPrimitive(256));
    buffers_.append(new PDFPrimitive(256));
    PDFAction::setupPrimitives();
}

PDFAction::~PDFAction() { pdfDeleteBuffers(buffers_); }

// The lock covers only the choice of the front buffer; writing through the returned pointer
// happens after it is given back.
PDFPrimitive* PDFAction::getCurrentPrimitive() {
    TFGuard g(buffers_.mutex());
    return buffers_.items().front();
}

void PDFAction::setupPrimitives() {
    PDFPrimitive* p = getCurrentPrimitive();
    p->addName("Type");
    p->addName("Action");
}

// Derived resets call this first and then add their own names, which repeats the token order of
// construction.
void PDFAction::reset() {
    {
        TFGuard g(buffers_.mutex());
        for (PDFPrimitive* p : buffers_.items()) p->reset();
    }
    // The block above has ended by now, because setupPrimitives takes the same mutex again through
    // getCurrentPrimitive.
    PDFAction::setupPrimitives();
    resolved_ = false;
}

// Reading too early is only logged, and out is left as it was.
void PDFAction::getContent(std::string& out) {
    if (!resolved_) {
        pdfSoftError(pdfmsg::readBeforeResolve);
        return;
    }
    pdfAppendTokens(buffers_, out);
}

unsigned PDFAction::getContentSize() {
    if (!resolved_) {
        pdfSoftError(pdfmsg::readBeforeResolve);
        return 0;
    }
    return pdfTokensSize(buffers_);
}

void PDFAction::getStreamable(SvsStreamableAction& record) {
    // Cleared first, so a reused record ends up empty if the action is unresolved and getContent
    // returns early.
    record.content.clear();
    getContent(record.content);
    record.hasDestination = false;
}

namespace {
const char* const kNoUri = "A URI action without a URL";
const char* const kNoSubmitUrl = "A submit-form action without a URL";

// A URL is taken once per action; a second one is logged and ignored.
bool acceptFirstUrl(bool& urlSet, const char* url) {
    // Only null is refused; an empty string counts as the one URL.
    if (!url) pdfRaiseMissing("the URL", __FILE__, __LINE__);
    if (urlSet) {
        pdfSoftError(pdfmsg::secondUrl);
        return false;
    }
    urlSet = true;
    return true;
}
}  // namespace

// ---- go-to ----

PDFGotoAction::PDFGotoAction() {
    getCurrentPrimitive()->addName("S");
    getCurrentPrimitive()->addName("GoTo");
}

void PDFGotoAction::reset() {
    PDFAction::reset();
    getCurrentPrimitive()->addName("S");
    getCurrentPrimitive()->addName("GoTo");
    // Negative values mean that no destination has been set; getStreamable tests for them.
    x_ = -1.0;
    y_ = -1.0;
    page_ = -1;
}

void PDFGotoAction::setDestination(double x, double y, int32_t page) {
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // too.
    if (!(x >= 0)) pdfRaise(pdfmsg::destinationX, __FILE__, __LINE__);
    if (!(y >= 0)) pdfRaise(pdfmsg::destinationY, __FILE__, __LINE__);
    if (page < 0) pdfRaise(pdfmsg::destinationPage, __FILE__, __LINE__);
    PDFDocument* doc = getDocument();
    if (!doc) pdfRaise(pdfmsg::noDocument, __FILE__, __LINE__);
    x_ = doc->getOriginX() + x;
    // With a top-left origin y runs downwards: origin 792 and y 72 give 720. Otherwise the two are
    // added. The members change only after all checks, so a refused call keeps the earlier
    // destination.
    y_ = doc->getOrigin() == PDFDocument::topLeft ? doc->getOriginY() - y : doc->getOriginY() + y;
    page_ = page;
}

void PDFGotoAction::getStreamable(SvsStreamableAction& record) {
    record.content.clear();
    getContent(record.content);
    // A missing destination becomes page 0 at 0, 0. The fallback is stored in the members, so a
    // second read finds a valid destination and logs nothing.
    if (x_ < 0 || y_ < 0 || page_ < 0) {
        x_ = 0;
        y_ = 0;
        page_ = 0;
        pdfSoftError(pdfmsg::noDestination);
    }
    record.hasDestination = true;
    record.x = x_;
    record.y = y_;
    record.page = page_;
    if (PDFDocument* doc = getDocument()) doc->noteDestinationPage(page_);
}

// ---- script ----

PDFJavaScriptAction::PDFJavaScriptAction() {
    getCurrentPrimitive()->addName("S");
    getCurrentPrimitive()->addName("JavaScript");
}

void PDFJavaScriptAction::reset() {
    PDFAction::reset();
    getCurrentPrimitive()->addName("S");
    getCurrentPrimitive()->addName("JavaScript");
    script_.clear();
}

void PDFJavaScriptAction::insertScript(const char* script) {
    if (!script) pdfRaiseMissing("the script", __FILE__, __LINE__);
    // The limit counts bytes without the terminator, and a script of exactly kMaxScript bytes is
    // accepted.
    if (std::strlen(script) > kMaxScript)
        pdfRaise(pdfmsg::scriptTooLong, __FILE__, __LINE__, {std::to_string(kMaxScript)});
    // Only kept here; the tokens are written in resolve, so of several calls before it the last
    // one wins.
    script_ = script;
}

void PDFJavaScriptAction::resolve() {
    // Owners resolve an action once; a second resolve would repeat the entry in the dictionary.
    if (resolved_) return;
    getCurrentPrimitive()->addName("JS");
    getCurrentPrimitive()->addString(pdfTextString(script_));
    PDFAction::resolve();
}

// ---- reset form ----

PDFResetFormAction::PDFResetFormAction() {
    getCurrentPrimitive()->addName("S");
    getCurrentPrimitive()->addName("ResetForm");
}

void PDFResetFormAction::reset() {
    PDFAction::reset();
    getCurrentPrimitive()->addName("S");
    getCurrentPrimitive()->addName("ResetForm");
}

// ---- submit form ----

PDFSubmitFormAction::PDFSubmitFormAction() {
    lack_ = kNoSubmitUrl;
    getCurrentPrimitive()->addName("S");
    getCurrentPrimitive()->addName("SubmitForm");
}

void PDFSubmitFormAction::reset() {
    includeNoValueFields_ = true;
    format_ = true;
    urlSet_ = false;
    // Puts the reason back, so a reused action is left out of records until it gets a new URL.
    lack_ = kNoSubmitUrl;
    PDFAction::reset();
    getCurrentPrimitive()->addName("S");
    getCurrentPrimitive()->addName("SubmitForm");
}

void PDFSubmitFormAction::insertURL(const char* url) {
    if (!acceptFirstUrl(urlSet_, url)) return;
    lack_ = nullptr;
    PDFPrimitive* p = getCurrentPrimitive();
    // The outer F is the action's key and its value is a file specification dictionary, in which
    // FS says URL and the inner F holds the address.
    p->addName("F");
    p->startDictionary();
    p->addName("FS");
    p->addName("URL");
    p->addName("F");
    p->addString(url);
    p->endDictionary();
}

void PDFSubmitFormAction::resolve() {
    if (resolved_) return;
    PDFPrimitive* p = getCurrentPrimitive();
    p->addName("Flags");
    // The two options are separate bits: both on, as after reset, give 6, only format_ gives 4,
    // and neither gives 0.
    p->addInteger((includeNoValueFields_ ? 2 : 0) + (format_ ? 4 : 0));
    PDFAction::resolve();
}

// ---- URI ----

PDFUriAction::PDFUriAction() { lack_ = kNoUri; }

// No subtype is added back here, unlike in the other actions, because insertURL writes it.
void PDFUriAction::reset() {
    urlSet_ = false;
    lack_ = kNoUri;
    PDFAction::reset();
}

void PDFUriAction::insertURL(const char* url) {
    if (!acceptFirstUrl(urlSet_, url)) return;
    lack_ = nullptr;
    PDFPrimitive* p = getCurrentPrimitive();
    // The first pair names the subtype; the second URI is the key whose value is the address.
    p->addName("S");
    p->addName("URI");
    p->addName("URI");
    p->addString(url);
}
