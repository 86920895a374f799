// The clean session of one file module: removes the rows the user checked by running the
// engine's clean pass on a worker thread while a poller turns its detailed progress into
// snapshots for the UI thread, ending each pass with exactly one final snapshot. A pass that
// left files has the worker work out, before it ends, why duplicates were left. It shares the
// module's engine handles with the scan session and cleans that session's last report.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/sessions/core_session_state.h"
#include "app/sessions/duplicates_left.h"
#include "app/sessions/notification_state.h"
#include "app/sessions/session_runner.h"
#include "app/sessions/session_thread.h"
#include "app/sessions/ui_hand_off.h"
#include "platform/os/mutex.h"

namespace sarnovel::sessions {

class NativeScanSession;

struct NativeCleanUpdate {
  uint32_t state = 0;  // sn_scan_state of the pass
  uint64_t targets = 0;
  uint64_t processed = 0;
  uint64_t cleaned = 0;
  uint64_t failed = 0;
  uint64_t bytes_freed = 0;
  uint32_t result = 0;  // sn_status of the pass
  // A duplicate clean's final update: the selected files it left whose reason their files still
  // show (WhyDuplicatesWereLeft), by reason.
  DuplicatesLeft left;

  bool operator==(const NativeCleanUpdate&) const = default;
};

struct NativeCleanSessionDiagnostics {
  bool running = false;
  uint32_t state = 0;
  uint32_t result = 0;
  uint64_t targets = 0;
  uint64_t processed = 0;
  NotificationCounters notification;  // of the current run
};

class NativeCleanSession {
 public:
  using NotificationState = sessions::NotificationState<NativeCleanUpdate>;
  using UpdateCallback = std::function<void(const NativeCleanUpdate&)>;

  NativeCleanSession(UiTaskPoster poster, UiWake wake, const NativeScanSession& scan_session,
                     SessionThreads threads = {});
  ~NativeCleanSession();
  NativeCleanSession(const NativeCleanSession&) = delete;
  NativeCleanSession& operator=(const NativeCleanSession&) = delete;

  // Cleans the rows with these row ids (row positions for a module in legacy mode); an empty
  // list runs a pass that removes nothing. False (nothing started) when a pass runs or the
  // handle the module uses is missing. Raises std::system_error when a thread cannot be
  // started, after undoing the start: no engine pass runs and the session is idle.
  bool StartClean(std::vector<uint64_t> row_ids, UpdateCallback on_update);
  void Cancel();
  void Join();
  NativeCleanSessionDiagnostics GetDiagnostics() const;
  bool IsRunning() const { return run_.IsRunning(); }

  NativeCleanUpdate PollCleanSnapshot() const;

 private:
  void RunWorker(bool product_mode, const std::vector<uint64_t>& row_ids, RunGate& gate);
  void RunPoller(const std::shared_ptr<NotificationState>& state);
  void ForwardCancel() const;

  std::shared_ptr<NativeCoreSessionState> core_;
  SessionRunner<NativeCleanUpdate> run_;
  // Written by the worker before its run ends, read by the poller for the final snapshot.
  platform::Mutex left_mutex_;
  DuplicatesLeft left_ GUARDED_BY(left_mutex_);
};

}  // namespace sarnovel::sessions
