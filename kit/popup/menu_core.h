// One popup-menu core for every menu family: building levels from markup and code, the run state,
// showing and hiding levels, keys, hover and the sub-menu timer, over the shared loop
// (RunMenuLoop) and placement (PlaceMenuLevel). A family (the kit's "menuRoot" menu, the
// program's "menuRoot2" one) is a MenuPolicy plus its element classes, which draw and lay out
// their own items; each family keeps a run state of its own, and every run is entered in the
// backend's registry of running menus (host/host_backend.h).
//
// Tracking makes the owner (else the active window) the foreground window and runs the loop. It
// ends when an item is chosen, on Escape (top level), Alt, a click on a window that is no menu
// level (the click then reaches that window), WM_QUIT, or when the foreground moves on (code -1,
// sent as 0xFFFF). Keys: Up and Down move the current item with wrapping, Right opens a sub-menu,
// Left and Escape close one, Enter clicks the current item, a printable key clicks the first item
// with that hot key. Hovering an item with a sub-menu for 500 ms (timer 100) opens it. The mouse
// is never captured. UI thread only.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "kit/host/shostwnd.h"
#include "kit/layout/layout_units.h"
#include "kit/popup/menu_loop.h"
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

class MenuRun;
class SMenuLevel;

// What one menu family decides.
struct MenuPolicy {
  // Element names (compared without case).
  const char* root_element;
  const char* item_element;
  const char* sep_element;
  const char16_t* default_type;  // resource type put in front of a bare name
  HRESULT bad_value;             // what an attribute of the wrong form answers
  bool translated_align;         // "itemAlign" goes through the string table
  bool find_at_any_depth;        // an item id is looked up at every depth of the level's tree
  bool left_ends_top;            // Left on the top level ends the menu, as Escape does
  bool monitor_of_window;        // a level goes on its window's monitor (else the point's)
  bool layered;                  // level windows are layered (a round frame's corners show through)
  int inserted_icon;             // the "icon" an item inserted from code gets
  const char16_t* popup_class;   // the look class MF_POPUP gives the level's root; null: none
  bool inherit_frame;            // a sub-menu made from code takes the root's frame skin, margins and colours
  bool popup_translates;         // a sub-menu made from code translates in its item's context
  MenuRun*& (*run_slot)();       // the family's own run state
  MenuRun* (*make_run)(const MenuPolicy&);  // makes it when a run begins
};

class SMenuItemBase;

// The single root element of a level: the look of its items.
class SMenuRootBase : public SWindow {
 public:
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  // Alignment, the five skins, the eight sizes and, when the family inherits it, the frame look
  // (skin, margins, colours, fonts) of another level's root.
  virtual void CopyLook(const SMenuRootBase& from);
  // Where an item's text starts, from the item's left edge, before the item's own "text-x".
  virtual int TextStart(int scale) const { return icon_bar_width.ToPixel(scale) + text_offset.ToPixel(scale); }
  // Lays the items out at `scale` and answers the level's size in px.
  virtual SIZE LayOutItems(int scale) = 0;
  virtual const MenuPolicy& Policy() const = 0;
  // A new item of the family (not yet inserted).
  virtual SMenuItemBase* NewItem(bool separator) const = 0;

  SMenuLevel* menu = nullptr;
  SStringW item_align = u"left";
  SStringW item_skin, icon_skin, check_skin, arrow_skin, sep_skin;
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
  // The look attributes the root was given, by lower-case name.
  std::map<SStringW, SStringW> style_;
};

class SMenuItemBase : public SWindow {
 public:
  SMenuItemBase();
  ~SMenuItemBase() override;
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  virtual const MenuPolicy& Policy() const = 0;
  SMenuLevel* GetSubMenu() const { return sub_menu_.get(); }
  SMenuLevel* GetOwnerMenu() const;
  bool IsSeparator() const { return separator_; }
  bool IsItemChecked() const { return check_ != 0; }
  bool IsRadio() const { return radio_ != 0; }
  int GetCheck() const { return check_; }
  int GetRadio() const { return radio_; }
  int GetIcon() const { return icon_; }
  int GetAutoIcon() const { return auto_icon_; }
  char16_t GetHotKey() const { return hot_key_; }
  const SLayoutSize& GetTextX() const { return text_x_; }

 protected:
  // The root of the item's level, when the item sits in one of its family.
  SMenuRootBase* Root() const;
  void OnInitFinished(pugi::xml_node node) override;
  void OnLButtonUp(POINT pt) override;
  // The text starts after the icon bar, the root's text offset and the item's "text-x", centred in
  // the row.
  void DrawText(IRenderTarget* rt, std::u16string_view text, RECT* rect, UINT format) override;

  bool separator_ = false;
  std::unique_ptr<SMenuLevel> sub_menu_;
  int check_ = 0;
  int radio_ = 0;
  int icon_ = -1;
  int auto_icon_ = 0;
  char16_t hot_key_ = 0;
  SLayoutSize text_x_{};
  bool has_height_ = false;

 private:
  friend class SMenuLevel;
};

// One level of a menu (the top menu or an open sub-menu): a topmost, never-activated popup host.
class SMenuLevel : public SHostWnd {
 public:
  explicit SMenuLevel(const MenuPolicy& policy);
  ~SMenuLevel() override;
  const MenuPolicy& Policy() const { return policy_; }

  // "TYPE:name", or "name" of the family's type; false (logged) when the resource is missing,
  // its root is not the family's root element, or the menu is already built.
  bool LoadMenu(std::u16string_view res_id);
  // A root element (a top menu) or an item element (a sub-menu).
  bool LoadMenu(pugi::xml_node node, HWND context = nullptr);

