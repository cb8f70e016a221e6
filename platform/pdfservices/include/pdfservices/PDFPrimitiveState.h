// Object numbers and resource name numbers of one PDF file, each counting from its start value.
#pragma once

#include <cstdint>
#include <mutex>

class PDFPrimitiveState {
public:
    PDFPrimitiveState(uint32_t firstObject = 1, uint32_t firstFont = 1, uint32_t firstImage = 1,
                      uint32_t firstColorSpace = 1, uint32_t firstForm = 1);
    // Reserves n consecutive object numbers and returns the first.
    uint32_t getNextReferenceNumber(uint32_t n = 1);
    uint32_t getNextFontNumber(uint32_t n = 1);
    uint32_t getNextImageNumber(uint32_t n = 1);
    uint32_t getNextColorSpaceNumber(uint32_t n = 1);
    uint32_t getNextFormNumber(uint32_t n = 1);
    // The number the next reservation would return (nothing is reserved).
    uint32_t peekNextReferenceNumber() const;

private:
    mutable std::mutex m_;
    uint32_t object_, font_, image_, colorSpace_, form_;
};
