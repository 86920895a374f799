// The host's lifetime: attaching to the main window, enabling the sessions, and the ordered
// shutdown that closes the queue and advances the epoch before anything is cancelled, so no
// late result reaches a page.
#include <system_error>

#include "app/content/content_host_impl.h"
#include "app/content/report_views.h"
#include "app/online/analytics_tracker.h"
#include "app/online/config_root.h"
#include "kit/host/shostwnd.h"
#include "kit/window/swindow.h"
#include "platform/sys/debug_output.h"
#include "platform/win/window.h"

namespace sarnovel::content {
namespace {

// An unset owner, as Detach leaves it, counts as no owner, so the check stops a caller only when a
// different thread is on record.
bool OnOtherThan(const std::atomic<std::thread::id>& owner) {
  const std::thread::id id = owner.load();
  return id != std::thread::id() && id != std::this_thread::get_id();
}

}  // namespace

SarnovelContentHostImpl::SarnovelContentHostImpl(const Environment& env, ContentHostOptions options)
    : env_(env),
      hooks_(env),
      make_tracker_(std::move(options.make_tracker)),
      queue_([this] { OnUiTaskFailed(); }),
      probe_(
          env_, hooks_, *this, page_sessions_, page_host_, clean_, reports_,
          [this](UiProbeSnapshot& snapshot) { DescribeForProbe(snapshot); }, std::move(options.probe_observer)),
      scan_(hooks_, *this, page_host_, reports_, page_sessions_, probe_, report_builder_, questions_, throttle_,
            [this] { return ContentHostWidget(); }),
      virus_(env_, *this, page_sessions_, page_host_, scan_, reports_, RequestVirusDatabase,
             options.virus_stall_timeout_ms) {
  BindMembers();
  std::shared_ptr<FileIconProvider> icons = std::move(options.icon_provider);
  if (!icons) icons = SystemFileIconProvider();
  reports_.SetBinder(std::make_unique<ReportViews>(env_, std::move(icons)));
}

// The components refer to each other in a circle (scan_ is built with page_host_, which in turn
// needs scan_), so these links are made once both ends exist.
void SarnovelContentHostImpl::BindMembers() {
  page_host_.Bind(reports_, scan_, virus_);
  reports_.Bind(clean_);
  probe_.Bind(scan_);
  scan_.Bind(virus_);
}

// The shutdown worker is joined first because it runs StopSessions on the members torn down below.
SarnovelContentHostImpl::~SarnovelContentHostImpl() {
  // A thread destroyed joinable ends the process: join what the shutdown path left behind.
  JoinWorkerThread();
  report_builder_.CutOff();
  shutting_down_ = true;
  queue_.Close();
  // Where no shutdown finalised them, the owned components go last to first: the tracker, then
  // the sessions, before any member listed after them goes.
  tracker_.reset();
  page_sessions_.Reset();
}

// Work keeps the identity it started with. After a shutdown raises the epoch from 4 to 5, an
// identity taken at 4 no longer equals this one, even on the same page.
NativeUiOperationIdentity SarnovelContentHostImpl::CurrentIdentity() const {
  return {page_state().current, epoch_.load()};
}

// Makes the calling thread the UI thread that the shutdown steps check against. The former window
// is detached even when the arguments are null and the result is false.
bool SarnovelContentHostImpl::Attach(SOUI::SHostWnd* main_window, SOUI::SWindow* root) {
  Detach();
  if (!main_window || !root) return false;
  ui_thread_ = std::this_thread::get_id();
  shutdown_begun_ = false;
  sessions_stopped_ = false;
  finalised_ = false;
  main_window_ = main_window;
  root_ = root;
  main_hwnd_ = main_window->GetHwnd();
  host_window_ = main_window->GetHwnd();
  queue_.Open(host_window_.load());
  shutting_down_ = false;
  page_host_.ForgetModulePages();
  page_sessions_.ClearReady();
  if (ContentHostWidget()) SetStatusText(u"导航已就绪；模块页面待 EnableModulePages。");
  ShowCurrentPage(false);
  UpdateNavigationHighlight();
  // Checked last, so a false result here leaves the window, root and queue set up until Detach.
  for (std::u16string_view name : {u"nav_junk", u"nav_large", u"nav_duplicate", u"nav_virus", u"content_host"}) {
    if (!FindInRoot(name)) return false;
  }
  return true;
}

void SarnovelContentHostImpl::Detach() {
  if (shutdown_worker_.joinable()) {
    JoinShutdownWorker();
  } else {
    FinalizeShutdownSessions();
  }
  // With no shutdown begun, the whole of it runs here, while the window and root are still set.
  if (!shutdown_begun_.load()) ShutdownSessions();
  main_window_ = nullptr;
  root_ = nullptr;
  main_hwnd_ = nullptr;
  page_host_.ForgetModulePages();
  page_sessions_.ClearReady();
  // Cleared last: the shutdown steps above compare the caller with this id, and an empty one would
  // let them run on another thread.
  ui_thread_ = std::thread::id();
}

bool SarnovelContentHostImpl::EnableSessions() {
  const platform::HWND window = GetHostWindow();
  if (!page_host_.module_pages_ready() || !window) {
    SetStatusText(u"模块页面未就绪，无法启用会话。");
    page_sessions_.ClearReady();
    WriteUiProbe();
    return false;
  }
  // A pending asynchronous shutdown is finished first; then a set still running is shut down in
  // place. The old sessions are therefore stopped before Create builds new ones.
  JoinShutdownWorker();
  ShutdownSessions();

  // Rearmed only after the old set is down. Left at true, shutdown_begun_ would make the next
  // ShutdownSessions return early and the new sessions would not be stopped.
  shutdown_begun_ = false;
  sessions_stopped_ = false;
  finalised_ = false;
  shutting_down_ = false;
  scan_.ClearCancelPending();
  // BeginShutdownSessions has cleared host_window_, so the handle read at the top is put back.
  host_window_ = window;
  queue_.Open(window);
  virus_.SessionsReset();

  page_sessions_.Create(TaskPoster(), Waker(), virus_.WorkerConfig());

  // The tracker outlives a shutdown and is made only if there is none. An exception costs just the
  // analytics; the sessions are enabled without it.
  if (!tracker_) {
    try {
      tracker_ = make_tracker_ ? make_tracker_() : nullptr;
      if (tracker_) {
        tracker_->BeginSession(GetConfigIniPath(env_));
        tracker_->TrackFeaturePageView(int(page_state().current), "app_launch");
      }
    } catch (...) {
      tracker_.reset();
    }
  }

  virus_.SessionsEnabled(probe_.AutoVirusScanWanted());
  SetStatusText(u"产品扫描会话已就绪。");
  if (page_state().current == UiPage::Virus && page_state().CurrentState() == UiPageState::Start) {
    virus_.ShowEngineHint();
    virus_.UpdateEnginePanel();
  }
  WriteUiProbe();
  if (probe_.PostAutoTasks()) virus_.WantScan();  // started once the engine reports ready
  return true;
}

bool SarnovelContentHostImpl::IsBusy() const {
  if (shutting_down_.load()) return false;
  const UiPageState state = page_state().CurrentState();
  if (state == UiPageState::Scanning || state == UiPageState::GenerateReport || state == UiPageState::Cleaning) {
    return true;
  }
  return report_builder_.building() || page_sessions_.AnyBusy();
}

bool SarnovelContentHostImpl::BeginShutdownSessions() {
  // Tested before the flag is set, so a refused call changes nothing and the UI thread can still
  // begin the shutdown.
  if (OnOtherThan(ui_thread_)) {
    platform::OutputDebugStringW(u"Sarnovel: BeginShutdownSessions must run on the content UI thread.\n");
    return false;
  }
  // The exchange lets one caller through; a later one gets false until Attach or EnableSessions
  // resets the flag.
  if (shutdown_begun_.exchange(true)) return false;
  sessions_stopped_ = false;
  finalised_ = false;
  // Taken before the build can see the shutdown and give up: it counts as under way until the
  // shutdown is finalised, whenever its thread ends.
  cut_off_build_ = report_builder_.TakeOver();
  shutting_down_ = true;
  scan_.ClearCancelPending();
  queue_.Close();
  host_window_ = nullptr;
  epoch_.fetch_add(1);  // every callback still on its way is stale from here on
  reports_.SetRowCount(0);
  reports_.ForgetPreview();
  page_sessions_.ClearReady();
  // Cancelling comes last because it can set off final updates, which now meet a closed queue and
  // an old epoch.
  page_sessions_.CancelAll();
  return true;
}

// The blocking half of the shutdown, run on the worker or in the caller. On false,
// sessions_stopped_ stays false, finalising does nothing, and the sessions are left to the
// destructor.
bool SarnovelContentHostImpl::StopSessions() {
  ReportBuilder::CutOffResult build = report_builder_.CutOff();
  if (build.join == ReportBuilder::Join::kSelf) {
    platform::OutputDebugStringW(u"Sarnovel: refusing to self-join the report builder during shutdown.\n");
    return false;
  }
  if (build.join == ReportBuilder::Join::kFailed) {
    platform::OutputDebugStringW(u"Sarnovel: report builder join failed during session shutdown.\n");
    return false;
  }
  // The build counts as under way until the shutdown is finalised.
  cut_off_build_ = std::move(build.claim);
  if (!page_sessions_.Stop()) {
    platform::OutputDebugStringW(u"Sarnovel: report builder join failed during session shutdown.\n");
    return false;
  }
  return true;
}

void SarnovelContentHostImpl::FinalizeShutdownSessions() {
  if (OnOtherThan(ui_thread_)) {
    platform::OutputDebugStringW(u"Sarnovel: FinalizeShutdownSessions deferred to the content UI thread.\n");
    return;
  }
  // The order matters: finalised_ is set only once the sessions have stopped, so a call made too
  // early does not use up the one finalisation.
  if (!sessions_stopped_.load() || finalised_.exchange(true)) return;
  cut_off_build_ = {};
  reports_.ClearAllReports();
  virus_.SessionsStopped();
  page_sessions_.Reset();
  queue_.Clear();
}

bool SarnovelContentHostImpl::JoinWorkerThread() {
  if (!shutdown_worker_.joinable()) return true;
  // A thread that joins itself would make std::thread throw, so this is refused and the worker
  // stays joinable.
  if (shutdown_worker_.get_id() == std::this_thread::get_id()) {
    platform::OutputDebugStringW(u"Sarnovel: refusing to self-join the session shutdown worker.\n");
    return false;
  }
  shutdown_worker_.join();
  return true;
}

// The synchronous path: begin, stop and finalise in one call. A worker left by
// ShutdownSessionsAsync is joined and finalised instead.
void SarnovelContentHostImpl::ShutdownSessions() {
  if (shutdown_worker_.joinable() && JoinWorkerThread()) FinalizeShutdownSessions();
  if (shutdown_begun_.load()) return;
  if (BeginShutdownSessions()) {
    sessions_stopped_ = StopSessions();
  } else if (!JoinWorkerThread()) {
    return;
  }
  FinalizeShutdownSessions();
}

void SarnovelContentHostImpl::ShutdownSessionsAsync() {
  // Assigning to a joinable std::thread ends the process, hence the check on the worker as well as
  // the flag.
  if (shutdown_begun_.load() || shutdown_worker_.joinable() || !BeginShutdownSessions()) return;
  try {
    shutdown_worker_ = std::thread([this] { sessions_stopped_ = StopSessions(); });
  } catch (const std::system_error&) {
    // No thread could be started, but the shutdown has already begun and cannot begin again, so it
    // is completed here, blocking the caller.
    sessions_stopped_ = StopSessions();
    FinalizeShutdownSessions();
  }
}

// Finalising follows the join, so it sees the worker's result in sessions_stopped_.
void SarnovelContentHostImpl::JoinShutdownWorker() {
  if (JoinWorkerThread()) FinalizeShutdownSessions();
}

void SarnovelContentHostImpl::EndAnalyticsSession() {
  if (tracker_) tracker_->EndSession();
}

}  // namespace sarnovel::content
