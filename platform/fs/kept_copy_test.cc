#include "platform/fs/kept_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/fs/group_of_one.h"
#include "platform/testing/access_acl.h"
#include "platform/testing/child_checks.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::platform {
namespace {

using testing::AclGrant;
using testing::GiveAcl;
using testing::TempTree;

constexpr uint32_t kOther = 65534;  // another account
constexpr uint16_t kRw = 6, kRwx = 7, kR = 4;

// The folder stat is the one the file was opened in; a link on the way or at the end, or a name
// that leaves the folder, opens nothing.
TEST(KeptCopy, OpenWithFolderStatsTheFolderTheFileWasOpenedIn) {
  TempTree tree;
  tree.File("a/b/f");
  tree.File("top");
  tree.Symlink(tree.Path("a"), "link");
  tree.Symlink(tree.Path("a/b/f"), "a/b/file-link");
  struct stat expected;
  ASSERT_EQ(::stat(tree.Path("a/b").c_str(), &expected), 0);
  FileInFolder seen;
  int err = 0;
  UniqueFd fd = OpenWithFolder(tree.root(), "a/b/f", O_RDONLY, &seen, &err);
  ASSERT_TRUE(fd.valid()) << err;
  EXPECT_EQ(seen.folder.st_ino, expected.st_ino);
  ASSERT_EQ(::stat(tree.root().c_str(), &expected), 0);
  EXPECT_TRUE(OpenWithFolder(tree.root(), "top", O_RDONLY, &seen, &err).valid());
  EXPECT_EQ(seen.folder.st_ino, expected.st_ino);
  EXPECT_TRUE(OpenWithFolder("/", tree.Path("a/b/f").substr(1), O_PATH, &seen, &err).valid());
  for (const char* refused : {"link/b/f", "a/b/file-link", "a/b/..", "a/../a/b/f", "a/b/missing"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(OpenWithFolder(tree.root(), refused, O_RDONLY, &seen, &err).valid());
    EXPECT_NE(err, 0);
  }
}

// By its full path, with no link on the way or at the end: what a clean's report asks afterwards.
TEST(KeptCopy, FileInFolderAtReadsTheFileAndItsFolder) {
  TempTree tree;
  const std::string file = tree.File("k/kept");
  tree.Symlink(tree.Path("k"), "link");
  tree.Symlink(file, "k/file-link");
  FileInFolder read;
  int err = -1;
  ASSERT_TRUE(FileInFolderAt(file, &read, &err)) << err;
  struct stat expected;
  ASSERT_EQ(::stat(file.c_str(), &expected), 0);
  EXPECT_EQ(read.file.st_ino, expected.st_ino);
  ASSERT_EQ(::stat(tree.Path("k").c_str(), &expected), 0);
  EXPECT_EQ(read.folder.st_ino, expected.st_ino);
  // The error tells a name that leads elsewhere (a link on the way: ELOOP or ENOTDIR) from one
  // that leads to no regular file (0).
  const struct {
    std::string path;
    int err;
  } refused[] = {
      {tree.Path("link/kept"), ELOOP},
      {tree.Path("k/file-link"), 0},
      {tree.Path("k"), 0},
      {tree.Path("k/gone"), ENOENT},
      {"k/kept", EINVAL},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.path);
    err = -1;
    EXPECT_FALSE(FileInFolderAt(r.path, &read, &err));
    EXPECT_TRUE(err == r.err || (r.err == ELOOP && err == ENOTDIR)) << err;
  }
}

// Each row lays out a target and its kept copy, each in its folder, with the modes and ACLs it
// names, and asks the rule as the clean does: by what the opened descriptors give.
TEST(KeptCopy, JudgedByTheStickyBitTheAclsAndAGroupOfOne) {
  struct Side {
    mode_t file = 0644;
    mode_t folder = 0755;
    std::vector<AclGrant> file_acl = {};
    std::vector<AclGrant> folder_acl = {};
    int file_mask = -1;
  };
  struct Row {
    const char* name;
    Side target;
    Side kept;
    KeptCopyAnswer answer;
    bool group_of_one = false;  // the membership answer: the files' group holds their owner alone
    bool ask_groups = true;     // the rule is given a GroupsOfOne to ask
  };
  // Entries naming the owner and root (one entry when the test runs as root).
  std::vector<AclGrant> owner_and_root = {{false, 0, kRw}};
  if (::getuid() != 0) owner_and_root.push_back({false, ::getuid(), kRw});
  const Row rows[] = {
      {"own copy, closed folders", {}, {}, KeptCopyAnswer::kStays},
      {"open folder beside a sticky target folder", {0644, 01777}, {0644, 0777}, KeptCopyAnswer::kExposed},
      {"open folder beside an open target folder", {0644, 0777}, {0644, 0777}, KeptCopyAnswer::kStays},
      {"sticky folder beside an open target folder", {0644, 0777}, {0644, 01777}, KeptCopyAnswer::kStays},
      {"folder ACL lets another account write",
       {0664, 0775},
       {0664, 0775, {}, {{false, kOther, kRwx}}},
       KeptCopyAnswer::kExposed},
      {"both folders' ACLs let that account write",
       {0664, 0775, {}, {{false, kOther, kRwx}}},
       {0664, 0775, {}, {{false, kOther, kRwx}}},
       KeptCopyAnswer::kStays},
      {"file ACL lets another account write",
       {0664, 0775},
       {0664, 0775, {{false, kOther, kRw}}},
       KeptCopyAnswer::kExposed},
      {"both files' ACLs let that account write",
       {0664, 0775, {{false, kOther, kRw}}},
       {0664, 0775, {{false, kOther, kRw}}},
       KeptCopyAnswer::kStays},
      {"a file entry the mask keeps from writing",
       {},
       {0644, 0755, {{false, kOther, kRw}}, {}, kR},
       KeptCopyAnswer::kStays},
      {"file entries for the owner and root", {}, {0644, 0755, owner_and_root}, KeptCopyAnswer::kStays},
      {"file ACL lets another group write", {}, {0644, 0755, {{true, 4242, kRw}}}, KeptCopyAnswer::kExposed},
      {"target refuses by name an account its group lets write",
       {0664, 0755, {{false, kOther, kR}}, {}, kRw},
       {0664, 0755},
       KeptCopyAnswer::kExposed},
      {"a group of one", {0600, 0700}, {0664, 0775}, KeptCopyAnswer::kStays, true},
      {"a group with another member", {0600, 0700}, {0664, 0775}, KeptCopyAnswer::kExposed, false},
      {"a group of one not asked", {0600, 0700}, {0664, 0775}, KeptCopyAnswer::kExposed, true, false},
      {"a group of one, the copy's folder open to all", {0600, 0700}, {0664, 0777}, KeptCopyAnswer::kExposed, true},
      // umask 002 with user-private groups: the target read-only to another account by name,
      // the plain copy writable by the owner's group of one alone.
      {"a group of one both files give write, the target refusing another account by name",
       {0664, 0775, {{false, kOther, kR}}},
       {0664, 0775},
       KeptCopyAnswer::kStays,
       true},
  };
  std::vector<std::string> skipped;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempTree tree;
    const auto lay = [&](const Side& side, const char* folder, const char* name) {
      const std::string path = tree.File(std::string(folder) + "/" + name);
      return ::chmod(path.c_str(), side.file) == 0 && ::chmod(tree.Path(folder).c_str(), side.folder) == 0 &&
             (side.file_acl.empty() || GiveAcl(path, side.file_acl, side.file_mask)) &&
             (side.folder_acl.empty() || GiveAcl(tree.Path(folder), side.folder_acl));
    };
    if (!lay(row.target, "t", "target") || !lay(row.kept, "k", "kept")) {
      ASSERT_EQ(errno, EOPNOTSUPP) << std::strerror(errno);
      skipped.push_back(row.name);
      continue;
    }
    FileInFolder target, kept;
    int err = 0;
    ASSERT_TRUE(OpenWithFolder(tree.root(), "t/target", O_RDONLY, &target, &err).valid()) << err;
    ASSERT_TRUE(OpenWithFolder(tree.root(), "k/kept", O_RDONLY, &kept, &err).valid()) << err;
    int asked = 0;
    SetGroupOfOneAnswerForTest([&](uid_t, gid_t) {
      ++asked;
      return row.group_of_one;
    });
    GroupsOfOne groups;
    EXPECT_EQ(JudgeKeptCopy(target, kept, row.ask_groups ? &groups : nullptr), row.answer);
    SetGroupOfOneAnswerForTest(nullptr);
    if (!row.ask_groups) {
      EXPECT_EQ(asked, 0);
    }
  }
  std::string names;
  for (const std::string& name : skipped) names += (names.empty() ? "" : "; ") + name;
  if (!skipped.empty()) GTEST_SKIP() << "no ACL support in the temporary folder for: " << names;
}

