// The keyed collection automation clients know: items at 1-based positions, optional text keys that are
// unique without regard to case, add before or after an item, remove, look up by position or key, count
// and enumerate. It is an automation object itself, so it can be handed out to clients as it is.
#pragma once

#include "automation/dispatch.h"

#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace automation {

class Collection : public DispatchImpl<Collection> {
public:
    static constexpr std::string_view kClassName = "Collection";
    static std::span<const Member<Collection>> MemberTable();

    // before and after name an item by position (number) or key (text); at most one of them is given.
    // A key already present raises 457; a bad position 9; an unknown key 5.
    void Add(Variant item, const Variant& key = Variant::Missing(), const Variant& before = Variant::Missing(),
             const Variant& after = Variant::Missing());
    void Remove(const Variant& index);
    const Variant& Item(const Variant& index) const;
    int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
    bool Contains(const std::string& key) const;

    // Enumeration in position order.
    auto begin() const { return Iterator{items_.begin()}; }
    auto end() const { return Iterator{items_.end()}; }

private:
    struct Entry {
        Variant item;
        std::string key;  // as given
        bool keyed;
    };
    using Entries = std::vector<std::shared_ptr<Entry>>;

    struct Iterator {
        Entries::const_iterator it;
        const Variant& operator*() const { return (*it)->item; }
        Iterator& operator++() { ++it; return *this; }
        bool operator==(const Iterator&) const = default;
    };

    size_t PositionOf(const Variant& index) const;  // 0-based

    Entries items_;
    std::unordered_map<std::string, std::shared_ptr<Entry>> byKey_;  // folded key -> entry
};

} // namespace automation
