// The program's popup menu: the kit's menu behaviour (popup/smenuex.h) with elements of its own
// ("menuRoot2", "menuItem2", "sep2"), resources of type "SMenuEx2" by default, a per-item text
// offset "text-x", sub-menus from code that inherit the parent's frame skin and margins, and a
// run state of its own. It runs the kit's loop (RunMenuLoop) and placement (PlaceMenuLevel);
// the mouse is never captured, so the outside-click test and the wheel follow the window that
// received the message. A level is placed on the monitor that holds its window before the
// move: the primary one on a level's first show. UI thread only.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "kit/host/shostwnd.h"
#include "kit/layout/layout_units.h"
#include "kit/popup/menu_loop.h"
#include "kit/popup/menu_placement.h"
#include "kit/popup/smenuex.h"

namespace SOUI {

class SMenuEx2;
class SObjectFactoryMgr;

// What an attribute of the wrong form answers (the value of E_INVALIDARG).
inline constexpr HRESULT kMenuInvalidArgument = static_cast<HRESULT>(0x80070057u);

class SMenuExRoot2 : public SWindow {
  SOUI_CLASS_NAME_EX(SMenuExRoot2, SWindow, u"menuRoot2", Window)
 public:
  SMenuExRoot2();
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  // Alignment, the five skins, the eight sizes, the margins and colours and the frame skin of
  // another level's root.
  void CopyLook(const SMenuExRoot2& from);
  SIZE GetDesiredSize(int width_hint, int height_hint) override;
  // Lays the items out top to bottom in a `size` root, inside its margin (where the frame skin
  // is drawn) and its padding (the frame's own edge).
  void ArrangeItems(SIZE size);

  SMenuEx2* menu = nullptr;
  SStringW item_align = u"left";
  // Skin names; the check, arrow and separator defaults are the kit's built-in drawings, the
  // item default none (a light fill marks the hovered item).
  SStringW item_skin, icon_skin, check_skin = u"_skin.sys.menu.check", arrow_skin = u"_skin.sys.menu.arrow",
                                 sep_skin = u"_skin.sys.menu.sep";
  SLayoutSize item_height{26, LayoutUnit::dp};
  SLayoutSize icon_bar_width{24, LayoutUnit::dp};
  SLayoutSize text_offset{};
  SLayoutSize icon_pos[2];
  SLayoutSize min_width{100, LayoutUnit::dp};
  SLayoutSize sub_menu_offset[2];
  int context_help_id = 0;

 protected:
  void OnInitFinished(pugi::xml_node node) override;

 private:
  // The look attributes the root was given (frame skin, margins, colours, fonts), by lower-case
  // name, so a sub-menu made from code can take them over.
  std::map<SStringW, SStringW> style_;
};

class SMenuExItem2 : public SWindow {
  SOUI_CLASS_NAME_EX(SMenuExItem2, SWindow, u"menuItem2", Window)
 public:
  SMenuExItem2();
  ~SMenuExItem2() override;
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  SIZE GetDesiredSize(int width_hint, int height_hint) override;
  // The row's height: the root's item height, or more when its text in its font needs more.
  int DesiredHeight();
  SMenuEx2* GetSubMenu() const { return sub_menu_.get(); }
  SMenuEx2* GetOwnerMenu() const;
  virtual bool IsSeparator() const { return false; }
  int GetCheck() const { return check_; }
  int GetRadio() const { return radio_; }
  int GetIcon() const { return icon_; }
  int GetAutoIcon() const { return auto_icon_; }
  char16_t GetHotKey() const { return hot_key_; }
  const SLayoutSize& GetTextX() const { return text_x_; }

 protected:
  SMenuExRoot2* Root() const;
  void OnInitFinished(pugi::xml_node node) override;
  void OnLButtonUp(POINT pt) override;
  void DrawText(IRenderTarget* rt, std::u16string_view text, RECT* rect, UINT format) override;
  void OnPaint(IRenderTarget* rt) override;

 private:
  friend class SMenuEx2;
  std::unique_ptr<SMenuEx2> sub_menu_;
  int icon_ = -1;
  int check_ = 0;
  int radio_ = 0;
  int auto_icon_ = 0;
  char16_t hot_key_ = 0;
  SLayoutSize text_x_{};
  bool has_height_ = false;
};

class SMenuExSep2 : public SMenuExItem2 {
  SOUI_CLASS_NAME_EX(SMenuExSep2, SMenuExItem2, u"sep2", Window)
 public:
  SMenuExSep2();
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  bool IsSeparator() const override { return true; }
  // 10000 px wide, so the root's width ignores it.
  SIZE GetDesiredSize(int width_hint, int height_hint) override;

 protected:
  void OnPaint(IRenderTarget* rt) override;

