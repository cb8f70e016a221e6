// Any bytes as the column-mapping text a request server gives with a result: the expansion either raises
// its conversion error (a part that is no 16-bit number, an expansion beyond any real result) or answers
// blank-separated names without empty ones, and a malformed token it names is one of the text's tokens.
#include "engine/clsCmpltdJob.h"

#include <automation/error.h>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string mapping(reinterpret_cast<const char*>(data), size);
  taskhost::engine::ColumnMapping m;
  try {
    m = taskhost::engine::expandColumnMapping(mapping);
  } catch (const automation::AutomationError& e) {
    if (e.number() != automation::kTypeMismatch && e.number() != automation::kOverflow) std::abort();
    return 0;
  }
  if (!m.text.empty() && (m.text.front() == ' ' || m.text.back() == ' ')) std::abort();
  if (m.text.find("  ") != std::string::npos) std::abort();
  if (m.badToken && (m.badToken->empty() || mapping.find(*m.badToken) == std::string::npos)) std::abort();
  return 0;
}
