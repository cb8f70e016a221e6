// What is drawn on a page: the element base, stroked elements with their colours, width and dash, paths,
// text, and the clip rectangle. A client hands an element to the page through its conversion to PDFElement*.
#ifndef PDFWRAP_CPPPDFELEMENT_H
#define PDFWRAP_CPPPDFELEMENT_H

#include "CppPDFFrame.h"

// Handles on the builder's drawable objects, layered as element, stroked element, then path or
// text, with the clip standing apart under the root wrapper. A path or text wrapper holds four
// pointers, one for each level from object to its own kind, and a member works through the pointer
// of the class that declares it. Members other than the conversions are not virtual, so the
// declared type of the wrapper decides which level's reset, resolve or setter runs. Copies share
// one builder object, and a wrapper's end does not free it.
class CppPDFElement : public CppPDFObject {
public:
    CppPDFElement();
    CppPDFElement(PDFElement* element);
    CppPDFElement(const CppPDFElement&) = default;
    CppPDFElement& operator=(const CppPDFElement&) = default;
    CppPDFElement& operator=(PDFElement* element);
    ~CppPDFElement() = default;
    virtual operator PDFElement*();

    void reset();
    void annotateWithURL(const char* url);
    void resolve();
    void annotateWithJavaScript(const char* script);
    double getWidth();
    double getHeight();

private:
    PDFElement* element_;
};

class CppPDFStrokedElement : public CppPDFElement {
public:
    CppPDFStrokedElement();
    CppPDFStrokedElement(PDFStrokedElement* element);
    CppPDFStrokedElement(const CppPDFStrokedElement&) = default;
    CppPDFStrokedElement& operator=(const CppPDFStrokedElement&) = default;
    CppPDFStrokedElement& operator=(PDFStrokedElement* element);
    ~CppPDFStrokedElement() = default;
    virtual operator PDFStrokedElement*();

    void reset();
    void setLinewidth(double width);
    void setFillColorRGB(double red, double green, double blue);
    void setStrokeColorRGB(double red, double green, double blue);
    // values holds count dash and gap lengths; the builder copies them. Dashes readers draw nothing of (a
    // negative length, or no dash above 0) are refused.
    void setDash(int phase, int count, int* values);

private:
    PDFStrokedElement* stroked_;
};

class CppPDFPath : public CppPDFStrokedElement {
public:
    // The close variants join the last point to the start of the subpath before painting. The
    // evenOdd variants count crossings instead of winding: for two nested rectangles drawn in the
    // same direction the inner area has winding 2, so fill paints it, while evenOddFill sees an
    // even count and leaves a hole. endPath ends the path without painting it.
    enum PaintMethod : int {
        stroke = 0,
        closeStroke = 1,
        fill = 2,
        fillStroke = 3,
        closeFillStroke = 4,
        endPath = 5,
        evenOddFill = 6,
        evenOddFillStroke = 7,
        closeEvenOddFillStroke = 8,
    };

    CppPDFPath();
    CppPDFPath(PDFPath* path);
    CppPDFPath(const CppPDFPath&) = default;
    CppPDFPath& operator=(const CppPDFPath&) = default;
    CppPDFPath& operator=(PDFPath* path);
    ~CppPDFPath() = default;
    virtual operator PDFPath*();

    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void lineClose();
    void line(double x1, double y1, double x2, double y2);
    void rectangle(double x, double y, double width, double height);
    void paint(PaintMethod method);
    // A cubic Bezier curve from the current point to x3, y3, with the other two points as its
    // controls; a moveTo or an earlier segment has to supply the start.
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void circle(double x, double y, double radius);

private:
    PDFPath* path_;
};

class CppPDFText : public CppPDFStrokedElement {
public:
    // Decides which colours show: the fill colour for 0, the stroke colour and line width for 1,
    // and both for 2.
    enum renderType : int { renderFill = 0, renderStroke = 1, renderFillStroke = 2 };

    CppPDFText();
    CppPDFText(PDFText* text);
    CppPDFText(const CppPDFText&) = default;
    CppPDFText& operator=(const CppPDFText&) = default;
    CppPDFText& operator=(PDFText* text);
    ~CppPDFText() = default;
    virtual operator PDFText*();

    void reset();
    // The font, the flags and any link come first: insert reads them, once per text.
    void insert(double x, double y, const char* text, long length, double width, double height);
    // The name is not const, so a string literal needs a writable copy or a cast.
    void setFont(char* name, long size, ePdfResourceType type);
    void annotateWithURL(const char* url);
    void setLinewidth(double width);
    void setFillColorRGB(double red, double green, double blue);
    void setStrokeColorRGB(double red, double green, double blue);
    // Hides the stroked element's setDash, as the setters above hide theirs. With the values 6 and
    // 3 and a phase of 2, the line starts 2 units into the first dash: 4 drawn, 3 left out, then 6
    // drawn and so on.
    void setDash(int phase, int count, int* values);
    void setRenderMode(renderType mode);
    void resolve();
    void annotateWithJavaScript(const char* script);
    int getUnderline();
    void setUnderline(int value);
    int getStrikethrough();
    void setStrikethrough(int value);
    short getAlignment();
    void setAlignment(short flags);
    int getMultiline();
    void setMultiline(int value);
    int getWordwrap();
    void setWordwrap(int value);

private:
    PDFText* text_;
};

// Not an element: it has no conversion to PDFElement*, so a page's or shared form's addElement
// does not accept it. Its region is given by setClippingRegion and put to use by resolve, which
// takes no arguments.
class CppPDFClip : public CppPDFObject {
public:
    CppPDFClip();
    CppPDFClip(PDFClip* clip);
    CppPDFClip(const CppPDFClip&) = default;
    CppPDFClip& operator=(const CppPDFClip&) = default;
    CppPDFClip& operator=(PDFClip* clip);
    ~CppPDFClip() = default;
    virtual operator PDFClip*();

    void reset();
    void setClippingRegion(double x, double y, double width, double height);
    void resolve();

private:
    PDFClip* clip_;
};

#endif
