// The base of every pooled object of the document model, the rectangle and colour value types, and the
// resource kinds shared with the server.
#pragma once

#include <cstdint>

#include "PDFTypes.h"

class PDFDocument;

class PDFObject {
public:
    virtual void reset() {}
    virtual ~PDFObject() = default;
    bool getReuse() const { return reuse_; }
    void setReuse(bool r) { reuse_ = r; }
    PDFDocument* getDocument() const { return document_; }
    void setDocument(PDFDocument* d) { document_ = d; }

protected:
    PDFObject() = default;
    PDFObject(const PDFObject&) = delete;
    PDFObject& operator=(const PDFObject&) = delete;

private:
    bool reuse_ = true;
    PDFDocument* document_ = nullptr;
};

// A rectangle in points, page space (y grows upwards). setRect takes top, left, bottom, right.
class PDFRect {
public:
    double Top() const { return top_; }
    void Top(double v) { top_ = v; }
    double Bottom() const { return bottom_; }
    void Bottom(double v) { bottom_ = v; }
    double Left() const { return left_; }
    void Left(double v) { left_ = v; }
    double Right() const { return right_; }
    void Right(double v) { right_ = v; }
    void setRect(double top, double left, double bottom, double right) {
        top_ = top;
        left_ = left;
        bottom_ = bottom;
        right_ = right;
    }

private:
    double top_ = 0;
    double bottom_ = 0;
    double left_ = 0;
    double right_ = 0;
};
