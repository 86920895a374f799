// A short-lived pool of hashing threads over one item list. Items are drawn through one atomic
// counter; an item whose result is already filled is skipped; a failing task is retried twice
// with short waits; the first worker that sees cancel stops the run. Every thread is joined
// before the run returns. The run takes no more descriptors than are free (see RunHashPool).
//
// Once the items' reads are seen waiting for the disk (RegularFile::ThreadDiskWaits), the
// workers ask for the items ahead of them to be read (PoolItems::ahead), so a cold disk has many
// requests to serve at once instead of one a thread; while what they ask for is found in memory
// already, they stop asking. Reads found in memory ask for nothing: a warm run pays nothing for
// it, whatever the drive.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/src/hash/work_items.h"

namespace sarnovel::hash {

enum class DriveKind : uint32_t { kRotating = 0, kSolidState = 1, kUnknown = 2 };

// min(cap of the kind (2, 16, 8), budget, item_count); budget = requested, else the hardware
// threads, else 1. 0 items give 0.
uint64_t HashPoolThreadCount(uint64_t item_count, DriveKind kind, uint64_t requested);
uint64_t HashPoolThreadCountFor(uint64_t item_count, DriveKind kind, uint64_t requested, uint64_t hardware);

// What one run needs besides its items. `cancelled` and `task` are required; `progress` is
// called with the path of an item about to be worked, at most once per 20 ms, never
// concurrently. `sleep_ms` waits between retries (tests replace it).
struct PoolCallbacks {
  std::function<bool()> cancelled;
  std::function<void(const std::u16string& path)> progress;
  std::function<void(unsigned ms)> sleep_ms;
};

// The item-independent run over `count` items: `filled(i)` says item i needs no work,
// `path(i)` names it, `work(i, out)` is one attempt, `store(i, out)` keeps a success.
// `ahead(i)`, when set, asks for what work(i) will read without waiting for it, and is true when
// that was not in memory yet; it may run on any worker, while other items are worked, and reads
// nothing another item's work changes.
struct PoolItems {
  std::size_t count = 0;
  std::function<bool(std::size_t)> filled;
  std::function<std::u16string_view(std::size_t)> path;
  std::function<bool(std::size_t, std::string&)> work;
  std::function<void(std::size_t, std::string&&)> store;
  std::function<bool(std::size_t)> ahead;
  // How many reads of the calling thread have waited for the disk so far; RegularFile's count
  // when unset. A test sets it to decide which reads were cold.
  std::function<uint64_t()> disk_waits;
  // Right after work(i) failed on the calling thread: whether it failed only for want of a
  // descriptor; ThreadOpenLackedDescriptor when unset.
  std::function<bool()> lacked_descriptor;
};

// Descriptors a worker holds at most: the root and the folder its FolderHold keeps, and a file.
inline constexpr int kDescriptorsPerWorker = 3;

// Items asked for ahead of the one drawn, once reads wait for the disk; how many such waits turn
// the asking on; and it goes off again after as many items in a row asked for were in memory
// already (a disk warm again), until reads wait again.
inline constexpr std::size_t kReadAheadItems = 64;
inline constexpr uint64_t kDiskWaitsBeforeReadAhead = 4;

// Runs at most as many threads as the descriptors free leave room for (kDescriptorsPerWorker
// each, at least one thread). An item that fails for want of a descriptor is not dropped: its
// worker gives back what it holds and waits for another worker to give one back, then tries
// again; when no other worker holds any and it still fails, the run stops.
// Returns 0 when every item was drawn, 1 when the run stopped on cancel or a callable is missing,
// kPoolLackedDescriptor when it stopped for want of a descriptor.
inline constexpr uint32_t kPoolLackedDescriptor = 2;
uint32_t RunHashPool(const PoolItems& items, uint64_t thread_count, const PoolCallbacks& callbacks);

// The threads a run of `thread_count` may start while `free` descriptors are free.
uint64_t PoolThreadsForDescriptors(uint64_t thread_count, int free);

// Up to 3 attempts of `attempt`, waiting 2 then 4 one-millisecond slices between them and
// giving up at once on cancel. An exception from an attempt counts as a failure.
bool RunHashTaskWithRetry(std::string& out, const std::function<bool(std::string&)>& attempt,
                          const PoolCallbacks& callbacks);

template <typename Item>
using HashTask = std::function<bool(const Item& item, std::string& out)>;

uint32_t RunSampleHashPool(std::vector<duplicate::SampleWorkItem>& items, uint64_t thread_count,
                           std::function<bool()> cancelled, HashTask<duplicate::SampleWorkItem> task,
                           std::function<void(const std::u16string&)> progress);
uint32_t RunFullHashPool(std::vector<duplicate::FullHashWorkItem>& items, uint64_t thread_count,
                         std::function<bool()> cancelled, HashTask<duplicate::FullHashWorkItem> task,
                         std::function<void(const std::u16string&)> progress);

}  // namespace sarnovel::hash
