/*
 * These tests run the trash code against real folders and read back what it left on disk: the
 * moved file, its .trashinfo record and the returned result. The fixture points XDG_DATA_HOME into
 * a temporary tree, so a file on the same device ends up in data_/Trash and not in the user's own.
 * The last two tests need a second device, which makes the home trash unusable and forces the
 * choice of a trash at the mount's top; they skip where no such mount can be had.
 */
#include "platform/trash/trash.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/testing/temp_tree.h"

namespace sarnovel::platform {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

class TrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = root_ / "data";
    src_ = root_ / "src";
    fs::create_directories(src_);
    const char* old = std::getenv("XDG_DATA_HOME");
    if (old != nullptr) saved_data_home_ = old;
    ::setenv("XDG_DATA_HOME", data_.c_str(), 1);
  }
  void TearDown() override {
    // An empty saved value stands for both an unset and an empty variable, and both are restored
    // as unset. HomeTrashFolder treats the two alike, since it takes the value only when it starts
    // with a slash.
    if (saved_data_home_.empty()) {
      ::unsetenv("XDG_DATA_HOME");
    } else {
      ::setenv("XDG_DATA_HOME", saved_data_home_.c_str(), 1);
    }
  }

  testing::TempTree tree_;
  // Initialised from tree_, so it must stay declared after it: members are built in declaration
  // order.
  const fs::path root_{tree_.root()};
  fs::path data_, src_;
  std::string saved_data_home_;
};

TEST(TrashPath, PercentEncoding) {
  // Encoding works byte by byte, not by character: the two UTF-8 bytes C3 A9 give %C3%A9, and the
  // lone byte FF, which is not valid UTF-8, still gives %FF. The percent sign itself becomes %25,
  // so that decoding is unambiguous.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"/a/b.txt", "/a/b.txt"}, {"/with blank", "/with%20blank"},
               {"/100%", "/100%25"},     {"/\xC3\xA9t\xC3\xA9", "/%C3%A9t%C3%A9"},
               {"/raw\xFF", "/raw%FF"},  {"/a=b&c?#", "/a%3Db%26c%3F%23"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(EncodeTrashPath(c.in), c.out);
  }
}

