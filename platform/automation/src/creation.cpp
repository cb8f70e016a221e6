// Creation by class identifier through the registry, the resolver chain, and the registration helpers
// of class libraries (both the library's side and the loader's side).
#include "automation/creation.h"

#include "automation/error.h"
#include "automation/server.h"
#include "registry/registry.h"
#include "text.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <vector>

namespace automation {

namespace {

using registry::HKEY_CLASSES_ROOT;

std::string ClassKey(std::string_view clsid) { return "CLSID\\" + std::string(clsid); }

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

// Classes served by another process: CLSID\{...}\LocalServer32 names the server. The session-bus transport
// that reaches such a server is not built yet, so a class registered only this way cannot be created.
class LocalServerResolver : public ClassResolver {
public:
    ObjectRef TryCreate(const std::string& clsid) override {
        auto server = registry::readString(HKEY_CLASSES_ROOT, ClassKey(clsid) + "\\LocalServer32", "");
        if (!server) return nullptr;
        CannotCreate(clsid, "out-of-process servers are not built yet");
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

void RegisterInprocClass(const ClassEntry& entry, const std::string& libraryPath) {
    const std::string progId(entry.progId), clsid(entry.clsid), name(entry.description);
    const std::string key = ClassKey(clsid);
    for (auto [path, value, data] : {std::tuple{progId, "", name}, {progId + "\\CLSID", "", clsid},
                                     {key, "", name}, {key + "\\ProgID", "", progId},
                                     {key + "\\InprocServer32", "", libraryPath}}) {
        if (registry::writeString(HKEY_CLASSES_ROOT, path, value, data) != registry::ERROR_SUCCESS)
            RaiseError(kInvalidProcedureCall, progId, "Unable to register " + progId);
    }
}

void UnregisterInprocClass(const ClassEntry& entry) {
    // Only keys that still describe this class are removed: another version may have taken the ProgID.
    const std::string progId(entry.progId), clsid(entry.clsid);
    auto registered = registry::readString(HKEY_CLASSES_ROOT, progId + "\\CLSID", "");
    if (registered && text::SameNoCase(*registered, clsid)) registry::deleteTree(HKEY_CLASSES_ROOT, progId);
    registry::deleteTree(HKEY_CLASSES_ROOT, ClassKey(clsid));
}

std::string ModulePath(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return {};
    return info.dli_fname;
}

std::string ModuleFolder(const void* address) {
    std::string path = ModulePath(address);
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

void RegisterServerLibrary(const std::string& libraryPath) {
    RunRegistrationEntry(libraryPath, kRegisterServerName);
}

void UnregisterServerLibrary(const std::string& libraryPath) {
    RunRegistrationEntry(libraryPath, kUnregisterServerName);
}

namespace server {

int32_t Register(std::span<const ServerClass> classes, const void* addressInLibrary) {
    const std::string path = ModulePath(addressInLibrary);
    if (path.empty()) return kFileNotFound;
    try {
        for (const auto& c : classes) RegisterInprocClass(c.entry, path);
    } catch (const AutomationError& e) {
        return e.number();
    }
    return 0;
}

int32_t Unregister(std::span<const ServerClass> classes) {
    for (const auto& c : classes) UnregisterInprocClass(c.entry);
    return 0;
}

int32_t GetClassObject(std::span<const ServerClass> classes, const char* clsid, ObjectRef* object,
                       CreationFailure* failure) {
    for (const auto& c : classes) {
        if (!clsid || !text::SameNoCase(c.entry.clsid, clsid)) continue;
        try {
            *object = c.create();
            return kCreated;
        } catch (const AutomationError& e) {
            *failure = CreationFailure{e.number(), e.source(), e.description()};
        } catch (const std::exception& e) {
            *failure = CreationFailure{kCannotCreateObject, std::string(c.entry.progId), e.what()};
        }
        return kCreationFailed;
    }
    return kClassNotHere;
}

} // namespace server

} // namespace automation
