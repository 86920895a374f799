// The lists the duplicate stages build with an entry per file, and where their room comes from.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/src/core/large_buffers.h"

namespace sarnovel::duplicate {

// Room for a list of at least a megabyte starts on a huge page: a stage fills such a list right
// after taking it, and on a virtual machine each small page's first write costs a fault that
// takes longer than writing the page. Smaller lists come from the heap.
template <typename T>
using FileListAllocator = engine::HugePageAllocator<T, std::size_t{1} << 20>;

template <typename T>
using FileList = std::vector<T, FileListAllocator<T>>;

}  // namespace sarnovel::duplicate
