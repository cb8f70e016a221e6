// The two ways pdfCrc32 computes a resource identity, and the arithmetic the fast one is built on, visible
// to the tests so that both ways and their constants are checked on every machine, not only the road the
// processor picks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pdfcrc {

// The generator of the identities, in the bit order zlib uses: bit i of a 32-bit value is the coefficient
// of x^(31-i), so the first bit of a byte stream carries the highest power.
inline constexpr uint32_t kPolyReflected = 0xEDB88320u;

// x^n mod P in that bit order. Multiplying by x moves every coefficient one place to the lower bits; the
// one that leaves at bit 0 is x^32, which is worth P's lower terms.
constexpr uint32_t xPowModP(unsigned n) {
    uint32_t r = 0x80000000u;  // x^0
    for (unsigned i = 0; i < n; ++i) r = (r >> 1) ^ ((r & 1u) ? kPolyReflected : 0u);
    return r;
}

// A folding multiplier: carry-less multiplying a 64-bit lane v by foldConstant(n) gives a 128-bit value
// congruent to v * x^n modulo P. The product of two reflected 64-bit values comes out one place towards
// the higher powers (x * a * b), hence n-1; the remainder (degree below 32) sits in the upper half so the
// product stays below degree 96 and leaves the lowest 32 bits of the register clear.
constexpr uint64_t foldConstant(unsigned n) { return uint64_t(xPowModP(n - 1)) << 32; }

// P with its x^32 term, 33 bits, x^32 at bit 0: the multiplier that takes a quotient back to its multiple.
inline constexpr uint64_t kPoly33 = (uint64_t(kPolyReflected) << 1) | 1u;

// floor(x^64 / P), 33 bits in the same order as kPoly33: multiplying the upper 32 coefficients of a
// 64-bit remainder by it gives the quotient by P at once (exact for polynomials over two elements).
constexpr uint64_t barrettQuotient() {
    // Long division in the usual order (bit d = x^d), then the 33 bits turned round.
    uint64_t poly = uint64_t(1) << 32;
    for (int i = 0; i < 32; ++i)
        if (kPolyReflected & (0x80000000u >> i)) poly |= uint64_t(1) << i;
    unsigned __int128 rem = static_cast<unsigned __int128>(1) << 64;
    uint64_t q = 0;
    for (int d = 64; d >= 32; --d) {
        if ((rem >> d) & 1u) {
            q |= uint64_t(1) << (d - 32);
            rem ^= static_cast<unsigned __int128>(poly) << (d - 32);
        }
    }
    uint64_t reflected = 0;
    for (int d = 0; d <= 32; ++d)
        if ((q >> d) & 1u) reflected |= uint64_t(1) << (32 - d);
    return reflected;
}
inline constexpr uint64_t kBarrettQuotient = barrettQuotient();

// a * b mod P, both in that bit order: b times each power of x that a holds.
constexpr uint32_t mulModP(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t bit = 0x80000000u; bit != 0; bit >>= 1) {
        if (a & bit) product ^= b;
        b = (b >> 1) ^ ((b & 1u) ? kPolyReflected : 0u);
    }
    return product;
}

// zlib's byte-wise CRC-32, for every length a size_t holds (zlib takes at most 4 GiB - 1 per call).
uint32_t portable(uint32_t seed, const void* bytes, size_t len);

// Carry-less multiplication folding; only callable where hasFolding() says the processor has the
// instructions. Short buffers go to portable().
uint32_t folded(uint32_t seed, const void* bytes, size_t len);
bool hasFolding();

}  // namespace pdfcrc
