/*
 * Checks how many threads the pool picks, how failed items are retried, and how a run ends when it
 * completes, is cancelled or finds no descriptor. The sizing and retry helpers are called
 * directly. The other tests start a real pool, through the typed vector wrappers or through a
 * hand-built PoolItems whose callables imitate scarce descriptors or a cold disk. Callables run on
 * the pool's threads, so state they share is atomic, locked, thread-local or one slot per item,
 * and plain results are read once the run has joined its threads.
 */
#include "engine/src/hash/hash_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "engine/src/hash/regular_file.h"
#include "platform/os/mutex.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"

namespace sarnovel::hash {
namespace {

using duplicate::FullHashWorkItem;
using duplicate::SampleWorkItem;

// The result is the smallest of the drive kind's cap, the thread budget and the item count. For an
// unknown drive with 32 hardware threads and 100 items that is min(8, 32, 100) = 8. A hardware
// count of 0 becomes a budget of 1, while 0 items give 0 threads before any of this is weighed.
TEST(HashPoolThreadCount, FollowsDriveKindHardwareAndItems) {
  struct Case {
    const char* name;
    uint64_t items;
    DriveKind kind;
    uint64_t requested, hardware, threads;
  };
  const Case cases[] = {
      {"no items", 0, DriveKind::kSolidState, 0, 16, 0},
      {"one item on solid state", 1, DriveKind::kSolidState, 0, 16, 1},
      {"hardware reports 0", 100, DriveKind::kSolidState, 0, 0, 1},
      {"rotating caps at 2", 100, DriveKind::kRotating, 0, 8, 2},
      {"unknown caps at 8", 100, DriveKind::kUnknown, 0, 32, 8},
      {"solid state caps at 16", 100, DriveKind::kSolidState, 0, 64, 16},
      {"requested overrides hardware", 100, DriveKind::kSolidState, 3, 64, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The hardware count is passed in, so the expected values do not depend on the machine running
    // the test.
    EXPECT_EQ(HashPoolThreadCountFor(c.items, c.kind, c.requested, c.hardware), c.threads);
  }
}

// Each worker is allotted 3 descriptors and the division rounds down: 24 free leave room for 8
// threads, 23 for 7 and 5 for 1. The floor of one thread holds even at 0 free.
TEST(HashPoolThreadCount, TakesNoMoreThreadsThanTheDescriptorsFreeLeaveRoomFor) {
  EXPECT_EQ(PoolThreadsForDescriptors(8, 1000), 8u);
  EXPECT_EQ(PoolThreadsForDescriptors(8, 24), 8u);
  EXPECT_EQ(PoolThreadsForDescriptors(8, 23), 7u);
  EXPECT_EQ(PoolThreadsForDescriptors(8, 5), 1u);
  EXPECT_EQ(PoolThreadsForDescriptors(8, 0), 1u) << "one thread tries, and fails the run if it must";
}

// One descriptor shared by the workers: an item that finds it taken fails "for want of a
// descriptor" and must wait for the worker holding it rather than be dropped; a run where no
// other worker can give one back stops with kPoolLackedDescriptor.
TEST(HashPool, AnItemShortOfADescriptorWaitsForOneAndIsNeverDropped) {
  for (const uint64_t threads : {uint64_t{2}, uint64_t{4}}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::atomic<bool> taken{false};
    // One flag per worker thread: the pool asks lacked_descriptor on the same thread right after
    // work failed, so another worker's outcome must not overwrite it. Being static, it is
    // reachable from the captureless lambda below.
    static thread_local bool lacked = false;
    std::vector<std::string> stored(12);
    PoolItems items;
    items.count = stored.size();
    items.filled = [](std::size_t) { return false; };
    items.path = [](std::size_t) { return std::u16string_view(u"/f"); };
    items.work = [&](std::size_t i, std::string& out) {
      // exchange both tests and takes the descriptor in one step. When it was already taken, the
      // flag stays true for its holder, and the failing attempt must not clear it.
      lacked = taken.exchange(true);
      if (lacked) return false;
      // The ordinary retries wait 2 + 4 = 6 slices of 1 ms. Holding for 15 ms lets a competing
      // worker use up its three attempts and go on to wait for a descriptor to be given back.
      std::this_thread::sleep_for(std::chrono::milliseconds(15));  // longer than the retries wait
      // Given up before work returns, because the pool counts the item as finished after that, and
      // waiting workers try again on that count.
      taken.store(false);
      out = std::to_string(i);
      return true;
    };
    items.store = [&](std::size_t i, std::string&& out) { stored[i] = std::move(out); };
    items.lacked_descriptor = [] { return lacked; };
    const PoolCallbacks callbacks{[] { return false; }, nullptr, nullptr};
    EXPECT_EQ(RunHashPool(items, threads, callbacks), 0u);
    for (std::size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(stored[i], std::to_string(i));
  }
  // No attempt can succeed here, so the workers drop their holds one after another. The last one
  // to do so, with no item finished since its try began, marks the run as lacking a descriptor and
  // stops it. That mark is tested before the stop flag, hence 2 and not 1.
  PoolItems never;
  never.count = 3;
  never.filled = [](std::size_t) { return false; };
  never.path = [](std::size_t) { return std::u16string_view(u"/f"); };
  never.work = [](std::size_t, std::string&) { return false; };
  never.store = [](std::size_t, std::string&&) {};
  never.lacked_descriptor = [] { return true; };
  const PoolCallbacks callbacks{[] { return false; }, nullptr, [](unsigned) {}};
  EXPECT_EQ(RunHashPool(never, 2, callbacks), kPoolLackedDescriptor);
}

// Items view their paths: the names live for the whole test binary.
std::vector<FullHashWorkItem> Items(int n) {
  static const std::vector<std::u16string> kNames = [] {
    std::vector<std::u16string> names;
    for (int i = 0; i < 26; ++i) names.push_back(u"/f" + std::u16string(1, static_cast<char16_t>(u'a' + i)));
    return names;
  }();
  std::vector<FullHashWorkItem> items;
  // Names repeat after 26 items, so a path does not identify an item; tests tell items apart by
  // index or address.
  for (int i = 0; i < n; ++i) items.push_back({kNames[i % 26], ""});
  return items;
}

TEST(HashPool, EveryItemIsWorkedOnceAcrossThreads) {
  for (const uint64_t threads : {uint64_t{1}, uint64_t{2}, uint64_t{8}, uint64_t{16}}) {
    SCOPED_TRACE(threads);
    std::vector<FullHashWorkItem> items = Items(200);
    // A non-empty result is what marks an item as filled, so this one is skipped and 199 of the
    // 200 reach the task.
    items[3].hash = "cached";
    std::atomic<int> calls{0};
    std::mutex m;
    std::set<std::thread::id> workers;
    const uint32_t result = RunFullHashPool(
        items, threads, [] { return false; },
        [&](const FullHashWorkItem& item, std::string& out) {
          ++calls;
          {
            std::lock_guard<std::mutex> lock(m);
            workers.insert(std::this_thread::get_id());
          }
          // Every path is three characters long, such as "/fa", so each result is "h3". It has to
          // be non-empty, or the item would still look unworked.
          out = "h" + std::to_string(item.path.size());
          return true;
        },
        nullptr);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(calls.load(), 199) << "a prefilled item runs no task";
    EXPECT_EQ(items[3].hash, "cached");
    for (const auto& item : items) EXPECT_FALSE(item.hash.empty());
    // An upper bound only: a quick worker may draw many items before another has started, so fewer
    // threads may show up.
    EXPECT_LE(workers.size(), threads);
    EXPECT_EQ(workers.count(std::this_thread::get_id()), 0u) << "work runs on the pool's threads";
  }
}

TEST(HashPool, EmptyOrFilledListsRunNothing) {
  std::vector<SampleWorkItem> none;
  // Plain ints are enough, since each run in this test returns before a thread is started.
  int calls = 0, progress = 0;
  auto task = [&](const SampleWorkItem&, std::string&) { return ++calls, true; };
  auto report = [&](const std::u16string&) { ++progress; };
  EXPECT_EQ(RunSampleHashPool(
                none, 4, [] { return false; }, task, report),
            0u);
  std::vector<SampleWorkItem> filled{{u"/a", 1, "k", "", {}}, {u"/b", 1, "k", "", {}}};
  EXPECT_EQ(RunSampleHashPool(
                filled, 4, [] { return false; }, task, report),
            0u);
  EXPECT_EQ(calls + progress, 0);
  EXPECT_EQ(RunSampleHashPool(
                filled, 4, [] { return true; }, task, report),
            1u)
      << "cancel still counts";
  EXPECT_EQ(RunSampleHashPool(filled, 4, nullptr, task, report), 1u) << "a missing cancel test";
  EXPECT_EQ(RunSampleHashPool(
                filled, 4, [] { return false; }, nullptr, report),
            1u)
      << "a missing task";
}

// The wait before the next attempt is 2 << n slices: 2 after the first failure, 4 after the
// second, and none after the third, which is final.
TEST(HashPool, RetriesWithGrowingWaitsAndKeepsTheThirdSuccess) {
  PoolCallbacks callbacks;
  callbacks.cancelled = [] { return false; };
  std::vector<unsigned> sleeps;
  callbacks.sleep_ms = [&](unsigned ms) { sleeps.push_back(ms); };
  int attempts = 0;
  std::string out;
  EXPECT_TRUE(RunHashTaskWithRetry(
      out,
      [&](std::string& o) {
        o = "ok";
        return ++attempts == 3;
      },
      callbacks));
  EXPECT_EQ(out, "ok");
  EXPECT_EQ(sleeps.size(), 6u) << "2 slices after the first failure, 4 after the second";

  attempts = 0;
  sleeps.clear();
  EXPECT_FALSE(RunHashTaskWithRetry(
      out,
      [&](std::string&) -> bool {
        ++attempts;
        throw std::runtime_error("io");
      },
      callbacks));
  EXPECT_EQ(attempts, 3);

  // A cancel raised while a retry waits gives up at once.
  bool cancel = false;
  callbacks.cancelled = [&] { return cancel; };
  // The first slice raises the cancel, and the test before the second slice sees it, so no second
  // attempt is made.
  callbacks.sleep_ms = [&](unsigned) { cancel = true; };
  attempts = 0;
  EXPECT_FALSE(RunHashTaskWithRetry(
      out, [&](std::string&) { return ++attempts, false; }, callbacks));
  EXPECT_EQ(attempts, 1);
}

// A result of 0 means that every item was drawn, not that every one succeeded; a caller finds
// failures by their empty result.
TEST(HashPool, FailingItemStaysEmptyAndTheRunCompletes) {
  std::vector<FullHashWorkItem> items = Items(5);
  const uint32_t result = RunFullHashPool(
      items, 2, [] { return false; },
      [&](const FullHashWorkItem& item, std::string& out) {
        // Comparing addresses works because the pool hands the task a reference to the element in
        // the caller's vector, not a copy.
        if (&item == &items[2]) return false;
        out = "h";
        return true;
      },
      nullptr);
  EXPECT_EQ(result, 0u);
  EXPECT_TRUE(items[2].hash.empty());
  EXPECT_EQ(items[4].hash, "h");
}

// Cancel while workers are inside their items: each leaves after its item, the run gives 1.
TEST(HashPool, CancelStopsEveryWorker) {
  std::vector<FullHashWorkItem> items = Items(100);
  std::atomic<bool> cancel{false};
  std::mutex m;
  std::condition_variable cv;
  int inside = 0;
  std::atomic<int> calls{0};
  std::thread canceller([&] {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return inside >= 2; });
    // Set while holding the mutex, so a worker cannot test the flag, miss the notify and then
    // sleep for good.
    cancel = true;
    cv.notify_all();
  });
  const uint32_t result = RunFullHashPool(
      items, 2, [&] { return cancel.load(); },
      [&](const FullHashWorkItem&, std::string& out) {
        ++calls;
        std::unique_lock<std::mutex> lock(m);
        ++inside;
        cv.notify_all();
        cv.wait(lock, [&] { return cancel.load(); });
        out = "h";
        return true;
      },
      nullptr);
  canceller.join();
  EXPECT_EQ(result, 1u);
  // Both workers are held inside their first item until the cancel, and each tests for cancel
  // before drawing another, so exactly two tasks run.
  EXPECT_EQ(calls.load(), 2);
}

TEST(HashPool, ProgressIsThrottledAndNeverConcurrent) {
  std::vector<FullHashWorkItem> items = Items(400);
  std::atomic<int> concurrent{0}, reports{0};
  // Needs no atomic: the pool makes its progress calls under one mutex, and the flag is read after
  // the join.
  bool overlapped = false;
  RunFullHashPool(
      items, 8, [] { return false; },
      [](const FullHashWorkItem&, std::string& out) {
        out = "h";
        return true;
      },
      [&](const std::u16string&) {
        if (++concurrent > 1) overlapped = true;
        ++reports;
        --concurrent;
      });
  EXPECT_FALSE(overlapped);
  EXPECT_GE(reports.load(), 1);
  // The first report always passes and later ones need 20 ms between them, so 400 reports would
  // take about 8 seconds.
  EXPECT_LT(reports.load(), 400) << "at most one report per 20 ms";
}

// Reads of this thread that found their item cold, as the pool asks for them.
thread_local uint64_t file_run_disk_waits = 0;

// Each item reads the first 4 KiB of its own file. Which items are in memory is the fixture's
// page cache, not the machine's: a cold item's first read waits, asking for it ahead brings it in,
// and `ahead` notes which items were asked for.
struct FileRun {
  std::vector<std::u16string> paths;
  std::vector<std::string> contents;
  // Cleared by exchange from both work and ahead, so just one of them finds a given item cold.
  std::unique_ptr<std::atomic<bool>[]> cold;
  platform::Mutex mutex;
  std::vector<int> asked GUARDED_BY(mutex);  // times each item was asked for ahead
  // Unlocked, because each slot is written by the one worker that drew the item and is read after
  // the run.
  std::vector<std::string> read;
  std::atomic<int> highest_started{-1};  // the highest item whose read has begun
  std::atomic<int> started_at_last_wait{-1};

