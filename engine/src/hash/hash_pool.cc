#include "engine/src/hash/hash_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "engine/src/hash/regular_file.h"
#include "platform/os/mutex.h"
#include "platform/os/open_file_limit.h"

namespace sarnovel::hash {
namespace {

constexpr int64_t kProgressIntervalNs = 20'000'000;
constexpr int kAttempts = 3;

struct PoolRun {
  PoolRun(const PoolItems& i, const PoolCallbacks& c) : items(i), callbacks(c) {}
  const PoolItems& items;
  const PoolCallbacks& callbacks;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> next{0};
  std::atomic<uint64_t> disk_waits{0};
  std::atomic<bool> reading_ahead{false};
  std::atomic<uint64_t> ahead_next{0};       // items below it were asked for ahead (or passed over)
  std::atomic<uint64_t> ahead_in_memory{0};  // items in a row asked for that were in memory
  std::atomic<int> holding{0};               // workers that may hold descriptors (not waiting)
  std::atomic<uint64_t> given_back{0};       // items finished, each giving its file back
  std::atomic<bool> lacked{false};           // an item could not be read for want of a descriptor
  platform::Mutex progress_mutex;
  int64_t last_report_ns GUARDED_BY(progress_mutex) = 0;
  bool reported GUARDED_BY(progress_mutex) = false;
};

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void ReportPoolProgress(PoolRun& run, std::size_t index) {
  if (!run.callbacks.progress) return;
  const int64_t now = SteadyNowNs();
  platform::MutexLock lock(run.progress_mutex);
  if (run.reported && now - run.last_report_ns < kProgressIntervalNs) return;
  run.reported = true;
  run.last_report_ns = now;
  try {
    run.callbacks.progress(std::u16string(run.items.path(index)));
  } catch (...) {
    // Progress is advisory; a failed report must not lose the item's work.
  }
}

// Asks for the items after `drawn`, up to kReadAheadItems ahead, each once across the workers.
void AskAhead(PoolRun& run, uint64_t drawn) {
  const uint64_t end = std::min<uint64_t>(run.items.count, drawn + kReadAheadItems);
  uint64_t next = run.ahead_next.load(std::memory_order_relaxed);
  while (next < end) {
    const uint64_t claim = std::max(next, drawn + 1);
    if (claim >= end) return;
    if (!run.ahead_next.compare_exchange_weak(next, claim + 1, std::memory_order_relaxed)) continue;
    bool asked = false;
    try {
      asked = run.items.ahead(claim);
    } catch (...) {
      // Advisory: the item's own work reads it anyway.
    }
    if (asked) {
      run.ahead_in_memory.store(0, std::memory_order_relaxed);
    } else if (run.ahead_in_memory.fetch_add(1, std::memory_order_relaxed) + 1 >= kReadAheadItems) {
      // The disk is warm again: no more asking until reads wait again.
      run.disk_waits.store(0, std::memory_order_relaxed);
      run.ahead_in_memory.store(0, std::memory_order_relaxed);
      run.reading_ahead.store(false, std::memory_order_relaxed);
      return;
    }
    next = claim + 1;
  }
}

uint64_t DiskWaits(const PoolRun& run) {
  return run.items.disk_waits ? run.items.disk_waits() : RegularFile::ThreadDiskWaits();
}

bool LackedDescriptor(const PoolRun& run) {
  return run.items.lacked_descriptor ? run.items.lacked_descriptor() : ThreadOpenLackedDescriptor();
}

void Sleep1ms(const PoolRun& run) {
  if (run.callbacks.sleep_ms) {
    run.callbacks.sleep_ms(1);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Item i failed for want of a descriptor: this worker gives back what it holds and tries again
// each time another worker has finished an item (and so closed its file), until it succeeds or
// the item fails otherwise. When a try fails while no other worker holds any descriptor and none
// finished an item meanwhile, none will come: the run stops.
bool RetryForDescriptor(PoolRun& run, FolderHold& hold, std::size_t i, std::string& out) {
  hold.Release();
  run.holding.fetch_sub(1, std::memory_order_acq_rel);
  bool ok = false;
  for (;;) {
    const uint64_t seen = run.given_back.load(std::memory_order_acquire);
    while (run.given_back.load(std::memory_order_acquire) == seen && run.holding.load(std::memory_order_acquire) > 0 &&
           !run.callbacks.cancelled() && !run.stop.load(std::memory_order_acquire)) {
      Sleep1ms(run);
    }
    if (run.callbacks.cancelled() || run.stop.load(std::memory_order_acquire)) break;
    const uint64_t before = run.given_back.load(std::memory_order_acquire);
    run.holding.fetch_add(1, std::memory_order_acq_rel);
    out.clear();
    try {
      ok = run.items.work(i, out);
    } catch (...) {
      ok = false;
    }
    if (ok || !LackedDescriptor(run)) return ok;
    hold.Release();
    if (run.holding.fetch_sub(1, std::memory_order_acq_rel) == 1 &&
        run.given_back.load(std::memory_order_acquire) == before) {
      run.lacked.store(true, std::memory_order_release);
      run.stop.store(true, std::memory_order_release);
      break;
    }
  }
  run.holding.fetch_add(1, std::memory_order_acq_rel);
  return ok;
}

void Worker(PoolRun& run) {
  // Items come in walk order, so files of one folder follow each other.
  FolderHold folder;
  // At the worker's end its descriptors are closed before the hand-back is counted: a worker
  // waiting for one retries on that count.
  struct Holding {
    Holding(PoolRun& r, FolderHold& h) : run(r), hold(h) { run.holding.fetch_add(1, std::memory_order_acq_rel); }
    ~Holding() {
      hold.Release();
      run.holding.fetch_sub(1, std::memory_order_acq_rel);
      run.given_back.fetch_add(1, std::memory_order_acq_rel);
    }
    PoolRun& run;
    FolderHold& hold;
  } holding(run, folder);
  while (!run.stop.load(std::memory_order_acquire)) {
    if (run.callbacks.cancelled()) break;
    const uint64_t i = run.next.fetch_add(1, std::memory_order_seq_cst);
    if (i >= run.items.count) return;  // all drawn: the stop flag stays as it is
    if (run.items.ahead && run.reading_ahead.load(std::memory_order_relaxed)) AskAhead(run, i);
    if (!run.items.filled(i)) {
      ReportPoolProgress(run, i);
      const uint64_t waits = DiskWaits(run);
      std::string out;
      bool ok = RunHashTaskWithRetry(
          out, [&](std::string& o) { return run.items.work(i, o); }, run.callbacks);
      if (!ok && LackedDescriptor(run)) ok = RetryForDescriptor(run, folder, i, out);
      run.given_back.fetch_add(1, std::memory_order_acq_rel);
      if (ok) run.items.store(i, std::move(out));
      const uint64_t waited = DiskWaits(run) - waits;
      if (waited != 0 &&
          run.disk_waits.fetch_add(waited, std::memory_order_relaxed) + waited >= kDiskWaitsBeforeReadAhead)
        run.reading_ahead.store(true, std::memory_order_relaxed);
    }
  }
  run.stop.store(true, std::memory_order_release);
}

void SafeWorker(PoolRun& run) noexcept {
  try {
    Worker(run);
  } catch (...) {
    // Only the cancel test or the item callables can throw here; stop the run rather than
    // report a partly drawn list as complete.
    run.stop.store(true, std::memory_order_release);
  }
}

}  // namespace

uint64_t PoolThreadsForDescriptors(uint64_t thread_count, int free) {
  const uint64_t room = free > 0 ? static_cast<uint64_t>(free) / kDescriptorsPerWorker : 0;
  return std::max<uint64_t>(1, std::min(thread_count, room));
}

uint64_t HashPoolThreadCountFor(uint64_t item_count, DriveKind kind, uint64_t requested, uint64_t hardware) {
  if (item_count == 0) return 0;
  uint64_t budget = requested != 0 ? requested : hardware;
  if (budget == 0) budget = 1;
  uint64_t cap = 8;
  if (kind == DriveKind::kRotating) cap = 2;
  if (kind == DriveKind::kSolidState) cap = 16;
  return std::min({cap, budget, item_count});
}

uint64_t HashPoolThreadCount(uint64_t item_count, DriveKind kind, uint64_t requested) {
  return HashPoolThreadCountFor(item_count, kind, requested, std::thread::hardware_concurrency());
}

bool RunHashTaskWithRetry(std::string& out, const std::function<bool(std::string&)>& attempt,
                          const PoolCallbacks& callbacks) {
  for (int n = 0; n < kAttempts; ++n) {
    if (callbacks.cancelled()) return false;
    out.clear();
    bool ok = false;
    try {
      ok = attempt(out);
    } catch (...) {
      ok = false;
    }
    if (ok) return true;
    if (n == kAttempts - 1) return false;
    for (int slice = 0; slice < (2 << n); ++slice) {
      if (callbacks.cancelled()) return false;
      if (callbacks.sleep_ms) {
        callbacks.sleep_ms(1);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }
  return false;
}

uint32_t RunHashPool(const PoolItems& items, uint64_t thread_count, const PoolCallbacks& callbacks) {
  if (!callbacks.cancelled || !items.work) return 1;
  if (items.count == 0) return 0;
  // Items filled from the cache need no thread: a rescan of an unchanged tree starts none.
  uint64_t open_items = 0;
  for (std::size_t i = 0; i < items.count; ++i) open_items += items.filled(i) ? 0 : 1;
  if (open_items == 0) return callbacks.cancelled() ? 1 : 0;
  uint64_t n = std::max<uint64_t>(1, std::min<uint64_t>(open_items, thread_count));
  n = PoolThreadsForDescriptors(n, platform::DescriptorsFree(static_cast<int>(n) * kDescriptorsPerWorker));
  PoolRun run(items, callbacks);
  std::vector<std::thread> threads;
  threads.reserve(n);
  for (uint64_t t = 0; t < n; ++t) {
    try {
      threads.emplace_back([&run] { SafeWorker(run); });
    } catch (const std::system_error&) {
      break;  // the threads already running draw every item between them
    }
  }
  if (threads.empty()) SafeWorker(run);  // no thread at all: do the work here
  for (auto& thread : threads) thread.join();
  if (run.lacked.load(std::memory_order_acquire)) return kPoolLackedDescriptor;
  return run.stop.load(std::memory_order_acquire) ? 1 : 0;
}

namespace {

template <typename Item>
uint32_t RunItemPool(std::vector<Item>& items, std::string Item::*result, uint64_t thread_count,
                     std::function<bool()> cancelled, HashTask<Item> task,
                     std::function<void(const std::u16string&)> progress) {
  if (!task) return 1;
  PoolItems view;
  view.count = items.size();
  view.filled = [&](std::size_t i) { return !(items[i].*result).empty(); };
  view.path = [&](std::size_t i) { return items[i].path; };
  view.work = [&](std::size_t i, std::string& out) { return task(items[i], out); };
  view.store = [&](std::size_t i, std::string&& out) { items[i].*result = std::move(out); };
  PoolCallbacks callbacks{std::move(cancelled), std::move(progress), nullptr};
  return RunHashPool(view, thread_count, callbacks);
}

}  // namespace

uint32_t RunSampleHashPool(std::vector<duplicate::SampleWorkItem>& items, uint64_t thread_count,
                           std::function<bool()> cancelled, HashTask<duplicate::SampleWorkItem> task,
                           std::function<void(const std::u16string&)> progress) {
  return RunItemPool(items, &duplicate::SampleWorkItem::key, thread_count, std::move(cancelled), std::move(task),
                     std::move(progress));
}

uint32_t RunFullHashPool(std::vector<duplicate::FullHashWorkItem>& items, uint64_t thread_count,
                         std::function<bool()> cancelled, HashTask<duplicate::FullHashWorkItem> task,
                         std::function<void(const std::u16string&)> progress) {
  return RunItemPool(items, &duplicate::FullHashWorkItem::hash, thread_count, std::move(cancelled), std::move(task),
                     std::move(progress));
}

}  // namespace sarnovel::hash
