// Any bytes as a Windows metafile played into a small picture: played or refused with an error, never read
// past; object slots, counts of points and texts are checked against each record.
// Then the same bytes from a file that says it is larger than they are (imaging_fuzz.h: sparse, grown by
// what its last four bytes say), read by name and mapped whole.
#include "imaging_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    imaging_fuzz::run(
        [&](imaging::KitHandle* h) { return imaging::kitRenderMetafile(data, size, 48, 32, 0xC0C0C0, nullptr, 0, h); });
    imaging_fuzz::runSparseMapped(data, size, [](const uint8_t* bytes, size_t n, imaging::KitHandle* h) {
        return imaging::kitRenderMetafile(bytes, n, 48, 32, 0xC0C0C0, nullptr, 0, h);
    });
    return 0;
}
