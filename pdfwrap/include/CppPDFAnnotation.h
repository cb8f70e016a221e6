// Link annotations and form fields (text fields, list boxes), and the border a field owns. Every change
// comes before resolve, and resolve before the commit of the page.
#ifndef PDFWRAP_CPPPDFANNOTATION_H
#define PDFWRAP_CPPPDFANNOTATION_H

#include "CppPDFFrame.h"

class CppPDFAnnotation : public CppPDFObject {
public:
    enum borderStyle : int { solid = 0, dashed = 1 };

    CppPDFAnnotation();
    CppPDFAnnotation(PDFAnnotation* annotation);
    CppPDFAnnotation(const CppPDFAnnotation&) = default;
    CppPDFAnnotation& operator=(const CppPDFAnnotation&) = default;
    CppPDFAnnotation& operator=(PDFAnnotation* annotation);
    ~CppPDFAnnotation() = default;
    virtual operator PDFAnnotation*();

    void reset();
    void setRect(double x, double y, double width, double height);
    void setVisibility(short flags);
    void resolve();
    void setEnterAction(PDFAction* action);
    void setExitAction(PDFAction* action);
    void setButtonDownAction(PDFAction* action);
    void setButtonUpAction(PDFAction* action);
    void setAction(PDFAction* action);
    void setBorder(PdfRGB color, double width, borderStyle style, int dashCount, int* dashArray);

private:
    PDFAnnotation* annotation_;
};

class CppPDFLinkAnnotation : public CppPDFAnnotation {
public:
    CppPDFLinkAnnotation();
    CppPDFLinkAnnotation(PDFLinkAnnotation* link);
    CppPDFLinkAnnotation(const CppPDFLinkAnnotation&) = default;
    CppPDFLinkAnnotation& operator=(const CppPDFLinkAnnotation&) = default;
    CppPDFLinkAnnotation& operator=(PDFLinkAnnotation* link);
    ~CppPDFLinkAnnotation() = default;
    virtual operator PDFLinkAnnotation*();

    void reset();

private:
    PDFLinkAnnotation* link_;
};

// The border record of a field; valid until the field's reset or its next two-colour setBorder.
class CppPDFBorder {
public:
    enum borderStyle : int { solid = 0, dashed = 1 };

    CppPDFBorder();
    CppPDFBorder(PDFBorder* border);
    CppPDFBorder(const CppPDFBorder&) = default;
    CppPDFBorder& operator=(const CppPDFBorder&) = default;
    CppPDFBorder& operator=(PDFBorder* border);
    ~CppPDFBorder() = default;
    virtual operator PDFBorder*();

    // Copies: changing them changes nothing of the border.
    PdfRGB getBackColor();
    PdfRGB getForeColor();
    double getLineWidth();
    void setLineWidth(double width);
    borderStyle getLineStyle();
    void setLineStyle(borderStyle style);
    // The dashed style draws getDashLen() dashes from getDashArray(). setDashLen and setDashArray may come
    // in either order, and neither reads an array of the caller's: the dashes are read and checked when the
    // field is resolved (a dash array readers cannot draw is refused then, the field left unresolved). A
    // count below 0 is refused at once, and the border keeps the count it had.
    int getDashLen();
    void setDashLen(int length);
    // The field's own copy after its setBorder, or the array last given to setDashArray.
    int* getDashArray();
    // The array is not copied: it must hold getDashLen() values when the field is resolved.
    void setDashArray(int* dashes);

private:
    PDFBorder* border_;
};

class CppPDFField : public CppPDFAnnotation {
public:
    CppPDFField();
    CppPDFField(PDFField* field);
    CppPDFField(const CppPDFField&) = default;
    CppPDFField& operator=(const CppPDFField&) = default;
    CppPDFField& operator=(PDFField* field);
    ~CppPDFField() = default;
    virtual operator PDFField*();

    // Null while the field has no border.
    PDFBorder* getBorder();
    // A null value takes the name.
    void setFieldProperties(const char* name, const char* value);
    void setFieldAttributes(int flags);
    void reset();
    void setTextAttributes(const char* font, long size, PdfRGB color, ePdfResourceType type);
    // The parent field owns the child from here on.
    void addField(PDFField* child);
    void resolve();
    void setFormatAction(PDFJavaScriptAction* action);
    void setValidateAction(PDFJavaScriptAction* action);
    void setKeystrokeAction(PDFJavaScriptAction* action);
    void setCalculateAction(PDFJavaScriptAction* action);
    // Border colour, background colour, width, style and dashes; the field keeps a copy of the dashes.
    void setBorder(PdfRGB foreColor, PdfRGB backColor, double width, CppPDFBorder::borderStyle style, int dashCount,
                   int* dashArray);
    // A name of at most 32 characters; the value becomes length blanks another program can overwrite.
    void makeDynamic(const char* name, int length);

private:
    PDFField* field_;
};

class CppPDFChoice : public CppPDFField {
public:
    CppPDFChoice();
    CppPDFChoice(PDFChoice* choice);
    CppPDFChoice(const CppPDFChoice&) = default;
    CppPDFChoice& operator=(const CppPDFChoice&) = default;
    CppPDFChoice& operator=(PDFChoice* choice);
    ~CppPDFChoice() = default;
    virtual operator PDFChoice*();

    void insert(char* exportValue, char* displayText);
    void reset();
    void resolve();

private:
    PDFChoice* choice_;
};

class CppPDFListBox : public CppPDFChoice {
public:
    CppPDFListBox();
    CppPDFListBox(PDFListBox* listBox);
    CppPDFListBox(const CppPDFListBox&) = default;
    CppPDFListBox& operator=(const CppPDFListBox&) = default;
    CppPDFListBox& operator=(PDFListBox* listBox);
    ~CppPDFListBox() = default;
    virtual operator PDFListBox*();

    void generateAppearances();
    void resolve();

private:
    PDFListBox* listBox_;
};

class CppPDFTextField : public CppPDFField {
public:
    enum alignmentType : int { left = 0, right = 1, center = 2 };

    CppPDFTextField();
    CppPDFTextField(PDFTextField* field);
    CppPDFTextField(const CppPDFTextField&) = default;
    CppPDFTextField& operator=(const CppPDFTextField&) = default;
    CppPDFTextField& operator=(PDFTextField* field);
    ~CppPDFTextField() = default;
    virtual operator PDFTextField*();

    void reset();
    void setMaxLength(int length);
    void setAlignment(alignmentType alignment);
    void setMultiline(int value);

private:
    PDFTextField* textField_;
};

#endif
