// Any bytes as what a report's batch description hands the logon command: the first two bytes are
// the report database's type, the rest its connect string. The template head and the database name
// taken out of it must come from within the text, in order, and fit their buffers or be refused.
// Both are sent as zero-ended texts, so one holding a zero byte is refused, never held cut there.
#include "automation/error.h"
#include "automation/variant.h"
#include "requestserver/Records.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string type(reinterpret_cast<const char*>(data), 2);
  const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
  taskhost::rq::clsCommandLogon logon;
  try {
    logon.SetDatabaseType(type);
  } catch (const automation::AutomationError& e) {
    // A type holding a zero byte is refused, never taken as the shorter type before it.
    if (type.find('\0') == std::string::npos || e.number() != automation::kObjectErrorBase + 1204) std::abort();
    return 0;
  }
  try {
    logon.SetConnectionString(automation::Variant(text));
    const std::string head = logon.ConnectionString();
    // The head is the beginning of the text (none when the text is blank).
    if (text.compare(0, head.size(), head) != 0) std::abort();
  } catch (const automation::AutomationError& e) {
    // Only a head longer than its buffer, or one holding a zero byte, is refused.
    if (e.number() != automation::kSubscriptOutOfRange && e.number() != automation::kObjectErrorBase + 1204) std::abort();
  }
  // The database name by the rule: from just after the first '|' (or the start) up to the first
  // '@', for the types that name one. It is held as a zero-ended text of 33 characters: a longer name,
  // or one holding a zero byte (which would cut it short), is refused and changes nothing.
  std::string want;
  if (!text.empty() && (type == "SY" || type == "CT" || type == "MS")) {
    const auto bar = text.find('|');
    const std::size_t from = bar == std::string::npos ? 0 : bar + 1;
    const auto at = text.find('@');
    if (at != std::string::npos && from < at) want = text.substr(from, at - from);
  }
  const bool tooLong = want.size() >= 4 * 33 + 1 || taskhost::rq::CharCount(want) > 33;
  const bool holdsZero = !tooLong && want.find('\0') != std::string::npos;
  try {
    logon.SetUseDatabase(text);
    if (tooLong || holdsZero) std::abort();  // such a name is refused
    if (logon.UseDatabase() != want) std::abort();
  } catch (const automation::AutomationError& e) {
    if (!(tooLong && e.number() == automation::kSubscriptOutOfRange) &&
        !(holdsZero && e.number() == automation::kObjectErrorBase + 1204))
      std::abort();
    if (!logon.UseDatabase().empty()) std::abort();  // and changes nothing
  }
  return 0;
}
