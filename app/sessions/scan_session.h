// The scan session of one file module: runs one engine scan at a time on a worker thread while
// a poller thread turns engine progress into snapshots for the UI thread.
//
// Threads: start, cancel, join, diagnostics and the destructor belong to the UI thread (or the
// content host's shutdown worker); the worker makes the blocking engine call; the poller reads
// progress every 50 ms, forwards a pending cancel, offers changed snapshots while the scan runs
// and, once the worker is done, delivers exactly one final snapshot (state 2, 3 or 4). Each
// finished product scan leaves one line in the scan-performance log.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/sessions/core_session_state.h"
#include "app/sessions/notification_state.h"
#include "app/sessions/report_row.h"
#include "app/sessions/scan_update.h"
#include "app/sessions/session_runner.h"
#include "app/sessions/session_thread.h"
#include "app/sessions/ui_hand_off.h"

namespace sarnovel::sessions {

struct NativeScanRequest {
  uint32_t mode = 0;  // the module: 0 junk files, 1 large files, 2 duplicate files
  std::vector<std::u16string> roots;
  std::u16string user_home;
  std::u16string system_root;
  bool protect = false;
  std::u16string rules_path;
};

struct NativeScanSessionDiagnostics {
  bool running = false;
  bool product_mode = false;
  uint32_t state = 0;
  uint32_t result = 0;
  uint32_t phase = 0;
  uint64_t files_visited = 0;
  uint64_t report_rows = 0;
  NotificationCounters notification;  // of the current run
};

// What one poll cycle of a running scan hands on: `snapshot`, or none when it is no news against
// `last` (the one handed on before). Texts count only in a cycle that read them (`texts_read`);
// a legacy scan's snapshot keeps the last path and group where it has none, so its page never
// shows the path go blank between two reads.
std::optional<NativeScanUpdate> PollNews(NativeScanUpdate snapshot, const std::optional<NativeScanUpdate>& last,
                                         bool texts_read, bool legacy);

class NativeScanSession {
 public:
  using NotificationState = sessions::NotificationState<NativeScanUpdate>;
  using UpdateCallback = std::function<void(const NativeScanUpdate&)>;

  NativeScanSession(UiTaskPoster poster, UiWake wake, SessionThreads threads = {});
  // Cancels, joins and closes the current notification state, so a queued task delivers nothing.
  ~NativeScanSession();
  NativeScanSession(const NativeScanSession&) = delete;
  NativeScanSession& operator=(const NativeScanSession&) = delete;

  // Starts one product scan; false (nothing started, callback dropped) when the product handle
  // is missing, a run is going on, the home or system root is empty, a junk request has no
  // rules path or another module's request has no root. Raises std::system_error when a thread
  // cannot be started, after undoing the start: no engine scan runs and the session is idle.
  bool StartProductScan(NativeScanRequest request, UpdateCallback on_update);
  // The older one-root scan through the legacy handle; refusals and failures as above.
  bool StartSessionScan(std::u16string root, uint32_t mode, UpdateCallback on_update);
  // Asks a running scan to stop; a cancel before the engine shows the scan running is forwarded
  // by the poller once it does. Nothing on an idle session.
  void Cancel();
  // Waits for the worker and the poller. Raises std::system_error
  // (resource_deadlock_would_occur) when called on either of them.
  void Join();
  // The finished scan's rows in engine order; rows that cannot be read whole are left out.
  std::vector<NativeReportRow> ReadReportRows() const;
  NativeScanSessionDiagnostics GetDiagnostics() const;
  bool IsRunning() const { return run_.IsRunning(); }

  // The module's engine handles, shared with its clean session.
  const std::shared_ptr<NativeCoreSessionState>& core() const { return core_; }

  // One engine poll; state 4 with result 6 when the handle is missing or the poll fails.
  NativeScanUpdate PollScanSnapshot(bool read_texts) const;

 private:
  using WorkerBody = std::function<void(RunGate& gate, uint64_t run_id)>;
  bool StartRun(UpdateCallback on_update, bool product_mode, WorkerBody worker_body);
  void RunProductWorker(const NativeScanRequest& request, uint64_t run_id, RunGate& gate);
  void RunLegacyWorker(const std::u16string& root, uint32_t mode, RunGate& gate);
  void RunPoller(const std::shared_ptr<NotificationState>& state, bool legacy);
  NativeScanUpdate MakeFinalScanUpdate() const;
  void ForwardCancel() const;
  std::vector<NativeReportRow> ReadProductRows() const;
  std::vector<NativeReportRow> ReadLegacyRows() const;

  std::shared_ptr<NativeCoreSessionState> core_;
  SessionRunner<NativeScanUpdate> run_;
};

// Product-scan runs of the whole process, numbered from 1.
uint64_t TakeScanRunId();

}  // namespace sarnovel::sessions
