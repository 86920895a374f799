#include "engine/src/hash/cache_format.h"

#include <gtest/gtest.h>

#include <cstring>

namespace sarnovel::hash {
namespace {

constexpr uint64_t kNow = 134'000'000'000'000'000;

CachedHashEntry Entry(uint64_t cached_at, std::string sample = "aabbccdd|11223344", std::string hash = "055dcc02") {
  return CachedHashEntry{4097, 638'000'000'000'000'000, cached_at, std::move(sample), std::move(hash)};
}

// The bytes of one entry, written field by field so the test does not lean on the encoder.
std::string RawEntry(std::u16string_view key, const CachedHashEntry& e) {
  std::string out;
  auto u32 = [&](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  auto u64 = [&](uint64_t v) { out.append(reinterpret_cast<const char*>(&v), 8); };
  u32(static_cast<uint32_t>(key.size()));
  for (char16_t c : key) out.append(reinterpret_cast<const char*>(&c), 2);
  u64(static_cast<uint64_t>(e.size));
  u64(e.modified_ticks);
  u64(e.cached_at);
  u32(static_cast<uint32_t>(e.sample_key.size()));
  out += e.sample_key;
  u32(static_cast<uint32_t>(e.hash.size()));
  out += e.hash;
  return out;
}

std::string Header(uint32_t count) {
  std::string out(kCacheMagic, sizeof kCacheMagic);
  out.append(reinterpret_cast<const char*>(&count), 4);
  return out;
}

TEST(CacheFormat, RoundTripKeepsEntriesInKeyOrder) {
  DuplicateHashCache cache;
  cache[u"/b/file"] = Entry(kNow - 5);
  cache[u"/a/\xDC80name"] = Entry(kNow - 1, std::string(300, '7'), "");
  cache[u"/a"] = Entry(kNow);
  const std::string bytes = EncodeDuplicateHashCache(cache);
  EXPECT_EQ(bytes.substr(0, 12), Header(3));
  EXPECT_EQ(bytes.substr(12, 4 + 4), RawEntry(u"/a", cache[u"/a"]).substr(0, 8)) << "map order: shortest key first";
  EXPECT_EQ(DecodeDuplicateHashCache(bytes, kNow), cache);
  EXPECT_EQ(EncodeDuplicateHashCache(DuplicateHashCache{}), Header(0));
}

TEST(CacheFormat, EntriesAreKeptOrDroppedOneByOne) {
  struct Case {
    const char* name;
    CachedHashEntry entry;
    bool kept;
  };
  const Case cases[] = {
      {"exactly 3 days old", Entry(kNow - kCacheMaxAge), true},
      {"one unit older", Entry(kNow - kCacheMaxAge - 1), false},
      {"written now", Entry(kNow), true},
      {"one second in the future", Entry(kNow + 10'000'000), false},
      {"no whole-file hash yet", Entry(kNow, "aabbccdd", ""), true},
      {"no sample key", Entry(kNow, "", "055dcc02"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = Header(2) + RawEntry(u"/x", c.entry) + RawEntry(u"/y", Entry(kNow));
    const DuplicateHashCache cache = DecodeDuplicateHashCache(bytes, kNow);
    EXPECT_EQ(cache.count(u"/x"), c.kept ? 1u : 0u);
    EXPECT_EQ(cache.count(u"/y"), 1u) << "a dropped entry does not end the reading";
  }
}

TEST(CacheFormat, FirstOfEqualKeysWins) {
  const std::string bytes = Header(2) + RawEntry(u"/x", Entry(kNow, "first")) + RawEntry(u"/x", Entry(kNow, "second"));
  EXPECT_EQ(DecodeDuplicateHashCache(bytes, kNow).at(u"/x").sample_key, "first");
}

// Every kind of damage drops the whole cache, not just the damaged entry.
TEST(CacheFormat, DamageGivesAnEmptyCache) {
  const std::string good = Header(2) + RawEntry(u"/x", Entry(kNow)) + RawEntry(u"/y", Entry(kNow));
  ASSERT_EQ(DecodeDuplicateHashCache(good, kNow).size(), 2u);
  auto with_u32_at = [&](std::size_t offset, uint32_t value) {
    std::string bytes = good;
    std::memcpy(bytes.data() + offset, &value, 4);
    return bytes;
  };
  const std::size_t second = 12 + RawEntry(u"/x", Entry(kNow)).size();
  const std::size_t sample_length_at = 12 + 4 + 4 + 24;
  const std::size_t hash_length_at = sample_length_at + 4 + Entry(kNow).sample_key.size();
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty file", ""},
      {"foreign magic", "BRDCACH2" + good.substr(8)},
      {"magic only", good.substr(0, 8)},
      {"count of 200,001", with_u32_at(8, 200'001)},
      {"count larger than the entries", with_u32_at(8, 3)},
      {"key length 0", with_u32_at(12, 0)},
      {"key length 32,769", with_u32_at(12, 32'769)},
      {"sample length 301", with_u32_at(sample_length_at, 301)},
      {"hash length 9", with_u32_at(hash_length_at, 9)},
      {"truncated in the last entry", good.substr(0, good.size() - 3)},
      {"truncated after the last key", good.substr(0, second + 4 + 4)},
      {"bytes after the last entry", good + "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(DecodeDuplicateHashCache(c.bytes, kNow).empty());
  }
  EXPECT_TRUE(DecodeDuplicateHashCache(Header(0), kNow).empty());
}

TEST(CacheFormat, WriterLeavesOutWhatTheReaderWouldReject) {
  DuplicateHashCache cache;
  cache[u"/ok"] = Entry(kNow);
  cache[std::u16string(kCacheMaxKeyUnits + 1, u'a')] = Entry(kNow);
  cache[u"/long-sample"] = Entry(kNow, std::string(301, 'a'));
  const DuplicateHashCache read = DecodeDuplicateHashCache(EncodeDuplicateHashCache(cache), kNow);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read.count(u"/ok"), 1u);
}

TEST(CacheFormat, CancelStopsLoadAndSave) {
  DuplicateHashCache cache;
  cache[u"/x"] = Entry(kNow);
  const std::string bytes = EncodeDuplicateHashCache(cache);
  uint32_t cancel = 1;
  MemoryByteSource source(bytes);
  EXPECT_TRUE(DecodeDuplicateHashCache(source, kNow, CancelWord(&cancel)).empty());
  struct NullSink : CacheByteSink {
    bool Write(const void*, std::size_t) override { return true; }
  } sink;
  EXPECT_FALSE(EncodeDuplicateHashCache(cache, sink, CancelWord(&cancel)));
}

}  // namespace
}  // namespace sarnovel::hash
