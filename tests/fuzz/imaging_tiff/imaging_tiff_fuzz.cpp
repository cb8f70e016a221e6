// Any bytes as a TIFF file: decoded or refused with an error, never read past, libtiff's allocations held
// to the kit's limit; a decoded image reads back within its sizes and keeps its colours when reduced.
// Then the same bytes from a file that says it is larger than they are (imaging_fuzz.h: sparse, grown by
// what its last four bytes say), read by name.
#include "imaging_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    imaging_fuzz::run(data, size, false, [&](imaging::KitHandle* h) { return imaging::kitLoadMemory(data, size, h); });
    imaging_fuzz::runSparseFile(data, size);
    return 0;
}
