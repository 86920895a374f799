// The QR-code control ("qrcode"): shows its text as a QR code, rendered once per text into a
// picture that painting only scales into the largest centred square of the content area.
//
// Colours, module size and quiet zone take effect at the next new text. A text that cannot be
// encoded (too long for version 40) shows the background only. UI thread only.
#pragma once

#include <vector>

#include "kit/window/swindow.h"

namespace SOUI {

class SQrCode : public SWindow {
  SOUI_CLASS_NAME_EX(SQrCode, SWindow, u"qrcode", Window)
 public:
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;
  SIZE GetDesiredSize(int width_hint, int height_hint) override;

  // Regenerates, relayouts and repaints only when the text differs from the current one.
  void SetText(std::u16string_view text);
  const SStringW& GetText() const { return text_; }
  // Builds the modules and the picture from the current text and settings.
  void Generate();

  // Row y, bit x: dark; empty without a code.
  const std::vector<std::vector<bool>>& GetModules() const { return modules_; }
  IRenderTarget* GetPicture() const { return picture_.get(); }

 protected:
  void OnPaint(IRenderTarget* rt) override;

 private:
  SStringW text_;
  // Opaque by default: a transparent code cannot be read.
  COLORREF foreground_ = RGBA(0, 0, 0, 0xFF);
  COLORREF background_ = RGBA(0xFF, 0xFF, 0xFF, 0xFF);
  int module_size_ = 5;
  int quiet_zone_ = 1;
  std::vector<std::vector<bool>> modules_;
  CAutoRefPtr<IRenderTarget> picture_;
};

}  // namespace SOUI
