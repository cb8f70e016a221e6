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
#include <string>
#include <strings.h>

#include "chartengine/hbwcore.h"
#include "chartengine/hbwsfx.h"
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

enum class Load { Ok, Empty, NoMemory, Damaged };

// Reads the category's file into a fresh list: the counted records and spare room for two more, all
// zero past what was read. A file that cannot be opened is an empty list.
uint8_t *load(const char *folder, int16_t category, Load &how) {
    int fd = SFX_GetFile(folder, category);
    int16_t n = 0;
    how = Load::Empty;
    if (fd >= 0) {
        uint8_t head[2];
        off_t size = ::lseek(fd, 0, SEEK_END);
        bool headRead = size >= 2 && ::lseek(fd, 0, SEEK_SET) == 0 && readAll(fd, head, 2);
        if (size == 0) {
            how = Load::Ok;  // an empty file holds no records
        } else if (!headRead) {
            how = Load::Damaged;
        } else {
            std::memcpy(&n, head, 2);
            how = n < 0 || off_t(2 + int64_t(n) * kRecord) > size ? Load::Damaged : Load::Ok;
        }
        if (how == Load::Damaged) {
            ::close(fd);
            report(kShortRead, __LINE__);
            return nullptr;
        }
    }
    MEMSIZE body = 2 + MEMSIZE(n) * kRecord;
    auto *list = static_cast<uint8_t *>(_AllocPtrClear(body + kSpare, __FILE__, __LINE__));
    if (!list) {
        if (fd >= 0) ::close(fd);
        report(kNoFile, __LINE__);
        how = Load::NoMemory;
        return nullptr;
    }
    if (fd >= 0) {
        setCount(list, n);
        if (n > 0 && !readAll(fd, list + 2, body - 2)) {
            // The size said the records were there; they could not be read after all.
            _FreePtr(list, __FILE__, __LINE__);
            ::close(fd);
            report(kShortRead, __LINE__);
            how = Load::Damaged;
            return nullptr;
        }
        ::close(fd);
    }
    return list;
}

void freeList(uint8_t *list) {
    if (list) _FreePtr(list, __FILE__, __LINE__);
}

// Puts bytes in place of the file at path, whole or not at all: written beside it, synced and renamed, so
// that a full disk or a killed save leaves the presets saved before as they were. keepTail keeps what the
// file held past the new bytes, as a write over the old bytes from the start of the file would.
int16_t replaceWhole(const std::string &path, const uint8_t *bytes, MEMSIZE n, bool keepTail) {
    std::string content(reinterpret_cast<const char *>(bytes), n);
    try {
        if (keepTail) {
            auto old = files::readFile(path);
            if (old && old->size() > content.size()) content.append(*old, content.size());
        }
        files::replaceFile(path, content);
    } catch (const std::system_error &e) {
        const int why = e.code().value();
        const bool room = why == ENOSPC || why == EFBIG || why == EDQUOT || why == EIO;
        hbw_dprintf("presets file %s not written: %s\n", path.c_str(), e.what());
        return room ? kShortWrite : kNoFile;
    }
    return 0;
}

int16_t write(const char *folder, int16_t category, const uint8_t *list, MEMSIZE bytes) {
    const char *name = category >= 0 && category < MAX_SFXCategoryEnum ? fileName(category) : nullptr;
    struct stat st{};
    // The category's file must be there already: a save never makes one.
    const std::string path = folder && name ? std::string(folder) + "/" + name : std::string();
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        report(kNoFile, __LINE__);
        return kNoFile;
    }
    int16_t status = replaceWhole(path, list, bytes, true);
    if (status) report(status, __LINE__);
    return status;
}

}  // namespace

extern "C" {

int32_t SFX_GetFile(const char *folder, int16_t category) {
    const char *name = category >= 0 && category < MAX_SFXCategoryEnum ? fileName(category) : nullptr;
    if (!folder || !name) return -1;
    // Opened by the file services, on what their walk found: links are followed by their rule (none another
    // account planted in a folder others may write), and only a regular file is opened, a pipe under the
    // name never waited on or written into.
    try {
        return files::openExisting(std::string(folder) + "/" + name, O_RDWR);
    } catch (const std::system_error &) {
        return -1;
    }
}

void *LoadSFXPresets(const char *folder, int16_t category) {
    Load how;
    return load(folder, category, how);
}

int16_t GetSFXPreset(const char *folder, int16_t category, SFXHandle *h, int16_t index, char *name) {
    Load how;
    uint8_t *list = load(folder, category, how);
    if (how == Load::Damaged) return kShortRead;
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
    return write(folder, category, bytes, need);
}

int16_t SaveSFX(const char *folder, int16_t category, SFXHandle *h, const char *name) {
    if (!h || !name) return HBW_BADARG;
    Load how;
    uint8_t *list = load(folder, category, how);
    if (!list) return how == Load::Damaged ? kShortRead : kNoFile;
    int16_t n = countOf(list);
    int16_t at = -1;
    for (int16_t k = 0; k < n && at < 0; ++k)
        if (strcasecmp(nameOf(list, k).c_str(), name) == 0) at = k;
    if (at < 0 && n == INT16_MAX) {
        freeList(list);
        return HBW_BADARG;  // the count cannot grow
    }
    SFXHandle image;
    hbw::sfxStoredImage(*h, image);
    if (at >= 0) {
        std::memcpy(record(list, at) + SFX_PRESET_NAME_SIZE, &image, sizeof image);
    } else {
        uint8_t *r = record(list, n);
        std::memset(r, 0, kRecord);
        std::strncpy(reinterpret_cast<char *>(r), name, SFX_PRESET_NAME_SIZE - 1);
        std::memcpy(r + SFX_PRESET_NAME_SIZE, &image, sizeof image);
        setCount(list, int16_t(n + 1));
    }
    int16_t st = WriteSFXPresets(folder, category, list);
    freeList(list);
    return st;
}

void DeleteSFX(const char *folder, int16_t category, const char *name) {
    if (!name) return;
    Load how;
    uint8_t *list = load(folder, category, how);
    if (!list && how != Load::Empty) return;  // damaged or no memory: reported, the file stays
    int16_t n = list ? countOf(list) : 0, kept = 0;
    bool named = false;
    for (int16_t k = 0; k < n && !named; ++k) named = nameOf(list, k) == name;
    if (!named) {
        report(kNoSuchName, __LINE__);
        freeList(list);
        return;
    }
    // The kept records close up in the list; the count written is the number kept, however many
    // records bore the name.
    for (int16_t k = 0; k < n; ++k) {
        if (nameOf(list, k) == name) continue;
        if (kept != k) std::memmove(record(list, kept), record(list, k), kRecord);
        ++kept;
    }
    setCount(list, kept);
    write(folder, category, list, 2 + MEMSIZE(kept) * kRecord);
    freeList(list);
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
    int16_t status = replaceWhole("VIRGINP.XFX", file, sizeof file, false);
    if (status) report(status, __LINE__);
}

}  // extern "C"
