// An immutable text shared by reference: report rows and the scans that build them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace sarnovel::engine {

// An immutable UTF-16 text that rows and the scans building them share: a copy is a pointer, so a
// group's key, a rule's name or a file's path is held once however many hold it. One allocation
// (a count, the length, the code units); empty texts allocate nothing. Reads as a u16string_view.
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

  void assign(std::u16string_view text) { *this = SharedText(text); }

  std::u16string_view view() const {
    return block_ != nullptr ? std::u16string_view(Chars(block_), block_->size) : std::u16string_view();
  }
  operator std::u16string_view() const { return view(); }
  std::u16string str() const { return std::u16string(view()); }
  std::size_t size() const { return view().size(); }
  bool empty() const { return view().empty(); }
  std::u16string substr(std::size_t pos, std::size_t count = std::u16string::npos) const {
    return std::u16string(view().substr(pos, count));
  }
  // True when both hold the same copy, not merely equal texts.
  bool SharesWith(const SharedText& other) const { return block_ == other.block_; }

  friend bool operator==(const SharedText& a, const SharedText& b) { return a.view() == b.view(); }
  friend bool operator==(const SharedText& a, std::u16string_view b) { return a.view() == b; }
  friend bool operator==(const SharedText& a, const std::u16string& b) { return a.view() == b; }
  friend bool operator==(const SharedText& a, const char16_t* b) { return a.view() == b; }

 private:
  struct Block {  // `size` code units follow it
    std::atomic<uint32_t> refs;
    uint32_t size;
  };
  static const char16_t* Chars(const Block* block) {
    return reinterpret_cast<const char16_t*>(reinterpret_cast<const char*>(block) + sizeof(Block));
  }
  static Block* Make(std::u16string_view text) {
    if (text.empty()) return nullptr;
    void* memory = ::operator new(sizeof(Block) + text.size() * sizeof(char16_t));
    Block* block = new (memory) Block{{1}, static_cast<uint32_t>(text.size())};
    std::memcpy(static_cast<char*>(memory) + sizeof(Block), text.data(), text.size() * sizeof(char16_t));
    return block;
  }
  void Release() {
    if (block_ != nullptr && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      block_->~Block();
      ::operator delete(block_);
    }
    block_ = nullptr;
  }
  Block* block_ = nullptr;
};

}  // namespace sarnovel::engine
