// launcher's start and its one registration attempt.
#include "modMain.h"

#include "automation/creation.h"
#include "automation/dispatch.h"
#include "automation/error.h"
#include "dialogs/dialogs.h"
#include "process/process.h"

#include <system_error>

namespace launcher {

using automation::AutomationError;
using automation::ObjectRef;

namespace {

std::string ProgramIn(const std::string& folder) {
    return folder + (!folder.empty() && folder.back() == '/' ? "" : "/") + "taskhost";
}

void Warn(const std::string& text, const std::string& title) {
    dialogs::MsgBox(text, dialogs::kExclamation | dialogs::kOkOnly, title.empty() ? std::string(kTitle) : title);
}

} // namespace

std::string RegistrationCommand(const std::string& folder) { return "\"" + ProgramIn(folder) + "\" /regserver"; }

bool RegisterServer() {
    const std::string folder = process::ProgramFolder();
    const std::string command = RegistrationCommand(folder);
    // The program is started with its argument as it is, never through a command interpreter: a folder
    // name cannot become part of a command.
    try {
        const pid_t pid = process::Start({ProgramIn(folder), "/regserver"});
        const int code = process::WaitWithPump(pid, 300, [] { dialogs::PumpMessages(); });
        if (code == 0) return true;
        Warn(command + "\r\n" + "The registration ended with exit code " + std::to_string(code) + ".", kTitle);
    } catch (const std::system_error& e) {
        Warn(command + "\r\n" + e.code().message(), kTitle);
    }
    return false;
}

int Main(const std::string& request) {
    bool retried = false;
    std::string classId = kAppInstanceClass;
    ObjectRef env, requestObject;
    try {
        env = automation::CreateObject(classId);
        classId = env->Get("BatcherEnv").ToObject()->Get("ServiceRQServer").ToString();
        for (;;) {
            try {
                requestObject.reset();
                // Creating it starts the scheduler through the bus when no copy serves the class.
                requestObject = automation::CreateObject(classId);
                requestObject->Let("GoCommand", automation::Variant(request));
                return 0;
            } catch (const AutomationError& e) {
                if (e.number() != automation::kCannotCreateObject || retried) throw;
                retried = true;
                if (!RegisterServer()) return 1;
            }
        }
    } catch (const AutomationError& e) {
        const bool requestClass = e.number() == automation::kCannotCreateObject && classId != kAppInstanceClass;
        Warn(classId + "\r\n" + e.description(), requestClass ? std::string(kTitle) : e.source());
    } catch (const std::exception& e) {
        Warn(classId + "\r\n" + e.what(), kTitle);
    }
    return 1;
}

} // namespace launcher
