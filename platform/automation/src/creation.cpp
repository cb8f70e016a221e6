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


// A resolver's failure to make an object of a class it serves: the reason alone; CreateObject words the
// error for the class the caller asked for.
[[noreturn]] void CannotCreate(const std::string& clsid, const std::string& why) {
    throw AutomationError(kCannotCreateObject, clsid, why);
}

thread_local const ClassRole* currentRole = nullptr;

// A sentence as the error's parts join it: ended by a full stop unless it ends with one of its own.
std::string Sentence(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!text.empty() && text.back() != '.' && text.back() != '!' && text.back() != '?') text += '.';
    return text;
}

// The reason a 429 raised below CreateObject gives, without the bare standard text that some of them
// begin with (it says nothing the new description does not).
std::string ReasonOf(const std::string& description) {
    const std::string standard = StandardErrorText(kCannotCreateObject);
    std::string why = description;
    if (why.rfind(standard, 0) == 0) {
        why.erase(0, standard.size());
        if (why.rfind(": ", 0) == 0) why.erase(0, 2);
        else if (why.size() >= 2 && why.front() == ' ' && why[1] == '(' && why.back() == ')')
            why = why.substr(2, why.size() - 3);
    }
    const auto b = why.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : why.substr(b);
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
        if (!handle) CannotCreate(clsid, error.empty() ? *path + " cannot be loaded" : error);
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

std::string CannotCreateText(std::string_view classId, const std::string& why, const ClassRole* role) {
    const std::string cls = "\"" + std::string(classId) + "\"";
    const bool named = !classId.empty();
    // What to do: the role's words, else what fits the failure, else nothing.
    const auto remedy = [&](const std::string& otherwise) {
        const std::string text = role && !role->remedy.empty() ? Sentence(role->remedy) : otherwise;
        return text.empty() ? text : " " + text;
    };
    if (role && !role->what.empty()) {
        const std::string program = "The " + role->what + " (class " + cls + ")";
        if (!named) return Sentence("No " + role->what + " is registered on this computer") + remedy("");
        if (why.empty()) return Sentence(program + " is not registered on this computer") + remedy("");
        return Sentence(program + " cannot be started: " + why) + remedy("");
    }
    if (!named)
        return "No object can be created: no class was named for it (the setting that names its program is "
               "empty)." +
               remedy("Run kxsetup to write the settings an installation needs, then try again.");
    if (why.empty())
        return "The class " + cls + " is not registered on this computer, so no object of it can be created." +
               remedy("Run kxsetup to register the suite's classes (a program that serves classes of its own "
                      "registers them when started with /regserver), then try again.");
    return Sentence("No object of the class " + cls + " can be created: " + why) + remedy("");
}

CreationRole::CreationRole(ClassRole role) : role_(std::move(role)), outer_(currentRole) { currentRole = &role_; }

CreationRole::~CreationRole() { currentRole = outer_; }

ObjectRef CreateObject(std::string_view classId, const ClassRole& role) {
    const CreationRole scope(role);
    return CreateObject(classId);
}

ObjectRef CreateObject(std::string_view classId) {
    const ClassRole* role = currentRole;
    const auto missing = [&](const std::string& why) -> AutomationError {
        return AutomationError(kCannotCreateObject, std::string(classId), CannotCreateText(classId, why, role));
    };
    if (classId.empty()) throw missing({});
    const std::string clsid = ClsidFromProgId(classId);
    if (clsid.empty()) throw missing({});
    std::vector<std::shared_ptr<ClassResolver>> resolvers;
    {
        std::lock_guard<std::mutex> lock(TheChain().mutex);
        resolvers = TheChain().resolvers;
    }
    for (auto& r : resolvers) {
        try {
            if (ObjectRef o = r->TryCreate(clsid)) return o;
        } catch (const AutomationError& e) {
            // Every way a class fails to come up ends in the one description; a class's own error of
            // another number is its own to word.
            if (e.number() != kCannotCreateObject) throw;
            const std::string why = ReasonOf(e.description());
            throw missing(why.empty() ? "the program that serves it made no object" : why);
        }
    }
    throw missing({});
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
