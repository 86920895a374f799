#include "engine/src/hash/cache_format.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>

#include "engine/src/hash/cache_bytes.h"
#include "engine/src/hash/cache_codec.h"
#include "engine/src/hash/hex_bytes.h"

namespace sarnovel::hash {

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

}  // namespace sarnovel::hash
