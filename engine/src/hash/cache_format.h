// The bytes of the duplicate-hash cache file "duplicate-hashes-v1.bin" (see
// doc/duplicate-hash-cache.md): magic "BRDCACH3", a u32 count, then the entries, little-endian
// and packed. Decoding is all or nothing: any damage gives an empty cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "engine/src/hash/cancel_word.h"

namespace sarnovel::hash {

inline constexpr char kCacheMagic[8] = {'B', 'R', 'D', 'C', 'A', 'C', 'H', '3'};
inline constexpr uint32_t kCacheMaxEntries = 200'000;
inline constexpr uint32_t kCacheMaxKeyUnits = 32'768;
inline constexpr uint32_t kCacheMaxSampleKey = 300;
inline constexpr uint32_t kCacheMaxHash = 8;
inline constexpr uint64_t kCacheMaxAge = 2'592'000'000'000;  // 3 days in 100 ns units
// No real cache comes near this (200,000 entries of long paths stay under 200 MiB); a larger
// file is damage, not something to read into memory.
inline constexpr uint64_t kCacheMaxFileBytes = 512ull << 20;

struct CachedHashEntry {
  int64_t size = 0;
  uint64_t modified_ticks = 0;  // engine ticks (local time), as the walk reported them
  uint64_t cached_at = 0;       // UTC file time of the scan that wrote the entry
  std::string sample_key;       // 1..300 bytes when kept
  std::string hash;             // 8 hash digits, or empty when the file was never hashed whole

  friend bool operator==(const CachedHashEntry&, const CachedHashEntry&) = default;
};

// Ordered by UTF-16 code units as unsigned values, shorter first on an equal prefix.
using DuplicateHashCache = std::map<std::u16string, CachedHashEntry>;

// Where decoding reads from: exact reads, and whether anything is left.
class CacheByteSource {
 public:
  virtual ~CacheByteSource() = default;
  virtual bool Read(void* out, std::size_t length) = 0;
  virtual bool AtEnd() = 0;
};

// Where encoding writes to.
class CacheByteSink {
 public:
  virtual ~CacheByteSink() = default;
  virtual bool Write(const void* data, std::size_t length) = 0;
};

class MemoryByteSource : public CacheByteSource {
 public:
  explicit MemoryByteSource(std::string_view bytes) : bytes_(bytes) {}
  bool Read(void* out, std::size_t length) override;
  bool AtEnd() override { return bytes_.empty(); }

 private:
  std::string_view bytes_;
};

// Reads every entry; `now` is the current UTC file time. Keeps entries written at most
// kCacheMaxAge ago and not in the future that carry a sample key; of equal keys the first wins.
// A bad magic, count or length, a short read, bytes after the last entry or a raised cancel
// word give an empty cache.
DuplicateHashCache DecodeDuplicateHashCache(CacheByteSource& source, uint64_t now, const CancelWord& cancel);
DuplicateHashCache DecodeDuplicateHashCache(std::string_view bytes, uint64_t now);

// Writes the magic, min(size, 200,000) and that many entries in map order. False when a write
// fails or cancel is raised before an entry; an entry whose texts exceed the format's limits
// is left out (the count says so).
bool EncodeDuplicateHashCache(const DuplicateHashCache& cache, CacheByteSink& sink, const CancelWord& cancel);
std::string EncodeDuplicateHashCache(const DuplicateHashCache& cache);

}  // namespace sarnovel::hash
