// Automation values written one after another as the scheduler's files carry them (the options of a
// server batch, the shared result file): a 16-bit little-endian type code, then the value's bytes in
// little-endian order; a text as a 16-bit count of its bytes and the bytes, without terminator.
#pragma once
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace taskhost::engine::tagged {

enum : int16_t { kEmpty = 0, kInteger = 2, kLong = 3, kDate = 7, kText = 8 };

inline void putRaw16(std::string& out, int16_t v) {
    const auto u = static_cast<uint16_t>(v);
    out.push_back(static_cast<char>(u & 0xff));
    out.push_back(static_cast<char>(u >> 8));
}

inline void putEmpty(std::string& out) { putRaw16(out, kEmpty); }

inline void putInteger(std::string& out, int16_t v) {
    putRaw16(out, kInteger);
    putRaw16(out, v);
}

inline void putLong(std::string& out, int32_t v) {
    putRaw16(out, kLong);
    const auto u = static_cast<uint32_t>(v);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((u >> shift) & 0xff));
}

inline void putDate(std::string& out, double serial) {
    putRaw16(out, kDate);
    uint64_t bits = 0;
    static_assert(sizeof bits == sizeof serial);
    std::memcpy(&bits, &serial, sizeof bits);
    for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<char>((bits >> shift) & 0xff));
}

// The text's bytes as given (the caller converts to the file's code page first).
inline void putText(std::string& out, const std::string& bytes) {
    // A text longer than the 16-bit count can say cannot be written in this layout.
    if (bytes.size() > 0xffff) throw std::length_error("a text too long for a 16-bit count");
    putRaw16(out, kText);
    putRaw16(out, static_cast<int16_t>(static_cast<uint16_t>(bytes.size())));
    out += bytes;
}

} // namespace taskhost::engine::tagged
