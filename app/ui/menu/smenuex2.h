// The program's popup menu on the kit's menu core (popup/menu_core.h): elements of its own
// ("menuRoot2", "menuItem2", "sep2"), resources of type "SMenuEx2" by default, a per-item text
// offset "text-x", sub-menus from code that inherit the parent's frame skin and margins, and a
// run state of its own (SMenuExRunData), shared with no kit menu. The mouse is never captured,
// so the outside-click test and the wheel follow the window that received the message. A level
// is placed on the monitor that holds its window before the move: the primary one on a level's
// first show. UI thread only.
#pragma once

#include <optional>

#include "kit/popup/menu_core.h"
#include "kit/popup/smenuex.h"

namespace SOUI {

class SMenuEx2;
class SMenuExItem2;
class SObjectFactoryMgr;

// What an attribute of the wrong form answers (the value of E_INVALIDARG).
inline constexpr HRESULT kMenuInvalidArgument = static_cast<HRESULT>(0x80070057u);

// The program's menu family.
extern const MenuPolicy kProgramMenuPolicy;

class SMenuExRoot2 : public SMenuRootBase {
  SOUI_CLASS_NAME_EX(SMenuExRoot2, SMenuRootBase, u"menuRoot2", Window)
 public:
  SMenuExRoot2();
  const MenuPolicy& Policy() const override { return kProgramMenuPolicy; }
  SIZE GetDesiredSize(int width_hint, int height_hint) override;
  // Lays the items out top to bottom in a `size` root, inside its margin and its padding.
  void ArrangeItems(SIZE size);
  SIZE LayOutItems(int scale) override;
  // The height of every item row: the tallest row's own.
  int RowHeight();
  SMenuItemBase* NewItem(bool separator) const override;

 protected:
  // The frame is the level's non-client skin: it covers the whole root, margins included, so its
  // shadow lies in the margins beside a neighbouring level, not between the two white faces.
  void OnPaint(IRenderTarget* rt) override;
};

using SMenuExItem2Base = TMenuItem<SMenuEx2, kProgramMenuPolicy>;

class SMenuExItem2 : public SMenuExItem2Base {
  SOUI_CLASS_NAME_EX(SMenuExItem2, SMenuExItem2Base, u"menuItem2", Window)
 public:
  SIZE GetDesiredSize(int width_hint, int height_hint) override;
  // The row's own height: the root's item height, or more when its text in its font needs more
  // (the root gives every row the tallest one's).
  int DesiredHeight();

 protected:
  void OnPaint(IRenderTarget* rt) override;
};

class SMenuExSep2 : public SMenuExItem2 {
  SOUI_CLASS_NAME_EX(SMenuExSep2, SMenuExItem2, u"sep2", Window)
 public:
  SMenuExSep2();
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  // 10000 px wide, so the root's width ignores it.
  SIZE GetDesiredSize(int width_hint, int height_hint) override;

 protected:
  void OnPaint(IRenderTarget* rt) override;

 private:
  std::optional<SLayoutSize> height_;
};

using SMenuEx2Level = TMenuLevel<SMenuEx2, SMenuExItem2, SMenuExRoot2, kProgramMenuPolicy>;

class SMenuEx2 : public SMenuEx2Level {};

// The state of the program's menu being tracked: one object while any SMenuEx2 runs; a nested
// track takes another reference to it and keeps the first call's owner, scale and exit state.
class SMenuExRunData : public MenuRun {
 public:
  using MenuRun::MenuRun;
  static SMenuExRunData* Current();
};

// "menuRoot2" and "menuItem2" for the application's factories ("sep2" is made by a root only).
void RegisterMenuControls(SObjectFactoryMgr& mgr);

}  // namespace SOUI
