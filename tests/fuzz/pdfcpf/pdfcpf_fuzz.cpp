// Any bytes as a font metric file of the server font list (".cpf"; such files may be placed by hand): the
// reader refuses what it cannot check, and what it accepts writes back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "pdfservices/SvsFontMetrics.h"

namespace {
std::filesystem::path scratch() {
    static std::filesystem::path dir = [] {
        char tmpl[] = "/tmp/fuzz-pdfcpf.XXXXXX";
        const char* d = mkdtemp(tmpl);
        if (!d) std::abort();
        return std::filesystem::path(d);
    }();
    return dir;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file = (scratch() / "font.cpf").string();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    SvsFont font;
    std::string reason;
    if (SvsFont::readCpf(file, font, &reason)) {
        const std::string copy = (scratch() / "copy.cpf").string();
        if (!font.writeCpf(copy)) std::abort();
        std::ifstream in(copy, std::ios::binary);
        std::string back((std::istreambuf_iterator<char>(in)), {});
        if (back != std::string(reinterpret_cast<const char*>(data), size)) std::abort();
    } else if (reason.empty()) {
        std::abort();  // a refusal always says why
    }
    return 0;
}
