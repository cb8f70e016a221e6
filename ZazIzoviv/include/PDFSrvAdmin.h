// The server settings: every value under the server's registry key with its default and its rule, loaded
// at start and written back whenever set, plus temporary file names, the cache file name and the server
// font list.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "pdfservices/SvsFontMetrics.h"
#include "talsp/sync.h"

class PDFSrvAdmin {
public:
    static constexpr const char* kCacheFileName = "RarIri40VI.cac";

    PDFSrvAdmin() = default;

    void setRegistryKey(const std::string& key) { registryKey_ = key; }
    const std::string& getRegistryKey() const { return registryKey_; }
    void loadSettings();

    int32_t getSimulatePatterns() const { return simulatePatterns_; }
    void setSimulatePatterns(int32_t v);
    int32_t getLinearizedPdf() const { return linearizedPdf_; }
    void setLinearizedPdf(int32_t v);
    int32_t getUseFontEmbeded() const { return useFontEmbeded_; }
    void setUseFontEmbeded(int32_t v);
    int32_t getPageMaxQueueSize() const { return pageMaxQueueSize_; }
    void setPageMaxQueueSize(int32_t v);
    int32_t getPageCompressionFactor() const { return pageCompressionFactor_; }
    void setPageCompressionFactor(int32_t v);
    int32_t getPageCompressionMinimalSize() const { return pageCompressionMinimalSize_; }
    void setPageCompressionMinimalSize(int32_t v);
    int32_t getResourceCacheDiskSize() const { return resourceCacheDiskSize_; }
    void setResourceCacheDiskSize(int32_t v);
    int32_t getResourceCacheMemorySize() const { return resourceCacheMemorySize_; }
    void setResourceCacheMemorySize(int32_t v);
    int32_t getResourceCompressionFactor() const { return resourceCompressionFactor_; }
    void setResourceCompressionFactor(int32_t v);
    int32_t getThreadsConcurrentCount() const { return threadsConcurrentCount_; }
    void setThreadsConcurrentCount(int32_t v);
    const std::string& getResourceCacheFilePath() const { return resourceCacheFilePath_; }
    void setResourceCacheFilePath(const std::string& path);
    const std::string& getServerFontPath() const { return serverFontPath_; }
    void setServerFontPath(const std::string& path);

    void getTempFilesPaths(std::vector<std::string>& out);
    void setTempFilesPaths(const std::vector<std::string>& paths);
    void getFontEmbeded(std::vector<std::string>& out);
    void setFontEmbeded(const std::vector<std::string>& names);
    void getFontEmbededLicensed(std::vector<std::string>& out);
    void setFontEmbededLicensed(const std::vector<std::string>& names);
    void getFontFilesPaths(std::vector<std::string>& out);
    void setFontFilesPaths(const std::vector<std::string>& paths);
    void getDefaultURLColor(double& red, double& green, double& blue);
    void setDefaultURLColor(double red, double green, double blue);

    std::string getResourceCacheFileName();
    // Creates a new empty temporary file (prefix "vxs") in the next usable folder; its name.
    std::string getTempFileName();
    static bool getTempDirectory(std::string& folder);
    static void getBinDirectory(std::string& folder);
    static bool validPath(const char* path);
    // Whether the lists name the font whose head carries this tag (see pdfSrvFontTag); a head of an
    // earlier cache carries none and is known by its identity.
    bool isFontEmbeded(uint32_t identity, const std::string& tag = {});
    bool isFontEmbededLicensed(uint32_t identity, const std::string& tag = {});

    // The server font list. A font metric file is read by the font code, which installs its reader; until
    // then the list stays empty.
    using FontFileReader = std::function<bool(const std::string& path, std::string& name, int32_t& type)>;
    static void setFontFileReader(FontFileReader reader);
    void loadFonts();
    void getFontList(std::vector<std::string>& keys);
    // Writes the font's metric file into the server font folder and lists it; a font already there is
    // left as it is. True, or throws when the file cannot be written.
    bool addFont(const SvsFont& font);
    // Deletes the metric file of the key and takes the key off the list. Always true.
    bool removeFont(const std::string& key);
    // Fills the font (by its name and type) from its metric file when the server font list has it; false
    // when it has not. Throws when the listed file cannot be read or holds another font.
    bool findServerFont(SvsFont& font);
    static std::string fontKey(const std::string& name, int32_t type);
    static std::string fontFileName(const std::string& key);

    // Helpers of the rules (exposed for the font and cache code).
    static std::string normalisePath(const std::string& path);
    static std::vector<std::string> splitList(const std::string& text);
    static std::string joinList(const std::vector<std::string>& list);
    static uint32_t fontIdentity(const std::string& name);

private:
    void write(const char* sub, const char* name, uint32_t value);
    void write(const char* sub, const char* name, const std::string& value);
    // A number setting: kept, then written back as the registry's unsigned value.
    void store(int32_t& field, const char* sub, const char* name, int32_t v);
    // A list of embeddable font names, by their identities and by the tags of TrueType fonts asked by them.
    struct FontNames {
        std::vector<std::string> names;
        std::set<uint32_t> ids;
        std::set<std::string> tags;
        bool has(uint32_t identity, const std::string& tag) const;
    };
    // One of the two lists of embeddable font names.
    void setFontNames(FontNames& kept, const char* value, const std::vector<std::string>& names);
    // One of the two folder lists: empty entries dropped, the fallback folder when none is left, each
    // normalised, then kept and written back joined.
    void setPathList(std::vector<std::string>& kept, const char* sub, const char* value,
                     const std::vector<std::string>& paths, std::string (*fallback)());

    int32_t simulatePatterns_ = 1;
    std::vector<std::string> tempFilesPaths_;
    uint32_t nextTempPath_ = 0;
    int32_t linearizedPdf_ = 1;
    double urlColor_[3] = {0, 0, 255};
    int32_t useFontEmbeded_ = 0;
    FontNames fontEmbeded_;
    FontNames fontEmbededLicensed_;
    std::vector<std::string> fontFilesPaths_;
    int32_t pageMaxQueueSize_ = 20;
    int32_t pageCompressionFactor_ = 2;
    int32_t pageCompressionMinimalSize_ = 100;
    std::string resourceCacheFilePath_;
    int32_t resourceCacheDiskSize_ = 104857600;
    int32_t resourceCacheMemorySize_ = 26214400;
    int32_t resourceCompressionFactor_ = 9;
    int32_t threadsConcurrentCount_ = 0;
    std::string resourceCacheFileName_ = kCacheFileName;
    TFMutex mutex_;
    std::vector<std::string> fontList_;
    std::string serverFontPath_;
    std::string registryKey_;
};
