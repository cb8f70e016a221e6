// The element base of everything drawn on a page, the pooled clip rectangle, and the stroked element
// with its graphics-state setters. Content is kept as token buffers and frozen by one resolve.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "PDFObject.h"
#include "pdfservices/PDFPrimitive.h"
#include "talsp/containers.h"

class PDFAction;
class PDFAnnotation;
class PDFFactory;

class PDFClip : public PDFObject {
public:
    void reset() override;
    ~PDFClip() override;
    virtual void setClippingRegion(const PDFRect& rect);
    virtual void resolve() { resolved_ = true; }
    // x, y, width, height in host coordinates of the document's origin.
    void setClippingRegion(double x, double y, double width, double height);
    const PDFRect& getRect() const { return rect_; }
    bool getIsResolved() const { return resolved_; }
    void getStart(std::string& out);
    unsigned getStartSize();
    void getEnd(std::string& out);
    unsigned getEndSize();

protected:
    friend class PDFFactory;
    PDFClip() = default;

private:
    bool resolved_ = false;
    PDFRect rect_;
};

class PDFElement : public PDFObject {
public:
    void reset() override;
    ~PDFElement() override;
    virtual void resetDefaults();
    virtual void getContent(std::string& out);
    virtual unsigned getContentSize();
    virtual const PDFRect& getBoundingRect() const { return rect_; }
    virtual void annotateWithURL(const char* url);
    virtual void resolve();
    virtual void getCRCs(std::set<uint32_t>& crcs);
    virtual void annotateWithJavaScript(const char* script);

    PDFRect& getRect() { return rect_; }
    uint32_t& getCrc() { return crc_; }
    bool getIsResolved() const { return resolved_; }
    PDFAnnotation* getAnnotation() const { return link_; }
    void setAnnotation(PDFAnnotation* annotation);
    PDFClip* getClipRegion() const { return clip_; }
    void setClipRegion(PDFClip* clip);
    TSTValDlist<PDFPrimitive*>& getPrimitives() { return buffers_; }
    double getWidth() const { return rect_.Right() - rect_.Left(); }
    double getHeight() const { return rect_.Top() - rect_.Bottom(); }

protected:
    PDFElement();
    virtual PDFPrimitive* getCurrentPrimitive();
    virtual void addCRC(uint32_t crc) { crc_ = crc; }
    // Empties the buffers for the element's next use: by default the first is emptied and the others go.
    virtual void resetBuffers();
    // True (after logging the soft error) when the element is resolved and must not change.
    bool refuseChange() const;
    PDFFactory* factory() const;

private:
    // The action a link over the element will carry, requested and filled; what it replaces goes back.
    void setPendingAction(PDFAction* action);
    template <class Action, class Fill>
    void annotateWith(const char* what, const void* given, Action* (PDFFactory::*request)(), Fill fill);

    PDFAction* pendingAction_ = nullptr;
    PDFRect rect_;
    uint32_t crc_ = 0;
    bool resolved_ = false;
    PDFAnnotation* link_ = nullptr;
    TSTValDlist<PDFPrimitive*> buffers_;
    PDFClip* clip_ = nullptr;
};

class PDFStrokedElement : public PDFElement {
public:
    void reset() override;
    virtual void setLinewidth(double width);
    virtual void setFillColorRGB(double r, double g, double b);
    virtual void setStrokeColorRGB(double r, double g, double b);
    // values must hold count integers; a null pointer or a count of 0 or less writes an empty dash array
    // (a solid line). An array readers draw nothing of (a negative length, or no dash above 0) is refused
    // with the bad-argument error, and nothing is written.
    virtual void setDash(int phase, int count, const int* values);
    const PdfRGB& getStrokeColor() const { return stroke_; }
    const PdfRGB& getFillColor() const { return fill_; }

protected:
    PDFStrokedElement() = default;
    double getCurrentLineWidth() const { return lineWidth_; }
    void setCurrentLineWidth(double w) { lineWidth_ = w; }

private:
    void setColor(PdfRGB& kept, double r, double g, double b, const char* op);
    PdfRGB stroke_{-1, -1, -1};
    PdfRGB fill_{-1, -1, -1};
    double lineWidth_ = 1.0;
};

// The content of elements in drawing order, as a page or form holds them: consecutive elements with the same
// clip share one clip start and end. Each reading starts outside any clip, so reading twice gives the same.
void pdfElementsContent(TSTValDlist<PDFElement*>& elements, std::string& out);
// The size the content takes, for reserving room.
unsigned pdfElementsContentSize(TSTValDlist<PDFElement*>& elements);
