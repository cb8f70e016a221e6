// The base of every pooled object of the document model, the rectangle and colour value types, and the
// resource kinds shared with the server.
#pragma once

#include <atomic>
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
    // Whether a page not yet committed, a form, a field, an annotation, an element or a placement holds the
    // object now. A held object is not given back by the host: its holder draws it, names it or gives it
    // back itself when it is committed or reset, and the object goes back to the factory when the last of
    // its holders lets go of it.
    bool isHeld() const { return holds_.load(std::memory_order_acquire) > 0; }
    // What holds it (the last to take it), while it is held: "a page not yet committed", "a form" ...
    const char* heldBy() const { return heldBy_.load(std::memory_order_acquire); }

protected:
    PDFObject() = default;
    PDFObject(const PDFObject&) = delete;
    PDFObject& operator=(const PDFObject&) = delete;

private:
    friend struct PDFHolding;
    bool reuse_ = true;
    PDFDocument* document_ = nullptr;
    std::atomic<int32_t> holds_{0};
    std::atomic<const char*> heldBy_{""};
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
