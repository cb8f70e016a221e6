// Rectangles on their way into the file. Every token is held to the range readers keep reals in, but a
// rectangle's width and height are differences of its sides, and sums such as x + width are made before
// any token: with sides of any finite size they overflow to infinity, which no file may carry. So every
// side a rectangle keeps is held to half of that range; any difference of two sides then fits, and every
// page lies well within it.
#pragma once

#include <algorithm>

#include "PDFObject.h"
#include "pdfservices/PDFPrimitive.h"

inline double pdfHeldSide(double v) { return std::clamp(v, -PDFPrimitive::kMaxReal / 2, PDFPrimitive::kMaxReal / 2); }

inline void pdfSetHeldRect(PDFRect& r, double top, double left, double bottom, double right) {
    r.setRect(pdfHeldSide(top), pdfHeldSide(left), pdfHeldSide(bottom), pdfHeldSide(right));
}

inline void pdfSetHeldRect(PDFRect& r, const PDFRect& from) {
    pdfSetHeldRect(r, from.Top(), from.Left(), from.Bottom(), from.Right());
}
