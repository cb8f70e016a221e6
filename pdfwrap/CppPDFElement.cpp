// The element, stroked element, path, text and clip wrappers.
#include "CppPDFElement.h"

#include "PDFElement.h"
#include "PDFPath.h"
#include "PDFText.h"
#include "WrapCall.h"

using pdfwrap::call;

namespace {
// Forwards calls on elements, stroked elements, paths, texts and clips to builder objects that the
// wrappers point at but do not own. PDFWRAP_LEVEL gives each class a typed pointer beside those of
// its bases, and a member calls through the pointer of the class that defines it. The calls run
// inside pdfwrap::call, so a builder failure leaves as CppPDFException; the name constants serve
// the "UEX: class::member" text made for failures that are not builder errors. A
// default-constructed wrapper holds null pointers, so it has to be given an object before its
// forwarding members are used.
constexpr const char* kElement = "PDFElement";
constexpr const char* kStroked = "PDFStrokedElement";
constexpr const char* kPath = "PDFPath";
constexpr const char* kText = "PDFText";
constexpr const char* kClip = "PDFClip";
}  // namespace

// Assignment sets the base levels first and then element_, so object_ and element_ name the same
// object afterwards. Assigning through a reference to a base wrapper moves only the base pointers
// and leaves the derived ones on the former object, so re-point a wrapper at its most derived
// type.
PDFWRAP_LEVEL(CppPDFElement, CppPDFObject, PDFElement, element_)
PDFWRAP_LEVEL(CppPDFStrokedElement, CppPDFElement, PDFStrokedElement, stroked_)
PDFWRAP_LEVEL(CppPDFPath, CppPDFStrokedElement, PDFPath, path_)
PDFWRAP_LEVEL(CppPDFText, CppPDFStrokedElement, PDFText, text_)
PDFWRAP_LEVEL(CppPDFClip, CppPDFObject, PDFClip, clip_)

void CppPDFElement::reset() {
    call(kElement, "reset", [&] { element_->reset(); });
}
void CppPDFElement::annotateWithURL(const char* url) {
    call(kElement, "annotateWithURL", [&] { element_->annotateWithURL(url); });
}
void CppPDFElement::resolve() {
    call(kElement, "resolve", [&] { element_->resolve(); });
}
void CppPDFElement::annotateWithJavaScript(const char* script) {
    call(kElement, "annotateWithJavaScript", [&] { element_->annotateWithJavaScript(script); });
}
double CppPDFElement::getWidth() {
    // The lambda's value comes back through call, whose catch branch ends in a [[noreturn]]
    // function; a thrown failure therefore never shows up as a width of 0.
    return call(kElement, "getWidth", [&] { return element_->getWidth(); });
}
double CppPDFElement::getHeight() {
    return call(kElement, "getHeight", [&] { return element_->getHeight(); });
}

void CppPDFStrokedElement::reset() {
    call(kStroked, "reset", [&] { stroked_->reset(); });
}
void CppPDFStrokedElement::setLinewidth(double width) {
    call(kStroked, "setLinewidth", [&] { stroked_->setLinewidth(width); });
}
void CppPDFStrokedElement::setFillColorRGB(double red, double green, double blue) {
    call(kStroked, "setFillColorRGB", [&] { stroked_->setFillColorRGB(red, green, blue); });
}
void CppPDFStrokedElement::setStrokeColorRGB(double red, double green, double blue) {
    call(kStroked, "setStrokeColorRGB", [&] { stroked_->setStrokeColorRGB(red, green, blue); });
}
void CppPDFStrokedElement::setDash(int phase, int count, int* values) {
    // count is not compared with values here; the caller answers for the two matching.
    call(kStroked, "setDash", [&] { stroked_->setDash(phase, count, values); });
}

// The wrapper stores no points and no current position. Segment calls go straight to path_, so the
// caller's order of calls is the order the builder sees.
void CppPDFPath::moveTo(double x, double y) {
    call(kPath, "moveTo", [&] { path_->moveTo(x, y); });
}
void CppPDFPath::lineTo(double x, double y) {
    call(kPath, "lineTo", [&] { path_->lineTo(x, y); });
}
void CppPDFPath::lineClose() {
    call(kPath, "lineClose", [&] { path_->lineClose(); });
}
void CppPDFPath::line(double x1, double y1, double x2, double y2) {
    call(kPath, "line", [&] { path_->line(x1, y1, x2, y2); });
}
void CppPDFPath::rectangle(double x, double y, double width, double height) {
    call(kPath, "rectangle", [&] { path_->rectangle(x, y, width, height); });
}
void CppPDFPath::paint(PaintMethod method) {
    // The builder takes an int, so the enumerator's number is what crosses; renumbering
    // PaintMethod would change what the builder is asked to do.
    call(kPath, "paint", [&] { path_->paint(static_cast<int>(method)); });
}
void CppPDFPath::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    call(kPath, "curveTo", [&] { path_->curveTo(x1, y1, x2, y2, x3, y3); });
}
void CppPDFPath::circle(double x, double y, double radius) {
    call(kPath, "circle", [&] { path_->circle(x, y, radius); });
}

