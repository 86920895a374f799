// The main window and the virus-database downloader: the first download once the window shows,
// restarts the content host asks for, the status records on the UI thread, the downloader's
// hand-off request, and the orderly close.
#include <algorithm>
#include <functional>
#include <system_error>

#include "app/foundation/base/diagnostic_log.h"
#include "app/shell/language_choice.h"
#include "app/shell/main_window.h"
#include "app/shell/main_window_messages.h"
#include "app/virus/virus_db_downloader.h"
#include "kit/core/kit_services.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace sarnovel::shell {
namespace {

namespace pw = platform;

// How long the downloader waits for a UI thread that has not taken its request.
constexpr int64_t kHandoffWaitMs = 2000;

// kTimedOut and kFailed both lead RequestVirusDbHandoff to try to cancel; the split only picks the
// logged reason.
enum class Waited { kSignalled, kTimedOut, kFailed };

// A lock or wait the system refuses ends the wait as failed rather than leaving this thread.
Waited WaitForAnswer(VirusDbHandoffRequest& request, int64_t timeout_ms, const std::function<void()>& hook) {
  try {
    // The hook runs inside the try, so a std::system_error it throws also counts as a failed wait.
    if (hook) hook();
    return request.Wait(timeout_ms) ? Waited::kSignalled : Waited::kTimedOut;
  } catch (const std::system_error&) {
    return Waited::kFailed;
  }
}

}  // namespace

void CMainDlg::InstallDownloader() {
  LogDiagnosticEvent(kLogInfo, "bootstrap.downloader_constructing", "");
  // Destroys the old downloader before the new one is built; the assignment alone would construct
  // the new one first and let both exist for a moment.
  downloader_.reset();
  downloader_ = downloader_factory_ ? downloader_factory_() : std::make_unique<virus::VirusDbDownloader>(env_);
  LogDiagnosticEvent(kLogInfo, "bootstrap.downloader_ready", "");
  // Set before the null check below, so a retry from the content host still reaches
  // StartVirusDbDownload, which logs the missing downloader and returns.
  if (content_host_ != nullptr) content_host_->SetVirusDatabaseRequest([this](bool force) { RetryFromUi(force); });
  if (downloader_ == nullptr) return;
  // Statuses arrive on the UI thread (posted, or directly without a live window).
  downloader_->SetStatusCallback([this](const virus::VirusDbStatus& status) {
    // Once CloseConfirmed has set destroying_, late statuses are dropped here.
    if (content_host_ != nullptr && !destroying_.load()) content_host_->OnVirusDatabaseStatus(status);
  });
  // The callback blocks its caller until the UI thread answers or the wait runs out, so it must
  // not run on the UI thread: that thread could not handle the message it was waiting for.
  downloader_->SetSessionsShutdownCallback([this] { return RequestVirusDbHandoff(); });
  // The run's refusal reads in the user's language, as the virus page does.
  downloader_->SetTranslator([](std::u16string_view source) {
    SOUI::IKitServices* kit = SOUI::KitServices();
    return kit ? std::u16string(kit->tr(source, virus::kVirusDbTextContext)) : std::u16string(source);
  });
}

// The cases are tested in order: an earlier request wins over a probe hold, and a hold matters
// only when a downloader exists. With download_requested_ false, a downloader present and hold
// true, nothing starts and the flag stays false, so a later call could still start the download.
LRESULT CMainDlg::OnStartupFinished() {
  const bool hold = ShouldHoldVirusDbForProbe(env_);
  LogDiagnosticEvent(kLogInfo, "bootstrap.product_info_ready",
                     std::string("startup_requested=") + LogBool(download_requested_) +
                         " downloader_present=" + LogBool(downloader_ != nullptr) + " hold_for_probe=" + LogBool(hold));
  pw::ShowWindow(GetHwnd(), pw::SW_SHOWNORMAL);
  if (download_requested_) {
    LogDiagnosticEvent(kLogWarn, "bootstrap.download_skipped", "reason=already_requested");
  } else if (downloader_ != nullptr && !hold) {
    // Set before the start and not cleared if it fails, so a second call here does not try again.
    // RetryFromUi ignores this flag.
    download_requested_ = true;
    LogDiagnosticEvent(kLogInfo, "bootstrap.download_triggered", "");
    StartVirusDbDownload("product_info_ready");
  } else if (downloader_ != nullptr) {
    LogDiagnosticEvent(kLogInfo, "bootstrap.download_skipped", "reason=probe_hold");
  } else {
    LogDiagnosticEvent(kLogError, "bootstrap.download_skipped", "reason=downloader_missing");
  }
  return 0;
}