// The attribute is read from the descriptors the rule judges by: an O_RDONLY file's by
// fgetxattr, an O_PATH one's (the folder's, always) through /proc, with no descriptor more than
// the open holds: at two free the open still reads both.
TEST(KeptCopy, TheAccessAclIsReadFromTheDescriptorsHeld) {
  TempTree tree;
  const std::string file = tree.File("k/kept");
  const std::string plain = tree.File("k/plain");
  std::vector<AclGrant> many;
  for (uint32_t id = 1000; id < 1040; ++id) many.push_back({false, id, kRwx});  // past the first read's room
  if (!GiveAcl(file, {{false, kOther, kRw}}) || !GiveAcl(tree.Path("k"), many)) {
    ASSERT_EQ(errno, EOPNOTSUPP) << std::strerror(errno);
    GTEST_SKIP() << "no ACL support in the temporary folder";
  }
  const auto users = [](const AccessAcl& acl) {
    std::vector<uint32_t> ids;
    for (const AccessAcl::Entry& entry : acl.entries) {
      if (entry.tag == 0x02) ids.push_back(entry.id);
    }
    return ids;
  };
  for (const int flags : {O_RDONLY, O_PATH}) {
    SCOPED_TRACE(flags);
    FileInFolder seen;
    int err = 0;
    ASSERT_TRUE(OpenWithFolder(tree.root(), "k/kept", flags, &seen, &err).valid()) << err;
    EXPECT_EQ(seen.file_acl.state, AccessAcl::State::kRead);
    EXPECT_EQ(users(seen.file_acl), std::vector<uint32_t>{kOther});
    EXPECT_EQ(WritersOf(seen.file, seen.file_acl).users, std::vector<uint32_t>{kOther});
    EXPECT_EQ(seen.folder_acl.state, AccessAcl::State::kRead);
    EXPECT_EQ(users(seen.folder_acl).size(), many.size());
    ASSERT_TRUE(OpenWithFolder(tree.root(), "k/plain", flags, &seen, &err).valid()) << err;
    EXPECT_EQ(seen.file_acl.state, AccessAcl::State::kNone);
  }
  const std::string report = testing::ReportUnderOpenFileLimit(64, 2, [&] {
    FileInFolder seen;
    int err = 0;
    if (!OpenWithFolder(tree.root(), "k/kept", O_RDONLY, &seen, &err).valid())
      return "open failed " + std::to_string(err);
    return std::string(seen.folder_acl.state == AccessAcl::State::kRead && users(seen.folder_acl).size() == many.size()
                           ? "read"
                           : "not read");
  });
  EXPECT_EQ(report, "read");
  // Any failure but "no ACL" is no answer, and neither is an attribute that is no access ACL.
  EXPECT_EQ(ReadAccessAcl(-1).state, AccessAcl::State::kUnreadable);
  const auto encoded = [](uint32_t version, const std::vector<AccessAcl::Entry>& entries) {
    std::string bytes;
    const auto put = [&](uint32_t value, int size) {
      for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
    };
    put(version, 4);
    for (const AccessAcl::Entry& entry : entries) {
      put(entry.tag, 2);
      put(entry.perm, 2);
      put(entry.id, 4);
    }
    return bytes;
  };
  const std::vector<AccessAcl::Entry> base = {{0x01, 6, UINT32_MAX}, {0x04, 4, UINT32_MAX}, {0x20, 4, UINT32_MAX}};
  const std::vector<AccessAcl::Entry> no_mask = {
      {0x01, 6, UINT32_MAX}, {0x02, 6, kOther}, {0x04, 4, UINT32_MAX}, {0x20, 4, UINT32_MAX}};
  const std::vector<AccessAcl::Entry> no_group = {{0x01, 6, UINT32_MAX}, {0x20, 4, UINT32_MAX}};
  const std::vector<AccessAcl::Entry> unknown_tag = {
      {0x01, 6, UINT32_MAX}, {0x04, 4, UINT32_MAX}, {0x40, 6, 0}, {0x20, 4, UINT32_MAX}};
  EXPECT_EQ(DecodeAccessAcl(encoded(2, base).data(), encoded(2, base).size()).state, AccessAcl::State::kRead);
  for (const std::string& bad : {encoded(1, base), encoded(2, base).substr(0, 13), encoded(2, no_mask),
                                 encoded(2, no_group), encoded(2, unknown_tag)}) {
    EXPECT_EQ(DecodeAccessAcl(bad.data(), bad.size()).state, AccessAcl::State::kUnreadable) << bad.size();
  }
}

