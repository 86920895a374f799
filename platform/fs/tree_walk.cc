#include "platform/fs/tree_walk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/fs/file_system_kind.h"

namespace sarnovel::platform {

// A listed folder's descriptor, shared by its pending children to open them relative to it.
struct TreeWalk::Held {
  Held(UniqueFd descriptor, std::atomic<int>* count) : fd(std::move(descriptor)), live(count) { ++*live; }
  ~Held() { --*live; }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  UniqueFd fd;
  std::atomic<int>* live;
};

struct TreeWalk::Pending {
  std::string path;
  std::u16string text;
  dev_t device = 0;
  bool check_file_system = false;      // a mount point or an unchecked root
  std::shared_ptr<const Held> parent;  // null: open by path
  std::string name;                    // the name in the parent
  std::shared_ptr<Listing> ahead;      // set once queued to be listed ahead
};

// One folder opened and listed, by a thread ahead of the walk or by the walk itself. The inputs
// are copies, so a listing never touches the stack.
struct TreeWalk::Listing {
  enum class State { kQueued, kRunning, kDone };

  void Fill() {
    open_err = 0;
    if (parent != nullptr) {
      const int raw = ::openat(parent->fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (raw >= 0) fd = UniqueFd(raw);
      else open_err = errno;
    }
    if (!fd.valid() && (parent == nullptr || open_err == EMFILE || open_err == ENFILE)) {
      fd = OpenDirectory(path, by_path, &open_err);
    }
    parent.reset();
    if (!fd.valid()) return;
    struct stat st;
    if (::fstat(fd.get(), &st) == 0) {
      device = st.st_dev;
      inode = st.st_ino;
    }
    if (check_file_system && IsPseudoFileSystem(fd.get())) {
      pseudo = true;
      return;
    }
    list_err = ListDirectory(fd.get(), &entries, detail);
  }

  // A folder listed ahead may have been removed or replaced since; the walk then lists it again,
  // as the one-thread walk would have found it.
  bool StillAt(const Pending& folder) const {
    struct stat st;
    const int at = folder.parent != nullptr ? folder.parent->fd.get() : AT_FDCWD;
    const char* name = folder.parent != nullptr ? folder.name.c_str() : folder.path.c_str();
    if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0) return st.st_dev == device && st.st_ino == inode;
    if (errno != ENAMETOOLONG) return false;
    return ::fstat(fd.get(), &st) == 0 && st.st_nlink > 0;
  }

  std::string path;
  std::string name;
  std::shared_ptr<const Held> parent;
  bool check_file_system = false;
  FollowRule by_path = FollowRule::kLastComponent;
  ListDetail detail = ListDetail::kStat;

  UniqueFd fd;
  int open_err = 0;
  bool pseudo = false;
  int list_err = 0;
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<DirectoryEntry> entries;
  State state = State::kQueued;  // guarded by the Ahead's lock once queued
  bool by_helper = false;         // listed by a thread ahead of the walk
};

// The threads listing ahead. The most recently queued listings are taken first: they lie on top
// of the stack, so the walk needs them soonest.
class TreeWalk::Ahead {
 public:
  ~Ahead() { Stop(); }

  void Start(int count) {
    std::lock_guard lock(mutex_);
    stop_ = false;
    for (int i = 0; i < count; ++i) {
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (...) {
        break;  // fewer threads: the walk lists the rest itself
      }
    }
  }

  bool Running() const { return !threads_.empty(); }

  // Ends the threads once each has finished the listing it holds; listings still queued are
  // listed by the walk when it reaches them.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  // `batch` in the order it is needed.
  void Queue(std::vector<std::shared_ptr<Listing>>* batch) {
    {
      std::lock_guard lock(mutex_);
      queue_.insert(queue_.begin(), std::make_move_iterator(batch->begin()), std::make_move_iterator(batch->end()));
    }
    batch->clear();
    wake_.notify_all();
  }

  // Waits for a thread's listing of `listing`, or lists it here when none has begun it.
  void Take(Listing& listing) {
    std::unique_lock lock(mutex_);
    if (listing.state == Listing::State::kQueued) {
      listing.state = Listing::State::kRunning;
      lock.unlock();
      listing.Fill();
      return;
    }
    done_.wait(lock, [&] { return listing.state == Listing::State::kDone; });
  }

