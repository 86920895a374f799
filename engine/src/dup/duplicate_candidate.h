// One file the duplicate scan considers, and the member lists its stages pass along.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/src/hash/cache_format.h"
#include "engine/src/hash/work_items.h"

namespace sarnovel::duplicate {

struct DuplicateCandidate {
  std::u16string path;      // as the walk reported it
  uint32_t name_start = 0;  // where the file name begins in `path` (held once, not copied)
  // The first pass read the whole file: the hashes of its tail block and whole content are known,
  // and it is not opened again for them.
  bool read_whole = false;
  int64_t size = 0;
  uint64_t modified = 0;    // last-write engine ticks (local time)
  uint64_t modified_utc = 0;  // the same time as a UTC file time, for the clean's re-check
  std::string sample_key;   // empty until sampled
  std::string full_hash;    // empty until hashed
  std::optional<FileIdentity> identity;  // device and inode, once known (the walk knows them)
  // The cache's loaded entry under this path whatever it holds, looked up once by the first pass.
  uint32_t cache_entry = hash::DuplicateHashCache::kNone;
  uint32_t tail_hash = 0;   // with read_whole
  uint32_t whole_hash = 0;  // with read_whole

  std::u16string_view name() const { return std::u16string_view(path).substr(name_start); }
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
