// The user's regional settings. A value the user chose is kept under HKEY_CURRENT_USER
// "Control Panel\International" (as the settings window writes it); without one, the value follows the
// locale the process runs in (LC_ALL, LC_TIME, LANG), and without a usable locale the neutral default.
#pragma once

#include <string>

namespace regional {

// What separates hours, minutes and seconds in a time of day shown to the user (":" by default).
std::string TimeSeparator();

// The separator that a time format of the C library ("%H.%M.%S") puts after its hours; empty when the
// format shows no hours followed by another field.
std::string TimeSeparatorOfFormat(const std::string& format);

}  // namespace regional
