// The deflate of large inputs in chunks shared with helper threads: one zlib stream that inflates to the
// input, the same bytes however many helpers take part or when they come, and compress2's bytes for the
// inputs at or below the size where chunking starts.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pdfservices/SvsDeflate.h"

namespace {
// Pixel rows of a picture: smooth with some noise, so that matches reach across chunk boundaries.
std::string pixels(size_t n, uint32_t seed = 7) {
    std::string s(n, '\0');
    uint32_t r = seed;
    for (size_t i = 0; i < n; ++i) {
        r = r * 1103515245u + 12345u;
        s[i] = static_cast<char>((i / 3 % 480) / 2 + (i % 3) * 40 + ((r >> 16) & 7));
    }
    return s;
}

std::string compress2Of(const std::string& in, int level) {
    uLongf len = compressBound(static_cast<uLong>(in.size()));
    std::string out(len, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(in.data()),
                        static_cast<uLong>(in.size()), level),
              Z_OK);
    out.resize(len);
    return out;
}

std::string inflated(const std::string& z, size_t size) {
    std::string out(size + 1, '\0');
    uLongf len = static_cast<uLongf>(out.size());
    int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(z.data()),
                        static_cast<uLong>(z.size()));
    EXPECT_EQ(rc, Z_OK) << "not one whole zlib stream";
    out.resize(len);
    return out;
}

// Runs the task on threads of their own, at most max of them, and joins them at the end.
struct Helpers {
    explicit Helpers(size_t max) : max(max) {}
    ~Helpers() {
        for (auto& t : threads) t.join();
    }
    SvsDeflateHelp help() {
        if (max == 0) return {};
        return [this](const std::function<void()>& task, size_t count) {
            for (size_t i = 0; i < std::min(count, max); ++i) threads.emplace_back(task);
        };
    }
    size_t max;
    std::vector<std::thread> threads;
};

std::string chunked(const std::string& in, int level, size_t helpers) {
    Helpers h(helpers);
    std::string out;
    EXPECT_TRUE(svsDeflateChunked(in, level, out, h.help()));
    return out;
}

// The chunked stream as the header describes it, made here a chunk at a time by a zlib stream of its own:
// compress2's header, each chunk deflated raw with the 32 KiB before it as dictionary to a byte boundary
// (the last one to the stream's end), then the input's adler32.
std::string chunkByChunk(const std::string& in, int level) {
    std::string out = compress2Of(in, level).substr(0, 2);
    const auto* data = reinterpret_cast<const Bytef*>(in.data());
    for (size_t at = 0; at < in.size(); at += kSvsDeflateChunk) {
        const size_t n = std::min(kSvsDeflateChunk, in.size() - at);
        const bool last = at + n == in.size();
        z_stream z{};
        EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
        if (at > 0) {
            EXPECT_EQ(deflateSetDictionary(&z, data + at - 32768, 32768), Z_OK);
        }
        std::string room(deflateBound(&z, static_cast<uLong>(n)) + 64, '\0');
        z.next_in = const_cast<Bytef*>(data + at);
        z.avail_in = static_cast<uInt>(n);
        z.next_out = reinterpret_cast<Bytef*>(room.data());
        z.avail_out = static_cast<uInt>(room.size());
        EXPECT_EQ(deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH), last ? Z_STREAM_END : Z_OK);
        out.append(room.data(), room.size() - z.avail_out);
        deflateEnd(&z);
    }
    uLong adler = adler32(1, data, static_cast<uInt>(in.size()));
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((adler >> shift) & 0xFF);
    return out;
}
}  // namespace

TEST(ChunkedDeflate, OneStreamOfTheInputWithTheSameBytesForAnyNumberOfHelpers) {
    const size_t C = kSvsDeflateChunk;
    for (size_t size : {size_t(1), size_t(100), C - 1, C, C + 1, 2 * C, kSvsDeflateChunkedAbove + 1, 3 * C - 1,
                        8 * C + 5})
        for (int level : {1, 6, 9}) {
            SCOPED_TRACE("size " + std::to_string(size) + " level " + std::to_string(level));
            std::string in = pixels(size);
            std::string alone = chunked(in, level, 0);
            EXPECT_EQ(inflated(alone, size), in);
            // The header is compress2's, so a reader sees the level as before.
            EXPECT_EQ(alone.substr(0, 2), compress2Of(in, level).substr(0, 2));
            EXPECT_EQ(chunked(in, level, 1), alone) << "one helper";
            EXPECT_EQ(chunked(in, level, 8), alone) << "eight helpers";
        }
}

TEST(ChunkedDeflate, EachChunkSeesTheInputBeforeIt) {
    // A random block repeated: deflated whole it costs the block once. A chunk that did not get the 32 KiB
    // before it as dictionary would pay the block again in every chunk.
    std::string block = pixels(20000, 99);
    for (char& c : block) c = static_cast<char>(c * 37 + 11);
    std::string in;
    while (in.size() < 10 * kSvsDeflateChunk) in += block;
    std::string whole = compress2Of(in, 9), parts = chunked(in, 9, 4);
    EXPECT_EQ(inflated(parts, in.size()), in);
    EXPECT_LT(parts.size(), whole.size() + whole.size() / 20 + 10 * 16) << "whole " << whole.size();
}

