// The resource cache of the PDF server: every shared resource any document adds (fonts with widths,
// descriptors and programs; images with data and colour spaces; forms), kept once per process in memory and
// in a cache file that outlives the process, keyed by the resource's CRC identity. Two purge steps keep each
// tier under its configured size.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "pdfservices/SvsDeflate.h"

class PDFSrvCacheFile;

// ePdfResourceType values and the class masks the cache tests them against.
enum : int16_t {
    kPdfFont = 33,
    kPdfFontTrueType = 1057,
    kPdfFontType1 = 8737,
    kPdfFontWidths = 273,
    kPdfFontDescriptor = 1297,
    kPdfFontFile = 9745,
    kPdfImage = 18,
    kPdfImageData = 530,
    kPdfColorSpace = 274,
    kPdfForm = 34,
};
// True when type has every bit of cls.
inline bool pdfResourceIs(int32_t type, int32_t cls) { return (type & cls) == cls; }
// A value that names one of the ten resource types.
bool pdfResourceTypeKnown(int32_t type);
// The first part of image data whose bytes are JPEG data: the filter they carry, as the image code writes
// it. Any other first part of image data is not a filter of ours.
inline const std::string kPdfDctFilter = "/DCTDecode ";

class PDFSrvCacheResource {
public:
    enum Flags : uint32_t { kChainHead = 1, kCompressPart2 = 2, kCompressPart1 = 4, kLicensedFont = 8 };

    PDFSrvCacheResource() = default;
    PDFSrvCacheResource(uint32_t crc, int16_t type, std::string part1, std::string part2, uint32_t nextCrc);
    PDFSrvCacheResource(const PDFSrvCacheResource&) = delete;
    PDFSrvCacheResource& operator=(const PDFSrvCacheResource&) = delete;

    void addRef();
    // One reference less, never below 0.
    void release();
    int32_t referenceCount() const;
    // Compresses the parts that the flags ask for at level factor (0: none) when that shrinks them. A large
    // part is deflated in chunks that the threads help starts share with the caller.
    void compressParts(int level, const SvsDeflateHelp& help = {});
    // parts + 36, rounded up to even.
    uint32_t sizeEstimate() const;
    // The same for what memory holds of the resource: without part2 while the cache file alone keeps it.
    uint32_t heldSize() const;

    uint32_t lastUse = 0;  // days since 1970-01-01
    uint32_t size = 0;
    uint32_t crc = 0;
    int16_t type = 0;
    uint32_t flags = 0;
    std::string part1;
    std::string part2;
    uint32_t nextCrc = 0;
    bool part1Compressed = false;
    bool part2Compressed = false;
    // part2 is kept in the cache file only (part2 is empty here): PDFSrvCacheBroker::part2 reads it back.
    bool part2InFile = false;

private:
    mutable std::mutex mutex_;
    int32_t refCount_ = 1;
};

struct PDFSrvCacheSettings {
    std::string folder;                    // Resource\Cache "File Path"; empty: memory only
    uint32_t memorySize = 26214400;        // Resource\Cache "Memory Size"
    uint32_t diskSize = 104857600;         // Resource\Cache "Disk Size"
    int compression = 9;                   // Resource\Compression "Factor"
    static constexpr const char* kFileName = "RarIri40VI.cac";
};

class PDFSrvCacheBroker {
public:
    // The process's broker, created on first use with the configured settings (thread-safe).
    static PDFSrvCacheBroker* instance();
    static void configure(const PDFSrvCacheSettings& settings);
    static bool exists();
    // The purge requester every broker made by instance() starts with.
    static void setDefaultPurgeRequester(std::function<bool(int kind)> requester);
    // The helpers every broker made by instance() starts with, for the deflate of large parts.
    static void setDefaultDeflateHelp(SvsDeflateHelp help);
    static void shutdown();
    // Today as the cache counts days; tests move it.
    static uint32_t today();
    static void setClockForTests(std::function<uint32_t()> clock);

    explicit PDFSrvCacheBroker(const PDFSrvCacheSettings& settings);
    ~PDFSrvCacheBroker();
    PDFSrvCacheBroker(const PDFSrvCacheBroker&) = delete;
    PDFSrvCacheBroker& operator=(const PDFSrvCacheBroker&) = delete;

