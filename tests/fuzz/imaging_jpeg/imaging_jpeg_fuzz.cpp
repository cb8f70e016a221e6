// Any bytes as a JPEG file: decoded or refused with an error, never read past and never looping on scans;
// a decoded image reads back within its sizes and keeps its colours when reduced.
// Then the same bytes from a file that says it is larger than they are (imaging_fuzz.h: sparse, grown by
// what its last four bytes say), read by name.
#include "imaging_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes;
    if (size < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) bytes = {0xFF, 0xD8, 0xFF};
    bytes.insert(bytes.end(), data, data + size);
    imaging_fuzz::run(bytes.data(), bytes.size(), false, [&](imaging::KitHandle* h) { return imaging::kitLoadMemory(bytes.data(), bytes.size(), h); });
    imaging_fuzz::runSparseFile(bytes.data(), bytes.size());
    return 0;
}
