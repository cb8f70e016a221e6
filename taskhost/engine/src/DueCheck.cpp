// The due check of a local task, and the engine's own answers to the services through which the schedules
// reach the run side (the due check, the completed jobs' follow-up of deleted and revised schedules, and
// opening a document as an automation object).
#include "engine/Clock.h"
#include "engine/Engine.h"
#include "engine/Services.h"
#include "engine/Transaction.h"
#include "engine/clsCmpltdJob.h"
#include "engine/clsCmpltdJobs.h"
#include "engine/clsSchedule.h"

#include <automation/dispatch.h>

namespace taskhost::engine {

void clsSchedule::ReviewForExec() {
    Services& svc = engine_.svc;
    int16_t& busy = *engine_.BusyFlag;
    if (edit_ && !busy) yieldEditIfDue();
    if (edit_ || busy) return;
    busy = -1;
    struct Release {
        int16_t& flag;
        ~Release() { flag = 0; }
    } release{busy};
    // A client may delete the task while the run lets messages through; the run finishes on this object.
    const std::shared_ptr<clsSchedule> self = weak_from_this().lock();
    if (nextExecTime_ == 0 || !(status_ & kStatusActive) || (status_ & kStatusPending)) return;

    const int64_t now = serialToSeconds(Clock::now());
    const int64_t due = serialToSeconds(nextExecTime_);
    if (due + int64_t{svc.options().StartWithin} * 3600 < now) {
        // Missed by more than the start window: only the next run moves on (in memory until the row is
        // next written); nothing runs.
        GenNextRunTime();
        svc.notify(2, "");
        return;
    }
    if (now < due) return;

    lastRunTime_ = secondsToSerial(now);
    if (tt_.Typ == kTypOnce)
        nextExecTime_ = 0;
    else
        GenNextRunTime();
    auto job = std::make_shared<clsCmpltdJob>(engine_);
    {
        // The new run times and the job's record land together: a process that dies during the run
        // leaves one job (recorded as interrupted) and a next run that has moved on, never a second run
        // of the same time and never a run without its record.
        Transaction trans;
        storeRunTimes();
        job->BeginFromSchedule(*this);
        job->AddToDb(true);
        trans.commit();
    }
    svc.notify(2, "");
    job->FinishFromSchedule(*this);
}

void clsSchedule::storeRunTimes() {
    localdb::Recordset& rs = engine_.schedulesRs();
    positionOnRow(rs);
    rs.Edit();
    rs.Set("LastRunTime", lastRunTime_);
    rs.Set("NextExecTime", nextExecTime_);
    rs.Update();
}

void Services::reviewForExec(clsSchedule& schedule) { schedule.ReviewForExec(); }

void Services::completedJobsReviewForSchdlRvs(clsSchedule& schedule) {
    schedule.engine().CompletedJobs().ReviewForSchdlRvs(schedule);
}

void Services::completedJobsReviewForSchdlDel(clsSchedule& schedule) {
    schedule.engine().CompletedJobs().ReviewForSchdlDel(schedule);
}

void Services::shellDocument(const std::string& path) {
    throw std::runtime_error("opening the document " + path + " is not available here");
}

// A document's object: an object of the class that serves the file, asked to load it (the automation
// layer's form of opening an existing file by path and class).
automation::ObjectRef Services::getObject(const std::string& path, const std::string& classId) {
    automation::ObjectRef object = createObject(classId);
    object->Call("LoadFile", {automation::Variant(path)});
    return object;
}

} // namespace taskhost::engine
