// The password cipher. Every value is sealed on its own: a random nonce, the value enciphered with
// XChaCha20 under that nonce and a Poly1305 tag over it, so no two values share a key stream and a
// changed value is refused. The key is made from a site secret (a setting, never in the source)
// mixed with the seed. The older form (one fixed stream per key, n bytes in, n bytes out) is only
// read, so that values stored in it stay usable until they are entered again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace svclib {

struct CipherContext {
    std::array<unsigned char, 32> key{};
    uint64_t offset = 0;  // bytes of the old form's stream used since the last initialisation
    bool ready = false;   // false when no secret could be found
};

inline constexpr int kEncipher = 1;
inline constexpr int kDecipher = 2;

// A sealed value is its nonce, the enciphered bytes and the tag: this many bytes more than the value.
inline constexpr std::size_t kNonceBytes = 24;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::size_t kSealOverhead = kNonceBytes + kTagBytes;

// Names of the setting that holds the secret: an environment variable that overrides the profile
// entry [Cipher] Secret of the file "dbgate.ini" in the Windows folder.
inline constexpr const char* kSecretVariable = "DBGATE_CIPHER_SECRET";
inline constexpr const char* kSettingsFile = "dbgate.ini";
inline constexpr const char* kCipherSection = "Cipher";
inline constexpr const char* kSecretKey = "Secret";

// The secret in force: the variable when set and not empty, else the profile entry. When neither
// exists a random secret is made and stored in the profile entry under the file's lock (the file
// private), so that every later start, every process racing this one and every machine sharing that
// file use the same one. Nothing when it can be neither read nor made.
std::optional<std::string> cipherSecret();

// Prepares the context for the seed. Returns 0, or -1 when no secret is available (the context then
// refuses to work).
int32_t deInitialize(uint32_t seed, CipherContext& context);

// Seals a value under a fresh random nonce; nothing when the context has no key.
std::optional<std::vector<unsigned char>> seal(const CipherContext& context, std::string_view value);
// Opens a sealed value; nothing when the context has no key, the bytes are too short, or the tag does
// not match (the value was changed, or sealed under another key).
std::optional<std::string> unseal(const CipherContext& context, const unsigned char* sealed, std::size_t n);

// Reads n bytes of the older form in place (kDecipher only; the stream position carries on across
// calls until the next initialisation). Returns 0, or -1 when the context has no key or the mode is
// not kDecipher (the bytes are then left as they were): nothing is enciphered in that form any more.
int32_t deTranslate(CipherContext& context, int mode, unsigned char* bytes, std::size_t n);

}  // namespace svclib
