// Lifetime guards shared by the engine's handles (any handle with `calls_in_flight` and `busy`).
#pragma once

#include <atomic>
#include <thread>

namespace sarnovel::engine {

// Counts a call as inside the library for the lifetime of the guard; destroy waits for these.
template <typename Handle>
class HandleCall {
 public:
  explicit HandleCall(Handle* handle) : handle_(handle) {
    if (handle_ != nullptr) handle_->calls_in_flight.fetch_add(1, std::memory_order_acq_rel);
  }
  ~HandleCall() {
    if (handle_ != nullptr) handle_->calls_in_flight.fetch_sub(1, std::memory_order_acq_rel);
  }
  HandleCall(const HandleCall&) = delete;
  HandleCall& operator=(const HandleCall&) = delete;

 private:
  Handle* handle_;
};

// Releases `busy` on every way out of a pass or a destroy that took it.
template <typename Handle>
class BusyHold {
 public:
  explicit BusyHold(Handle* handle) : handle_(handle) {}
  ~BusyHold() {
    if (handle_ != nullptr) handle_->busy.store(false, std::memory_order_release);
  }
  void Dismiss() { handle_ = nullptr; }
  BusyHold(const BusyHold&) = delete;
  BusyHold& operator=(const BusyHold&) = delete;

 private:
  Handle* handle_;
};

// Lets calls already inside the library leave before the handle's memory goes away. Callers
// stop starting new calls before destroy, so the count only falls.
template <typename Handle>
void WaitForCallsToLeave(const Handle* handle) {
  while (handle->calls_in_flight.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

}  // namespace sarnovel::engine
