// The shared walk's own rules; the engine's and the worker's suites test it through their adapters.
#include "platform/fs/tree_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/testing/child_checks.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::platform {

using testing::TempTree;
namespace {

struct Recorder : TreeVisitor {
  explicit Recorder(size_t strip) : strip(strip) {}
  bool OnFile(const TreeFile& file) override {
    files.push_back(std::string(file.path.substr(strip)));
    return files.size() != stop_after;
  }
  bool OnFolder(const TreeFolder& folder) override { return folder.path.substr(strip) != skip; }
  void OnFolderError(const TreeFolder& folder, int err) override {
    errors.push_back(std::string(folder.path.substr(strip)) + " " + std::to_string(err));
  }
  size_t strip;
  size_t stop_after = 0;
  std::string skip;
  std::vector<std::string> files, errors;
};

std::vector<std::string> Walk(const TempTree& tree, TreeWalkOptions options, Recorder* seen,
                              TreeWalkEnd expected = TreeWalkEnd::kFinished) {
  TreeWalk walk(options, *seen);
  EXPECT_EQ(walk.AddRoot(tree.root(), u"/"), TreeRoot::kQueued);
  EXPECT_EQ(walk.Run(), expected);
  return seen->files;
}

// More pending folders than held descriptors: the rest reopen by path and nothing is lost, in
// either mode, and the folder order stays the listing's.
TEST(TreeWalk, WideTreesOutgrowTheHeldFolders) {
  TempTree tree;
  std::vector<std::string> expected;
  for (int i = 0; i < TreeWalk::kMaxHeldFolders * 2 + 3; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d", i);
    tree.Folder(name);
    tree.Folder(std::string(name) + "/in");
    tree.Write(std::string(name) + "/in/x", "");
    expected.insert(expected.begin(), std::string(name) + "/in/x");
  }
  for (const bool unique : {false, true}) {
    SCOPED_TRACE(unique ? "unique folders" : "plain");
    TreeWalkOptions options;
    options.unique_folders = unique;
    options.stat_files = !unique;
    Recorder seen(tree.root().size() + 1);
    EXPECT_EQ(Walk(tree, options, &seen), expected);
    EXPECT_EQ(seen.errors, std::vector<std::string>{});
  }
}

// Under a limit of 32 open files, a tree wider and deeper than the folders the walk can hold is
// walked whole, in each mode, with the same files in the same order: the walk holds what the
// limit leaves room for and opens the rest below the nearest held folder.
TEST(TreeWalk, ALowLimitOfOpenFilesLosesNoFolder) {
  TempTree tree;
  const std::function<void(const std::string&, int)> grow = [&](const std::string& folder, int depth) {
    tree.Write(folder + "/f", "");
    if (depth == 5) return;
    for (const char* name : {"x", "y", "z"}) {
      tree.Folder(folder + "/" + name);
      grow(folder + "/" + name, depth + 1);
    }
  };
  tree.Folder("wide");
  grow("wide", 0);
  tree.DeepFile("deep", 60, "bottom", "");
  for (const int threads : {0, 1}) {
    for (const bool unique : {false, true}) {
      SCOPED_TRACE(std::string(unique ? "unique folders" : "plain") + (threads == 1 ? ", one thread" : ""));
      TreeWalkOptions options;
      options.threads = threads;
      options.unique_folders = unique;
      options.stat_files = !unique;
      Recorder whole(tree.root().size() + 1);
      const std::vector<std::string> expected = Walk(tree, options, &whole);
      ASSERT_EQ(expected.size(), 364u + 1u);
      const std::string report = platform::testing::ReportUnderOpenFileLimit(32, -1, [&] {
        Recorder seen(tree.root().size() + 1);
        TreeWalk walk(options, seen);
        walk.AddRoot(tree.root(), u"/");
        walk.Run();
        if (seen.files == expected && seen.errors.empty()) return std::string();
        return std::to_string(seen.files.size()) + " files, " + std::to_string(seen.errors.size()) + " errors, first " +
               (seen.errors.empty() ? std::string() : seen.errors[0]);
      });
      EXPECT_EQ(report, "");
    }
  }
}

TEST(TreeWalk, VisitorPrunesStopsAndSeesEachFolderOnce) {
  TempTree tree;
  tree.Folder("a");
  tree.Folder("b");
  tree.Write("a/1", "");
  tree.Write("b/2", "");
  tree.Write("b/3", "");
  {
    Recorder seen(tree.root().size() + 1);
    seen.skip = "b";
    EXPECT_EQ(Walk(tree, {}, &seen), std::vector<std::string>{"a/1"});
  }
  {
    Recorder seen(tree.root().size() + 1);
    seen.stop_after = 2;
    EXPECT_EQ(Walk(tree, {}, &seen, TreeWalkEnd::kStopped), (std::vector<std::string>{"b/2", "b/3"}));
  }
  {
    TreeWalkOptions options;
    options.unique_folders = true;
    Recorder seen(tree.root().size() + 1);
    TreeWalk walk(options, seen);
    EXPECT_EQ(walk.AddRoot(tree.Path("a"), u"/a"), TreeRoot::kQueued);
    EXPECT_EQ(walk.AddRoot(tree.Path("a/"), u"/a/"), TreeRoot::kSeen);
    EXPECT_EQ(walk.AddRoot(tree.Path("a/1"), u"/a/1"), TreeRoot::kNotAFolder);
    EXPECT_EQ(walk.AddRoot("/proc/self", u"/proc/self"), TreeRoot::kNotAFolder) << "a link as a root";
    EXPECT_EQ(walk.AddRoot("/proc/1", u"/proc/1"), TreeRoot::kPseudo);
    EXPECT_EQ(walk.Run(), TreeWalkEnd::kFinished);
    EXPECT_EQ(seen.files, std::vector<std::string>{"a/1"});
  }
}

}  // namespace
}  // namespace sarnovel::platform
