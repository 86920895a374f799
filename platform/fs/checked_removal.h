// Removing a file by its name only as the file that was checked, and knowing whether it went.
//
// No call removes a file by descriptor: unlinkat removes whatever the name holds when it runs, so
// another account that may rename in the folder can put another file under the name between a
// check and the unlink. The file checked is held open across the unlink instead, and the removal
// counts only when that file lost a link: otherwise the name held another file by then, which went
// in its place, and the file checked is still there. Where the count cannot be trusted
// (LinkCountFollowsUnlink: network file systems, FUSE, overlayfs) the unlink's own outcome counts.
#pragma once

#include <sys/stat.h>

#include <functional>

namespace sarnovel::platform {

enum class CheckedRemoval {
  kRemoved,    // the file checked lost the name
  kMissing,    // no entry of that name; or the file checked lost its last link before the unlink
  kRefused,    // not a regular file (a link, a folder, a device), or `accept` refused it
  kNameMoved,  // the name held another file, or none, when it was unlinked: the file checked stays
  kFailed,     // opening, examining or unlinking failed: `err`
};

struct CheckedRemovalResult {
  CheckedRemoval outcome = CheckedRemoval::kFailed;
  int err = 0;  // the errno value, for kFailed
};

// Opens `name` in the folder open on `dir` without following a link (O_PATH: nothing of the file
// is opened and no read permission is needed), hands the regular file's fstat to `accept`, which
// runs last before the unlink, and unlinks the name on `dir`. One descriptor more than the
// caller's is held, for the call only (EMFILE or ENFILE in `err` when it could not be had).
CheckedRemovalResult RemoveCheckedFile(int dir, const char* name,
                                       const std::function<bool(const struct stat& held)>& accept);

}  // namespace sarnovel::platform
