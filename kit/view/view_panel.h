// The virtual views' scrolling: the kit's scrolling panel (range, page, position clamped,
// the vertical bar and the wheel), with the forms that name a direction and the hook the
// views use to show other rows. Rows are placed in GetViewRect (the content less the bar).
// It also holds what the list and tree views share about their rows: the <template> element,
// the locator it implies ("itemHeight" fixed, else flexible from "defHeight") and the row
// colours "colorItemBkgnd"/"colorItemSelBkgnd".
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "kit/control/panel.h"
#include "kit/view/item_locator.h"

namespace SOUI {

class SViewPanel : public SPanel {
  SOUI_CLASS_NAME_EX(SViewPanel, SPanel, u"viewpanel", Window)
 public:
  using SPanel::GetScrollPos;
  using SPanel::SetScrollPos;
  // The forms with a direction (only the vertical one moves).
  int GetScrollPos(bool vertical) const { return vertical ? GetScrollPos() : 0; }
  bool SetScrollPos(bool vertical, int pos, bool redraw);
  pugi::xml_node GetTemplate() const { return template_.document_element(); }

 protected:
  // Parses a row colour attribute into `*hr` (S_FALSE, or E_FAIL for a bad colour); false
  // when the name is not one of them.
  bool SetItemColorAttribute(std::u16string_view name, std::u16string_view value, HRESULT* hr);
  COLORREF ItemBkgnd(bool selected) const { return selected && color_sel_ != CR_INVALID ? color_sel_ : color_item_; }
  // Keeps a copy of the node's <template> child, if any.
  void CopyTemplate(pugi::xml_node node);
  // The locator the template implies at the current scale, with no rows.
  std::unique_ptr<IListViewItemLocator> MakeTemplateLocator(int divider) const;

  // The content height changed; the position is clamped again.
  void SetViewHeight(int64_t height) { SetScrollRange(static_cast<int>(std::clamp<int64_t>(height, 0, INT32_MAX))); }
  int ExtentHeight() const { return GetScrollPage(); }
  // The position moved (already clamped); derived views show other rows.
  virtual void OnScrollChanged() {}
  void OnScrollPosChanged(int old_pos, int new_pos) override;

 private:
  pugi::xml_document template_;
  COLORREF color_item_ = CR_INVALID, color_sel_ = CR_INVALID;
};

}  // namespace SOUI
