// The encoding primitives the cache file's reader, side table and merge share: little-endian
// loads and stores, key order, the open-addressing slots and the checks of an entry's form.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "engine/src/hash/cache_format.h"

namespace sarnovel::hash {

inline constexpr std::size_t kHeaderBytes = sizeof kCacheMagic + 4;
// From an entry's start: n, then the key, then size, ticks and cached-at, then s.
inline constexpr std::size_t kFixedAfterKey = 24;
inline constexpr std::size_t kCachedAtAfterKey = 16;

inline uint32_t LoadU32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

inline uint64_t LoadU64(const char* p) { return static_cast<uint64_t>(LoadU32(p + 4)) << 32 | LoadU32(p); }

inline char* StoreU32(char* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) *p++ = static_cast<char>(value >> (8 * i));
  return p;
}

inline char* StoreU64(char* p, uint64_t value) {
  return StoreU32(StoreU32(p, static_cast<uint32_t>(value)), value >> 32);
}

inline char* StoreBytes(char* p, std::string_view bytes) {
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  return p + bytes.size();
}

inline char16_t UnitAt(std::string_view le_bytes, std::size_t i) {
  return static_cast<char16_t>(static_cast<unsigned char>(le_bytes[2 * i]) |
                               static_cast<unsigned char>(le_bytes[2 * i + 1]) << 8);
}

// Key order: code units as unsigned values, shorter first on an equal prefix.
inline int CompareKeys(std::string_view a, std::string_view b) {
  const std::size_t units = std::min(a.size(), b.size()) / 2;
  // Equal bytes are equal units; only the first differing unit needs decoding.
  std::size_t i = 0;
  while (i + 4 <= units && std::memcmp(a.data() + 2 * i, b.data() + 2 * i, 8) == 0) i += 4;
  for (; i < units; ++i) {
    const char16_t x = UnitAt(a, i), y = UnitAt(b, i);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Key order between keys held in two pieces each (a folder and a name), as if each were whole.
inline int CompareKeys(std::string_view a, std::string_view a_rest, std::string_view b, std::string_view b_rest) {
  for (;;) {
    if (a.empty()) std::swap(a, a_rest);
    if (b.empty()) std::swap(b, b_rest);
    if (a.empty() || b.empty()) return a.empty() ? (b.empty() ? 0 : -1) : 1;
    const std::size_t common = std::min(a.size(), b.size());
    const int order = CompareKeys(a.substr(0, common), b.substr(0, common));
    if (order != 0) return order;
    a.remove_prefix(common);
    b.remove_prefix(common);
  }
}

// The bytes of a UTF-16LE key up to and with its last '/', or none.
inline std::size_t FolderBytes(const char* le_bytes, std::size_t units) {
  for (std::size_t i = units; i > 0; --i) {
    if (le_bytes[2 * (i - 1)] == '/' && le_bytes[2 * (i - 1) + 1] == 0) return 2 * i;
  }
  return 0;
}

// A key as the file holds it: UTF-16LE. On little-endian hosts that is the text's own memory.
class LittleEndianKey {
 public:
  explicit LittleEndianKey(std::u16string_view key) {
    if constexpr (std::endian::native == std::endian::little) {
      bytes_ = std::string_view(reinterpret_cast<const char*>(key.data()), 2 * key.size());
    } else {
      copy_.resize(2 * key.size());
      char* p = copy_.data();
      for (char16_t c : key) {
        *p++ = static_cast<char>(c & 0xFF);
        *p++ = static_cast<char>(c >> 8);
      }
      bytes_ = copy_;
    }
  }
  std::string_view bytes() const { return bytes_; }

 private:
  std::string copy_;
  std::string_view bytes_;
};

inline uint64_t HashKey(std::string_view le_bytes) { return std::hash<std::string_view>()(le_bytes); }

// Open addressing over the added keys' numbers: a power-of-two table of slots {high half of the
// key's hash, entry + 1}, 0 marking an empty slot.
template <class Slots>
void PlaceSlot(Slots& slots, uint64_t h, uint32_t entry) {
  const std::size_t mask = slots.size() - 1;
  std::size_t i = h & mask;
  while (slots[i].entry != 0) i = (i + 1) & mask;  // keys are unique
  slots[i] = typename Slots::value_type{static_cast<uint32_t>(h >> 32), entry + 1};
}

// The entry whose key `is_key` accepts among those hashed to `h`, or kNone.
template <class Slots, class IsKey>
uint32_t ProbeSlots(const Slots& slots, uint64_t h, IsKey is_key) {
  if (slots.empty()) return DuplicateHashCache::kNone;
  const auto tag = static_cast<uint32_t>(h >> 32);
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = h & mask; slots[i].entry != 0; i = (i + 1) & mask) {
    if (slots[i].tag == tag && is_key(slots[i].entry - 1)) return slots[i].entry - 1;
  }
  return DuplicateHashCache::kNone;
}

constexpr std::size_t EncodedLength(std::size_t key_units, std::size_t sample, std::size_t hash) {
  return 4 + 2 * key_units + kFixedAfterKey + 4 + sample + 4 + hash;
}

inline constexpr std::size_t kMaxEntryBytes = EncodedLength(kCacheMaxKeyUnits, kCacheMaxSampleKey, kCacheMaxHash);
inline constexpr std::size_t kMinEntryBytes = EncodedLength(1, 0, 0);
// A path of up to 180 units with a small file's sample key.
inline constexpr std::size_t kUsualEntryBytes = 1024;

// The high bit of each byte of `x` that lies strictly between `low` and `high` (both at most 128):
// per byte, no carry or borrow crosses into the next.
constexpr uint64_t BytesBetween(uint64_t x, uint64_t low, uint64_t high) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  const uint64_t low7 = x & (kOnes * 0x7F);
  return (kOnes * (127 + high) - low7) & ~x & (low7 + kOnes * (127 - low)) & (kOnes * 0x80);
}

