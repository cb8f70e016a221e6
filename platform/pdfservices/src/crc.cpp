// CRC-32 of resource identities. The values are zlib's (they are stored in resource cache files that
// outlive a run); on processors with carry-less multiplication the long buffers (decoded picture rows,
// font files) are folded 64 bytes a round instead of going through zlib's tables a few bytes at a time.
#include "pdfservices/crc.h"

#include <zlib.h>

#include <array>

#include "crc_impl.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pdfcrc {

uint32_t portable(uint32_t seed, const void* bytes, size_t len) {
    uLong c = seed;
    const Bytef* p = static_cast<const Bytef*>(bytes);
    while (len > 0) {
        uInt piece = len > 0x40000000u ? 0x40000000u : static_cast<uInt>(len);
        c = crc32(c, p, piece);
        p += piece;
        len -= piece;
    }
    return static_cast<uint32_t>(c);
}

#if defined(__x86_64__)

namespace {

// Below this the set-up and the final reduction cost more than the table walk saves.
constexpr size_t kFoldMinimum = 64;

#define PDFCRC_TARGET __attribute__((target("pclmul,sse4.1")))

// v * x^D for a 128-bit lane: its lower half (the earlier 64 bits) carries another x^64, so it is
// multiplied by the constant for D+64 (k's lower half) and the upper half by the one for D (k's upper half).
PDFCRC_TARGET inline __m128i fold(__m128i v, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(v, k, 0x00), _mm_clmulepi64_si128(v, k, 0x11));
}

PDFCRC_TARGET inline __m128i load(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The 128-bit remainder r stands for the bytes not yet reduced; the CRC register after them is
// r * x^32 mod P. Bring that below degree 64 with two folds, then divide by P with a Barrett quotient.
PDFCRC_TARGET inline uint32_t reduce(__m128i r) {
    const __m128i k = _mm_set_epi64x(static_cast<long long>(foldConstant(64)),
                                     static_cast<long long>(foldConstant(96)));
    // r * x^32 = lo * x^96 + hi * x^32: the product stays below degree 96, and hi * x^32 is hi moved
    // four bytes towards the lower powers.
    __m128i a = _mm_xor_si128(_mm_clmulepi64_si128(r, k, 0x00), _mm_slli_si128(_mm_srli_si128(r, 8), 4));
    // a's lower half holds only its terms of degree 64..95; fold them by x^64 onto the upper half.
    __m128i b = _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x10), a);
    uint64_t v = static_cast<uint64_t>(_mm_extract_epi64(b, 1));
    const __m128i barrett = _mm_set_epi64x(static_cast<long long>(kPoly33),
                                           static_cast<long long>(kBarrettQuotient));
    // The quotient by P from v's upper 32 coefficients (the low half of its register) ...
    __m128i q = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(v & 0xFFFFFFFFu)), barrett, 0x00);
    q = _mm_cvtsi32_si128(_mm_cvtsi128_si32(q));
    // ... and its multiple of P, whose lower 32 coefficients cancel v's down to the remainder.
    __m128i qp = _mm_clmulepi64_si128(q, barrett, 0x10);
    return static_cast<uint32_t>(v >> 32) ^ static_cast<uint32_t>(_mm_extract_epi32(qp, 1));
}

}  // namespace

PDFCRC_TARGET uint32_t folded(uint32_t seed, const void* bytes, size_t len) {
    if (len < kFoldMinimum) return portable(seed, bytes, len);
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    const __m128i k512 = _mm_set_epi64x(static_cast<long long>(foldConstant(512)),
                                        static_cast<long long>(foldConstant(576)));
    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(foldConstant(128)),
                                        static_cast<long long>(foldConstant(192)));
    // Four lanes, 64 bytes apart, so the multiplications of one round do not wait on each other. The
    // register zlib starts from (the seed inverted) is added to the first four bytes: it stands for
    // their being preceded by it.
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(~seed)));
    __m128i x1 = load(p + 16);
    __m128i x2 = load(p + 32);
    __m128i x3 = load(p + 48);
    p += 64;
    len -= 64;
    for (; len >= 64; p += 64, len -= 64) {
        x0 = _mm_xor_si128(fold(x0, k512), load(p));
        x1 = _mm_xor_si128(fold(x1, k512), load(p + 16));
        x2 = _mm_xor_si128(fold(x2, k512), load(p + 32));
        x3 = _mm_xor_si128(fold(x3, k512), load(p + 48));
    }
    __m128i x = _mm_xor_si128(fold(x0, k128), x1);
    x = _mm_xor_si128(fold(x, k128), x2);
    x = _mm_xor_si128(fold(x, k128), x3);
    for (; len >= 16; p += 16, len -= 16) x = _mm_xor_si128(fold(x, k128), load(p));
    uint32_t c = ~reduce(x);
    return len ? portable(c, p, len) : c;
}

bool hasFolding() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

#undef PDFCRC_TARGET

#else

uint32_t folded(uint32_t seed, const void* bytes, size_t len) { return portable(seed, bytes, len); }
bool hasFolding() { return false; }

#endif

}  // namespace pdfcrc

uint32_t pdfCrc32(uint32_t seed, const void* bytes, size_t len) {
    static const bool fast = pdfcrc::hasFolding();
    return fast ? pdfcrc::folded(seed, bytes, len) : pdfcrc::portable(seed, bytes, len);
}

// Appending a zero byte to the message multiplies the register (the inverted CRC) by x^8 modulo P, so count
// of them multiply it by x^(8 count): that power is put together from the squares x^(2^k), one for each
// bit of 8 count.
uint32_t pdfCrc32Zeros(uint32_t seed, uint64_t count) {
    static const auto squares = [] {
        std::array<uint32_t, 67> s{};
        s[0] = pdfcrc::xPowModP(1);
        for (size_t k = 1; k < s.size(); ++k) s[k] = pdfcrc::mulModP(s[k - 1], s[k - 1]);
        return s;
    }();
    uint32_t reg = ~seed;
    // 8 count as bits: count's own, three places up.
    for (size_t k = 3; count != 0; ++k, count >>= 1)
        if (count & 1u) reg = pdfcrc::mulModP(squares[k], reg);
    return ~reg;
}
