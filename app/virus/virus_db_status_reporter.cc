/*
 * Carries a status from the reporting thread to the callback, through the window's message queue
 * or by a direct call. Report stamps the source and picks the road; posted records come back
 * through Dispatch. mutex_ guards the fields, while report_mutex_ is held across a post or a
 * direct callback so that destruction can wait for it. Where both are held, report_mutex_ is taken
 * first; keep that order.
 */
#include "app/virus/virus_db_status_reporter.h"

#include <chrono>
#include <string>
#include <thread>

#include "app/foundation/base/diagnostic_log.h"
#include "platform/os/mutex.h"
#include "platform/os/win_error.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"

namespace sarnovel::virus {
namespace {

constexpr uint32_t kDropped = 0xFFFFFFFF;
constexpr auto kRetryFor = std::chrono::milliseconds(500);
constexpr auto kRetryPause = std::chrono::milliseconds(5);

void LogPostFailed(uint32_t error) { WriteDiagnosticLog(2, "status.post_failed", "win32=" + std::to_string(error)); }

}  // namespace

void VirusDbStatusReporter::SetCallback(Callback callback) {
  platform::MutexLock lock(mutex_);
  callback_ = std::move(callback);
}

void VirusDbStatusReporter::SetSource(VirusDbSource source) {
  platform::MutexLock lock(mutex_);
  source_ = std::move(source);
}

std::optional<VirusDbSource> VirusDbStatusReporter::Source() {
  platform::MutexLock lock(mutex_);
  return source_;
}

void VirusDbStatusReporter::Report(VirusDbStatus status) {
  if (destroying_.load()) return;
  {
    platform::MutexLock lock(mutex_);
    // Stamped now rather than at dispatch, so a record still queued when the next run sets its
    // source keeps its own.
    if (!status.source) status.source = source_;
  }
  const platform::HWND window = window_.load();
  if (window != nullptr && platform::IsWindow(window)) {
    Post(window, std::move(status));
    return;
  }
  platform::MutexLock report(report_mutex_);
  // Destruction may have begun while this thread waited for the mutex, so the first check is not
  // enough.
  if (destroying_.load()) return;
  Callback callback;
  {
    platform::MutexLock lock(mutex_);
    callback = callback_;
  }
  if (callback) callback(status);
}

void VirusDbStatusReporter::Dispatch(VirusDbStatus* record) {
  if (record == nullptr) return;
  VirusDbStatus status;
  Callback callback;
  {
    platform::MutexLock lock(mutex_);
    // Must come before the delete: later progress then makes a new record instead of writing into
    // a freed one.
    if (record == waiting_progress_) waiting_progress_ = nullptr;
    // A waiting progress record may be updated by the reporting thread until this point.
    status = std::move(*record);
    callback = callback_;
  }
  delete record;
  if (callback && !destroying_.load()) callback(status);
}

void VirusDbStatusReporter::BeginDestruction() {
  platform::MutexLock report(report_mutex_);
  destroying_.store(true);
}

uint32_t VirusDbStatusReporter::TryPost(platform::HWND window, VirusDbStatus* record) {
  platform::MutexLock report(report_mutex_);
  if (destroying_.load()) return kDropped;
  if (platform::PostMessageW(window, WM_VIRUSDB_STATUS, 0, reinterpret_cast<platform::LPARAM>(record))) return 0;
  const uint32_t error = platform::GetLastError();
  // A refused post can leave the last error at 0, which callers would read as posted and so leak
  // the record.
  return error == 0 ? kDropped : error;
}

void VirusDbStatusReporter::PostProgress(platform::HWND window, const VirusDbStatus& status) {
  VirusDbStatus* record = nullptr;
  {
    platform::MutexLock lock(mutex_);
    if (waiting_progress_ != nullptr) {
      // Reports of 10, 20 and 30 bytes with no dispatch between them leave one message in the
      // queue, holding 30.
      waiting_progress_->current = status.current;
      waiting_progress_->total = status.total;
      return;
    }
    record = new VirusDbStatus(status);
    // Set before posting because the UI thread may dispatch and delete the record as soon as it is
    // queued; setting it afterwards could leave a dangling pointer.
    waiting_progress_ = record;
  }
  const uint32_t error = TryPost(window, record);
  if (error == 0) return;
  {
    platform::MutexLock lock(mutex_);
    waiting_progress_ = nullptr;
  }
  delete record;
  // Progress is not retried: the next report tries again with newer numbers.
  if (error != kDropped) LogPostFailed(error);
}

void VirusDbStatusReporter::Post(platform::HWND window, VirusDbStatus status) {
  if (status.type == kVirusDbDownloading) {
    PostProgress(window, status);
    return;
  }
  auto* record = new VirusDbStatus(std::move(status));
  const bool own_thread = platform::GetWindowThreadProcessId(window, nullptr) == platform::GetCurrentThreadId();
  const auto deadline = std::chrono::steady_clock::now() + kRetryFor;
  uint32_t error = TryPost(window, record);
  // Only a full queue is worth waiting for; other errors, and a drop for destruction, end the loop
  // at once. Each try takes report_mutex_ anew and the pause holds no lock, so BeginDestruction
  // need not wait out the 500 ms.
  while (error == platform::kErrorNotEnoughQuota && !own_thread && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kRetryPause);
    error = TryPost(window, record);
  }
  if (error == 0) return;
  // The record changes hands only on a successful post, so after a failure it is still this
  // method's to free.
  delete record;
  if (error != kDropped) LogPostFailed(error);
}

}  // namespace sarnovel::virus
