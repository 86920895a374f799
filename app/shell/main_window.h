// The main window: the one top-level window over "LAYOUT:XML_MAINWND". It owns the caption
// part, the bottom part, the content host, finds the tray icon
// of its layout, runs the message table of the private messages, and keeps its shape at every
// size and scale by laying the shell out twice per size change. The language switch restarts
// the program. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/content/content_host.h"
#include "app/shell/caption_part.h"
#include "app/shell/part_bottom.h"
#include "app/shell/restart.h"
#include "app/ui/dlg_base_wnd.h"

namespace sarnovel::shell {

class CMainDlg : public SOUI::SDlgBaseWnd {
 public:
  CMainDlg();
  ~CMainDlg() override;

  // WM_INITDIALOG: 0, or 1 when the window closes itself because "tray_ui" is missing.
  LRESULT OnInitDialog(WPARAM wparam, LPARAM lparam);
  void EnsureClientSize();
  void ApplyFrameAttributes();
  void ApplyCaptionHitRegion();
  void LayoutShell(int width, int height);
  void OnRelayout(WPARAM wparam, LPARAM lparam);
  bool FindTrayIcon();
  void SwitchLanguage(int32_t id);
  void OnMenuCommand(UINT id);
  void OpenWebsite();
  void OpenCustomerService();
  void DumpCaptionButtons(SOUI::SWindow* caption_widget);
  // The close path: asks through the caption part, then shuts the sessions down and ends the
  // message loop.
  void ConfirmClose();

  void OnScaleChanged(int scale) override;

  bool initialized() const { return initialized_; }
  SOUI::SWindow* caption_widget() const { return caption_widget_; }
  SOUI::SWindow* bottom_widget() const { return bottom_widget_; }
  SOUI::SWindow* tray_icon() const { return tray_icon_; }
  SPartCaptionOvsSn* caption_part() const { return caption_part_.get(); }
  SOUI::SPartBottomOvs* bottom_part() const { return bottom_part_.get(); }
  content::SarnovelContentHost* content_host() const { return content_host_.get(); }
  UINT taskbar_created_message() const { return taskbar_created_; }

  // How the program is started again after a language switch (tests record it instead).
  void SetRestartSteps(RestartSteps steps) { restart_steps_ = std::move(steps); }
  // Prepares each new content host before it is attached (tests keep analytics away).
  void SetContentHostSetup(std::function<void(content::SarnovelContentHost&)> setup) {
    content_host_setup_ = std::move(setup);
  }

 protected:
  // Over another layout (tests).
  explicit CMainDlg(std::u16string_view layout);
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;

 private:
  bool IsLive() const;
  void OpenMakerPage(std::u16string_view page, HWND owner);

  bool initialized_ = false;
  UINT taskbar_created_ = 0;
  SOUI::SWindow* tray_icon_ = nullptr;
  SOUI::SWindow* caption_widget_ = nullptr;
  SOUI::SWindow* bottom_widget_ = nullptr;
  std::unique_ptr<SPartCaptionOvsSn> caption_part_;
  std::unique_ptr<SOUI::SPartBottomOvs> bottom_part_;
  std::unique_ptr<content::SarnovelContentHost> content_host_;
  bool probe_written_ = false;
  RestartSteps restart_steps_;
  std::function<void(content::SarnovelContentHost&)> content_host_setup_;
  bool shell_init_reported_ = false;
};

// The main window, created (hidden, initialised, centred) on the first call; null when its
// window could not be created. Freed by DestroyMainDlg.
CMainDlg* GetMainDlg();
void DestroyMainDlg();

// Starts the caption dump's attempts again (tests).
void ResetCaptionDumpForTesting();

}  // namespace sarnovel::shell