    // Adds a resource, referenced once for the caller. A CRC that is already cached is not added again:
    // the cached resource is returned, referenced once more.
    // drawn: where part2 may hold other than 0, when that is known (SvsDeflate.h): its blank stretches are
    // compressed without being read.
    PDFSrvCacheResource* addResource(uint32_t crc, int16_t type, const std::string& part1, std::string_view part2,
                                     uint32_t nextCrc, uint32_t extraFlags, const SvsDrawnStretches* drawn = nullptr);
    // The cached resource referenced once more, or null. A cached type lacking bits of the requested type
    // raises 0x7D41EADC (the reference is given back first). Type 0 accepts any.
    PDFSrvCacheResource* findResource(uint32_t crc, int16_t type);
    // The stream data (part2) of a resource the caller holds a reference on: its own part2, or the bytes
    // read back from the cache file into scratch. Null when the file no longer gives them.
    const std::string* part2(const PDFSrvCacheResource& r, std::string& scratch);
    // For callers that choose identities of their own (pictures), without taking a reference: the type of
    // what either tier holds at crc, 0 for nothing (read from the file's index, not from the record).
    int16_t typeAt(uint32_t crc) const;
    // The same for several identities at once, under one hold of the cache (a picture asks for its three).
    void typesAt(const uint32_t* crcs, int16_t* types, size_t count) const;
    // Whether the resource at crc is of this very type and its part2 is these bytes (a picture's image
    // carries the digest of what it shows there), with part1 these bytes as well where part1 is given (a
    // form's dictionary and content are what it is). Parts the cache compressed are compared as they were
    // given: they are inflated a window at a time, never further than the first window that differs from
    // the bytes they are compared with or goes past them, and into no copy of their size.
    bool holds(uint32_t crc, int16_t type, std::string_view part2, const std::string* part1 = nullptr);
    // A part2 of at least this many bytes is kept in the cache file alone once the file holds it (a font's
    // widths excepted): a document's pictures are then in memory only while they are added and written.
    static constexpr size_t kFilePartSize = 64 * 1024;

    // Purge requests: post a purge job through the requester when the tier is over its size; without a
    // requester the purge runs at once on the calling thread.
    void setPurgeRequester(std::function<bool(int kind)> requester);
    void requestMemoryPurge();
    void requestDiskPurge();
    // One step each; the returned value is the next step's argument, negative when done.
    int32_t purgeMemory(int32_t value);
    int32_t purgeDisk(int32_t value);
    // Clears the pending flag of a finished purge job (1 memory, 2 disk).
    void purgeFinished(int kind);

    uint32_t memoryTotal() const;
    uint32_t diskTotal() const;
    bool hasDiskTier() const;
    size_t memoryCount() const;
    bool isInMemory(uint32_t crc) const;
    const PDFSrvCacheSettings& settings() const { return settings_; }

private:
    void runPurgeNow(int kind);
    // Lets go of a large part2 that the cache file holds (called under the broker's mutex).
    void keepPart2InFile(PDFSrvCacheResource& r);

    PDFSrvCacheSettings settings_;
    mutable std::recursive_mutex mutex_;   // broker: whole add, find, eviction and chain removal
    mutable std::mutex entriesMutex_;      // entries, taken inside mutex_ or alone by the purge search
    std::map<uint32_t, std::unique_ptr<PDFSrvCacheResource>> entries_;
    std::unique_ptr<PDFSrvCacheFile> file_;
    uint32_t memoryTotal_ = 0;
    bool memoryPurgePending_ = false;
    bool diskPurgePending_ = false;
    std::multimap<uint32_t, uint32_t> purgeCandidates_;
    std::function<bool(int)> requester_;
    SvsDeflateHelp deflateHelp_;  // threads that share the deflate of large parts; empty: the caller alone
};

// The process's cache as the server configures it, for the picture code: PDFSrvCacheBroker::typeAt, typesAt
// and holds.
int16_t pdfSrvCachedType(uint32_t crc);
void pdfSrvCachedTypes(const uint32_t* crcs, int16_t* types, size_t count);
bool pdfSrvCachedAs(uint32_t crc, int16_t type, std::string_view part2, const std::string* part1 = nullptr);
