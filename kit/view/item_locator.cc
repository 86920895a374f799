/*
 * Converts between row indices and pixel offsets, by plain arithmetic for equal rows and through a
 * tree of height differences for measured ones. VisibleRows works on either kind through the
 * interface and turns a scroll position into a half-open row range. The flexible locator records
 * heights only for rows that SetCount has already made room for.
 */
#include "kit/view/item_locator.h"

#include <algorithm>

namespace SOUI {

int SListViewItemLocatorFix::Position2Item(int64_t position) const {
  if (count_ == 0) return -1;
  const int step = height_ + divider_;
  // The step test also prevents a division by zero when height and divider are both 0.
  if (position <= 0 || step <= 0) return 0;
  return static_cast<int>(std::min<int64_t>(position / step, count_ - 1));
}

int64_t SListViewItemLocatorFix::GetTotalHeight() const {
  return count_ == 0 ? 0 : int64_t{count_} * height_ + int64_t{count_ - 1} * divider_;
}

void SListViewItemLocatorFlex::SetCount(int count) {
  count_ = count < 0 ? 0 : count;
  tree_.assign(static_cast<size_t>(count_) + 1, 0);
  heights_.assign(static_cast<size_t>(count_), -1);
}

int SListViewItemLocatorFlex::GetItemHeight(int index) const {
  if (index < 0 || index >= count_) return 0;
  return heights_[index] < 0 ? default_ : heights_[index];
}

void SListViewItemLocatorFlex::SetItemHeight(int index, int height) {
  if (index < 0 || index >= count_ || height < 0) return;
  // Measured against the height in effect, so with a default of 30, setting 100 adds 70 and
  // setting 100 again adds 0.
  const int64_t delta = int64_t{height} - GetItemHeight(index);
  heights_[index] = height;
  // i & (~i + 1) is the lowest set bit; for index 4 of 10 rows, i visits 5, 6 and 8.
  for (size_t i = static_cast<size_t>(index) + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
}

int64_t SListViewItemLocatorFlex::DeltaBefore(int index) const {
  int64_t sum = 0;
  for (size_t i = static_cast<size_t>(std::clamp(index, 0, count_)); i > 0; i -= i & (~i + 1)) sum += tree_[i];
  return sum;
}

int64_t SListViewItemLocatorFlex::Item2Position(int index) const {
  return int64_t{index} * (default_ + divider_) + DeltaBefore(index);
}

int SListViewItemLocatorFlex::Position2Item(int64_t position) const {
  if (count_ == 0) return -1;
  // The last row whose top is at or above the position.
  int lo = 0, hi = count_ - 1;
  while (lo < hi) {
    // Rounds up so that lo = mid makes progress; with lo 3 and hi 4, rounding down would yield 3
    // forever.
    const int mid = lo + (hi - lo + 1) / 2;
    if (Item2Position(mid) <= position)
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

int64_t SListViewItemLocatorFlex::GetTotalHeight() const {
  return count_ == 0 ? 0 : Item2Position(count_ - 1) + GetItemHeight(count_ - 1);
}

RowRange VisibleRows(const IListViewItemLocator& locator, int64_t scroll_pos, int view_height) {
  RowRange r;
  if (locator.GetCount() == 0 || view_height <= 0) return r;
  r.first = locator.Position2Item(scroll_pos);
  // A row whose top lies in the divider above the view is not shown.
  if (locator.Item2Position(r.first) + locator.GetItemHeight(r.first) <= scroll_pos) ++r.first;
  const int64_t bottom = scroll_pos + view_height;
  r.last = std::min(locator.Position2Item(bottom - 1) + 1, locator.GetCount());
  if (r.last < r.first) r.last = r.first;
  return r;
}

}  // namespace SOUI
