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

// Messages of numbers this system added to the set: refused numbers and page sizes, arguments out of range,
// actions and bookmarks a reader could not use, objects used after they went back to the pool, objects
// given back while something still holds them, and pictures the imaging kit refused.
namespace svsmsg {
constexpr uint32_t notFinite = 0x7D48F0A1;
constexpr uint32_t pageSize = 0x7D48F0A2;
constexpr uint32_t badArgument = 0x7D48F101;
constexpr uint32_t actionLeftOut = 0x7D48F102;
constexpr uint32_t destinationBeyondEnd = 0x7D48F103;
constexpr uint32_t nameTooLong = 0x7D48F104;
constexpr uint32_t tooManyBookmarks = 0x7D48F105;
constexpr uint32_t emptyResource = 0x7D48F106;
constexpr uint32_t givenBack = 0x7D48F107;
constexpr uint32_t bookmarkBeyondEnd = 0x7D48F108;
constexpr uint32_t stillHeld = 0x7D48F109;
constexpr uint32_t pictureRefused = 0x7D48F10A;
}  // namespace svsmsg

// The text of a PDF message number with its arguments, from the held set or the built-in texts.
std::string pdfMessage(uint32_t number, const std::vector<std::string>& args = {});
