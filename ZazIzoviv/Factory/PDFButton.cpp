// Buttons: check boxes and radio buttons with their state appearances, push buttons with captioned states.
#include "PDFButton.h"

#include <algorithm>
#include <cstring>

#include "PDFDocument.h"
#include "PDFErrors.h"
#include "PDFFactory.h"
#include "PDFPath.h"
#include "PDFSharedResource.h"
#include "PDFText.h"
#include "pdfservices/PDFPrimitive.h"
#include "pdfservices/wholenumber.h"

PDF_FACTORY_KIND(PDFFactory::pushButton, PDFPushButton);
PDF_FACTORY_KIND(PDFFactory::checkBox, PDFCheckBox);
PDF_FACTORY_KIND(PDFFactory::radioButton, PDFRadioButton);

PDFPushButton* PDFFactory::requestPushButton() { return static_cast<PDFPushButton*>(requestObject(pushButton)); }
PDFCheckBox* PDFFactory::requestCheckBox() { return static_cast<PDFCheckBox*>(requestObject(checkBox)); }
PDFRadioButton* PDFFactory::requestRadioButton() { return static_cast<PDFRadioButton*>(requestObject(radioButton)); }

namespace {
// ZapfDingbats glyphs of the check styles: check, circle, cross, diamond, square, star.
const char kMarks[] = {'4', 'l', '8', 'u', 'n', 'H'};
// The longest PDF name readers take, in bytes.
constexpr size_t kMaxName = 127;
}  // namespace

// ---- PDFButton ----

PDFButton::PDFButton() {
    getCurrentPrimitive()->addName("FT");
    getCurrentPrimitive()->addName("Btn");
}

void PDFButton::reset() {
    PDFField::reset();
    getCurrentPrimitive()->addName("FT");
    getCurrentPrimitive()->addName("Btn");
}

// ---- PDFCheckBox ----

PDFCheckBox::PDFCheckBox() { defaults(); }

void PDFCheckBox::defaults() {
    onName_ = "yes";
    offName_ = "no";
    initialState_ = true;
    forcedOff_ = false;
    style_ = check;
    markFont_ = "ZapfDingbats";
    markSize_ = 0;
    markKind_ = ePdfFont;
}

void PDFCheckBox::reset() {
    PDFButton::reset();
    defaults();
    if (kindFlags() & radio) style_ = circle;
}

void PDFCheckBox::setStyle(checkStyle style) {
    if (refuseChange()) return;
    style_ = style >= check && style <= star ? style : check;
}

void PDFCheckBox::setExportValues(const char* on, const char* off) {
    if (refuseChange()) return;
    // The states are written as PDF names, which readers take up to 127 bytes long: a longer one would
    // make a file that they refuse or cut short, so it is refused here, before either value is taken.
    for (const char* value : {on, off}) {
        size_t length = value ? std::strlen(value) : 0;
        if (length > kMaxName)
            pdfRaise(pdfmsg::nameTooLong, "PDFCheckBox", __LINE__,
                     {"An export value", std::to_string(length), std::to_string(kMaxName)});
    }
    // "Off" names the off state in every reader, so it cannot also be the on state.
    if (on && *on && std::string(on) != "Off") onName_ = on;
    if (off) offName_ = off;
}

void PDFCheckBox::setFont(const char* font, long size, ePdfResourceType kind) {
    if (refuseChange()) return;
    if (font && *font) {
        markFont_ = font;
        markKind_ = kind;
    }
    markSize_ = size < 0 ? 0 : size;
}

bool PDFCheckBox::getState() const { return !forcedOff_ && getValue() == onName_; }

uint32_t PDFCheckBox::stateForm(bool on, bool down) {
    const PDFRect& r = getRect();
    double width = r.Right() - r.Left(), height = r.Top() - r.Bottom();
    return drawAppearance([&](PDFSharedForm* form) {
        drawBorder(form, true);
        if (down) {
            // Pressed: the box darkens a little, as readers show a pressed button.
            PDFPath* shade = factory()->requestPath();
            form->addElement(shade);
            shade->setFillColorRGB(0.75, 0.75, 0.75);
            shade->rectangle(1, 1, std::max(0.0, width - 2), std::max(0.0, height - 2));
            shade->paint(PDFPath::fill);
        }
        if (!on) return;
        // size 0: the mark fills most of the smaller side, as readers size an automatic font.
        long size = markSize_ > 0 ? markSize_
                                  : svsWholeNumber<long>(std::min(width, height) * 0.8, 1, long(PDFPrimitive::kMaxReal));
        const PDFTextAttributes* a = getTextAttributes();
        PdfRGB color = a ? a->color : PdfRGB{0, 0, 0};
        PDFFieldText* t = factory()->requestFieldText();
        form->addElement(t);
        t->setFont(markFont_.c_str(), size, markKind_);
        t->setFillColorRGB(color.red, color.green, color.blue);
        t->setAlignment(PDFText::alignCenter | PDFText::alignMiddle);
        char mark[2] = {kMarks[style_], 0};
        t->insert(0, 0, mark, 1, width, height);
    });
}

