/*
 * Checks the folder lookups against given inputs instead of the real environment, and the
 * temporary folder against real folders made in a scratch tree. Inputs are set as a whole through
 * the override and the results read back through the public lookups. The temporary-folder tests
 * vary the mode, the owner and the kind of entry found, and one of them needs root to give a
 * folder away. The last test covers how nested overrides are undone.
 */
#include "platform/sys/user_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/win_error.h"
#include "platform/sys/registry.h"
#include "platform/testing/scoped_folders.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::platform {

using testing::TempTree;
namespace {

class UserFoldersTest : public ::testing::Test {
 protected:
  // The override is a global that outlives a test, so it is dropped here, even when an assertion
  // ended the test early.
  void TearDown() override { SetFolderInputsForTesting(std::nullopt); }
  TempTree tree_;
};

TEST_F(UserFoldersTest, ProgramFolderIsTheFolderOfTheRunningProgram) {
  const std::string exe = ExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(ProgramFolder() + "/", exe.substr(0, exe.rfind('/') + 1));
  FolderInputs in;
  // The slash added here must be gone from the result.
  in.program_folder = tree_.root() + "/";
  SetFolderInputsForTesting(in);
  EXPECT_EQ(ProgramFolder(), tree_.root());
}

TEST_F(UserFoldersTest, XdgFoldersFollowTheXdgRules) {
  struct Row {
    const char* name;
    std::optional<std::string> home, data;
    std::string want;
  };
  const Row rows[] = {
      {"explicit", "/home/u", "/data/x/", "/data/x"},
      {"relative ignored", "/home/u", "rel/x", "/home/u/.local/share"},
      {"unset", "/home/u/", std::nullopt, "/home/u/.local/share"},
      {"empty value", "/home/u", "", "/home/u/.local/share"},
      {"nothing known", std::nullopt, std::nullopt, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    FolderInputs in;
    in.home = r.home;
    in.xdg_data_home = r.data;
    SetFolderInputsForTesting(in);
    EXPECT_EQ(DataHome(), r.want);
  }
  FolderInputs in;
  in.home = "/h";
  SetFolderInputsForTesting(in);
  EXPECT_EQ(CacheHome(), "/h/.cache");
  EXPECT_EQ(ConfigHome(), "/h/.config");
}

TEST_F(UserFoldersTest, TempFolderPrefersAPrivateRuntimeDir) {
  FolderInputs in;
  in.xdg_runtime_dir = tree_.Folder("run", 0700);
  in.tmpdir = tree_.Folder("tmp", 01777);
  SetFolderInputsForTesting(in);
  // Starting from 99 shows that success writes 0 and does not just leave the variable alone.
  uint32_t error = 99;
  EXPECT_EQ(UserTempFolder(&error), *in.xdg_runtime_dir);
  EXPECT_EQ(error, 0u);
}

TEST_F(UserFoldersTest, TempFolderFallsBackToAPerUserFolderUnderTmpdir) {
  const std::string tmp = tree_.Folder("tmp", 01777);
  ::chmod(tmp.c_str(), 01777);
  const std::string mine = tmp + "/brevalo-" + std::to_string(::geteuid());
  FolderInputs in;
  in.xdg_runtime_dir = tree_.Folder("open-run", 0755);  // not private: passed over
  in.tmpdir = tmp;
  SetFolderInputsForTesting(in);
  ::umask(022);
  EXPECT_EQ(UserTempFolder(), mine);
  struct stat st;
  // lstat does not follow a link, so this shows that a real folder stands at the path.
  ASSERT_EQ(::lstat(mine.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ::chmod(mine.c_str(), 0755);  // ours but loose: tightened
  // The folder exists by now, so mkdir fails with EEXIST and the check brings the mode from 0755
  // back to 0700.
  EXPECT_EQ(UserTempFolder(), mine);
  ASSERT_EQ(::lstat(mine.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(UserFoldersTest, TempFolderRefusesPlantedLinksAndForeignFolders) {
  const std::string tmp = tree_.Folder("tmp", 0777);
  const std::string mine = tmp + "/brevalo-" + std::to_string(::geteuid());
  FolderInputs in;
  in.tmpdir = tmp;
  SetFolderInputsForTesting(in);

  // The target is our own and has mode 0700, so it would pass if the link were followed; the link
  // itself is the reason for the refusal.
  const std::string elsewhere = tree_.Folder("attacker", 0700);
  ASSERT_EQ(::symlink(elsewhere.c_str(), mine.c_str()), 0);
  uint32_t error = 0;
  EXPECT_EQ(UserTempFolder(&error), "");
  EXPECT_NE(error, 0u);
  ::unlink(mine.c_str());

  ASSERT_EQ(::mkdir(mine.c_str(), 0700), 0);
  // The mode stays 0700, so the owner alone is wrong here.
  ASSERT_EQ(::chown(mine.c_str(), 65534, 65534), 0);
  EXPECT_EQ(UserTempFolder(&error), "");
  EXPECT_EQ(error, kErrorAccessDenied);
}

// A scope puts back what was in force before it, not the real environment, so an inner scope
// (a fixture inside a fixture) leaves the outer one's folders in place.
TEST_F(UserFoldersTest, ScopedFoldersRestoreTheOuterScopeWhenNested) {
  // Taken before any scope begins, to compare with once all of them have ended.
  const std::string system_machine = MachineRegistryFolder();
  FolderInputs outer_in, inner_in;
  outer_in.xdg_config_home = tree_.Path("outer");
  inner_in.xdg_config_home = tree_.Path("inner");
  {
    testing::ScopedFolders outer(outer_in, tree_.Path("outer-machine"));
    {
      testing::ScopedFolders inner(inner_in, tree_.Path("inner-machine"));
      EXPECT_EQ(ConfigHome(), tree_.Path("inner"));
      EXPECT_EQ(MachineRegistryFolder(), tree_.Path("inner-machine"));
    }
    EXPECT_EQ(ConfigHome(), tree_.Path("outer"));
    EXPECT_EQ(MachineRegistryFolder(), tree_.Path("outer-machine"));
    {
      // Without a second argument the scope replaces the folder inputs and leaves the outer
      // scope's machine registry folder in force.
      testing::ScopedFolders folders_only(inner_in);
      EXPECT_EQ(ConfigHome(), tree_.Path("inner"));
      EXPECT_EQ(MachineRegistryFolder(), tree_.Path("outer-machine"));
    }
    EXPECT_EQ(ConfigHome(), tree_.Path("outer"));
  }
  // Both overrides must be unset again, not merely hold equal values, since the test began without
  // one.
  EXPECT_FALSE(FolderInputsForTesting().has_value());
  EXPECT_FALSE(MachineRegistryFolderForTesting().has_value());
  EXPECT_EQ(MachineRegistryFolder(), system_machine);
}

}  // namespace
}  // namespace sarnovel::platform
