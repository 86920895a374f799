#include "engine/src/fs/scan_roots.h"

#include <gtest/gtest.h>

#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"

namespace sarnovel::engine {
namespace {

TEST(ScanRoots, PreparedRootsAreResolvedOnceThenFiltered) {
  platform::testing::TempTree tree;
  tree.Folder("real/photos/2020");
  tree.Folder("other");
  tree.Symlink(tree.Path("real"), "link");
  const std::vector<std::u16string> roots = {tree.Path16("link/photos/2020"), tree.Path16("real/photos/"),
                                             tree.Path16("other"), tree.Path16("link/photos")};
  std::vector<std::u16string> kept;
  ASSERT_TRUE(PrepareScanRoots(roots, &kept).ok());
  // Through the link and directly, the same folder: kept once, under its real path.
  EXPECT_EQ(kept, (std::vector<std::u16string>{tree.Path16("other"), tree.Path16("real/photos")}));
  // ".." after a link leaves its target: real/sub/jump/../t is other/t, inside other, not real/sub/t.
  tree.Folder("real/sub/t");
  tree.Folder("other/inner");
  tree.Folder("other/t");
  tree.Symlink(tree.Path("other/inner"), "real/sub/jump");
  ASSERT_TRUE(PrepareScanRoots({tree.Path16("real/sub/jump/../t"), tree.Path16("other")}, &kept).ok());
  EXPECT_EQ(kept, std::vector<std::u16string>{tree.Path16("other")});
  ASSERT_TRUE(PrepareScanRoots({tree.Path16("real/sub/jump/../t")}, &kept).ok());
  EXPECT_EQ(kept, std::vector<std::u16string>{tree.Path16("other/t")});
  // Checked: found a folder at the real path. A file, a missing root and a ".." the kernel cannot
  // resolve (the lexical link/sub is another folder) are left out; a missing root without ".."
  // keeps its lexical form (a root past realpath's length is walked so), unchecked.
  tree.File("real/file");
  tree.Folder("real/sub/x");
  std::vector<bool> checked;
  ASSERT_TRUE(PrepareScanRoots({tree.Path16("link/sub/x"), tree.Path16("link/file"), tree.Path16("link/none/../sub"),
                                tree.Path16("real/none/")},
                               &kept, &checked)
                  .ok());
  EXPECT_EQ(kept, (std::vector<std::u16string>{tree.Path16("real/none"), tree.Path16("real/sub/x")}));
  EXPECT_EQ(checked, (std::vector<bool>{false, true}));
  EXPECT_EQ(PrepareScanRoots({u"/a", u""}, &kept).code(), SN_INVALID_ARGUMENT);
  EXPECT_TRUE(kept.empty());
  // Windows-form roots keep their text.
  ASSERT_TRUE(PrepareScanRoots({u"D:\\Photos\\2020", u"d:\\photos"}, &kept).ok());
  EXPECT_EQ(kept, std::vector<std::u16string>{u"d:\\photos"});
}

}  // namespace
}  // namespace sarnovel::engine
