// A scheduler database file with the tables the schedule engine reads and writes, made by the
// foundation's own table creators, for the tests and the benchmark (which run without the program's
// start-up).
#pragma once
#include "foundation/modDb.h"
#include "localdb/localdb.h"

#include <memory>
#include <string>

namespace taskhost::engine::fakes {

inline std::unique_ptr<localdb::Database> createSchedulerDatabase(const std::string& path) {
    modDb::SchedDb = localdb::Workspace0().CreateDatabase(path, ";LANGID=0x0409;CP=1252;COUNTRY=0");
    modDb::CreateSchdlTd();
    modDb::CreateCmpltdTd();
    modDb::CreateSchdlBdoTd();
    modDb::CreateRmtScheduleTd();
    return std::move(modDb::SchedDb);
}

} // namespace taskhost::engine::fakes
