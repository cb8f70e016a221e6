// The administrator facade: every operation but the life cycle and connect needs a bridge that is never
// made, and fails with its message.
#include "PDFAdministrator.h"

#include "PDFErrors.h"

namespace {
// Offers getters and setters for PDF settings such as temporary paths, fonts, caches and
// compression, all behind one check. Each of them calls requireBridge first, which raises an error
// while bridge_ is null. Past that check there is only a fixed return value where the signature
// needs one, so arguments are neither read nor filled in.
constexpr const char* kSource = "ZazIzoviv/Client/PDFAdministrator";
}  // namespace

PDFAdministrator::~PDFAdministrator() = default;

// Drops all four arguments, null pointers included, and leaves bridge_ as it was, so an operation
// called afterwards meets the same check with the same result.
void PDFAdministrator::connect(const char*, uint16_t, const char*, bool) {}

// The line comes from the caller's own __LINE__, so the error points at the operation that was
// refused and not at this shared helper.
void PDFAdministrator::requireBridge(int32_t line) const {
    if (!bridge_) pdfRaise(pdfmsg::adminNotConnected, kSource, line);
}

ePdfSimulatePatterns PDFAdministrator::getSimulatePatterns() {
    requireBridge(__LINE__);
    // Reached only when bridge_ is set; without it the caller gets the error and must not expect
    // this value as a default.
    return ePdfSimulatePatternsOn;
}
void PDFAdministrator::setSimulatePatterns(ePdfSimulatePatterns) { requireBridge(__LINE__); }
// The vector is not cleared or filled, so entries the caller left in it are still there
// afterwards.
void PDFAdministrator::getTempFilesPaths(std::vector<std::string>&) { requireBridge(__LINE__); }
void PDFAdministrator::setTempFilesPaths(const std::vector<std::string>&) { requireBridge(__LINE__); }
bool PDFAdministrator::getLinearizedPdf() {
    requireBridge(__LINE__);
    return false;
}
void PDFAdministrator::setLinearizedPdf(bool) { requireBridge(__LINE__); }
// None of the three colour parts is written, so a caller has to initialise them before reading
// them.
void PDFAdministrator::getDefaultURLColor(int16_t&, int16_t&, int16_t&) { requireBridge(__LINE__); }
void PDFAdministrator::setDefaultURLColor(int16_t, int16_t, int16_t) { requireBridge(__LINE__); }
bool PDFAdministrator::getUseFontEmbeded() {
    requireBridge(__LINE__);
    return false;
}
void PDFAdministrator::setUseFontEmbeded(bool) { requireBridge(__LINE__); }
void PDFAdministrator::getFontEmbeded(std::vector<std::string>&) { requireBridge(__LINE__); }
void PDFAdministrator::setFontEmbeded(const std::vector<std::string>&) { requireBridge(__LINE__); }
void PDFAdministrator::getFontEmbededLicensed(std::vector<std::string>&) { requireBridge(__LINE__); }
void PDFAdministrator::setFontEmbededLicensed(const std::vector<std::string>&) { requireBridge(__LINE__); }
void PDFAdministrator::getFontFilesPaths(std::vector<std::string>&) { requireBridge(__LINE__); }
void PDFAdministrator::setFontFilesPaths(const std::vector<std::string>&) { requireBridge(__LINE__); }
void PDFAdministrator::getServerFontPath(std::string&) { requireBridge(__LINE__); }
void PDFAdministrator::setServerFontPath(const std::string&) { requireBridge(__LINE__); }
int32_t PDFAdministrator::getPageMaxQueueSize() {
    requireBridge(__LINE__);
    // A fixed zero to satisfy the return type, not a measured queue size; the other numeric
    // getters do the same.
    return 0;
}
void PDFAdministrator::setPageMaxQueueSize(int32_t) { requireBridge(__LINE__); }
int16_t PDFAdministrator::getPageCompressionFactor() {
    requireBridge(__LINE__);
    return 0;
}
void PDFAdministrator::setPageCompressionFactor(int16_t) { requireBridge(__LINE__); }
int32_t PDFAdministrator::getPageCompressionMinimalSize() {
    requireBridge(__LINE__);
    return 0;
}
void PDFAdministrator::setPageCompressionMinimalSize(int32_t) { requireBridge(__LINE__); }
void PDFAdministrator::getResourceCacheFilePath(std::string&) { requireBridge(__LINE__); }
void PDFAdministrator::setResourceCacheFilePath(const std::string&) { requireBridge(__LINE__); }
int32_t PDFAdministrator::getResourceCacheDiskSize() {
    requireBridge(__LINE__);
    return 0;
}
void PDFAdministrator::setResourceCacheDiskSize(int32_t) { requireBridge(__LINE__); }
int32_t PDFAdministrator::getResourceCacheMemorySize() {
    requireBridge(__LINE__);
    return 0;
}
void PDFAdministrator::setResourceCacheMemorySize(int32_t) { requireBridge(__LINE__); }
int16_t PDFAdministrator::getResourceCompressionFactor() {
    requireBridge(__LINE__);
    return 0;
}
void PDFAdministrator::setResourceCompressionFactor(int16_t) { requireBridge(__LINE__); }
int32_t PDFAdministrator::getThreadsConcurrentCount() {
    requireBridge(__LINE__);
    return 0;
}
void PDFAdministrator::setThreadsConcurrentCount(int32_t) { requireBridge(__LINE__); }
void PDFAdministrator::getResourceCacheFileName(std::string&) { requireBridge(__LINE__); }
bool PDFAdministrator::addFont(const std::string&) {
    requireBridge(__LINE__);
    // A missing bridge is reported by the error above, so false is not how that failure shows.
    return false;
}
void PDFAdministrator::getFontList(std::vector<std::string>&) { requireBridge(__LINE__); }
void PDFAdministrator::removeFont(const std::string&) { requireBridge(__LINE__); }
// The path itself is not examined, so the result says nothing about whether it exists or is well
// formed.
bool PDFAdministrator::validPath(const std::string&) {
    requireBridge(__LINE__);
    return false;
}
