#include "platform/os/open_file_limit.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace sarnovel::platform {
namespace {

// Descriptors open in this process below `below` (none at or past the limit takes a number a new
// one could have): the entries of /proc/self/fd (less the one that lists them), or without /proc
// each number asked for in turn. -1 when neither tells.
long OpenDescriptors(long below) {
  const int fd = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    long count = 0;
    alignas(8) char buffer[4096];
    for (;;) {
      const long read = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
      if (read <= 0) break;
      for (long at = 0; at < read;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
        at += entry->d_reclen;
        if (entry->d_name[0] == '.') continue;
        if (std::strtol(entry->d_name, nullptr, 10) < below) ++count;
      }
    }
    ::close(fd);
    return fd < below ? count - 1 : count;
  }
  if (below > (1 << 14)) return -1;  // so high a limit leaves plenty
  long count = 0;
  for (int i = 0; i < below; ++i) count += ::fcntl(i, F_GETFD) >= 0 ? 1 : 0;
  return count;
}

}  // namespace

void RaiseOpenFileLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

long OpenFileLimit(long unlimited) {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return unlimited;
  return static_cast<long>(std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(unlimited)));
}

int DescriptorsFree(int enough) {
  constexpr long kNoLimit = 1L << 30;
  const long limit = OpenFileLimit(kNoLimit);
  if (limit >= kNoLimit) return enough;
  const long open = OpenDescriptors(limit);
  if (open < 0) return enough;
  return static_cast<int>(std::clamp<long>(limit - open, 0, enough));
}

std::optional<DescriptorRoom> ShortOfDescriptors() {
  const int free = DescriptorsFree(static_cast<int>(kLowOpenFileLimit));
  if (free >= kLowOpenFileLimit) return std::nullopt;
  return DescriptorRoom{OpenFileLimit(LONG_MAX), free};
}

}  // namespace sarnovel::platform
