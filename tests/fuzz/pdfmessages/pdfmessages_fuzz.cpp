// Any bytes as the message file a host names for the PDF builder: loading keeps what parses, and every
// text it holds can be filled with arguments, whatever its placeholders.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../pdf_scratch.h"
#include "talsp/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file = pdfFuzzWrite("pdf.msg", data, size);
    EFMessageSet set;
    set.add(0x7D410969, "default text %1");
    if (!set.load(file)) std::abort();
    for (uint32_t number : {0x7D410969u, 0x7D476A39u, 0u, 0xFFFFFFFFu, 1u}) {
        set.getMessage(number);
        set.getMessage(number, {"one", "%2", ""});
    }
    return 0;
}
