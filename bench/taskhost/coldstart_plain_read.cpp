// A plain SQLite program that links SQLite alone and reads the task rows as PlainRead does: what the read
// costs in a process that loads nothing else, printed by bench_cold_start beside its measured pair.
//   coldstart_plain_read FILE TASKS    exits 0 when it read exactly TASKS rows
#include "PlainRead.h"

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: coldstart_plain_read FILE TASKS\n");
        return 2;
    }
    const long rows = PlainRead(argv[1]);
    return rows < 0 ? 1 : rows == std::strtol(argv[2], nullptr, 10) ? 0 : 3;
}
