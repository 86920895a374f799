/*
 * Runs one scan with a single producer and several consumers. Run starts the scanner threads, then
 * walks the roots on the calling thread; a listed file goes through RunState's queue to a scanner,
 * which has the engine read it and passes the outcome to the sink. The queue and its done flag
 * share one mutex and the sink calls another, so a slow engine call holds neither. When the walk
 * ends, done is set, the scanners drain the queue and are joined, and only then are the counters
 * copied into the summary. Cancelling drops what is still queued.
 */
#include "virus_worker/scan/scan_coordinator.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/os/mutex.h"

namespace sarnovel::virus {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWaitSlice = std::chrono::milliseconds(50);
constexpr uint64_t kReservedMemory = 2147483648ULL;
constexpr uint64_t kMemoryPerThread = 268435456ULL;
constexpr uint64_t kMaxThreads = 32;

// A file the walk listed, by path and identity: no descriptor waits in the queue, which has no
// bound, and the scanner reads the path only while it is still this file.
struct QueuedFile {
  std::u16string path;
  FileIdentity identity;
};

struct RunState {
  RunState(const std::string& id, IScanEngine& e, IScanEventSink& s, const std::atomic<bool>& c)
      : request_id(id), engine(e), sink(s), cancel(c) {}

  // These four are borrowed from Run's caller; the threads are joined before Run returns, so they
  // do not outlive the call.
  const std::string& request_id;
  IScanEngine& engine;
  IScanEventSink& sink;
  const std::atomic<bool>& cancel;

  platform::Mutex queue_mutex;
  platform::CondVar not_empty;
  platform::CondVar not_full;
  std::deque<QueuedFile> queue GUARDED_BY(queue_mutex);
  bool done GUARDED_BY(queue_mutex) = false;

  // Serialises the scanner threads' calls to the sink.
  platform::Mutex sink_mutex;
  std::atomic<uint64_t> scanned{0};
  std::atomic<uint64_t> threats{0};
  std::atomic<uint64_t> failed{0};

  bool Enqueue(const std::u16string& path, const FileIdentity& identity) {
    platform::MutexLock lock(queue_mutex);
    // Fixed once per file, so repeated wake-ups cannot stretch the wait beyond one slice. When it
    // runs out the file is queued past the limit, so stuck scanners slow the walk but do not stop
    // it.
    const auto deadline = Clock::now() + kWaitSlice;
    while (queue.size() >= ScanCoordinator::kQueueSoftLimit && !cancel.load()) {
      if (!not_full.WaitUntil(lock, deadline)) break;
    }
    if (cancel.load()) return false;
    queue.push_back({path, identity});
    // Released first, so the woken scanner does not run straight into a held mutex.
    lock.Unlock();
    not_empty.NotifyOne();
    return !cancel.load();
  }

  void ScannerLoop() {
    for (;;) {
      QueuedFile file;
      {
        platform::MutexLock lock(queue_mutex);
        // Setting cancel signals no condition variable, so an idle scanner has to wake by itself
        // to notice it.
        const auto deadline = Clock::now() + kWaitSlice;
        while (queue.empty() && !done && !cancel.load()) {
          if (!not_empty.WaitUntil(lock, deadline)) break;
        }
        if (queue.empty()) {
          // done alone does not end the thread: files still queued are scanned first, unless the
          // run is cancelled.
          if (done || cancel.load()) return;
          continue;
        }
        file = std::move(queue.front());
        queue.pop_front();
      }
      not_full.NotifyOne();
      // A file taken after the cancel is dropped without being counted or reported.
      if (cancel.load()) return;
      ScanOne(file);
    }
  }

  void ScanOne(const QueuedFile& file) {
    const std::u16string& path = file.path;
    ScanFileResult result;
    try {
      result = engine.ScanFile(path, file.identity);
    } catch (...) {
      // An exception leaving a thread's function would end the process; as an error result the
      // file still counts as both scanned and failed.
      result = {ScanFileStatus::kError, "scan worker exception", {}};
    }
    // Counted under the sink's lock so the counts reach the sink in order: the progress throttle
    // always passes the first two, which holds only if a later count never arrives first.
    platform::MutexLock lock(sink_mutex);
    const uint64_t n = scanned.fetch_add(1) + 1;
    sink.OnProgress(request_id, n, path);
    if (result.status == ScanFileStatus::kThreat) {
      threats.fetch_add(1);
      sink.OnThreat(request_id, path, result.text, result.file);
    } else if (result.status == ScanFileStatus::kError) {
      failed.fetch_add(1);
      sink.OnFileError(request_id, path, result.text);
    }
  }

