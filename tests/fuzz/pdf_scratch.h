// The scratch file of the PDF builder's harnesses: each input is written to a file of a private folder made
// once per process, since the readers under test read files by name.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

inline std::filesystem::path pdfFuzzFolder() {
    static const std::filesystem::path dir = [] {
        char tmpl[] = "/tmp/fuzz-pdf.XXXXXX";
        const char* d = mkdtemp(tmpl);
        if (!d) std::abort();
        return std::filesystem::path(d);
    }();
    return dir;
}

// Writes the input to name in the scratch folder; its full name.
inline std::string pdfFuzzWrite(const char* name, const uint8_t* data, size_t size) {
    std::string file = (pdfFuzzFolder() / name).string();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return file;
}
