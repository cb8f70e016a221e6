// Any bytes as a TIFF file: decoded or refused with an error, never read past, libtiff's allocations held
// to the kit's limit; a decoded image reads back within its sizes and keeps its colours when reduced.
#include "imaging_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    imaging_fuzz::run(data, size, false, [&](imaging::KitHandle* h) { return imaging::kitLoadMemory(data, size, h); });
    return 0;
}
