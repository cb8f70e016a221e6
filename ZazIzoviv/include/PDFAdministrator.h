// The administrator facade a host may use for the server settings. No bridge to the server's settings is
// ever made (connect stores nothing), so every settings, font-list and folder operation fails with message
// 0x7D46B691: the settings change in the registry and take effect at the server's next start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PDFObject.h"

class PDFSrvAdminProxy;

class PDFAdministrator {
public:
    PDFAdministrator() = default;
    ~PDFAdministrator();
    PDFAdministrator(const PDFAdministrator&) = delete;
    // Copies nothing of meaning: a facade never holds a bridge.
    PDFAdministrator& operator=(const PDFAdministrator&) { return *this; }
    void connect(const char* host, uint16_t port, const char* alias, bool);

    ePdfSimulatePatterns getSimulatePatterns();
    void setSimulatePatterns(ePdfSimulatePatterns v);
    void getTempFilesPaths(std::vector<std::string>& out);
    void setTempFilesPaths(const std::vector<std::string>& paths);
    bool getLinearizedPdf();
    void setLinearizedPdf(bool v);
    void getDefaultURLColor(int16_t& red, int16_t& green, int16_t& blue);
    void setDefaultURLColor(int16_t red, int16_t green, int16_t blue);
    bool getUseFontEmbeded();
    void setUseFontEmbeded(bool v);
    void getFontEmbeded(std::vector<std::string>& out);
    void setFontEmbeded(const std::vector<std::string>& names);
    void getFontEmbededLicensed(std::vector<std::string>& out);
    void setFontEmbededLicensed(const std::vector<std::string>& names);
    void getFontFilesPaths(std::vector<std::string>& out);
    void setFontFilesPaths(const std::vector<std::string>& paths);
    void getServerFontPath(std::string& out);
    void setServerFontPath(const std::string& path);
    int32_t getPageMaxQueueSize();
    void setPageMaxQueueSize(int32_t v);
    int16_t getPageCompressionFactor();
    void setPageCompressionFactor(int16_t v);
    int32_t getPageCompressionMinimalSize();
    void setPageCompressionMinimalSize(int32_t v);
    void getResourceCacheFilePath(std::string& out);
    void setResourceCacheFilePath(const std::string& path);
    int32_t getResourceCacheDiskSize();
    void setResourceCacheDiskSize(int32_t v);
    int32_t getResourceCacheMemorySize();
    void setResourceCacheMemorySize(int32_t v);
    int16_t getResourceCompressionFactor();
    void setResourceCompressionFactor(int16_t v);
    int32_t getThreadsConcurrentCount();
    void setThreadsConcurrentCount(int32_t v);
    void getResourceCacheFileName(std::string& out);
    bool addFont(const std::string& name);
    void getFontList(std::vector<std::string>& keys);
    void removeFont(const std::string& key);
    bool validPath(const std::string& path);

private:
    // Fails with 0x7D46B691 while no bridge exists, which is always.
    void requireBridge(int32_t line) const;
    PDFSrvAdminProxy* bridge_ = nullptr;
};
