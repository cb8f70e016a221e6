// Any bytes as a shared result file: the reader gives fifteen values or refuses the file with its own
// error, and never reads outside the bytes it was given. Every value it gives is turned into text as
// its user would show it, so a date it let through must be one the date conversion can take.
#include "SharedResultFile.h"

#include "automation/error.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const auto values = sharing::ParseSharedResult(bytes);
        if (values.size() != sharing::kResultElements) std::abort();
        for (const auto& v : values) {
            if (v.type() == automation::VarType::Date) (void)automation::FormatDate(v.ToDate());
            if (!v.IsNull()) (void)v.ToString().size();
        }
    } catch (const automation::AutomationError& e) {
        if (e.number() != 62 && e.number() != 321 && e.number() != 458) std::abort();
    }
    return 0;
}
