// The scheduler's program as bench_cold_start starts it afresh for each round, in one of two ways: as
// taskhost starts (the one-copy check, the local database opened and checked whole beside the load, the
// run state, the options, every task with its next run stored once the check has passed, the completed
// jobs, then the close-down), or reading the same rows with
// plain SQLite. Both ways are the same program, so both pay the same start of a process with the
// scheduler's libraries, and what differs is the start's own work.
//   coldstart_taskhost load TASKS         exits 0 when the start loaded exactly TASKS tasks
//   coldstart_taskhost plain FILE TASKS   exits 0 when the plain read found exactly TASKS rows
#include "PlainRead.h"

#include <cstdlib>
#include <cstring>
#include <exception>

#include "engine/FoundationServices.h"
#include "engine/clsSchedules.h"
#include "foundation/modMain.h"

using namespace taskhost;

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "plain") == 0) {
        const long rows = PlainRead(argv[2]);
        return rows < 0 ? 1 : rows == std::strtol(argv[3], nullptr, 10) ? 0 : 3;
    }
    if (argc != 3 || std::strcmp(argv[1], "load") != 0) {
        std::fprintf(stderr, "usage: coldstart_taskhost load TASKS | plain FILE TASKS\n");
        return 2;
    }
    const long expected = std::strtol(argv[2], nullptr, 10);
    try {
        engine::InstallEngine();
        if (modMain::Main("") != modMain::StartOutcome::Running) {
            std::fprintf(stderr, "coldstart_taskhost: the start did not open the database\n");
            return 1;
        }
        const long loaded = engine::TheEngine().Schedules().Count();
        modMain::CloseDown();
        if (loaded != expected) {
            std::fprintf(stderr, "coldstart_taskhost: %ld tasks loaded, %ld expected\n", loaded, expected);
            return 3;
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "coldstart_taskhost: %s\n", e.what());
        return 1;
    }
}
