// The X11 part of the desktop services: the clipboard offered to other programs (owning the
// CLIPBOARD selection, serving UTF8_STRING and TARGETS) and tray icons embedded in the system
// tray (XEmbed). Lives on the UI thread beside the X11 backend and on its connection.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kit/render/render_types.h"
#include "platform/win/system_desktop.h"

namespace SOUI {

class SX11Backend;

class SX11Desktop : public sarnovel::platform::DisplayDesktop {
 public:
  explicit SX11Desktop(SX11Backend& backend);
  ~SX11Desktop() override;

  void ClipboardChanged(const std::optional<std::u16string>& text) override;
  bool Tray(DWORD message, const sarnovel::platform::NOTIFYICONDATAW& data) override;
  unsigned long WindowIdOf(HWND hwnd) const override;
  void KeepWithWindow(int pid, HWND owner) override;

  // The X window of a tray icon (0 when not shown).
  unsigned long IconWindowOf(HWND hwnd, UINT id) const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// A tray icon handle for an image (what the record's hIcon takes): a new icon of the image's
// pixels, destroyed with DestroyIcon once no record shows it. The tray draws any icon handle.
sarnovel::platform::HICON TrayIconFromImage(IBitmap* image);

}  // namespace SOUI
