#include "engine/src/hash/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/text/utf.h"

namespace sarnovel::hash {
namespace {

constexpr off_t kSequentialHintBytes = 1 << 20;

}  // namespace

RegularFile::~RegularFile() { Close(); }

RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), info_(other.info_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    info_ = other.info_;
  }
  return *this;
}

bool RegularFile::Open(std::u16string_view path, bool sequential) {
  Close();
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  const std::string bytes = platform::Utf16ToUtf8Lossless(path);
  const int fd = ::open(bytes.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return false;
  }
  // The read-ahead hint pays only for files that take more than one block to read.
  if (sequential && info.st_size > kSequentialHintBytes) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  fd_ = fd;
  info_ = info;
  return true;
}

int64_t RegularFile::ReadAt(void* buffer, std::size_t length, uint64_t offset) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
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
    const ssize_t got = ::read(fd_, buffer, length);
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

bool RegularFile::Restat(struct stat* out) const { return fd_ >= 0 && ::fstat(fd_, out) == 0; }

void RegularFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace sarnovel::hash
