#include "tools/common/root_check.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <string>

#include "platform/fs/unique_fd.h"
#include "platform/sys/user_folders.h"
#include "platform/testing/scoped_folders.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::tools {
namespace {

using platform::testing::TempTree;

// The rules file's pre-check names what the engine would refuse without opening it: a FIFO, a
// device or a link to one is judged by its kind alone (an open of a device as root has effects
// of its own), and a regular file is not opened either.
TEST(ReadableFileProblemTest, JudgesTheKindWithoutOpeningTheFile) {
  TempTree tree;
  tree.Fifo("fifo");
  tree.Symlink(tree.Path("fifo"), "fifo_link");
  tree.Symlink("/dev/zero", "zero_link");
  tree.Write("rules.xml", "<x/>");
  tree.Symlink(tree.Path("rules.xml"), "rules_link");
  const struct {
    std::string path;
    std::string watched;  // the file whose opening is watched
    std::string problem;
  } cases[] = {
      {tree.Path("fifo"), tree.Path("fifo"), "not a file"},
      {tree.Path("fifo_link"), tree.Path("fifo"), "not a file"},
      {tree.Path("zero_link"), "", "not a file"},
      {"/dev/zero", "", "not a file"},
      {tree.Path("none.xml"), "", "no such file or directory"},
      {tree.Path("rules.xml/x"), "", "not a folder"},
      {tree.Path("rules.xml"), tree.Path("rules.xml"), ""},
      {tree.Path("rules_link"), tree.Path("rules.xml"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    platform::UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_TRUE(watch.valid());
    if (!c.watched.empty()) {
      ASSERT_GE(::inotify_add_watch(watch.get(), c.watched.c_str(), IN_OPEN), 0);
    }
    EXPECT_EQ(ReadableFileProblem(c.path), c.problem);
    char events[4096];
    EXPECT_LT(::read(watch.get(), events, sizeof events), 0) << "the file was opened";
  }
}

// The default rules file lies beside the program; a program that cannot find its own folder (no
// /proc) has none, and never takes one from the folder it was started in.
TEST(DefaultRulesFileTest, BesideTheProgramOrNone) {
  platform::FolderInputs inputs;
  inputs.program_folder = "/opt/brevalo/bin";
  {
    const platform::testing::ScopedFolders folders(inputs);
    EXPECT_EQ(DefaultRulesFile(), "/opt/brevalo/bin/package/junkfileconfig.xml");
  }
  inputs.program_folder.reset();
  const platform::testing::ScopedFolders folders(inputs);
  EXPECT_EQ(DefaultRulesFile(), "");
}

}  // namespace
}  // namespace sarnovel::tools
