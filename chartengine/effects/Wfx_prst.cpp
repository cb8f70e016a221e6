// Effect presets: named effect records kept in one file per category in a folder the host chooses, and
// the starter file with the default wash.
//
// A presets file is a 16-bit record count followed by that many 1,044-byte records (a 32-byte name, then
// the 1,012 bytes of an effect record); anything after the counted records is ignored. A file whose
// count is negative or names more records than it holds is damaged: it is refused whole (status 2057
// reported), never written over, and its records stay as they are.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <strings.h>

#include "chartengine/hbwcore.h"
#include "chartengine/hbwsfx.h"
#include "files/claim.h"
#include "files/files.h"
#include "sfx_picture.h"

#include <system_error>

namespace {

constexpr MEMSIZE kRecord = SFX_PRESET_RECORD_SIZE;
constexpr MEMSIZE kSpare = 2 * kRecord;  // room for the records a save appends
constexpr const char *kUntitled = "Untitled Effect";
static_assert(kRecord == SFX_PRESET_NAME_SIZE + sizeof(SFXHandle), "a record is a name and an effect record");

enum : int16_t {
    kNoHandle = 2053,
    kNoFile = 2055,   // no memory for a list, or the file cannot be opened for writing
    kShortWrite = 2056,
    kShortRead = 2057,  // also: the file is damaged
    kNoSuchName = 2058
};

void report(int16_t errClass, int line) { xReportError(nullptr, errClass, 1, 0, __FILE__, line); }

const char *fileName(int16_t category) {
    switch (category) {
    case SFX_CAT_PICTURES: return "PICTURES.XFX";
    case SFX_CAT_SFX: return "SFX.XFX";
    case SFX_CAT_WASHES: return "WASHES.XFX";
    default: return nullptr;  // category 3 passes the range check but names no file
    }
}

int16_t countOf(const uint8_t *list) {
    int16_t n;
    std::memcpy(&n, list, 2);
    return n;
}
void setCount(uint8_t *list, int16_t n) { std::memcpy(list, &n, 2); }
uint8_t *record(uint8_t *list, int32_t k) { return list + 2 + MEMSIZE(k) * kRecord; }
const uint8_t *record(const uint8_t *list, int32_t k) { return list + 2 + MEMSIZE(k) * kRecord; }
// The stored name: at most 31 characters, whether or not the file ended it within its field, so that
// it always fits a caller's 32-byte buffer.
std::string nameOf(const uint8_t *list, int32_t k) {
    const char *p = reinterpret_cast<const char *>(record(list, k));
    return std::string(p, strnlen(p, SFX_PRESET_NAME_SIZE - 1));
}

bool readAll(int fd, uint8_t *to, size_t n) {
    while (n) {
        ssize_t got = ::read(fd, to, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        to += got, n -= size_t(got);
    }
    return true;
}

enum class Load { Ok, NoMemory, Damaged, Unreadable };

// The list a presets file of size bytes holds, its bytes read through readAt(offset, into, n): the counted
// records and spare room for two more, all zero past what was read. nullptr when the file is damaged or
// there is no memory (reported).
template <class ReadAt>
uint8_t *listOf(int64_t size, ReadAt readAt, Load &how) {
    int16_t n = 0;
    uint8_t head[2];
    if (size == 0) {
        how = Load::Ok;  // an empty file holds no records
    } else if (size < 2 || !readAt(0, head, 2)) {
        how = Load::Damaged;
    } else {
        std::memcpy(&n, head, 2);
        how = n >= 0 && files::claimFits(2, uint64_t(n) * kRecord, uint64_t(size), uint64_t(INT16_MAX) * kRecord)
                  ? Load::Ok
                  : Load::Damaged;
    }
    if (how == Load::Damaged) {
        report(kShortRead, __LINE__);
        return nullptr;
    }
    MEMSIZE body = 2 + MEMSIZE(n) * kRecord;
    auto *list = static_cast<uint8_t *>(_AllocPtrClear(body + kSpare, __FILE__, __LINE__));
    if (!list) {
        report(kNoFile, __LINE__);
        how = Load::NoMemory;
        return nullptr;
    }
    setCount(list, n);
    if (n > 0 && !readAt(2, list + 2, body - 2)) {
        // The size said the records were there; they could not be read after all.
        _FreePtr(list, __FILE__, __LINE__);
        report(kShortRead, __LINE__);
        how = Load::Damaged;
        return nullptr;
    }
    return list;
}

// The category's file opened by the file services, on what their walk found: links are followed by their rule
// (none another account planted in a folder others may write), and only a regular file is opened, a pipe under
// the name never waited on or written into. -1 with the reason in errno.
int openCategory(const char *folder, int16_t category, int flags) {
    const char *name = category >= 0 && category < MAX_SFXCategoryEnum ? fileName(category) : nullptr;
    if (!folder || !name) {
        errno = EINVAL;
        return -1;
    }
    try {
        return files::openExisting(std::string(folder) + "/" + name, flags);
    } catch (const std::system_error &e) {
        errno = e.code().value();
        return -1;
    }
}

// Reads the category's file into a fresh list, only reading it: a team's file this user may read but not
// write lists its records. No file there is an empty list; a file that is there but cannot be read (no
// right to read it, something that is no file) is not taken for one: it is reported and no list answered.
uint8_t *load(const char *folder, int16_t category, Load &how) {
    int fd = openCategory(folder, category, O_RDONLY);
    if (fd < 0 && errno == ENOENT) return listOf(0, [](int64_t, uint8_t *, size_t) { return false; }, how);
    if (fd < 0) {
        hbw_dprintf("presets file of category %d in %s cannot be read: %s\n", int(category), folder ? folder : "(none)",
                    std::strerror(errno));
        report(kNoFile, __LINE__);
        how = Load::Unreadable;
        return nullptr;
    }
    const off_t size = ::lseek(fd, 0, SEEK_END);
    uint8_t *list = listOf(
        size < 0 ? 1 : size,
        [fd](int64_t at, uint8_t *to, size_t n) { return ::lseek(fd, off_t(at), SEEK_SET) == at && readAll(fd, to, n); },
        how);
    ::close(fd);
    return list;
}

// The list a presets file's bytes hold (an empty list when there is no file), as load() makes it.
uint8_t *listIn(const std::string *bytes, Load &how) {
    const int64_t size = bytes ? int64_t(bytes->size()) : 0;
    return listOf(
        size,
        [bytes](int64_t at, uint8_t *to, size_t n) {
            if (!bytes || uint64_t(at) + n > bytes->size()) return false;
            std::memcpy(to, bytes->data() + at, n);
            return true;
        },
        how);
}

void freeList(uint8_t *list) {
    if (list) _FreePtr(list, __FILE__, __LINE__);
}

// A presets file that could not be written: the status that says why (reported), the disk's room apart.
int16_t notWritten(const std::string &path, const std::system_error &e) {
    const int why = e.code().value();
    const bool room = why == ENOSPC || why == EFBIG || why == EDQUOT || why == EIO;
    hbw_dprintf("presets file %s not written: %s\n", path.c_str(), e.what());
    const int16_t status = room ? kShortWrite : kNoFile;
    report(status, __LINE__);
    return status;
}

// What a change of a presets file makes of what it holds now (nullptr when there is no file): 0 with the
// bytes to write, or a status (reported by the change where it should be) to leave the file as it is.
using Edit = std::function<int16_t(const std::string *now, std::string &bytes)>;

// Changes the category's file: read under its lock from the very file that is then replaced, in one walk of
// its name (a link another account put there, or exchanged in meanwhile, is refused), and put in its place
// whole or not at all: written beside it, synced and renamed, so that a full disk or a killed save leaves the
// presets saved before as they were. What the file held past the new bytes stays, as a write over the old
// bytes from the start of the file would keep it.
int16_t change(const char *folder, int16_t category, const Edit &edit) {
    const char *name = category >= 0 && category < MAX_SFXCategoryEnum ? fileName(category) : nullptr;
    if (!folder || !name) {
        report(kNoFile, __LINE__);
        return kNoFile;
    }
    const std::string path = std::string(folder) + "/" + name;
    int16_t status = 0;
    try {
        files::rewriteFile(
            path,
            [&](const std::optional<std::string> &now) -> std::optional<std::string> {
                std::string bytes;
                status = edit(now ? &*now : nullptr, bytes);
                if (status) return std::nullopt;
                // The category's file must be there already: a save never makes one.
                if (!now) {
                    status = kNoFile;
                    report(kNoFile, __LINE__);
                    return std::nullopt;
                }
                if (now->size() > bytes.size()) bytes.append(*now, bytes.size());
                return bytes;
            },
            {.removeLockWhenDone = true});
    } catch (const std::system_error &e) {
        status = notWritten(path, e);
    }
    return status;
}

// An edit that loads the list the file holds, changes it (answering 0 and the bytes the list now takes, or
// a status), and writes what it took.
Edit onList(const std::function<int16_t(uint8_t *list, MEMSIZE &bytes)> &alter) {
    return [alter](const std::string *now, std::string &bytes) -> int16_t {
        Load how;
        uint8_t *list = listIn(now, how);
        if (!list) return how == Load::Damaged ? kShortRead : kNoFile;
        MEMSIZE n = 0;
        const int16_t status = alter(list, n);
        if (!status) bytes.assign(reinterpret_cast<const char *>(list), n);
        freeList(list);
        return status;
    };
}

}  // namespace

extern "C" {

// Hosts that update a category's file themselves take it read-write, as they always have.
int32_t SFX_GetFile(const char *folder, int16_t category) { return openCategory(folder, category, O_RDWR); }

void *LoadSFXPresets(const char *folder, int16_t category) {
    Load how;
    return load(folder, category, how);
}

int16_t GetSFXPreset(const char *folder, int16_t category, SFXHandle *h, int16_t index, char *name) {
    Load how;
    uint8_t *list = load(folder, category, how);
    if (how == Load::Damaged) return kShortRead;
    if (how == Load::Unreadable) return kNoFile;
    int16_t n = list ? countOf(list) : 0;
    if (index < 0 || index >= n) {
        freeList(list);
        return HBW_BADARG;
    }
    if (h) {
        // What the record held loaded is released before its bytes are replaced.
        IsolateSFXHandle(h);
        hbw::sfxReadImage(record(list, index) + SFX_PRESET_NAME_SIZE, *h);
    }
    if (name) std::strcpy(name, nameOf(list, index).c_str());
    freeList(list);
    return 0;
}

void GetSFXPresetInfo(const char *folder, int16_t category, const SFXHandle *h, char *name, int16_t *index) {
    if (!h) {
        report(kNoHandle, __LINE__);
        return;
    }
    Load how;
    uint8_t *list = load(folder, category, how);
    int16_t found = -1;
    // Both sides are compared as GetSFXPreset hands a record out (no loaded picture number, every
    // picture name ended within its field), so a handle read from a record is found as that record
    // even when the file left a picture name unended.
    SFXHandle mine;
    hbw::sfxReadImage(reinterpret_cast<const uint8_t *>(h), mine);
    for (int16_t k = 0; list && k < countOf(list); ++k) {
        SFXHandle theirs;
        hbw::sfxReadImage(record(list, k) + SFX_PRESET_NAME_SIZE, theirs);
        if (std::memcmp(&theirs, &mine, sizeof mine) == 0) found = k;
    }
    if (name) std::strcpy(name, found < 0 ? kUntitled : nameOf(list, found).c_str());
    if (index) *index = found;
    freeList(list);
}

int16_t PresetName2Num(const char *folder, int16_t category, const char *name) {
    if (!name) return -1;
    Load how;
    uint8_t *list = load(folder, category, how);
    int16_t found = -1;
    for (int16_t k = 0; list && k < countOf(list); ++k)
        if (nameOf(list, k) == name) found = k;
    freeList(list);
    return found;
}

int16_t SFX_IsValidName(const char *folder, int16_t category, const char *name) {
    if (!name) return 0;
    Load how;
    uint8_t *list = load(folder, category, how);
    int16_t found = 0;
    for (int16_t k = 0; list && k < countOf(list) && !found; ++k)
        if (strcasecmp(nameOf(list, k).c_str(), name) == 0) found = 1;
    freeList(list);
    return found;
}

int16_t WriteSFXPresets(const char *folder, int16_t category, void *list) {
    if (!list) return HBW_BADARG;
    auto *bytes = static_cast<uint8_t *>(list);
    int16_t n = countOf(bytes);
    // The list is a block of this engine: its count must lie within it.
    MEMSIZE need = 2 + MEMSIZE(n < 0 ? 0 : n) * kRecord;
    if (n < 0 || need > SizeOfPtr(list)) return HBW_BADARG;
    return change(folder, category, [bytes, need](const std::string *, std::string &out) -> int16_t {
        out.assign(reinterpret_cast<const char *>(bytes), need);
        return 0;
    });
}

int16_t SaveSFX(const char *folder, int16_t category, SFXHandle *h, const char *name) {
    if (!h || !name) return HBW_BADARG;
    SFXHandle image;
    hbw::sfxStoredImage(*h, image);
    return change(folder, category, onList([&](uint8_t *list, MEMSIZE &bytes) -> int16_t {
        int16_t n = countOf(list);
        int16_t at = -1;
        for (int16_t k = 0; k < n && at < 0; ++k)
            if (strcasecmp(nameOf(list, k).c_str(), name) == 0) at = k;
        if (at < 0 && n == INT16_MAX) return HBW_BADARG;  // the count cannot grow
        if (at >= 0) {
            std::memcpy(record(list, at) + SFX_PRESET_NAME_SIZE, &image, sizeof image);
        } else {
            uint8_t *r = record(list, n);
            std::memset(r, 0, kRecord);
            std::strncpy(reinterpret_cast<char *>(r), name, SFX_PRESET_NAME_SIZE - 1);
            std::memcpy(r + SFX_PRESET_NAME_SIZE, &image, sizeof image);
            setCount(list, int16_t(n + 1));
        }
        bytes = 2 + MEMSIZE(countOf(list)) * kRecord;
        return 0;
    }));
}

void DeleteSFX(const char *folder, int16_t category, const char *name) {
    if (!name) return;
    change(folder, category, onList([&](uint8_t *list, MEMSIZE &bytes) -> int16_t {
        int16_t n = countOf(list), kept = 0;
        bool named = false;
        for (int16_t k = 0; k < n && !named; ++k) named = nameOf(list, k) == name;
        if (!named) {
            report(kNoSuchName, __LINE__);
            return kNoSuchName;
        }
        // The kept records close up in the list; the count written is the number kept, however many
        // records bore the name.
        for (int16_t k = 0; k < n; ++k) {
            if (nameOf(list, k) == name) continue;
            if (kept != k) std::memmove(record(list, kept), record(list, k), kRecord);
            ++kept;
        }
        setCount(list, kept);
        bytes = 2 + MEMSIZE(kept) * kRecord;
        return 0;
    }));
}

void MakeVirginSFXFile(void) {
    uint8_t file[2 + kRecord] = {};
    setCount(file, 1);
    std::strcpy(reinterpret_cast<char *>(file + 2), "Grey Wash #1");
    SFXHandle h{};
    h.nSFXVersion = 512;
    h.bSFXValid = 1;
    SFXLayer &l = h.layers[0];
    l.nLayerKind = SFX_LAYER_WASH;
    l.u.wash.washColor1 = {0, 0, 0};
    l.u.wash.washColor2 = {65535, 65535, 65535};
    l.u.wash.nWashStyle = 1;
    l.u.wash.nWashType = 2;
    l.u.wash.nWashExtra = 1;
    std::memcpy(file + 2 + SFX_PRESET_NAME_SIZE, &h, sizeof h);
    // A new file of the current folder, put in place whole or not at all.
    try {
        files::replaceFile("VIRGINP.XFX", std::string_view(reinterpret_cast<const char *>(file), sizeof file));
    } catch (const std::system_error &e) {
        notWritten("VIRGINP.XFX", e);
    }
}

}  // extern "C"
