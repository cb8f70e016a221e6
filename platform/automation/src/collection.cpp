// The keyed collection: positions in a vector, keys folded to lower case in a hash map.
#include "automation/collection.h"

#include "text.h"

#include <algorithm>

namespace automation {

namespace {

bool IsKey(const Variant& v) { return v.type() == VarType::String; }

constexpr uint8_t kNone = 0;

} // namespace

std::span<const Member<Collection>> Collection::MemberTable() {
    static const Member<Collection> table[] = {
        {{"Add", CallKind::Method, 1, 1, 3, kNone},
         [](Collection& c, Args& a) {
             c.Add(a[0], a[1], a[2], a[3]);
             return Variant();
         }},
        {{"Count", CallKind::PropertyGet, 2, 0, 0, kNone}, [](Collection& c, Args&) { return Variant(c.Count()); }},
        {{"Item", CallKind::Method, 0, 1, 0, kNone}, [](Collection& c, Args& a) { return c.Item(a[0]); }},
        {{"Remove", CallKind::Method, 3, 1, 0, kNone},
         [](Collection& c, Args& a) {
             c.Remove(a[0]);
             return Variant();
         }},
    };
    return table;
}

// Gives a zero-based index into items_ or raises, so callers can use the result unchecked. A
// string is taken as a key even when it holds digits: "2" looks up the key "2", while the number 2
// gives index 1.
size_t Collection::PositionOf(const Variant& index) const {
    if (index.IsNull()) RaiseError(kInvalidUseOfNull);
    if (IsKey(index)) {
        auto found = byKey_.find(text::Fold(index.ToString()));
        if (found == byKey_.end()) RaiseError(kInvalidProcedureCall);
        // The map holds the entry itself rather than its position, so inserts and removals never
        // renumber it; the price is this linear search by pointer.
        auto it = std::find(items_.begin(), items_.end(), found->second);
        return static_cast<size_t>(it - items_.begin());
    }
    const int32_t pos = index.ToInt32();
    if (pos < 1 || pos > Count()) RaiseError(kSubscriptOutOfRange);
    return static_cast<size_t>(pos - 1);
}

// Every check and lookup comes before the first change, so a rejected call leaves both containers
// as they were.
void Collection::Add(Variant item, const Variant& key, const Variant& before, const Variant& after) {
    const bool hasKey = !key.IsMissing();
    const bool hasBefore = !before.IsMissing();
    const bool hasAfter = !after.IsMissing();
    if (hasBefore && hasAfter) RaiseError(kInvalidProcedureCall);
    std::string folded;
    if (hasKey) {
        if (!IsKey(key)) RaiseError(kTypeMismatch);
        folded = text::Fold(key.ToString());
        if (byKey_.count(folded)) RaiseError(kDuplicateKey);
    }
    // With three items, before 1 gives 0, after 3 gives 3, and neither also gives 3, the end.
    size_t at = items_.size();
    if (hasBefore) at = PositionOf(before);
    if (hasAfter) at = PositionOf(after) + 1;
    // The entry keeps the key as the caller spelled it; only the map's copy is folded.
    auto entry = std::make_shared<Entry>(Entry{std::move(item), hasKey ? key.ToString() : std::string(), hasKey});
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), entry);
    if (hasKey) byKey_.emplace(std::move(folded), std::move(entry));
}

void Collection::Remove(const Variant& index) {
    const size_t at = PositionOf(index);
    // The map goes first because the key is read from the entry about to be erased.
    if (items_[at]->keyed) byKey_.erase(text::Fold(items_[at]->key));
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
}

// The reference points into the entry, so later inserts don't disturb it.
const Variant& Collection::Item(const Variant& index) const { return items_[PositionOf(index)]->item; }

bool Collection::Contains(const std::string& key) const { return byKey_.count(text::Fold(key)) != 0; }

} // namespace automation
