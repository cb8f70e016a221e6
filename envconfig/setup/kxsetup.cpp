// kxsetup: the installation step of the scheduler group. It registers the class libraries it is given
// and those beside it that carry the registration entry point (at least the configuration library), fills
// in the scheduler settings that have no default where they are missing, creates the running user's work
// folder, takes back from other users what an earlier version left them in the user's data folder, and
// prints every step. It never overwrites a setting that is already there, so running it again is safe.
//
//   kxsetup [library.so ...]
//
// A program of its own because it runs before any scheduler program can: they all need what it writes.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "automation/creation.h"
#include "automation/dispatch.h"
#include "envconfig/envconfig.h"
#include "automation/error.h"
#include "automation/server.h"
#include "files/files.h"
#include "profile/profile.h"
#include "registry/registry.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kConfigurationLibrary = "libenvconfig.so";
constexpr const char* kRenditionFile = "Rendition.cfg";

// The settings the configuration service refuses to start without (there is no default for them), and
// the values a Linux installation gets: the request-error log is a file of the work folder, the message
// and send components are named by their class identifiers, the job types by file extensions.
struct RequiredSetting {
    const char* key;  // below the scheduler key
    const char* name;
    const char* value;
};
constexpr RequiredSetting kRequired[] = {
    {"Components", "Error Log File", "requests.log"},
    {"Components", "Messages", "TalvexMsg.Messages"},
    {"Components", "Send", "TalvexSend.Sender"},
    // The scheduler's request class that launcher creates; empty by default, which leaves launcher
    // nothing to hand its request to.
    {"Components", "Service Request", "TalvexBatcher.ServiceRequest"},
    {"Job Types", "Ravelwick", "rpt"},
    {"Job Types", "Macro", "mac"},
    {"Job Types", "Mondrovia", "mdv"},
};

fs::path ProgramFolder() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::runtime_error("cannot find the program's own folder: " + ec.message());
    return self.parent_path();
}

bool LooksLikeSharedLibrary(const fs::path& p) {
    const std::string name = p.filename().string();
    return name.size() > 3 && (name.ends_with(".so") || name.find(".so.") != std::string::npos);
}

// Whether the library exports the registration entry point. A library that cannot be loaded at all
// (missing dependencies) is reported and left out: it is not ours to register.
bool HasRegistrationEntry(const fs::path& library, std::string& why) {
    void* handle = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        const char* e = ::dlerror();
        why = e ? e : "cannot be loaded";
        return false;
    }
    bool found = ::dlsym(handle, automation::kRegisterServerName) != nullptr;
    ::dlclose(handle);
    if (!found) why = "no registration entry point";
    return found;
}

// A registry value is present when it exists with any kind; a text value that is empty counts as
// missing, because every one of these settings is refused when empty.
bool RegistryValuePresent(const std::string& key, const std::string& name) {
    registry::HKEY k = nullptr;
    if (registry::RegOpenKeyEx(registry::HKEY_LOCAL_MACHINE, key, &k) != registry::ERROR_SUCCESS) return false;
    uint32_t type = 0, size = 0;
    bool present = registry::RegQueryValueEx(k, name, &type, nullptr, &size) == registry::ERROR_SUCCESS;
    registry::RegCloseKey(k);
    if (!present) return false;
    if (type != registry::REG_SZ && type != registry::REG_EXPAND_SZ) return true;
    auto text = registry::readString(registry::HKEY_LOCAL_MACHINE, key, name);
    return text && !text->empty();
}

void CreateFolder(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) {
        std::printf("folder %s exists\n", folder.c_str());
        return;
    }
    if (!fs::create_directories(folder, ec) || ec)
        throw std::runtime_error("cannot create the folder " + folder.string() + ": " + ec.message());
    std::printf("created folder %s\n", folder.c_str());
}

void NarrowDataFolder() {
    try {
        const auto narrowed = files::narrowUserDataDirectory();
        for (const auto& p : narrowed) {
            struct stat st {};
            ::lstat(p.c_str(), &st);
            std::printf("narrowed %s to %04o (it was open to other users)\n", p.c_str(),
                        static_cast<unsigned>(st.st_mode & 07777));
        }
    } catch (const std::system_error& e) {
        std::printf("note: the data folder was not narrowed: %s\n", e.what());
    }
}

