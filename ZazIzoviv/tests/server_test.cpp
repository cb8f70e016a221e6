// The server: settings against an empty registry, start and stop, the page spool of many committed pages,
// and saves that fail (a failing page step, an unwritable spool, a failing file step) ending with their
// defined errors instead of success or a hang.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "PDFDocument.h"
#include "PDFErrors.h"
#include "PDFFactory.h"
#include "PDFPage.h"
#include "PDFPath.h"
#include "PDFSrvApplication.h"
#include "PDFSrvDocument.h"
#include "PDFSrvDocumentProxy.h"
#include "PDFSrvFile.h"
#include "PDFSrvHooks.h"
#include "PDFSrvPageBuffer.h"
#include "PDFSrvResourceCache.h"
#include "PDFText.h"
#include "pdfservices/records.h"
#include "pipeline_support.h"
#include "files/size_limit.h"
#include "registry/registry.h"
#include "talsp/services.h"

using namespace pipeline_test;
using registry::HKEY_LOCAL_MACHINE;

namespace {
const std::string kServerKey = "SOFTWARE\\Talvex\\ZizUvivovIZ\\4.0";

size_t threadCount() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

uint32_t le32(const std::string& s, size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}

// The content of a stream part: the bytes between "stream\n" and "\nendstream\n", inflated when filtered.
std::string streamContent(const char* part, size_t length) {
    std::string s(part, length);
    size_t start = s.find("stream\n") + 7;
    size_t end = s.rfind("\nendstream\n");
    std::string bytes = s.substr(start, end - start);
    if (s.find("/Filter /FlateDecode") == std::string::npos) return bytes;
    std::string out(1 << 16, '\0');
    uLongf n = out.size();
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(bytes.data()),
                         bytes.size()),
              Z_OK);
    out.resize(n);
    return out;
}

std::string clipPrologue(PDFDocument& d) {
    PDFPrimitive p;
    p.addConstant("q");
    p.addReal(d.getMargins().Left(), 3);
    p.addReal(d.getMargins().Bottom(), 3);
    p.addReal(d.getPageWidth(), 3);
    p.addReal(d.getPageHeight(), 3);
    p.addConstant("re W n");
    return p.str();
}

// A file writer for the tests: records the steps it is asked for and fails where told.
struct ScriptedWriter : PDFSrvFileWriterApi {
    std::vector<std::string> steps;
    int failAtPage = -1;
    void writeDocumentHead(PDFSrvDocument& doc) override {
        steps.push_back("head");
        PDFPrimitive p;
        p.addVerbatim("%PDF-1.2\n");
        doc.flushBuffer(p, true);
    }
    void writePage(PDFSrvDocument&, int32_t page) override {
        steps.push_back("page" + std::to_string(page));
        if (page == failAtPage) talspRaise(0, "scripted failure", "test", __LINE__);
    }
    void writeSharedObjects(PDFSrvDocument&) override { steps.push_back("shared"); }
    void writeDocumentTail(PDFSrvDocument& doc) override {
        steps.push_back("tail");
        PDFPrimitive p;
        p.addVerbatim("%%EOF\n");
        doc.flushBuffer(p, true);
    }
};

class WriterSwap {
public:
    explicit WriterSwap(PDFSrvFileWriterApi* w) : old_(PDFSrvFileWriter()) { PDFSrvInstallFileWriter(w); }
    ~WriterSwap() { PDFSrvInstallFileWriter(old_); }

private:
    PDFSrvFileWriterApi* old_;
};

// One committed page with one line of text in the font.
void commitText(PDFFactory& f, PDFDocument& d, const char* font, const char* text) {
    PDFText* t = f.requestText();
    t->setFont(font, 12);
    t->insert(0, 0, text);
    d.getPage()->addElement(t);
    d.commitPage();
}

// The "emb" column of pdffonts for the font, or "missing" when the file does not use it.
std::string fontEmbedded(const std::string& file, const std::string& font) {
    std::string out;
    if (FILE* p = popen(("pdffonts '" + file + "' 2>&1").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
        // name, type (one word for TrueType), encoding, emb ...
        if (w.size() >= 4 && w[0] == font) return w[3];
    }
    return "missing: " + out;
}

void commitPaths(PDFFactory& f, PDFDocument& d, int pages) {
    for (int i = 0; i < pages; ++i) {
        drawPage(f, d, i);
        d.commitPage();
    }
}
}  // namespace

