// Any bytes as the message file a host names for the PDF builder: loading keeps what parses, and every
// text it holds can be filled with arguments, whatever its placeholders.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "talsp/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string file = [] {
        char tmpl[] = "/tmp/fuzz-pdfmessages.XXXXXX";
        const char* d = mkdtemp(tmpl);
        if (!d) std::abort();
        return std::string(d) + "/pdf.msg";
    }();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    EFMessageSet set;
    set.add(0x7D410969, "default text %1");
    if (!set.load(file)) std::abort();
    for (uint32_t number : {0x7D410969u, 0x7D476A39u, 0u, 0xFFFFFFFFu, 1u}) {
        set.getMessage(number);
        set.getMessage(number, {"one", "%2", ""});
    }
    return 0;
}
