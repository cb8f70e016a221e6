// IO streams: the byte channel of every graph file, export and picture. A stream runs over a
// disk file or over a RAM file, chosen by the path; a "**RAM**" name is only ever looked up in
// the RAM-file table, never taken for a disk path. Disk transfers move at most 32 KB a call,
// as the engine always has; text reading goes through a 4 KB block buffer.
//
// A named file created for writing is never truncated in place: its bytes go into the file
// services' replacement beside it, and only a clean close puts that in place. A save that fails
// half way (a full disk, a killed process, a name that may not be written) leaves the file saved
// before as it was, with its mode and owner. A name that is no regular file is not saved to. Streams
// a host hands over (IOconnect) and RAM files are written as they are.
#include "engine_private.h"
#include "chartengine/hbwcore.h"

#include "files/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_map>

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

// Both directions go through one routine: full pieces while more than one piece remains, a short
// piece ends the transfer (end of file or disk full), the rest in one last call.
template <typename Buf, typename Piece> int32_t transfer(Buf buf, int32_t count, Piece piece) {
    int32_t total = 0;
    while (count > kPiece) {
        int32_t r = piece(buf, kPiece);
        if (r < 0) return -1;
        total += r;
        if (r < kPiece) return total;
        buf += kPiece;
        count -= kPiece;
    }
    int32_t r = piece(buf, count);
    if (r < 0) return -1;
    return total + r;
}

int32_t readFd(int fd, uint8_t *buf, int32_t count) {
    return transfer(buf, count, [fd](uint8_t *b, int32_t n) { return piece(fd, b, n, ::read); });
}

// ---- named files being created: the replacement that IOclose puts in place ----

// What a stream over a created file knows of it: the replacement, where the next write goes and
// how long the file is so far. The position may pass the end, as a disk file's may: the gap is
// zeros once something is written after it.
struct Replacement {
    explicit Replacement(const char *path) : writer(path) {}
    files::ReplacingWriter writer;
    uint64_t pos = 0, end = 0;
    bool failed = false;
};

// Replacements by the number kept in their stream's reserved bytes. Numbers are never handed out
// twice, so a stale or hand-made record finds nothing; streams of other threads may open and close
// at the same time.
std::mutex g_lock;
std::unordered_map<uint64_t, std::unique_ptr<Replacement>> g_replacements;
uint64_t g_lastNumber = 0;

uint64_t numberOf(const IOStream *s) {
    uint64_t n;
    static_assert(sizeof s->reserved == sizeof n, "the reserved bytes hold a replacement's number");
    std::memcpy(&n, s->reserved, sizeof n);
    return n;
}

Replacement *replacementOf(const IOStream *s) {
    if (!s || s->isRam || s->handle != HBW_IO_REPLACING) return nullptr;
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = g_replacements.find(numberOf(s));
    return it == g_replacements.end() ? nullptr : it->second.get();
}

// Takes the stream's replacement out of the table: the caller commits or drops it.
std::unique_ptr<Replacement> takeReplacement(IOStream *s) {
    std::unique_ptr<Replacement> r;
    if (!s || s->isRam || s->handle != HBW_IO_REPLACING) return r;
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = g_replacements.find(numberOf(s));
    if (it != g_replacements.end()) {
        r = std::move(it->second);
        g_replacements.erase(it);
    }
    return r;
}

void giveUp(Replacement &r, const char *what) {
    r.failed = true;
    hbw_dprintf("%s\n", what);
}

// A write at the position: over bytes written before where it falls inside the file (a placeholder
// filled in), appended past its end. The first failure ends the replacement: the file saved before
// stays, and nothing more is written.
int32_t writeReplacement(Replacement &r, const uint8_t *buf, int32_t n) {
    if (r.failed) return -1;
    try {
        static const uint8_t zeros[4096] = {};
        while (r.end < r.pos) {
            size_t k = size_t(std::min<uint64_t>(sizeof zeros, r.pos - r.end));
            r.writer.write(zeros, k);
            r.end += k;
        }
        size_t over = size_t(std::min<uint64_t>(uint64_t(n), r.end - r.pos));
        if (over) r.writer.writeAt(r.pos, buf, over);
        if (size_t(n) > over) r.writer.write(buf + over, size_t(n) - over);
    } catch (const std::system_error &e) {
        giveUp(r, e.what());
        return -1;
    }
    r.pos += uint64_t(n);
    r.end = std::max(r.end, r.pos);
    return n;
}

// Opens a named disk file for writing, through the file services' writer alone: a link another account
// planted is not followed, a name that is no regular file (a pipe, a device, a folder) is refused as every
// save refuses it, and a save never makes folders. The name is looked up once, by the writer.
int16_t createNamed(IOStream *stream, const char *path) {
    try {
        auto r = std::make_unique<Replacement>(path);
        std::lock_guard<std::mutex> lock(g_lock);
        uint64_t number = ++g_lastNumber;
        g_replacements.emplace(number, std::move(r));
        std::memcpy(stream->reserved, &number, sizeof number);
    } catch (const std::system_error &e) {
        hbw_dprintf("%s\n", e.what());
        return 1;
    } catch (const std::bad_alloc &) {
        return 1;
    }
    stream->handle = HBW_IO_REPLACING;
    return 0;
}

