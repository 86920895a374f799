/*
 * Runs the desktop icon provider on real files in a temporary tree and tells by size and centre
 * colour which image came back. One fixture puts a small theme of plain coloured icons ahead of
 * the system's, so each expected icon has a colour of its own. The tests cover the choice of type
 * icons, their reuse until the icon file changes, thumbnails, and the fallback for pictures that
 * cannot be used. A last test runs on the installed theme alone.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/foundation/testing/fake_environment.h"
#include "app/report/icon_provider.h"
#include "app/report/icon_theme.h"
#include "app/report/picture_thumbnail.h"
#include "app/report/testing/icon_test_support.h"
#include "platform/testing/temp_tree.h"
#include "platform/testing/utf16.h"

namespace sarnovel {
namespace {

using platform::testing::TempTree;

using platform::testing::U16;

// A desktop provider whose theme folders are $XDG_DATA_HOME = `home` and $XDG_DATA_DIRS = `dirs`.
class ThemeFolders {
 public:
  // The provider already exists when these are set. It keeps a reference to env_, so its later
  // lookups read the values given here.
  ThemeFolders(const std::string& home, const std::string& dirs) {
    env_.Set("XDG_DATA_HOME", home);
    env_.Set("XDG_DATA_DIRS", dirs);
  }
  FileIconProvider& provider() { return *provider_; }
  std::string Find(std::string_view theme, const std::vector<std::string>& names, int size) const {
    return FindThemeIconFile(env_, theme, names, size);
  }

 private:
  // Stays above provider_, whose initializer takes a reference to it.
  testing::FakeEnvironment env_;
  std::unique_ptr<FileIconProvider> provider_ = MakeDesktopFileIconProvider(env_);
};

// Pixels lie row by row: in a 48 x 32 image the centre is 16 * 48 + 24 = 792.
uint32_t CentrePixel(const RawIconPixels& p) {
  return p.pixels[static_cast<size_t>(p.height / 2) * static_cast<size_t>(p.width) + static_cast<size_t>(p.width / 2)];
}

// A theme named "Adwaita" in $XDG_DATA_HOME/icons with one colour per icon name, so a test can
// tell which icon it was given. The system folders stay (shared-mime-info lives there), so
// Debian's Adwaita files fill in what the test theme lacks.
class TestThemeTest : public ::testing::Test {
 protected:
  TestThemeTest() : folders_(tree_.Path("data"), "/usr/share") {
    tree_.Write("data/icons/Adwaita/index.theme",
                "[Icon Theme]\nName=Adwaita\nInherits=hicolor\nDirectories=48x48/mimetypes,48x48/places,"
                "16x16/mimetypes\n\n[48x48/mimetypes]\nSize=48\nType=Fixed\n\n[48x48/places]\nSize=48\n"
                "Type=Fixed\n\n[16x16/mimetypes]\nSize=16\nType=Fixed\n");
    tree_.Folder("data/icons/Adwaita/48x48/mimetypes");
    tree_.Folder("data/icons/Adwaita/48x48/places");
    tree_.Folder("data/icons/Adwaita/16x16/mimetypes");
    // Colours are written as RGBA but read back with alpha on top: red is 0xFF0000FF here and
    // 0xFFFF0000 in the checks.
    Icon("48x48/mimetypes/application-pdf", 48, 0xFF0000FF);           // red
    Icon("48x48/mimetypes/application-pdf-symbolic", 48, 0x00FF00FF);  // never chosen
    Icon("48x48/mimetypes/application-x-generic", 48, 0x0000FFFF);     // blue
    Icon("48x48/mimetypes/inode-directory", 48, 0xFFFF00FF);           // yellow
    Icon("48x48/mimetypes/image-x-generic", 48, 0x00C000FF);           // green
    Icon("16x16/mimetypes/text-plain", 16, 0xFF00FFFF);                // magenta, only at 16
  }
  void Icon(const std::string& name, int side, uint32_t rgba) {
    testing::WritePicture(tree_.Path("data/icons/Adwaita/" + name + ".png"), side, side, rgba);
  }

  // Built before folders_, whose constructor argument is a path in this tree.
  TempTree tree_;
  ThemeFolders folders_;
};

TEST_F(TestThemeTest, TypeIconsFromTheTheme) {
  FileIconProvider& provider = folders_.provider();
  struct Case {
    const char* name;
    std::string path;
    uint32_t want;  // premultiplied BGRA
  } cases[] = {
      {"pdf", tree_.Path("report.pdf"), 0xFFFF0000},
      {"unknown type", tree_.Path("blob.zzqq"), 0xFF0000FF},
      {"folder", tree_.Folder("folder"), 0xFFFFFF00},
      {"closest size", tree_.Path("notes.txt"), 0xFFFF00FF},
  };
  // Only the folder exists on disk; the other paths are typed by name alone. The unknown ending
  // gets the blue generic icon, and notes.txt, whose test icon exists only at 16, must still come
  // back 48 wide.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pixels = provider.LoadShellItemImage(U16(c.path), 48);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width, 48);
    EXPECT_EQ(pixels->height, 48);
    EXPECT_EQ(CentrePixel(*pixels), c.want);
  }
  auto small = provider.LoadSmallFileIcon(U16(tree_.Path("report.pdf")));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->width, 32);
  // This file does exist in the theme, so the empty result shows that symbolic icons are skipped
  // even when nothing else is asked for.
  EXPECT_EQ(folders_.Find("Adwaita", {"application-pdf-symbolic"}, 48), "");
  // A name with a path in it must not lead out of the theme's folders.
  EXPECT_EQ(folders_.Find("Adwaita", {"../x"}, 48), "");
}

// Files of one type share the decoded icon until its file changes.
TEST_F(TestThemeTest, ATypeIconIsDecodedOnceUntilItsFileChanges) {
  FileIconProvider& provider = folders_.provider();
  auto first = provider.LoadShellItemImage(U16(tree_.Path("a.pdf")), 48);
  auto second = provider.LoadShellItemImage(U16(tree_.Path("b.pdf")), 48);
  ASSERT_TRUE(first && second);
  // Compares pointers, not pixels: both files must get the very same image.
  EXPECT_EQ(first, second);
  // Another size must give an image of its own.
  EXPECT_NE(provider.LoadShellItemImage(U16(tree_.Path("a.pdf")), 64), first);
  Icon("48x48/mimetypes/application-pdf", 40, 0x00FF00FF);  // replaced: green, another size
  auto changed = provider.LoadShellItemImage(U16(tree_.Path("a.pdf")), 48);
  ASSERT_TRUE(changed);
  EXPECT_EQ(CentrePixel(*changed), 0xFF00FF00);
  // The reload must make a new image; whoever still holds the old one keeps its red pixels.
  EXPECT_EQ(CentrePixel(*first), 0xFFFF0000);
}

TEST_F(TestThemeTest, PicturesBecomeThumbnails) {
  FileIconProvider& provider = folders_.provider();
  const std::string png = tree_.Path("wide.png");
  testing::WritePicture(png, 300, 200, 0x20A040FF);
  auto thumb = provider.LoadShellItemImage(U16(png), 48);
  ASSERT_TRUE(thumb);
  // The longer side is fitted to 48 and the other follows: 200 * 48 / 300 = 32.
  EXPECT_EQ(thumb->width, 48);
  EXPECT_EQ(thumb->height, 32);
  EXPECT_EQ(CentrePixel(*thumb), 0xFF20A040u);

  const std::string jpeg = tree_.Path("photo.jpg");
  testing::WritePicture(jpeg, 100, 400, 0x808080FF, "jpeg", false);
  auto tall = provider.LoadShellItemImage(U16(jpeg), 48);
  ASSERT_TRUE(tall);
  // Here the height is the longer side: 100 * 48 / 400 = 12.
  EXPECT_EQ(tall->width, 12);
  EXPECT_EQ(tall->height, 48);

  // Special files, links and damaged pictures named like pictures get the type icon without
  // blocking on or following them. The FIFO has no writer: opening it blocking would hang.
  tree_.Fifo("x.png");
  tree_.Symlink(png, "link.png");
  // The PNG signature and header chunk take 8 + 25 = 33 bytes, so 45 bytes keep the picture's
  // dimensions but not its whole data.
  tree_.Write("cut.png", TempTree::Read(png).substr(0, 45));
  tree_.Write("fake.png", "GIF89a not really");
  for (const char* name : {"x.png", "link.png", "cut.png", "fake.png"}) {
    SCOPED_TRACE(name);
    auto start = std::chrono::steady_clock::now();
    // Called directly as well, because the provider's fallback would hide whether the thumbnail
    // was refused.
    EXPECT_FALSE(LoadPictureThumbnail(tree_.Path(name), "image/png", 48));
    auto pixels = provider.LoadShellItemImage(U16(tree_.Path(name)), 48);
    ASSERT_TRUE(pixels);  // the test theme's image-x-generic
    EXPECT_EQ(CentrePixel(*pixels), 0xFF00C000u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  }
}

TEST_F(TestThemeTest, HugePicturesAreRefused) {
  // 20,000 × 1 pixels: small on disk, over the side limit.
  const std::string huge = tree_.Path("huge.png");
  testing::WritePicture(huge, 20000, 1, 0xFFFFFFFF);
  EXPECT_FALSE(LoadPictureThumbnail(huge, "image/png", 48));
  const std::string big = tree_.Path("big.bmp");
  testing::WritePicture(big, 16, 16, 0xFFFFFFFF, "bmp", false);
  // Lengthens the file with zero bytes to one byte over the limit. The picture in it is still 16 x
  // 16, so its side length is no ground for refusing it.
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(kMaxThumbnailFileBytes + 1)), 0);
  EXPECT_FALSE(LoadPictureThumbnail(big, "image/bmp", 48));
  EXPECT_TRUE(LoadPictureThumbnail(tree_.Path("big.bmp"), "image/bmp", 48) == nullptr);
}

TEST(DebianThemeTest, AdwaitaIconsWithoutATestTheme) {
  TempTree tree;
  // Nothing is written under "empty", so icons can only come from /usr/share; the test needs the
  // Adwaita theme installed there.
  ThemeFolders folders(tree.Path("empty"), "/usr/share");
  FileIconProvider& provider = folders.provider();
  for (const char* name : {"report.pdf", "notes.txt", "blob.zzqq"}) {
    SCOPED_TRACE(name);
    auto pixels = provider.LoadShellItemImage(U16(tree.Path(name)), 48);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width, 48);
  }
  // An icon that is not found gives an empty path, which fails this check too.
  EXPECT_NE(folders.Find("Adwaita", {"folder"}, 48).find("/usr/share/icons/Adwaita/"), std::string::npos);
  auto small = provider.LoadSmallFileIcon(U16(tree.Path("report.pdf")));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->width, 32);
}

}  // namespace
}  // namespace sarnovel
