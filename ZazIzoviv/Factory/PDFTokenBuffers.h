// The token-buffer list that elements and actions keep their content in: joining, sizing and freeing it,
// each under the list's own mutex.
#pragma once

#include <string>

#include "pdfservices/PDFPrimitive.h"
#include "talsp/containers.h"

inline void pdfAppendTokens(TSTValDlist<PDFPrimitive*>& buffers, std::string& out) {
    TFGuard g(buffers.mutex());
    for (PDFPrimitive* p : buffers.items()) p->getTokens(out);
}

inline unsigned pdfTokensSize(TSTValDlist<PDFPrimitive*>& buffers) {
    TFGuard g(buffers.mutex());
    size_t n = 0;
    for (PDFPrimitive* p : buffers.items()) n += p->getSize();
    return static_cast<unsigned>(n);
}

inline void pdfDeleteBuffers(TSTValDlist<PDFPrimitive*>& buffers) {
    TFGuard g(buffers.mutex());
    for (PDFPrimitive* p : buffers.items()) delete p;
    buffers.items().clear();
}
