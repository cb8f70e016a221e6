// The server settings: registry values with their defaults and rules, temporary names, the font list.
#include "PDFSrvAdmin.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <algorithm>
#include <filesystem>

#include "PDFErrors.h"
#include "PDFSrvFontResources.h"
#include "PDFSrvResourceCache.h"
#include "pdfservices/wholenumber.h"
#include "talsp/RegistryManager.h"
#include "talsp/log.h"
#include "talsp/services.h"

namespace {
// Keeps the server's settings in memory and mirrors them to the registry below registryKey_.
// loadSettings reads the stored values, puts defaults in place of missing ones and passes them
// through the setters, so the corrections made there also apply to stored values and the result is
// written back. The lists are shared under mutex_ and handed out as copies. Temporary names rotate
// through the configured folders, and the font list is rebuilt whenever the server font folder is
// set.
constexpr const char* kSource = "ZazIzoviv/Server/PDFSrvAdmin";

PDFSrvAdmin::FontFileReader& fontReader() {
    static PDFSrvAdmin::FontFileReader reader;
    return reader;
}

// Never returns, so getTempDirectory can end with it. The exception is thrown as a pointer, so a
// handler has to catch a pointer type.
[[noreturn]] void noTempFolder() {
    auto* e = new ExFile(0, 0);
    e->setText("no usable temporary folder: " + e->getText());
    e->insertBacktrace(kSource, __LINE__, e->getText());
    ExManager::instance()->addException(e);
    throw e;
}

// The user's own cache folder for the resource cache file: $XDG_CACHE_HOME (when absolute), else
// ~/.cache, followed by talvex/ZizUvivovIZ; folders that are missing are made for this user alone (0700).
// The cache's records go into the files we write, so they are not kept in a folder every user shares.
// Empty when there is no home folder to put it in or it cannot be made.
std::string userCacheFolder() {
    std::string base;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (xdg && xdg[0] == '/') base = xdg;
    else if (home && home[0] == '/') base = std::string(home) + "/.cache";
    if (base.empty()) return "";
    std::string folder = base;
    // mkdir makes one level at a time, and the empty first part makes the base itself. With
    // HOME=/home/me the steps are /home/me/.cache, then /home/me/.cache/talvex, then the
    // ZizUvivovIZ folder in it.
    for (const char* part : {"", "/talvex", "/ZizUvivovIZ"}) {
        folder += part;
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return "";
    }
    // EEXIST is also reported for a plain file of that name, so the last step still has to be
    // proved a folder.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
    return folder;
}

// The "Windows folder" of this system: the one the profile stand-in uses, else the system's fonts lie
// below /usr/share.
std::string windowsDirectory() {
    const char* w = std::getenv("SUITE_WINDOWS_DIR");
    return w && *w ? std::string(w) : std::string("/usr/share");
}
}  // namespace

std::string PDFSrvAdmin::normalisePath(const std::string& path) {
    std::string p = path;
    for (auto& c : p)
        if (c == '\\') c = '/';
    while (!p.empty() && p.back() == '/') p.pop_back();
    return p + "/";
}

// Empty parts are dropped: "a;;b;" gives a and b, and an empty text gives an empty list. After the
// last part start moves past the text's size, which ends the loop.
std::vector<std::string> PDFSrvAdmin::splitList(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string PDFSrvAdmin::joinList(const std::vector<std::string>& list) {
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i) out += ";";
        out += list[i];
    }
    return out;
}

// The identity the font code gives a TrueType font of this name.
uint32_t PDFSrvAdmin::fontIdentity(const std::string& name) { return pdfSrvFontIdentity(name, kPdfFontTrueType); }

std::string PDFSrvAdmin::fontKey(const std::string& name, int32_t type) {
    return name + (type == 1057 ? "-TTF" : "-UNKNOWN");
}

// The key "Sample Sans-TTF" gives "SampleSans-TTF.cpf". addFont, removeFont and findServerFont all
// build their path this way, so a change here would cut them off from files already stored.
std::string PDFSrvAdmin::fontFileName(const std::string& key) {
    std::string f;
    for (char c : key)
        if (c != ' ') f += c;
    return f + ".cpf";
}

