// Resource identities: zlib's CRC-32 with a start value.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t pdfCrc32(uint32_t seed, const void* bytes, size_t len);
// pdfCrc32 of count zero bytes, worked out without them: a stretch of a picture known to be blank is
// identified in time that grows with the logarithm of its length, not with its bytes.
uint32_t pdfCrc32Zeros(uint32_t seed, uint64_t count);
