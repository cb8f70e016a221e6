// Access to one registry key of the suite's registry, as the server reads and writes its settings. A
// reader reports false for a missing value; a writer creates what is missing.
#pragma once

#include <cstdint>
#include <string>

#include "registry/registry.h"

class RegistryManager {
public:
    // The flags are the callers' form; reading and writing both go through the same key.
    RegistryManager(registry::HKEY root, const std::string& key, bool forWriting, bool = false);
    void setSubKeyName(const std::string& key) { key_ = key; }
    void appendSubKeyName(const std::string& sub);
    const std::string& keyName() const { return key_; }

    bool getValue(const std::string& name, int32_t* value) const;
    bool getValue(const std::string& name, std::string* value) const;
    bool setValue(const std::string& name, uint32_t value);
    bool setValue(const std::string& name, const std::string& value);

private:
    registry::HKEY root_;
    std::string key_;
};
