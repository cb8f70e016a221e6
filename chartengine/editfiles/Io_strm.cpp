// Read streams over a disk file or a RAM file, opened by name: the path search tests its
// candidates with them, and the graph-file readers read through them. A "**RAM**" name is
// only ever looked up in the RAM-file table, never taken for a disk path.
#include "chartengine/hbwcore.h"

#include <cstdio>
#include <cstring>

#include <sys/stat.h>

extern "C" {

int16_t IOopen(const char *name, IOStream *stream) {
    if (!stream) return 1;
    stream->file = nullptr;
    stream->ram = nullptr;
    if (!name || !*name) return 1;
    if (std::strncmp(name, "**RAM**", 7) == 0) {
        RamFile *rf = XlateRamFileName(name);
        if (!rf) return 1;
        RFrewind(rf);
        stream->ram = rf;
        return 0;
    }
    FILE *f = std::fopen(name, "rb");
    if (!f) return 1;
    // A folder opens for reading here but is no file to read.
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::fclose(f);
        return 1;
    }
    stream->file = f;
    return 0;
}

void IOclose(IOStream *stream) {
    if (!stream) return;
    if (stream->file) std::fclose(static_cast<FILE *>(stream->file));
    stream->file = nullptr;
    stream->ram = nullptr;  // the RAM file belongs to whoever allocated it
}

}  // extern "C"
