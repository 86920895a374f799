// Where the rows of a list view lie along its scroll axis, without walking the rows.
//
// The fixed locator computes every position from one height; the flexible one keeps the
// measured heights of rows that were shown in a Fenwick tree (rows never shown count at the
// default height), so positions and hit rows cost O(log n). A divider lies below each row
// but the last.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace SOUI {

class IListViewItemLocator {
 public:
  virtual ~IListViewItemLocator() = default;
  virtual void SetCount(int count) = 0;  // forgets measured heights
  virtual int GetCount() const = 0;
  virtual bool IsFixHeight() const = 0;
  virtual int GetItemHeight(int index) const = 0;
  virtual void SetItemHeight(int index, int height) = 0;
  virtual int64_t Item2Position(int index) const = 0;
  // The row at a position; -1 without rows, the last row beyond the end.
  virtual int Position2Item(int64_t position) const = 0;
  virtual int64_t GetTotalHeight() const = 0;
  virtual int GetDividerSize() const = 0;
  virtual int GetScrollLineSize() const = 0;
};

class SListViewItemLocatorFix : public IListViewItemLocator {
 public:
  SListViewItemLocatorFix(int height, int divider) : height_(height), divider_(divider) {}
  void SetCount(int count) override { count_ = count < 0 ? 0 : count; }
  int GetCount() const override { return count_; }
  bool IsFixHeight() const override { return true; }
  int GetItemHeight(int) const override { return height_; }
  void SetItemHeight(int, int) override {}
  int64_t Item2Position(int index) const override { return int64_t{index} * (height_ + divider_); }
  int Position2Item(int64_t position) const override;
  int64_t GetTotalHeight() const override;
  int GetDividerSize() const override { return divider_; }
  int GetScrollLineSize() const override { return height_ + divider_; }

 private:
  int height_, divider_;
  int count_ = 0;
};

class SListViewItemLocatorFlex : public IListViewItemLocator {
 public:
  SListViewItemLocatorFlex(int default_height, int divider) : default_(default_height), divider_(divider) {}
  void SetCount(int count) override;
  int GetCount() const override { return count_; }
  bool IsFixHeight() const override { return false; }
  int GetItemHeight(int index) const override;
  void SetItemHeight(int index, int height) override;
  int64_t Item2Position(int index) const override;
  int Position2Item(int64_t position) const override;
  int64_t GetTotalHeight() const override;
  int GetDividerSize() const override { return divider_; }
  int GetScrollLineSize() const override { return default_ + divider_; }

 private:
  int64_t DeltaBefore(int index) const;  // sum of (height - default) of rows below index
  int default_, divider_;
  int count_ = 0;
  std::vector<int64_t> tree_;  // Fenwick tree of height deltas, 1-based
  std::vector<int> heights_;   // -1: never measured
};

// The rows a view of `view_height` px scrolled to `scroll_pos` shows: [first, last).
struct RowRange {
  int first = 0, last = 0;
  bool Contains(int row) const { return row >= first && row < last; }
  int size() const { return last - first; }
};
RowRange VisibleRows(const IListViewItemLocator& locator, int64_t scroll_pos, int view_height);

}  // namespace SOUI
