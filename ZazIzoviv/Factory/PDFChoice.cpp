// Choice fields: options, combo boxes and list boxes with their appearances.
#include "PDFChoice.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "PDFDocument.h"
#include "PDFErrors.h"
#include "PDFFactory.h"
#include "PDFPath.h"
#include "PDFSharedResource.h"
#include "PDFText.h"
#include "pdfservices/textstring.h"
#include "pdfservices/wholenumber.h"

PDF_FACTORY_KIND(PDFFactory::listBox, PDFListBox);
PDF_FACTORY_KIND(PDFFactory::comboBox, PDFComboBox);

PDFListBox* PDFFactory::requestListBox() { return static_cast<PDFListBox*>(requestObject(listBox)); }
PDFComboBox* PDFFactory::requestComboBox() { return static_cast<PDFComboBox*>(requestObject(comboBox)); }

// ---- PDFChoice ----

PDFChoice::PDFChoice() { writeChoiceTokens(); }

PDFChoice::~PDFChoice() {
    TFGuard g(options_.mutex());
    options_.items().clear();
}

void PDFChoice::writeChoiceTokens() {
    PDFPrimitive* p = getCurrentPrimitive();
    p->addName("FT");
    p->addName("Ch");
}

void PDFChoice::reset() {
    {
        TFGuard g(options_.mutex());
        options_.items().clear();
    }
    topIndex_ = 0;
    PDFField::reset();
    writeChoiceTokens();
}

void PDFChoice::insert(const char* exportValue, const char* displayText) {
    if (refuseChange()) return;
    if (!exportValue && !displayText) return;
    options_.append(option{exportValue ? exportValue : displayText, displayText ? displayText : exportValue});
}

std::string PDFChoice::selectedText() {
    TFGuard g(options_.mutex());
    for (const option& o : options_.items())
        if (o.exportValue == getValue()) return o.displayText;
    return getValue();
}

void PDFChoice::resolve() {
    if (!startResolve()) return;
    // The option at the top of the list, counted from 0: the first one, unless a list box scrolled its
    // selection into view.
    getCurrentPrimitive()->addName("TopIndex");
    getCurrentPrimitive()->addInteger(topIndex_);
    {
        TFGuard g(options_.mutex());
        if (!options_.items().empty()) {
            PDFPrimitive* p = getCurrentPrimitive();
            p->addName("Opt");
            p->startArray();
            for (const option& o : options_.items()) {
                p->startArray();
                p->addString(pdfTextString(o.exportValue));
                p->addString(pdfTextString(o.displayText));
                p->endArray();
            }
            p->endArray();
        }
    }
    PDFField::resolve();
}

// ---- PDFComboBox ----

PDFComboBox::PDFComboBox() { setFieldAttributes(combo); }

void PDFComboBox::reset() {
    PDFChoice::reset();
    setFieldAttributes(combo);
}

void PDFComboBox::setEditable(bool) {
    if (refuseChange()) return;
    setFieldAttributes(edit);
}

void PDFComboBox::generateAppearances() {
    ensureTextAttributes();
    if (getDynamic()) return;  // see PDFTextField::generateAppearances
    const PDFRect& r = getRect();
    double width = r.Right() - r.Left(), height = r.Top() - r.Bottom();
    if (width <= 0 || height <= 0) return;
    addAppearance(getNormal(), "", drawAppearance([&](PDFSharedForm* form) {
        drawBorder(form, true);
        std::string text = selectedText();
        if (!text.empty()) drawText(form, text, 2, 0, width - 4, height, PDFText::alignMiddle, false, false);
    }));
}

void PDFComboBox::resolve() {
    if (!startResolve()) return;
    generateAppearances();
    PDFChoice::resolve();
}

// ---- PDFListBox ----

void PDFListBox::generateAppearances() {
    ensureTextAttributes();
    const PDFRect& r = getRect();
    double width = r.Right() - r.Left(), height = r.Top() - r.Bottom();
    if (width <= 0 || height <= 0) return;
    const double size = static_cast<double>(getTextAttributes()->size);
    // The texts the reader's list shows, one per line (an option's text may hold line breaks of its own,
    // which take lines of the list too): each option's text, the line it starts on, and the selected option.
    std::vector<std::string> texts;
    std::vector<long> firstLine;
    long selected = -1, lines = 0;
    std::string brk = getDocument()->getMultilineBreakString();
    {
        TFGuard g(getOptions().mutex());
        for (const option& o : getOptions().items()) {
            if (selected < 0 && !getValue().empty() && o.exportValue == getValue()) selected = long(texts.size());
            texts.push_back(o.displayText);
            firstLine.push_back(lines);
            ++lines;
            for (size_t at = brk.empty() ? std::string::npos : o.displayText.find(brk); at != std::string::npos;
                 at = o.displayText.find(brk, at + brk.size()))
                ++lines;
        }
    }
    // The lines that show whole in the box: they hang from one point below its top, and a line's band
    // reaches a fifth of the size below its baseline. A selection below them is scrolled up into view, as
    // a reader's list shows it, and the field's top index names the option at the top. Lines of no
    // height (a size of 0 or less) all stand at the top: nothing is scrolled.
    size_t top = 0;
    if (selected >= 0 && size > 0) {
        long visible = svsWholeNumber<long>(std::floor((height - 1 - 0.2 * size) / size), 1, LONG_MAX);
        long lastOfSelected = size_t(selected) + 1 < firstLine.size() ? firstLine[size_t(selected) + 1] - 1 : lines - 1;
        while (top < size_t(selected) && lastOfSelected - firstLine[top] >= visible) ++top;
    }
    setTopIndex(static_cast<int32_t>(top));
    long selectedLine = selected >= 0 ? firstLine[size_t(selected)] - firstLine[top] : -1;
    std::string text;
    for (size_t i = top; i < texts.size(); ++i) {
        if (i > top) text += brk;
        text += texts[i];
    }
    addAppearance(getNormal(), "", drawAppearance([&](PDFSharedForm* form) {
        // The selected option stands on the readers' selection colour, as a list shows it when it opens.
        if (selectedLine >= 0) {
            // The text's lines hang from one point below the box's top (from its top plus one point when
            // y counts upwards); a line's band reaches from below its descenders to above its capitals.
            bool down = getDocument()->getOrigin() == PDFDocument::topLeft;
            double boxTop = down ? height - 1 : height + 1;
            double bandBottom = boxTop - size * static_cast<double>(selectedLine + 1) - 0.2 * size;
            double y = down ? height - bandBottom - size : bandBottom;
            PDFPath* band = factory()->requestPath();
            form->addElement(band);
            band->setFillColorRGB(0.6, 0.75, 0.86);
            band->rectangle(1, y, std::max(0.0, width - 2), size);
            band->paint(PDFPath::fill);
        }
        drawBorder(form, false);
        if (!text.empty()) drawText(form, text, 1.0, 1.0, width, height, 0, true, false);
    }));
}

void PDFListBox::resolve() {
    if (!startResolve()) return;
    generateAppearances();
    PDFChoice::resolve();
}
