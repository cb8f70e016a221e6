// Registry access of the services library over the suite's registry: numbers are REG_DWORD values read as
// signed, texts REG_SZ values.
#include "talsp/RegistryManager.h"

RegistryManager::RegistryManager(registry::HKEY root, const std::string& key, bool, bool)
    : root_(root), key_(key) {}

void RegistryManager::appendSubKeyName(const std::string& sub) {
    if (!key_.empty() && key_.back() != '\\') key_ += "\\";
    key_ += sub;
}

bool RegistryManager::getValue(const std::string& name, int32_t* value) const {
    auto v = registry::readDword(root_, key_, name);
    if (!v) return false;
    if (value) *value = static_cast<int32_t>(*v);
    return true;
}

bool RegistryManager::getValue(const std::string& name, std::string* value) const {
    auto v = registry::readString(root_, key_, name);
    if (!v) return false;
    if (value) *value = *v;
    return true;
}

// A value that already holds what is written is left alone: every write replaces the hive file and waits
// for the disk, and the server writes all its settings back at each start.
bool RegistryManager::setValue(const std::string& name, uint32_t value) {
    if (registry::readDword(root_, key_, name) == value) return true;
    return registry::writeDword(root_, key_, name, value) == registry::ERROR_SUCCESS;
}

bool RegistryManager::setValue(const std::string& name, const std::string& value) {
    if (registry::readString(root_, key_, name) == value) return true;
    return registry::writeString(root_, key_, name, value) == registry::ERROR_SUCCESS;
}
