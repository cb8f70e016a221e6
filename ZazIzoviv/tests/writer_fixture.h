// A small document for the writer tests: pages held in memory, a resource table, fonts resolved through the
// server's font resolution into a cache, and the outside checks (qpdf, pdfinfo, pdftotext, pdftoppm).
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "PDFApplication.h"
#include "PDFDocument.h"
#include "PDFFactory.h"
#include "PDFSrvFileWriter.h"
#include "PDFSrvFontResources.h"
#include "PDFSrvResourceCache.h"
#include "pdfservices/PDFPrimitive.h"
#include "pdfservices/PDFPrimitiveState.h"
#include "registry/registry.h"
#include "talsp/errors.h"

namespace writertest {

inline std::string run(const std::string& cmd, int* status = nullptr) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return "cannot run " + cmd;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    if (status) *status = rc;
    return out;
}

// The number of the builder error a call raises, 0 when it raises none.
inline int32_t raisedNumber(const std::function<void()>& f) {
    try {
        f();
    } catch (EFError* e) {
        int32_t n = e->getErrorNumber();
        ExManager::instance()->unRegisterException(e);
        delete e;
        return n;
    }
    return 0;
}

inline std::string contentObject(const std::string& ops, bool compress) {
    std::string data = ops;
    bool flate = false;
    if (compress) {
        uLongf len = compressBound(static_cast<uLong>(ops.size()));
        std::string z(len, '\0');
        if (compress2(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(ops.data()),
                      static_cast<uLong>(ops.size()), 6) == Z_OK) {
            z.resize(len);
            data = z;
            flate = true;
        }
    }
    PDFPrimitive p(data.size() + 64);
    p.startStreamDictionary();
    p.addName("Length");
    p.addInteger(static_cast<int64_t>(data.size()));
    if (flate) {
        p.addName("Filter");
        p.addName("FlateDecode");
    }
    p.endStreamDictionary();
    p.startStreamData();
    p.addVerbatim(data);
    p.endStreamData();
    return p.str();
}

class TestDocument : public PDFSrvWriterSource, public PDFSrvFontRegistry {
public:
    explicit TestDocument(PDFSrvCacheBroker& cache) : cache_(cache) {}
    ~TestDocument() override {
        for (auto& [crc, r] : held_) r->release();
    }

    // PDFSrvWriterSource
    uint32_t pageCount() override { return static_cast<uint32_t>(pages.size()); }
    void readPage(uint32_t page, PDFSrvWriterPage& out) override { out = pages.at(page); }
    bool resourceName(uint32_t crc, std::string& name) override {
        auto it = names.find(crc);
        if (it == names.end()) return false;
        name = it->second;
        return true;
    }
    PDFSrvCacheResource* findResource(uint32_t crc, int16_t type) override { return cache_.findResource(crc, type); }

    // PDFSrvFontRegistry
    bool findResource(uint32_t crc, int16_t type, std::string& name) override {
        if (resourceName(crc, name)) return true;
        PDFSrvCacheResource* r = cache_.findResource(crc, type);
        if (!r) return false;
        keep(r, name);
        return true;
    }
    bool addResource(uint32_t crc, int16_t type, const std::string& p1, const std::string& p2, uint32_t next,
                     std::string& name, uint32_t flags) override {
        if (resourceName(crc, name)) return true;
        keep(cache_.addResource(crc, type, p1, p2, next, flags), name);
        return true;
    }
    PDFSrvCacheResource* cachedResource(uint32_t crc, int16_t type) override { return cache_.findResource(crc, type); }
    void logSoft(const std::string& text) override { log.push_back(text); }

    struct Font {
        std::string name;
        uint32_t crc = 0;
        std::vector<int32_t> widths;
    };
    Font font(const std::string& fontName, uint16_t type = 33) {
        Font f;
        pdfSrvGetFontResource(*this, search, fontName, type, f.widths, f.crc, f.name);
        return f;
    }
    void addPage(const std::string& ops, std::vector<uint32_t> resources, bool compress = true,
                 const std::string& fragment = "/MediaBox [ 0 0 612 792 ] /CropBox [ 0 0 612 792 ] /Rotate 0 ") {
        pages.push_back({fragment, contentObject(ops, compress), std::move(resources), std::string(), {}});
    }

    std::vector<PDFSrvWriterPage> pages;
    std::map<uint32_t, std::string> names;
    std::vector<std::string> log;
    PDFSrvFontSearch search{{"/usr/share/fonts/truetype/liberation2/"}, nullptr};

private:
    void keep(PDFSrvCacheResource* r, std::string& name) {
        name = pdfSrvResourceName(r->crc, r->type, numbering_);
        if (name.empty() || held_.count(r->crc)) {
            r->release();
            if (held_.count(r->crc)) name = names[r->crc];
            return;
        }
        names[r->crc] = name;
        held_[r->crc] = r;
    }
    PDFSrvCacheBroker& cache_;
    PDFPrimitiveState numbering_{1, 1, 1, 1, 1};
    std::map<uint32_t, PDFSrvCacheResource*> held_;
};

