// Resource identities: pdfCrc32 and both of its ways (zlib's table walk and carry-less folding) give
// zlib's crc32 for every length, start alignment and seed, chain across calls as zlib does, and carry
// lengths beyond what one zlib call takes. The folding constants are checked against zlib on their own so
// that a wrong one is named, not only seen as a wrong identity.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "../src/crc_impl.h"
#include "pdfservices/crc.h"

namespace {

using CrcFn = uint32_t (*)(uint32_t, const void*, size_t);

struct Way {
    const char* name;
    CrcFn fn;
};

// Every way this machine can run; folding is left out (and said so) where the processor lacks it.
std::vector<Way> ways() {
    std::vector<Way> w{{"pdfCrc32", pdfCrc32}, {"portable", pdfcrc::portable}};
    if (pdfcrc::hasFolding())
        w.push_back({"folded", pdfcrc::folded});
    else
        std::printf("this processor has no carry-less multiplication: the folding way is not run\n");
    return w;
}

std::vector<unsigned char> randomBytes(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    std::vector<unsigned char> v(n);
    for (auto& b : v) b = static_cast<unsigned char>(g());
    return v;
}

// zlib's register for a message (no inversion before or after): the inverse of zlib's crc32 started from
// an inverted zero register.
uint32_t zlibRegister(const unsigned char* p, size_t n) {
    return static_cast<uint32_t>(crc32(0xFFFFFFFFu, p, static_cast<uInt>(n))) ^ 0xFFFFFFFFu;
}

TEST(Crc, ConstantsAgreeWithZlib) {
    // The register after one set first bit and then k zero bytes is x^(8k+7) * x^32 mod P; this covers
    // every power the folds use (63, 95, 127, 191, 511 and 575 are all 7 more than a multiple of 8).
    for (unsigned k = 0; k < 80; ++k) {
        std::vector<unsigned char> m(k + 1, 0);
        m[0] = 1;
        EXPECT_EQ(pdfcrc::xPowModP(8 * k + 39), zlibRegister(m.data(), m.size())) << "k=" << k;
    }
    // Barrett: quotient * P must be x^64 plus a remainder below x^32. In the 33-bit reflected order bit j
    // is x^(32-j), so turn both round, multiply, and look at the powers 32..64.
    auto normal = [](uint64_t r) {
        uint64_t n = 0;
        for (int j = 0; j <= 32; ++j)
            if ((r >> j) & 1u) n |= uint64_t(1) << (32 - j);
        return n;
    };
    uint64_t mu = normal(pdfcrc::kBarrettQuotient), poly = normal(pdfcrc::kPoly33);
    ASSERT_EQ(poly, 0x104C11DB7u);
    unsigned __int128 product = 0;
    for (int i = 0; i <= 32; ++i)
        if ((mu >> i) & 1u) product ^= static_cast<unsigned __int128>(poly) << i;
    EXPECT_TRUE(product >> 32 == static_cast<unsigned __int128>(1) << 32) << "quotient is not floor(x^64 / P)";
}

TEST(Crc, EveryLengthAlignmentAndSeedGivesZlibsValue) {
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    // Around the 16-byte lane, the 64-byte round and the tails after them, then whole pictures' worth.
    for (size_t edge : {size_t(511), size_t(512), size_t(1023), size_t(1024), size_t(1440), size_t(4096),
                        size_t(65536)})
        for (size_t d : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(63), size_t(65)})
            lengths.push_back(edge + d);
    lengths.push_back(3 * 1024 * 1024 + 7);
    std::mt19937 g(20261215);
    const std::vector<unsigned char> source = randomBytes(3 * 1024 * 1024 + 7 + 16, 1);
    for (const Way& way : ways()) {
        for (size_t n : lengths) {
            for (size_t align = 0; align < 16; ++align) {
                // The bytes end where the allocation ends, so a read past them is caught by the checked build.
                std::vector<unsigned char> buf(source.begin(), source.begin() + align + n);
                const unsigned char* p = buf.data() + align;
                for (uint32_t seed : {0u, 0xFFFFFFFFu, 0x80000001u, static_cast<uint32_t>(g())}) {
                    // No bytes leave the seed as it is, also for the empty buffer's null pointer (for
                    // which zlib alone answers 0).
                    uint32_t want = n == 0 ? seed : static_cast<uint32_t>(crc32(seed, p, static_cast<uInt>(n)));
                    ASSERT_EQ(way.fn(seed, p, n), want)
                        << way.name << " length " << n << " alignment " << align << " seed " << seed;
                }
            }
        }
    }
}

