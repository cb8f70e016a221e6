// CRC-32 of resource identities through zlib.
#include "pdfservices/crc.h"

#include <zlib.h>

uint32_t pdfCrc32(uint32_t seed, const void* bytes, size_t len) {
    uLong c = seed;
    const Bytef* p = static_cast<const Bytef*>(bytes);
    while (len > 0) {
        uInt piece = len > 0x40000000u ? 0x40000000u : static_cast<uInt>(len);
        c = crc32(c, p, piece);
        p += piece;
        len -= piece;
    }
    return static_cast<uint32_t>(c);
}