void CMainDlg::RetryFromUi(bool force) {
  LogDiagnosticEvent(
      kLogInfo, "ui.retry_requested",
      std::string("sessions_ready=") + LogBool(content_host_ != nullptr && content_host_->SessionsReady()));
  StartVirusDbDownload("ui_retry", force);
}

void CMainDlg::StartVirusDbDownload(const char* origin, bool force) {
  // Building a std::string from a null pointer is undefined, hence the substitute.
  const std::string from = origin != nullptr ? origin : "unknown";
  LogDiagnosticEvent(kLogInfo, "controller.start_entered",
                     "origin=" + from + " downloader_present=" + LogBool(downloader_ != nullptr));
  if (downloader_ == nullptr) {
    LogDiagnosticEvent(kLogError, "controller.start_skipped", "reason=downloader_missing");
    return;
  }
  // Tested before force is used, so a forced retry does not interrupt a run in progress.
  if (downloader_->IsRunning()) {
    LogDiagnosticEvent(kLogWarn, "controller.start_skipped", "reason=already_running");
    return;
  }
  std::u16string error;
  if (downloader_->Start(GetHwnd(), error, force)) {
    LogDiagnosticEvent(kLogInfo, "controller.start_accepted", "origin=" + from);
    return;
  }
  LogDiagnosticEvent(kLogError, "controller.start_failed", "origin=" + from + " error_empty=" + LogBool(error.empty()));
  if (content_host_ != nullptr) {
    // A failed start is reported to the content host directly rather than through the status
    // callback, with a fixed text when Start left error empty.
    virus::VirusDbStatus failed;
    failed.type = virus::kVirusDbFailed;
    failed.message = error.empty() ? std::u16string(u"无法启动病毒库下载") : error;
    content_host_->OnVirusDatabaseStatus(failed);
  }
}

// The message carries ownership of a heap record. Exactly one path takes it: the downloader frees
// it after dispatch, or it is deleted here when there is no downloader. Deleting null does
// nothing.
void CMainDlg::OnVirusDbStatus(LPARAM lparam) {
  auto* record = reinterpret_cast<virus::VirusDbStatus*>(lparam);
  if (downloader_ != nullptr) {
    // Copies the callback under the downloader's lock, calls it unlocked, frees the record.
    if (record != nullptr) downloader_->DispatchPostedStatus(record);
    return;
  }
  LogDiagnosticEvent(kLogWarn, "status.dispatch_skipped", "reason=downloader_missing");
  delete record;
}

// Drops only the list's reference, and a request that is not listed is ignored. It takes
// handoff_mutex_ itself, so callers release that lock first.
void CMainDlg::RemovePendingHandoff(const VirusDbHandoffRequest* request) {
  platform::MutexLock lock(handoff_mutex_);
  std::erase_if(pending_handoffs_, [request](const auto& entry) { return entry.get() == request; });
}