 private:
  std::optional<SLayoutSize> height_;
};

class SMenuEx2 : public SHostWnd {
 public:
  SMenuEx2();
  ~SMenuEx2() override;

  // "TYPE:name", or "name" of type "SMenuEx2"; false (logged) when the resource is missing, its
  // root is not "menuRoot2", or the menu is already built.
  bool LoadMenu(std::u16string_view res_id);
  // A "menuRoot2" element (a top menu) or a "menuItem2" one (a sub-menu).
  bool LoadMenu(pugi::xml_node node, HWND context = nullptr);

  // Before the item with id `pos` (MF_BYPOSITION: index); last when none is found. MF_SEPARATOR
  // makes a "sep2", MF_CHECKED a checked item, MF_POPUP an item with an empty sub-menu: this
  // level's root first takes the look class "menu_lv_playmode", the sub-menu its look.
  bool InsertMenu(UINT pos, UINT flags, int id, std::u16string_view text);
  bool AppendMenu(UINT flags, int id, std::u16string_view text) {
    return InsertMenu(static_cast<UINT>(-1), flags | MF_BYPOSITION, id, text);
  }
  bool DeleteMenu(UINT pos, UINT flags);
  bool CheckMenuItem(UINT pos, UINT flags);
  bool CheckMenuRadioItem(UINT first, UINT last, UINT check, UINT flags);
  int GetContextHelpId() const { return menu_root_ ? menu_root_->context_help_id : 0; }
  void SetContextHelpId(int id) {
    if (menu_root_) menu_root_->context_help_id = id;
  }
  // By id at any depth of this level (not its sub-menus), or by index with MF_BYPOSITION.
  SMenuExItem2* GetMenuItem(UINT pos, UINT flags = MF_BYCOMMAND) const;
  SMenuEx2* GetSubMenu(UINT pos, UINT flags = MF_BYCOMMAND) const;
  size_t GetMenuItemCount() const { return Items().size(); }
  SMenuExRoot2* GetMenuRoot() const { return menu_root_; }
  SMenuExItem2* GetParentItem() const { return parent_item_; }
  SMenuExItem2* GetCurrentItem() const { return open_item_; }

  // -1 when the menu was never built. With TPM_RETURNCMD: the chosen id, 0 when dismissed, -1
  // when the foreground moved on or WM_QUIT came. Otherwise WM_COMMAND (id in the low word; 0,
  // or 0xFFFF for those two) is sent to the owner and the answer is 1.
  int TrackPopupMenu(UINT flags, int x, int y, HWND owner, int scale = 100);
  static void EndMenu(int code);
  static bool IsMenuRunning();

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  bool HandleEvent(EventArgs* e) override;

 private:
  friend class SMenuExItem2;
  friend class SMenuExRunData;
  bool Build(pugi::xml_node node, HWND context);
  bool CreateLevelWindow(HWND parent);
  SMenuExRoot2* NewRoot();
  std::vector<SMenuExItem2*> Items() const;
  void ShowLevel(int x, int y, UINT flags);
  void HideLevel();
  void OnItemClick(SMenuExItem2* item);
  void OpenSubMenu(SMenuExItem2* item, bool select_first);
  void SetCurrent(SMenuExItem2* item);
  void MoveCurrent(int step);
  bool OnMenuKey(UINT vk);
  void OnHoverChanged();

  SMenuExItem2* parent_item_ = nullptr;
  SMenuExItem2* timer_item_ = nullptr;
  SMenuExItem2* open_item_ = nullptr;
  bool initialised_ = false;
  HWND context_ = nullptr;
  SMenuExRoot2* menu_root_ = nullptr;
  SMenuExItem2* last_hover_ = nullptr;
};

// The state of the menu being tracked: one object while any SMenuEx2 runs; a nested track takes
// another reference to it and keeps the first call's owner, scale and exit state.
class SMenuExRunData : public IMenuLoopClient {
 public:
  std::vector<SMenuEx2*> stack;  // shown levels, innermost first
  bool exit = false;
  int code = -1;
  HWND owner = nullptr;
  int scale = 100;

  static SMenuExRunData* Current() { return current_; }
  static SMenuExRunData* Acquire(HWND owner, int scale);
  static void Release();
  SMenuEx2* LevelOf(HWND hwnd) const;

  bool ExitRequested() const override { return exit; }
  void EndWith(int end_code) override { SMenuEx2::EndMenu(end_code); }
  bool IsLevel(HWND hwnd) const override { return LevelOf(hwnd) != nullptr; }
  void CloseSubMenuOf(HWND level) override;
  HWND InnermostLevel() const override;

 private:
  int refs_ = 0;
  static SMenuExRunData* current_;
};

// "menuRoot2" and "menuItem2" for the application's factories ("sep2" is made by a root only).
void RegisterMenuControls(SObjectFactoryMgr& mgr);

}  // namespace SOUI
