// signon's string table and folder.
#include "modMain.h"

#include "process/process.h"

#include <map>

namespace signon {

std::string GetResString(int32_t id) {
    // Built on the first call and kept for later ones; main already needs text 10 before
    // QApplication exists. Text 11 has no pattern after "Macros|": BuildFilter puts "*.mac" there.
    static const std::map<int32_t, std::string> table = {
        {1, "Database Connection"},
        {2, "Login"},
        {3, "&Proxy Login"},
        {4, "&Name"},
        {5, "P&assword"},
        {6, "&Test"},
        {7, "&Create"},
        {8, "OK"},
        {9, "Cancel"},
        {10, "Request Server Configuration"},
        {11, "Macros|;All files|*.*"},
        {12, "&Schema"},
        {41, "Unable to start Talvex Service layer"},
        {42, "Name required"},
        {43, "Unable to connect"},
        {44, "Success"},
        {45, "[None]"},
        {46, "TalvexKXInstMgr60.AppInstance"},
    };
    // A lookup by find leaves the const table unchanged when the number is unknown.
    const auto it = table.find(id);
    return it == table.end() ? std::string() : it->second;
}

// The process:: qualifier matters: without it the function would call itself endlessly.
std::string ProgramFolder() { return process::ProgramFolder(); }

} // namespace signon
