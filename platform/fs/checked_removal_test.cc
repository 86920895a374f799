// A removal counts only when the file checked went: the name swapped for another file between the
// check and the unlink, or moved away, leaves the file checked in place and says so.
#include "platform/fs/checked_removal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "platform/fs/unique_fd.h"
#include "platform/testing/child_checks.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::platform {
namespace {

using testing::Exists;
using testing::TempTree;

// Writes a file without assertions: in a forked child, which never returns into the test.
bool Put(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && written;
}

TEST(CheckedRemoval, CountsOnlyTheFileChecked) {
  const struct {
    const char* name;
    std::function<void(const TempTree&)> make;  // "f" in the folder, and what else the row needs
    // Runs as the check accepts, between the hold of "f" and its unlink.
    std::function<void(const TempTree&)> meanwhile;
    CheckedRemoval outcome;
    const char* checked_at;  // where the file checked is afterwards (nullptr: gone)
  } rows[] = {
      {"a file of one link", [](const TempTree& t) { t.Write("d/f", "checked"); }, nullptr, CheckedRemoval::kRemoved,
       nullptr},
      {"a file of two links",
       [](const TempTree& t) {
         t.Write("d/f", "checked");
         ASSERT_EQ(::link(t.Path("d/f").c_str(), t.Path("d/other-link").c_str()), 0);
       },
       nullptr, CheckedRemoval::kRemoved, "d/other-link"},
      {"a file its owner may not read",
       [](const TempTree& t) { ASSERT_EQ(::chmod(t.Write("d/f", "checked").c_str(), 0200), 0); }, nullptr,
       CheckedRemoval::kRemoved, nullptr},
      {"no such name", [](const TempTree& t) { t.Folder("d"); }, nullptr, CheckedRemoval::kMissing, nullptr},
      {"a link", [](const TempTree& t) { t.Symlink(t.Write("d/target", "checked"), "d/f"); }, nullptr,
       CheckedRemoval::kRefused, "d/target"},
      {"a FIFO",
       [](const TempTree& t) {
         t.Folder("d");
         t.Fifo("d/f");
       },
       nullptr, CheckedRemoval::kRefused, nullptr},
      {"a folder", [](const TempTree& t) { t.Folder("d/f"); }, nullptr, CheckedRemoval::kRefused, nullptr},
      {"the name swapped for another file",
       [](const TempTree& t) {
         t.Write("d/f", "checked");
         t.Write("d/g", "other");
       },
       [](const TempTree& t) {
         ASSERT_EQ(::renameat2(AT_FDCWD, t.Path("d/f").c_str(), AT_FDCWD, t.Path("d/g").c_str(), RENAME_EXCHANGE), 0);
       },
       CheckedRemoval::kNameMoved, "d/g"},
      {"the name of two links swapped for another file",
       [](const TempTree& t) {
         t.Write("d/f", "checked");
         ASSERT_EQ(::link(t.Path("d/f").c_str(), t.Path("d/other-link").c_str()), 0);
         t.Write("d/g", "other");
       },
       [](const TempTree& t) {
         ASSERT_EQ(::renameat2(AT_FDCWD, t.Path("d/f").c_str(), AT_FDCWD, t.Path("d/g").c_str(), RENAME_EXCHANGE), 0);
       },
       CheckedRemoval::kNameMoved, "d/g"},
      {"the file moved away", [](const TempTree& t) { t.Write("d/f", "checked"); },
       [](const TempTree& t) { ASSERT_EQ(::rename(t.Path("d/f").c_str(), t.Path("d/moved").c_str()), 0); },
       CheckedRemoval::kNameMoved, "d/moved"},
      {"the file removed by another", [](const TempTree& t) { t.Write("d/f", "checked"); },
       [](const TempTree& t) { ASSERT_EQ(::unlink(t.Path("d/f").c_str()), 0); }, CheckedRemoval::kMissing, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempTree tree;
    row.make(tree);
    const UniqueFd dir(::open(tree.Path("d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dir.valid());
    const CheckedRemovalResult result = RemoveCheckedFile(dir.get(), "f", [&](const struct stat&) {
      if (row.meanwhile) row.meanwhile(tree);
      return true;
    });
    EXPECT_EQ(result.outcome, row.outcome);
    if (row.checked_at != nullptr) {
      EXPECT_EQ(TempTree::Read(tree.Path(row.checked_at)), "checked");
    }
    if (row.outcome == CheckedRemoval::kRemoved || row.outcome == CheckedRemoval::kNameMoved) {
      EXPECT_FALSE(Exists(tree.Path("d/f"))) << "the name is unlinked whichever file it held";
    }
  }
}

// On an overlay a lower layer's file keeps that layer's link count after its unlink (a whiteout
// in the upper layer): the unlink's outcome counts there. The overlay is mounted in a private
// mount namespace, its upper layer on a tmpfs of its own.
TEST(CheckedRemoval, OnAnOverlayTheUnlinkCounts) {
  const struct {
    const char* name;
    bool in_lower;       // "rN/f" of the lower layer; else written through the overlay
    bool removed_first;  // another removes the name between the hold and the unlink
    CheckedRemoval outcome;
  } rows[] = {
      {"a lower layer's file", true, false, CheckedRemoval::kRemoved},
      {"a lower layer's file another removed first", true, true, CheckedRemoval::kMissing},
      {"a file made on the overlay", false, false, CheckedRemoval::kRemoved},
  };
  TempTree tree;
  const std::string lower = tree.Folder("lower");
  const std::string layers = tree.Folder("layers");
  const std::string merged = tree.Folder("merged");
  for (size_t i = 0; i < std::size(rows); ++i) {
    const std::string folder = "lower/r" + std::to_string(i);
    if (rows[i].in_lower) {
      tree.Write(folder + "/f", "checked");
    } else {
      tree.Folder(folder);
    }
  }
  const std::string no_overlay = tree.Path("no-overlay");
  const testing::NamespaceRun run = testing::RunInMountNamespace([&] {
    const std::string options = "lowerdir=" + lower + ",upperdir=" + layers + "/upper,workdir=" + layers + "/work";
    if (::mount("tmpfs", layers.c_str(), "tmpfs", 0, "size=1m") != 0 ||
        ::mkdir((layers + "/upper").c_str(), 0755) != 0 || ::mkdir((layers + "/work").c_str(), 0755) != 0 ||
        ::mount("overlay", merged.c_str(), "overlay", 0, options.c_str()) != 0) {
      Put(no_overlay, std::strerror(errno));
      return true;
    }
    bool all = true;
    for (size_t i = 0; i < std::size(rows); ++i) {
      const std::string folder = merged + "/r" + std::to_string(i);
      if (!rows[i].in_lower && !Put(folder + "/f", "checked")) return false;
      const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      const CheckedRemovalResult result = RemoveCheckedFile(dir.get(), "f", [&](const struct stat&) {
        return !rows[i].removed_first || ::unlink((folder + "/f").c_str()) == 0;
      });
      if (result.outcome != rows[i].outcome || ::access((folder + "/f").c_str(), F_OK) == 0) {
        std::fprintf(stderr, "%s: outcome %d, expected %d\n", rows[i].name, static_cast<int>(result.outcome),
                     static_cast<int>(rows[i].outcome));
        all = false;
      }
    }
    return all;
  });
  if (run == testing::NamespaceRun::kUnavailable) GTEST_SKIP() << "no mount namespace here";
  if (Exists(no_overlay)) GTEST_SKIP() << "no overlay mount here: " << TempTree::Read(no_overlay);
  EXPECT_EQ(run, testing::NamespaceRun::kPassed) << "the rows' outcomes are on standard error";
}

// The check sees the file held, and a refusal leaves it.
TEST(CheckedRemoval, TheCheckDecides) {
  TempTree tree;
  const std::string file = tree.Write("d/f", "checked");
  struct stat named;
  ASSERT_EQ(::lstat(file.c_str(), &named), 0);
  const UniqueFd dir(::open(tree.Path("d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(dir.valid());
  bool same = false;
  const CheckedRemovalResult result = RemoveCheckedFile(dir.get(), "f", [&](const struct stat& held) {
    same = held.st_dev == named.st_dev && held.st_ino == named.st_ino;
    return false;
  });
  EXPECT_TRUE(same);
  EXPECT_EQ(result.outcome, CheckedRemoval::kRefused);
  EXPECT_EQ(TempTree::Read(file), "checked");
}

}  // namespace
}  // namespace sarnovel::platform