// Eight bytes at a time and without branches: a rescan loads megabytes of sample keys.
inline bool AllLowerHex(const char* p, std::size_t n) {
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  uint64_t bad = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    std::memcpy(&x, p + i, 8);
    bad |= (BytesBetween(x, '0' - 1, '9' + 1) | BytesBetween(x, 'a' - 1, 'f' + 1)) ^ kHighBits;
  }
  bool ok = bad == 0;
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    ok &= (static_cast<unsigned char>(c - '0') < 10) | (static_cast<unsigned char>(c - 'a') < 6);
  }
  return ok;
}

// Four units at a time: a load reads every key of the file. A unit of 0 is the only one whose
// subtraction borrows from its own top bit while that bit was clear; a borrow out of a unit only
// follows a unit of 0, so the word test has no false answer.
inline bool HasNulUnit(const char* le_bytes, std::size_t units) {
  constexpr uint64_t kLowBits = 0x0001000100010001ull, kHighBits = 0x8000800080008000ull;
  uint64_t nul = 0;
  std::size_t i = 0;
  for (; i + 4 <= units; i += 4) {
    uint64_t x;
    std::memcpy(&x, le_bytes + 2 * i, 8);
    nul |= (x - kLowBits) & ~x & kHighBits;
  }
  bool tail = false;
  for (; i < units; ++i) tail |= (le_bytes[2 * i] | le_bytes[2 * i + 1]) == 0;
  return nul != 0 || tail;
}

// An entry's values as the format holds them; an empty sample key marks an entry the reader drops.
inline bool ValuesInForm(int64_t size, std::string_view sample_key, std::string_view hash) {
  return size >= 0 && (sample_key.empty() || IsCacheSampleKey(sample_key)) && IsCacheHashText(hash);
}

inline bool EncodableKey(std::u16string_view key) {
  return key.size() >= 1 && key.size() <= kCacheMaxKeyUnits && key.find(u'\0') == std::u16string_view::npos;
}

inline bool EncodableValues(const CachedHashEntry& values) {
  return ValuesInForm(values.size, values.sample_key, values.hash);
}

inline bool EncodableEntry(const AddedEntryView& entry) {
  return EncodableKey(entry.key) && ValuesInForm(entry.size, entry.sample_key, entry.hash);
}

// The fields after the key.
inline char* StoreValues(char* p, int64_t size, uint64_t modified_ticks, uint64_t cached_at,
                         std::string_view sample_key, std::string_view hash) {
  p = StoreU64(p, static_cast<uint64_t>(size));
  p = StoreU64(p, modified_ticks);
  p = StoreU64(p, cached_at);
  p = StoreU32(p, static_cast<uint32_t>(sample_key.size()));
  p = StoreBytes(p, sample_key);
  p = StoreU32(p, static_cast<uint32_t>(hash.size()));
  return StoreBytes(p, hash);
}

inline char* StoreValues(char* p, const CachedHashEntry& values) {
  return StoreValues(p, values.size, values.modified_ticks, values.cached_at, values.sample_key, values.hash);
}
}  // namespace sarnovel::hash
