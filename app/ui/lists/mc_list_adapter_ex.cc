/*
 * Keeps the selected rows as merged ranges and changes them for clicks, bands and drops.
 * SRowRanges leaves no two ranges overlapping or adjacent, so a lookup needs to check one
 * neighbour. SMcListAdapterExBase steers them with two anchors, one for Shift clicks and one for
 * the band. A drop has MoveRows reorder the data before the selection is set on the rows' new
 * places.
 */
#include "app/ui/lists/mc_list_adapter_ex.h"

#include <algorithm>

namespace SOUI {

void SRowRanges::Add(int first, int last) {
  if (first > last) std::swap(first, last);
  // Merge with every range that touches [first, last].
  auto it = ranges_.upper_bound(first);
  // With 1-3 and 7-9 stored, adding 4-6 steps back to 1-3 and ends as 1-9. The 64-bit sums keep
  // the -1 and +1 from overflowing.
  if (it != ranges_.begin() && int64_t{std::prev(it)->second} >= int64_t{first} - 1) --it;
  while (it != ranges_.end() && int64_t{it->first} <= int64_t{last} + 1) {
    first = std::min(first, it->first);
    last = std::max(last, it->second);
    it = ranges_.erase(it);
  }
  ranges_[first] = last;
}

void SRowRanges::Remove(int row) {
  auto it = ranges_.upper_bound(row);
  if (it == ranges_.begin()) return;
  --it;
  const int first = it->first, last = it->second;
  if (row > last) return;
  ranges_.erase(it);
  // Removing 5 from 3-8 leaves 3-4 and 6-8; at an end of the range one piece is not stored.
  if (first < row) ranges_[first] = row - 1;
  if (row < last) ranges_[row + 1] = last;
}

bool SRowRanges::Contains(int row) const {
  auto it = ranges_.upper_bound(row);
  return it != ranges_.begin() && std::prev(it)->second >= row;
}

std::vector<int> SRowRanges::Rows() const {
  std::vector<int> rows;
  for (const auto& [first, last] : ranges_)
    for (int64_t r = first; r <= last; ++r) rows.push_back(static_cast<int>(r));
  return rows;
}

int64_t SRowRanges::Count() const {
  int64_t n = 0;
  for (const auto& [first, last] : ranges_) n += int64_t{last} - first + 1;
  return n;
}

void SMcListAdapterExBase::ToggleItemSelected(int row) {
  if (row < 0) return;
  if (selected_.Contains(row))
    selected_.Remove(row);
  else
    selected_.Add(row, row);
  anchor_ = row;
}

void SMcListAdapterExBase::SelectItemRange(int row) {
  if (row < 0) return;
  selected_.Clear();
  selected_.Add(anchor_ < 0 ? row : anchor_, row);
  // An existing anchor stays, so repeated Shift clicks pivot on the same row.
  if (anchor_ < 0) anchor_ = row;
}

void SMcListAdapterExBase::SelectSingleItem(int row) {
  selected_.Clear();
  if (row >= 0) selected_.Add(row, row);
  anchor_ = band_anchor_ = row;
}

void SMcListAdapterExBase::ExtendBandSelection(int row) {
  if (row < 0) return;
  // A band from empty space anchors at the first row it reaches.
  if (band_anchor_ < 0) band_anchor_ = row;
  // Starting afresh lets a shrinking band release rows it no longer covers.
  selected_.Clear();
  selected_.Add(band_anchor_, row);
  anchor_ = band_anchor_;
}

void SMcListAdapterExBase::DropSelectedItems(int target) {
  const int count = getCount();
  if (target < 0 || target > count || selected_.Count() == 0) return;
  std::vector<int> rows = selected_.Rows();
  // The selection may name rows the data no longer has, and MoveRows is promised valid ones.
  rows.erase(std::remove_if(rows.begin(), rows.end(), [count](int r) { return r >= count; }), rows.end());
  if (rows.empty()) return;
  // Taking out selected rows above the target shifts it up: rows 1, 2 and 5 dropped at 4 give
  // before = 2, so they land at 2-4.
  const int before = static_cast<int>(std::lower_bound(rows.begin(), rows.end(), target) - rows.begin());
  const int first = target - before;  // where the moved rows begin in the new order
  MoveRows(rows, target);
  selected_.Clear();
  selected_.Add(first, first + static_cast<int>(rows.size()) - 1);
  anchor_ = first;
  notifyDataSetChanged();
}

}  // namespace SOUI
