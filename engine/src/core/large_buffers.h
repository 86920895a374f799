// Large buffers a scan fills at once (the loaded cache file, the rescan's file list): their pages
// are asked for in huge pages where the system hands them out on request.
// Each small page of a fresh buffer otherwise costs its own fault, and on a virtual machine
// those faults, not the copying, are most of the time a rescan spends filling them.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace sarnovel::engine {

// Advises the whole huge pages inside [data, data + bytes) as huge-page candidates; call it before
// the pages are first written. Only advice: nothing changes where the system declines it.
inline void AdviseHugePages(const void* data, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
  if (data == nullptr || last <= first) return;
  ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace sarnovel::engine
