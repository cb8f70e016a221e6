// RaiseConfigError: number, source and text of the library's own errors.
#include "mdlGlobal.h"

#include "BatcherRes.h"

#include "automation/error.h"

namespace envconfig {

void RaiseConfigError(int32_t id, int32_t code, const std::string& source) {
    const std::string text = BatcherRes().LoadResourceText(id);
    throw automation::AutomationError(automation::kObjectErrorBase + id + code, source, text);
}

} // namespace envconfig
