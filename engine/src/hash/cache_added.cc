/*
 * Takes new hash records into the cache. A key among the loaded entries is refreshed or given a
 * replacement; another key goes to a list of added entries, found through a hash table of indexes
 * into that list. Sample texts lie in fixed-size blocks addressed by offset, so growing the
 * storage does not move them. Loaded and added entries share one limit.
 */
#include "engine/src/hash/cache_format.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/src/hash/cache_codec.h"
#include "engine/src/hash/hex_bytes.h"

namespace sarnovel::hash {

// Blocks are copied whole and in order, so offsets held by added entries mean the same in the
// copy. Without the self check, clearing would destroy the source.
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

// Returns an offset counted across all blocks: with two blocks and 10 bytes used in the second,
// kBlockBytes + 10. A text never spans two blocks, so a request may not exceed kBlockBytes, and
// the tail of a block it does not fit stays unused.
uint32_t DuplicateHashCache::TextBlocks::Allocate(std::size_t bytes) {
  if (blocks_.empty() || kBlockBytes - used_ < bytes) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
    used_ = 0;
  }
  const auto at = static_cast<uint32_t>((blocks_.size() - 1) * kBlockBytes + used_);
  used_ += bytes;
  return at;
}

// Must hash the key exactly as PlaceAdded does, or entries already placed would not be found.
uint32_t DuplicateHashCache::FindAdded(std::u16string_view key) const {
  if (added_slots_.empty()) return kNone;
  return ProbeSlots(added_slots_, HashKey(LittleEndianKey(key).bytes()),
                    [&](uint32_t a) { return added_[a].key == key; });
}

// The inner minimum keeps the unsigned subtraction from wrapping should the count exceed the
// limit.
std::size_t DuplicateHashCache::Room() const {
  return kCacheMaxEntries - std::min<std::size_t>(kCacheMaxEntries, places_.size() + added_.size());
}

// Keeps a pointer, not a copy, so the entries must outlive their use here. Refused once anything
// was added or another set was taken.
bool DuplicateHashCache::TakeAddedLater(const AddedEntries& entries) {
  if (!added_.empty() || later_ != nullptr || entries.size() > Room()) return false;
  later_ = &entries;
  return true;
}

// Sizes list and table in advance for that many further keys, cut to the room left. The table
// stays at most half full: 100 keys need 200 slots, so capacity doubles from 16 to 256.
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
  // Packed hex takes half the room, 32 bytes for 64 digits, while sample_length still records the
  // 64.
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

// Expects the entry to be in added_ already. A table of 16 holds eight; the ninth makes it 32 and
// places every entry again, the new one included.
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

// Passing kNone as the entry means the key is looked up first.
void DuplicateHashCache::RecordKey(uint32_t entry, std::u16string_view key, const engine::SharedText* shared,
                                   CachedHashEntry values) {
  if (entry == kNone) entry = Find(key);
  if (entry != kNone) {
    if (!RefreshLoaded(entry, values.size, values.modified_ticks, values.cached_at, values.sample_key, values.hash)) {
      replaced_.push_back(std::move(values));
      // Stores the position counted from one, since zero is what change_ starts with.
      // RefreshLoaded has sized change_ by now, even when it returned false.
      change_[entry] = static_cast<uint32_t>(replaced_.size());
    }
    return;
  }
  const uint32_t added = FindAdded(key);
  if (added != kNone) {
    SetAdded(added_[added], values);
    return;
  }
  // At the limit a new key is dropped silently; known keys can still be updated.
  if (places_.size() + added_.size() >= kCacheMaxEntries) return;
  added_.push_back(Added{shared != nullptr ? *shared : engine::SharedText(key)});
  SetAdded(added_.back(), values);
  IndexAdded(static_cast<uint32_t>(added_.size() - 1));
}

// False also when the values differ from the loaded ones; the caller must then record them in
// full.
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

}  // namespace sarnovel::hash
