#include "platform/fs/tree_walk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <new>
#include <thread>
#include <utility>

#include "platform/fs/file_system_kind.h"
#include "platform/os/mutex.h"

namespace sarnovel::platform {

// Descriptors the walk's thread is done with, closed by the threads listing ahead between their
// tasks: a close costs a system call and the release of the open folder, some 3 µs a folder that
// the walk's thread, the one the whole walk waits on, is spared. At most kWaiting wait; past
// that, and while no thread lists ahead, a descriptor is closed at once.
class TreeWalk::Closer {
 public:
  static constexpr size_t kWaiting = 64;

  Closer() = default;
  Closer(const Closer&) = delete;
  Closer& operator=(const Closer&) = delete;
  ~Closer() { Drain(); }

  void Defer(bool on) { defer_.store(on, std::memory_order_relaxed); }

  void Close(UniqueFd fd) {
    if (!fd.valid() || !defer_.load(std::memory_order_relaxed)) return;
    MutexLock lock(mutex_);
    if (count_ < kWaiting) waiting_[count_++] = fd.Release();
  }

  void Drain() {
    std::array<int, kWaiting> fds;
    size_t count = 0;
    {
      MutexLock lock(mutex_);
      count = std::exchange(count_, 0);
      std::copy_n(waiting_.begin(), count, fds.begin());
    }
    for (size_t i = 0; i < count; ++i) ::close(fds[i]);
  }

 private:
  std::atomic<bool> defer_{false};
  Mutex mutex_;
  std::array<int, kWaiting> waiting_ GUARDED_BY(mutex_){};
  size_t count_ GUARDED_BY(mutex_) = 0;
};

// A listed folder's descriptor, shared by its pending children to open them relative to it.
struct TreeWalk::Held {
  Held(UniqueFd descriptor, std::atomic<int>* count, Closer* closer)
      : fd(std::move(descriptor)), live(count), closer(closer) {
    ++*live;
  }
  ~Held() {
    --*live;
    closer->Close(std::move(fd));
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  UniqueFd fd;
  std::atomic<int>* live;
  Closer* closer;
};

// Listings made ahead are packed (a record an entry, then the names) into pages the walk maps for
// them and takes back once they are read: made in the listing threads' heaps, they would stay
// there after the walk, as the allocator keeps (and does not trim) the heaps of other threads.
// Chunks handed back serve the next tasks; once the threads stop, their pages go back to the
// system, and the walk unmaps them all.
class TreeWalk::Pages {
 public:
  static constexpr size_t kChunk = 64 * 1024;
  // Chunks are carved from one range mapped up front, so the listing threads make no mapping
  // calls: each takes the process's mapping lock, page faults on the other threads wait for it,
  // and the pool, reading those waits as the disk's, would grow. Past the range each chunk is
  // mapped on its own.
  static constexpr size_t kRange = 16 * 1024 * 1024;

  Pages() = default;
  Pages(const Pages&) = delete;
  Pages& operator=(const Pages&) = delete;
  // Only the range's chunks are kept for reuse; the others were unmapped when handed back.
  ~Pages() {
    if (range_ != nullptr) ::munmap(range_, kRange);
  }

