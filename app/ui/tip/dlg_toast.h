// Toasts: a small borderless window with text lines (and an icon) over the program's current
// top window for a second, fading out during its last fifth, never taking the focus.
//
// SDlgToastBase holds the timing: Show starts a 10 ms timer that counts the lifetime down by 10
// a tick; the fade only changes the layered window's alpha over the image already painted (no
// layout, no paint). SDlgToast adds the lines and the icon and is used as one shared instance:
//
//   SDlgToast& toast = SDlgToast::Instance();
//   toast.EnsureCreated();
//   toast.ShowText(text, u"");
//
// The window is a topmost tool window that is never activated (override-redirect under X11).
// UI thread only.
#pragma once

#include <vector>

#include "app/ui/dialogs/dlg_base_wnd.h"
#include "app/ui/dialogs/layout_resources.h"
#include "kit/control/image_wnd.h"

namespace SOUI {

inline constexpr char16_t kToastLayout[] = u"LAYOUTGLOBAL:dlg_toast";
inline constexpr UINT_PTR kToastTimer = 1;
inline constexpr UINT kToastTimerElapse = 10;

class SDlgToastBase : public SDlgBaseWnd {
 public:
  explicit SDlgToastBase(std::u16string_view layout);
  ~SDlgToastBase() override;

  // Shows the toast for a whole lifetime from now (again, when it is showing), content rebuilt.
  // Does nothing before the window exists.
  void Show();
  // Time units (ms at the default step) of the next Show.
  void SetLifetime(float lifetime) { lifetime_ = lifetime; }
  float lifetime() const { return lifetime_; }
  float remaining() const { return remaining_; }

  virtual void RebuildContent() = 0;

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  void OnLayoutLoading(pugi::xml_node soui) override;
  void OnTimer(UINT_PTR id);

 private:
  float remaining_ = 0;
  float step_ = 0;
  float lifetime_ = 1000.0f;
  BYTE full_alpha_ = 255;
  LayoutResources own_resources_;
};

class SDlgToast : public SDlgToastBase {
 public:
  SDlgToast();
  ~SDlgToast() override;

  // The shared toast, made (object only) on first use; it lives until the process ends.
  static SDlgToast& Instance();
  // Tests: destroys the shared toast and its window, so the next Instance() starts afresh on
  // the current kit application.
  static void ResetInstance();

  // Creates the hidden window when it does not exist yet; true when it exists.
  bool EnsureCreated();
  // Drops the earlier texts first when `clear`; an empty text adds no line.
  SDlgToast& AddText(std::u16string_view text, bool clear);
  void SetIconSkin(std::u16string_view skin) { icon_skin_ = SStringW(skin); }
  void ShowText(std::u16string_view text, std::u16string_view icon_skin);
  void ShowTexts(std::u16string_view text1, std::u16string_view text2, std::u16string_view icon_skin);
  // One more line in "wnd_tip" with this text; not kept among the rows.
  SWindow* AddRow(std::u16string_view text);

  const std::vector<SStringW>& texts() const { return texts_; }
  const std::vector<SWindow*>& rows() const { return rows_; }

  void RebuildContent() override;

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;

 private:
  SWindow* CreateRow(std::u16string_view text);

  SStringW icon_skin_;
  std::vector<SStringW> texts_;
  std::vector<SWindow*> rows_;
  SWindow* wnd_tip_ = nullptr;
  SImageWnd* img_tip_ = nullptr;
};

}  // namespace SOUI
