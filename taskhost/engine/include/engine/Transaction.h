// A transaction of the local database's first workspace for one scope: what the scope writes lands
// together or not at all (rolled back unless the scope commits).
#pragma once
#include "localdb/localdb.h"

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

} // namespace taskhost::engine
