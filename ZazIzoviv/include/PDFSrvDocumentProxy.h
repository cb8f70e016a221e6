// The document model's only road into the server for document work: owns the server document, copies the
// commit texts, and turns errors raised on the way into one error carrying the texts of all pending errors.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pdfservices/SvsDeflate.h"

class PDFSrvDocument;

class PDFSrvDocumentProxy {
public:
    PDFSrvDocumentProxy();
    ~PDFSrvDocumentProxy();
    PDFSrvDocumentProxy(const PDFSrvDocumentProxy&) = delete;
    PDFSrvDocumentProxy& operator=(const PDFSrvDocumentProxy&) = delete;

    int getSimulatePatterns();
    void getDefaultURLColor(int& red, int& green, int& blue);
    void setOptions(bool linearized, bool embedFonts);
    void setEventLogger(const char* name);
    void setFileLogger(const char* folder, const char* file, int32_t first, int32_t second, const char* name);
    bool findResource(uint32_t crc, uint16_t type, std::string& name);
    // drawn: where part2 may hold other than 0, when that is known (SvsDeflate.h).
    void addResource(uint32_t crc, uint16_t type, const std::string& part1, std::string_view part2,
                     uint32_t nextCrc, std::string& name, const SvsDrawnStretches* drawn = nullptr);
    void getFontResource(const char* fontName, uint16_t type, std::vector<int32_t>& widths, uint32_t& crc,
                         std::string& name);
    // Empty storage for a page's content, with the room of a page already spooled when there is one.
    std::string takeContentStorage();
    // The texts become the server document's (a caller that keeps its own passes copies).
    void commitPage(std::string fragment, std::string content, std::string annotations, std::string bookmarks,
                    const std::set<uint32_t>& ids);
    void save(const std::string& fileName, const std::string& catalogExtra, const std::string& info,
              const std::string& bookmarks);

    PDFSrvDocument* getServerDocument() const { return document_.get(); }

private:
    std::unique_ptr<PDFSrvDocument> document_;
};
