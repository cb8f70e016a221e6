// The change notifier: data objects raise numbered events with an optional text; every registered
// listener (an automation object with a member Notify) receives each one, in registration order.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "automation/dispatch.h"

namespace taskhost {

enum NotifyEvent : std::int16_t {
  kEventStatusText = 1,
  kEventSchedulesChanged = 2,
  kEventCompletedChanged = 3,
  kEventServerJobArrived = 4,
  kEventSelectedJobDeleted = 5,
  kEventSelectedScheduleDeleted = 6,
  kEventShowErrorList = 7,
  kEventShowRequestErrors = 8,
};

class clsNotifier {
 public:
  static clsNotifier& Instance();
  // Calls Notify(event, text) late-bound on every listener; an omitted text stays omitted. A
  // listener's error stops the broadcast and reaches the raiser.
  void Notify(std::int16_t event, const automation::Variant& text = automation::Variant::Missing());
  // The key is the number of listeners plus one, or the next free number above it.
  std::int16_t Register(automation::ObjectRef listener);
  void UnRegister(std::int16_t key);  // an unknown key is ignored
  std::size_t Count() const { return listeners_.size(); }

 private:
  std::vector<std::pair<std::int16_t, automation::ObjectRef>> listeners_;
};

}  // namespace taskhost