TEST(ChunkedDeflate, UpToTheThresholdTheBytesAreCompress2s) {
    for (size_t size : {size_t(0), size_t(24), size_t(5000), kSvsDeflateChunk + 1, kSvsDeflateChunkedAbove})
        for (int level : {1, 6, 9}) {
            std::string in = pixels(size), out;
            Helpers h(8);
            ASSERT_TRUE(svsDeflateShared(in, level, out, h.help()));
            EXPECT_EQ(out, compress2Of(in, level)) << size << " at level " << level;
            EXPECT_TRUE(h.threads.empty()) << "no helper for a small input";
        }
    std::string in = pixels(kSvsDeflateChunkedAbove + 1), out;
    ASSERT_TRUE(svsDeflateShared(in, 9, out, {}));
    EXPECT_EQ(out, chunked(in, 9, 0)) << "above the threshold, the chunked stream";
}

TEST(ChunkedDeflate, HelpThatComesLateOrFailsLeavesTheCallerToDoItAll) {
    std::string expected = chunked(pixels(5 * kSvsDeflateChunk), 6, 0);
    // Kept past the call, and run when the input is gone: they must find every chunk taken.
    std::vector<std::function<void()>> late;
    {
        auto in = std::make_unique<std::string>(pixels(5 * kSvsDeflateChunk));
        std::string out;
        ASSERT_TRUE(svsDeflateChunked(*in, 6, out, [&](const std::function<void()>& task, size_t count) {
            EXPECT_EQ(count, 4u) << "one chunk is the caller's";
            late.assign(count, task);
        }));
        EXPECT_EQ(out, expected);
    }
    for (auto& task : late) task();  // the sanitizers report any use of the freed input
    late.clear();

    std::string in = pixels(5 * kSvsDeflateChunk), out;
    ASSERT_TRUE(svsDeflateChunked(in, 6, out, [](const std::function<void()>&, size_t) {
        throw std::runtime_error("no thread");
    }));
    EXPECT_EQ(out, expected);
}

TEST(ChunkedDeflate, ChunksOfOneRepeatedByteAreTheBytesZlibMakesOfThem) {
    // Blank stretches (of 0, 0xFF and 'A') with pixels between them: a chunk of one byte whose dictionary
    // is that byte too deflates to what such a chunk did before, and no other chunk may take those bytes:
    // not one after pixels (its dictionary differs), nor one of another byte, length or level, nor the one
    // that ends the stream. The inputs follow each other on one thread in this order, so that each such
    // chunk comes right after one that differs from it in one of those ways only.
    const size_t C = kSvsDeflateChunk;
    std::string blanks(8 * C + 1000, '\0');
    const std::string dots = pixels(1000, 3);
    blanks.replace(4 * C - dots.size(), dots.size(), dots);
    std::fill(blanks.begin() + 6 * C, blanks.end(), '\xFF');
    std::string longerEnd = pixels(C / 2, 5) + std::string(C / 2 + 1500, '\xFF');
    std::string between = pixels(C, 9) + std::string(2 * C + C / 2, 'A') + pixels(C / 2, 11);
    std::string whole(4 * C, 'A');
    const std::pair<const std::string*, int> steps[] = {
        {&blanks, 9}, {&longerEnd, 9}, {&between, 9}, {&between, 1}, {&whole, 9}, {&blanks, 6}, {&whole, 6},
    };
    for (auto [in, level] : steps) {
        SCOPED_TRACE("size " + std::to_string(in->size()) + " level " + std::to_string(level));
        const std::string expected = chunkByChunk(*in, level);
        EXPECT_EQ(inflated(expected, in->size()), *in);
        EXPECT_EQ(chunked(*in, level, 0), expected);
    }
    for (auto [in, level] : steps) EXPECT_EQ(chunked(*in, level, 8), chunkByChunk(*in, level)) << "eight helpers";
}

// Bytes said to be 0 outside the stretches drawn on (a picture's canvas its decoder drew on in part) are
// deflated without being read: the pages of a fresh mapping stay out of memory but for the chunks drawn on
// and the one blank chunk deflated in full, and the bytes are those of the same input read whole, for drawn
// stretches in the middle of a chunk, across a chunk's end (and so in the next one's dictionary) and at the
// input's end.
TEST(ChunkedDeflate, StretchesKnownToBeZeroAreNotRead) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t n = (size_t(96) << 20) + 12345;
    void* map = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto* p = static_cast<char*>(map);
    const SvsDrawnStretches drawn = {{100, 103}, {5 * kSvsDeflateChunk - 10, 5 * kSvsDeflateChunk + 10}, {n / 2, n / 2 + 700},
                                     {n - 1, n}};
    for (const auto& [begin, end] : drawn)
        for (size_t i = begin; i < end; ++i) p[i] = static_cast<char>(i * 37 + 1);
    const std::string_view in(p, n);
    std::string known;
    ASSERT_TRUE(svsDeflateChunked(in, 6, known, {}, &drawn));
    std::vector<unsigned char> resident((n + page - 1) / page);
    ASSERT_EQ(mincore(map, n, resident.data()), 0);
    size_t pages = 0;
    for (unsigned char c : resident) pages += c & 1;
    // Each chunk drawn on is read with its dictionary (two for a stretch across a chunk's end), and so is
    // the first blank chunk and the last one.
    EXPECT_LE(pages, (drawn.size() + 3) * (kSvsDeflateChunk + 32768) / page) << "of " << resident.size();
    std::string read;
    ASSERT_TRUE(svsDeflateChunked(in, 6, read, {}));
    EXPECT_EQ(known, read);
    EXPECT_TRUE(inflated(known, n) == std::string(in));
    munmap(map, n);
}

