// The one tree walk: depth first on an explicit stack (depth never reaches the call stack), each
// folder listed in name order (ListDirectory's order) with its files reported while it is
// listed and its subfolders queued in listing order, so they are entered last first.
//
// Subfolders are opened relative to their listed parent (openat with O_NOFOLLOW), so paths past
// PATH_MAX stay reachable and no link is followed below a root; a parent descriptor is held for
// its pending children while fewer are held than the limit of open files leaves room for (at most
// kMaxHeldFolders); the others are opened below the nearest held folder above them, a name at a
// time with O_NOFOLLOW. The walk takes half the descriptors free when it starts and sizes what it
// holds (held folders, listings kept, threads listing ahead) to that; a folder that still cannot
// be opened for want of a descriptor (EMFILE, ENFILE) goes to OnFolderError like any other.
// Folders are listed ahead on a few threads (TreeWalkOptions::threads): the folders next on the
// stack, with part of their subtrees, are listed while the caller's thread reports the current
// one. The caller's thread uses a listing only while the folder at its name (fstatat on the held
// parent) is the one listed and unchanged since; then the descriptor the listing was made on
// stands for opening it again (at most 1,024 such descriptors, and an eighth of the walk's);
// otherwise the caller's thread opens the folder itself. So the visitor, called on that thread
// alone, sees what the one-thread walk gives. What waits ahead is bounded (kListedAheadPerThread
// tasks a thread, each a few thousand entries), packed in pages the walk maps for it and unmaps.
// A folder large by its size is listed on its own as soon as its parent is listed, and its lstat
// calls are shared among the threads that are free.
//
// With threads = 0 the count follows what the listings do, never the kind of drive: it starts at
// the CPUs (at most kMaxThreads) and doubles, up to 4 a CPU within [kMaxThreads,
// kMaxGrownThreads], while at least half of the recent listings waited (a voluntary context
// switch during the listing: the disk; a thread's first listing is not counted, as it waits on
// the thread's own start); it falls back one at a time while none waited.
//
// Only regular files are reported; links, FIFOs, sockets and devices are passed over; folders on
// a pseudo file system (platform/fs/file_system_kind.h) are not entered.
//
// Paths are kept twice: as bytes (what the system is given) and as lossless UTF-16 text (what
// callers see). A text beginning with '/' joins with '/', any other with '\'.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/directory.h"

namespace sarnovel::platform {

struct TreeWalkOptions {
  bool recurse = true;
  // Stat every entry (size, time, identity of files); otherwise only entries whose kind the
  // listing does not give are stat'ed, and a file's size, time and identity stay 0.
  bool stat_files = true;
  // Open each subfolder as soon as it is listed, so a folder that cannot be opened is reported
  // in listing order, and list each folder (device, inode) at most once across all roots.
  bool unique_folders = false;
  // How a folder is opened by path (a root, or a folder whose parent is no longer held).
  FollowRule by_path = FollowRule::kLastComponent;
  // Threads listing folders, the caller's included: 0 as many as the CPUs this process may run
  // on (at most kMaxThreads), more while listings wait on the disk; 1 the caller's alone; any
  // other count is kept as it is (at most kMaxThreads).
  int threads = 0;
};

struct TreeFile {
  std::string_view path;     // folder, separator, name
  std::u16string_view text;  // the same, as text; NUL-terminated
  const DirectoryEntry& entry;
  int folder_fd;  // the listed folder, for calls relative to it
};

struct TreeFolder {
  std::string_view path;
  std::u16string_view text;
};

class TreeVisitor {
 public:
  virtual ~TreeVisitor() = default;
  // Read before each folder and each entry; true ends the walk.
  virtual bool Cancelled() { return false; }
  // A regular file; false ends the walk.
  virtual bool OnFile(const TreeFile& file) = 0;
  // A subfolder met in a listing, before it is queued; false leaves it (and all below it) out.
  virtual bool OnFolder(const TreeFolder&) { return true; }
  // A folder that could not be opened or listed (err: the errno value); a listing that broke off
  // has still reported what it read. A link or non-folder found in a folder's place when it is
  // opened right after listing stays silent, like any link.
  virtual void OnFolderError(const TreeFolder&, int) {}
};

enum class TreeWalkEnd { kFinished, kStopped, kCancelled };

enum class TreeRoot {
  kQueued,
  kNotAFolder,  // missing, a link, or not a folder
  kPseudo,      // on a pseudo file system
  kSeen,        // the same folder as an earlier root (unique_folders)
  kUnopenable,  // could not be opened (unique_folders; *err holds the errno value)
};

class TreeWalk {
 public:
  static constexpr int kMaxHeldFolders = 128;  // at most; fewer where the limit of open files leaves less room
  static constexpr int kMaxThreads = 8;        // threads to begin with, or asked for
  static constexpr int kMaxGrownThreads = 16;  // while listings wait on the disk (threads = 0)
  // Tasks waiting ahead a thread; a task lists a folder and what of its subtree a few thousand
  // entries hold.
  static constexpr int kListedAheadPerThread = 16;
  static constexpr size_t kAheadScan = 256;  // stack entries looked at for folders to queue

  TreeWalk(const TreeWalkOptions& options, TreeVisitor& visitor);
  ~TreeWalk();
  TreeWalk(const TreeWalk&) = delete;
  TreeWalk& operator=(const TreeWalk&) = delete;

  // Queues a root folder; roots are walked last queued first. `text` is the caller's text of
  // `path`. With unique_folders the root is opened now, else looked at (lstat): *err set when
  // that fails, 0 for a root that is no folder.
  TreeRoot AddRoot(std::string path, std::u16string text, int* err = nullptr);

  TreeWalkEnd Run();

 private:
  class Closer;
  struct Held;
  struct Pending;
  struct Listing;
  struct Packed;
  class Pages;
  class Region;
  class Ahead;
  bool Admit(Pending&& folder, int parent_fd, const std::string& name, dev_t parent_device);
  UniqueFd Open(const Pending& folder, int* err) const;
  void ListAhead();
  static int ListFolder(Ahead& pool, int fd, std::vector<DirectoryEntry>* entries, size_t* count, ListDetail detail,
                        bool large, std::shared_ptr<Region>* region, Packed* packed);

  TreeWalkOptions options_;
  TreeVisitor& visitor_;
  std::unique_ptr<Closer> closer_;  // declared first: held folders close into it
  std::atomic<int> held_{0};        // declared before the stack: held folders count down into it
  std::atomic<int> kept_{0};        // likewise: descriptors listings keep for the walk
  std::unique_ptr<Ahead> ahead_;    // declared before the stack: its threads may hold listings
  int held_cap_ = 1;                // folders held for their subfolders
  int kept_cap_ = 0;                // descriptors listings may keep
  int large_ahead_ = 0;             // large folders opened ahead past kept_cap_
  int ahead_limit_ = 0;             // listings that may wait ahead; 0 while no thread lists ahead
  int waiting_ahead_ = 0;
  std::vector<Pending> stack_;
  std::vector<std::pair<dev_t, ino_t>> seen_;  // sorted
};

}  // namespace sarnovel::platform
