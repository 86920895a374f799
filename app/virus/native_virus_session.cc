/*
 * Runs the life of the scan worker process: start and handshake, reading its messages, noticing
 * silence, and stopping it. StartEngine launches an initialisation thread that starts the
 * transport, waits for Ready and then creates the reader thread, which passes messages to
 * HandleWorkerMessage. Flags and records are shared under state_mutex, thread objects under
 * thread_mutex, and process start and stop under transport_mutex, which is taken before
 * state_mutex where both are needed. Updates are copied under state_mutex and published after its
 * release. Once shut down, a session takes work again only through SuspendForUpdate followed by
 * Reconfigure.
 */
#include "app/virus/native_virus_session.h"

#include <system_error>

#include "app/virus/native_virus_session_impl.h"
#include "platform/os/mutex.h"
#include "virus_worker/protocol/frame_codec.h"

namespace sarnovel::virus {
namespace {

constexpr int64_t kShutdownWaitMs = 400;
const char kInitFailed[] = "worker_initialize_failed";

// A plain cast would turn UINT64_MAX into -1, a negative wait; values above INT64_MAX become
// INT64_MAX instead.
int64_t ClampMs(uint64_t ms) { return ms > INT64_MAX ? INT64_MAX : static_cast<int64_t>(ms); }

}  // namespace

std::u16string WideOr(const std::string& text, const char16_t* fallback) {
  // Worker text is converted on the reader and initialisation threads, where an escaping exception
  // would end the program.
  try {
    return Utf8ToUtf16(text);
  } catch (...) {
    return fallback;
  }
}

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

NativeVirusSession::NativeVirusSession(sessions::UiTaskPoster poster, NativeVirusWorkerConfig config,
                                       sessions::UiWake wake)
    : NativeVirusSession(std::move(poster), std::move(config), std::move(wake), MakeNativeVirusFileRemover()) {}

NativeVirusSession::NativeVirusSession(sessions::UiTaskPoster poster, NativeVirusWorkerConfig config,
                                       sessions::UiWake wake, std::shared_ptr<INativeVirusFileRemover> remover)
    : impl_(std::make_unique<Impl>()) {
  impl_->poster = std::move(poster);
  impl_->wake = std::move(wake);
  impl_->config = std::move(config);
  impl_->transport = MakeNativeVirusTransport();
  impl_->remover = std::move(remover);
}

// Destroying a joinable std::thread ends the program, so the threads are joined before impl_ goes.
// After an earlier Shutdown this returns at once.
NativeVirusSession::~NativeVirusSession() { Shutdown(); }

std::thread NativeVirusSession::Impl::TakeThread(std::thread Impl::*member) {
  platform::MutexLock lock(thread_mutex);
  std::thread& slot = this->*member;
  // A thread that joins itself never returns, so the caller's own thread stays in its slot and an
  // empty object comes back, as it does for a slot with nothing to join. Moving the object out
  // under the lock gives it to one joiner.
  if (slot.joinable() && slot.get_id() != std::this_thread::get_id()) return std::move(slot);
  return std::thread();
}

bool NativeVirusSession::StartEngine(UpdateCallback callback) {
  Impl& d = *impl_;
  bool reap = false;
  {
    platform::MutexLock lock(d.state_mutex);
    // A finished initialisation thread stays joinable, and assigning over it would end the
    // program. One still in its handshake is not joined here, as that would block the caller for
    // up to the ready timeout.
    reap = !d.initializing;
  }
  if (reap) {
    std::thread old = d.TakeThread(&Impl::init_thread);
    if (old.joinable()) old.join();
  }
  bool admitted = false, was_ready = false;
  {
    platform::MutexLock lock(d.state_mutex);
    was_ready = d.ready && !d.stopping;
    // Test and claim happen in one locked block, so a second caller finds initializing set and is
    // refused.
    if (!d.ready && !d.stopping && !d.initializing && d.transport) {
      admitted = true;
      d.initializing = true;
      d.update = NativeVirusUpdate();
      d.update.state = NativeVirusState::Initializing;
    }
  }
  if (!admitted && !was_ready) return false;

  // Made only after admission: a refused callback is never stored or run.
  auto state = sessions::MakeNotificationState<NativeVirusUpdate>(std::move(callback));
  std::shared_ptr<UpdateState> previous;
  NativeVirusUpdate copy;
  {
    platform::MutexLock lock(d.state_mutex);
    previous = std::exchange(d.update_state, state);
    copy = d.update;
  }
  if (previous) sessions::Close(*previous);
  d.PublishUpdate(state, copy);
  if (!admitted) return true;

  try {
    // Shutdown takes init_thread out under the same mutex, so it finds either no thread or the
    // complete object.
    platform::MutexLock lock(d.thread_mutex);
    d.init_thread = std::thread([&d, state] {
      d.StartWorker();
      NativeVirusUpdate final_copy;
      {
        platform::MutexLock state_lock(d.state_mutex);
        final_copy = d.update;
      }
      d.PublishFinalUpdate(state, final_copy);
    });
  } catch (const std::system_error&) {
    // Clears initializing, so a later StartEngine can be admitted. The callback still gets the
    // Failed record, although the call returns false.
    d.FailInitialization("could not start native virus initialization thread", kInitFailed);
    NativeVirusUpdate final_copy;
    {
      platform::MutexLock lock(d.state_mutex);
      final_copy = d.update;
    }
    d.PublishFinalUpdate(state, final_copy);
    return false;
  }
  return true;
}

bool NativeVirusSession::Impl::StartWorker() {
  // The old worker is stopped before its reader is joined: a reader left running by a worker
  // that sent something invalid ends only once that worker's output closes.
  std::thread old_reader = TakeThread(&Impl::reader_thread);
  if (old_reader.joinable()) {
    StopWorker(0);
    old_reader.join();
  }
  std::string error;
  uint64_t ready_timeout = 0;
  bool started = false;
  {
    platform::MutexLock transport_lock(transport_mutex);
    NativeVirusWorkerConfig start_config;
    bool is_stopping;
    {
      // Read while transport_mutex is held. Shutdown sets stopping before its StopWorker waits for
      // that mutex, so either this start sees the flag, or StopWorker runs after the start and
      // ends the new worker.
      platform::MutexLock lock(state_mutex);
      is_stopping = stopping;
      start_config = config;
    }
    ready_timeout = start_config.readyTimeoutMs;
    if (is_stopping) {
      error = "native virus worker is shutting down";
    } else {
      started = transport->Start(start_config, error);
    }
  }
  if (!started) return FailInitialization(error, kInitFailed);

  Message first;
  // No lock is held during this wait, so a Shutdown can stop the worker meanwhile.
  switch (transport->Receive(first, ClampMs(ready_timeout), error)) {
    case NativeVirusReceiveResult::TimedOut:
      return FailInitialization("native virus worker ready timeout", kInitFailed);
    case NativeVirusReceiveResult::Closed:
    case NativeVirusReceiveResult::Failed:
      return FailInitialization(error, kInitFailed);
    case NativeVirusReceiveResult::Received:
      break;
  }
  // Must come before the fields are read by index below. An Error message supplies its own code
  // and text from fields 1 and 2.
  if (!ValidateMessage(first, error)) return FailInitialization(error, kInitFailed);
  if (first.Type() == MessageType::kError) return FailInitialization(first.fields[2], first.fields[1]);
  if (first.Type() != MessageType::kReady || first.fields[0] != "1") {
    return FailInitialization("native virus worker sent an incompatible Ready message", kInitFailed);
  }
  try {
    // The reader is created before ready is set, because it is what picks up the worker's answers
    // to a scan.
    platform::MutexLock lock(thread_mutex);
    reader_thread = std::thread([this] { ReaderLoop(); });
  } catch (const std::system_error& e) {
    return FailInitialization(e.what(), kInitFailed);
  }
  {
    platform::MutexLock lock(state_mutex);
    initializing = false;
    ready = true;
    update = NativeVirusUpdate();
    update.state = NativeVirusState::Ready;
  }
  engine_cv.NotifyAll();
  return true;
}

bool NativeVirusSession::Impl::FailInitialization(const std::string& message, const std::string& code) {
  // Called without state_mutex, which StopWorker(0) locks itself to read the configured wait.
  StopWorker(0);
  const std::u16string text =
      message.empty() ? u"native virus worker closed before Ready" : WideOr(message, u"native virus worker error");
  {
    platform::MutexLock lock(state_mutex);
    initializing = false;
    ready = false;
    update = NativeVirusUpdate();
    update.state = NativeVirusState::Failed;
    update.errorCode = WideOr(code, u"native virus worker error");
    update.errorMessage = text;
  }
  engine_cv.NotifyAll();
  return false;
}

void NativeVirusSession::Impl::StopWorker(int64_t wait_ms) {
  platform::MutexLock transport_lock(transport_mutex);
  if (!transport) return;
  std::string ignored;
  // The result is ignored: whether or not the request arrives, WaitExit and Terminate below settle
  // the worker's end.
  transport->Send(Message(MessageType::kShutdown, {}), ignored);
  int64_t wait = wait_ms;
  // Zero selects the configured wait: StopWorker(0) with shutdownWaitMs 2000 waits up to 2000 ms,
  // while Shutdown passes its own 400.
  if (wait <= 0) {
    platform::MutexLock lock(state_mutex);
    wait = ClampMs(config.shutdownWaitMs);
  }
  if (!transport->WaitExit(wait)) transport->Terminate();
  transport->Close();
}

void NativeVirusSession::Impl::KillWorker() {
  platform::MutexLock transport_lock(transport_mutex);
  if (!transport) return;
  transport->Terminate();
  transport->Close();
}

void NativeVirusSession::Impl::ReaderLoop() {
  for (;;) {
    {
      platform::MutexLock lock(state_mutex);
      if (stopping) return;
    }
    Message message;
    std::string error;
    // The short wait brings the loop back about every 100 ms while the worker is silent, so that
    // the stop flag and the scan deadlines are looked at.
    const NativeVirusReceiveResult result = transport->Receive(message, kReaderPollMs, error);
    if (result == NativeVirusReceiveResult::Received) {
      {
        platform::MutexLock lock(state_mutex);
        last_frame = std::chrono::steady_clock::now();
      }
      HandleWorkerMessage(message);
      // Also checked after a frame: a worker that keeps sending but ignores a cancel never reaches
      // the timeout branch.
      CheckScanDeadlines();
      continue;
    }
    if (result == NativeVirusReceiveResult::TimedOut) {
      CheckScanDeadlines();
      continue;
    }
    FailTransport(error.empty() ? "native virus worker output closed" : error);
    return;
  }
}

void NativeVirusSession::Impl::CheckScanDeadlines() {
  NativeVirusUpdate copy;
  std::shared_ptr<UpdateState> state;
  {
    platform::MutexLock lock(state_mutex);
    if (!scanning || stopping) return;
    const auto now = std::chrono::steady_clock::now();
    const bool cancel_ignored = cancel_pending && now - cancel_sent >= std::chrono::milliseconds(kCancelAnswerMs);
    const bool silent = now - last_frame >= std::chrono::milliseconds(ClampMs(config.stallTimeoutMs));
    if (!cancel_ignored && !silent) return;
    // Clearing scanning under the lock claims the end of the scan. When the reader then meets the
    // closed output, FailTransport finds no scan and publishes no second ending.
    scanning = false;
    ready = false;
    cancel_pending = false;
    // An overdue cancel wins over silence: if both limits have passed, the user's cancel is what
    // the scan reports.
    if (cancel_ignored) {
      update.state = NativeVirusState::Cancelled;
    } else {
      update.state = NativeVirusState::Failed;
      update.errorCode = u"worker_transport_failed";
      update.errorMessage = u"native virus worker stopped responding";
    }
    copy = update;
    state = update_state;
  }
  // The worker is not answering: it is killed, and its reader ends on the closed output.
  KillWorker();
  PublishFinalUpdate(state, copy);
  scan_cv.NotifyAll();
}

void NativeVirusSession::Impl::FailTransport(const std::string& text) {
  NativeVirusUpdate copy;
  std::shared_ptr<UpdateState> state;
  {
    platform::MutexLock lock(state_mutex);
    if (stopping) return;
    // Cleared even when no scan runs, so that the next StartEngine starts a new worker instead of
    // answering that the lost one is ready.
    ready = false;
    if (!scanning) return;
    scanning = false;
    cancel_pending = false;
    update.state = NativeVirusState::Failed;
    update.errorCode = u"worker_transport_failed";
    update.errorMessage = WideOr(text, u"native virus worker error");
    copy = update;
    state = update_state;
  }
  PublishFinalUpdate(state, copy);
  scan_cv.NotifyAll();
}

bool NativeVirusSession::IsReady() const {
  platform::MutexLock lock(impl_->state_mutex);
  return impl_->ready && !impl_->stopping;
}

NativeVirusUpdate NativeVirusSession::GetStatus() const {
  platform::MutexLock lock(impl_->state_mutex);
  return impl_->update;
}

void NativeVirusSession::Shutdown() {
  Impl& d = *impl_;
  std::shared_ptr<UpdateState> update_state;
  std::shared_ptr<CleanState> clean_state;
  {
    platform::MutexLock lock(d.state_mutex);
    if (d.stopping) return;
    // Set before anything is stopped: it refuses new work, ends the reader's loop and keeps
    // FailTransport from reporting the coming end as a failure.
    d.stopping = true;
    d.suspended = false;
    update_state = d.update_state;
    clean_state = d.clean_state;
  }
  if (update_state) sessions::Close(*update_state);
  if (clean_state) sessions::Close(*clean_state);
  d.CancelScan();
  d.clean_cancel.store(true);
  // Comes before the joins, since the initialisation thread may be waiting for Ready, for up to
  // the whole ready timeout.
  d.StopWorker(kShutdownWaitMs);
  std::thread init = d.TakeThread(&Impl::init_thread);
  if (init.joinable()) init.join();
  d.JoinClean();
  std::thread reader = d.TakeThread(&Impl::reader_thread);
  if (reader.joinable()) reader.join();
  {
    platform::MutexLock lock(d.state_mutex);
    d.ready = false;
    d.initializing = false;
    d.scanning = false;
    d.cleaning = false;
  }
  // Waiters are woken after the flags are cleared, so they see the final state.
  d.engine_cv.NotifyAll();
  d.scan_cv.NotifyAll();
  d.clean_cv.NotifyAll();
}

bool NativeVirusSession::SuspendForUpdate() {
  Impl& d = *impl_;
  {
    platform::MutexLock lock(d.state_mutex);
    // A session already suspended answers true again; one that was plainly shut down answers false
    // and cannot be reconfigured.
    if (d.stopping) return d.suspended;
    if (d.scanning || d.cleaning) return false;
  }
  JoinClean();
  Shutdown();
  // Shutdown clears suspended, so it can be set only afterwards.
  platform::MutexLock lock(d.state_mutex);
  d.suspended = true;
  return true;
}

bool NativeVirusSession::Reconfigure(NativeVirusWorkerConfig config) {
  Impl& d = *impl_;
  platform::MutexLock lock(d.state_mutex);
  if (!d.stopping || !d.suspended) return false;
  d.config = std::move(config);
  d.update = NativeVirusUpdate();
  // Shutdown closed these notification states. They are dropped, and no worker runs until
  // StartEngine is called with a new callback.
  d.update_state.reset();
  d.clean_state.reset();
  d.suspended = false;
  d.stopping = false;
  return true;
}

bool NativeVirusSession::StartScan(const std::vector<std::u16string>& roots, UpdateCallback callback) {
  return impl_->StartScan(roots, std::move(callback));
}
void NativeVirusSession::CancelScan() { impl_->CancelScan(); }
bool NativeVirusSession::IsScanning() const {
  platform::MutexLock lock(impl_->state_mutex);
  return impl_->scanning;
}
std::vector<NativeVirusThreat> NativeVirusSession::GetThreats() const {
  platform::MutexLock lock(impl_->state_mutex);
  return impl_->threats;
}
bool NativeVirusSession::SeedThreats(std::vector<NativeVirusThreat> threats) {
  return impl_->SeedThreats(std::move(threats));
}
bool NativeVirusSession::RemoveThreats(std::vector<uint64_t> indexes, CleanCallback callback) {
  return impl_->RemoveThreats(std::move(indexes), std::move(callback));
}
void NativeVirusSession::CancelClean() { impl_->clean_cancel.store(true); }
bool NativeVirusSession::IsCleaning() const {
  platform::MutexLock lock(impl_->state_mutex);
  return impl_->cleaning;
}
void NativeVirusSession::JoinClean() { impl_->JoinClean(); }
void NativeVirusSession::HandleWorkerMessage(const Message& message) { impl_->HandleWorkerMessage(message); }

}  // namespace sarnovel::virus
