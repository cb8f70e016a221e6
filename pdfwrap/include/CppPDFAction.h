// Actions for links and fields: go-to, script, reset-form, submit-form and URI. A client fills one,
// resolves it and hands it to an annotation or field through the conversion to PDFAction*.
#ifndef PDFWRAP_CPPPDFACTION_H
#define PDFWRAP_CPPPDFACTION_H

#include "CppPDFFrame.h"

// Thin handles on the builder's action objects: the base carries what the kinds have in common,
// and a derived wrapper adds the members of one kind. Each level of the hierarchy keeps a raw
// pointer of its own type, and these must refer to one builder object, so construction and
// assignment have to keep the levels in step. Copying a wrapper copies the pointers, and both
// copies then act on the same action. Destroying a wrapper frees nothing; an action requested from
// a factory is deleted with that factory.
class CppPDFAction : public CppPDFObject {
public:
    CppPDFAction();
    CppPDFAction(PDFAction* action);
    CppPDFAction(const CppPDFAction&) = default;
    CppPDFAction& operator=(const CppPDFAction&) = default;
    CppPDFAction& operator=(PDFAction* action);
    ~CppPDFAction() = default;
    // The derived wrappers add a conversion to their own type and do not override this one, so it
    // also serves them wherever a PDFAction* is asked for.
    virtual operator PDFAction*();

    void reset();
    void resolve();

private:
    PDFAction* action_;
};

// Declares no resolve of its own: a call on this wrapper runs CppPDFAction's, which cannot reach
// goto_ and depends on the base level's pointer.
class CppPDFGotoAction : public CppPDFAction {
public:
    CppPDFGotoAction();
    CppPDFGotoAction(PDFGotoAction* action);
    CppPDFGotoAction(const CppPDFGotoAction&) = default;
    CppPDFGotoAction& operator=(const CppPDFGotoAction&) = default;
    CppPDFGotoAction& operator=(PDFGotoAction* action);
    ~CppPDFGotoAction() = default;
    virtual operator PDFGotoAction*();

    // x and y from the document's origin, page numbered from 0.
    void setDestination(double x, double y, int32_t page);
    void reset();

private:
    PDFGotoAction* goto_;
};

class CppPDFJavaScriptAction : public CppPDFAction {
public:
    CppPDFJavaScriptAction();
    CppPDFJavaScriptAction(PDFJavaScriptAction* action);
    CppPDFJavaScriptAction(const CppPDFJavaScriptAction&) = default;
    CppPDFJavaScriptAction& operator=(const CppPDFJavaScriptAction&) = default;
    CppPDFJavaScriptAction& operator=(PDFJavaScriptAction* action);
    ~CppPDFJavaScriptAction() = default;
    // The field's format, validate, keystroke and calculate setters take this type, which the
    // inherited conversion to PDFAction* cannot supply.
    virtual operator PDFJavaScriptAction*();

    void insertScript(const char* script);
    void reset();
    void resolve();

private:
    PDFJavaScriptAction* script_;
};

class CppPDFResetFormAction : public CppPDFAction {
public:
    CppPDFResetFormAction();
    CppPDFResetFormAction(PDFResetFormAction* action);
    CppPDFResetFormAction(const CppPDFResetFormAction&) = default;
    CppPDFResetFormAction& operator=(const CppPDFResetFormAction&) = default;
    CppPDFResetFormAction& operator=(PDFResetFormAction* action);
    ~CppPDFResetFormAction() = default;
    virtual operator PDFResetFormAction*();

    void reset();

private:
    PDFResetFormAction* resetForm_;
};

class CppPDFSubmitFormAction : public CppPDFAction {
public:
    CppPDFSubmitFormAction();
    CppPDFSubmitFormAction(PDFSubmitFormAction* action);
    CppPDFSubmitFormAction(const CppPDFSubmitFormAction&) = default;
    CppPDFSubmitFormAction& operator=(const CppPDFSubmitFormAction&) = default;
    CppPDFSubmitFormAction& operator=(PDFSubmitFormAction* action);
    ~CppPDFSubmitFormAction() = default;
    virtual operator PDFSubmitFormAction*();

    void reset();
    void insertURL(const char* url);
    void resolve();
    int getIncludeNoValueFields();
    void setIncludeNoValueFields(int value);
    int getFormat();
    void setFormat(int value);

private:
    PDFSubmitFormAction* submit_;
};

class CppPDFUriAction : public CppPDFAction {
public:
    CppPDFUriAction();
    CppPDFUriAction(PDFUriAction* action);
    CppPDFUriAction(const CppPDFUriAction&) = default;
    CppPDFUriAction& operator=(const CppPDFUriAction&) = default;
    // Hides the base's assignment from PDFAction*, which could not reach uri_ and would leave it
    // behind the base's pointer.
    CppPDFUriAction& operator=(PDFUriAction* action);
    ~CppPDFUriAction() = default;
    virtual operator PDFUriAction*();

    void reset();
    void insertURL(const char* url);

private:
    PDFUriAction* uri_;
};

#endif
