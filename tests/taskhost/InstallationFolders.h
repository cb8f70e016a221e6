// The folders and settings of a scheduler installation of its own, without anything of a test framework,
// so that benchmarks lay one out as the tests do: registry, Windows folder, temporary folder, home and work
// folder, the configuration service registered beside "Rendition.cfg" and the product file, and the
// scheduler settings that have no default. The environment points at it afterwards.
#pragma once
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "automation/creation.h"
#include "automation/error.h"
#include "registry/registry.h"

namespace installation {

namespace fs = std::filesystem;

inline const std::string kSched = "SOFTWARE\\Talvex\\KX Reports\\Scheduler\\";

// Lays the installation out below root; answers "" or what failed.
inline std::string Lay(const fs::path& root) {
  for (auto d : {"registry", "windows", "install", "tmp", "home", "work"}) fs::create_directories(root / d);
  ::setenv("SUITE_REGISTRY_ROOT", (root / "registry").c_str(), 1);
  ::setenv("SUITE_WINDOWS_DIR", (root / "windows").c_str(), 1);
  ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
  ::setenv("HOME", (root / "home").c_str(), 1);
  fs::copy_file(ENVCONFIG_LIBRARY, root / "install" / "libenvconfig.so", fs::copy_options::overwrite_existing);
  std::ofstream(root / "install" / "Rendition.cfg")
      << "[Rendition]\nBase Rendition Company=Talvex\nBase Rendition Name=KX Reports\n";
  std::ofstream(root / "install" / "KX Reports.ini")
      << "[Talvex Locations]\nScheduler WorkSpace=" << (root / "work").string() << "\n";
  try {
    automation::RegisterServerLibrary((root / "install" / "libenvconfig.so").string());
  } catch (const automation::AutomationError& e) {
    return "the configuration service could not be registered: " + e.description();
  }
  for (auto [key, name, value] : std::initializer_list<std::array<const char*, 3>>{
           {"Components", "Error Log File", "requests.log"},
           {"Components", "Messages", "TalvexMsg.Messages"},
           {"Components", "Send", "TalvexSend.Sender"},
           {"Components", "Local Database", "schedule.mdb"},
           {"Job Types", "Ravelwick", "rpt"},
           {"Job Types", "Macro", "mac"},
           {"Job Types", "Mondrovia", "mdv"}})
    if (registry::writeString(registry::HKEY_LOCAL_MACHINE, kSched + key, name, value, registry::REG_SZ) != 0)
      return std::string("the setting ") + key + "\\" + name + " could not be written";
  return {};
}

}  // namespace installation