TEST(ServerStart, EmptyRegistryGetsEveryDefaultWrittenBackAndStopsCleanly) {
    Environment env;
    size_t before = threadCount();
    PDFApplication::run(nullptr);
    PDFSrvApplication* app = PDFSrvApplication::existing();
    ASSERT_NE(app, nullptr);
    EXPECT_GT(threadCount(), before);

    struct Number {
        const char* sub;
        const char* name;
        uint32_t value;
    } numbers[] = {
        {"", "Simulate Patterns", 1},          {"", "Linearized Pdf", 1},
        {"\\Default URL Color", "Red", 0},     {"\\Default URL Color", "Green", 0},
        {"\\Default URL Color", "Blue", 255},  {"\\Fonts", "Use Embeded", 0},
        {"\\Page", "Max Queue Size", 20},      {"\\Page\\Compression", "Factor", 2},
        {"\\Page\\Compression", "Minimal Size", 100}, {"\\Resource\\Cache", "Disk Size", 104857600},
        {"\\Resource\\Cache", "Memory Size", 26214400}, {"\\Resource\\Compression", "Factor", 9},
        {"\\Threads", "Concurrent Count", 0},
    };
    for (const auto& n : numbers)
        EXPECT_EQ(registry::readDword(HKEY_LOCAL_MACHINE, kServerKey + n.sub, n.name), n.value) << n.name;
    std::string temp = PDFSrvAdmin::normalisePath(env.temp);
    // The resource cache's records go into our files: its default folder is the user's own, made private.
    std::string cache = env.cache + "/talvex/ZizUvivovIZ/";
    struct stat st {};
    ASSERT_EQ(stat(cache.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    struct Text {
        const char* sub;
        const char* name;
        std::string value;
    } texts[] = {
        {"", "Temporary Files Paths", temp},
        {"\\Fonts", "Embeded", ""},
        {"\\Fonts", "Embeded Licensed", ""},
        {"\\Fonts", "Server Font Path", env.bin + "/fonts/"},
        {"\\Resource\\Cache", "File Path", cache},
        {"\\Fonts", "Font Files Paths", "/usr/share/fonts/"},
    };
    for (const auto& t : texts)
        EXPECT_EQ(registry::readString(HKEY_LOCAL_MACHINE, kServerKey + t.sub, t.name), t.value) << t.name;
    EXPECT_EQ(app->settings.getResourceCacheFileName(), cache + "RarIri40VI.cac");

    // A second run changes nothing, even when the registry says otherwise now.
    registry::writeDword(HKEY_LOCAL_MACHINE, kServerKey + "\\Page", "Max Queue Size", 3);
    PDFApplication::run(nullptr);
    EXPECT_EQ(PDFSrvApplication::existing(), app);
    EXPECT_EQ(app->settings.getPageMaxQueueSize(), 20);

    PDFApplication::terminate();
    EXPECT_EQ(PDFSrvApplication::existing(), nullptr);
    EXPECT_EQ(threadCount(), before);
    EXPECT_TRUE(PDFApplication::getPdfClientRootKey().empty());
    PDFApplication::terminate();  // nothing left to stop
}

TEST(ServerStart, RulesOfStoredSettingsAndOptions) {
    Environment env;
    const std::string root = "SOFTWARE\\Other";
    const std::string key = root + "\\ZizUvivovIZ\\4.0";
    registry::writeDword(HKEY_LOCAL_MACHINE, key + "\\Page\\Compression", "Factor", 12);
    registry::writeDword(HKEY_LOCAL_MACHINE, key + "\\Resource\\Compression", "Factor", static_cast<uint32_t>(-1));
    registry::writeDword(HKEY_LOCAL_MACHINE, key + "\\Default URL Color", "Red", 200);
    std::string a = env.root.path + "\\a", b = env.root.path + "/b\\\\";
    std::filesystem::create_directories(env.root.path + "/a");
    std::filesystem::create_directories(env.root.path + "/b");
    registry::writeString(HKEY_LOCAL_MACHINE, key, "Temporary Files Paths", a + ";;" + b);
    PDFApplication::run("SOFTWARE\\Other\\");
    EXPECT_EQ(PDFApplication::getPdfClientRootKey(), "SOFTWARE\\Other\\Client");
    PDFSrvAdmin& s = PDFSrvApplication::existing()->settings;
    EXPECT_EQ(s.getRegistryKey(), key);
    EXPECT_EQ(s.getPageCompressionFactor(), 9);
    EXPECT_EQ(s.getResourceCompressionFactor(), 9);
    double r, g, bl;
    s.getDefaultURLColor(r, g, bl);
    EXPECT_EQ(r, 0);  // one component missing: all three take the default
    EXPECT_EQ(bl, 255);
    std::string ea = env.root.path + "/a/", eb = env.root.path + "/b/";
    EXPECT_EQ(registry::readString(HKEY_LOCAL_MACHINE, key, "Temporary Files Paths"), ea + ";" + eb);
    // Temporary names go round robin; a folder that vanished is dropped from the setting for good.
    EXPECT_EQ(s.getTempFileName().rfind(ea + "vxs", 0), 0u);
    EXPECT_EQ(s.getTempFileName().rfind(eb + "vxs", 0), 0u);
    std::filesystem::remove_all(ea);
    EXPECT_EQ(s.getTempFileName().rfind(eb + "vxs", 0), 0u);
    EXPECT_EQ(registry::readString(HKEY_LOCAL_MACHINE, key, "Temporary Files Paths"), eb);
    s.setPageCompressionFactor(-1);
    EXPECT_EQ(s.getPageCompressionFactor(), 2);
    PDFApplication::terminate();

    // Option errors and an empty root fail and leave no half-started server behind.
    std::string a0 = "x", a1 = "-q";
    char* bad[] = {a0.data(), a1.data()};
    EXPECT_EQ(thrownNumber([&] { PDFSrvApplication::run(2, bad); }), 0);
    EXPECT_EQ(PDFSrvApplication::existing(), nullptr);
    EXPECT_EQ(thrownNumber([&] { PDFApplication::run(""); }), pdfmsg::missingArgument);
    EXPECT_EQ(PDFSrvApplication::existing(), nullptr);
    PDFApplication::terminate();
}

TEST(ServerStart, DocumentsNeedARunningServer) {
    Environment env;
    PDFFactory f;
    std::string text;
    EXPECT_EQ(thrownNumber([&] { f.createDocument(); }, &text), pdfmsg::spoolFailed);
    EXPECT_NE(text.find("not running"), std::string::npos);
}

class Pipeline : public StartedBuilder {};

TEST_F(Pipeline, ThousandPagesSpoolOneRecordEachThatReadsBackExactly) {
    PDFFactory f;
    PDFDocument* d = f.createDocument();
    const int kPages = 1000;
    std::vector<std::string> produced;
    for (int i = 0; i < kPages; ++i) {
        drawPage(f, *d, i);
        PDFPage* page = d->getPage();
        page->resolveElements();
        std::string content;
        page->getContent(content);
        produced.push_back(clipPrologue(*d) + content + "Q ");
        d->commitPage();
    }
    EXPECT_EQ(d->getPageNumber(), kPages);
    PDFSrvDocument* srv = d->getServerProxy()->getServerDocument();
    ASSERT_TRUE(srv->waitForSpool());
    EXPECT_EQ(srv->spooledPages(), kPages);

    // The file itself: records back to back, each header's lengths covering exactly its parts.
    std::string spool = readFile(srv->spoolFileName());
    size_t at = 0, records = 0;
    while (at < spool.size()) {
        ASSERT_LE(at + 20, spool.size());
        uint32_t F = le32(spool, at), S = le32(spool, at + 4), A = le32(spool, at + 8), R = le32(spool, at + 12),
                 B = le32(spool, at + 16);
        EXPECT_EQ(A, 0u);
        EXPECT_EQ(R, 0u);
        EXPECT_EQ(B, 0u);
        std::string fragment = spool.substr(at + 20 + R, F);
        EXPECT_EQ(fragment.rfind("/MediaBox [ 0 0 ", 0), 0u);
        EXPECT_NE(fragment.find("/Rotate 0 "), std::string::npos);
        std::string stream = spool.substr(at + 20 + R + F, S);
        EXPECT_EQ(stream.rfind("<< /Length ", 0), 0u);
        EXPECT_EQ(stream.substr(stream.size() - 11), "\nendstream\n");
        at += 20 + R + F + S + A + B;
        ++records;
    }
    EXPECT_EQ(at, spool.size());
    EXPECT_EQ(records, static_cast<size_t>(kPages));

    // Read back by page number: the inflated stream is exactly what the model produced for that page.
    PDFSrvPageBuffer* buffer = srv->pageBuffer();
    for (int i : {0, 1, 2, 3, 499, 998, 999}) {
        buffer->readPage(i);
        const auto& v = buffer->view();
        EXPECT_EQ(streamContent(v.stream, v.streamLength), produced[i]) << "page " << i;
        std::string fragment(v.fragment, v.fragmentLength);
        EXPECT_NE(fragment.find(i % 3 == 0 ? "612 792" : "842 595"), std::string::npos);
    }
    for (int i = 0; i < kPages; ++i) {
        buffer->readPage(i);
        ASSERT_EQ(streamContent(buffer->view().stream, buffer->view().streamLength), produced[i]) << i;
    }
    // Golden tokens of page 0 (top-left origin, 612 x 792).
    EXPECT_NE(produced[0].find("q 1 w 0 0 1 RG 46 746.5 m 336 746.5 l S Q "), std::string::npos);
    EXPECT_NE(produced[0].find("q 36 656 100 100 re W n q 86 506 200 200 re f* Q Q\n"), std::string::npos);
    EXPECT_EQ(thrownNumber([&] { buffer->readPage(kPages); }), pdfmsg::missingPage);
}

TEST_F(Pipeline, PageRecordsWithAnnotationsBookmarksAndResourcesKeepTheirLayout) {
    PDFFactory f;
    PDFDocument* d = f.createDocument();
    drawPage(f, *d, 0);
    d->commitPage();
    PdfRecordWriter ann;
    ann.putInt16(-2);
    ann.putInt16(1);
    SvsStreamableAnnotation().write(ann);
    PdfRecordWriter marks;
    marks.putInt16(3);
    marks.bytes() += std::string(200, 'b');
    PDFSrvDocumentProxy* proxy = d->getServerProxy();
    proxy->commitPage("/Rotate 0 ", std::string(30, 'x'), ann.bytes(), marks.bytes(), {7, 3, 9});
    PDFSrvDocument* srv = proxy->getServerDocument();
    ASSERT_TRUE(srv->waitForSpool());
    EXPECT_TRUE(srv->hasFields());
    EXPECT_EQ(srv->dynamicFieldCount(), 1);
    EXPECT_EQ(srv->annotationCounts().at(1), 2);
    EXPECT_EQ(srv->outlineCount(), 3);
    PDFSrvPageBuffer* buffer = srv->pageBuffer();
    buffer->readPage(1);
    const auto& v = buffer->view();
    ASSERT_EQ(v.resourceLength, 16u);
    EXPECT_EQ(std::vector<uint32_t>({le32(std::string(v.resources, 16), 0), le32(std::string(v.resources, 16), 4),
                                     le32(std::string(v.resources, 16), 8), le32(std::string(v.resources, 16), 12)}),
              (std::vector<uint32_t>{3, 3, 7, 9}));
    EXPECT_EQ(std::string(v.annotations, v.annotationLength), ann.bytes());
    EXPECT_EQ(v.bookmarks, nullptr);
    buffer->readBookmarks(1);
    EXPECT_EQ(std::string(buffer->view().bookmarks, buffer->view().bookmarkLength), marks.bytes());
    EXPECT_EQ(buffer->view().stream, nullptr);
    std::string text;
    EXPECT_EQ(thrownNumber([&] { buffer->readBookmarks(5); }, &text), 0);
    EXPECT_EQ(text, "Missing page 5");
}

TEST_F(Pipeline, CompressionRules) {
    std::string small(23, 'a');
    EXPECT_FALSE(pdfCompressContent(small, 9, 0));
    std::string atMinimal(100, 'a');
    EXPECT_FALSE(pdfCompressContent(atMinimal, 9, 100));
    std::string off(1000, 'a');
    EXPECT_FALSE(pdfCompressContent(off, 0, 0));
    std::string noise;
    for (int i = 0; i < 200; ++i) noise += static_cast<char>((i * 7919) % 251);
    std::string kept = noise;
    EXPECT_FALSE(pdfCompressContent(kept, 9, 0));
    EXPECT_EQ(kept, noise);
    std::string big(1000, 'a');
    EXPECT_TRUE(pdfCompressContent(big, 2, 100));
    EXPECT_LT(big.size(), 1000u);
}

TEST_F(Pipeline, SaveWalksTheFileStepsAndWritesTheFile) {
    ScriptedWriter writer;
    WriterSwap swap(&writer);
    PDFFactory f;
    PDFDocument* d = f.createDocument();
    std::string out = env.root.path + "/out.pdf";
    EXPECT_EQ(thrownNumber([&] { d->save(out.c_str()); }), pdfmsg::noPageCommitted);
    EXPECT_EQ(thrownNumber([&] { d->save(nullptr); }), pdfmsg::missingArgument);
    commitPaths(f, *d, 1);
    d->save(out.c_str());
    EXPECT_EQ(writer.steps, (std::vector<std::string>{"head", "shared", "tail"}));
    EXPECT_EQ(readFile(out), "%PDF-1.2\n%%EOF\n");

    writer.steps.clear();
    PDFDocument* d3 = f.createDocument();
    commitPaths(f, *d3, 3);
    d3->save(out.c_str());
    EXPECT_EQ(writer.steps, (std::vector<std::string>{"head", "page1", "page2", "shared", "tail"}));
}

TEST_F(Pipeline, FailingFileStepEndsSaveWithItsErrorAndNoFile) {
    ScriptedWriter writer;
    writer.failAtPage = 1;
    WriterSwap swap(&writer);
    PDFFactory f;
    PDFDocument* d = f.createDocument();
    commitPaths(f, *d, 3);
    std::string out = env.root.path + "/out.pdf";
    std::string text;
    EXPECT_EQ(thrownNumber([&] { d->save(out.c_str()); }, &text), pdfmsg::writeFailed);
    EXPECT_FALSE(std::filesystem::exists(out));
    // The bridge adds the worker's registered error to the text.
    EXPECT_NE(text.find(pdfMessage(pdfmsg::threadError, {"7"})), std::string::npos);
    EXPECT_EQ(writer.steps.back(), "page1");
}

TEST_F(Pipeline, FailingPageStepEndsSaveWithItsError) {
    ScriptedWriter writer;
    WriterSwap swap(&writer);
    PDFFactory f;
    PDFDocument* d = f.createDocument();
    commitPaths(f, *d, 2);
    // A page whose annotation records are cut short fails in its spool step.
    d->getServerProxy()->commitPage("/Rotate 0 ", "0 0 m", std::string("\x01", 1), "", {});
    commitPaths(f, *d, 2);
    std::string out = env.root.path + "/out.pdf";
    std::string text;
    EXPECT_EQ(thrownNumber([&] { d->save(out.c_str()); }, &text), pdfmsg::spoolFailed);
    EXPECT_NE(text.find("damaged page record"), std::string::npos);
    EXPECT_TRUE(writer.steps.empty());
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(Pipeline, UnwritableSpoolEndsSaveWithItsError) {
    ScriptedWriter writer;
    WriterSwap swap(&writer);
    PDFFactory f;
    PDFDocument* d = f.createDocument();
    PDFSrvDocument* srv = d->getServerProxy()->getServerDocument();
    // Put a read-only descriptor of the same file in place of the spool's own descriptor.
    std::string spool = srv->spoolFileName();
    int target = -1;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(dir)) {
            char link[4096] = {0};
            std::string p = std::string("/proc/self/fd/") + e->d_name;
            if (readlink(p.c_str(), link, sizeof link - 1) > 0 && spool == link) target = std::atoi(e->d_name);
        }
        closedir(dir);
    }
    ASSERT_GE(target, 0);
    int ro = open(spool.c_str(), O_RDONLY);
    ASSERT_GE(ro, 0);
    ASSERT_EQ(dup2(ro, target), target);
    close(ro);
    commitPaths(f, *d, 3);
    std::string out = env.root.path + "/out.pdf";
    EXPECT_EQ(thrownNumber([&] { d->save(out.c_str()); }), pdfmsg::spoolFailed);
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(Pipeline, ShortSpoolReadIsAnErrorNotStaleBytes) {
    PDFFactory f;
    PDFDocument* d = f.createDocument();
    commitPaths(f, *d, 2);
    PDFSrvDocument* srv = d->getServerProxy()->getServerDocument();
    ASSERT_TRUE(srv->waitForSpool());
    // Cut inside the record spooled last (of either page): that one is an error, the other reads whole.
    std::filesystem::path spool = srv->spoolFileName();
    ASSERT_EQ(truncate(spool.c_str(), static_cast<off_t>(std::filesystem::file_size(spool) - 10)), 0);
    int failed = 0;
    for (int page : {0, 1, 0, 1}) failed += thrownNumber([&] { srv->pageBuffer()->readPage(page); }) != -1;
    EXPECT_EQ(failed, 2);
}

TEST_F(Pipeline, ThrottleReturnsWhenPagesFail) {
    PDFSrvApplication::existing()->settings.setPageMaxQueueSize(1);
    PDFFactory f;
    PDFDocument* d = f.createDocument();
    for (int i = 0; i < 20; ++i) d->getServerProxy()->commitPage("", "x", std::string("\x01", 1), "", {});
    commitPaths(f, *d, 5);
    EXPECT_FALSE(d->getServerProxy()->getServerDocument()->waitForSpool());
}

TEST_F(Pipeline, CommitReturnsOnlyWithAtMostTheQueueSizeUnspooled) {
    PDFSrvApplication::existing()->settings.setPageMaxQueueSize(2);
    PDFFactory f;
    PDFDocument* d = f.createDocument();
    PDFSrvDocument* srv = d->getServerProxy()->getServerDocument();
    // Pages that take the workers a while, so that the queue does fill.
    std::string content;
    for (int i = 0; content.size() < 100000; ++i) content += std::to_string(i * 7919u) + " 0 0 1 k ";
    for (int i = 0; i < 30; ++i) {
        d->getServerProxy()->commitPage("", content, "", "", {});
        EXPECT_LE(srv->committedPages() - srv->spooledPages(), 2) << "after page " << i;
    }
    EXPECT_TRUE(srv->waitForSpool());
}

TEST(ServerStop, TerminateWithWorkStillQueuedEndsEveryJob) {
    Environment env;
    PDFApplication::run(nullptr);
    auto* f = new PDFFactory();
    PDFDocument* d = f->createDocument();
    for (int i = 0; i < 40; ++i) d->getServerProxy()->commitPage("", std::string(5000, 'x'), "", "", {});
    PDFApplication::terminate();
    // The document outlives the server here; its jobs all ended (done or failed), so it goes cleanly.
    delete f;
}

TEST(ServerStop, DocumentsKeptPastTerminateLetGoOfTheCacheFirst) {
    Environment env;
    PDFApplication::run(nullptr);
    auto* f = new PDFFactory();
    PDFDocument* d = f->createDocument();
    commitText(*f, *d, "Liberation Sans", "kept past the server's stop");
    PDFApplication::terminate();
    // A server started again has a cache of its own, which the old document must not touch either.
    PDFApplication::run(nullptr);
    delete f;  // the sanitizers report any use of what the first server freed
    PDFApplication::terminate();
}

TEST(ServerWorkers, OneWorkerAndEightWriteTheSameFile) {
    // Pages are compressed and spooled in whatever order the workers finish them; the file must not show
    // it. Only the dates of creation and change may differ between two saves.
    Environment env;
    auto write = [&](uint32_t workers) {
        registry::writeDword(HKEY_LOCAL_MACHINE, kServerKey + "\\Threads", "Concurrent Count", workers);
        PDFApplication::run(nullptr);
        std::string path = env.root.path + "/workers-" + std::to_string(workers) + ".pdf";
        {
            PDFFactory f;
            PDFDocument* d = f.createDocument();
            for (int page = 0; page < 120; ++page) {
                for (int line = 0; line < 30; ++line) {
                    PDFText* t = f.requestText();
                    t->setFont(line % 7 ? "Times-Roman" : "Helvetica", 10);
                    std::string text = "page " + std::to_string(page) + " line " + std::to_string(line) +
                                       std::string(static_cast<size_t>(page * 7 + line) % 60, 'x');
                    t->insert(0, line * 12, text.c_str());
                    d->getPage()->addElement(t);
                }
                d->commitPage();
            }
            d->save(path.c_str());
        }
        PDFApplication::terminate();
        return readFileWithoutDates(path);
    };
    std::string one = write(1), eight = write(8);
    ASSERT_GT(one.size(), 50000u);
    EXPECT_TRUE(one == eight) << "the files differ in size " << one.size() << " and " << eight.size();
}

TEST(ServerCache, WithoutItsFileTheCacheKeepsWhatLiveDocumentsUseAndMendsBrokenChains) {
    Environment env;
    registry::writeString(HKEY_LOCAL_MACHINE, kServerKey + "\\Resource\\Cache", "File Path",
                          env.root.path + "/no/such/folder");
    PDFApplication::run(nullptr);
    {
        PDFFactory f;
        PDFDocument* d = f.createDocument();
        commitText(f, *d, "Liberation Sans", "one");
        PDFSrvCacheBroker* cache = PDFSrvCacheBroker::instance();
        ASSERT_FALSE(cache->hasDiskTier());
        // Each loop evicts what no document uses of one class (font programs; widths and descriptors)
        // until the class has nothing left to give.
        auto evictPrograms = [&] { while (cache->purgeMemory(0) != 0x611) {} };
        auto evictWidths = [&] { while (cache->purgeMemory(0x511) != 0x111) {} };

        // The live document's font keeps its program, widths and descriptor through the purges.
        evictPrograms();
        evictWidths();
        std::string first = env.root.path + "/first.pdf";
        d->save(first.c_str());
        EXPECT_EQ(fontEmbedded(first, "LiberationSans"), "yes");

        // Once no document uses the font, its program and then its widths leave memory while the font
        // stays: a later document registers what is missing again instead of losing it.
        d = f.createDocument();
        evictPrograms();
        commitText(f, *d, "Liberation Sans", "two");
        std::string second = env.root.path + "/second.pdf";
        d->save(second.c_str());
        EXPECT_EQ(fontEmbedded(second, "LiberationSans"), "yes");

        d = f.createDocument();
        evictPrograms();
        evictWidths();
        commitText(f, *d, "Liberation Sans", "three");
        std::string third = env.root.path + "/third.pdf";
        d->save(third.c_str());
        EXPECT_EQ(fontEmbedded(third, "LiberationSans"), "yes");
    }
    PDFApplication::terminate();
}

TEST_F(Pipeline, AFailedSaveRaisesTheWritersMessageWithTheReason) {
    PDFFactory f;
    PDFDocument* d = f.createDocument();
    commitPaths(f, *d, 1);
    std::string path = env.root.path + "/no/such/folder/out.pdf";
    std::string text;
    EXPECT_EQ(thrownNumber([&] { d->save(path.c_str()); }, &text), pdfmsg::writeFailed);
    EXPECT_NE(text.find(path), std::string::npos) << text;
    EXPECT_NE(text.find("No such file"), std::string::npos) << text;
    // The document is still whole: a save to a good name succeeds.
    std::string good = env.root.path + "/out.pdf";
    d->save(good.c_str());
    EXPECT_EQ(readFile(good).rfind("%PDF-1.2", 0), 0u);
}

// A save over a file saved before, failing for want of room (a file-size limit: a write past it fails as on
// a full disk), leaves that file as it was, with nothing of the new one beside it; once there is room the
// save replaces it, with the mode it had.
TEST_F(Pipeline, ASaveThatFailsForWantOfRoomLeavesTheEarlierFileWhole) {
    PDFFactory f;
    PDFDocument* first = f.createDocument();
    commitPaths(f, *first, 1);
    const std::string out = env.root.path + "/saved/report.pdf";
    std::filesystem::create_directories(env.root.path + "/saved");
    first->save(out.c_str());
    ::chmod(out.c_str(), 0640);
    const std::string earlier = readFile(out);
    ASSERT_EQ(earlier.rfind("%PDF-1.2", 0), 0u);

    PDFDocument* d = f.createDocument();
    commitPaths(f, *d, 400);
    // The limit holds for every file: the pages are spooled before it is set, so only the save meets it.
    ASSERT_TRUE(d->getServerProxy()->getServerDocument()->waitForSpool());
    std::string text;
    {
        files::FileSizeLimit room(earlier.size() + 4096);
        EXPECT_EQ(thrownNumber([&] { d->save(out.c_str()); }, &text), pdfmsg::writeFailed);
    }
    EXPECT_NE(text.find("File too large"), std::string::npos) << text;
    EXPECT_EQ(readFile(out), earlier);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(env.root.path + "/saved")) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"report.pdf"});

    d->save(out.c_str());
    std::string saved = readFile(out);
    EXPECT_GT(saved.size(), earlier.size() + 4096);
    EXPECT_EQ(saved.substr(saved.size() - 6), "%%EOF\n");
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(Pipeline, OutputFileHeldByAnotherHolderIsRefused) {
    std::string name = env.root.path + "/held.pdf";
    {
        std::ofstream(name) << "keep";
    }
    PDFSrvFile first(name);
    EXPECT_EQ(thrownNumber([&] { PDFSrvFile second(name); }), 0);
    first.write("abc", 3);
    first.close();
    EXPECT_EQ(readFile(name), "abc");
}

