// The password cipher: n bytes in, n bytes out, undone after an initialisation with the same seed.
// A ChaCha20 stream keyed by a site secret (a setting, never in the source) mixed with the seed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace svclib {

struct CipherContext {
    std::array<unsigned char, 32> key{};
    uint64_t offset = 0;  // bytes of key stream used since the last initialisation
    bool ready = false;   // false when no secret could be found
};

inline constexpr int kEncipher = 1;
inline constexpr int kDecipher = 2;

// Names of the setting that holds the secret: an environment variable that overrides the profile
// entry [Cipher] Secret of the file "dbgate.ini" in the Windows folder.
inline constexpr const char* kSecretVariable = "DBGATE_CIPHER_SECRET";
inline constexpr const char* kSettingsFile = "dbgate.ini";
inline constexpr const char* kCipherSection = "Cipher";
inline constexpr const char* kSecretKey = "Secret";

// The secret in force: the variable when set and not empty, else the profile entry. When neither
// exists a random secret is made and stored in the profile entry, so that every later start (and
// every machine sharing that file) uses the same one. Nothing when it can be neither read nor made.
std::optional<std::string> cipherSecret();

// Prepares the context for the seed; afterwards the stream starts afresh. Returns 0, or -1 when no
// secret is available (the context then refuses to translate).
int32_t deInitialize(uint32_t seed, CipherContext& context);
// Enciphers (kEncipher) or deciphers (kDecipher) n bytes in place. Returns 0, or -1 when the context
// has no key or the mode is unknown (the bytes are then left as they were).
int32_t deTranslate(CipherContext& context, int mode, unsigned char* bytes, std::size_t n);

}  // namespace svclib
