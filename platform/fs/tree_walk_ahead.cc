// The threads that list folders ahead of the walk, and what one of their tasks lists.
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>

#include "platform/fs/file_system_kind.h"
#include "platform/fs/tree_walk_parts.h"

namespace sarnovel::platform {

namespace {

// What one task lists: the entries read, and how deep it goes below its folder.
constexpr size_t kTaskEntries = 1024;
// Entries a listing thread keeps to list into between tasks.
constexpr size_t kScratchKept = 4096;
// A listing of a folder large by its size, of at least kSharedStats entries, has its lstat calls
// shared out, kStatSlice at a time, to the threads listing ahead that are free: one folder of tens
// of thousands of files (a man page folder) otherwise holds the walk for the time one thread takes
// to lstat them all. Other listings lstat as they read, in one pass.
constexpr size_t kSharedStats = 1024;
constexpr size_t kStatSlice = 256;
// Growing the pool: every kGrowWindow tasks (a thread's first not counted), if at least half of
// them blocked (waited on the disk), the threads listing double, up to the cap; if none did, one
// fewer lists, down to the base count.
constexpr int kGrowWindow = 8;

// Voluntary context switches of the calling thread: a listing that waited for the disk (or
// anything else) made at least one; a listing served from the caches makes none.
long VoluntarySwitches() {
  struct rusage usage;
  if (::getrusage(RUSAGE_THREAD, &usage) != 0) return 0;
  return usage.ru_nvcsw;
}

}  // namespace

// Lists the folder open on `fd` (just opened), then its subfolders on the same file system, last
// first (the walk enters them in that order), while the budget lasts; keeps `fd` for the walk.
void TreeWalk::Listing::ListSubtree(UniqueFd fd, dev_t parent_device, int depth, size_t* budget,
                                    std::vector<DirectoryEntry>& scratch, const std::atomic<bool>& hurry) {
  if (::fstat(fd.get(), &folder) != 0) return;
  if (parent_device != 0 && folder.st_dev != parent_device) return;  // a mount: the walk checks it
  size_t count = 0;
  Packed large;
  list_err =
      ListFolder(*pool, fd.get(), &scratch, &count, detail, folder.st_size >= kLargeFolderBytes, &region, &large);
  entries = large.records != nullptr ? large : Packed::Of(scratch, count, *region);
  listed = true;
  *budget -= std::min(*budget, count + 1);
  if (recurse && list_err == 0 && depth < kTaskDepth) {
    QueueLarge(fd.get());
    for (size_t i = count; i-- > 0 && *budget > 0 && !hurry.load(std::memory_order_relaxed);) {
      if (entries.records[i].stat.kind != EntryKind::kDirectory || (!children.empty() && children[i] != nullptr))
        continue;
      const int raw = ::openat(fd.get(), entries.Name(i), kChildFlags);
      if (raw < 0) continue;  // the walk meets the failure itself
      auto child = std::make_shared<Listing>();
      child->detail = detail;
      child->kept = kept;
      child->kept_cap = kept_cap;
      child->large_ahead = large_ahead;
      child->region = region;
      child->pool = pool;
      child->ListSubtree(UniqueFd(raw), folder.st_dev, depth + 1, budget, scratch, hurry);
      if (!child->listed) continue;
      if (children.empty()) children.resize(count);
      children[i] = std::move(child);
    }
  }
  if (kept->fetch_add(1) < kept_cap) {
    this->fd = std::move(fd);
  } else {
    --*kept;
  }
}

// Large subfolders take long to list (a folder of 18,000 manual pages: some 40 ms, most of it
// touching fresh memory), and a task lists its subtree in walk order: such a folder is listed on its
// own as soon as it is found, so that the walk does not wait for it when it gets there.
void TreeWalk::Listing::QueueLarge(int dir_fd) {
  for (size_t i = entries.count; i-- > 0;) {
    const EntryStat& entry = entries.records[i].stat;
    if (entry.kind != EntryKind::kDirectory || entry.size < kLargeFolderBytes || entry.device != folder.st_dev)
      continue;
    auto task = std::make_shared<Listing>();
    if (kept->fetch_add(1) >= kept_cap + large_ahead) {
      --*kept;
      return;
    }
    const int raw = ::openat(dir_fd, entries.Name(i), kChildFlags);
    if (raw < 0) {
      --*kept;
      continue;
    }
    task->opened = UniqueFd(raw);
    task->detail = detail;
    task->recurse = recurse;
    task->kept = kept;
    task->kept_cap = kept_cap;
    task->large_ahead = large_ahead;
    task->pool = pool;
    task->alone = true;
    if (children.empty()) children.resize(entries.count);
    children[i] = task;
    pool->QueueFirst(std::move(task));
  }
}

// Lists the folder open on `fd` (just opened) into the first *count entries. A kStat listing of a
// folder `large` by its size, while threads list ahead, is packed in `*region` (made when null)
// into *packed instead, its names and kinds read first and lstat'ed after, so that the lstat calls
// can be shared out; the entries are the same.
int TreeWalk::ListFolder(Ahead& pool, int fd, std::vector<DirectoryEntry>* entries, size_t* count, ListDetail detail,
                         bool large, std::shared_ptr<Region>* region, Packed* packed) {
  if (!large || detail != ListDetail::kStat || !pool.Open())
    return ListDirectoryInto(fd, entries, count, detail, /*fresh=*/true);
  NameListing names;
  const int err = ListNames(fd, &names);
  if (*region == nullptr) *region = std::make_shared<Region>(pool.pages());
  *packed = Packed::Of(names, **region);
  if (packed->count >= kSharedStats) {
    pool.StatShared(fd, *packed);
  } else {
    Packed::Stat(fd, packed->records, packed->names, packed->count);
  }
  packed->DropVanished();
  *count = packed->count;
  return err;
}

TreeWalk::Ahead::~Ahead() { Stop(); }

void TreeWalk::Ahead::Start(int base, int cap, size_t waiting) {
  pages_.Reserve();
  MutexLock lock(mutex_);
  stop_ = false;
  open_.store(true, std::memory_order_relaxed);
  base_ = base;
  cap_ = std::max(base, cap);
  active_ = base;
  wanted_.store(base, std::memory_order_relaxed);
  tasks_ = 0;
  blocked_ = 0;
  Spawn(base);
  closer_.Defer(true, waiting);
}

void TreeWalk::Ahead::StatShared(int fd, Packed& listing) {
  Share share{fd, listing.records, listing.names, listing.count, {0}};
  bool shared = false;
  {
    MutexLock lock(mutex_);
    if (share_ == nullptr && !stop_) {
      share_ = &share;
      shared = true;
    }
  }
  if (shared) wake_.NotifyAll();
  Help(share);
  if (!shared) return;
  MutexLock lock(mutex_);
  share_ = nullptr;
  helped_.Wait(lock, [&]() REQUIRES(mutex_) { return helping_ == 0; });
}

void TreeWalk::Ahead::Grow() {
  const int wanted = wanted_.load(std::memory_order_relaxed);
  if (wanted <= static_cast<int>(threads_.size())) return;
  MutexLock lock(mutex_);
  Spawn(wanted - static_cast<int>(threads_.size()));
}

void TreeWalk::Ahead::Stop() {
  {
    MutexLock lock(mutex_);
    stop_ = true;
    open_.store(false, std::memory_order_relaxed);
    queue_.clear();
  }
  wake_.NotifyAll();
  park_.NotifyAll();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  closer_.Defer(false);
  closer_.Drain();
  pages_.Release();
}

void TreeWalk::Ahead::Queue(std::vector<std::shared_ptr<Listing>>* batch) {
  bool idle = false;
  {
    MutexLock lock(mutex_);
    idle = queue_.empty();
    queue_.insert(queue_.begin(), std::make_move_iterator(batch->begin()), std::make_move_iterator(batch->end()));
  }
  // A thread waits only once it has found the queue empty, and each thread that takes a task
  // wakes the next while tasks are left: so one wake-up, and only into an empty queue, keeps
  // every thread busy, and the walk's thread makes few such calls (each costs it a system
  // call and, in a virtual machine, an interrupt to another CPU).
  if (idle) wake_.NotifyOne();
  batch->clear();
}

void TreeWalk::Ahead::QueueFirst(std::shared_ptr<Listing> task) {
  {
    MutexLock lock(mutex_);
    if (stop_) return;  // the walk lists the folder itself
    queue_.push_front(std::move(task));
  }
  wake_.NotifyOne();
}

void TreeWalk::Ahead::Take(Listing& listing) {
  MutexLock lock(mutex_);
  if (listing.state == Listing::State::kQueued) {
    listing.state = Listing::State::kDone;
    return;
  }
  listing.hurry.store(true, std::memory_order_relaxed);
  waiting_ = true;
  done_.Wait(lock, [&] { return listing.state == Listing::State::kDone; });
  waiting_ = false;
}

void TreeWalk::Ahead::Help(Share& share) {
  for (;;) {
    const size_t at = share.next.fetch_add(kStatSlice, std::memory_order_relaxed);
    if (at >= share.count) return;
    Packed::Stat(share.fd, share.records + at, share.names, std::min(kStatSlice, share.count - at));
  }
}

bool TreeWalk::Ahead::Shared() const {
  return share_ != nullptr && share_->next.load(std::memory_order_relaxed) < share_->count;
}

void TreeWalk::Ahead::Spawn(int count) {
  for (int i = 0; i < count; ++i) {
    const int index = static_cast<int>(threads_.size());
    try {
      threads_.emplace_back([this, index] { Work(index); });
    } catch (...) {
      break;  // fewer threads: the walk lists the rest itself
    }
  }
}

void TreeWalk::Ahead::Count(bool blocked) {
  ++tasks_;
  blocked_ += blocked ? 1 : 0;
  if (tasks_ < kGrowWindow) return;
  if (2 * blocked_ >= tasks_) {
    active_ = std::min(cap_, 2 * active_);
  } else if (blocked_ == 0 && active_ > base_) {
    --active_;
  }
  tasks_ = 0;
  blocked_ = 0;
  wanted_.store(active_, std::memory_order_relaxed);
  park_.NotifyAll();
}

void TreeWalk::Ahead::Work(int index) {
  bool first = true;
  std::vector<DirectoryEntry> scratch;  // listed into, then packed
  MutexLock lock(mutex_);
  for (;;) {
    if (stop_) return;
    if (index >= active_) {
      // Parked: a wake meant for an active thread is handed on.
      if (!queue_.empty()) wake_.NotifyOne();
      park_.Wait(lock, [&]() REQUIRES(mutex_) { return stop_ || index < active_; });
      continue;
    }
    if (Shared()) {  // before any task: a listing, maybe the walk itself, waits on it
      Share& share = *share_;
      ++helping_;
      lock.Unlock();
      Help(share);
      lock.Lock();
      if (--helping_ == 0) helped_.NotifyAll();
      continue;
    }
    if (queue_.empty()) {
      wake_.Wait(lock, [&]() REQUIRES(mutex_) { return stop_ || !queue_.empty() || index >= active_ || Shared(); });
      continue;
    }
    const std::shared_ptr<Listing> listing = std::move(queue_.front());
    queue_.pop_front();
    if (!queue_.empty()) wake_.NotifyOne();
    if (listing->state != Listing::State::kQueued) continue;
    listing->state = Listing::State::kRunning;
    lock.Unlock();
    const long before = VoluntarySwitches();
    Run(*listing, scratch);
    const bool blocked = VoluntarySwitches() != before;
    closer_.Drain();
    lock.Lock();
    listing->state = Listing::State::kDone;
    if (waiting_) done_.NotifyOne();
    // A thread's first listing waits on its own start (stack, allocator) even on warm caches.
    if (!first) Count(blocked);
    first = false;
  }
}

void TreeWalk::Ahead::Run(Listing& task, std::vector<DirectoryEntry>& scratch) {
  try {
    int err = 0;
    UniqueFd fd;
    if (task.opened.valid()) {
      --*task.kept;
      fd = std::move(task.opened);
    } else if (task.parent != nullptr) {
      fd = OpenBelow(task.parent->fd.get(), task.name, &err);
    } else {
      fd = OpenDirectory(task.path, task.by_path, &err);
    }
    task.parent.reset();
    if (!fd.valid() || (task.check_file_system && IsPseudoFileSystem(fd.get()))) return;
    size_t budget = kTaskEntries;
    task.region = std::make_shared<Region>(pages_);
    task.ListSubtree(std::move(fd), 0, 0, &budget, scratch, task.hurry);
  } catch (...) {
    task.listed = false;  // out of memory: the walk lists the folder itself
    task.children.clear();
    task.TakeFd();
  }
  // A huge folder's names are not kept for the rest of the walk.
  if (scratch.capacity() > kScratchKept) std::vector<DirectoryEntry>().swap(scratch);
}

}  // namespace sarnovel::platform
