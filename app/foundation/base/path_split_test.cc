/*
 * Tests splitting, sibling names and the program folder functions together. Most paths are plain
 * text that need not exist; a temporary tree supplies real folders where the result depends on the
 * disk. Expected values under the current folder are built from GetCurrentFolder, so the tests do
 * not depend on where they are started.
 */
#include "app/foundation/base/path_split.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/foundation/base/program_folders.h"
#include "platform/sys/user_folders.h"
#include "platform/testing/scoped_folders.h"
#include "platform/testing/temp_tree.h"
#include "platform/testing/utf16.h"

namespace sarnovel {
namespace {

using platform::testing::TempTree;

using platform::testing::U16;

TEST(PathSplit, SplitPathTable) {
  TempTree tree;
  // Must exist on disk: the last row expects the folder's name in the directory part, with an
  // empty name.
  tree.Folder("dir");
  struct Row {
    std::u16string in, drive, dir, name, ext, last, folder;
  };
  const std::u16string root = U16(tree.root());
  // The second row mixes both slashes and shows that the last folder loses its outer spaces while
  // the directory keeps them. The UNC row has no drive and keeps its two leading backslashes.
  const Row rows[] = {
      {u"C:\\a\\b\\c.txt", u"C:\\", u"a\\b\\", u"c", u".txt", u"b", u"C:\\a\\b\\"},
      {u"C:/a/ b /c", u"C:\\", u"a\\ b \\", u"c", u"", u"b", u"C:\\a\\ b \\"},
      {u"\\\\server\\share\\f.txt", u"", u"\\\\server\\share\\", u"f", u".txt", u"share", u"\\\\server\\share\\"},
      {u"/x/y/z.tar.gz", u"", u"/x/y/", u"z.tar", u".gz", u"y", u"/x/y/"},
      {root + u"/dir", u"", root + u"/dir/", u"", u"", u"dir", root + u"/dir/"},  // existing folder
  };
  for (const auto& r : rows) {
    // This unit-by-unit copy only labels failures and is not compared.
    SCOPED_TRACE(std::string(r.in.begin(), r.in.end()));
    std::u16string drive, dir, name, ext, last, folder;
    ASSERT_TRUE(SplitPath(r.in, drive, dir, name, ext, last, folder));
    EXPECT_EQ(drive, r.drive);
    EXPECT_EQ(dir, r.dir);
    EXPECT_EQ(name, r.name);
    EXPECT_EQ(ext, r.ext);
    EXPECT_EQ(last, r.last);
    EXPECT_EQ(folder, r.folder);
  }
  // Starts with text so that the check below proves a failed split clears it.
  std::u16string drive = u"x", dir, name, ext, last, folder;
  // A name of 300 units is over SplitPath's limit for one part.
  EXPECT_FALSE(SplitPath(u"/a/" + std::u16string(300, u'n'), drive, dir, name, ext, last, folder));
  EXPECT_EQ(drive, u"");
  EXPECT_FALSE(SplitPath(u"", drive, dir, name, ext, last, folder));
  EXPECT_EQ(ReplaceExtension(u"/x/y/z.txt", u".bak"), u"/x/y/z.bak");
  EXPECT_EQ(ReplaceExtension(u"C:\\q\\r", u".log"), u"C:\\q\\r.log");
}

TEST(PathSplit, DirectoryAndExtensionLookAtTheFileSystem) {
  TempTree tree;
  // The dot in the name would pass for an extension if the folder were not looked up on disk.
  const std::u16string dir = U16(tree.Folder("d.ext"));
  EXPECT_EQ(GetExtensionOfPath(dir), u"");
  EXPECT_EQ(GetExtensionOfPath(u"/nope/a.txt"), u".txt");
  EXPECT_EQ(GetDirectoryOfPath(dir), dir);  // unchanged, no separator added
  // Three units long, so it comes back by the length rule and needs no such folder.
  EXPECT_EQ(GetDirectoryOfPath(u"C:\\"), u"C:\\");
  EXPECT_EQ(GetDirectoryOfPath(u"C:/a/b.txt"), u"C:\\a\\");
  EXPECT_EQ(GetDirectoryOfPath(u"/a/b.txt"), u"/a/");
  // There is no folder part to return, and the current folder is not put in its place.
  EXPECT_EQ(GetDirectoryOfPath(u"name.txt"), u"");
}

TEST(PathSplit, PathAppendNameKinds) {
  struct Row {
    std::u16string in;
    int kind;
    std::u16string want;
  };
  // The row with a closing backslash still changes the stem of report.txt. "a.b.c" gets the
  // addition before its last dot, and "/top" must keep its root slash although its parent text is
  // empty.
  const Row rows[] = {
      {u"C:/x/report.txt", 1, u"C:/x/report_1.txt"},
      {u"C:/x/report.txt", 0, u"C:/x/_1report.txt"},
      {u"C:/x/report.txt", 2, u"C:/x/_1report_1.txt"},
      {u"C:\\x\\report.txt\\", 1, u"C:/x/report_1.txt"},
      {u"/home/u/a.b.c", 1, u"/home/u/a.b_1.c"},
      {u"/home/u/noext", 0, u"/home/u/_1noext"},
      {u"/top", 1, u"/top_1"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.in.begin(), r.in.end()));
    std::u16string out;
    ASSERT_TRUE(PathAppendName(r.in, u"_1", r.kind, out));
    EXPECT_EQ(out, r.want);
  }
  std::u16string out;
  // Only kinds 0 to 2 exist; the message must carry the number that was refused.
  EXPECT_FALSE(PathAppendName(u"C:/x/report.txt", u"_1", 5, out));
  EXPECT_EQ(out, u"PathAppendName->未知路径操作类型:5");
  std::u16string cwd;
  ASSERT_TRUE(GetCurrentFolder(cwd));
  ASSERT_TRUE(PathAppendName(u"rel.txt", u"_2", 1, out));
  // The current folder already ends in '/', so the name follows directly.
  EXPECT_EQ(out, cwd + u"rel_2.txt");
}

TEST(PathSplit, FullPathsAndProgramFolders) {
  // Old text makes it visible that a failed call clears the output.
  std::u16string out = u"stale";
  EXPECT_FALSE(GetFullPath(u"", out));  // failure is reported, not an empty success
  EXPECT_EQ(out, u"");
  EXPECT_FALSE(GetFullPath(nullptr, out));
  // Has a drive but no separator after it, so it is neither absolute nor joined to the current
  // folder.
  EXPECT_FALSE(GetFullPath(u"C:rel", out));
  EXPECT_FALSE(GetFullPath((u"/" + std::u16string(5000, u'a')).c_str(), out));
  ASSERT_TRUE(GetFullPath(u"/a/../b", out));
  EXPECT_EQ(out, u"/b");
  std::u16string cwd;
  ASSERT_TRUE(GetCurrentFolder(cwd));
  EXPECT_EQ(cwd.back(), u'/');
  ASSERT_TRUE(GetFullPath(u"x/./y", out));
  EXPECT_EQ(out, cwd + u"x/y");
  ASSERT_TRUE(GetFullPathNormalized(u"C:/a/./b", out));
  // The normalised form of a drive path uses backslashes even when the input has '/'.
  EXPECT_EQ(out, u"C:\\a\\b");
  ASSERT_TRUE(GetSystemFolder(out));
  EXPECT_EQ(out, u"/usr/lib/");

  TempTree tree;
  platform::FolderInputs in;
  in.program_folder = tree.Folder("prog");
  in.home = tree.root();
  in.tmpdir = tree.Folder("tmp", 0777);
  {
    // The inner block ends this object's life before the module's file path is asked for below.
    const platform::testing::ScopedFolders folders(in);
    EXPECT_EQ(GetModuleFolder(), U16(tree.root()) + u"/prog/");
    EXPECT_EQ(GetLocalAppDataFolder(), U16(tree.root()) + u"/.local/share/");
    // The folder name ends in the effective user id, so the expected text is computed at run time.
    EXPECT_EQ(GetTempFolder(), U16(tree.root()) + u"/tmp/brevalo-" + U16(std::to_string(::geteuid())) + u"/");
  }
  std::u16string exe;
  ASSERT_TRUE(GetModuleFilePath(exe));
  // Only the last part is compared because the build folder varies. Renaming the test program
  // means changing this text.
  EXPECT_EQ(exe.substr(exe.rfind(u'/') + 1), u"foundation_tests");
}

}  // namespace
}  // namespace sarnovel
