// The cache reader on arbitrary bytes: it must never crash, it must find every key it keeps, and
// whatever it keeps must survive a write and a second read unchanged, whether the entries are
// merged from the cache, recorded anew, or read again from the file after the keys were let go.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/src/hash/cache_contents.h"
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
  // The same bytes read from a source a few at a time, entries straddling the reads: the same
  // cache, whose keys can go once lookups end.
  DuplicateHashCache sourced = testing::DecodeFromSource(bytes, 1 + size % 13, kNow);
  if (!(sourced == cache)) std::abort();
  sourced.ReleaseIndex();
  // Every entry refreshed: every way of writing must give the same file.
  for (DuplicateHashCache* refreshed : {&cache, &sourced}) {
    for (uint32_t e = 0; e < refreshed->size(); ++e) {
      const CachedEntryView v = refreshed->Entry(e);
      refreshed->Record(
          e, {}, CachedHashEntry{v.size, v.modified_ticks, kNow, std::string(v.sample_key), std::string(v.hash)});
    }
  }
  const std::string merged = cache.Encode();
  std::string taken, read_again;
  if (!std::move(cache).Encode(&taken, CancelWord()) || taken != merged) std::abort();
  if (!std::move(sourced).Encode(&read_again, CancelWord()) || read_again != merged) std::abort();
  return 0;
}
