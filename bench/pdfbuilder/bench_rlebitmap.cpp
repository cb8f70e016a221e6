// A 64-byte run-length-encoded BMP file that declares a huge canvas, placed as a picture on one page and
// saved, with the server's default settings: how long the builder takes and how much memory it holds, until
// the file is written or the picture refused. Each run happens in a child process, so its time and peak
// memory are its own; each figure is the median of three runs (the peak memory their largest). A picture
// refused is reported with the error's text (the page is saved without it).
//
// The file holds a colour table of two colours and one run of two pixels, nothing more: the rest of the
// canvas is the background. The builder's memory limit for a picture is 512 MiB.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "PDFImage.h"
#include "PDFPage.h"
#include "bench_support.h"
#include "imaging_fixtures.h"

using namespace bench_support;

namespace {

// File header, 40-byte header, two colours (black, white) and the run: 64 bytes.
std::string rleBitmap(int side, int bits) {
    // Two pixels: of colour 1 (RLE8), of colours 0 and 1 (RLE4).
    return imaging_fixtures::bmp(imaging_fixtures::rle(side, side, bits, {0x000000, 0xFFFFFF}, std::string("\x02\x01", 2)));
}

std::string kindOf(int side, int bits) { return "rle" + std::to_string(bits) + "/" + std::to_string(side); }

struct Case {
    Outcome outcome;
    std::string refused;  // the error's text when the picture was refused
};
std::map<std::string, Case> gCases;

fs::path refusalFile() { return workDir() / "refused.txt"; }

// The picture placed and the page saved; a picture refused with an error leaves the error's text in
// refusalFile() (and the page is saved without it).
int placeAndSave(const std::string& file, const std::string& path) {
    return builderDocument(1, [&](PDFFactory& factory, PDFDocument& doc, int) {
        PDFImage* image = factory.requestImage();
        doc.getPage()->addElement(image);
        try {
            image->insert(0, 0, file.c_str(), 400, 400);
        } catch (EFError* e) {
            std::ofstream(refusalFile()) << e->getText();
        }
    }, path);
}

void BM_RleBitmap(benchmark::State& state) {
    int side = int(state.range(0)), bits = int(state.range(1));
    std::string file = (workDir() / ("canvas-" + std::to_string(bits) + "-" + std::to_string(side) + ".bmp")).string();
    std::ofstream(file, std::ios::binary) << rleBitmap(side, bits);
    std::string path = (workDir() / ("rle-" + std::to_string(bits) + "-" + std::to_string(side) + ".pdf")).string();
    Case c;
    int run = 0;
    for (auto _ : state) {
        c.outcome = medianOf([&] {
            std::string cache = "cache-" + std::to_string(run++);
            prepareBuilder(0, cache, false);
            std::error_code ec;
            fs::remove(path, ec);
            fs::remove(refusalFile(), ec);
            Outcome one = inChild([&] { return placeAndSave(file, path); });
            fs::remove_all(workDir() / cache, ec);
            return one;
        }, 3);
        c.outcome.bytes = sizeOf(path);
    }
    std::ifstream in(refusalFile());
    std::getline(in, c.refused);
    if (c.refused.empty()) std::getline(in, c.refused);  // the kit's text starts with a line break
    report(state, c.outcome, kindOf(side, bits));
    gCases[kindOf(side, bits)] = c;
}

BENCHMARK(BM_RleBitmap)
    ->Args({16384, 4})
    ->Args({16384, 8})
    ->Args({23000, 8})
    ->ArgNames({"side", "bits"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
    // One run in this process, for a profiler: --profile SIDE BITS.
    if (argc == 4 && std::string(argv[1]) == "--profile") {
        int side = std::atoi(argv[2]), bits = std::atoi(argv[3]);
        std::string file = (workDir() / "profiled.bmp").string();
        std::ofstream(file, std::ios::binary) << rleBitmap(side, bits);
        prepareBuilder(0, "cache-profiled", false);
        return leaveNothing(placeAndSave(file, (workDir() / "profiled.pdf").string()));
    }
    runBenchmarks(argc, argv);
    std::printf("\nA 64-byte run-length BMP declaring a square canvas, placed on one page and saved, default settings\n"
                "(median of three runs; peak: the largest resident memory of the three)\n");
    std::printf("%-14s %-9s %9s %9s %9s\n", "canvas", "outcome", "time_s", "peak_MB", "file_KB");
    for (const auto& [kind, c] : gCases)
        std::printf("%-14s %-9s %9.3f %9.1f %9.1f\n", kind.c_str(), c.refused.empty() ? "placed" : "refused",
                    c.outcome.seconds, c.outcome.peakKb / 1024.0, c.outcome.bytes / 1024.0);
    for (const auto& [kind, c] : gCases)
        if (!c.refused.empty()) std::printf("%s refused: %s\n", kind.c_str(), c.refused.c_str());
    return leaveNothing(0);
}
