// In one run, per round: the bare worker through the transport (StartScan sent to Complete
// received) and the same scan through the virus session (StartScan to the final update on the
// UI thread); engine loads are outside both. Prints the best of each, their ratio
// (worker / client: at least 0.95 is the goal) and the cancel latency through the session
// (CancelScan to the Cancelled update on the UI thread).
//   bench_virus_client WORKER DATABASE CERTS TREE [ROUNDS]   (SARNOVEL_VIRUS_DB_FILE names the file)
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "app/sessions/ui_task_thread.h"
#include "app/virus/native_virus_session.h"
#include "platform/text/utf.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace sarnovel;
using virus::NativeVirusState;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Waits for a state the UI thread reports.
class Latch {
 public:
  void Set(NativeVirusState s, Clock::time_point at) {
    std::lock_guard<std::mutex> lock(mu_);
    state_ = s;
    at_ = at;
    cv_.notify_all();
  }
  template <typename Pred>
  Clock::time_point Wait(Pred pred) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return pred(state_); });
    return at_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  NativeVirusState state_ = NativeVirusState::Idle;
  Clock::time_point at_;
};

bool IsEnd(NativeVirusState s) {
  return s == NativeVirusState::Completed || s == NativeVirusState::Cancelled || s == NativeVirusState::Failed;
}

double BareWorker(const virus::NativeVirusWorkerConfig& config, const std::string& tree, uint64_t* files) {
  auto transport = virus::MakeNativeVirusTransport();
  std::string error;
  virus::Message m;
  if (!transport->Start(config, error) ||
      transport->Receive(m, 600000, error) != virus::NativeVirusReceiveResult::Received) {
    std::fprintf(stderr, "worker start: %s\n", error.c_str());
    return -1;
  }
  const auto start = Clock::now();
  transport->Send(virus::Message(virus::MessageType::kStartScan, {"1", tree}), error);
  while (transport->Receive(m, 600000, error) == virus::NativeVirusReceiveResult::Received) {
    if (m.Type() == virus::MessageType::kComplete) break;
  }
  const double ms = Ms(Clock::now() - start);
  *files = m.Type() == virus::MessageType::kComplete ? std::stoull(m.fields[1]) : 0;
  transport->Send(virus::Message(virus::MessageType::kShutdown, {}), error);
  transport->WaitExit(5000);
  transport->Terminate();
  transport->Close();
  return ms;
}

// The scan through the session; with `cancel_after` the scan is cancelled then, and the
// result is the time from the cancel to the Cancelled update.
double ThroughSession(const virus::NativeVirusWorkerConfig& config, const std::string& tree, uint64_t* files,
                      std::chrono::milliseconds cancel_after = std::chrono::milliseconds(0)) {
  sessions::UiTaskThread ui;
  virus::NativeVirusSession session(ui.Poster(), config, ui.Wake());
  Latch engine, scan;
  uint64_t scanned = 0;
  session.StartEngine([&](const virus::NativeVirusUpdate& u) { engine.Set(u.state, Clock::now()); });
  engine.Wait([](NativeVirusState s) { return s == NativeVirusState::Ready || s == NativeVirusState::Failed; });
  const auto start = Clock::now();
  if (!session.StartScan({platform::Utf8ToUtf16Lossless(tree)}, [&](const virus::NativeVirusUpdate& u) {
        scanned = u.scannedFiles;
        scan.Set(u.state, Clock::now());
      })) {
    std::fprintf(stderr, "the session did not start the scan\n");
    return -1;
  }
  Clock::time_point cancelled_at = start;
  if (cancel_after.count() > 0) {
    std::this_thread::sleep_for(cancel_after);
    cancelled_at = Clock::now();
    session.CancelScan();
  }
  const auto end = scan.Wait(IsEnd);
  *files = scanned;
  session.Shutdown();
  return Ms(end - cancelled_at);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: bench_virus_client WORKER DATABASE CERTS TREE [ROUNDS]\n");
    return 2;
  }
  virus::NativeVirusWorkerConfig config;
  config.workerExecutable = platform::Utf8ToUtf16Lossless(argv[1]);
  config.databaseDir = platform::Utf8ToUtf16Lossless(argv[2]);
  config.certsDir = platform::Utf8ToUtf16Lossless(argv[3]);
  config.readyTimeoutMs = 600000;
  const std::string tree = argv[4];
  const int rounds = argc > 5 ? std::max(1, std::atoi(argv[5])) : 3;
  double best_worker = 1e18, best_client = 1e18, best_cancel = 1e18;
  for (int round = 0; round < rounds; ++round) {
    uint64_t worker_files = 0, client_files = 0, cancel_files = 0;
    const double w = BareWorker(config, tree, &worker_files);
    const double c = ThroughSession(config, tree, &client_files);
    const double x = ThroughSession(config, tree, &cancel_files, std::chrono::milliseconds(300));
    if (w < 0 || c < 0 || x < 0) return 1;
    std::printf("round %d: worker %.0f ms (%llu files), client %.0f ms (%llu files), cancel %.1f ms\n", round + 1, w,
                static_cast<unsigned long long>(worker_files), c, static_cast<unsigned long long>(client_files), x);
    best_worker = std::min(best_worker, w);
    best_client = std::min(best_client, c);
    best_cancel = std::min(best_cancel, x);
  }
  std::printf("best: worker %.0f ms, client %.0f ms, ratio %.3f (goal >= 0.95), cancel latency %.1f ms\n", best_worker,
              best_client, best_worker / best_client, best_cancel);
  return 0;
}
