// The string table (language 1033). The texts are quoted exactly as clients have always seen them,
// spelling included.
#include "BatcherRes.h"

namespace envconfig {

// Looks a text up by number in a fixed switch and keeps no state, so a temporary object serves as
// well as a held one. The texts are not only messages: BatcherEnv::Refresh builds its registry
// path and its configuration file section names from texts fetched here, so changing such a text
// also changes where settings are looked for.
std::string BatcherRes::LoadResourceText(int32_t id) const {
    switch (id) {
    case 101: return "SOFTWARE";
    case 102: return "Rendition.cfg";
    case 103: return "Rendition";
    case 104: return "Base Rendition Company";
    case 105: return "Base Rendition Name";
    case 201: return "Scheduler";
    case 202: return "Please provide file extension for Ravelwick report";
    case 203: return "Please provide file extension for Mondrovia report";
    case 204: return "Please provide file extension for Macro script";
    case 205: return "Databases";
    case 206: return "Talvex Locations";
    case 207: return "Macros";
    // The same text as 201 under its own id; a change to one does not reach the other.
    case 208: return "Scheduler";
    case 401: return "Can not connect to the specified computer.";
    case 402: return "Unable to create new registry key.";
    case 403: return "The specified registy key is invalid.";
    case 404: return "Unable to remove the selected registry key.";
    case 405: return "Unable to modify the selected registry value.";
    case 406: return "Unable to delete the selected registry value.";
    case 407: return "Unable to query the registry key's info.";
    case 408: return "Unable to query the regisry key's name.";
    case 409: return "There is no more registry sub keys to be queried.";
    case 410: return "Unable to query the specify registry value.";
    case 501: return "Please provide a valid configuration file";
    // An unknown id raises nothing, so a wrong number shows up only as an empty name or message.
    default: return {};
    }
}

} // namespace envconfig
