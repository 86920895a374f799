#include "platform/sys/trusted_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "platform/testing/child_checks.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::platform {
namespace {

using testing::TempTree;

// A program folder "prog" with a module beside the program and one in "prog/sub"; each case
// changes one thing and names the entry the check must stop at.
TEST(TrustedFileTest, TheFileAndEveryFolderUpToTheProgramFolder) {
  struct Case {
    const char* name;
    const char* module;  // relative to the tree
    std::function<void(const TempTree&)> change;
    bool trusted;
    const char* failing;  // relative to the tree; empty when trusted
    const char* says;
  } cases[] = {
      {"root's files in root's folders", "prog/sub/mod.so", [](const TempTree&) {}, true, "", ""},
      {"a module owned by another user", "prog/mod.so",
       [](const TempTree& t) { ASSERT_EQ(::chown(t.Path("prog/mod.so").c_str(), 65534, 65534), 0); }, false,
       "prog/mod.so", "belongs to another user: owner nobody (65534) mode 0755"},
      {"a module others can write", "prog/mod.so",
       [](const TempTree& t) { ASSERT_EQ(::chmod(t.Path("prog/mod.so").c_str(), 0757), 0); }, false, "prog/mod.so",
       "can be written by others"},
      {"a module its group can write", "prog/mod.so",
       [](const TempTree& t) { ASSERT_EQ(::chmod(t.Path("prog/mod.so").c_str(), 0775), 0); }, false, "prog/mod.so",
       "can be written by others"},
      {"a subfolder others can write", "prog/sub/mod.so",
       [](const TempTree& t) { ASSERT_EQ(::chmod(t.Path("prog/sub").c_str(), 0777), 0); }, false, "prog/sub",
       "can be written by others"},
      {"a program folder others can write", "prog/sub/mod.so",
       [](const TempTree& t) { ASSERT_EQ(::chmod(t.Path("prog").c_str(), 01777), 0); }, false, "prog",
       "can be written by others"},
      {"a program folder of another user", "prog/mod.so",
       [](const TempTree& t) { ASSERT_EQ(::chown(t.Path("prog").c_str(), 65534, 65534), 0); }, false, "prog",
       "belongs to another user"},
      {"a link to a module in an open folder", "prog/mod.so",
       [](const TempTree& t) {
         t.Folder("open", 01777);
         ASSERT_EQ(::chmod(t.Path("open").c_str(), 01777), 0);
         t.Write("open/mod.so", "planted");
         ASSERT_EQ(::unlink(t.Path("prog/mod.so").c_str()), 0);
         t.Symlink(t.Path("open/mod.so"), "prog/mod.so");
       },
       false, "open", "can be written by others"},
      {"a link into a closed folder inside an open one", "prog/mod.so",
       [](const TempTree& t) {
         t.Folder("open/closed", 0755);
         ASSERT_EQ(::chmod(t.Path("open").c_str(), 0777), 0);
         t.Write("open/closed/mod.so", "planted");
         ASSERT_EQ(::unlink(t.Path("prog/mod.so").c_str()), 0);
         t.Symlink(t.Path("open/closed/mod.so"), "prog/mod.so");
       },
       false, "open", "can be written by others"},
      {"a link to a link into a closed folder inside an open one", "prog/mod.so",
       [](const TempTree& t) {
         t.Folder("open/closed", 0755);
         ASSERT_EQ(::chmod(t.Path("open").c_str(), 0777), 0);
         t.Write("open/closed/mod.so", "planted");
         ASSERT_EQ(::unlink(t.Path("prog/mod.so").c_str()), 0);
         t.Symlink(t.Path("open/closed/mod.so"), "prog/sub/hop.so");
         t.Symlink(t.Path("prog/sub/hop.so"), "prog/mod.so");
       },
       false, "open", "can be written by others"},
      {"a link into closed folders beside the program folder", "prog/mod.so",
       [](const TempTree& t) {
         t.Folder("lib/deep", 0755);
         t.Write("lib/deep/mod.so", "m");
         ASSERT_EQ(::unlink(t.Path("prog/mod.so").c_str()), 0);
         t.Symlink(t.Path("lib/deep/mod.so"), "prog/mod.so");
       },
       true, "", ""},
      {"a link into a folder of the program folder", "prog/mod.so",
       [](const TempTree& t) {
         ASSERT_EQ(::unlink(t.Path("prog/mod.so").c_str()), 0);
         t.Symlink(t.Path("prog/sub/mod.so"), "prog/mod.so");
       },
       true, "", ""},
      {"a missing module", "prog/none.so", [](const TempTree&) {}, false, "prog/none.so", "is missing"},
      {"a folder in the module's place", "prog/sub", [](const TempTree&) {}, false, "prog/sub",
       "is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.Folder("prog/sub");
    for (const char* file : {"prog/mod.so", "prog/sub/mod.so"})
      ASSERT_EQ(::chmod(tree.Write(file, "m").c_str(), 0755), 0);
    c.change(tree);
    const TrustVerdict verdict = CheckTrustedFile(tree.Path(c.module), tree.Path("prog"));
    EXPECT_EQ(verdict.trusted, c.trusted);
    if (c.trusted) continue;
    EXPECT_EQ(verdict.entry, tree.Path(c.failing));
    const std::string line = verdict.Describe();
    EXPECT_EQ(line.rfind(tree.Path(c.failing) + " ", 0), 0u) << line;
    EXPECT_NE(line.find(c.says), std::string::npos) << line;
  }
}

// What a user's own program folder may hold: their files and root's, never a third user's.
TEST(TrustedFileTest, AsAnotherUserTheirOwnAndRootsFilesAreTrusted) {
  TempTree tree;
  tree.Folder("prog");
  for (const char* file : {"prog/root.so", "prog/theirs.so", "prog/third.so"}) {
    ASSERT_EQ(::chmod(tree.Write(file, "m").c_str(), 0755), 0);
  }
  ASSERT_EQ(::chown(tree.Path("prog/theirs.so").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(tree.Path("prog/third.so").c_str(), 4321, 4321), 0);
  const std::string prog = tree.Path("prog");
  EXPECT_EQ(testing::ReportAsNobody([&] {
              std::string report;
              for (const char* name : {"root.so", "theirs.so", "third.so"}) {
                report += std::string(name) + "=" +
                          (CheckTrustedFile(prog + "/" + name, prog).trusted ? "trusted" : "refused") + " ";
              }
              return report;
            }),
            "root.so=trusted theirs.so=trusted third.so=refused ");
}

}  // namespace
}  // namespace sarnovel::platform
