// The order both task lists take when the user sorts a grid column: keys compared as texts without regard
// to letter case, equal keys keeping their present order; a list whose keys already stand in that order
// is reversed instead, so sorting by the same column twice toggles between ascending and descending.
#pragma once
#include <string>
#include <vector>

namespace taskhost::engine {

// The present positions (from 0) of the items, in their new order.
std::vector<size_t> gridSortOrder(const std::vector<std::string>& keys);

} // namespace taskhost::engine
