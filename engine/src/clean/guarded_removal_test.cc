// Permanent removal on real temporary trees.
#include "engine/src/clean/guarded_removal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/fs/directory.h"
#include "platform/os/file_time.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"
#include "sarnovel_core.h"

namespace sarnovel::engine {
namespace {

using platform::testing::Exists;
using platform::testing::TempTree;

// lstat through descriptors, for paths past PATH_MAX.
int LstatOf(const std::string& path, struct stat* st) { return platform::LstatPath(path, st); }

// Reads the last-write time with lstat, so a link would give its own time and not its target's,
// and converts it through the same two steps that StatMatchesSnapshot takes for kLocalTicks. A
// snapshot built from it therefore matches to the tick.
uint64_t TicksOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::lstat(path.c_str(), &st), 0);
  return platform::EngineTicksFromFileTime(platform::FileTimeFromTimespec(st.st_mtim));
}

// All rows share one file, so the mismatches must leave it in place, and the real removal comes
// only after the loop.
TEST(GuardedRemoval, SnapshotMustMatchExactly) {
  TempTree tree;
  tree.File("f", 10);
  const std::u16string path = tree.Path16("f");
  const uint64_t ticks = TicksOf(tree.Path("f"));
  // Each row but the first is off in a single value. Size and time are compared for equality, so
  // one byte or one tick either way is enough to refuse; a negative size is refused before the
  // path is even opened.
  const struct {
    const char* name;
    int64_t size;
    uint64_t ticks;
    uint32_t matches;
  } cases[] = {{"same", 10, ticks, 1},
               {"one byte more", 11, ticks, 0},
               {"one tick later", 10, ticks + 1, 0},
               {"one tick earlier", 10, ticks - 1, 0},
               {"negative size", -1, ticks, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sn_file_matches_snapshot(path.c_str(), c.size, c.ticks), c.matches);
    // The matching row only asks; deleting here would leave the later rows without a file, and
    // they would pass for the wrong reason.
    if (c.matches == 0) {
      EXPECT_EQ(sn_delete_snapshot_permanently(path.c_str(), c.size, c.ticks), 0u);
      EXPECT_TRUE(Exists(tree.Path("f")));
    }
  }
  EXPECT_EQ(sn_delete_snapshot_permanently(path.c_str(), 10, ticks), 1u);
  EXPECT_FALSE(Exists(tree.Path("f")));
  EXPECT_EQ(sn_file_matches_snapshot(path.c_str(), 10, ticks), 0u);
}

// Links are tried both as a folder on the way and as the last name. Each refusal must leave the
// link as well as what it points to.
TEST(GuardedRemoval, NothingIsReachedThroughALink) {
  TempTree outside;
  outside.File("victim", 5);
  outside.File("dir/inner", 5);
  TempTree tree;
  tree.Symlink(outside.root(), "linked");
  tree.Symlink(outside.Path("victim"), "file-link");
  // Size and time are the victim's own, so the snapshot would match if the link were followed:
  // only the link can cause the refusal.
  const uint64_t ticks = TicksOf(outside.Path("victim"));
  const std::string through = tree.Path("linked/victim");
  const std::u16string through16 = platform::Utf8ToUtf16Lossless(through);
  EXPECT_EQ(sn_file_matches_snapshot(through16.c_str(), 5, ticks), 0u);
  EXPECT_EQ(sn_delete_snapshot_permanently(through16.c_str(), 5, ticks), 0u);
  EXPECT_EQ(sn_delete_permanently(through16.c_str()), 0u);
  EXPECT_EQ(sn_delete_permanently(tree.Path16("linked/dir").c_str()), 0u);
  EXPECT_EQ(sn_delete_permanently(tree.Path16("file-link").c_str()), 0u);  // the link itself stays too
  EXPECT_EQ(sn_delete_permanently(tree.Path16("linked").c_str()), 0u);
  EXPECT_TRUE(Exists(outside.Path("victim")));
  EXPECT_TRUE(Exists(outside.Path("dir/inner")));
  EXPECT_TRUE(Exists(tree.Path("file-link")));
  EXPECT_TRUE(Exists(tree.Path("linked")));
}

