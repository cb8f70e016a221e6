// Start-up counting, option parsing and folder helpers.
#include "talsp/services.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <fnmatch.h>

namespace {
// Counts service starts and stops, parses one command-line option per call, and checks, lists and
// makes folders. The start count and ini path are shared by the whole process under this mutex.
// The option parser keeps its place in index_ between calls, while the folder helpers keep no
// state.
std::mutex g_initMutex;
int32_t g_starts = 0;
std::string g_ini;
}  // namespace

void SPInit::initTalServices(const char*, const char*, const char*, const char* ini) {
    std::lock_guard<std::mutex> g(g_initMutex);
    ++g_starts;
    // The latest start wins, and the path outlives the last stop.
    g_ini = ini ? ini : "";
}

void SPInit::termTalServices() {
    std::lock_guard<std::mutex> g(g_initMutex);
    if (g_starts > 0) --g_starts;
}

int32_t SPInit::startCount() {
    std::lock_guard<std::mutex> g(g_initMutex);
    return g_starts;
}

std::string SPInit::iniFile() {
    std::lock_guard<std::mutex> g(g_initMutex);
    return g_ini;
}

// Returns the option's letter, 0 with error_ set, or -1 where the options end. With "s:", "-sx"
// takes "x" from the same element and "-s" "x" uses two. Errors step past the element, so parsing
// can go on; letters cannot be grouped.
int SPGetOpt::getOpt(int argc, char** argv, const char* options) {
    arg_.clear();
    error_.clear();
    if (!argv || index_ >= argc) return -1;
    const char* a = argv[index_];
    if (!a || a[0] != '-' || a[1] == '\0') return -1;
    if (std::strcmp(a, "--") == 0) {
        ++index_;
        return -1;
    }
    char c = a[1];
    const char* spec = std::strchr(options, c);
    // A colon in options only marks an argument, so strchr finding it must not make "-:" valid.
    if (!spec || c == ':') {
        error_ = std::string("unknown option -") + c;
        ++index_;
        return 0;
    }
    if (spec[1] == ':') {
        if (a[2] != '\0') {
            arg_ = a + 2;
            ++index_;
        } else if (index_ + 1 < argc && argv[index_ + 1]) {
            arg_ = argv[index_ + 1];
            index_ += 2;
        } else {
            error_ = std::string("option -") + c + " needs an argument";
            ++index_;
            return 0;
        }
    } else {
        if (a[2] != '\0') {
            error_ = std::string("option -") + c + " takes no argument";
            ++index_;
            return 0;
        }
        ++index_;
    }
    return c;
}

bool SPDir::exists(const std::string& path, int mode) {
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return false;
    if ((mode & 0x4000) && !S_ISDIR(st.st_mode)) return false;
    int want = 0;
    if (mode & 0x0100) want |= R_OK;
    if (mode & 0x0080) want |= W_OK;
    // A folder's entries cannot be reached without search permission: mode 0x4180 asks for read,
    // write and search.
    if ((mode & 0x4000) && want) want |= X_OK;
    return want == 0 || ::access(p.c_str(), want) == 0;
}

bool SPDir::readDir(const std::string& folder, std::vector<std::string>& names, const std::string& pattern, void*,
                    void*) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return false;
    for (const auto& e : it) {
        std::string n = e.path().filename().string();
        if (::fnmatch(pattern.c_str(), n.c_str(), FNM_CASEFOLD) == 0) names.push_back(n);
    }
    // Sorts the whole vector, including names the caller had already put in it.
    std::sort(names.begin(), names.end());
    return true;
}

bool SPDir::createDir(const std::string& path) {
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    // An error still counts as success if the folder is there.
    return !ec || std::filesystem::is_directory(p);
}
