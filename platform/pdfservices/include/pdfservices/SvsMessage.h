// The PDF message set, held by a counted reference: acquire loads the message file over our own default
// texts, release drops one reference. Texts are available through pdfMessage even when no set is held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "talsp/messages.h"

class SvsMessage {
public:
    static void acquire(const char* path);
    static void release();
    static EFMessageSet* instance();  // null while no reference is held
    static int32_t references();
};

// Messages of numbers this system added to the set: refused numbers and page sizes.
namespace svsmsg {
constexpr uint32_t notFinite = 0x7D48F0A1;
constexpr uint32_t pageSize = 0x7D48F0A2;
}  // namespace svsmsg

// The text of a PDF message number with its arguments, from the held set or the built-in texts.
std::string pdfMessage(uint32_t number, const std::vector<std::string>& args = {});