// The spool's name lies in a temporary folder others may write too: what stands under it that the spool's
// own file cannot be (a link, a second name of another file, a pipe) is refused, and left as it was.
TEST_F(Pipeline, ASpoolNameTakenByALinkOrAnotherFileIsRefused) {
    const std::string notes = env.root.path + "/notes.txt", spool = env.root.path + "/vxs-spool";
    std::ofstream(notes) << "notes";
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        if (k == 0) std::filesystem::create_symlink(notes, spool);
        if (k == 1) std::filesystem::create_hard_link(notes, spool);
        if (k == 2) {
            ASSERT_EQ(::mkfifo(spool.c_str(), 0600), 0);
        }
        EXPECT_EQ(thrownNumber([&] { PDFSrvFile file(spool); }), 0);
        EXPECT_EQ(readFile(notes), "notes");
        std::filesystem::remove(spool);
    }
}

// A save to a file another save is writing (of this document's process or another: the lock is the
// file's) is refused with the file error, and leaves the file to that save; a name that had no file gets
// none while the other save holds it (the lock is on a companion file), and the holding save's file or none.
TEST_F(Pipeline, ASaveToAFileAnotherSaveIsWritingIsRefused) {
    PDFFactory f;
    for (bool earlier : {true, false}) {
        SCOPED_TRACE(earlier ? "over an earlier file" : "to a new name");
        const std::string out = env.root.path + (earlier ? "/held.pdf" : "/new.pdf");
        if (earlier) std::ofstream(out) << "keep";
        PDFDocument* d = f.createDocument();
        commitPaths(f, *d, 1);
        std::string text;
        {
            PDFSrvOutputFile other(out);
            EXPECT_EQ(thrownNumber([&] { d->save(out.c_str()); }, &text), pdfmsg::writeFailed);
            EXPECT_NE(text.find(out + " is in use"), std::string::npos) << text;
            // Nothing is made at a new name for the lock: it is a companion's.
            if (earlier) EXPECT_EQ(readFile(out), "keep");
            else EXPECT_FALSE(std::filesystem::exists(out));
            if (earlier) {
                other.append("theirs", 6);
                other.commit();
            }
        }
        // The other save put its file in place, or failed and left none.
        if (earlier) EXPECT_EQ(readFile(out), "theirs");
        else EXPECT_FALSE(std::filesystem::exists(out));
        d->save(out.c_str());
        EXPECT_EQ(readFile(out).rfind("%PDF-1.2", 0), 0u);
    }
}

