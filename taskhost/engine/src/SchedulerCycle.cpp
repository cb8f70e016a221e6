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
    const DaySerial nowSerial = Clock::now();
    const int64_t now = serialToSeconds(nowSerial);
    // The first tick only starts both counts: the server is first asked, and old jobs first purged,
    // when the polling frequency and an hour have passed.
    if (LastPoll == 0) LastPoll = nowSerial;
    if (LastPurge == 0) LastPurge = nowSerial;
    step("LocalReview", [&] {
        if (*engine_.BusyFlag) return;
        engine_.Schedules().ReviewItems(5);
        engine_.CompletedJobs().ReviewItems();
    });
    const UserOptions opts = svc.options();
    // Minute and hour boundaries of the wall clock between then and now, as a calendar counts them:
    // 12:04:59 to 12:09:00 is five minutes.
    auto boundaries = [](int64_t from, int64_t to, int64_t unit) {
        auto floorDiv = [unit](int64_t v) { return v >= 0 ? v / unit : -((-v + unit - 1) / unit); };
        return floorDiv(to) - floorDiv(from);
    };
    step("ServerReview", [&] {
        const int64_t minutes = boundaries(serialToSeconds(LastPoll), now, 60);
        if (minutes < 0) {
            // The clock was set back: the next poll counts from now.
            LastPoll = nowSerial;
        } else if (minutes >= opts.PollingFrequency && !svc.criticalRegionHeld()) {
            // Set before the review, so a tick that runs inside it does not poll again.
            LastPoll = nowSerial;
            engine_.Schedules().ReviewItems(6);
        }
    });
    step("Purge", [&] {
        const int64_t hours = boundaries(serialToSeconds(LastPurge), now, 3600);
        if (hours < 0) {
            LastPurge = nowSerial;
        } else if (hours >= 1 && opts.PurgeCompleted) {
            // The purge deletes without asking and leaves the delete question's option as it is.
            svc.notify(1, svc.message(667));
            LastPurge = nowSerial;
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
