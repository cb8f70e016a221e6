// Any bytes as a TrueType font file in a font folder: indexing the folder (table directory and name table
// only) and reading the font (metrics, widths, program) check every table offset and length against the
// file, so a damaged font is refused or read within its bytes.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "pdfservices/SvsFontMetrics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Folders are indexed once per process, so each input gets a folder of its own.
    char tmpl[] = "/tmp/fuzz-truetype.XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir) std::abort();
    const std::string file = std::string(dir) + "/face.ttf";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    SvsFont font;
    std::string reason;
    if (SvsFont::readTrueTypeFile(file, font, &reason)) {
        if (font.widths.size() != 256 || font.program.size() != size) std::abort();
    } else if (reason.empty()) {
        std::abort();
    }
    SvsFont found;
    SvsFont::findTrueTypeFont(dir, "face", found);
    SvsFont::findTrueTypeFont(dir, "Some Family Bold", found);
    std::filesystem::remove_all(dir);
    return 0;
}
