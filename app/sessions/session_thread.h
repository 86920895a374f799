// Starting the worker and poller threads of a session: what a session is given to start them
// with, so a test can refuse a start or hold a worker at the engine's door.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace sarnovel::sessions {

// How long a session's poller waits between two polls of the engine.
inline constexpr auto kSessionPollInterval = std::chrono::milliseconds(50);

// How a session starts its threads. Hooks empty and the usual interval (the program's case):
// plain starts.
struct SessionThreads {
  // Asked before each start; false makes that start fail as a refused thread would.
  std::function<bool()> allow;
  // Run by each worker right before it enters the engine.
  std::function<void()> worker_entry;
  // The poller's pause between two polls: a test shortens it so that a short run spans many.
  std::chrono::milliseconds poll_interval = kSessionPollInterval;

  // Starts `body` on a new thread; raises std::system_error (resource unavailable) when the
  // thread cannot be made. `body` must not throw.
  std::thread Start(std::function<void()> body) const;
  void EnterEngine() const {
    if (worker_entry) worker_entry();
  }
};

// Holds a started worker until its run is confirmed: a start that fails after the worker exists
// tells it to stop before it reaches the engine.
class RunGate {
 public:
  RunGate() : future_(promise_.get_future()) {}
  void Open() { promise_.set_value(true); }
  void Abandon() { promise_.set_value(false); }
  // Waits for the decision; true when the run goes on.
  bool Proceed() { return future_.get(); }

 private:
  std::promise<bool> promise_;
  std::future<bool> future_;
};

}  // namespace sarnovel::sessions