TEST(GuardedRemoval, WhatDeletePermanentlyRemoves) {
  TempTree tree;
  tree.File("plain", 1);
  tree.File("read-only", 1);
  ::chmod(tree.Path("read-only").c_str(), 0444);
  tree.Folder("empty");
  tree.Folder("holds-empty/sub");
  tree.Fifo("fifo");
  // An empty folder goes, but one holding even an empty subfolder stays, because unlinkat with
  // AT_REMOVEDIR refuses it. The fifo is neither a folder nor a regular file.
  const struct {
    std::string relative;
    uint32_t removed;
  } cases[] = {{"plain", 1}, {"read-only", 0}, {"empty", 1}, {"holds-empty", 0}, {"fifo", 0}, {"missing", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative);
    EXPECT_EQ(sn_delete_permanently(tree.Path16(c.relative).c_str()), c.removed);
    // A refused target must still exist, except "missing", which was never there.
    EXPECT_EQ(Exists(tree.Path(c.relative)), c.removed == 0 && c.relative != "missing");
  }
  for (const char16_t* refused : {u"", u"/", u"relative-name-only-if-missing", u"C:\\Windows\\x.txt"}) {
    EXPECT_EQ(sn_delete_permanently(refused), 0u);
  }
  EXPECT_EQ(sn_delete_permanently(nullptr), 0u);
  EXPECT_EQ(sn_file_matches_snapshot(nullptr, 0, 0), 0u);
}

TEST(GuardedRemoval, ReadOnlyFileIsRefusedLikeOnWindows) {
  TempTree tree;
  tree.File("ro", 3);
  ::chmod(tree.Path("ro").c_str(), 0444);
  // Size and time both match, and the ticks are read after the chmod, so the missing write bit is
  // the only ground for refusal.
  EXPECT_EQ(sn_delete_snapshot_permanently(tree.Path16("ro").c_str(), 3, TicksOf(tree.Path("ro"))), 0u);
  EXPECT_TRUE(Exists(tree.Path("ro")));
}

