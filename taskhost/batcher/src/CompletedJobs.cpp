// CompletedJobs and CompletedJob: read-only views of the completed jobs. The collection view holds
// nothing of its own; a job view holds its job, which stays readable after the job was deleted.
#include "Classes.h"

#include "batcher/Batcher.h"

#include "engine/Engine.h"
#include "engine/clsCmpltdJob.h"
#include "engine/clsCmpltdJobs.h"
#include "engine/clsSchedules.h"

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
             // The deletion's own answer is not passed on (a question the user cancelled); a job that is
             // gone already is told, as nothing could be deleted.
             if (job.Deleted()) RaiseRefused("The completed job was deleted already.");
             job.Delete();
             return Variant();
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
