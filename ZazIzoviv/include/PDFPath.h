// Path elements: construction and painting operators in host coordinates, turned into page space.
#pragma once

#include "PDFElement.h"

// A path is built up by construction calls and finished by a paint call. Its constructor is
// protected, so host code gets instances through PDFFactory instead of creating them directly.
class PDFPath : public PDFStrokedElement {
public:
    // Callers hand these to paint as a plain int, so the numbers are part of the interface: 4 must
    // stay closeFillStroke for a caller that passes 4.
    enum PaintMethod {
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
    ~PDFPath() override = default;
    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void lineClose();
    void line(double x1, double y1, double x2, double y2);
    void rectangle(double x, double y, double width, double height);
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void circle(double x, double y, double radius);
    void paint(int method);

    // The control-point factor of circle's four arcs.
    static constexpr double kCircleFactor = 0.5773502691896;

    // Works on the caller's own x and y through the references, so keep copies if the host
    // coordinates are still needed.
    void origin(double& x, double& y) const;

protected:
    friend class PDFFactory;
    PDFPath() = default;
    void adjustBoundingRect(double x, double y);

private:
    void point(double x, double y, const char* op);
};
