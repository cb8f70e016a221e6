// sharing's start: one shared result set opened in the report writer, every failure shown in one box.
#include "mdlSharing.h"

#include "RemoteResult.h"

#include "automation/error.h"
#include "dialogs/dialogs.h"

#include <cctype>

namespace sharing {

using automation::Variant;

namespace {

std::string Trimmed(const std::string& s) {
    // Tabs are stripped as well as spaces, unlike the helper of the same name in RemoteResult.cpp.
    const auto b = s.find_first_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::string Upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

std::string FileExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

void SetBusy(bool busy) {
    dialogs::SetBusyPointer(busy);
    dialogs::PumpMessages();
}

int Main(const std::string& commandLine) {
    try {
        auto remote = std::make_shared<RemoteResult>();
        std::string fileName;
        {
            // The inner block lets go of this reference once the settings are read, before the set
            // is opened.
            const automation::ObjectRef env = remote->GetBatcherEnv();
            const auto setting = [&](const char* key, const char* entry) {
                return env->Call("GetSetting", {Variant(key), Variant(entry)}).ToString();
            };
            const std::string enabled = setting("Debugging", "Enabled");
            // "True" and "true" both switch debugging on. The command line is then not consulted
            // at all: an empty "Shared BDO" leads to the usage box, not back to the command line.
            // Trimming matters because GetBaseName looks for quotes only at the very ends of the
            // name.
            fileName = !enabled.empty() && Upper(enabled) == "TRUE" ? Trimmed(setting("Debugging", "Shared BDO"))
                                                                     : Trimmed(commandLine);
        }
        if (fileName.empty()) {
            // Started without a name there is nothing to open: say what the program wants rather than the
            // bare error the name check would give.
            dialogs::MsgBox(kUsage, dialogs::kExclamation | dialogs::kOkOnly, kTitle);
            return 1;
        }
        remote->LoadBDO(fileName);
        // Needs the load before it, which sets the base name and the description this call works
        // from.
        remote->ProcessBDO();
        return 0;
    } catch (const automation::AutomationError& e) {
        // ProcessBDO has already reset the pointer for the failures it collects; this covers
        // errors raised elsewhere and runs waiting window messages before the box opens.
        SetBusy(false);
        dialogs::MsgBox(e.description() + " (" + std::to_string(e.number()) + ")", dialogs::kCritical | dialogs::kOkOnly,
                        kTitle);
    } catch (const std::exception& e) {
        SetBusy(false);
        dialogs::MsgBox(std::string(e.what()) + " (" + std::to_string(automation::kInvalidProcedureCall) + ")",
                        dialogs::kCritical | dialogs::kOkOnly, kTitle);
    }
    return 1;
}

} // namespace sharing
