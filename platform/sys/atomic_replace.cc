#include "platform/sys/atomic_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/unique_fd.h"
#include "platform/os/win_error.h"

namespace sarnovel::platform {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

uint32_t ReplaceFileAtomically(const std::string& path, const std::string& folder,
                               std::string_view bytes, mode_t mode,
                               std::optional<ReplaceOwner> owner) {
  const auto slash = path.rfind('/');
  std::string tmp = folder + "/." + path.substr(slash == std::string::npos ? 0 : slash + 1) +
                    ".tmp-XXXXXX";
  const int raw = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (raw < 0) return WinErrorForPath(errno, tmp);
  UniqueFd fd(raw);
  bool ok = WriteAll(fd.get(), bytes);
  if (ok && owner && ::geteuid() == 0) {
    (void)::fchown(fd.get(), owner->uid, owner->gid);
  }
  ok = ok && ::fchmod(fd.get(), mode) == 0 && ::fsync(fd.get()) == 0 &&
       ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return WinErrorFromErrno(err == 0 ? EIO : err);
  }
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return kErrorSuccess;
}

}  // namespace sarnovel::platform
