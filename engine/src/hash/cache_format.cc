#include "engine/src/hash/cache_format.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>

#include "engine/src/core/large_buffers.h"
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

// Key order between keys held in two pieces each (a folder and a name), as if each were whole.
int CompareKeys(std::string_view a, std::string_view a_rest, std::string_view b, std::string_view b_rest) {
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
std::size_t FolderBytes(const char* le_bytes, std::size_t units) {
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

constexpr std::size_t EncodedLength(std::size_t key_units, std::size_t sample, std::size_t hash) {
  return 4 + 2 * key_units + kFixedAfterKey + 4 + sample + 4 + hash;
}

constexpr std::size_t kMaxEntryBytes = EncodedLength(kCacheMaxKeyUnits, kCacheMaxSampleKey, kCacheMaxHash);
constexpr std::size_t kMinEntryBytes = EncodedLength(1, 0, 0);
// A path of up to 180 units with a small file's sample key.
constexpr std::size_t kUsualEntryBytes = 1024;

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

bool DecodeCacheChecksum(std::string_view checksum, uint64_t* length, uint32_t* xxh32) {
  if (checksum.size() != kCacheSumBytes ||
      checksum.substr(0, sizeof kCacheSumMagic) != std::string_view(kCacheSumMagic, sizeof kCacheSumMagic))
    return false;
  *length = LoadU64(checksum.data() + sizeof kCacheSumMagic);
  *xxh32 = LoadU32(checksum.data() + sizeof kCacheSumMagic + 8);
  return true;
}

// What a merge writes beside the loaded entries.
struct DuplicateHashCache::Plan {
  std::vector<uint32_t> added;  // indices of added_, in key order
  std::size_t later = 0;        // the caller's new entries that are written
  uint32_t count = 0;
  std::size_t bytes = kHeaderBytes;
};

// A merge's output: entries are built in a buffer of bounded size, handed on whenever the next
// entry would not fit. A small file goes out whole, in one write; a larger one in small pieces,
// whose extra writes cost nothing beside its bytes: a first scan saves its cache while it holds
// everything else it keeps. The buffer is never cleared first: every byte handed on was written.
class DuplicateHashCache::Pieces {
 public:
  static constexpr std::size_t kWholeFileBytes = 256 << 10;
  static constexpr std::size_t kPieceBytes = 64 << 10;

  Pieces(const CacheBytesSink& put, std::size_t file_bytes)
      : put_(put), piece_bytes_(file_bytes <= kWholeFileBytes ? file_bytes : kPieceBytes) {}
  // Room for `bytes` more bytes, or null when handing on what the buffer holds failed.
  char* Room(std::size_t bytes) {
    if (size_ - used_ < bytes) {
      if (!Flush()) return nullptr;
      if (size_ < bytes) {
        size_ = std::max(bytes, piece_bytes_);
        buffer_.reset(new char[size_]);
      }
    }
    return buffer_.get() + used_;
  }
  // The bytes up to `end` (inside the last Room) are written.
  void Commit(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.get()); }
  bool Flush() {
    const bool ok = used_ == 0 || put_(std::string_view(buffer_.get(), used_));
    used_ = 0;
    return ok;
  }

 private:
  const CacheBytesSink& put_;
  const std::size_t piece_bytes_;
  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;
  std::size_t used_ = 0;
};

// Bytes held whole in memory, read at increasing offsets.
class HeldBytes {
 public:
  explicit HeldBytes(std::string_view bytes) : bytes_(bytes) {}
  // [offset, offset + length), or null past the end.
  const char* At(uint64_t offset, std::size_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset ? bytes_.data() + offset : nullptr;
  }
  uint64_t size() const { return bytes_.size(); }
  // Whether the bytes end at `end`.
  bool EndsAt(uint64_t end) const { return end == bytes_.size(); }

 private:
  std::string_view bytes_;
};

// A source read from its start in pieces into one window, every byte read once, in order, and
// summed on the way: loading and saving a cache of tens of megabytes then hold only the window,
// which stays in the core's cache (and costs a few page faults, not hundreds), beside what they
// keep.
class SourceBytes {
 public:
  static constexpr std::size_t kWindowBytes = 256 << 10;
  static_assert(kWindowBytes >= 2 * kMaxEntryBytes, "an entry always fits beside what is done with");

  explicit SourceBytes(const CacheSource& source)
      : source_(source), window_(std::make_unique_for_overwrite<char[]>(kWindowBytes)) {}
  // [offset, offset + length), valid until the next call; offsets never go back and no length is
  // above kMaxEntryBytes. Null when the source holds fewer bytes or cannot be read.
  const char* At(uint64_t offset, std::size_t length) {
    if (offset < window_at_ || offset > source_.length() || length > source_.length() - offset ||
        length > kMaxEntryBytes)
      return nullptr;
    while (window_at_ + filled_ < offset + length) {
      if (filled_ == kWindowBytes) {
        // What lies before `offset` is done with: it was summed when it was read. The full window
        // does not reach offset + length, so that is more than kWindowBytes - kMaxEntryBytes.
        const auto done = static_cast<std::size_t>(std::min<uint64_t>(offset - window_at_, filled_));
        std::memmove(window_.get(), window_.get() + done, filled_ - done);
        filled_ -= done;
        window_at_ += done;
      }
      if (!ReadMore()) return nullptr;
    }
    return window_.get() + (offset - window_at_);
  }
  uint64_t size() const { return source_.length(); }
  // Whether the source ends at `end` and its bytes are the ones it was given as (length and
  // sum); the rest is read and summed first.
  bool EndsAt(uint64_t end) {
    if (end != source_.length()) return false;
    while (read_ < source_.length()) {
      window_at_ = read_;
      filled_ = 0;
      if (!ReadMore()) return false;
    }
    char more;
    return source_.ReadAt(&more, 1, read_) == 0 && sum_.Digest() == source_.xxh32();
  }

 private:
  bool ReadMore() {
    const auto wanted = static_cast<std::size_t>(std::min<uint64_t>(kWindowBytes - filled_, source_.length() - read_));
    if (wanted == 0) return false;
    const int64_t got = source_.ReadAt(window_.get() + filled_, wanted, read_);
    if (got <= 0 || static_cast<uint64_t>(got) > wanted) return false;
    sum_.Update(window_.get() + filled_, static_cast<std::size_t>(got));
    filled_ += static_cast<std::size_t>(got);
    read_ += static_cast<uint64_t>(got);
    return true;
  }

  const CacheSource& source_;
  std::unique_ptr<char[]> window_;
  uint64_t window_at_ = 0;  // the source offset of window_[0]
  std::size_t filled_ = 0;
  uint64_t read_ = 0;  // window_at_ + filled_
  Xxh32Stream sum_;
};

template <class Bytes>
bool DuplicateHashCache::DecodeFrom(Bytes& bytes, uint64_t now, const CancelWord& cancel) {
  const char* header = bytes.At(0, kHeaderBytes);
  if (header == nullptr || std::memcmp(header, kCacheMagic, sizeof kCacheMagic) != 0) return false;
  const uint32_t count = LoadU32(header + sizeof kCacheMagic);
  if (count > kCacheMaxEntries) return false;
  // No more entries than the bytes can hold: a count that lies reserves nothing it cannot fill.
  const auto entries = static_cast<std::size_t>(std::min<uint64_t>(count, bytes.size() / kMinEntryBytes));
  places_.reserve(entries);
  folder_at_.reserve(entries + 1);
  folder_at_.push_back(0);
  uint64_t at = kHeaderBytes;
  for (uint32_t i = 0; i < count; ++i) {
    if (cancel.IsSet()) return false;
    // Room for a usual entry, or the rest; a longer entry asks for room for the largest. Each
    // length is checked against the room before what it measures is read.
    const uint64_t rest = bytes.size() - at;
    auto room = static_cast<std::size_t>(std::min<uint64_t>(kUsualEntryBytes, rest));
    const char* p = bytes.At(at, room);
    const auto fits = [&](std::size_t length) {
      if (length > room && room < rest) {
        room = static_cast<std::size_t>(std::min<uint64_t>(kMaxEntryBytes, rest));
        p = bytes.At(at, room);
      }
      return p != nullptr && length <= room;
    };
    if (!fits(4)) return false;
    const uint32_t units = LoadU32(p);
    if (units == 0 || units > kCacheMaxKeyUnits) return false;
    const std::size_t key_bytes = 2 * std::size_t{units};
    if (!fits(4 + key_bytes + kFixedAfterKey + 4)) return false;
    if (HasNulUnit(p + 4, units)) return false;
    const uint32_t sample_length = LoadU32(p + 4 + key_bytes + kFixedAfterKey);
    if (sample_length > kCacheMaxSampleKey) return false;
    const std::size_t before_hash = kFixedAfterKey + 4 + sample_length + 4;
    if (!fits(4 + key_bytes + before_hash)) return false;
    const uint32_t hash_length = LoadU32(p + 4 + key_bytes + before_hash - 4);
    if (hash_length > kCacheMaxHash) return false;
    const std::size_t values_length = before_hash + hash_length;
    if (!fits(4 + key_bytes + values_length)) return false;
    const char* values = p + 4 + key_bytes;
    const auto size = static_cast<int64_t>(LoadU64(values));
    const uint64_t cached_at = LoadU64(values + kCachedAtAfterKey);
    const std::string_view sample(values + kFixedAfterKey + 4, sample_length);
    // One damaged digit must not pass for a key or hash: a wrong one could hide duplicates.
    if (!ValuesInForm(size, sample, std::string_view(values + before_hash, hash_length))) return false;
    if (cached_at <= now && now - cached_at <= kCacheMaxAge && sample_length >= 1) {
      const std::size_t folder_bytes = FolderBytes(p + 4, units);
      const std::size_t last = folder_at_.size() - 2;  // the last folder held, if any
      if (folder_at_.size() == 1 || folder_at_[last + 1] - folder_at_[last] != folder_bytes ||
          std::memcmp(folders_.data() + folder_at_[last], p + 4, folder_bytes) != 0) {
        folders_.append(p + 4, folder_bytes);
        folder_at_.push_back(static_cast<uint32_t>(folders_.size()));
      }
      places_.push_back(Place{static_cast<uint32_t>(at), static_cast<uint32_t>(folder_at_.size() - 2),
                              static_cast<uint32_t>(names_.size()), static_cast<uint32_t>(values_.size()),
                              static_cast<uint16_t>(units - folder_bytes / 2),
                              static_cast<uint16_t>(sample_length | hash_length << kTextBits)});
      names_.append(p + 4 + folder_bytes, key_bytes - folder_bytes);
      values_.append(values, values_length);
      kept_bytes_ += 4 + key_bytes + values_length;
    }
    at += 4 + key_bytes + values_length;
  }
  // Bytes past the counted entries mean the count or a length lied.
  if (!bytes.EndsAt(at)) return false;

  in_file_order_ = true;
  const auto less = [this](const Place& a, const Place& b) {
    const KeyPieces x = KeyOf(a), y = KeyOf(b);
    return (a.folder == b.folder ? CompareKeys(x.name, y.name) : CompareKeys(x.folder, x.name, y.folder, y.name)) < 0;
  };
  // A file this program wrote is in key order already; any other is sorted, first of equal keys kept.
  if (std::adjacent_find(places_.begin(), places_.end(), [&](const Place& a, const Place& b) { return !less(a, b); }) !=
      places_.end()) {
    in_file_order_ = false;
    std::stable_sort(places_.begin(), places_.end(), less);
    places_.erase(
        std::unique(places_.begin(), places_.end(), [&](const Place& a, const Place& b) { return !less(a, b); }),
        places_.end());
    kept_bytes_ = 0;
    for (const Place& place : places_) kept_bytes_ += PlacedLength(place);
  }
  places_.shrink_to_fit();
  return true;
}

DuplicateHashCache DuplicateHashCache::Decode(std::string_view bytes, uint64_t now, const CancelWord& cancel) {
  // Offsets are 32-bit; the loader never reads a file anywhere near that large.
  if (bytes.size() > UINT32_MAX) return {};
  DuplicateHashCache cache;
  cache.ReserveTexts(bytes.size());
  HeldBytes held(bytes);
  if (!cache.DecodeFrom(held, now, cancel)) return {};
  return cache;
}

DuplicateHashCache DuplicateHashCache::Decode(std::shared_ptr<const CacheSource> source, uint64_t now,
                                              const CancelWord& cancel) {
  if (source == nullptr || source->length() > UINT32_MAX) return {};
  DuplicateHashCache cache;
  cache.ReserveTexts(source->length());
  SourceBytes read(*source);
  if (!cache.DecodeFrom(read, now, cancel)) return {};
  // The keys can be read again from there once lookups end; the save finds them in file order.
  if (cache.in_file_order_ && !cache.places_.empty()) cache.source_ = std::move(source);
  return cache;
}

void DuplicateHashCache::ReserveTexts(uint64_t file_bytes) {
  // Neither text grows past the file: reserved once, they are never moved (the scan keeps views
  // of the values), and room never filled is never touched. Folders are few and grow as read.
  names_.reserve(file_bytes);
  values_.reserve(file_bytes);
}

std::size_t DuplicateHashCache::PlacedLength(const Place& place) const {
  return EncodedLength(KeyUnits(place), place.texts & ((1u << kTextBits) - 1), place.texts >> kTextBits);
}

std::size_t DuplicateHashCache::KeyUnits(const Place& place) const {
  return (folder_at_[place.folder + 1] - folder_at_[place.folder]) / 2 + place.name_units;
}

DuplicateHashCache::KeyPieces DuplicateHashCache::KeyOf(const Place& place) const {
  const uint32_t folder = folder_at_[place.folder];
  return KeyPieces{std::string_view(folders_.data() + folder, folder_at_[place.folder + 1] - folder),
                   std::string_view(names_.data() + place.name_at, 2 * std::size_t{place.name_units})};
}

int DuplicateHashCache::CompareEntryKey(uint32_t entry, std::string_view key) const {
  const KeyPieces pieces = KeyOf(places_[entry]);
  // Mostly the key lies in the entry's folder: only the names are then compared unit by unit.
  if (key.size() >= pieces.folder.size() && std::memcmp(key.data(), pieces.folder.data(), pieces.folder.size()) == 0)
    return CompareKeys(pieces.name, key.substr(pieces.folder.size()));
  return CompareKeys(pieces.folder, pieces.name, key, {});
}

uint32_t DuplicateHashCache::LowerBound(uint32_t first, uint32_t last, std::string_view key) const {
  while (first < last) {
    const uint32_t middle = first + (last - first) / 2;
    if (CompareEntryKey(middle, key) < 0) {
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
  const int order = CompareEntryKey(at, wanted);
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
        if (CompareEntryKey(probe, wanted) >= 0) {
          last = probe;
          break;
        }
        first = probe + 1;
      }
    } else {
      for (uint64_t step = 1; step <= kLastStep && step <= at; step *= 2) {
        const auto probe = static_cast<uint32_t>(at - step);
        if (CompareEntryKey(probe, wanted) < 0) {
          first = probe + 1;
          break;
        }
        last = probe;
      }
    }
    at = LowerBound(first, last, wanted);
    if (at == count || CompareEntryKey(at, wanted) != 0) {
      cursor_.set(at);
      return kNone;
    }
  }
  cursor_.set(at + 1);
  return at;
}

