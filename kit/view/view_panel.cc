#include "kit/view/view_panel.h"

#include "kit/core/kit_string.h"
#include "kit/res/ui_def.h"
#include "kit/values/color.h"

namespace SOUI {

namespace {
// Rows without a template height start at this height (dp) until measured.
constexpr int kDefaultRowHeight = 30;
}  // namespace

bool SViewPanel::SetScrollPos(bool vertical, int pos, bool redraw) {
  if (!vertical) return false;
  const int before = GetScrollPos();
  if (!SPanel::SetScrollPos(pos, redraw)) return false;
  // Without redraw the panel keeps quiet; the rows must follow all the same.
  if (!redraw) OnScrollPosChanged(before, GetScrollPos());
  return true;
}

void SViewPanel::OnScrollPosChanged(int, int) {
  OnScrollChanged();
  Invalidate();
}

bool SViewPanel::SetItemColorAttribute(std::u16string_view name, std::u16string_view value, HRESULT* hr) {
  const bool item = EqualsNoCase(name, u"colorItemBkgnd");
  if (!item && !EqualsNoCase(name, u"colorItemSelBkgnd")) return false;
  auto color = SUiDef::Get().GetColor(value);  // "@color/name" as every colour attribute takes it
  if (!color) {
    *hr = E_FAIL;
    return true;
  }
  (item ? color_item_ : color_sel_) = *color;
  *hr = S_FALSE;
  return true;
}

void SViewPanel::CopyTemplate(pugi::xml_node node) {
  if (pugi::xml_node tpl = node.child("template")) template_.append_copy(tpl);
}

std::unique_ptr<IListViewItemLocator> SViewPanel::MakeTemplateLocator(int divider) const {
  const pugi::xml_node tpl = template_.document_element();
  if (auto fixed = ParseLayoutSize(U16(tpl.attribute("itemHeight").value())))
    return std::make_unique<SListViewItemLocatorFix>(fixed->ToPixel(GetScale()), divider);
  SLayoutSize def{kDefaultRowHeight, LayoutUnit::dp};
  if (auto d = ParseLayoutSize(U16(tpl.attribute("defHeight").value()))) def = *d;
  return std::make_unique<SListViewItemLocatorFlex>(def.ToPixel(GetScale()), divider);
}

}  // namespace SOUI
