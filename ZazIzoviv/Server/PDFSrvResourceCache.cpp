// The resource cache broker: the memory tier, the file tier behind it, and the purge steps that keep both
// under their sizes. The broker's mutex covers every whole add, find, eviction and chain removal; the
// entries' own mutex is taken inside it, or alone by the memory purge's search.
#include "PDFSrvResourceCache.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "PDFSrvResourceCacheFile.h"
#include "pdfservices/SvsDeflate.h"
#include "pdfservices/SvsMessage.h"
#include "talsp/errors.h"
#include "talsp/log.h"

namespace {
const char* const kSource = "TalZAZIzoviv";
const char* const kFile = "ZazIzoviv\\Server\\PDFSrvCacheBroker";

std::mutex gInstanceMutex;
PDFSrvCacheBroker* gInstance = nullptr;
PDFSrvCacheSettings gSettings;
std::function<bool(int)> gDefaultRequester;
SvsDeflateHelp gDefaultDeflateHelp;
std::mutex gClockMutex;
std::function<uint32_t()> gClock;

void softLog(const std::string& text) {
    if (EFErrorHandler* h = EFErrorHandler::instance()) h->writeLogProtocol(text, kSource, 2);
}

// Eviction order of the memory tier: the classes whose loss costs least come first.
constexpr int32_t kPurgeClasses[] = {0x611, 0x212, 0x112, 0x511, 0x111, 0x12, 0x21, 0x22};
}  // namespace

bool pdfResourceTypeKnown(int32_t type) {
    switch (type) {
        case kPdfFont: case kPdfFontTrueType: case kPdfFontType1: case kPdfFontWidths:
        case kPdfFontDescriptor: case kPdfFontFile: case kPdfImage: case kPdfImageData:
        case kPdfColorSpace: case kPdfForm:
            return true;
        default:
            return false;
    }
}

// ---- PDFSrvCacheResource ----

PDFSrvCacheResource::PDFSrvCacheResource(uint32_t crc_, int16_t type_, std::string part1_, std::string part2_,
                                         uint32_t nextCrc_)
    : lastUse(PDFSrvCacheBroker::today()), crc(crc_), type(type_), part1(std::move(part1_)),
      part2(std::move(part2_)), nextCrc(nextCrc_) {}

void PDFSrvCacheResource::addRef() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++refCount_;
}

void PDFSrvCacheResource::release() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (refCount_ > 0) --refCount_;
}

int32_t PDFSrvCacheResource::referenceCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return refCount_;
}

namespace {
uint32_t estimate(uint64_t parts) {
    uint64_t s = parts + 36;
    s += s % 2;
    return s > UINT32_MAX ? UINT32_MAX - 1 : static_cast<uint32_t>(s);
}
}  // namespace

uint32_t PDFSrvCacheResource::sizeEstimate() const { return estimate(part1.size() + part2.size()); }

uint32_t PDFSrvCacheResource::heldSize() const { return part2InFile ? estimate(part1.size()) : size; }

namespace {
// The compressed form of a part into out, when it is longer than 23 bytes and compressing shrinks it.
bool compressInto(std::string_view part, int level, const SvsDeflateHelp& help, std::string& out,
                  const SvsDrawnStretches* drawn = nullptr) {
    if (level <= 0 || part.size() <= 23) return false;
    return svsDeflateShared(part, std::min(level, 9), out, help, drawn) && out.size() < part.size();
}

// Whether a part2 of this size may be left to the cache file alone: large stream data, which the writer
// reads back through the broker. A font's widths are read from the resource itself by the font lookup.
bool part2MayStayInFile(int16_t type, size_t size) {
    return size >= PDFSrvCacheBroker::kFilePartSize && type != kPdfFontWidths;
}

bool compressInPlace(std::string& part, int level, const SvsDeflateHelp& help) {
    std::string out;
    if (!compressInto(part, level, help, out)) return false;
    part.swap(out);
    return true;
}
}  // namespace

void PDFSrvCacheResource::compressParts(int level, const SvsDeflateHelp& help) {
    if ((flags & kCompressPart1) && !part1Compressed) part1Compressed = compressInPlace(part1, level, help);
    if ((flags & kCompressPart2) && !part2Compressed) part2Compressed = compressInPlace(part2, level, help);
}

// ---- PDFSrvCacheBroker: process instance ----

PDFSrvCacheBroker* PDFSrvCacheBroker::instance() {
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    if (!gInstance) {
        gInstance = new PDFSrvCacheBroker(gSettings);
        gInstance->requester_ = gDefaultRequester;
        gInstance->deflateHelp_ = gDefaultDeflateHelp;
    }
    return gInstance;
}

bool PDFSrvCacheBroker::exists() {
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    return gInstance != nullptr;
}

