// The database gateway as taskhost calls it: bound by name on first use, as every scheduler program
// binds it.
#pragma once

#include "dbgate/binding.h"

namespace taskhost {
namespace Gateway = ::dbgate::binding;
}  // namespace taskhost
