/*
 * Runs a clean pass with two threads: the worker calls the engine and ends the run, while the
 * poller publishes changed snapshots and delivers the final one after the run has ended. Both use
 * the engine handles in the shared core, where product_mode chooses between the product scan and
 * the legacy session. The duplicate counts pass from worker to poller through left_.
 */
#include "app/sessions/clean_session.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <utility>

#include "app/sessions/scan_session.h"

namespace sarnovel::sessions {
namespace {

NativeCleanUpdate FailedCleanPoll() { return FailedPollSnapshot<NativeCleanUpdate>(); }

}  // namespace

NativeCleanSession::NativeCleanSession(UiTaskPoster poster, UiWake wake, const NativeScanSession& scan_session,
                                       SessionThreads threads)
    : core_(scan_session.core()), run_(std::move(poster), std::move(wake), std::move(threads)) {}

NativeCleanSession::~NativeCleanSession() {
  // The pass is asked to stop before the runner shuts down, and the shutdown comes while the
  // members that both threads use through this object still exist.
  Cancel();
  run_.Shutdown();
}

bool NativeCleanSession::StartClean(std::vector<uint64_t> row_ids, UpdateCallback on_update) {
  if (!core_ || run_.IsRunning()) return false;
  // Read once and handed to the worker, so the handle checked here is the one the pass starts on.
  const bool product_mode = core_->product_mode.load(std::memory_order_acquire);
  if (product_mode ? core_->product_scan == nullptr : core_->session == nullptr) return false;
  auto state = run_.Begin(std::move(on_update));
  if (!state) return false;
  run_.Launch(
      state, [this, product_mode, ids = std::move(row_ids)](RunGate& gate) { RunWorker(product_mode, ids, gate); },
      [this, state] { RunPoller(state); });
  return true;
}

void NativeCleanSession::RunWorker(bool product_mode, const std::vector<uint64_t>& row_ids, RunGate& gate) {
  // Stays cancelled when the gate does not let the worker proceed; the run then ends without an
  // engine call.
  sn_status status = SN_CANCELLED;
  DuplicatesLeft left;
  if (gate.Proceed()) {
    run_.EnterEngine();
    const uint64_t* ids = row_ids.empty() ? nullptr : row_ids.data();
    status = product_mode ? sn_product_scan_start_clean(core_->product_scan, ids, row_ids.size())
                          : sn_session_start_clean(core_->session, ids, row_ids.size());
    // Duplicates come from a product scan only; a cancelled or refused pass has nothing to tell.
    if (product_mode && status != SN_CANCELLED && status != SN_INVALID_ARGUMENT && status != SN_BUSY &&
        status != SN_WRONG_STATE && PollCleanSnapshot().failed > 0) {
      try {
        left =
            CountDuplicatesLeft(core_->product_scan, row_ids, core_->scan_offset_ticks.load(std::memory_order_acquire),
                                [this] { return run_.CancelRequested(); });
      } catch (...) {
        left = {};  // out of memory: the clean is told without its reasons
      }
      // Stopped while counting: a part of the count would read as the whole.
      if (run_.CancelRequested()) left = {};
    }
  }
  {
    // Stored on every path, even when empty, so the counts of an earlier pass cannot appear in
    // this one's final update. It must come before Finish, which lets the poller go on to read it.
    platform::MutexLock lock(left_mutex_);
    left_ = left;
  }
  run_.Finish(static_cast<int32_t>(status));
}

NativeCleanUpdate NativeCleanSession::PollCleanSnapshot() const {
  NativeCleanUpdate u;
  if (!core_) return FailedCleanPoll();
  if (core_->product_mode.load(std::memory_order_acquire)) {
    sn_clean_progress_detailed p{};
    p.struct_size = sizeof p;
    if (core_->product_scan == nullptr || sn_product_scan_poll_clean_detailed(core_->product_scan, &p) != SN_OK) {
      return FailedCleanPoll();
    }
    u.state = p.state;
    u.targets = p.targets;
    u.processed = p.processed;
    u.cleaned = p.cleaned;
    u.failed = p.failed;
    u.bytes_freed = p.bytes_freed;
    u.result = p.result;
    return u;
  }
  sn_session_clean_progress p{};
  if (core_->session == nullptr || sn_session_poll_clean(core_->session, &p) != SN_OK) return FailedCleanPoll();
  u.state = p.state;
  u.targets = p.targets;
  // In legacy mode cleaned, failed and bytes_freed keep their zeros.
  u.processed = p.cleaned;  // the legacy session counts handled rows only
  u.result = p.result;
  return u;
}

void NativeCleanSession::ForwardCancel() const {
  if (core_->product_mode.load(std::memory_order_acquire)) {
    if (core_->product_scan != nullptr) sn_product_scan_cancel_clean(core_->product_scan);
  } else if (core_->session != nullptr) {
    sn_session_cancel_clean(core_->session);
  }
}

void NativeCleanSession::RunPoller(const std::shared_ptr<NotificationState>& state) {
  try {
    bool running_seen = false;
    std::optional<NativeCleanUpdate> last;
    while (run_.IsRunning()) {
      const NativeCleanUpdate snapshot = PollCleanSnapshot();
      if (snapshot.state == SN_STATE_RUNNING) {
        // The request is taken only once the engine reports running, so a cancel that comes
        // earlier stays pending until there is a pass to receive it.
        if (run_.TakeCancel()) ForwardCancel();
        running_seen = true;
      }
      // Terminal states go to the UI only through the final delivery, so it sees exactly one.
      if (running_seen && !IsTerminalScanState(snapshot.state) && (!last || !(snapshot == *last))) {
        // A snapshot that was not accepted does not become last, so an equal one is tried again in
        // the next round.
        if (run_.Publish(state, snapshot)) last = snapshot;
      }
      run_.WaitWhileRunning();
    }
    NativeCleanUpdate final_update = SettleFinalSnapshot(run_.LastResult(), PollCleanSnapshot());
    {
      platform::MutexLock lock(left_mutex_);
      // Added before the comparison with last: published snapshots have no duplicate counts, so a
      // final update with counts differs from them.
      final_update.left = left_;
    }
    run_.DeliverFinal(state, final_update, last && *last == final_update);
  } catch (...) {
    // Out of memory: the poller ends; the next start joins it.
  }
}

void NativeCleanSession::Cancel() {
  if (!core_) return;
  run_.RequestCancel([this] { return PollCleanSnapshot().state; }, [this] { ForwardCancel(); });
}

void NativeCleanSession::Join() { run_.Join(); }

NativeCleanSessionDiagnostics NativeCleanSession::GetDiagnostics() const {
  NativeCleanSessionDiagnostics d;
  d.running = run_.IsRunning();
  // State, result and progress come from a single poll and so belong together; running and the
  // counters are read separately and may be from a slightly different moment.
  const NativeCleanUpdate poll = PollCleanSnapshot();
  d.state = poll.state;
  d.result = poll.result;
  d.targets = poll.targets;
  d.processed = poll.processed;
  d.notification = run_.Counters();
  return d;
}

}  // namespace sarnovel::sessions
