/*
 * Compares the MD5 code with independent results: a table of known digests, OpenSSL and the md5sum
 * command. Inputs are texts, random buffers and temporary files, hashed through the context
 * functions and through the hexadecimal helpers of digest_text.h. The remaining tests cover files
 * that cannot be digested, where the output must stay untouched and two failures must not count as
 * equal.
 */
#include "app/foundation/formats/md5.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "app/foundation/formats/digest_text.h"
#include "platform/testing/child_checks.h"
#include "platform/testing/temp_tree.h"
#include "platform/testing/utf16.h"
#include "platform/text/ascii_case.h"

namespace sarnovel {
namespace {

using platform::testing::TempTree;

using platform::testing::U16;
using platform::testing::U8;

// Produces lower-case digits with its own loop, so an error in Md5DigestToHex cannot hide in both
// sides of a comparison.
std::string OpenSslMd5Hex(const std::string& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_md5(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 0xF];
  }
  return out;
}

// The path is put between single quotes for the shell, so it must not contain one itself.
std::string Md5sum(const std::string& path) {
  const std::string cmd = "md5sum '" + path + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return "popen failed";
  char buf[64] = {};
  // md5sum prints the digest before the file name, so the first 32 characters are all that is
  // needed.
  const size_t n = std::fread(buf, 1, 32, p);
  ::pclose(p);
  return std::string(buf, n);
}

std::string RandomBytes(std::mt19937& rng, size_t n) {
  std::string s(n, '\0');
  // The cast keeps the low byte of each generated number. The callers seed with constants, so
  // every run tests the same bytes.
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

TEST(Md5Test, Rfc1321Suite) {
  struct Case {
    const char* text;
    const char* digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Md5HexOfText(c.text, true), c.digest) << c.text;
    // The table holds lower-case digests only; the upper-case expectation is derived from the same
    // entry.
    const std::string upper = platform::AsciiUppered<char>(c.digest);
    EXPECT_EQ(Md5HexOfText(c.text, false), upper) << c.text;
  }
  EXPECT_EQ(Md5Hex("", 0, false), "D41D8CD98F00B204E9800998ECF8427E");
  Md5SelfTest();
}

// Sizes around the 64-byte block and the 56-byte padding boundary, fed whole and in pieces
// that straddle blocks.
TEST(Md5Test, RandomBuffersMatchOpenSsl) {
  std::mt19937 rng(1321);
  // 119 and 120 repeat the 55 and 56 boundary one block later: 119 bytes need 1 byte of padding,
  // 120 need 64.
  for (size_t n : {1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 1000, 4096, 100003}) {
    const std::string bytes = RandomBytes(rng, n);
    EXPECT_EQ(Md5Hex(bytes.data(), static_cast<int32_t>(n), true), OpenSslMd5Hex(bytes)) << n;
    Md5Context c;
    Md5Init(&c);
    for (size_t done = 0; done < n;) {
      // Pieces are 1 to 150 bytes long, cut to what remains. The 1 guarantees progress, and the
      // larger ones can fill a started block and still hold a whole one.
      const size_t piece = std::min<size_t>(n - done, 1 + rng() % 150);
      Md5Update(&c, reinterpret_cast<const unsigned char*>(bytes.data()) + done, static_cast<uint32_t>(piece));
      done += piece;
    }
    unsigned char digest[16];
    Md5Final(digest, &c);
    char hex[260];
    Md5DigestToHex(digest, hex, true);
    EXPECT_EQ(std::string(hex), OpenSslMd5Hex(bytes)) << n;
    // The raw bytes are counted, so state, bit count and buffered input must all be zero after
    // Md5Final.
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(&c);
    EXPECT_EQ(std::count(raw, raw + sizeof c, 0), static_cast<long>(sizeof c)) << "context not wiped";
  }
}

TEST(Md5Test, FilesMatchOpenSslAndMd5sum) {
  TempTree tree;
  std::mt19937 rng(7);
  // 0 covers the empty file, and 300001 bytes exceed four 64 KiB reads, so the digest is carried
  // across several of them.
  for (size_t n : {0, 1023, 1024, 1025, 2048, 300001}) {
    const std::string bytes = RandomBytes(rng, n);
    const std::string path = tree.Write("f" + std::to_string(n), bytes);
    const std::u16string hex = Md5HexOfFile(U16(path));
    EXPECT_EQ(hex, U16(OpenSslMd5Hex(bytes))) << n;
    EXPECT_EQ(hex, U16(Md5sum(path))) << n;
  }
}

TEST(Md5Test, UnreadableFilesLeaveTheDigestAndGiveZeros) {
  TempTree tree;
  const std::string folder = tree.Folder("folder");
  const std::string missing = tree.Path("missing");
  const std::string fifo = tree.Path("fifo");
  // Nothing ever opens the writing end, so a blocking open in Md5OfFile would hang the test here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {folder, missing, fifo, std::string("/dev/zero")}) {
    unsigned char digest[16];
    // The filler is neither zero nor a likely digest, so a changed byte shows in the count below.
    std::fill(digest, digest + 16, 0xA5);
    EXPECT_FALSE(Md5OfFile(U16(path).c_str(), digest)) << path;
    EXPECT_EQ(std::count(digest, digest + 16, 0xA5), 16) << path;
    // The text helper reports the same failure as 32 zeros, which cannot be told apart from a
    // digest by its form.
    EXPECT_EQ(Md5HexOfFile(U16(path)), std::u16string(32, u'0')) << path;
  }
}

