/*
 * Runs the reader and writer against real files in a temporary tree. The cases cover the
 * terminator of an empty file, the buffer that outlives a change of path, and how path and written
 * total move, or stay, after each kind of write.
 */
#include "app/foundation/base/file_read_write_bytes.h"

#include <gtest/gtest.h>

#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"

namespace sarnovel {
namespace {

using platform::testing::TempTree;

class ReadWriteBytesTest : public ::testing::Test {
 protected:
  std::u16string W(const std::string& rel) { return platform::Utf8ToUtf16Lossless(tree_.Path(rel)); }
  TempTree tree_;
};

TEST_F(ReadWriteBytesTest, EmptyFileGivesOneZeroByte) {
  tree_.Write("empty", "");
  CFileReadWriteBytes f;
  const char* data = f.Read(W("empty"));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data[0], '\0');
  EXPECT_EQ(f.GetSize(), 0);
}

TEST_F(ReadWriteBytesTest, HeldDataIsReturnedWhateverThePath) {
  tree_.Write("one", "first");
  tree_.Write("two", "second");
  CFileReadWriteBytes f;
  // A failed read holds nothing, so the same object can still load "one" next.
  EXPECT_EQ(f.Read(W("missing")), nullptr);
  const char* first = f.Read(W("one"));
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, "first");
  // Compares pointers, not text: the held buffer itself must come back.
  EXPECT_EQ(f.Read(W("two")), first);
  EXPECT_EQ(f.ResetCounters(), 0);
  EXPECT_EQ(f.Read(W("two")), first);
  EXPECT_EQ(f.GetSize(), 0);
  CFileReadWriteBytes g;
  EXPECT_EQ(g.Read(platform::Utf8ToUtf16Lossless(tree_.root())), nullptr);  // a folder
}

TEST_F(ReadWriteBytesTest, WritesAppendTruncateAndCount) {
  CFileReadWriteBytes f;
  // Longer than two 4096-byte pieces and no multiple of one, so the loop and its shorter last
  // piece both run.
  const std::string payload(10000, 'p');
  ASSERT_TRUE(f.Write(W("out"), payload.data(), payload.size(), false));
  EXPECT_EQ(TempTree::Read(tree_.Path("out")), payload);
  ASSERT_TRUE(f.Write(W("out"), std::string("tail"), true));
  EXPECT_EQ(TempTree::Read(tree_.Path("out")), payload + "tail");
  EXPECT_EQ(f.written_total(), 10004u);
  EXPECT_EQ(f.path(), W("out"));
  ASSERT_TRUE(f.Write(W("other"), nullptr, 5, false));  // creates, counts nothing
  ASSERT_TRUE(f.Write(W("out"), "", 0, false));         // empties
  EXPECT_EQ(TempTree::Read(tree_.Path("out")), "");
  EXPECT_EQ(f.written_total(), 10004u);
  EXPECT_EQ(f.path(), W("out"));
  // The open fails before path_ is set, so the path of the last counted write remains.
  EXPECT_FALSE(f.Write(W("no/such/dir/file"), "x", 1, false));
  EXPECT_EQ(f.path(), W("out"));
}

}  // namespace
}  // namespace sarnovel
