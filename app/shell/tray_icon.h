// The tray icon ("shellnotifyicon"): one notification-area icon while the main window lives,
// owned through a hidden message-only window that takes the tray's callbacks. A left click
// brings the host window forward, a right click opens the tray menu (hide or open the host,
// exit); the host sees the callback and the chosen item first through ITrayHostMap. The icon
// can cycle frames as an animation. Clicks are ignored while a modal dialog is open. UI thread
// only. See doc/shell.md.
#pragma once

#include <string>
#include <vector>

#include "app/foundation/base/environment.h"
#include "kit/control/icon_handle.h"
#include "kit/popup/simple_wnd.h"
#include "kit/window/swindow.h"
#include "platform/win/notify_icon.h"

namespace SOUI {

inline constexpr UINT kTrayCallbackMessage = sarnovel::platform::WM_USER + 114;  // 0x472
inline constexpr UINT kTrayIconId = 100;
inline constexpr UINT_PTR kTrayAnimationTimer = 8;
inline constexpr int kTrayItemHide = 41;
inline constexpr int kTrayItemShow = 42;
inline constexpr int kTrayItemExit = 43;

// The host window's message map as the tray offers it the callback message and WM_COMMAND:
// true when the host handled the message.
class ITrayHostMap {
 public:
  virtual bool OnTrayHostMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) = 0;

 protected:
  ~ITrayHostMap() = default;
};

// The host window's environment: the tray reads its probe switch there each time it adds its
// icon or opens its menu. Without such a host the probe is off.
class ITrayHostEnvironment {
 public:
  virtual const sarnovel::Environment& TrayEnvironment() const = 0;

 protected:
  ~ITrayHostEnvironment() = default;
};

class SShellNotifyIcon;

// The hidden window; it deletes itself after its last message.
class CShellNotifyHwnd2 : public CSimpleWnd {
 public:
  explicit CShellNotifyHwnd2(SShellNotifyIcon* owner) : owner_(owner) {}
  void Detach() { owner_ = nullptr; }

 protected:
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;
  void OnFinalMessage(HWND hwnd) override;

 private:
  SShellNotifyIcon* owner_;
};

class SShellNotifyIcon : public SWindow {
  SOUI_CLASS_NAME_EX(SShellNotifyIcon, SWindow, u"shellnotifyicon", Window)
 public:
  enum MenuKind { kPlainMenu = 0, kExtendedMenu = 1, kNoMenu = 2 };

  SShellNotifyIcon();
  // Removes the icon, destroys the frames and closes the hidden window.
  ~SShellNotifyIcon() override;
  HRESULT SetAttribute(std::u16string_view name, std::u16string_view value, bool loading = false) override;

  // Creates the hidden window once and adds the icon; false when the tray refused it.
  bool AddIcon();
  // The host's answer to "TaskbarCreated": the icon again when it was set up; 0 otherwise.
  LRESULT AddAgain();
  void StartAnimation();
  void StopAnimation();
  void NextFrame();
  void ShowMenu();

  const sarnovel::platform::NOTIFYICONDATAW& notify_data() const { return data_; }
  HWND hidden_window() const { return hidden_ ? hidden_->m_hWnd : nullptr; }
  size_t frame_count() const { return frames_.size(); }
  int default_frame() const { return default_frame_; }
  bool animating() const { return animating_; }
  HWND host_window() const;

 protected:
  void OnInitFinished(pugi::xml_node node) override;
  void OnPaint(IRenderTarget*) override {}

 private:
  void DestroyFrames();
  void Modify();
  // "SARNOVEL_UI_PROBE_TRAY_I18N" is exactly "1" in the host's environment.
  bool TrayProbeOn() const;
  HICON FrameIcon(size_t index) const;

  std::vector<HICON> frames_;
  SStringW tip_;
  SStringW menu_;
  int menu_kind_ = kNoMenu;
  sarnovel::platform::NOTIFYICONDATAW data_{};
  CShellNotifyHwnd2* hidden_ = nullptr;
  HICON logo_ = nullptr;  // the fallback icon, when it was needed
  int default_frame_ = 0;
  int current_frame_ = 0;
  int start_frame_ = 1;
  int duration_ = 200;
  bool animating_ = false;
  bool initialised_ = false;
};

// The translation probe's file name, written beside the program.
inline constexpr char kTrayProbeFile[] = "sarnovel_tray_i18n_probe.tsv";

}  // namespace SOUI
