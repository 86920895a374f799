#include "engine/src/hash/regular_file.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "platform/fs/directory.h"
#include "platform/fs/kept_copy.h"
#include "platform/text/utf.h"

namespace sarnovel::hash {
namespace {

constexpr off_t kSequentialHintBytes = 1 << 20;
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

thread_local FolderHold* current_hold = nullptr;
thread_local bool lacked_descriptor = false;
thread_local int root_open_error = 0;
thread_local uint64_t disk_waits = 0;
// A device whose files refused a read of bytes in memory only: its files are read plainly.
thread_local bool refused_known = false;
thread_local dev_t refused_device = 0;

// One read of at most `length` bytes at `offset`, first of bytes already in memory when `ask` is
// set; one that is refused (not in memory, or not offered by the file system) clears it and is
// done plainly.
ssize_t ReadOnce(int fd, void* buffer, std::size_t length, off_t offset, dev_t device, bool* ask) {
  if (*ask) {
    iovec piece{buffer, length};
    const ssize_t got = ::preadv2(fd, &piece, 1, offset, RWF_NOWAIT);
    if (got >= 0) return got;
    if (errno == EINTR) return got;
    *ask = false;
    if (errno == EAGAIN) {
      ++disk_waits;
    } else {
      // Not offered here (or a real error, which the plain read gives again).
      refused_known = true;
      refused_device = device;
    }
  }
  return ::pread(fd, buffer, length, offset);
}

bool OutOfDescriptors(int err) { return err == EMFILE || err == ENFILE; }

// Where the walk's root ends in the path's bytes and the part below it begins ("a/b/f"): the
// root's '/' count in UTF-16 is its count in the lossless UTF-8 form. False when the path does not
// lie below the root (or, with no root, is not absolute).
bool SplitAtRoot(std::u16string_view path, std::size_t root_units, const std::string& bytes, std::size_t* root_end,
                 std::size_t* below_at) {
  if (root_units > path.size() || bytes.empty() || bytes[0] != '/') return false;
  if (root_units == 0) {
    *root_end = 1;  // "/"
  } else {
    const std::u16string_view root = path.substr(0, root_units);
    const bool ends_with_slash = root.back() == u'/';
    if (!ends_with_slash && (root_units == path.size() || path[root_units] != u'/')) return false;
    // The byte just past the root: after its last '/', or at the '/' that follows it.
    std::size_t slashes = static_cast<std::size_t>(std::count(root.begin(), root.end(), u'/'));
    if (!ends_with_slash) ++slashes;
    std::size_t at = 0;
    for (std::size_t seen = 0; at < bytes.size(); ++at) {
      if (bytes[at] == '/' && ++seen == slashes) break;
    }
    if (at == bytes.size()) return false;
    *root_end = ends_with_slash ? at + 1 : at;
  }
  std::size_t below = *root_end;
  while (below < bytes.size() && bytes[below] == '/') ++below;
  *below_at = below;
  return below < bytes.size() && bytes.back() != '/';
}

}  // namespace

// Opens the file at `bytes` (the walk's root its first `root_end` bytes, the part below it from
// `below_at`) as WalkedReach says, keeping what `hold` (may be null) allows. The first file of a
// folder is opened from the root in one call; from the second on, the folder is held.
platform::UniqueFd RegularFile::OpenReached(const std::string& bytes, std::size_t root_end, std::size_t below_at,
                                            FolderHold* hold, int* err) {
  const std::string_view root(bytes.data(), root_end);
  const std::size_t slash = bytes.rfind('/');
  const bool in_root = slash < below_at;
  const char* const name = bytes.c_str() + (in_root ? below_at : slash + 1);
  const std::string_view folder =
      in_root ? std::string_view() : std::string_view(bytes).substr(below_at, slash - below_at);
  const char* const below = bytes.c_str() + below_at;
  const bool same_folder = hold != nullptr && hold->root_ == root && hold->folder_ == folder;
  if (same_folder && hold->fd_.valid()) {
    const int fd = ::openat(hold->fd_.get(), name, kFileFlags);
    if (fd >= 0) return platform::UniqueFd(fd);
    // Short of descriptors, the folder's is given back and the file opened from the root; a name
    // the folder no longer holds (it may have been renamed away) is looked up from the root too.
    hold->fd_.Reset();
  }
  platform::UniqueFd own_root;
  int root_fd = -1;
  if (hold != nullptr && hold->root_fd_.valid() && hold->root_ == root) {
    root_fd = hold->root_fd_.get();
  } else {
    if (hold != nullptr) hold->Release();
    // Through no link, as the walk opened it: a link now on its way leads to another folder.
    own_root = platform::OpenDirectory(root, platform::FollowRule::kNoComponent, err);
    if (!own_root.valid()) {
      root_open_error = *err;
      return platform::UniqueFd();
    }
    root_fd = own_root.get();
    if (hold != nullptr) {
      hold->root_.assign(root);
      hold->root_fd_ = std::move(own_root);
    }
  }
  if (in_root) {
    const int fd = ::openat(root_fd, name, kFileFlags);
    if (fd < 0) *err = errno;
    return platform::UniqueFd(fd);
  }
  if (hold != nullptr) {
    if (same_folder && !hold->tried_) {
      // A second file of the folder: the folder is held for the files that follow.
      hold->tried_ = true;
      platform::UniqueFd at = platform::OpenBeneath(root_fd, folder, O_PATH | O_DIRECTORY, err);
      if (!at.valid() && !OutOfDescriptors(*err)) return platform::UniqueFd();
      if (at.valid()) {
        const int fd = ::openat(at.get(), name, kFileFlags);
        if (fd >= 0 || !OutOfDescriptors(errno)) {
          if (fd < 0) *err = errno;
          hold->fd_ = std::move(at);
          return platform::UniqueFd(fd);
        }
      }
      // No descriptor for the folder beside the file: the file is opened from the root alone.
    } else if (!same_folder) {
      hold->fd_.Reset();
      hold->folder_.assign(folder);
      hold->tried_ = false;
    }
  }
  return platform::OpenBeneath(root_fd, below, kFileFlags, err);
}

FolderHold::FolderHold() : outer_(current_hold) { current_hold = this; }

FolderHold::~FolderHold() { current_hold = outer_; }

void FolderHold::Release() {
  fd_.Reset();
  folder_.clear();
  tried_ = false;
  root_fd_.Reset();
  root_.clear();
}

bool ThreadOpenLackedDescriptor() { return lacked_descriptor; }

int ThreadRootOpenError() { return root_open_error; }

bool RegularFile::Open(std::u16string_view path, bool sequential) {
  Close();
  lacked_descriptor = false;
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  int err = 0;
  // Paths past PATH_MAX are opened relative to their folder.
  platform::UniqueFd fd = platform::OpenFileAt(platform::Utf16ToUtf8Lossless(path), kFileFlags, &err);
  if (!fd.valid()) {
    lacked_descriptor = OutOfDescriptors(err);
    errno = err;
    return false;
  }
  return Adopt(std::move(fd), sequential, std::nullopt);
}

bool RegularFile::Open(std::u16string_view path, bool sequential, const WalkedReach& reach) {
  return Open(path, sequential, reach, nullptr);
}

bool RegularFile::Open(std::u16string_view path, bool sequential, const WalkedReach& reach,
                       platform::FileInFolder* seen) {
  Close();
  lacked_descriptor = false;
  root_open_error = 0;
  const std::string bytes = platform::Utf16ToUtf8Lossless(path);
  std::size_t root_end = 0, below_at = 0;
  if (!SplitAtRoot(path, reach.root_units, bytes, &root_end, &below_at)) {
    errno = ENOENT;
    return false;
  }
  int err = 0;
  platform::UniqueFd fd =
      seen == nullptr ? OpenReached(bytes, root_end, below_at, current_hold, &err)
                      : platform::OpenWithFolder(std::string_view(bytes).substr(0, root_end),
                                                 std::string_view(bytes).substr(below_at), kFileFlags, seen, &err);
  if (!fd.valid()) {
    lacked_descriptor = OutOfDescriptors(err);
    errno = err;
    return false;
  }
  return Adopt(std::move(fd), sequential, reach.identity);
}

bool RegularFile::Adopt(platform::UniqueFd fd, bool sequential,
                        const std::optional<duplicate::FileIdentity>& identity) {
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return false;
  }
  if (identity && (static_cast<uint64_t>(info.st_dev) != identity->device ||
                   static_cast<uint64_t>(info.st_ino) != identity->inode)) {
    errno = ESTALE;  // not the file the walk saw
    return false;
  }
  // The read-ahead hint pays only for files that take more than one block to read.
  if (sequential && info.st_size > kSequentialHintBytes) ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  fd_ = std::move(fd);
  info_ = info;
  ask_in_memory_ = !(refused_known && refused_device == info.st_dev);
  return true;
}

