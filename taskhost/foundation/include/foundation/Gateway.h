// The database gateway, bound by name when it is first called: the library "libdbgate.so" beside
// the program (or named by SUITE_DBGATE_LIBRARY) is loaded with dlopen and each function found
// with dlsym. A missing library or function raises the automation error 53 naming it.
#pragma once

#include <cstdint>

#include "dbgate/dbgate.h"

namespace taskhost::Gateway {

std::int32_t kxStart(const char* appName, const char* appPath, const char* servicesArg, std::intptr_t hwnd);
std::int32_t kxStop();
std::int32_t kxDetach();
std::int32_t kxRollback();
std::int32_t kxExplain(char* buffer, std::int16_t size);
std::int32_t kxEncrypt(char* plain, char* out);
std::int32_t kxDecrypt(char* out, const KxCredentialField* field, std::int32_t seed);

// The cipher seed in force, as the gateway takes it: DBGATE_CIPHER_SEED, else [Cipher] Seed of
// "dbgate.ini" in the Windows folder, else the gateway's default.
std::int32_t CipherSeed();

bool Available();

}  // namespace taskhost::Gateway
