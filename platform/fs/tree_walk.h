// The one tree walk: depth first on an explicit stack (depth never reaches the call stack), each
// folder listed in name order (ListDirectory's order) with its files reported while it is
// listed and its subfolders queued in listing order, so they are entered last first.
//
// Subfolders are opened relative to their listed parent (openat with O_NOFOLLOW), so paths past
// PATH_MAX stay reachable and no link is followed below a root; a parent descriptor is held for
// its pending children while fewer than kMaxHeldFolders are held, the rest reopen by path.
// Only regular files are reported; links, FIFOs, sockets and devices are passed over; folders on
// a pseudo file system (platform/fs/file_system_kind.h) are not entered.
//
// Paths are kept twice: as bytes (what the system is given) and as lossless UTF-16 text (what
// callers see). A text beginning with '/' joins with '/', any other with '\'.
#pragma once

#include <sys/types.h>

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
  static constexpr int kMaxHeldFolders = 128;

  TreeWalk(const TreeWalkOptions& options, TreeVisitor& visitor);
  ~TreeWalk();
  TreeWalk(const TreeWalk&) = delete;
  TreeWalk& operator=(const TreeWalk&) = delete;

  // Queues a root folder; roots are walked last queued first. `text` is the caller's text of
  // `path`. With unique_folders the root is opened now (*err set when that fails).
  TreeRoot AddRoot(std::string path, std::u16string text, int* err = nullptr);

  TreeWalkEnd Run();

 private:
  struct Held;
  struct Pending;
  bool Admit(Pending&& folder, int parent_fd, dev_t parent_device);
  UniqueFd Open(const Pending& folder, int* err) const;

  TreeWalkOptions options_;
  TreeVisitor& visitor_;
  int held_ = 0;  // declared before the stack: held folders count down into it
  std::vector<Pending> stack_;
  std::vector<std::pair<dev_t, ino_t>> seen_;  // sorted
};

}  // namespace sarnovel::platform