TEST(Crc, ChainedCallsEqualOneCall) {
    // Picture identities are built row by row: the identity of a+b is that of b seeded with that of a,
    // wherever the cut falls relative to the lanes and the short-buffer limit.
    const std::vector<unsigned char> m = randomBytes(5000, 2);
    for (const Way& way : ways()) {
        uint32_t whole = way.fn(0x1234ABCDu, m.data(), m.size());
        for (size_t cut : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(63), size_t(64), size_t(65),
                           size_t(1000), size_t(4936), size_t(4999), size_t(5000)}) {
            uint32_t a = way.fn(0x1234ABCDu, m.data(), cut);
            EXPECT_EQ(way.fn(a, m.data() + cut, m.size() - cut), whole) << way.name << " cut at " << cut;
        }
    }
}

TEST(Crc, LengthsBeyondFourGiB) {
    // A sparse mapping reads as zeros without being backed; marks at the start, past 4 GiB and at the
    // last byte make a length cut to 32 bits (or a piece lost between zlib calls) change the value.
    const size_t n = (size_t(1) << 32) + 3 * 4096 + 5;
    void* map = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    // Huge pages, where the kernel has them, read the zeros with a fault per 2 MiB, not per 4 KiB.
    (void)madvise(map, n, MADV_HUGEPAGE);
    auto* p = static_cast<unsigned char*>(map);
    p[0] = 0x01;
    p[(size_t(1) << 32) + 7] = 0x5A;
    p[n - 1] = 0xA5;
    // The oracle: zlib itself, joining the identities of the marks and of the zero runs between them,
    // so that it needs no pass of its own over the 4 GiB (the ways under test make enough of those).
    static_assert(sizeof(z_off_t) >= 8, "zlib's joining takes the lengths past 4 GiB");
    auto zeros = [](size_t len) {  // zlib's crc32 of len zero bytes, by doubling
        const unsigned char zero = 0;
        uLong run = crc32(0, &zero, 1), acc = crc32(0, nullptr, 0);
        for (size_t bit = 1; len != 0; bit <<= 1, len >>= 1) {
            if (len & 1) acc = crc32_combine(acc, run, static_cast<z_off_t>(bit));
            run = crc32_combine(run, run, static_cast<z_off_t>(bit));
        }
        return acc;
    };
    auto append = [](uLong crc, uLong pieceCrc, size_t pieceLen) {
        return crc32_combine(crc, pieceCrc, static_cast<z_off_t>(pieceLen));
    };
    const size_t mid = (size_t(1) << 32) + 7;
    uLong want = crc32(0x0BADF00Du, p, 1);
    want = append(want, zeros(mid - 1), mid - 1);
    want = append(want, crc32(0, p + mid, 1), 1);
    want = append(want, zeros(n - 1 - (mid + 1)), n - 1 - (mid + 1));
    want = append(want, crc32(0, p + n - 1, 1), 1);
    for (const Way& way : ways()) EXPECT_EQ(way.fn(0x0BADF00Du, p, n), static_cast<uint32_t>(want)) << way.name;
    munmap(map, n);
}

// The identity of a run of zeros worked out from its length is the one of the zeros read: for lengths
// around each power of two and the lengths of a canvas, after any seed, and between other bytes.
TEST(Crc, ZerosWorkedOutFromTheirLengthAreTheZerosRead) {
    std::vector<size_t> lengths = {0, 1, 2, 3, 7, 8, 9, 63, 64, 65, 1000, 4095, 4096, 4097, 123457, (size_t(1) << 20) + 3,
                                   size_t(16384) * 16384 / 8};
    const std::vector<unsigned char> zeros(lengths.back(), 0);
    const auto before = randomBytes(37, 7), after = randomBytes(11, 8);
    for (uint32_t seed : {0u, 1u, 0xFFFFFFFFu, 0x0BADF00Du}) {
        for (size_t n : lengths) {
            EXPECT_EQ(pdfCrc32Zeros(seed, n), pdfCrc32(seed, zeros.data(), n)) << seed << " " << n;
            uint32_t joined = pdfCrc32(pdfCrc32Zeros(pdfCrc32(seed, before.data(), before.size()), n), after.data(), after.size());
            uint32_t read = pdfCrc32(pdfCrc32(pdfCrc32(seed, before.data(), before.size()), zeros.data(), n), after.data(),
                                     after.size());
            EXPECT_EQ(joined, read) << seed << " " << n;
        }
    }
    // Past what a buffer here holds: zlib joining its zeros, and a length past 4 GiB.
    const uint64_t huge = (uint64_t(1) << 33) + 5;
    const unsigned char zero = 0;
    uLong run = crc32(0, &zero, 1), want = crc32(0, nullptr, 0);
    for (uint64_t bit = 1, len = huge; len != 0; bit <<= 1, len >>= 1) {
        if (len & 1) want = crc32_combine(want, run, static_cast<z_off_t>(bit));
        run = crc32_combine(run, run, static_cast<z_off_t>(bit));
    }
    EXPECT_EQ(pdfCrc32Zeros(0, huge), static_cast<uint32_t>(want));
}

}  // namespace