void releaseLineBuffer(IOStream *stream) {
    if (stream->lineBuffer) _FreePtr(stream->lineBuffer, __FILE__, __LINE__);
    stream->lineBuffer = nullptr;
    stream->cursor = nullptr;
}

}  // namespace

namespace hbw {
int openToRead(const char *path) {
    // By the file services' rule for names: no link another account planted is followed, and only a regular
    // file is taken, without waiting on a pipe or a device. errno says why not (EISDIR or EINVAL: something
    // that is no file is there).
    try {
        return files::openExisting(path, O_RDONLY);
    } catch (const std::system_error &e) {
        errno = e.code().value();
        return -1;
    }
}
}  // namespace hbw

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
    if (create) return createNamed(stream, path);
    int fd = hbw::openToRead(path);
    if (fd < 0) return 1;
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
    releaseLineBuffer(stream);
    int16_t status = 0;
    if (std::unique_ptr<Replacement> r = takeReplacement(stream)) {
        // Only a replacement that took every write is put in place; the file saved before stays
        // otherwise, and the status says the save failed.
        if (r->failed) {
            status = HBW_NOTWRITTEN;
        } else {
            try {
                r->writer.commit();
            } catch (const std::system_error &e) {
                giveUp(*r, e.what());
                status = HBW_NOTWRITTEN;
            }
        }
    } else if (stream->handle >= 0 && stream->handle != HBW_IO_REPLACING) {
        ::close(stream->handle);
    }
    stream->handle = -1;
    return status;
}

int16_t IOdiscard(IOStream *stream) {
    if (!stream) return 0;
    if (stream->isRam) return 0;
    if (takeReplacement(stream)) {
        // Dropping the replacement removes what was written; the file saved before is untouched.
        releaseLineBuffer(stream);
        stream->handle = -1;
        return 0;
    }
    return IOclose(stream);
}

int16_t IOgetc(IOStream *stream) {
    if (!stream) return -1;
    if (stream->isRam) return RFgetc(ramOf(stream));
    if (stream->handle < 0 || stream->handle == HBW_IO_REPLACING) return -1;
    if (!stream->lineBuffer) {
        stream->lineBuffer = static_cast<uint8_t *>(_AllocPtr(kLineData + 2, __FILE__, __LINE__));
        if (!stream->lineBuffer) return -1;
        stream->lineBuffer[0] = 0;
        stream->cursor = stream->lineBuffer;
    }
    auto *cur = static_cast<uint8_t *>(stream->cursor);
    // A NUL under the cursor means the block is used up: a NUL byte in the file ends its block.
    if (*cur == 0) {
        int32_t n = readFd(stream->handle, stream->lineBuffer, kLineData);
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
    // A file being created is not read back: its bytes are not in place yet.
    if (stream->handle < 0 || stream->handle == HBW_IO_REPLACING) return -1;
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
    return readFd(stream->handle, dst, count);
}

int32_t IOwrite(IOStream *stream, const void *buffer, int32_t count) {
    if (!stream || (!buffer && count > 0)) return -1;
    if (count <= 0) return 0;
    if (stream->isRam) return RFwrite(ramOf(stream), buffer, uint32_t(count)) == 0 ? count : 0;
    auto *src = static_cast<const uint8_t *>(buffer);
    if (Replacement *r = replacementOf(stream))
        return transfer(src, count, [r](const uint8_t *b, int32_t n) { return writeReplacement(*r, b, n); });
    if (stream->handle < 0 || stream->handle == HBW_IO_REPLACING) return -1;
    int fd = stream->handle;
    return transfer(src, count, [fd](const uint8_t *b, int32_t n) { return piece(fd, b, n, ::write); });
}

int32_t IOseek(IOStream *stream, int32_t offset, int16_t origin) {
    if (!stream) return -1;
    if (stream->isRam) return RFseek(ramOf(stream), offset, origin);
    if (origin < 0 || origin > 2) return -1;
    if (Replacement *r = replacementOf(stream)) {
        int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(r->pos) : int64_t(r->end);
        int64_t to = base + offset;
        if (to < 0 || to > 0x7FFFFFFF) return -1;
        r->pos = uint64_t(to);
        return int32_t(to);
    }
    if (stream->handle < 0 || stream->handle == HBW_IO_REPLACING) return -1;
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    off_t r = ::lseek(stream->handle, off_t(offset), whence[origin]);
    if (r < 0 || r > 0x7FFFFFFF) return -1;
    return int32_t(r);
}

int32_t IOtell(IOStream *stream) { return IOseek(stream, 0, 1); }

// Removes the name through the file services' walk: never through a link another account may have put in
// place of a folder on the way, and only the entry the walk reached. A link at the name is the name removed
// (as deleting a name always did), never the file it leads to. A refusal is logged with its reason and
// answered as a file that could not be removed.
int16_t IOdelete(const char *path) {
    if (!path || !*path) return HBW_NODELETE;
    try {
        return files::removeFile(path, files::Removes::Entry) ? 0 : HBW_NODELETE;
    } catch (const std::system_error &e) {
        hbw_dprintf("%s\n", e.what());
    } catch (const std::bad_alloc &) {
    }
    return HBW_NODELETE;
}

}  // extern "C"
