#include "platform/fs/directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/testing/temp_tree.h"

namespace sarnovel::platform {
namespace {

// A link refused fails with ELOOP or ENOTDIR, as the way of opening gives it.
constexpr int kRefusedLink = -1;
bool OpenErrorIs(int err, int expected) {
  return expected == kRefusedLink ? err == ELOOP || err == ENOTDIR : err == expected;
}

class DirectoryTest : public ::testing::Test {
 protected:
  void Touch(const std::string& name) { std::ofstream(root_ + "/" + name) << "x"; }
  testing::TempTree tree_;
  const std::string root_ = tree_.root();
};

TEST_F(DirectoryTest, ListingIsSortedByFoldedName) {
  for (const char* name : {"b", "A", "a", "_x", "C.txt", "\xFF", "~"}) Touch(name);
  ::mkdir((root_ + "/dir").c_str(), 0755);
  ::symlink("b", (root_ + "/link").c_str());
  int err = 0;
  UniqueFd fd = OpenDirectory(root_, FollowRule::kLastComponent, &err);
  ASSERT_TRUE(fd.valid()) << err;
  std::vector<DirectoryEntry> entries;
  ASSERT_EQ(ListDirectory(fd.get(), &entries), 0);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  // Upper-case folding puts letters before '_' and '~'; the lone byte 0xFF (U+DCFF) sorts last.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "b", "C.txt", "dir", "link", "_x", "~", "\xFF"}));
  EXPECT_EQ(entries[4].kind, EntryKind::kDirectory);
  EXPECT_EQ(entries[5].kind, EntryKind::kSymlink);
  EXPECT_EQ(entries[2].kind, EntryKind::kFile);
  EXPECT_EQ(entries[2].size, 1);
}

// The order of two names: ASCII letters folded wherever the names first differ, after a common
// start or at the first unit, then the shorter first, then case alone.
TEST(NameLessTest, FoldsWhereverTheNamesDiffer) {
  const struct {
    std::u16string a, b;
    bool less;
  } cases[] = {
      {u"ab", u"AC", true},
      {u"AC", u"ab", false},
      {u"f0001b.bin", u"f0001C.bin", true},
      {u"f0001C.bin", u"f0001b.bin", false},
      {u"x_", u"xA", false},
      {u"xa", u"x_", true},
      {u"same", u"same", false},
      {u"same", u"samex", true},
      {u"samex", u"same", false},
      {u"Same", u"same", true},
      {u"same", u"Same", false},
      {u"f9z", u"F9Z", false},
      {u"\xE9t\xE9", u"\xE9T\xE9", false},
      {u"\xE9T\xE9", u"\xE9t\xE9", true},
      {u"", u"a", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a.begin(), c.a.end()) + " < " + std::string(c.b.begin(), c.b.end()));
    EXPECT_EQ(NameLess(c.a, c.b), c.less);
  }
}

// Listing folder after folder into one vector gives, each time, what a fresh vector would: no
// field of an entry written over outlives it, entries past the count never show in a
// listing, and a vector that shrank grows back.
TEST_F(DirectoryTest, ListingIntoAUsedVectorGivesAFreshListing) {
  ::mkdir((root_ + "/many").c_str(), 0755);
  for (const char* name : {"zeta-long-name", "Alpha", "\xC3\xA9t\xC3\xA9", "bad\xFF", "m"})
    Touch(std::string("many/") + name);
  ::mkdir((root_ + "/many/sub").c_str(), 0755);
  ::mkdir((root_ + "/few").c_str(), 0755);
  ::symlink("many", (root_ + "/few/x-link").c_str());
  ::mkfifo((root_ + "/few/y-fifo").c_str(), 0600);
  ::mkdir((root_ + "/empty").c_str(), 0755);
  const auto fields = [](const DirectoryEntry& e) {
    return std::make_tuple(e.name, e.name16, e.kind, e.size, e.modified, e.device, e.inode, e.mode);
  };
  const struct {
    const char* folder;
    ListDetail detail;
  } steps[] = {{"many", ListDetail::kStat},    {"few", ListDetail::kKindOnly}, {"many", ListDetail::kKindOnly},
               {"empty", ListDetail::kStat},   {"few", ListDetail::kStat},     {"many", ListDetail::kStat},
               {"many", ListDetail::kKindOnly}};
  std::vector<DirectoryEntry> reused;
  std::size_t count = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.folder) + (step.detail == ListDetail::kStat ? " stat" : " kind only"));
    int err = 0;
    UniqueFd fd = OpenDirectory(root_ + "/" + step.folder, FollowRule::kLastComponent, &err);
    ASSERT_TRUE(fd.valid()) << err;
    ASSERT_EQ(ListDirectoryInto(fd.get(), &reused, &count, step.detail, /*fresh=*/true), 0);
    std::vector<DirectoryEntry> fresh;
    ASSERT_EQ(ListDirectory(fd.get(), &fresh, step.detail), 0);
    ASSERT_LE(count, reused.size());
    std::vector<decltype(fields(DirectoryEntry()))> got, want;
    for (std::size_t i = 0; i < count; ++i) got.push_back(fields(reused[i]));
    for (const DirectoryEntry& e : fresh) want.push_back(fields(e));
    EXPECT_EQ(got, want);
  }
  EXPECT_EQ(reused.size(), 6u) << "the entries past a short listing are kept for the next";
}

