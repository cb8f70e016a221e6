// Deleting several tasks or completed jobs together: the loop over the items held by identity, the group
// that shares their local writes and drops them from the lists in one pass, and the one pass over the
// stored descriptions; the hold of several tasks changed under shared commits.
#include "engine/ListDeletion.h"

#include "engine/Engine.h"
#include "engine/Errors.h"
#include "engine/Services.h"
#include "engine/clsCmpltdJob.h"
#include "engine/clsCmpltdJobs.h"
#include "engine/clsSchedule.h"
#include "engine/clsSchedules.h"

namespace taskhost::engine {

void DeleteStoredDescriptions(Engine& engine, const std::unordered_set<int32_t>& ids) {
    if (ids.empty()) return;
    try {
        localdb::Recordset& rs = engine.schdlBdoRs();
        rs.SetIndex("");
        moveFirst(rs);
        while (!rs.EOF_()) {
            if (ids.count(static_cast<int32_t>(rs.Get("Id").AsInteger()))) rs.Delete();
            rs.MoveNext();
        }
    } catch (...) {
        // Segments not reached stay; the next task with one of these Ids clears them before storing its own.
    }
}

namespace {

// Commits what the shared transaction holds. The items hold their new state in memory already, so their
// rows must have it too: a commit that fails ends the program, as an item's own commit does.
void commitOrEnd(Engine& engine, GroupedCommits& commits, const char* source) {
    try {
        commits.commit();
    } catch (const std::exception& e) {
        engine.svc.fatal(source, e.what());
    }
}

} // namespace

ListDeletion::ListDeletion(Engine& engine, const char* source) : engine_(engine), source_(source) {
    engine_.deletion = this;
}

ListDeletion::~ListDeletion() {
    if (engine_.deletion == this) engine_.deletion = nullptr;
}

void ListDeletion::taskDeleted(const clsSchedule& task) {
    tasks_.insert(&task);
    taskIds_.insert(task.Id());
}

void ListDeletion::jobDeleted(const clsCmpltdJob& job) { jobs_.insert(&job); }

void ListDeletion::commit() {
    // In the order a task's deletion alone takes them: its description, then its jobs (each of which is
    // left to the group in turn), then the lists.
    if (!taskIds_.empty()) {
        DeleteStoredDescriptions(engine_, taskIds_);
        engine_.CompletedJobs().ReviewForSchdlDel(taskIds_);
        taskIds_.clear();
    }
    if (!jobs_.empty()) {
        engine_.CompletedJobs().RemoveDeleted(jobs_);
        jobs_.clear();
    }
    if (!tasks_.empty()) {
        engine_.Schedules().RemoveDeleted(tasks_);
        tasks_.clear();
    }
    // The items are out of the lists, so their rows must be gone too.
    commitOrEnd(engine_, commits_, source_);
}

namespace {

// The loop both kinds of item share. `alone` tells an item whose deletion can let the program's loop run
// (it asks the request server, or the user): the group commits before it, so that the lists are exact and
// what was deleted is on disk while anything else runs, and the item goes as it goes by itself.
template <class Item, class Alone, class Held>
DeletionOutcome deleteTogether(Engine& engine, const char* source, const std::vector<std::shared_ptr<Item>>& items,
                               const std::function<bool()>& stop, Alone alone, Held held) {
    DeletionOutcome out;
    ListDeletion group(engine, source);
    try {
        for (; out.next < items.size(); ++out.next) {
            if (stop && stop()) {
                out.stopped = true;
                break;
            }
            Item& item = *items[out.next];
            if (item.Deleted()) {
                ++out.gone;
                continue;
            }
            if (held(item)) {
                out.held.push_back(out.next);
                continue;
            }
            bool deleted = false;
            if (alone(item)) {
                group.commit();
                engine.deletion = nullptr;
                struct Back {
                    Engine& e;
                    ListDeletion& g;
                    ~Back() { e.deletion = &g; }
                } back{engine, group};
                deleted = item.Delete();
            } else {
                group.open();
                deleted = item.Delete();
            }
            if (deleted) {
                ++out.deleted;
            } else if (item.Deleted()) {
                ++out.gone;  // another holder deleted it while its deletion let the loop run
            } else if (held(item)) {
                out.held.push_back(out.next);  // another view opened it while its question was up
            } else {
                out.refused = true;
                break;
            }
            if (group.due()) group.commit();
        }
        group.commit();
    } catch (...) {
        // What was deleted before the failure (each item whole: a failing item's own transaction is undone)
        // stays deleted and leaves the lists, as it did when each item committed its own.
        try {
            group.commit();
        } catch (...) {
        }
        throw;
    }
    return out;
}

} // namespace

HoldOutcome HoldTasks(Engine& engine, const std::vector<std::shared_ptr<clsSchedule>>& tasks, bool hold,
                      const std::function<bool()>& stop) {
    HoldOutcome out;
    GroupedCommits commits(false);
    const auto commit = [&] { commitOrEnd(engine, commits, "clsSchedule.Hold"); };
    for (; out.next < tasks.size(); ++out.next) {
        if (stop && stop()) {
            out.stopped = true;
            break;
        }
        clsSchedule& task = *tasks[out.next];
        // A task deleted meanwhile (by a client) is passed over; one that will not run again is left.
        if (task.Deleted() || task.NextExecTime() == 0) {
            ++out.passed;
            continue;
        }
        if (HeldOpen(task)) {
            ++out.passed;
            out.held.push_back(out.next);
            continue;
        }
        commits.begin();
        try {
            // The due check leaves a task alone while it is marked as being edited.
            task.setEdit(true);
            struct Done {
                clsSchedule& t;
                ~Done() { t.setEdit(false); }
            } done{task};
            task.setHold(hold);
            ++out.changed;
        } catch (const FatalError&) {
            throw;
        } catch (...) {
            // A task that refuses the change (one on the request server, one open in the editor) keeps its
            // state; what it wrote before refusing is nothing.
            ++out.passed;
        }
        if (commits.due()) commit();
    }
    commit();
    return out;
}

bool HeldOpen(const clsSchedule& task) { return task.EditFlag() || task.OpenInWindow(); }

DeletionOutcome DeleteTasks(Engine& engine, const std::vector<std::shared_ptr<clsSchedule>>& tasks,
                            const std::function<bool()>& stop) {
    const bool asks = engine.svc.options().WarnPriorToDelete;
    // A task's own question and the server's answer let the loop run, and a client may open the task
    // meanwhile: it is asked of each task when its turn comes.
    return deleteTogether(engine, "clsSChedule.Delete", tasks, stop,
                          [asks](const clsSchedule& t) { return asks || t.Execon() == kExecServer; }, HeldOpen);
}

DeletionOutcome DeleteCompletedJobs(Engine& engine, const std::vector<std::shared_ptr<clsCmpltdJob>>& jobs,
                                    const std::function<bool()>& stop) {
    const bool asks = engine.svc.options().WarnPriorToDelete;
    return deleteTogether(engine, "clsCmpltdJob.Delete", jobs, stop,
                          [asks](const clsCmpltdJob& j) { return asks || j.Execon == kExecServer; },
                          [](const clsCmpltdJob&) { return false; });
}

} // namespace taskhost::engine
