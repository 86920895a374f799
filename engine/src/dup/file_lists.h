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

// Room for a list of at least a megabyte is taken in whole huge pages, asked for as such: a stage
// fills such a list right after taking it, and on a virtual machine each small page's first write
// costs a fault that takes longer than writing the page. Smaller lists come from the heap.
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
    if (n > SIZE_MAX / sizeof(T) - kHugePage) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLargeBytes) return std::allocator<T>().allocate(n);
    const std::size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    void* room = std::aligned_alloc(kHugePage, rounded);
    if (room == nullptr) throw std::bad_alloc();
    engine::AdviseHugePages(room, rounded);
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