TEST(Md5Test, FilesHaveSameMd5) {
  TempTree tree;
  const std::string a = tree.Write("a", "same bytes");
  const std::string copy = tree.Write("copy", "same bytes");
  const std::string other = tree.Write("other", "other bytes");
  const std::string d1 = tree.Folder("d1");
  const std::string d2 = tree.Folder("d2");
  EXPECT_TRUE(FilesHaveSameMd5(U16(a), U16(copy)));
  EXPECT_FALSE(FilesHaveSameMd5(U16(a), U16(other)));
  // Both folders give 32 zeros as text, so comparing the texts alone would wrongly call them
  // equal.
  EXPECT_FALSE(FilesHaveSameMd5(U16(d1), U16(d2)));
  EXPECT_FALSE(FilesHaveSameMd5(U16(a), U16(tree.Path("missing"))));
  EXPECT_FALSE(FilesHaveSameMd5(U16(tree.Path("missing")), U16(tree.Path("missing2"))));

  // Two files nobody may read both give 32 zeros, yet they are not the same.
  ::chmod(tree.root().c_str(), 0755);
  const std::string s1 = tree.Write("secret1", "x");
  const std::string s2 = tree.Write("secret2", "y");
  ::chmod(s1.c_str(), 0600);
  ::chmod(s2.c_str(), 0600);
  // Both results travel back as one text: "0" for not the same, a bar, then the digits for the
  // first file.
  const std::string report = platform::testing::ReportAsNobody(
      [&] { return std::to_string(FilesHaveSameMd5(U16(s1), U16(s2))) + "|" + U8(Md5HexOfFile(U16(s1))); });
  EXPECT_EQ(report, "0|" + std::string(32, '0'));
}

TEST(Md5Test, WideTextDigestUsesTheOemBytes) {
  // 中 in CP936 is D6 D0.
  EXPECT_EQ(Md5HexOfWideText(u"中", true), U16(OpenSslMd5Hex("\xD6\xD0")));
  // ASCII letters have the same bytes in CP936, so this is the suite's digest of "abc" in upper
  // case.
  EXPECT_EQ(Md5HexOfWideText(u"abc", false), u"900150983CD24FB0D6963F7D28E17F72");
}

}  // namespace
}  // namespace sarnovel
