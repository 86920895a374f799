/*
 * Keeps a NUL-terminated UTF-16 text in a calloc block that is replaced only by a larger one, so
 * repeated messages reuse the same memory.
 */
#include "app/foundation/base/unite_base.h"

#include <cstdlib>
#include <new>

namespace sarnovel {

WideTextBuffer::WideTextBuffer() { Reserve(kInitialUnits); }

WideTextBuffer::~WideTextBuffer() { std::free(text_); }

uint32_t WideTextBuffer::Reserve(uint32_t n) {
  const uint32_t old = capacity_;
  if (n == 0) n = 1;  // room for the terminator at least
  if (text_ == nullptr || block_units_ < n) {
    auto* block = static_cast<char16_t*>(std::calloc(n, sizeof(char16_t)));
    if (block == nullptr) throw std::bad_alloc();
    // Freed only after the new block exists, so bad_alloc leaves the old text intact.
    std::free(text_);
    text_ = block;
    block_units_ = n;
  }
  capacity_ = n;
  return old;
}

void WideTextBuffer::Assign(std::u16string_view text) {
  const size_t units = text.size() + 1;
  Reserve(units > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(units));
  // One unit stays for the terminator: 300 units give capacity 301 and n = 300.
  const size_t n = text.size() < capacity_ - 1 ? text.size() : capacity_ - 1;
  text.copy(text_, n);
  text_[n] = u'\0';
}

void WideTextBuffer::Clear() { text_[0] = u'\0'; }

}  // namespace sarnovel
