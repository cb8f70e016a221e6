// 100 A4 pages, each placing a picture of its own of 800 x 600 pixels read from a file (a baseline JPEG, or
// a PNG of the same photograph-like pixels), saved not linearized by the PDF builder with 1 and 8 workers,
// against libharu writing the same pages. Each run happens in a child process, so its time, peak memory
// and file size are its own; each figure is the median of seven runs (the peak memory their largest).
// Printed at the end: the time against libharu's, the time of 8 workers against 1, and the peak memory
// against the size of the file written.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "PDFApplication.h"
#include "PDFDocument.h"
#include "PDFFactory.h"
#include "PDFImage.h"
#include "PDFPage.h"
#include "bench_support.h"
#include "imaging_fixtures.h"

using namespace bench_support;

namespace {
constexpr int kPages = 100, kPixelsWide = 800, kPixelsHigh = 600;
constexpr double kPlacedWide = 400, kPlacedHigh = 300;

const std::vector<std::string>& pictures(bool jpeg) {
    static std::map<bool, std::vector<std::string>> made;
    auto it = made.find(jpeg);
    if (it != made.end()) return it->second;
    std::vector<std::string> files;
    fs::path dir = workDir() / (jpeg ? "jpeg" : "png");
    fs::create_directories(dir);
    for (int i = 0; i < kPages; ++i) {
        auto px = [i](int x, int y) { return photo(i, x, y); };
        std::string bytes = jpeg ? imaging_fixtures::jpeg(kPixelsWide, kPixelsHigh, px, false, false, 85)
                                 : imaging_fixtures::png(kPixelsWide, kPixelsHigh, 3, px);
        std::string path = (dir / ("page" + std::to_string(i) + (jpeg ? ".jpg" : ".png"))).string();
        std::ofstream(path, std::ios::binary) << bytes;
        files.push_back(path);
    }
    return made.emplace(jpeg, std::move(files)).first->second;
}

int withBuilder(const std::vector<std::string>& files, const std::string& path) {
    return builderDocument(int(files.size()), [&](PDFFactory& factory, PDFDocument& doc, int i) {
        PDFImage* image = factory.requestImage();
        image->insert(0, 0, files[size_t(i)].c_str(), kPlacedWide, kPlacedHigh);
        doc.getPage()->addElement(image);
    }, path);
}

#ifdef HAVE_LIBHARU
int withHaru(const std::vector<std::string>& files, bool jpeg, const std::string& path) {
    HPDF_Doc pdf = HPDF_New(haruError, nullptr);
    HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
    for (const std::string& file : files) {
        HPDF_Image image = jpeg ? HPDF_LoadJpegImageFromFile(pdf, file.c_str()) : HPDF_LoadPngImageFromFile(pdf, file.c_str());
        HPDF_Page page = HPDF_AddPage(pdf);
        HPDF_Page_SetWidth(page, static_cast<HPDF_REAL>(kPageWidth));
        HPDF_Page_SetHeight(page, static_cast<HPDF_REAL>(kPageHeight));
        double top = kPageHeight - kMargin;
        HPDF_Page_DrawImage(page, image, HPDF_REAL(kMargin), HPDF_REAL(top - kPlacedHigh), HPDF_REAL(kPlacedWide),
                            HPDF_REAL(kPlacedHigh));
    }
    HPDF_STATUS st = HPDF_SaveToFile(pdf, path.c_str());
    HPDF_Free(pdf);
    return st == HPDF_OK ? 0 : 4;
}
#endif

const char* kindOf(bool jpeg) { return jpeg ? "jpeg" : "png"; }

void BM_PicturesBuilder(benchmark::State& state) {
    bool jpeg = state.range(0) != 0;
    int threads = static_cast<int>(state.range(1));
    const std::vector<std::string>& files = pictures(jpeg);
    std::string path = (workDir() / ("builder-" + std::string(kindOf(jpeg)) + "-" + std::to_string(threads) + ".pdf")).string();
    Outcome o;
    int run = 0;
    for (auto _ : state) {
        o = medianOf([&] {
            // A cache folder of its own every run: the pictures are new to the server each time.
            std::string cache = "cache-" + std::to_string(run++);
            prepareBuilder(threads, cache, false);
            Outcome one = inChild([&] { return withBuilder(files, path); });
            std::error_code ec;
            fs::remove_all(workDir() / cache, ec);
            return one;
        });
        o.bytes = sizeOf(path);
    }
    report(state, o, std::string(kindOf(jpeg)) + "/builder/" + std::to_string(threads));
}

void BM_PicturesHaru(benchmark::State& state) {
    bool jpeg = state.range(0) != 0;
#ifdef HAVE_LIBHARU
    const std::vector<std::string>& files = pictures(jpeg);
    std::string path = (workDir() / ("haru-" + std::string(kindOf(jpeg)) + ".pdf")).string();
    Outcome o;
    for (auto _ : state) {
        o = medianOf([&] { return inChild([&] { return withHaru(files, jpeg, path); }); });
        o.bytes = sizeOf(path);
    }
    report(state, o, std::string(kindOf(jpeg)) + "/haru");
#else
    (void)jpeg;
    for (auto _ : state) {
    }
    state.SkipWithError("libharu is not installed (scripts/bench installs libhpdf-dev)");
#endif
}

// The two sides alternate kind by kind, so that a change in the machine's load touches both alike.
BENCHMARK(BM_PicturesHaru)->Arg(1)->ArgNames({"jpeg"})->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PicturesBuilder)
    ->ArgsProduct({{1}, {1, 8}})
    ->ArgNames({"jpeg", "threads"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PicturesHaru)->Arg(0)->ArgNames({"jpeg"})->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PicturesBuilder)
    ->ArgsProduct({{0}, {1, 8}})
    ->ArgNames({"jpeg", "threads"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
    // Builder runs in this process, for a profiler (perf, callgrind): --profile THREADS jpeg|png [RUNS]. The
    // pictures are made first; several runs make their making a small part of the profile.
    if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--profile") {
        int threads = std::atoi(argv[2]), runs = argc == 5 ? std::max(1, std::atoi(argv[4])) : 1;
        const std::vector<std::string>& files = pictures(std::string(argv[3]) == "jpeg");
        int rc = 0;
        for (int i = 0; i < runs && rc == 0; ++i) {
            prepareBuilder(threads, "cache-profiled-" + std::to_string(i), false);
            rc = withBuilder(files, (workDir() / "profiled.pdf").string());
        }
        return leaveNothing(rc);
    }
    runBenchmarks(argc, argv);
    std::printf("\n%d pages, each with a %dx%d picture of its own, not linearized, against libharu\n"
                "(x_time: time against libharu's; x_1w: against the builder's with one worker; peak/file: peak\n"
                "memory against the size of the file written)\n",
                kPages, kPixelsWide, kPixelsHigh);
    std::printf("%-6s %-8s %9s %8s %8s %9s %8s %9s %9s\n", "kind", "writer", "time_s", "x_time", "x_1w", "peak_MB",
                "x_peak", "file_MB", "peak/file");
    for (bool jpeg : {true, false}) {
        std::string kind = kindOf(jpeg);
        auto h = gResults.find(kind + "/haru");
        bool have = h != gResults.end() && h->second.ok && h->second.seconds > 0;
        auto one = gResults.find(kind + "/builder/1");
        auto row = [&](const std::string& writer, const Outcome& o, bool builder) {
            std::printf("%-6s %-8s %9.3f %8s %8s %9.1f %8s %9.1f %9s\n", kind.c_str(), writer.c_str(), o.seconds,
                        have ? ratio(o.seconds, h->second.seconds).c_str() : "-",
                        builder && one != gResults.end() ? ratio(o.seconds, one->second.seconds).c_str() : "-",
                        o.peakKb / 1024.0, have ? ratio(double(o.peakKb), double(h->second.peakKb)).c_str() : "-",
                        o.bytes / 1048576.0, ratio(o.peakKb * 1024.0, double(o.bytes)).c_str());
        };
        for (int threads : {1, 8}) {
            auto b = gResults.find(kind + "/builder/" + std::to_string(threads));
            if (b != gResults.end()) row("builder" + std::to_string(threads), b->second, true);
        }
        if (h != gResults.end()) row("haru", h->second, false);
    }
    return leaveNothing(0);
}
