// The one error raiser of the library: every error it raises itself goes through here, so that number,
// source and text are always built the same way.
#pragma once

#include <cstdint>
#include <string>

namespace envconfig {

// Raises object-error base + id + code, with the string id's text and the given source.
[[noreturn]] void RaiseConfigError(int32_t id, int32_t code, const std::string& source);

} // namespace envconfig
