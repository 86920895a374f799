#include "platform/fs/tree_walk.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>

#include "platform/fs/file_system_kind.h"
#include "platform/fs/tree_walk_parts.h"
#include "platform/os/open_file_limit.h"

namespace sarnovel::platform {

namespace {

// Descriptors of listed folders kept for the walk, across all tasks: at most this many, and at
// most an eighth of the walk's descriptors. Each one kept spares the walk's thread an openat and
// an fstat; at 256, /usr warm on 8 CPUs had two folders in three opened again.
constexpr int kMaxKeptFolders = 1024;
// The walk's thread holds, besides its held folders, the folder it lists and, while it opens one
// below a held folder, two on the way (or one opened beside the listed one, unique_folders).
constexpr int kWalkOwn = 3;
// Free descriptors counted: past this many, every cap below is at its most.
constexpr int kEnoughFree = 16 * kMaxKeptFolders;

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

// What a walk may hold open, out of half the descriptors free when it starts (the other half
// stays for the visitor and the process's other threads): held folders, descriptors listings keep
// (with large folders opened ahead), those waiting to be closed, and each thread listing ahead as
// deep as a task goes. Where that leaves no room for a thread listing ahead, the caller's thread
// walks alone and holds what it can, at least one folder. At a limit of 32 the walk so holds a
// dozen folders where it held 128 and lost what it then could not open.
struct TreeWalkPlan {
  int helpers = 0;     // threads listing ahead to begin with
  int helper_cap = 0;  // and at most
  int held = 1;
  int kept = 0;
  int large_ahead = 0;
  int waiting = 0;
};

TreeWalkPlan PlanWalk(int threads) {
  const int budget = DescriptorsFree(kEnoughFree) / 2;
  TreeWalkPlan plan;
  plan.held = std::min(TreeWalk::kMaxHeldFolders, budget / 8);
  plan.kept = std::min(kMaxKeptFolders, budget / 8);
  plan.large_ahead = std::min(kLargeAhead, budget / 64);
  plan.waiting = std::min(kMaxClosing, budget / 16);
  const int rest = budget - kWalkOwn - plan.held - plan.kept - plan.large_ahead - plan.waiting;
  plan.helper_cap = std::min(GrowthCapFor(threads) - 1, std::max(rest, 0) / (kTaskDepth + 1));
  plan.helpers = std::min(ThreadsFor(threads) - 1, plan.helper_cap);
  if (plan.helpers < 1) {
    plan = TreeWalkPlan();
    plan.held = std::clamp(budget - kWalkOwn, 1, TreeWalk::kMaxHeldFolders);
  }
  return plan;
}

}  // namespace

UniqueFd OpenBelow(int dir_fd, const std::string& relative, int* err) {
  return OpenBeneath(dir_fd, relative, kChildFlags, err);
}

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
    if (const int failed = LstatPath(root.path, &st); failed != 0) {
      if (err != nullptr) *err = failed;
      return TreeRoot::kNotAFolder;
    }
    if (!S_ISDIR(st.st_mode)) return TreeRoot::kNotAFolder;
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
bool TreeWalk::Admit(Pending&& folder, int parent_fd, const std::string& name, dev_t parent_device) {
  if (options_.unique_folders) {
    UniqueFd owned(::openat(parent_fd, name.c_str(), kChildFlags | O_NONBLOCK));
    if (!owned.valid() && (errno == EMFILE || errno == ENFILE)) {
      closer_->Drain();
      owned = UniqueFd(::openat(parent_fd, name.c_str(), kChildFlags | O_NONBLOCK));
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

// Below the held folder nearest above it, by names; a root by path. With no descriptor left,
// those waiting to be closed are closed and it is tried once more.
UniqueFd TreeWalk::Open(const Pending& folder, int* err) const {
  for (int attempt = 0;; ++attempt) {
    UniqueFd fd = folder.parent != nullptr ? OpenBelow(folder.parent->fd.get(), folder.name, err)
                                           : OpenDirectory(folder.path, options_.by_path, err);
    if (fd.valid() || (*err != EMFILE && *err != ENFILE) || attempt > 0) return fd;
    closer_->Drain();
  }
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
    task->large_ahead = large_ahead_;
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
  const TreeWalkPlan plan = PlanWalk(options_.threads);
  const int helpers = options_.recurse ? plan.helpers : 0;
  held_cap_ = plan.held;
  kept_cap_ = plan.kept;
  large_ahead_ = plan.large_ahead;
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
        ahead_->Start(helpers, plan.helper_cap, plan.waiting);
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
        folder.name.find('/') == std::string::npos &&
        ::fstatat(folder.parent->fd.get(), folder.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(now.st_mode) && ahead->Matches(now)) {
      fd = ahead->TakeFd();
      same = true;
    } else {
      if (ahead != nullptr) closer_->Close(ahead->TakeFd());
      fd = Open(folder, &err);
    }
    // Kept for the subfolders while this folder is not held.
    std::shared_ptr<const Held> anchor = std::move(folder.parent);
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
    if (options_.recurse) {
      // The folder above, when this was the last folder waiting on it, leaves its place to this one.
      if (held_ >= held_cap_ && anchor.use_count() == 1) anchor.reset();
      if (held_ < held_cap_) {
        held = std::make_shared<const Held>(std::move(fd), &held_, closer_.get());
        anchor.reset();
      }
    }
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
        if (held != nullptr) {
          child.parent = held;
          child.name = entry.name;
        } else if (anchor != nullptr) {
          child.parent = anchor;
          child.name = folder.name + '/' + entry.name;
        }
        if (i < children.size()) child.ahead = std::move(children[i]);
        Admit(std::move(child), folder_fd, entry.name, folder.device);
      }
    }
    closer_->Close(std::move(fd));  // not held
    own_region.reset();
  }
  return TreeWalkEnd::kFinished;
}

}  // namespace sarnovel::platform
