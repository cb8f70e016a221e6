// sharing's start-up procedure and its two helpers.
#pragma once

#include <string>

namespace sharing {

inline constexpr const char* kTitle = "sharing";
// What the user is told when the command line names no shared result set.
inline constexpr const char* kUsage =
    "Give the shared result set to open: sharing NAME.rss (or NAME.bdo), the two files the scheduler saved "
    "for a shared result.";

// The user's start: opens the shared result set named on the command line (or, in debugging mode, by
// the setting "Shared BDO") in the report writer. Every failure is shown in one message box; answers
// the program's exit code.
int Main(const std::string& commandLine);

// The text after the last dot of a name, "" when it has none.
std::string FileExtension(const std::string& name);

// The busy pointer on or off, then pending window messages run.
void SetBusy(bool busy);

} // namespace sharing
