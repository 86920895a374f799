/*
 * Translates errno values into Windows error numbers and keeps one last-error value per thread.
 * The path variant uses the same table for all but ENOENT, where it looks at the parent folder on
 * disk to choose between two answers. Neither translation stores its result: the last error
 * changes only through its setter.
 */
#include "platform/os/win_error.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/fs/directory.h"

namespace sarnovel::platform {
namespace {
thread_local uint32_t t_last_error = 0;
}  // namespace

uint32_t WinErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return kErrorSuccess;
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kErrorAccessDenied;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case EBADF:
      return kErrorInvalidHandle;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    case EXDEV:
      return kErrorNotSameDevice;
    case EROFS:
      return kErrorWriteProtect;
    case ENOTSUP:
      return kErrorNotSupported;
#if EOPNOTSUPP != ENOTSUP
    // Compiled only where the two constants differ, since equal case labels would not build; on
    // Linux they are the same number.
    case EOPNOTSUPP:
      return kErrorNotSupported;
#endif
    case ENOSYS:
      return kErrorNotSupported;
    case EEXIST:
      return kErrorAlreadyExists;
    case EINVAL:
      return kErrorInvalidParameter;
    case EPIPE:
      return kErrorBrokenPipe;
    case ENOSPC:
    case EDQUOT:
      return kErrorDiskFull;
    case ENOTEMPTY:
      return kErrorDirNotEmpty;
    case EBUSY:
    case ETXTBSY:
      return kErrorBusy;
    case ENAMETOOLONG:
      return kErrorFilenameExcedRange;
    case EFBIG:
    case EOVERFLOW:
      return kErrorFileTooLarge;
    case EIO:
      return kErrorIoDevice;
    case ECANCELED:
      return kErrorCancelled;
    case ETIMEDOUT:
      return kErrorTimeout;
    case ELOOP:
      return kErrorCantResolveFilename;
    case EAGAIN:
      return kErrorNoData;
    default:
      return kErrorGenFailure;
  }
}

uint32_t WinErrorForPath(int err, std::string_view path) {
  if (err != ENOENT) return WinErrorFromErrno(err);
  // Trailing slashes are dropped before the split, so "/a/b//" has the parent "/a", while a lone
  // "/" stays.
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const auto slash = p.rfind('/');
  // A bare name lies in the current folder, which is taken to exist.
  if (slash == std::string::npos) return kErrorFileNotFound;
  const std::string parent = slash == 0 ? std::string("/") : p.substr(0, slash);
  struct stat st;
  bool found;
  // The kernel's limit counts the NUL, so a parent of PATH_MAX bytes already needs the other
  // branch.
  if (parent.size() < PATH_MAX) {
    found = ::stat(parent.c_str(), &st) == 0;
  } else {
    // Too long for one call: looked at from its own folder, reached by a chain.
    std::string name;
    int open_error = 0;
    const UniqueFd above = OpenParentDirectory(parent, FollowRule::kLastComponent, &name, &open_error);
    found = above.valid() && ::fstatat(above.get(), name.c_str(), &st, 0) == 0;
  }
  // A parent that is a plain file also reads as path-not-found. `found` is tested first because
  // `st` is unset after a failed look.
  if (!found || !S_ISDIR(st.st_mode)) return kErrorPathNotFound;
  return kErrorFileNotFound;
}

uint32_t GetLastError() { return t_last_error; }
void SetLastError(uint32_t error) { t_last_error = error; }

}  // namespace sarnovel::platform
