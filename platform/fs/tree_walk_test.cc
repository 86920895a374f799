// The shared walk's own rules; the engine's and the worker's suites test it through their adapters.
#include "platform/fs/tree_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
    if (on_file) on_file(files.back());
    return files.size() != stop_after;
  }
  bool OnFolder(const TreeFolder& folder) override { return folder.path.substr(strip) != skip; }
  void OnFolderError(const TreeFolder& folder, int err) override {
    errors.push_back(std::string(folder.path.substr(strip)) + " " + std::to_string(err));
  }
  size_t strip;
  std::function<void(const std::string&)> on_file;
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

// Makes the folders `names` one in another below `at` (relative to the tree), each holding a file
// `file`, through descriptors: the paths may pass PATH_MAX. Returns the files' paths in order.
std::vector<std::string> MakeChain(const TempTree& tree, const std::string& at, const std::vector<std::string>& names,
                                   const std::string& file) {
  std::vector<std::string> files;
  int fd = ::open(tree.Path(at).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string path = at;
  for (const std::string& name : names) {
    EXPECT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
    path += "/" + name;
    const int out = ::openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(out, 0);
    ::close(out);
    files.push_back(path + "/" + file);
  }
  ::close(fd);
  return files;
}

// Past the limit of held folders, a folder is reopened below the nearest held one, a name at a
// time: a folder on the way swapped for a link after it was walked through leads nowhere, even
// where the path passes PATH_MAX (where opening it by path would follow that link) and the names
// are opened one by one.
TEST(TreeWalk, ReopeningBelowAHeldFolderFollowsNoLinkPlantedOnTheWay) {
  TempTree tree;
  std::vector<std::string> names;
  for (int i = 0; i < 24; ++i) names.push_back("d" + std::to_string(10 + i) + std::string(200, 'n'));
  tree.Write("hold/x/f", "");
  tree.Folder("hold/y");
  tree.Folder("decoy");
  // hold/y/<24 folders>, 4,800 bytes deep; decoy/ holds the names below the sixth with other files.
  const std::vector<std::string> chain = MakeChain(tree, "hold/y", names, "f");
  MakeChain(tree, "decoy", std::vector<std::string>(names.begin() + 6, names.end()), "decoy");
  std::string sixth = "hold/y";
  for (int i = 0; i < 6; ++i) sixth += "/" + names[i];
  ASSERT_LT(tree.Path(sixth).size(), 4096u);
  ASSERT_GT(tree.Path(chain.back()).size(), 4096u);
  // The files the walk finds: y's folders down to the twelfth (the link is planted as its file is
  // reported), then x's file; the folder below the twelfth, reopened through the link, fails.
  std::vector<std::string> expected(chain.begin(), chain.begin() + 12);
  expected.push_back("hold/x/f");
  const auto plant = [&](const std::string& file) {
    if (file != chain[11]) return;
    ::rename(tree.Path(sixth).c_str(), (tree.Path(sixth) + "-away").c_str());
    ::symlink(tree.Path("decoy").c_str(), tree.Path(sixth).c_str());
  };
  const auto undo = [&] {
    ASSERT_EQ(::unlink(tree.Path(sixth).c_str()), 0);
    ASSERT_EQ(::rename((tree.Path(sixth) + "-away").c_str(), tree.Path(sixth).c_str()), 0);
  };
  for (const bool unique : {false, true}) {
    SCOPED_TRACE(unique ? "unique folders" : "plain");
    TreeWalkOptions options;
    options.threads = 1;
    options.unique_folders = unique;
    options.stat_files = !unique;
    const auto walk = [&] {
      Recorder seen(tree.root().size() + 1);
      seen.on_file = plant;
      TreeWalk run(options, seen);
      run.AddRoot(tree.Path("hold"), u"/hold");
      run.Run();
      std::string report;
      for (const std::string& file : seen.files) {
        const size_t at = file.find("/d");
        report += (file.size() > 60 ? file.substr(0, at) + "/…" + std::to_string(file.size()) : file) + "\n";
      }
      return report + std::to_string(seen.errors.size()) + " errors";
    };
    std::string wanted;
    for (const std::string& file : expected) {
      const size_t at = file.find("/d");
      wanted += (file.size() > 60 ? file.substr(0, at) + "/…" + std::to_string(file.size()) : file) + "\n";
    }
    wanted += "1 errors";
    // Unlimited first (every folder held, so the link is never crossed): the sanitizers' type
    // checks open a pipe the first time they meet a type, and the child starts with what they learnt.
    walk();
    undo();
    // Six free: the walk holds one folder and keeps two for the sanitizers' runtime.
    EXPECT_EQ(platform::testing::ReportUnderOpenFileLimit(64, 6, walk), wanted);
    undo();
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
