// Any bytes as a TIFF container: the directories are read within the file, and every tag found
// is read as a scalar and as an array, into a block of its own and into a small buffer.
#include "chartengine/hbwfiles.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    RamFile *rf = AllocRamFile(uint32_t(size));
    IOStream s;
    if (!rf || IOopen(&s, GetRamFileName(rf), 0, 1) != 0) std::abort();
    IOwrite(&s, data, int32_t(size));
    IOseek(&s, 0, 0);
    TiffReader *r = Tiff_AllocInputInfo(&s);
    if (Tiff_ReadHeader(r) == 0) {
        uint32_t n = VTAB_GetEntryCount(r->entries);
        for (uint32_t i = 0; i < n && i < 64; ++i) {
            uint16_t tag = static_cast<TiffEntry *>(VTAB_GetEntryPtr(r->entries, i))->tag;
            if (!Tiff_FindEntry(r, tag)) std::abort();
            uint32_t v;
            Tiff_ReadScalarTag(r, tag, &v);
            void *block = nullptr;
            uint32_t len = 0;
            if (Tiff_ReadArrayTag(r, tag, &block, &len) == 0 && !block) std::abort();
            _FreePtr(block, __FILE__, __LINE__);
            uint8_t small[7];
            void *buf = small;
            len = sizeof small;
            Tiff_ReadArrayTag(r, tag, &buf, &len);
        }
    }
    Tiff_FreeInputInfo(r);
    IOclose(&s);
    FreeRamFile(rf);
    return 0;
}
