// The base of every top-level window that is not a modal dialog (the main window, toasts, tool
// tips, the modal mask).
//
// Adds to the kit's host window: the window's own theme styles, the program's tool-tip manager
// (unless own_tooltip_ is cleared before creation), UI-thread tasks (WM_MAIN_THREAD_TASK, and
// those queued before any window existed run at WM_INITDIALOG), part windows that get the
// forwarded WM_COPYDATA, WM_COMMAND, WM_TIMER and messages from WM_USER up, a minimum-size
// correction on display changes, and the DPI mixin while the default unit is dp. UI thread only.
#pragma once

#include "app/ui/dialogs/window_parts.h"
#include "app/ui/theme/dpi_scale.h"

namespace SOUI {

class SDlgBaseWnd : public SHostWnd, public SDpiHandler<SDlgBaseWnd> {
 public:
  // `layout` is "TYPE:name". ThemeNameNotSet when the skin theme name is not set.
  explicit SDlgBaseWnd(std::u16string_view layout);
  ~SDlgBaseWnd() override;

  void AddPart(SWindow* part) { parts_.Add(part); }
  void RemovePart(SWindow* part) { parts_.Remove(part); }
  void RemoveAllParts() { parts_.Clear(); }
  const SStringW& GetThemeName() const { return styles_.theme(); }

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  void OnLayoutLoading(pugi::xml_node soui) override { styles_.Apply(soui); }

  // Cleared by windows that are tool tips themselves, before the window is created.
  bool own_tooltip_ = true;

 private:
  PartList parts_;
  WindowThemeStyles styles_;
};

}  // namespace SOUI