void PDFSrvCacheBroker::setDefaultPurgeRequester(std::function<bool(int)> requester) {
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    gDefaultRequester = std::move(requester);
}

void PDFSrvCacheBroker::setDefaultDeflateHelp(SvsDeflateHelp help) {
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    gDefaultDeflateHelp = std::move(help);
}

void PDFSrvCacheBroker::configure(const PDFSrvCacheSettings& settings) {
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    gSettings = settings;
}

void PDFSrvCacheBroker::shutdown() {
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    delete gInstance;
    gInstance = nullptr;
}

uint32_t PDFSrvCacheBroker::today() {
    {
        std::lock_guard<std::mutex> lock(gClockMutex);
        if (gClock) return gClock();
    }
    auto days = std::chrono::duration_cast<std::chrono::days>(std::chrono::system_clock::now().time_since_epoch());
    return static_cast<uint32_t>(days.count());
}

void PDFSrvCacheBroker::setClockForTests(std::function<uint32_t()> clock) {
    std::lock_guard<std::mutex> lock(gClockMutex);
    gClock = std::move(clock);
}

PDFSrvCacheBroker::PDFSrvCacheBroker(const PDFSrvCacheSettings& settings) : settings_(settings) {
    if (settings_.folder.empty()) return;
    std::string path = settings_.folder;
    if (path.back() != '/') path += '/';
    path += PDFSrvCacheSettings::kFileName;
    std::string reason;
    file_ = PDFSrvCacheFile::open(path, reason);
    if (!file_) {
        softLog("Resource cache without its file: " + reason);
    } else if (file_->damagedRecords()) {
        softLog("Resource cache file " + path + ": damaged records dropped");
    }
}

PDFSrvCacheBroker::~PDFSrvCacheBroker() = default;

void PDFSrvCacheBroker::setPurgeRequester(std::function<bool(int)> requester) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    requester_ = std::move(requester);
}

uint32_t PDFSrvCacheBroker::memoryTotal() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return memoryTotal_;
}

uint32_t PDFSrvCacheBroker::diskTotal() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return file_ ? static_cast<uint32_t>(std::min<uint64_t>(file_->total(), UINT32_MAX)) : 0;
}

bool PDFSrvCacheBroker::hasDiskTier() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return file_ != nullptr;
}

size_t PDFSrvCacheBroker::memoryCount() const {
    std::lock_guard<std::mutex> lock(entriesMutex_);
    return entries_.size();
}

bool PDFSrvCacheBroker::isInMemory(uint32_t crc) const {
    std::lock_guard<std::mutex> lock(entriesMutex_);
    return entries_.count(crc) != 0;
}

// ---- add and find ----

PDFSrvCacheResource* PDFSrvCacheBroker::addResource(uint32_t crc, int16_t type, const std::string& part1,
                                                    std::string_view part2, uint32_t nextCrc,
                                                    uint32_t extraFlags, const SvsDrawnStretches* drawn) {
    PDFSrvCacheResource* result = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        {
            std::lock_guard<std::mutex> el(entriesMutex_);
            auto it = entries_.find(crc);
            if (it != entries_.end()) {
                // Two documents may both miss and then add the same identity: the first one stays.
                it->second->addRef();
                return it->second.get();
            }
        }
        if (file_ && file_->contains(crc)) {
            if (PDFSrvCacheResource* found = findResource(crc, 0)) return found;
        }
        // The resource takes its own copy of part2 only where memory keeps it (below).
        auto r = std::make_unique<PDFSrvCacheResource>(crc, type, part1, std::string(), nextCrc);
        r->flags = extraFlags;
        if (pdfResourceIs(type, 0x21) || type == kPdfImage || type == kPdfForm)
            r->flags |= PDFSrvCacheResource::kChainHead;
        if (pdfResourceIs(type, 0x611) || type == kPdfImageData || type == kPdfColorSpace || type == kPdfForm)
            r->flags |= PDFSrvCacheResource::kCompressPart2;
        // Image data that carry a filter of their own (JPEG data) are compressed already: deflating them
        // again saves a tenth of their size, holds every other document's resource calls on this mutex
        // meanwhile, and gives readers a chain of two filters to undo.
        if (type == kPdfImageData && part1 == kPdfDctFilter) r->flags &= ~uint32_t(PDFSrvCacheResource::kCompressPart2);
        // Under the broker's mutex, as before: the helpers take no lock of the cache, so a worker that
        // waits for this mutex never holds up a chunk the caller waits for.
        r->compressParts(settings_.compression, deflateHelp_);
        std::string packed;
        r->part2Compressed = (r->flags & PDFSrvCacheResource::kCompressPart2) &&
                             compressInto(part2, settings_.compression, deflateHelp_, packed, drawn);
        const std::string_view data = r->part2Compressed ? std::string_view(packed) : part2;
        r->size = estimate(uint64_t(r->part1.size()) + data.size());
        bool stored = file_ && file_->write(*r, data);
        if (file_ && !stored) softLog("Resource cache file: cannot store resource " + std::to_string(crc));
        if (stored && part2MayStayInFile(type, data.size())) r->part2InFile = true;
        else if (r->part2Compressed) r->part2.swap(packed);
        else r->part2.assign(part2);
        memoryTotal_ += r->heldSize();
        result = r.get();
        std::lock_guard<std::mutex> el(entriesMutex_);
        entries_.emplace(crc, std::move(r));
    }
    requestMemoryPurge();
    requestDiskPurge();
    return result;
}

