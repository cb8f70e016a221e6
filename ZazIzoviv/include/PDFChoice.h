// Choice fields: a list of options (export value and display text) written as the field's option array;
// the combo box drops down and may be editable, the list box scrolls. Both draw their own appearance.
#pragma once

#include <string>

#include "PDFField.h"

class PDFChoice : public PDFField {
public:
    struct option {
        std::string exportValue;
        std::string displayText;
    };
    void reset() override;
    ~PDFChoice() override;
    void resolve() override;
    // A null export value takes the display text and a null display text the export value; both null
    // adds nothing.
    void insert(const char* exportValue, const char* displayText);
    TSTValDlist<option>& getOptions() { return options_; }

protected:
    PDFChoice();
    // The display text of the option whose export value is the field's value, else the value itself.
    std::string selectedText();
    // The option the list shows at its top (written as the field's top index at resolve).
    void setTopIndex(int32_t index) { topIndex_ = index; }

private:
    void writeChoiceTokens();
    TSTValDlist<option> options_;
    int32_t topIndex_ = 0;
};

class PDFComboBox : public PDFChoice {
public:
    void reset() override;
    ~PDFComboBox() override = default;
    // Makes the combo box editable (whatever the argument: a combo box is made editable by asking).
    void setEditable(bool editable);
    // The selected option's text in the box, so every reader shows the same before anyone opens it.
    void generateAppearances() override;
    void resolve() override;

protected:
    friend class PDFFactory;
    PDFComboBox();
};

class PDFListBox : public PDFChoice {
public:
    ~PDFListBox() override = default;
    // The border and the options' texts one per line.
    void generateAppearances() override;
    void resolve() override;

protected:
    friend class PDFFactory;
    PDFListBox() = default;
};
