// launcher's start and its one registration attempt.
#include "modMain.h"

#include "automation/creation.h"
#include "automation/dispatch.h"
#include "automation/error.h"
#include "dialogs/dialogs.h"
#include "process/process.h"

#include <system_error>
#include <vector>

namespace launcher {

using automation::AutomationError;
using automation::ObjectRef;

namespace {

std::string ProgramIn(const std::string& folder) {
    return folder + (!folder.empty() && folder.back() == '/' ? "" : "/") + "taskhost";
}

// Every box of launcher is titled with its own name: the user started launcher, and a class name or an
// error's source as a title means nothing to them.
void Warn(const std::vector<std::string>& parts) {
    dialogs::MsgBox(dialogs::BoxLines(parts), dialogs::kExclamation | dialogs::kOkOnly, kTitle);
}

// What failed about a class: its name, then the description, the name left out when the description
// already names it (as the object system's does).
void WarnAbout(const std::string& classId, const std::string& description) {
    if (description.find("\"" + classId + "\"") != std::string::npos) Warn({description});
    else Warn({classId, description});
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
        Warn({command, "The registration ended with exit code " + std::to_string(code) + "."});
    } catch (const std::system_error& e) {
        Warn({command, e.code().message()});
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
        WarnAbout(classId, e.description());
    } catch (const std::exception& e) {
        WarnAbout(classId, e.what());
    }
    return 1;
}

} // namespace launcher
