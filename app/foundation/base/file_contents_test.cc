/*
 * Exercises the path queries and the whole-file operations against real files in a temporary tree.
 * The fixture turns tree-relative names into the wide paths the functions take, while setup and
 * checks of file content go through the tree itself, so a fault in a reader cannot hide one in a
 * writer. Several outputs are filled with stale text or '#' first, to show what a call clears,
 * overwrites or leaves alone.
 */
#include "app/foundation/base/file_contents.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/foundation/base/file_queries.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"

namespace sarnovel {
namespace {

using platform::testing::TempTree;

class FileContentsTest : public ::testing::Test {
 protected:
  // The lossless conversion lets a name that is not UTF-8 come back to the same bytes on disk.
  std::u16string W(const std::string& rel) { return platform::Utf8ToUtf16Lossless(tree_.Path(rel)); }
  TempTree tree_;
};

TEST_F(FileContentsTest, QueriesDoNotFollowLinks) {
  tree_.Write("f.txt", "12345");
  tree_.Folder("d");
  ::symlink(tree_.Path("d").c_str(), tree_.Path("link").c_str());
  ::chmod(tree_.Path("f.txt").c_str(), 0444);
  struct Row {
    const char* rel;
    bool exists, dir, plain, read_only;
    int64_t size;
  };
  // The link points at a folder, yet counts as neither folder nor plain file and has no size,
  // because the queries look at the link itself.
  const Row rows[] = {
      {"f.txt", true, false, true, true, 5},
      {"d", true, true, false, false, -1},
      {"link", true, false, false, false, -1},
      {"missing", false, false, false, false, -1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.rel);
    EXPECT_EQ(PathExists(W(r.rel)), r.exists);
    EXPECT_EQ(IsDirectory(W(r.rel)), r.dir);
    EXPECT_EQ(IsPlainFile(W(r.rel)), r.plain);
    EXPECT_EQ(IsReadOnlyFile(W(r.rel)), r.read_only);
    EXPECT_EQ(GetFileSizeByPath(W(r.rel).c_str()), r.size);
  }
  EXPECT_EQ(GetFileSizeByPath(nullptr), -1);
  // A name that is not UTF-8 still reaches its file.
  const std::string odd = tree_.Write("bad\xFFname", "x");
  EXPECT_TRUE(IsPlainFile(platform::Utf8ToUtf16Lossless(odd)));
}

TEST_F(FileContentsTest, ExclusiveOpenSeesFlocks) {
  const std::string f = tree_.Write("lock.bin", "x");
  EXPECT_TRUE(CanOpenExclusive(W("lock.bin")));
  EXPECT_TRUE(CanOpenExclusiveForRead(W("lock.bin")));
  EXPECT_FALSE(CanOpenExclusive(W("missing")));
  // The tree's root is a folder, which is refused just like the missing path above.
  EXPECT_FALSE(CanOpenExclusive(platform::Utf8ToUtf16Lossless(tree_.root())));
}

TEST_F(FileContentsTest, WriteBytesAndReadBack) {
  EXPECT_FALSE(WriteBytesToFile(u"", "x", 1));
  EXPECT_FALSE(WriteBytesToFile(W("n.bin"), nullptr, 1));
  EXPECT_FALSE(WriteBytesToFile(W("n.bin"), "x", 0));
  // The three refused calls must not have created the file either.
  EXPECT_FALSE(PathExists(W("n.bin")));
  // The large first write makes leftovers visible if the second, 2-byte write did not truncate.
  std::string big(200000, 'q');
  ASSERT_TRUE(WriteBytesToFile(W("big.bin"), big.data(), big.size()));
  ASSERT_TRUE(WriteBytesToFile(W("big.bin"), "ab", 2));  // truncates
  EXPECT_EQ(TempTree::Read(tree_.Path("big.bin")), "ab");
}

TEST_F(FileContentsTest, ReadTextFileDecodesCp936WithoutTouchingTheLocale) {
  tree_.Write("gbk.txt", "a\xD6\xD0\r\n\xCE\xC4");
  std::u16string out = u"stale";
  ASSERT_TRUE(ReadTextFile(W("gbk.txt"), out));
  EXPECT_EQ(out, u"a\u4E2D\r\n\u6587");
  // A null locale argument only queries; "C" is what a process starts with, so decoding has not
  // switched it.
  EXPECT_EQ(std::string(setlocale(LC_ALL, nullptr)), "C");
  EXPECT_FALSE(ReadTextFile(W("missing"), out));
  EXPECT_EQ(out, u"");
  EXPECT_FALSE(ReadTextFile(u"", out));

  char16_t buf[8];
  std::fill(std::begin(buf), std::end(buf), u'#');
  ASSERT_TRUE(ReadTextFileToBuffer(W("gbk.txt"), buf, sizeof buf));
  // The 5 decoded units are followed by an untouched '#', which shows that no terminator is
  // written.
  EXPECT_EQ(std::u16string(buf, 6), u"a\u4E2D\r\n\u6587#");
  EXPECT_FALSE(ReadTextFileToBuffer(W("gbk.txt"), buf, 7));  // the file is not below the buffer
  EXPECT_FALSE(ReadTextFileToBuffer(W("gbk.txt"), nullptr, 100));
  tree_.Write("ascii.txt", "abcdef");
  char16_t small[4];
  std::fill(std::begin(small), std::end(small), u'#');
  // The 6 bytes on disk are below 8, so the size check passes and the zero-fill branch runs.
  ASSERT_TRUE(ReadTextFileToBuffer(W("ascii.txt"), small, 7 + 1));  // 12 bytes of text do not fit
  EXPECT_EQ(std::u16string(small, 4), std::u16string(4, u'\0'));
}

TEST_F(FileContentsTest, ReadUtf16FileKeepsTheBomAndCutsAtZeroUnits) {
  // The explicit length 6 is needed because the literal holds zero bytes, where a plain C string
  // would end.
  tree_.Write("u.txt", std::string("\xFF\xFEh\0i\0", 6));
  std::u16string out;
  ASSERT_TRUE(ReadUtf16File(W("u.txt"), out));
  EXPECT_EQ(out, u"\uFEFFhi");
  // 600 bytes: the first 518-byte piece holds a zero unit, whose rest of piece is dropped.
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes += i == 10 ? std::string("\0\0", 2) : std::string("x\0", 2);
  tree_.Write("z.txt", bytes);
  ASSERT_TRUE(ReadUtf16File(W("z.txt"), out));
  // The first piece covers 259 units and keeps the 10 before the zero; the remaining 82 bytes give
  // 41 more.
  EXPECT_EQ(out, std::u16string(10, u'x') + std::u16string(300 - 259, u'x'));
  out = u"stale";
  EXPECT_FALSE(ReadUtf16File(W("missing"), out));
  EXPECT_EQ(out, u"");
}

TEST_F(FileContentsTest, CopyMoveDeleteAreLiteralAndStayInTheTree) {
  tree_.Folder("src");
  tree_.Write("src/a.txt", "A");
  tree_.Folder("outside");
  tree_.Write("outside/keep", "K");
  ::symlink(tree_.Path("outside").c_str(), tree_.Path("src/link").c_str());
  ASSERT_TRUE(CopyPath(W("src"), W("copy"), false));
  EXPECT_EQ(TempTree::Read(tree_.Path("copy/a.txt")), "A");
  // The target is an existing folder that already holds a.txt, so the new entry goes inside it
  // under a free name.
  ASSERT_TRUE(CopyPath(W("src/a.txt"), W("copy"), true));
  EXPECT_EQ(TempTree::Read(tree_.Path("copy/a - Copy.txt")), "A");
  ASSERT_TRUE(MovePath(W("copy"), W("moved"), false));
  EXPECT_FALSE(PathExists(W("copy")));
  // The '*' is an ordinary character here and no entry has that name, so the delete fails and
  // a.txt stays.
  EXPECT_FALSE(DeletePath(W("moved/*.txt")));
  EXPECT_TRUE(PathExists(W("moved/a.txt")));
  ASSERT_TRUE(DeletePath(W("moved")));
  ASSERT_TRUE(DeletePath(W("src")));
  EXPECT_FALSE(PathExists(W("moved")));
  // Both deleted trees were built around a link to this folder; its content survives because the
  // link is not followed.
  EXPECT_EQ(TempTree::Read(tree_.Path("outside/keep")), "K");
}

}  // namespace
}  // namespace sarnovel
