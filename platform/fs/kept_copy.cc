#include "platform/fs/kept_copy.h"

#include <fcntl.h>

#include <cerrno>
#include <string>

#include "platform/fs/directory.h"

namespace sarnovel::platform {
namespace {

constexpr mode_t kOpenWrite = S_IWGRP | S_IWOTH;

}  // namespace

UniqueFd OpenWithFolder(std::string_view root, std::string_view below, int flags, struct stat* folder, int* err) {
  *err = 0;
  while (!below.empty() && below.back() == '/') below.remove_suffix(1);
  const size_t slash = below.rfind('/');
  const std::string name(slash == std::string_view::npos ? below : below.substr(slash + 1));
  if (name.empty() || name == "." || name == "..") {
    *err = name.empty() ? ENOENT : EXDEV;
    return UniqueFd();
  }
  UniqueFd at = OpenDirectory(root, FollowRule::kLastComponent, err);
  if (!at.valid()) return at;
  if (slash != std::string_view::npos) {
    UniqueFd inner = OpenBeneath(at.get(), below.substr(0, slash), O_PATH | O_DIRECTORY, err);
    if (!inner.valid()) return inner;
    at = std::move(inner);
  }
  if (::fstat(at.get(), folder) != 0) {
    *err = errno;
    return UniqueFd();
  }
  const int fd = ::openat(at.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) *err = errno;
  return UniqueFd(fd);
}

KeptCopyAnswer JudgeKeptCopy(const FileInFolder& target, const FileInFolder& kept) {
  const struct stat& file = kept.file;
  if (file.st_uid != target.file.st_uid) return KeptCopyAnswer::kOtherOwner;
  // Whoever could empty or replace the copy could already do so to the target.
  if ((file.st_mode & S_IWGRP) && (!(target.file.st_mode & S_IWGRP) || file.st_gid != target.file.st_gid)) {
    return KeptCopyAnswer::kExposed;
  }
  if ((file.st_mode & S_IWOTH) && !(target.file.st_mode & S_IWOTH)) return KeptCopyAnswer::kExposed;
  // A folder's owner may remove any name in it; so may anyone who may write to it, unless the
  // sticky bit keeps names to their owners.
  const struct stat& folder = kept.folder;
  if (folder.st_uid != target.file.st_uid && folder.st_uid != 0) return KeptCopyAnswer::kExposed;
  if ((folder.st_mode & kOpenWrite) == 0 || (folder.st_mode & S_ISVTX) != 0) return KeptCopyAnswer::kStays;
  // As open as the target's own folder: nothing is exposed that was not.
  const bool as_open = folder.st_uid == target.folder.st_uid && folder.st_gid == target.folder.st_gid &&
                       (folder.st_mode & kOpenWrite) == (target.folder.st_mode & kOpenWrite);
  return as_open ? KeptCopyAnswer::kStays : KeptCopyAnswer::kExposed;
}

bool FileInFolderAt(std::string_view path, FileInFolder* out, int* err) {
  if (path.empty() || path.front() != '/') {
    *err = EINVAL;
    return false;
  }
  UniqueFd fd = OpenWithFolder("/", path.substr(1), O_PATH, &out->folder, err);
  if (!fd.valid()) return false;
  if (::fstat(fd.get(), &out->file) != 0) {
    *err = errno;
    return false;
  }
  *err = 0;
  return S_ISREG(out->file.st_mode);
}

}  // namespace sarnovel::platform
