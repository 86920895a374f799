// Removal that cannot be redirected: the file is reached through a chain of
// openat(O_NOFOLLOW | O_DIRECTORY) from the root, held open from its parent's descriptor and
// re-checked on that hold, and its name removed with unlinkat on the parent's descriptor. A folder
// swapped for a symbolic link after a scan stops the chain, so nothing outside the scanned tree is
// touched, and a file counts as removed only when the file checked went (RemoveCheckedFile): a
// name swapped for another file in between is a failure.
//
// Every function answers false for a refusal or a failure and never says why.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "platform/fs/unique_fd.h"

namespace sarnovel::engine {

// The parent folder of a removal target, opened without following any link, and the name.
struct RemovalTarget {
  platform::UniqueFd parent;
  std::string name;
  int err = 0;  // why the parent could not be opened (an errno value)
};

// Opens the target's parent; false (refused) for an empty path, a path without a root or a name,
// a path that is not a POSIX path, or any ancestor that is missing, not a folder or a link.
bool CheckDeletePath(std::u16string_view path, RemovalTarget* target);

// Removes a regular file (not read-only) or an empty folder; never a link or a special file. For
// a file, true only when the file checked went.
bool DeletePermanently(std::u16string_view path);

// How a snapshot's time is given.
enum class SnapshotClock {
  kLocalTicks,   // engine ticks (local), as the interface carries them
  kUtcFileTime,  // UTC file time, as the engine keeps it beside a row's ticks
};

struct Snapshot {
  int64_t size = 0;
  uint64_t time = 0;
  SnapshotClock clock = SnapshotClock::kLocalTicks;
  // When set, the file must also still be this device and inode (the one a check just read).
  bool check_identity = false;
  uint64_t device = 0;
  uint64_t inode = 0;
};

// True when `st` (from lstat) is a regular file with the snapshot's size and last-write time
// (and its device and inode, when the snapshot names them).
bool StatMatchesSnapshot(const struct stat& st, const Snapshot& snapshot);

// True when the path is a regular file (no link above or at it) with the snapshot's size and
// last-write time.
bool FileMatchesSnapshot(std::u16string_view path, const Snapshot& snapshot);

// Re-checks the snapshot on the parent's descriptor and removes the file on that descriptor.
bool DeleteSnapshotPermanently(std::u16string_view path, const Snapshot& snapshot);

struct FolderIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
};

// Removes many files in a row, keeping the last parent folder open: the chain from the root is
// walked once per folder rather than once per file. The kept descriptor still names the folder
// the chain reached without links, so a link swapped in later cannot redirect a removal.
class RemovalSession {
 public:
  bool DeleteSnapshot(std::u16string_view path, const Snapshot& snapshot);
  // After a successful DeleteSnapshot: when the folder that held the file holds nothing at all
  // now, its device and inode (fstat of the held descriptor), for RemoveEmptiedFolder once it is
  // let go of.
  std::optional<FolderIdentity> EmptiedParent() const;
  // Closes the folder held (the next removal walks the chain again); true when one was held. A
  // pass short of descriptors lets go of it before the steps that open more.
  bool Release();
  // After a DeleteSnapshot that failed: whether the folder, or the file held beside it, could not
  // be opened for want of a descriptor (EMFILE, ENFILE), which says nothing about the file.
  bool lacked_descriptor() const { return lacked_descriptor_; }

 private:
  std::string parent_path_;  // full path (UTF-8) of the folder open on parent_
  platform::UniqueFd parent_;
  bool lacked_descriptor_ = false;
};

// Removes the empty folder at `path` when it is still the folder `held` names: its parent opened
// through the chain with no link, the name checked with fstatat and removed with unlinkat on that
// parent. Never a folder named Downloads (any case). The caller holds no other descriptor of it.
bool RemoveEmptiedFolder(std::u16string_view path, const FolderIdentity& held);

// Called with a file's path once its check passed, just before its name is unlinked (an empty
// hook: none).
void SetBeforeFileUnlinkForTest(std::function<void(std::u16string_view path)> hook);

// A folder that a junk clean may remove once emptied: not named Downloads (any case), a real
// folder (not a link) holding no file at any depth.
bool EmptyDirectoryEligible(std::u16string_view path);

// True at the first entry that is not a real folder, at any depth; links count as content.
bool ContainsAnyFile(std::u16string_view folder);

}  // namespace sarnovel::engine
