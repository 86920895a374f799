// The engine's walk and the virus worker's walk over the same trees: the same files, in the same
// order, as the same bytes, also past PATH_MAX and for names that are not UTF-8.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "engine/src/fs/walk.h"
#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"
#include "virus_worker/scan/posix_file_walker.h"

namespace sarnovel {
namespace {

using platform::testing::TempTree;
using Paths = std::vector<std::string>;

// Gathers the engine's files in visit order, as paths relative to the tree root, so the list
// compares directly with the expected one.
class Collect : public engine::FileVisitor {
 public:
  // `strip` counts UTF-8 bytes: the root's length plus one for the slash. With root "/tmp/t" it is
  // 7, and "/tmp/t/b.txt" becomes "b.txt".
  explicit Collect(size_t strip) : strip_(strip) {}
  void OnFile(const engine::WalkedFile& file) override {
    paths.push_back(platform::Utf16ToUtf8Lossless(file.path).substr(strip_));
  }
  Paths paths;

 private:
  size_t strip_;
};

Paths EngineWalk(const TempTree& tree) {
  Collect seen(tree.root().size() + 1);
  EXPECT_EQ(engine::WalkFiles(tree.root16(), engine::WalkOptions(), seen).code(), SN_OK);
  return seen.paths;
}

Paths WorkerWalk(const TempTree& tree, std::vector<std::string>* skipped) {
  virus::PosixFileWalker walker;
  std::atomic<bool> cancel{false};
  std::string error;
  Paths paths;
  EXPECT_TRUE(walker.Walk(
      {tree.root16()}, cancel,
      [&](const std::u16string& path, const virus::FileIdentity&) {
        paths.push_back(platform::Utf16ToUtf8Lossless(path).substr(tree.root().size() + 1));
        return true;
      },
      [&](const std::u16string& path, const std::string& reason) {
        // Skipped entries keep their full path and reason, so a failing comparison shows what was
        // passed over and why.
        skipped->push_back(platform::Utf16ToUtf8Lossless(path) + ": " + reason);
      },
      error));
  EXPECT_EQ(error, "");
  return paths;
}

TEST(WalkParity, EngineAndWorkerListTheSameFiles) {
  const std::string long_name(200, 'n');
  const struct {
    const char* name;
    void (*make)(TempTree& tree, Paths* expected);
  } cases[] = {
      {"5000 levels",
       [](TempTree& tree, Paths* expected) {
         tree.File("top.txt");
         *expected = {"top.txt", tree.DeepFile("d", 5000, "bottom.txt", "xy")};
       }},
      {"long names past PATH_MAX",
       [](TempTree& tree, Paths* expected) {
         *expected = {tree.DeepFile(std::string(200, 'n'), 40, "bottom.txt", "xy")};
       }},
      {"names that are not UTF-8, letter case, links and special files",
       [](TempTree& tree, Paths* expected) {
         // The expected order is a folder's own files first, compared as if in upper case (so
         // "_u.txt" follows "b.txt"), then its subfolders from last to first. Each subfolder is
         // finished before the next: "sub\xC3/inner/deep" comes before "Sub2/y", and "empty" is
         // last.
         for (const char* file : {"b.txt", "A.txt", "_u.txt", "bad\xFFname", "sub\xC3/x", "sub\xC3/inner/deep",
                                  "Sub2/y", "Sub2/\xE4\xB8\xAD\xE6\x96\x87.doc", "empty/.hidden"}) {
           tree.File(file);
         }
         tree.Folder("nothing");
         // Neither links nor special files appear in the expected list, and the worker may not
         // report them as skipped either. Following this link would list the files of Sub2 a
         // second time.
         tree.Symlink(tree.Path("Sub2"), "link-to-folder");
         tree.Symlink(tree.Path("b.txt"), "link-to-file");
         tree.Fifo("fifo");
         tree.Socket("socket");
         *expected = {"A.txt",        "b.txt",
                      "bad\xFFname",  "_u.txt",
                      "sub\xC3/x",    "sub\xC3/inner/deep",
                      "Sub2/y",       "Sub2/\xE4\xB8\xAD\xE6\x96\x87.doc",
                      "empty/.hidden"};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    Paths expected;
    c.make(tree, &expected);
    std::vector<std::string> skipped;
    // Both walks are held to one fixed list rather than to each other, so a mistake they share
    // still fails.
    EXPECT_EQ(EngineWalk(tree), expected);
    EXPECT_EQ(WorkerWalk(tree, &skipped), expected);
    EXPECT_EQ(skipped, std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace sarnovel
