// A hidden host window of the kit under HWND_MESSAGE that passes what it gets on to listeners:
// it takes posts, sends and timers and never paints. UI thread only.
#pragma once

#include <vector>

#include "kit/host/shostwnd.h"

namespace sarnovel {

class Wnd2MsgListener {
 public:
  virtual ~Wnd2MsgListener() = default;
  virtual void OnCommand(platform::UINT notify_code, platform::UINT control_id, platform::LPARAM lparam) = 0;
  virtual void OnUserMessage(platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam) = 0;
  virtual void OnCopyData(platform::WPARAM wparam, platform::LPARAM lparam) = 0;
  virtual void OnTimer(platform::UINT_PTR timer_id) = 0;
};

class SWnd2Msg : public SOUI::SHostWnd {
 public:
  SWnd2Msg() = default;
  ~SWnd2Msg() override;

  // The message-only window "Wnd2Msg"; null on failure.
  platform::HWND CreateMessageWindow();
  // Listeners are not owned; each is called once per message, in the order added.
  void AddListener(Wnd2MsgListener* listener) { listeners_.push_back(listener); }
  void RemoveListener(Wnd2MsgListener* listener);

 protected:
  // UI-thread tasks go to the dispatcher; WM_COMMAND, WM_COPYDATA, WM_TIMER and messages from
  // WM_USER up go to the listeners, then to the kit.
  bool ProcessWindowMessage(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wparam, platform::LPARAM lparam,
                            platform::LRESULT& result) override;

 private:
  std::vector<Wnd2MsgListener*> listeners_;
};

}  // namespace sarnovel
