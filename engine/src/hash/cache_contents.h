// Tests' view of a duplicate-hash cache: its loaded entries as an ordered map.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "engine/src/hash/cache_format.h"
#include "engine/src/hash/xxh32.h"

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

// A cache file's bytes as a source, given out at most `piece` bytes a read (so entries straddle
// reads); `bytes` may be changed after the decoding, as a file written into would be.
class BytesSource final : public CacheSource {
 public:
  BytesSource(std::string file, std::size_t piece)
      : CacheSource(file.size(), Xxh32(file.data(), file.size(), 0)), bytes(std::move(file)), piece_(piece) {}
  int64_t ReadAt(char* out, std::size_t length, uint64_t offset) const override {
    if (offset >= bytes.size()) return 0;
    const std::size_t n = std::min({length, piece_, bytes.size() - static_cast<std::size_t>(offset)});
    std::memcpy(out, bytes.data() + offset, n);
    return static_cast<int64_t>(n);
  }

  std::string bytes;

 private:
  std::size_t piece_;
};

inline DuplicateHashCache DecodeFromSource(const std::string& bytes, std::size_t piece, uint64_t now) {
  return DuplicateHashCache::Decode(std::make_shared<BytesSource>(bytes, piece), now, CancelWord());
}

}  // namespace sarnovel::hash::testing
