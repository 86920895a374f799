#include "engine/src/core/large_buffers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace sarnovel::engine {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kHugePage = 2 * kMiB;

// Whether the system lists the mapping that holds `address` as advised for huge pages.
bool AdvisedHuge(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<uintptr_t>(address);
  std::string line;
  bool holds = false;
  while (std::getline(smaps, line)) {
    unsigned long from = 0;
    unsigned long to = 0;
    char dash = 0;
    if (std::sscanf(line.c_str(), "%lx%c%lx ", &from, &dash, &to) == 3 && dash == '-') {
      holds = from <= at && at < to;
    } else if (holds && line.rfind("VmFlags:", 0) == 0) {
      return (line + " ").find(" hg ") != std::string::npos;
    }
  }
  return false;
}

bool SystemTakesAdvice() {
  void* probe = ::operator new (kHugePage, std::align_val_t{kHugePage});
  const bool takes = ::madvise(probe, kHugePage, MADV_HUGEPAGE) == 0;
  ::operator delete (probe, std::align_val_t{kHugePage});
  return takes;
}

template <bool Advise>
using Bytes = HugePageAllocator<char, kMiB, Advise>;

TEST(HugePageAllocatorTest, LargeBlocksStartOnAHugePageAndAreAdvisedToTheirEndOnlyWhenAsked) {
  if (!SystemTakesAdvice()) GTEST_SKIP() << "no transparent huge pages here";

  // Advised as made: the whole huge pages inside the block, not its part-filled end.
  Bytes<true> advising;
  char* const made_advised = advising.allocate(5 * kMiB);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(made_advised) % kHugePage, 0u);
  EXPECT_TRUE(AdvisedHuge(made_advised));
  EXPECT_TRUE(AdvisedHuge(made_advised + 4 * kMiB - 1));
  EXPECT_FALSE(AdvisedHuge(made_advised + 4 * kMiB));
  advising.deallocate(made_advised, 5 * kMiB);

  // Advised by its owner: the whole block, its last huge page included.
  Bytes<false> owned;
  char* const block = owned.allocate(kMiB + kMiB / 2);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kHugePage, 0u);
  EXPECT_FALSE(AdvisedHuge(block));
  Bytes<false>::AdviseBlock(block, kMiB + kMiB / 2);
  EXPECT_TRUE(AdvisedHuge(block));
  EXPECT_TRUE(AdvisedHuge(block + kMiB + kMiB / 2));
  owned.deallocate(block, kMiB + kMiB / 2);

  // A small block comes from the heap and is never advised.
  char* const small = owned.allocate(kMiB / 2);
  Bytes<false>::AdviseBlock(small, kMiB / 2);
  EXPECT_FALSE(AdvisedHuge(small));
  owned.deallocate(small, kMiB / 2);
}

}  // namespace
}  // namespace sarnovel::engine
