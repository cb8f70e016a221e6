// The tests' way of asking which automation error a call raised (0 when it raised none).
#pragma once

#include "automation/error.h"

#include <functional>
#include <string>

namespace automation::testing {

struct Raised {
    int32_t number = 0;
    std::string source, description;
};

inline Raised Raise(const std::function<void()>& call) {
    try {
        call();
    } catch (const AutomationError& e) {
        return {e.number(), e.source(), e.description()};
    }
    return {};
}

inline int32_t ErrorOf(const std::function<void()>& call) { return Raise(call).number; }

} // namespace automation::testing
