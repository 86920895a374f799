// The named-id table: widget name -> id, as kit_add_resources generates it.
#pragma once

#include <vector>

#include "kit/core/kit_types.h"
#include "kit/res/res_bundle.h"

namespace SOUI {

class SNamedIdTable {
 public:
  // Copies the table; `sorted` promises code-unit order (binary search), otherwise it is sorted
  // here. A name is read up to its terminator, at most 51 units.
  void Init(const KitNamedId* table, int count, bool sorted);
  // 0 when the name is unknown.
  int Name2ID(std::u16string_view name) const;
  // Empty when no entry has the id.
  SStringW ID2Name(int id) const;
  size_t Count() const { return entries_.size(); }

 private:
  struct Entry {
    SStringW name;
    int id;
  };
  std::vector<Entry> entries_;
};

}  // namespace SOUI
