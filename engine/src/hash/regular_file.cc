#include "engine/src/hash/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/fs/directory.h"
#include "platform/text/utf.h"

namespace sarnovel::hash {
namespace {

constexpr off_t kSequentialHintBytes = 1 << 20;

}  // namespace

bool RegularFile::Open(std::u16string_view path, bool sequential) {
  Close();
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  const std::string bytes = platform::Utf16ToUtf8Lossless(path);
  int err = 0;
  // Paths past PATH_MAX (the walk reaches them) are opened relative to their folder.
  platform::UniqueFd fd = platform::OpenFileAt(bytes, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, &err);
  if (!fd.valid()) {
    errno = err;
    return false;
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
  return true;
}

int64_t RegularFile::ReadAt(void* buffer, std::size_t length, uint64_t offset) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = ::pread(fd_.get(), out + done, length - done, static_cast<off_t>(offset + done));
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

}  // namespace sarnovel::hash
