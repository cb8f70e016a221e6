// A 64-byte run-length-encoded BMP file that declares a huge canvas, placed as a picture on one page and
// saved, with the server's default settings: how long the builder takes and how much memory it holds, until
// the file is written or the picture refused. Each run happens in a child process, so its time and peak
// memory are its own; each figure is the median of three runs (the peak memory their largest).
//
// The file holds a colour table of two colours and one run of two pixels, nothing more: the rest of the
// canvas is the background. The builder's memory limit for a picture is 512 MiB.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "PDFImage.h"
#include "PDFPage.h"
#include "bench_support.h"

using namespace bench_support;

namespace {

void put16(std::string& s, uint32_t v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// File header, 40-byte header, two colours (black, white) and the run: 64 bytes.
std::string rleBitmap(int side, int bitsPerPixel) {
    std::string info;
    put32(info, 40);
    put32(info, uint32_t(side));
    put32(info, uint32_t(side));
    put16(info, 1);
    put16(info, uint16_t(bitsPerPixel));
    put32(info, bitsPerPixel == 8 ? 1 : 2);  // RLE8 or RLE4
    put32(info, 0);
    put32(info, 2835);
    put32(info, 2835);
    put32(info, 2);  // colours used
    put32(info, 0);
    std::string table = std::string("\0\0\0\0", 4) + std::string("\xFF\xFF\xFF\0", 4);
    std::string run("\x02\x01", 2);  // two pixels: of colour 1 (RLE8), of colours 0 and 1 (RLE4)
    std::string file = "BM";
    put32(file, uint32_t(14 + info.size() + table.size() + run.size()));
    put32(file, 0);
    put32(file, uint32_t(14 + info.size() + table.size()));
    return file + info + table + run;
}

std::string kindOf(int side, int bits) { return "rle" + std::to_string(bits) + "/" + std::to_string(side); }

struct Case {
    Outcome outcome;
    bool refused = false;
};
std::map<std::string, Case> gCases;

// The picture placed and the page saved: 0; the picture refused with an error: 5.
int placeAndSave(const std::string& file, const std::string& path) {
    int rc = 0;
    builderDocument(1, [&](PDFFactory& factory, PDFDocument& doc, int) {
        PDFImage* image = factory.requestImage();
        doc.getPage()->addElement(image);
        try {
            image->insert(0, 0, file.c_str(), 400, 400);
        } catch (EFError* e) {
            std::fprintf(stderr, "refused: %s\n", e->getText().c_str());
            rc = 5;
        }
    }, path);
    return rc;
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
            Outcome one = inChild([&] {
                int rc = placeAndSave(file, path);
                return rc == 5 ? 0 : rc;
            });
            fs::remove_all(workDir() / cache, ec);
            return one;
        }, 3);
        c.outcome.bytes = sizeOf(path);
    }
    c.refused = c.outcome.bytes == 0;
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
        int rc = placeAndSave(file, (workDir() / "profiled.pdf").string());
        return leaveNothing(rc == 5 ? 0 : rc);
    }
    runBenchmarks(argc, argv);
    std::printf("\nA 64-byte run-length BMP declaring a square canvas, placed on one page and saved, default settings\n"
                "(median of three runs; peak: the largest resident memory of the three)\n");
    std::printf("%-14s %-9s %9s %9s %9s\n", "canvas", "outcome", "time_s", "peak_MB", "file_KB");
    for (const auto& [kind, c] : gCases)
        std::printf("%-14s %-9s %9.3f %9.1f %9.1f\n", kind.c_str(), c.refused ? "refused" : "written", c.outcome.seconds,
                    c.outcome.peakKb / 1024.0, c.outcome.bytes / 1024.0);
    return leaveNothing(0);
}
