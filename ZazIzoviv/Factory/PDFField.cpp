// Form fields and text fields: entries, children, default appearance, appearance forms and records.
#include "PDFField.h"

#include <cstring>

#include "PDFAction.h"
#include "PDFButton.h"
#include "PDFDocument.h"
#include "PDFErrors.h"
#include "PDFFactory.h"
#include "PDFPath.h"
#include "PDFSharedResource.h"
#include "PDFText.h"
#include "pdfservices/textstring.h"

// Gathers the properties of form fields, writes them as PDF dictionary entries and passes the
// finished tree on as records. Setters only collect state, resolve then checks the whole subtree,
// resolves the children and writes the entries, and getStreamable, getCount and getResourceList
// read the result, so they report a soft error when called before resolve. A text field writes its
// own entries and draws its appearance first, then lets the base field finish. Fields, texts and
// forms come from the factory's pool, so reset must bring a used field back to the state of a new
// one.
PDF_FACTORY_KIND(PDFFactory::field, PDFField);
PDF_FACTORY_KIND(PDFFactory::textField, PDFTextField);

PDFField* PDFFactory::requestField() { return static_cast<PDFField*>(requestObject(field)); }
PDFTextField* PDFFactory::requestTextField() { return static_cast<PDFTextField*>(requestObject(textField)); }

namespace {
constexpr uint32_t kNullChild = 0x7D42B787;
constexpr uint32_t kDynamicNameTooLong = 0x7D46439E;
constexpr size_t kDynamicNameLimit = 32;

void addColor(PDFPrimitive* p, const PdfRGB& c) {
    p->startArray();
    p->addReal(c.red, 3);
    p->addReal(c.green, 3);
    p->addReal(c.blue, 3);
    p->endArray();
}

// A component of -1 marks a colour as not set, and one such component is enough: {0, 0, -1} counts
// as no colour.
bool allSet(const PdfRGB& c) { return c.red != -1 && c.green != -1 && c.blue != -1; }
}  // namespace

// ---- PDFField ----

PDFField::PDFField() {
    getCurrentPrimitive()->addName("Subtype");
    getCurrentPrimitive()->addName("Widget");
}

PDFField::~PDFField() { clear(); }

// Shared by the destructor and reset. Children go back to the factory here, which ends the hold
// that addField put on them; the appearance lists keep only states and CRCs, so emptying them is
// enough.
void PDFField::clear() {
    pdfGiveBackAll(children_, factory());
    for (auto* list : {&normal_, &rollover_, &down_}) {
        TFGuard g(list->mutex());
        list->items().clear();
    }
    textAttributes_.reset();
    defaultAppearance_.clear();
    border_.reset();
}

// The constructor runs once per object but a pooled field is reset before each reuse, so the
// entries the constructor writes are written again here. A new member needs its starting value
// restored here or in clear, or it leaks into the next use.
void PDFField::reset() {
    PDFAnnotation::reset();
    getCurrentPrimitive()->addName("Subtype");
    getCurrentPrimitive()->addName("Widget");
    clear();
    mkWritten_ = false;
    fieldFlags_ = 0;
    groupWidget_ = false;
    radioGroup_ = false;
    // A field from the pool starts without the name, value and dynamic mark of its last use.
    name_.clear();
    value_.clear();
    dynamic_ = false;
}

void PDFField::setFieldProperties(const char* name, const char* value) {
    if (refuseChange()) return;
    if (!name) pdfRaiseMissing("the field name", "PDFField", __LINE__);
    name_ = name;
    // A null value falls back to the name, so ("city", null) stores "city" as the value, while an
    // empty string stays an empty value.
    value_ = value ? value : name;
}

void PDFField::setFieldAttributes(int flags) {
    if (refuseChange()) return;
    // Flags add up over calls; only reset takes them away again.
    fieldFlags_ |= flags;
}

