// Pages with 20 linked lines, 5 go-to links, 4 text fields and a check box each, and an outline entry
// with two children per page, saved linearized by the PDF builder; the same pages as plain text (the
// interactive part's cost); libharu writing the same lines, links and outline (it has no form fields);
// and one page under an outline that is one chain of bookmarks, each a level below the one before, as deep
// as an outline can be (its cost must grow with the depth, not with its square). Everything the runs
// write lies in a folder of this process, removed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "PDFAction.h"
#include "PDFAnnotation.h"
#include "PDFApplication.h"
#include "PDFBookmarker.h"
#include "PDFButton.h"
#include "PDFDocument.h"
#include "PDFFactory.h"
#include "PDFField.h"
#include "PDFPage.h"
#include "PDFText.h"
#include "registry/registry.h"
#ifdef HAVE_LIBHARU
#include <hpdf.h>
#endif

namespace fs = std::filesystem;

namespace {
constexpr int kLines = 20, kGotos = 5, kFields = 4;

// Only works out the path and creates nothing, so main can name the folder for removal even when
// no benchmark has made it.
fs::path workDirName() { return fs::temp_directory_path() / ("bench-pdflinks-" + std::to_string(getpid())); }

// The set-up runs once, on the first call, and later calls return the same path. The benchmarks
// call it before PDFApplication::run, so the environment and registry values are in place when the
// application starts.
fs::path workDir() {
    static fs::path dir = [] {
        fs::path d = workDirName();
        fs::create_directories(d / "registry");
        fs::create_directories(d / "cache");
        setenv("SUITE_REGISTRY_ROOT", (d / "registry").c_str(), 1);
        setenv("ZAZIZOVIV_BIN", d.c_str(), 1);
        const std::string key = "SOFTWARE\\Talvex\\ZizUvivovIZ\\4.0";
        registry::writeDword(registry::HKEY_LOCAL_MACHINE, key, "Linearized Pdf", 1);
        registry::writeString(registry::HKEY_LOCAL_MACHINE, key + "\\Resource\\Cache", "File Path",
                              (d / "cache").string());
        return d;
    }();
    return dir;
}

std::string line(int page, int i) {
    return "Page " + std::to_string(page) + ", line " + std::to_string(i) + ": see the reference on the web";
}

// No two lines share an address, so 100 pages carry 2,000 different ones. The .invalid domain is
// reserved and never resolves.
std::string url(int page, int i) {
    return "https://example.invalid/ref/" + std::to_string(page) + "/" + std::to_string(i);
}

// Returns the wall time from creating the factory to the end of the save. The result is computed
// before the locals are destroyed, so the factory's teardown is not counted.
double withBuilder(int pages, bool interactive) {
    std::string path = (workDir() / (interactive ? "builder-links.pdf" : "builder-plain.pdf")).string();
    auto t0 = std::chrono::steady_clock::now();
    PDFFactory factory;
    PDFDocument* doc = factory.createDocument();
    for (int p = 0; p < pages; ++p) {
        // Starts at null again for each page, so that the bookmarks below point at the top line of
        // their own page.
        PDFText* first = nullptr;
        for (int i = 0; i < kLines; ++i) {
            PDFText* t = factory.requestText();
            if (interactive) t->annotateWithURL(url(p, i).c_str());
            t->setFont("Helvetica", 10);
            t->insert(0, 14.0 * i, line(p, i).c_str());
            doc->getPage()->addElement(t);
            if (!first) first = t;
        }
        if (interactive) {
            PDFBookmarker* marks = doc->getBookmarker();
            // The level alone gives the nesting: the two entries at level 2 belong to the level 1
            // entry added just before them, so the order of these calls matters. "Form" is given
            // no element to point at.
            marks->addBookmark(1, "Page " + std::to_string(p + 1), first);
            marks->addBookmark(2, "First line", first);
            marks->addBookmark(2, "Form", nullptr);
            for (int g = 0; g < kGotos; ++g) {
                PDFLinkAnnotation* link = factory.requestLinkAnnotation();
                link->setRect(300, 14.0 * g, 100, 12);
                PDFGotoAction* go = factory.requestGotoAction();
                // Wraps round at the end so that the target stays a page of the document: with 100
                // pages, page 98 links to 98, 99, 0, 1 and 2. Elsewhere the target is often a page
                // not yet laid out, which is why it is given by number.
                go->setDestination(0, 0, (p + g) % pages);
                link->setAction(go);
                doc->getPage()->addAnnotation(link);
            }
            for (int f = 0; f < kFields; ++f) {
                PDFTextField* field = factory.requestTextField();
                field->setRect(0, 320 + 24.0 * f, 200, 18);
                // Names such as "p3f2", and "p3c" for the check box, are unique in the document;
                // PDF treats fields with the same full name as one field.
                std::string name = "p" + std::to_string(p) + "f" + std::to_string(f);
                field->setFieldProperties(name.c_str(), "value");
                field->setBorder(PdfRGB{0, 0, 0}, PdfRGB{1, 1, 1}, 1, PDFBorder::solid, 0, nullptr);
                doc->getPage()->addAnnotation(field);
            }
            PDFCheckBox* box = factory.requestCheckBox();
            box->setRect(0, 440, 12, 12);
            box->setFieldProperties(("p" + std::to_string(p) + "c").c_str(), "yes");
            doc->getPage()->addAnnotation(box);
        }
        doc->commitPage();
    }
    doc->save(path.c_str());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The application starts and stops once, outside the measured time, and withBuilder's factory is
// gone before terminate is called. Only the seconds withBuilder returns are counted.
void BM_Builder(benchmark::State& state, bool interactive) {
    workDir();
    PDFApplication::run(nullptr);
    for (auto _ : state) state.SetIterationTime(withBuilder(static_cast<int>(state.range(0)), interactive));
    PDFApplication::terminate();
    state.counters["pages"] = static_cast<double>(state.range(0));
}
void BM_BuilderLinksFieldsOutline(benchmark::State& state) { BM_Builder(state, true); }
void BM_BuilderPlainPages(benchmark::State& state) { BM_Builder(state, false); }

// One page, a heading and an outline of depth levels, each bookmark one level below the one before:
// adding, committing and saving it.
double deepOutline(int depth) {
    std::string path = (workDir() / "builder-deep-outline.pdf").string();
    auto t0 = std::chrono::steady_clock::now();
    PDFFactory factory;
    PDFDocument* doc = factory.createDocument();
    PDFText* heading = factory.requestText();
    heading->setFont("Helvetica", 12);
    heading->insert(0, 0, "A deep outline");
    doc->getPage()->addElement(heading);
    PDFBookmarker* marks = doc->getBookmarker();
    // Levels start at 1 and rise by one, so each bookmark becomes the only child of the one
    // before. Only the first points at the heading.
    for (int level = 1; level <= depth; ++level)
        marks->addBookmark(level, "Level " + std::to_string(level), level == 1 ? heading : nullptr);
    doc->commitPage();
    doc->save(path.c_str());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_BuilderDeepOutline(benchmark::State& state) {
    workDir();
    PDFApplication::run(nullptr);
    int depth = static_cast<int>(state.range(0));
    double total = 0;
    for (auto _ : state) {
        double t = deepOutline(depth);
        total += t;
        state.SetIterationTime(t);
    }
    PDFApplication::terminate();
    state.counters["levels"] = depth;
    // The mean time of one run divided by its depth: three runs taking 0.3 s in all at 10,000
    // levels give 10 microseconds. If the cost is linear, this figure stays about level across the
    // depths; if it is quadratic, it grows with them.
    state.counters["us_per_level"] = total / static_cast<double>(state.iterations()) / depth * 1e6;
}

#ifdef HAVE_LIBHARU
// Ends the process on any libharu error, so the calls below need no status checks and a
// half-written document never yields a time.
void haruError(HPDF_STATUS, HPDF_STATUS, void*) { std::abort(); }

// Nothing linearizes this file afterwards, while the builder's time includes its own
// linearization; keep that in mind when comparing the two.
void BM_HaruLinksOutline(benchmark::State& state) {
    int pages = static_cast<int>(state.range(0));
    std::string path = (workDir() / "haru-links.pdf").string();
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        HPDF_Doc pdf = HPDF_New(haruError, nullptr);
        HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
        HPDF_Font font = HPDF_GetFont(pdf, "Helvetica", "WinAnsiEncoding");
        HPDF_Page firstPage = nullptr;
        for (int p = 0; p < pages; ++p) {
            HPDF_Page page = HPDF_AddPage(pdf);
            if (!firstPage) firstPage = page;
            // PDF measures y upwards from the bottom of the page, so positions are subtracted from
            // this top edge, 36 points below the page's own.
            HPDF_REAL top = HPDF_Page_GetHeight(page) - 36;
            HPDF_Page_BeginText(page);
            HPDF_Page_SetFontAndSize(page, font, 10);
            for (int i = 0; i < kLines; ++i) HPDF_Page_TextOut(page, 36, top - 10 - 14 * i, line(p, i).c_str());
            HPDF_Page_EndText(page);
            for (int i = 0; i < kLines; ++i) {
                HPDF_Rect r = {36, top - 11 - 14 * i, 236, top - 14 * i};
                HPDF_Page_CreateURILinkAnnot(page, r, url(p, i).c_str());
            }
            for (int g = 0; g < kGotos; ++g) {
                HPDF_Rect r = {336, top - 12 - 14 * g, 436, top - 14 * g};
                // A destination needs the handle of an existing page, and later pages have none
                // yet, so each of these links goes to the first page, unlike the builder's.
                HPDF_Page_CreateLinkAnnot(page, r, HPDF_Page_CreateDestination(firstPage));
            }
            // Nesting is by parent handle here: null puts the entry at the top level, and its two
            // children name it as their parent.
            HPDF_Outline o = HPDF_CreateOutline(pdf, nullptr, ("Page " + std::to_string(p + 1)).c_str(), nullptr);
            HPDF_Outline_SetDestination(o, HPDF_Page_CreateDestination(page));
            HPDF_Outline_SetDestination(HPDF_CreateOutline(pdf, o, "First line", nullptr),
                                        HPDF_Page_CreateDestination(page));
            HPDF_CreateOutline(pdf, o, "Form", nullptr);
        }
        HPDF_SaveToFile(pdf, path.c_str());
        // Frees the document with its pages, fonts and outline, and falls inside the measured
        // time.
        HPDF_Free(pdf);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["pages"] = static_cast<double>(pages);
}
// Manual time makes the benchmark report what SetIterationTime was given. Going from 100 to 400
// pages should take about four times as long if the cost is linear.
BENCHMARK(BM_HaruLinksOutline)->Arg(100)->Arg(400)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_BuilderLinksFieldsOutline)->Arg(100)->Arg(400)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuilderPlainPages)->Arg(100)->Arg(400)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
// The deepest an outline can be is 32,767 levels (a level travels in 16 bits): goal under half a second,
// and about the same time per level at every depth.
BENCHMARK(BM_BuilderDeepOutline)->Arg(1000)->Arg(10000)->Arg(32767)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Leaving here skips the clean-up, but no benchmark has run yet, so there is no folder to
    // remove.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // The error_code form does not throw on a file system error, and a folder that was never made,
    // as when a filter selects no benchmark, is no error.
    fs::remove_all(workDirName(), ec);
    return 0;
}
