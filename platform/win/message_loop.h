// A message loop with filters and idle handlers, which nests for modal dialogs and menus.
//
// Run pumps this thread's queue until Quit is called on this loop or WM_QUIT arrives. A loop
// that ends on WM_QUIT while another loop runs below it posts WM_QUIT again, so every loop of
// the thread ends in order, innermost first. Quit from inside a handler ends the loop after the
// handler returns; quitting an outer loop while an inner one runs ends the outer loop once the
// inner one has returned.
#pragma once

#include <atomic>
#include <vector>

#include "platform/win/win_types.h"

namespace sarnovel::platform {

class MessageFilter {
 public:
  virtual ~MessageFilter() = default;
  // True: the message is consumed and not dispatched.
  virtual bool PreTranslateMessage(MSG* msg) = 0;
};

class IdleHandler {
 public:
  virtual ~IdleHandler() = default;
  virtual void OnIdle() = 0;
};

class MessageLoop {
 public:
  MessageLoop() = default;
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;
  virtual ~MessageLoop() = default;

  // Filters are asked newest first. Adding twice is allowed; removal takes the newest entry.
  void AddMessageFilter(MessageFilter* filter);
  bool RemoveMessageFilter(MessageFilter* filter);
  void AddIdleHandler(IdleHandler* handler);
  bool RemoveIdleHandler(IdleHandler* handler);

  // Runs on the calling thread; returns the code given to Quit or carried by WM_QUIT.
  int Run();
  // Ends Run with `code`; may be called from any thread.
  void Quit(int code = 0);
  bool IsRunning() const { return running_; }

  // The filters of this loop, newest first; true when one consumed the message.
  virtual bool PreTranslateMessage(MSG* msg);
  // Called when the queue is empty, before waiting.
  virtual void OnIdle();

  // The innermost loop running on this thread, or null.
  static MessageLoop* Current();

 private:
  std::vector<MessageFilter*> filters_;
  std::vector<IdleHandler*> idle_handlers_;
  bool running_ = false;
  // Written by Quit from any thread, read by Run.
  std::atomic<bool> quit_{false};
  std::atomic<int> quit_code_{0};
  std::atomic<DWORD> thread_id_{0};
};

}  // namespace sarnovel::platform
