// Any bytes as the PDF builder's resource cache file: opening walks its slots, and every record it indexes
// is read, checked and either given back whole or dropped as a miss; the cache then goes on working on the
// same file (a comparison of each record with bytes of its own type, which inflates what the file says is
// compressed, an add, a disk purge) and a reopening reads what it left. Nothing may read or write outside
// the file's bytes or hand back a record that fails its own checks. Then the same bytes as a file that says it
// is larger than they are (sparse, grown by what its last four bytes say, up to 4 GiB), so that a slot's or a
// record's claimed length can lie far past the bytes written: a miss, read no further than the bytes there are.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../../../ZazIzoviv/Server/PDFSrvResourceCacheFile.h"
#include "../pdf_scratch.h"
#include "PDFSrvResourceCache.h"

namespace {
void exercise(const uint8_t* data, size_t size, uint64_t grown) {
    // A fresh file each time: the cache may have replaced the last one by a new file of its own.
    std::filesystem::remove(pdfFuzzFolder() / PDFSrvCacheSettings::kFileName);
    const std::string file = pdfFuzzWrite(PDFSrvCacheSettings::kFileName, data, size);
    if (grown && ::truncate(file.c_str(), off_t(size + grown)) != 0) std::abort();
    // Records that read back whole, with their parts as stored.
    std::vector<std::pair<int16_t, std::pair<uint32_t, std::string>>> whole;
    {
        std::string reason;
        auto f = PDFSrvCacheFile::open(file, reason);
        if (!f) return;
        for (const PDFSrvCacheRecordInfo& info : f->records()) {
            std::unique_ptr<PDFSrvCacheResource> r = f->read(info.crc);
            if (r && (r->crc != info.crc || r->size != r->sizeEstimate() || !pdfResourceTypeKnown(r->type)))
                std::abort();
            if (r) whole.push_back({r->type, {r->crc, r->part1}});
        }
    }
    PDFSrvCacheSettings settings;
    settings.folder = pdfFuzzFolder().string();
    settings.diskSize = 2000;  // small, so that the disk purge has work
    {
        PDFSrvCacheBroker broker(settings);
        broker.setPurgeRequester([](int) { return true; });
        if (!broker.hasDiskTier()) std::abort();  // a file of ours is always usable, rebuilt if need be
        // A compressed part is inflated no further than one byte past what it is compared with: an empty
        // text, a short one, and the stored part1 against itself.
        for (auto& [type, record] : whole) {
            const std::string& part1 = record.second;
            broker.holds(record.first, type, "");
            broker.holds(record.first, type, std::string(40, 'x'), &part1);
        }
        broker.addResource(0xF00D, kPdfFontWidths, "", std::string(64, 'w'), 0, 0)->release();
        for (int32_t v = 0; v >= 0;) v = broker.purgeDisk(v);
    }
    PDFSrvCacheBroker again(settings);
    if (!again.hasDiskTier()) std::abort();
    std::filesystem::remove(file);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    exercise(data, size, 0);
    if (size >= 4) {
        const uint64_t grown = uint64_t(data[size - 4]) | uint64_t(data[size - 3]) << 8 |
                               uint64_t(data[size - 2]) << 16 | uint64_t(data[size - 1]) << 24;
        if (grown) exercise(data, size, grown);
    }
    return 0;
}
