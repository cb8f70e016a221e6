// Any bytes as a file's access list, narrowed for a group the file did not have: a list not of the stored form
// is refused as it was; a narrowed one keeps its length and every byte but the owning group's rights, which
// only lose rights, never gain one.
#include "files/access_list.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string given(reinterpret_cast<const char *>(data), size);
    std::string list = given;
    const bool narrowed = files::detail::narrowOwningGroup(list);
    if (list.size() != given.size()) std::abort();
    if (!narrowed) {
        if (list != given) std::abort();
        return 0;
    }
    if (size < 4 || (size - 4) % 8 != 0) std::abort();
    for (size_t e = 4; e < size; e += 8) {
        uint16_t kind, before, after;
        std::memcpy(&kind, given.data() + e, 2);
        std::memcpy(&before, given.data() + e + 2, 2);
        std::memcpy(&after, list.data() + e + 2, 2);
        if (std::memcmp(given.data() + e, list.data() + e, 2) != 0 ||
            std::memcmp(given.data() + e + 4, list.data() + e + 4, 4) != 0)
            std::abort();
        if ((after & ~before) != 0) std::abort();   // no right gained
        if (kind != 0x04 && after != before) std::abort();  // only the owning group's entry changes
    }
    return 0;
}
