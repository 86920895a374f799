/*
 * Checks that pooled texts read back unchanged, outlive their pool and free each chunk with its
 * last text. The tests watch TextPool::ChunksHeld, which counts the chunks of all pools, so they
 * compare it with the value taken at their start. The second test also works out from a text's
 * address which chunk it lies in.
 */
#include "engine/src/scan/text_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace sarnovel::engine {
namespace {

// The chunk a pooled text's characters lie in.
uintptr_t ChunkOf(const SharedText& text) {
  // Chunks are aligned to their own size, so clearing the low 21 bits of an address inside one
  // gives its start. This holds only for a pooled, non-empty wide text; a narrow one has an empty
  // view.
  return reinterpret_cast<uintptr_t>(text.view().data()) & ~(TextPool::kChunkBytes - 1);
}

// A path-like text of `length` characters that differs from its neighbours in its last ones.
std::u16string PathText(std::size_t index, std::size_t length) {
  // Index 27 gives a run of 'b' (27 % 26 = 1) ending in "00001;": the last six characters hold the
  // index four bits each, lowest last, and a value of 11 becomes ';', the eleventh character after
  // '0'. With six or more characters, equal lengths differ for indexes below 2^24.
  std::u16string text(length, u'a' + static_cast<char16_t>(index % 26));
  for (std::size_t i = 0; i < 6 && i < length; ++i)
    text[length - 1 - i] = u'0' + static_cast<char16_t>(index >> (4 * i) & 15);
  return text;
}

TEST(TextPool, TextsOfEveryShapeReadBackAndOutliveThePool) {
  struct Case {
    const char* what;
    std::u16string wide;  // made with Make unless narrow is set
    std::string narrow;
  };
  // The largest pooled block is 2 MiB / 64 = 32768 bytes, so 16384 two-byte characters already
  // fill it and the count and length in front push it over.
  const std::vector<Case> cases = {
      {"empty", u"", ""},
      {"one character", u"x", ""},
      {"a path", u"/home/ann/photos/2019/IMG_0001.jpg", ""},
      {"odd length, then an even one", u"/a/b/c", ""},
      {"not ASCII", u"/home/ann/\u00e9t\u00e9/\u6587\u4ef6.txt", ""},
      {"just over the largest pooled block", std::u16string(TextPool::kLargestPooled / 2, u'L'), ""},
      {"larger than a chunk", std::u16string(TextPool::kChunkBytes, u'H'), ""},
      {"narrow", u"", "150 0a1b2c3d|ff"},
      {"narrow, 8-bit characters", u"", std::string("caf\xe9", 4)},
  };
  const std::size_t chunks_before = TextPool::ChunksHeld();
  // Declared outside the pool's scope, so every check below reads texts whose pool is gone.
  std::vector<SharedText> texts;
  {
    TextPool pool;
    for (const Case& c : cases) texts.push_back(c.narrow.empty() ? pool.Make(c.wide) : pool.MakeNarrow(c.narrow));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const SharedText& text = texts[i];
    SCOPED_TRACE(c.what);
    EXPECT_EQ(text.narrow(), !c.narrow.empty());
    if (c.narrow.empty()) {
      EXPECT_EQ(text.size(), c.wide.size());
      EXPECT_TRUE(text.view() == c.wide);
      EXPECT_EQ(text, SharedText(c.wide)) << "a pooled text equals a heap one";
    } else {
      EXPECT_EQ(text, SharedText::Narrow(c.narrow));
      std::u16string widened(c.narrow.size(), u'\0');
      // Without the cast, a signed char 0xE9 would widen to U+FFE9 instead of U+00E9.
      for (std::size_t k = 0; k < c.narrow.size(); ++k) widened[k] = static_cast<unsigned char>(c.narrow[k]);
      EXPECT_EQ(text.str(), widened);
    }
  }
  EXPECT_TRUE(texts[0].SharesWith(SharedText())) << "an empty text holds no block";
  EXPECT_EQ(TextPool::ChunksHeld(), chunks_before + 1) << "the small texts share one chunk, the large ones none";
  texts.clear();
  EXPECT_EQ(TextPool::ChunksHeld(), chunks_before);
}

TEST(TextPool, AChunkIsFreedWithItsLastTextWhicheverComesLast) {
  const std::size_t chunks_before = TextPool::ChunksHeld();
  std::vector<SharedText> texts;
  std::vector<std::u16string> expected;
  // Expecting many texts, the pool advises its chunks as huge pages.
  auto pool = std::make_unique<TextPool>(/*expected_texts=*/1'000'000);
  // Ends right after the text that opened the fourth chunk, so that chunk holds a single text.
  for (std::size_t i = 0; TextPool::ChunksHeld() < chunks_before + 4; ++i) {
    expected.push_back(PathText(i, 40 + i % 90));
    texts.push_back(pool->Make(expected.back()));
  }
  std::vector<uintptr_t> chunks;  // in the order the pool filled them
  for (const SharedText& text : texts) {
    if (chunks.empty() || chunks.back() != ChunkOf(text)) chunks.push_back(ChunkOf(text));
  }
  ASSERT_EQ(chunks.size(), 4u);
  // No chunk has been freed yet, so no address can have been used twice.
  ASSERT_EQ(std::set<uintptr_t>(chunks.begin(), chunks.end()).size(), 4u);
  // The first chunk keeps one text, the second none, the third and the pool's current one all.
  const uintptr_t first = chunks[0], second = chunks[1];
  std::vector<SharedText> kept;
  std::vector<std::u16string> kept_expected;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const uintptr_t chunk = ChunkOf(texts[i]);
    // The first text of the first chunk is kept because kept is still empty; after that
    // kept.back() lies in the first chunk and the rest of it is skipped.
    if (chunk == second || (chunk == first && !kept.empty() && ChunkOf(kept.back()) == first)) continue;
    kept.push_back(texts[i]);
    kept_expected.push_back(expected[i]);
  }
  texts.clear();
  EXPECT_EQ(TextPool::ChunksHeld(), chunks_before + 3) << "the chunk left with no text is freed";
  pool.reset();
  EXPECT_EQ(TextPool::ChunksHeld(), chunks_before + 3) << "the pool's current chunk is kept by its texts";
  for (std::size_t i = 0; i < kept.size(); ++i) ASSERT_TRUE(kept[i] == kept_expected[i]) << i;
  {
    const SharedText copy = kept.front();
    // Releases the texts of the third and fourth chunks, which go; the first stays through copy
    // alone.
    kept.clear();
    EXPECT_EQ(TextPool::ChunksHeld(), chunks_before + 1) << "a copy holds its chunk";
    { const SharedText another = copy; }
    EXPECT_TRUE(copy == kept_expected.front()) << "a copy's release leaves the others' hold";
  }
  EXPECT_EQ(TextPool::ChunksHeld(), chunks_before);
}

}  // namespace
}  // namespace sarnovel::engine
