// Named values of a UI definition: colours and strings that layouts reference by name
// ("@color/accent", "@string/nav_junk").
//
// A table is sorted by name (UTF-16 code units, case-sensitive) and searched by binary search.
// Names are at most kMaxNameLength units: a longer one is refused (logged), never cut. Loading
// keeps every entry whose value parses; merging adds only names the table lacks.
#pragma once

#include <pugixml.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/kit_types.h"

namespace SOUI {

inline constexpr size_t kMaxNameLength = 49;

template <class V>
class SNamedValue {
 public:
  struct Entry {
    SStringW name;
    V value;
  };
  virtual ~SNamedValue() = default;

  // Appends one entry per child element (element name, "value" attribute), then sorts.
  // Returns the number of entries added.
  size_t Init(pugi::xml_node node);
  // Adds the entries of `other` whose names this table lacks; returns how many were added.
  size_t Merge(const SNamedValue& other);
  void Clear() { entries_.clear(); }

  const V* Find(std::u16string_view name) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                               [](const Entry& e, std::u16string_view n) { return std::u16string_view(e.name) < n; });
    return (it != entries_.end() && it->name == name) ? &it->value : nullptr;
  }
  size_t Count() const { return entries_.size(); }
  const std::vector<Entry>& entries() const { return entries_; }

 protected:
  virtual std::optional<V> ParseValue(std::u16string_view text) const = 0;

 private:
  void Sort() {
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  }
  std::vector<Entry> entries_;
};

class SNamedColor : public SNamedValue<COLORREF> {
 protected:
  std::optional<COLORREF> ParseValue(std::u16string_view text) const override;
};

class SNamedString : public SNamedValue<SStringW> {
 protected:
  std::optional<SStringW> ParseValue(std::u16string_view text) const override { return SStringW(text); }
};

// Logs a refused name (kept here so the template stays small).
void LogRefusedName(pugi::xml_node node);
SStringW NodeName16(pugi::xml_node node);
SStringW NodeValue16(pugi::xml_node node);

template <class V>
size_t SNamedValue<V>::Init(pugi::xml_node node) {
  size_t added = 0;
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    SStringW name = NodeName16(child);
    if (name.empty() || name.size() > kMaxNameLength) {
      LogRefusedName(child);
      continue;
    }
    if (auto v = ParseValue(NodeValue16(child))) {
      entries_.push_back({std::move(name), std::move(*v)});
      ++added;
    }
  }
  Sort();
  return added;
}

template <class V>
size_t SNamedValue<V>::Merge(const SNamedValue& other) {
  std::vector<Entry> missing;
  for (const Entry& e : other.entries_) {
    if (!Find(e.name)) missing.push_back(e);
  }
  // Two entries of `other` with one name: the first (in its sorted order) wins, as Find does.
  missing.erase(
      std::unique(missing.begin(), missing.end(), [](const Entry& a, const Entry& b) { return a.name == b.name; }),
      missing.end());
  entries_.insert(entries_.end(), missing.begin(), missing.end());
  Sort();
  return missing.size();
}

}  // namespace SOUI
