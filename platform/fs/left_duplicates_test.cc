#include "platform/fs/left_duplicates.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs/group_of_one.h"
#include "platform/os/file_time.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::platform {
namespace {

using testing::TempTree;

// A member as the scan saw it: its size and time now.
DuplicateMember Scanned(uint64_t group, bool selected, const std::string& path) {
  DuplicateMember member{group, selected, false, path};
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    member.size = st.st_size;
    member.modified = EngineTicksFromFileTime(FileTimeFromTimespec(st.st_mtim));
  }
  return member;
}

void Append(const std::string& path, size_t bytes) {
  FILE* f = std::fopen(path.c_str(), "ab");
  ASSERT_NE(f, nullptr);
  std::fwrite(std::string(bytes, '+').data(), 1, bytes, f);
  std::fclose(f);
}

// Sets the file's last-write time `seconds` after `from`'s.
void SetTime(const std::string& path, const struct stat& from, time_t seconds) {
  struct timespec times[2] = {from.st_atim, from.st_mtim};
  times[1].tv_sec += seconds;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st;
}

std::string Reasons(const std::vector<LeftDuplicate>& left) {
  std::string text;
  for (const LeftDuplicate& l : left) {
    text += std::to_string(l.member) + ":";
    text += l.reason == LeftReason::kChanged ? "changed " : l.reason == LeftReason::kOtherOwner ? "owner " : "exposed ";
  }
  return text;
}

// The user's target t/target (0644 in a 0755 folder) and copies of it, each with the reason told
// when the target is left. Member 0 is the target, selected; the others are kept. The scan ends
// at UTC+1; the question is asked at UTC+1 too, or where the row moved the clock since.
TEST(LeftDuplicates, EachLeftFileIsToldItsOwnReason) {
  const bool root = ::geteuid() == 0;
  constexpr int64_t kHour = 3600 * static_cast<int64_t>(kTicksPerSecond);
  std::vector<std::string> skipped;
  const struct {
    const char* name;
    std::vector<const char*> kept;  // files holding the target's bytes
    const char* open_folder;        // made 0777, or nullptr
    bool needs_root;
    std::function<void(const TempTree&)> between;  // between the scan and the question
    std::string expected;
    int offset_moved_hours = 0;  // the clock's UTC offset changed by then
  } cases[] = {
      {"a kept copy that stays", {"k/copy"}, nullptr, false, nullptr, ""},
      {"a kept copy in a folder open to all", {"open/copy"}, "open", false, nullptr, "0:exposed "},
      {"the target grown by 23 bytes since the scan, its copy in a folder open to all",
       {"open/copy"},
       "open",
       false,
       [](const TempTree& tree) { Append(tree.Path("t/target"), 23); },
       "0:changed "},
      {"the target grown by 23 bytes, its time put back",
       {"open/copy"},
       "open",
       false,
       [](const TempTree& tree) {
         const struct stat then = StatOf(tree.Path("t/target"));
         Append(tree.Path("t/target"), 23);
         SetTime(tree.Path("t/target"), then, 0);
       },
       "0:changed "},
      {"the target's time a second on, its size kept",
       {"open/copy"},
       "open",
       false,
       [](const TempTree& tree) { SetTime(tree.Path("t/target"), StatOf(tree.Path("t/target")), 1); },
       "0:changed "},
      {"the UTC offset moved an hour since the scan", {"open/copy"}, "open", false, nullptr, "0:exposed ", 1},
      {"the UTC offset moved an hour back, the target's time an hour on",
       {"open/copy"},
       "open",
       false,
       [](const TempTree& tree) { SetTime(tree.Path("t/target"), StatOf(tree.Path("t/target")), 3600); },
       "0:changed ",
       -1},
      {"the target gone",
       {"open/copy"},
       "open",
       false,
       [](const TempTree& tree) { ASSERT_EQ(::unlink(tree.Path("t/target").c_str()), 0); },
       "0:changed "},
      {"the target's folder a link now",
       {"k/copy"},
       nullptr,
       false,
       [](const TempTree& tree) {
         ASSERT_EQ(::rename(tree.Path("t").c_str(), tree.Path("t-moved").c_str()), 0);
         tree.Symlink(tree.Path("t-moved"), "t");
       },
       "0:changed "},
      {"another account's target in a folder open to all beside the user's own kept copy",
       {"k/copy"},
       "t",
       true,
       [](const TempTree& tree) { ASSERT_EQ(::chown(tree.Path("t/target").c_str(), 65534, 65534), 0); },
       "0:owner "},
      {"the only kept copy changed: the compare skipped it",
       {"open/copy"},
       "open",
       false,
       [](const TempTree& tree) { Append(tree.Path("open/copy"), 1); },
       ""},
      {"a changed kept copy passed over for an exposed one",
       {"k/copy", "open/copy"},
       "open",
       false,
       [](const TempTree& tree) { Append(tree.Path("k/copy"), 1); },
       "0:exposed "},
      {"an exposed copy before one that stays", {"open/copy", "k/copy"}, "open", false, nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && !root) {
      skipped.push_back(c.name);
      continue;
    }
    TempTree tree;
    SetLocalOffsetForTesting(kHour);
    const std::string bytes = "the same bytes\n";
    std::vector<DuplicateMember> members = {Scanned(1, true, tree.Write("t/target", bytes))};
    for (const char* kept : c.kept) members.push_back(Scanned(1, false, tree.Write(kept, bytes)));
    // Another group: a member already cleaned and one not selected are never listed.
    members.push_back(Scanned(2, true, tree.Write("other/a", "x")));
    members.back().cleaned = true;
    members.push_back(Scanned(2, false, tree.Write("open/b", "x")));
    if (c.open_folder) {
      ASSERT_EQ(::chmod(tree.Path(c.open_folder).c_str(), 0777), 0);
    }
    if (c.between) c.between(tree);
    SetLocalOffsetForTesting(kHour + c.offset_moved_hours * kHour);
    EXPECT_EQ(Reasons(WhyDuplicatesWereLeft(members, kHour)), c.expected);
  }
  SetLocalOffsetForTesting(std::nullopt);
  if (!skipped.empty()) GTEST_SKIP() << "not root, so not set up: " << skipped.front();
}

