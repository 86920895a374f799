/*
 * Answers questions about a path in two ways. The kind and permission checks read lstat and open
 * nothing, while the lock and size checks open the file and ask fstat about that descriptor, so
 * the answer is about the object opened. A failed system call gives false or -1, with no reason
 * passed on.
 */
#include "app/foundation/base/file_queries.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text/utf.h"

namespace sarnovel {
namespace {

bool Lstat(std::u16string_view path, struct stat* st) {
  return !path.empty() && ::lstat(ToFileSystemPath(path).c_str(), st) == 0;
}

bool OpenExclusive(std::u16string_view path, int access) {
  if (path.empty()) return false;
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no other end. O_NOFOLLOW makes it
  // fail when the last component is a link.
  const int fd = ::open(ToFileSystemPath(path).c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // LOCK_NB fails at once if another description holds the lock. Closing fd drops the lock taken
  // here, so true reserves nothing for the caller.
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::string ToFileSystemPath(std::u16string_view path) { return platform::Utf16ToUtf8Lossless(path); }

bool PathExists(std::u16string_view path) {
  struct stat st;
  return Lstat(path, &st);
}

bool IsDirectory(std::u16string_view path) {
  struct stat st;
  return Lstat(path, &st) && S_ISDIR(st.st_mode);
}

bool IsPlainFile(std::u16string_view path) {
  struct stat st;
  return Lstat(path, &st) && S_ISREG(st.st_mode);
}

bool IsReadOnlyFile(std::u16string_view path) {
  struct stat st;
  return Lstat(path, &st) && (st.st_mode & S_IWUSR) == 0;
}

bool CanOpenExclusive(std::u16string_view path) { return OpenExclusive(path, O_RDWR); }
bool CanOpenExclusiveForRead(std::u16string_view path) { return OpenExclusive(path, O_RDONLY); }

int64_t GetFileSizeByPath(const char16_t* path) {
  if (path == nullptr || path[0] == u'\0') return -1;
  const int fd = ::open(ToFileSystemPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return ok ? static_cast<int64_t>(st.st_size) : -1;
}

}  // namespace sarnovel
