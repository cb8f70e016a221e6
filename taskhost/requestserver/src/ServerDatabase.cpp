// The request-server connection's critical region and detach. Attaching belongs to the
// request-server client and is not built yet.
#include "requestserver/ServerDatabase.h"

#include "automation/error.h"
#include "foundation/Env.h"
#include "foundation/Gateway.h"
#include "foundation/Global.h"
#include "foundation/Notifier.h"
#include "foundation/modMain.h"

namespace taskhost {

ServerDatabase& ServerDatabase::Instance() {
  static ServerDatabase db;
  return db;
}

void ServerDatabase::AttachDatabase() {
  Global::Err() = {automation::kObjectErrorBase + 1, "ServerDatabase.AttachDatabase",
                   "Attaching to the request server is not built yet."};
  Global::AddRequestError(std::string("ServerDatabase.AttachDatabase"));
  throw automation::AutomationError(automation::kObjectErrorBase + 1, "ServerDatabase.AttachDatabase",
                                    "Attaching to the request server is not built yet.");
}

automation::Variant ServerDatabase::DetachDatabase() {
  auto& notifier = clsNotifier::Instance();
  if (!databaseName_.empty() && modMain::ServicesStarted) {
    auto step = [&](std::int32_t (*call)(), const char* source, std::int16_t message) {
      if (call() < 0) {
        Global::Err() = {automation::kObjectErrorBase + 3, source, clsEnv::Instance().GetMessage(message)};
        Global::AddRequestError(std::string(source));
        throw automation::AutomationError(automation::kObjectErrorBase + 3, source, Global::Err().description);
      }
    };
    step(&Gateway::kxRollback, "ServerDatabase.DetachDatabase.Rollback", 3008);
    notifier.Notify(kEventStatusText, Global::FormatMessage(3011, {databaseName_}));
    step(&Gateway::kxDetach, "ServerDatabase.DetachDatabase.Detach", 3009);
    databaseName_.clear();
  }
  notifier.Notify(kEventStatusText, std::string());
  return {};
}

void ServerDatabase::SetCriticalRegion(std::int16_t value) {
  if (value && criticalRegion_) {
    std::string text = clsEnv::Instance().GetMessage(3013);
    Global::Err().description = text;
    throw automation::AutomationError(automation::kObjectErrorBase + 1, "ServerDatabase", text);
  }
  criticalRegion_ = value;
}

}  // namespace taskhost
