// The annotation, field and border wrappers.
#include "CppPDFAnnotation.h"

#include "PDFAnnotation.h"
#include "PDFChoice.h"
#include "PDFField.h"
#include "WrapCall.h"

using pdfwrap::call;

namespace {
// Forwards calls on annotation, form field and border wrappers to their facades. The levels run
// from annotation down to link and field, then from field to choice and text field, and from
// choice to list box, with a facade member at each level. The border wrapper stands apart: it is
// no PDFWRAP_LEVEL, and it merely refers to a border held elsewhere. Style and alignment enums are
// converted by number on the way through, and the constants here supply the class names passed to
// call.
constexpr const char* kAnnotation = "PDFAnnotation";
constexpr const char* kLink = "PDFLinkAnnotation";
constexpr const char* kBorder = "PDFBorder";
constexpr const char* kField = "PDFField";
constexpr const char* kChoice = "PDFChoice";
constexpr const char* kListBox = "PDFListBox";
constexpr const char* kTextField = "PDFTextField";
}  // namespace

PDFWRAP_LEVEL(CppPDFAnnotation, CppPDFObject, PDFAnnotation, annotation_)
PDFWRAP_LEVEL(CppPDFLinkAnnotation, CppPDFAnnotation, PDFLinkAnnotation, link_)
PDFWRAP_LEVEL(CppPDFField, CppPDFAnnotation, PDFField, field_)
PDFWRAP_LEVEL(CppPDFChoice, CppPDFField, PDFChoice, choice_)
PDFWRAP_LEVEL(CppPDFListBox, CppPDFChoice, PDFListBox, listBox_)
PDFWRAP_LEVEL(CppPDFTextField, CppPDFField, PDFTextField, textField_)

void CppPDFAnnotation::reset() {
    call(kAnnotation, "reset", [&] { annotation_->reset(); });
}
// Takes a corner and a size, not two corners: a box from (10, 20) to (110, 50) is setRect(10, 20,
// 100, 30).
void CppPDFAnnotation::setRect(double x, double y, double width, double height) {
    call(kAnnotation, "setRect", [&] { annotation_->setRect(x, y, width, height); });
}
// The flags travel as a short, so a mask with bits above the sixteenth loses them before it gets
// here.
void CppPDFAnnotation::setVisibility(short flags) {
    call(kAnnotation, "setVisibility", [&] { annotation_->setVisibility(flags); });
}
void CppPDFAnnotation::resolve() {
    call(kAnnotation, "resolve", [&] { annotation_->resolve(); });
}
// The action is passed as a raw facade pointer, and the wrapper keeps no record of it. The other
// action setters work the same way.
void CppPDFAnnotation::setEnterAction(PDFAction* action) {
    call(kAnnotation, "setEnterAction", [&] { annotation_->setEnterAction(action); });
}
void CppPDFAnnotation::setExitAction(PDFAction* action) {
    call(kAnnotation, "setExitAction", [&] { annotation_->setExitAction(action); });
}
void CppPDFAnnotation::setButtonDownAction(PDFAction* action) {
    call(kAnnotation, "setButtonDownAction", [&] { annotation_->setButtonDownAction(action); });
}
void CppPDFAnnotation::setButtonUpAction(PDFAction* action) {
    call(kAnnotation, "setButtonUpAction", [&] { annotation_->setButtonUpAction(action); });
}
void CppPDFAnnotation::setAction(PDFAction* action) {
    call(kAnnotation, "setAction", [&] { annotation_->setAction(action); });
}
void CppPDFAnnotation::setBorder(PdfRGB color, double width, borderStyle style, int dashCount, int* dashArray) {
    call(kAnnotation, "setBorder", [&] {
        // The cast keeps the number and checks nothing, so the wrapper's borderStyle and the
        // facade's must give equal values to equal styles. Reordering one enum alone would
        // silently change the border drawn. dashCount and dashArray are passed on together without
        // being compared.
        annotation_->setBorder(color, width, static_cast<PDFAnnotation::borderStyle>(style), dashCount, dashArray);
    });
}

void CppPDFLinkAnnotation::reset() {
    call(kLink, "reset", [&] { link_->reset(); });
}

// Starts with no border. The members below use border_ without testing it, so assign a border
// before calling them.
CppPDFBorder::CppPDFBorder() : border_(nullptr) {}
CppPDFBorder::CppPDFBorder(PDFBorder* border) : border_(border) {}
// Replaces the pointer without deleting the old one, unlike the administrator and factory
// wrappers, which delete what they give up.
CppPDFBorder& CppPDFBorder::operator=(PDFBorder* border) {
    border_ = border;
    return *this;
}
CppPDFBorder::operator PDFBorder*() { return border_; }