// Without a registry key nothing is stored and the setting lives in memory alone.
void PDFSrvAdmin::write(const char* sub, const char* name, uint32_t value) {
    if (registryKey_.empty()) return;
    RegistryManager reg(registry::HKEY_LOCAL_MACHINE, registryKey_, true, false);
    if (sub) reg.appendSubKeyName(sub);
    reg.setValue(name, value);
}

void PDFSrvAdmin::write(const char* sub, const char* name, const std::string& value) {
    if (registryKey_.empty()) return;
    RegistryManager reg(registry::HKEY_LOCAL_MACHINE, registryKey_, true, false);
    if (sub) reg.appendSubKeyName(sub);
    reg.setValue(name, value);
}

void PDFSrvAdmin::store(int32_t& field, const char* sub, const char* name, int32_t v) {
    field = v;
    write(sub, name, static_cast<uint32_t>(v));
}

void PDFSrvAdmin::setSimulatePatterns(int32_t v) {
    store(simulatePatterns_, nullptr, "Simulate Patterns", v);
}
void PDFSrvAdmin::setLinearizedPdf(int32_t v) {
    store(linearizedPdf_, nullptr, "Linearized Pdf", v);
}
void PDFSrvAdmin::setUseFontEmbeded(int32_t v) {
    store(useFontEmbeded_, "Fonts", "Use Embeded", v);
}
// PDFSrvDocument::commitPage reads this as unsigned: 0 switches its throttle off, and a negative
// value becomes a limit too large to be reached in practice.
void PDFSrvAdmin::setPageMaxQueueSize(int32_t v) {
    store(pageMaxQueueSize_, "Page", "Max Queue Size", v);
}
// Too high is cut to 9, but a negative value falls back to 2, the default in loadSettings: 12
// gives 9, -1 gives 2. The resource factor turns both into 9.
void PDFSrvAdmin::setPageCompressionFactor(int32_t v) {
    if (v > 9) v = 9;
    if (v < 0) v = 2;
    store(pageCompressionFactor_, "Page\\Compression", "Factor", v);
}
void PDFSrvAdmin::setPageCompressionMinimalSize(int32_t v) {
    store(pageCompressionMinimalSize_, "Page\\Compression", "Minimal Size", v);
}
void PDFSrvAdmin::setResourceCacheDiskSize(int32_t v) {
    store(resourceCacheDiskSize_, "Resource\\Cache", "Disk Size", v);
}
void PDFSrvAdmin::setResourceCacheMemorySize(int32_t v) {
    store(resourceCacheMemorySize_, "Resource\\Cache", "Memory Size", v);
}
void PDFSrvAdmin::setResourceCompressionFactor(int32_t v) {
    if (v > 9 || v < 0) v = 9;
    store(resourceCompressionFactor_, "Resource\\Compression", "Factor", v);
}
void PDFSrvAdmin::setThreadsConcurrentCount(int32_t v) {
    store(threadsConcurrentCount_, "Threads", "Concurrent Count", v);
}

// An empty path picks the user's cache folder and, if that cannot be made, the temporary folder;
// getTempDirectory throws rather than leave p empty.
void PDFSrvAdmin::setResourceCacheFilePath(const std::string& path) {
    std::string p = path;
    if (p.empty()) p = userCacheFolder();
    if (p.empty()) getTempDirectory(p);
    p = normalisePath(p);
    {
        TFGuard g(mutex_);
        resourceCacheFilePath_ = p;
        resourceCacheFileName_ = p + kCacheFileName;
    }
    write("Resource\\Cache", "File Path", p);
}

std::string PDFSrvAdmin::getResourceCacheFileName() {
    TFGuard g(mutex_);
    return resourceCacheFileName_;
}

void PDFSrvAdmin::setServerFontPath(const std::string& path) {
    std::string p = path;
    if (p.empty()) {
        getBinDirectory(p);
        p += "fonts";
    }
    serverFontPath_ = normalisePath(p);
    write("Fonts", "Server Font Path", serverFontPath_);
    loadFonts();
}

void PDFSrvAdmin::getTempFilesPaths(std::vector<std::string>& out) {
    TFGuard g(mutex_);
    out = tempFilesPaths_;
}

