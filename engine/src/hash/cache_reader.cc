#include "engine/src/hash/cache_format.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/src/hash/cache_bytes.h"
#include "engine/src/hash/cache_codec.h"

namespace sarnovel::hash {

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
