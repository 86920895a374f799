/*
 * Reads and writes whole files with POSIX calls on UTF-16 paths, and hands tree copies, moves and
 * deletes to platform helpers. The two code page 936 readers share one route, raw bytes first and
 * then decoding, while the UTF-16 reader works through the file in pieces on its own. Failed
 * opens, reads and writes become Windows-style codes kept as the last error, to be read right
 * after a false result. Argument checks that return early leave the previous last error in place.
 */
#include "app/foundation/base/file_contents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/foundation/base/file_queries.h"
#include "app/foundation/base/path_text.h"
#include "platform/os/win_error.h"
#include "platform/sys/file_tree_ops.h"
#include "platform/text/codepage.h"

namespace sarnovel {
namespace {

constexpr uint32_t kChineseSimplifiedCodePage = 936;

// The bytes of a regular file; false with the last error set otherwise.
bool ReadWholeFile(const std::u16string& path, std::string* bytes) {
  const std::string p = ToFileSystemPath(path);
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the S_ISREG test
  // then rejects it.
  const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    platform::SetLastError(platform::WinErrorForPath(errno, p));
    return false;
  }
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buf[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    bytes->append(buf, static_cast<size_t>(n));
  }
  // A failed fstat, a non-regular file and a read error all report this one code.
  if (!ok) platform::SetLastError(platform::kErrorReadFault);
  ::close(fd);
  return ok;
}

bool ReadChineseText(const std::u16string& path, std::u16string* out) {
  std::string bytes;
  if (path.empty() || !ReadWholeFile(path, &bytes)) return false;
  return platform::DecodeCodePage(kChineseSimplifiedCodePage, bytes, out);
}

// Stores the code even on success, so an earlier error does not linger.
bool Report(uint32_t error) {
  platform::SetLastError(error);
  return error == platform::kErrorSuccess;
}

}  // namespace

bool WriteBytesToFile(std::u16string path, const void* data, uint64_t count) {
  if (path.empty() || data == nullptr || count == 0) return false;
  const std::string p = ToFileSystemPath(path);
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Report(platform::WinErrorForPath(errno, p));
  const auto* bytes = static_cast<const char*>(data);
  uint64_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The code is taken before close, which may overwrite errno.
      const uint32_t error = n < 0 ? platform::WinErrorFromErrno(errno) : platform::kErrorWriteFault;
      ::close(fd);
      return Report(error);
    }
    done += static_cast<uint64_t>(n);
  }
  // close can deliver a delayed write error, so its result decides the outcome.
  return Report(::close(fd) == 0 ? platform::kErrorSuccess : platform::WinErrorFromErrno(errno));
}

bool ReadTextFile(std::u16string path, std::u16string& out) {
  out.clear();
  std::u16string text;
  if (!ReadChineseText(path, &text)) return false;
  out = std::move(text);
  return true;
}

bool ReadTextFileToBuffer(std::u16string path, void* buffer, size_t buffer_bytes) {
  if (buffer == nullptr) return false;
  const int64_t size = path.empty() ? -1 : [&] {
    struct stat st;
    return ::stat(ToFileSystemPath(path).c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
  }();
  // The limit applies to the encoded size, before decoding: 7 bytes on disk need a buffer of at
  // least 8.
  if (size < 0 || static_cast<uint64_t>(size) >= buffer_bytes) return false;
  std::u16string text;
  if (!ReadChineseText(path, &text)) return false;
  const size_t bytes = text.size() * sizeof(char16_t);
  // One-byte characters double in size as UTF-16: a 6-byte ASCII file passes the check above for
  // an 8-byte buffer, yet yields 12 bytes.
  if (bytes <= buffer_bytes) {
    std::memcpy(buffer, text.data(), bytes);
  } else {
    std::memset(buffer, 0, buffer_bytes);
  }
  return true;
}

bool ReadUtf16File(std::u16string path, std::u16string& out) {
  out.clear();
  const std::string p = ToFileSystemPath(path);
  const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Report(platform::WinErrorForPath(errno, p));
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Report(platform::kErrorAccessDenied);
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  uint64_t sum = 0;
  unsigned char piece[520];
  while (sum < size) {
    // Zeros behind the bytes read stop the unit loop after a short read; without them, units of
    // the previous piece would be appended again.
    std::memset(piece, 0, sizeof piece);
    // Reading 518 of 520 bytes leaves the last two zero, so even a full piece ends in a zero unit.
    const ssize_t n = ::read(fd, piece, 518);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.clear();
      ::close(fd);
      return Report(platform::kErrorReadFault);
    }
    if (n == 0) break;  // the file shrank meanwhile
    for (size_t i = 0; i + 1 < sizeof piece; i += 2) {
      const char16_t unit = static_cast<char16_t>(piece[i] | (piece[i + 1] << 8));
      if (unit == u'\0') break;
      out.push_back(unit);
    }
    sum += static_cast<uint64_t>(n);
  }
  ::close(fd);
  return true;
}

bool MovePath(std::u16string from, std::u16string to, bool rename_on_collision) {
  // The paths are by-value copies, so normalizing them leaves the caller's strings alone.
  NormalizePathSeparators(from);
  NormalizePathSeparators(to);
  return Report(platform::MoveTree(ToFileSystemPath(from), ToFileSystemPath(to), rename_on_collision));
}

bool CopyPath(std::u16string from, std::u16string to, bool rename_on_collision) {
  NormalizePathSeparators(from);
  NormalizePathSeparators(to);
  return Report(platform::CopyTree(ToFileSystemPath(from), ToFileSystemPath(to), rename_on_collision));
}

bool DeletePath(std::u16string path) {
  NormalizePathSeparators(path);
  return Report(platform::DeleteTree(ToFileSystemPath(path)));
}

}  // namespace sarnovel