TEST(ServerStart, ClientKeyNamesTheMessageFileAndSettingsReachNewDocuments) {
    Environment env;
    std::string messages = env.root.path + "/pdf.msg";
    std::ofstream(messages) << "# our message file\n7D410969 Ask for a document first\n";
    registry::writeString(HKEY_LOCAL_MACHINE, kServerKey + "\\Client", "MessageFilePath", messages);
    registry::writeDword(HKEY_LOCAL_MACHINE, kServerKey + "\\Default URL Color", "Red", 127);
    registry::writeDword(HKEY_LOCAL_MACHINE, kServerKey + "\\Default URL Color", "Green", 0);
    registry::writeDword(HKEY_LOCAL_MACHINE, kServerKey + "\\Default URL Color", "Blue", 255);
    registry::writeDword(HKEY_LOCAL_MACHINE, kServerKey, "Simulate Patterns", 0);
    PDFApplication::run(nullptr);
    EXPECT_EQ(PDFApplication::getPdfClientRootKey(), kServerKey + "\\Client");
    {
        PDFFactory f;
        std::string text;
        EXPECT_EQ(thrownNumber([&] { f.requestPath(); }, &text), pdfmsg::noDocument);
        EXPECT_EQ(text, "Ask for a document first");
        PDFDocument* d = f.createDocument();
        EXPECT_DOUBLE_EQ(d->getUrlColor().red, 127 / 255.0);
        EXPECT_DOUBLE_EQ(d->getUrlColor().blue, 1.0);
        EXPECT_EQ(d->getSimulatePatterns(), ePdfSimulatePatternsOff);
        PDFDocument* own = f.createDocument(false, false, true, 0.5, 0.25, 0);
        EXPECT_EQ(own->getUrlColor().red, 0.5);
        EXPECT_FALSE(own->getServerProxy()->getServerDocument()->getLinearized());
    }
    PDFApplication::terminate();

    // The server's own options: another ini file, and the options that are accepted without effect.
    std::string args[] = {"PDFApplication", "-s", "other.ini", "-M", "-m", "-w", "3", "-W", "4"};
    char* argv[9];
    for (int i = 0; i < 9; ++i) argv[i] = args[i].data();
    EXPECT_EQ(PDFSrvApplication::run(9, argv), 0);
    EXPECT_EQ(SPInit::iniFile(), "other.ini");
    EXPECT_EQ(PDFSrvApplication::existing()->settings.getRegistryKey(), kServerKey);
    PDFSrvApplication::terminate();
}

