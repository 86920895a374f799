// The kit's popup menu: one topmost, never-activated host window per level, built from a
// "menuRoot" element with "menuItem" and "sep" children (an item with "menuItem" children
// opens a sub-menu), extended from code and run modally by TrackPopupMenu.
//
// Tracking makes the owner (else the active window) the foreground window and runs a loop that
// passes each message to CallMsgFilterW(MSGF_MENU) first. It ends when an item is chosen, on
// Escape (top level), Alt, a click on a window that is no menu level (the click then reaches
// that window), WM_QUIT, or when the foreground moves on (code -1, sent as 0xFFFF). Keys: Up
// and Down move the current item with wrapping, Right opens a sub-menu, Left and Escape close
// one, Enter clicks the current item, a printable key clicks the first item with that hot key.
// Hovering an item with a sub-menu for 500 ms (timer 100) opens it. UI thread only.
#pragma once

#include <memory>
#include <vector>

#include "kit/host/shostwnd.h"
#include "kit/layout/layout_units.h"
#include "kit/popup/menu_placement.h"

namespace SOUI {

inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT_PTR kMenuSubMenuTimer = 100;
// Events of a level's widgets that are not items go to the tracking owner as this message
// (lParam: the EventArgs).
inline constexpr UINT UM_MENUEVENT = sarnovel::platform::WM_USER + 10202;
inline constexpr UINT kMenuSubMenuDelay = 500;

class SMenuEx;

class SMenuExRoot : public SWindow {
  SOUI_CLASS_NAME_EX(SMenuExRoot, SWindow, u"menuRoot", Window)
 public:
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  // Copies the look (sizes, alignment) of another level's root.
  void CopyLook(const SMenuExRoot& from);
  // Lays the items out top to bottom at `scale`; returns the level's size in px.
  SIZE Arrange(int scale);

  SMenuEx* menu = nullptr;
  SLayoutSize item_height{26, LayoutUnit::dp};
  SLayoutSize icon_bar_width{24, LayoutUnit::dp};
  SLayoutSize text_offset{};
  SLayoutSize min_width{100, LayoutUnit::dp};
  SLayoutSize sub_menu_offset[2];
  SStringW item_align = u"left";
  int context_help_id = 0;
  // Skin names ("itemSkin", "checkSkin", "sepSkin", "arrowSkin", "iconSkin"); empty: the kit's
  // own drawing (a light hover fill, a check mark or dot, a line, a triangle).
  SStringW item_skin, check_skin, sep_skin, arrow_skin, icon_skin;

 protected:
  void OnInitFinished(pugi::xml_node node) override;
};

class SMenuExItem : public SWindow {
  SOUI_CLASS_NAME_EX(SMenuExItem, SWindow, u"menuItem", Window)
 public:
  SMenuExItem();
  ~SMenuExItem() override;
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  SMenuEx* GetSubMenu() const { return sub_menu_.get(); }
  SMenuEx* GetOwnerMenu() const;
  bool IsSeparator() const { return separator_; }
  bool IsItemChecked() const { return check_ != 0; }
  bool IsRadio() const { return radio_ != 0; }
  char16_t GetHotKey() const { return hot_key_; }

 protected:
  void OnInitFinished(pugi::xml_node node) override;
  void OnLButtonUp(POINT pt) override;
  void DrawText(IRenderTarget* rt, std::u16string_view text, RECT* rect, UINT format) override;
  void OnPaint(IRenderTarget* rt) override;

  bool separator_ = false;

 private:
  friend class SMenuEx;
  std::unique_ptr<SMenuEx> sub_menu_;
  int check_ = 0;
  int radio_ = 0;
  int icon_ = -1;
  char16_t hot_key_ = 0;
};

class SMenuExSep : public SMenuExItem {
  SOUI_CLASS_NAME_EX(SMenuExSep, SMenuExItem, u"sep", Window)
 public:
  SMenuExSep();
};

class SMenuEx : public SHostWnd {
 public:
  SMenuEx();
  ~SMenuEx() override;

  // "TYPE:name", or "name" of type "SMENUEX"; false when the resource is missing or its root
  // is not "menuRoot", or the menu is already built.
  bool LoadMenu(std::u16string_view res_id);
  bool LoadMenu(pugi::xml_node root);

  // Before the item with id `pos` (MF_BYPOSITION: index; -1 or a miss appends). MF_SEPARATOR
  // makes a "sep", MF_CHECKED a checked item, MF_POPUP an item with an empty sub-menu of this
  // level's look.
  bool InsertMenu(UINT pos, UINT flags, int id, std::u16string_view text);
  bool AppendMenu(UINT flags, int id, std::u16string_view text) {
    return InsertMenu(static_cast<UINT>(-1), flags | MF_BYPOSITION, id, text);
  }
  bool DeleteMenu(UINT pos, UINT flags);
  bool CheckMenuItem(UINT pos, UINT flags);
  // Items first..last (either order; ids, or indexes with MF_BYPOSITION) become radio items with
  // only `check` checked. Nothing changes when one is missing or `check` lies outside.
  bool CheckMenuRadioItem(UINT first, UINT last, UINT check, UINT flags);
  int GetContextHelpId() const { return menu_root_ ? menu_root_->context_help_id : 0; }
  void SetContextHelpId(int id) {
    if (menu_root_) menu_root_->context_help_id = id;
  }
  // By id on this level (not its sub-menus), or by index with MF_BYPOSITION.
  SMenuExItem* GetMenuItem(UINT pos, UINT flags = MF_BYCOMMAND) const;
  SMenuEx* GetSubMenu(UINT pos, UINT flags = MF_BYCOMMAND) const;
  size_t GetMenuItemCount() const { return Items().size(); }
  SMenuExRoot* GetMenuRoot() const { return menu_root_; }
  // The level's current (keyboard or opened) item.
  SMenuExItem* GetCurrentItem() const { return open_item_; }

  // -1 when the menu was never built. With TPM_RETURNCMD: the chosen id, 0 when dismissed, -1
  // when the foreground moved on. Otherwise WM_COMMAND (id in the low word; 0 dismissed, 0xFFFF
  // foreground moved) is sent to the owner and the answer is 1.
  int TrackPopupMenu(UINT flags, int x, int y, HWND owner, int scale = 100);
  // Ends the running menu with `code` (from an item, a key or code).
  static void EndMenu(int code);
  static bool IsMenuRunning();

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  bool HandleEvent(EventArgs* e) override;

 private:
  friend class SMenuExItem;
  friend class MenuRun;
  bool Build(pugi::xml_node node);
  bool CreateLevelWindow();
  std::vector<SMenuExItem*> Items() const;
  void ShowLevel(int x, int y, UINT flags);
  void HideLevel();
  void OnItemClick(SMenuExItem* item);
  void OpenSubMenu(SMenuExItem* item, bool select_first);
  void SetCurrent(SMenuExItem* item);
  void MoveCurrent(int step);
  bool OnMenuKey(UINT vk);
  void OnHoverChanged();

  SMenuExRoot* menu_root_ = nullptr;
  SMenuExItem* parent_item_ = nullptr;
  SMenuExItem* timer_item_ = nullptr;
  SMenuExItem* open_item_ = nullptr;
  SMenuExItem* last_hover_ = nullptr;
  bool initialised_ = false;
};

// The plain kit menu ("menu" root) is not provided: loading reports it and fails.
class SMenu {
 public:
  bool LoadMenu(std::u16string_view res_id);
  int TrackPopupMenu(UINT flags, int x, int y, HWND owner, int scale = 100);
};

}  // namespace SOUI