// Borrows a field text from the pool to work out the default appearance string and the font's
// resource CRC, then gives it back on success and on failure alike.
void PDFField::setTextAttributes(const char* font, long size, PdfRGB color, ePdfResourceType kind) {
    if (refuseChange()) return;
    if (!font) pdfRaiseMissing("the font name", "PDFField", __LINE__);
    PDFFactory* f = factory();
    if (!f) pdfRaise(pdfmsg::noDocument, __FILE__, __LINE__);
    auto attributes = std::make_unique<PDFTextAttributes>(PDFTextAttributes{font, size, color, kind});
    PDFFieldText* text = f->requestFieldText();
    std::string da;
    try {
        text->setFont(font, size, kind);
        text->setFillColorRGB(color.red, color.green, color.blue);
        setResourceCrc(text->getCrc());
        da = text->getAttributes();
    } catch (...) {
        f->reuseObject(text);
        throw;
    }
    f->reuseObject(text);
    // Stored only after the borrowed text has done its work, so a font that raises an error leaves
    // the earlier attributes and appearance string in place.
    textAttributes_ = std::move(attributes);
    defaultAppearance_ = da;
}

void PDFField::ensureTextAttributes() {
    if (!textAttributes_) setTextAttributes("Times-Roman", 10, PdfRGB{0, 0, 0}, ePdfFont);
}

void PDFField::setBorder(PdfRGB foreColor, PdfRGB backColor, double width, PDFBorder::borderStyle style,
                         int dashCount, const int* dashArray) {
    // Checked before anything changes, so a refused dash array leaves the old border as it was.
    // For example {3, 2} passes, while {0, 2} is refused because its only dash has no length.
    if (style == PDFBorder::dashed)
        pdfRequireDrawableDashes("a border's dash array", dashCount, dashArray, "PDFField", __LINE__);
    setHasBorder(true);
    auto b = std::make_unique<PDFBorder>();
    b->getForeColor() = foreColor;
    b->getBackColor() = backColor;
    b->setLineWidth(width);
    b->setLineStyle(style);
    if (style == PDFBorder::dashed) b->keepDashes(dashCount, dashArray);
    border_ = std::move(b);
}

void PDFField::addField(PDFField* child) {
    if (refuseChange()) return;
    if (!child) pdfRaise(kNullChild, "PDFField", __LINE__);
    // A child must belong to the same document as its parent. A field already given back to the
    // pool has a null document, so it is caught here too.
    pdfRequireHandedOut(child, getDocument(), "child field", "PDFField", __LINE__);
    // While the hold lasts, the factory's reuseObject refuses the child, so it can't be reset and
    // handed out again under its parent.
    PDFHolding::hold(child, kHeldByField);
    children_.append(child);
}

void PDFField::setFormatAction(PDFJavaScriptAction* action) { storeAction("F", action); }
void PDFField::setValidateAction(PDFJavaScriptAction* action) { storeAction("V", action); }
void PDFField::setKeystrokeAction(PDFJavaScriptAction* action) { storeAction("K", action); }
void PDFField::setCalculateAction(PDFJavaScriptAction* action) { storeAction("C", action); }

void PDFField::makeDynamic(const char* name, int length) {
    // A resolved field keeps its value: marked dynamic now, the file's table of patchable values would
    // point at a value that is not the blanks it promises.
    if (refuseChange()) return;
    if (!name) pdfRaiseMissing("the dynamic field's name", "PDFField", __LINE__);
    // Exactly 32 bytes are still accepted; 33 raise the error.
    if (std::strlen(name) > kDynamicNameLimit)
        pdfRaise(kDynamicNameTooLong, "PDFField", __LINE__, {std::to_string(kDynamicNameLimit)});
    if (length < 0) length = 0;
    dynamic_ = true;
    // The value is a run of blanks that reserves the room: length 3 gives three spaces. With
    // length 0 the string is empty but not null, so the value stays empty and does not fall back
    // to the name.
    setFieldProperties(name, std::string(static_cast<size_t>(length), ' ').c_str());
}

