// Pooled texts copied and released on many threads while their pool goes away.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/src/scan/text_pool.h"

namespace sarnovel::engine {
namespace {

TEST(TextPoolThreads, TextsSharedAcrossThreadsFreeTheirChunksOnceWhoeverReleasesLast) {
  const std::size_t chunks_before = TextPool::ChunksHeld();
  constexpr int kThreads = 4;
  std::vector<SharedText> texts;
  auto pool = std::make_unique<TextPool>();
  for (std::size_t i = 0; TextPool::ChunksHeld() < chunks_before + 3; ++i) {
    texts.push_back(pool->Make(u"/tree/d" + std::u16string(1 + i % 7, u'0' + static_cast<char16_t>(i % 10)) + u"/f"));
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread gets its own copies of every text; the originals are dropped meanwhile.
    threads.emplace_back([copies = texts, t] {
      std::vector<SharedText> mine;
      for (std::size_t i = t; i < copies.size(); i += 2) mine.push_back(copies[i]);
      for (std::size_t i = 0; i < copies.size(); ++i) {
        const std::size_t digits = 1 + i % 7;
        EXPECT_EQ(copies[i].size(), 9 + digits);
        EXPECT_EQ(copies[i].view()[7], u'0' + static_cast<char16_t>(i % 10));
      }
    });
  }
  pool.reset();
  texts.clear();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(TextPool::ChunksHeld(), chunks_before);
}

}  // namespace
}  // namespace sarnovel::engine