  // Maps the range, on the caller's thread before the listing threads start.
  void Reserve() {
    if (range_ != nullptr) return;
    void* at = ::mmap(nullptr, kRange, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (at == MAP_FAILED) return;  // every chunk is mapped on its own
    range_ = static_cast<char*>(at);
    MutexLock lock(mutex_);
    free_.reserve(kRange / kChunk);
  }

  // `bytes`: whole pages. Throws std::bad_alloc.
  void* Map(size_t bytes) {
    if (bytes == kChunk) {
      MutexLock lock(mutex_);
      if (!free_.empty()) {
        void* chunk = free_.back();
        free_.pop_back();
        return chunk;
      }
      if (range_ != nullptr && carved_ < kRange) {
        void* chunk = range_ + carved_;
        carved_ += kChunk;
        return chunk;
      }
    }
    void* at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw std::bad_alloc();
    return at;
  }

  // The pages of the chunks handed back go back to the system (the chunks stay for reuse), a run
  // of adjacent chunks in one call: each call costs the other CPUs a flush of their address
  // caches, and a walk hands back a hundred chunks or more.
  void Release() noexcept {
    MutexLock lock(mutex_);
    std::sort(free_.begin(), free_.end(), std::less<>());
    for (size_t i = 0; i < free_.size();) {
      size_t end = i + 1;
      while (end < free_.size() && static_cast<char*>(free_[end]) == static_cast<char*>(free_[end - 1]) + kChunk) ++end;
      ::madvise(free_[i], (end - i) * kChunk, MADV_DONTNEED);
      i = end;
    }
  }

  void Unmap(void* at, size_t bytes) noexcept {
    if (bytes == kChunk) {
      MutexLock lock(mutex_);
      if (InRange(at)) {
        free_.push_back(at);  // within the room reserved for every chunk of the range
        return;
      }
    }
    ::munmap(at, bytes);
  }

 private:
  bool InRange(const void* at) const {
    return range_ != nullptr && static_cast<const char*>(at) >= range_ &&
           static_cast<const char*>(at) < range_ + kRange;
  }

  Mutex mutex_;
  char* range_ = nullptr;  // set before the listing threads start
  size_t carved_ GUARDED_BY(mutex_) = 0;
  std::vector<void*> free_ GUARDED_BY(mutex_);  // room for every chunk of the range
};

// The blocks of one task's listings, carved out of chunks, handed back with its last listing.
class TreeWalk::Region {
 public:
  explicit Region(Pages& pages) : pages_(pages) {}
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;
  ~Region() {
    for (const auto& [at, bytes] : maps_) pages_.Unmap(at, bytes);
  }

  // 8-aligned room for `bytes`; a block over half a chunk is mapped on its own.
  void* Take(size_t bytes) {
    bytes = (bytes + 7) & ~size_t{7};
    if (bytes > Pages::kChunk / 2) {
      const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
      return Add((bytes + page - 1) / page * page);
    }
    if (left_ < bytes) {
      next_ = static_cast<char*>(Add(Pages::kChunk));
      left_ = Pages::kChunk;
    }
    void* at = next_;
    next_ += bytes;
    left_ -= bytes;
    return at;
  }

 private:
  void* Add(size_t bytes) {
    maps_.reserve(maps_.size() + 1);
    void* at = pages_.Map(bytes);
    maps_.emplace_back(at, bytes);
    return at;
  }

  Pages& pages_;
  std::vector<std::pair<void*, size_t>> maps_;
  char* next_ = nullptr;
  size_t left_ = 0;
};

// A listing packed into one block: what ListDirectory gives, a fixed record an entry, the names
// after the records (text first, then the bytes, each NUL-ended for openat).
struct TreeWalk::Packed {
  struct Record {
    EntryStat stat;
    uint32_t text_at;  // units into `text`
    uint32_t text_size;
    uint32_t name_at;  // bytes into `names`
    uint32_t name_size;
  };

  Record* records = nullptr;
  const char16_t* text = nullptr;
  const char* names = nullptr;
  size_t count = 0;

  static Packed Of(const std::vector<DirectoryEntry>& entries, size_t count, Region& region) {
    size_t text_units = 0, name_bytes = 0;
    for (size_t i = 0; i < count; ++i) {
      text_units += entries[i].name16.size();
      name_bytes += entries[i].name.size() + 1;
    }
    char* block = static_cast<char*>(region.Take(count * sizeof(Record) + text_units * 2 + name_bytes));
    auto* records = reinterpret_cast<Record*>(block);
    auto* text = reinterpret_cast<char16_t*>(block + count * sizeof(Record));
    char* names = reinterpret_cast<char*>(text + text_units);
    Packed out{records, text, names, count};
    size_t text_at = 0, name_at = 0;
    for (size_t i = 0; i < count; ++i) {
      const DirectoryEntry& entry = entries[i];
      new (&records[i]) Record{{entry.size, entry.modified, entry.device, entry.inode, entry.mode, entry.kind},
                               static_cast<uint32_t>(text_at),
                               static_cast<uint32_t>(entry.name16.size()),
                               static_cast<uint32_t>(name_at),
                               static_cast<uint32_t>(entry.name.size())};
      std::memcpy(text + text_at, entry.name16.data(), entry.name16.size() * sizeof(char16_t));
      text_at += entry.name16.size();
      std::memcpy(names + name_at, entry.name.c_str(), entry.name.size() + 1);
      name_at += entry.name.size() + 1;
    }
    return out;
  }

