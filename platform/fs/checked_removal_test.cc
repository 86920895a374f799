// A removal counts only when the file checked went: the name swapped for another file between the
// check and the unlink, or moved away, leaves the file checked in place and says so.
#include "platform/fs/checked_removal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/fs/unique_fd.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::platform {
namespace {

using testing::Exists;
using testing::TempTree;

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
