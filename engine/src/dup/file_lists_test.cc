#include "engine/src/dup/file_lists.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>

namespace sarnovel::duplicate {
namespace {

TEST(FileLists, ListsOnEitherSideOfTheLargeSizeKeepTheirEntriesThroughGrowthAndRelease) {
  using Allocator = FileListAllocator<uint64_t>;
  const std::size_t large = Allocator::kLargeBytes / sizeof(uint64_t);
  // Grown one entry at a time across the boundary, so the room moves from the heap to huge pages
  // and is handed back by the matching road each time (the address checker sees a mismatch).
  FileList<uint64_t> grown;
  for (uint64_t i = 0; i < 3 * large; ++i) grown.push_back(i * 7);
  for (uint64_t i = 0; i < grown.size(); ++i) ASSERT_EQ(grown[i], i * 7) << "at " << i;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(grown.data()) % Allocator::kHugePage, 0u) << "a large list starts a huge page";

  struct Case {
    std::size_t entries;
    bool huge_aligned;
  };
  for (const Case c : {Case{1, false}, Case{large - 1, false}, Case{large, true}, Case{large + 1, true}}) {
    SCOPED_TRACE(c.entries);
    FileList<uint64_t> list(c.entries);
    std::iota(list.begin(), list.end(), uint64_t{1});
    FileList<uint64_t> moved = std::move(list);
    EXPECT_EQ(moved.back(), c.entries);
    if (c.huge_aligned) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(moved.data()) % Allocator::kHugePage, 0u);
    }
    FileList<uint64_t>().swap(moved);
    EXPECT_TRUE(moved.empty());
  }
}

}  // namespace
}  // namespace sarnovel::duplicate