// A listing of names and kinds, with an lstat where a kStat listing makes one, gives that
// listing: the same names, texts, kinds and fields, in the same order.
TEST_F(DirectoryTest, NamesListedFlatThenStatedGiveTheStatListing) {
  for (const char* name : {"zeta-long-name-past-any-inline-storage", "Alpha", "\xC3\xA9t\xC3\xA9", "bad\xFF", "b", "B"})
    Touch(name);
  ::mkdir((root_ + "/sub").c_str(), 0755);
  ::symlink("b", (root_ + "/x-link").c_str());
  ::mkfifo((root_ + "/y-fifo").c_str(), 0600);
  int err = 0;
  UniqueFd fd = OpenDirectory(root_, FollowRule::kLastComponent, &err);
  ASSERT_TRUE(fd.valid()) << err;
  NameListing names;
  ASSERT_EQ(ListNames(fd.get(), &names), 0);
  using Fields = std::tuple<std::string, std::u16string, EntryKind, int64_t, uint64_t, dev_t, ino_t, mode_t>;
  std::vector<Fields> got;
  for (const NameListing::Item& item : names.items) {
    EntryStat stat;
    stat.kind = item.kind;
    const char* name = names.names.data() + item.name_at;
    ASSERT_EQ(name[item.name_size], '\0');
    if (item.kind == EntryKind::kFile || item.kind == EntryKind::kDirectory) {
      ASSERT_TRUE(StatEntryAt(fd.get(), name, &stat));
    }
    got.emplace_back(std::string(name, item.name_size), names.text.substr(item.text_at, item.text_size), stat.kind,
                     stat.size, stat.modified, stat.device, stat.inode, stat.mode);
  }
  std::vector<DirectoryEntry> entries;
  ASSERT_EQ(ListDirectory(fd.get(), &entries, ListDetail::kStat), 0);
  std::vector<Fields> want;
  for (const DirectoryEntry& e : entries)
    want.emplace_back(e.name, e.name16, e.kind, e.size, e.modified, e.device, e.inode, e.mode);
  EXPECT_EQ(got, want);
  EntryStat gone;
  EXPECT_FALSE(StatEntryAt(fd.get(), "missing", &gone));
}

// A path that may pass no link may pass no ".." either: it is refused, never resolved. Where
// links are followed on the way, ".." is resolved as open resolves it, through a link too.
TEST_F(DirectoryTest, OpeningRefusesLinksWhereAsked) {
  ::mkdir((root_ + "/real").c_str(), 0755);
  ::mkdir((root_ + "/real/in").c_str(), 0755);
  ::symlink("real", (root_ + "/link").c_str());
  const struct {
    std::string path;
    FollowRule rule;
    int err;  // 0: opens
  } cases[] = {
      {root_ + "/real/in", FollowRule::kNoComponent, 0},
      {root_ + "/link", FollowRule::kLastComponent, kRefusedLink},   // the last name a link
      {root_ + "/link/in", FollowRule::kLastComponent, 0},           // a link on the way, followed
      {root_ + "/link/in", FollowRule::kNoComponent, kRefusedLink},  // not followed
      {root_ + "/missing", FollowRule::kNoComponent, ENOENT},
      {root_ + "/real/in/..", FollowRule::kNoComponent, EXDEV},
      {root_ + "/real/in/..", FollowRule::kLastComponent, 0},
      {root_ + "/link/in/..", FollowRule::kLastComponent, 0},  // the folder the link leads to
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    int err = 0;
    EXPECT_EQ(OpenDirectory(c.path, c.rule, &err).valid(), c.err == 0);
    EXPECT_TRUE(OpenErrorIs(err, c.err)) << err;
  }
  std::string name;
  int err = 0;
  UniqueFd parent = OpenParentDirectory(root_ + "/real/in/", FollowRule::kNoComponent, &name, &err);
  EXPECT_TRUE(parent.valid());
  EXPECT_EQ(name, "in");
}

