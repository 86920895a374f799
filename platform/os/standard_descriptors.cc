#include "platform/os/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace sarnovel::platform {

bool OpenClosedStandardDescriptors(unsigned* were_closed) {
  if (were_closed != nullptr) *were_closed = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    if (were_closed != nullptr) *were_closed |= 1u << fd;
    // The lowest free number is taken: the closed one, as the ones below it are open.
    const int opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (opened < 0) return false;
    if (opened != fd) {
      const bool moved = ::dup2(opened, fd) == fd;
      ::close(opened);
      if (!moved) return false;
    }
  }
  return true;
}

}  // namespace sarnovel::platform
