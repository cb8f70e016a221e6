// The library's exported entry points: registration of AppInstance (with this library's own path),
// creation by CLSID, and the can-unload answer. BatcherEnv is handed out only, never created by CLSID.
#include "AppInstance.h"

#include "envconfig/envconfig.h"

#include "automation/server.h"

namespace {

automation::ObjectRef CreateAppInstance() {
    // Settings files are found beside the library file, wherever it was installed.
    auto app = std::make_shared<envconfig::AppInstance>(
        automation::ModuleFolder(reinterpret_cast<const void*>(&CreateAppInstance)));
    app->Refresh();
    return app;
}

std::span<const automation::ServerClass> EnvconfigClasses() {
    static const automation::ServerClass classes[] = {
        {{envconfig::kAppInstanceProgId, envconfig::kAppInstanceClsid, "AppInstance"}, &CreateAppInstance},
    };
    return classes;
}

} // namespace

AUTOMATION_INPROC_SERVER(EnvconfigClasses)
