// Large buffers a scan fills at once (the loaded cache file, the rescan's file list): their pages
// are asked for in huge pages where the system hands them out on request.
// Each small page of a fresh buffer otherwise costs its own fault, and on a virtual machine
// those faults, not the copying, are most of the time a rescan spends filling them.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>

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

// Allocates blocks of `LargeBytes` or more at a huge-page boundary, each the sole owner of the huge
// pages it reaches into, and, with `Advise`, advises their whole huge pages, so the advice covers
// them from their start. Smaller blocks come from the heap. Without `Advise` the owner advises a
// block once it knows it will fill it at once (AdviseBlock), its last huge page included: room
// past the block's end in that page is held but never written.
template <class T, std::size_t LargeBytes, bool Advise = true>
class HugePageAllocator {
 public:
  using value_type = T;
  static constexpr std::size_t kLargeBytes = LargeBytes;
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  template <class U>
  struct rebind {
    using other = HugePageAllocator<U, LargeBytes, Advise>;
  };

  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U, LargeBytes, Advise>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > (SIZE_MAX - kHugePage) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLargeBytes) return static_cast<T*>(::operator new(bytes));
    void* block = ::operator new (Room(bytes), std::align_val_t{kHugePage});
    if constexpr (Advise) AdviseHugePages(block, bytes);
    return static_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t n) noexcept {
    if (n * sizeof(T) < kLargeBytes) {
      ::operator delete(block);
    } else {
      ::operator delete (block, std::align_val_t{kHugePage});
    }
  }

  // Advises the huge pages of the block of `n` items at `block`, which this allocator made; a
  // block from the heap is left as it is.
  static void AdviseBlock(const T* block, std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= kLargeBytes) AdviseHugePages(block, Room(bytes));
  }

  friend bool operator==(const HugePageAllocator&, const HugePageAllocator&) { return true; }

 private:
  static std::size_t Room(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }
};

}  // namespace sarnovel::engine
