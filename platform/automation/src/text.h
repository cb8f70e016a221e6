// Letter-case rules shared inside the automation layer: member names, class identifiers and collection
// keys all compare without regard to case (ASCII letters).
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace automation::text {

inline bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

inline std::string Fold(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace automation::text
