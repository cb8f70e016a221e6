// The engine bound to the scheduler's foundation: messages, options, task types, export kinds, notifier,
// password cipher, segment store, application objects and the request-server region come from the
// foundation; the schedule cursors are the database module's own. The program calls InstallEngine once
// at start, before the local database is loaded, so the load reads the stored tasks.
#pragma once
#include "engine/Engine.h"

namespace taskhost::engine {

// The process-wide engine over the foundation (created on first use).
Engine& TheEngine();
// Sets the database module's schedule loader to the engine's LoadFromDb.
void InstallEngine();

} // namespace taskhost::engine
