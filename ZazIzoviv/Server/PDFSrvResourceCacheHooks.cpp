// The server's resource calls, installed into the server at load time: a document's resources go to the
// process's resource cache and get their names in the document's resource table; fonts are resolved by
// the font code; the purge steps of the job pipeline reach the cache from here.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "PDFSrvApplication.h"
#include "PDFErrors.h"
#include "PDFSrvDocument.h"
#include "PDFSrvFontResources.h"
#include "PDFSrvHooks.h"
#include "PDFSrvJob.h"
#include "PDFSrvResourceCache.h"
#include "pdfservices/SvsFontMetrics.h"
#include "talsp/log.h"

namespace {

PDFSrvCacheBroker& broker() {
    // The broker is made again after each server stop, with the settings of the server then running.
    if (!PDFSrvCacheBroker::exists()) {
        if (PDFSrvApplication* app = PDFSrvApplication::existing()) {
            PDFSrvCacheSettings s;
            s.folder = app->settings.getResourceCacheFilePath();
            s.memorySize = static_cast<uint32_t>(app->settings.getResourceCacheMemorySize());
            s.diskSize = static_cast<uint32_t>(app->settings.getResourceCacheDiskSize());
            s.compression = app->settings.getResourceCompressionFactor();
            PDFSrvCacheBroker::configure(s);
        }
    }
    return *PDFSrvCacheBroker::instance();
}

}  // namespace

int16_t pdfSrvCachedType(uint32_t crc) { return broker().typeAt(crc); }

void pdfSrvCachedTypes(const uint32_t* crcs, int16_t* types, size_t count) { broker().typesAt(crcs, types, count); }

bool pdfSrvCachedAs(uint32_t crc, int16_t type, std::string_view part2, const std::string* part1) {
    return broker().holds(crc, type, part2, part1);
}

