// One file the duplicate scan considers, and the member lists its stages pass along.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/src/dup/file_lists.h"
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

  // An empty hash text's room holds two numbers until a text is set (see DuplicateCandidate).
  void HoldNumbers(uint32_t first, uint32_t second) {
    size_ = 0;
    std::memcpy(chars_, &first, sizeof first);
    std::memcpy(chars_ + sizeof first, &second, sizeof second);
  }
  uint32_t HeldNumber(int index) const {
    uint32_t value = 0;
    std::memcpy(&value, chars_ + index * sizeof value, sizeof value);
    return value;
  }

 private:
  char chars_[8] = {};
  uint8_t size_ = 0;
};

struct DuplicateCandidate {
  engine::SharedText path;  // as the walk reported it; the file's report row shares it
  uint32_t name_start = 0;  // where the file name begins in `path` (held once, not copied)
  // The first pass read the whole file: the hashes of its tail block and whole content are known
  // (tail_hash, whole_hash), and it is not opened again for them.
  bool read_whole = false;
  HashText full_hash;  // empty until hashed; until then it holds the read's hashes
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

  std::u16string_view name() const { return path.view().substr(name_start); }
  // A whole read's hashes wait in the hash text's room, which stays empty until the file is hashed
  // (a first scan holds a record per file: it stays at 96 bytes).
  void set_read_whole(uint32_t tail_hash, uint32_t whole_hash) {
    read_whole = true;
    full_hash.HoldNumbers(tail_hash, whole_hash);
  }
  uint32_t tail_hash() const { return full_hash.HeldNumber(0); }   // with read_whole, before full_hash is set
  uint32_t whole_hash() const { return full_hash.HeldNumber(1); }  // with read_whole, before full_hash is set
  void set_identity(const std::optional<FileIdentity>& known) {
    identity_known = known.has_value();
    identity = known.value_or(FileIdentity{});
  }
};
static_assert(sizeof(DuplicateCandidate) <= 96, "a first scan holds one record per file");

// The candidate's cache entry when the file's size and ticks still match it.
inline std::optional<hash::CachedEntryView> UnchangedCacheEntry(const hash::DuplicateHashCache* cache,
                                                                const DuplicateCandidate& candidate) {
  if (cache == nullptr || candidate.cache_entry == hash::DuplicateHashCache::kNone) return std::nullopt;
  const hash::CachedEntryView entry = cache->Entry(candidate.cache_entry);
  if (entry.size != candidate.size || entry.modified_ticks != candidate.modified) return std::nullopt;
  return entry;
}

// The scan's records, one per file. A large list starts on a huge page, so advice covers it from
// its start, but only the scan that fills it at once (a rescan) advises it: a first scan's last,
// part-filled huge page would add to its peak.
using CandidateList =
    std::vector<DuplicateCandidate, engine::HugePageAllocator<DuplicateCandidate, std::size_t{1} << 20, false>>;

// References to candidates, in walk order within every grouping.
using Members = FileList<DuplicateCandidate*>;

}  // namespace sarnovel::duplicate
