// The hook pipe: one process watches a window of another through a Unix-domain SOCK_SEQPACKET
// socket "<pid>_hookpipe" in the per-user runtime folder (0700), one 36-byte record per packet.
//
// CHookActive is the watcher's end. Its reader thread connects (retrying every 200 ms), checks
// that the server runs as this user with the process id the name carries, and calls the
// handlers registered for a window with every message record of that window. When the
// connection ends it calls the handlers of the window given to Start once with (null,
// WM_CLOSE, 0, 0) and forgets every registration.
//
// CHookPassive is the serving end. It accepts only peers of this user, hooks a window of this
// process for the first client that asks (through its CHookWindow), forwards every message of
// the window to each client watching it, and unhooks the window when its last watcher leaves.
// A forwarding handler never waits for a client: records are queued and written by one writer
// thread, each write limited to 2000 ms; a client whose write fails is disconnected.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "app/foundation/hooks/hook_pipe_record.h"
#include "app/foundation/hooks/hook_wnd_proc.h"
#include "platform/win/win_types.h"

namespace sarnovel {

class CHookWindow;

// How long CHookActive::Start waits for a connection unless told otherwise.
inline constexpr std::chrono::milliseconds kHookConnectLimit{5000};

class CHookActive {
 public:
  explicit CHookActive(std::chrono::milliseconds connect_limit = kHookConnectLimit);
  virtual ~CHookActive();
  CHookActive(const CHookActive&) = delete;
  CHookActive& operator=(const CHookActive&) = delete;

  // Starts the reader for `pipe_name` and waits until it connected; false when it did not
  // within the connect limit, after which the reader is stopped, or for a bad name.
  virtual bool Start(platform::HWND window, const std::u16string& pipe_name);
  // Sends a remove request for every registered window, ends the connection and joins the
  // reader. While the reader may still call handlers, the calling thread's messages are
  // dispatched, so handlers it runs synchronously for the reader can finish.
  virtual void Stop();

  // Add (command 0): registers the handlers for the record's window and returns false only
  // when the server replied that it hooked the window; a record that was not written, a lost
  // connection or no reply within 2 s all give true and drop the registration. Other
  // commands: true when the record was written (a remove also drops the registration).
  bool Send(const HookPipeRecord& record, HookHandler pre, HookHandler post);
  bool IsConnected() const;

 private:
  struct State;
  void ReaderMain(std::string path, uint32_t pid, platform::HWND window);
  const std::chrono::milliseconds connect_limit_;
  std::shared_ptr<State> s_;
};

class CHookPassive {
 public:
  CHookPassive();
  virtual ~CHookPassive();
  CHookPassive(const CHookPassive&) = delete;
  CHookPassive& operator=(const CHookPassive&) = delete;

  // The hook window that hooks and unhooks this process's windows for clients (not owned).
  void SetHookWindow(CHookWindow* hook_window);
  // Listens on `pipe_name` and starts the accept and writer threads; false for a bad name or
  // when the socket cannot be made, or when already started.
  virtual bool Start(const std::u16string& pipe_name);
  // Ends every server thread, unhooks the windows it hooked and removes the socket.
  virtual void Stop();

 private:
  struct State;
  struct Client;
  static void AcceptMain(std::shared_ptr<State> s);
  static void ClientMain(std::shared_ptr<State> s, std::shared_ptr<Client> c);
  static void WriterMain(std::shared_ptr<State> s);
  std::shared_ptr<State> s_;
};

}  // namespace sarnovel
