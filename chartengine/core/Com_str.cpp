// Zero-terminated and length-prefixed string helpers, and the path, environment and shell
// helpers. Every helper that fills a caller's buffer is told the buffer's size.
#include "chartengine/hbwcore.h"
#include "files/files.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include <unistd.h>

extern char **environ;

namespace {
constexpr size_t kMaxShellPath = 260;

void copyBounded(char *dst, size_t dstSize, const char *src, size_t n) {
    if (!dst || dstSize == 0) return;
    if (n >= dstSize) n = dstSize - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

const char *lastComponent(const char *path) {
    const char *base = path;
    for (const char *p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
    return base;
}

bool canOpenForReading(const std::string &path) {
    IOStream s;
    if (IOopen(&s, path.c_str(), 0, 0) != 0) return false;
    IOclose(&s);
    return true;
}
}  // namespace

extern "C" {

int32_t strcmpi(const char *a, const char *b) {
    for (;; ++a, ++b) {
        int ca = std::tolower(static_cast<unsigned char>(*a));
        int cb = std::tolower(static_cast<unsigned char>(*b));
        if (ca != cb || ca == 0) return ca - cb;
    }
}

int32_t strncmpi(const char *a, const char *b, int32_t n) {
    // The comparison covers the first n - 1 characters.
    for (int32_t i = 0; i < n - 1; ++i) {
        int ca = std::tolower(static_cast<unsigned char>(a[i]));
        int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb || ca == 0) return ca - cb;
    }
    return 0;
}

unsigned char *pstrcpy(unsigned char *dst, const unsigned char *src) {
    std::memmove(dst, src, size_t(src[0]) + 1);
    return dst;
}

unsigned char *pstrcat(unsigned char *dst, const unsigned char *src) {
    unsigned n = src[0];
    if (unsigned(dst[0]) + n > 255) n = 255u - dst[0];
    std::memmove(dst + 1 + dst[0], src + 1, n);
    dst[0] = static_cast<unsigned char>(dst[0] + n);
    return dst;
}

int32_t pstrcmp(const unsigned char *a, const unsigned char *b) {
    unsigned n = a[0] < b[0] ? a[0] : b[0];
    return std::strncmp(reinterpret_cast<const char *>(a + 1), reinterpret_cast<const char *>(b + 1), n);
}

int32_t pstrcmpi(const unsigned char *a, const unsigned char *b) {
    unsigned n = a[0] < b[0] ? a[0] : b[0];
    return strncmpi(reinterpret_cast<const char *>(a + 1), reinterpret_cast<const char *>(b + 1), int32_t(n));
}

unsigned char *c2pcpy(unsigned char *dst, const char *src) {
    size_t n = std::strlen(src);
    if (n > 255) n = 255;
    std::memmove(dst + 1, src, n);
    dst[0] = static_cast<unsigned char>(n);
    return dst;
}

char *p2ccpy(char *dst, const unsigned char *src) {
    unsigned n = src[0];
    std::memmove(dst, src + 1, n);
    dst[n] = '\0';
    return dst;
}

char *AllocCloneStr(const char *s) {
    if (!s) return nullptr;
    size_t n = std::strlen(s) + 1;
    auto *p = static_cast<char *>(_AllocPtr(MEMSIZE(n), __FILE__, __LINE__));
    if (p) std::memcpy(p, s, n);
    return p;
}

void FreeCloneStr(char *s) { _FreePtr(s, __FILE__, __LINE__); }

char *Basename(const char *path, char *dst, size_t dstSize) {
    if (!dst || dstSize == 0) return dst;
    dst[0] = '\0';
    if (!path) return dst;
    const char *base = lastComponent(path);
    copyBounded(dst, dstSize, base, std::strlen(base));
    return dst;
}

char *Mac_Basename(const char *path, char *dst, size_t dstSize) {
    if (dst && dstSize) dst[0] = '\0';
    if (!path || !*path || !dst || dstSize == 0) return nullptr;
    const char *colon = std::strrchr(path, ':');
    const char *base = colon ? colon + 1 : path;
    if (!*base) return nullptr;
    copyBounded(dst, dstSize, base, std::strlen(base));
    return dst;
}

char *DoGetEnv(const char *name, char *dst, size_t dstSize) {
    if (!dst || dstSize == 0) return dst;
    dst[0] = '\0';
    if (!name) return dst;
    size_t n = std::strlen(name);
    for (char **e = environ; e && *e; ++e) {
        if (std::strncmp(*e, name, n) != 0 || (*e)[n] == '\0') continue;
        const char *value = *e + n + 1;
        copyBounded(dst, dstSize, value, std::strlen(value));
        break;
    }
    return dst;
}

int16_t DoSearchEnv(const char *file, const char *envName, char *dst, size_t dstSize) {
    if (dst && dstSize) dst[0] = '\0';
    if (!file || !dst || dstSize == 0) return 4;
    auto found = [&](const std::string &cand) {
        if (cand.size() >= dstSize || !canOpenForReading(cand)) return false;
        copyBounded(dst, dstSize, cand.c_str(), cand.size());
        return true;
    };
    if (found(file)) return 0;
    std::string base = lastComponent(file);
    if (found(base)) return 0;
    const char *list = envName ? std::getenv(envName) : nullptr;
    if (!list || !*list) return 4;
    const char *pos = list;
    char folder[4096];
    while (*pos) {
        PeelDir(&pos, folder, sizeof folder);
        if (!folder[0]) continue;
        std::string cand = folder;
        char last = cand.back();
        if (last != '/' && last != '\\') cand += '/';
        if (found(cand + base)) return 0;
    }
    dst[0] = '\0';
    return 4;
}

char *PeelDir(const char **pos, char *dst, size_t dstSize) {
    if (dst && dstSize) dst[0] = '\0';
    if (!pos || !*pos) return dst;
    int16_t n = PathLen(*pos);
    copyBounded(dst, dstSize, *pos, size_t(n));
    *pos += n;
    if (**pos == ';') ++*pos;
    return dst;
}

int16_t PathLen(const char *pos) {
    if (!pos) return 0;
    size_t n = std::strcspn(pos, ";");
    return int16_t(n > 32767 ? 32767 : n);
}

// Shortcuts are symbolic links here: the link names its target and the file system follows it.
// A relative target is answered as seen from the link's folder. Paths keep the 260-character
// limit of the shell's own.
int16_t ResolveShortcut(void *, const char *link, char *dst, int32_t dstSize) {
    if (dst && dstSize > 0) dst[0] = '\0';
    if (!link || !*link || !dst || dstSize <= 0 || std::strlen(link) >= kMaxShellPath) return 0;
    char target[kMaxShellPath];
    ssize_t n = ::readlink(link, target, sizeof target);
    if (n <= 0 || size_t(n) >= sizeof target) return 0;
    std::string path(target, size_t(n));
    if (path[0] != '/') {
        std::string folder(link, size_t(lastComponent(link) - link));
        path = folder + path;
    }
    if (path.size() >= size_t(dstSize) || path.size() >= kMaxShellPath) return 0;
    copyBounded(dst, size_t(dstSize), path.c_str(), path.size());
    return 1;
}

// A symbolic link carries no description; an existing shortcut of that name is replaced whole. Made by the
// file services' walk of the name (links on the way followed only where no one else can change them), in the
// folder that walk reached: only a shortcut (a link) or nothing is ever replaced, never a file.
int16_t CreateLink(const char *target, const char *link, const char *) {
    if (!target || !*target || !link || !*link) return 0;
    if (std::strlen(target) >= kMaxShellPath || std::strlen(link) >= kMaxShellPath) return 0;
    try {
        files::makeLink(target, link);
    } catch (const std::system_error &e) {
        hbw_dprintf("shortcut %s not made: %s\n", link, e.what());
        return 0;
    }
    return 1;
}

// The folder browser is a dialog of a desktop shell this library does not have: it answers as a
// cancelled browse does, leaving the destination as it was.
int16_t BrowseForFolder(void *, char *, const char *) { return 0; }

const char *LoadResourceText(void *, int32_t, const char *, int32_t) {
    // The engine carries no string table; a missing string is an empty text.
    static char bufs[2][129];
    static int next = 0;
    next ^= 1;
    bufs[next][0] = '\0';
    return bufs[next];
}

}  // extern "C"
