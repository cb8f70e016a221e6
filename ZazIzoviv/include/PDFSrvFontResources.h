// Font resolution of the server: a font name becomes one of the 14 standard Type1 fonts, a TrueType font of
// the server's font folders, or the Times fallback; the font and its dependants (widths, descriptor, program)
// are registered in the cache and the document, and the font's resource name, identity and widths come back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class PDFSrvCacheResource;
class SvsFont;

// What font resolution needs of a document.
class PDFSrvFontRegistry {
public:
    virtual ~PDFSrvFontRegistry() = default;
    // The document's table or the cache knows the identity; name is its resource name in the document.
    virtual bool findResource(uint32_t crc, int16_t type, std::string& name) = 0;
    virtual bool addResource(uint32_t crc, int16_t type, const std::string& part1, const std::string& part2,
                             uint32_t nextCrc, std::string& name, uint32_t flags) = 0;
    // The cached resource referenced once for the caller, or null.
    virtual PDFSrvCacheResource* cachedResource(uint32_t crc, int16_t type) = 0;
    // A soft message (type 2) to the document's error protocol.
    virtual void logSoft(const std::string& text) = 0;
};

struct PDFSrvFontSearch {
    std::vector<std::string> fontFilesPaths;  // "Font Files Paths"
    // The server font list: describes a font by name (fills the font, adds flags); may be empty.
    std::function<bool(const std::string& name, SvsFont& font)> serverFont;
};

// crc32 of the name continued over the type as two bytes, low byte first.
uint32_t pdfSrvFontIdentity(const std::string& name, int16_t type);
// crc32 of an identity continued over a fixed word ("Widths", "Descriptor", "Embeded").
uint32_t pdfSrvDependentIdentity(uint32_t parent, const char* word);
// What a font's head carries beside its dictionary: the type (two bytes, low byte first) and a 256-bit
// digest of the name the font was asked by. The identity is only a CRC-32 of the two, which another name
// can have; the tag says whose the font is.
std::string pdfSrvFontTag(int16_t type, const std::string& name);

// Resolves and registers a font; widths receives N followed by N widths. Raises 0x7D449AE3, 0x7D4447C4 or
// 0x7D416C18 when the font cannot be registered or its widths are missing.
void pdfSrvGetFontResource(PDFSrvFontRegistry& doc, const PDFSrvFontSearch& search, const std::string& fontName,
                           uint16_t type, std::vector<int32_t>& widths, uint32_t& crc, std::string& name);

class PDFPrimitiveState;
// The resource name a document gives a chain head: the short name of a standard font, else "F", "Im" or
// "Fm" with the document's next number of that kind; empty for a resource that is not named.
std::string pdfSrvResourceName(uint32_t crc, int16_t type, PDFPrimitiveState& numbering);
