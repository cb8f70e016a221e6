// Resource identities: zlib's CRC-32 with a start value.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t pdfCrc32(uint32_t seed, const void* bytes, size_t len);
