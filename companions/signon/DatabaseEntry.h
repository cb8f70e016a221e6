// One configured database of the "Databases" section: its entry's name and value.
#pragma once

#include <string>

namespace signon {

struct DatabaseEntry {
    std::string DatabaseName;
    std::string ConnectionString;
};

} // namespace signon
