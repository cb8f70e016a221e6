// The frame every wrapper of the PDF builder stands in: the one exception type that leaves the library,
// start and stop of the builder, lists of texts for the administrator settings, and the root wrapper.
// A wrapper holds one raw pointer per level of the builder class it wraps and forwards each call; the
// builder classes are only named here, so a client needs no builder header.
#ifndef PDFWRAP_CPPPDFFRAME_H
#define PDFWRAP_CPPPDFFRAME_H

#include <cstdint>

#include "PDFTypes.h"

class PDFObject;
class PDFDocument;
class PDFPage;
class PDFBookmarker;
class PDFFactory;
class PDFAdministrator;
class PDFAction;
class PDFGotoAction;
class PDFJavaScriptAction;
class PDFResetFormAction;
class PDFSubmitFormAction;
class PDFUriAction;
class PDFElement;
class PDFStrokedElement;
class PDFPath;
class PDFText;
class PDFClip;
class PDFImageBase;
class PDFImage;
class PDFPattern;
class PDFSharedResource;
class PDFSharedForm;
class PDFSharedImage;
class PDFSharedElement;
class PDFAnnotation;
class PDFLinkAnnotation;
class PDFField;
class PDFChoice;
class PDFListBox;
class PDFTextField;
class PDFBorder;

// What every wrapper member throws, by value: a builder error's number, text and backtrace; or -1 with a
// text beginning "UEX: " that names the builder class and member, and no backtrace.
class CppPDFException {
public:
    CppPDFException();
    CppPDFException(int32_t error, const char* message, const char* backtrace);
    CppPDFException(const CppPDFException& other);
    CppPDFException& operator=(const CppPDFException& other);
    virtual ~CppPDFException();
    virtual const char* message() const;
    virtual const char* backtrace() const;
    virtual int32_t error() const;

private:
    int32_t error_;
    char* message_;
    char* backtrace_;
};

// Kept for programs written for the threaded and unthreaded builds of old; the builder is always threaded.
class CppPDFInit {
public:
    enum CPDFConcurrencyType { singleThreaded = 1, multiThreaded = 2 };
    CppPDFInit(CPDFConcurrencyType type = multiThreaded);
    ~CppPDFInit();
};

class CppPDFApplication {
public:
    // Starts the builder and its in-process server; rootKey is the registry key of its settings below
    // HKEY_LOCAL_MACHINE, null for the default. Called once, before any other builder work.
    static void run(const char* rootKey);
    static void terminate();
};

// A list of texts handed to and filled by the administrator settings.
class PDFStringList {
public:
    PDFStringList();
    // Each list owns its texts: a copy or an assignment copies them.
    PDFStringList(const PDFStringList& other);
    PDFStringList& operator=(const PDFStringList& other);
    ~PDFStringList();
    void clear();
    int entries();
    // length below 1: the zero-terminated text; otherwise exactly length bytes.
    void append(const char* text, int length);
    // The underlying list, for the members that hand it to the builder.
    void* operator()();

private:
    friend class PDFStringListIterator;
    void* list_;
};

class PDFStringListIterator {
public:
    explicit PDFStringListIterator(PDFStringList& list);
    // A copy or an assignment takes the other's list and position into an iterator of its own.
    PDFStringListIterator(const PDFStringListIterator& other);
    PDFStringListIterator& operator=(const PDFStringListIterator& other);
    ~PDFStringListIterator();
    void reset();
    // 1 while a text is current, 0 once past the last.
    int next();
    // The current text by the out-text rule: no buffer: length + 1 in *length; else the text and a zero
    // byte in the buffer and the length in *length.
    void string(char* buffer, int* length);
    void* operator()();

private:
    void* iterator_;
};

class CppPDFObject {
public:
    CppPDFObject();
    CppPDFObject(PDFObject* object);
    CppPDFObject(const CppPDFObject&) = default;
    CppPDFObject& operator=(const CppPDFObject&) = default;
    CppPDFObject& operator=(PDFObject* object);
    ~CppPDFObject() = default;
    virtual operator PDFObject*();

    PDFDocument* getDocument();
    // Runs the reset of the object's own kind.
    void reset();
    int getReuse();
    void setReuse(int reuse);

private:
    PDFObject* object_;
};

#endif
