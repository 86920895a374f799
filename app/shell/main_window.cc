/*
 * Runs the main window from creation to teardown. GetMainDlg creates the one instance and sends it
 * WM_INITDIALOG, on which OnInitDialog connects the caption and bottom parts, the content host,
 * the downloader and the tray icon. From then on ProcessWindowMessage routes tray commands,
 * relayouts and results posted by background work to the handlers. The destructor undoes the
 * set-up in a fixed order: first what can still post to the window, then what the window's widgets
 * point to, and the window itself last.
 */
#include "app/shell/main_window.h"

#include "app/foundation/base/diagnostic_log.h"
#include "app/foundation/desktop/main_thread_task.h"
#include "app/foundation/desktop/window_helpers.h"
#include "app/online/analytics_tracker.h"
#include "app/report/icon_provider.h"
#include "app/shell/language_choice.h"
#include "app/shell/language_tables.h"
#include "app/shell/main_window_messages.h"
#include "app/shell/tray_icon.h"
#include "app/virus/virus_db_downloader.h"
#include "platform/sys/message_box.h"
#include "platform/win/gdi.h"
#include "platform/win/message_queue.h"
#include "platform/win/registered_message.h"
#include "platform/win/window.h"

namespace sarnovel::shell {
namespace {

namespace pw = platform;

// Returns a reference to the pointer, so that GetMainDlg and DestroyMainDlg read and write the
// same slot.
CMainDlg*& MainDlgSlot() {
  static CMainDlg* main = nullptr;
  return main;
}

}  // namespace

CMainDlg::CMainDlg(const Environment& env, MainWindowOptions options)
    : CMainDlg(env, u"LAYOUT:XML_MAINWND", std::move(options)) {}

CMainDlg::CMainDlg(const Environment& env, std::u16string_view layout, MainWindowOptions options)
    : SOUI::SDlgBaseWnd(layout), env_(env), dialogs_(std::move(options.dialogs)) {
  // The id is assigned at run time, so it cannot be a case label and is compared in the default
  // branch of ProcessWindowMessage.
  taskbar_created_ = pw::RegisterWindowMessageW(u"TaskbarCreated");
  restart_steps_ = options.restart_steps ? std::move(*options.restart_steps) : SystemRestartSteps(env_);
  content_host_factory_ = std::move(options.make_content_host);
  downloader_factory_ = std::move(options.make_downloader);
  handoff_taken_hook_ = std::move(options.handoff_taken);
  handoff_wait_hook_ = std::move(options.handoff_wait);
}

CMainDlg::~CMainDlg() {
  {
    // The flag and the handle change under one lock, so code that takes the same mutex cannot see
    // one without the other.
    platform::MutexLock lock(handoff_mutex_);
    destroying_.store(true);
    handoff_hwnd_.store(nullptr);
  }
  // The downloader's worker ends before the host goes: no hand-off or status reaches it later.
  if (downloader_ != nullptr) {
    downloader_->Cancel();
    downloader_.reset();
  }
  FreeQueuedStatuses();
  // The host next: its sessions post to this window while they shut down.
  if (content_host_ != nullptr) {
    content_host_->JoinShutdownWorker();
    content_host_.reset();
  }
  RemoveAllParts();
  // The parts keep plain pointers to their handlers: detach before deleting.
  for (SOUI::SWindow* widget : {caption_widget_, bottom_widget_}) {
    // The cast gives null for a widget that was not found, so a layout without one of the parts
    // passes through here too.
    if (auto* part = dynamic_cast<SOUI::SCtrlPart*>(widget)) part->SetPartHandler(nullptr);
  }
  caption_part_.reset();
  bottom_part_.reset();
  // Last, because the steps above still need the handle: the status queue is read through it and
  // the host posts to it.
  if (GetHwnd() != nullptr && pw::IsWindow(GetHwnd())) pw::DestroyWindow(GetHwnd());
}

// Each queued status message carries a heap object in lParam that its receiver must delete.
// Messages still waiting when the window goes would leak theirs, so they are taken out here. The
// filter has the same id at both ends and leaves other messages in the queue. It runs after the
// downloader has ended, when no new status can arrive.
void CMainDlg::FreeQueuedStatuses() {
  const HWND hwnd = GetHwnd();
  if (hwnd == nullptr || !pw::IsWindow(hwnd)) return;
  pw::MSG msg{};
  while (pw::PeekMessageW(&msg, hwnd, WM_VIRUSDB_STATUS, WM_VIRUSDB_STATUS, pw::PM_REMOVE)) {
    delete reinterpret_cast<virus::VirusDbStatus*>(msg.lParam);
  }
}

// A handle that is not null may belong to a window already destroyed, hence the second test.
bool CMainDlg::IsLive() const { return GetHwnd() != nullptr && pw::IsWindow(GetHwnd()); }

// Returns 0 when the window is ready and 1 when it cannot run without its tray icon. A missing
// part or content root is only logged, and the steps that depend on it are skipped.
LRESULT CMainDlg::OnInitDialog(WPARAM, LPARAM) {
  handoff_hwnd_.store(GetHwnd());
  LogDiagnosticEvent(kLogInfo, "bootstrap.main_dialog_entered", std::string("hwnd_valid=") + LogBool(IsLive()));

  // Both parts get the forwarded messages; a layout without one of them skips its steps.
  caption_widget_ = FindChildByName2<SOUI::SCtrlPart>(u"part_caption");
  bottom_widget_ = FindChildByName2<SOUI::SCtrlPart>(u"part_bottom");
  if (caption_widget_ != nullptr) AddPart(caption_widget_);
  if (bottom_widget_ != nullptr) AddPart(bottom_widget_);

  if (caption_widget_ != nullptr) {
    caption_part_ = std::make_unique<SPartCaptionOvsSn>(this, caption_widget_, env_, dialogs_);
  } else {
    LogDiagnosticEvent(kLogError, "bootstrap.part_missing", "name=part_caption");
  }
  // Loads the ad module: without it the program ends after its box.
  if (bottom_widget_ != nullptr) {
    bottom_part_ = std::make_unique<SOUI::SPartBottomOvs>(this, bottom_widget_, env_);
  } else {
    LogDiagnosticEvent(kLogError, "bootstrap.part_missing", "name=part_bottom");
  }
  // Setting the handler initialises the part: the caption first.
  if (caption_part_ != nullptr) {
    // The source is set before the handler because setting the handler initialises the part, which
    // needs its layout by then.
    caption_widget_->SetAttribute(u"src", u"LAYOUT:part_main_caption_ovs_dark");
    static_cast<SOUI::SCtrlPart*>(caption_widget_)->SetPartHandler(caption_part_.get());
  }
  if (bottom_part_ != nullptr) {
    bottom_widget_->SetAttribute(u"src", SOUI::kPartBottomLayout);
    static_cast<SOUI::SCtrlPart*>(bottom_widget_)->SetPartHandler(bottom_part_.get());
  }

  EnsureClientSize();

  if (SOUI::SWindow* root = FindChildByName(u"sarnovel_content_root"); root == nullptr) {
    LogDiagnosticEvent(kLogError, "bootstrap.content_root_missing", "");
  } else {
    LogDiagnosticEvent(kLogInfo, "bootstrap.content_root_found", "");
    if (content_host_factory_) {
      content_host_ = std::make_unique<content::SarnovelContentHost>(content_host_factory_);
    } else {
      content::ContentHostOptions options;
      options.make_tracker = [] { return analytics::MakeTracker(); };
      options.icon_provider = MakeDesktopFileIconProvider(env_);
      content_host_ = std::make_unique<content::SarnovelContentHost>(env_, std::move(options));
    }
    // The report language goes in before Attach. An id without a row gives an empty code instead
    // of a null access.
    const UiLanguageEntry* language = FindUiLanguageById(GetSelectedLanguageId(env_));
    content_host_->SetReportLanguage(language != nullptr ? language->code : std::u16string_view());
    const bool attached = content_host_->Attach(this, root);
    LogDiagnosticEvent(attached ? kLogInfo : kLogError, "bootstrap.content_attach_completed",
                       std::string("success=") + LogBool(attached));
    if (!attached) {
      // Later messages test the host for null, so dropping it here turns them into no-ops.
      content_host_.reset();
    } else {
      // Installed before the pages and sessions are enabled, so that their questions have
      // somewhere to go from the start.
      InstallHostCallbacks();
      const bool pages = content_host_->EnableModulePages();
      const bool sessions = content_host_->EnableSessions();
      LogDiagnosticEvent(pages && sessions ? kLogInfo : kLogWarn, "bootstrap.content_services_completed",
                         std::string("module_pages_ready=") + LogBool(pages) + " sessions_ready=" + LogBool(sessions));
      InstallDownloader();
    }
  }

  if (!FindTrayIcon()) {
    ConfirmClose();
    return 1;
  }

  // Until this is set WM_SIZE does no layout work, which covers the sizes that arrive while the
  // parts are still being built.
  initialized_ = true;
  ApplyFrameAttributes();
  ApplyCaptionHitRegion();
  // Posted rather than sent, so the relayout runs after this handler has returned.
  pw::PostMessageW(GetHwnd(), WM_SHELL_RELAYOUT, 0, 0);
  if ((env_.StartsWithOne("SARNOVEL_UI_PROBE_OPEN_MENU") ||
       env_.StartsWithOne("SARNOVEL_UI_PROBE_SHOW_LANGUAGE_MENU")) &&
      !env_.StartsWithOne("SARNOVEL_UI_PROBE_DEFER_MENU")) {
    pw::PostMessageW(GetHwnd(), WM_SHOW_CAPTION_MENU, 0, 0);
  }
  return 0;
}

// The callbacks hold a plain `this`. That works because the destructor deletes the host while the
// window object still exists.
void CMainDlg::InstallHostCallbacks() {
  content_host_->SetQuestions({
      [this](content::UiPage from, content::UiPage to) { return ConfirmPageSwitch(from, to); },
      [this](content::UiPage page) { return ConfirmStopScan(page); },
      [this](const std::u16string& files) { return ConfirmPermanentDelete(files); },
      [this] { NotifyFolderLimit(); },
      [this](const std::u16string& refused) { NotifyRefusedFolders(refused); },
      [this](const std::u16string& text) { Notify(text); },
  });
}

bool CMainDlg::FindTrayIcon() {
  tray_icon_ = FindChildByName2<SOUI::SShellNotifyIcon>(u"tray_ui");
  if (tray_icon_ != nullptr) return true;
  pw::MessageBoxW(nullptr, u"Error:缺乏元素,tray_ui", u"提示", pw::MB_SYSTEMMODAL);
  return false;
}

// Returning true ends the message here with `result`; a case that breaks goes on to the base
// class. WM_CLOSE does not reach the base, so ConfirmClose alone decides whether the window
// closes.
bool CMainDlg::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  result = 0;
  switch (msg) {
    case pw::WM_INITDIALOG:
      result = OnInitDialog(wparam, lparam);
      if (result != 0) return true;
      break;
    case pw::WM_CLOSE:
      ConfirmClose();
      return true;
    case pw::WM_COMMAND:
      if (pw::HIWORD(static_cast<uintptr_t>(wparam)) == 0) {
        switch (pw::LOWORD(static_cast<uintptr_t>(wparam))) {
          case kTrayHideId:
            pw::ShowWindow(hwnd, pw::SW_HIDE);
            break;
          case kTrayToggleId:
            if (pw::IsWindowVisible(hwnd)) {
              pw::ShowWindow(hwnd, pw::SW_HIDE);
            } else {
              ActivateWindow(hwnd, pw::HWND_TOP);
            }
            break;
          case kTrayExitId:
            ConfirmClose();
            break;
          default:
            break;
        }
      }
      break;
    case pw::WM_SIZE:
      if (initialized_) {
        const bool maximised = wparam == pw::SIZE_MAXIMIZED || pw::IsZoomed(hwnd);
        ApplyFrameAttributes();
        // The cast keeps the low 32 bits, which hold the width and height, and clears anything
        // above them.
        pw::PostMessageW(hwnd, WM_SHELL_RELAYOUT, maximised ? kRelayoutMaximised : 0,
                         static_cast<LPARAM>(static_cast<uint32_t>(lparam)));
      }
      break;
    case WM_TRAY_ANIMATE:
      if (auto* tray = static_cast<SOUI::SShellNotifyIcon*>(tray_icon_)) {
        if (wparam == 1) {
          tray->StartAnimation();
        } else {
          tray->StopAnimation();
        }
      }
      result = 1;
      return true;
    case WM_UNUSED_48C:
    case WM_UNUSED_A040:
      return true;
    case WM_STARTUP_FINISHED:
      OnStartupFinished();
      break;
    case WM_VIRUSDB_STATUS:
      OnVirusDbStatus(lparam);
      return true;
    case WM_VIRUSDB_HANDOFF:
      result = OnVirusDbHandoff(lparam) ? 1 : 0;
      return true;
    case WM_SWITCH_LANGUAGE:
      SwitchLanguage(static_cast<int32_t>(wparam));
      return true;
    case WM_CONTENT_UI_TASKS:
      if (content_host_ != nullptr) content_host_->DrainUiTasks();
      return true;
    case WM_WRITE_UI_PROBE:
      if (content_host_ != nullptr) content_host_->WriteUiProbe();
      result = 0;
      return true;
    case WM_SHOW_CAPTION_MENU: {
      SOUI::SWindow* button = FindChildByName(u"btn_menu");
      if (button == nullptr && caption_widget_ != nullptr) button = caption_widget_->FindChildByName(u"btn_menu");
      if (button != nullptr && caption_part_ != nullptr) caption_part_->ShowMainMenu(button);
      return true;
    }
    case WM_CAPTION_MENU_COMMAND:
      OnMenuCommand(static_cast<UINT>(wparam));
      return true;
    case WM_SHELL_RELAYOUT:
      OnRelayout(wparam, lparam);
      return true;
    case WM_USER_DOMODEL_PARAM:
      if (wparam != 0 && lparam != 0) {
        *reinterpret_cast<uint8_t*>(wparam) = 1;
        auto* geometry = reinterpret_cast<SOUI::MaskGeometry*>(lparam);
        // The corners are square when maximised; otherwise the radius is the 14 that dlg_mask uses
        // for its bg_mask.
        const int radius = pw::IsZoomed(hwnd) ? 0 : 14;
        geometry->radiusX = geometry->radiusY = radius;
        geometry->hasMargins = 0;
        geometry->marginLeft = geometry->marginTop = geometry->marginRight = geometry->marginBottom = 0;
        return true;
      }
      break;
    default:
      // The test against 0 matters when registration failed: WM_NULL is message 0 and would
      // otherwise be taken for it.
      if (msg == taskbar_created_ && taskbar_created_ != 0) {
        auto* tray = static_cast<SOUI::SShellNotifyIcon*>(tray_icon_);
        // Windows broadcasts this message when the taskbar is created anew, and the icons it held
        // before have to be added again.
        result = tray != nullptr ? tray->AddAgain() : 0;
        return true;
      }
      break;
  }
  return SOUI::SDlgBaseWnd::ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
}

CMainDlg* GetMainDlg(const Environment& env) {
  CMainDlg*& main = MainDlgSlot();
  if (main != nullptr) return main;
  auto window = std::make_unique<CMainDlg>(env);
  // Filled before Create, so that a call to GetMainDlg during creation returns this window and
  // does not start a second one. A failed creation empties it again.
  main = window.get();
  if (window->Create() == nullptr) {
    main = nullptr;
    return nullptr;
  }
  // Set before WM_INITDIALOG is sent, so work started during initialisation already has a window
  // to report to.
  MainThreadDispatcher::Instance().SetTargetWindow(window->GetHwnd());
  pw::SendMessageW(window->GetHwnd(), pw::WM_INITDIALOG, 0, 0);
  // Initialisation can end in ConfirmClose, so the window may no longer exist at this point.
  if (pw::IsWindow(window->GetHwnd())) window->CenterWindow();
  // From here the slot holds the only owning pointer, and DestroyMainDlg deletes it.
  return window.release();
}

void DestroyMainDlg() {
  CMainDlg*& main = MainDlgSlot();
  delete main;
  main = nullptr;
}

}  // namespace sarnovel::shell
