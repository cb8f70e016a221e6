// Any bytes as a text a client sends for a value: read as a date, a number, a whole number or a truth
// value, it converts or is refused with Type mismatch or Overflow, never anything else; a date it gives
// lies in the calendar's years and reads back as itself once shown, and a refusal that quotes the text
// stays short however long the text is.
#include "automation/error.h"
#include "automation/variant.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

void Refusable(const std::function<void()>& convert) {
  try {
    convert();
  } catch (const automation::AutomationError& e) {
    if (e.number() != automation::kTypeMismatch && e.number() != automation::kOverflow) std::abort();
    // The text is quoted cut after 60 characters: what remains is the sentence around it.
    if (e.description().size() > 400) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const automation::Variant text(std::string(reinterpret_cast<const char*>(data), size));
  Refusable([&] {
    const double day = text.ToDate();
    if (!automation::IsDate(day)) std::abort();
    // A date shown is read back as the same moment, on either side of 30 December 1899 (a time of that
    // day alone is shown without its date, and is no date text).
    const int64_t at = automation::SerialSeconds(day);
    if (at < 0 || at >= automation::kSecondsPerDay) {
      if (automation::SerialSeconds(automation::Variant(automation::FormatDate(day)).ToDate()) != at) std::abort();
    }
  });
  Refusable([&] { (void)text.ToDouble(); });
  Refusable([&] { (void)text.ToInt16(); });
  Refusable([&] { (void)text.ToInt32(); });
  Refusable([&] { (void)text.ToBool(); });
  return 0;
}
