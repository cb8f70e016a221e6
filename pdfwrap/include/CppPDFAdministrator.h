// The builder's settings facade for client programs. The facade is not bound to the server's settings
// (they change in the registry and take effect at the server's next start), so every member but connect
// ends in CppPDFException with the facade's error.
#ifndef PDFWRAP_CPPPDFADMINISTRATOR_H
#define PDFWRAP_CPPPDFADMINISTRATOR_H

#include "CppPDFFrame.h"

// Owns its facade, as the factory wrapper owns its factory: no copies; assigning another facade deletes
// the one held before.
class CppPDFAdministrator {
public:
    CppPDFAdministrator();
    CppPDFAdministrator(PDFAdministrator* administrator);
    CppPDFAdministrator(const CppPDFAdministrator&) = delete;
    CppPDFAdministrator& operator=(const CppPDFAdministrator&) = delete;
    CppPDFAdministrator& operator=(PDFAdministrator* administrator);
    ~CppPDFAdministrator();
    virtual operator PDFAdministrator*();

    ePdfSimulatePatterns getSimulatePatterns();
    void setSimulatePatterns(ePdfSimulatePatterns value);
    void getTempFilesPaths(PDFStringList& paths);
    void setTempFilesPaths(const PDFStringList& paths);
    int getLinearizedPdf();
    void setLinearizedPdf(int value);
    void getDefaultURLColor(int16_t& red, int16_t& green, int16_t& blue);
    void setDefaultURLColor(int16_t red, int16_t green, int16_t blue);
    int getUseFontEmbeded();
    void setUseFontEmbeded(int value);
    void getFontEmbeded(PDFStringList& names);
    void setFontEmbeded(const PDFStringList& names);
    void getFontEmbededLicensed(PDFStringList& names);
    void setFontEmbededLicensed(const PDFStringList& names);
    void getFontFilesPaths(PDFStringList& paths);
    void setFontFilesPaths(const PDFStringList& paths);
    int32_t getPageMaxQueueSize();
    void setPageMaxQueueSize(int32_t value);
    int16_t getPageCompressionFactor();
    void setPageCompressionFactor(int16_t value);
    int32_t getPageCompressionMinimalSize();
    void setPageCompressionMinimalSize(int32_t value);
    void getResourceCacheFilePath(char* buffer, int* length);
    void setResourceCacheFilePath(char* path, int length);
    int32_t getResourceCacheDiskSize();
    void setResourceCacheDiskSize(int32_t value);
    int32_t getResourceCacheMemorySize();
    void setResourceCacheMemorySize(int32_t value);
    int16_t getResourceCompressionFactor();
    void setResourceCompressionFactor(int16_t value);
    int32_t getThreadsConcurrentCount();
    void setThreadsConcurrentCount(int32_t value);
    void getResourceCacheFileName(char* buffer, int* length);
    int addFont(char* name, int length);
    void getFontList(PDFStringList& keys);
    void removeFont(char* key, int length);
    void connect(const char* host, unsigned short port, const char* alias, int flag);
    int validPath(char* path, int length);
    void getServerFontPath(char* buffer, int* length);
    void setServerFontPath(char* path, int length);

private:
    PDFAdministrator* administrator_;
};

#endif
