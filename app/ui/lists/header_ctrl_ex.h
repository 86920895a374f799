// "header2": the kit's column header with a divider skin between columns, an inner padding
// per column ("itemPadding" on <item>), columns sharing the header's width in proportion to
// their declared widths ("matchParent" 1) and no resize cursor.
//
// Attributes beyond the kit's: "matchParent", "dividerSkin", "dividerRight".
#pragma once

#include <cstdint>
#include <vector>

#include "kit/control/header.h"

namespace SOUI {

class SHeaderCtrlEx : public SHeaderCtrl {
  SOUI_CLASS_NAME_EX(SHeaderCtrlEx, SHeaderCtrl, u"header2", Window)
 public:
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  bool IsMatchParent() const { return match_parent_ == 1; }
  // Runs the proportional distribution now (when it is on).
  void UpdateChildrenPosition();
  const char16_t* CursorAt(POINT) const override { return nullptr; }
  // The inner padding of the column of logical index `order` (zero when it has none).
  RECT GetItemPadding(int order) const;

 protected:
  void LoadItems(pugi::xml_node items) override;
  void DrawItem(IRenderTarget* rt, RECT rect, const SHDITEM& item) override;
  void OnSizeChanged() override;

 private:
  void Distribute();

  std::vector<int32_t> declared_;  // by index, as created from the layout
  std::vector<RECT> padding_;      // by logical index, in the default unit
  int match_parent_ = 0;
  bool divider_right_ = false;
  SStringW divider_skin_;
};

}  // namespace SOUI
