// The search for a resource's key in the resource cache, and the claims that keep two registrations off
// the same keys.
#include "PDFResourceKeys.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>

#include "PDFSrvFontResources.h"
#include "PDFSrvResourceCache.h"
#include "pdfservices/SvsFontMetrics.h"
#include "pdfservices/crc.h"

namespace {
// The keys of resources being registered in the process's cache just now. A resource claims its keys
// while the search holds gSearching, then registers without it: no other resource takes those keys
// meanwhile (one reaching them waits for the registration, and then finds the resource or passes it by),
// and resources of other keys are registered at the same time.
std::mutex gSearching;
std::condition_variable gRegistered;
std::set<uint32_t> gClaimed;

bool claimed(const std::vector<uint32_t>& keys) {
    return std::any_of(keys.begin(), keys.end(), [](uint32_t k) { return gClaimed.count(k) != 0; });
}
}  // namespace

// The keys the standard fonts are registered at, and those of their widths.
bool pdfStandardFontKeys(const std::vector<uint32_t>& keys) {
    static const std::set<uint32_t> fonts = [] {
        std::set<uint32_t> s;
        for (const SvsStandardFont& f : svsStandardFonts()) {
            uint32_t k = pdfSrvFontIdentity(f.name, kPdfFontType1);
            s.insert({k, pdfSrvDependentIdentity(k, "Widths")});
        }
        return s;
    }();
    return std::any_of(keys.begin(), keys.end(), [](uint32_t k) { return fonts.count(k) != 0; });
}

namespace {
// Claims keys for the time it lives: they are taken while the search holds its lock, which is then let go
// (what the cache holds at them is judged, and a resource registered there, without it), and given back,
// with the lock taken again, whatever happens.
struct Claim {
    std::unique_lock<std::mutex>& lock;
    const std::vector<uint32_t>& keys;
    Claim(std::unique_lock<std::mutex>& l, const std::vector<uint32_t>& k) : lock(l), keys(k) {
        gClaimed.insert(keys.begin(), keys.end());
        lock.unlock();
    }
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    ~Claim() {
        lock.lock();
        for (uint32_t k : keys) gClaimed.erase(k);
        gRegistered.notify_all();
    }
};
}  // namespace

uint32_t pdfNextResourceKey(uint32_t key) { return pdfCrc32(key, "Another", 7); }

std::optional<uint32_t> pdfSettleResourceKey(uint32_t first, const PDFKeySearch& search, bool& found) {
    found = false;
    std::unique_lock<std::mutex> lock(gSearching);
    uint32_t key = first;
    for (int tries = 0; tries < kPdfResourceKeyTries; ++tries, key = pdfNextResourceKey(key)) {
        const std::vector<uint32_t> keys = search.keysOf(key);
        if (pdfStandardFontKeys(keys)) continue;
        gRegistered.wait(lock, [&] { return !claimed(keys); });
        // What lies at the keys is judged with them claimed and the lock let go: a form's comparison may
        // read and inflate a large record of the cache file, and the searches of other keys go on meanwhile.
        Claim claim(lock, keys);
        switch (search.holds(key)) {
            case PDFKeyHolds::nothing:
                search.place(key);
                return key;
            case PDFKeyHolds::itself:
                found = search.known(key);
                if (!found) search.place(key);
                return key;
            case PDFKeyHolds::another:
                break;
        }
    }
    return std::nullopt;
}
