// What every imaging harness does with an image that decoded: it must answer each reading call within its
// own size, a reduction to its counted colours must keep every pixel's colour, and its rows as visited
// (stretches its decoder never wrote handed over as zeros, unread) must be the rows it holds.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "imaging/kit.h"

namespace imaging_fuzz {

// Keeps every run small enough for the fuzzer's memory limit; larger pictures must be refused cleanly.
inline void limitMemory() {
    static const bool done = (imaging::kitSetMemoryLimit(size_t(4) << 20), true);
    (void)done;
}

inline uint32_t colourAt(const std::vector<uint8_t>& row, const std::vector<uint8_t>& pal, int bpp, int x) {
    if (bpp == 24) return uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2];
    size_t bit = size_t(x) * size_t(bpp);
    uint32_t i = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
    return uint32_t(pal[4 * i + 2]) << 16 | uint32_t(pal[4 * i + 1]) << 8 | pal[4 * i];
}

// The rows as kitVisitRows hands them must be those kitGetRows copies, before and after a reduction.
inline void visitedAsHeld(imaging::KitHandle h, int32_t height, uint32_t rowSize) {
    using namespace imaging;
    std::vector<uint8_t> held(size_t(rowSize) * size_t(height)), visited;
    if (kitGetRows(h, 0, height, held.data(), held.size())) std::abort();
    if (kitVisitRows(h, [&](const uint8_t* p, size_t n) {
            if (p) visited.insert(visited.end(), p, p + n);
            else visited.insert(visited.end(), n, 0);
        }))
        std::abort();
    if (visited != held) std::abort();
}

inline void exercise(imaging::KitHandle h) {
    using namespace imaging;
    int32_t w = 0, ht = 0, bpp = 0;
    if (kitGetDimensions(h, &w, &ht, &bpp) || w <= 0 || ht <= 0) std::abort();
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) std::abort();
    uint32_t rowSize = 0;
    kitGetRowSize(h, &rowSize);
    if (rowSize != uint32_t((int64_t(w) * bpp + 7) / 8)) std::abort();
    std::vector<uint8_t> pal, row(rowSize);
    kitGetPalette(h, pal);
    if (bpp <= 8 && pal.size() != (size_t(4) << bpp)) std::abort();
    int32_t colours = 0;
    if (kitCountColours(h, 256, &colours)) std::abort();
    // Small images only: a reduction is checked pixel by pixel.
    if (int64_t(w) * ht > 4096 || colours > 256 || colours < 1) {
        kitDelete(h);
        return;
    }
    visitedAsHeld(h, ht, rowSize);
    std::vector<uint32_t> before;
    for (int y = 0; y < ht; ++y) {
        kitGetRow(h, y, row.data(), row.size());
        for (int x = 0; x < w; ++x) before.push_back(colourAt(row, pal, bpp, x));
    }
    if (kitReduceColours(h, colours)) std::abort();
    kitGetDimensions(h, &w, &ht, &bpp);
    kitGetPalette(h, pal);
    row.assign((size_t(w) * size_t(bpp) + 7) / 8, 0);
    size_t i = 0;
    for (int y = 0; y < ht; ++y) {
        kitGetRow(h, y, row.data(), row.size());
        for (int x = 0; x < w; ++x)
            if (colourAt(row, pal, bpp, x) != before[i++]) std::abort();
    }
    visitedAsHeld(h, ht, uint32_t(row.size()));
    kitDelete(h);
}

// Decodes with f; a refusal must leave an error and no image.
template <class F>
void run(F decode) {
    limitMemory();
    imaging::KitHandle h = 0;
    int32_t n = decode(&h);
    if (n == 0) {
        exercise(h);
    } else if (imaging::kitErrorCount() < 1 || h != 0) {
        std::abort();
    }
    imaging::kitClearErrors();
}

// The header's inspection of the bytes, then their decoding: an inspection that fails leaves an error, one
// that succeeds gives the sizes the decoded image has and counts its pixels as its rows hold them.
template <class F>
void run(const void* data, size_t size, bool packedDib, F decode) {
    limitMemory();
    using namespace imaging;
    KitPictureInfo info;
    bool inspected = kitInspectPicture(data, size, packedDib, &info) == 0;
    if (!inspected && kitErrorCount() < 1) std::abort();
    kitClearErrors();
    KitHandle h = 0;
    if (decode(&h) == 0) {
        int32_t w = 0, ht = 0, bpp = 0;
        kitGetDimensions(h, &w, &ht, &bpp);
        if (!inspected || info.width != w || info.height != ht) std::abort();
        if (info.pixelBytes != (uint64_t(info.width) * uint64_t(info.bitsPerPixel) + 7) / 8 * uint64_t(info.height)) std::abort();
        exercise(h);
    } else if (kitErrorCount() < 1 || h != 0) {
        std::abort();
    }
    kitClearErrors();
}

// The bytes as a file that says it is larger than they are: written to a scratch file, which is then made
// sparse up to as many bytes past its end as its last four bytes say (up to 4 GiB: a sparse file's size can
// be anything). Returns the file's name and its size; a header's claim can so lie far past the bytes there
// are, as it does in a hand-made file, and must be refused, or read no further than the picture needs,
// within the fuzzer's memory.
inline std::pair<std::string, uint64_t> sparseFile(const uint8_t* data, size_t size) {
    static const std::string file = [] {
        char folder[] = "/tmp/fuzz-imaging.XXXXXX";
        if (!::mkdtemp(folder)) std::abort();
        return std::string(folder) + "/picture";
    }();
    uint64_t extra = 0;
    if (size >= 4)
        extra = uint64_t(data[size - 4]) | uint64_t(data[size - 3]) << 8 | uint64_t(data[size - 2]) << 16 |
                uint64_t(data[size - 1]) << 24;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, data, size) != ssize_t(size) || ::ftruncate(fd, off_t(size + extra)) != 0) std::abort();
    ::close(fd);
    return {file, size + extra};
}

// The bytes read by name through the kit's file reader, from such a sparse file.
inline void runSparseFile(const uint8_t* data, size_t size) {
    limitMemory();
    const std::string file = sparseFile(data, size).first;
    run([&](imaging::KitHandle* h) { return imaging::kitLoadFile(file.c_str(), h); });
}

// The whole of such a sparse file mapped and handed to f(bytes, size), as a host hands a picture it mapped.
template <class F>
void runSparseMapped(const uint8_t* data, size_t size, F f) {
    limitMemory();
    const std::pair<std::string, uint64_t> made = sparseFile(data, size);
    const std::string& file = made.first;
    const uint64_t total = made.second;
    if (total == 0) return;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    void* map = fd < 0 ? MAP_FAILED : ::mmap(nullptr, size_t(total), PROT_READ, MAP_PRIVATE, fd, 0);
    if (fd >= 0) ::close(fd);
    if (map == MAP_FAILED) std::abort();
    run([&](imaging::KitHandle* h) { return f(static_cast<const uint8_t*>(map), size_t(total), h); });
    ::munmap(map, size_t(total));
}

}  // namespace imaging_fuzz
