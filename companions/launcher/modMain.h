// launcher: hands its command line to the scheduler's request class, registering the scheduler's
// classes first (by running taskhost from launcher's own folder with "/regserver") when that class
// cannot be created.
#pragma once

#include <string>

namespace launcher {

inline constexpr const char* kTitle = "launcher";
inline constexpr const char* kAppInstanceClass = "TalvexKXInstMgr60.AppInstance";

// Creates the request class named by the setting ServiceRQServer and assigns the request to its
// GoCommand. Failures are shown in a warning box; answers the program's exit code.
int Main(const std::string& request);

// Runs "<launcher's folder>/taskhost /regserver" and waits for it, letting window messages run. False
// (after a warning box) when it could not be started or did not succeed.
bool RegisterServer();

// The registration command as the warning box shows it: the quoted program path and "/regserver".
std::string RegistrationCommand(const std::string& folder);

} // namespace launcher