  const char* Name(size_t i) const { return names + records[i].name_at; }

  // Entry `i`, written over `out` (whose names' storage serves again).
  const DirectoryEntry& Unpack(size_t i, DirectoryEntry* out) const {
    const Record& record = records[i];
    out->name.assign(names + record.name_at, record.name_size);
    out->name16.assign(text + record.text_at, record.text_size);
    out->kind = record.stat.kind;
    out->size = record.stat.size;
    out->modified = record.stat.modified;
    out->device = record.stat.device;
    out->inode = record.stat.inode;
    out->mode = record.stat.mode;
    return *out;
  }

  // A listing of names and kinds, packed as it is (its names and text keep their places), each
  // entry to be lstat'ed (Stat) before use.
  static Packed Of(const NameListing& listing, Region& region) {
    const size_t count = listing.items.size();
    const size_t text_bytes = listing.text.size() * sizeof(char16_t);
    char* block = static_cast<char*>(
        region.Take(std::max<size_t>(count * sizeof(Record) + text_bytes + listing.names.size(), 1)));
    auto* records = reinterpret_cast<Record*>(block);
    auto* text = reinterpret_cast<char16_t*>(block + count * sizeof(Record));
    char* names = block + count * sizeof(Record) + text_bytes;
    for (size_t i = 0; i < count; ++i) {
      const NameListing::Item& item = listing.items[i];
      EntryStat stat;
      stat.kind = item.kind;
      new (&records[i]) Record{stat, item.text_at, item.text_size, item.name_at, item.name_size};
    }
    std::memcpy(text, listing.text.data(), text_bytes);
    std::memcpy(names, listing.names.data(), listing.names.size());
    return Packed{records, text, names, count};
  }

  // The lstat calls of a kStat listing for `count` records of a listing packed from names and
  // kinds: files and folders (and entries the listing gave no kind); one gone is marked.
  static void Stat(int fd, Record* records, const char* names, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      Record& record = records[i];
      if ((record.stat.kind == EntryKind::kFile || record.stat.kind == EntryKind::kDirectory) &&
          !StatEntryAt(fd, names + record.name_at, &record.stat))
        record.stat.mode = kVanished;
    }
  }

  // Leaves out the records gone before their lstat, as a kStat listing leaves them out.
  void DropVanished() {
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
      if (records[i].stat.mode == kVanished) continue;
      if (kept != i) records[kept] = records[i];
      ++kept;
    }
    count = kept;
  }

  static constexpr mode_t kVanished = ~mode_t{0};  // an entry gone before its lstat
};

struct TreeWalk::Pending {
  std::string path;
  std::u16string text;
  dev_t device = 0;
  bool check_file_system = false;      // a mount point or an unchecked root
  bool large = false;                  // by the size its lstat gave (ListFolder)
  std::shared_ptr<const Held> parent;  // null: open by path
  std::string name;                    // the name in the parent
  std::shared_ptr<Listing> ahead;      // listed, or queued to be listed, ahead of the walk
  bool task = false;                   // `ahead` was queued for it (not listed with its parent)
};

// A folder listed ahead of the walk, with as much of its subtree as a task's budget allows.
// The walk still opens each folder itself (so errors, links and file system checks stay its
// own) and uses a listing only while the folder it opened is the one listed, unchanged since.
struct TreeWalk::Listing {
  enum class State { kQueued, kRunning, kDone };

  // Inputs of a queued task, copied so that a helper never touches the stack.
  std::string path;
  std::string name;
  std::shared_ptr<const Held> parent;
  FollowRule by_path = FollowRule::kLastComponent;
  ListDetail detail = ListDetail::kStat;
  bool recurse = true;
  bool check_file_system = false;