// Empty entries are dropped, and fallback supplies one folder when none is left, so the list kept
// is never empty. fallback runs before the lock is taken and may throw, in which case the old list
// stays.
void PDFSrvAdmin::setPathList(std::vector<std::string>& kept, const char* sub, const char* value,
                              const std::vector<std::string>& paths, std::string (*fallback)()) {
    std::vector<std::string> list;
    for (const auto& p : paths)
        if (!p.empty()) list.push_back(p);
    if (list.empty()) list.push_back(fallback());
    for (auto& p : list) p = normalisePath(p);
    // The registry is written under the same lock, so two threads cannot leave memory and registry
    // with different lists. getTempFileName comes here with mutex_ already held, so the mutex has
    // to let its owner lock it again.
    TFGuard g(mutex_);
    kept = list;
    write(sub, value, joinList(list));
}

void PDFSrvAdmin::setTempFilesPaths(const std::vector<std::string>& paths) {
    setPathList(tempFilesPaths_, nullptr, "Temporary Files Paths", paths, [] {
        std::string t;
        getTempDirectory(t);
        return t;
    });
}

void PDFSrvAdmin::getFontEmbeded(std::vector<std::string>& out) {
    TFGuard g(mutex_);
    out = fontEmbeded_.names;
}

// A tag, when given, decides alone; the identity counts only when the tag is empty.
bool PDFSrvAdmin::FontNames::has(uint32_t identity, const std::string& tag) const {
    return tag.empty() ? ids.count(identity) != 0 : tags.count(tag) != 0;
}

// ids and tags are lookup forms derived from names, computed as for TrueType fonts. They must be
// rebuilt together with it, or has would answer for an old list.
void PDFSrvAdmin::setFontNames(FontNames& kept, const char* value, const std::vector<std::string>& names) {
    TFGuard g(mutex_);
    kept.names = names;
    kept.ids.clear();
    kept.tags.clear();
    for (const auto& n : names) {
        kept.ids.insert(fontIdentity(n));
        kept.tags.insert(pdfSrvFontTag(kPdfFontTrueType, n));
    }
    write("Fonts", value, joinList(names));
}

void PDFSrvAdmin::setFontEmbeded(const std::vector<std::string>& names) {
    setFontNames(fontEmbeded_, "Embeded", names);
}

void PDFSrvAdmin::getFontEmbededLicensed(std::vector<std::string>& out) {
    TFGuard g(mutex_);
    out = fontEmbededLicensed_.names;
}

void PDFSrvAdmin::setFontEmbededLicensed(const std::vector<std::string>& names) {
    setFontNames(fontEmbededLicensed_, "Embeded Licensed", names);
}

void PDFSrvAdmin::getFontFilesPaths(std::vector<std::string>& out) {
    TFGuard g(mutex_);
    out = fontFilesPaths_;
}

void PDFSrvAdmin::setFontFilesPaths(const std::vector<std::string>& paths) {
    setPathList(fontFilesPaths_, "Fonts", "Font Files Paths", paths, [] {
        std::string w = windowsDirectory();
        while (!w.empty() && (w.back() == '/' || w.back() == '\\')) w.pop_back();
        return w + (std::getenv("SUITE_WINDOWS_DIR") ? "/FONTS" : "/fonts");
    });
}

void PDFSrvAdmin::getDefaultURLColor(double& red, double& green, double& blue) {
    TFGuard g(mutex_);
    red = urlColor_[0];
    green = urlColor_[1];
    blue = urlColor_[2];
}

void PDFSrvAdmin::setDefaultURLColor(double red, double green, double blue) {
    TFGuard g(mutex_);
    urlColor_[0] = red;
    urlColor_[1] = green;
    urlColor_[2] = blue;
    auto stored = [](double v) { return static_cast<uint32_t>(svsWholeNumber<int32_t>(v, INT32_MIN, INT32_MAX)); };
    write("Default URL Color", "Red", stored(red));
    write("Default URL Color", "Green", stored(green));
    write("Default URL Color", "Blue", stored(blue));
}

bool PDFSrvAdmin::isFontEmbeded(uint32_t identity, const std::string& tag) {
    TFGuard g(mutex_);
    return fontEmbeded_.has(identity, tag);
}

bool PDFSrvAdmin::isFontEmbededLicensed(uint32_t identity, const std::string& tag) {
    TFGuard g(mutex_);
    return fontEmbededLicensed_.has(identity, tag);
}

bool PDFSrvAdmin::validPath(const char* path) { return path && *path && SPDir::exists(path, 0x4180); }