// A group counts as its owner's alone only when every listing says so: read from account and
// group files put in place of the system's (in a private mount namespace).
TEST(KeptCopy, AGroupHoldsItsOwnerAloneOnlyByEveryListing) {
  TempTree tree;
  const std::string passwd = tree.Write("passwd",
                                        "root:x:0:0:root:/root:/bin/sh\n"
                                        "alice:x:4001:4001::/home/alice:/bin/sh\n"
                                        "bob:x:4002:4002::/home/bob:/bin/sh\n"
                                        "carol:x:4003:4010::/home/carol:/bin/sh\n"
                                        "dave:x:4004:4004::/home/dave:/bin/sh\n"
                                        "erin:x:4005:4004::/home/erin:/bin/sh\n"
                                        "frank:x:4006:4006::/home/frank:/bin/sh\n"
                                        "nobody:x:65534:65534::/nonexistent:/bin/sh\n");
  const std::string group = tree.Write("group",
                                       "root:x:0:\n"
                                       "alice:x:4001:alice\n"
                                       "bob:x:4002:carol\n"
                                       "staff:x:4010:\n"
                                       "dave:x:4004:\n"
                                       "frank-team:x:4006:\n"
                                       "nogroup:x:65534:\n");
  const testing::NamespaceRun run = testing::RunInMountNamespace([&] {
    if (!testing::BindMount(passwd, "/etc/passwd") || !testing::BindMount(group, "/etc/group")) return false;
    return GroupHoldsOwnerAlone(4001, 4001) &&   // listed as its own member
           !GroupHoldsOwnerAlone(4002, 4002) &&  // another member listed
           !GroupHoldsOwnerAlone(4003, 4010) &&  // not named for its owner
           !GroupHoldsOwnerAlone(4004, 4004) &&  // another account's primary group too
           !GroupHoldsOwnerAlone(4006, 4006) &&  // named otherwise
           !GroupHoldsOwnerAlone(4001, 4010) &&  // not the owner's primary group
           !GroupHoldsOwnerAlone(4999, 4001);    // no such account
  });
  if (run == testing::NamespaceRun::kUnavailable) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(run, testing::NamespaceRun::kPassed);
}

