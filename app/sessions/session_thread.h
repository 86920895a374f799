// Starting the worker and poller threads of a session, with a seam for refused starts.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace sarnovel::sessions {

// Starts `body` on a new thread; raises std::system_error (resource unavailable) when the
// thread cannot be made. `body` must not throw.
std::thread StartSessionThread(std::function<void()> body);

// Tests: asked before each start; false makes that start fail as a refused thread would.
// Null returns to normal starts. Not to be changed while sessions start threads.
void SetSessionThreadGateForTesting(std::function<bool()> allow);

// Tests: run by each worker right before it enters the engine, so a test can hold a run at
// that point. Null: nothing. Set only while no session thread runs.
void SetWorkerEntryHookForTesting(std::function<void()> hook);
void RunWorkerEntryHook();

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
