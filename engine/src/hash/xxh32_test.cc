/*
 * Checks the hash on memory and on files through the C interface, and in pieces through
 * Xxh32Stream, against a libxxhash loaded at run time. HexOf and FileHexOf turn a C call into text
 * and ExpectedText prints the reference value in the same byte order, so hashes are compared as
 * strings. Other tests pin the order of argument checks, the point where cancelling takes effect
 * and the file kinds refused.
 */
#include "engine/src/hash/xxh32.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"
#include "sarnovel_core.h"

namespace sarnovel::hash {
namespace {

using platform::testing::PatternBytes;
using platform::testing::TempTree;

// Debian's libxxhash, loaded at run time so the reference stays the distribution's build.
class ReferenceXxh32 {
 public:
  using Fn = unsigned (*)(const void*, size_t, unsigned);
  ReferenceXxh32() {
    handle_ = ::dlopen("libxxhash.so.0", RTLD_NOW | RTLD_LOCAL);
    // A missing library and a missing symbol both leave fn_ null, so ok() covers the two and must
    // be asserted before operator() calls through the pointer.
    if (handle_ != nullptr) fn_ = reinterpret_cast<Fn>(::dlsym(handle_, "XXH32"));
  }
  ~ReferenceXxh32() {
    if (handle_ != nullptr) ::dlclose(handle_);
  }
  bool ok() const { return fn_ != nullptr; }
  // Seed 0 is fixed here, so agreement also shows that the C functions, which take no seed, hash
  // with 0.
  uint32_t operator()(const std::string& bytes) const { return fn_(bytes.data(), bytes.size(), 0); }

 private:
  void* handle_ = nullptr;
  Fn fn_ = nullptr;
};

// The hash text written out independently: bytes least significant first.
std::string ExpectedText(uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
  return text;
}

std::string HexOf(const std::string& bytes) {
  char out[9] = {};
  EXPECT_EQ(sn_xxhash32_hex(bytes.data(), bytes.size(), out, sizeof out), SN_OK);
  return out;
}

std::string FileHexOf(const std::u16string& path, uint32_t* cancel = nullptr) {
  char out[9] = {};
  const sn_status status = sn_xxhash32_file_cancelable(path.c_str(), out, sizeof out, cancel);
  // A failure becomes text such as "status 3", which cannot equal eight hex digits, so one
  // comparison checks both status and hash.
  return status == SN_OK ? std::string(out) : "status " + std::to_string(status);
}

TEST(Xxh32, AgreesWithLibxxhashForEveryLengthUpTo5000) {
  const ReferenceXxh32 reference;
  ASSERT_TRUE(reference.ok()) << "libxxhash.so.0 (package libxxhash0) is needed";
  const std::string data = PatternBytes(5000, 7);
  // Starts at 0, where the stream below gets no Update at all and Digest must still equal the hash
  // of empty input.
  for (std::size_t length = 0; length <= data.size(); ++length) {
    const std::string bytes = data.substr(0, length);
    const std::string expected = ExpectedText(reference(bytes));
    ASSERT_EQ(HexOf(bytes), expected) << "length " << length;
    Xxh32Stream stream;
    // Uneven pieces cross the 16-byte carry in every position.
    for (std::size_t at = 0; at < length; at += 7)
      stream.Update(bytes.data() + at, std::min<std::size_t>(7, length - at));
    ASSERT_EQ(Hash32Text(stream.Digest()), expected) << "streamed length " << length;
  }
}

TEST(Xxh32, FilesAgreeWithLibxxhashAcrossReadBlocks) {
  const ReferenceXxh32 reference;
  ASSERT_TRUE(reference.ok());
  TempTree tree;
  const std::size_t mib = 1 << 20;
  // 15, 16 and 17 surround one 16-byte stripe; the sizes around 1 << 20 end one byte short of 1
  // MiB, on it and one byte past it.
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{15}, std::size_t{16}, std::size_t{17}, mib - 1, mib, mib + 1, 3 * mib}) {
    SCOPED_TRACE(size);
    const std::string bytes = PatternBytes(size, static_cast<uint32_t>(size));
    const std::u16string path = platform::Utf8ToUtf16Lossless(tree.Write(std::to_string(size) + ".bin", bytes));
    EXPECT_EQ(FileHexOf(path), ExpectedText(reference(bytes)));
    EXPECT_EQ(FileHexOf(path), HexOf(bytes));
  }
}