TEST_F(Pipeline, ResetDocumentStartsAFreshServerDocument) {
    PDFFactory f;
    PDFDocument* d = f.createDocument();
    commitPaths(f, *d, 2);
    PDFSrvDocument* old = d->getServerProxy()->getServerDocument();
    std::string oldSpool = old->spoolFileName();
    d->getBookmarker();
    d->reset();
    EXPECT_EQ(d->getPageNumber(), 0);
    EXPECT_NE(d->getServerProxy()->getServerDocument()->spoolFileName(), oldSpool);
    EXPECT_FALSE(std::filesystem::exists(oldSpool));
    EXPECT_EQ(f.inUseCount(), 0u);
    std::string out = env.root.path + "/out.pdf";
    EXPECT_EQ(thrownNumber([&] { d->save(out.c_str()); }), pdfmsg::noPageCommitted);
}

TEST_F(Pipeline, EmbeddableFontListsMatchExactNames) {
    PDFSrvAdmin& s = PDFSrvApplication::existing()->settings;
    s.setFontEmbeded({"Arial", "Courier New"});
    EXPECT_TRUE(s.isFontEmbeded(PDFSrvAdmin::fontIdentity("Arial")));
    EXPECT_TRUE(s.isFontEmbeded(PDFSrvAdmin::fontIdentity("Courier New")));
    EXPECT_FALSE(s.isFontEmbeded(PDFSrvAdmin::fontIdentity("arial")));
    EXPECT_FALSE(s.isFontEmbededLicensed(PDFSrvAdmin::fontIdentity("Arial")));
    EXPECT_EQ(registry::readString(HKEY_LOCAL_MACHINE, kServerKey + "\\Fonts", "Embeded"), "Arial;Courier New");
    EXPECT_EQ(PDFSrvAdmin::fontFileName(PDFSrvAdmin::fontKey("Times New Roman", 1057)), "TimesNewRoman-TTF.cpf");
}