PDFSrvCacheResource* PDFSrvCacheBroker::findResource(uint32_t crc, int16_t type) {
    PDFSrvCacheResource* found = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        {
            std::lock_guard<std::mutex> el(entriesMutex_);
            auto it = entries_.find(crc);
            if (it != entries_.end()) {
                found = it->second.get();
                found->addRef();
            }
        }
        if (!found && file_ && file_->contains(crc)) {
            std::unique_ptr<PDFSrvCacheResource> r = file_->read(crc);
            if (r) {
                uint32_t day = today();
                if ((r->flags & PDFSrvCacheResource::kChainHead) && r->lastUse < day) {
                    r->lastUse = day;
                    file_->redate(crc, day);
                }
                keepPart2InFile(*r);
                memoryTotal_ += r->heldSize();
                found = r.get();
                std::lock_guard<std::mutex> el(entriesMutex_);
                entries_.emplace(crc, std::move(r));
            }
        }
    }
    if (found && type != 0 && !pdfResourceIs(found->type, type)) {
        int16_t cached = found->type;
        found->release();
        talspRaise(0x7D41EADC, pdfMessage(0x7D41EADC, {std::to_string(cached)}), kFile, 345);
    }
    requestMemoryPurge();
    return found;
}

int16_t PDFSrvCacheBroker::typeAt(uint32_t crc) const {
    int16_t type = 0;
    typesAt(&crc, &type, 1);
    return type;
}

void PDFSrvCacheBroker::typesAt(const uint32_t* crcs, int16_t* types, size_t count) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (size_t i = 0; i < count; ++i) {
        {
            std::lock_guard<std::mutex> el(entriesMutex_);
            auto it = entries_.find(crcs[i]);
            if (it != entries_.end()) {
                types[i] = it->second->type;
                continue;
            }
        }
        const PDFSrvCacheRecordInfo* info = file_ ? file_->info(crcs[i]) : nullptr;
        types[i] = info ? info->type : 0;
    }
}

namespace {
// Whether a stored part is these bytes: as it stands, or, where the cache compressed it, once inflated. The
// stored bytes come from the cache file: they are inflated a window at a time, each window compared with
// the wanted bytes where it falls, and the inflation ends at the first window that differs or goes past
// them; only a whole stream that ends where they end counts.
bool sameBytes(const std::string& stored, bool compressed, std::string_view want) {
    if (!compressed) return stored == want;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
    // zlib counts in 32-bit lengths: a part beyond them is fed a piece at a time.
    constexpr size_t kPiece = size_t(1) << 30;
    char window[16 * 1024];
    size_t fed = 0, matched = 0;
    bool same = true;
    int rc = Z_OK;
    while (same && rc == Z_OK) {
        if (z.avail_in == 0 && fed < stored.size()) {
            z.avail_in = uInt(std::min(kPiece, stored.size() - fed));
            fed += z.avail_in;
        }
        z.next_out = reinterpret_cast<Bytef*>(window);
        z.avail_out = sizeof window;
        rc = inflate(&z, Z_NO_FLUSH);  // Z_BUF_ERROR where it can go no further: the stream is cut short
        const size_t made = sizeof window - z.avail_out;
        same = made <= want.size() - matched && (made == 0 || std::memcmp(window, want.data() + matched, made) == 0);
        matched += made;
    }
    const bool whole = rc == Z_STREAM_END && z.avail_in == 0 && fed == stored.size();
    inflateEnd(&z);
    return same && whole && matched == want.size();
}
}  // namespace

bool PDFSrvCacheBroker::holds(uint32_t crc, int16_t type, std::string_view bytes, const std::string* part1) {
    PDFSrvCacheResource* r = findResource(crc, 0);
    if (!r) return false;
    std::string scratch;
    const std::string* data = r->type == type ? part2(*r, scratch) : nullptr;
    bool same = data && sameBytes(*data, r->part2Compressed, bytes) &&
                (!part1 || sameBytes(r->part1, r->part1Compressed, *part1));
    r->release();
    return same;
}

void PDFSrvCacheBroker::keepPart2InFile(PDFSrvCacheResource& r) {
    if (!file_ || !part2MayStayInFile(r.type, r.part2.size()) || !file_->contains(r.crc)) return;
    std::string().swap(r.part2);
    r.part2InFile = true;
}

