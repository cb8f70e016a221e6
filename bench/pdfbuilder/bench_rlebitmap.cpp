// A 64-byte run-length-encoded BMP file that declares a huge canvas, placed as a picture on one page and
// saved, with the server's default settings: how long the builder takes, how much processor time and memory
// it uses, until the file is written or the picture refused. The canvases are squares, a column one pixel
// wide and a row one pixel high of 268,435,455 pixels (a quarter of a gibipixel, less one: within the
// memory limit), and a square used as a pattern tile over 400 x 400 pixels. Each run happens in a child
// process, so its time and peak memory are its own; each figure is the median of three runs (the peak
// memory their largest). A picture refused is reported with the error's text (the page is saved without it).
//
// The file holds a colour table of two colours and one run of two pixels, nothing more: the rest of the
// canvas is the background. The builder's memory limit for a picture is 512 MiB. The same run-length data,
// with an end-of-bitmap, are also handed over as a packed DIB in memory (52 bytes declaring 2 x 100,000,000
// pixels), placed and as a pattern tile.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "PDFImage.h"
#include "PDFPage.h"
#include "bench_support.h"
#include "imaging_fixtures.h"

using namespace bench_support;

namespace {

// File header, 40-byte header, two colours (black, white) and the run: 64 bytes.
std::string rleBitmap(int width, int height, int bits) {
    // Two pixels: of colour 1 (RLE8), of colours 0 and 1 (RLE4).
    return imaging_fixtures::bmp(
        imaging_fixtures::rle(width, height, bits, {0x000000, 0xFFFFFF}, std::string("\x02\x01", 2)));
}

std::string packedRle(int width, int height, int bits) {
    return imaging_fixtures::rle(width, height, bits, {0x000000, 0xFFFFFF}, std::string("\x02\x01\x00\x01", 4));
}

std::string kindOf(int width, int height, int bits, bool pattern, bool packed) {
    return std::string(pattern ? "tile " : "") + (packed ? "dib " : "") + "rle" + std::to_string(bits) + "/" +
           std::to_string(width) + (width == height ? std::string() : "x" + std::to_string(height));
}

struct Case {
    Outcome outcome;
    std::string refused;  // the error's text when the picture was refused
};
std::map<std::string, Case> gCases;

fs::path refusalFile() { return workDir() / "refused.txt"; }

// The picture placed and the page saved; a picture refused with an error leaves the error's text in
// refusalFile() (and the page is saved without it).
// As a pattern tile, the file is repeated over 400 x 400 pixels (two colours: white and black). packed:
// the file holds a packed DIB, read in and handed over in memory.
int placeAndSave(const std::string& file, const std::string& path, bool pattern, bool packed = false) {
    return builderDocument(1, [&](PDFFactory& factory, PDFDocument& doc, int) {
        PDFImage* image = factory.requestImage();
        doc.getPage()->addElement(image);
        std::string dib;
        if (packed) {
            std::ifstream in(file, std::ios::binary);
            dib.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        PDF_HGLOBAL__ memory{dib.data(), dib.size()};
        try {
            if (packed && pattern) image->insertPattern(0, 0, &memory, 0xFFFFFF, 0x000000, 400, 400);
            else if (packed) image->insert(0, 0, &memory, 400, 400);
            else if (pattern) image->insertPattern(0, 0, file.c_str(), 0xFFFFFF, 0x000000, 400, 400);
            else image->insert(0, 0, file.c_str(), 400, 400);
        } catch (EFError* e) {
            std::ofstream(refusalFile()) << e->getText();
        }
    }, path);
}

void BM_RleBitmap(benchmark::State& state) {
    int width = int(state.range(0)), height = int(state.range(1)), bits = int(state.range(2));
    bool pattern = state.range(3) != 0, packed = state.range(4) != 0;
    std::string name = std::to_string(bits) + "-" + std::to_string(width) + "x" + std::to_string(height);
    std::string file = (workDir() / ("canvas-" + name + (packed ? ".dib" : ".bmp"))).string();
    std::ofstream(file, std::ios::binary) << (packed ? packedRle(width, height, bits) : rleBitmap(width, height, bits));
    std::string path = (workDir() / ("rle-" + name + (pattern ? "-tile" : "") + ".pdf")).string();
    Case c;
    int run = 0;
    for (auto _ : state) {
        c.outcome = medianOf([&] {
            std::string cache = "cache-" + std::to_string(run++);
            prepareBuilder(0, cache, false);
            std::error_code ec;
            fs::remove(path, ec);
            fs::remove(refusalFile(), ec);
            Outcome one = inChild([&] { return placeAndSave(file, path, pattern, packed); });
            fs::remove_all(workDir() / cache, ec);
            return one;
        }, 3);
        c.outcome.bytes = sizeOf(path);
    }
    std::ifstream in(refusalFile());
    std::getline(in, c.refused);
    if (c.refused.empty()) std::getline(in, c.refused);  // a text that starts with a line break
    report(state, c.outcome, kindOf(width, height, bits, pattern, packed));
    gCases[kindOf(width, height, bits, pattern, packed)] = c;
}

constexpr int kQuarterGigapixel = (1 << 28) - 1;

BENCHMARK(BM_RleBitmap)
    ->Args({16384, 16384, 4, 0, 0})
    ->Args({16384, 16384, 8, 0, 0})
    ->Args({23000, 23000, 8, 0, 0})
    ->Args({1, kQuarterGigapixel, 8, 0, 0})
    ->Args({1, kQuarterGigapixel, 4, 0, 0})
    ->Args({kQuarterGigapixel, 1, 8, 0, 0})
    ->Args({kQuarterGigapixel, 1, 4, 0, 0})
    ->Args({23170, 23170, 4, 1, 0})
    ->Args({2, 100000000, 8, 0, 1})
    ->Args({2, 100000000, 8, 1, 1})
    ->ArgNames({"width", "height", "bits", "tile", "packed"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
    // One run in this process, for a profiler: --profile WIDTH HEIGHT BITS [tile].
    if ((argc == 5 || argc == 6) && std::string(argv[1]) == "--profile") {
        int width = std::atoi(argv[2]), height = std::atoi(argv[3]), bits = std::atoi(argv[4]);
        std::string file = (workDir() / "profiled.bmp").string();
        std::ofstream(file, std::ios::binary) << rleBitmap(width, height, bits);
        prepareBuilder(0, "cache-profiled", false);
        return leaveNothing(placeAndSave(file, (workDir() / "profiled.pdf").string(), argc == 6));
    }
    runBenchmarks(argc, argv);
    std::printf("\nA 64-byte run-length BMP declaring a canvas, placed on one page (or tiled over 400 x 400 pixels)\n"
                "and saved, default settings (median of three runs; peak: the largest resident memory of the three)\n");
    std::printf("%-24s %-9s %9s %9s %9s %9s\n", "canvas", "outcome", "time_s", "cpu_s", "peak_MB", "file_KB");
    for (const auto& [kind, c] : gCases)
        std::printf("%-24s %-9s %9.3f %9.3f %9.1f %9.1f\n", kind.c_str(), c.refused.empty() ? "placed" : "refused",
                    c.outcome.seconds, c.outcome.cpu, c.outcome.peakKb / 1024.0, c.outcome.bytes / 1024.0);
    for (const auto& [kind, c] : gCases)
        if (!c.refused.empty()) std::printf("%s refused: %s\n", kind.c_str(), c.refused.c_str());
    return leaveNothing(0);
}
