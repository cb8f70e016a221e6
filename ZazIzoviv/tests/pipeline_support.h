// Test support for the document model and the server: a private registry root, temporary and log folders
// per test, a started server, a recording logger, checks of errors thrown by pointer, and a page of paths.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PDFApplication.h"
#include "PDFDocument.h"
#include "PDFFactory.h"
#include "PDFPage.h"
#include "PDFPath.h"
#include "talsp/errors.h"
#include "talsp/log.h"

namespace pipeline_test {

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A saved file's bytes with its dates of creation and change blanked: all that may differ between two saves.
inline std::string readFileWithoutDates(const std::string& path) {
    std::string bytes = readFile(path);
    for (size_t at = bytes.find("(D:"); at != std::string::npos; at = bytes.find("(D:", at + 1))
        bytes.replace(at + 3, 14, 14, '0');
    return bytes;
}

class RecordingLogger : public EFLogger {
public:
    struct Entry {
        int16_t type;
        std::string source;
        std::string text;
    };
    void write(int16_t type, const std::string& source, const std::string& text) override {
        std::lock_guard<std::mutex> g(m);
        entries.push_back({type, source, text});
    }
    size_t count() {
        std::lock_guard<std::mutex> g(m);
        return entries.size();
    }
    std::mutex m;
    std::vector<Entry> entries;
};

// A fresh folder for one test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        // The base is taken once, before any test points TMP at a folder of its own.
        static const std::filesystem::path base = std::filesystem::temp_directory_path();
        std::string pattern = (base / "pdfpipeXXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

// Environment of one test: registry root, temporary folder, server folder and the user's cache folder below
// a fresh folder.
class Environment {
public:
    Environment() {
        registry = root.path + "/registry";
        temp = root.path + "/tmp";
        bin = root.path + "/bin";
        cache = root.path + "/cache";
        for (const auto& p : {registry, temp, bin, cache}) std::filesystem::create_directories(p);
        for (const char* n : kNames) {
            const char* v = getenv(n);
            saved.emplace_back(v != nullptr, v ? v : "");
        }
        setenv("SUITE_REGISTRY_ROOT", registry.c_str(), 1);
        setenv("TMP", temp.c_str(), 1);
        setenv("ZAZIZOVIV_BIN", bin.c_str(), 1);
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    }
    ~Environment() {
        for (size_t i = 0; i < 4; ++i) {
            if (saved[i].first)
                setenv(kNames[i], saved[i].second.c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }
    static constexpr const char* kNames[4] = {"SUITE_REGISTRY_ROOT", "TMP", "ZAZIZOVIV_BIN", "XDG_CACHE_HOME"};
    std::vector<std::pair<bool, std::string>> saved;
    TempFolder root;
    std::string registry, temp, bin, cache;
};

// The number of an error thrown by pointer from f, or -1 when nothing was thrown; the error is deleted.
inline int64_t thrownNumber(const std::function<void()>& f, std::string* text = nullptr) {
    try {
        f();
    } catch (EFError* e) {
        int64_t n = static_cast<uint32_t>(e->getErrorNumber());
        if (text) *text = e->getText();
        if (e != ExMemory::instance()) {
            ExManager::instance()->unRegisterException(e);
            delete e;
        }
        return n;
    }
    return -1;
}

// A started builder in a private environment, with a recording logger on the process protocol.
class StartedBuilder : public ::testing::Test {
protected:
    void SetUp() override {
        PDFApplication::run(nullptr);
        log = new RecordingLogger();
        EFErrorProtocol::instance()->insertLogger(log);
    }
    void TearDown() override { PDFApplication::terminate(); }
    Environment env;
    RecordingLogger* log = nullptr;  // owned by the protocol
};

// Draws page i: lines, rectangles, curves, circles and a clipped path, in both origin modes and two sizes.
inline void drawPage(PDFFactory& f, PDFDocument& d, int i) {
    d.setOrigin(i % 2 ? PDFDocument::bottomLeft : PDFDocument::topLeft);
    if (i % 3 == 0)
        d.setPageSize(612, 792);
    else
        d.setPageSize(842, 595);
    PDFPath* line = f.requestPath();
    line->setLinewidth(1 + i % 4);
    line->setStrokeColorRGB(0, 0, 1);
    line->line(10, 10 + i % 50, 300, 10 + i % 50);
    line->paint(PDFPath::stroke);
    PDFPath* rect = f.requestPath();
    rect->setFillColorRGB(i % 7 / 7.0, 0.5, 0);
    rect->rectangle(20 + i % 13, 40, 120, 60);
    rect->paint(PDFPath::fillStroke);
    PDFPath* curve = f.requestPath();
    curve->moveTo(5, 200);
    curve->curveTo(50, 150, 100, 250, 150, 200);
    curve->paint(PDFPath::stroke);
    PDFPath* circle = f.requestPath();
    circle->circle(200, 300, 10 + i % 30);
    circle->lineClose();
    circle->paint(PDFPath::fill);
    PDFPath* clipped = f.requestPath();
    PDFClip* clip = f.requestClip();
    clip->setClippingRegion(0, 0, 100, 100);
    clipped->setClipRegion(clip);
    clipped->rectangle(50, 50, 200, 200);
    clipped->paint(PDFPath::evenOddFill);
    for (PDFPath* p : {line, rect, curve, circle, clipped}) d.getPage()->addElement(p);
}


// A started builder with a factory and its document; the factory goes before the server stops.
class BuilderWithDocument : public StartedBuilder {
protected:
    void SetUp() override {
        StartedBuilder::SetUp();
        doc = factory.createDocument();
    }
    void TearDown() override {
        owned.reset();
        StartedBuilder::TearDown();
    }
    std::unique_ptr<PDFFactory> owned = std::make_unique<PDFFactory>();
    PDFFactory& factory = *owned;
    PDFDocument* doc = nullptr;
};

// An element's content after it is resolved.
inline std::string resolvedContent(PDFElement* e) {
    e->resolve();
    std::string s;
    e->getContent(s);
    return s;
}

}  // namespace pipeline_test
