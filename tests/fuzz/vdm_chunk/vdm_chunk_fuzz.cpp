// Any bytes as the first chunks of the cell store's temporary file: reading the cells back must give
// only known kinds, and a text only where the cell that owns it is read, never an address from the file.
#include "chartengine/hbwdata.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

namespace {
int storeFile() {
    int found = -1;
    DIR *d = opendir("/proc/self/fd");
    while (dirent *ent = d ? readdir(d) : nullptr) {
        char link[512] = {}, path[300];
        std::snprintf(path, sizeof path, "/proc/self/fd/%s", ent->d_name);
        ssize_t n = readlink(path, link, sizeof link - 1);
        if (n > 0 && std::strstr(link, "/vdm") && std::strstr(link, "(deleted)")) found = std::atoi(ent->d_name);
    }
    if (d) closedir(d);
    return found;
}
int32_t quiet(void *, int16_t, int16_t, int32_t, const char *, int32_t) { return 0; }
int32_t noBox(const char *, const char *, uint32_t) { return 1; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = [] {
        SetErrorCallBack(quiet);
        SetMessageBoxProc(noBox);
        std::atexit([] { FiniHBWLIB(); });
        return InitHBWLIB() == 0;
    }();
    if (!started) std::abort();
    int16_t page = NewPage(nullptr);
    // Two chunks with texts, then four more so that both are written out.
    AssignString(page, 0, 0, "zero", 0, 0);
    AssignString(page, 16, 0, "sixteen", 0, 0);
    for (int16_t k = 2; k < 6; ++k) AssignReal(page, int16_t(k * 16), 0, k, 0, 0);
    int fd = storeFile();
    if (fd < 0) std::abort();
    if (size > 2 * 3072) size = 2 * 3072;
    if (size && pwrite(fd, data, size, 0) != ssize_t(size)) std::abort();
    if (size < 2 * 3072 && ftruncate(fd, off_t(size)) != 0) std::abort();
    for (int16_t r = 0; r < 32; ++r)
        for (int16_t c = 0; c < 16; ++c) {
            CellRecord cell;
            GetCellRecord(page, r, c, &cell);
            switch (cell.kind) {
            case CELL_EMPTY: case CELL_LONG: case CELL_REAL: case CELL_COLDATA: break;
            case CELL_STRING: case CELL_FORMULA:
                if (cell.data.s) {
                    const char *want = r == 0 && c == 0 ? "zero" : r == 16 && c == 0 ? "sixteen" : nullptr;
                    if (!want || std::strcmp(cell.data.s, want) != 0) std::abort();
                }
                break;
            default: std::abort();
            }
            char buf[HBW_LABELSIZE];
            GetCellAsString(&cell, buf);
        }
    DisposePage(page);
    return 0;
}
