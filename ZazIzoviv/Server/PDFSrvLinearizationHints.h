// The hint stream of a linearized file: the sizes to reserve and the bytes of the page offset and shared
// object hint tables. Kept apart from the writer because its bit layout is fixed by the file format, not by
// how the writer walks the document.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PDFSrvHintSizes {
    uint64_t pageOffset = 0;    // the page offset hint table (its length is the stream's "S")
    uint64_t sharedObject = 0;  // the shared object hint table
    uint64_t outline = 0;       // the outline hint table (16 bytes when the document has outlines)
    uint64_t total() const { return pageOffset + sharedObject + outline; }
};

// pages n; F objects of the first page; S shared objects; refs shared object references of pages 2..n.
PDFSrvHintSizes pdfSrvHintSizes(uint32_t pages, uint32_t firstPageObjects, uint32_t sharedObjects, size_t refs,
                                bool outlines = false);

struct PDFSrvHintPage {
    uint32_t objects = 0;             // every object of the page (page object and content stream included)
    uint64_t length = 0;              // bytes of all its objects
    uint64_t contentLength = 0;       // bytes of its content stream object
    std::vector<uint32_t> sharedIds;  // indexes into the shared object table (empty for the first page)
};

struct PDFSrvHintInput {
    uint64_t firstPageOffset = 0;     // offsets are as if the hint stream were absent
    std::vector<PDFSrvHintPage> pages;
    uint32_t firstSharedNumber = 0;   // 0 without shared objects
    uint64_t firstSharedOffset = 0;
    uint32_t firstPageObjects = 0;    // F: the first entries of groupLengths
    std::vector<uint64_t> groupLengths;  // one per object of the first page, then one per shared object
    // The outline group: its first object (the root; 0 without outlines), where it starts as if the hint
    // stream were absent, its object count and its length in bytes.
    uint32_t outlineFirst = 0;
    uint64_t outlineOffset = 0;
    uint32_t outlineObjects = 0;
    uint64_t outlineLength = 0;
};

// The hint stream's data, exactly pdfSrvHintSizes(...).total() bytes long.
std::string pdfSrvAssembleHints(const PDFSrvHintInput& in);
