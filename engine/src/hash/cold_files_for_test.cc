#include "engine/src/hash/cold_files_for_test.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/fs/unique_fd.h"

namespace sarnovel::hash {

bool InMemory(const std::string& path, uint64_t offset, uint64_t length) {
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || info.st_size <= 0) return false;
  const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  const uint64_t first = offset / page * page;
  const uint64_t end = std::min<uint64_t>(offset + length, static_cast<uint64_t>(info.st_size));
  if (end <= first) return false;
  // Mapped, never touched: mincore tells what is in memory without reading anything in.
  void* map = ::mmap(nullptr, end - first, PROT_READ, MAP_SHARED, fd.get(), static_cast<off_t>(first));
  if (map == MAP_FAILED) return false;
  std::vector<unsigned char> held((end - first + page - 1) / page);
  const bool asked = ::mincore(map, end - first, held.data()) == 0;
  ::munmap(map, end - first);
  if (!asked) return false;
  for (const unsigned char page_held : held)
    if ((page_held & 1) == 0) return false;
  return true;
}

bool EvictFromMemory(const std::string& path) {
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid() || ::fsync(fd.get()) != 0) return false;
  if (::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED) != 0) return false;
  return !InMemory(path, 0, 1);
}

}  // namespace sarnovel::hash
