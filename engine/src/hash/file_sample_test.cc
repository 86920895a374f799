/*
 * Checks sample and edge keys against values computed straight from the bytes written to temporary
 * files. Samples are read through the C export, by way of SampleOf, while the edge and tail keys
 * call the C++ functions directly. The tests cover the sizes where the choice of bytes changes,
 * files whose length no longer matches the size passed in, and the argument and buffer rules of
 * the exports.
 */
#include "engine/src/hash/file_sample.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/src/hash/xxh32.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"
#include "sarnovel_core.h"

namespace sarnovel::hash {
namespace {

using platform::testing::PatternBytes;
using platform::testing::TempTree;

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // Taking the bytes as unsigned char keeps those from 0x80 up from turning negative, which would
  // index outside kDigits.
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string H(std::string_view bytes) { return Hash32Text(Xxh32(bytes.data(), bytes.size(), 0)); }

std::string SampleOf(const std::u16string& path, int64_t size) {
  // 300 digits and the terminating NUL. A failure comes back as "status N", which cannot pass for
  // a hex sample.
  char out[301];
  const sn_status status = sn_duplicate_sample_hex(path.c_str(), size, out, sizeof out);
  return status == SN_OK ? std::string(out) : "status " + std::to_string(status);
}

TEST(FileSample, KeysAtTheSizeBoundaries) {
  TempTree tree;
  struct Case {
    std::size_t size;
    std::string sample;      // the 150 sampled bytes
    std::string head_block;  // bytes behind the head key
    std::string tail_block;  // bytes behind the tail part, empty when it repeats the head
  };
  std::vector<Case> cases;
  // 150 and 151 lie on either side of the switch from a whole sample to three blocks, 4096 and
  // 4097 on either side of the switch from a repeated head key to a tail hash of its own.
  for (const std::size_t size : {std::size_t{0}, std::size_t{10}, std::size_t{150}, std::size_t{151}, std::size_t{1000},
                                 std::size_t{4096}, std::size_t{4097}}) {
    const std::string b = PatternBytes(size, static_cast<uint32_t>(size) + 1);
    // At 4097 bytes the tail block is bytes 1 to 4096, overlapping the head in all but one byte.
    // An empty tail_block stands for the repeated head.
    Case c{size, {}, b.substr(0, 4096), size > 4096 ? b.substr(size - 4096) : ""};
    if (size <= 150) {
      c.sample = b + std::string(150 - size, '\0');
    } else {
      c.sample = b.substr(0, 50) + b.substr(size / 2 - 25, 50) + b.substr(size - 50, 50);
    }
    cases.push_back(c);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // Must use the same seed as the loop above, size + 1, or the file would not hold the bytes the
    // expected keys were cut from.
    const std::string bytes = PatternBytes(c.size, static_cast<uint32_t>(c.size) + 1);
    const std::u16string path = platform::Utf8ToUtf16Lossless(tree.Write(std::to_string(c.size) + ".bin", bytes));
    EXPECT_EQ(SampleOf(path, static_cast<int64_t>(c.size)), Hex(c.sample));
    if (c.size <= 150) continue;
    std::string head;
    ASSERT_TRUE(HashFileEdge(path, static_cast<int64_t>(c.size), false, &head));
    EXPECT_EQ(head, H(c.head_block));
    // The head key just computed goes in as the item's prefix, which BuildTailSampleKey copies
    // rather than hashing the head again.
    duplicate::SampleWorkItem item{path, static_cast<int64_t>(c.size), "", head, {}};
    std::string second;
    ASSERT_TRUE(BuildTailSampleKey(item, &second));
    EXPECT_EQ(second, head + "|" + (c.tail_block.empty() ? head : H(c.tail_block)));
    EXPECT_EQ(SampleKeyHead(second), head);
  }
}

TEST(FileSample, WorkedOffsets) {
  // 151 bytes: [0,50), [50,100) and [101,151); byte 100 is never sampled.
  TempTree tree;
  std::string a = PatternBytes(151, 3);
  std::string b = a;
  // XOR with a nonzero value is sure to change the byte. Byte 100 falls in the gap between the
  // second and third blocks, so the samples still agree.
  b[100] ^= 0x5A;
  EXPECT_EQ(SampleOf(platform::Utf8ToUtf16Lossless(tree.Write("a", a)), 151),
            SampleOf(platform::Utf8ToUtf16Lossless(tree.Write("b", b)), 151));
  // Byte 101 is the first one of the last block, so the samples now differ; the change to byte 100
  // stays in place.
  b[101] ^= 0x5A;
  EXPECT_NE(SampleOf(platform::Utf8ToUtf16Lossless(tree.Write("a", a)), 151),
            SampleOf(platform::Utf8ToUtf16Lossless(tree.Write("b", b)), 151));
}

TEST(FileSample, EmptyAndTenZeroBytesShareASampleButNotAGroupKey) {
  TempTree tree;
  const std::string zeros(300, '0');
  EXPECT_EQ(SampleOf(platform::Utf8ToUtf16Lossless(tree.Write("empty", "")), 0), zeros);
  EXPECT_EQ(SampleOf(platform::Utf8ToUtf16Lossless(tree.Write("ten", std::string(10, '\0'))), 10), zeros);
  // The size in front is what keeps the two apart, since padding makes their samples identical.
  EXPECT_EQ(SampleGroupKey(0, zeros), "0 " + zeros);
  EXPECT_EQ(SampleGroupKey(10, zeros), "10 " + zeros);
  EXPECT_EQ(SampleGroupKey(-5, "k").substr(0, 3), "-5 ");
}

TEST(FileSample, SmallFileKeyTakesWhatTheFileHoldsNotTheWalksSize) {
  TempTree tree;
  const std::string grown = PatternBytes(200, 7), shrunk = PatternBytes(40, 8);
  // Size 10 picks the small-file branch, but the read is limited by the 200 bytes held and the 150
  // of the sample, so 150 bytes are taken.
  EXPECT_EQ(SampleOf(platform::Utf8ToUtf16Lossless(tree.Write("grown", grown)), 10), Hex(grown.substr(0, 150)));
  // The 40 bytes left are followed by 110 zeros to make 150; the stated size of 100 plays no part
  // in the padding.
  EXPECT_EQ(SampleOf(platform::Utf8ToUtf16Lossless(tree.Write("shrunk", shrunk)), 100),
            Hex(shrunk + std::string(110, '\0')));
}

TEST(FileSample, ShrunkFileFailsTheEdgeHash) {
  TempTree tree;
  const std::u16string path = platform::Utf8ToUtf16Lossless(tree.Write("f", PatternBytes(5000, 1)));
  std::string out = "unchanged";
  ASSERT_EQ(::truncate(tree.Path("f").c_str(), 3000), 0);
  // The tail of 5000 bytes starts at 904, where a file cut to 3000 holds just 2096 of the 4096
  // bytes wanted.
  EXPECT_FALSE(HashFileEdge(path, 5000, true, &out));
  EXPECT_EQ(out, "unchanged");
  duplicate::SampleWorkItem item{path, 5000, "", "head", {}};
  EXPECT_FALSE(BuildTailSampleKey(item, &out));
  EXPECT_EQ(out, "unchanged");
  EXPECT_FALSE(HashFileEdge(tree.Path16("missing"), 10, false, &out));
  // The file exists, so it is the negative size that is refused.
  EXPECT_FALSE(HashFileEdge(path, -1, false, &out));
}

TEST(FileSample, ExportArgumentRules) {
  TempTree tree;
  const std::u16string file = platform::Utf8ToUtf16Lossless(tree.Write("f", "x"));
  char out[512];
  uint64_t length = 0;
  struct Case {
    const char* name;
    sn_status got;
    sn_status want;
  };
  // The calls run while this array is being filled and share out and length, so just their
  // statuses can be compared in the loop. "12 ab" takes 5 characters and a NUL, which is why
  // capacity 5 is too small and 6 is enough.
  const Case cases[] = {
      {"sample: null path", sn_duplicate_sample_hex(nullptr, 1, out, 301), SN_INVALID_ARGUMENT},
      {"sample: capacity 300", sn_duplicate_sample_hex(file.c_str(), 1, out, 300), SN_BUFFER_TOO_SMALL},
      {"sample: negative size", sn_duplicate_sample_hex(file.c_str(), -1, out, 301), SN_INVALID_ARGUMENT},
      {"sample: missing file", sn_duplicate_sample_hex(tree.Path16("nope").c_str(), 1, out, 301), SN_FAILURE},
      {"group: null key", sn_duplicate_sample_group_key(1, nullptr, out, 512, &length), SN_INVALID_ARGUMENT},
      {"group: no room for NUL", sn_duplicate_sample_group_key(12, "ab", out, 5, &length), SN_BUFFER_TOO_SMALL},
      {"group: null length", sn_duplicate_sample_group_key(12, "ab", out, 6, nullptr), SN_OK},
      {"hash: null second", sn_duplicate_hash_group_key("a", nullptr, out, 512, &length), SN_INVALID_ARGUMENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
  // A call without a buffer reports the room needed: 5 characters, a space, 8 digits and the NUL
  // make 15. The next call passes that length as its capacity, so this one must come first.
  EXPECT_EQ(sn_duplicate_hash_group_key("12 ab", "055dcc02", nullptr, 0, &length), SN_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 15u);
  EXPECT_EQ(sn_duplicate_hash_group_key("12 ab", "055dcc02", out, length, &length), SN_OK);
  EXPECT_STREQ(out, "12 ab 055dcc02");
}

}  // namespace
}  // namespace sarnovel::hash
