// The main window: the one top-level window over "LAYOUT:XML_MAINWND". It owns the caption
// part, the bottom part, the content host, finds the tray icon
// of its layout, runs the message table of the private messages, and keeps its shape at every
// size and scale by laying the shell out twice per size change. The language switch restarts
// the program. UI thread only.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/content/content_host.h"
#include "app/shell/caption_part.h"
#include "app/shell/part_bottom.h"
#include "app/shell/restart.h"
#include "app/shell/tray_icon.h"
#include "app/shell/virus_handoff.h"
#include "app/ui/dialogs/dlg_base_wnd.h"
#include "platform/os/mutex.h"

namespace sarnovel::virus {
class VirusDbDownloader;
}

namespace sarnovel::shell {

// What a test changes of the main window, given when it is made; the program's window takes
// none of it.
struct MainWindowOptions {
  ShellDialogs dialogs;
  // How the program is started again after a language switch (tests record it instead); none:
  // the system's.
  std::optional<RestartSteps> restart_steps;
  // Makes each new content host (tests keep analytics away and watch the host); empty: the
  // program's.
  std::function<std::unique_ptr<content::SarnovelContentHostImpl>()> make_content_host;
  // Makes the downloader (tests give one over their own service; a null one: none); empty: the
  // program's.
  std::function<std::unique_ptr<virus::VirusDbDownloader>()> make_downloader;
  // Runs on the UI thread when it has taken a hand-off request, before the host answers.
  std::function<void()> handoff_taken;
  // Runs on the asking thread before each of its waits; a std::system_error thrown from it counts
  // as a wait the system refused.
  std::function<void()> handoff_wait;
};

class CMainDlg : public SOUI::SDlgBaseWnd, public SOUI::ITrayHostEnvironment {
 public:
  explicit CMainDlg(const Environment& env, MainWindowOptions options = {});
  ~CMainDlg() override;

  // The tray icon of the layout reads its probe switch in the window's environment.
  const Environment& TrayEnvironment() const override { return env_; }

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
  // The close path: asks through the caption part; once confirmed, CloseConfirmed.
  void ConfirmClose();
  // Refuses further hand-offs, cancels the downloader, shuts the sessions down in the
  // background (running scans and cleans cancelled) and posts WM_QUIT; once only.
  void CloseConfirmed();
  // SIGTERM, SIGINT or SIGHUP taken up on the UI thread: the close without its question.
  void OnTerminationSignal(int signal);

  // Control events of the window and of the pages loaded into it; the content host's actions
  // need a content host, the window's own buttons do not.
  bool HandleEvent(SOUI::EventArgs* e) override;
  // The content host's questions: true only for the first button.
  bool ConfirmPageSwitch(content::UiPage from, content::UiPage to);
  bool ConfirmStopScan(content::UiPage page);
  bool ConfirmPermanentDelete(const std::u16string& files);
  void NotifyFolderLimit();
  void NotifyRefusedFolders(const std::u16string& refused);
  void Notify(const std::u16string& text);

  // The virus-database downloader. WM_STARTUP_FINISHED shows the window and starts the first
  // download once; the content host's retries carry its `force` flag to the downloader.
  LRESULT OnStartupFinished();
  void StartVirusDbDownload(const char* origin, bool force = false);
  void RetryFromUi(bool force);
  // WM_VIRUSDB_STATUS: the record goes to the downloader's status callback, then is freed.
  void OnVirusDbStatus(LPARAM lparam);
  // The downloader's thread: true when the content host let the database be replaced. Waits
  // up to 2000 ms (the layer's clock) for the UI thread to take the request, and for its
  // answer once taken.
  bool RequestVirusDbHandoff();
  // WM_VIRUSDB_HANDOFF (UI thread): true when accepted.
  bool OnVirusDbHandoff(LPARAM lparam);

  void OnScaleChanged(int scale) override;

  bool initialized() const { return initialized_; }
  SOUI::SWindow* caption_widget() const { return caption_widget_; }
  SOUI::SWindow* bottom_widget() const { return bottom_widget_; }
  SOUI::SWindow* tray_icon() const { return tray_icon_; }
  SPartCaptionOvsSn* caption_part() const { return caption_part_.get(); }
  SOUI::SPartBottomOvs* bottom_part() const { return bottom_part_.get(); }
  content::SarnovelContentHost* content_host() const { return content_host_.get(); }
  UINT taskbar_created_message() const { return taskbar_created_; }
  virus::VirusDbDownloader* downloader() const { return downloader_.get(); }
  bool download_requested() const { return download_requested_; }
  bool destroying() const { return destroying_.load(); }
  size_t pending_handoff_count() const;

 protected:
  // Over another layout (tests).
  CMainDlg(const Environment& env, std::u16string_view layout, MainWindowOptions options = {});
  bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) override;

 private:
  bool IsLive() const;
  void OpenMakerPage(std::u16string_view page, HWND owner);
  bool OnClick(std::u16string_view name);
  void InstallHostCallbacks();
  void InstallDownloader();
  void RemovePendingHandoff(const VirusDbHandoffRequest* request);
  void FreeQueuedStatuses();

  const Environment& env_;
  const ShellDialogs dialogs_;
  // The caption diagnostic of this window: the attempts made, and whether it is done.
  struct CaptionDump {
    int attempts = 0;
    bool finished = false;
  } caption_dump_;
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
  std::function<std::unique_ptr<content::SarnovelContentHostImpl>()> content_host_factory_;
  bool shell_init_reported_ = false;
  // Declared after the content host: destroyed first, so no status reaches a host that is gone.
  std::unique_ptr<virus::VirusDbDownloader> downloader_;
  std::function<std::unique_ptr<virus::VirusDbDownloader>()> downloader_factory_;
  bool download_requested_ = false;
  // Read by the downloader's thread; set under the hand-off lock.
  std::atomic<bool> destroying_{false};
  std::atomic<HWND> handoff_hwnd_{nullptr};
  mutable platform::Mutex handoff_mutex_;
  std::vector<std::shared_ptr<VirusDbHandoffRequest>> pending_handoffs_ GUARDED_BY(handoff_mutex_);
  std::function<void()> handoff_taken_hook_;
  std::function<void()> handoff_wait_hook_;
};

// The main window over `env` (which lives as long as the process), created (hidden,
// initialised, centred) on the first call; null when its window could not be created. Freed by
// DestroyMainDlg.
CMainDlg* GetMainDlg(const Environment& env);
void DestroyMainDlg();

}  // namespace sarnovel::shell
