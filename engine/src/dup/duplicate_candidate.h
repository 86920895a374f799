// One file the duplicate scan considers, and the member lists its stages pass along.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/src/dup/sample_key_text.h"
#include "engine/src/hash/cache_format.h"
#include "engine/src/hash/work_items.h"
#include "engine/src/scan/shared_text.h"

namespace sarnovel::duplicate {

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
  uint64_t modified = 0;      // last-write engine ticks (local time)
  uint64_t modified_utc = 0;  // the same time as a UTC file time, for the clean's re-check
  SampleKeyText sample_key;   // empty until sampled
  FileIdentity identity;      // device and inode, with identity_known (the walk knows them)
  // The cache's loaded entry under this path whatever it holds, looked up once by the first pass.
  uint32_t cache_entry = hash::DuplicateHashCache::kNone;
  // A flag rather than an optional identity: the record is held once per file, and an optional
  // would pad it by a word.
  bool identity_known = false;
  uint32_t tail_hash = 0;   // with read_whole
  uint32_t whole_hash = 0;  // with read_whole

  std::u16string_view name() const { return path.view().substr(name_start); }
  void set_identity(const std::optional<FileIdentity>& known) {
    identity_known = known.has_value();
    identity = known.value_or(FileIdentity{});
  }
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
