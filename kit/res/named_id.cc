/*
 * Holds names and ids in one vector sorted by name, so that Name2ID can use binary search while
 * ID2Name scans for the first match.
 */
#include "kit/res/named_id.h"

#include <algorithm>

namespace SOUI {

void SNamedIdTable::Init(const KitNamedId* table, int count, bool sorted) {
  entries_.clear();
  for (int i = 0; table && i < count; ++i) {
    const KitNamedId& e = table[i];
    size_t len = 0;
    while (len < 51 && e.name[len] != 0) ++len;
    const SStringW name(e.name, len);
    entries_.push_back({name, e.id});
  }
  // A wrong promise of order is caught here, as lower_bound would miss names. Stable sorting keeps
  // duplicates in table order, so Name2ID returns the first.
  if (!sorted || !std::is_sorted(entries_.begin(), entries_.end(),
                                 [](const Entry& a, const Entry& b) { return a.name < b.name; })) {
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  }
}

int SNamedIdTable::Name2ID(std::u16string_view name) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                             [](const Entry& e, std::u16string_view n) { return std::u16string_view(e.name) < n; });
  return (it != entries_.end() && it->name == name) ? it->id : 0;
}

SStringW SNamedIdTable::ID2Name(int id) const {
  for (const Entry& e : entries_)
    if (e.id == id) return e.name;
  return {};
}

}  // namespace SOUI
