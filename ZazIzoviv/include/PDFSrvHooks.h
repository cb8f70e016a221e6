// Where the server's file writer and resource cache plug in. Both live in files of their own and install
// themselves once (from a static object of their source file) through these calls; until a file writer is
// installed the first step of a file job fails and save raises its defined error, and until a resource
// cache is installed resources are not found and cannot be added.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdfservices/SvsDeflate.h"

class PDFSrvDocument;

class PDFSrvFileWriterApi {
public:
    virtual ~PDFSrvFileWriterApi() = default;
    // Header, linearization dictionary, first-page cross-reference, catalog and page 0.
    virtual void writeDocumentHead(PDFSrvDocument& doc) = 0;
    // Page pageNumber (1 to spooled pages - 1).
    virtual void writePage(PDFSrvDocument& doc, int32_t pageNumber) = 0;
    virtual void writeSharedObjects(PDFSrvDocument& doc) = 0;
    virtual void writeDocumentTail(PDFSrvDocument& doc) = 0;
    // Drops what the writer keeps for the document: after a failed file step, and when the document dies.
    virtual void discardDocument(PDFSrvDocument&) {}
};

class PDFSrvResourceApi {
public:
    virtual ~PDFSrvResourceApi() = default;
    virtual bool findResource(PDFSrvDocument& doc, uint32_t crc, uint16_t type, std::string& name) = 0;
    // drawn: where part2 may hold other than 0, when that is known (SvsDeflate.h); may be null.
    virtual bool addResource(PDFSrvDocument& doc, uint32_t crc, uint16_t type, const std::string& part1,
                             std::string_view part2, uint32_t nextCrc, std::string& name, uint32_t flags,
                             const SvsDrawnStretches* drawn) = 0;
    virtual void getFontResource(PDFSrvDocument& doc, const std::string& fontName, uint16_t type,
                                 std::vector<int32_t>& widths, uint32_t& crc, std::string& name) = 0;
    // Releases what the document holds of the cache (its resource table's references).
    virtual void releaseDocument(PDFSrvDocument& doc) = 0;
    // Purge steps of job kinds 1 and 2: return the next state, negative when finished.
    virtual int32_t purgeMemory(int32_t state) = 0;
    virtual int32_t purgeDisk(int32_t state) = 0;
    // Clears the pending flag of a purge (kind 1 memory, 2 disk) when its job ends.
    virtual void purgeFinished(int32_t kind) = 0;
    virtual void shutdown() = 0;
};

// The installed objects are not owned and must live until the process ends.
void PDFSrvInstallFileWriter(PDFSrvFileWriterApi* writer);
PDFSrvFileWriterApi* PDFSrvFileWriter();
void PDFSrvInstallResources(PDFSrvResourceApi* resources);
PDFSrvResourceApi* PDFSrvResources();
