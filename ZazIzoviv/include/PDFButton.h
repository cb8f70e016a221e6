// Button fields: check boxes and radio buttons with an on and an off state, each drawn as its own
// appearance, and push buttons with up to three captioned states (normal, pushed, mouse over).
#pragma once

#include <memory>
#include <string>

#include "PDFField.h"

class PDFSharedImage;

class PDFButton : public PDFField {
public:
    void reset() override;
    ~PDFButton() override = default;

protected:
    PDFButton();
};

// On when the field's value equals the on export name ("yes" unless set); the off state is "Off", the
// name every reader knows. The mark is a ZapfDingbats glyph chosen by the style, centred in the box.
class PDFCheckBox : public PDFButton {
public:
    enum checkStyle { check = 0, circle = 1, cross = 2, diamond = 3, square = 4, star = 5 };

    void reset() override;
    ~PDFCheckBox() override = default;
    void resolve() override;
    virtual void setStyle(checkStyle style);
    // The on export name (null keeps it) and the name exported for off (kept for the host).
    virtual void setExportValues(const char* on, const char* off);
    // The mark's font and size; size 0 fits the mark to the box.
    void setFont(const char* font, long size, ePdfResourceType kind);
    void generateAppearances() override;

    bool getState() const;
    const std::string& getOnName() const { return onName_; }
    const std::string& getOffName() const { return offName_; }
    // Turns the button off whatever its value says (a group keeps only one button on).
    void forceOff() { forcedOff_ = true; }

protected:
    friend class PDFFactory;
    PDFCheckBox();
    bool getInitialState() const { return initialState_; }
    void setInitialState(bool s) { initialState_ = s; }
    std::string recordValue() const override { return std::string(); }
    virtual int32_t kindFlags() const { return 0; }

private:
    void defaults();
    uint32_t stateForm(bool on, bool down);

    std::string onName_;
    std::string offName_;
    bool initialState_ = true;
    bool forcedOff_ = false;
    checkStyle style_ = check;
    std::string markFont_;
    long markSize_ = 0;
    ePdfResourceType markKind_ = ePdfFont;
};

// A radio button: a check box that cannot be turned off by a second click. Radio buttons added to one
// parent field form a group with one value.
class PDFRadioButton : public PDFCheckBox {
public:
    ~PDFRadioButton() override = default;

protected:
    friend class PDFFactory;
    PDFRadioButton();
    int32_t kindFlags() const override { return radio | noToggleToOff; }
};

class PDFPushButton : public PDFButton {
public:
    enum pushStyle { normal = 0, image = 1, imageAndText = 2 };
    struct appearance {
        std::string caption;
        PDFSharedImage* image = nullptr;  // stored, not drawn
        pushStyle style = normal;
    };

    void reset() override;
    ~PDFPushButton() override = default;
    void resolve() override;
    void setDefaultState(const char* caption, PDFSharedImage* image, pushStyle style);
    void setPushedState(const char* caption, PDFSharedImage* image, pushStyle style);
    void setMouseOverState(const char* caption, PDFSharedImage* image, pushStyle style);
    void generateAppearances() override;

protected:
    friend class PDFFactory;
    PDFPushButton();

private:
    uint32_t generateAppearance(const appearance& state, bool pushed);
    void setup();

    std::unique_ptr<appearance> defaultState_;
    std::unique_ptr<appearance> pushedState_;
    std::unique_ptr<appearance> mouseOverState_;
};
