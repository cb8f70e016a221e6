// Object and resource-name numbering of one PDF file.
#include "pdfservices/PDFPrimitiveState.h"

// Hands out runs of consecutive numbers from five independent counters, which start at the values
// the caller passes in. One mutex covers them all, so threads drawing from the same counter at
// once get separate runs.
PDFPrimitiveState::PDFPrimitiveState(uint32_t o, uint32_t f, uint32_t i, uint32_t c, uint32_t fm)
    : object_(o), font_(f), image_(i), colorSpace_(c), form_(fm) {}

namespace {
// With counter at 7 and n = 3 the caller owns 7, 8 and 9, and counter moves to 10. Callers hold
// m_.
uint32_t take(uint32_t& counter, uint32_t n) {
    uint32_t first = counter;
    counter += n;
    return first;
}
}  // namespace

uint32_t PDFPrimitiveState::getNextReferenceNumber(uint32_t n) {
    std::lock_guard<std::mutex> g(m_);
    return take(object_, n);
}
uint32_t PDFPrimitiveState::getNextFontNumber(uint32_t n) {
    std::lock_guard<std::mutex> g(m_);
    return take(font_, n);
}
uint32_t PDFPrimitiveState::getNextImageNumber(uint32_t n) {
    std::lock_guard<std::mutex> g(m_);
    return take(image_, n);
}
uint32_t PDFPrimitiveState::getNextColorSpaceNumber(uint32_t n) {
    std::lock_guard<std::mutex> g(m_);
    return take(colorSpace_, n);
}
uint32_t PDFPrimitiveState::getNextFormNumber(uint32_t n) {
    std::lock_guard<std::mutex> g(m_);
    return take(form_, n);
}
// Reserves nothing: another thread may take this number once the lock is released.
uint32_t PDFPrimitiveState::peekNextReferenceNumber() const {
    std::lock_guard<std::mutex> g(m_);
    return object_;
}
