// The password cipher over libsodium: XChaCha20-Poly1305 for sealed values, the ChaCha20 stream
// of the older form for reading it. The key is a hash of the site secret and the seed, so the same
// secret with another seed (or another secret) gives an unrelated key.
#include "svclib/cipher.h"

#include <sodium.h>

#include "profile/profile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace svclib {
namespace {

static_assert(kNonceBytes == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(kTagBytes == crypto_aead_xchacha20poly1305_ietf_ABYTES);

bool sodiumReady() {
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// Bound into every tag, so that a sealed value of another use of the same key never opens here.
const unsigned char kSealContext[] = "dbgate sealed value 1";

}  // namespace

std::optional<std::string> cipherSecret() {
    if (const char* v = std::getenv(kSecretVariable); v && *v) return std::string(v);
    if (!sodiumReady()) return profile::readEntry(kCipherSection, kSecretKey, kSettingsFile);
    // First use on this configuration: the profile makes it under the file's lock, so of two
    // processes doing this at once the second reads the first one's secret instead of its own.
    return profile::secretEntry(
        kCipherSection, kSecretKey,
        [] {
            unsigned char raw[32];
            randombytes_buf(raw, sizeof raw);
            char hex[sizeof raw * 2 + 1];
            sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
            sodium_memzero(raw, sizeof raw);
            std::string made(hex);
            sodium_memzero(hex, sizeof hex);
            return made;
        },
        kSettingsFile);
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

std::optional<std::vector<unsigned char>> seal(const CipherContext& context, std::string_view value) {
    if (!context.ready) return std::nullopt;
    std::vector<unsigned char> out(kNonceBytes + value.size() + kTagBytes);
    randombytes_buf(out.data(), kNonceBytes);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + kNonceBytes, &written,
                                               reinterpret_cast<const unsigned char*>(value.data()), value.size(),
                                               kSealContext, sizeof kSealContext - 1, nullptr, out.data(),
                                               context.key.data());
    out.resize(kNonceBytes + static_cast<std::size_t>(written));
    return out;
}

std::optional<std::string> unseal(const CipherContext& context, const unsigned char* sealed, std::size_t n) {
    if (!context.ready || !sealed || n < kSealOverhead) return std::nullopt;
    std::string out(n - kSealOverhead, '\0');
    unsigned long long got = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(out.data()), &got, nullptr,
                                                   sealed + kNonceBytes, n - kNonceBytes, kSealContext,
                                                   sizeof kSealContext - 1, sealed, context.key.data()) != 0)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(got));
    return out;
}

int32_t deTranslate(CipherContext& context, int mode, unsigned char* bytes, std::size_t n) {
    if (!context.ready || mode != kDecipher) return -1;
    if (n == 0) return 0;
    if (!bytes) return -1;
    // The older form: one fixed nonce per key, the stream position carrying on across calls.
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
