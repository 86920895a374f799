// The two ways a cache file's bytes reach the reader and the merge: held whole in memory, or
// read in order from a source through one window.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "engine/src/hash/cache_codec.h"
#include "engine/src/hash/cache_format.h"
#include "engine/src/hash/xxh32.h"

namespace sarnovel::hash {

// Bytes held whole in memory, read at increasing offsets.
class HeldBytes {
 public:
  explicit HeldBytes(std::string_view bytes) : bytes_(bytes) {}
  // [offset, offset + length), or null past the end.
  const char* At(uint64_t offset, std::size_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset ? bytes_.data() + offset : nullptr;
  }
  uint64_t size() const { return bytes_.size(); }
  // Whether the bytes end at `end`.
  bool EndsAt(uint64_t end) const { return end == bytes_.size(); }

 private:
  std::string_view bytes_;
};

// A source read from its start in pieces into one window, every byte read once, in order, and
// summed on the way: loading and saving a cache of tens of megabytes then hold only the window,
// which stays in the core's cache (and costs a few page faults, not hundreds), beside what they
// keep.
class SourceBytes {
 public:
  static constexpr std::size_t kWindowBytes = 256 << 10;
  static_assert(kWindowBytes >= 2 * kMaxEntryBytes, "an entry always fits beside what is done with");

  explicit SourceBytes(const CacheSource& source)
      : source_(source), window_(std::make_unique_for_overwrite<char[]>(kWindowBytes)) {}
  // [offset, offset + length), valid until the next call; offsets never go back and no length is
  // above kMaxEntryBytes. Null when the source holds fewer bytes or cannot be read.
  const char* At(uint64_t offset, std::size_t length) {
    if (offset < window_at_ || offset > source_.length() || length > source_.length() - offset ||
        length > kMaxEntryBytes)
      return nullptr;
    while (window_at_ + filled_ < offset + length) {
      if (filled_ == kWindowBytes) {
        // What lies before `offset` is done with: it was summed when it was read. The full window
        // does not reach offset + length, so that is more than kWindowBytes - kMaxEntryBytes.
        const auto done = static_cast<std::size_t>(std::min<uint64_t>(offset - window_at_, filled_));
        std::memmove(window_.get(), window_.get() + done, filled_ - done);
        filled_ -= done;
        window_at_ += done;
      }
      if (!ReadMore()) return nullptr;
    }
    return window_.get() + (offset - window_at_);
  }
  uint64_t size() const { return source_.length(); }
  // Whether the source ends at `end` and its bytes are the ones it was given as (length and
  // sum); the rest is read and summed first.
  bool EndsAt(uint64_t end) {
    if (end != source_.length()) return false;
    while (read_ < source_.length()) {
      window_at_ = read_;
      filled_ = 0;
      if (!ReadMore()) return false;
    }
    char more;
    return source_.ReadAt(&more, 1, read_) == 0 && sum_.Digest() == source_.xxh32();
  }

 private:
  bool ReadMore() {
    const auto wanted = static_cast<std::size_t>(std::min<uint64_t>(kWindowBytes - filled_, source_.length() - read_));
    if (wanted == 0) return false;
    const int64_t got = source_.ReadAt(window_.get() + filled_, wanted, read_);
    if (got <= 0 || static_cast<uint64_t>(got) > wanted) return false;
    sum_.Update(window_.get() + filled_, static_cast<std::size_t>(got));
    filled_ += static_cast<std::size_t>(got);
    read_ += static_cast<uint64_t>(got);
    return true;
  }

  const CacheSource& source_;
  std::unique_ptr<char[]> window_;
  uint64_t window_at_ = 0;  // the source offset of window_[0]
  std::size_t filled_ = 0;
  uint64_t read_ = 0;  // window_at_ + filled_
  Xxh32Stream sum_;
};

}  // namespace sarnovel::hash