TEST_F(TrashTest, HomeTrashKeepsInfoAndMovesTheFile) {
  const fs::path file = src_ / "report 100%.txt";
  WriteFile(file, "content");
  struct stat before;
  ASSERT_EQ(::lstat(file.c_str(), &before), 0);

  const TrashResult result = MoveToTrash(file.string());
  ASSERT_TRUE(result.moved) << result.error;
  EXPECT_FALSE(fs::exists(file));
  // The name inside files/ stays raw, blank and percent sign included; only the Path= value is
  // encoded.
  const fs::path trashed = data_ / "Trash/files/report 100%.txt";
  EXPECT_EQ(result.trashed_as, trashed.string());
  struct stat after;
  ASSERT_EQ(::lstat(trashed.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // renamed, not copied
  const std::string info = testing::TempTree::Read(data_ / "Trash/info/report 100%.txt.trashinfo");
  // The match stops at "DeletionDate=" because the time after it differs from run to run.
  EXPECT_NE(info.find("[Trash Info]\nPath=" + EncodeTrashPath(file.string()) + "\nDeletionDate="), std::string::npos);
}

TEST_F(TrashTest, NameCollisionsGetUniqueNames) {
  fs::create_directories(src_ / "a");
  fs::create_directories(src_ / "b");
  WriteFile(src_ / "a/same", "one");
  WriteFile(src_ / "b/same", "two");
  const TrashResult first = MoveToTrash((src_ / "a/same").string());
  const TrashResult second = MoveToTrash((src_ / "b/same").string());
  ASSERT_TRUE(first.moved);
  ASSERT_TRUE(second.moved);
  EXPECT_NE(first.trashed_as, second.trashed_as);
  EXPECT_EQ(testing::TempTree::Read(second.trashed_as), "two");
  // The first move leaves same.trashinfo behind, so the second one's exclusive create fails with
  // EEXIST at attempt 1 and attempt 2 appends its own number, giving "same.2".
  EXPECT_TRUE(fs::exists(data_ / "Trash/info/same.2.trashinfo"));
}

TEST_F(TrashTest, MissingFileAndBadPathsFail) {
  EXPECT_FALSE(MoveToTrash((src_ / "missing").string()).moved);
  // 2 is the Windows number for a file that is not found. The lookup of the entry fails before a
  // trash is chosen.
  EXPECT_EQ(MoveToTrash((src_ / "missing").string()).error, 2u);
  // Refused by the argument check before the file system is touched, as is the empty path below.
  EXPECT_FALSE(MoveToTrash("relative/path").moved);
  EXPECT_FALSE(MoveToTrash("").moved);
}

// On a mount of its own (a tmpfs in a private mount namespace): the shared sticky .Trash is used
// only through a $uid folder that is ours and closed to others; otherwise .Trash-$uid is.
TEST_F(TrashTest, SharedTrashFolderOfAnotherUserOrOpenToOthersIsPassedOver) {
  const std::string uid = std::to_string(::geteuid());
  const struct {
    const char* name;
    uid_t owner;
    mode_t mode;
    // The start of the expected target below the mount. The last character tells the two trashes
    // apart: a slash for the shared folder, a dash for the private one.
    const char* chosen;
  } cases[] = {
      {"ours and closed", ::geteuid(), 0700, "/.Trash/"},
      {"another user's", 65534, 0700, "/.Trash-"},
      {"ours but open to others", ::geteuid(), 0777, "/.Trash-"},
  };
  fs::create_directories(data_);
  const fs::path mount = root_ / "mnt";
  fs::create_directories(mount);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs in a child, so the new mount namespace and its tmpfs end with that child. The
    // child leaves through _exit, which skips the parent's inherited cleanup, and reports by code:
    // 0 passed, 1 wrong outcome, 2 folders not set up, 77 no private mount to be had.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The mounts are made private before the tmpfs is added; with shared propagation it would
      // show up outside the child too.
      if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("tmpfs", mount.c_str(), "tmpfs", 0, "mode=0755") != 0) {
        ::_exit(77);
      }
      const std::string shared = mount.string() + "/.Trash";
      const std::string theirs = shared + "/" + uid;
      // The modes are set with chmod because the umask filters those given to mkdir, which could
      // turn 0777 into 0755 and spoil the case that is open to others.
      if (::mkdir(shared.c_str(), 0) != 0 || ::chmod(shared.c_str(), 01777) != 0 || ::mkdir(theirs.c_str(), 0) != 0 ||
          ::chown(theirs.c_str(), c.owner, c.owner) != 0 || ::chmod(theirs.c_str(), c.mode) != 0) {
        ::_exit(2);
      }
      const std::string file = mount.string() + "/f.bin";
      WriteFile(file, "x");
      const TrashResult result = MoveToTrash(file);
      const std::string want = mount.string() + c.chosen;
      // With position 0, rfind can match only at the very start, so this checks the prefix.
      if (!result.moved || result.trashed_as.rfind(want, 0) != 0) {
        std::fprintf(stderr, "moved=%d to %s\n", result.moved, result.trashed_as.c_str());
        ::_exit(1);
      }
      // Nothing of ours landed in a folder that is not ours alone.
      const bool leaked = c.chosen != std::string("/.Trash/") && fs::exists(theirs + "/files/f.bin");
      ::_exit(leaked ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // The skip returns from the test body, so the first child without a mount ends all the cases.
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

TEST_F(TrashTest, OtherMountUsesItsOwnTrashOrFailsCleanly) {
  struct stat shm, home;
  fs::create_directories(data_);
  if (::stat("/dev/shm", &shm) != 0 || ::stat(data_.c_str(), &home) != 0 || shm.st_dev == home.st_dev)
    GTEST_SKIP() << "no second mount at /dev/shm";
  const testing::TempTree shm_tree(0755, "/dev/shm");
  const fs::path folder{shm_tree.root()};
  const fs::path file = folder / "elsewhere.bin";
  // This trash lies at the top of /dev/shm, outside shm_tree, so what the test puts there has to
  // be removed by hand.
  const std::string own_trash = "/dev/shm/.Trash-" + std::to_string(::geteuid());

  // Neither trash usable: a plain file where the private trash would be, no sticky .Trash.
  if (!fs::exists(own_trash) && !fs::exists("/dev/shm/.Trash")) {
    // mkdir answers EEXIST for the plain file, and the check that follows finds it is no folder,
    // so no trash is left to choose.
    WriteFile(own_trash, "not a folder");
    WriteFile(file, "stay");
    const TrashResult refused = MoveToTrash(file.string());
    EXPECT_FALSE(refused.moved);
    EXPECT_EQ(testing::TempTree::Read(file), "stay");
    // Must go before the second half, which would otherwise be refused for the same reason.
    fs::remove(own_trash);
  }

  WriteFile(file, "moved on its own device");
  struct stat before;
  ASSERT_EQ(::lstat(file.c_str(), &before), 0);
  const TrashResult result = MoveToTrash(file.string());
  ASSERT_TRUE(result.moved) << result.error;
  // Accepts either trash of the mount, since a sticky /dev/shm/.Trash may already exist on the
  // host.
  EXPECT_EQ(result.trashed_as.rfind("/dev/shm/.Trash", 0), 0u) << result.trashed_as;
  struct stat after;
  ASSERT_EQ(::lstat(result.trashed_as.c_str(), &after), 0);
  EXPECT_EQ(after.st_dev, before.st_dev);
  EXPECT_EQ(after.st_ino, before.st_ino);
  // Path= is relative to the mount's top folder.
  const fs::path info = fs::path(result.trashed_as).parent_path().parent_path() / "info" /
                        (fs::path(result.trashed_as).filename().string() + ".trashinfo");
  // For /dev/shm/x/elsewhere.bin the record holds x/elsewhere.bin, without a leading slash.
  EXPECT_NE(testing::TempTree::Read(info).find("Path=" +
                                               EncodeTrashPath(file.string().substr(std::string("/dev/shm/").size()))),
            std::string::npos);
  fs::remove(result.trashed_as);
  fs::remove(info);
}

}  // namespace
}  // namespace sarnovel::platform