// Writes the MK dictionary at most once per field, since a dictionary holds a key once. A call
// that wrote it with a caption therefore wins over the later plain call in resolve. A call that
// finds no colour and isn't forced by always leaves the mark unset, so a later call may still
// write.
void PDFField::writeMK(const char* caption, bool always) {
    if (mkWritten_) return;
    static const PdfRGB none{-1, -1, -1};
    const PdfRGB& fore = border_ ? border_->getForeColor() : none;
    const PdfRGB& back = border_ ? border_->getBackColor() : none;
    if (!allSet(fore) && !allSet(back) && !always) return;
    mkWritten_ = true;
    PDFPrimitive* p = getCurrentPrimitive();
    p->addName("MK");
    p->startDictionary();
    if (fore.red > -1) {
        p->addName("BC");
        addColor(p, fore);
    }
    if (back.red > -1) {
        p->addName("BG");
        addColor(p, back);
    }
    if (caption) {
        p->addName("CA");
        p->addString(pdfTextString(caption));
    }
    p->endDictionary();
}

void PDFField::resolve() {
    if (!startResolve()) return;
    // Radio buttons that are the children of one field form a group: the parent is the field, each
    // button one of its widgets, and at most one of them is on.
    std::string selected;
    {
        TFGuard g(children_.mutex());
        auto& kids = children_.items();
        radioGroup_ = !kids.empty();
        for (PDFField* c : kids)
            if (!dynamic_cast<PDFRadioButton*>(c)) radioGroup_ = false;
        if (radioGroup_)
            for (PDFField* c : kids) {
                auto* r = static_cast<PDFRadioButton*>(c);
                // Group mark and state must be settled before the children resolve below, because
                // their entries depend on both. The first button that is on, in child order, wins:
                // with off, on, on the second gives the selected name and the third is forced off.
                r->setGroupWidget(true);
                if (r->getState()) {
                    if (selected.empty())
                        selected = r->getOnName();
                    else
                        r->forceOff();
                }
            }
        for (PDFField* c : kids) c->resolve();
    }
    PDFPrimitive* p = getCurrentPrimitive();
    if (radioGroup_) {
        fieldFlags_ |= radio | noToggleToOff;
        p->addName("FT");
        p->addName("Btn");
        // The current and the default value name the same button, or Off when none is on.
        for (const char* key : {"V", "DV"}) {
            p->addName(key);
            p->addName(selected.empty() ? "Off" : selected);
        }
    }
    if (!defaultAppearance_.empty()) {
        p->addName("DA");
        p->addString(defaultAppearance_);
    }
    // A widget of a radio group leaves its flags out, as the parent is the field and carries them;
    // getStreamable leaves out name, value and dynamic mark for the same reason.
    if (fieldFlags_ != 0 && !groupWidget_) {
        p->addName("Ff");
        p->addInteger(fieldFlags_);
    }
    writeMK(nullptr);
    PDFAnnotation::resolve();
}

void PDFField::streamAppearances(TSTValDlist<SvsAppearance>& from, std::vector<SvsAppearance>& to) {
    TFGuard g(from.mutex());
    to.assign(from.items().begin(), from.items().end());
}

void PDFField::getStreamable(SvsStreamableAnnotation& parent) {
    if (!getIsResolved()) {
        pdfSoftError(pdfmsg::readBeforeResolve);
        return;
    }
    // Children add themselves to this record and not to the parent's, so the records nest just as
    // the fields do.
    auto record = std::make_unique<SvsStreamableAnnotation>();
    record->content.clear();
    getContent(record->content);
    if (!groupWidget_) {
        record->name = name_;
        record->value = recordValue();
    }
    std::unique_ptr<uint32_t[]> crcs(getCRCs());
    record->getCRCs(crcs.get());
    record->isField = true;
    record->isDynamic = dynamic_ && !groupWidget_;
    streamAppearances(normal_, record->normal);
    streamAppearances(rollover_, record->rollover);
    streamAppearances(down_, record->down);
    addActionRecords(*record);
    {
        TFGuard g(children_.mutex());
        for (PDFField* c : children_.items()) c->getStreamable(*record);
    }
    parent.addChild(std::move(record));
}

// Counts this field and all its descendants. dynamicCount is set only if this field is dynamic, so
// the caller must pass in 0, as the loop does with n. A dynamic parent with two children, one of
// them dynamic, returns 3 and sets dynamicCount to 2.
int16_t PDFField::getCount(int16_t& dynamicCount) {
    int32_t result = 1;
    if (dynamic_) dynamicCount = 1;
    if (!getIsResolved()) {
        pdfSoftError(pdfmsg::readBeforeResolve);
        return 1;
    }
    TFGuard g(children_.mutex());
    for (PDFField* c : children_.items()) {
        int16_t n = 0;
        result += c->getCount(n);
        dynamicCount = static_cast<int16_t>(dynamicCount + n);
    }
    // Summed in 32 bits and capped at 32767, so a large form can't turn the count negative.
    return static_cast<int16_t>(result > INT16_MAX ? INT16_MAX : result);
}

