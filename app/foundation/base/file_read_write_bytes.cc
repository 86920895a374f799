/*
 * Loads a whole file into one heap buffer that the object keeps until it is destroyed, and writes
 * bytes through a descriptor opened anew for each call. Reading fills the buffer and size_,
 * writing fills path_ and written_total_, and neither side looks at the other's fields.
 */
#include "app/foundation/base/file_read_write_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "app/foundation/base/file_queries.h"

namespace sarnovel {
namespace {

// Upper bound for one write call: 10000 bytes go out as 4096, 4096 and 1808.
constexpr uint64_t kWritePiece = 4096;

}  // namespace

CFileReadWriteBytes::~CFileReadWriteBytes() { std::free(data_); }

int CFileReadWriteBytes::ResetCounters() {
  // data_ is kept, so a later Read still returns the bytes while GetSize gives 0.
  size_ = 0;
  written_total_ = 0;
  return 0;
}

const char* CFileReadWriteBytes::Read(const std::u16string& path) {
  if (data_ != nullptr) return data_;
  const int fd = ::open(ToFileSystemPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  // The position is a signed 32-bit value in the original reader: 2 GiB and more is refused.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > INT32_MAX - 1) {
    ::close(fd);
    return nullptr;
  }
  const auto want = static_cast<size_t>(st.st_size);
  // The extra zeroed byte is the terminator. It also makes an empty file give a real buffer, not
  // null.
  auto* buf = static_cast<char*>(std::calloc(want + 1, 1));
  if (buf == nullptr) {
    ::close(fd);
    return nullptr;
  }
  size_t got = 0;
  while (got < want) {
    const ssize_t n = ::read(fd, buf + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 here means the file shrank after fstat; the length check below then refuses it.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got != want) {
    std::free(buf);
    return nullptr;
  }
  data_ = buf;
  size_ = static_cast<int64_t>(want);
  return data_;
}

bool CFileReadWriteBytes::Write(const std::u16string& path, const void* data, uint64_t count, bool append) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  const int fd = ::open(ToFileSystemPath(path).c_str(), flags, 0666);
  if (fd < 0) return false;
  if (data == nullptr || count == 0) {
    ::close(fd);
    return true;
  }
  path_ = path;
  written_total_ += count;
  const auto* bytes = static_cast<const char*>(data);
  for (uint64_t done = 0; done < count;) {
    const uint64_t piece = count - done < kWritePiece ? count - done : kWritePiece;
    const ssize_t n = ::write(fd, bytes + done, piece);
    if (n < 0 && errno == EINTR) continue;
    // Pieces written before the failure stay in the file.
    if (n != static_cast<ssize_t>(piece)) {
      ::close(fd);
      return false;
    }
    done += piece;
  }
  // Some file systems report a delayed write error only at close, so its result counts.
  return ::close(fd) == 0;
}

bool CFileReadWriteBytes::Write(const std::u16string& path, std::string bytes, bool append) {
  return Write(path, bytes.data(), bytes.size(), append);
}

}  // namespace sarnovel
