// A size, count or offset that a stored or outside file claims, checked before any memory or work in
// proportion to it. Every reader of a header (pictures, metafiles, graph records, caches, database pages) asks
// here rather than writing its own bound: the sums and products are worked out in 64 bits, checked for
// overflow, and held against both the bytes the file really holds and a stated largest value, so that a
// sparse file as large as its claim, or a claim past 4 GiB, never reaches an allocation or a cast.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace files {

// a + b, or nullopt where it does not fit in 64 bits.
inline std::optional<uint64_t> addChecked(uint64_t a, uint64_t b) {
    uint64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return std::nullopt;
    return r;
}

// a * b, or nullopt where it does not fit in 64 bits.
inline std::optional<uint64_t> mulChecked(uint64_t a, uint64_t b) {
    uint64_t r;
    if (__builtin_mul_overflow(a, b, &r))
        return std::nullopt;
    return r;
}

// Why a claim was refused; empty when it was taken.
struct ClaimRefusal {
    std::string why;
    explicit operator bool() const { return !why.empty(); }
};

// A claim of `claimed` bytes starting `at` bytes into something that holds `available` bytes, taken only when
// it fits in what is there and is at most `largest` (the most such a thing may be, whatever the file holds).
// `what` names the claim in the refusal ("the picture's rows", "the metafile"), with the value and the limit.
inline ClaimRefusal checkClaim(const char* what, uint64_t at, uint64_t claimed, uint64_t available,
                               uint64_t largest) {
    if (claimed > largest)
        return {std::string(what) + " claims " + std::to_string(claimed) + " bytes, more than the " +
                std::to_string(largest) + " it may be"};
    auto end = addChecked(at, claimed);
    if (!end || *end > available)
        return {std::string(what) + " claims " + std::to_string(claimed) + " bytes at " + std::to_string(at) +
                ", past the " + std::to_string(available) + " bytes there are"};
    return {};
}

// True where the claim fits (see checkClaim), for readers that only answer "no picture" or "damaged".
inline bool claimFits(uint64_t at, uint64_t claimed, uint64_t available, uint64_t largest) {
    auto end = addChecked(at, claimed);
    return claimed <= largest && end && *end <= available;
}

// A 64-bit size narrowed for an interface of a smaller width, or nullopt where it does not fit.
template <typename T>
std::optional<T> narrowSize(uint64_t v) {
    if (v > static_cast<uint64_t>(std::numeric_limits<T>::max()))
        return std::nullopt;
    return static_cast<T>(v);
}

} // namespace files
