// The adapter of "mclistviewex": the multi-column list adapter plus the selection, which the
// adapter keeps (the view only reports clicks, bands and drops), and a default of it.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "kit/view/adapter.h"

namespace SOUI {

class SItemPanel;

// What the view reads back while a band is being drawn.
struct McBandState {
  int anchor = -1;  // the row the band started from; -1 while no band is anchored
};

class IMcListAdapterEx : public IMcAdapter {
 public:
  // In the order of the view's contract; the three reserved places hold operations the
  // view never calls.
  virtual void ToggleItemSelected(int row) = 0;  // Ctrl+click
  virtual void SelectItemRange(int row) = 0;     // Shift+click: anchor to row
  virtual void ReservedOperation1() {}
  virtual void SetCurrentItem(int row) = 0;  // the keyboard's row (-1: none)
  virtual bool IsItemSelected(int row) = 0;
  virtual void SelectSingleItem(int row) = 0;      // -1 clears
  virtual void ExtendBandSelection(int row) = 0;   // the band reached a row
  virtual void CommitSelection() = 0;              // a click or band ended
  virtual void DropSelectedItems(int target) = 0;  // -1: dropped outside the rows
  virtual void ReservedOperation2() {}
  virtual McBandState GetBandState() = 0;
  virtual void ReservedOperation3() {}
  virtual void OnItemHold(SItemPanel* /*panel*/) {}
};

// Selected rows as disjoint closed ranges, so a band over a million rows costs one entry.
class SRowRanges {
 public:
  void Clear() { ranges_.clear(); }
  void Add(int first, int last);  // inclusive, either order
  void Remove(int row);
  bool Contains(int row) const;
  // Every selected row, ascending (callers only ask at a drop).
  std::vector<int> Rows() const;
  int64_t Count() const;
  const std::map<int, int>& Ranges() const { return ranges_; }

 private:
  std::map<int, int> ranges_;  // first -> last
};

// The default bookkeeping: an anchor row for Shift, a band from its anchor row to the row it
// reached, Ctrl toggling one row, and a drop moving the selected rows, in their order, to
// stand before the drop index. Derived adapters move their data in MoveRows.
class SMcListAdapterExBase : public TObjRefImpl<TLvAdapterImpl<IMcListAdapterEx>> {
 public:
  void ToggleItemSelected(int row) override;
  void SelectItemRange(int row) override;
  void SetCurrentItem(int row) override { current_ = row; }
  bool IsItemSelected(int row) override { return selected_.Contains(row); }
  void SelectSingleItem(int row) override;
  void ExtendBandSelection(int row) override;
  void CommitSelection() override { band_anchor_ = -1; }
  void DropSelectedItems(int target) override;
  McBandState GetBandState() override { return {band_anchor_}; }

  int GetCurrentItem() const { return current_; }
  const SRowRanges& Selection() const { return selected_; }

 protected:
  // Moves `rows` (ascending, all valid) so they stand, in order, before row `target` of the
  // old order. The base then selects them at their new place and tells the observers.
  virtual void MoveRows(const std::vector<int>& rows, int target) = 0;

 private:
  SRowRanges selected_;
  int anchor_ = -1;
  int band_anchor_ = -1;
  int current_ = -1;
};

}  // namespace SOUI
