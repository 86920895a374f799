#include "engine/src/hash/regular_file.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <utility>

#include "platform/fs/directory.h"
#include "platform/text/utf.h"

namespace sarnovel::hash {
namespace {

constexpr off_t kSequentialHintBytes = 1 << 20;
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

thread_local FolderHold* current_hold = nullptr;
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

}  // namespace

FolderHold::FolderHold() : outer_(current_hold) { current_hold = this; }

FolderHold::~FolderHold() { current_hold = outer_; }

platform::UniqueFd RegularFile::OpenInHeldFolder(const std::string& bytes) {
  FolderHold* const hold = current_hold;
  if (hold == nullptr || bytes.size() >= PATH_MAX) return platform::UniqueFd();
  const std::size_t slash = bytes.rfind('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == bytes.size()) return platform::UniqueFd();
  const std::string_view folder(bytes.data(), slash);
  if (folder != hold->folder_) {
    hold->folder_.assign(folder);
    hold->fd_.Reset();
    hold->tried_ = false;
    return platform::UniqueFd();
  }
  if (!hold->tried_) {
    hold->tried_ = true;
    hold->fd_.Reset(::open(hold->folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  if (!hold->fd_.valid()) return platform::UniqueFd();
  return platform::UniqueFd(::openat(hold->fd_.get(), bytes.c_str() + slash + 1, kFileFlags));
}

bool RegularFile::Open(std::u16string_view path, bool sequential) {
  Close();
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  const std::string bytes = platform::Utf16ToUtf8Lossless(path);
  platform::UniqueFd fd = OpenInHeldFolder(bytes);
  if (!fd.valid()) {
    int err = 0;
    // Paths past PATH_MAX (the walk reaches them) are opened relative to their folder.
    fd = platform::OpenFileAt(bytes, kFileFlags, &err);
    if (!fd.valid()) {
      errno = err;
      return false;
    }
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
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

bool ReadAhead(std::u16string_view path, uint64_t offset, uint64_t length) {
  if (path.empty() || length == 0) return false;
  int err = 0;
  const platform::UniqueFd fd = platform::OpenFileAt(platform::Utf16ToUtf8Lossless(path), kFileFlags, &err);
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // One byte read only from memory tells whether the range is there already.
  char first = 0;
  iovec piece{&first, 1};
  if (::preadv2(fd.get(), &piece, 1, static_cast<off_t>(offset), RWF_NOWAIT) >= 0) return false;
  ::posix_fadvise(fd.get(), static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_WILLNEED);
  return true;
}

}  // namespace sarnovel::hash
