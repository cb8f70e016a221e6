// The change notifier's listener list and broadcast.
#include "foundation/Notifier.h"

#include <algorithm>

#include "automation/error.h"

namespace taskhost {

clsNotifier& clsNotifier::Instance() {
  static clsNotifier n;
  return n;
}

// Works on the list as it stood at the start: a listener added during the broadcast waits for the
// next one, and one removed midway is still called.
void clsNotifier::Notify(std::int16_t event, const automation::Variant& text) {
  auto copy = listeners_;  // a listener may unregister while it is told
  for (auto& [key, listener] : copy) {
    std::vector<automation::Variant> args{automation::Variant(event), text};
    listener->Invoke("Notify", automation::CallKind::Method, args);
  }
}

std::int16_t clsNotifier::Register(automation::ObjectRef listener) {
  auto taken = [&](std::int16_t k) {
    return std::any_of(listeners_.begin(), listeners_.end(), [&](auto& p) { return p.first == k; });
  };
  // Starts one past the count and steps over keys in use: with 2 and 3 left, the search begins at
  // 3 and gives 4. A freed key can be given out again.
  auto key = static_cast<std::int16_t>(listeners_.size() + 1);
  while (taken(key)) ++key;
  listeners_.emplace_back(key, std::move(listener));
  return key;
}

void clsNotifier::UnRegister(std::int16_t key) {
  std::erase_if(listeners_, [&](auto& p) { return p.first == key; });
}

}  // namespace taskhost
