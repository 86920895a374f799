/*
 * Checks the form of an entry's two texts, and builds, compares and parses the 20-byte checksum
 * record through the codec's little-endian loads and stores.
 */
#include "engine/src/hash/cache_format.h"

#include "engine/src/hash/cache_codec.h"
#include "engine/src/hash/xxh32.h"

namespace sarnovel::hash {

bool IsCacheSampleKey(std::string_view text) {
  switch (text.size()) {
    case 8:
    case 300:
      return AllLowerHex(text.data(), text.size());
    case 17:
      // 17 is 8 digits, the '|' at index 8, then 8 digits from index 9.
      return text[8] == '|' && AllLowerHex(text.data(), 8) && AllLowerHex(text.data() + 9, 8);
    default:
      return false;
  }
}

bool IsCacheHashText(std::string_view text) {
  return text.empty() || (text.size() == kCacheMaxHash && AllLowerHex(text.data(), text.size()));
}

std::string EncodeCacheChecksum(std::string_view file) {
  return EncodeCacheChecksum(file.size(), Xxh32(file.data(), file.size(), 0));
}

std::string EncodeCacheChecksum(uint64_t length, uint32_t xxh32) {
  std::string out(kCacheSumBytes, '\0');
  // Magic at 0, length at 8, sum at 16: these stores fill all 20 bytes exactly.
  char* p = StoreBytes(out.data(), std::string_view(kCacheSumMagic, sizeof kCacheSumMagic));
  p = StoreU64(p, length);
  StoreU32(p, xxh32);
  return out;
}

bool CacheChecksumMatches(std::string_view checksum, std::string_view file) {
  // The size test comes first, so a record of the wrong size is refused without summing the whole
  // file.
  return checksum.size() == kCacheSumBytes && checksum == EncodeCacheChecksum(file);
}

bool DecodeCacheChecksum(std::string_view checksum, uint64_t* length, uint32_t* xxh32) {
  // The size must hold before the loads below, which read up to byte 20; on false neither output
  // is written.
  if (checksum.size() != kCacheSumBytes ||
      checksum.substr(0, sizeof kCacheSumMagic) != std::string_view(kCacheSumMagic, sizeof kCacheSumMagic))
    return false;
  *length = LoadU64(checksum.data() + sizeof kCacheSumMagic);
  *xxh32 = LoadU32(checksum.data() + sizeof kCacheSumMagic + 8);
  return true;
}

}  // namespace sarnovel::hash