  // Before the item with id `pos` (MF_BYPOSITION: index); last when none is found. MF_SEPARATOR
  // makes a separator, MF_CHECKED a checked item, MF_POPUP an item with an empty sub-menu of
  // this level's look.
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
  SMenuItemBase* GetMenuItem(UINT pos, UINT flags = MF_BYCOMMAND) const;
  SMenuLevel* GetSubMenu(UINT pos, UINT flags = MF_BYCOMMAND) const;
  size_t GetMenuItemCount() const { return Items().size(); }
  SMenuRootBase* GetMenuRoot() const { return menu_root_; }
  SMenuItemBase* GetParentItem() const { return parent_item_; }
  // The level's current (keyboard or opened) item.
  SMenuItemBase* GetCurrentItem() const { return open_item_; }

  // -1 when the menu was never built. With TPM_RETURNCMD: the chosen id, 0 when dismissed, -1
  // when the foreground moved on or WM_QUIT came. Otherwise WM_COMMAND (id in the low word; 0,
  // or 0xFFFF for those two) is sent to the owner and the answer is 1.
  int TrackPopupMenu(UINT flags, int x, int y, HWND owner, int scale = 100);
  // Ends the family's running menu with `code` (from an item, a key or code).
  static void EndMenu(const MenuPolicy& policy, int code);

 protected:
  virtual std::unique_ptr<SMenuLevel> NewLevel() const = 0;
  virtual SMenuRootBase* NewRoot() const = 0;
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  bool HandleEvent(EventArgs* e) override;

 private:
  friend class SMenuItemBase;
  friend class MenuRun;
  bool Build(pugi::xml_node node, HWND context);
  bool CreateLevelWindow(HWND parent);
  SMenuRootBase* AddRoot();
  // The family's items among the root's children.
  std::vector<SMenuItemBase*> Items() const;
  SMenuItemBase* ItemOf(SWindow* w) const;
  void ShowLevel(int x, int y, UINT flags);
  void HideLevel();
  void OnItemClick(SMenuItemBase* item);
  void OpenSubMenu(SMenuItemBase* item, bool select_first);
  void SetCurrent(SMenuItemBase* item);
  void MoveCurrent(int step);
  bool OnMenuKey(UINT vk);
  void OnHoverChanged();

  const MenuPolicy& policy_;
  SMenuRootBase* menu_root_ = nullptr;
  SMenuItemBase* parent_item_ = nullptr;
  SMenuItemBase* timer_item_ = nullptr;
  SMenuItemBase* open_item_ = nullptr;
  SMenuItemBase* last_hover_ = nullptr;
  bool initialised_ = false;
  HWND context_ = nullptr;
};

// The state of a family's menu being tracked: one while any of its menus runs; nested tracking
// takes another reference and keeps the first call's owner, scale and exit state.
class MenuRun : public IMenuLoopClient {
 public:
  explicit MenuRun(const MenuPolicy& policy) : policy_(policy) {}
  std::vector<SMenuLevel*> stack;  // shown levels, innermost first
  bool exit = false;
  int code = -1;
  HWND owner = nullptr;
  int scale = 100;

  static MenuRun* Current(const MenuPolicy& policy) { return policy.run_slot(); }
  static MenuRun* Acquire(const MenuPolicy& policy, HWND owner, int scale);
  static void Release(const MenuPolicy& policy);
  SMenuLevel* LevelOf(HWND hwnd) const;

  bool ExitRequested() const override { return exit; }
  void EndWith(int end_code) override { SMenuLevel::EndMenu(policy_, end_code); }
  bool IsLevel(HWND hwnd) const override { return LevelOf(hwnd) != nullptr; }
  void CloseSubMenuOf(HWND level) override;
  HWND InnermostLevel() const override { return stack.empty() ? nullptr : stack.front()->GetHwnd(); }

 private:
  const MenuPolicy& policy_;
  int refs_ = 0;
};

// A family's menu with its own element types in the answers.
template <class Menu, class Item, class Root, const MenuPolicy& kPolicy>
class TMenuLevel : public SMenuLevel {
 public:
  TMenuLevel() : SMenuLevel(kPolicy) {}
  Item* GetMenuItem(UINT pos, UINT flags = MF_BYCOMMAND) const {
    return static_cast<Item*>(SMenuLevel::GetMenuItem(pos, flags));
  }
  Menu* GetSubMenu(UINT pos, UINT flags = MF_BYCOMMAND) const {
    return static_cast<Menu*>(SMenuLevel::GetSubMenu(pos, flags));
  }
  Root* GetMenuRoot() const { return static_cast<Root*>(SMenuLevel::GetMenuRoot()); }
  Item* GetParentItem() const { return static_cast<Item*>(SMenuLevel::GetParentItem()); }
  Item* GetCurrentItem() const { return static_cast<Item*>(SMenuLevel::GetCurrentItem()); }
  static void EndMenu(int code) { SMenuLevel::EndMenu(kPolicy, code); }
  static bool IsMenuRunning() { return MenuRun::Current(kPolicy) != nullptr; }

 protected:
  std::unique_ptr<SMenuLevel> NewLevel() const override { return std::make_unique<Menu>(); }
  SMenuRootBase* NewRoot() const override { return new Root; }
};

// A family's item with its level type in the answers.
template <class Menu, const MenuPolicy& kPolicy>
class TMenuItem : public SMenuItemBase {
 public:
  const MenuPolicy& Policy() const override { return kPolicy; }
  Menu* GetSubMenu() const { return static_cast<Menu*>(SMenuItemBase::GetSubMenu()); }
  Menu* GetOwnerMenu() const { return static_cast<Menu*>(SMenuItemBase::GetOwnerMenu()); }
};

}  // namespace SOUI
