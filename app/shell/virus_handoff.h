// One hand-off of a downloaded virus database: the downloader's thread asks, the UI thread
// answers. Shared by both threads; the state moves by compare-and-swap where they race (0 -> 1
// on the UI thread, 0 -> 2 on the downloader's), and the signal publishes the final state.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/os/mutex.h"

namespace sarnovel::shell {

struct VirusDbHandoffRequest {
  static constexpr int32_t kPending = 0, kTaken = 1, kRefused = 2, kAccepted = 3;

  VirusDbHandoffRequest();

  std::atomic<int32_t> state{kPending};

  // Sets the signal (it stays set) and wakes the waiter.
  void Signal();
  bool Signalled() const;
  // True once signalled within `timeout_ms` of the request's making, on the layer's clock
  // (platform/win/timer.h), so a test clock decides the time-out; a negative timeout waits
  // without limit. Counting from the making, not from the call, gives the UI thread the same
  // time however late the asking thread starts to wait. Throws std::system_error when the
  // system refuses the lock or the wait.
  bool Wait(int64_t timeout_ms);

 private:
  const uint64_t made_ms_;
  mutable platform::Mutex mutex_;
  platform::CondVar signal_cv_;
  bool signalled_ GUARDED_BY(mutex_) = false;
};

}  // namespace sarnovel::shell
