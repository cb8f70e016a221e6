// Any bytes as a typed stream of a record that uses every compound kind (the first byte chooses
// the byte order): the read stays within the stream and its counts, and whatever it accepts is
// written back, read again and written again to the same bytes, and released whole.
#include "file_fixtures.h"

#include <cstdlib>

using namespace hbwtest;

namespace {
std::vector<uint8_t> write(Rec &r) {
    Ram ram;
    PKSControl c;
    InitControl(&c, 7, 2);
    PKSDescriptor d = recDescriptor();
    uint32_t n = 0, sized = 0;
    if (PKSWrite(&ram.s, &n, &r, &c, &d) != 0) std::abort();
    if (PKSSize(&sized, &r, &c, &d) != 0 || sized != n || n != GetRamFileSize(ram.rf)) std::abort();
    return ram.bytes();
}

int16_t read(const std::vector<uint8_t> &bytes, Rec &r, int16_t order) {
    Ram ram(bytes);
    PKSControl c;
    InitControl(&c, 7, order);
    PKSDescriptor d = recDescriptor();
    return PKSRead(&ram.s, nullptr, &r, &c, &d);
}

void release(Rec &r) {
    PKSControl c;
    InitControl(&c, 7, 2);
    PKSDescriptor d = recDescriptor();
    PKSFree(&r, &c, &d);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    Rec a{};
    if (read({data + 1, data + size}, a, (data[0] & 1) ? 1 : 2) == 0) {
        std::vector<uint8_t> once = write(a);
        Rec b{};
        if (read(once, b, 2) != 0) std::abort();
        if (write(b) != once) std::abort();
        release(b);
    }
    release(a);
    return 0;
}
