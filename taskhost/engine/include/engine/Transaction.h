// A transaction of the local database's first workspace for one scope: what the scope writes lands
// together or not at all (rolled back unless the scope commits).
#pragma once
#include "localdb/localdb.h"

#include <chrono>

namespace taskhost::engine {

class Transaction {
public:
    Transaction() { localdb::Workspace0().BeginTrans(); }
    ~Transaction() {
        if (open_) {
            try {
                localdb::Workspace0().Rollback();
            } catch (...) {
            }
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        localdb::Workspace0().CommitTrans();
        open_ = false;
    }
    void rollback() {
        open_ = false;
        localdb::Workspace0().Rollback();
    }

private:
    bool open_ = true;
};

// One transaction of the first workspace around a run of many small writes (the server poll's batches,
// the deletion of many tasks), committed and begun again once it has been open for a quarter second: the
// disk is synced a few times a second instead of once a write. Each write's own Transaction is a part of
// it. A transaction that cannot be begun leaves each write to commit its own.
class GroupedCommits {
public:
    explicit GroupedCommits(bool on = true) : on_(on) {
        if (on_) begin();
    }
    // What is still open is committed however the run ends; a failure here is passed over (a run that must
    // know commits itself before it ends).
    ~GroupedCommits() {
        if (!open_) return;
        try {
            commit();
        } catch (const std::exception&) {
        }
    }
    GroupedCommits(const GroupedCommits&) = delete;
    GroupedCommits& operator=(const GroupedCommits&) = delete;
    // Whether the open transaction has been open long enough to be committed.
    bool due() const { return open_ && std::chrono::steady_clock::now() - since_ >= kEvery; }
    // Commits when due and begins again; a failed commit is passed over (what it held is written again by
    // the next run that meets it).
    void step() {
        if (!on_ || std::chrono::steady_clock::now() - since_ < kEvery) return;
        if (open_) {
            try {
                commit();
            } catch (const std::exception&) {
            }
        }
        begin();
    }
    // Commits what is open now, raising a failure.
    void commit() {
        if (!open_) return;
        open_ = false;
        localdb::Workspace0().CommitTrans();
    }
    // Begins a transaction when none is open.
    void begin() {
        if (open_) return;
        try {
            localdb::Workspace0().BeginTrans();
            open_ = true;
        } catch (const std::exception&) {
            open_ = false;
        }
        since_ = std::chrono::steady_clock::now();
    }

private:
    static constexpr std::chrono::milliseconds kEvery{250};
    bool on_;
    bool open_ = false;
    std::chrono::steady_clock::time_point since_;
};

} // namespace taskhost::engine
