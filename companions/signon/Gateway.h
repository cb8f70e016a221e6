// The database gateway as signon uses it, bound by name when first called: the library "libdbgate.so"
// beside the program (or named by SUITE_DBGATE_LIBRARY) is loaded and each function found by name. A
// missing library or function raises the automation error 53 naming it.
#pragma once

#include "dbgate/dbgate.h"

#include <cstdint>

namespace signon::Gateway {

std::int32_t kxStart(const char* appName, const char* appPath, const char* servicesArg, std::intptr_t hwnd);
std::int32_t kxStop();
std::int32_t kxAttach(const char* appName, const char* appPath, const char* servicesArg, const char* iniFile,
                      std::intptr_t hwnd, const char* dbName, KxCredentialField* user, KxCredentialField* password);
std::int32_t kxDetach();
std::int32_t kxEncrypt(char* plain, char* out);
std::int32_t kxDecrypt(char* out, const KxCredentialField* field, std::int32_t seed);

// The cipher seed in force, as the gateway takes it: DBGATE_CIPHER_SEED, else [Cipher] Seed of
// "dbgate.ini" in the Windows folder, else the gateway's default.
std::int32_t CipherSeed();

} // namespace signon::Gateway
