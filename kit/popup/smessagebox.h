// The kit's message box: a modal dialog in place of the platform's MessageBoxW.
//
// Its layout is "XML:SYS_XML_MSGBOX" when the resources hold one, else a built-in one. The
// layout names the text "msgtext" and the caption "msgtitle"; buttons carry the ids they
// answer: 1 (OK), 2 (Cancel), 6 (Yes), 7 (No). Buttons the style does not ask for are hidden and
// take no room (display off), so in a box row the shown ones close up to its end. Their texts,
// as every widget's, go through the translator in the layout's "trCtx".
// Enter answers IDOK (IDYES for MB_YESNO), Escape IDCANCEL (IDNO for MB_YESNO).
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
  bool OnFireEvent(EventArgs* e) override;
  bool OnUnhandledKey(UINT vk) override;

 private:
  bool yes_no_ = false;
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
