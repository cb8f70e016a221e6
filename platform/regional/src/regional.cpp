/*
 * Looks up the time separator by trying the stored sTime value, then the locale's T_FMT pattern,
 * which TimeSeparatorOfFormat scans as plain text, and at last ':'.
 */
#include "regional/regional.h"

#include <langinfo.h>
#include <locale.h>

#include "registry/registry.h"

namespace regional {

namespace {
const char* const kInternational = "Control Panel\\International";
}

std::string TimeSeparatorOfFormat(const std::string& format) {
  for (std::size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != '%') continue;
    std::size_t c = i + 1;
    // Flags and widths of the GNU form ("%-H", "%02H") sit between the '%' and the conversion.
    while (c < format.size() && (format[c] == '-' || format[c] == '_' || format[c] == '0' || format[c] == '^' ||
                                 format[c] == '#' || (format[c] >= '1' && format[c] <= '9')))
      ++c;
    if (c >= format.size()) break;
    const char k = format[c];
    // The combined forms all separate with ':'.
    if (k == 'T' || k == 'R' || k == 'r') return ":";
    if (k == 'H' || k == 'I' || k == 'k' || k == 'l') {
      // The text up to the next '%' is the separator, so "%H.%M" gives "."; in "%H%M" the next '%'
      // sits at c + 1 and the result is empty.
      const std::size_t next = format.find('%', c + 1);
      if (next == std::string::npos || next == c + 1) return "";
      return format.substr(c + 1, next - c - 1);
    }
    // Skips the conversion character as well, so the second '%' of "%%H" is not taken for the
    // start of an hour field.
    i = c;
  }
  return "";
}

std::string TimeSeparator() {
  if (auto chosen = registry::readString(registry::HKEY_CURRENT_USER, kInternational, "sTime");
      chosen && !chosen->empty())
    return *chosen;
  std::string separator;
  if (locale_t loc = ::newlocale(LC_TIME_MASK, "", nullptr)) {
    if (const char* format = ::nl_langinfo_l(T_FMT, loc)) separator = TimeSeparatorOfFormat(format);
    ::freelocale(loc);
  }
  return separator.empty() ? ":" : separator;
}

}  // namespace regional
