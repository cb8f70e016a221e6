// Any bytes as what a report's batch description hands the logon command: the first two bytes are
// the report database's type, the rest its connect string. The template head and the database name
// taken out of it must come from within the text, in order, and fit their buffers or be refused.
// Both are held as zero-ended texts, so a zero byte in the text ends what is read back.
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
  logon.SetDatabaseType(type);
  try {
    logon.SetConnectionString(automation::Variant(text));
    const std::string head = logon.ConnectionString();
    // The head is the beginning of the text (none when the text is blank).
    if (text.compare(0, head.size(), head) != 0) std::abort();
  } catch (const automation::AutomationError& e) {
    // Only a head longer than its buffer is refused.
    if (e.number() != automation::kSubscriptOutOfRange) std::abort();
  }
  // The database name by the rule: from just after the first '|' (or the start) up to the first
  // '@', for the types that name one. It is held as a zero-ended text of 33 bytes, so its readers
  // stop at its first zero byte: a name a zero byte cuts short is that shorter name, not a fault.
  std::string want;
  if (!text.empty() && (type == "SY" || type == "CT" || type == "MS")) {
    const auto bar = text.find('|');
    const std::size_t from = bar == std::string::npos ? 0 : bar + 1;
    const auto at = text.find('@');
    if (at != std::string::npos && from < at) want = text.substr(from, at - from);
  }
  const bool tooLong = want.size() > 33;
  try {
    logon.SetUseDatabase(text);
    if (tooLong) std::abort();  // a name longer than its buffer is refused
    if (logon.UseDatabase() != want.substr(0, want.find('\0'))) std::abort();
  } catch (const automation::AutomationError& e) {
    if (!tooLong || e.number() != automation::kSubscriptOutOfRange) std::abort();
    if (!logon.UseDatabase().empty()) std::abort();  // and changes nothing
  }
  return 0;
}
