#include "engine/src/fs/full_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/testing/temp_tree.h"
#include "platform/testing/utf16.h"
#include "platform/text/utf.h"

namespace sarnovel::engine {
namespace {

using platform::testing::U8;

TEST(FullPath, LexicalOnBothFlavours) {
  const struct {
    std::u16string path;
    std::optional<std::u16string> full;
  } cases[] = {{u"/a//b/./c/../d", u"/a/b/d"},
               {u"/../..", u"/"},
               {u"/a/b/", u"/a/b/"},
               {u"/a\\b/..", u"/"},  // '\' is an ordinary character in a POSIX name
               {u"C:\\a\\..\\b", u"C:\\b"},
               {u"C:/a//b/", u"C:\\a\\b\\"},
               {u"\\\\srv\\share\\x\\..\\y", u"\\\\srv\\share\\y"},
               {u"\\\\?\\C:\\a\\..", u"\\\\?\\C:\\a\\.."},
               {u"\\x", std::nullopt},
               {u"C:x", std::nullopt},
               {u"", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.path));
    EXPECT_EQ(FullPath(c.path), c.full);
  }
}

TEST(FullPath, RelativeTextsUseTheCurrentFolder) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(FullPath(u"sub/../x"), platform::Utf8ToUtf16Lossless(std::string(cwd) + "/x"));
}

TEST(FullPath, CanonicalForms) {
  const struct {
    std::u16string path, canonical;
  } cases[] = {{u"C:\\", u"C:\\"},
               {u"C:\\Data\\", u"C:\\Data"},
               {u"\\\\?\\C:\\Data", u"C:\\Data"},
               {u"\\\\?\\UNC\\srv\\share\\", u"\\\\srv\\share"},
               {u"/", u"/"},
               {u"/home/ann//", u"/home/ann"},
               {u"/home/./ann/x/..", u"/home/ann"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.path));
    EXPECT_EQ(CanonicalPath(c.path), c.canonical);
  }
}

TEST(FullPath, ContainingFolder) {
  const struct {
    std::u16string path, folder;
  } cases[] = {{u"C:\\a.txt", u"C:\\"},
               {u"C:\\dir\\", u"C:\\"},
               {u"C:\\dir\\x", u"C:\\dir"},
               {u"/a", u"/"},
               {u"/dir/x", u"/dir"},
               {u"/dir/", u"/"},
               {u"/", u"/"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.path));
    EXPECT_EQ(ContainingFolder(c.path), c.folder);
  }
}

TEST(FullPath, FileSystemFormResolvesLinkedAncestors) {
  platform::testing::TempTree tree;
  tree.Folder("real/home");
  tree.Symlink(tree.Path("real"), "link");
  EXPECT_EQ(U8(CanonicalFileSystemPath(tree.Path16("link/home/"))), tree.Path("real/home"));
  // ".." after a link leaves the link's target, as the kernel takes it, even where the folder the
  // text names lexically exists.
  tree.Folder("real/sub/t");
  tree.Folder("other/inner");
  tree.Folder("other/t");
  tree.Symlink(tree.Path("other/inner"), "real/sub/jump");
  EXPECT_EQ(U8(CanonicalFileSystemPath(tree.Path16("real/sub/jump/../t"))), tree.Path("other/t"));
  // A path that does not exist keeps its lexical form only without "..": the lexical link/x names
  // another folder than the kernel reads (missing), so the text stays as given.
  tree.Folder("real/x");
  EXPECT_EQ(U8(CanonicalFileSystemPath(tree.Path16("link/none//"))), tree.Path("link/none"));
  EXPECT_EQ(U8(CanonicalFileSystemPath(tree.Path16("link/none/../x"))), tree.Path("link/none/../x"));
  EXPECT_EQ(CanonicalFileSystemPath(u"C:\\Users\\ann\\"), u"C:\\Users\\ann");

  // A relative scan root is made absolute where the kernel resolves it, as given where it cannot.
  char* previous = ::getcwd(nullptr, 0);
  ASSERT_NE(previous, nullptr);
  ASSERT_EQ(::chdir(tree.root().c_str()), 0);
  const std::optional<std::u16string> through_link = AbsoluteScanRoot(u"real/sub/jump/../t");
  const std::optional<std::u16string> missing = AbsoluteScanRoot(u"link/none/../x/");
  const std::optional<std::u16string> missing_plain = AbsoluteScanRoot(u"real/./none/");
  EXPECT_EQ(::chdir(previous), 0);
  ::free(previous);
  EXPECT_EQ(through_link, tree.Path16("other/t"));
  EXPECT_EQ(missing, tree.Path16("link/none/../x/"));
  EXPECT_EQ(missing_plain, tree.Path16("real/none"));
  EXPECT_EQ(AbsoluteScanRoot(u"D:\\x\\..\\y"), u"D:\\x\\..\\y");
}

}  // namespace
}  // namespace sarnovel::engine
