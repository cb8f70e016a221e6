// For the tests of programs that create AppInstance: installs a copy of the built configuration library
// in a folder of the test's own, with the "Rendition.cfg" that names the product, registers that copy in
// the current registry root (SUITE_REGISTRY_ROOT), and writes the settings that creation requires.
// Link the target envconfig_testing; it depends on the library and tells where the built file is.
#pragma once

#include "automation/creation.h"
#include "registry/registry.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <tuple>

namespace envconfig::testing {

struct Installation {
    std::filesystem::path folder;   // holds the library copy, Rendition.cfg and the product file
    std::filesystem::path library;
    std::string company, product;

    // Registry key of the scheduler settings ("SOFTWARE\company\product\Scheduler\").
    std::string SchedulerKey() const { return "SOFTWARE\\" + company + "\\" + product + "\\Scheduler\\"; }
    // Product configuration file (beside the library); the corporate one is company + ".ini" in the
    // Windows folder (SUITE_WINDOWS_DIR).
    std::filesystem::path ProductFile() const { return folder / (product + ".ini"); }
};

inline Installation Install(const std::filesystem::path& folder, const std::string& company = "Talvex",
                            const std::string& product = "KX Reports") {
    Installation i{folder, folder / "libenvconfig.so", company, product};
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(ENVCONFIG_LIBRARY_FILE, i.library, std::filesystem::copy_options::overwrite_existing);
    std::ofstream(folder / "Rendition.cfg") << "[Rendition]\nBase Rendition Company=" << company
                                            << "\nBase Rendition Name=" << product << "\n";
    automation::RegisterServerLibrary(i.library.string());
    return i;
}

// The settings without default: the error log, message and send components and the three job-type lists.
inline void WriteRequiredSettings(const Installation& i) {
    const std::string key = i.SchedulerKey();
    for (const auto& [sub, name, value] :
         {std::tuple<std::string, std::string, std::string>{"Components", "Error Log File", "sched.log"},
          {"Components", "Messages", "TalvexMsg.Messages"},
          {"Components", "Send", "TalvexSend.Sender"},
          {"Job Types", "Ravelwick", "rpt"},
          {"Job Types", "Macro", "mac"},
          {"Job Types", "Mondrovia", "mdv"}}) {
        if (registry::writeString(registry::HKEY_LOCAL_MACHINE, key + sub, name, value) != registry::ERROR_SUCCESS)
            throw std::runtime_error("cannot write the registry setting " + key + sub + "\\" + name);
    }
}

} // namespace envconfig::testing
