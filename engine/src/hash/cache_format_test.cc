/*
 * Checks the byte format of the duplicate-hash cache by building files field by field and
 * comparing what reading, looking up and saving make of them. The main path runs from raw entries
 * to a file, through the decoder under a fixed clock into a cache, then through records applied to
 * looked-up entries, and ends with the saved bytes compared to an expected file. For merging,
 * limits and dropped entries the expected file comes from a plain ordered map that applies the
 * same records. Order matters in these tests: entries are looked up before the index is released,
 * and the save that consumes a cache comes after the one that leaves it usable.
 */
#include "engine/src/hash/cache_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "engine/src/hash/cache_contents.h"
#include "engine/src/hash/hash_cache.h"
#include "engine/src/hash/xxh32.h"
#include "platform/text/utf.h"

namespace sarnovel::hash {
namespace {

using testing::CacheContents;
using testing::Contents;

// A fixed clock, so whether an entry is too old or from the future does not depend on the day the
// tests run. One second is 10,000,000 units here, as the row for a future entry below shows.
constexpr uint64_t kNow = 134'000'000'000'000'000;

// Size and write time stay the same, so entries differ only by what a test passes. The default
// texts are a 17-character sample key and an 8-digit hash; the byte offsets worked out in the
// damage test rest on those lengths.
CachedHashEntry Entry(uint64_t cached_at, std::string sample = "aabbccdd|11223344", std::string hash = "055dcc02") {
  return CachedHashEntry{4097, 638'000'000'000'000'000, cached_at, std::move(sample), std::move(hash)};
}

// The bytes of one entry, written field by field so the test does not lean on the encoder.
std::string RawEntry(std::u16string_view key, const CachedHashEntry& e) {
  // An entry takes 4 bytes of key length, 2 per key unit, 24 for the three 8-byte numbers, then
  // each text behind its own 4-byte length. With key "/x" and the default texts that is 4 + 4 + 24
  // + 4 + 17 + 4 + 8 = 65 bytes.
  std::string out;
  // Appends the value's own memory bytes, so numbers stand in the host's byte order and nothing
  // pads one field from the next.
  auto u32 = [&](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  auto u64 = [&](uint64_t v) { out.append(reinterpret_cast<const char*>(&v), 8); };
  // The key length counts UTF-16 units while the text lengths further down count bytes: "/x" is
  // stored as 2 and followed by 4 bytes.
  u32(static_cast<uint32_t>(key.size()));
  for (char16_t c : key) out.append(reinterpret_cast<const char*>(&c), 2);
  // The cast keeps the bits of a negative size, so such an entry can still be written here and it
  // is left to the reader to refuse it.
  u64(static_cast<uint64_t>(e.size));
  u64(e.modified_ticks);
  u64(e.cached_at);
  u32(static_cast<uint32_t>(e.sample_key.size()));
  out += e.sample_key;
  u32(static_cast<uint32_t>(e.hash.size()));
  out += e.hash;
  return out;
}

// Gives 12 bytes: the 8-byte magic and a 4-byte count. The count is taken as told and not checked
// against any entries, and the 12 in the offsets below is this length.
std::string Header(uint32_t count) {
  std::string out(kCacheMagic, sizeof kCacheMagic);
  out.append(reinterpret_cast<const char*>(&count), 4);
  return out;
}

using FileEntries = std::vector<std::pair<std::u16string, CachedHashEntry>>;

// Keeps the order and the duplicates it is given, which a test needs in order to hand the reader a
// file that is unsorted or holds one key twice.
std::string RawFile(const FileEntries& entries) {
  std::string out = Header(static_cast<uint32_t>(entries.size()));
  for (const auto& [key, entry] : entries) out += RawEntry(key, entry);
  return out;
}

// Goes through the decoder, so the cache holds loaded entries and not recorded new ones; entries
// too old or in the future at kNow are already gone from it.
DuplicateHashCache Built(const FileEntries& entries) { return DecodeDuplicateHashCache(RawFile(entries), kNow); }

TEST(CacheFormat, RoundTripKeepsEntriesInKeyOrder) {
  // The file order is deliberately not the key order. The second key holds a surrogate without its
  // partner, so the round trip also shows that keys are carried as plain units and need not be
  // valid UTF-16.
  const FileEntries entries = {{u"/b/file", Entry(kNow - 5)},
                               {u"/a/\xDC80name", Entry(kNow - 1, std::string(300, '7'), "")},
                               {u"/a", Entry(kNow)}};
  const DuplicateHashCache cache = Built(entries);
  const CacheContents expected(entries.begin(), entries.end());
  EXPECT_EQ(Contents(cache), expected);
  const std::string bytes = cache.Encode();
  EXPECT_EQ(bytes.substr(0, 12), Header(3));
  // The 8 bytes after the header are the key length and two units. They match "/a" only if that
  // entry, last in the input, has been written first.
  EXPECT_EQ(bytes.substr(12, 4 + 4), RawEntry(u"/a", expected.at(u"/a")).substr(0, 8))
      << "map order: shortest key first";
  EXPECT_EQ(Contents(DecodeDuplicateHashCache(bytes, kNow)), expected);
  // With nothing to write, the file is still a whole one: a 12-byte header whose count is 0.
  EXPECT_EQ(DuplicateHashCache().Encode(), Header(0));
  // Lookups go by the exact key, through the image.
  EXPECT_EQ(cache.Entry(cache.Find(u"/b/file")).cached_at, kNow - 5);
  EXPECT_EQ(cache.Find(u"/b/File"), DuplicateHashCache::kNone);
  EXPECT_EQ(cache.Find(u"/b"), DuplicateHashCache::kNone);
}

// A lookup starts where the last one ended and steps out from there: every order of lookups, of
// keys present and absent, must find exactly the entry an ordered map would.
TEST(CacheFormat, LookupsInAnyOrderFindExactKeys) {
  // The folders hold 1, 8, 15 and so on up to 78 files, 474 keys in all, so the distance between
  // two lookups varies widely.
  FileEntries entries;
  std::vector<std::u16string> absent = {u"", u"/", u"/a", u"/zzzz", u"/d/", u"/\uFFFF"};
  for (int folder = 0; folder < 12; ++folder) {
    for (int file = 0; file < 1 + folder * 7; ++file) {
      char name[32];
      std::snprintf(name, sizeof name, "/d/%02d/f%03d", folder, file);
      std::u16string key = platform::Utf8ToUtf16Lossless(name);
      if (file % 5 == 3) key += u'\u00E9';  // units above ASCII sort after it
      entries.emplace_back(key, Entry(kNow));
      absent.push_back(key + u"x");  // between this key and the next
      // Cutting the last unit gives a key just before the present one: "/d/00/f000" becomes
      // "/d/00/f00". For a name ending in the accented letter it gives the same name without it,
      // which was never added.
      absent.push_back(key.substr(0, key.size() - 1));
    }
  }
  const DuplicateHashCache cache = Built(entries);
  std::vector<std::u16string> keys;
  for (uint32_t e = 0; e < cache.size(); ++e) keys.push_back(cache.Key(e));
  // The model below searches this list by halves, which needs it sorted. It also shows that entry
  // numbers follow key order, so a position in the list can be compared directly with what Find
  // returns.
  ASSERT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  // lower_bound stops at the first key not less than the one sought, so the equality test is what
  // tells a present key from the neighbour of an absent one.
  const auto expected = [&](const std::u16string& key) {
    const auto it = std::lower_bound(keys.begin(), keys.end(), key);
    return it != keys.end() && *it == key ? static_cast<uint32_t>(it - keys.begin()) : DuplicateHashCache::kNone;
  };
  std::vector<std::u16string> all = keys;
  all.insert(all.end(), absent.begin(), absent.end());
  std::vector<std::u16string> shuffled = all;
  // A fixed seed gives the same shuffle on every run, so a failing order can be repeated. The step
  // wraps at 32 bits by design, and the shift by 8 skips the low bits, which repeat soonest in a
  // generator of this kind.
  uint32_t seed = 7;
  for (std::size_t i = shuffled.size(); i > 1; --i) {
    seed = seed * 1103515245u + 12345u;
    std::swap(shuffled[i - 1], shuffled[(seed >> 8) % i]);
  }
  // A walk's order: each folder's files in order, the folders last first.
  std::vector<std::u16string> walk;
  for (int folder = 11; folder >= 0; --folder) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "/d/%02d/", folder);
    const std::u16string p = platform::Utf8ToUtf16Lossless(prefix);
    for (const auto& key : keys) {
      if (key.compare(0, p.size(), p) == 0) walk.push_back(key);
    }
  }
  std::vector<std::u16string> reversed(all.rbegin(), all.rend());
  std::vector<std::u16string> repeated;
  // Five lookups per key: the same key twice in a row, then the first key, the key again, and the
  // last key. This covers a search of no distance as well as the longest ones in both directions.
  for (const auto& key : keys) repeated.insert(repeated.end(), {key, key, keys.front(), key, keys.back()});
  const struct {
    const char* name;
    const std::vector<std::u16string>& order;
  } orders[] = {{"key order", all},
                {"reversed", reversed},
                {"shuffled", shuffled},
                {"walk order", walk},
                {"jumps to both ends", repeated}};
  // One cache serves all the orders, so the first lookup of an order starts wherever the previous
  // order left off.
  for (const auto& order : orders) {
    SCOPED_TRACE(order.name);
    for (const auto& key : order.order) {
      EXPECT_EQ(cache.Find(key), expected(key)) << platform::Utf16ToUtf8Lossless(key);
    }
  }
  const DuplicateHashCache copy = cache;
  EXPECT_EQ(copy.Find(keys[3]), 3u) << "a copy looks up on its own";
  EXPECT_EQ(DuplicateHashCache().Find(u"/d/00/f000"), DuplicateHashCache::kNone);
}

TEST(CacheFormat, EntriesAreKeptOrDroppedOneByOne) {
  struct Case {
    const char* name;
    CachedHashEntry entry;
    bool kept;
  };
  // The age limit is inclusive: an entry exactly kCacheMaxAge old stays and one unit more drops
  // it. A missing hash is allowed, but a missing sample key drops the entry even when it has a
  // hash.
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
    // The entry under test comes first, so finding "/y" proves that the reader stepped over a
    // dropped entry by its right length.
    const std::string bytes = Header(2) + RawEntry(u"/x", c.entry) + RawEntry(u"/y", Entry(kNow));
    const CacheContents cache = Contents(DecodeDuplicateHashCache(bytes, kNow));
    EXPECT_EQ(cache.count(u"/x"), c.kept ? 1u : 0u);
    EXPECT_EQ(cache.count(u"/y"), 1u) << "a dropped entry does not end the reading";
  }
}

TEST(CacheFormat, FirstOfEqualKeysWins) {
  const std::string bytes =
      Header(2) + RawEntry(u"/x", Entry(kNow, "11111111")) + RawEntry(u"/x", Entry(kNow, "22222222"));
  EXPECT_EQ(Contents(DecodeDuplicateHashCache(bytes, kNow)).at(u"/x").sample_key, "11111111");
}

// Every kind of damage drops the whole cache, not just the damaged entry.
TEST(CacheFormat, DamageGivesAnEmptyCache) {
  // The base file for the damage below: a 12-byte header and two entries of 65 bytes, 142 bytes in
  // all. It is decoded once undamaged, since an empty result would otherwise say nothing about the
  // damage.
  const std::string good = Header(2) + RawEntry(u"/x", Entry(kNow)) + RawEntry(u"/y", Entry(kNow));
  ASSERT_EQ(DecodeDuplicateHashCache(good, kNow).size(), 2u);
  // Copies the bytes with memcpy because an offset in the file need not be aligned for a 4-byte
  // number.
  auto with_u32_at = [&](std::size_t offset, uint32_t value) {
    std::string bytes = good;
    std::memcpy(bytes.data() + offset, &value, 4);
    return bytes;
  };
  // In numbers: the second entry starts at 12 + 65 = 77, the first entry's sample length lies at
  // 44, its hash length at 44 + 4 + 17 = 65 and its hash at 65 + 4 = 69, ending just where the
  // second entry starts.
  const std::size_t second = 12 + RawEntry(u"/x", Entry(kNow)).size();
  const std::size_t sample_length_at = 12 + 4 + 4 + 24;
  const std::size_t hash_length_at = sample_length_at + 4 + Entry(kNow).sample_key.size();
  const std::size_t hash_at = hash_length_at + 4;
  auto with_byte_at = [&](std::size_t offset, char value) {
    std::string bytes = good;
    bytes[offset] = value;
    return bytes;
  };
  // An entry whose texts have other lengths than the default one, in place of the first.
  auto with_first = [&](const CachedHashEntry& e) { return Header(2) + RawEntry(u"/x", e) + good.substr(second); };
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The texts' other forms are whole entries.
  ASSERT_EQ(DecodeDuplicateHashCache(with_first(Entry(kNow, std::string(300, '0'), "")), kNow).size(), 2u);
  ASSERT_EQ(DecodeDuplicateHashCache(with_first(Entry(kNow, "aabbccdd", "0123abcd")), kNow).size(), 2u);
  // Each row breaks one rule. The key length 0x7FFF asks for 65,534 bytes of a 142-byte file, so
  // it must be stopped by the end of the bytes, while a count of 3 runs out after two whole
  // entries. The negative size sets the top bit of the size field's eighth byte, at offset 27.
  const Case cases[] = {
      {"empty file", ""},
      {"foreign magic", "BRDCACH2" + good.substr(8)},
      {"magic only", good.substr(0, 8)},
      {"count of 200,001", with_u32_at(8, 200'001)},
      {"count larger than the entries", with_u32_at(8, 3)},
      {"key length 0", with_u32_at(12, 0)},
      {"key length 32,769", with_u32_at(12, 32'769)},
      {"key length past the end", with_u32_at(12, 0x7FFF)},
      {"sample length 301", with_u32_at(sample_length_at, 301)},
      {"hash length 9", with_u32_at(hash_length_at, 9)},
      // Every field in its form: a damaged digit or length that still parses is damage too.
      {"a NUL unit in a key", with_byte_at(12 + 4 + 2, '\0')},
      {"a negative size", with_byte_at(12 + 4 + 4 + 7, '\x80')},
      {"a non-hex byte in a sample key", with_byte_at(sample_length_at + 4 + 3, 'g')},
      {"an upper-case digit in a sample key", with_byte_at(sample_length_at + 4, 'A')},
      {"no bar between the sample key's halves", with_byte_at(sample_length_at + 4 + 8, '0')},
      {"a bar in a head key", with_first(Entry(kNow, "aabb|cdd"))},
      {"a sample key of 9 digits", with_first(Entry(kNow, "aabbccdd0"))},
      {"a sample key of 299 digits", with_first(Entry(kNow, std::string(299, '0')))},
      {"a non-hex byte in a 300-digit key", with_first(Entry(kNow, std::string(299, '0') + "-"))},
      {"a non-hex byte in a hash", with_byte_at(hash_at + 7, ' ')},
      {"an upper-case digit in a hash", with_byte_at(hash_at, 'F')},
      {"a hash of 7 digits", with_first(Entry(kNow, "aabbccdd", "055dcc0"))},
      {"truncated in the last entry", good.substr(0, good.size() - 3)},
      {"truncated after the last key", good.substr(0, second + 4 + 4)},
      {"bytes after the last entry", good + "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(DecodeDuplicateHashCache(c.bytes, kNow).empty());
  }
  // A whole file without entries gives the same empty cache as a damaged one.
  EXPECT_TRUE(DecodeDuplicateHashCache(Header(0), kNow).empty());

  // Keys are checked four units at a time with a unit-wise tail: a NUL unit anywhere in a key of
  // any length is damage, and a unit with one zero byte is not.
  for (std::size_t length = 1; length <= 11; ++length) {
    // A length of 11 is two groups of four and a tail of three, so the loops put the NUL unit at
    // each place of a group and of a tail.
    for (std::size_t at = 0; at < length; ++at) {
      SCOPED_TRACE("NUL unit " + std::to_string(at) + " of " + std::to_string(length));
      // U+0100 has one zero byte in each unit. A check that looked for zero bytes instead of zero
      // units would refuse this key, hence the assertion before the NUL is put in.
      std::u16string key(length, u'\u0100');
      ASSERT_EQ(DecodeDuplicateHashCache(RawFile({{key, Entry(kNow)}}), kNow).size(), 1u);
      key[at] = u'\0';
      EXPECT_TRUE(DecodeDuplicateHashCache(RawFile({{key, Entry(kNow)}}), kNow).empty());
      // U+8000 has only its top bit set, the bit that word-wise zero tests commonly use as their
      // flag, so it must not be taken for a NUL unit.
      key[at] = u'\u8000';
      EXPECT_EQ(DecodeDuplicateHashCache(RawFile({{key, Entry(kNow)}}), kNow).size(), 1u);
    }
  }
}

// Keys are checked eight bytes at a time with a scalar tail: every byte value, in each place of
// a word and of the tail, is taken only when it is a lower-case hex digit.
TEST(CacheFormat, SampleKeyFormTakesOnlyLowerCaseHexDigits) {
  const auto is_digit = [](int b) { return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f'); };
  // The three accepted forms: 300 digits, 8 digits, and two halves of 8 digits joined by a bar, 17
  // characters in all.
  const std::string small(300, 'f'), head = "0123abcd", two = "00ff00ff|abcdef09";
  EXPECT_TRUE(IsCacheSampleKey(small));
  EXPECT_TRUE(IsCacheSampleKey(head));
  EXPECT_TRUE(IsCacheSampleKey(two));
  for (int b = 0; b < 256; ++b) {
    // Since 300 is 37 words of 8 bytes and a tail of 4, the tail starts at 296. The places are
    // thus the start, middle and end of the first word, the start of the second, one inside, the
    // last byte of the last word and the last byte of the tail.
    for (const std::size_t at : {std::size_t{0}, std::size_t{3}, std::size_t{7}, std::size_t{8}, std::size_t{150},
                                 std::size_t{295}, std::size_t{299}}) {
      std::string key = small;
      key[at] = static_cast<char>(b);
      EXPECT_EQ(IsCacheSampleKey(key), is_digit(b)) << "byte " << b << " at " << at;
    }
    for (const std::size_t at : {std::size_t{0}, std::size_t{7}}) {
      std::string key = head;
      key[at] = static_cast<char>(b);
      EXPECT_EQ(IsCacheSampleKey(key), is_digit(b)) << "byte " << b << " at " << at << " of a head key";
    }
    std::string key = two;
    // Index 16 is the last digit of the second half, the one byte left over after two words of 8.
    key[16] = static_cast<char>(b);
    EXPECT_EQ(IsCacheSampleKey(key), is_digit(b)) << "byte " << b << " at the end of a two-level key";
  }
}

TEST(CacheFormat, WriterLeavesOutWhatTheReaderWouldReject) {
  DuplicateHashCache cache;
  // The only entry meant to survive. Each later one breaks a single rule of the reader: a key one
  // unit too long, a text of a wrong length or with a wrong digit, a negative size, or a NUL in
  // the key.
  cache.Record(DuplicateHashCache::kNone, u"/ok", Entry(kNow));
  cache.Record(DuplicateHashCache::kNone, std::u16string(kCacheMaxKeyUnits + 1, u'a'), Entry(kNow));
  cache.Record(DuplicateHashCache::kNone, u"/long-sample", Entry(kNow, std::string(301, 'a')));
  cache.Record(DuplicateHashCache::kNone, u"/odd-sample", Entry(kNow, "aabbccdx"));
  cache.Record(DuplicateHashCache::kNone, u"/odd-hash", Entry(kNow, "aabbccdd", "055DCC02"));
  cache.Record(DuplicateHashCache::kNone, u"/negative", CachedHashEntry{-1, 1, kNow, "aabbccdd", ""});
  // The length 5 is given because a string built from the bare literal would end before the NUL
  // and make the key valid.
  cache.Record(DuplicateHashCache::kNone, std::u16string(u"/nul\0", 5), Entry(kNow));
  // Reading the file back also checks the header. Had the writer counted an entry it left out, the
  // reader would run out of bytes and return an empty cache instead of one entry.
  const DuplicateHashCache read = DecodeDuplicateHashCache(cache.Encode(), kNow);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(Contents(read).count(u"/ok"), 1u);
}

TEST(CacheFormat, CancelStopsLoadAndSave) {
  const std::string bytes = RawFile({{u"/x", Entry(kNow)}});
  // A value other than zero asks for the stop, and it is set before each call, so no call depends
  // on timing.
  uint32_t cancel = 1;
  EXPECT_TRUE(DecodeDuplicateHashCache(bytes, kNow, CancelWord(&cancel)).empty());
  DuplicateHashCache cache = DecodeDuplicateHashCache(bytes, kNow);
  // Entry 0 is the only one loaded. Its new time gives the save a change to write.
  cache.Record(0, u"/x", Entry(kNow + 1));
  std::string out;
  // This save leaves the cache usable; the next one consumes it and so has to come second.
  EXPECT_FALSE(cache.Encode(&out, CancelWord(&cancel)));
  EXPECT_FALSE(std::move(cache).Encode(&out, CancelWord(&cancel))) << "the in-place rewrite stops too";
}

// What the cache did when it was an ordered map of keys to entries: the file decoded into the
// map, every record applied to it by key, the map encoded. The image, side table and merge must
// give the very same bytes.
struct Record {
  // The path as a scan would give it. It may still need a key made from it, as "/d//a" does.
  std::u16string path;
  CachedHashEntry values;
};

// The forms the reader accepts, spelled out apart from the code.
bool ModelInForm(const std::u16string& key, const CachedHashEntry& e) {
  const auto hex = [](std::string_view t) { return t.find_first_not_of("0123456789abcdef") == std::string_view::npos; };
  const std::string_view s = e.sample_key;
  // An empty sample key counts as well formed: the reader drops such an entry but goes on with the
  // file. In the 17-character form the bar stands at index 8 with digits at 0 to 7 and 9 to 16.
  const bool sample = s.empty() || ((s.size() == 8 || s.size() == 300) && hex(s)) ||
                      (s.size() == 17 && s[8] == '|' && hex(s.substr(0, 8)) && hex(s.substr(9)));
  return !key.empty() && key.size() <= kCacheMaxKeyUnits && key.find(u'\0') == std::u16string::npos && e.size >= 0 &&
         sample && (e.hash.empty() || (e.hash.size() == 8 && hex(e.hash)));
}

// New entries a test holds, as a scan holds its candidates: read only when the cache is encoded.
class HeldEntries final : public AddedEntries {
 public:
  // Keeps a reference to the list and copies nothing, so the list and the records it points to
  // must outlive the last save that reads them.
  explicit HeldEntries(const std::vector<const Record*>& records) : records_(records) {}
  std::size_t size() const override { return records_.size(); }
  // The path and hash in the result point into the record, but the sample key points into the
  // caller's digits, so it holds only until that room is used again.
  AddedEntryView At(std::size_t index, Digits& digits) const override {
    const Record& r = *records_[index];
    // Spelled out in the caller's room, as a packed key would be.
    const std::size_t sample = std::min(r.values.sample_key.size(), sizeof digits);
    std::memcpy(digits, r.values.sample_key.data(), sample);
    return AddedEntryView{
        r.path,       r.values.size, r.values.modified_ticks, r.values.cached_at, std::string_view(digits, sample),
        r.values.hash};
  }

 private:
  const std::vector<const Record*>& records_;
};

// The expected file, worked out in three steps: load what the reader would keep, apply the records
// in order, write what is in form. A damaged file loads nothing, so only the records remain.
std::string MapBasedSave(bool damaged, const FileEntries& entries, const std::vector<Record>& records) {
  CacheContents map;
  if (!damaged) {
    for (const auto& [key, e] : entries) {
      // The future test comes first because the times are unsigned: without it the subtraction
      // would wrap for a later time. emplace leaves a key that is already there alone, which makes
      // the first of duplicate keys win.
      if (e.cached_at <= kNow && kNow - e.cached_at <= kCacheMaxAge && !e.sample_key.empty()) map.emplace(key, e);
    }
  }
  for (const auto& r : records) {
    const std::u16string key = MakeCacheKey(r.path);
    const auto it = map.find(key);
    // A key already in the map is changed even when the map is full; only a new key needs room.
    if (it != map.end()) {
      it->second = r.values;
    } else if (map.size() < kCacheMaxEntries) {
      // The limit counts what is in the map at this moment, including entries that are left out of
      // the file further down for their form.
      map.emplace(key, r.values);
    }
  }
  std::string body;
  uint32_t count = 0;
  for (const auto& [key, e] : map) {
    // Entries not in form are skipped before they are counted, so the header has to be put in
    // front last, once the count is known.
    if (!ModelInForm(key, e)) continue;
    body += RawEntry(key, e);
    ++count;
  }
  return Header(count) + body;
}

// Works on a copy. The new time is 7 units past kNow, so a file holding such entries must be
// decoded at kNow + 7 or later, or they are dropped as being from the future.
CachedHashEntry Refreshed(CachedHashEntry e) {
  e.cached_at = kNow + 7;
  return e;
}

// Every row is saved through plain records and through records with shared paths, and where the
// row allows it with its new keys held by the caller. All of these must match the bytes from
// MapBasedSave.
TEST(CacheFormat, SavingMergesRecordsExactlyAsTheOrderedMapDid) {
  const CachedHashEntry a = Entry(kNow - 100, "a1a1a1a1|a2a2a2a2", "aaaaaaaa");
  const CachedHashEntry b = Entry(kNow - 200, std::string(300, 'b'), "");
  const CachedHashEntry c = Entry(kNow - 300, "c1c1c1c1", "");
  const CachedHashEntry changed{9, 9, kNow + 7, "dddddddd|eeeeeeee", "ffffffff"};  // same text lengths as `a`
  const CachedHashEntry longer{9, 9, kNow + 7, std::string(300, 'e'), "12345678"};
  const CachedHashEntry fresh{1, 2, kNow + 7, "f1f1f1f1", ""};
  const FileEntries sorted = {{u"/d/a", a}, {u"/d/b", b}, {u"/d/c", c}};
  // A small file's key: 300 lower-case hex digits.
  std::string hex_key;
  // Adds two digits per step, starting 0f1e2d, for 300 in all. The two patterns repeat after 16
  // and 13 steps, so the pair of them does not repeat within the 150 steps and a misplaced digit
  // shows.
  for (int i = 0; i < 150; ++i) hex_key += "0123456789abcdef"[i % 16], hex_key += "fedcba9876543210"[i % 13];
  const auto with_key = [](std::string key) { return CachedHashEntry{5, 6, kNow + 7, std::move(key), ""}; };

  // 200,000 keys but for three: the limit is reached part way through the new keys.
  FileEntries nearly_full;
  // Fills "/f/000000" to "/f/199996", which leaves room for exactly three new keys.
  for (int i = 0; i < static_cast<int>(kCacheMaxEntries) - 3; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "/f/%06d", i);
    nearly_full.emplace_back(platform::Utf8ToUtf16Lossless(name), Entry(kNow - 1, "5555aaaa", ""));
  }

  // Keys as long as a key may be, loaded and new: entries of tens of KiB between short ones, across
  // the pieces the save hands on.
  const std::u16string longest_a = u"/l/" + std::u16string(kCacheMaxKeyUnits - 3, u'a');
  const std::u16string longest_b = u"/l/" + std::u16string(kCacheMaxKeyUnits - 3, u'b');
  const std::u16string half_c = u"/l/" + std::u16string(kCacheMaxKeyUnits / 2, u'c');

  struct Case {
    const char* name;
    FileEntries entries;  // as the file holds them, in file order
    std::string damage;   // appended to the file: any bytes there make it damage
    // Applied in this order, which decides both the winner of a repeated key and which new keys
    // still find room.
    std::vector<Record> records;
  };
  // In the first limit row, "/z/5", "/z/4" and "/z/3" take the three free places, and "/z/2" and
  // "/z/1" are refused. The second record of "/z/4" still counts because its key is already in,
  // and the loaded keys change as usual. The file then holds the three in key order: "/z/3",
  // "/z/4", "/z/5".
  const Case cases[] = {
      {"every entry refreshed",
       sorted,
       "",
       {{u"/d/a", Refreshed(a)}, {u"/d/b", Refreshed(b)}, {u"/d/c", Refreshed(c)}}},
      {"nothing recorded", sorted, "", {}},
      {"one changed in place, one left", sorted, "", {{u"/d/a", changed}, {u"/d/c", Refreshed(c)}}},
      {"changed to longer texts", sorted, "", {{u"/d/c", longer}, {u"/d/a", Refreshed(a)}}},
      {"new keys between, before and after loaded ones",
       sorted,
       "",
       {{u"/d/bb", fresh}, {u"/a", fresh}, {u"/d/b", Refreshed(b)}, {u"/e", fresh}, {u"/d/", fresh}}},
      {"units above 0x7FFF sort after ASCII",
       {{u"/k/\uFF21", a}, {u"/k/z", b}},
       "",
       {{u"/k/\u00E9", fresh}, {u"/k/\U00010000", fresh}, {u"/k/Z", fresh}}},
      {"expired and future entries dropped, a key re-added",
       {{u"/d/a", a}, {u"/d/old", Entry(kNow - kCacheMaxAge - 1)}, {u"/d/soon", Entry(kNow + 1)}, {u"/d/c", c}},
       "",
       {{u"/d/old", fresh}, {u"/d/a", Refreshed(a)}}},
      {"first of duplicate keys wins, then is refreshed",
       {{u"/d/a", a}, {u"/d/a", b}, {u"/d/c", c}},
       "",
       {{u"/d/a", Refreshed(a)}}},
      {"duplicate keys, untouched", {{u"/d/c", c}, {u"/d/a", a}, {u"/d/c", b}}, "", {}},
      {"entry without a sample key", {{u"/d/a", a}, {u"/d/nokey", Entry(kNow, "", "")}}, "", {{u"/d/nokey", fresh}}},
      {"file out of key order", {{u"/d/c", c}, {u"/d/a", a}, {u"/d/b", b}}, "", {{u"/d/b", Refreshed(b)}}},
      {"keys that differ only in case stay apart",
       {{u"/d/Photo.JPG", a}, {u"/d/photo.jpg", b}},
       "",
       {{u"/d/PHOTO.jpg", fresh}, {u"/d/photo.jpg", Refreshed(b)}}},
      {"paths that need a key made",
       sorted,
       "",
       {{u"/d//a", changed}, {u"/d/x/../b", Refreshed(b)}, {u"/d/./new", fresh}}},
      {"a key recorded twice: the later wins",
       sorted,
       "",
       {{u"/n", fresh}, {u"/d/a", changed}, {u"/n", longer}, {u"/d/a", Refreshed(a)}}},
      {"texts the reader would reject are left out",
       sorted,
       "",
       {{u"/d/a", CachedHashEntry{1, 1, kNow, std::string(301, 's'), ""}},
        {u"/n", CachedHashEntry{1, 1, kNow, "5555aaaa", "123456789"}},
        {u"/m", CachedHashEntry{1, 1, kNow, "s", ""}},
        {u"/k", CachedHashEntry{1, 1, kNow, "5555aaaa", "1234567g"}},
        {u"/j", CachedHashEntry{-5, 1, kNow, "5555aaaa", ""}}}},
      {"damaged file: only the records", sorted, "x", {{u"/d/a", Refreshed(a)}, {u"/n", fresh}}},
      {"new sample keys of every form",
       sorted,
       "",
       {{u"/h/small", with_key(hex_key)},
        {u"/h/upper", with_key("ABCDEF01")},
        {u"/h/odd", with_key("abc")},
        {u"/h/two", with_key("0f0f0f0f|f0f0f0f0")},
        {u"/h/high", with_key("ff00fe01")},
        {u"/h/digit", with_key("9")}}},
      {"a new key's sample replaced by shorter, longer and hex texts",
       sorted,
       "",
       {{u"/h/a", with_key(hex_key)},
        {u"/h/b", with_key("xyz")},
        {u"/h/a", with_key("not hex")},
        {u"/h/b", with_key(hex_key)},
        {u"/h/a", with_key(std::string(300, 'x'))},
        {u"/h/b", with_key("ab")},
        {u"/h/c", with_key(std::string(301, 'a'))},
        {u"/h/c", with_key("cc")}}},
      {"keys of the longest form, loaded and new, between short ones",
       {{u"/d/a", a}, {longest_a, b}, {half_c, c}},
       "",
       {{longest_b, with_key(hex_key)}, {longest_a, Refreshed(b)}, {u"/m", fresh}, {u"/z", fresh}}},
      {"limit reached: new keys in record order, loaded ones still change",
       nearly_full,
       "",
       {{u"/z/5", fresh},
        {u"/z/4", fresh},
        {u"/f/000007", longer},
        {u"/z/3", fresh},
        {u"/z/2", fresh},
        {u"/z/4", changed},
        {u"/z/1", fresh},
        {u"/f/199996", Refreshed(Entry(kNow - 1, "5555aaaa", ""))}}},
      {"limit reached, each new key recorded once",
       nearly_full,
       "",
       {{u"/z/5", fresh}, {u"/z/4", with_key(hex_key)}, {u"/f/000007", longer}, {u"/z/3", fresh}, {u"/z/1", fresh}}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string file = RawFile(row.entries) + row.damage;
    const std::string expected = MapBasedSave(!row.damage.empty(), row.entries, row.records);
    DuplicateHashCache cache = DecodeDuplicateHashCache(file, kNow);
    for (const auto& r : row.records) RecordCacheEntry(cache, FindCacheEntry(cache, r.path), r.path, r.values);
    // Saves without consuming the cache, so the same records can then go through the consuming
    // save below, which may reuse the cache's memory.
    const std::string merged = cache.Encode();
    // Compares inside EXPECT_TRUE so that a failure prints two sizes. The nearly full rows make
    // files of about 12 MB, at 62 bytes an entry, and EXPECT_EQ would try to print their contents.
    EXPECT_TRUE(merged == expected) << "merged: " << merged.size() << " bytes, expected " << expected.size();
    std::string taken;
    ASSERT_TRUE(std::move(cache).Encode(&taken, CancelWord()));
    EXPECT_TRUE(taken == expected) << "taken: " << taken.size() << " bytes, expected " << expected.size();

    // The same records through paths held as shared texts, the side table reserved first: a new
    // entry keeps its key although every other holder of the path is gone before the save.
    DuplicateHashCache shared = DecodeDuplicateHashCache(file, kNow);
    {
      std::vector<engine::SharedText> paths(row.records.size());
      for (std::size_t i = 0; i < paths.size(); ++i) paths[i] = engine::SharedText(row.records[i].path);
      shared.ReserveAdded(row.records.size());
      for (std::size_t i = 0; i < paths.size(); ++i)
        RecordSharedCacheEntry(shared, FindCacheEntry(shared, paths[i]), paths[i], row.records[i].values);
    }
    std::string from_shared;
    ASSERT_TRUE(std::move(shared).Encode(&from_shared, CancelWord()));
    EXPECT_TRUE(from_shared == expected) << "shared: " << from_shared.size() << " bytes, expected " << expected.size();

    // The same with the new keys held by the caller and read only by the save, as a first scan
    // hands them over: loaded keys recorded, new ones admitted in record order and taken in key
    // order. Rows that record a new key twice or need a key made take the records' road.
    DuplicateHashCache later = DecodeDuplicateHashCache(file, kNow);
    std::vector<const Record*> fresh_records;
    bool holdable = true;
    for (const auto& r : row.records) {
      // A key that was loaded is not new; it is recorded by its entry further down.
      if (FindCacheEntry(later, r.path) != DuplicateHashCache::kNone) continue;
      holdable = holdable && IsCacheKeyForm(r.path);
      // Has to run before the push below, or a record would be compared with itself and no row
      // could be held.
      for (const Record* seen : fresh_records) holdable = holdable && seen->path != r.path;
      // New keys are admitted in record order up to the free places, as the map does it. This must
      // happen before the sort: with room for three, "/z/5", "/z/4" and "/z/3" get in and "/z/1"
      // does not, although it sorts first.
      if (fresh_records.size() < later.Room()) fresh_records.push_back(&r);
    }
    if (!holdable) continue;
    // The save merges held entries in the order they are handed over, so they must be in key order
    // by now.
    std::sort(fresh_records.begin(), fresh_records.end(),
              [](const Record* x, const Record* y) { return x->path < y->path; });
    HeldEntries held(fresh_records);
    ASSERT_TRUE(later.TakeAddedLater(held));
    EXPECT_FALSE(later.TakeAddedLater(held)) << "taken once";
    // Only loaded keys are recorded here. The new ones are already in the held list, and those
    // past the limit have to stay out, so both are passed over when the lookup finds nothing.
    for (const auto& r : row.records) {
      const uint32_t entry = FindCacheEntry(later, r.path);
      if (entry != DuplicateHashCache::kNone) RecordCacheEntry(later, entry, r.path, r.values);
    }
    // Both saves read the held entries, so At must give the same answer each time it is asked.
    EXPECT_TRUE(later.Encode() == expected) << "held, merged";
    std::string from_held;
    ASSERT_TRUE(std::move(later).Encode(&from_held, CancelWord()));
    EXPECT_TRUE(from_held == expected) << "held: " << from_held.size() << " bytes, expected " << expected.size();
  }
}

// A cache decoded from a source lets its keys go once lookups end; the save reads them again from
// the source, between the entries the reader dropped, and must write what the ordered map would.
TEST(CacheFormat, KeysLetGoAreReadAgainFromTheSource) {
  const CachedHashEntry a = Entry(kNow - 100, "a1a1a1a1|a2a2a2a2", "aaaaaaaa");
  const CachedHashEntry b = Entry(kNow - 200, std::string(300, 'b'), "");
  const CachedHashEntry c = Entry(kNow - 300, "c1c1c1c1", "");
  const CachedHashEntry longer{9, 9, kNow + 7, std::string(300, 'e'), "12345678"};
  const CachedHashEntry fresh{1, 2, kNow + 7, "f1f1f1f1", ""};
  // 3,003 units, or 6,006 bytes, for the key alone, so at the small piece sizes one key is spread
  // over very many reads.
  const std::u16string long_name = u"/l/" + std::u16string(3000, u'n');
  struct Case {
    const char* name;
    FileEntries entries;
    std::vector<Record> records;
    // Whether ReleaseIndex is expected to let the keys go. They stay when the kept keys do not
    // stand in key order in the file.
    bool keys_released;
  };
  const Case cases[] = {
      {"every entry refreshed",
       {{u"/d/a", a}, {u"/d/b", b}, {u"/d/c", c}},
       {{u"/d/a", Refreshed(a)}, {u"/d/b", Refreshed(b)}, {u"/d/c", Refreshed(c)}},
       true},
      {"some untouched, one changed to longer texts, new keys around and between",
       {{u"/d/a", a}, {u"/d/b", b}, {u"/d/c", c}, {u"/e/a", a}},
       {{u"/d/b", longer}, {u"/a", fresh}, {u"/d/bb", fresh}, {u"/z", fresh}, {u"/e/", fresh}},
       true},
      {"entries the reader dropped lie between the kept ones",
       {{u"/d/a", Entry(kNow - kCacheMaxAge - 1)},
        {u"/d/b", b},
        {u"/d/c", Entry(kNow + 1)},
        {u"/d/d", Entry(kNow, "", "")},
        {u"/d/e", c}},
       {{u"/d/e", Refreshed(c)}, {u"/d/c", fresh}},
       true},
      {"folders of every depth, a key without one, a long name",
       {{u"/", a}, {u"/a", b}, {u"/a/", c}, {u"/a/b", a}, {u"/a/b/c", b}, {u"/a0", c}, {long_name, a}, {u"x", b}},
       {{u"/a/", Refreshed(c)}, {u"/a/b/", fresh}, {long_name, longer}, {u"/a/b/c", Refreshed(b)}},
       true},
      {"file out of key order: the keys stay", {{u"/d/c", c}, {u"/d/a", a}}, {{u"/d/a", Refreshed(a)}}, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string file = RawFile(row.entries);
    const std::string expected = MapBasedSave(false, row.entries, row.records);
    // Pieces of one byte, of a few bytes and of more than the file: entries straddle reads.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
      SCOPED_TRACE(piece);
      DuplicateHashCache cache = testing::DecodeFromSource(file, piece, kNow);
      ASSERT_TRUE(cache == DecodeDuplicateHashCache(file, kNow));
      // Taken while the keys are still in memory, to be compared after they have been read again
      // from the source.
      const CacheContents loaded = Contents(cache);
      std::vector<uint32_t> found;
      // Lookups have to come before ReleaseIndex, after which Find returns kNone. The entry
      // numbers stay valid and are matched to the records by position.
      for (const auto& r : row.records) found.push_back(FindCacheEntry(cache, r.path));
      cache.ReleaseIndex();
      EXPECT_EQ(cache.keys_released(), row.keys_released);
      EXPECT_EQ(Contents(cache), loaded) << "keys are read again, values stay";
      for (std::size_t i = 0; i < row.records.size(); ++i)
        RecordCacheEntry(cache, found[i], row.records[i].path, row.records[i].values);
      // This save and the consuming one after it each need the released keys, so the source has to
      // be readable more than once.
      EXPECT_TRUE(cache.Encode() == expected) << "merged, the cache kept";
      std::string taken;
      ASSERT_TRUE(std::move(cache).Encode(&taken, CancelWord()));
      EXPECT_TRUE(taken == expected) << "taken: " << taken.size() << " bytes, expected " << expected.size();
    }
  }
}

// The keys let go are read again from the source only if it still holds every byte that was
// decoded: otherwise the file is not written, so bytes nobody checked never get a new checksum.
TEST(CacheFormat, ASourceChangedSinceTheLoadFailsTheSave) {
  const FileEntries entries = {{u"/d/a", Entry(kNow - 1)},
                               {u"/d/old", Entry(kNow - kCacheMaxAge - 1)},
                               {u"/d/b", Entry(kNow - 2, "b1b1b1b1", "")}};
  const std::string file = RawFile(entries);
  // The last digit of /d/a's hash, and the first of /d/old's sample key.
  const std::size_t a_hash = 12 + RawEntry(u"/d/a", entries[0].second).size() - 1;
  // In numbers: the entry of "/d/a" is 69 bytes, so its last byte is at 12 + 69 - 1 = 80. The next
  // entry starts at 81, and its sample key lies behind a 4-byte length, a 12-byte key, 24 bytes of
  // numbers and another length, at 125.
  const std::size_t old_sample = a_hash + 1 + 4 + 2 * 6 + 24 + 4;
  struct Case {
    const char* name;
    std::function<void(std::string&)> change;
  };
  // The first two rows put another valid hex digit in place of the old one, so the changed file
  // still parses and a check of the form alone would not notice.
  const Case cases[] = {
      {"a digit of an untouched entry's hash", [&](std::string& b) { b[a_hash] = b[a_hash] == '0' ? '1' : '0'; }},
      {"a byte of an entry the reader dropped",
       [&](std::string& b) { b[old_sample] = b[old_sample] == 'a' ? 'b' : 'a'; }},
      {"one byte shorter", [](std::string& b) { b.pop_back(); }},
      {"one byte longer", [](std::string& b) { b.push_back('x'); }},
      {"empty", [](std::string& b) { b.clear(); }},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // Held by the test as well as by the cache, so its bytes can be changed after the load. It
    // hands out 5 bytes at a time.
    const auto source = std::make_shared<testing::BytesSource>(file, 5);
    DuplicateHashCache cache = DuplicateHashCache::Decode(source, kNow, CancelWord());
    ASSERT_EQ(cache.size(), 2u);
    const uint32_t b = cache.Find(u"/d/b");
    cache.ReleaseIndex();
    // The dropped "/d/old" stands before "/d/b", out of key order, and yet the keys can go: the
    // two kept keys are in order between themselves.
    ASSERT_TRUE(cache.keys_released());
    // Only "/d/b" is refreshed, which gives the save something to write while "/d/a" remains an
    // entry carried over from the load.
    cache.Record(b, u"/d/b", Refreshed(Entry(kNow - 2, "b1b1b1b1", "")));
    row.change(source->bytes);
    std::string out;
    EXPECT_FALSE(cache.Encode(&out, CancelWord()));
    std::vector<std::string> pieces;
    // The same failure through the form that hands pieces to a callback. Only the result is
    // checked, so a caller must go by the returned value and not by the pieces it has received.
    EXPECT_FALSE(std::move(cache).Encode(
        [&pieces](std::string_view bytes) {
          pieces.emplace_back(bytes);
          return true;
        },
        CancelWord()));
  }
  // A source whose length or sum is not that of its bytes is no cache at all.
  struct Stated final : CacheSource {
    // Passes on the length and sum it is told while reading from the real bytes, so the two can be
    // made to disagree one at a time.
    Stated(const std::string& bytes, uint64_t length, uint32_t sum) : CacheSource(length, sum), inner(bytes, 64) {}
    int64_t ReadAt(char* out, std::size_t length, uint64_t offset) const override {
      return inner.ReadAt(out, length, offset);
    }
    testing::BytesSource inner;
  };
  // The sum covers the whole file, header included, with seed 0. The first check below uses the
  // true length and sum, so the empty results after it come from the one value that was altered.
  const uint32_t sum = Xxh32(file.data(), file.size(), 0);
  EXPECT_EQ(DuplicateHashCache::Decode(std::make_shared<Stated>(file, file.size(), sum), kNow, CancelWord()).size(),
            2u);
  EXPECT_TRUE(
      DuplicateHashCache::Decode(std::make_shared<Stated>(file, file.size(), sum ^ 1), kNow, CancelWord()).empty());
  EXPECT_TRUE(
      DuplicateHashCache::Decode(std::make_shared<Stated>(file, file.size() + 1, sum), kNow, CancelWord()).empty());
  EXPECT_TRUE(
      DuplicateHashCache::Decode(std::make_shared<Stated>(file, file.size() - 1, sum), kNow, CancelWord()).empty());
}

TEST(CacheFormat, HeldEntriesAreRefusedBesideRecordedNewKeysOrPastTheLimit) {
  const Record fresh{u"/n", CachedHashEntry{1, 2, kNow, "f1f1f1f1", ""}};
  const std::vector<const Record*> one = {&fresh};
  // Refers to the list above, which therefore has to live until the end of the test.
  HeldEntries held(one);
  DuplicateHashCache recorded;
  // One recorded new key is enough for the cache to refuse held ones, although there is plenty of
  // room.
  RecordCacheEntry(recorded, DuplicateHashCache::kNone, u"/m", fresh.values);
  EXPECT_FALSE(recorded.TakeAddedLater(held));

  std::string full = "BRDCACH3";
  const uint32_t count = kCacheMaxEntries;
  full.append(reinterpret_cast<const char*>(&count), 4);
  // The zero-padded numbers make file order equal key order. The last check needs that, because it
  // expects the save to give back exactly these bytes.
  for (uint32_t i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "/f/%06u", i);
    full += RawEntry(platform::Utf8ToUtf16Lossless(name), Entry(kNow - 1, "5555aaaa", ""));
  }
  DuplicateHashCache at_limit = DecodeDuplicateHashCache(full, kNow);
  ASSERT_EQ(at_limit.size(), kCacheMaxEntries);
  EXPECT_EQ(at_limit.Room(), 0u);
  EXPECT_FALSE(at_limit.TakeAddedLater(held));
  const std::vector<const Record*> none;
  HeldEntries empty(none);
  // An empty list needs no room, so it is accepted even at the limit, and the save that follows
  // must not be altered by it.
  EXPECT_TRUE(at_limit.TakeAddedLater(empty));
  EXPECT_TRUE(at_limit.Encode() == full);
}

// A rescan records every file by the entry its lookup found, so the lookup table can go first.
TEST(CacheFormat, RecordsByLookedUpEntriesNeedNoIndex) {
  const FileEntries loaded = {{u"/d/a", Entry(kNow - 100)}, {u"/d/b", Entry(kNow - 200, "b1b1b1b1")}};
  const CachedHashEntry changed{9, 9, kNow + 7, "dddddddd|eeeeeeee", "ffffffff"};
  const CachedHashEntry fresh{1, 2, kNow + 7, "f1f1f1f1", ""};
  // Two caches from the same bytes get the same records; the only difference is that one lets its
  // index go first, so their saved files can be compared directly.
  DuplicateHashCache indexed = Built(loaded), released = Built(loaded);
  for (DuplicateHashCache* cache : {&indexed, &released}) {
    // Looked up before the release. The missing key gives kNone, and it is this value that makes
    // the later record a new entry.
    const uint32_t a = cache->Find(u"/d/a"), b = cache->Find(u"/d/b"), n = cache->Find(u"/d/new");
    ASSERT_NE(a, DuplicateHashCache::kNone);
    ASSERT_NE(b, DuplicateHashCache::kNone);
    ASSERT_EQ(n, DuplicateHashCache::kNone);
    if (cache == &released) cache->ReleaseIndex();
    cache->Record(a, u"/d/a", Refreshed(Entry(kNow - 100)));
    cache->Record(b, u"/d/b", changed);
    cache->Record(n, u"/d/new", fresh);
  }
  EXPECT_EQ(released.Find(u"/d/a"), DuplicateHashCache::kNone) << "no lookups once released";
  EXPECT_EQ(released.size(), 2u) << "the loaded entries stay";
  EXPECT_EQ(released.Encode(), indexed.Encode());
  // Decoded at kNow + 7 because all three entries now carry that time; at kNow they would be
  // dropped as being from the future.
  const CacheContents saved = Contents(DecodeDuplicateHashCache(released.Encode(), kNow + 7));
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved.at(u"/d/a"), Refreshed(Entry(kNow - 100)));
  EXPECT_EQ(saved.at(u"/d/b"), changed);
  EXPECT_EQ(saved.at(u"/d/new"), fresh);
}

// A rescan's refresh of an entry it found as loaded writes what a record of the same values does;
// any other value leaves the entry to a record of its own.
TEST(CacheFormat, RefreshTakesOnlyValuesEqualToTheLoadedEntryButForTheirTime) {
  const CachedHashEntry loaded = Entry(kNow - 100, "a1a1a1a1|a2a2a2a2", "aaaaaaaa");
  const FileEntries file = {{u"/d/a", loaded}, {u"/d/b", Entry(kNow - 200, "b1b1b1b1")}};
  struct Case {
    const char* name;
    // Alters one value of the view just before it is offered to Refresh; the row for the time
    // alone leaves it as it is.
    std::function<void(CachedEntryView&)> change;
    bool refreshed;
  };
  const Case cases[] = {
      {"only the time new", [](CachedEntryView&) {}, true},
      {"another size", [](CachedEntryView& v) { v.size += 1; }, false},
      {"another write time", [](CachedEntryView& v) { v.modified_ticks += 1; }, false},
      {"another sample key", [](CachedEntryView& v) { v.sample_key = "a1a1a1a1"; }, false},
      {"a hash where none was", [](CachedEntryView& v) { v.hash = ""; }, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // Three caches from the same file: one takes the refresh, one takes a full record of the same
    // values, and one is left alone as the measure for a refused refresh.
    DuplicateHashCache refreshed = Built(file), recorded = Built(file), untouched = Built(file);
    const uint32_t a = refreshed.Find(u"/d/a");
    ASSERT_NE(a, DuplicateHashCache::kNone);
    // The entry number is all that Refresh is given, so it must work after the index is gone.
    refreshed.ReleaseIndex();
    const CachedHashEntry values = Refreshed(loaded);
    // The view borrows its texts from values, which must stay alive as long as the view is used.
    CachedEntryView view{values.size, values.modified_ticks, values.cached_at, values.sample_key, values.hash};
    row.change(view);
    EXPECT_EQ(refreshed.Refresh(a, view), row.refreshed);
    if (!row.refreshed) {
      // A refused refresh must leave no trace, not even the new time, so the save has to equal
      // that of the untouched cache.
      EXPECT_EQ(refreshed.Encode(), untouched.Encode()) << "nothing recorded";
      continue;
    }
    recorded.Record(recorded.Find(u"/d/a"), u"/d/a", values);
    EXPECT_EQ(refreshed.Encode(), recorded.Encode());
    EXPECT_EQ(Contents(DecodeDuplicateHashCache(refreshed.Encode(), kNow + 7)).at(u"/d/a"), values);
  }
  DuplicateHashCache cache = Built(file);
  // A lookup that found nothing can be passed straight on: there is no entry to refresh, and the
  // answer is false.
  EXPECT_FALSE(cache.Refresh(DuplicateHashCache::kNone, CachedEntryView{}));
}

}  // namespace
}  // namespace sarnovel::hash
