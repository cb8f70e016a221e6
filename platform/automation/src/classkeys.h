// Where a class is written in the registry's classes root; shared by the in-process registration, the
// session-bus registration and the creation path that reads them back.
#pragma once

#include "automation/creation.h"

#include <string>
#include <string_view>

namespace automation::detail {

inline std::string ClassKey(std::string_view clsid) { return "CLSID\\" + std::string(clsid); }

// Writes the ProgID with its CLSID and the CLSID with its ProgID, and serverKind ("InprocServer32" or
// "LocalServer32") with the server; raises 5 when the registry refuses.
void WriteClassKeys(const ClassEntry& entry, std::string_view serverKind, const std::string& server);
// Removes the class's keys (the ProgID only while it still names this CLSID).
void RemoveClassKeys(const ClassEntry& entry);

} // namespace automation::detail
