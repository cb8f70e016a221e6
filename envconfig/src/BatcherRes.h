// The library's string table: names of keys, files and sections, and the texts of its errors. Kept in
// one place because the texts are part of what clients see and the names part of what is stored.
#pragma once

#include <cstdint>
#include <string>

namespace envconfig {

class BatcherRes {
public:
    // The text of a string id; empty for an id the table does not hold.
    std::string LoadResourceText(int32_t id) const;
};

} // namespace envconfig