const std::string* PDFSrvCacheBroker::part2(const PDFSrvCacheResource& r, std::string& scratch) {
    if (!r.part2InFile) return &r.part2;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A record in use is never purged from the file; a damaged one is dropped by the read.
    PDFSrvCacheResource stored;
    if (!file_ || !file_->read(r.crc, stored, scratch) || stored.type != r.type ||
        stored.part2Compressed != r.part2Compressed) {
        softLog("Resource cache file: the data of resource " + std::to_string(r.crc) + " cannot be read back");
        return nullptr;
    }
    return &scratch;
}

// ---- purges ----

void PDFSrvCacheBroker::runPurgeNow(int kind) {
    int32_t v = 0;
    do {
        v = kind == 1 ? purgeMemory(v) : purgeDisk(v);
    } while (v >= 0);
    purgeFinished(kind);
}

void PDFSrvCacheBroker::requestMemoryPurge() {
    std::function<bool(int)> requester;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (memoryTotal_ <= settings_.memorySize || memoryPurgePending_) return;
        memoryPurgePending_ = true;
        requester = requester_;
    }
    if (!requester || !requester(1)) runPurgeNow(1);
}

void PDFSrvCacheBroker::requestDiskPurge() {
    std::function<bool(int)> requester;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (!file_ || file_->total() <= settings_.diskSize || diskPurgePending_) return;
        diskPurgePending_ = true;
        requester = requester_;
    }
    if (!requester || !requester(2)) runPurgeNow(2);
}

void PDFSrvCacheBroker::purgeFinished(int kind) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (kind == 1) memoryPurgePending_ = false;
    if (kind == 2) diskPurgePending_ = false;
}

int32_t PDFSrvCacheBroker::purgeMemory(int32_t value) {
    // value is the last class found empty of evictable resources; this step works on the class after it.
    size_t next = 0;
    if (value != 0) {
        while (next < std::size(kPurgeClasses) && kPurgeClasses[next] != value) ++next;
        ++next;
    }
    if (next >= std::size(kPurgeClasses)) return -1;
    int32_t cls = kPurgeClasses[next];
    uint32_t victim = 0;
    bool have = false;
    {
        std::lock_guard<std::mutex> el(entriesMutex_);
        for (auto& [crc, r] : entries_)
            if (pdfResourceIs(r->type, cls) && r->referenceCount() == 0) {
                victim = crc;
                have = true;
                break;
            }
    }
    if (!have) return cls;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::lock_guard<std::mutex> el(entriesMutex_);
    auto it = entries_.find(victim);
    // A find may have taken a reference since the search.
    if (it != entries_.end() && it->second->referenceCount() == 0) {
        memoryTotal_ -= std::min(memoryTotal_, it->second->heldSize());
        entries_.erase(it);
    }
    return memoryTotal_ < settings_.memorySize ? -1 : value;
}

int32_t PDFSrvCacheBroker::purgeDisk(int32_t value) {
    if (value == 0) {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        purgeCandidates_.clear();
        if (file_)
            for (const PDFSrvCacheRecordInfo& info : file_->records())
                if (info.flags & PDFSrvCacheResource::kChainHead) purgeCandidates_.emplace(info.lastUse, info.crc);
        return 1;
    }
    if (value == 1) {
        uint64_t target = static_cast<uint64_t>(settings_.diskSize - settings_.diskSize * 0.1);
        for (auto& [day, head] : purgeCandidates_) {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            if (!file_ || file_->total() <= target) break;
            std::vector<uint32_t> chain;
            for (uint32_t crc = head; crc != 0 && chain.size() < 64;) {
                const PDFSrvCacheRecordInfo* info = file_->info(crc);
                if (!info) break;
                chain.push_back(crc);
                crc = info->nextCrc;
            }
            {
                // A head that some document holds in memory keeps its whole chain, and so does a member
                // in use whose data the file alone keeps; one not in use goes from memory with its record.
                std::lock_guard<std::mutex> el(entriesMutex_);
                if (entries_.count(head)) continue;
                bool inUse = false;
                for (uint32_t crc : chain) {
                    auto it = entries_.find(crc);
                    inUse = inUse || (it != entries_.end() && it->second->part2InFile && it->second->referenceCount() > 0);
                }
                if (inUse) continue;
                for (uint32_t crc : chain) {
                    auto it = entries_.find(crc);
                    if (it == entries_.end() || !it->second->part2InFile) continue;
                    memoryTotal_ -= std::min(memoryTotal_, it->second->heldSize());
                    entries_.erase(it);
                }
            }
            for (uint32_t crc : chain) file_->remove(crc);
        }
        return 2;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    purgeCandidates_.clear();
    return -1;
}
