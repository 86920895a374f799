// Tests' view of a duplicate-hash cache: its loaded entries as an ordered map.
#pragma once

#include <map>
#include <string>

#include "engine/src/hash/cache_format.h"

namespace sarnovel::hash::testing {

using CacheContents = std::map<std::u16string, CachedHashEntry>;

inline CacheContents Contents(const DuplicateHashCache& cache) {
  CacheContents out;
  for (uint32_t e = 0; e < cache.size(); ++e) {
    const CachedEntryView v = cache.Entry(e);
    out.emplace(cache.Key(e),
                CachedHashEntry{v.size, v.modified_ticks, v.cached_at, std::string(v.sample_key), std::string(v.hash)});
  }
  return out;
}

// The cache a later scan loads after this one saved: recorded changes merged in.
inline DuplicateHashCache Saved(const DuplicateHashCache& cache, uint64_t now) {
  return DecodeDuplicateHashCache(cache.Encode(), now);
}

}  // namespace sarnovel::hash::testing