// The folder of this test process for files the tests make (removed when the process ends).
inline std::filesystem::path testFolder() {
    const char* f = std::getenv("PDFBUILDER_TEST_FILES");
    return f && *f ? std::filesystem::path(f) : std::filesystem::path(testing::TempDir());
}

// Prepares root for a suite that starts the builder: a fresh registry root with the font folder and the
// resource cache folder of the server settings (the suite then adds its own settings and starts it).
inline void prepareBuilderRoot(const std::filesystem::path& root) {
    const std::string key = "SOFTWARE\\Talvex\\ZizUvivovIZ\\4.0";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "registry");
    std::filesystem::create_directories(root / "cache");
    setenv("SUITE_REGISTRY_ROOT", (root / "registry").c_str(), 1);
    registry::writeString(registry::HKEY_LOCAL_MACHINE, key + "\\Fonts", "Font Files Paths",
                          "/usr/share/fonts/truetype/liberation2");
    registry::writeString(registry::HKEY_LOCAL_MACHINE, key + "\\Resource\\Cache", "File Path", (root / "cache").string());
}

// A suite that starts the builder once, in a folder of its own for this process (suites may run in parallel
// processes), with a factory and a document for each test that are gone before the builder stops.
class BuilderSuite : public testing::Test {
protected:
    // settings: what the suite adds to the server settings before the start.
    static void start(const std::string& name, const std::function<void(const std::filesystem::path&)>& settings = {}) {
        root_ = testFolder() / (name + "-" + std::to_string(getpid()));
        prepareBuilderRoot(root_);
        if (settings) settings(root_);
        PDFApplication::run(nullptr);
    }
    static void TearDownTestSuite() {
        PDFApplication::terminate();
        std::filesystem::remove_all(root_);
    }
    void SetUp() override {
        factory_ = std::make_unique<PDFFactory>();
        doc_ = factory_->createDocument();
    }
    void TearDown() override { factory_.reset(); }

    static inline std::filesystem::path root_;
    std::unique_ptr<PDFFactory> factory_;
    PDFDocument* doc_ = nullptr;
};

inline std::string tempPdf(const std::string& name) {
    auto dir = testFolder() / "writer-files";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// Saves a document on each of count threads at once, each into a file of its own (stem-N.pdf): save(t, path)
// makes and saves thread t's. The files' paths, once every thread is done.
inline std::vector<std::string> savedOnThreads(int count, const std::string& stem,
                                               const std::function<void(int t, const std::string& path)>& save) {
    std::vector<std::string> paths;
    for (int t = 0; t < count; ++t) paths.push_back(tempPdf(stem + "-" + std::to_string(t) + ".pdf"));
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t) threads.emplace_back([&, t] { save(t, paths[size_t(t)]); });
    for (auto& th : threads) th.join();
    return paths;
}

// The value of one "Key:   value" line of pdfinfo.
inline std::string infoValue(const std::string& info, const std::string& key) {
    size_t at = info.find("\n" + key + ":");
    if (at == std::string::npos) at = info.rfind(key + ":", 0) == 0 ? 0 : std::string::npos;
    else ++at;
    if (at == std::string::npos) return "";
    size_t v = info.find_first_not_of(' ', at + key.size() + 1);
    return info.substr(v, info.find('\n', v) - v);
}

// Every outside check a produced file must pass; returns pdfinfo's output.
inline std::string checkFile(const std::string& path, bool linearized, int pages) {
    int rc = 0;
    std::string out = run("qpdf --check '" + path + "'", &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    EXPECT_NE(out.find("No syntax or stream encoding errors found"), std::string::npos) << out;
    if (linearized) {
        out = run("qpdf --check-linearization '" + path + "'", &rc);
        EXPECT_EQ(rc, 0) << out;
        EXPECT_NE(out.find("no linearization errors"), std::string::npos) << out;
        EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    }
    std::string info = run("pdfinfo '" + path + "'", &rc);
    EXPECT_EQ(rc, 0) << info;
    EXPECT_EQ(infoValue(info, "Pages"), std::to_string(pages)) << info;
    EXPECT_EQ(infoValue(info, "Producer"), "Talvex Pdf Server") << info;
    EXPECT_EQ(infoValue(info, "Page size").rfind("612 x 792 pts", 0), 0u) << info;
    // pdfinfo calls a linearized file "Optimized".
    EXPECT_EQ(infoValue(info, "Optimized"), linearized ? "yes" : "no") << info;
    return info;
}

// Renders the pages; with keep, the pictures stay in the folder "pictures" of the build tree (the tests'
// working folder) for a look by eye.
inline bool renders(const std::string& path, int first, int last, bool keep = false, int resolution = 20) {
    std::string prefix = path + "-page";
    if (keep) {
        std::filesystem::create_directories("pictures");
        prefix = "pictures/" + std::filesystem::path(path).stem().string();
    }
    int rc = 0;
    std::string out = run("pdftoppm -r " + std::to_string(resolution) + " -png -f " + std::to_string(first) + " -l " + std::to_string(last) + " '" +
                              path + "' '" + prefix + "'",
                          &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    return rc == 0;
}

}  // namespace writertest