TEST_F(Pipeline, ServerFontListKeepsOneMetricFilePerFont) {
    PDFSrvAdmin& s = PDFSrvApplication::existing()->settings;
    const std::string saved = s.getServerFontPath();
    s.setServerFontPath(env.root.path + "/server-fonts");
    const std::string folder = s.getServerFontPath();
    const std::string file = folder + "OfficeSans-TTF.cpf";
    SvsFont font;
    font.name = "Office Sans";
    font.type = 1057;
    font.flags = SvsFont::kLicensed;
    font.metrics.ascent = 900;
    font.widths.assign(256, 500);
    EXPECT_TRUE(s.addFont(font));
    EXPECT_TRUE(std::filesystem::exists(file));
    std::vector<std::string> keys;
    s.getFontList(keys);
    EXPECT_EQ(keys, std::vector<std::string>{"Office Sans-TTF"});
    // A font already there keeps its file and its one entry.
    SvsFont changed = font;
    changed.metrics.ascent = 100;
    EXPECT_TRUE(s.addFont(changed));
    s.loadFonts();  // the list read back from the folder is the same
    s.getFontList(keys);
    EXPECT_EQ(keys, std::vector<std::string>{"Office Sans-TTF"});

    SvsFont found;
    found.name = "Office Sans";
    found.type = 1057;
    ASSERT_TRUE(s.findServerFont(found));
    EXPECT_EQ(found.metrics.ascent, 900);
    EXPECT_EQ(found.flags, SvsFont::kLicensed);
    EXPECT_EQ(found.widths, font.widths);
    SvsFont otherType;
    otherType.name = "Office Sans";
    otherType.type = 0;
    EXPECT_FALSE(s.findServerFont(otherType));
    // A listed file that holds another font was put there by hand: refused.
    SvsFont impostor = font;
    impostor.name = "Office Serif";
    ASSERT_TRUE(impostor.writeCpf(file));
    SvsFont asked;
    asked.name = "Office Sans";
    asked.type = 1057;
    EXPECT_EQ(thrownNumber([&] { s.findServerFont(asked); }), pdfmsg::fontFile);

    EXPECT_TRUE(s.removeFont("Office Sans-TTF"));
    EXPECT_FALSE(std::filesystem::exists(file));
    s.getFontList(keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(s.removeFont("Office Sans-TTF"));  // gone already: still true
    EXPECT_FALSE(s.findServerFont(asked));
    s.setServerFontPath(saved);
}

TEST_F(Pipeline, BridgeAddsOtherPendingErrorsAndTheServerLogStaysInItsFolder) {
    // A resource another document cached as an image, looked up here as image data: the cache refuses the
    // type. The number passes unchanged; the texts of the other pending errors are added after a line feed.
    PDFFactory f;
    PDFDocument* first = f.createDocument();
    std::string name;
    first->getServerProxy()->addResource(0xBEEF, 18, "/Width 1 /Height 1 /BitsPerComponent 8 ", "", 0, name);
    PDFSrvDocumentProxy other;
    std::string alone, both;
    EXPECT_EQ(thrownNumber([&] { other.findResource(0xBEEF, 530, name); }, &alone), pdfmsg::resourceType);
    auto* pending = new ExGeneric();
    pending->setText("a pending error of another job");
    ExManager::instance()->addException(pending);
    EXPECT_EQ(thrownNumber([&] { other.findResource(0xBEEF, 530, name); }, &both), pdfmsg::resourceType);
    EXPECT_EQ(both, alone + "a pending error of another job");
    EXPECT_EQ(ExManager::instance()->count(), 0u);
    delete pending;

    // What the bridge reported went to the server's log, in the server folder, not the current folder.
    EXPECT_TRUE(std::filesystem::exists(env.bin + "/vxsZazIzoviv4.log"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "vxsZazIzoviv4.log"));
}
