// The cache reader on arbitrary bytes: it must never crash, it must find every key it keeps, and
// whatever it keeps must survive a write and a second read unchanged, whether the write merges
// into a new buffer or rewrites the loaded image in place, or the entries are recorded anew.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/src/hash/cache_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sarnovel::hash;
  // A fixed clock inside the window of the corpus entries, so kept entries are exercised.
  constexpr uint64_t kNow = 134'000'000'000'000'000;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  DuplicateHashCache cache = DecodeDuplicateHashCache(bytes, kNow);
  const std::string encoded = cache.Encode();
  const DuplicateHashCache again = DecodeDuplicateHashCache(encoded, kNow);
  if (!(again == cache)) std::abort();
  // Every kept key is found where it lies, whichever order the file held the keys in.
  for (uint32_t e = 0; e < cache.size(); ++e) {
    if (cache.Find(cache.Key(e)) != e) std::abort();
  }
  // The same entries recorded as new keys of an empty cache, whose side table holds them
  // compactly: written out, they must give the same file.
  DuplicateHashCache added;
  for (uint32_t e = 0; e < again.size(); ++e) {
    const CachedEntryView v = again.Entry(e);
    added.Record(
        DuplicateHashCache::kNone, again.Key(e),
        CachedHashEntry{v.size, v.modified_ticks, v.cached_at, std::string(v.sample_key), std::string(v.hash)});
  }
  if (added.Encode() != encoded) std::abort();
  // Every entry refreshed: both ways of writing must give the same file.
  for (uint32_t e = 0; e < cache.size(); ++e) {
    const CachedEntryView v = cache.Entry(e);
    cache.Record(e, {},
                 CachedHashEntry{v.size, v.modified_ticks, kNow, std::string(v.sample_key), std::string(v.hash)});
  }
  const std::string merged = cache.Encode();
  std::string patched;
  if (!std::move(cache).Encode(&patched, CancelWord()) || patched != merged) std::abort();
  return 0;
}
