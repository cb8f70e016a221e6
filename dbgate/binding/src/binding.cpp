// Binding of the database gateway's functions by name on first use.
#include "dbgate/binding.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "automation/error.h"
#include "process/process.h"
#include "profile/profile.h"

namespace dbgate::binding {

namespace {

// Forwards calls to a gateway library opened at run time, so programs can be built without linking
// to it. A wrapper's first call goes through Bind, which takes the shared handle from Library and
// looks the function up; the pointer then stays in a function-local static for later calls. The
// handle is not closed here, which keeps those pointers valid. Arguments and status codes pass
// through unchanged, and only a failed binding throws. CipherSeed reads settings without loading
// the library.
void* Library() {
  static void* handle = [] {
    const char* named = std::getenv("SUITE_DBGATE_LIBRARY");
    // An empty variable counts as unset. The initializer runs once, so a later change of the
    // variable has no effect and a failed load is not tried again.
    std::string path = (named && *named) ? named : process::ProgramFolder() + "/libdbgate.so";
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }();
  return handle;
}

// F must match the function's declaration in dbgate.h exactly: dlsym gives an untyped address, so
// the compiler cannot check the cast. When this throws, the caller's static stays uninitialized
// and its next call looks the name up again.
template <class F>
F Bind(const char* name) {
  void* lib = Library();
  if (!lib)
    throw automation::AutomationError(automation::kFileNotFound, "Gateway",
                                      std::string("The database gateway library cannot be loaded (") + ::dlerror() + ").");
  void* f = ::dlsym(lib, name);
  if (!f)
    throw automation::AutomationError(automation::kFileNotFound, "Gateway",
                                      std::string("The database gateway has no function ") + name + ".");
  return reinterpret_cast<F>(f);
}

}  // namespace

// Triggers the load if needed and does not throw when it fails. True means the library opened, not
// that a given function exists in it.
bool Available() { return Library() != nullptr; }

std::int32_t kxStart(const char* appName, const char* appPath, const char* servicesArg, std::intptr_t hwnd) {
  static auto f = Bind<std::int32_t (*)(const char*, const char*, const char*, std::intptr_t)>("kxStart");
  return f(appName, appPath, servicesArg, hwnd);
}
std::int32_t kxStop() {
  static auto f = Bind<std::int32_t (*)()>("kxStop");
  return f();
}
std::int32_t kxDetach() {
  static auto f = Bind<std::int32_t (*)()>("kxDetach");
  return f();
}
std::int32_t kxRollback() {
  static auto f = Bind<std::int32_t (*)()>("kxRollback");
  return f();
}
std::int32_t kxExplain(char* buffer, std::int16_t size) {
  static auto f = Bind<std::int32_t (*)(char*, std::int16_t)>("kxExplain");
  return f(buffer, size);
}
std::int32_t kxEncrypt(char* plain, char* out) {
  static auto f = Bind<std::int32_t (*)(char*, char*)>("kxEncrypt");
  return f(plain, out);
}
// kxEncrypt finds its seed inside the library, while here the caller passes it, normally from
// CipherSeed().
std::int32_t kxDecrypt(char* out, const KxCredentialField* field, std::int32_t seed) {
  static auto f = Bind<std::int32_t (*)(char*, const KxCredentialField*, std::int32_t)>("kxDecrypt");
  return f(out, field, seed);
}

std::int32_t kxAttach(const char* appName, const char* appPath, const char* servicesArg, const char* iniFile,
                      std::intptr_t hwnd, const char* dbName, KxCredentialField* user, KxCredentialField* password) {
  static auto f = Bind<std::int32_t (*)(const char*, const char*, const char*, const char*, std::intptr_t, const char*,
                                        KxCredentialField*, KxCredentialField*)>("kxAttach");
  return f(appName, appPath, servicesArg, iniFile, hwnd, dbName, user, password);
}
std::int32_t kxCommit() {
  static auto f = Bind<std::int32_t (*)()>("kxCommit");
  return f();
}
std::int32_t kxExecuteSP(const char* name, std::int16_t count, const KxParameterDefinition* definitions,
                         const KxValueBinding* bindings) {
  static auto f = Bind<std::int32_t (*)(const char*, std::int16_t, const KxParameterDefinition*, const KxValueBinding*)>(
      "kxExecuteSP");
  return f(name, count, definitions, bindings);
}
std::int32_t kxExecuteSQL(const char* sql, std::int16_t count, const KxValueBinding* bindings) {
  static auto f = Bind<std::int32_t (*)(const char*, std::int16_t, const KxValueBinding*)>("kxExecuteSQL");
  return f(sql, count, bindings);
}
std::int32_t kxBind(const KxValueBinding* bindings) {
  static auto f = Bind<std::int32_t (*)(const KxValueBinding*)>("kxBind");
  return f(bindings);
}
std::int32_t kxBindSized(const KxValueBinding* bindings, const std::int32_t* sizes) {
  static auto f = Bind<std::int32_t (*)(const KxValueBinding*, const std::int32_t*)>("kxBindSized");
  return f(bindings, sizes);
}
// Non-zero is not always failure: 100 ends the rows, but 269 still delivers one.
std::int32_t kxFetch() {
  static auto f = Bind<std::int32_t (*)()>("kxFetch");
  return f();
}
std::int32_t kxColumnType(std::int16_t column) {
  static auto f = Bind<std::int32_t (*)(std::int16_t)>("kxColumnType");
  return f(column);
}
std::int32_t kxClose() {
  static auto f = Bind<std::int32_t (*)()>("kxClose");
  return f();
}
// Mode 0 converts local time to the zone, mode 1 the zone's time to local.
std::int32_t kxDateTimeTz(double date, double* out, std::int32_t mode, const char* zone) {
  static auto f = Bind<std::int32_t (*)(double, double*, std::int32_t, const char*)>("kxDateTimeTz");
  return f(date, out, mode, zone);
}
// The result fills a KxValueBinding field, so the variable must outlive the gateway's use of it.
std::intptr_t kxAddressToLong(const void* address) {
  static auto f = Bind<std::intptr_t (*)(const void*)>("kxAddressToLong");
  return f(address);
}

std::int32_t CipherSeed() {
  std::string v;
  if (const char* e = std::getenv("DBGATE_CIPHER_SEED"); e && *e)
    v = e;
  else
    v = profile::readEntry("Cipher", "Seed", "", "dbgate.ini");
  if (v.empty()) return static_cast<std::int32_t>(KX_CIPHER_SEED);
  char* end = nullptr;
  // Base 0 lets the prefix choose: "0x10" is 16, "010" is 8, "10" is 10.
  unsigned long long s = std::strtoull(v.c_str(), &end, 0);
  // Text without digits, trailing characters ("12x") or a value above 32 bits gives the default;
  // "-1" wraps to a huge number and does too.
  if (end == v.c_str() || *end != '\0' || s > 0xFFFFFFFFull) return static_cast<std::int32_t>(KX_CIPHER_SEED);
  // The bits are kept: 0xFFFFFFFF becomes -1, which kxDecrypt casts back to unsigned.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(s));
}

}  // namespace dbgate::binding