PdfRGB CppPDFBorder::getBackColor() {
    return call(kBorder, "getBackColor", [&] { return border_->getBackColor(); });
}
PdfRGB CppPDFBorder::getForeColor() {
    return call(kBorder, "getForeColor", [&] { return border_->getForeColor(); });
}
double CppPDFBorder::getLineWidth() {
    return call(kBorder, "getLineWidth", [&] { return border_->getLineWidth(); });
}
void CppPDFBorder::setLineWidth(double width) {
    call(kBorder, "setLineWidth", [&] { border_->setLineWidth(width); });
}
CppPDFBorder::borderStyle CppPDFBorder::getLineStyle() {
    // The same by-number conversion as in setLineStyle, in the other direction; both rely on the
    // two enums staying aligned.
    return call(kBorder, "getLineStyle", [&] { return static_cast<borderStyle>(border_->getLineStyle()); });
}
void CppPDFBorder::setLineStyle(borderStyle style) {
    call(kBorder, "setLineStyle", [&] { border_->setLineStyle(static_cast<PDFBorder::borderStyle>(style)); });
}
int CppPDFBorder::getDashLen() {
    return call(kBorder, "getDashLen", [&] { return border_->getDashLen(); });
}
void CppPDFBorder::setDashLen(int length) {
    call(kBorder, "setDashLen", [&] { border_->setDashLen(length); });
}
// Returns the facade's own pointer, not a copy made for the caller, and carries no count with it.
int* CppPDFBorder::getDashArray() {
    return call(kBorder, "getDashArray", [&] { return border_->getDashArray(); });
}
// Passes an address without a length. The count goes separately through setDashLen, so change the
// two together when the number of dashes changes.
void CppPDFBorder::setDashArray(int* dashes) {
    call(kBorder, "setDashArray", [&] { border_->setDashArray(dashes); });
}

// Hands out the raw facade border. Putting it in a CppPDFBorder gives access to its colors, width
// and dashes without taking ownership.
PDFBorder* CppPDFField::getBorder() {
    return call(kField, "getBorder", [&] { return field_->getBorder(); });
}
void CppPDFField::setFieldProperties(const char* name, const char* value) {
    call(kField, "setFieldProperties", [&] { field_->setFieldProperties(name, value); });
}
void CppPDFField::setFieldAttributes(int flags) {
    call(kField, "setFieldAttributes", [&] { field_->setFieldAttributes(flags); });
}
void CppPDFField::reset() {
    call(kField, "reset", [&] { field_->reset(); });
}
// The size is a whole number: a caller's 10.5 is cut to 10 before it reaches the facade.
void CppPDFField::setTextAttributes(const char* font, long size, PdfRGB color, ePdfResourceType type) {
    call(kField, "setTextAttributes", [&] { field_->setTextAttributes(font, size, color, type); });
}
void CppPDFField::addField(PDFField* child) {
    call(kField, "addField", [&] { field_->addField(child); });
}
void CppPDFField::resolve() {
    call(kField, "resolve", [&] { field_->resolve(); });
}
void CppPDFField::setFormatAction(PDFJavaScriptAction* action) {
    call(kField, "setFormatAction", [&] { field_->setFormatAction(action); });
}
void CppPDFField::setValidateAction(PDFJavaScriptAction* action) {
    call(kField, "setValidateAction", [&] { field_->setValidateAction(action); });
}
void CppPDFField::setKeystrokeAction(PDFJavaScriptAction* action) {
    call(kField, "setKeystrokeAction", [&] { field_->setKeystrokeAction(action); });
}
void CppPDFField::setCalculateAction(PDFJavaScriptAction* action) {
    call(kField, "setCalculateAction", [&] { field_->setCalculateAction(action); });
}
// The foreground color comes before the background color. Both have the same type, so the compiler
// won't notice a swap. The style is cast to the enum of PDFBorder here, not to the one in
// PDFAnnotation that the annotation's setBorder uses.
void CppPDFField::setBorder(PdfRGB foreColor, PdfRGB backColor, double width, CppPDFBorder::borderStyle style,
                            int dashCount, int* dashArray) {
    call(kField, "setBorder", [&] {
        field_->setBorder(foreColor, backColor, width, static_cast<PDFBorder::borderStyle>(style), dashCount,
                          dashArray);
    });
}
// Name and length go on as two arguments; they are not joined by textIn as other pointer and
// length pairs are.
void CppPDFField::makeDynamic(const char* name, int length) {
    call(kField, "makeDynamic", [&] { field_->makeDynamic(name, length); });
}

// The export value comes first and the displayed text second, both as plain char pointers, so a
// swapped pair still compiles.
void CppPDFChoice::insert(char* exportValue, char* displayText) {
    call(kChoice, "insert", [&] { choice_->insert(exportValue, displayText); });
}
void CppPDFChoice::reset() {
    call(kChoice, "reset", [&] { choice_->reset(); });
}
void CppPDFChoice::resolve() {
    call(kChoice, "resolve", [&] { choice_->resolve(); });
}

void CppPDFListBox::generateAppearances() {
    call(kListBox, "generateAppearances", [&] { listBox_->generateAppearances(); });
}
// Goes through listBox_ and is reported as PDFListBox, whereas the choice level's resolve uses
// choice_ and PDFChoice.
void CppPDFListBox::resolve() {
    call(kListBox, "resolve", [&] { listBox_->resolve(); });
}

void CppPDFTextField::reset() {
    call(kTextField, "reset", [&] { textField_->reset(); });
}
void CppPDFTextField::setMaxLength(int length) {
    // The number is passed on as given; zero and negative lengths are not filtered here.
    call(kTextField, "setMaxLength", [&] { textField_->setMaxLength(length); });
}
void CppPDFTextField::setAlignment(alignmentType alignment) {
    // Converts by number, so both alignmentType enums have to list their values alike.
    call(kTextField, "setAlignment",
         [&] { textField_->setAlignment(static_cast<PDFTextField::alignmentType>(alignment)); });
}
void CppPDFTextField::setMultiline(int value) {
    call(kTextField, "setMultiline", [&] { textField_->setMultiline(value != 0); });
}
