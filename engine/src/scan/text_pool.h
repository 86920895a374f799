// Many texts made at once (a walk's paths) carved out of large chunks instead of a heap block each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/src/scan/shared_text.h"

namespace sarnovel::engine {

// Makes SharedTexts in blocks carved one after another out of 2 MiB chunks: no allocator call, no
// per-block header and no fresh heap page per text, and where the pool expects to fill most of a
// chunk its pages are asked for as one huge page. A chunk is freed when the pool has moved past it and its
// last text is released, so texts outlive the pool (rows keep their paths after the scan) and are
// shared across threads like any other. One thread at a time makes texts with a pool.
class TextPool {
 public:
  static constexpr std::size_t kChunkBytes = std::size_t{2} << 20;
  // Texts whose block is larger than this get a heap block of their own: a chunk's unused end
  // stays small.
  static constexpr std::size_t kLargestPooled = kChunkBytes / 64;

  // `expected_texts`: about how many texts the pool will make (0: unknown); chunks it then expects
  // to fill at least half are advised as huge pages (a huge page is held whole once written).
  explicit TextPool(std::size_t expected_texts = 0) : expected_texts_(expected_texts) {}
  TextPool(const TextPool&) = delete;
  TextPool& operator=(const TextPool&) = delete;
  ~TextPool() { Leave(); }

  SharedText Make(std::u16string_view text) { return Make(text.data(), text.size(), sizeof(char16_t), 0); }
  // A text of 8-bit characters, as SharedText::Narrow.
  SharedText MakeNarrow(std::string_view text) { return Make(text.data(), text.size(), 1, SharedText::kNarrowBit); }

  // Chunks of all pools not yet freed: what texts that outlive their scan keep allocated.
  static std::size_t ChunksHeld();

 private:
  SharedText Make(const void* data, std::size_t length, std::size_t unit, uint32_t flags);
  // Opens a chunk for a block of `bytes`; false when none could be had.
  bool Open(std::size_t bytes);
  // Drops the pool's hold on its current chunk.
  void Leave() noexcept;

  const std::size_t expected_texts_;
  std::size_t texts_made_ = 0;  // over all chunks, for the huge-page estimate
  std::size_t bytes_made_ = 0;
  char* chunk_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  uint64_t made_in_chunk_ = 0;
};

}  // namespace sarnovel::engine
