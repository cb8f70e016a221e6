// The scheduler's cycle, as the main window's timer runs it every 15 seconds and a program without a
// window runs it on its own: the local review (when no one holds the busy flag), the server review at the
// polling frequency, the hourly purge of old local jobs. A step that fails is logged and the cycle goes
// on, so one bad task or job never stops the scheduler.
#pragma once
#include "engine/DaySerial.h"

namespace taskhost::engine {

class Engine;

class SchedulerCycle {
public:
    explicit SchedulerCycle(Engine& engine) : engine_(engine) {}
    void Tick();

    // When the server was last reviewed and old jobs last purged (0: not yet; the first tick starts both).
    DaySerial LastPoll = 0;
    DaySerial LastPurge = 0;

private:
    Engine& engine_;
};

} // namespace taskhost::engine