  bool listed = false;
  struct stat folder {};  // when listed: identity and change times of the folder
  int list_err = 0;
  Packed entries;
  std::shared_ptr<Region> region;                  // holds `entries`
  std::vector<std::shared_ptr<Listing>> children;  // by entry index: subfolders listed with it
  State state = State::kQueued;                    // guarded by the Ahead's lock once queued
  // The descriptor the folder was listed on, kept (while fewer than kMaxKeptFolders are) so the
  // walk need not open the folder again when it finds the same folder, unchanged, at its name.
  UniqueFd fd;
  // Set by the walk once it waits for this task: the subtree's listing stops at the next folder.
  std::atomic<bool> hurry{false};
  std::atomic<int>* kept = nullptr;
  int kept_cap = 0;
  Ahead* pool = nullptr;  // shares out a large folder's stats
  // Queued on its own by the thread that listed its parent (a large folder), opened by it.
  bool alone = false;
  UniqueFd opened;

  Listing() = default;
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  ~Listing() {
    if (fd.valid()) --*kept;
    if (opened.valid()) --*kept;
  }

  UniqueFd TakeFd() {
    if (fd.valid()) --*kept;
    return std::move(fd);
  }

  void ListSubtree(UniqueFd fd, dev_t parent_device, int depth, size_t* budget, std::vector<DirectoryEntry>& scratch,
                   const std::atomic<bool>& hurry);
  void QueueLarge(int dir_fd);

  bool Matches(const struct stat& now) const {
    return listed && now.st_dev == folder.st_dev && now.st_ino == folder.st_ino &&
           now.st_mtim.tv_sec == folder.st_mtim.tv_sec && now.st_mtim.tv_nsec == folder.st_mtim.tv_nsec &&
           now.st_ctim.tv_sec == folder.st_ctim.tv_sec && now.st_ctim.tv_nsec == folder.st_ctim.tv_nsec;
  }
};

namespace {

constexpr int kChildFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// What one task lists: the entries read, and how deep it goes below its folder.
constexpr size_t kTaskEntries = 1024;
constexpr int kTaskDepth = 24;
// Entries a listing thread keeps to list into between tasks.
constexpr size_t kScratchKept = 4096;
// A subfolder whose lstat gives at least this size (some thousands of entries on ext4, XFS, btrfs
// or tmpfs) is queued ahead of all other tasks as soon as its parent is listed, opened: such
// descriptors may go kLargeAhead past the cap of kept ones.
constexpr off_t kLargeFolderBytes = 64 * 1024;
constexpr int kLargeAhead = 8;
// A listing of a folder large by its size, of at least kSharedStats entries, has its lstat calls
// shared out, kStatSlice at a time, to the threads listing ahead that are free: one folder of tens
// of thousands of files (a man page folder) otherwise holds the walk for the time one thread takes
// to lstat them all. Other listings lstat as they read, in one pass.
constexpr size_t kSharedStats = 1024;
constexpr size_t kStatSlice = 256;

// Descriptors of listed folders kept for the walk, across all tasks: at most this many, and at
// most an eighth of the descriptors the process may open. Each one kept spares the walk's thread
// an openat and an fstat; at 256, /usr warm on 8 CPUs had two folders in three opened again.
constexpr int kMaxKeptFolders = 1024;

int KeptFoldersCap() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMaxKeptFolders;
  return static_cast<int>(std::min<rlim_t>(kMaxKeptFolders, limit.rlim_cur / 8));
}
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

// The threads listing ahead. The most recently queued tasks are taken first: they lie on top of
// the stack, so the walk needs them soonest. How many threads list is chosen by what the
// listings do: `base` to begin with; more, up to `cap`, while listings wait on the disk (a cold
// tree wants more listings outstanding than there are CPUs); back toward `base` while they do
// not (on warm caches extra threads only compete for the CPUs). Threads beyond the count park.
class TreeWalk::Ahead {
 public:
  explicit Ahead(Closer& closer) : closer_(closer) {}
  ~Ahead() { Stop(); }

