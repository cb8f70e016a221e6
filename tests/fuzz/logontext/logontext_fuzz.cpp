// Any bytes as what a report's batch description hands the logon command: the first two bytes are
// the report database's type, the rest its connect string. The template head and the database name
// taken out of it must come from within the text, in order, and fit their buffers or be refused.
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
  try {
    logon.SetUseDatabase(text);
    const std::string db = logon.UseDatabase();
    // The name lies before the first '@' of the text.
    if (!db.empty() && text.find(db + "@") == std::string::npos) std::abort();
  } catch (const automation::AutomationError& e) {
    if (e.number() != automation::kSubscriptOutOfRange) std::abort();
  }
  return 0;
}
