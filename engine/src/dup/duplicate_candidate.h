// One file the duplicate scan considers, and the member lists its stages pass along.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/src/hash/cache_format.h"
#include "engine/src/hash/work_items.h"
#include "engine/src/scan/shared_text.h"

namespace sarnovel::duplicate {

// A sample key: this scan's own text, or a view of the cache's loaded copy when the key came from
// the cache (most keys on a rescan), so a cached key is not held twice. A view is valid while the
// cache is not saved. Reads as a std::string_view.
class SampleKeyText {
 public:
  SampleKeyText() = default;
  SampleKeyText(std::string_view text) { Own(text); }
  SampleKeyText(const std::string& text) { Own(text); }
  SampleKeyText(const char* text) { Own(text); }
  SampleKeyText(const SampleKeyText& other) { *this = other; }
  SampleKeyText(SampleKeyText&&) noexcept = default;
  SampleKeyText& operator=(const SampleKeyText& other) {
    if (this == &other) return *this;
    if (other.owned_) {
      Own(other.view());
    } else {
      owned_.reset();
      data_ = other.data_;
      size_ = other.size_;
    }
    return *this;
  }
  SampleKeyText& operator=(SampleKeyText&&) noexcept = default;

  static SampleKeyText ViewOf(std::string_view text) {
    SampleKeyText key;
    key.data_ = text.data();
    key.size_ = text.size();
    return key;
  }

  std::string_view view() const { return {data_, size_}; }
  operator std::string_view() const { return view(); }
  bool empty() const { return size_ == 0; }
  std::size_t find(char c) const { return view().find(c); }
  std::string str() const { return std::string(view()); }
  // The text as a string, leaving this key empty (its own copy freed at once).
  std::string Take() {
    std::string text = str();
    *this = SampleKeyText();
    return text;
  }

 private:
  void Own(std::string_view text) {
    owned_.reset(text.empty() ? nullptr : new char[text.size()]);
    if (!text.empty()) std::memcpy(owned_.get(), text.data(), text.size());
    data_ = owned_.get();
    size_ = text.size();
  }
  std::unique_ptr<char[]> owned_;  // null for a view or an empty key
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

// A whole-file hash text, held inline: the scan's hashes have 8 characters and the cache holds no
// longer ones. A longer text is not kept (the file then joins no hash group, which is safe).
class HashText {
 public:
  HashText() = default;
  HashText(std::string_view text) { *this = text; }
  HashText& operator=(std::string_view text) {
    size_ = text.size() <= sizeof chars_ ? static_cast<uint8_t>(text.size()) : 0;
    std::memcpy(chars_, text.data(), size_);
    return *this;
  }
  std::string_view view() const { return {chars_, size_}; }
  operator std::string_view() const { return view(); }
  bool empty() const { return size_ == 0; }
  std::string str() const { return std::string(view()); }

 private:
  char chars_[8] = {};
  uint8_t size_ = 0;
};

struct DuplicateCandidate {
  engine::SharedText path;  // as the walk reported it; the file's report row shares it
  uint32_t name_start = 0;  // where the file name begins in `path` (held once, not copied)
  // The first pass read the whole file: the hashes of its tail block and whole content are known,
  // and it is not opened again for them.
  bool read_whole = false;
  HashText full_hash;  // empty until hashed
  int64_t size = 0;
  uint64_t modified = 0;                 // last-write engine ticks (local time)
  uint64_t modified_utc = 0;             // the same time as a UTC file time, for the clean's re-check
  SampleKeyText sample_key;              // empty until sampled
  std::optional<FileIdentity> identity;  // device and inode, once known (the walk knows them)
  // The cache's loaded entry under this path whatever it holds, looked up once by the first pass.
  uint32_t cache_entry = hash::DuplicateHashCache::kNone;
  uint32_t tail_hash = 0;   // with read_whole
  uint32_t whole_hash = 0;  // with read_whole

  std::u16string_view name() const { return path.view().substr(name_start); }
};

// The candidate's cache entry when the file's size and ticks still match it.
inline std::optional<hash::CachedEntryView> UnchangedCacheEntry(const hash::DuplicateHashCache* cache,
                                                                const DuplicateCandidate& candidate) {
  if (cache == nullptr || candidate.cache_entry == hash::DuplicateHashCache::kNone) return std::nullopt;
  const hash::CachedEntryView entry = cache->Entry(candidate.cache_entry);
  if (entry.size != candidate.size || entry.modified_ticks != candidate.modified) return std::nullopt;
  return entry;
}

// References to candidates, in walk order within every grouping.
using Members = std::vector<DuplicateCandidate*>;

}  // namespace sarnovel::duplicate
