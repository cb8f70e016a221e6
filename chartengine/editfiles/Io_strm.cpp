// IO streams: the byte channel of every graph file, export and picture. A stream runs over a
// disk file or over a RAM file, chosen by the path; a "**RAM**" name is only ever looked up in
// the RAM-file table, never taken for a disk path. Disk transfers move at most 32 KB a call,
// as the engine always has; text reading goes through a 4 KB block buffer.
#include "chartengine/hbwcore.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int32_t kPiece = 32768;
constexpr int32_t kLineData = 4096;

RamFile *ramOf(IOStream *s) { return static_cast<RamFile *>(s->cursor); }

// One platform transfer of at most 32 KB. A regular file reads or writes whole unless it ends
// or the disk is full; an interrupted call is taken up again, as one call of the old API was.
template <class Byte, class Call> int32_t piece(int fd, Byte *buf, int32_t n, Call call) {
    int32_t done = 0;
    while (done < n) {
        ssize_t r = call(fd, buf + done, size_t(n - done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        done += int32_t(r);
    }
    return done;
}

int32_t readPiece(int fd, uint8_t *buf, int32_t n) { return piece(fd, buf, n, ::read); }
int32_t writePiece(int fd, const uint8_t *buf, int32_t n) { return piece(fd, buf, n, ::write); }

// Both directions go through one routine: full pieces while more than one piece remains, a short
// piece ends the transfer (end of file or disk full), the rest in one last call.
template <typename Buf, typename Piece>
int32_t transfer(int fd, Buf buf, int32_t count, Piece piece) {
    int32_t total = 0;
    while (count > kPiece) {
        int32_t r = piece(fd, buf, kPiece);
        if (r < 0) return -1;
        total += r;
        if (r < kPiece) return total;
        buf += kPiece;
        count -= kPiece;
    }
    int32_t r = piece(fd, buf, count);
    if (r < 0) return -1;
    return total + r;
}

}  // namespace

extern "C" {

int16_t IOopen(IOStream *stream, const char *path, int16_t, int16_t create) {
    if (!stream) return 1;
    std::memset(stream, 0, sizeof *stream);
    stream->handle = -1;
    if (!path || !*path) return 1;
    if (std::strncmp(path, "**RAM**", 7) == 0) {
        RamFile *rf = XlateRamFileName(path);
        if (!rf) return 1;
        RFrewind(rf);
        stream->handle = 0;
        stream->isRam = 1;
        stream->cursor = rf;
        return 0;
    }
    // Creating truncates an existing file in place, so it keeps its mode and owner; a new file
    // gets the ordinary mode under the user's umask.
    int fd = create ? ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666) : ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    // A folder opens for reading here but is no file to read.
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return 1;
    }
    stream->handle = fd;
    return 0;
}

int16_t IOconnect(IOStream *stream, int32_t handle) {
    if (!stream) return 1;
    std::memset(stream, 0, sizeof *stream);
    stream->handle = handle;
    return 0;
}

int16_t IOclose(IOStream *stream) {
    if (!stream) return 0;
    if (stream->isRam) return 0;  // the RAM file belongs to whoever allocated it
    if (stream->lineBuffer) _FreePtr(stream->lineBuffer, __FILE__, __LINE__);
    stream->lineBuffer = nullptr;
    stream->cursor = nullptr;
    if (stream->handle >= 0) ::close(stream->handle);
    stream->handle = -1;
    return 0;
}

int16_t IOgetc(IOStream *stream) {
    if (!stream) return -1;
    if (stream->isRam) return RFgetc(ramOf(stream));
    if (stream->handle < 0) return -1;
    if (!stream->lineBuffer) {
        stream->lineBuffer = static_cast<uint8_t *>(_AllocPtr(kLineData + 2, __FILE__, __LINE__));
        if (!stream->lineBuffer) return -1;
        stream->lineBuffer[0] = 0;
        stream->cursor = stream->lineBuffer;
    }
    auto *cur = static_cast<uint8_t *>(stream->cursor);
    // A NUL under the cursor means the block is used up: a NUL byte in the file ends its block.
    if (*cur == 0) {
        int32_t n = transfer(stream->handle, stream->lineBuffer, kLineData, readPiece);
        if (n <= 0) return -1;
        stream->lineBuffer[n] = 0;
        cur = stream->lineBuffer;
    }
    int16_t c = *cur++;
    stream->cursor = cur;
    return c;
}

char *IOgets(IOStream *stream, char *buffer, int16_t size) {
    if (!buffer) return nullptr;
    if (size <= 1) {
        // Room for the terminator alone: nothing is read, so nothing was stored.
        if (size == 1) buffer[0] = 0;
        return nullptr;
    }
    int16_t stored = 0;
    bool any = false;
    for (int16_t taken = 0; taken < size - 1; ++taken) {
        int16_t c = IOgetc(stream);
        if (c < 0) break;
        any = true;
        if (c == 10) continue;  // a LF is dropped but still counts against the limit
        buffer[stored++] = char(c);
        if (c == 13) break;
    }
    buffer[stored] = 0;
    return any ? buffer : nullptr;
}

int32_t IOread(IOStream *stream, void *buffer, int32_t count) {
    if (!stream || (!buffer && count > 0)) return -1;
    if (count <= 0) return 0;
    auto *dst = static_cast<uint8_t *>(buffer);
    if (stream->isRam) return RFread(ramOf(stream), dst, uint32_t(count));
    if (stream->handle < 0) return -1;
    if (stream->lineBuffer) {
        // Text reading has begun: the rest of the block comes first, byte by byte.
        int32_t n = 0;
        while (n < count) {
            int16_t c = IOgetc(stream);
            if (c < 0) break;
            dst[n++] = uint8_t(c);
        }
        return n;
    }
    return transfer(stream->handle, dst, count, readPiece);
}

int32_t IOwrite(IOStream *stream, const void *buffer, int32_t count) {
    if (!stream || (!buffer && count > 0)) return -1;
    if (count <= 0) return 0;
    if (stream->isRam) return RFwrite(ramOf(stream), buffer, uint32_t(count)) == 0 ? count : 0;
    if (stream->handle < 0) return -1;
    return transfer(stream->handle, static_cast<const uint8_t *>(buffer), count, writePiece);
}

int32_t IOseek(IOStream *stream, int32_t offset, int16_t origin) {
    if (!stream) return -1;
    if (stream->isRam) return RFseek(ramOf(stream), offset, origin);
    if (stream->handle < 0 || origin < 0 || origin > 2) return -1;
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    off_t r = ::lseek(stream->handle, off_t(offset), whence[origin]);
    if (r < 0 || r > 0x7FFFFFFF) return -1;
    return int32_t(r);
}

int32_t IOtell(IOStream *stream) { return IOseek(stream, 0, 1); }

int16_t IOdelete(const char *path) {
    if (!path || !*path) return HBW_NODELETE;
    return ::unlink(path) == 0 ? 0 : HBW_NODELETE;
}

}  // extern "C"
