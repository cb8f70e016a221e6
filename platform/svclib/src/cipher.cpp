// The password cipher over libsodium's ChaCha20. The key is a hash of the site secret and the
// seed, so the same secret with another seed (or another secret) gives an unrelated stream.
#include "svclib/cipher.h"

#include <sodium.h>

#include "profile/profile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace svclib {
namespace {

bool sodiumReady() {
    static const bool ok = sodium_init() >= 0;
    return ok;
}

}  // namespace

std::optional<std::string> cipherSecret() {
    if (const char* v = std::getenv(kSecretVariable); v && *v) return std::string(v);
    if (auto stored = profile::readEntry(kCipherSection, kSecretKey, kSettingsFile); stored && !stored->empty())
        return stored;
    // First use on this configuration: make a secret and keep it where every later start finds it.
    if (!sodiumReady()) return std::nullopt;
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    char hex[sizeof raw * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
    sodium_memzero(raw, sizeof raw);
    bool written = profile::writeEntry(kCipherSection, kSecretKey, hex, kSettingsFile);
    sodium_memzero(hex, sizeof hex);
    if (!written) return std::nullopt;
    // The file now holds a key to every stored password: keep it from other users.
    std::error_code ec;
    namespace fs = std::filesystem;
    fs::permissions(profile::resolve(kSettingsFile), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                    fs::perm_options::replace, ec);
    // Read back, so that of two processes making one at once both use the one that was kept.
    auto stored = profile::readEntry(kCipherSection, kSecretKey, kSettingsFile);
    if (stored && !stored->empty()) return stored;
    return std::nullopt;
}

int32_t deInitialize(uint32_t seed, CipherContext& context) {
    context.offset = 0;
    context.ready = false;
    sodium_memzero(context.key.data(), context.key.size());
    if (!sodiumReady()) return -1;
    std::optional<std::string> secret = cipherSecret();
    if (!secret) return -1;
    unsigned char seedBytes[4] = {static_cast<unsigned char>(seed), static_cast<unsigned char>(seed >> 8),
                                  static_cast<unsigned char>(seed >> 16), static_cast<unsigned char>(seed >> 24)};
    static const char kDomain[] = "dbgate password cipher";
    crypto_generichash_state st;
    crypto_generichash_init(&st, nullptr, 0, context.key.size());
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(kDomain), sizeof kDomain - 1);
    crypto_generichash_update(&st, seedBytes, sizeof seedBytes);
    crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(secret->data()), secret->size());
    crypto_generichash_final(&st, context.key.data(), context.key.size());
    sodium_memzero(secret->data(), secret->size());
    context.ready = true;
    return 0;
}

int32_t deTranslate(CipherContext& context, int mode, unsigned char* bytes, std::size_t n) {
    if (!context.ready || (mode != kEncipher && mode != kDecipher)) return -1;
    if (n == 0) return 0;
    if (!bytes) return -1;
    // The key changes with the seed, so one fixed nonce per key is enough; the stream position
    // carries on across calls until the next initialisation.
    static const unsigned char nonce[crypto_stream_chacha20_NONCEBYTES] = {0};
    std::size_t done = 0;
    while (done < n) {
        uint64_t block = context.offset / 64;
        std::size_t skip = static_cast<std::size_t>(context.offset % 64);
        std::size_t take = std::min<std::size_t>(64 - skip, n - done);
        unsigned char pad[64] = {0};
        crypto_stream_chacha20_xor_ic(pad, pad, sizeof pad, nonce, block, context.key.data());
        for (std::size_t i = 0; i < take; ++i) bytes[done + i] ^= pad[skip + i];
        sodium_memzero(pad, sizeof pad);
        done += take;
        context.offset += take;
    }
    return 0;
}

}  // namespace svclib