// Called off the UI thread; returns true only if the UI thread accepted. A request goes from
// kPending to kTaken and then to kAccepted or kRefused, or straight from kPending to kRefused.
bool CMainDlg::RequestVirusDbHandoff() {
  auto live = [this] {
    const HWND hwnd = handoff_hwnd_.load();
    return !destroying_.load() && hwnd != nullptr && pw::IsWindow(hwnd);
  };
  if (!live()) return false;
  auto request = std::make_shared<VirusDbHandoffRequest>();
  HWND hwnd = nullptr;
  {
    platform::MutexLock lock(handoff_mutex_);
    // Checked again under the mutex that CloseConfirmed holds while setting destroying_, so no
    // request is listed once closing has begun.
    if (!live()) return false;
    hwnd = handoff_hwnd_.load();
    // Listed before posting, because the UI thread may handle the message before PostMessageW
    // returns and ignores requests it cannot find.
    pending_handoffs_.push_back(request);
  }
  if (!pw::PostMessageW(hwnd, WM_VIRUSDB_HANDOFF, 0, reinterpret_cast<LPARAM>(request.get()))) {
    // No message will arrive to clear the entry, so it is removed here.
    request->state.store(VirusDbHandoffRequest::kRefused);
    RemovePendingHandoff(request.get());
    return false;
  }
  const Waited waited = WaitForAnswer(*request, kHandoffWaitMs, handoff_wait_hook_);
  if (waited == Waited::kSignalled) return request->state.load() == VirusDbHandoffRequest::kAccepted;
  int32_t expected = VirusDbHandoffRequest::kPending;
  // Settles the race with OnVirusDbHandoff. If the 2000 ms pass while the state is still kPending,
  // it becomes kRefused and the UI thread will not begin the install. If the UI thread got there
  // first, the exchange fails and expected receives the actual state, such as kTaken. Keeping a
  // cancelled entry listed also keeps its address from being reused while the message is queued.
  if (request->state.compare_exchange_strong(expected, VirusDbHandoffRequest::kRefused)) {
    // The entry stays listed until the UI thread sees its message.
    LogDiagnosticEvent(kLogWarn, "sessions.handoff_cancelled",
                       waited == Waited::kFailed ? "reason=wait_failed" : "reason=ui_not_started");
    return false;
  }
  if (expected == VirusDbHandoffRequest::kRefused) return false;
  // Taken: the UI thread always answers a request it has begun.
  return WaitForAnswer(*request, -1, handoff_wait_hook_) == Waited::kSignalled &&
         request->state.load() == VirusDbHandoffRequest::kAccepted;
}

bool CMainDlg::OnVirusDbHandoff(LPARAM lparam) {
  std::shared_ptr<VirusDbHandoffRequest> request;
  {
    platform::MutexLock lock(handoff_mutex_);
    // lparam is only compared as a number, never dereferenced, so a message with no matching entry
    // is ignored.
    auto it = std::find_if(pending_handoffs_.begin(), pending_handoffs_.end(),
                           [lparam](const auto& entry) { return reinterpret_cast<LPARAM>(entry.get()) == lparam; });
    if (it == pending_handoffs_.end()) return false;
    // This copy keeps the request alive after the lock is released and the entry is removed.
    request = *it;
  }
  bool accepted = false;
  if (destroying_.load()) {
    request->state.store(VirusDbHandoffRequest::kRefused);
  } else {
    int32_t expected = VirusDbHandoffRequest::kPending;
    // Fails if the waiter has already cancelled; accepted then stays false and no install begins.
    if (request->state.compare_exchange_strong(expected, VirusDbHandoffRequest::kTaken)) {
      if (handoff_taken_hook_) handoff_taken_hook_();
      accepted = content_host_ != nullptr && content_host_->BeginVirusDatabaseInstall();
      // Stored before Signal, so the woken waiter reads the final answer.
      request->state.store(accepted ? VirusDbHandoffRequest::kAccepted : VirusDbHandoffRequest::kRefused);
    }
  }
  request->Signal();
  RemovePendingHandoff(request.get());
  return accepted;
}

// Includes cancelled requests whose message has not been handled yet.
size_t CMainDlg::pending_handoff_count() const {
  platform::MutexLock lock(handoff_mutex_);
  return pending_handoffs_.size();
}

void CMainDlg::ConfirmClose() {
  // Only a result of 1 goes on to close; without a caption part the window closes unprompted.
  if (caption_part_ != nullptr &&
      caption_part_->ConfirmCloseProgram(caption_part_->close_without_prompt(), caption_part_->OwnerWindow()) != 1) {
    return;
  }
  CloseConfirmed();
}

void CMainDlg::CloseConfirmed() {
  {
    platform::MutexLock lock(handoff_mutex_);
    // The exchange lets only the first call through, so a repeated close does nothing. The lock
    // ends with this block, before the downloader is cancelled.
    if (destroying_.exchange(true)) return;
  }
  if (downloader_ != nullptr) downloader_->Cancel();
  if (content_host_ != nullptr) {
    content_host_->EndAnalyticsSession();
    content_host_->ShutdownSessionsAsync();
  }
  pw::PostMessageW(GetHwnd(), pw::WM_QUIT, 0, 0);
}

// Skips the prompt in ConfirmClose.
void CMainDlg::OnTerminationSignal(int signal) {
  LogDiagnosticEvent(kLogInfo, "shutdown.signal", "signal=" + std::to_string(signal));
  CloseConfirmed();
}

}  // namespace sarnovel::shell
