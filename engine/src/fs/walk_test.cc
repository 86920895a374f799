// The walks on real temporary trees.
#include "engine/src/fs/walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/file_time.h"
#include "platform/testing/child_checks.h"
#include "platform/testing/temp_tree.h"
#include "platform/testing/utf16.h"
#include "sarnovel_core.h"

namespace sarnovel::engine {
namespace {

using platform::testing::TempTree;

using platform::testing::U8;

// Context handed to the C callbacks as a void pointer. The callbacks append one item per call, so
// the vectors built by OnFile keep matching indexes and paths.size() is the number of calls made.
struct Seen {
  std::vector<std::string> paths;  // relative to the tree when `strip` is set
  std::vector<std::string> names;
  std::vector<int64_t> sizes;
  std::vector<uint64_t> ticks;
  // Bytes cut from the front of each reported path. Zero keeps paths whole; root size plus one
  // also drops the separator, so /tmp/t/a/x.txt under /tmp/t becomes a/x.txt.
  size_t strip = 0;
  uint32_t* cancel_after_first = nullptr;
  bool throw_on_first = false;
};

// Records before it cancels or throws, so a test that stops the walk at its first file still finds
// exactly one path. Sizes are taken as reported, and both texts are turned back to UTF-8 for
// comparing.
void OnFile(void* context, const char16_t* path, int64_t size, uint64_t modified, const char16_t* name) {
  auto* seen = static_cast<Seen*>(context);
  seen->paths.push_back(U8(path).substr(seen->strip));
  seen->names.push_back(U8(name));
  seen->sizes.push_back(size);
  seen->ticks.push_back(modified);
  // Must point at the same variable the test passes to the walk as its cancel flag, otherwise the
  // walk never sees the change.
  if (seen->cancel_after_first != nullptr) *seen->cancel_after_first = 1;
  if (seen->throw_on_first) throw std::runtime_error("callback failed");
}

// Folder callbacks carry a path only, so names, sizes and ticks stay empty here.
void OnFolder(void* context, const char16_t* path) {
  auto* seen = static_cast<Seen*>(context);
  seen->paths.push_back(U8(path).substr(seen->strip));
}

using Paths = std::vector<std::string>;

// Runs one walk without a cancel flag and returns the paths relative to the tree, in the order
// reported. A wrong status is noted without stopping the test, and the paths are returned either
// way.
Paths Walk(const TempTree& tree, const char16_t* pattern, uint32_t recurse, sn_status expected = SN_OK) {
  Seen seen;
  seen.strip = tree.root().size() + 1;
  EXPECT_EQ(sn_enumerate_files(tree.root16().c_str(), pattern, recurse, OnFile, &seen, nullptr), expected);
  return seen.paths;
}

// The root lists a, b, B.log, c, z.txt. The two files are reported during that listing while a, b
// and c are pushed, so c is taken off the stack first and a last.
TEST(Walk, OrderPatternAndDepth) {
  TempTree tree;
  tree.File("a/x.txt");
  tree.File("b/y.txt");
  tree.File("z.txt");
  tree.File("B.log");
  // The upper-case extension checks that *.log folds case, and the two folders above it, which
  // match no pattern themselves, check that patterns filter files and not folders.
  tree.File("a/deep/er/w.LOG");
  tree.File("c/q.log");
  const struct {
    const char* name;
    const char16_t* pattern;
    uint32_t recurse;
    Paths paths;
  } cases[] = {
      // Files of a folder while it is listed (names folded: B.log before z.txt), then the last
      // subfolder pushed first.
      {"all", u"*", 1, {"B.log", "z.txt", "c/q.log", "b/y.txt", "a/x.txt", "a/deep/er/w.LOG"}},
      {"null pattern", nullptr, 1, {"B.log", "z.txt", "c/q.log", "b/y.txt", "a/x.txt", "a/deep/er/w.LOG"}},
      {"pattern enters every folder", u"*.log", 1, {"B.log", "c/q.log", "a/deep/er/w.LOG"}},
      {"question mark", u"?.txt", 1, {"z.txt", "b/y.txt", "a/x.txt"}},
      {"no recursion", u"*", 0, {"B.log", "z.txt"}},
      {"no match", u"*.none", 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Walk(tree, c.pattern, c.recurse), c.paths);
  }
}

// Strip stays zero here, so the path is compared whole, root included.
TEST(Walk, ReportsSizeTimeAndName) {
  TempTree tree;
  tree.File("d/f.bin", 1234);
  struct stat st;
  ASSERT_EQ(::stat(tree.Path("d/f.bin").c_str(), &st), 0);
  Seen seen;
  ASSERT_EQ(sn_enumerate_files(tree.root16().c_str(), u"*", 1, OnFile, &seen, nullptr), SN_OK);
  // Stops the test here if nothing was reported, since the lines below index element 0.
  ASSERT_EQ(seen.paths.size(), 1u);
  EXPECT_EQ(seen.paths[0], tree.Path("d/f.bin"));
  EXPECT_EQ(seen.names[0], "f.bin");
  EXPECT_EQ(seen.sizes[0], 1234);
  // The expected ticks are made from the file's own stat time with the conversion the walk uses,
  // so the check holds in whatever time zone the test runs.
  EXPECT_EQ(seen.ticks[0], platform::EngineTicksFromFileTime(platform::FileTimeFromTimespec(st.st_mtim)));

  // A root with a trailing separator does not double it.
  Seen again;
  const std::u16string slashed = tree.root16() + u"/";
  ASSERT_EQ(sn_enumerate_files(slashed.c_str(), u"*", 1, OnFile, &again, nullptr), SN_OK);
  EXPECT_EQ(again.paths, seen.paths);
}

// Links are tried in three forms: to a folder outside, to a file outside, and back to the tree's
// own root. Following the last would lead the walk round in a circle.
TEST(Walk, LinksAndSpecialFilesAreNeitherReportedNorEntered) {
  TempTree outside;
  outside.File("secret.txt");
  TempTree tree;
  tree.File("real/kept.txt");
  tree.Symlink(outside.root(), "linked-folder");
  tree.Symlink(outside.Path("secret.txt"), "linked-file.txt");
  tree.Symlink(tree.root(), "real/loop");
  tree.Fifo("pipe");
  tree.Socket("sock");
  EXPECT_EQ(Walk(tree, u"*", 1), Paths{"real/kept.txt"});

  Seen seen;
  // The folder listing has to pass over linked-folder as well, although its target is a real
  // folder.
  EXPECT_EQ(sn_enumerate_directories(tree.root16().c_str(), OnFolder, &seen, nullptr), SN_OK);
  EXPECT_EQ(seen.paths, Paths{tree.Path("real")});
}

// A root that is missing, a plain file or a link is no error: both calls answer SN_OK and make no
// callback. The two share one Seen, so the single emptiness check covers both.
TEST(Walk, RootsThatAreNotFolders) {
  TempTree tree;
  tree.File("file.txt");
  tree.File("dir/x.txt");
  tree.Symlink(tree.Path("dir"), "link");
  for (const std::string relative : {"missing", "file.txt", "link"}) {
    SCOPED_TRACE(relative);
    Seen seen;
    EXPECT_EQ(sn_enumerate_files(tree.Path16(relative).c_str(), u"*", 1, OnFile, &seen, nullptr), SN_OK);
    EXPECT_EQ(sn_enumerate_directories(tree.Path16(relative).c_str(), OnFolder, &seen, nullptr), SN_OK);
    EXPECT_TRUE(seen.paths.empty());
  }
  // A Windows path names no folder here. The null context is fine only because no callback is
  // expected; OnFile would write through it.
  EXPECT_EQ(sn_enumerate_files(u"C:\\Windows", u"*", 1, OnFile, nullptr, nullptr), SN_OK);
  EXPECT_EQ(sn_directory_exists(tree.Path16("dir").c_str()), 1u);
  // The existence check agrees with the walks: a link to a folder does not count as a folder.
  for (const std::string relative : {"missing", "file.txt", "link"}) {
    EXPECT_EQ(sn_directory_exists(tree.Path16(relative).c_str()), 0u) << relative;
  }
}

TEST(Walk, BadArgumentsCancelAndThrowingCallbacks) {
  TempTree tree;
  tree.File("a.txt");
  tree.File("b.txt");
  tree.File("sub/c.txt");
  const std::u16string root = tree.root16();
  // Arguments are refused before any walking, which sets them apart from a root that is merely
  // missing and gives SN_OK. An empty root is refused in the same way as a null one.
  EXPECT_EQ(sn_enumerate_files(nullptr, u"*", 1, OnFile, nullptr, nullptr), SN_INVALID_ARGUMENT);
  EXPECT_EQ(sn_enumerate_files(u"", u"*", 1, OnFile, nullptr, nullptr), SN_INVALID_ARGUMENT);
  EXPECT_EQ(sn_enumerate_files(root.c_str(), u"*", 1, nullptr, nullptr, nullptr), SN_INVALID_ARGUMENT);
  EXPECT_EQ(sn_enumerate_directories(root.c_str(), nullptr, nullptr, nullptr), SN_INVALID_ARGUMENT);

  uint32_t cancel = 0;
  Seen cancelled;
  // The callback sets the very flag the walk reads. It is read again before the next entry, so
  // a.txt is reported and b.txt is not.
  cancelled.cancel_after_first = &cancel;
  EXPECT_EQ(sn_enumerate_files(root.c_str(), u"*", 1, OnFile, &cancelled, &cancel), SN_CANCELLED);
  EXPECT_EQ(cancelled.paths.size(), 1u);

  // A flag already set when the call starts ends both walks before their first callback.
  cancel = 1;
  Seen none;
  EXPECT_EQ(sn_enumerate_files(root.c_str(), u"*", 1, OnFile, &none, &cancel), SN_CANCELLED);
  EXPECT_EQ(sn_enumerate_directories(root.c_str(), OnFolder, &none, &cancel), SN_CANCELLED);
  EXPECT_TRUE(none.paths.empty());

  Seen throwing;
  // The exception is caught inside the walk and comes back as SN_FAILURE instead of crossing the C
  // interface. No further file is reported after it.
  throwing.throw_on_first = true;
  EXPECT_EQ(sn_enumerate_files(root.c_str(), u"*", 1, OnFile, &throwing, nullptr), SN_FAILURE);
  EXPECT_EQ(throwing.paths.size(), 1u);
}

// Removes a folder of the tree the first time it is called back: a folder that vanishes while
// it waits on the stack is skipped.
struct Vanishing {
  // Handed on to OnFile, which expects a Seen as its context and not the whole Vanishing.
  Seen seen;
  std::string doomed;
};

// The exchange empties doomed as it hands the path over, so later calls only record and the folder
// is removed once.
void RemoveOnFirstFile(void* context, const char16_t* path, int64_t size, uint64_t modified, const char16_t* name) {
  auto* v = static_cast<Vanishing*>(context);
  OnFile(&v->seen, path, size, modified, name);
  if (!v->doomed.empty()) platform::testing::RemoveTree(std::exchange(v->doomed, std::string()));
}

// c/y.txt is reported first and its callback removes b, which is still waiting. Opening b then
// fails, and the walk must still end with SN_OK.
TEST(Walk, VanishedFolderIsSkipped) {
  TempTree tree;
  tree.File("b/x.txt");
  tree.File("c/y.txt");
  Vanishing v;
  v.seen.strip = tree.root().size() + 1;
  v.doomed = tree.Path("b");  // pushed before c, so entered after it
  EXPECT_EQ(sn_enumerate_files(tree.root16().c_str(), u"*", 1, RemoveOnFirstFile, &v, nullptr), SN_OK);
  EXPECT_EQ(v.seen.paths, Paths{"c/y.txt"});
}

TEST(Walk, NameThatIsNotUtf8ReachesTheSameFile) {
  TempTree tree;
  // The byte FF never occurs in valid UTF-8, so an ordinary conversion to UTF-16 would lose it.
  // The walk's lossless conversion must give the same byte back.
  const std::string name = "bad\xFFname.txt";
  tree.File(name, 3);
  Seen seen;
  ASSERT_EQ(sn_enumerate_files(tree.root16().c_str(), u"*", 1, OnFile, &seen, nullptr), SN_OK);
  ASSERT_EQ(seen.paths.size(), 1u);
  EXPECT_EQ(seen.paths[0], tree.Path(name));  // back to the same bytes
  EXPECT_EQ(seen.names[0], name);
  struct stat reported, made;
  ASSERT_EQ(::stat(seen.paths[0].c_str(), &reported), 0);
  ASSERT_EQ(::stat(tree.Path(name).c_str(), &made), 0);
  // Equal inodes show that the reported path opens the file that was made, not just a text that
  // looks alike.
  EXPECT_EQ(reported.st_ino, made.st_ino);
}

// One case strains depth, the other length: 5000 levels of d/ take 10000 bytes, and 40 levels of a
// 200-byte name with its separator take 8040. Both exceed the 4096 bytes of PATH_MAX.
TEST(Walk, DeepTreesAndPathsPastPathMax) {
  const struct {
    const char* name;
    std::string folder;
    int levels;
  } cases[] = {{"5000 levels", "d", 5000}, {"long names", std::string(200, 'n'), 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    const std::string bottom = tree.DeepFile(c.folder, c.levels, "bottom.txt", "xy");
    // Guards the test itself: a shorter path would pass without touching the limit.
    ASSERT_GT(tree.Path(bottom).size(), 4096u);
    Seen seen;
    seen.strip = tree.root().size() + 1;
    EXPECT_EQ(sn_enumerate_files(tree.root16().c_str(), u"*", 1, OnFile, &seen, nullptr), SN_OK);
    EXPECT_EQ(seen.paths, Paths{bottom});
    // The two bytes are the content xy written at the bottom.
    EXPECT_EQ(seen.sizes, std::vector<int64_t>{2});
  }
}

// The folders .config and .cache directly in the home folder are left out, while
// Documents/.hidden, one level further down, is still reported.
TEST(Walk, ProtectedFoldersAreLeftOutWhenAsked) {
  TempTree home;
  home.File(".config/app/settings");
  home.File(".cache/thumb.png");
  home.File("Documents/.hidden/x.txt");
  home.File("Documents/d.txt");
  Seen seen;
  seen.strip = home.root().size() + 1;
  EXPECT_EQ(
      sn_enumerate_files_ex(home.root16().c_str(), u"*", 1, 1, u"/", home.root16().c_str(), OnFile, &seen, nullptr),
      SN_OK);
  EXPECT_EQ(seen.paths, (Paths{"Documents/d.txt", "Documents/.hidden/x.txt"}));

  // The same call with null in place of the slash leaves nothing out, so all four files appear.
  Seen unprotected;
  EXPECT_EQ(sn_enumerate_files_ex(home.root16().c_str(), u"*", 1, 1, nullptr, home.root16().c_str(), OnFile,
                                  &unprotected, nullptr),
            SN_OK);
  EXPECT_EQ(unprotected.paths.size(), 4u);

  // A root under a protected folder gives nothing.
  Seen under;
  EXPECT_EQ(sn_enumerate_files_ex(home.Path16(".config").c_str(), u"*", 1, 1, u"/", home.root16().c_str(), OnFile,
                                  &under, nullptr),
            SN_OK);
  EXPECT_TRUE(under.paths.empty());
}

// Permission bits do not hold back root, so the walk runs in a child with dropped rights, for
// which mode 0700 closes the folder.
TEST(Walk, UnreadableFolderIsSkippedAndTheWalkGoesOn) {
  TempTree tree;
  tree.File("open/a.txt");
  tree.File("locked/secret.txt");
  tree.File("z.txt");
  ::chmod(tree.Path("open").c_str(), 0755);
  ::chmod(tree.Path("locked").c_str(), 0700);
  // Paths are made before the fork, and the child answers with one bool, because a failed
  // expectation inside it would not reach this process.
  const std::u16string root = tree.root16();
  const std::string open_file = tree.Path("open/a.txt");
  const std::string z_file = tree.Path("z.txt");
  EXPECT_TRUE(platform::testing::RunAsNobody([&] {
    Seen seen;
    const sn_status status = sn_enumerate_files(root.c_str(), u"*", 1, OnFile, &seen, nullptr);
    return status == SN_OK && seen.paths == Paths{z_file, open_file};
  }));
}

// A folder left unopened for want of a descriptor is no folder that cannot be listed: with none
// left for the root, or none past the root for its subfolder, each walk ends with 3.
TEST(Walk, NoDescriptorLeftEndsTheWalkWithFailure) {
  TempTree tree;
  tree.File("a.txt");
  tree.File("sub/b.txt");
  const std::u16string root = tree.root16();
  // Both statuses are returned as one text, so a single comparison covers the two walks. What they
  // found is not looked at.
  const auto walks = [&] {
    Seen seen;
    const sn_status files = sn_enumerate_files(root.c_str(), u"*", 1, OnFile, &seen, nullptr);
    const sn_status folders = sn_enumerate_directories(root.c_str(), OnFolder, &seen, nullptr);
    return "files " + std::to_string(files) + " folders " + std::to_string(folders);
  };
  // First with descriptors to spare, here: the sanitizers' type checks open a pipe the first time
  // they meet a type, and the child starts with what they learnt.
  ASSERT_EQ(walks(), "files 0 folders 0");
  // With none free the root cannot be opened and both walks fail. With one, the root opens but sub
  // does not, which fails only the walk that has to enter it.
  for (const int free : {0, 1}) {
    SCOPED_TRACE(std::to_string(free) + " descriptors free");
    const std::string report = platform::testing::ReportUnderOpenFileLimit(64, free, walks);
    // One free descriptor lists the root: its subfolder is named without being opened.
    EXPECT_EQ(report, free == 0 ? "files 3 folders 3" : "files 3 folders 0");
  }
}

TEST(Walk, PseudoFileSystemsAreNotEntered) {
  TempTree tree;
  tree.File("before.txt");
  tree.Folder("proc");
  // The user is checked first, so the mount is tried only as root; where it cannot be made the
  // test is skipped.
  if (::geteuid() != 0 || ::mount("proc", tree.Path("proc").c_str(), "proc", 0, nullptr) != 0) {
    GTEST_SKIP() << "mounting procfs needs root";
  }
  Seen seen;
  seen.strip = tree.root().size() + 1;
  const sn_status status = sn_enumerate_files(tree.root16().c_str(), u"*", 1, OnFile, &seen, nullptr);
  Seen direct;
  // A pseudo file system given as the root itself is treated like one met on the way: no files,
  // and SN_OK.
  const sn_status direct_status = sn_enumerate_files(tree.Path16("proc").c_str(), u"*", 1, OnFile, &direct, nullptr);
  ::umount2(tree.Path("proc").c_str(), MNT_DETACH);
  // Checked only after the unmount, so the tree's destructor does not meet a mounted procfs.
  EXPECT_EQ(status, SN_OK);
  EXPECT_EQ(seen.paths, Paths{"before.txt"});
  EXPECT_EQ(direct_status, SN_OK);
  EXPECT_TRUE(direct.paths.empty());
}

// Subfolders come in listing order, a before b, because they are handed out while the root is
// listed and not taken from a stack. The nested inner and the file f must not appear.
TEST(Walk, DirectoriesListsDirectSubfoldersOnly) {
  TempTree tree;
  tree.File("b/inner/x.txt");
  tree.Folder("a");
  tree.File("f");
  Seen seen;
  seen.strip = tree.root().size() + 1;
  EXPECT_EQ(sn_enumerate_directories(tree.root16().c_str(), OnFolder, &seen, nullptr), SN_OK);
  EXPECT_EQ(seen.paths, (Paths{"a", "b"}));
}

}  // namespace
}  // namespace sarnovel::engine
