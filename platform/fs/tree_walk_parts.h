// The walk's parts, shared by its three files and by nothing else: the pages that listings made
// ahead are packed in (tree_walk_pages.cc), the threads that list ahead (tree_walk_ahead.cc) and
// the walk itself (tree_walk.cc).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/fs/directory.h"
#include "platform/fs/tree_walk.h"
#include "platform/os/mutex.h"

namespace sarnovel::platform {

inline constexpr int kChildFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// A subfolder whose lstat gives at least this size (some thousands of entries on ext4, XFS, btrfs
// or tmpfs) is queued ahead of all other tasks as soon as its parent is listed, opened: such
// descriptors may go Listing::large_ahead (at most kLargeAhead) past the cap of kept ones.
inline constexpr off_t kLargeFolderBytes = 64 * 1024;
inline constexpr int kLargeAhead = 8;
// How deep one task lists below its folder: a thread listing ahead holds one descriptor a level.
inline constexpr int kTaskDepth = 24;
// Descriptors at most waiting for the threads listing ahead to close them.
inline constexpr int kMaxClosing = 64;

// Opens the folder `relative` (names joined by '/') below the folder open on `dir_fd` with
// OpenBeneath, so no link is followed on the way. On failure an invalid fd and *err set to the
// errno value.
UniqueFd OpenBelow(int dir_fd, const std::string& relative, int* err);

// Descriptors the walk's thread is done with, closed by the threads listing ahead between their
// tasks: a close costs a system call and the release of the open folder, some 3 µs a folder that
// the walk's thread, the one the whole walk waits on, is spared. At most kWaiting wait; past
// that (or past the count the walk's descriptors leave room for), and while no thread lists
// ahead, a descriptor is closed at once.
class TreeWalk::Closer {
 public:
  static constexpr size_t kWaiting = kMaxClosing;

  Closer() = default;
  Closer(const Closer&) = delete;
  Closer& operator=(const Closer&) = delete;
  ~Closer() { Drain(); }

  // `waiting`: at most kWaiting.
  void Defer(bool on, size_t waiting = kWaiting) {
    waiting_cap_.store(waiting, std::memory_order_relaxed);
    defer_.store(on, std::memory_order_relaxed);
  }

  void Close(UniqueFd fd) {
    if (!fd.valid() || !defer_.load(std::memory_order_relaxed)) return;
    MutexLock lock(mutex_);
    if (count_ < waiting_cap_.load(std::memory_order_relaxed)) waiting_[count_++] = fd.Release();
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
  std::atomic<size_t> waiting_cap_{kWaiting};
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
  ~Pages();

  // Maps the range, on the caller's thread before the listing threads start.
  void Reserve();
  // `bytes`: whole pages. Throws std::bad_alloc.
  void* Map(size_t bytes);
  // The pages of the chunks handed back go back to the system (the chunks stay for reuse), a run
  // of adjacent chunks in one call: each call costs the other CPUs a flush of their address
  // caches, and a walk hands back a hundred chunks or more.
  void Release() noexcept;
  void Unmap(void* at, size_t bytes) noexcept;

 private:
  bool InRange(const void* at) const;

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
  ~Region();

  // 8-aligned room for `bytes`; a block over half a chunk is mapped on its own.
  void* Take(size_t bytes);

 private:
  void* Add(size_t bytes);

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

  static Packed Of(const std::vector<DirectoryEntry>& entries, size_t count, Region& region);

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
  static Packed Of(const NameListing& listing, Region& region);

  // The lstat calls of a kStat listing for `count` records of a listing packed from names and
  // kinds: files and folders (and entries the listing gave no kind); one gone is marked.
  static void Stat(int fd, Record* records, const char* names, size_t count);

  // Leaves out the records gone before their lstat, as a kStat listing leaves them out.
  void DropVanished();

  static constexpr mode_t kVanished = ~mode_t{0};  // an entry gone before its lstat
};

struct TreeWalk::Pending {
  std::string path;
  std::u16string text;
  dev_t device = 0;
  bool check_file_system = false;      // a mount point or an unchecked root
  bool large = false;                  // by the size its lstat gave (ListFolder)
  std::shared_ptr<const Held> parent;  // the nearest folder above held open; null: open by path
  std::string name;                    // the names below `parent`, joined by '/'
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
  int large_ahead = 0;    // large folders opened ahead may go this far past kept_cap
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

// The threads listing ahead. The most recently queued tasks are taken first: they lie on top of
// the stack, so the walk needs them soonest. How many threads list is chosen by what the
// listings do: `base` to begin with; more, up to `cap`, while listings wait on the disk (a cold
// tree wants more listings outstanding than there are CPUs); back toward `base` while they do
// not (on warm caches extra threads only compete for the CPUs). Threads beyond the count park.
class TreeWalk::Ahead {
 public:
  explicit Ahead(Closer& closer) : closer_(closer) {}
  ~Ahead();

  // `waiting`: descriptors the closer may keep for the threads to close.
  void Start(int base, int cap, size_t waiting);

  bool Running() const { return !threads_.empty(); }

  Pages& pages() { return pages_; }

  // Threads are there to share a listing's lstat calls with (any thread may ask).
  bool Open() const { return open_.load(std::memory_order_relaxed); }

  // The lstat calls of a large listing: the calling thread takes slices, and so does each thread
  // that is free, until none is left; returns once all are done. One listing is shared at a time.
  void StatShared(int fd, Packed& listing);

  // The threads that take tasks now (the caller's thread alone calls this and Start, Grow, Stop).
  int Active() const { return std::min<int>(wanted_.load(std::memory_order_relaxed), threads_.size()); }

  // Starts the threads the listings asked for.
  void Grow();

  // Ends the threads once each has finished the task it holds; tasks still queued are dropped
  // (the walk lists those folders itself).
  void Stop();

  // `batch` in the order it is needed.
  void Queue(std::vector<std::shared_ptr<Listing>>* batch);

  // A task needed before the others: taken first.
  void QueueFirst(std::shared_ptr<Listing> task);

  // Waits for a task a thread has begun, hurrying it (what is left of its subtree the walk lists
  // itself); one still queued is dropped, and the walk lists it.
  void Take(Listing& listing);

 private:
  struct Share {
    int fd;
    Packed::Record* records;
    const char* names;
    size_t count;
    std::atomic<size_t> next;
  };

  static void Help(Share& share);
  // A shared listing has slices left.
  bool Shared() const REQUIRES(mutex_);
  void Spawn(int count) REQUIRES(mutex_);
  // After each task: counts the tasks that blocked and moves the active count.
  void Count(bool blocked) REQUIRES(mutex_);
  void Work(int index);
  void Run(Listing& task, std::vector<DirectoryEntry>& scratch);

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

}  // namespace sarnovel::platform
