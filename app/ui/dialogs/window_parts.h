// What both window bases share: the part list that forwarded messages fan out to, the
// reflection of notifications to native child windows, the per-window theme styles, the
// minimum-size correction on display changes and the tool-tip manager swap. UI thread only.
#pragma once

#include <memory>
#include <vector>

#include "kit/host/shostwnd.h"
#include "kit/res/skin_pool.h"

namespace SOUI {

// Native child windows get their notifications back as message + this.
inline constexpr UINT kReflectedMessageBase = 0x2000;

// Sends a notification that names a native child of `hwnd` to that child as message + 0x2000.
// True (with the child's answer) when consumed; a colour message the child answered 0 goes on.
bool ReflectNotification(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result);

// On WM_DISPLAYCHANGE: a window lower than its minimum height grows to it (within the screen
// size in lparam); nothing when either minimum is 0.
void CorrectMinSizeOnDisplayChange(SHostWnd& host, LPARAM lparam);

// Replaces the kit's tool tip of a just-created host with the program's manager, when the kit
// made one. Drops the manager again before the host is destroyed.
void InstallToolTipManager(SHostWnd& host);
void RemoveToolTipManager(SHostWnd& host);

// Part windows in registration order. They belong to the layout, so they are held by their kit
// handle: one destroyed meanwhile is skipped, never reached.
class PartList {
 public:
  void Add(SWindow* part);
  void Remove(SWindow* part);
  void Clear() { parts_.clear(); }
  size_t size() const { return parts_.size(); }
  // Offers the message to each part in order; true at the first that marks it handled.
  bool FanOut(UINT msg, WPARAM wparam, LPARAM lparam) const;

 private:
  std::vector<SWND> parts_;
};

// A window's own theme styles: the layout's "themeStyle" child for the window's theme, pushed on
// the kit's style pools while the window lives.
class WindowThemeStyles {
 public:
  // Copies the skin theme name; ThemeNameNotSet when it is empty.
  WindowThemeStyles();
  ~WindowThemeStyles();
  WindowThemeStyles(const WindowThemeStyles&) = delete;
  WindowThemeStyles& operator=(const WindowThemeStyles&) = delete;

  const SStringW& theme() const { return theme_; }
  void set_theme(std::u16string_view theme) { theme_ = SStringW(theme); }
  // Refills the pool from the layout's "SOUI" element before its tree is built.
  void Apply(pugi::xml_node soui);
  const SStylePool& pool() const { return pool_; }

 private:
  void Pop();

  SStylePool pool_;
  SStringW theme_;
  bool pushed_ = false;
};

}  // namespace SOUI
