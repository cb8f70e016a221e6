// Where a client starts: the factory (owned; it makes the document and hands out the builder's pooled
// objects), the document, its current page and its bookmarker.
#ifndef PDFWRAP_CPPPDFDOCUMENT_H
#define PDFWRAP_CPPPDFDOCUMENT_H

#include "CppPDFFrame.h"

// Owns its factory: the default constructor makes one and the destructor deletes the one held, with the
// factory's document and every object it handed out. One factory belongs to one wrapper, so a factory
// wrapper cannot be copied; assigning another factory deletes the one held before.
class CppPDFFactory {
public:
    CppPDFFactory();
    CppPDFFactory(PDFFactory* factory);
    CppPDFFactory(const CppPDFFactory&) = delete;
    CppPDFFactory& operator=(const CppPDFFactory&) = delete;
    CppPDFFactory& operator=(PDFFactory* factory);
    ~CppPDFFactory();
    virtual operator PDFFactory*();

    PDFDocument* getDocument();
    // Deletes the previous document and its page; wrappers of them must be pointed at the new ones.
    PDFDocument* createDocument();
    // Flags: linearized file, embedded fonts, simulated patterns (non-zero is true); the link colour.
    PDFDocument* createDocument(int linearized, int useFontEmbeded, int simulatePatterns, double red,
                                double green, double blue);
    void reuseObject(PDFObject* object);
    PDFText* requestText();
    PDFLinkAnnotation* requestLinkAnnotation();
    PDFPath* requestPath();
    PDFImage* requestImage();
    PDFPattern* requestPattern();
    PDFUriAction* requestUriAction();
    PDFClip* requestClip();
    PDFSubmitFormAction* requestSubmitFormAction();
    PDFTextField* requestTextField();
    PDFSharedElement* requestSharedElement();
    PDFSharedImage* requestSharedImage();
    PDFSharedForm* requestSharedForm();
    PDFListBox* requestListBox();
    PDFGotoAction* requestGotoAction();
    PDFJavaScriptAction* requestJavaScriptAction();
    PDFResetFormAction* requestResetFormAction();
    PDFField* requestField();
    void setServer(const char* host, unsigned short port);
    void setWatcher(const char* host, unsigned short port);
    void setZazIzovivAliasTag(const char* tag);
    // Out-text members: with a null buffer *length receives the text's length + 1; with a buffer of that
    // size it receives the length and the buffer the text and a zero byte.
    void getZazIzovivAliasName(char* buffer, int* length);
    void getRvmWatcherHost(char* buffer, int* length);
    unsigned short getRvmWatcherPort();
    void getZazIzovivHost(char* buffer, int* length);
    unsigned short getZazIzovivPort();

private:
    PDFFactory* factory_;
};

class CppPDFDocument : public CppPDFObject {
public:
    enum OriginType : int { topLeft = 0, bottomLeft = 1 };

    CppPDFDocument();
    CppPDFDocument(PDFDocument* document);
    CppPDFDocument(const CppPDFDocument&) = default;
    CppPDFDocument& operator=(const CppPDFDocument&) = default;
    CppPDFDocument& operator=(PDFDocument* document);
    ~CppPDFDocument() = default;
    virtual operator PDFDocument*();

    PDFPage* getPage();
    PDFBookmarker* getBookmarker();
    PDFFactory* getFactory();
    void reset();
    void commitPage();
    void save(const char* fileName);
    void setPageSize(double width, double height);
    void setMargins(double top, double left, double bottom, double right);
    double getPageHeight();
    double getPageWidth();
    double getOriginY();
    double getOriginX();
    void setMultilineBreakString(const char* text);
    // A null text or a length below 1 changes nothing.
    void setMultilineBreakString(const char* text, int length);
    void scopeToForm(PDFSharedForm* form);
    void setInfoOptions(const char* creator, const char* title, const char* subject, const char* keywords,
                        const char* author);
    void setEventLogger(const char* name);
    void setFileLogger(const char* folder, const char* file, int32_t first, int32_t second, const char* name);
    OriginType getOrigin();
    void setOrigin(OriginType origin);
    void getMultilineBreakString(char* buffer, int* length);
    PdfRGB getUrlColor();
    ePdfSimulatePatterns getSimulatePatterns();
    int getPageNumber();

private:
    PDFDocument* document_;
};

class CppPDFPage : public CppPDFObject {
public:
    CppPDFPage();
    CppPDFPage(PDFPage* page);
    CppPDFPage(const CppPDFPage&) = default;
    CppPDFPage& operator=(const CppPDFPage&) = default;
    CppPDFPage& operator=(PDFPage* page);
    ~CppPDFPage() = default;
    virtual operator PDFPage*();

    void reset();
    void addElement(PDFElement* element);
    void addAnnotation(PDFAnnotation* annotation);

private:
    PDFPage* page_;
};

class CppPDFBookmarker : public CppPDFObject {
public:
    CppPDFBookmarker();
    CppPDFBookmarker(PDFBookmarker* bookmarker);
    CppPDFBookmarker(const CppPDFBookmarker&) = default;
    CppPDFBookmarker& operator=(const CppPDFBookmarker&) = default;
    CppPDFBookmarker& operator=(PDFBookmarker* bookmarker);
    ~CppPDFBookmarker() = default;
    virtual operator PDFBookmarker*();

    // The label is length bytes of text; the element is where the bookmark leads (null: the page top).
    void addBookmark(int level, char* label, int length, PDFElement* element);
    int getBookmarkLevel();
    void resetBookmarks();
    void reset();

private:
    PDFBookmarker* bookmarker_;
};

#endif
