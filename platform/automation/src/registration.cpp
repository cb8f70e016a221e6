// The class library's side of registration and creation: writing and removing its classes' keys, finding
// its own file, and the entry points' work. Kept apart from the creation path so that a class library
// links only what it needs.
#include "automation/creation.h"

#include "automation/error.h"
#include "automation/server.h"
#include "classkeys.h"
#include "registry/registry.h"
#include "text.h"

#include <dlfcn.h>

#include <tuple>

namespace automation {

using registry::HKEY_CLASSES_ROOT;

namespace detail {

// Ties a class's ProgID and class identifier to its library file in the registry, removes those
// keys again, and creates objects on request by class identifier. Register finds the library's
// path from an address inside it and writes the keys class by class; WriteClassKeys raises on a
// failed write, and Register turns that into a returned error number, with 0 for success.
// GetClassObject likewise reports failures through its result and a failure record.
void WriteClassKeys(const ClassEntry& entry, std::string_view serverKind, const std::string& server) {
    const std::string progId(entry.progId), clsid(entry.clsid), name(entry.description);
    const std::string key = ClassKey(clsid);
    for (const auto& [path, data] : {std::tuple{progId, name}, {progId + "\\CLSID", clsid}, {key, name},
                                     {key + "\\ProgID", progId}, {key + "\\" + std::string(serverKind), server}}) {
        if (registry::writeString(HKEY_CLASSES_ROOT, path, "", data) != registry::ERROR_SUCCESS)
            RaiseError(kInvalidProcedureCall, progId, "Unable to register " + progId);
    }
}

void RemoveClassKeys(const ClassEntry& entry) {
    // Only keys that still describe this class are removed: another version may have taken the ProgID.
    const std::string progId(entry.progId), clsid(entry.clsid);
    // The ProgID is compared with what is registered now, while the class key needs no such test
    // because it is looked up by the identifier itself.
    auto registered = registry::readString(HKEY_CLASSES_ROOT, progId + "\\CLSID", "");
    if (registered && text::SameNoCase(*registered, clsid)) registry::deleteTree(HKEY_CLASSES_ROOT, progId);
    registry::deleteTree(HKEY_CLASSES_ROOT, ClassKey(clsid));
}

} // namespace detail

void RegisterInprocClass(const ClassEntry& entry, const std::string& libraryPath) {
    detail::WriteClassKeys(entry, "InprocServer32", libraryPath);
}

void UnregisterInprocClass(const ClassEntry& entry) { detail::RemoveClassKeys(entry); }

std::string ModulePath(const void* address) {
    Dl_info info{};
    // dladdr returns zero when no loaded module contains the address; the empty path then tells
    // Register to stop.
    if (!dladdr(address, &info) || !info.dli_fname) return {};
    return info.dli_fname;
}

std::string ModuleFolder(const void* address) {
    std::string path = ModulePath(address);
    auto slash = path.find_last_of('/');
    // "/opt/x/lib.so" gives "/opt/x", "/lib.so" keeps its slash and gives "/", and a path without
    // a slash, an empty one included, gives ".".
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

namespace server {

int32_t Register(std::span<const ServerClass> classes, const void* addressInLibrary) {
    const std::string path = ModulePath(addressInLibrary);
    if (path.empty()) return kFileNotFound;
    try {
        // The first class that fails ends the loop; the keys of the classes before it stay
        // written.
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
        // A null identifier matches no class, so the call ends in kClassNotHere.
        if (!clsid || !text::SameNoCase(c.entry.clsid, clsid)) continue;
        // AutomationError is itself a std::exception, so it has to be caught first to keep its own
        // number and source. The object is assigned only when create returns.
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
