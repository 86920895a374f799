// A candidate's sample key, held in as little room as its form allows: a first scan holds one
// per file until the cache takes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/src/hash/file_sample.h"

namespace sarnovel::duplicate {

// A sample key in one of four forms: a text of up to 20 characters held inline (head keys and
// two-level keys); a longer text of its own; a view of the cache's loaded copy when the key came
// from the cache (most keys on a rescan), valid while the cache is not saved; or, made by
// Compact, a small file's 300-digit sample as the bytes its digits spell, trailing zero bytes left
// off (a file under 150 bytes is sampled with zeros past its end).
class SampleKeyText {
 public:
  SampleKeyText() = default;
  SampleKeyText(std::string_view text) { SetText(text); }
  SampleKeyText(const std::string& text) : SampleKeyText(std::string_view(text)) {}
  SampleKeyText(const char* text) : SampleKeyText(std::string_view(text)) {}
  SampleKeyText(const SampleKeyText& other) { CopyFrom(other); }
  SampleKeyText(SampleKeyText&& other) noexcept { TakeFrom(other); }
  SampleKeyText& operator=(const SampleKeyText& other);
  SampleKeyText& operator=(SampleKeyText&& other) noexcept;
  ~SampleKeyText() { Free(); }

  static SampleKeyText ViewOf(std::string_view text);
  // A 300-digit sample packed as above; any other text as SampleKeyText(text).
  static SampleKeyText Compact(std::string_view text);

  bool empty() const { return size_ == 0; }
  bool packed() const { return form_ == kPackedNear || form_ == kPackedFar; }
  // The text of a key that is not packed; a packed one has its digits only in Digits and str.
  std::string_view view() const;
  // The text, a packed key's digits spelled out in `buffer`.
  std::string_view Digits(char (&buffer)[hash::kSampleHexLength]) const;
  std::size_t find(char c) const;
  std::string str() const;
  // The text as a string, leaving this key empty (its own copy freed at once).
  std::string Take();

  // Equal texts, whatever form each is held in.
  friend bool operator==(const SampleKeyText& a, const SampleKeyText& b);
  // A hash of the text, equal for equal texts in any form.
  std::size_t TextHash() const;

 private:
  enum Form : uint8_t { kNear, kFar, kView, kPackedNear, kPackedFar };
  static constexpr std::size_t kNearBytes = 20;

  void SetText(std::string_view text);
  // Holds `bytes` inline or in a block of its own.
  void Hold(std::string_view bytes);
  const char* Bytes() const;
  void CopyFrom(const SampleKeyText& other);
  void TakeFrom(SampleKeyText& other) noexcept;
  bool OwnsBlock() const { return form_ == kFar || form_ == kPackedFar; }
  void Free();

  alignas(8) char near_[kNearBytes] = {};  // the bytes, or a pointer to them (kFar, kView, kPackedFar)
  uint8_t form_ = kNear;
  uint8_t held_ = 0;   // bytes held (the text's length but for a packed key)
  uint16_t size_ = 0;  // the text's length
};

}  // namespace sarnovel::duplicate
