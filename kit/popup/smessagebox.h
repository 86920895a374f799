// The kit's message box: a modal dialog in place of the platform's MessageBoxW.
//
// Its layout is "XML:SYS_XML_MSGBOX" when the resources hold one, else a built-in one. The
// layout names the text "msgtext" and the caption "msgtitle"; buttons carry the ids they
// answer: 1 (OK), 2 (Cancel), 6 (Yes), 7 (No). Buttons the style does not ask for are hidden and
// take no room (display off), so in a box row the shown ones close up to its end. Their texts,
// as every widget's, go through the translator in the layout's "trCtx".
// Enter answers IDOK (IDYES for MB_YESNO), Escape IDCANCEL (IDNO for MB_YESNO).
//
// The text wraps as the platform's box wraps it: at words, a word wider than a line inside
// itself. The box grows from the layout's size up to three quarters of the work area's width and
// to its height; a text taller than that scrolls when the layout puts "msgtext" in a scroll view.
// With lengths in dp it follows WM_DPICHANGED, and SMessageBox shows it at the display's scale.
#pragma once

#include "kit/host/shostdialog.h"
#include "platform/win/system_desktop.h"

namespace SOUI {

inline constexpr char16_t kMessageBoxLayout[] = u"XML:SYS_XML_MSGBOX";

class SMessageBoxDialog : public SHostDialog {
 public:
  // `layout` empty: the built-in layout.
  explicit SMessageBoxDialog(std::u16string_view layout);
  int Show(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type);

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  bool OnFireEvent(EventArgs* e) override;
  bool OnUnhandledKey(UINT vk) override;
  void OnScaleChanged(int scale) override;

 private:
  // Sizes the box to its text at the current scale.
  void FitText();
  bool yes_no_ = false;
  HWND owner_ = nullptr;
  SIZE base_{};  // the layout's size at base_scale_
  int base_scale_ = 100;
};

// The layout the resources offer, else empty.
std::u16string MessageBoxLayout();
int SMessageBox(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type);

// The session's desktop services with the kit's dialogs: message boxes are SMessageBox.
// Install with sarnovel::platform::SetDesktopServices.
class KitDesktop : public sarnovel::platform::SystemDesktop {
 public:
  int ShowMessageBox(HWND owner, std::u16string_view text, std::u16string_view caption, UINT type) override;
};

}  // namespace SOUI