int64_t RegularFile::ReadAt(void* buffer, std::size_t length, uint64_t offset) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = ReadOnce(fd_.get(), out + done, length - done, static_cast<off_t>(offset + done), info_.st_dev,
                                 &ask_in_memory_);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<int64_t>(done);
}

int64_t RegularFile::Read(void* buffer, std::size_t length) {
  for (;;) {
    const ssize_t got = ::read(fd_.get(), buffer, length);
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

bool RegularFile::Restat(struct stat* out) const { return fd_.valid() && ::fstat(fd_.get(), out) == 0; }

void RegularFile::Close() { fd_.Reset(); }

uint64_t RegularFile::ThreadDiskWaits() { return disk_waits; }

bool ReadAhead(std::u16string_view path, const WalkedReach& reach, uint64_t offset, uint64_t length) {
  if (path.empty() || length == 0) return false;
  RegularFile file;
  if (!file.Open(path, /*sequential=*/false, reach)) return false;
  const int fd = file.fd_.get();
  // One byte read only from memory tells whether the range is there already.
  char first = 0;
  iovec piece{&first, 1};
  if (::preadv2(fd, &piece, 1, static_cast<off_t>(offset), RWF_NOWAIT) >= 0) return false;
  ::posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_WILLNEED);
  return true;
}

}  // namespace sarnovel::hash
