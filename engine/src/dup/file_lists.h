// The lists the duplicate stages build with an entry per file, and where their room comes from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "engine/src/core/large_buffers.h"

namespace sarnovel::duplicate {

// Room for a list of at least a megabyte starts on a huge page, and the whole huge pages in it are
// asked for as such: a stage fills such a list right after taking it, and on a virtual machine
// each small page's first write costs a fault that takes longer than writing the page. The room
// is not rounded up, so the list holds no more memory than its entries. Smaller lists come from
// the heap.
template <typename T>
class FileListAllocator {
 public:
  using value_type = T;
  static constexpr std::size_t kLargeBytes = std::size_t{1} << 20;
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;

  FileListAllocator() = default;
  template <typename U>
  FileListAllocator(const FileListAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLargeBytes) return std::allocator<T>().allocate(n);
    void* room = nullptr;
    if (::posix_memalign(&room, kHugePage, bytes) != 0) throw std::bad_alloc();
    engine::AdviseHugePages(room, bytes);
    return static_cast<T*>(room);
  }
  void deallocate(T* room, std::size_t n) noexcept {
    if (n * sizeof(T) < kLargeBytes) {
      std::allocator<T>().deallocate(room, n);
    } else {
      std::free(room);
    }
  }

  friend bool operator==(const FileListAllocator&, const FileListAllocator&) { return true; }
};

template <typename T>
using FileList = std::vector<T, FileListAllocator<T>>;

}  // namespace sarnovel::duplicate
