// The services every flow of the content host builds on, handed to each flow when it is made:
// the window the host is attached to, the status line and the probe, the analytics tracker and
// the shutdown flag, the operation epoch and the UI task queue (the sessions are PageSessions'). The content host
// provides them; the flows' tests use a stand-in (testing/stand_in_host.h). UI thread only, except PostUiTask and
// WakeUiThread (any thread).
#pragma once

#include <cstdint>
#include <string_view>

#include "app/content/operation.h"
#include "app/content/page_state.h"
#include "app/sessions/ui_hand_off.h"
#include "platform/win/win_types.h"

namespace SOUI {
class SHostWnd;
class SWindow;
}  // namespace SOUI

namespace sarnovel::analytics {
class Tracker;
}

namespace sarnovel::content {

class HostServices {
 public:
  virtual ~HostServices() = default;

  // --- the window: null (none) while detached
  virtual SOUI::SWindow* root() const = 0;
  virtual SOUI::SHostWnd* main_window() const = 0;
  virtual platform::HWND GetHostWindow() const = 0;
  // The window's widget of that name; null when there is none.
  SOUI::SWindow* FindInRoot(std::u16string_view name) const;

  // --- the status line (a text translated first, and one shown as it is) and the probe
  virtual void SetStatusText(std::u16string_view source);
  virtual void SetStatusMessage(std::u16string_view text) = 0;
  // What the status line says now.
  virtual std::u16string_view StatusMessage() const = 0;
  // Writes the probe document when "SARNOVEL_UI_PROBE" is "1"; a failure is only counted.
  virtual void WriteUiProbe() = 0;

  // --- the tracker (null before the sessions are enabled) and the shutdown
  virtual analytics::Tracker* tracker() = 0;
  virtual bool shutting_down() const = 0;
  // A page runs work, a report is being built, or a session or the virus worker is busy.
  virtual bool IsBusy() const = 0;

  // --- the operation epoch: a result whose identity is not the current one is stale
  virtual NativeUiOperationIdentity CurrentIdentity() const = 0;
  virtual bool IsCurrent(const NativeUiOperationIdentity& identity) const { return identity == CurrentIdentity(); }
  // A new operation on `page` under the next epoch.
  virtual NativeUiOperationIdentity BeginOperation(UiPage page) = 0;
  // The epoch moves on, so nothing the current operation still delivers is current; returns
  // the epoch it ended.
  virtual uint64_t AbandonOperation() = 0;

  // --- the UI task queue, the workers' only road to the screen (any thread)
  // Queues `task` for the UI thread; false (dropped, never run) when refused.
  virtual bool PostUiTask(sessions::UiTask task) = 0;
  virtual bool WakeUiThread() = 0;
  sessions::UiTaskPoster TaskPoster();
  sessions::UiWake Waker();
};

}  // namespace sarnovel::content
