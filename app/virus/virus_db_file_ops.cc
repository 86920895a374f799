/*
 * Carries out the store's file changes with POSIX calls and turns errno into a Windows error
 * number, 0 meaning success. A new file or a copy has its contents flushed before success is
 * reported, while the name it gets in its folder needs a separate folder sync. MoveFileReplacing
 * adds that sync after a rename, or after a copy and unlink, and runs wholly through the
 * operations it is given.
 */
#include "app/virus/virus_db_file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/unique_fd.h"
#include "platform/os/win_error.h"
#include "platform/sys/file_tree_ops.h"

namespace sarnovel::virus {
namespace {

using platform::UniqueFd;
using platform::WinErrorForPath;
using platform::WinErrorFromErrno;

uint32_t WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than asked, so the loop resumes at `done`: if 60 of 100 bytes
    // go out, the next call starts at offset 60 with 40 left. Empty input makes no call and
    // succeeds.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return WinErrorFromErrno(errno);
    }
    if (n == 0) return platform::kErrorWriteFault;
    done += static_cast<size_t>(n);
  }
  return platform::kErrorSuccess;
}

uint32_t SyncPath(const std::string& path, int flags) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags));
  if (!fd.valid()) return WinErrorForPath(errno, path);
  if (::fsync(fd.get()) != 0) return WinErrorFromErrno(errno);
  return platform::kErrorSuccess;
}

}  // namespace

uint32_t VirusDbFileOps::MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0) return WinErrorForPath(errno, path);
  return platform::kErrorSuccess;
}

uint32_t VirusDbFileOps::MakeFolderChain(const std::string& path) { return platform::CreateFolderChain(path, 0755); }

uint32_t VirusDbFileOps::WriteNewFile(const std::string& path, std::string_view bytes) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valid()) return WinErrorForPath(errno, path);
  if (const uint32_t e = WriteAll(fd.get(), bytes)) return e;
  if (::fsync(fd.get()) != 0) return WinErrorFromErrno(errno);
  // Release gives up ownership first, so the descriptor is closed once and an error from close
  // still reaches the caller.
  if (::close(fd.Release()) != 0) return WinErrorFromErrno(errno);
  return platform::kErrorSuccess;
}

uint32_t VirusDbFileOps::Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return WinErrorForPath(errno, from);
  return platform::kErrorSuccess;
}

uint32_t VirusDbFileOps::CopyFileFlushed(const std::string& from, const std::string& to, int from_fd) {
  // The duplicate is closed on its own, so the caller's descriptor stays open. O_NONBLOCK keeps
  // the open of a FIFO from waiting for a writer before the type check.
  UniqueFd in(from_fd >= 0 ? ::fcntl(from_fd, F_DUPFD_CLOEXEC, 3)
                           : ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!in.valid()) return WinErrorForPath(errno, from);
  // A duplicate shares its file offset with the original, so this rewind and the reads after it
  // also move the caller's position.
  if (from_fd >= 0 && ::lseek(in.get(), 0, SEEK_SET) != 0) return WinErrorFromErrno(errno);
  struct stat st;
  if (::fstat(in.get(), &st) != 0) return WinErrorFromErrno(errno);
  if (!S_ISREG(st.st_mode)) return platform::kErrorAccessDenied;
  // Opened after the source has passed its checks, because O_TRUNC empties an existing target at
  // once.
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!out.valid()) return WinErrorForPath(errno, to);
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return WinErrorFromErrno(errno);
    }
    if (n == 0) break;
    if (const uint32_t e = WriteAll(out.get(), std::string_view(buffer, static_cast<size_t>(n)))) return e;
  }
  if (::fsync(out.get()) != 0) return WinErrorFromErrno(errno);
  if (::close(out.Release()) != 0) return WinErrorFromErrno(errno);
  return platform::kErrorSuccess;
}

uint32_t VirusDbFileOps::SyncFile(const std::string& path) { return SyncPath(path, O_NOFOLLOW); }

uint32_t VirusDbFileOps::SyncFolder(const std::string& path) { return SyncPath(path, O_DIRECTORY); }

uint32_t VirusDbFileOps::Unlink(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return WinErrorForPath(errno, path);
  return platform::kErrorSuccess;
}

uint32_t VirusDbFileOps::DeleteTree(const std::string& path) { return platform::DeleteTree(path); }

VirusDbFileOps& RealVirusDbFileOps() {
  static VirusDbFileOps* const ops = new VirusDbFileOps;
  return *ops;
}

}  // namespace sarnovel::virus

namespace sarnovel::virus {

uint32_t MoveFileReplacing(const std::string& from, const std::string& to, VirusDbFileOps& ops) {
  uint32_t e = ops.Rename(from, to);
  if (e == platform::kErrorNotSameDevice) {
    e = ops.CopyFileFlushed(from, to);
    // The source goes only once its copy is flushed; if the unlink fails, both files exist and the
    // error is returned before the folder sync.
    if (e == platform::kErrorSuccess) e = ops.Unlink(from);
  }
  if (e != platform::kErrorSuccess) return e;
  const size_t slash = to.rfind('/');
  // "/a" has its last slash at 0 and syncs "/"; "/store/a" syncs "/store".
  return ops.SyncFolder(slash == 0 ? std::string("/") : to.substr(0, slash));
}

}  // namespace sarnovel::virus
