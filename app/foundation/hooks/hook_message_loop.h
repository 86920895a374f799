// The hook library's own message pump: a GetMessage loop with message filters, idle handlers
// and a quit flag that another thread may set.
//
// Run ends after the message being handled when Quit was called, at once when the loop is idle,
// on WM_QUIT (its wParam is the result), or before any wait when the end condition (if one was
// given) holds. Quit on a loop that is not running does nothing. Only Quit and IsRunning may be
// called from other threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/win/win_types.h"

namespace sarnovel::HOOKSPACE {

class MessageFilter {
 public:
  virtual ~MessageFilter() = default;
  // True: the message was handled and is not dispatched.
  virtual bool PreTranslateMessage(platform::MSG* msg) = 0;
};

class IdleHandler {
 public:
  virtual ~IdleHandler() = default;
  virtual bool OnIdle() = 0;
};

class CMessageLoop {
 public:
  CMessageLoop() = default;
  virtual ~CMessageLoop() = default;
  CMessageLoop(const CMessageLoop&) = delete;
  CMessageLoop& operator=(const CMessageLoop&) = delete;

  // Neither is owned; both must outlive their use by the loop.
  void AddMessageFilter(MessageFilter* filter) { filters_.push_back(filter); }
  void AddIdleHandler(IdleHandler* handler) { idle_handlers_.push_back(handler); }
  // Checked before every wait for a message; true ends the run like Quit. Set before Run.
  void SetEndCondition(std::function<bool()> condition) { end_condition_ = std::move(condition); }

  // The filters from the most recently added back; true when one handled the message.
  virtual bool PreTranslate(platform::MSG* msg);
  // Calls every idle handler; always false.
  virtual bool OnIdle(int idle_count);
  // Pumps this thread's messages; returns the last message's wParam (32 bits).
  virtual int Run();
  virtual bool IsRunning() const { return running_.load(); }
  // Filters first; otherwise translates and dispatches.
  virtual platform::LRESULT DispatchOne(platform::MSG* msg);
  // Ends a running loop after its current message; ignored when not running.
  virtual void Quit();

 private:
  bool ShouldEnd() const { return quit_.load() || (end_condition_ && end_condition_()); }

  std::vector<MessageFilter*> filters_;
  std::vector<IdleHandler*> idle_handlers_;
  platform::MSG msg_{};
  std::atomic<bool> running_{false};
  std::atomic<bool> quit_{false};
  std::function<bool()> end_condition_;
};

}  // namespace sarnovel::HOOKSPACE
