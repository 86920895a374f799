/*
 * Checks the folder, path and volume helpers against a real file system, with shell tools such as
 * find, df and stat as the independent second opinion. Path splitting and Windows-form errors are
 * table-driven and touch no files. Deletion runs on a small tree with links leading out of it, and
 * the folder outside is listed afterwards to prove that no link was entered. Results are seeded
 * with marker values beforehand, so a value left alone can be told from one that was written.
 */
#include "app/foundation/os_helpers/disk_helpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include <gtest/gtest.h>

#include "platform/sys/drives.h"
#include "platform/testing/child_checks.h"
#include "platform/testing/temp_tree.h"
#include "platform/testing/utf16.h"

namespace sarnovel {
namespace {

using platform::testing::TempTree;

using platform::testing::U16;
using platform::testing::U8;

using platform::testing::Exists;

// Answers only the command's standard output. If popen fails, the result is empty, because both
// the loop and the close check for null.
std::string Shell(const std::string& cmd) {
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  size_t n;
  while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (p) ::pclose(p);
  return out;
}

// Every path below the root, links included but not entered. find prints "./sub/d.txt" and the
// first two characters are cut; -mindepth 1 leaves out the root itself.
std::set<std::string> Entries(const std::string& root) {
  std::set<std::string> out;
  std::istringstream lines(Shell("cd '" + root + "' && find . -mindepth 1 | sort"));
  std::string line;
  while (std::getline(lines, line)) out.insert(line.substr(2));
  return out;
}

TEST(PathPartsTest, ParentAndNameTables) {
  struct Case {
    std::u16string path;
    bool parent_ok;
    std::u16string parent;
    bool name_ok;
    std::u16string name;
  };
  const Case cases[] = {
      {u"C:\\a\\b\\", true, u"C:\\a\\", true, u"b"},
      {u"C:\\a\\b.txt", true, u"C:\\a\\", true, u"b.txt"},
      {u"C:\\a/b\\c", true, u"C:\\a/", true, u"b\\c"},  // the last '/' decides
      {u"noseparator", false, u"kept", false, u""},
      {u"x", false, u"kept", false, u""},
      {u"/home/u/a b\\c", true, u"/home/u/", true, u"a b\\c"},  // POSIX: '\' is a character
      {u"/home/u/dir/", true, u"/home/u/", true, u"dir"},
      {u"/a", true, u"/", true, u"a"},
      {u"//", true, u"/", false, u""},
  };
  for (const Case& c : cases) {
    // The markers show the difference on failure: `parent` keeps "kept", while `name` is emptied.
    std::u16string parent = u"kept", name = u"old";
    EXPECT_EQ(GetParentPath(c.path, parent), c.parent_ok) << U8(c.path);
    EXPECT_EQ(parent, c.parent) << U8(c.path);
    EXPECT_EQ(GetFileNamePart(c.path, name), c.name_ok) << U8(c.path);
    EXPECT_EQ(name, c.name) << U8(c.path);
  }
  EXPECT_EQ(ParentDirectory(u"C:\\a\\b"), u"C:\\a");
  EXPECT_EQ(ParentDirectory(u"C:\\"), u"C:\\");
  EXPECT_EQ(ParentDirectory(u"/home/u/f.txt"), u"/home/u");
  // Three characters or fewer come back unchanged, even where a parent exists.
  EXPECT_EQ(ParentDirectory(u"/ab"), u"/ab");
}

TEST(DiskSpaceTest, WindowsFormsKeepTheirTexts) {
  struct Case {
    std::u16string path;
    std::u16string error;
  };
  const Case cases[] = {
      {u"C:", u"Err:GetDiskSpace,无法获取磁盘容量,C:\\,3"},
      {u"D:/data/x", u"Err:GetDiskSpace,无法获取磁盘容量,D:\\,3"},
      {u"\\\\?\\E:\\big", u"Err:GetDiskSpace,无法获取磁盘容量,E:\\,3"},
      {u"C", u"Err:GetDiskSpace,路径非法,C"},
      {u"", u"Err:GetDiskSpace,路径非法,"},
  };
  for (const Case& c : cases) {
    // Non-zero markers prove that a failed query writes both numbers back to 0.
    uint64_t available = 7, total = 7;
    std::u16string error = u"old";
    EXPECT_FALSE(GetDiskSpace(c.path, &available, &total, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(available, 0u);
    EXPECT_EQ(total, 0u);
  }
}

// /dev/shm is another mount than the temporary folders; other programs may use it meanwhile,
// so df's free bytes must lie between two readings of ours.
TEST(DiskSpaceTest, NotYetExistingFileMatchesDf) {
  // Neither the file nor its folders exist, so the query has to climb to /dev/shm itself.
  const std::u16string target = u"/dev/shm/brevalo-not-there-yet/sub/file.bin";
  uint64_t a1 = 0, t1 = 0, a2 = 0, t2 = 0;
  std::u16string error;
  ASSERT_TRUE(GetDiskSpace(target, &a1, &t1, &error)) << U8(error);
  EXPECT_EQ(error, u"");
  // -B1 asks for plain bytes, and tail drops the heading line.
  const std::string df = Shell("df -B1 --output=avail,size /dev/shm | tail -1");
  ASSERT_TRUE(GetDiskSpace(target, &a2, &t2, &error));
  unsigned long long df_avail = 0, df_size = 0;
  ASSERT_EQ(std::sscanf(df.c_str(), "%llu %llu", &df_avail, &df_size), 2) << df;
  EXPECT_EQ(t1, df_size);
  // The order of the two readings is unknown, as space may have been freed or used in between,
  // hence min and max.
  EXPECT_GE(df_avail, std::min(a1, a2));
  EXPECT_LE(df_avail, std::max(a1, a2));

  float ratio = 0;
  EXPECT_TRUE(GetDiskFreeRatio(target, &ratio, &error));
  EXPECT_GT(ratio, 0.0f);
  EXPECT_LE(ratio, 1.0f);
  EXPECT_TRUE(HasFreeSpace(target, 1));
  // No volume can have more available than its total, so this fails however full it is.
  EXPECT_FALSE(HasFreeSpace(target, t1 + 1));
  EXPECT_FALSE(GetDiskFreeRatio(u"C", &ratio, &error));
  EXPECT_EQ(ratio, 0.0f);
}

TEST(MakeFoldersTest, Tables) {
  TempTree tree;
  const std::string base = tree.root();
  EXPECT_EQ(MakeDirectories(nullptr), 22);
  EXPECT_EQ(MakeDirectories(U16(base).c_str()), 0);
  // Both trailing slashes must be dropped, or the last step would try to make "c" twice.
  EXPECT_EQ(MakeDirectories(U16(base + "/a/b/c//").c_str()), 0);
  EXPECT_TRUE(Exists(base + "/a/b/c"));
  tree.Write("file", "x");
  // A plain file in the middle of the path cannot hold a folder.
  EXPECT_EQ(MakeDirectories(U16(base + "/file/sub").c_str()), -1);
  EXPECT_EQ(MakeDirectoriesA((base + "/ansi/x").c_str()), 0);
  EXPECT_TRUE(Exists(base + "/ansi/x"));
  EXPECT_EQ(MakeDirectories(u"relative/path"), -1);
  // Looks in the current folder, where a relative path would have been made.
  EXPECT_FALSE(Exists("relative"));

  EXPECT_TRUE(CreateDirectoryPath(U16(base + "/p/q/r")));
  EXPECT_TRUE(Exists(base + "/p/q/r"));
  EXPECT_FALSE(CreateDirectoryPath(U16(base + "/file/x")));
  EXPECT_EQ(EnsureDirectory(U16(base + "/e/f")), 0);
  EXPECT_EQ(EnsureDirectory(U16(base + "/e/f")), 0);
  // Here the path itself must be a folder, so a plain file is an error; the last check of this
  // test accepts the same file, since its parent exists.
  EXPECT_EQ(EnsureDirectory(U16(base + "/file")), -1);
  EXPECT_EQ(CreateFolderOfPath(U16(base + "/g/h/new.txt")), 0);
  EXPECT_TRUE(Exists(base + "/g/h"));
  EXPECT_FALSE(Exists(base + "/g/h/new.txt"));
  EXPECT_EQ(CreateFolderOfPath(U16(base + "/file")), 0);  // exists
}

// Builds `root` to be emptied and `outside` to survive. One link in `root` leads to the outside
// folder and one in `sub` to an outside file, so following either would destroy something the
// tests look for.
class DeleteContentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tree_.Folder("root");
    outside_ = tree_.Folder("outside");
    tree_.Write("outside/keep.txt", "precious");
    tree_.Folder("outside/deep");
    tree_.Write("outside/deep/keep.tmp", "precious");
    tree_.Write("root/a.tmp", "1");
    tree_.Write("root/b.txt", "2");
    tree_.Folder("root/sub");
    tree_.Write("root/sub/c.tmp", "3");
    tree_.Write("root/sub/d.txt", "4");
    tree_.Folder("root/x.tmp");
    tree_.Write("root/x.tmp/inner.txt", "5");
    ::symlink(outside_.c_str(), (root_ + "/link.tmp").c_str());
    ::symlink((outside_ + "/keep.txt").c_str(), (root_ + "/sub/filelink.txt").c_str());
  }
  std::set<std::string> OutsideLeft() { return Entries(outside_); }
  TempTree tree_;
  std::string root_, outside_;
};

TEST_F(DeleteContentsTest, FolderWithLinksLeavesTheOutsideAlone) {
  struct Case {
    bool remove_subfolders;
    std::set<std::string> left;
  };
  const Case cases[] = {
      {false, {"sub", "x.tmp"}},
      {true, {}},
  };
  for (const Case& c : cases) {
    // The framework has already called SetUp once, so the first pass builds over the same tree.
    // The rm after each pass makes the next one start afresh.
    SetUp();
    EXPECT_TRUE(DeleteDirectoryContents(U16(root_), c.remove_subfolders));
    EXPECT_EQ(Entries(root_), c.left);
    EXPECT_EQ(OutsideLeft(), (std::set<std::string>{"deep", "deep/keep.tmp", "keep.txt"}));
    TearDown();
    ::system(("rm -rf '" + root_ + "' '" + outside_ + "'").c_str());
  }
}

TEST_F(DeleteContentsTest, PatternDeletesOnlyItsMatches) {
  // The pattern is applied to the entries of `root` only, which is why sub/c.tmp survives although
  // its name matches.
  EXPECT_TRUE(DeleteDirectoryContents(U16(root_ + "/*.tmp"), true));
  // a.tmp, the link (as a link) and the folder x.tmp with everything in it; sub untouched.
  EXPECT_EQ(Entries(root_), (std::set<std::string>{"b.txt", "sub", "sub/c.tmp", "sub/d.txt", "sub/filelink.txt"}));
  EXPECT_EQ(OutsideLeft(), (std::set<std::string>{"deep", "deep/keep.tmp", "keep.txt"}));
  // "*.*" takes every file in `sub`, and the folder that was searched stays.
  EXPECT_TRUE(DeleteDirectoryContents(U16(root_ + "/sub/*.*"), false));
  EXPECT_EQ(Entries(root_), (std::set<std::string>{"b.txt", "sub"}));
}

TEST_F(DeleteContentsTest, EmptyAndRelativePathsDeleteNothing) {
  const std::set<std::string> before = Entries(tree_.root());
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // From inside `root`, "*.tmp" and "sub" would name real entries if they were looked up relative
  // to the current folder.
  ASSERT_EQ(::chdir(root_.c_str()), 0);
  EXPECT_TRUE(DeleteDirectoryContents(u"", true));
  // Emptying nothing counts as success, but removing the folder does not, so the two functions
  // answer differently for the same path.
  EXPECT_FALSE(DeleteDirectory(u"", true));
  EXPECT_TRUE(DeleteDirectoryContents(u"*.tmp", true));
  EXPECT_TRUE(DeleteDirectoryContents(u"sub", true));
  ASSERT_EQ(::chdir(cwd), 0);
  EXPECT_EQ(Entries(tree_.root()), before);

  EXPECT_TRUE(DeleteDirectory(U16(root_), true));
  EXPECT_FALSE(Exists(root_));
  EXPECT_EQ(OutsideLeft(), (std::set<std::string>{"deep", "deep/keep.tmp", "keep.txt"}));
  // Its files are gone by now, but `deep` is kept.
  EXPECT_FALSE(DeleteDirectory(U16(outside_), false));  // a subfolder stays, so the folder does
}

TEST(WritableFolderTest, WritableReadOnlyAndMissing) {
  TempTree tree;
  // With mode 0755 others may enter the folder but not write to it, which the check under another
  // user below relies on.
  const std::string dir = tree.Folder("w", 0755);
  EXPECT_TRUE(IsDirectoryWritable(U16(dir)));
  EXPECT_TRUE(IsDirectoryWritable(U16(dir + "/")));
  // The probe file must not be left behind.
  EXPECT_TRUE(Entries(dir).empty());
  EXPECT_FALSE(IsDirectoryWritable(U16(dir + "/missing")));
  // A trailing slash is added before the check, and a plain file is not a folder.
  EXPECT_FALSE(IsDirectoryWritable(U16(tree.Write("f", "x"))));
  ::chmod(tree.root().c_str(), 0755);
  const std::string report =
      platform::testing::ReportAsNobody([&] { return std::to_string(IsDirectoryWritable(U16(dir))); });
  EXPECT_EQ(report, "0");
  EXPECT_TRUE(Entries(dir).empty());
}

TEST(DrivesTest, ListsMountsAsUserSeesThem) {
  char16_t buf[8192];
  ASSERT_EQ(GetDriveStringsAsUser(8192, buf), 0u);
  std::set<std::u16string> roots;
  // Each step jumps over one text and its terminator; the closing empty text ends the walk.
  for (const char16_t* p = buf; *p; p += std::char_traits<char16_t>::length(p) + 1) roots.insert(p);
  EXPECT_TRUE(roots.count(u"/"));
  EXPECT_TRUE(roots.count(u"/dev/shm/"));
  EXPECT_FALSE(roots.count(u"/proc/"));
  EXPECT_FALSE(roots.count(u"/sys/"));
  char16_t small[4];
  // Filled with 'x' so that the zeros below can only come from the call. The list needs at least
  // 13 units for "/" and "/dev/shm/", so 4 are too few, yet the result is still 0.
  std::fill(small, small + 4, u'x');
  EXPECT_EQ(GetDriveStringsAsUser(4, small), 0u);
  EXPECT_EQ(std::u16string(small, 4), std::u16string(4, u'\0'));

  struct Case {
    std::string fs;
    std::string source;
    uint32_t type;
  };
  // The type follows from the file system name and the source; a device that does not exist still
  // counts as a fixed disk.
  const Case types[] = {
      {"tmpfs", "tmpfs", platform::DRIVE_RAMDISK},          {"nfs4", "srv:/x", platform::DRIVE_REMOTE},
      {"cifs", "//srv/share", platform::DRIVE_REMOTE},      {"iso9660", "/dev/sr0", platform::DRIVE_CDROM},
      {"ext4", "/dev/no-such-disk", platform::DRIVE_FIXED}, {"overlay", "overlay", platform::DRIVE_FIXED},
  };
  for (const Case& c : types) EXPECT_EQ(platform::DriveTypeOf(c.fs, c.source), c.type) << c.fs;
}

TEST(DrivesTest, MostFreeSpaceSkipsTheExcludedType) {
  const std::u16string any = FindDriveWithMostFreeSpace(true, platform::DRIVE_UNKNOWN);
  ASSERT_FALSE(any.empty());
  const std::u16string no_ram = FindDriveWithMostFreeSpace(false, platform::DRIVE_RAMDISK);
  ASSERT_FALSE(no_ram.empty());
  // stat -f asks about the file system rather than the file, and %T prints its type as a word.
  EXPECT_NE(Shell("stat -f -c %T '" + U8(no_ram) + "'"), "tmpfs\n");
  // No other drive outside RAM disks has more whole MiB free than the one chosen (give or take
  // what other programs write or delete meanwhile).
  uint64_t best = 0, total = 0;
  ASSERT_EQ(platform::DiskSpaceOf(U8(no_ram), &best, &total), 0);
  for (const platform::Drive& d : platform::ListDrives()) {
    uint64_t available = 0;
    if (d.type == platform::DRIVE_RAMDISK || platform::DiskSpaceOf(d.root, &available, &total) != 0) continue;
    // Compares whole MiB, as the choice itself does, with 256 MiB of slack for other programs.
    EXPECT_LE(available >> 20, (best >> 20) + 256) << d.root;
  }
}

}  // namespace
}  // namespace sarnovel
