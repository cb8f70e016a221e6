// Form fields: a field is at once its own widget annotation, with a name and value, field flags, a default
// appearance from a font and colour, a border, field scripts, child fields and appearance forms. The text
// field is the text-entry kind; buttons and choice fields have headers of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PDFAnnotation.h"
#include "pdfservices/records.h"

class PDFJavaScriptAction;
class PDFSharedForm;

// Font, size, colour and font kind of a field's default appearance.
struct PDFTextAttributes {
    std::string font;
    long size = 0;
    PdfRGB color;
    ePdfResourceType kind = ePdfFont;
};

class PDFField : public PDFAnnotation {
public:
    enum fieldFlag : int32_t {
        readOnly = 0x1,
        required = 0x2,
        noExport = 0x4,
        multiline = 0x1000,
        noToggleToOff = 0x4000,
        radio = 0x8000,
        pushButton = 0x10000,
        combo = 0x20000,
        edit = 0x40000,
    };

    void reset() override;
    ~PDFField() override;
    void resolve() override;
    void getStreamable(SvsStreamableAnnotation& parent) override;
    int16_t getCount(int16_t& dynamicCount) override;
    bool isField() const override { return true; }
    uint32_t* getResourceList() override;
    using PDFAnnotation::setBorder;
    // A null value means the same as the name.
    virtual void setFieldProperties(const char* name, const char* value);
    // The border (fore) and background colours feed "MK" and the generated appearances; dashes are copied.
    // For the dashed style, a dash count below 0 or dashes readers cannot draw are refused with the
    // bad-argument error, and the field keeps the border it had.
    virtual void setBorder(PdfRGB foreColor, PdfRGB backColor, double width, PDFBorder::borderStyle style,
                           int dashCount, const int* dashArray);
    void setFieldAttributes(int flags);
    void setTextAttributes(const char* font, long size, PdfRGB color, ePdfResourceType kind);
    // The parent owns the child from here on.
    void addField(PDFField* child);
    void setFormatAction(PDFJavaScriptAction* action);
    void setValidateAction(PDFJavaScriptAction* action);
    void setKeystrokeAction(PDFJavaScriptAction* action);
    void setCalculateAction(PDFJavaScriptAction* action);
    // The value becomes length blanks whose place the file lists, so another program can patch it.
    void makeDynamic(const char* name, int length);
    virtual void generateAppearances() {}

    const std::string& getName() const { return name_; }
    const std::string& getValue() const { return value_; }
    int32_t getFieldFlags() const { return fieldFlags_; }
    bool getDynamic() const { return dynamic_; }
    PDFBorder* getBorder() const { return border_.get(); }
    const PDFTextAttributes* getTextAttributes() const { return textAttributes_.get(); }
    TSTValDlist<PDFField*>& getChildren() { return children_; }
    TSTValDlist<SvsAppearance>& getNormal() { return normal_; }
    TSTValDlist<SvsAppearance>& getRoleover() { return rollover_; }
    TSTValDlist<SvsAppearance>& getDown() { return down_; }

protected:
    friend class PDFFactory;
    PDFField();
    // The value as the record carries it: buttons keep theirs as a state name in their own entries.
    virtual std::string recordValue() const { return radioGroup_ ? std::string() : value_; }
    // A radio button inside a group is only a widget of the group's field: no name, flags or value.
    bool isGroupWidget() const { return groupWidget_; }
    void setGroupWidget(bool w) { groupWidget_ = w; }
    // The default text attributes when the host set none: Times-Roman 10 in black.
    void ensureTextAttributes();

    // One appearance form of the field's size: draw fills it while the document is scoped to it; the form
    // is resolved under the field's name and given back, the scope returned to the page (also when draw
    // fails); the result is the form's identity.
    uint32_t drawAppearance(const std::function<void(PDFSharedForm*)>& draw);
    // Where every kind's resolve starts: false when the field is resolved already. Otherwise the dashes
    // of its border and of its children's are checked first, now that their array and count are both
    // known (the bad-argument error, before anything is written: the field stays as it was).
    bool startResolve();
    // Draws the border (filled with the background colour when fill is set) inset by half a point.
    void drawBorder(PDFSharedForm* form, bool fill);
    // Draws text in the field's text attributes in the box (x, y, width, height) of the form.
    void drawText(PDFSharedForm* form, const std::string& text, double x, double y, double width, double height,
                  short alignment, bool multiline, bool wordwrap);
    void addAppearance(TSTValDlist<SvsAppearance>& list, const std::string& state, uint32_t crc);
    bool getMkWritten() const { return mkWritten_; }
    void setMkWritten(bool w) { mkWritten_ = w; }
    // "MK" with "BC" and "BG" from the border, and a caption when given; once. Without border colours it
    // is written only when always is set.
    void writeMK(const char* caption, bool always = false);

private:
    void clear();
    void streamAppearances(TSTValDlist<SvsAppearance>& from, std::vector<SvsAppearance>& to);

    int32_t fieldFlags_ = 0;
    std::unique_ptr<PDFTextAttributes> textAttributes_;
    // The default appearance string of the last setTextAttributes, written once at resolve.
    std::string defaultAppearance_;
    bool radioGroup_ = false;
    bool mkWritten_ = false;
    std::unique_ptr<PDFBorder> border_;
    bool dynamic_ = false;
    bool groupWidget_ = false;
    std::string value_;
    std::string name_;
    TSTValDlist<PDFField*> children_;
    TSTValDlist<SvsAppearance> normal_;
    TSTValDlist<SvsAppearance> rollover_;
    TSTValDlist<SvsAppearance> down_;

    friend class PDFRadioButton;
};

class PDFTextField : public PDFField {
public:
    enum alignmentType { left = 0, right = 1, center = 2 };
    void reset() override;
    ~PDFTextField() override = default;
    void setMaxLength(int length);
    void setAlignment(alignmentType alignment);
    void setMultiline(bool multiline);
    // The value in the field's box, so every reader shows it the same before anyone types.
    void generateAppearances() override;
    void resolve() override;

protected:
    friend class PDFFactory;
    PDFTextField();

private:
    alignmentType alignment_ = left;
    int maxLength_ = -1;
};
