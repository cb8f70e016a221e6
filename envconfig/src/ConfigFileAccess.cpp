// Profile-file access through the platform's profile calls on the current file.
#include "ConfigFileAccess.h"

#include "envconfig/envconfig.h"
#include "mdlGlobal.h"

#include "automation/error.h"
#include "profile/profile.h"

#include <vector>

namespace envconfig {

using automation::Variant;

std::string TrimBlanks(const std::string& text) {
    const size_t b = text.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return text.substr(b, text.find_last_not_of(' ') - b + 1);
}

void ConfigFileAccess::FileName(const std::string& name) {
    std::string trimmed = TrimBlanks(name);
    if (trimmed.empty()) RaiseConfigError(kIdInvalidConfigFile, 0, kSourceConfigFileAccess);
    fileName_ = std::move(trimmed);
    sharedFile_.clear();
}

void ConfigFileAccess::FileNames(const std::string& own, const std::string& shared) {
    FileName(own);
    sharedFile_ = TrimBlanks(shared);
}

const std::string& ConfigFileAccess::ReadFile(const std::string& section, const std::string& entry) const {
    if (sharedFile_.empty() || profile::readEntry(section, entry, fileName_)) return fileName_;
    return sharedFile_;
}

std::string ConfigFileAccess::GetAllSettings(const std::string& section) const {
    std::vector<char> buffer(static_cast<size_t>(sectionBufferSize_), '\0');
    const uint32_t n = profile::GetPrivateProfileSection(section.c_str(), buffer.data(),
                                                         static_cast<uint32_t>(buffer.size()), fileName_.c_str());
    return std::string(buffer.data(), std::min<size_t>(n, buffer.size()));
}

std::string ConfigFileAccess::ReadText(const std::string& section, const std::string& entry,
                                       const std::string& defaultValue) const {
    std::vector<char> buffer(static_cast<size_t>(entryBufferSize_), '\0');
    const uint32_t n =
        profile::GetPrivateProfileString(section.c_str(), entry.c_str(), defaultValue.c_str(), buffer.data(),
                                         static_cast<uint32_t>(buffer.size()), ReadFile(section, entry).c_str());
    return TrimBlanks(std::string(buffer.data(), std::min<size_t>(n, buffer.size())));
}

Variant ConfigFileAccess::ReadEntry(const std::string& section, const std::string& entry,
                                    const std::optional<Variant>& defaultValue) const {
    std::string text = ReadText(section, entry, defaultValue ? defaultValue->ToString() : std::string());
    if (automation::IsNumericText(text)) return Variant(Variant(text).ToInt32());
    return Variant(std::move(text));
}

namespace {

// A configuration file is lines of text: a line break or NUL in a written name or value would end the
// line early and let the rest become entries or sections of their own (a client's window layout could
// then set the macro runner's path). Names are also kept from closing the section header or the entry
// name, which would put the value under another name.
bool FitsOnOneLine(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

} // namespace

void ConfigFileAccess::WriteEntry(const std::string& section, const std::string& entry, const Variant& value) {
    const std::string text = value.ToString();
    if (!FitsOnOneLine(section) || !FitsOnOneLine(entry) || !FitsOnOneLine(text) ||
        section.find(']') != std::string::npos || entry.find('=') != std::string::npos)
        automation::RaiseError(automation::kInvalidProcedureCall, kSourceConfigFileAccess);
    if (!profile::WritePrivateProfileString(section.c_str(), entry.c_str(), text.c_str(), fileName_.c_str()))
        RaiseConfigError(kIdInvalidConfigFile, 0, kSourceConfigFileAccess);
}

} // namespace envconfig
