// Annotations: the entries of one PDF annotation dictionary as tokens, its rectangle and its actions by
// trigger key, turned into an annotation record at commit. The link subtype is what elements and hosts put
// over page content; form fields (PDFField.h) derive from the same base.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PDFObject.h"
#include "pdfservices/PDFPrimitive.h"
#include "talsp/containers.h"

class PDFAction;
class PDFFactory;
class SvsStreamableAnnotation;

class PDFAnnotation : public PDFObject {
public:
    enum borderStyle { solid = 0, dashed = 1 };

    void reset() override;
    ~PDFAnnotation() override;
    virtual void getContent(std::string& out);
    virtual unsigned getContentSize();
    // Page coordinates, unchanged.
    virtual void setRect(const PDFRect& rect);
    // Host coordinates relative to the document's origin.
    virtual void setRect(double x, double y, double width, double height);
    // A new count-prefixed array (element 0 the count) of the one resource the entries use; caller deletes.
    virtual uint32_t* getCRCs();
    virtual void resolve();
    // Adds this annotation's record as a child of parent.
    virtual void getStreamable(SvsStreamableAnnotation& parent);
    // The same record with its rectangle moved to rect: a link of an element inside a shared form, once for
    // each place the form is put.
    void getStreamablePlaced(SvsStreamableAnnotation& parent, const PDFRect& rect);
    // Annotation objects this annotation contributes; dynamicCount receives its dynamic fields.
    virtual int16_t getCount(int16_t& dynamicCount);
    virtual bool isField() const { return false; }
    virtual uint32_t* getResourceList();
    // "C" and "Border" (the last call counts; written at resolve). The width is written in whole points from
    // 0 (no border) to 32767: a negative width, or one that is no number, is 0, a larger one 32767; an
    // infinite width or colour is refused. For the dashed style, a dash count below 0 or dashes readers
    // cannot draw (a negative length, or no dash above 0) are refused with the bad-argument error, and the
    // annotation keeps the border it had.
    virtual void setBorder(PdfRGB color, double width, borderStyle style, int dashCount, const int* dashArray);

    void setVisibility(short flags);
    // The annotation takes the action; the first action given for a trigger stays, a later one stays the
    // caller's. A null action is ignored.
    void setEnterAction(PDFAction* action);
    void setExitAction(PDFAction* action);
    void setButtonDownAction(PDFAction* action);
    void setButtonUpAction(PDFAction* action);
    void setAction(PDFAction* action);

    bool getIsResolved() const { return resolved_; }
    const PDFRect& getRect() const { return rect_; }
    TSTValMap<std::string, PDFAction*>& getActions() { return actions_; }
    TSTValDlist<PDFPrimitive*>& getPrimitives() { return buffers_; }

protected:
    PDFAnnotation();
    virtual PDFPrimitive* getCurrentPrimitive();
    // True (after logging) when the annotation is resolved and must not change.
    bool refuseChange() const;
    PDFFactory* factory() const;
    // True when the action was stored (the annotation owns it from then on).
    bool storeAction(const std::string& key, PDFAction* action);
    // The record's content, CRC list and actions, as every kind fills them.
    void fillRecord(SvsStreamableAnnotation& record);
    // One action record per action a reader can carry out, with its trigger key.
    void addActionRecords(SvsStreamableAnnotation& record);
    void setResourceCrc(uint32_t crc) { resourceCrc_ = crc; }
    uint32_t getResourceCrc() const { return resourceCrc_; }
    bool getHasBorder() const { return hasBorder_; }
    void setHasBorder(bool b) { hasBorder_ = b; }
    bool getHasFags() const { return flagsWritten_; }
    void setHasFags(bool b) { flagsWritten_ = b; }
    // The highlighting mode ("H"); one entry, so a kind with its own mode replaces the default in place.
    void setHighlighting(char mode);

private:
    void writeConstructionTokens();
    void giveBackActions();

    uint32_t resourceCrc_ = 0;
    char highlight_ = 'N';
    // "C" and "Border" of the last setBorder, written at resolve so a dictionary never holds them twice.
    std::string borderTokens_;
    // Where resolve wrote "Rect" in the content, for a record of the annotation placed elsewhere.
    size_t rectAt_ = 0, rectEnd_ = 0;
    bool resolved_ = false;
    bool hasBorder_ = false;
    bool flagsWritten_ = false;
    PDFRect rect_;
    TSTValMap<std::string, PDFAction*> actions_;
    TSTValDlist<PDFPrimitive*> buffers_;
};

class PDFLinkAnnotation : public PDFAnnotation {
public:
    void reset() override;
    ~PDFLinkAnnotation() override = default;

protected:
    friend class PDFFactory;
    PDFLinkAnnotation();
};

// How a field's border looks: colours (a component of -1: no colour), width, style and, for the dashed
// style, getDashLen() dashes from getDashArray(). A field's setBorder gives its border a copy of the dashes
// it is given. setDashLen and setDashArray may come in either order: neither reads an array of the caller's.
// Such an array stays the caller's and must hold getDashLen() values when the field is resolved: the dashes
// are read and checked then (an array readers cannot draw is refused with the bad-argument error, and the
// field stays unresolved until its border is mended). A count past the border's own copy draws the dashes
// the copy holds, no more.
class PDFBorder {
public:
    enum borderStyle { solid = 0, dashed = 1 };
    PDFBorder() = default;
    PDFBorder(const PDFBorder& other) { *this = other; }
    PDFBorder& operator=(const PDFBorder& other);
    PdfRGB& getBackColor() { return backColor_; }
    PdfRGB& getForeColor() { return foreColor_; }
    double getLineWidth() const { return lineWidth_; }
    void setLineWidth(double w) { lineWidth_ = w; }
    borderStyle getLineStyle() const { return lineStyle_; }
    void setLineStyle(borderStyle s) { lineStyle_ = s; }
    int getDashLen() const { return dashLen_; }
    // A count below 0, or one that would draw from the border's own copy dashes readers cannot (a negative
    // length, or no dash above 0), is refused with the bad-argument error, and the border keeps what it had.
    void setDashLen(int length);
    int* getDashArray() const { return dashArray_; }
    // Nothing is read here; the array is read and checked when the field is resolved.
    void setDashArray(int* dashes);

private:
    friend class PDFField;
    // Keeps its own copy of count dashes (a caller's array on the stack is gone by the time the field is
    // resolved) and points the dash array at it.
    void keepDashes(int count, const int* dashes);
    // The dashes to draw from the dash array: the dash count, but no more than the border's own copy holds
    // when the array is that copy (a count raised without an array of the caller's names no more dashes).
    int drawnDashCount() const;

    PdfRGB backColor_{-1, -1, -1};
    PdfRGB foreColor_{-1, -1, -1};
    double lineWidth_ = 1.0;
    borderStyle lineStyle_ = solid;
    int dashLen_ = 0;
    int* dashArray_ = nullptr;
    std::vector<int> ownDashes_;
};