// Returns a new array that the caller must free with delete[]; its first entry is the number of
// CRCs that follow. Own CRC 7, a child's list {1, 9} and one appearance 5 give {3, 7, 9, 5}.
// Duplicates stay in.
uint32_t* PDFField::getResourceList() {
    if (!getIsResolved()) {
        pdfSoftError(pdfmsg::readBeforeResolve);
        return new uint32_t[1]{0};
    }
    std::vector<uint32_t> all;
    if (getResourceCrc() != 0) all.push_back(getResourceCrc());
    {
        TFGuard g(children_.mutex());
        for (PDFField* c : children_.items()) {
            std::unique_ptr<uint32_t[]> list(c->getResourceList());
            for (uint32_t i = 1; i <= list[0]; ++i) all.push_back(list[i]);
        }
    }
    for (auto* list : {&normal_, &rollover_, &down_}) {
        TFGuard g(list->mutex());
        for (const SvsAppearance& a : list->items()) all.push_back(a.crc);
    }
    auto* out = new uint32_t[all.size() + 1];
    out[0] = static_cast<uint32_t>(all.size());
    for (size_t i = 0; i < all.size(); ++i) out[i + 1] = all[i];
    return out;
}

// ---- appearance forms ----

uint32_t PDFField::drawAppearance(const std::function<void(PDFSharedForm*)>& draw) {
    // Draws into a shared form borrowed from the pool and returns its CRC, which is all the field
    // keeps. The document is scoped to the form only while drawing, and the scope is ended on both
    // the normal and the failing path.
    PDFFactory* f = factory();
    if (!f) pdfRaise(pdfmsg::noDocument, __FILE__, __LINE__);
    PDFDocument* doc = getDocument();
    const PDFRect& r = getRect();
    double width = r.Right() - r.Left(), height = r.Top() - r.Bottom();
    PDFSharedForm* form = f->requestSharedForm();
    uint32_t crc = 0;
    try {
        form->setSize(width, height);
        doc->scopeToForm(form, width, height);
        draw(form);
        form->resolve(name_.c_str());
        // Read before the form goes back to the pool, where it is reset.
        crc = form->getCrc();
    } catch (...) {
        doc->scopeToForm(nullptr);
        f->reuseObject(form);
        throw;
    }
    doc->scopeToForm(nullptr);
    f->reuseObject(form);
    return crc;
}

// Tells whether there is still work to do and checks the dashes of this field and its whole
// subtree. Callers run it before adding entries, so a bad border deep in the tree stops resolve
// before this field's dictionary is half written. It changes nothing, so a text field and its base
// can both call it.
bool PDFField::startResolve() {
    if (getIsResolved()) return false;
    if (border_ && border_->getLineStyle() == PDFBorder::dashed)
        pdfRequireDrawableDashes("a border's dash array", border_->drawnDashCount(), border_->getDashArray(), "PDFField",
                                 __LINE__);
    TFGuard g(children_.mutex());
    for (PDFField* c : children_.items()) c->startResolve();
    return true;
}

void PDFField::drawBorder(PDFSharedForm* form, bool fill) {
    if (!border_) return;
    const PDFRect& r = getRect();
    double width = r.Right() - r.Left(), height = r.Top() - r.Bottom();
    const PdfRGB& fore = border_->getForeColor();
    const PdfRGB& back = border_->getBackColor();
    bool stroke = allSet(fore);
    fill = fill && allSet(back);
    if (!stroke && !fill) return;
    PDFPath* path = factory()->requestPath();
    form->addElement(path);
    if (stroke) path->setStrokeColorRGB(fore.red, fore.green, fore.blue);
    if (fill) path->setFillColorRGB(back.red, back.green, back.blue);
    path->setLinewidth(border_->getLineWidth());
    if (border_->getLineStyle() == PDFBorder::dashed)
        path->setDash(0, border_->drawnDashCount(), border_->getDashArray());
    // Inset by half a unit so that a line of width 1 stays inside the form: a field of 100 by 20
    // gets a rectangle of 99 by 19 whose stroke reaches exactly to the edges.
    path->rectangle(0.5, 0.5, width - 1, height - 1);
    path->paint(stroke && fill ? PDFPath::fillStroke : fill ? PDFPath::fill : PDFPath::stroke);
}

