// Any bytes as JPEG data looked at without decoding: never read past their end. What is found fit to stand
// for its picture ends with its end-of-image marker within the data, is found so again on that part alone
// and not on any shorter part, and has a size; the decoder then decodes it or refuses it with an error.
#include <cstdlib>

#include "imaging_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace imaging;
    imaging_fuzz::limitMemory();
    std::vector<uint8_t> bytes;
    if (size < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) bytes = {0xFF, 0xD8, 0xFF};
    bytes.insert(bytes.end(), data, data + size);
    KitJpegInfo info;
    if (!kitInspectJpeg(bytes.data(), bytes.size(), &info)) return 0;
    if (info.width <= 0 || info.height <= 0 || info.length < 4 || info.length > bytes.size()) std::abort();
    if (bytes[info.length - 2] != 0xFF || bytes[info.length - 1] != 0xD9) std::abort();
    KitJpegInfo again;
    if (!kitInspectJpeg(bytes.data(), info.length, &again) || again.length != info.length ||
        again.width != info.width || again.height != info.height)
        std::abort();
    for (size_t shorter : {info.length - 1, info.length / 2})
        if (kitInspectJpeg(bytes.data(), shorter, &again)) std::abort();
    imaging_fuzz::run([&](KitHandle* h) { return kitLoadMemory(bytes.data(), info.length, h); });
    return 0;
}
