// sharing's start-up procedure and its two helpers.
#pragma once

#include <string>

namespace sharing {

inline constexpr const char* kTitle = "sharing";

// The user's start: opens the shared result set named on the command line (or, in debugging mode, by
// the setting "Shared BDO") in the report writer. Every failure is shown in one message box; answers
// the program's exit code.
int Main(const std::string& commandLine);

// The text after the last dot of a name, "" when it has none.
std::string FileExtension(const std::string& name);

// The busy pointer on or off, then pending window messages run.
void SetBusy(bool busy);

} // namespace sharing