// Text repeats members of its base wrappers so that the call goes through text_ and lookup starts
// at PDFText. A failure that is no builder error then reads "UEX: PDFText::reset" instead of
// naming PDFStrokedElement.
void CppPDFText::reset() {
    call(kText, "reset", [&] { text_->reset(); });
}
void CppPDFText::insert(double x, double y, const char* text, long length, double width, double height) {
    // text and length go on as given, without the checks of textIn, so a null text or a negative
    // length is left to the builder.
    call(kText, "insert", [&] { text_->insert(x, y, text, length, width, height); });
}
void CppPDFText::setFont(char* name, long size, ePdfResourceType type) {
    // size is a whole number: a caller's 10.5 is already cut to 10 by the conversion to long
    // before this runs.
    call(kText, "setFont", [&] { text_->setFont(name, size, type); });
}
void CppPDFText::annotateWithURL(const char* url) {
    call(kText, "annotateWithURL", [&] { text_->annotateWithURL(url); });
}
void CppPDFText::setLinewidth(double width) {
    call(kText, "setLinewidth", [&] { text_->setLinewidth(width); });
}
void CppPDFText::setFillColorRGB(double red, double green, double blue) {
    call(kText, "setFillColorRGB", [&] { text_->setFillColorRGB(red, green, blue); });
}
void CppPDFText::setStrokeColorRGB(double red, double green, double blue) {
    call(kText, "setStrokeColorRGB", [&] { text_->setStrokeColorRGB(red, green, blue); });
}
void CppPDFText::setDash(int phase, int count, int* values) {
    call(kText, "setDash", [&] { text_->setDash(phase, count, values); });
}
void CppPDFText::setRenderMode(renderType mode) {
    call(kText, "setRenderMode", [&] { text_->setRenderMode(static_cast<int>(mode)); });
}
void CppPDFText::resolve() {
    call(kText, "resolve", [&] { text_->resolve(); });
}
void CppPDFText::annotateWithJavaScript(const char* script) {
    call(kText, "annotateWithJavaScript", [&] { text_->annotateWithJavaScript(script); });
}
int CppPDFText::getUnderline() {
    // truth gives exactly 1 or 0, so a caller may compare the result with 1.
    return call(kText, "getUnderline", [&] { return pdfwrap::truth(text_->getUnderline()); });
}
void CppPDFText::setUnderline(int value) {
    // Any non-zero value counts as true: 2 and -1 both reach the builder as true, 0 as false.
    call(kText, "setUnderline", [&] { text_->setUnderline(value != 0); });
}
int CppPDFText::getStrikethrough() {
    return call(kText, "getStrikethrough", [&] { return pdfwrap::truth(text_->getStrikethrough()); });
}
void CppPDFText::setStrikethrough(int value) {
    call(kText, "setStrikethrough", [&] { text_->setStrikethrough(value != 0); });
}
short CppPDFText::getAlignment() {
    return call(kText, "getAlignment", [&] { return text_->getAlignment(); });
}
void CppPDFText::setAlignment(short flags) {
    // flags keeps its full short value, without the reduction to true or false used for the
    // neighbouring settings.
    call(kText, "setAlignment", [&] { text_->setAlignment(flags); });
}
int CppPDFText::getMultiline() {
    return call(kText, "getMultiline", [&] { return pdfwrap::truth(text_->getMultiline()); });
}
void CppPDFText::setMultiline(int value) {
    call(kText, "setMultiline", [&] { text_->setMultiline(value != 0); });
}
int CppPDFText::getWordwrap() {
    return call(kText, "getWordwrap", [&] { return pdfwrap::truth(text_->getWordwrap()); });
}
void CppPDFText::setWordwrap(int value) {
    call(kText, "setWordwrap", [&] { text_->setWordwrap(value != 0); });
}

// A clip sits directly on the object level, so it has object_ and clip_ but no element_, and it
// does not convert to PDFElement*.
void CppPDFClip::reset() {
    call(kClip, "reset", [&] { clip_->reset(); });
}
void CppPDFClip::setClippingRegion(double x, double y, double width, double height) {
    call(kClip, "setClippingRegion", [&] { clip_->setClippingRegion(x, y, width, height); });
}
void CppPDFClip::resolve() {
    call(kClip, "resolve", [&] { clip_->resolve(); });
}