bool PDFSrvAdmin::getTempDirectory(std::string& folder) {
    const char* names[] = {"TMP", "tmp", "TEMP", "temp"};
    std::string t;
    // The first variable that is set and not empty is the only one tried: if TMP names a missing
    // folder, TEMP is not looked at and the current folder is next.
    for (const char* n : names) {
        const char* v = std::getenv(n);
        if (v && *v) {
            t = v;
            break;
        }
    }
    if (t.empty()) {
        std::error_code ec;
        t = std::filesystem::temp_directory_path(ec).string();
    }
    if (validPath(t.c_str())) {
        folder = t;
        return true;
    }
    if (validPath("./")) {
        folder = "./";
        return true;
    }
    noTempFolder();
}

void PDFSrvAdmin::getBinDirectory(std::string& folder) {
    const char* bin = std::getenv("ZAZIZOVIV_BIN");
    std::string f;
    if (bin && *bin) {
        f = bin;
    } else {
        char buf[PATH_MAX] = {0};
        ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        f = n > 0 ? std::filesystem::path(std::string(buf, static_cast<size_t>(n))).parent_path().string() : ".";
    }
    while (!f.empty() && (f.back() == '/' || f.back() == '\\')) f.pop_back();
    folder = f + "/";
}

// The file is created empty, which reserves the name, and the caller has to remove it, as
// PDFSrvDocument's destructor does with its spool file.
std::string PDFSrvAdmin::getTempFileName() {
    TFGuard g(mutex_);
    for (;;) {
        if (tempFilesPaths_.empty()) noTempFolder();
        // Covers both the end of a round and a list that became shorter since: with two folders
        // the index runs 0, 1, then 2 becomes 0.
        if (nextTempPath_ >= tempFilesPaths_.size()) nextTempPath_ = 0;
        std::string folder = tempFilesPaths_[nextTempPath_];
        if (validPath(folder.c_str())) {
            ++nextTempPath_;
            std::string pattern = folder + "vxsXXXXXX";
            int fd = ::mkstemp(pattern.data());
            // A folder that refuses the file is an error, never an empty name.
            if (fd < 0) noTempFolder();
            ::close(fd);
            return pattern;
        }
        EFErrorHandler::instance()->writeLogProtocol(pdfMessage(pdfmsg::tempFolderGone, {folder}), "TalZazIzoviv", 2);
        // nextTempPath_ is not advanced, so the folder that moves up into the gap is tried next.
        // Removing the last one makes setTempFilesPaths fall back to the system's temporary folder
        // or throw. The shortened list is also written to the registry.
        std::vector<std::string> rest = tempFilesPaths_;
        rest.erase(rest.begin() + nextTempPath_);
        setTempFilesPaths(rest);
    }
}

void PDFSrvAdmin::setFontFileReader(FontFileReader reader) { fontReader() = std::move(reader); }

// The new keys replace fontList_ only at the end, so a file that cannot be read raises an error
// and leaves the old list standing. A missing folder is created and gives an empty list; without a
// reader the list is empty too.
void PDFSrvAdmin::loadFonts() {
    std::vector<std::string> keys;
    if (validPath(serverFontPath_.c_str())) {
        std::vector<std::string> names;
        SPDir::readDir(serverFontPath_, names, "*.cpf");
        if (fontReader()) {
            for (const auto& n : names) {
                std::string fontName;
                int32_t type = 0;
                if (!fontReader()(serverFontPath_ + n, fontName, type))
                    pdfRaise(pdfmsg::fontFile, kSource, __LINE__, {serverFontPath_ + n});
                keys.push_back(fontKey(fontName, type));
            }
        }
    } else if (!serverFontPath_.empty() && !SPDir::createDir(serverFontPath_)) {
        pdfRaise(pdfmsg::fontFile, kSource, __LINE__, {serverFontPath_});
    }
    TFGuard g(mutex_);
    fontList_ = keys;
}

void PDFSrvAdmin::getFontList(std::vector<std::string>& keys) {
    TFGuard g(mutex_);
    keys = fontList_;
}

bool PDFSrvAdmin::addFont(const SvsFont& font) {
    const std::string key = fontKey(font.name, font.type);
    const std::string path = serverFontPath_ + fontFileName(key);
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return true;
    if (!font.writeCpf(path)) pdfRaise(pdfmsg::fontFile, kSource, __LINE__, {path});
    // Listed only once the file is written, so a failed write leaves no key without a file.
    TFGuard g(mutex_);
    fontList_.push_back(key);
    return true;
}