  FileRun(const platform::testing::TempTree& tree, int count, int cold_items)
      : cold(std::make_unique<std::atomic<bool>[]>(count)), asked(count), read(count) {
    for (int i = 0; i < count; ++i) {
      contents.push_back(platform::testing::PatternBytes(8192, static_cast<uint32_t>(i)));
      paths.push_back(platform::Utf8ToUtf16Lossless(
          tree.Write("d" + std::to_string(i / 50) + "/f" + std::to_string(i), contents.back())));
      cold[i] = i < cold_items;
    }
  }

  uint32_t Run(uint64_t threads) {
    PoolItems items;
    items.count = paths.size();
    items.filled = [](std::size_t) { return false; };
    items.path = [this](std::size_t i) { return std::u16string_view(paths[i]); };
    items.work = [this](std::size_t i, std::string& out) {
      // Raises the maximum without a lock: a failed exchange reloads the current value, and the
      // loop ends once that is no lower than i.
      int highest = highest_started.load();
      while (highest < static_cast<int>(i) && !highest_started.compare_exchange_weak(highest, static_cast<int>(i))) {
      }
      if (cold[i].exchange(false)) {
        ++file_run_disk_waits;
        started_at_last_wait = highest_started.load();
      }
      RegularFile file;
      if (!file.Open(paths[i], /*sequential=*/false)) return false;
      out.resize(4096);
      return file.ReadAt(out.data(), out.size(), 0) == 4096;
    };
    items.store = [this](std::size_t i, std::string&& out) { read[i] = std::move(out); };
    items.ahead = [this](std::size_t i) {
      // True resets the pool's count of items found in memory; false adds to it, and 64 in a row
      // switch the asking off.
      const bool not_in_memory = cold[i].exchange(false);
      platform::MutexLock lock(mutex);
      ++asked[i];
      return not_in_memory;
    };
    items.disk_waits = [] { return file_run_disk_waits; };
    return RunHashPool(items, threads, PoolCallbacks{[] { return false; }, nullptr, nullptr});
  }

