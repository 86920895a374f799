// "iconex": the icon control that keeps the logo sharp at every scale. "src2" names an icon
// with its edge at 100 % ("ICON_LOGO:30"); it is loaded at the edge for the control's scale
// and again when the scale changes, and drawn keeping its aspect ratio, centred.
#pragma once

#include "kit/control/image_wnd.h"
#include "platform/win/icon.h"

namespace SOUI {

class SCtrlIConEx : public SIconWnd {
  SOUI_CLASS_NAME_EX(SCtrlIConEx, SIconWnd, u"iconex", Window)
 public:
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  // Shows the caller's icon (it stays the caller's); the same handle changes nothing.
  void SetIcon(HICON icon);
  // Reads the icon's natural size; false without an icon or when it cannot be read.
  bool UpdateIconInfo();
  const sarnovel::platform::BITMAP& GetIconBitmapInfo() const { return info_; }
  int GetBaseSize() const { return base_size_; }
  const SStringW& GetIconSource() const { return source_; }

 protected:
  void OnPaint(IRenderTarget* rt) override;
  void OnScaleChanged(int scale) override;

 private:
  // Replaces the held icon, destroying it unless it is the caller's.
  void Replace(HICON icon);
  // The source at the base size for `scale`.
  void LoadScaled(int scale);
  // As _wtoi reads it: leading digits after blanks and a sign; 0 when none.
  static int ParseControlSize(std::u16string_view text);

  int base_size_ = 0;
  bool callers_icon_ = false;
  SStringW source_;
  sarnovel::platform::BITMAP info_{};
};

}  // namespace SOUI