TEST(Xxh32, HashTextIsLittleEndian) {
  EXPECT_EQ(Hash32Text(0x12345678u), "78563412");
  EXPECT_EQ(HexOf(""), "055dcc02");
  char out[9];
  EXPECT_EQ(sn_xxhash32_hex(nullptr, 0, out, sizeof out), SN_OK);
  EXPECT_STREQ(out, "055dcc02");
}

TEST(Xxh32, ArgumentChecksComeInOrder) {
  TempTree tree;
  const std::u16string file = platform::Utf8ToUtf16Lossless(tree.Write("a", "abc"));
  char out[9] = "xxxxxxxx";
  struct Case {
    const char* name;
    sn_status got;
    sn_status want;
  };
  // The calls run while this array is filled, top to bottom and sharing out, so the check after
  // the loop covers them together. The first call has both a short buffer and null data, which
  // shows that capacity is tested first; 8 is too small because the NUL needs a ninth byte.
  const Case cases[] = {
      {"memory: small buffer first", sn_xxhash32_hex(nullptr, 5, out, 8), SN_BUFFER_TOO_SMALL},
      {"memory: null buffer", sn_xxhash32_hex("abc", 3, nullptr, 9), SN_BUFFER_TOO_SMALL},
      {"memory: null data with a length", sn_xxhash32_hex(nullptr, 5, out, 9), SN_INVALID_ARGUMENT},
      {"file: null path before buffer", sn_xxhash32_file(nullptr, nullptr, 0), SN_INVALID_ARGUMENT},
      {"file: capacity 8", sn_xxhash32_file(file.c_str(), out, 8), SN_BUFFER_TOO_SMALL},
      {"file: missing", sn_xxhash32_file(tree.Path16("missing").c_str(), out, 9), SN_FAILURE},
      {"file: folder", sn_xxhash32_file(tree.Path16("").c_str(), out, 9), SN_FAILURE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
  EXPECT_STREQ(out, "xxxxxxxx") << "out is written only on success";
}

TEST(Xxh32, CancelWordIsCheckedAfterOpen) {
  TempTree tree;
  const std::u16string file = platform::Utf8ToUtf16Lossless(tree.Write("a", "abc"));
  uint32_t cancel = 1;
  EXPECT_EQ(FileHexOf(file, &cancel), "status 5");
  // The cancel word is still 1, yet the missing file answers 3 and not 5: failing to open wins
  // over cancelling.
  EXPECT_EQ(FileHexOf(tree.Path16("missing"), &cancel), "status 3");
  cancel = 0;
  EXPECT_EQ(FileHexOf(file, &cancel), HexOf("abc"));
}

TEST(Xxh32, OnlyRegularFilesAreRead) {
  TempTree tree;
  const std::u16string target = platform::Utf8ToUtf16Lossless(tree.Write("target", "content"));
  ASSERT_EQ(::symlink(tree.Path("target").c_str(), tree.Path("link").c_str()), 0);
  // Nothing opens the writing end, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo(tree.Path("fifo").c_str(), 0600), 0);
  EXPECT_EQ(FileHexOf(tree.Path16("link")), "status 3");
  EXPECT_EQ(FileHexOf(tree.Path16("fifo")), "status 3") << "a FIFO must neither block nor be read";
  EXPECT_EQ(FileHexOf(target), HexOf("content"));
}

}  // namespace
}  // namespace sarnovel::hash