// The reason follows the clean's rule: a copy only the owner's group of one may write, in a
// folder only it may write (umask 002 with user-private groups), is a copy that stays.
TEST(LeftDuplicates, AGroupOfOneIsNoOtherAccountAsInTheClean) {
  TempTree tree;
  const std::vector<DuplicateMember> members = {Scanned(1, true, tree.Write("t/target", "same")),
                                                Scanned(1, false, tree.Write("k/copy", "same"))};
  ASSERT_EQ(::chmod(members[0].path.c_str(), 0600), 0);
  ASSERT_EQ(::chmod(tree.Path("t").c_str(), 0700), 0);
  ASSERT_EQ(::chmod(members[1].path.c_str(), 0664), 0);
  ASSERT_EQ(::chmod(tree.Path("k").c_str(), 0775), 0);
  for (const bool alone : {true, false}) {
    SetGroupOfOneAnswerForTest([alone](uid_t, gid_t) { return alone; });
    EXPECT_EQ(Reasons(WhyDuplicatesWereLeft(members, CurrentLocalOffsetTicks())), alone ? "" : "0:exposed ");
  }
  // Asked without a descriptor, the group has no answer, and the file no reason it could tell.
  SetGroupOfOneAnswerForTest([](uid_t, gid_t) { return std::nullopt; });
  EXPECT_EQ(Reasons(WhyDuplicatesWereLeft(members, CurrentLocalOffsetTicks())), "");
  SetGroupOfOneAnswerForTest(nullptr);
}

// A stop, asked before each file, ends the work with what was found so far.
TEST(LeftDuplicates, AStopEndsTheWorkWithWhatWasFound) {
  TempTree tree;
  std::vector<DuplicateMember> members;
  for (int i = 0; i < 3; ++i) members.push_back(Scanned(1, true, tree.Write("t/" + std::to_string(i), "same")));
  members.push_back(Scanned(1, false, tree.Write("open/copy", "same")));
  ASSERT_EQ(::chmod(tree.Path("open").c_str(), 0777), 0);
  int asked = 0;
  EXPECT_EQ(Reasons(WhyDuplicatesWereLeft(members, CurrentLocalOffsetTicks(), [&] { return ++asked > 5; })),
            "0:exposed 1:exposed ");
  EXPECT_EQ(Reasons(WhyDuplicatesWereLeft(members, CurrentLocalOffsetTicks())), "0:exposed 1:exposed 2:exposed ");
  EXPECT_EQ(Reasons(WhyDuplicatesWereLeft(members, CurrentLocalOffsetTicks(), [] { return true; })), "");
}

}  // namespace
}  // namespace sarnovel::platform
