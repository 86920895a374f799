#include "engine/src/hash/cold_files_for_test.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/fs/unique_fd.h"

namespace sarnovel::hash {

namespace {

// How many of the pages of [offset, offset + length) are in memory, and how many there are; nullopt
// when the system cannot say.
struct PagesHeld {
  std::size_t held = 0;
  std::size_t total = 0;
};

std::optional<PagesHeld> CountPagesHeld(const std::string& path, uint64_t offset, uint64_t length) {
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || info.st_size <= 0) return std::nullopt;
  const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  const uint64_t first = offset / page * page;
  const uint64_t end = std::min<uint64_t>(offset + length, static_cast<uint64_t>(info.st_size));
  if (end <= first) return std::nullopt;
  // Mapped, never touched: mincore tells what is in memory without reading anything in.
  void* map = ::mmap(nullptr, end - first, PROT_READ, MAP_SHARED, fd.get(), static_cast<off_t>(first));
  if (map == MAP_FAILED) return std::nullopt;
  std::vector<unsigned char> held((end - first + page - 1) / page);
  const bool asked = ::mincore(map, end - first, held.data()) == 0;
  ::munmap(map, end - first);
  if (!asked) return std::nullopt;
  PagesHeld count;
  count.total = held.size();
  for (const unsigned char page_held : held) count.held += page_held & 1;
  return count;
}

}  // namespace

bool InMemory(const std::string& path, uint64_t offset, uint64_t length) {
  const std::optional<PagesHeld> count = CountPagesHeld(path, offset, length);
  return count && count->held == count->total;
}

bool EvictFromMemory(const std::string& path) {
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid() || ::fsync(fd.get()) != 0) return false;
  if (::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED) != 0) return false;
  // Every page, not just the first: a test may read one part and then expect another still cold.
  const std::optional<PagesHeld> count = CountPagesHeld(path, 0, UINT64_MAX / 2);
  return count && count->held == 0;
}

}  // namespace sarnovel::hash
