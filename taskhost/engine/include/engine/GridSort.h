// The order both task lists take when the user sorts a grid column: keys compared as texts without regard
// to letter case, equal keys keeping their present order; a list whose keys already stand in that order
// is reversed instead, so sorting by the same column twice toggles between ascending and descending.
#pragma once
#include <string>
#include <vector>

namespace taskhost::engine {

// The present positions (from 0) of the items, in their new order.
std::vector<size_t> gridSortOrder(const std::vector<std::string>& keys);

// The items in the order of their keys (keyOf gives an item's key for the column).
template <class Item, class KeyOf>
std::vector<Item> gridSorted(const std::vector<Item>& items, KeyOf keyOf) {
    std::vector<std::string> keys;
    keys.reserve(items.size());
    for (const auto& item : items) keys.push_back(keyOf(*item));
    std::vector<Item> order;
    order.reserve(items.size());
    for (size_t old : gridSortOrder(keys)) order.push_back(items[old]);
    return order;
}

} // namespace taskhost::engine
