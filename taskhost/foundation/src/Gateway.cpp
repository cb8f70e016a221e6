// Binding of the database gateway's functions by name on first use.
#include "foundation/Gateway.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "automation/error.h"
#include "process/process.h"

namespace taskhost::Gateway {

namespace {

// Resolves the gateway library and each of its entry points lazily, so the program can run without
// the library until a gateway call is made. Each wrapper binds its symbol through Bind, which gets
// the one handle kept by Library, then forwards its arguments unchanged. Nothing here closes the
// handle, so the bound pointers stay usable. The outcome of the load is kept too: after a failed
// dlopen, Available stays false for the life of the process.
void* Library() {
  static void* handle = [] {
    const char* named = std::getenv("SUITE_DBGATE_LIBRARY");
    std::string path = (named && *named) ? named : process::ProgramFolder() + "/libdbgate.so";
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }();
  return handle;
}

template <class F>
F Bind(const char* name) {
  // A missing library and a missing function raise the same error number; only the text tells them
  // apart.
  void* lib = Library();
  if (!lib)
    throw automation::AutomationError(automation::kFileNotFound, "Gateway",
                                      std::string("The database gateway library cannot be loaded (") + ::dlerror() + ").");
  void* f = ::dlsym(lib, name);
  if (!f)
    throw automation::AutomationError(automation::kFileNotFound, "Gateway",
                                      std::string("The database gateway has no function ") + name + ".");
  // The cast is unchecked, so F must match the library's real signature.
  return reinterpret_cast<F>(f);
}

}  // namespace

bool Available() { return Library() != nullptr; }

std::int32_t kxStart(const char* appName, const char* appPath, const char* servicesArg, std::int32_t hwnd) {
  // A static whose initializer throws stays uninitialized, so a failed lookup is tried again on
  // the next call.
  static auto f = Bind<std::int32_t (*)(const char*, const char*, const char*, std::int32_t)>("kxStart");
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
std::int32_t kxDecrypt(char* out, const void* field, std::int32_t seed) {
  static auto f = Bind<std::int32_t (*)(char*, const void*, std::int32_t)>("kxDecrypt");
  return f(out, field, seed);
}

}  // namespace taskhost::Gateway