namespace {
// What a document holds of the cache besides its resource table: one reference on every other resource it
// added or found, and on every member of the chains its named resources head. A resource a live document
// uses is thus never evicted; without the cache file, an evicted font's widths or program would be gone
// from the document's file.
struct CachePins : PDFSrvDocumentExtension {
    std::map<uint32_t, PDFSrvCacheResource*> held;
};

// The documents that hold references, so that a server stop can take them back before the cache goes.
std::mutex gDocumentsMutex;
std::set<PDFSrvDocument*> gDocuments;

CachePins& pins(PDFSrvDocument& doc) {
    auto* p = dynamic_cast<CachePins*>(doc.cacheState().get());
    if (!p) {
        doc.cacheState() = std::make_unique<CachePins>();
        p = static_cast<CachePins*>(doc.cacheState().get());
        std::lock_guard<std::mutex> g(gDocumentsMutex);
        gDocuments.insert(&doc);
    }
    return *p;
}

// Keeps the caller's reference on r for the document, or gives it back when the document holds one.
void pin(PDFSrvDocument& doc, PDFSrvCacheResource* r) {
    auto& held = pins(doc).held;
    if (!held.emplace(r->crc, r).second) r->release();
}

// The members of a chain after its head, as far as the cache has them: each referenced for the caller. A
// chain is whole when it ends with a next identity of 0.
bool followChain(PDFSrvCacheResource* head, std::vector<PDFSrvCacheResource*>& members) {
    uint32_t next = head->nextCrc;
    // The longest chain is a font's: widths, descriptor, program.
    for (int i = 0; next != 0 && i < 8; ++i) {
        PDFSrvCacheResource* m = broker().findResource(next, 0);
        if (!m) return false;
        members.push_back(m);
        next = m->nextCrc;
    }
    return next == 0;
}

void releaseAll(PDFSrvDocument& doc) {
    {
        TFGuard g(doc.resourceTable().mutex());
        for (auto& [crc, e] : doc.resourceTable().items())
            if (e && e->cached) {
                e->cached->release();
                e->cached = nullptr;
            }
    }
    if (auto* p = dynamic_cast<CachePins*>(doc.cacheState().get())) {
        for (auto& [crc, r] : p->held) r->release();
        p->held.clear();
    }
}

// Enters a chain head into the document's resource table (holding the caller's reference) with its chain
// pinned, or pins any other resource.
void enter(PDFSrvDocument& doc, PDFSrvCacheResource* r, std::string& name) {
    name.clear();
    pins(doc);  // the document is known to hold references from here on
    if (!(r->flags & PDFSrvCacheResource::kChainHead)) {
        pin(doc, r);
        return;
    }
    std::vector<PDFSrvCacheResource*> members;
    followChain(r, members);
    for (PDFSrvCacheResource* m : members) pin(doc, m);
    TFGuard g(doc.resourceTable().mutex());
    auto& table = doc.resourceTable().items();
    auto it = table.find(r->crc);
    if (it != table.end()) {
        name = it->second->name;
        if (!it->second->cached) it->second->cached = r;
        else r->release();
        return;
    }
    auto e = std::make_unique<PDFSrvResourceEntry>();
    e->name = pdfSrvResourceName(r->crc, r->type, doc.numbering());
    e->type = r->type;
    e->cached = r;
    name = e->name;
    table.emplace(r->crc, std::move(e));
}

class DocumentFonts : public PDFSrvFontRegistry {
public:
    explicit DocumentFonts(PDFSrvDocument& d) : doc_(d) {}
    bool findResource(uint32_t crc, int16_t type, std::string& name) override {
        return doc_.findResource(crc, static_cast<uint16_t>(type), name);
    }
    bool addResource(uint32_t crc, int16_t type, const std::string& p1, const std::string& p2, uint32_t next,
                     std::string& name, uint32_t flags) override {
        return doc_.addResource(crc, static_cast<uint16_t>(type), p1, p2, next, name, flags);
    }
    PDFSrvCacheResource* cachedResource(uint32_t crc, int16_t type) override {
        return broker().findResource(crc, type);
    }
    void logSoft(const std::string& text) override {
        if (EFErrorHandler* h = EFErrorHandler::instance())
            h->writeLogProtocol(text, "TalZazIzoviv", 2, &doc_.errorProtocol());
    }

private:
    PDFSrvDocument& doc_;
};

class CacheResources : public PDFSrvResourceApi {
public:
    bool findResource(PDFSrvDocument& doc, uint32_t crc, uint16_t type, std::string& name) override {
        PDFSrvCacheResource* r = broker().findResource(crc, static_cast<int16_t>(type));
        if (!r) return false;
        if (r->flags & PDFSrvCacheResource::kChainHead) {
            // A head whose chain lost a member (evicted while no document used it, with no cache file to
            // read it back from) is unknown: the caller registers it again, dependants first.
            std::vector<PDFSrvCacheResource*> members;
            bool whole = followChain(r, members);
            for (PDFSrvCacheResource* m : members) m->release();
            if (!whole) {
                r->release();
                return false;
            }
        }
        enter(doc, r, name);
        return true;
    }
    bool addResource(PDFSrvDocument& doc, uint32_t crc, uint16_t type, const std::string& part1,
                     std::string_view part2, uint32_t nextCrc, std::string& name, uint32_t flags,
                     const SvsDrawnStretches* drawn) override {
        enter(doc, broker().addResource(crc, static_cast<int16_t>(type), part1, part2, nextCrc, flags, drawn), name);
        return true;
    }
    void getFontResource(PDFSrvDocument& doc, const std::string& fontName, uint16_t type,
                         std::vector<int32_t>& widths, uint32_t& crc, std::string& name) override {
        PDFSrvFontSearch search;
        if (PDFSrvApplication* app = PDFSrvApplication::existing()) {
            app->settings.getFontFilesPaths(search.fontFilesPaths);
            search.serverFont = [app](const std::string& fontName, SvsFont& font) {
                font.name = fontName;
                font.type = kPdfFontTrueType;
                return app->settings.findServerFont(font);
            };
        }
        DocumentFonts fonts(doc);
        pdfSrvGetFontResource(fonts, search, fontName, type, widths, crc, name);
    }
    void releaseDocument(PDFSrvDocument& doc) override {
        {
            std::lock_guard<std::mutex> g(gDocumentsMutex);
            // A document the server's stop has already let go of holds nothing here.
            if (!gDocuments.erase(&doc)) return;
        }
        releaseAll(doc);
    }
    int32_t purgeMemory(int32_t state) override { return broker().purgeMemory(state); }
    int32_t purgeDisk(int32_t state) override { return broker().purgeDisk(state); }
    void purgeFinished(int32_t kind) override { broker().purgeFinished(kind); }
    void shutdown() override {
        // Documents may outlive the server: what they hold is given back now, while the cache exists, so
        // that destroying them later touches nothing of it.
        std::set<PDFSrvDocument*> documents;
        {
            std::lock_guard<std::mutex> g(gDocumentsMutex);
            documents.swap(gDocuments);
        }
        for (PDFSrvDocument* doc : documents) releaseAll(*doc);
        PDFSrvCacheBroker::shutdown();
    }
};

struct Registrar {
    Registrar() {
        // Purges run as jobs of the server's pool; without a pool they run at once.
        PDFSrvCacheBroker::setDefaultPurgeRequester([](int kind) {
            PDFSrvApplication* app = PDFSrvApplication::existing();
            if (!app || !app->threadPool()) return false;
            PDFSrvPostJob(new PDFSrvJob(kind, nullptr, nullptr, 0));
            return true;
        });
        // The workers of the server's pool share the deflate of large parts with the thread that adds
        // them, one help job each at most; without a running pool that thread does it alone.
        PDFSrvCacheBroker::setDefaultDeflateHelp([](const std::function<void()>& task, size_t count) {
            PDFSrvApplication* app = PDFSrvApplication::existing();
            PDFSrvThreadPool* pool = app ? app->threadPool() : nullptr;
            if (!pool || !pool->isRunning()) return;
            count = std::min(count, pool->workerCount());
            for (size_t i = 0; i < count; ++i) {
                auto* job = new PDFSrvJob(PDFSrvJob::deflateHelp, nullptr, nullptr, 0);
                job->task = task;
                PDFSrvPostHelpJob(job);
            }
        });
        static CacheResources resources;
        PDFSrvInstallResources(&resources);
        // The server font list reads its metric files with the font code's reader.
        PDFSrvAdmin::setFontFileReader([](const std::string& path, std::string& name, int32_t& type) {
            SvsFont f;
            if (!SvsFont::readCpf(path, f)) return false;
            name = f.name;
            type = f.type;
            return true;
        });
    }
} registrar;
}  // namespace
