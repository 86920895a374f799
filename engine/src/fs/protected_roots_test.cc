/*
 * Checks the protection rules through the exported calls, first the folder lists alone and then
 * their effect on the large-file and duplicate scans. The tables place near misses beside matches,
 * so a change that widens or narrows a rule fails on a specific path.
 */
#include "engine/src/fs/protected_roots.h"

#include <gtest/gtest.h>

#include "platform/testing/utf16.h"
#include "sarnovel_core.h"

namespace sarnovel::engine {
namespace {

using platform::testing::U8;

// "C:\WindowsApps" and "/libexec/x" share only a prefix with a protected name, so they stay open.
// A dot folder counts only directly below the home: "/home/ann/Documents/.hidden" and the home
// itself are not protected. The case with ".." passes only if the path is made canonical before
// the test.
TEST(ProtectedRoots, WindowsAndPosixLists) {
  const struct {
    std::u16string path, system_root, home;
    uint32_t protected_;
  } cases[] = {
      {u"C:\\Windows", u"C:\\", u"C:\\Users\\ann", 1},
      {u"C:\\windows\\system32\\x.dll", u"C:\\", u"C:\\Users\\ann", 1},
      {u"c:\\program files (x86)\\a", u"C:\\", u"C:\\Users\\ann", 1},
      {u"C:\\$Recycle.Bin\\S-1\\f", u"C:\\", u"C:\\Users\\ann", 1},
      {u"C:\\Users\\ann\\AppData\\Local\\Temp\\t.tmp", u"C:\\", u"C:\\Users\\ann", 1},
      {u"C:\\WindowsApps\\x", u"C:\\", u"C:\\Users\\ann", 0},
      {u"C:\\Users\\ann\\Documents\\d.txt", u"C:\\", u"C:\\Users\\ann", 0},
      {u"D:\\Windows\\x", u"C:\\", u"C:\\Users\\ann", 0},
      {u"/usr/lib/x.so", u"/", u"/home/ann", 1},
      {u"/proc", u"/", u"/home/ann", 1},
      {u"/var/lib/dpkg/status", u"/", u"/home/ann", 1},
      {u"/var/cache/x", u"/", u"/home/ann", 0},
      {u"/libexec/x", u"/", u"/home/ann", 0},
      {u"/USR/x", u"/", u"/home/ann", 1},  // protective tests fold case
      {u"/home/ann/.config/app/x", u"/", u"/home/ann", 1},
      {u"/home/ann/.cache", u"/", u"/home/ann/", 1},
      {u"/home/ann/Documents/.hidden", u"/", u"/home/ann", 0},
      {u"/home/ann/Documents/d.txt", u"/", u"/home/ann", 0},
      {u"/home/ann", u"/", u"/home/ann", 0},
      {u"/home/annie/.cache", u"/", u"/home/ann", 0},
      {u"/home/ann/x/../.ssh/id", u"/", u"/home/ann", 1},
      {u"/srv/root/etc/x", u"/srv/root", u"/home/ann", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.path));
    EXPECT_EQ(sn_is_in_whitelist(c.path.c_str(), c.system_root.c_str(), c.home.c_str()), c.protected_);
  }
  // A null in any of the three places answers "not protected" instead of failing.
  EXPECT_EQ(sn_is_in_whitelist(nullptr, u"/", u"/h"), 0u);
  EXPECT_EQ(sn_is_in_whitelist(u"/usr", nullptr, u"/h"), 0u);
  EXPECT_EQ(sn_is_in_whitelist(u"/usr", u"/", nullptr), 0u);
}

// System files are matched by their whole last component in any folder, so an added ".bak" ends
// the match.
TEST(ProtectedRoots, SystemFilesAndScanFilters) {
  EXPECT_EQ(sn_is_ignored(u"D:\\backup\\PageFile.SYS"), 1u);
  EXPECT_EQ(sn_is_ignored(u"pagefile.sys"), 1u);
  EXPECT_EQ(sn_is_ignored(u"/swap/hiberfil.sys"), 1u);
  EXPECT_EQ(sn_is_ignored(u"pagefile.sys.bak"), 0u);
  EXPECT_EQ(sn_is_ignored(nullptr), 0u);

  // The large scan takes sizes strictly above 10485760, while the duplicate scan has no size
  // argument and accepts the empty file. System files are dropped from both scans even with
  // protect at 0; the folder rules apply only when it is set.
  const struct {
    std::u16string path;
    int64_t size;
    uint32_t protect;
    uint32_t large, duplicate;
  } cases[] = {{u"/data/a.iso", 10485760, 0, 0, 1},
               {u"/data/a.iso", 10485761, 0, 1, 1},
               {u"/data/empty", 0, 1, 0, 1},
               {u"C:\\hiberfil.sys", 20000000, 0, 0, 0},
               {u"/usr/share/big.iso", 20000000, 1, 0, 0},
               {u"/usr/share/big.iso", 20000000, 0, 1, 1},
               {u"/home/ann/.cache/big", 20000000, 1, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.path));
    EXPECT_EQ(sn_large_scan_include(c.path.c_str(), c.size, c.protect, u"/", u"/home/ann"), c.large);
    EXPECT_EQ(sn_duplicate_scan_include(c.path.c_str(), c.protect, u"/", u"/home/ann"), c.duplicate);
  }
  // protect without the two roots protects nothing
  EXPECT_EQ(sn_large_scan_include(u"/usr/big", 20000000, 1, nullptr, nullptr), 1u);
  // The size test alone has the same exclusive limit.
  EXPECT_EQ(sn_large_file_included(10485760), 0u);
  EXPECT_EQ(sn_large_file_included(10485761), 1u);
}

}  // namespace
}  // namespace sarnovel::engine
