/*
 * Keeps a key's text inline when it fits in 20 bytes, and otherwise in a heap block, as a borrowed
 * pointer or packed two digits to a byte. The form decides how the inline bytes are read, whether
 * there is a block to free and whether digits must be spelled out again. Filling a key does not
 * release what it held before, so assignment frees first.
 */
#include "engine/src/dup/sample_key_text.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "engine/src/hash/hex_bytes.h"

namespace sarnovel::duplicate {
namespace {

const char* LoadPointer(const char* near) {
  const char* p = nullptr;
  std::memcpy(&p, near, sizeof p);
  return p;
}

void StorePointer(char* near, const char* p) { std::memcpy(near, &p, sizeof p); }

}  // namespace

// Assigning a key to itself would otherwise free the block it is about to copy.
SampleKeyText& SampleKeyText::operator=(const SampleKeyText& other) {
  if (this != &other) {
    Free();
    CopyFrom(other);
  }
  return *this;
}

SampleKeyText& SampleKeyText::operator=(SampleKeyText&& other) noexcept {
  if (this != &other) {
    Free();
    TakeFrom(other);
  }
  return *this;
}

// Borrows the characters, which must outlive this key and its copies.
SampleKeyText SampleKeyText::ViewOf(std::string_view text) {
  SampleKeyText key;
  if (text.empty()) return key;
  key.form_ = kView;
  StorePointer(key.near_, text.data());
  key.size_ = static_cast<uint16_t>(text.size());
  return key;
}

SampleKeyText SampleKeyText::Compact(std::string_view text) {
  if (text.size() != hash::kSampleHexLength || !hash::IsPackableHex(text)) return SampleKeyText(text);
  char bytes[hash::kSampleBytes];
  hash::PackHex(text, bytes);
  // A 10-byte file's sample ends in 280 zero digits, so at most 10 of the 150 bytes are held and
  // they fit inline; more than 20 go to a block.
  std::size_t held = sizeof bytes;
  while (held > 0 && bytes[held - 1] == 0) --held;
  SampleKeyText key;
  key.Hold(std::string_view(bytes, held));
  key.form_ = key.form_ == kNear ? kPackedNear : kPackedFar;
  key.size_ = static_cast<uint16_t>(text.size());
  return key;
}

void SampleKeyText::SetText(std::string_view text) {
  Hold(text);
  size_ = static_cast<uint16_t>(text.size());
}

void SampleKeyText::Hold(std::string_view bytes) {
  if (bytes.size() <= kNearBytes) {
    form_ = kNear;
    if (!bytes.empty()) std::memcpy(near_, bytes.data(), bytes.size());
    held_ = static_cast<uint8_t>(bytes.size());
    return;
  }
  form_ = kFar;
  char* block = new char[bytes.size()];
  std::memcpy(block, bytes.data(), bytes.size());
  StorePointer(near_, block);
  // Stops at 255, so the length of a far text is read from size_; a packed key holds at most 150
  // bytes and its count is exact.
  held_ = static_cast<uint8_t>(std::min<std::size_t>(bytes.size(), UINT8_MAX));
}

const char* SampleKeyText::Bytes() const { return form_ == kNear || form_ == kPackedNear ? near_ : LoadPointer(near_); }

std::string_view SampleKeyText::view() const {
  if (packed()) return {};
  return {Bytes(), size_};
}

std::string_view SampleKeyText::Digits(char (&buffer)[hash::kSampleHexLength]) const {
  if (!packed()) return view();
  char* end = hash::StoreUnpackedHex(buffer, Bytes(), 2 * std::size_t{held_});
  // With 7 bytes held, 14 digits are written above and the other 286 of the 300 are zeros.
  std::fill(end, buffer + size_, '0');
  return {buffer, size_};
}

std::size_t SampleKeyText::find(char c) const {
  char buffer[hash::kSampleHexLength];
  return Digits(buffer).find(c);
}

std::string SampleKeyText::str() const {
  char buffer[hash::kSampleHexLength];
  return std::string(Digits(buffer));
}

std::string SampleKeyText::Take() {
  std::string text = str();
  *this = SampleKeyText();
  return text;
}

bool operator==(const SampleKeyText& a, const SampleKeyText& b) {
  if (a.size_ != b.size_) return false;
  // Trailing zero bytes were cut from both, so equal digits mean equal held bytes and nothing
  // needs spelling out.
  if (a.packed() && b.packed()) return a.held_ == b.held_ && std::memcmp(a.Bytes(), b.Bytes(), a.held_) == 0;
  char x[hash::kSampleHexLength], y[hash::kSampleHexLength];
  return a.Digits(x) == b.Digits(y);
}

std::size_t SampleKeyText::TextHash() const {
  char buffer[hash::kSampleHexLength];
  return std::hash<std::string_view>()(Digits(buffer));
}

void SampleKeyText::CopyFrom(const SampleKeyText& other) {
  form_ = other.form_;
  held_ = other.held_;
  size_ = other.size_;
  if (OwnsBlock()) {
    const std::size_t bytes = form_ == kFar ? size_ : held_;
    char* block = new char[bytes];
    std::memcpy(block, other.Bytes(), bytes);
    StorePointer(near_, block);
  } else {
    // Inline bytes, or a view's pointer: copies of a view share the borrowed text.
    std::memcpy(near_, other.near_, sizeof near_);
  }
}

void SampleKeyText::TakeFrom(SampleKeyText& other) noexcept {
  std::memcpy(near_, other.near_, sizeof near_);
  form_ = other.form_;
  held_ = other.held_;
  size_ = other.size_;
  // The block has a new owner now; left in its old form, the other key would free it a second
  // time.
  other.form_ = kNear;
  other.held_ = 0;
  other.size_ = 0;
}

void SampleKeyText::Free() {
  if (OwnsBlock()) delete[] LoadPointer(near_);
  form_ = kNear;
  held_ = 0;
  size_ = 0;
}

}  // namespace sarnovel::duplicate
