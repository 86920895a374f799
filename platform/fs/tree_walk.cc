#include "platform/fs/tree_walk.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>

#include "platform/fs/file_system_kind.h"
#include "platform/fs/tree_walk_parts.h"

namespace sarnovel::platform {

namespace {

// Descriptors of listed folders kept for the walk, across all tasks: at most this many, and at
// most an eighth of the descriptors the process may open. Each one kept spares the walk's thread
// an openat and an fstat; at 256, /usr warm on 8 CPUs had two folders in three opened again.
constexpr int kMaxKeptFolders = 1024;

int KeptFoldersCap() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMaxKeptFolders;
  return static_cast<int>(std::min<rlim_t>(kMaxKeptFolders, limit.rlim_cur / 8));
}

// The folder's path or text with its separator, ready for a child name.
template <typename Text>
void AppendChild(const Text& folder, bool posix, std::basic_string_view<typename Text::value_type> name, Text* out) {
  out->assign(folder);
  if (!(posix && !out->empty() && out->back() == '/')) out->push_back(posix ? '/' : '\\');
  out->append(name);
}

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
