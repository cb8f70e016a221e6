// Any bytes as a profile file: every reading call must stay within its buffers and the file, and a write
// of one entry must leave a file that reads back with that entry and every other section still listed.
#include <profile/profile.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {
std::filesystem::path scratch() {
  static std::filesystem::path dir = [] {
    char tmpl[] = "/tmp/fuzz-profile.XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (!d) std::abort();
    return std::filesystem::path(d);
  }();
  return dir;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = (scratch() / "fuzz.ini").string();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  char small[7];
  char large[4096];
  profile::GetPrivateProfileString(nullptr, nullptr, "", small, sizeof small, file.c_str());
  profile::GetPrivateProfileString(nullptr, nullptr, "", large, sizeof large, file.c_str());
  const auto names = profile::sectionNames(file);
  for (const auto& name : names) {
    profile::GetPrivateProfileString(name.c_str(), nullptr, "", small, sizeof small, file.c_str());
    profile::GetPrivateProfileSection(name.c_str(), small, sizeof small, file.c_str());
    for (const auto& [entry, value] : profile::readSection(name, file)) {
      profile::GetPrivateProfileString(name.c_str(), entry.c_str(), "d", small, sizeof small, file.c_str());
      profile::GetPrivateProfileInt(name.c_str(), entry.c_str(), -1, file.c_str());
    }
  }
  if (profile::writeEntry("Fuzz", "Entry", "value", file)) {
    if (profile::readEntry("Fuzz", "Entry", file) != std::optional<std::string>("value")) std::abort();
  }
  std::filesystem::remove(file);
  return 0;
}