// Another account that may rename in the folder gives the name to another file once the check
// passed: the unlink takes that file, and the removal, which held the file checked, answers no.
TEST(GuardedRemoval, ANameGivenToAnotherFileAfterTheCheckIsNoRemoval) {
  // Each entry reports whether its way of removing claimed success. All three reach the same hook
  // in RemoveFile, so one swap can be tried on each.
  const struct {
    const char* name;
    std::function<bool(const std::u16string& path, const std::string& real)> remove;
  } removals[] = {
      {"sn_delete_permanently",
       [](const std::u16string& path, const std::string&) { return sn_delete_permanently(path.c_str()) == 1; }},
      {"sn_delete_snapshot_permanently",
       [](const std::u16string& path, const std::string& real) {
         // 7 is the length of "checked"; "another" has 7 bytes too, so size alone cannot tell the
         // two files apart.
         return sn_delete_snapshot_permanently(path.c_str(), 7, TicksOf(real)) == 1;
       }},
      {"a removal session",
       [](const std::u16string& path, const std::string& real) {
         // The strictest snapshot: UTC time plus device and inode. Even this is compared before
         // the hook runs, so it cannot stop a later swap; the answer has to come from the file
         // held.
         struct stat st;
         EXPECT_EQ(::lstat(real.c_str(), &st), 0);
         RemovalSession session;
         return session.DeleteSnapshot(
             path, {7, platform::FileTimeFromTimespec(st.st_mtim), SnapshotClock::kUtcFileTime, true,
                    static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
       }},
  };
  for (const auto& removal : removals) {
    SCOPED_TRACE(removal.name);
    // The run without a swap is the control: the same calls must then report success.
    for (const bool swapped : {true, false}) {
      TempTree tree;
      const std::string file = tree.Write("d/f", "checked");
      const std::string other = tree.Write("d/g", "another");
      std::vector<std::u16string> hooked;
      SetBeforeFileUnlinkForTest([&](std::u16string_view path) {
        hooked.emplace_back(path);
        if (swapped) {
          // The exchange is atomic, so neither name is ever missing: d/f now names "another" and
          // d/g names "checked".
          EXPECT_EQ(::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE), 0);
        }
      });
      const bool removed = removal.remove(tree.Path16("d/f"), file);
      // The hook is global and captures this iteration's locals by reference, so it must be
      // cleared before they go out of scope.
      SetBeforeFileUnlinkForTest(nullptr);
      EXPECT_EQ(hooked, std::vector<std::u16string>{tree.Path16("d/f")});
      EXPECT_EQ(removed, !swapped);
      // The name goes in both runs. After a swap it took "another" with it, while the checked file
      // lives on as d/g.
      EXPECT_FALSE(Exists(file));
      EXPECT_EQ(TempTree::Read(other), swapped ? "checked" : "another");
    }
  }
}

TEST(GuardedRemoval, FilesPastPathMaxAreRemoved) {
  TempTree tree;
  // Folder names of 200 characters, 25 deep, come to 25 * 201 = 5025 characters with their
  // separators, past the 4096 of PATH_MAX.
  const std::string relative = tree.DeepFile(std::string(200, 'q'), 25, "f", "abc");
  struct stat st;
  ASSERT_EQ(LstatOf(tree.Path(relative), &st), 0);
  const std::u16string path = tree.Path16(relative);
  // Guards the premise: a shorter path would pass without testing the walk by descriptors.
  ASSERT_GT(path.size(), 4096u);
  const uint64_t ticks = platform::EngineTicksFromFileTime(platform::FileTimeFromTimespec(st.st_mtim));
  EXPECT_EQ(sn_delete_snapshot_permanently(path.c_str(), 3, ticks), 1u);
  EXPECT_EQ(sn_file_matches_snapshot(path.c_str(), 3, ticks), 0u);
}

TEST(GuardedRemoval, SessionKeepsTheFolderItReachedWithoutLinks) {
  TempTree other;
  other.File("f2", 2);
  TempTree tree;
  tree.File("a/f1", 1);
  tree.File("a/f2", 2);
  struct stat st1, st2;
  ASSERT_EQ(::stat(tree.Path("a/f1").c_str(), &st1), 0);
  ASSERT_EQ(::stat(tree.Path("a/f2").c_str(), &st2), 0);
  const auto utc = [](const struct stat& st) { return platform::FileTimeFromTimespec(st.st_mtim); };
  RemovalSession session;
  // Opens "a" and keeps it. f2 is still inside, so EmptiedParent has nothing to name yet.
  ASSERT_TRUE(session.DeleteSnapshot(tree.Path16("a/f1"), {1, utc(st1), SnapshotClock::kUtcFileTime}));
  EXPECT_FALSE(session.EmptiedParent());
  // The folder is swapped for a link to another tree between two removals.
  ASSERT_EQ(::rename(tree.Path("a").c_str(), tree.Path("a.moved").c_str()), 0);
  tree.Symlink(other.root(), "a");
  // The parent's path text is unchanged, so the session reuses its descriptor and does not walk
  // the chain, which would now meet the link.
  EXPECT_TRUE(session.DeleteSnapshot(tree.Path16("a/f2"), {2, utc(st2), SnapshotClock::kUtcFileTime}));
  EXPECT_FALSE(Exists(tree.Path("a.moved/f2")));  // the scanned file, in the folder first reached
  EXPECT_TRUE(Exists(other.Path("f2")));          // never the file behind the link
  // Emptied: named by the folder held, not by what its path names now.
  struct stat held;
  ASSERT_EQ(::stat(tree.Path("a.moved").c_str(), &held), 0);
  const std::optional<FolderIdentity> emptied = session.EmptiedParent();
  ASSERT_TRUE(emptied);
  EXPECT_EQ(emptied->inode, static_cast<uint64_t>(held.st_ino));
  EXPECT_EQ(emptied->device, static_cast<uint64_t>(held.st_dev));
  // A fresh session refuses the linked folder outright.
  RemovalSession fresh;
  // With no folder held, the chain is walked from the root and stops at the link "a".
  EXPECT_FALSE(fresh.DeleteSnapshot(tree.Path16("a/f2"), {2, utc(st2), SnapshotClock::kUtcFileTime}));
}

TEST(GuardedRemoval, EmptyDirectoryEligibility) {
  TempTree tree;
  tree.Folder("downloads");
  tree.Folder("x/DownLoads");
  tree.Folder("only-empty/a/b");
  tree.File("deep/a/b/c/file");
  tree.Folder("real");
  tree.Symlink(tree.Path("real"), "link");
  tree.Folder("with-link");
  tree.Symlink(tree.Path("real"), "with-link/l");
  tree.File("file");
  // Trailing slashes and case do not hide a Downloads folder. "only-empty" qualifies although it
  // still holds subfolders, since only files and links count as content; "with-link" fails for its
  // link alone.
  const struct {
    std::string relative;
    uint32_t eligible;
  } cases[] = {{"downloads", 0}, {"x/DownLoads//", 0}, {"only-empty", 1}, {"only-empty/a/b", 1}, {"deep", 0},
               {"link", 0},      {"with-link", 0},     {"file", 0},       {"missing", 0},        {"real", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative);
    EXPECT_EQ(sn_empty_directory_eligible(tree.Path16(c.relative).c_str()), c.eligible);
  }
  EXPECT_EQ(sn_empty_directory_eligible(nullptr), 0u);
}

}  // namespace
}  // namespace sarnovel::engine
