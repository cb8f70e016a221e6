// Deleting several tasks or completed jobs that a user chose together, as one request: each item goes
// through its own Delete with every check and step it makes alone (the server's deletion and its mirror
// row, the stored description, the completed jobs, the notifications), but the local writes of many items
// share a transaction, and the lists drop their deleted items in one pass, a few times a second, instead
// of once an item. The items are held by identity, never by position, so nothing that changes the lists'
// order meanwhile changes which items go. Putting several tasks on hold (or taking them off) shares its
// commits the same way.
#pragma once
#include "engine/Transaction.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

namespace taskhost::engine {

class Engine;
class clsSchedule;
class clsCmpltdJob;

// What became of a deletion of several items, in the order they were given.
struct DeletionOutcome {
    std::size_t deleted = 0;  // deleted by this request
    std::size_t gone = 0;     // deleted meanwhile by another holder (a client, the window, a run): passed over
    bool refused = false;     // an item's Delete said no (a server task the user chose to keep): it and the
                              // items after it stay
    bool stopped = false;     // asked to stop (the program is ending): the items from `next` on stay
    std::size_t next = 0;     // the first item not dealt with (the number of items when all were)
    // The items another view holds open (a client's edit, the window's editor): left out, as that view's
    // own Delete would refuse them; their places among the items given, in order.
    std::vector<std::size_t> held;
};

// Deletes the tasks (the completed jobs) one after another, asking `stop` before each; the collections
// and the local database hold the outcome when it returns, also when a failure is raised.
DeletionOutcome DeleteTasks(Engine& engine, const std::vector<std::shared_ptr<clsSchedule>>& tasks,
                            const std::function<bool()>& stop);
DeletionOutcome DeleteCompletedJobs(Engine& engine, const std::vector<std::shared_ptr<clsCmpltdJob>>& jobs,
                                    const std::function<bool()>& stop);

// What became of a change of the hold of several tasks, in the order they were given.
struct HoldOutcome {
    std::size_t changed = 0;  // stored with the hold asked for
    std::size_t passed = 0;   // deleted meanwhile, no longer scheduled, or refusing the change (a server task,
                              // one open in the editor): left as they were
    bool stopped = false;     // asked to stop (the program is ending): the tasks from `next` on are left
    std::size_t next = 0;     // the first task not dealt with (the number of tasks when all were)
    // The tasks another view holds open (a client's edit, the window's editor): left as they are; their
    // places among the tasks given, in order. They count among `passed` too.
    std::vector<std::size_t> held;
};

// Whether another view holds the task open (a client's edit, the window's editor or details): a list's
// Hold and Delete leave it out, as every view's own change refuses it.
bool HeldOpen(const clsSchedule& task);

// Puts the tasks on hold (hold true) or takes them off, one after another, asking `stop` before each. Each
// task changes as it does alone (its edit mark held around the change, its row rewritten, its notification
// sent), but the rows are rewritten in one transaction committed a few times a second, so that the disk is
// synced a few times, not once a task. Nothing here lets the program's loop run. The file holds every
// change made when it returns; a commit that fails ends the program, as a task's own write does.
HoldOutcome HoldTasks(Engine& engine, const std::vector<std::shared_ptr<clsSchedule>>& tasks, bool hold,
                      const std::function<bool()>& stop);

// Deletes every stored segment of the batch descriptions of these tasks, in one pass over SchdlBDO. What
// cannot be reached stays: the next task given one of these Ids clears it before storing its own.
void DeleteStoredDescriptions(Engine& engine, const std::unordered_set<int32_t>& ids);

// While several items are deleted together (Engine::deletion points at it): what an item's Delete leaves
// to the group, done for all of its items in one pass when the group commits. Never while anything can
// let the program's loop run: an item that can (one that asks the request server, or a question) is
// deleted alone, after the group has committed.
class ListDeletion {
public:
    // source: where a failure to commit is said to be (the program ends then, as an item's own would).
    ListDeletion(Engine& engine, const char* source);
    ~ListDeletion();
    ListDeletion(const ListDeletion&) = delete;
    ListDeletion& operator=(const ListDeletion&) = delete;

    // The task's row is gone: its stored description, its completed jobs and its place in the collection
    // follow when the group commits.
    void taskDeleted(const clsSchedule& task);
    // The job's row is gone: its place in the collection follows when the group commits.
    void jobDeleted(const clsCmpltdJob& job);

    // Begins the group's transaction when none is open.
    void open() { commits_.begin(); }
    // Whether the group has been open long enough to commit.
    bool due() const { return commits_.due(); }
    // Does what was left to the group, drops its deleted items from the collections and commits.
    void commit();

private:
    Engine& engine_;
    const char* source_;
    GroupedCommits commits_{false};
    std::unordered_set<const clsSchedule*> tasks_;
    std::unordered_set<int32_t> taskIds_;
    std::unordered_set<const clsCmpltdJob*> jobs_;
};

} // namespace taskhost::engine
