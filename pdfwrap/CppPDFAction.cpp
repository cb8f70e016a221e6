// The action wrappers.
#include "CppPDFAction.h"

#include "PDFAction.h"
#include "WrapCall.h"

using pdfwrap::call;

// Forwards calls on PDF action wrappers to the facade objects behind them. A PDFWRAP_LEVEL line
// names a wrapper, the wrapper above it, the facade class and the member that the bodies below use
// to reach that facade. The bodies run the facade call as a lambda inside call, together with the
// facade's class and method names, so those two strings must be kept in step when a method is
// renamed.
PDFWRAP_LEVEL(CppPDFAction, CppPDFObject, PDFAction, action_)
PDFWRAP_LEVEL(CppPDFGotoAction, CppPDFAction, PDFGotoAction, goto_)
PDFWRAP_LEVEL(CppPDFJavaScriptAction, CppPDFAction, PDFJavaScriptAction, script_)
PDFWRAP_LEVEL(CppPDFResetFormAction, CppPDFAction, PDFResetFormAction, resetForm_)
PDFWRAP_LEVEL(CppPDFSubmitFormAction, CppPDFAction, PDFSubmitFormAction, submit_)
PDFWRAP_LEVEL(CppPDFUriAction, CppPDFAction, PDFUriAction, uri_)

void CppPDFAction::reset() {
    call("PDFAction", "reset", [&] { action_->reset(); });
}
void CppPDFAction::resolve() {
    call("PDFAction", "resolve", [&] { action_->resolve(); });
}

// The page comes last, after both coordinates. Numeric conversions let a swapped page and
// coordinate compile, so check the order at the call site.
void CppPDFGotoAction::setDestination(double x, double y, int32_t page) {
    call("PDFGotoAction", "setDestination", [&] { goto_->setDestination(x, y, page); });
}
void CppPDFGotoAction::reset() {
    call("PDFGotoAction", "reset", [&] { goto_->reset(); });
}

// No length travels with the script, so it has to be zero-terminated.
void CppPDFJavaScriptAction::insertScript(const char* script) {
    call("PDFJavaScriptAction", "insertScript", [&] { script_->insertScript(script); });
}
void CppPDFJavaScriptAction::reset() {
    call("PDFJavaScriptAction", "reset", [&] { script_->reset(); });
}
void CppPDFJavaScriptAction::resolve() {
    call("PDFJavaScriptAction", "resolve", [&] { script_->resolve(); });
}

void CppPDFResetFormAction::reset() {
    call("PDFResetFormAction", "reset", [&] { resetForm_->reset(); });
}

void CppPDFSubmitFormAction::reset() {
    call("PDFSubmitFormAction", "reset", [&] { submit_->reset(); });
}
void CppPDFSubmitFormAction::insertURL(const char* url) {
    call("PDFSubmitFormAction", "insertURL", [&] { submit_->insertURL(url); });
}
void CppPDFSubmitFormAction::resolve() {
    call("PDFSubmitFormAction", "resolve", [&] { submit_->resolve(); });
}
int CppPDFSubmitFormAction::getIncludeNoValueFields() {
    return call("PDFSubmitFormAction", "getIncludeNoValueFields",
                [&] { return pdfwrap::truth(submit_->getIncludeNoValueFields()); });
}
// Callers pass an int and the facade gets a bool: 0 turns the option off, while 1, 5 and -1 turn
// it on alike.
void CppPDFSubmitFormAction::setIncludeNoValueFields(int value) {
    call("PDFSubmitFormAction", "setIncludeNoValueFields", [&] { submit_->setIncludeNoValueFields(value != 0); });
}
int CppPDFSubmitFormAction::getFormat() {
    return call("PDFSubmitFormAction", "getFormat", [&] { return pdfwrap::truth(submit_->getFormat()); });
}
// The format is a two-way switch, not a number: setFormat(1) and setFormat(2) reach the facade as
// the same true.
void CppPDFSubmitFormAction::setFormat(int value) {
    call("PDFSubmitFormAction", "setFormat", [&] { submit_->setFormat(value != 0); });
}

void CppPDFUriAction::reset() {
    call("PDFUriAction", "reset", [&] { uri_->reset(); });
}
void CppPDFUriAction::insertURL(const char* url) {
    call("PDFUriAction", "insertURL", [&] { uri_->insertURL(url); });
}