void DuplicateHashCache::ReleaseIndex() {
  lookups_ended_ = true;
  // The keys, much of what a load holds, are read again from the file by the save; the values
  // stay, as the scan reads them (and views them) until then.
  if (source_ != nullptr) {
    CacheText().swap(folders_);
    CacheText().swap(names_);
  }
}

std::string DuplicateHashCache::LoadedKeyBytes(uint32_t entry) const {
  const Place& place = places_[entry];
  if (!keys_released()) {
    const KeyPieces pieces = KeyOf(place);
    return std::string(pieces.folder) + std::string(pieces.name);
  }
  std::string bytes(2 * KeyUnits(place), '\0');
  for (std::size_t done = 0; done < bytes.size();) {
    const int64_t got = source_->ReadAt(bytes.data() + done, bytes.size() - done, place.offset + 4 + done);
    if (got <= 0) return {};
    done += static_cast<std::size_t>(got);
  }
  return bytes;
}

std::u16string DuplicateHashCache::Key(uint32_t entry) const {
  const std::string bytes = LoadedKeyBytes(entry);
  std::u16string key(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = UnitAt(bytes, i);
  return key;
}

CachedEntryView DuplicateHashCache::Entry(uint32_t entry) const {
  const Place& place = places_[entry];
  const char* p = values_.data() + place.value_at;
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
    if (!RefreshLoaded(entry, values.size, values.modified_ticks, values.cached_at, values.sample_key, values.hash)) {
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

bool DuplicateHashCache::Refresh(uint32_t entry, const CachedEntryView& values) {
  return entry != kNone && entry < places_.size() &&
         RefreshLoaded(entry, values.size, values.modified_ticks, values.cached_at, values.sample_key, values.hash);
}

bool DuplicateHashCache::RefreshLoaded(uint32_t entry, int64_t size, uint64_t modified_ticks, uint64_t cached_at,
                                       std::string_view sample_key, std::string_view hash) {
  if (change_.empty()) {
    change_.assign(places_.size(), 0);
    refreshed_at_.assign(places_.size(), 0);
  }
  const CachedEntryView loaded = Entry(entry);
  // A rescan mostly finds what it loaded: only the time is then new, and no text is kept.
  if (size != loaded.size || modified_ticks != loaded.modified_ticks || sample_key != loaded.sample_key ||
      hash != loaded.hash)
    return false;
  change_[entry] = kRefreshed;
  refreshed_at_[entry] = cached_at;
  return true;
}

void DuplicateHashCache::PlanMerge(Plan* plan) const {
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
  for (uint32_t e = 0; e < change_.size(); ++e) {
    const uint32_t change = change_[e];
    if (change == 0 || change == kRefreshed) continue;
    const CachedEntryView loaded = Entry(e);
    const std::size_t units = KeyUnits(places_[e]);
    const CachedHashEntry& values = replaced_[change - 1];
    plan->bytes -= EncodedLength(units, loaded.sample_key.size(), loaded.hash.size());
    if (!EncodableValues(values)) {
      --plan->count;
      continue;
    }
    plan->bytes += EncodedLength(units, values.sample_key.size(), values.hash.size());
  }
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
  // New entries up to a loaded key, or all of them without one.
  const auto put_added_before = [&](const KeyPieces* loaded_key) {
    for (;;) {
      const bool has_added = next_added < plan.added.size();
      const bool has_later = read_later();
      if (!has_added && !has_later) return true;
      const LittleEndianKey later_le(has_later ? later.key : std::u16string_view());
      const LittleEndianKey added_le(has_added ? added_[plan.added[next_added]].key.view() : std::u16string_view());
      const bool take_later = has_later && (!has_added || CompareKeys(later_le.bytes(), added_le.bytes()) < 0);
      if (loaded_key != nullptr &&
          CompareKeys(take_later ? later_le.bytes() : added_le.bytes(), {}, loaded_key->folder, loaded_key->name) > 0)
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
  // Once the keys were let go, each loaded entry is copied from the file read again, whose bytes
  // were only ever replaced whole and so are those loaded; if they are not (written into,
  // truncated, damaged since), its sum says so and the merge fails rather than put what was
  // never checked under a new checksum.
  std::optional<SourceBytes> file;
  if (keys_released()) file.emplace(*source_);
  const bool adds = !plan.added.empty() || plan.later != 0;
  for (uint32_t e = 0; e < places_.size(); ++e) {
    const Place& place = places_[e];
    const std::size_t units = KeyUnits(place);
    const std::size_t key_bytes = 2 * units;
    const std::size_t length = PlacedLength(place);
    const char* from = file ? file->At(place.offset, length) : nullptr;
    if (file && from == nullptr) return false;
    const KeyPieces key = from != nullptr ? KeyPieces{std::string_view(from + 4, key_bytes), {}} : KeyOf(place);
    const char* values = from != nullptr ? from + 4 + key_bytes : values_.data() + place.value_at;
    if (adds && !put_added_before(&key)) return false;
    if (cancel.IsSet()) return false;
    const uint32_t change = change_.empty() ? 0 : change_[e];
    if (change == 0 || change == kRefreshed) {
      if ((p = out.Room(length)) == nullptr) return false;
      char* const start = p;
      if (from != nullptr) {
        std::memcpy(p, from, length);  // as the file holds it
        p += 4 + key_bytes;
      } else {
        p = StoreU32(p, static_cast<uint32_t>(units));
        p = StoreBytes(StoreBytes(p, key.folder), key.name);
        std::memcpy(p, values, length - 4 - key_bytes);
      }
      if (change == kRefreshed) StoreU64(p + kCachedAtAfterKey, refreshed_at_[e]);
      out.Commit(start + length);
      continue;
    }
    const CachedHashEntry& replaced = replaced_[change - 1];
    if (!EncodableValues(replaced)) continue;
    if ((p = out.Room(EncodedLength(units, replaced.sample_key.size(), replaced.hash.size()))) == nullptr) return false;
    p = StoreU32(p, static_cast<uint32_t>(units));
    p = StoreBytes(StoreBytes(p, key.folder), key.name);
    out.Commit(StoreValues(p, replaced));
  }
  return put_added_before(nullptr) && (!file || file->EndsAt(source_->length())) && out.Flush();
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
  Pieces pieces(append, plan.bytes);
  return Merge(plan, pieces, cancel);
}

bool DuplicateHashCache::Encode(std::string* out, const CancelWord& cancel) && {
  out->clear();
  const CacheBytesSink append = [out](std::string_view bytes) {
    out->append(bytes);
    return true;
  };
  return std::move(*this).Encode(append, cancel);
}

bool DuplicateHashCache::Encode(const CacheBytesSink& put, const CancelWord& cancel) && {
  Plan plan;
  PlanMerge(&plan);
  // Only the merge reads the added keys from here on: their index goes before the pieces' buffer.
  std::vector<Slot>().swap(added_slots_);
  Pieces pieces(put, plan.bytes);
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
    if (a.LoadedKeyBytes(e) != b.LoadedKeyBytes(e) || x.size != y.size || x.modified_ticks != y.modified_ticks ||
        x.cached_at != y.cached_at || x.sample_key != y.sample_key || x.hash != y.hash)
      return false;
  }
  return true;
}

DuplicateHashCache DecodeDuplicateHashCache(std::string_view bytes, uint64_t now, const CancelWord& cancel) {
  return DuplicateHashCache::Decode(bytes, now, cancel);
}

}  // namespace sarnovel::hash