// Each level also holds a link to its folder: a path through links only, but for its last name,
// has a link at the end of every run of names below PATH_MAX the chain opens at once.
TEST_F(DirectoryTest, PathsPastPathMaxAreReachable) {
  const std::string part(250, 'p');
  const std::string link(250, 'l');
  std::string path = root_;
  std::string linked = root_;
  int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(::mkdirat(fd, part.c_str(), 0755), 0);
    ASSERT_EQ(::symlinkat(part.c_str(), fd, link.c_str()), 0);
    const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    path += "/" + part;
    linked += "/" + (i < 19 ? link : part);
  }
  ::close(fd);
  ASSERT_GT(path.size(), 4096u);
  for (const FollowRule rule : {FollowRule::kLastComponent, FollowRule::kNoComponent}) {
    int err = 0;
    EXPECT_TRUE(OpenDirectory(path, rule, &err).valid()) << err;
  }
  const struct {
    std::string path;
    FollowRule rule;
    int err;  // 0: opens
  } deep[] = {{linked, FollowRule::kLastComponent, 0},
              {linked, FollowRule::kNoComponent, kRefusedLink},
              {path + "/..", FollowRule::kLastComponent, 0},
              {path + "/..", FollowRule::kNoComponent, EXDEV}};
  for (const auto& c : deep) {
    SCOPED_TRACE(c.path.substr(c.path.size() - 3));
    int err = 0;
    EXPECT_EQ(OpenDirectory(c.path, c.rule, &err).valid(), c.err == 0);
    EXPECT_TRUE(OpenErrorIs(err, c.err)) << err;
  }
  struct stat st;
  EXPECT_EQ(LstatPath(path, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(LstatPath(path + "/none", &st), ENOENT);
  // remove_all cannot reach so deep; rm can.
  EXPECT_EQ(std::system(("rm -rf '" + root_ + "/" + part + "'").c_str()), 0);
}

// A name opened below a folder stays below it, by either way of opening: a leading '/' or any
// ".." component is refused, one that ends inside the folder too, while names that only hold
// dots open. Each name is tried as it is (one openat2 where the system offers it) and behind
// "./" names that take it past PATH_MAX (a name at a time), through both forms of the call.
TEST_F(DirectoryTest, OpeningBeneathAFolderStaysBelowIt) {
  Touch("outside.txt");
  ::mkdir((root_ + "/box").c_str(), 0755);
  ::mkdir((root_ + "/box/sub").c_str(), 0755);
  for (const char* name : {"box/x", "box/sub/x", "box/sub/..x", "box/sub/x.."}) Touch(name);
  const UniqueFd box(::open((root_ + "/box").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(box.valid());
  const struct {
    std::string name;
    int err;  // 0: opens
  } cases[] = {{"sub/x", 0},
               {"sub/..x", 0},
               {"sub/x..", 0},
               {"..", EXDEV},
               {"../outside.txt", EXDEV},
               {"sub/../..", EXDEV},
               {"sub/../../outside.txt", EXDEV},
               {"sub/../x", EXDEV},
               {root_ + "/outside.txt", EXDEV},
               {root_ + "/box/x", EXDEV}};
  std::string padding;
  while (padding.size() < PATH_MAX) padding += "./";
  for (const auto& c : cases) {
    const bool absolute = c.name.front() == '/';
    for (const std::string& name : {c.name, absolute ? "/" + padding + c.name.substr(1) : padding + c.name}) {
      SCOPED_TRACE(name.size() < PATH_MAX ? name : "past PATH_MAX: " + c.name);
      int err = -1;
      EXPECT_EQ(OpenBeneath(box.get(), std::string_view(name), O_RDONLY, &err).valid(), c.err == 0);
      EXPECT_EQ(err, c.err);
      err = -1;
      EXPECT_EQ(OpenBeneath(box.get(), name.c_str(), O_RDONLY, &err).valid(), c.err == 0);
      EXPECT_EQ(err, c.err);
    }
  }
}

// The system calls would see only the text before the NUL: the folder itself, not the path asked.
TEST_F(DirectoryTest, PathsHoldingANulAreRefused) {
  ::mkdir((root_ + "/sub").c_str(), 0755);
  Touch("sub/f");
  for (const std::string& path :
       {root_ + std::string("\0", 1), root_ + std::string("\0/sub", 5), root_ + "/sub" + std::string("\0/f", 3)}) {
    SCOPED_TRACE(path.size());
    int err = 0;
    for (const FollowRule rule : {FollowRule::kLastComponent, FollowRule::kNoComponent}) {
      EXPECT_FALSE(OpenDirectory(path, rule, &err).valid());
      EXPECT_EQ(err, EINVAL);
      std::string name;
      EXPECT_FALSE(OpenParentDirectory(path, rule, &name, &err).valid());
      EXPECT_EQ(err, EINVAL);
    }
    struct stat st;
    EXPECT_EQ(LstatPath(path, &st), EINVAL);
  }
}

}  // namespace
}  // namespace sarnovel::platform
