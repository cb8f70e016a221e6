// CompletedJobs and CompletedJob: read-only views of the completed jobs. The collection view holds
// nothing of its own; a job view holds its job, which stays readable after the job was deleted.
#include "Classes.h"

#include "batcher/Batcher.h"

#include "engine/Engine.h"
#include "engine/clsCmpltdJob.h"
#include "engine/clsCmpltdJobs.h"
#include "engine/clsSchedules.h"
#include "foundation/Global.h"
#include "foundation/Options.h"
#include "foundation/modMain.h"

namespace taskhost::batcher {

namespace {

using engine::clsCmpltdJob;

class CompletedJobs : public Class<CompletedJobs> {
public:
    static constexpr std::string_view kClassName = "CompletedJobs";
    static std::span<const Member<CompletedJobs>> MemberTable();
};

class CompletedJob : public Class<CompletedJob> {
public:
    static constexpr std::string_view kClassName = "CompletedJob";
    static std::span<const Member<CompletedJob>> MemberTable();

    clsCmpltdJob& Job() {
        if (!job) automation::RaiseError(automation::kObjectNotSet, kLibrary);
        return *job;
    }
    std::shared_ptr<clsCmpltdJob> job;
};

std::span<const Member<CompletedJobs>> CompletedJobs::MemberTable() {
    using K = CallKind;
    static const auto table = batcher::MemberTable<CompletedJobs>({
        {"Count", K::PropertyGet, 0, 0, 0,
         [](CompletedJobs&, Args&) { return Variant(static_cast<int32_t>(Engine().CompletedJobs().Count())); }},
        {"Item", K::PropertyGet, 1, 0, 0b1,
         [](CompletedJobs&, Args& a) {
             // Positions count from 1 in the collection's present order (the window's sort included).
             const int16_t position = a[0].ToInt16();
             const long count = Engine().CompletedJobs().Count();
             if (position < 1 || position > count)
                 automation::RaiseError(automation::kSubscriptOutOfRange, kLibrary,
                                        automation::StandardErrorText(automation::kSubscriptOutOfRange) +
                                            ": position " + std::to_string(position) + ", and there are " +
                                            std::to_string(count) + " completed jobs");
             return Variant(NewCompletedJob(Engine().CompletedJobs().Item(Variant(position))));
         }},
    });
    return table;
}

Variant Date(double d) { return Variant::Date(d); }

std::span<const Member<CompletedJob>> CompletedJob::MemberTable() {
    using K = CallKind;
    using J = CompletedJob;
    static const auto table = batcher::MemberTable<CompletedJob>({
        {"ResultSet", K::PropertyGet, 0, 0, 0, [](J& j, Args&) { return Variant(j.Job().BatchId > 0); }},
        {"SharedAs", K::PropertyGet, 0, 0, 0, [](J& j, Args&) { return Variant(j.Job().ShareName); }},
        {"Completed", K::PropertySet, 1, 0, 0,
         [](J& j, Args& a) {
             j.job = RecordOf<clsCmpltdJob>(a[0]);
             return Variant();
         }},
        {"Delete", K::Method, 0, 0, 0,
         [](J& j, Args&) {
             clsCmpltdJob& job = j.Job();
             if (job.Deleted()) RaiseRefused("The completed job was deleted already.");
             // While the window holds the job's task (its editor or its details, opened from the job's row),
             // the deletion, which takes a run-once task with it, is refused at once: the user is asked
             // nothing on the client's behalf, and the task stays the window's.
             auto held = [&job] {
                 const auto task = Engine().Schedules().GetScheduleRef(job.Id);
                 if (task && task->OpenInWindow())
                     RaiseRefused("The completed job's task is " + OpenInWindowText(*task) +
                                  "; the job can be deleted once the window has closed it.");
             };
             held();
             const bool asks = clsOptions::Instance().WarnPriorToDelete() != 0 && modMain::UiStarted != 0 &&
                               job.Status != engine::kJobGoesWithSchedule;
             Global::ClearErr();
             if (job.Delete()) return Variant();
             // Nothing was deleted: the client is told why, never answered as if it had been.
             if (job.Deleted()) RaiseRefused("The completed job was deleted meanwhile, by the window or another client.");
             held();  // the window took the task while the question was up
             const Global::ErrorInfo pending = Global::Err();
             Global::ClearErr();
             if (pending.number != 0) throw automation::AutomationError(pending.number, kLibrary, pending.description);
             std::string why = "The completed job was not deleted: ";
             if (job.Execon != engine::kExecServer)
                 why += asks ? "the user answered Cancel to the question whether to delete it."
                             : "its task could not be deleted with it.";
             else
                 why += std::string(asks ? "the user answered Cancel to the question whether to delete it, or " : "") +
                        "the request server did not delete its results (the scheduler's request errors say why).";
             RaiseRefused(why);
         }},
        {"EndTime", K::PropertyGet, 0, 0, 0, [](J& j, Args&) { return Date(j.Job().EndTime); }},
        {"ErrorMessage", K::PropertyGet, 0, 0, 0, [](J& j, Args&) { return Variant(j.Job().ErrLines); }},
        {"HasErrors", K::PropertyGet, 0, 0, 0, [](J& j, Args&) { return Variant(j.Job().WithErrs != 0); }},
        {"LastViewed", K::PropertyGet, 0, 0, 0, [](J& j, Args&) { return Date(j.Job().LastViewedOn); }},
        {"Schedule", K::PropertyGet, 0, 0, 0,
         [](J& j, Args&) {
             // The job's task, found by its Id; a task that is gone gives a Schedule over no task.
             return Variant(NewSchedule(Engine().Schedules().GetScheduleRef(j.Job().Id)));
         }},
        {"SendResults", K::Method, 0, 0, 0,
         [](J& j, Args&) {
             j.Job().SendResults();
             return Variant();
         }},
        {"StartTime", K::PropertyGet, 0, 0, 0, [](J& j, Args&) { return Date(j.Job().StartTime); }},
        {"ViewResults", K::Method, 0, 0, 0,
         [](J& j, Args&) {
             clsCmpltdJob& job = j.Job();
             // Only a result set of the request server without errors can be viewed.
             if (job.Execon != engine::kExecServer)
                 RaiseRefused("Only the result set of a job that ran on the request server can be viewed; this job "
                              "ran on this computer.");
             if (job.WithErrs != 0) RaiseRefused("The job ended with errors: it has no result set to view.");
             job.ViewResults();
             return Variant();
         }},
    });
    return table;
}

} // namespace

ObjectRef NewCompletedJobs() { return std::make_shared<CompletedJobs>(); }

ObjectRef NewCompletedJob(const std::shared_ptr<clsCmpltdJob>& job) {
    auto view = std::make_shared<CompletedJob>();
    view->job = job;
    return view;
}

} // namespace taskhost::batcher
