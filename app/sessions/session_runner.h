// The thread plumbing a module's scan session and clean session share: a worker that makes the
// blocking engine call, a poller that turns engine progress into snapshots, a cancel the poller
// forwards once the engine shows the run going, and the notification state a run's UI tasks
// read. The sessions keep what differs: which engine calls run, poll and cancel.
//
// Threads: Begin, Launch, RequestCancel, Join and Shutdown belong to the owner's UI thread; the
// worker calls Finish; the poller reads IsRunning, TakeCancel and LastResult and delivers.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "app/sessions/notification_state.h"
#include "app/sessions/session_thread.h"
#include "app/sessions/ui_hand_off.h"
#include "platform/os/mutex.h"
#include "sarnovel_core.h"

namespace sarnovel::sessions {

inline bool IsTerminalScanState(uint32_t state) {
  return state == SN_STATE_COMPLETED || state == SN_STATE_CANCELLED || state == SN_STATE_FAILED;
}

// What a poll reports when the handle is missing or the engine refuses the poll.
template <typename Snapshot>
Snapshot FailedPollSnapshot() {
  Snapshot s{};
  s.state = SN_STATE_FAILED;
  s.result = SN_WRONG_STATE;
  return s;
}

// The final snapshot of a run whose start call returned `start_status`: the polled one when the
// start succeeded or the engine shows that very failure, else one made from the status alone
// (the engine still shows an older or unrelated state: a busy refusal, an abandoned start).
template <typename Snapshot>
Snapshot SettleFinalSnapshot(int32_t start_status, Snapshot polled) {
  if (start_status == SN_OK) return polled;
  if ((polled.state == SN_STATE_CANCELLED || polled.state == SN_STATE_FAILED) &&
      polled.result == static_cast<uint32_t>(start_status)) {
    return polled;
  }
  Snapshot s{};
  s.state = start_status == SN_CANCELLED ? SN_STATE_CANCELLED : SN_STATE_FAILED;
  s.result = static_cast<uint32_t>(start_status);
  return s;
}

template <typename Snapshot>
class SessionRunner {
 public:
  using State = NotificationState<Snapshot>;
  using Callback = typename State::Callback;

  SessionRunner(UiTaskPoster poster, UiWake wake, SessionThreads threads)
      : poster_(std::move(poster)),
        wake_(std::move(wake)),
        threads_(std::move(threads)),
        notification_(std::make_shared<State>()) {}
  SessionRunner(const SessionRunner&) = delete;
  SessionRunner& operator=(const SessionRunner&) = delete;

  // Joins the previous run and claims the session for a new one with a fresh notification state;
  // a UI task of the previous run still queued then delivers nothing. Null when a run is going on.
  std::shared_ptr<State> Begin(Callback on_update) {
    Join();
    if (running_.exchange(true, std::memory_order_acq_rel)) return nullptr;
    auto state = MakeNotificationState<Snapshot>(std::move(on_update));
    if (auto previous = notification_.load()) Close(*previous);
    notification_.exchange(state);
    cancel_requested_.store(false, std::memory_order_release);
    last_result_.store(0, std::memory_order_release);
    return state;
  }

  // Starts the worker, then the poller, then lets the worker go. A thread that cannot be started
  // leaves the session idle and reusable (the worker, held at its gate, never reaches the
  // engine) and the std::system_error goes on to the caller.
  void Launch(const std::shared_ptr<State>& state, std::function<void(RunGate&)> worker, std::function<void()> poller) {
    const auto undo = [&] {
      Close(*state);
      cancel_requested_.store(false, std::memory_order_release);
      Stop();
    };
    auto gate = std::make_shared<RunGate>();
    try {
      worker_ = threads_.Start([gate, body = std::move(worker)] { body(*gate); });
    } catch (...) {
      undo();
      throw;
    }
    try {
      poller_ = threads_.Start(std::move(poller));
    } catch (...) {
      gate->Abandon();
      worker_.join();
      undo();
      throw;
    }
    gate->Open();
  }

  // The worker's last step: the start call's status, and the run no longer counts as going on.
  void Finish(int32_t status) {
    last_result_.store(status, std::memory_order_release);
    Stop();
  }

  // The poller's pause between polls: the threads' interval, cut short when the run ends, so the
  // end reaches the UI at once rather than up to an interval later.
  void WaitWhileRunning() {
    platform::MutexLock lock(stop_mutex_);
    stopped_.WaitFor(lock, threads_.poll_interval, [this] { return !IsRunning(); });
  }

  // Asks a running run to stop: forwarded now when `poll_state` shows the engine running, else
  // left for the poller. Nothing when idle.
  template <typename PollState, typename Forward>
  void RequestCancel(const PollState& poll_state, const Forward& forward) {
    if (!IsRunning()) return;
    cancel_requested_.store(true, std::memory_order_release);
    if (poll_state() == SN_STATE_RUNNING && TakeCancel()) forward();
  }

  // Waits for the worker and the poller. Raises std::system_error
  // (resource_deadlock_would_occur) when called on either of them.
  void Join() {
    if (worker_.joinable()) {
      ThrowIfSelf(worker_);
      worker_.join();
    }
    Stop();
    if (poller_.joinable()) {
      ThrowIfSelf(poller_);
      poller_.join();
    }
    cancel_requested_.store(false, std::memory_order_release);
  }

  // The owner's destructor, after its cancel: joins and closes the notification state, so a queued
  // task delivers nothing.
  void Shutdown() noexcept {
    try {
      Join();
    } catch (...) {
      // Only a join from the session's own threads raises; those never destroy it.
    }
    if (auto state = notification_.load()) Close(*state);
  }

  bool IsRunning() const { return running_.load(std::memory_order_acquire); }
  // A cancel asked and not taken: the worker's own work after the engine's call stops on it.
  bool CancelRequested() const { return cancel_requested_.load(std::memory_order_acquire); }
  // True once for each cancel asked since it was last taken.
  bool TakeCancel() { return cancel_requested_.exchange(false, std::memory_order_acq_rel); }
  int32_t LastResult() const { return last_result_.load(std::memory_order_acquire); }
  // The worker's step right before it enters the engine.
  void EnterEngine() const { threads_.EnterEngine(); }
  NotificationCounters Counters() const { return ReadCounters(notification_.load().get()); }

  bool Publish(const std::shared_ptr<State>& state, const Snapshot& snapshot) const {
    return sessions::Publish(poster_, wake_, state, snapshot);
  }
  void DeliverFinal(const std::shared_ptr<State>& state, const Snapshot& final_snapshot, bool already_delivered) const {
    sessions::DeliverFinal(poster_, wake_, state, final_snapshot, already_delivered);
  }

 private:
  void Stop() {
    {
      platform::MutexLock lock(stop_mutex_);
      running_.store(false, std::memory_order_release);
    }
    stopped_.NotifyAll();
  }
  static void ThrowIfSelf(const std::thread& t) {
    if (t.get_id() == std::this_thread::get_id()) {
      throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    }
  }

  UiTaskPoster poster_;
  UiWake wake_;
  const SessionThreads threads_;
  std::atomic<std::shared_ptr<State>> notification_;
  std::thread worker_;
  std::thread poller_;
  std::atomic<bool> running_{false};
  // Serialises the end of a run (running_ falling) with the poller's check before it waits on
  // stopped_, so the wake-up is never lost; running_ itself is read without it.
  platform::Mutex stop_mutex_;
  platform::CondVar stopped_;
  std::atomic<bool> cancel_requested_{false};
  std::atomic<int32_t> last_result_{0};
};

}  // namespace sarnovel::sessions
