// How a virus-database run's statuses reach the user interface: posted to the main window as
// WM_VIRUSDB_STATUS records while it exists, handed to the status callback directly once it
// is gone, and dropped once destruction has begun.
//
// Records: each posted record is a heap VirusDbStatus owned by the receiver, which passes it to
// Dispatch (or frees it itself when it has no reporter any more). A post that fails frees its
// record here. Downloading is coalesced: while one Downloading record waits undispatched, newer
// progress only updates it, so a busy UI thread never collects more than one. Every other
// status keeps its own record, and a post refused because the window's queue is full is retried
// for up to 500 ms (not on the window's own thread, which could not drain it meanwhile) before
// "status.post_failed" is logged and the status is lost.
#pragma once

#include <atomic>
#include <functional>
#include <optional>

#include "app/virus/virus_db_status.h"
#include "platform/os/mutex.h"
#include "platform/win/win_types.h"

namespace sarnovel::virus {

class VirusDbStatusReporter {
 public:
  using Callback = std::function<void(const VirusDbStatus&)>;

  // The callback is copied under a lock and called outside it, so it may replace itself.
  void SetCallback(Callback callback);
  // Where statuses are posted from now on; null sends them to the callback directly.
  void SetWindow(platform::HWND window) { window_.store(window); }
  // Stamped on every status reported from now on: what the run under way read.
  void SetSource(VirusDbSource source);
  std::optional<VirusDbSource> Source();

  // Any thread; the status's message is moved out.
  void Report(VirusDbStatus status);
  // The receiver of WM_VIRUSDB_STATUS: calls the callback with the record (unless destruction
  // has begun), then frees it. A null record is ignored.
  void Dispatch(VirusDbStatus* record);
  // After this returns no callback call is running or will start, and nothing more is posted.
  void BeginDestruction();

 private:
  void Post(platform::HWND window, VirusDbStatus status);
  void PostProgress(platform::HWND window, const VirusDbStatus& status);
  // 0 when posted; otherwise the error (0xFFFFFFFF when dropped for destruction).
  uint32_t TryPost(platform::HWND window, VirusDbStatus* record);

  platform::Mutex mutex_;
  Callback callback_ GUARDED_BY(mutex_);
  std::optional<VirusDbSource> source_ GUARDED_BY(mutex_);
  VirusDbStatus* waiting_progress_ GUARDED_BY(mutex_) = nullptr;  // posted, not yet dispatched
  // Serialises a post or a call of the callback with destruction: BeginDestruction waits for a
  // report under way.
  platform::Mutex report_mutex_;
  std::atomic<bool> destroying_{false};
  std::atomic<platform::HWND> window_{nullptr};
};

}  // namespace sarnovel::virus
