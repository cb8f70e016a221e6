// signon's program-wide helpers: its title and resource texts, and the centring of a form.
#pragma once

#include <cstdint>
#include <string>

namespace signon {

inline constexpr const char* kTitle = "signon";

// The text of a number of the program's string table ("" for a number it does not hold).
std::string GetResString(int32_t id);

// The folder signon runs from.
std::string ProgramFolder();

} // namespace signon
