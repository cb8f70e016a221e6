// Creation by class identifier through the registry, the resolver chain, and the registration helpers
// of class libraries (both the library's side and the loader's side).
#include "automation/creation.h"

#include "automation/error.h"
#include "automation/bus.h"
#include "automation/server.h"
#include "registry/registry.h"
#include "classkeys.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <vector>

namespace automation {

namespace {

using registry::HKEY_CLASSES_ROOT;
using detail::ClassKey;


[[noreturn]] void CannotCreate(std::string_view classId, const std::string& why = {}) {
    std::string text = StandardErrorText(kCannotCreateObject);
    if (!why.empty()) text += " (" + why + ")";
    throw AutomationError(kCannotCreateObject, std::string(classId), text);
}

// Loaded class libraries stay loaded for the life of the process: objects they made may outlive any
// one caller's reference to the library.
void* LoadLibrary(const std::string& path, std::string* error) {
    static std::mutex mutex;
    static std::map<std::string, void*> loaded;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = loaded.find(path);
    if (it != loaded.end()) return it->second;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (const char* e = dlerror()) *error = e;
        return nullptr;
    }
    loaded.emplace(path, handle);
    return handle;
}

// Classes in shared libraries: CLSID\{...}\InprocServer32 names the library.
class InprocResolver : public ClassResolver {
public:
    ObjectRef TryCreate(const std::string& clsid) override {
        auto path = registry::readString(HKEY_CLASSES_ROOT, ClassKey(clsid) + "\\InprocServer32", "");
        if (!path || path->empty()) return nullptr;
        std::string error;
        void* handle = LoadLibrary(*path, &error);
        if (!handle) CannotCreate(clsid, error);
        auto entry = reinterpret_cast<GetClassObjectEntry>(dlsym(handle, kGetClassObjectName));
        if (!entry) CannotCreate(clsid, *path + " exports no class entry point");
        ObjectRef object;
        CreationFailure failure;
        switch (entry(clsid.c_str(), &object, &failure)) {
        case kCreated:
            if (object) return object;
            CannotCreate(clsid, "the library returned no object");
        case kCreationFailed: throw AutomationError(failure.number, failure.source, failure.description);
        default: CannotCreate(clsid, *path + " does not serve this class");
        }
    }
};

// Classes served by another process: CLSID\{...}\LocalServer32 names the server's session-bus service.
class LocalServerResolver : public ClassResolver {
public:
    ObjectRef TryCreate(const std::string& clsid) override {
        auto service = registry::readString(HKEY_CLASSES_ROOT, ClassKey(clsid) + "\\LocalServer32", "");
        if (!service || service->empty()) return nullptr;
        return bus::CreateRemoteObject(*service, clsid);
    }
};

struct Chain {
    std::mutex mutex;
    std::vector<std::shared_ptr<ClassResolver>> resolvers{std::make_shared<InprocResolver>(),
                                                          std::make_shared<LocalServerResolver>()};
};

Chain& TheChain() {
    static Chain chain;
    return chain;
}

void* LoadForRegistration(const std::string& path) {
    std::string error;
    void* handle = LoadLibrary(path, &error);
    if (!handle) RaiseError(kFileNotFound, path, StandardErrorText(kFileNotFound) + ": " + error);
    return handle;
}

void RunRegistrationEntry(const std::string& path, const char* name) {
    void* handle = LoadForRegistration(path);
    auto entry = reinterpret_cast<RegisterServerEntry>(dlsym(handle, name));
    if (!entry) RaiseError(kInvalidProcedureCall, path, std::string("The library exports no ") + name);
    if (int32_t rc = entry(); rc != 0) RaiseError(rc, path);
}

} // namespace

std::string ClsidFromProgId(std::string_view classId) {
    if (!classId.empty() && classId.front() == '{') return std::string(classId);
    auto clsid = registry::readString(HKEY_CLASSES_ROOT, std::string(classId) + "\\CLSID", "");
    return clsid ? *clsid : std::string();
}

ObjectRef CreateObject(std::string_view classId) {
    if (classId.empty()) CannotCreate(classId);
    const std::string clsid = ClsidFromProgId(classId);
    if (clsid.empty()) CannotCreate(classId, "class not registered");
    std::vector<std::shared_ptr<ClassResolver>> resolvers;
    {
        std::lock_guard<std::mutex> lock(TheChain().mutex);
        resolvers = TheChain().resolvers;
    }
    for (auto& r : resolvers)
        if (ObjectRef o = r->TryCreate(clsid)) return o;
    CannotCreate(classId, "class not registered");
}

void AddClassResolver(std::shared_ptr<ClassResolver> resolver, bool atFront) {
    std::lock_guard<std::mutex> lock(TheChain().mutex);
    auto& v = TheChain().resolvers;
    v.insert(atFront ? v.begin() : v.end(), std::move(resolver));
}

void RegisterServerLibrary(const std::string& libraryPath) {
    RunRegistrationEntry(libraryPath, kRegisterServerName);
}

void UnregisterServerLibrary(const std::string& libraryPath) {
    RunRegistrationEntry(libraryPath, kUnregisterServerName);
}


} // namespace automation