void PDFField::drawText(PDFSharedForm* form, const std::string& text, double x, double y, double width, double height,
                        short alignment, bool multiline, bool wordwrap) {
    ensureTextAttributes();
    const PDFTextAttributes& a = *textAttributes_;
    PDFFieldText* t = factory()->requestFieldText();
    form->addElement(t);
    t->setFont(a.font.c_str(), a.size, a.kind);
    t->setFillColorRGB(a.color.red, a.color.green, a.color.blue);
    t->setAlignment(alignment);
    t->setMultiline(multiline);
    t->setWordwrap(wordwrap);
    t->insert(x, y, text.c_str(), static_cast<long>(text.size()), width, height);
}

void PDFField::addAppearance(TSTValDlist<SvsAppearance>& list, const std::string& state, uint32_t crc) {
    list.append(SvsAppearance{state, crc});
}

// ---- PDFTextField ----

PDFTextField::PDFTextField() {
    getCurrentPrimitive()->addName("FT");
    getCurrentPrimitive()->addName("Tx");
}

void PDFTextField::reset() {
    PDFField::reset();
    alignment_ = left;
    maxLength_ = -1;
    getCurrentPrimitive()->addName("FT");
    getCurrentPrimitive()->addName("Tx");
}

void PDFTextField::setMaxLength(int length) {
    if (refuseChange()) return;
    maxLength_ = length;
}

void PDFTextField::setAlignment(alignmentType alignment) {
    if (refuseChange()) return;
    alignment_ = alignment;
}

void PDFTextField::setMultiline(bool) {
    if (refuseChange()) return;
    setFieldAttributes(PDFField::multiline);
}

void PDFTextField::generateAppearances() {
    // Runs even for a dynamic field, which returns just below: its reader needs the default
    // appearance string to draw the value.
    ensureTextAttributes();
    // A dynamic field's value is patched in the file later: an appearance would keep showing the blanks,
    // so a reader builds the appearance from the value instead.
    if (getDynamic()) return;
    const PDFRect& r = getRect();
    double width = r.Right() - r.Left(), height = r.Top() - r.Bottom();
    if (width <= 0 || height <= 0) return;
    addAppearance(getNormal(), "", drawAppearance([&](PDFSharedForm* form) {
        drawBorder(form, true);
        bool lines = (getFieldFlags() & PDFField::multiline) != 0;
        short align = alignment_ == right ? PDFText::alignRight : alignment_ == center ? PDFText::alignCenter : 0;
        if (!lines) align |= PDFText::alignMiddle;
        // The text keeps 2 units clear at left and right. In a field of 100 by 20 a single line
        // gets a box of 96 by 20 and is centred in its height; multiline text gets 96 by 16,
        // starting 2 units up. An empty value leaves just the border.
        if (!getValue().empty())
            drawText(form, getValue(), 2, lines ? 2 : 0, width - 4, lines ? height - 4 : height, align, lines, lines);
    }));
}

void PDFTextField::resolve() {
    if (!startResolve()) return;
    // The last length and alignment given count: a dictionary holds each key once.
    PDFPrimitive* p = getCurrentPrimitive();
    // A negative length means no limit and writes no entry; 0 is written as a limit.
    if (maxLength_ >= 0) {
        p->addName("MaxLen");
        p->addInteger(maxLength_);
    }
    if (alignment_ != left) {
        p->addName("Q");
        p->addInteger(alignment_ == right ? 2 : alignment_ == center ? 1 : 0);
    }
    // Must come before the base resolve, which writes the default appearance string that this call
    // fills in when no font was set.
    generateAppearances();
    PDFField::resolve();
}
