// An immutable text shared by reference: report rows and the scans that build them.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace sarnovel::engine {

class TextPool;

// Hands a released pooled text's block back to its chunk (text_pool.cc).
void ReleasePooledText(void* block, std::size_t bytes) noexcept;

// An immutable UTF-16 text that rows and the scans building them share: a copy is a pointer, so a
// group's key, a rule's name or a file's path is held once however many hold it. One allocation
// (a count, the length, the code units), or a block of a TextPool's chunk; empty texts allocate
// nothing. Reads as a u16string_view.
class SharedText {
 public:
  SharedText() = default;
  SharedText(std::u16string_view text) : block_(Make(text)) {}
  SharedText(const std::u16string& text) : SharedText(std::u16string_view(text)) {}
  SharedText(const char16_t* text) : SharedText(std::u16string_view(text)) {}
  SharedText(const SharedText& other) noexcept : block_(other.block_) {
    if (block_ != nullptr) block_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  SharedText(SharedText&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  SharedText& operator=(SharedText other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  ~SharedText() { Release(); }

  // A text of 8-bit characters (U+0000 to U+00FF, one byte each) held in half the room: a
  // duplicate group's key is ASCII and may be hundreds of characters long. Such a text has no
  // UTF-16 view: it is read through size, str, substr, CopyOut and the comparisons.
  static SharedText Narrow(std::string_view text) {
    SharedText out;
    out.block_ = MakeNarrow(text);
    return out;
  }

  void assign(std::u16string_view text) { *this = SharedText(text); }

  // The text; empty for a narrow one (see Narrow).
  std::u16string_view view() const {
    return block_ != nullptr && !IsNarrow(block_) ? std::u16string_view(Chars(block_), Length(block_))
                                                  : std::u16string_view();
  }
  operator std::u16string_view() const { return view(); }
  bool narrow() const { return block_ != nullptr && IsNarrow(block_); }
  std::u16string str() const { return substr(0); }
  std::size_t size() const { return block_ != nullptr ? Length(block_) : 0; }
  bool empty() const { return size() == 0; }
  std::u16string substr(std::size_t pos, std::size_t count = std::u16string::npos) const {
    if (!narrow()) return std::u16string(view().substr(pos, count));
    const std::string_view bytes = NarrowView().substr(pos, count);
    std::u16string wide(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) wide[i] = static_cast<unsigned char>(bytes[i]);
    return wide;
  }
  // Copies the text into `buffer`, each byte of a narrow text widened.
  void CopyTo(char16_t* buffer) const {
    if (!narrow()) {
      std::memcpy(buffer, view().data(), size() * sizeof(char16_t));
      return;
    }
    const std::string_view bytes = NarrowView();
    for (std::size_t i = 0; i < bytes.size(); ++i) buffer[i] = static_cast<unsigned char>(bytes[i]);
  }
  // True when both hold the same copy, not merely equal texts.
  bool SharesWith(const SharedText& other) const { return block_ == other.block_; }

  friend bool operator==(const SharedText& a, const SharedText& b) {
    if (!b.narrow()) return a == b.view();
    if (!a.narrow()) return b == a.view();
    return a.NarrowView() == b.NarrowView();
  }
  friend bool operator==(const SharedText& a, std::u16string_view b) {
    if (!a.narrow()) return a.view() == b;
    const std::string_view bytes = a.NarrowView();
    return bytes.size() == b.size() && std::equal(bytes.begin(), bytes.end(), b.begin(), [](char x, char16_t y) {
             return static_cast<unsigned char>(x) == y;
           });
  }
  friend bool operator==(const SharedText& a, const std::u16string& b) { return a == std::u16string_view(b); }
  friend bool operator==(const SharedText& a, const char16_t* b) { return a == std::u16string_view(b); }

 private:
  friend class TextPool;
  struct Block {  // Length() code units (or bytes, when narrow) follow it
    std::atomic<uint32_t> refs;
    uint32_t size;  // the length, kNarrowBit set when the characters are bytes, kPooledBit in a pool's chunk
  };
  static constexpr uint32_t kNarrowBit = uint32_t{1} << 31;
  static constexpr uint32_t kPooledBit = uint32_t{1} << 30;
  static constexpr std::size_t kMaxLength = kPooledBit - 1;
  static bool IsNarrow(const Block* block) { return (block->size & kNarrowBit) != 0; }
  static bool IsPooled(const Block* block) { return (block->size & kPooledBit) != 0; }
  static std::size_t Length(const Block* block) { return block->size & kMaxLength; }
  static std::size_t BlockBytes(std::size_t length, std::size_t unit) { return sizeof(Block) + length * unit; }
  static const char* Data(const Block* block) { return reinterpret_cast<const char*>(block) + sizeof(Block); }
  static const char16_t* Chars(const Block* block) { return reinterpret_cast<const char16_t*>(Data(block)); }
  std::string_view NarrowView() const { return {Data(block_), Length(block_)}; }
  static Block* MakeBlock(const void* data, std::size_t length, std::size_t unit, uint32_t flags) {
    if (length == 0) return nullptr;
    if (length > kMaxLength) throw std::bad_array_new_length();
    return Fill(::operator new(BlockBytes(length, unit)), data, length, unit, flags);
  }
  static Block* Fill(void* memory, const void* data, std::size_t length, std::size_t unit, uint32_t flags) {
    Block* block = new (memory) Block{{1}, static_cast<uint32_t>(length) | flags};
    std::memcpy(static_cast<char*>(memory) + sizeof(Block), data, length * unit);
    return block;
  }
  static Block* Make(std::u16string_view text) { return MakeBlock(text.data(), text.size(), sizeof(char16_t), 0); }
  static Block* MakeNarrow(std::string_view text) { return MakeBlock(text.data(), text.size(), 1, kNarrowBit); }
  void Release() {
    if (block_ != nullptr && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      const bool pooled = IsPooled(block_);
      const std::size_t bytes = BlockBytes(Length(block_), IsNarrow(block_) ? 1 : sizeof(char16_t));
      block_->~Block();
      if (pooled) {
        ReleasePooledText(block_, bytes);
      } else {
        ::operator delete(block_);
      }
    }
    block_ = nullptr;
  }
  Block* block_ = nullptr;
};

}  // namespace sarnovel::engine