bool PDFSrvAdmin::removeFont(const std::string& key) {
    ::unlink((serverFontPath_ + fontFileName(key)).c_str());
    // The key goes even when there was no file to delete. erase makes the iterator invalid, so the
    // loop has to stop there.
    TFGuard g(mutex_);
    for (auto it = fontList_.begin(); it != fontList_.end(); ++it) {
        if (*it == key) {
            fontList_.erase(it);
            break;
        }
    }
    return true;
}

// font asks by its name and type and is replaced whole on success. false means not listed and
// leaves font as it was; a listed file that cannot be read raises an error.
bool PDFSrvAdmin::findServerFont(SvsFont& font) {
    const std::string key = fontKey(font.name, font.type);
    {
        TFGuard g(mutex_);
        if (std::find(fontList_.begin(), fontList_.end(), key) == fontList_.end()) return false;
    }
    const std::string path = serverFontPath_ + fontFileName(key);
    SvsFont read;
    // A file listed under another name than the one it holds was placed by hand: refused.
    if (!SvsFont::readCpf(path, read) || read.name != font.name) pdfRaise(pdfmsg::fontFile, kSource, __LINE__, {path});
    font = std::move(read);
    return true;
}

// registryKey_ has to be set first. Because the setters write back, a default becomes a stored
// value: a cache folder chosen at the first start is read as an explicit path at the next.
void PDFSrvAdmin::loadSettings() {
    RegistryManager reg(registry::HKEY_LOCAL_MACHINE, registryKey_, false, false);
    auto number = [&](const char* sub, const char* name, int32_t def) {
        // Each read starts again from the root key, because appendSubKeyName adds to the sub key
        // left by the read before.
        reg.setSubKeyName(registryKey_);
        if (sub) reg.appendSubKeyName(sub);
        int32_t v = def;
        if (!reg.getValue(name, &v)) v = def;
        return v;
    };
    auto text = [&](const char* sub, const char* name) {
        reg.setSubKeyName(registryKey_);
        if (sub) reg.appendSubKeyName(sub);
        std::string v;
        // Missing text becomes empty, which the path setters replace with their default folder and
        // the font name setters keep as an empty list.
        if (!reg.getValue(name, &v)) v.clear();
        return v;
    };

    setSimulatePatterns(number(nullptr, "Simulate Patterns", 1));
    setTempFilesPaths(splitList(text(nullptr, "Temporary Files Paths")));
    setLinearizedPdf(number(nullptr, "Linearized Pdf", 1));
    {
        reg.setSubKeyName(registryKey_);
        reg.appendSubKeyName("Default URL Color");
        int32_t r, g, b;
        // All three parts must be present, otherwise the whole default 0, 0, 255 is used and never
        // a mix; r, g and b have no value of their own before their read succeeds.
        if (reg.getValue("Red", &r) && reg.getValue("Green", &g) && reg.getValue("Blue", &b))
            setDefaultURLColor(r, g, b);
        else
            setDefaultURLColor(0, 0, 255);
    }
    setUseFontEmbeded(number("Fonts", "Use Embeded", 0));
    setFontEmbeded(splitList(text("Fonts", "Embeded")));
    setFontEmbededLicensed(splitList(text("Fonts", "Embeded Licensed")));
    setFontFilesPaths(splitList(text("Fonts", "Font Files Paths")));
    setServerFontPath(text("Fonts", "Server Font Path"));
    setPageMaxQueueSize(number("Page", "Max Queue Size", 20));
    setPageCompressionFactor(number("Page\\Compression", "Factor", 2));
    setPageCompressionMinimalSize(number("Page\\Compression", "Minimal Size", 100));
    setResourceCacheFilePath(text("Resource\\Cache", "File Path"));
    setResourceCacheDiskSize(number("Resource\\Cache", "Disk Size", 104857600));
    setResourceCacheMemorySize(number("Resource\\Cache", "Memory Size", 26214400));
    setResourceCompressionFactor(number("Resource\\Compression", "Factor", 9));
    setThreadsConcurrentCount(number("Threads", "Concurrent Count", 0));
    loadFonts();
}
