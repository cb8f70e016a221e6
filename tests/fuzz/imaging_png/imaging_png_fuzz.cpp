// Any bytes as a PNG file: decoded or refused with an error, never read past; a decoded image reads back
// within its sizes and keeps its colours when reduced.
// Then the same bytes from a file that says it is larger than they are (imaging_fuzz.h: sparse, grown by
// what its last four bytes say), read by name.
#include "imaging_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint8_t magic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The harness fixes the signature so that every run reaches the PNG reader.
    std::vector<uint8_t> bytes(magic, magic + 8);
    if (size >= 8 && std::equal(magic, magic + 8, data)) bytes.clear();
    bytes.insert(bytes.end(), data, data + size);
    imaging_fuzz::run(bytes.data(), bytes.size(), false, [&](imaging::KitHandle* h) { return imaging::kitLoadMemory(bytes.data(), bytes.size(), h); });
    imaging_fuzz::runSparseFile(bytes.data(), bytes.size());
    return 0;
}
