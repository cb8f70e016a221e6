// The hint tables of a linearized file: page offset table (header, object counts, page lengths, shared
// reference counts, shared identifiers and numerators, content lengths) and shared object table (header,
// group lengths, signature flags). Every item is written most significant byte first; all widths used here
// are whole bytes, so no table needs bit padding except the signature flags.
#include "PDFSrvLinearizationHints.h"

#include <algorithm>
#include <stdexcept>

namespace {
void put(std::string& s, uint64_t v, int bytes) {
    if (bytes < 8 && v >> (8 * bytes)) throw std::out_of_range("hint item does not fit its width");
    for (int i = bytes - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
}  // namespace

PDFSrvHintSizes pdfSrvHintSizes(uint32_t pages, uint32_t firstPageObjects, uint32_t sharedObjects, size_t refs,
                                bool outlines) {
    PDFSrvHintSizes s;
    s.pageOffset = 36 + 12ull * pages;
    if (refs) s.pageOffset += 4ull * pages + 5ull * refs;
    uint64_t groups = uint64_t(firstPageObjects) + sharedObjects;
    s.sharedObject = 24 + 4 * groups + (groups + 7) / 8;
    s.outline = outlines ? 16 : 0;
    return s;
}

std::string pdfSrvAssembleHints(const PDFSrvHintInput& in) {
    size_t refs = 0;
    uint64_t minLength = UINT64_MAX, minContent = UINT64_MAX;
    for (const PDFSrvHintPage& p : in.pages) {
        refs += p.sharedIds.size();
        minLength = std::min(minLength, p.length);
        minContent = std::min(minContent, p.contentLength);
        if (p.objects < 2) throw std::logic_error("a page has at least its page object and content stream");
    }
    if (in.pages.empty()) throw std::logic_error("hint tables need a page");

    std::string h;
    // Page offset hint table header.
    put(h, 2, 4);                     // least number of objects in a page
    put(h, in.firstPageOffset, 4);
    put(h, 32, 2);                    // bits per object count
    put(h, minLength, 4);
    put(h, 32, 2);                    // bits per page length
    put(h, 0, 4);                     // least content offset
    put(h, 0, 2);                     // no content offsets
    put(h, minContent, 4);
    put(h, 32, 2);                    // bits per content length
    put(h, refs ? 32 : 0, 2);         // bits per shared reference count
    put(h, 32, 2);                    // bits per shared identifier
    put(h, refs ? 8 : 0, 2);          // bits per numerator
    put(h, 1, 2);                     // denominator
    for (const PDFSrvHintPage& p : in.pages) put(h, p.objects - 2, 4);
    for (const PDFSrvHintPage& p : in.pages) put(h, p.length - minLength, 4);
    if (refs) {
        for (const PDFSrvHintPage& p : in.pages) put(h, p.sharedIds.size(), 4);
        for (const PDFSrvHintPage& p : in.pages)
            for (uint32_t id : p.sharedIds) put(h, id, 4);
        for (const PDFSrvHintPage& p : in.pages)
            for (size_t i = 0; i < p.sharedIds.size(); ++i) put(h, 1, 1);
    }
    for (const PDFSrvHintPage& p : in.pages) put(h, p.contentLength - minContent, 4);

    // Shared object hint table: every group is one object.
    uint64_t minGroup = in.groupLengths.empty() ? 0 : *std::min_element(in.groupLengths.begin(), in.groupLengths.end());
    put(h, in.firstSharedNumber, 4);
    put(h, in.firstSharedOffset, 4);
    put(h, in.firstPageObjects, 4);
    put(h, in.groupLengths.size(), 4);
    put(h, 0, 2);                     // bits per object count of a group
    put(h, minGroup, 4);
    put(h, in.groupLengths.empty() ? 0 : 32, 2);
    for (uint64_t g : in.groupLengths) put(h, g - minGroup, 4);
    h.append((in.groupLengths.size() + 7) / 8, '\0');  // no group carries a signature

    // Outline hint table: one group, the root and its items.
    if (in.outlineFirst) {
        put(h, in.outlineFirst, 4);
        put(h, in.outlineOffset, 4);
        put(h, in.outlineObjects, 4);
        put(h, in.outlineLength, 4);
    }
    return h;
}
