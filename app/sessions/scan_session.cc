/*
 * Runs one engine scan on a worker thread while a poller thread turns engine state into snapshots
 * for the UI. A start method checks the request, and StartRun then records which engine handle is
 * in use and launches both threads through run_. The worker makes the engine call and reports its
 * status with Finish; the poller loops until it sees the run ended, then delivers the final
 * snapshot. The product_mode flag in core_ directs polling and cancelling to the product or the
 * legacy handle, so it is set before the threads start.
 */
#include "app/sessions/scan_session.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <utility>

#include "app/sessions/engine_text.h"
#include "app/sessions/scan_performance_log.h"
#include "platform/os/file_time.h"

namespace sarnovel::sessions {
namespace {

NativeScanUpdate FailedScanPoll() { return FailedPollSnapshot<NativeScanUpdate>(); }

// Whether a polled snapshot is news against the last accepted one. Texts count only in cycles
// that read them; legacy progress has no phase, report bytes or group.
bool Differs(const NativeScanUpdate& a, const NativeScanUpdate& b, bool texts_read, bool legacy) {
  // bytes_visited and result take no part: a snapshot in which only they moved is no news.
  if (a.state != b.state || a.files_visited != b.files_visited || a.report_rows != b.report_rows) return true;
  if (!legacy && (a.phase != b.phase || a.report_bytes != b.report_bytes)) return true;
  if (!texts_read) return false;
  return a.current_path != b.current_path || (!legacy && a.current_group != b.current_group);
}

bool SameFinal(const NativeScanUpdate& a, const NativeScanUpdate& b, bool legacy) {
  return !Differs(a, b, true, legacy);
}

}  // namespace

std::optional<NativeScanUpdate> PollNews(NativeScanUpdate snapshot, const std::optional<NativeScanUpdate>& last,
                                         bool texts_read, bool legacy) {
  if (legacy && last) {
    // Filled in before the comparison, so an empty path is no change. With last at path "a" and 10
    // files, a snapshot with 11 files and no path is handed on with 11 and "a".
    if (snapshot.current_path.empty()) snapshot.current_path = last->current_path;
    if (snapshot.current_group.empty()) snapshot.current_group = last->current_group;
  }
  // Without a last snapshot there is nothing to compare with, so the first one is news whatever it
  // holds.
  if (last && !Differs(snapshot, *last, texts_read, legacy)) return std::nullopt;
  return snapshot;
}

uint64_t TakeScanRunId() {
  static std::atomic<uint64_t> next{1};
  // Relaxed order is enough: the addition itself makes each number unique, and no other data is
  // published through it.
  return next.fetch_add(1, std::memory_order_relaxed);
}

NativeScanSession::NativeScanSession(UiTaskPoster poster, UiWake wake, SessionThreads threads)
    : core_(std::make_shared<NativeCoreSessionState>()), run_(std::move(poster), std::move(wake), std::move(threads)) {}

NativeScanSession::~NativeScanSession() {
  // Comes before Shutdown, which would otherwise wait for the scan to run its full length. Both
  // threads use this object, so they must have ended before its members go.
  Cancel();
  run_.Shutdown();
}

bool NativeScanSession::StartProductScan(NativeScanRequest request, UpdateCallback on_update) {
  if (core_->product_scan == nullptr || run_.IsRunning()) return false;
  if (request.user_home.empty() || request.system_root.empty()) return false;
  // A junk scan takes its places from the rules and may come without roots; the other modes need a
  // root and may come without rules.
  if (request.mode == SN_MODE_JUNK ? request.rules_path.empty() : request.roots.empty()) return false;
  // The closure owns the request, which keeps the strings alive for as long as the worker passes
  // pointers into them.
  return StartRun(std::move(on_update), true, [this, request = std::move(request)](RunGate& gate, uint64_t run_id) {
    RunProductWorker(request, run_id, gate);
  });
}

bool NativeScanSession::StartSessionScan(std::u16string root, uint32_t mode, UpdateCallback on_update) {
  if (core_->session == nullptr || root.empty() || run_.IsRunning()) return false;
  return StartRun(std::move(on_update), false,
                  [this, root = std::move(root), mode](RunGate& gate, uint64_t) { RunLegacyWorker(root, mode, gate); });
}

bool NativeScanSession::StartRun(UpdateCallback on_update, bool product_mode, WorkerBody worker_body) {
  auto state = run_.Begin(std::move(on_update));
  if (!state) return false;
  // Stored before Launch, so the first poll of the new run already asks the right handle. Pairs
  // with the acquire loads in PollScanSnapshot and ForwardCancel.
  core_->product_mode.store(product_mode, std::memory_order_release);
  // Taken only after Begin has accepted the run, so a refused start uses up no number. Legacy runs
  // write no log line and get 0.
  const uint64_t run_id = product_mode ? TakeScanRunId() : 0;
  run_.Launch(
      state, [run_id, body = std::move(worker_body)](RunGate& gate) { body(gate, run_id); },
      [this, state, legacy = !product_mode] { RunPoller(state, legacy); });
  return true;
}

void NativeScanSession::RunProductWorker(const NativeScanRequest& request, uint64_t run_id, RunGate& gate) {
  // When the gate does not open, the run still has to be finished, here as cancelled, with no
  // engine call and no log line.
  if (!gate.Proceed()) {
    run_.Finish(SN_CANCELLED);
    return;
  }
  run_.EnterEngine();
  std::vector<const char16_t*> roots;
  roots.reserve(request.roots.size());
  for (const auto& root : request.roots) roots.push_back(root.c_str());
  sn_product_scan_request engine_request{};
  engine_request.struct_size = sizeof engine_request;
  engine_request.mode = request.mode;
  // Empty roots go as a null pointer with count 0, since data() of an empty vector need not be
  // null. An empty rules path becomes null as well.
  engine_request.roots = roots.empty() ? nullptr : roots.data();
  engine_request.root_count = roots.size();
  engine_request.user_home = request.user_home.c_str();
  engine_request.system_root = request.system_root.c_str();
  engine_request.protect = request.protect ? 1 : 0;
  engine_request.rules_path = request.rules_path.empty() ? nullptr : request.rules_path.c_str();
  const sn_status status = sn_product_scan_start(core_->product_scan, &engine_request);
  // Stored before Finish, so the offset of this scan is in place once the run shows as ended.
  core_->scan_offset_ticks.store(platform::CurrentLocalOffsetTicks(), std::memory_order_release);
  // Finished before the log is written, so the final snapshot does not wait for the disk. Join
  // still waits for the worker thread, and with it for the log line.
  run_.Finish(static_cast<int32_t>(status));

  sn_scan_performance performance{};
  performance.struct_size = sizeof performance;
  // Mode and result must match this run; a record that the engine kept from another scan would
  // otherwise be logged under this run id.
  if (sn_product_scan_get_performance(core_->product_scan, &performance) == SN_OK && performance.mode == request.mode &&
      performance.result == static_cast<int32_t>(status)) {
    AppendScanPerformanceLog(run_id, performance);
  }
}

void NativeScanSession::RunLegacyWorker(const std::u16string& root, uint32_t mode, RunGate& gate) {
  // Stands as the result when the gate does not open, so one Finish serves both ways.
  sn_status status = SN_CANCELLED;
  if (gate.Proceed()) {
    run_.EnterEngine();
    status = sn_session_start_scan(core_->session, root.c_str(), mode);
  }
  run_.Finish(static_cast<int32_t>(status));
}

NativeScanUpdate NativeScanSession::PollScanSnapshot(bool read_texts) const {
  NativeScanUpdate u;
  if (core_->product_mode.load(std::memory_order_acquire)) {
    sn_product_scan* scan = core_->product_scan;
    sn_product_scan_progress p{};
    if (scan == nullptr || sn_product_scan_poll(scan, &p) != SN_OK) return FailedScanPoll();
    u.state = p.state;
    u.phase = p.hashing;
    u.files_visited = p.files_visited;
    u.bytes_visited = p.bytes_visited;
    u.report_bytes = p.reported_bytes;
    u.report_rows = p.reported_rows;
    u.result = p.result;
    // Texts cost extra engine calls; when they are not asked for, path and group stay empty, and
    // callers must not take that for a change.
    if (read_texts) {
      u.current_path = ReadEngineText(
          [scan](char16_t* b, uint64_t c, uint64_t* n) { return sn_product_scan_current_path(scan, b, c, n); });
      u.current_group = ReadEngineText(
          [scan](char16_t* b, uint64_t c, uint64_t* n) { return sn_product_scan_current_group(scan, b, c, n); });
    }
    return u;
  }
  sn_session* session = core_->session;
  sn_session_scan_progress p{};
  if (session == nullptr || sn_session_poll_scan(session, &p) != SN_OK) return FailedScanPoll();
  // This handle gives no phase, report bytes or group, so those fields keep their defaults, which
  // is why Differs skips them for legacy runs.
  u.state = p.state;
  u.files_visited = p.files_visited;
  u.bytes_visited = p.bytes_visited;
  u.report_rows = p.row_count;
  u.result = p.result;
  if (read_texts) {
    u.current_path = ReadEngineText(
        [session](char16_t* b, uint64_t c, uint64_t* n) { return sn_session_scan_current_path(session, b, c, n); });
  }
  return u;
}

NativeScanUpdate NativeScanSession::MakeFinalScanUpdate() const {
  return SettleFinalSnapshot(run_.LastResult(), PollScanSnapshot(true));
}

void NativeScanSession::ForwardCancel() const {
  if (core_->product_mode.load(std::memory_order_acquire)) {
    if (core_->product_scan != nullptr) sn_product_scan_cancel(core_->product_scan);
  } else if (core_->session != nullptr) {
    sn_session_cancel_scan(core_->session);
  }
}

void NativeScanSession::RunPoller(const std::shared_ptr<NotificationState>& state, bool legacy) {
  try {
    uint64_t cycle = 0;
    bool running_seen = false;
    std::optional<NativeScanUpdate> last;
    for (;;) {
      // Read before the poll: once it is false, the worker has ended and the loop leaves after
      // this pass.
      const bool running = run_.IsRunning();
      bool read_texts = true;
      // Texts are read in cycles 2, 4, 6 and so on while the scan runs.
      if (running) read_texts = ++cycle % 2 == 0;
      NativeScanUpdate snapshot = PollScanSnapshot(read_texts);
      // The state is tested first, so TakeCancel is not called, and the request stays pending,
      // until the engine shows a running scan.
      if (snapshot.state == SN_STATE_RUNNING && run_.TakeCancel()) ForwardCancel();
      if (!running) break;
      // Until then the engine may still show the end of the scan before, which must not reach the
      // UI as progress of this one.
      if (snapshot.state == SN_STATE_RUNNING) running_seen = true;
      // Terminal states go to the UI only through the final delivery, so it sees exactly one.
      if (running_seen && !IsTerminalScanState(snapshot.state)) {
        std::optional<NativeScanUpdate> news = PollNews(std::move(snapshot), last, read_texts, legacy);
        // Only an accepted snapshot becomes the new base; one that was not accepted is compared
        // again in the next cycle.
        if (news && run_.Publish(state, *news)) last = std::move(news);
      }
      run_.WaitWhileRunning();
    }
    const NativeScanUpdate final_update = MakeFinalScanUpdate();
    run_.DeliverFinal(state, final_update, last && SameFinal(final_update, *last, legacy));
  } catch (...) {
    // Out of memory while copying texts: the poller ends; the next start joins it.
  }
}

void NativeScanSession::Cancel() {
  run_.RequestCancel([this] { return PollScanSnapshot(false).state; }, [this] { ForwardCancel(); });
}

void NativeScanSession::Join() { run_.Join(); }

NativeScanSessionDiagnostics NativeScanSession::GetDiagnostics() const {
  // The values are read one after another, not as one unit, so during a run running can still be
  // true beside a state that has already ended.
  NativeScanSessionDiagnostics d;
  d.running = run_.IsRunning();
  d.product_mode = core_->product_mode.load(std::memory_order_acquire);
  const NativeScanUpdate poll = PollScanSnapshot(false);
  d.state = poll.state;
  d.result = poll.result;
  d.phase = poll.phase;
  d.files_visited = poll.files_visited;
  d.report_rows = poll.report_rows;
  d.notification = run_.Counters();
  return d;
}

}  // namespace sarnovel::sessions
