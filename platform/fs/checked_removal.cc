#include "platform/fs/checked_removal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/file_system_kind.h"
#include "platform/fs/unique_fd.h"

namespace sarnovel::platform {

CheckedRemovalResult RemoveCheckedFile(int dir, const char* name,
                                       const std::function<bool(const struct stat& held)>& accept) {
  // O_PATH opens neither a device nor a FIFO and needs no read permission: a file its owner may
  // not read can still go. With O_NOFOLLOW a link is held as the link, which fstat shows.
  const UniqueFd held(::openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!held.valid()) {
    if (errno == ENOENT) return {CheckedRemoval::kMissing};
    return {CheckedRemoval::kFailed, errno};
  }
  struct stat before;
  if (::fstat(held.get(), &before) != 0) return {CheckedRemoval::kFailed, errno};
  if (!S_ISREG(before.st_mode) || !accept(before)) return {CheckedRemoval::kRefused};
  if (::unlinkat(dir, name, 0) != 0) {
    const int err = errno;
    if (err != ENOENT) return {CheckedRemoval::kFailed, err};
    // The name went before the unlink: the file checked went with it only if no link is left.
    // Where the count cannot be trusted the name's absence is all there is to go by.
    struct stat now;
    const bool gone = (::fstat(held.get(), &now) == 0 && now.st_nlink == 0) || !LinkCountFollowsUnlink(held.get());
    return {gone ? CheckedRemoval::kMissing : CheckedRemoval::kNameMoved};
  }
  struct stat after;
  if (::fstat(held.get(), &after) == 0 && after.st_nlink + 1 == before.st_nlink) return {CheckedRemoval::kRemoved};
  // Where the count cannot be trusted (NFS keeps the held file as .nfsXXXX, still linked; an
  // overlay's lower file keeps its layer's count) the unlink's success is all there is to go by:
  // counted as removed, as without the hold.
  if (!LinkCountFollowsUnlink(held.get())) return {CheckedRemoval::kRemoved};
  return {CheckedRemoval::kNameMoved};
}

}  // namespace sarnovel::platform
