// Any bytes as a font metric file of the server font list (".cpf"; such files may be placed by hand): the
// reader refuses what it cannot check, and what it accepts writes back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "../pdf_scratch.h"
#include "pdfservices/SvsFontMetrics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file = pdfFuzzWrite("font.cpf", data, size);
    SvsFont font;
    std::string reason;
    if (SvsFont::readCpf(file, font, &reason)) {
        const std::string copy = (pdfFuzzFolder() / "copy.cpf").string();
        if (!font.writeCpf(copy)) std::abort();
        std::ifstream in(copy, std::ios::binary);
        std::string back((std::istreambuf_iterator<char>(in)), {});
        if (back != std::string(reinterpret_cast<const char*>(data), size)) std::abort();
    } else if (reason.empty()) {
        std::abort();  // a refusal always says why
    }
    return 0;
}
