#include "engine/src/hash/cache_format.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <numeric>

#include "engine/src/hash/hex_bytes.h"
#include "engine/src/hash/xxh32.h"

namespace sarnovel::hash {
namespace {

constexpr std::size_t kHeaderBytes = sizeof kCacheMagic + 4;
// From an entry's start: n, then the key, then size, ticks and cached-at, then s.
constexpr std::size_t kFixedAfterKey = 24;
constexpr std::size_t kCachedAtAfterKey = 16;

uint32_t LoadU32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

uint64_t LoadU64(const char* p) { return static_cast<uint64_t>(LoadU32(p + 4)) << 32 | LoadU32(p); }

char* StoreU32(char* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) *p++ = static_cast<char>(value >> (8 * i));
  return p;
}

char* StoreU64(char* p, uint64_t value) { return StoreU32(StoreU32(p, static_cast<uint32_t>(value)), value >> 32); }

char* StoreBytes(char* p, std::string_view bytes) {
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  return p + bytes.size();
}

char16_t UnitAt(std::string_view le_bytes, std::size_t i) {
  return static_cast<char16_t>(static_cast<unsigned char>(le_bytes[2 * i]) |
                               static_cast<unsigned char>(le_bytes[2 * i + 1]) << 8);
}

// Key order: code units as unsigned values, shorter first on an equal prefix.
int CompareKeys(std::string_view a, std::string_view b) {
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

uint64_t HashKey(std::string_view le_bytes) { return std::hash<std::string_view>()(le_bytes); }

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

std::size_t EncodedLength(std::size_t key_units, std::size_t sample, std::size_t hash) {
  return 4 + 2 * key_units + kFixedAfterKey + 4 + sample + 4 + hash;
}

// The high bit of each byte of `x` that lies strictly between `low` and `high` (both at most 128):
// per byte, no carry or borrow crosses into the next.
constexpr uint64_t BytesBetween(uint64_t x, uint64_t low, uint64_t high) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  const uint64_t low7 = x & (kOnes * 0x7F);
  return (kOnes * (127 + high) - low7) & ~x & (low7 + kOnes * (127 - low)) & (kOnes * 0x80);
}

// Eight bytes at a time and without branches: a rescan loads megabytes of sample keys.
bool AllLowerHex(const char* p, std::size_t n) {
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
bool HasNulUnit(const char* le_bytes, std::size_t units) {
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
bool ValuesInForm(int64_t size, std::string_view sample_key, std::string_view hash) {
  return size >= 0 && (sample_key.empty() || IsCacheSampleKey(sample_key)) && IsCacheHashText(hash);
}

bool EncodableKey(std::u16string_view key) {
  return key.size() >= 1 && key.size() <= kCacheMaxKeyUnits && key.find(u'\0') == std::u16string_view::npos;
}

bool EncodableValues(const CachedHashEntry& values) {
  return ValuesInForm(values.size, values.sample_key, values.hash);
}

bool EncodableEntry(const AddedEntryView& entry) {
  return EncodableKey(entry.key) && ValuesInForm(entry.size, entry.sample_key, entry.hash);
}

// The fields after the key.
char* StoreValues(char* p, int64_t size, uint64_t modified_ticks, uint64_t cached_at, std::string_view sample_key,
                  std::string_view hash) {
  p = StoreU64(p, static_cast<uint64_t>(size));
  p = StoreU64(p, modified_ticks);
  p = StoreU64(p, cached_at);
  p = StoreU32(p, static_cast<uint32_t>(sample_key.size()));
  p = StoreBytes(p, sample_key);
  p = StoreU32(p, static_cast<uint32_t>(hash.size()));
  return StoreBytes(p, hash);
}

char* StoreValues(char* p, const CachedHashEntry& values) {
  return StoreValues(p, values.size, values.modified_ticks, values.cached_at, values.sample_key, values.hash);
}

}  // namespace

bool IsCacheSampleKey(std::string_view text) {
  switch (text.size()) {
    case 8:
    case 300:
      return AllLowerHex(text.data(), text.size());
    case 17:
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
  char* p = StoreBytes(out.data(), std::string_view(kCacheSumMagic, sizeof kCacheSumMagic));
  p = StoreU64(p, length);
  StoreU32(p, xxh32);
  return out;
}

bool CacheChecksumMatches(std::string_view checksum, std::string_view file) {
  return checksum.size() == kCacheSumBytes && checksum == EncodeCacheChecksum(file);
}

// What a merge writes beside the loaded entries.
struct DuplicateHashCache::Plan {
  std::vector<uint32_t> added;  // indices of added_, in key order
  std::size_t later = 0;        // the caller's new entries that are written
  uint32_t count = 0;
  std::size_t bytes = kHeaderBytes;
};

// A merge's output: entries are built in a buffer of bounded size, handed on whenever the next
// entry would not fit.
class DuplicateHashCache::Pieces {
 public:
  static constexpr std::size_t kPieceBytes = 1 << 20;

  explicit Pieces(const CacheBytesSink& put) : put_(put) {}
  // Room for `bytes` more bytes, or null when handing on what the buffer holds failed.
  char* Room(std::size_t bytes) {
    if (buffer_.size() - used_ < bytes) {
      if (!Flush()) return nullptr;
      if (buffer_.size() < bytes) buffer_.resize(std::max(bytes, kPieceBytes));
    }
    return buffer_.data() + used_;
  }
  // The bytes up to `end` (inside the last Room) are written.
  void Commit(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }
  bool Flush() {
    const bool ok = used_ == 0 || put_(std::string_view(buffer_.data(), used_));
    used_ = 0;
    return ok;
  }

 private:
  const CacheBytesSink& put_;
  std::string buffer_;
  std::size_t used_ = 0;
};

DuplicateHashCache DuplicateHashCache::Decode(std::string bytes, uint64_t now, const CancelWord& cancel) {
  // Offsets are 32-bit; the loader never reads a file anywhere near that large.
  if (bytes.size() > UINT32_MAX || bytes.size() < kHeaderBytes ||
      std::memcmp(bytes.data(), kCacheMagic, sizeof kCacheMagic) != 0)
    return {};
  const uint32_t count = LoadU32(bytes.data() + sizeof kCacheMagic);
  if (count > kCacheMaxEntries) return {};

  DuplicateHashCache cache;
  std::vector<Place>& places = cache.places_;
  places.reserve(count);
  const char* data = bytes.data();
  const std::size_t end = bytes.size();
  std::size_t at = kHeaderBytes;
  for (uint32_t i = 0; i < count; ++i) {
    if (cancel.IsSet()) return {};
    if (end - at < 4) return {};
    const uint32_t units = LoadU32(data + at);
    if (units == 0 || units > kCacheMaxKeyUnits) return {};
    const std::size_t key_end = at + 4 + 2 * std::size_t{units};
    if (end - at < 4 + 2 * std::size_t{units} + kFixedAfterKey + 4) return {};
    if (HasNulUnit(data + at + 4, units)) return {};
    const auto size = static_cast<int64_t>(LoadU64(data + key_end));
    const uint64_t cached_at = LoadU64(data + key_end + kCachedAtAfterKey);
    const uint32_t sample_length = LoadU32(data + key_end + kFixedAfterKey);
    if (sample_length > kCacheMaxSampleKey) return {};
    std::size_t next = key_end + kFixedAfterKey + 4;
    if (end - next < std::size_t{sample_length} + 4) return {};
    const uint32_t hash_length = LoadU32(data + next + sample_length);
    if (hash_length > kCacheMaxHash) return {};
    const std::string_view sample(data + next, sample_length);
    next += sample_length + 4;
    if (end - next < hash_length) return {};
    // One damaged digit must not pass for a key or hash: a wrong one could hide duplicates.
    if (!ValuesInForm(size, sample, std::string_view(data + next, hash_length))) return {};
    if (cached_at <= now && now - cached_at <= kCacheMaxAge && sample_length >= 1) {
      places.push_back(Place{static_cast<uint32_t>(at), static_cast<uint16_t>(units),
                             static_cast<uint16_t>(sample_length | hash_length << kTextBits)});
      cache.kept_bytes_ += next + hash_length - at;
    }
    at = next + hash_length;
  }
  // Bytes past the counted entries mean the count or a length lied.
  if (at != end) return {};

  cache.image_ = std::move(bytes);
  cache.image_is_file_ = places.size() == count;
  const auto less = [&cache](const Place& a, const Place& b) {
    return CompareKeys(cache.KeyBytesOf(a), cache.KeyBytesOf(b)) < 0;
  };
  // A file this program wrote is in key order already; any other is sorted, first of equal keys kept.
  if (std::adjacent_find(places.begin(), places.end(), [&](const Place& a, const Place& b) { return !less(a, b); }) !=
      places.end()) {
    cache.image_is_file_ = false;
    std::stable_sort(places.begin(), places.end(), less);
    places.erase(std::unique(places.begin(), places.end(), [&](const Place& a, const Place& b) { return !less(a, b); }),
                 places.end());
    cache.kept_bytes_ = 0;
    for (const Place& place : places) {
      cache.kept_bytes_ +=
          EncodedLength(place.key_units, place.texts & ((1u << kTextBits) - 1), place.texts >> kTextBits);
    }
  }
  places.shrink_to_fit();
  return cache;
}

std::string_view DuplicateHashCache::KeyBytesOf(const Place& place) const {
  return std::string_view(image_.data() + place.offset + 4, 2 * std::size_t{place.key_units});
}

std::size_t DuplicateHashCache::ValuesAt(const Place& place) {
  return place.offset + 4 + 2 * std::size_t{place.key_units};
}

uint32_t DuplicateHashCache::LowerBound(uint32_t first, uint32_t last, std::string_view key) const {
  while (first < last) {
    const uint32_t middle = first + (last - first) / 2;
    if (CompareKeys(KeyBytes(middle), key) < 0) {
      first = middle + 1;
    } else {
      last = middle;
    }
  }
  return first;
}

uint32_t DuplicateHashCache::Find(std::u16string_view key) const {
  if (lookups_ended_ || places_.empty()) return kNone;
  const LittleEndianKey le(key);
  const std::string_view wanted = le.bytes();
  const auto count = static_cast<uint32_t>(places_.size());
  uint32_t at = std::min(cursor_.get(), count - 1);
  const int order = CompareKeys(KeyBytes(at), wanted);
  if (order != 0) {
    // Steps of doubling length away from the cursor, towards the key, then a bisection of the
    // last step: a key k entries away costs about 2 log2(k) comparisons. Past kLastStep the rest
    // is bisected whole, so a lookup in no order at all costs about log2(size) + 9.
    constexpr uint64_t kLastStep = 256;
    uint32_t first = 0, last = at;  // the key's place lies in [first, last]
    if (order < 0) {
      first = at + 1;
      last = count;
      for (uint64_t step = 1; step <= kLastStep && at + step < count; step *= 2) {
        const auto probe = static_cast<uint32_t>(at + step);
        if (CompareKeys(KeyBytes(probe), wanted) >= 0) {
          last = probe;
          break;
        }
        first = probe + 1;
      }
    } else {
      for (uint64_t step = 1; step <= kLastStep && step <= at; step *= 2) {
        const auto probe = static_cast<uint32_t>(at - step);
        if (CompareKeys(KeyBytes(probe), wanted) < 0) {
          first = probe + 1;
          break;
        }
        last = probe;
      }
    }
    at = LowerBound(first, last, wanted);
    if (at == count || KeyBytes(at) != wanted) {
      cursor_.set(at);
      return kNone;
    }
  }
  cursor_.set(at + 1);
  return at;
}

void DuplicateHashCache::ReleaseIndex() { lookups_ended_ = true; }

std::u16string DuplicateHashCache::Key(uint32_t entry) const {
  const std::string_view bytes = KeyBytes(entry);
  std::u16string key(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = UnitAt(bytes, i);
  return key;
}

CachedEntryView DuplicateHashCache::Entry(uint32_t entry) const {
  const Place& place = places_[entry];
  const char* p = image_.data() + ValuesAt(place);
  CachedEntryView view;
  view.size = static_cast<int64_t>(LoadU64(p));
  view.modified_ticks = LoadU64(p + 8);
  view.cached_at = LoadU64(p + 16);
  const std::size_t sample_length = place.texts & ((1u << kTextBits) - 1);
  p += kFixedAfterKey + 4;
  view.sample_key = std::string_view(p, sample_length);
  view.hash = std::string_view(p + sample_length + 4, place.texts >> kTextBits);
  return view;
}

DuplicateHashCache::TextBlocks& DuplicateHashCache::TextBlocks::operator=(const TextBlocks& other) {
  if (this == &other) return *this;
  blocks_.clear();
  for (const auto& block : other.blocks_) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
    std::memcpy(blocks_.back().get(), block.get(), kBlockBytes);
  }
  used_ = other.used_;
  return *this;
}

uint32_t DuplicateHashCache::TextBlocks::Allocate(std::size_t bytes) {
  if (blocks_.empty() || kBlockBytes - used_ < bytes) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
    used_ = 0;
  }
  const auto at = static_cast<uint32_t>((blocks_.size() - 1) * kBlockBytes + used_);
  used_ += bytes;
  return at;
}

uint32_t DuplicateHashCache::FindAdded(std::u16string_view key) const {
  if (added_slots_.empty()) return kNone;
  return ProbeSlots(added_slots_, HashKey(LittleEndianKey(key).bytes()),
                    [&](uint32_t a) { return added_[a].key == key; });
}

std::size_t DuplicateHashCache::Room() const {
  return kCacheMaxEntries - std::min<std::size_t>(kCacheMaxEntries, places_.size() + added_.size());
}

bool DuplicateHashCache::TakeAddedLater(const AddedEntries& entries) {
  if (!added_.empty() || later_ != nullptr || entries.size() > Room()) return false;
  later_ = &entries;
  return true;
}

void DuplicateHashCache::ReserveAdded(std::size_t keys) {
  const std::size_t admitted = places_.size() + added_.size();
  keys = std::min(keys, kCacheMaxEntries - std::min<std::size_t>(kCacheMaxEntries, admitted));
  if (keys == 0) return;
  keys += added_.size();
  added_.reserve(keys);
  std::size_t capacity = 16;
  while (capacity < 2 * keys) capacity *= 2;
  if (capacity <= added_slots_.size()) return;
  added_slots_.assign(capacity, Slot{});
  for (uint32_t a = 0; a < added_.size(); ++a) PlaceAdded(a);
}

void DuplicateHashCache::SetAdded(Added& added, const CachedHashEntry& values) {
  added.size = values.size;
  added.modified_ticks = values.modified_ticks;
  added.cached_at = values.cached_at;
  added.encodable = EncodableValues(values);
  if (!added.encodable) {
    // Never written; only the key's place among the admitted ones counts.
    added.sample_length = 0;
    added.hash_length = 0;
    return;
  }
  const std::string_view text = values.sample_key;
  added.sample_packed = IsPackableHex(text);
  const std::size_t room = added.sample_packed ? text.size() / 2 : text.size();
  // A later record of the key reuses the entry's own room when it fits.
  if (room > added.sample_room) {
    added.sample_at = added_samples_.Allocate(room);
    added.sample_room = static_cast<uint16_t>(room);
  }
  if (room == 0) {
    // Nothing to hold.
  } else if (added.sample_packed) {
    PackHex(text, added_samples_.At(added.sample_at));
  } else {
    std::memcpy(added_samples_.At(added.sample_at), text.data(), text.size());
  }
  added.sample_length = static_cast<uint16_t>(text.size());
  added.hash_length = static_cast<uint8_t>(values.hash.size());
  std::memcpy(added.hash, values.hash.data(), values.hash.size());
}

void DuplicateHashCache::IndexAdded(uint32_t added) {
  if (2 * added_.size() <= added_slots_.size()) {
    PlaceAdded(added);
    return;
  }
  // Grown by placing every added key again: amortised, and a first scan adds at most the limit.
  std::size_t capacity = std::max<std::size_t>(16, 2 * added_slots_.size());
  while (capacity < 2 * added_.size()) capacity *= 2;
  added_slots_.assign(capacity, Slot{});
  for (uint32_t a = 0; a < added_.size(); ++a) PlaceAdded(a);
}

void DuplicateHashCache::PlaceAdded(uint32_t added) {
  PlaceSlot(added_slots_, HashKey(LittleEndianKey(added_[added].key).bytes()), added);
}

void DuplicateHashCache::Record(uint32_t entry, std::u16string_view key, CachedHashEntry values) {
  RecordKey(entry, key, nullptr, std::move(values));
}

void DuplicateHashCache::RecordShared(uint32_t entry, const engine::SharedText& key, CachedHashEntry values) {
  RecordKey(entry, key.view(), &key, std::move(values));
}

void DuplicateHashCache::RecordKey(uint32_t entry, std::u16string_view key, const engine::SharedText* shared,
                                   CachedHashEntry values) {
  if (entry == kNone) entry = Find(key);
  if (entry != kNone) {
    if (change_.empty()) {
      change_.assign(places_.size(), 0);
      refreshed_at_.assign(places_.size(), 0);
    }
    const CachedEntryView loaded = Entry(entry);
    // A rescan mostly finds what it loaded: only the time is then new, and no text is kept.
    if (values.size == loaded.size && values.modified_ticks == loaded.modified_ticks &&
        values.sample_key == loaded.sample_key && values.hash == loaded.hash) {
      change_[entry] = kRefreshed;
      refreshed_at_[entry] = values.cached_at;
    } else {
      replaced_.push_back(std::move(values));
      change_[entry] = static_cast<uint32_t>(replaced_.size());
    }
    return;
  }
  const uint32_t added = FindAdded(key);
  if (added != kNone) {
    SetAdded(added_[added], values);
    return;
  }
  if (places_.size() + added_.size() >= kCacheMaxEntries) return;
  added_.push_back(Added{shared != nullptr ? *shared : engine::SharedText(key)});
  SetAdded(added_.back(), values);
  IndexAdded(static_cast<uint32_t>(added_.size() - 1));
}

bool DuplicateHashCache::PlanMerge(Plan* plan) const {
  plan->added.resize(added_.size());
  std::iota(plan->added.begin(), plan->added.end(), 0u);
  const auto less = [this](uint32_t a, uint32_t b) { return added_[a].key.view() < added_[b].key.view(); };
  if (!std::is_sorted(plan->added.begin(), plan->added.end(), less))
    std::sort(plan->added.begin(), plan->added.end(), less);
  std::erase_if(plan->added,
                [this](uint32_t a) { return !added_[a].encodable || !EncodableKey(added_[a].key.view()); });
  plan->count = static_cast<uint32_t>(plan->added.size());
  plan->bytes = kHeaderBytes;
  for (uint32_t a : plan->added) {
    plan->bytes += EncodedLength(added_[a].key.size(), added_[a].sample_length, added_[a].hash_length);
  }
  plan->bytes += kept_bytes_;
  plan->count += static_cast<uint32_t>(places_.size());
  plan->later = 0;
  if (later_ != nullptr) {
    AddedEntries::Digits digits;
    for (std::size_t i = 0; i < later_->size(); ++i) {
      const AddedEntryView entry = later_->At(i, digits);
      if (!EncodableEntry(entry)) continue;
      ++plan->later;
      plan->bytes += EncodedLength(entry.key.size(), entry.sample_key.size(), entry.hash.size());
    }
    plan->count += static_cast<uint32_t>(plan->later);
  }
  // Only replaced entries change the sums, so a rescan that only refreshed reads no entry here.
  bool same_lengths = true;
  for (uint32_t e = 0; e < change_.size(); ++e) {
    const uint32_t change = change_[e];
    if (change == 0 || change == kRefreshed) continue;
    const CachedEntryView loaded = Entry(e);
    const std::size_t units = KeyBytes(e).size() / 2;
    const CachedHashEntry& values = replaced_[change - 1];
    plan->bytes -= EncodedLength(units, loaded.sample_key.size(), loaded.hash.size());
    if (!EncodableValues(values)) {
      same_lengths = false;
      --plan->count;
      continue;
    }
    same_lengths = same_lengths && values.sample_key.size() == loaded.sample_key.size() &&
                   values.hash.size() == loaded.hash.size();
    plan->bytes += EncodedLength(units, values.sample_key.size(), values.hash.size());
  }
  return same_lengths;
}

bool DuplicateHashCache::Merge(const Plan& plan, Pieces& out, const CancelWord& cancel) const {
  char* p = out.Room(kHeaderBytes);
  if (p == nullptr) return false;
  p = StoreBytes(p, std::string_view(kCacheMagic, sizeof kCacheMagic));
  out.Commit(StoreU32(p, plan.count));
  std::size_t next_added = 0;
  // The caller's entries, the next one to write read once.
  std::size_t next_later = 0;
  AddedEntries::Digits digits;
  AddedEntryView later;
  bool later_read = false;
  const auto read_later = [&] {
    for (; !later_read && later_ != nullptr && next_later < later_->size(); ++next_later) {
      later = later_->At(next_later, digits);
      later_read = EncodableEntry(later);
      if (later_read) break;
    }
    return later_read;
  };
  const auto put_later = [&] {
    const LittleEndianKey le(later.key);
    p = out.Room(EncodedLength(later.key.size(), later.sample_key.size(), later.hash.size()));
    if (p == nullptr) return false;
    p = StoreU32(p, static_cast<uint32_t>(later.key.size()));
    p = StoreBytes(p, le.bytes());
    out.Commit(StoreValues(p, later.size, later.modified_ticks, later.cached_at, later.sample_key, later.hash));
    later_read = false;
    ++next_later;
    return true;
  };
  const auto put_added_before = [&](std::string_view key_bytes) {
    for (;;) {
      const bool has_added = next_added < plan.added.size();
      const bool has_later = read_later();
      if (!has_added && !has_later) return true;
      const LittleEndianKey later_le(has_later ? later.key : std::u16string_view());
      const LittleEndianKey added_le(has_added ? added_[plan.added[next_added]].key.view() : std::u16string_view());
      const bool take_later = has_later && (!has_added || CompareKeys(later_le.bytes(), added_le.bytes()) < 0);
      if (!key_bytes.empty() && CompareKeys(take_later ? later_le.bytes() : added_le.bytes(), key_bytes) > 0)
        return true;
      if (cancel.IsSet()) return false;
      if (take_later) {
        if (!put_later()) return false;
        continue;
      }
      const Added& added = added_[plan.added[next_added]];
      const LittleEndianKey& le = added_le;
      p = out.Room(EncodedLength(added.key.size(), added.sample_length, added.hash_length));
      if (p == nullptr) return false;
      p = StoreU32(p, static_cast<uint32_t>(added.key.size()));
      p = StoreBytes(p, le.bytes());
      p = StoreU64(p, static_cast<uint64_t>(added.size));
      p = StoreU64(p, added.modified_ticks);
      p = StoreU64(p, added.cached_at);
      p = StoreU32(p, added.sample_length);
      if (added.sample_length != 0) {
        const char* sample = added_samples_.At(added.sample_at);
        p = added.sample_packed ? StoreUnpackedHex(p, sample, added.sample_length)
                                : StoreBytes(p, std::string_view(sample, added.sample_length));
      }
      p = StoreU32(p, added.hash_length);
      out.Commit(StoreBytes(p, added.hash_text()));
      ++next_added;
    }
  };
  for (uint32_t e = 0; e < places_.size(); ++e) {
    const std::string_view key = KeyBytes(e);
    if (!put_added_before(key)) return false;
    if (cancel.IsSet()) return false;
    const uint32_t change = change_.empty() ? 0 : change_[e];
    const char* from = image_.data() + places_[e].offset;
    if (change == 0 || change == kRefreshed) {
      const CachedEntryView loaded = Entry(e);
      const std::size_t length = EncodedLength(key.size() / 2, loaded.sample_key.size(), loaded.hash.size());
      if ((p = out.Room(length)) == nullptr) return false;
      std::memcpy(p, from, length);
      if (change == kRefreshed) StoreU64(p + 4 + key.size() + kCachedAtAfterKey, refreshed_at_[e]);
      out.Commit(p + length);
      continue;
    }
    const CachedHashEntry& values = replaced_[change - 1];
    if (!EncodableValues(values)) continue;
    if ((p = out.Room(EncodedLength(key.size() / 2, values.sample_key.size(), values.hash.size()))) == nullptr)
      return false;
    p = StoreBytes(p, std::string_view(from, 4 + key.size()));
    out.Commit(StoreValues(p, values));
  }
  return put_added_before({}) && out.Flush();
}

bool DuplicateHashCache::PatchInPlace(const CancelWord& cancel) {
  for (uint32_t e = 0; e < change_.size(); ++e) {
    const uint32_t change = change_[e];
    if (change == 0) continue;
    if (cancel.IsSet()) return false;
    char* p = image_.data() + ValuesAt(places_[e]);
    if (change == kRefreshed) {
      StoreU64(p + kCachedAtAfterKey, refreshed_at_[e]);
    } else {
      StoreValues(p, replaced_[change - 1]);  // same lengths: the entry keeps its place
    }
  }
  return !cancel.IsSet();
}

bool DuplicateHashCache::Encode(std::string* out, const CancelWord& cancel) const& {
  Plan plan;
  PlanMerge(&plan);
  out->clear();
  out->reserve(plan.bytes);
  const CacheBytesSink append = [out](std::string_view bytes) {
    out->append(bytes);
    return true;
  };
  Pieces pieces(append);
  return Merge(plan, pieces, cancel);
}

bool DuplicateHashCache::Encode(std::string* out, const CancelWord& cancel) && {
  out->clear();
  bool whole_image = true;
  const CacheBytesSink append = [out, &whole_image, this](std::string_view bytes) {
    // The patched image is taken over rather than copied.
    if (whole_image && out->empty() && bytes.data() == image_.data() && bytes.size() == image_.size()) {
      *out = std::move(image_);
      return true;
    }
    whole_image = false;
    out->append(bytes);
    return true;
  };
  return std::move(*this).Encode(append, cancel);
}

bool DuplicateHashCache::Encode(const CacheBytesSink& put, const CancelWord& cancel) && {
  Plan plan;
  // The usual rescan keeps every loaded entry, adds none and changes only fixed-width fields:
  // the new file is then the loaded one with those fields rewritten.
  if (PlanMerge(&plan) && plan.added.empty() && plan.later == 0 && image_is_file_ && !image_.empty()) {
    const bool patched = PatchInPlace(cancel) && put(image_);
    *this = DuplicateHashCache();
    return patched;
  }
  // Only the merge reads the added keys from here on: their index goes before the pieces' buffer.
  std::vector<Slot>().swap(added_slots_);
  Pieces pieces(put);
  const bool merged = Merge(plan, pieces, cancel);
  *this = DuplicateHashCache();
  return merged;
}

std::string DuplicateHashCache::Encode() const {
  std::string out;
  Encode(&out, CancelWord());
  return out;
}

bool operator==(const DuplicateHashCache& a, const DuplicateHashCache& b) {
  if (a.size() != b.size()) return false;
  for (uint32_t e = 0; e < a.size(); ++e) {
    const CachedEntryView x = a.Entry(e), y = b.Entry(e);
    if (a.KeyBytes(e) != b.KeyBytes(e) || x.size != y.size || x.modified_ticks != y.modified_ticks ||
        x.cached_at != y.cached_at || x.sample_key != y.sample_key || x.hash != y.hash)
      return false;
  }
  return true;
}

DuplicateHashCache DecodeDuplicateHashCache(std::string bytes, uint64_t now, const CancelWord& cancel) {
  return DuplicateHashCache::Decode(std::move(bytes), now, cancel);
}

}  // namespace sarnovel::hash