  void Start(int base, int cap) {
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
    closer_.Defer(true);
  }

  bool Running() const { return !threads_.empty(); }

  Pages& pages() { return pages_; }

  // Threads are there to share a listing's lstat calls with (any thread may ask).
  bool Open() const { return open_.load(std::memory_order_relaxed); }

  // The lstat calls of a large listing: the calling thread takes slices, and so does each thread
  // that is free, until none is left; returns once all are done. One listing is shared at a time.
  void StatShared(int fd, Packed& listing) {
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

  // The threads that take tasks now (the caller's thread alone calls this and Start, Grow, Stop).
  int Active() const { return std::min<int>(wanted_.load(std::memory_order_relaxed), threads_.size()); }

  // Starts the threads the listings asked for.
  void Grow() {
    const int wanted = wanted_.load(std::memory_order_relaxed);
    if (wanted <= static_cast<int>(threads_.size())) return;
    MutexLock lock(mutex_);
    Spawn(wanted - static_cast<int>(threads_.size()));
  }

  // Ends the threads once each has finished the task it holds; tasks still queued are dropped
  // (the walk lists those folders itself).
  void Stop() {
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

  // `batch` in the order it is needed.
  void Queue(std::vector<std::shared_ptr<Listing>>* batch) {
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

  // A task needed before the others: taken first.
  void QueueFirst(std::shared_ptr<Listing> task) {
    {
      MutexLock lock(mutex_);
      if (stop_) return;  // the walk lists the folder itself
      queue_.push_front(std::move(task));
    }
    wake_.NotifyOne();
  }

  // Waits for a task a thread has begun, hurrying it (what is left of its subtree the walk lists
  // itself); one still queued is dropped, and the walk lists it.
  void Take(Listing& listing) {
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

 private:
  struct Share {
    int fd;
    Packed::Record* records;
    const char* names;
    size_t count;
    std::atomic<size_t> next;
  };

  static void Help(Share& share) {
    for (;;) {
      const size_t at = share.next.fetch_add(kStatSlice, std::memory_order_relaxed);
      if (at >= share.count) return;
      Packed::Stat(share.fd, share.records + at, share.names, std::min(kStatSlice, share.count - at));
    }
  }

  // A shared listing has slices left.
  bool Shared() const REQUIRES(mutex_) {
    return share_ != nullptr && share_->next.load(std::memory_order_relaxed) < share_->count;
  }

  void Spawn(int count) REQUIRES(mutex_) {
    for (int i = 0; i < count; ++i) {
      const int index = static_cast<int>(threads_.size());
      try {
        threads_.emplace_back([this, index] { Work(index); });
      } catch (...) {
        break;  // fewer threads: the walk lists the rest itself
      }
    }
  }

  // After each task: counts the tasks that blocked and moves the active count.
  void Count(bool blocked) REQUIRES(mutex_) {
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

  void Work(int index) {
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

  void Run(Listing& task, std::vector<DirectoryEntry>& scratch) {
    try {
      int err = 0;
      UniqueFd fd;
      if (task.opened.valid()) {
        --*task.kept;
        fd = std::move(task.opened);
      } else if (task.parent != nullptr) {
        const int raw = ::openat(task.parent->fd.get(), task.name.c_str(), kChildFlags);
        if (raw >= 0) fd = UniqueFd(raw);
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

  Closer& closer_;
  Pages pages_;  // before the queue: queued listings hand their blocks back to it
  Mutex mutex_;
  CondVar wake_;
  CondVar park_;
  CondVar done_;
  CondVar helped_;
  Share* share_ GUARDED_BY(mutex_) = nullptr;
  int helping_ GUARDED_BY(mutex_) = 0;  // threads taking slices of share_
  std::atomic<bool> open_{false};
  std::deque<std::shared_ptr<Listing>> queue_ GUARDED_BY(mutex_);
  std::vector<std::thread> threads_;  // started under mutex_, joined by the caller's thread alone
  bool stop_ GUARDED_BY(mutex_) = false;
  bool waiting_ GUARDED_BY(mutex_) = false;
  int base_ GUARDED_BY(mutex_) = 0;
  int cap_ GUARDED_BY(mutex_) = 0;
  int active_ GUARDED_BY(mutex_) = 0;
  int tasks_ GUARDED_BY(mutex_) = 0;
  int blocked_ GUARDED_BY(mutex_) = 0;
  std::atomic<int> wanted_{0};
};

// Large subfolders take long to list (a folder of 18,000 manual pages: some 40 ms, most of it
// touching fresh memory), and a task lists its subtree in walk order: such a folder is listed on its
// own as soon as it is found, so that the walk does not wait for it when it gets there.
void TreeWalk::Listing::QueueLarge(int dir_fd) {
  for (size_t i = entries.count; i-- > 0;) {
    const EntryStat& entry = entries.records[i].stat;
    if (entry.kind != EntryKind::kDirectory || entry.size < kLargeFolderBytes || entry.device != folder.st_dev)
      continue;
    auto task = std::make_shared<Listing>();
    if (kept->fetch_add(1) >= kept_cap + kLargeAhead) {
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

namespace {

// The folder's path or text with its separator, ready for a child name.
template <typename Text>
void AppendChild(const Text& folder, bool posix, std::basic_string_view<typename Text::value_type> name, Text* out) {
  out->assign(folder);
  if (!(posix && !out->empty() && out->back() == '/')) out->push_back(posix ? '/' : '\\');
  out->append(name);
}

}  // namespace

TreeWalk::TreeWalk(const TreeWalkOptions& options, TreeVisitor& visitor)
    : options_(options), visitor_(visitor), closer_(std::make_unique<Closer>()) {}

TreeWalk::~TreeWalk() = default;

TreeRoot TreeWalk::AddRoot(std::string path, std::u16string text, int* err) {
  if (err != nullptr) *err = 0;
  Pending root;
  root.path = std::move(path);
  root.text = std::move(text);
  if (!options_.unique_folders) {
    struct stat st;
    if (LstatPath(root.path, &st) != 0 || !S_ISDIR(st.st_mode)) return TreeRoot::kNotAFolder;
    root.device = st.st_dev;
    root.large = st.st_size >= kLargeFolderBytes;
    root.check_file_system = true;
    stack_.push_back(std::move(root));
    return TreeRoot::kQueued;
  }
  int open_err = 0;
  UniqueFd fd = OpenDirectory(root.path, options_.by_path, &open_err);
  if (!fd.valid()) {
    if (open_err == ELOOP || open_err == ENOTDIR) return TreeRoot::kNotAFolder;
    if (err != nullptr) *err = open_err;
    return TreeRoot::kUnopenable;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return TreeRoot::kNotAFolder;
  if (IsPseudoFileSystem(fd.get())) return TreeRoot::kPseudo;
  const auto id = std::make_pair(st.st_dev, st.st_ino);
  const auto at = std::lower_bound(seen_.begin(), seen_.end(), id);
  if (at != seen_.end() && *at == id) return TreeRoot::kSeen;
  seen_.insert(at, id);
  root.device = st.st_dev;
  root.large = st.st_size >= kLargeFolderBytes;
  stack_.push_back(std::move(root));
  return TreeRoot::kQueued;
}

// With unique_folders the folder is opened now, relative to its listed parent: a failure is
// reported in listing order, and its identity decides whether it was listed already.
bool TreeWalk::Admit(Pending&& folder, int parent_fd, dev_t parent_device) {
  if (options_.unique_folders) {
    int fd = ::openat(parent_fd, folder.name.c_str(), kChildFlags | O_NONBLOCK);
    UniqueFd owned(fd);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
      int open_err = 0;
      owned = OpenDirectory(folder.path, options_.by_path, &open_err);
      errno = open_err;
    }
    if (!owned.valid()) {
      if (errno != ELOOP && errno != ENOTDIR) visitor_.OnFolderError({folder.path, folder.text}, errno);
      return false;
    }
    struct stat st;
    if (::fstat(owned.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (st.st_dev != parent_device && IsPseudoFileSystem(owned.get())) return false;
    const auto id = std::make_pair(st.st_dev, st.st_ino);
    const auto at = std::lower_bound(seen_.begin(), seen_.end(), id);
    if (at != seen_.end() && *at == id) return false;
    seen_.insert(at, id);
    folder.device = st.st_dev;
    folder.check_file_system = false;
  }
  stack_.push_back(std::move(folder));
  return true;
}

UniqueFd TreeWalk::Open(const Pending& folder, int* err) const {
  *err = 0;
  if (folder.parent != nullptr) {
    const int fd = ::openat(folder.parent->fd.get(), folder.name.c_str(), kChildFlags);
    if (fd >= 0) return UniqueFd(fd);
    *err = errno;
    if (*err != EMFILE && *err != ENFILE) return UniqueFd();
  }
  return OpenDirectory(folder.path, options_.by_path, err);
}

// Queues tasks for the folders nearest the top of the stack that have no listing yet, while
// fewer than ahead_limit_ tasks wait.
void TreeWalk::ListAhead() {
  std::vector<std::shared_ptr<Listing>> batch;
  const size_t scan = std::min(stack_.size(), kAheadScan);
  for (size_t i = stack_.size(); i-- > stack_.size() - scan && waiting_ahead_ < ahead_limit_;) {
    Pending& folder = stack_[i];
    if (folder.ahead != nullptr) continue;
    auto task = std::make_shared<Listing>();
    task->path = folder.path;
    task->name = folder.name;
    task->parent = folder.parent;
    task->by_path = options_.by_path;
    task->detail = options_.stat_files ? ListDetail::kStat : ListDetail::kKindOnly;
    task->recurse = options_.recurse;
    task->check_file_system = folder.check_file_system;
    task->kept = &kept_;
    task->kept_cap = kept_cap_;
    task->pool = ahead_.get();
    folder.ahead = task;
    folder.task = true;
    batch.push_back(std::move(task));
    ++waiting_ahead_;
  }
  if (!batch.empty()) ahead_->Queue(&batch);
}

namespace {

int Cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int cpus = 1;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
  return std::max(cpus, 1);
}

int ThreadsFor(int requested) {
  if (requested > 0) return std::min(requested, TreeWalk::kMaxThreads);
  return std::min(Cpus(), TreeWalk::kMaxThreads);
}

// What the listing threads may grow to, the caller's included: a fixed count when asked for one;
// otherwise 4 a CPU, at least 8 and at most kMaxGrownThreads (measured on a cold /usr pinned to
// two CPUs: 2 threads 2.96 s, 4 1.75 s, 8 1.34 s, 16 and 32 no better).
int GrowthCapFor(int requested) {
  if (requested > 0) return ThreadsFor(requested);
  return std::clamp(4 * Cpus(), TreeWalk::kMaxThreads, TreeWalk::kMaxGrownThreads);
}

}  // namespace

TreeWalkEnd TreeWalk::Run() {
  if (ahead_ == nullptr) ahead_ = std::make_unique<Ahead>(*closer_);
  // Helpers start once a second folder waits, so a walk of one folder starts none.
  const int helpers = options_.recurse ? ThreadsFor(options_.threads) - 1 : 0;
  const int helper_cap = GrowthCapFor(options_.threads) - 1;
  kept_cap_ = KeptFoldersCap();
  bool started = false;
  // Every way out of the walk stops the threads before the visitor's caller goes on.
  struct StopAhead {
    ~StopAhead() {
      walk->ahead_->Stop();
      walk->ahead_limit_ = 0;
    }
    TreeWalk* walk;
  } stop_ahead{this};

  // The folder's listing is the first `count` entries. Folders this thread lists itself are
  // listed over the entries of the last one, whose names' storage serves again.
  std::vector<DirectoryEntry> entries;
  std::size_t count = 0;
  DirectoryEntry unpacked;             // an entry of a packed listing, read from its block
  std::shared_ptr<Region> own_region;  // holds `own`, a large folder this thread listed
  Packed own;
  std::vector<std::shared_ptr<Listing>> children;
  std::string child_path;
  std::u16string child_text;
  const ListDetail detail = options_.stat_files ? ListDetail::kStat : ListDetail::kKindOnly;
  while (!stack_.empty()) {
    if (visitor_.Cancelled()) return TreeWalkEnd::kCancelled;
    Pending folder = std::move(stack_.back());
    stack_.pop_back();
    if (helpers > 0 && !stack_.empty()) {
      if (!started) {
        started = true;
        ahead_->Start(helpers, helper_cap);
      } else {
        ahead_->Grow();
      }
      if (ahead_->Running()) ahead_limit_ = ahead_->Active() * kListedAheadPerThread;
      if (ahead_limit_ > 0) ListAhead();
    }
    std::shared_ptr<Listing> ahead = std::move(folder.ahead);
    if (folder.task) {
      ahead_->Take(*ahead);
      --waiting_ahead_;
    } else if (ahead != nullptr && ahead->alone) {
      ahead_->Take(*ahead);
    }
    int err = 0;
    UniqueFd fd;
    struct stat now;
    // The descriptor a listing was made on stands for opening the folder again while the
    // folder at its name is that one, unchanged since: otherwise the walk opens it by name.
    bool same = false;
    if (ahead != nullptr && ahead->fd.valid() && folder.parent != nullptr &&
        ::fstatat(folder.parent->fd.get(), folder.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(now.st_mode) && ahead->Matches(now)) {
      fd = ahead->TakeFd();
      same = true;
    } else {
      if (ahead != nullptr) closer_->Close(ahead->TakeFd());
      fd = Open(folder, &err);
    }
    folder.parent.reset();
    if (!fd.valid()) {
      visitor_.OnFolderError({folder.path, folder.text}, err);
      continue;
    }
    if (folder.check_file_system && IsPseudoFileSystem(fd.get())) continue;
    const Packed* packed = nullptr;
    if (ahead != nullptr && ahead->listed && (same || (::fstat(fd.get(), &now) == 0 && ahead->Matches(now)))) {
      packed = &ahead->entries;
      count = packed->count;
      children = std::move(ahead->children);
      err = ahead->list_err;
    } else {
      ahead.reset();
      own = Packed();
      err = ListFolder(*ahead_, fd.get(), &entries, &count, detail, folder.large, &own_region, &own);
      if (own.records != nullptr) packed = &own;
      children.clear();
    }
    if (err != 0) visitor_.OnFolderError({folder.path, folder.text}, err);
    const int folder_fd = fd.get();
    std::shared_ptr<const Held> held;
    if (options_.recurse && held_ < kMaxHeldFolders)
      held = std::make_shared<const Held>(std::move(fd), &held_, closer_.get());
    const bool posix = !folder.text.empty() && folder.text[0] == u'/';
    for (size_t i = 0; i < count; ++i) {
      const DirectoryEntry& entry = packed != nullptr ? packed->Unpack(i, &unpacked) : entries[i];
      if (visitor_.Cancelled()) return TreeWalkEnd::kCancelled;
      if (entry.kind == EntryKind::kFile) {
        AppendChild(folder.path, posix, std::string_view(entry.name), &child_path);
        AppendChild(folder.text, posix, std::u16string_view(entry.name16), &child_text);
        if (!visitor_.OnFile({child_path, child_text, entry, folder_fd})) return TreeWalkEnd::kStopped;
      } else if (entry.kind == EntryKind::kDirectory) {
        Pending child;
        AppendChild(folder.path, posix, std::string_view(entry.name), &child.path);
        AppendChild(folder.text, posix, std::u16string_view(entry.name16), &child.text);
        if (!visitor_.OnFolder({child.path, child.text}) || !options_.recurse) continue;
        child.device = entry.device;
        child.large = entry.size >= kLargeFolderBytes;
        child.check_file_system = !options_.stat_files || entry.device != folder.device;
        child.name = entry.name;
        if (held != nullptr) child.parent = held;
        if (i < children.size()) child.ahead = std::move(children[i]);
        Admit(std::move(child), folder_fd, folder.device);
      }
    }
    closer_->Close(std::move(fd));  // not held
    own_region.reset();
  }
  return TreeWalkEnd::kFinished;
}

}  // namespace sarnovel::platform
