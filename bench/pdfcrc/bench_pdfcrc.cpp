// The CRC-32 that identifies every picture, font and resource of the PDF builder, against zlib's crc32
// on the same bytes: a decoded picture row (480 pixels of RGB, the image workload's rows), 4 KB and 1 MB.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "pdfservices/crc.h"

namespace {

const std::vector<unsigned char>& bytes() {
    static const std::vector<unsigned char> v = [] {
        std::mt19937 g(7);
        std::vector<unsigned char> b(1 << 20);
        for (auto& c : b) c = static_cast<unsigned char>(g());
        return b;
    }();
    return v;
}

template <class Crc>
void BM_Crc32(benchmark::State& state, Crc crc) {
    const size_t n = static_cast<size_t>(state.range(0));
    const unsigned char* p = bytes().data();
    uint32_t c = 0;
    for (auto _ : state) {
        c = crc(c, p, n);  // chained, as picture rows are
        benchmark::DoNotOptimize(c);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

uint32_t viaPdfCrc32(uint32_t c, const unsigned char* p, size_t n) { return pdfCrc32(c, p, n); }
uint32_t viaZlib(uint32_t c, const unsigned char* p, size_t n) {
    return static_cast<uint32_t>(crc32(c, p, static_cast<uInt>(n)));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Crc32, pdfCrc32, viaPdfCrc32)->Arg(1440)->Arg(4096)->Arg(1 << 20);
BENCHMARK_CAPTURE(BM_Crc32, zlib, viaZlib)->Arg(1440)->Arg(4096)->Arg(1 << 20);
BENCHMARK_MAIN();