  // The walk left this root or folder out: said like a file that failed.
  void Skipped(const std::u16string& path, const std::string& reason) {
    // Only the failed count rises, so files_failed can exceed files_scanned. The walk calls this
    // while scanners may be reporting, hence the sink's lock.
    failed.fetch_add(1);
    platform::MutexLock lock(sink_mutex);
    sink.OnFileError(request_id, path, reason);
  }

  void Finish() {
    {
      platform::MutexLock lock(queue_mutex);
      // Set under the mutex, so a scanner cannot test the old value and then miss the notification
      // before it starts to wait.
      done = true;
    }
    not_empty.NotifyAll();
    not_full.NotifyAll();
  }
};

// Joins the scanner threads however the walk ends, so none outlives the run's state.
class ScannerPool {
 public:
  explicit ScannerPool(RunState& state) : state_(state) {}
  ~ScannerPool() {
    state_.Finish();
    for (auto& t : threads_) t.join();
  }
  void Start(uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
      try {
        threads_.emplace_back([this] { state_.ScannerLoop(); });
      } catch (const std::system_error&) {
        if (threads_.empty()) throw;  // the destructor has nothing to join
        return;                       // run with the threads we have
      }
    }
  }

 private:
  RunState& state_;
  std::vector<std::thread> threads_;
};

}  // namespace

uint64_t ScanCoordinator::ThreadCount(uint64_t requested, uint64_t hardware, uint64_t available) {
  const uint64_t wanted = requested != 0 ? requested : (hardware > 1 ? hardware - 1 : 1);
  // 16 hardware threads give a cap of 8 and 128 give 32; with 8 or fewer, or an unknown number, it
  // is 4.
  const uint64_t cap = hardware > 8 ? std::min<uint64_t>(hardware / 2, kMaxThreads) : 4;
  uint64_t memory = 1;
  if (available == 0) {
    memory = 8;
  } else if (available > kReservedMemory) {
    // With 3 GiB available, 1 GiB is left over the reserve, which allows 4 threads. At or below
    // the reserve the allowance stays 1.
    memory = std::clamp<uint64_t>((available - kReservedMemory) / kMemoryPerThread, 1, kMaxThreads);
  }
  return std::max<uint64_t>(1, std::min({memory, cap, wanted}));
}

uint64_t ScanCoordinator::HardwareThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return static_cast<uint64_t>(CPU_COUNT(&set));
  return std::thread::hardware_concurrency();
}

uint64_t ScanCoordinator::AvailableMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    if (line.rfind("MemAvailable:", 0) != 0) continue;
    // 13 is the length of "MemAvailable:"; the number after it counts units of 1024 bytes.
    std::istringstream in(line.substr(13));
    uint64_t kib = 0;
    in >> kib;
    return kib * 1024;
  }
  return 0;
}

ScanSummary ScanCoordinator::Run(const std::string& request_id, const std::vector<std::u16string>& roots,
                                 IScanEngine& engine, IFileWalker& walker, IScanEventSink& sink,
                                 const std::atomic<bool>& cancel, uint64_t worker_count) {
  RunState state(request_id, engine, sink, cancel);
  ScanSummary summary;
  std::string walk_error;
  bool walked = false;
  {
    // The inner block destroys the pool, and so joins the threads, before the counters are read
    // below.
    ScannerPool pool(state);
    pool.Start(ThreadCount(worker_count, HardwareThreads(), AvailableMemory()));
    walked = walker.Walk(
        roots, cancel,
        [&state](const std::u16string& path, const FileIdentity& identity) { return state.Enqueue(path, identity); },
        [&state](const std::u16string& path, const std::string& reason) { state.Skipped(path, reason); }, walk_error);
  }
  summary.files_scanned = state.scanned.load();
  summary.threats_found = state.threats.load();
  summary.files_failed = state.failed.load();
  summary.cancelled = cancel.load();
  // Text left behind by a walk that succeeded is not passed on.
  if (!walked) summary.walk_error = walk_error;
  return summary;
}

}  // namespace sarnovel::virus
