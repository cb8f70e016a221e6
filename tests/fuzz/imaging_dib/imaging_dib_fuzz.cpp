// Any bytes as a packed device-independent bitmap and, behind a file header, as a BMP file: decoded or
// refused with an error, never read or written past; a decoded image reads back within its sizes and keeps
// its colours when reduced.
// Then the same bytes from a file that says it is larger than they are (imaging_fuzz.h: sparse, grown by
// what its last four bytes say), read by name.
#include "imaging_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    imaging_fuzz::run(data, size, true, [&](imaging::KitHandle* h) { return imaging::kitImportDib(data, size, h); });
    std::vector<uint8_t> file = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The bits' offset from the first bytes of the data, so that it can point anywhere.
    if (size >= 4)
        for (int i = 0; i < 4; ++i) file[10 + i] = data[i];
    file.insert(file.end(), data, data + size);
    imaging_fuzz::run(file.data(), file.size(), false, [&](imaging::KitHandle* h) { return imaging::kitLoadMemory(file.data(), file.size(), h); });
    imaging_fuzz::runSparseFile(file.data(), file.size());
    return 0;
}
