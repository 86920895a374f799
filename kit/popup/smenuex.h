// The kit's popup menu: one topmost, never-activated host window per level, built from a
// "menuRoot" element with "menuItem" and "sep" children (an item with "menuItem" children
// opens a sub-menu), extended from code and run modally by TrackPopupMenu on the menu core
// (popup/menu_core.h), with a run state of its own per thread. Items draw the kit's own marks
// when the root names no skins. UI thread only.
#pragma once

#include <optional>

#include "kit/popup/menu_core.h"

namespace SOUI {

class SMenuEx;
class SMenuExItem;
class SMenuExRoot;

// The kit's menu family.
extern const MenuPolicy kKitMenuPolicy;

// Besides the core's attributes the root takes "iconMargin" and "textMargin" (layout sizes):
// the icon keeps the icon margin free on its right (on both sides when "iconPos" does not
// place it), widening the icon column when the icon bar is narrower; the text keeps the text
// margin free on its right (without one, the text offset, as on its left).
class SMenuExRoot : public SMenuRootBase {
  SOUI_CLASS_NAME_EX(SMenuExRoot, SMenuRootBase, u"menuRoot", Window)
 public:
  const MenuPolicy& Policy() const override { return kKitMenuPolicy; }
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  void CopyLook(const SMenuRootBase& from) override;
  int TextStart(int scale) const override;
  // The icon column's width: the icon bar, or what the icon and its margin need.
  int IconColumn(int scale) const;
  // The box of an icon of `size` in an item's `row`: at "iconPos" when the root has one (one
  // value centres it vertically), else centred in the icon column.
  RECT IconBox(const RECT& row, SIZE size, int scale) const;
  // Lays the items out top to bottom at `scale`; returns the level's size in px.
  SIZE Arrange(int scale);
  SIZE LayOutItems(int scale) override;
  SMenuItemBase* NewItem(bool separator) const override;

  SLayoutSize icon_margin{};
  std::optional<SLayoutSize> text_margin;
  bool icon_placed = false;  // "iconPos" was given
};

using SMenuExItemBase = TMenuItem<SMenuEx, kKitMenuPolicy>;

class SMenuExItem : public SMenuExItemBase {
  SOUI_CLASS_NAME_EX(SMenuExItem, SMenuExItemBase, u"menuItem", Window)

 protected:
  void OnPaint(IRenderTarget* rt) override;
};

class SMenuExSep : public SMenuExItem {
  SOUI_CLASS_NAME_EX(SMenuExSep, SMenuExItem, u"sep", Window)
 public:
  SMenuExSep();
};

using SMenuExLevel = TMenuLevel<SMenuEx, SMenuExItem, SMenuExRoot, kKitMenuPolicy>;

class SMenuEx : public SMenuExLevel {};

// The plain kit menu ("menu" root) is not provided: loading reports it and fails.
class SMenu {
 public:
  bool LoadMenu(std::u16string_view res_id);
  int TrackPopupMenu(UINT flags, int x, int y, HWND owner, int scale = 100);
};

}  // namespace SOUI