 private:
  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      const std::shared_ptr<Listing> listing = std::move(queue_.front());
      queue_.pop_front();
      if (listing->state != Listing::State::kQueued) continue;
      listing->state = Listing::State::kRunning;
      listing->by_helper = true;
      lock.unlock();
      try {
        listing->Fill();
      } catch (...) {
        listing->list_err = ENOMEM;  // what was read stays; the walk reports the break
      }
      lock.lock();
      listing->state = Listing::State::kDone;
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<std::shared_ptr<Listing>> queue_;
  std::vector<std::thread> threads_;
  bool stop_ = false;
};

namespace {

constexpr int kChildFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The folder's path or text with its separator, ready for a child name.
template <typename Text>
void AppendChild(const Text& folder, bool posix, std::basic_string_view<typename Text::value_type> name, Text* out) {
  out->assign(folder);
  if (!(posix && !out->empty() && out->back() == '/')) out->push_back(posix ? '/' : '\\');
  out->append(name);
}

}  // namespace

TreeWalk::TreeWalk(const TreeWalkOptions& options, TreeVisitor& visitor) : options_(options), visitor_(visitor) {}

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

std::shared_ptr<TreeWalk::Listing> TreeWalk::ListingOf(const Pending& folder) const {
  auto listing = std::make_shared<Listing>();
  listing->path = folder.path;
  listing->name = folder.name;
  listing->parent = folder.parent;
  listing->check_file_system = folder.check_file_system;
  listing->by_path = options_.by_path;
  listing->detail = options_.stat_files ? ListDetail::kStat : ListDetail::kKindOnly;
  return listing;
}

// Queues the folders nearest the top of the stack that are not queued yet, while fewer than
// ahead_limit_ listings wait; deeper folders are left for later, which bounds what is held.
void TreeWalk::ListAhead() {
  std::vector<std::shared_ptr<Listing>> batch;
  // Listings queued for folders since buried under newer subfolders still count towards the limit.
  const size_t window = static_cast<size_t>(ahead_limit_ / 4);
  for (size_t i = stack_.size(), seen = 0; i-- > 0 && seen < window && waiting_ahead_ < ahead_limit_; ++seen) {
    Pending& folder = stack_[i];
    if (folder.ahead != nullptr) continue;
    folder.ahead = ListingOf(folder);
    batch.push_back(folder.ahead);
    ++waiting_ahead_;
  }
  if (!batch.empty()) ahead_->Queue(&batch);
}

namespace {

int ThreadsFor(int requested) {
  if (requested > 0) return std::min(requested, TreeWalk::kMaxThreads);
  cpu_set_t set;
  CPU_ZERO(&set);
  int cpus = 1;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
  return std::clamp(cpus, 1, TreeWalk::kMaxThreads);
}

}  // namespace

TreeWalkEnd TreeWalk::Run() {
  if (ahead_ == nullptr) ahead_ = std::make_unique<Ahead>();
  // Helpers start once a second folder waits, so a walk of one folder starts none.
  const int helpers = options_.recurse ? ThreadsFor(options_.threads) - 1 : 0;
  bool started = false;
  // Every way out of the walk stops the threads before the visitor's caller goes on.
  struct StopAhead {
    ~StopAhead() {
      walk->ahead_->Stop();
      walk->ahead_limit_ = 0;
    }
    TreeWalk* walk;
  } stop_ahead{this};

  std::vector<DirectoryEntry> entries;
  std::string child_path;
  std::u16string child_text;
  while (!stack_.empty()) {
    if (visitor_.Cancelled()) return TreeWalkEnd::kCancelled;
    Pending folder = std::move(stack_.back());
    stack_.pop_back();
    if (helpers > 0 && !stack_.empty()) {
      if (!started) {
        started = true;
        ahead_->Start(helpers);
        if (ahead_->Running()) ahead_limit_ = helpers * kListedAheadPerThread * 4;
      }
      if (ahead_limit_ > 0) ListAhead();
    }
    std::shared_ptr<Listing> listing = std::move(folder.ahead);
    if (listing != nullptr) {
      ahead_->Take(*listing);
      --waiting_ahead_;
      if (listing->by_helper && listing->fd.valid() && !listing->StillAt(folder)) listing.reset();
    }
    if (listing == nullptr) {
      listing = ListingOf(folder);
      listing->Fill();
    }
    folder.parent.reset();
    UniqueFd fd = std::move(listing->fd);
    if (!fd.valid()) {
      visitor_.OnFolderError({folder.path, folder.text}, listing->open_err);
      continue;
    }
    if (listing->pseudo) continue;
    entries = std::move(listing->entries);
    if (listing->list_err != 0) visitor_.OnFolderError({folder.path, folder.text}, listing->list_err);
    listing.reset();
    const int folder_fd = fd.get();
    std::shared_ptr<const Held> held;
    if (options_.recurse && held_ < kMaxHeldFolders) held = std::make_shared<const Held>(std::move(fd), &held_);
    const bool posix = !folder.text.empty() && folder.text[0] == u'/';
    for (const DirectoryEntry& entry : entries) {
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
        child.check_file_system = !options_.stat_files || entry.device != folder.device;
        child.name = entry.name;
        if (held != nullptr) child.parent = held;
        Admit(std::move(child), folder_fd, folder.device);
      }
    }
  }
  return TreeWalkEnd::kFinished;
}

}  // namespace sarnovel::platform
