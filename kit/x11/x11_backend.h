// The X11 display backend: one X window per shown top-level host, the host's image presented
// into it, and the server's input turned into the usual window messages. UI thread only: the
// display's descriptor joins that thread's wait, and nothing runs while no event arrives.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "kit/host/host_backend.h"

namespace SOUI {

class SX11Backend : public IHostBackend {
 public:
  // Opens the display (null: $DISPLAY), reads monitors and DPI into platform/win and joins the
  // calling thread's wait. Null when the display does not open. Images go through shared
  // memory (MIT-SHM) when the server offers it and `shared_memory` allows, else XPutImage.
  static std::unique_ptr<SX11Backend> Open(const char* display_name = nullptr, bool shared_memory = true);
  bool UsesSharedMemory() const;
  ~SX11Backend() override;

  void Present(HWND hwnd, IBitmap* image, const std::vector<RECT>& dirty, BYTE alpha) override;
  void Forget(HWND hwnd) override;
  void OnHostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;
  // While the layer's latest request for the window waits for its answer, that request's
  // rectangle; else asked of the server (two round trips: the size, then the place on the root).
  // False for a window it has no X window for.
  bool ShownRect(HWND hwnd, RECT* rect) override;

  // The X window showing a host (0 while it has none).
  unsigned long XWindowOf(HWND hwnd) const;
  bool HasWindowManager() const;
  int Dpi() const;
  // How many times the display woke the UI thread (events read and handled).
  long Wakes() const { return wakes_; }
  // Reads every event Xlib holds or the server has sent, handling each.
  void Drain();

  // For the backend's companions (tray, clipboard) on the same connection, UI thread only:
  // the Xlib display, filters that see every event first (true: taken), and a flush that also
  // schedules the events a reply left queued.
  void* XDisplay() const;
  void AddEventFilter(std::function<bool(void* xevent)> filter);
  void Flush();
  // Runs `task` on the UI thread at its next message (any thread may call it), through the
  // backend's UiTaskQueue.
  void RunOnUiThread(std::function<void()> task);
  // SIGTERM, SIGINT and SIGHUP run `on_signal(number)` on the UI thread as a task of that same
  // queue instead of ending the process (platform/win/termination_signals.h); false when they
  // cannot be taken. Null: the defaults back. The backend's end brings them back too.
  bool WatchTerminationSignals(std::function<void(int signal)> on_signal);

  struct Impl;
  void RunTasks();            // the tasks queued by RunOnUiThread
  void ExpireSizeRequests();  // the drain window's timer (x11_input.cc)

 private:
  explicit SX11Backend(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  long wakes_ = 0;
};

}  // namespace SOUI
