// The database gateway as the scheduler programs call it, bound by name when first called: the library
// "libdbgate.so" beside the program (or named by SUITE_DBGATE_LIBRARY) is loaded with dlopen and each
// function found with dlsym. A missing library or function raises the automation error 53 naming it.
#pragma once

#include <cstdint>

#include "dbgate/dbgate.h"

namespace dbgate::binding {

std::int32_t kxStart(const char* appName, const char* appPath, const char* servicesArg, std::intptr_t hwnd);
std::int32_t kxStop();
std::int32_t kxDetach();
std::int32_t kxRollback();
std::int32_t kxExplain(char* buffer, std::int16_t size);
std::int32_t kxEncrypt(char* plain, char* out);
std::int32_t kxDecrypt(char* out, const KxCredentialField* field, std::int32_t seed);
// The request-server client's conversation: attach, procedures, queries with their rows, the end of
// the transaction and the server's time zone.
std::int32_t kxAttach(const char* appName, const char* appPath, const char* servicesArg, const char* iniFile,
                      std::intptr_t hwnd, const char* dbName, KxCredentialField* user, KxCredentialField* password);
std::int32_t kxCommit();
std::int32_t kxExecuteSP(const char* name, std::int16_t count, const KxParameterDefinition* definitions,
                         const KxValueBinding* bindings);
std::int32_t kxExecuteSQL(const char* sql, std::int16_t count, const KxValueBinding* bindings);
std::int32_t kxBind(const KxValueBinding* bindings);
// The result columns' places with the size of each buffer, so no value is written past its end.
std::int32_t kxBindSized(const KxValueBinding* bindings, const std::int32_t* sizes);
std::int32_t kxFetch();
std::int32_t kxColumnType(std::int16_t column);
std::int32_t kxClose();
std::int32_t kxDateTimeTz(double date, double* out, std::int32_t mode, const char* zone);
std::intptr_t kxAddressToLong(const void* address);

// The cipher seed in force, as the gateway takes it: DBGATE_CIPHER_SEED, else [Cipher] Seed of
// "dbgate.ini" in the Windows folder, else the gateway's default.
std::int32_t CipherSeed();

bool Available();

}  // namespace dbgate::binding
