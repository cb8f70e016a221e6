// One tick of the scheduler's cycle.
#include "engine/SchedulerCycle.h"

#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/Services.h"
#include "engine/clsCmpltdJobs.h"
#include "engine/clsSchedules.h"

namespace taskhost::engine {

void SchedulerCycle::Tick() {
    Services& svc = engine_.svc;
    auto step = [&](const char* what, auto&& body) {
        try {
            body();
        } catch (const FatalError&) {
            throw;
        } catch (const std::exception& e) {
            svc.log(std::string("SchedulerCycle.") + what, e.what());
        }
    };
    const int64_t now = serialToSeconds(Clock::now());
    step("LocalReview", [&] {
        if (*engine_.BusyFlag) return;
        engine_.Schedules().ReviewItems(5);
        engine_.CompletedJobs().ReviewItems();
    });
    const UserOptions opts = svc.options();
    step("ServerReview", [&] {
        const int64_t minutes = (now - serialToSeconds(LastPoll)) / 60;
        if (minutes < 0) {
            // The clock was set back: the next poll counts from now.
            LastPoll = secondsToSerial(now);
        } else if (minutes >= opts.PollingFrequency && !svc.criticalRegionHeld()) {
            LastPoll = secondsToSerial(now);
            engine_.Schedules().ReviewItems(6);
        }
    });
    step("Purge", [&] {
        const int64_t since = now - serialToSeconds(LastPurge);
        if ((since >= 3600 || since < 0) && opts.PurgeCompleted) {
            svc.notify(1, svc.message(667));
            LastPurge = secondsToSerial(now);
            try {
                engine_.CompletedJobs().PurgeReview();
            } catch (...) {
                svc.notify(1, "");
                throw;
            }
            svc.notify(1, "");
        }
    });
}

} // namespace taskhost::engine
