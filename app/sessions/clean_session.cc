#include "app/sessions/clean_session.h"

#include <chrono>
#include <optional>
#include <system_error>
#include <utility>

#include "app/sessions/scan_session.h"

namespace sarnovel::sessions {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(50);

NativeCleanUpdate FailedPoll() {
  NativeCleanUpdate u;
  u.state = SN_STATE_FAILED;
  u.result = SN_WRONG_STATE;
  return u;
}

bool IsTerminal(uint32_t state) {
  return state == SN_STATE_COMPLETED || state == SN_STATE_CANCELLED || state == SN_STATE_FAILED;
}

void ThrowIfSelf(const std::thread& t) {
  if (t.get_id() == std::this_thread::get_id()) {
    throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
  }
}

}  // namespace

NativeCleanSession::NativeCleanSession(UiTaskPoster poster, UiWake wake, const NativeScanSession& scan_session)
    : poster_(std::move(poster)),
      wake_(wake),
      core_(scan_session.core()),
      notification_(std::make_shared<NotificationState>()) {}

NativeCleanSession::~NativeCleanSession() {
  Cancel();
  try {
    Join();
  } catch (...) {
    // Only a join from the session's own threads raises; those never destroy it.
  }
  if (auto state = notification_.load()) Close(*state);
}

bool NativeCleanSession::StartClean(std::vector<uint64_t> row_ids, UpdateCallback on_update) {
  if (!core_ || running_.load(std::memory_order_acquire)) return false;
  const bool product_mode = core_->product_mode.load(std::memory_order_acquire);
  if (product_mode ? core_->product_scan == nullptr : core_->session == nullptr) return false;
  Join();
  if (running_.exchange(true, std::memory_order_acq_rel)) return false;
  auto state = MakeNotificationState<NativeCleanUpdate>(std::move(on_update));
  if (auto previous = notification_.load()) Close(*previous);
  notification_.exchange(state);
  cancel_requested_.store(false, std::memory_order_release);
  last_result_.store(0, std::memory_order_release);

  // A thread that cannot be started leaves the session idle and reusable.
  const auto undo = [&] {
    Close(*state);
    cancel_requested_.store(false, std::memory_order_release);
    running_.store(false, std::memory_order_release);
  };
  auto gate = std::make_shared<RunGate>();
  try {
    worker_ = StartSessionThread([this, gate, product_mode, ids = std::move(row_ids)] {
      RunWorker(product_mode, ids, *gate);
    });
  } catch (...) {
    undo();
    throw;
  }
  try {
    poller_ = StartSessionThread([this, state] { RunPoller(state); });
  } catch (...) {
    gate->Abandon();
    worker_.join();
    undo();
    throw;
  }
  gate->Open();
  return true;
}

void NativeCleanSession::RunWorker(bool product_mode, const std::vector<uint64_t>& row_ids, RunGate& gate) {
  sn_status status = SN_CANCELLED;
  if (gate.Proceed()) {
    RunWorkerEntryHook();
    const uint64_t* ids = row_ids.empty() ? nullptr : row_ids.data();
    status = product_mode ? sn_product_scan_start_clean(core_->product_scan, ids, row_ids.size())
                          : sn_session_start_clean(core_->session, ids, row_ids.size());
  }
  last_result_.store(static_cast<int32_t>(status), std::memory_order_release);
  running_.store(false, std::memory_order_release);
}

NativeCleanUpdate NativeCleanSession::PollCleanSnapshot() const {
  NativeCleanUpdate u;
  if (!core_) return FailedPoll();
  if (core_->product_mode.load(std::memory_order_acquire)) {
    sn_clean_progress_detailed p{};
    p.struct_size = sizeof p;
    if (core_->product_scan == nullptr || sn_product_scan_poll_clean_detailed(core_->product_scan, &p) != SN_OK) {
      return FailedPoll();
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
  if (core_->session == nullptr || sn_session_poll_clean(core_->session, &p) != SN_OK) return FailedPoll();
  u.state = p.state;
  u.targets = p.targets;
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
    while (running_.load(std::memory_order_acquire)) {
      const NativeCleanUpdate snapshot = PollCleanSnapshot();
      if (snapshot.state == SN_STATE_RUNNING) {
        if (cancel_requested_.exchange(false, std::memory_order_acq_rel)) ForwardCancel();
        running_seen = true;
      }
      // Terminal states go to the UI only through the final delivery, so it sees exactly one.
      if (running_seen && !IsTerminal(snapshot.state) && (!last || !(snapshot == *last))) {
        if (Publish(poster_, wake_, state, snapshot)) last = snapshot;
      }
      std::this_thread::sleep_until(std::chrono::steady_clock::now() + kPollInterval);
    }
    const int32_t status = last_result_.load(std::memory_order_acquire);
    NativeCleanUpdate final_update = PollCleanSnapshot();
    if (status != SN_OK && !((final_update.state == SN_STATE_CANCELLED || final_update.state == SN_STATE_FAILED) &&
                             final_update.result == static_cast<uint32_t>(status))) {
      final_update = NativeCleanUpdate{};
      final_update.state = status == SN_CANCELLED ? SN_STATE_CANCELLED : SN_STATE_FAILED;
      final_update.result = static_cast<uint32_t>(status);
    }
    DeliverFinal(poster_, wake_, state, final_update, last && *last == final_update);
  } catch (...) {
    // Out of memory: the poller ends; the next start joins it.
  }
}

void NativeCleanSession::Cancel() {
  if (!core_ || !running_.load(std::memory_order_acquire)) return;
  cancel_requested_.store(true, std::memory_order_release);
  if (PollCleanSnapshot().state == SN_STATE_RUNNING && cancel_requested_.exchange(false, std::memory_order_acq_rel)) {
    ForwardCancel();
  }
}

void NativeCleanSession::Join() {
  if (worker_.joinable()) {
    ThrowIfSelf(worker_);
    worker_.join();
  }
  running_.store(false, std::memory_order_release);
  if (poller_.joinable()) {
    ThrowIfSelf(poller_);
    poller_.join();
  }
  cancel_requested_.store(false, std::memory_order_release);
}

NativeCleanSessionDiagnostics NativeCleanSession::GetDiagnostics() const {
  NativeCleanSessionDiagnostics d;
  d.running = running_.load(std::memory_order_acquire);
  const NativeCleanUpdate poll = PollCleanSnapshot();
  d.state = poll.state;
  d.result = poll.result;
  d.targets = poll.targets;
  d.processed = poll.processed;
  const NotificationCounters c = ReadCounters(notification_.load().get());
  d.accepting = c.accepting;
  d.callback_registered = c.callback_registered;
  d.pending = c.pending;
  d.latest_state = c.latest_state;
  d.latest_result = c.latest_result;
  d.publish_count = c.publish_count;
  d.terminal_count = c.terminal_count;
  d.acknowledgement_count = c.acknowledgement_count;
  d.wake_count = c.wake_count;
  return d;
}

}  // namespace sarnovel::sessions
