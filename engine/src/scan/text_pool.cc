#include "engine/src/scan/text_pool.h"

#include <atomic>
#include <new>

#include "engine/src/core/large_buffers.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define SN_POISON(data, bytes) ASAN_POISON_MEMORY_REGION(data, bytes)
#define SN_UNPOISON(data, bytes) ASAN_UNPOISON_MEMORY_REGION(data, bytes)
#else
#define SN_POISON(data, bytes) ((void)(data), (void)(bytes))
#define SN_UNPOISON(data, bytes) ((void)(data), (void)(bytes))
#endif

namespace sarnovel::engine {
namespace {

// A chunk's first bytes: how many holds keep it. Each live block holds it once; the pool, while it
// carves the chunk, holds it kPoolHold times less the blocks it made, so making a text needs no
// atomic operation and the count reaches zero only after the pool left and every block is gone.
struct ChunkHeader {
  std::atomic<uint64_t> holds;
};
constexpr uint64_t kPoolHold = uint64_t{1} << 40;  // more than a chunk can hold blocks
static_assert(TextPool::kChunkBytes / sizeof(uint32_t) < kPoolHold);

// Blocks keep their count's alignment; under AddressSanitizer whole 8-byte granules, so each
// released block can be poisoned without touching its neighbours.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kBlockAlign = 8;
#else
constexpr std::size_t kBlockAlign = alignof(std::atomic<uint32_t>);
#endif
constexpr std::size_t kFirstBlock = (sizeof(ChunkHeader) + 7) & ~std::size_t{7};

std::atomic<std::size_t> chunks_held{0};

std::size_t Rounded(std::size_t bytes) { return (bytes + kBlockAlign - 1) & ~(kBlockAlign - 1); }

ChunkHeader* HeaderOf(void* block) {
  return reinterpret_cast<ChunkHeader*>(reinterpret_cast<uintptr_t>(block) & ~(TextPool::kChunkBytes - 1));
}

void Drop(ChunkHeader* chunk, uint64_t holds) noexcept {
  if (chunk->holds.fetch_sub(holds, std::memory_order_acq_rel) != holds) return;
  chunk->~ChunkHeader();
  chunks_held.fetch_sub(1, std::memory_order_relaxed);
  SN_UNPOISON(chunk, TextPool::kChunkBytes);
  ::operator delete (static_cast<void*>(chunk), std::align_val_t{TextPool::kChunkBytes});
}

}  // namespace

std::size_t TextPool::ChunksHeld() { return chunks_held.load(std::memory_order_relaxed); }

void ReleasePooledText(void* block, std::size_t bytes) noexcept {
  SN_POISON(block, Rounded(bytes));  // a later read or second release is reported
  Drop(HeaderOf(block), 1);
}

SharedText TextPool::Make(const void* data, std::size_t length, std::size_t unit, uint32_t flags) {
  static_assert(alignof(SharedText::Block) <= kBlockAlign);
  if (length == 0) return SharedText();
  if (length > SharedText::kMaxLength) throw std::bad_array_new_length();
  const std::size_t bytes = Rounded(SharedText::BlockBytes(length, unit));
  SharedText out;
  if (bytes > kLargestPooled || (static_cast<std::size_t>(end_ - next_) < bytes && !Open(bytes))) {
    out.block_ = SharedText::MakeBlock(data, length, unit, flags);
    return out;
  }
  char* block = next_;
  next_ += bytes;
  ++made_in_chunk_;
  ++texts_made_;
  bytes_made_ += bytes;
  SN_UNPOISON(block, bytes);
  out.block_ = SharedText::Fill(block, data, length, unit, flags | SharedText::kPooledBit);
  return out;
}

bool TextPool::Open(std::size_t bytes) {
  Leave();
  void* memory = ::operator new (kChunkBytes, std::align_val_t{kChunkBytes}, std::nothrow);
  if (memory == nullptr) return false;  // the text gets a heap block instead
  // The chunk is advised when the texts still to come, at the size they have had so far, fill at
  // least half of it: one fault then costs less than the small pages' faults, and the room held
  // but never written stays under 1 MiB.
  const std::size_t average = (bytes_made_ + bytes) / (texts_made_ + 1);
  if (expected_texts_ > texts_made_ && (expected_texts_ - texts_made_) * average >= kChunkBytes / 2) {
    AdviseHugePages(memory, kChunkBytes);
  }
  chunks_held.fetch_add(1, std::memory_order_relaxed);
  chunk_ = static_cast<char*>(memory);
  new (chunk_) ChunkHeader{{kPoolHold}};
  next_ = chunk_ + kFirstBlock;
  end_ = chunk_ + kChunkBytes;
  SN_POISON(next_, kChunkBytes - kFirstBlock);
  made_in_chunk_ = 0;
  return true;
}

void TextPool::Leave() noexcept {
  if (chunk_ == nullptr) return;
  Drop(reinterpret_cast<ChunkHeader*>(chunk_), kPoolHold - made_in_chunk_);
  chunk_ = next_ = end_ = nullptr;
}

}  // namespace sarnovel::engine