// With no descriptor free the account files cannot be opened, and the listing reads as empty: the
// group is no group of one, the loss is told, and not kept as the answer.
TEST(KeptCopy, AGroupAskedWithoutADescriptorIsAskedAgain) {
  const std::string report = testing::ReportUnderOpenFileLimit(64, -1, [] {
    bool lacked = false;
    const bool system = GroupHoldsOwnerAlone(::getuid(), ::getgid(), &lacked);
    if (lacked) return std::string("lacked with all free");
    GroupsOfOne groups;
    std::vector<int> taken = testing::TakeDescriptorsLeaving(0);
    const bool short_answer = groups.Alone(::getuid(), ::getgid());
    const bool short_lacked = groups.TakeLackedDescriptor();
    for (const int fd : taken) ::close(fd);
    const bool answer = groups.Alone(::getuid(), ::getgid());
    return std::string(short_answer ? "alone" : "not alone") + (short_lacked ? " lacked" : "") + ", then " +
           (answer == system ? "the system's" : "another") + (groups.TakeLackedDescriptor() ? " lacked" : "");
  });
  EXPECT_EQ(report, "not alone lacked, then the system's");
}

// One clean's answers: each owner and group asked once, whatever the answer.
TEST(KeptCopy, AGroupIsAskedOncePerOwnerAndGroup) {
  std::vector<std::pair<uid_t, gid_t>> asked;
  SetGroupOfOneAnswerForTest([&](uid_t owner, gid_t group) {
    asked.emplace_back(owner, group);
    return group == 7;
  });
  GroupsOfOne groups;
  EXPECT_TRUE(groups.Alone(1, 7));
  EXPECT_FALSE(groups.Alone(1, 8));
  EXPECT_TRUE(groups.Alone(1, 7));
  EXPECT_FALSE(groups.Alone(1, 8));
  EXPECT_TRUE(groups.Alone(2, 7));
  GroupsOfOne next_clean;
  EXPECT_TRUE(next_clean.Alone(1, 7));
  SetGroupOfOneAnswerForTest(nullptr);
  EXPECT_EQ(asked, (std::vector<std::pair<uid_t, gid_t>>{{1, 7}, {1, 8}, {2, 7}, {1, 7}}));
}

}  // namespace
}  // namespace sarnovel::platform