  int AskedItems() {
    platform::MutexLock lock(mutex);
    int n = 0;
    for (const int times : asked) n += times != 0 ? 1 : 0;
    return n;
  }

  int Asked(int item) {
    platform::MutexLock lock(mutex);
    return asked[item];
  }
};

TEST(HashPool, ItemsAreAskedForAheadOnlyOnceTheirReadsWaitForTheDisk) {
  constexpr int kFiles = 400;
  for (const uint64_t threads : {uint64_t{1}, uint64_t{2}, uint64_t{4}}) {
    SCOPED_TRACE(threads);
    platform::testing::TempTree tree;
    FileRun warm(tree, kFiles, /*cold_items=*/0);
    ASSERT_EQ(warm.Run(threads), 0u);
    EXPECT_EQ(warm.AskedItems(), 0) << "reads found in memory ask for nothing ahead";
    for (int i = 0; i < kFiles; ++i) EXPECT_EQ(warm.read[i], warm.contents[i].substr(0, 4096)) << i;

    // With one thread, items 0 to 3 wait and reach the threshold of 4, so asking starts when item
    // 4 is drawn and claims from item 5 on. That makes 395 items asked for, against a bound of 400
    // - 4 - 2 = 394.
    FileRun cold(tree, kFiles, /*cold_items=*/kFiles);
    ASSERT_EQ(cold.Run(threads), 0u);
    for (int i = 0; i < kFiles; ++i) {
      EXPECT_EQ(cold.read[i], cold.contents[i].substr(0, 4096)) << i;
      EXPECT_LE(cold.Asked(i), 1) << "item " << i << " asked for twice";
    }
    EXPECT_EQ(cold.Asked(0), 0) << "the first item is drawn before anything waits";
    // Asking begins once a few reads have waited, and then covers every later item.
    EXPECT_GE(cold.AskedItems(),
              kFiles - static_cast<int>(kDiskWaitsBeforeReadAhead * threads) - 2 * static_cast<int>(threads));

    // Cold items first, then warm ones: the asking stops a while after the cold ones end.
    FileRun mixed(tree, kFiles, /*cold_items=*/kFiles / 4);
    ASSERT_EQ(mixed.Run(threads), 0u);
    for (int i = 0; i < kFiles; ++i) EXPECT_EQ(mixed.read[i], mixed.contents[i].substr(0, 4096)) << i;
    EXPECT_GT(mixed.AskedItems(), 0);
    // A cold item's read that ran late (its worker held back while others went on, before anyone
    // asked for it) rightly starts the asking again: items are held to quiet only from there.
    const int quiet_from =
        std::max(kFiles / 4, mixed.started_at_last_wait.load()) + 3 * static_cast<int>(kReadAheadItems);
    for (int i = quiet_from; i < kFiles; ++i) EXPECT_EQ(mixed.Asked(i), 0) << "warm item " << i << " asked for";
  }
}

}  // namespace
}  // namespace sarnovel::hash