int Run(const std::vector<std::string>& given) {
    const fs::path here = ProgramFolder();
    int failures = 0;

    // 1. Registration: the libraries named on the command line (each must register), then those beside
    // the program that carry the entry point. Each file is registered once under its full path.
    std::vector<fs::path> libraries;
    std::set<fs::path> seen;
    auto add = [&](const fs::path& p) {
        std::error_code ec;
        fs::path full = fs::canonical(p, ec);
        if (ec) full = fs::absolute(p);
        if (seen.insert(full).second) libraries.push_back(full);
    };
    for (const auto& g : given) add(g);
    const size_t givenCount = libraries.size();
    std::vector<fs::path> beside;
    for (const auto& entry : fs::directory_iterator(here))
        if (entry.is_regular_file() && LooksLikeSharedLibrary(entry.path())) beside.push_back(entry.path());
    std::sort(beside.begin(), beside.end());
    for (const auto& p : beside) add(p);

    bool configurationRegistered = false;
    for (size_t i = 0; i < libraries.size(); ++i) {
        const fs::path& lib = libraries[i];
        const bool required = i < givenCount || lib.filename() == kConfigurationLibrary;
        std::string why;
        if (!HasRegistrationEntry(lib, why)) {
            if (required) {
                std::fprintf(stderr, "kxsetup: cannot register %s: %s\n", lib.c_str(), why.c_str());
                ++failures;
            } else {
                std::printf("skipped %s (%s)\n", lib.c_str(), why.c_str());
            }
            continue;
        }
        try {
            automation::RegisterServerLibrary(lib.string());
            std::printf("registered %s\n", lib.c_str());
            if (lib.filename() == kConfigurationLibrary) configurationRegistered = true;
        } catch (const automation::AutomationError& e) {
            std::fprintf(stderr, "kxsetup: registering %s failed: error %d %s\n", lib.c_str(), e.number(),
                         e.description().c_str());
            ++failures;
        }
    }
    if (!configurationRegistered) {
        std::fprintf(stderr, "kxsetup: the configuration library %s was not registered (it belongs in %s)\n",
                     kConfigurationLibrary, here.c_str());
        return 1;
    }
    // A library that should have registered and did not: stop before any setting is written, so that a
    // corrected second run starts from the same state.
    if (failures) return 1;

    // 2. The installation's names, from the file the configuration library itself reads.
    const fs::path rendition = here / kRenditionFile;
    const std::string company = profile::readEntry("Rendition", "Base Rendition Company", "", rendition.string());
    const std::string product = profile::readEntry("Rendition", "Base Rendition Name", "", rendition.string());
    if (company.empty() || product.empty()) {
        std::fprintf(stderr, "kxsetup: %s does not name the company and the product (section [Rendition])\n",
                     rendition.c_str());
        return 1;
    }
    std::printf("installation %s / %s\n", company.c_str(), product.c_str());

    // 3. The scheduler settings without default, only where they are missing.
    const std::string schedulerKey = "SOFTWARE\\" + company + "\\" + product + "\\Scheduler\\";
    for (const auto& s : kRequired) {
        const std::string key = schedulerKey + s.key;
        const std::string shown = "HKEY_LOCAL_MACHINE\\" + key + "\\" + s.name;
        if (RegistryValuePresent(key, s.name)) {
            std::printf("kept %s (already set)\n", shown.c_str());
            continue;
        }
        if (registry::writeString(registry::HKEY_LOCAL_MACHINE, key, s.name, s.value) != registry::ERROR_SUCCESS) {
            std::fprintf(stderr, "kxsetup: cannot write %s\n", shown.c_str());
            ++failures;
            continue;
        }
        std::printf("set %s = %s\n", shown.c_str(), s.value);
    }

    // 4. The work folder of the user running this (local database and request-error log go there). It is
    // each user's own: read as the scheduler reads it (the user's settings, else the installation's, else
    // the user's data folder), so nothing is written into the installation's file that every user reads.
    const std::string productFile = (here / (product + ".ini")).string();
    std::string workspace;
    try {
        automation::ObjectRef app = automation::CreateObject(envconfig::kAppInstanceClsid);
        workspace = app->Get("BatcherEnv").ToObject()->Get("WorkSpace").ToString();
    } catch (const automation::AutomationError& e) {
        std::fprintf(stderr, "kxsetup: the settings cannot be read: error %d %s\n", e.number(), e.description().c_str());
        return 1;
    }
    std::printf("work folder of this user: %s\n", workspace.c_str());
    if (auto shared = profile::readEntry("Talvex Locations", "Scheduler WorkSpace", productFile); shared && !shared->empty())
        std::printf("note: %s [Talvex Locations] Scheduler WorkSpace = %s is the work folder of every user of this\n"
                    "  installation who has none of their own; its database is run by one scheduler at a time\n",
                    productFile.c_str(), shared->c_str());
    if (!workspace.empty()) CreateFolder(workspace);
    // Temporary files of the scheduler go to the temporary folder; it must exist too.
    CreateFolder(files::tempDirectory());

    // 5. What an earlier version left other users able to read in the user's data folder (its settings,
    // registry and database), taken back once.
    NarrowDataFolder();
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> given(argv + 1, argv + argc);
    for (const auto& g : given)
        if (g == "-h" || g == "--help") {
            std::printf("usage: kxsetup [library.so ...]\n"
                        "Registers the class libraries given and those beside kxsetup, fills the scheduler\n"
                        "settings that have no default where they are missing and creates the work folder\n"
                        "of the user who runs it.\n");
            return 0;
        }
    try {
        return Run(given);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kxsetup: %s\n", e.what());
        return 1;
    }
}