void PDFCheckBox::generateAppearances() {
    const PDFRect& r = getRect();
    if (r.Right() - r.Left() <= 0 || r.Top() - r.Bottom() <= 0) return;
    addAppearance(getNormal(), onName_, stateForm(true, false));
    addAppearance(getNormal(), "Off", stateForm(false, false));
    addAppearance(getDown(), onName_, stateForm(true, true));
    addAppearance(getDown(), "Off", stateForm(false, true));
}

void PDFCheckBox::resolve() {
    if (!startResolve()) return;
    // The default appearance names the mark font, so a reader that draws the box itself shows the same.
    if (!getTextAttributes()) setTextAttributes(markFont_.c_str(), markSize_, PdfRGB{0, 0, 0}, markKind_);
    bool on = getState();
    PDFPrimitive* p = getCurrentPrimitive();
    // A widget of a group shows its state; the value is the group's.
    if (!isGroupWidget()) {
        for (const char* key : {"V", "DV"}) {
            p->addName(key);
            p->addName(on ? onName_ : std::string("Off"));
        }
        if (kindFlags()) setFieldAttributes(kindFlags());
    }
    p->addName("AS");
    p->addName(on ? onName_ : std::string("Off"));
    char caption[2] = {kMarks[style_], 0};
    writeMK(caption, true);
    generateAppearances();
    PDFField::resolve();
}

// ---- PDFRadioButton ----

PDFRadioButton::PDFRadioButton() { setStyle(circle); }

// ---- PDFPushButton ----

PDFPushButton::PDFPushButton() { setup(); }

void PDFPushButton::setup() {
    setFieldAttributes(PDFField::pushButton);
    // Push highlighting replaces the default one: the dictionary holds "H" once.
    setHighlighting('P');
}

void PDFPushButton::reset() {
    PDFButton::reset();
    defaultState_.reset();
    pushedState_.reset();
    mouseOverState_.reset();
    setup();
}

namespace {
std::unique_ptr<PDFPushButton::appearance> makeState(const char* caption, PDFSharedImage* image,
                                                     PDFPushButton::pushStyle style) {
    auto a = std::make_unique<PDFPushButton::appearance>();
    a->caption = caption ? caption : "";
    a->image = image;
    a->style = style;
    return a;
}
}  // namespace

void PDFPushButton::setDefaultState(const char* caption, PDFSharedImage* image, pushStyle style) {
    defaultState_ = makeState(caption, image, style);
}
void PDFPushButton::setPushedState(const char* caption, PDFSharedImage* image, pushStyle style) {
    pushedState_ = makeState(caption, image, style);
}
void PDFPushButton::setMouseOverState(const char* caption, PDFSharedImage* image, pushStyle style) {
    mouseOverState_ = makeState(caption, image, style);
}

uint32_t PDFPushButton::generateAppearance(const appearance& state, bool pushed) {
    const PDFRect& r = getRect();
    double width = r.Right() - r.Left(), height = r.Top() - r.Bottom();
    return drawAppearance([&](PDFSharedForm* form) {
        drawBorder(form, true);
        const PDFTextAttributes& a = *getTextAttributes();
        PDFText* t = factory()->requestText();
        form->addElement(t);
        t->setFont(a.font.c_str(), a.size, a.kind);
        t->setFillColorRGB(a.color.red, a.color.green, a.color.blue);
        t->setAlignment(PDFText::alignCenter | PDFText::alignMiddle);
        // Pressed: the caption moves one point right and one down (placed so, since a text object may
        // not change the matrix of the whole drawing).
        double down = !pushed ? 0 : getDocument()->getOrigin() == PDFDocument::topLeft ? 1 : -1;
        t->insert(pushed ? 1 : 0, down, state.caption.c_str(), static_cast<long>(state.caption.size()), width, height);
    });
}

void PDFPushButton::generateAppearances() {
    ensureTextAttributes();
    const PDFRect& r = getRect();
    if (r.Right() - r.Left() <= 0 || r.Top() - r.Bottom() <= 0) return;
    if (defaultState_) addAppearance(getNormal(), "", generateAppearance(*defaultState_, false));
    if (mouseOverState_) addAppearance(getRoleover(), "", generateAppearance(*mouseOverState_, false));
    if (pushedState_) addAppearance(getDown(), "", generateAppearance(*pushedState_, true));
}

void PDFPushButton::resolve() {
    if (!startResolve()) return;
    // Without a default state there is no caption: "MK" then carries only the colours.
    writeMK(defaultState_ ? defaultState_->caption.c_str() : nullptr);
    generateAppearances();
    PDFField::resolve();
}
