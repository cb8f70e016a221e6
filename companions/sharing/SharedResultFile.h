// The shared result file (".rss") as sharing reads it: fifteen automation values one after another, each
// a 16-bit little-endian type code and its value (a text as a 16-bit byte count and its bytes in the
// Western code page), as the scheduler writes them for a request-server job it shares.
#pragma once

#include "automation/variant.h"

#include <string>
#include <string_view>
#include <vector>

namespace sharing {

inline constexpr size_t kResultElements = 15;

// The fifteen values of a file's bytes. A file that ends inside a value raises 62, a value of a type no
// such file holds 458, a date outside the years 100 to 9999 (or not a number) 321; each with a description
// naming the element. Bytes after the last value are not read.
std::vector<automation::Variant> ParseSharedResult(std::string_view bytes);

// Reads the named file whole and parses it; a file that cannot be opened raises 53 (missing) or 75.
std::vector<automation::Variant> ReadSharedResultFile(const std::string& fileName);

// Text of the Western code page as UTF-8.
std::string FromWesternCodePage(std::string_view bytes);

} // namespace sharing
