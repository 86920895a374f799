// The meeting point of a run's poller and the UI thread: keeps the newest snapshot, lets at
// most one UI task of the run wait in the host's queue, and delivers the newest snapshot when
// that task runs. Closing the state makes every task of the run still queued deliver nothing.
//
// Every field is read and written under `mutex`; the poster, the wake and the callback are
// called outside it, so an offering thread never waits for UI work.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "app/sessions/ui_hand_off.h"
#include "platform/os/mutex.h"

namespace sarnovel::sessions {

template <typename Snapshot>
struct NotificationState {
  using Callback = std::function<void(const Snapshot&)>;

  platform::Mutex mutex;
  Snapshot latest GUARDED_BY(mutex){};
  Callback callback GUARDED_BY(mutex);
  bool pending GUARDED_BY(mutex) = false;
  bool accepting GUARDED_BY(mutex) = true;
  uint64_t publish_count GUARDED_BY(mutex) = 0;
  uint64_t acknowledgement_count GUARDED_BY(mutex) = 0;
  uint64_t terminal_count GUARDED_BY(mutex) = 0;
  uint64_t wake_count GUARDED_BY(mutex) = 0;
};

// A copy of a state's fields other than the callback, taken under its mutex.
struct NotificationCounters {
  bool accepting = false;
  bool callback_registered = false;
  bool pending = false;
  uint32_t latest_state = 0;
  uint32_t latest_result = 0;
  uint64_t publish_count = 0;
  uint64_t terminal_count = 0;
  uint64_t acknowledgement_count = 0;
  uint64_t wake_count = 0;
};

template <typename Snapshot>
std::shared_ptr<NotificationState<Snapshot>> MakeNotificationState(
    typename NotificationState<Snapshot>::Callback callback) {
  auto state = std::make_shared<NotificationState<Snapshot>>();
  platform::MutexLock lock(state->mutex);
  state->callback = std::move(callback);
  return state;
}

template <typename Snapshot>
void Close(NotificationState<Snapshot>& state) {
  typename NotificationState<Snapshot>::Callback dropped;
  {
    platform::MutexLock lock(state.mutex);
    state.accepting = false;
    dropped = std::move(state.callback);
    state.callback = nullptr;
  }
  // `dropped` dies outside the lock: whatever it holds may take locks of its own.
}

template <typename Snapshot>
bool CanDeliver(NotificationState<Snapshot>& state) {
  platform::MutexLock lock(state.mutex);
  return state.accepting && static_cast<bool>(state.callback);
}

template <typename Snapshot>
bool IsStillPending(NotificationState<Snapshot>& state) {
  platform::MutexLock lock(state.mutex);
  return state.accepting && state.pending;
}

template <typename Snapshot>
NotificationCounters ReadCounters(NotificationState<Snapshot>* state) {
  NotificationCounters c;
  if (state == nullptr) return c;
  platform::MutexLock lock(state->mutex);
  c.accepting = state->accepting;
  c.callback_registered = static_cast<bool>(state->callback);
  c.pending = state->pending;
  c.latest_state = state->latest.state;
  c.latest_result = state->latest.result;
  c.publish_count = state->publish_count;
  c.terminal_count = state->terminal_count;
  c.acknowledgement_count = state->acknowledgement_count;
  c.wake_count = state->wake_count;
  return c;
}

// The UI task of a state: counts itself, clears `pending` and hands the newest snapshot to the
// callback when the state still accepts.
template <typename Snapshot>
UiTask MakeUiTask(std::shared_ptr<NotificationState<Snapshot>> state) {
  return [state = std::move(state)] {
    Snapshot snapshot;
    typename NotificationState<Snapshot>::Callback callback;
    {
      platform::MutexLock lock(state->mutex);
      ++state->acknowledgement_count;
      state->pending = false;
      if (!state->accepting) return;
      snapshot = state->latest;
      callback = state->callback;
    }
    if (callback) callback(snapshot);
  };
}

// The host's callables report failure by result; one that throws anyway counts as refusing,
// so nothing escapes a poller thread.
template <typename Fn>
bool CallQuietly(const Fn& fn) noexcept {
  try {
    return fn();
  } catch (...) {
    return false;
  }
}

// Offers a snapshot: true when a UI task for it is queued or already was.
template <typename Snapshot>
bool Publish(const UiTaskPoster& poster, const UiWake& wake, const std::shared_ptr<NotificationState<Snapshot>>& state,
             const Snapshot& snapshot) {
  {
    platform::MutexLock lock(state->mutex);
    ++state->publish_count;
    state->latest = snapshot;
    if (!state->accepting || !state->callback) return false;
    if (state->pending) {
      // The queued task delivers the snapshot just stored; only nudge the UI thread.
      if (wake) ++state->wake_count;
      lock.Unlock();
      if (wake) CallQuietly(wake);
      return true;
    }
    state->pending = true;
  }
  if (poster && CallQuietly([&] { return poster(MakeUiTask(state)); })) return true;
  platform::MutexLock lock(state->mutex);
  state->pending = false;
  return false;
}

// The last step of every run: offers the final snapshot until it is queued (unless
// `already_delivered`), then wakes the UI thread while its task waits, at most 50 tries 10 ms
// apart. The poller then ends; a queued task still delivers later unless the state is closed.
template <typename Snapshot>
void DeliverFinal(const UiTaskPoster& poster, const UiWake& wake,
                  const std::shared_ptr<NotificationState<Snapshot>>& state, const Snapshot& final_snapshot,
                  bool already_delivered) {
  constexpr int kTries = 50;
  constexpr auto kPause = std::chrono::milliseconds(10);
  {
    platform::MutexLock lock(state->mutex);
    ++state->terminal_count;
  }
  bool accepted = already_delivered;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    if (!accepted) {
      if (!CanDeliver(*state)) return;
      if (!Publish(poster, wake, state, final_snapshot)) {
        if (!CanDeliver(*state)) return;
        std::this_thread::sleep_for(kPause);
        continue;
      }
      accepted = true;
    }
    if (!wake || !IsStillPending(*state)) return;
    {
      platform::MutexLock lock(state->mutex);
      ++state->wake_count;
    }
    CallQuietly(wake);
    if (!IsStillPending(*state)) return;
    std::this_thread::sleep_for(kPause);
  }
}

}  // namespace sarnovel::sessions
