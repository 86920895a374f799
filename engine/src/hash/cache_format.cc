#include "engine/src/hash/cache_format.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace sarnovel::hash {
namespace {

bool ReadU32(CacheByteSource& source, uint32_t* value) {
  unsigned char b[4];
  if (!source.Read(b, sizeof b)) return false;
  *value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
  return true;
}

bool ReadU64(CacheByteSource& source, uint64_t* value) {
  uint32_t low = 0, high = 0;
  if (!ReadU32(source, &low) || !ReadU32(source, &high)) return false;
  *value = static_cast<uint64_t>(high) << 32 | low;
  return true;
}

bool ReadBytes(CacheByteSource& source, uint32_t length, std::string* out) {
  out->resize(length);
  return length == 0 || source.Read(out->data(), length);
}

// Read straight into the key: the file's UTF-16LE is the host's layout on little-endian machines.
bool ReadKey(CacheByteSource& source, uint32_t units, std::u16string* key) {
  key->resize(units);
  if (!source.Read(key->data(), std::size_t{units} * 2)) return false;
  if constexpr (std::endian::native == std::endian::big) {
    for (char16_t& c : *key) c = static_cast<char16_t>(c >> 8 | (c & 0xFF) << 8);
  }
  return true;
}

bool Keep(const CachedHashEntry& entry, uint64_t now) {
  return entry.cached_at <= now && now - entry.cached_at <= kCacheMaxAge && !entry.sample_key.empty();
}

class StringSink : public CacheByteSink {
 public:
  bool Write(const void* data, std::size_t length) override {
    out.append(static_cast<const char*>(data), length);
    return true;
  }
  std::string out;
};

bool WriteU32(CacheByteSink& sink, uint32_t value) {
  const unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                              static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  return sink.Write(b, sizeof b);
}

bool WriteU64(CacheByteSink& sink, uint64_t value) {
  return WriteU32(sink, static_cast<uint32_t>(value)) && WriteU32(sink, static_cast<uint32_t>(value >> 32));
}

bool Encodable(const std::u16string& key, const CachedHashEntry& entry) {
  return !key.empty() && key.size() <= kCacheMaxKeyUnits && entry.sample_key.size() <= kCacheMaxSampleKey &&
         entry.hash.size() <= kCacheMaxHash;
}

// The key as UTF-16LE, through a small buffer: no allocation per entry.
bool WriteKey(CacheByteSink& sink, const std::u16string& key) {
  char raw[512];
  for (std::size_t done = 0; done < key.size();) {
    const std::size_t n = std::min(key.size() - done, sizeof raw / 2);
    for (std::size_t i = 0; i < n; ++i) {
      raw[2 * i] = static_cast<char>(key[done + i] & 0xFF);
      raw[2 * i + 1] = static_cast<char>(key[done + i] >> 8);
    }
    if (!sink.Write(raw, 2 * n)) return false;
    done += n;
  }
  return true;
}

bool WriteEntry(CacheByteSink& sink, const std::u16string& key, const CachedHashEntry& entry) {
  return WriteU32(sink, static_cast<uint32_t>(key.size())) && WriteKey(sink, key) &&
         WriteU64(sink, static_cast<uint64_t>(entry.size)) && WriteU64(sink, entry.modified_ticks) &&
         WriteU64(sink, entry.cached_at) && WriteU32(sink, static_cast<uint32_t>(entry.sample_key.size())) &&
         sink.Write(entry.sample_key.data(), entry.sample_key.size()) &&
         WriteU32(sink, static_cast<uint32_t>(entry.hash.size())) && sink.Write(entry.hash.data(), entry.hash.size());
}

}  // namespace

bool MemoryByteSource::Read(void* out, std::size_t length) {
  if (length > bytes_.size()) return false;
  std::memcpy(out, bytes_.data(), length);
  bytes_.remove_prefix(length);
  return true;
}

DuplicateHashCache DecodeDuplicateHashCache(CacheByteSource& source, uint64_t now, const CancelWord& cancel) {
  char magic[sizeof kCacheMagic];
  if (!source.Read(magic, sizeof magic) || std::memcmp(magic, kCacheMagic, sizeof magic) != 0) return {};
  uint32_t count = 0;
  if (!ReadU32(source, &count) || count > kCacheMaxEntries) return {};

  DuplicateHashCache cache;
  for (uint32_t i = 0; i < count; ++i) {
    if (cancel.IsSet()) return {};
    uint32_t units = 0;
    if (!ReadU32(source, &units) || units == 0 || units > kCacheMaxKeyUnits) return {};
    std::u16string key;
    CachedHashEntry entry;
    uint64_t size = 0;
    uint32_t sample_length = 0, hash_length = 0;
    if (!ReadKey(source, units, &key) || !ReadU64(source, &size) || !ReadU64(source, &entry.modified_ticks) ||
        !ReadU64(source, &entry.cached_at) || !ReadU32(source, &sample_length) || sample_length > kCacheMaxSampleKey)
      return {};
    if (!ReadBytes(source, sample_length, &entry.sample_key) || !ReadU32(source, &hash_length) ||
        hash_length > kCacheMaxHash || !ReadBytes(source, hash_length, &entry.hash))
      return {};
    entry.size = static_cast<int64_t>(size);
    if (Keep(entry, now)) cache.emplace(std::move(key), std::move(entry));  // first of equal keys wins
  }
  // Bytes past the counted entries mean the count or a length lied.
  if (!source.AtEnd()) return {};
  return cache;
}

DuplicateHashCache DecodeDuplicateHashCache(std::string_view bytes, uint64_t now) {
  MemoryByteSource source(bytes);
  return DecodeDuplicateHashCache(source, now, CancelWord());
}

bool EncodeDuplicateHashCache(const DuplicateHashCache& cache, CacheByteSink& sink, const CancelWord& cancel) {
  uint32_t count = 0;
  for (const auto& [key, entry] : cache) {
    if (count == kCacheMaxEntries) break;
    if (Encodable(key, entry)) ++count;
  }
  if (!sink.Write(kCacheMagic, sizeof kCacheMagic) || !WriteU32(sink, count)) return false;
  uint32_t written = 0;
  for (const auto& [key, entry] : cache) {
    if (written == count) break;
    if (!Encodable(key, entry)) continue;
    if (cancel.IsSet()) return false;
    if (!WriteEntry(sink, key, entry)) return false;
    ++written;
  }
  return true;
}

std::string EncodeDuplicateHashCache(const DuplicateHashCache& cache) {
  StringSink sink;
  EncodeDuplicateHashCache(cache, sink, CancelWord());
  return std::move(sink.out);
}

}  // namespace sarnovel::hash
