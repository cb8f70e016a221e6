// The entry points every in-process class library exports, and the macro that defines them from the
// library's list of creatable classes: registration and unregistration (the library writes its own path,
// found from its own address), creation of an object by CLSID, and whether the library could be unloaded.
#pragma once

#include "automation/creation.h"
#include "automation/dispatch.h"

#include <cstdint>
#include <span>
#include <string>

namespace automation {

// Filled by the creation entry point when creating the object failed.
struct CreationFailure {
    int32_t number = 0;
    std::string source;
    std::string description;
};

// Results of the creation entry point.
enum : int32_t { kCreated = 0, kClassNotHere = 1, kCreationFailed = 2 };

extern "C" {
using RegisterServerEntry = int32_t (*)();
using GetClassObjectEntry = int32_t (*)(const char* clsid, ObjectRef* object, CreationFailure* failure);
using CanUnloadNowEntry = int32_t (*)();
}

inline constexpr const char* kRegisterServerName = "AutomationRegisterServer";
inline constexpr const char* kUnregisterServerName = "AutomationUnregisterServer";
inline constexpr const char* kGetClassObjectName = "AutomationGetClassObject";
inline constexpr const char* kCanUnloadNowName = "AutomationCanUnloadNow";

struct ServerClass {
    ClassEntry entry;
    ObjectRef (*create)();
};

namespace server {
int32_t Register(std::span<const ServerClass> classes, const void* addressInLibrary);
int32_t Unregister(std::span<const ServerClass> classes);
int32_t GetClassObject(std::span<const ServerClass> classes, const char* clsid, ObjectRef* object,
                       CreationFailure* failure);
} // namespace server

} // namespace automation

// Defines the four entry points of a class library over a function returning its class list.
#define AUTOMATION_INPROC_SERVER(classListFunction)                                                          \
    extern "C" __attribute__((visibility("default"))) int32_t AutomationRegisterServer() {                   \
        return ::automation::server::Register(classListFunction(),                                           \
                                              reinterpret_cast<const void*>(&AutomationRegisterServer));     \
    }                                                                                                        \
    extern "C" __attribute__((visibility("default"))) int32_t AutomationUnregisterServer() {                 \
        return ::automation::server::Unregister(classListFunction());                                        \
    }                                                                                                        \
    extern "C" __attribute__((visibility("default"))) int32_t AutomationGetClassObject(                      \
        const char* clsid, ::automation::ObjectRef* object, ::automation::CreationFailure* failure) {        \
        return ::automation::server::GetClassObject(classListFunction(), clsid, object, failure);            \
    }                                                                                                        \
    extern "C" __attribute__((visibility("default"))) int32_t AutomationCanUnloadNow() {                     \
        return ::automation::LiveObjects() == 0 ? 1 : 0;                                                     \
    }
