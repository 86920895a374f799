// A copy killed at any moment never leaves a short file under a final name: the next full run
// completes the tree, keeps what was there before, and leaves no temporary behind.
#include "app/shell/folder_copy.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "platform/testing/temp_tree.h"
#include "platform/text/utf.h"

namespace sarnovel::shell {
namespace {

using platform::testing::PatternBytes;
using platform::testing::TempTree;

// Every temporary name anywhere below `folder`.
void CollectTemporaries(const std::string& folder, std::vector<std::string>* found) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (IsCopyTemporaryName(name)) found->push_back(folder + "/" + name);
    if (entry->d_type == DT_DIR) CollectTemporaries(folder + "/" + name, found);
  }
  closedir(dir);
}

TEST(FolderCopy, KilledAtRandomMomentsThenCompleted) {
  TempTree tree;
  std::map<std::string, std::string> source, before;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "s" + std::to_string(i % 7) + "/file" + std::to_string(i) + ".dat";
    source[name] = PatternBytes(100 + static_cast<size_t>(i) * 37, static_cast<uint32_t>(i));
  }
  source["s0/large.bin"] = PatternBytes(24u << 20, 99);
  for (const auto& [name, bytes] : source) tree.Write("legacy/" + name, bytes);
  // Files already in the destination, some shorter and some longer than their sources.
  for (int i = 0; i < 300; i += 10) {
    const std::string name = "s" + std::to_string(i % 7) + "/file" + std::to_string(i) + ".dat";
    before[name] = std::string(static_cast<size_t>(i % 3) * 5000 + 1, 'b');
    tree.Write("root/" + name, before[name]);
  }
  const std::u16string from = platform::Utf8ToUtf16Lossless(tree.Path("legacy"));
  const std::u16string to = platform::Utf8ToUtf16Lossless(tree.Path("root"));

  std::mt19937 random(20261214);
  std::uniform_int_distribution<int> delay_us(0, 60000);
  for (int round = 0; round < 25; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(static_cast<int>(CopyFolderTree(from, to, 0)));
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "round " << round;
    // Every file under a final name is whole at any moment.
    for (const auto& [name, bytes] : source) {
      const std::string path = tree.Path("root/" + name);
      if (!platform::testing::Exists(path)) continue;
      const std::string got = TempTree::Read(path);
      const auto old = before.find(name);
      if (old != before.end()) {
        ASSERT_EQ(got, old->second) << name;
      } else {
        ASSERT_TRUE(got == bytes) << name << " is " << got.size() << " of " << bytes.size() << " bytes";
      }
    }
  }

  ASSERT_EQ(CopyFolderTree(from, to, 0), 0u);
  for (const auto& [name, bytes] : source) {
    const auto old = before.find(name);
    EXPECT_TRUE(TempTree::Read(tree.Path("root/" + name)) == (old != before.end() ? old->second : bytes)) << name;
  }
  std::vector<std::string> temporaries;
  CollectTemporaries(tree.Path("root"), &temporaries);
  EXPECT_TRUE(temporaries.empty()) << temporaries.front();
}

TEST(FolderCopy, TemporaryNames) {
  EXPECT_TRUE(IsCopyTemporaryName(".brevalo-migration-0123456789abcdef.tmp"));
  for (const char* name : {".brevalo-migration-0123456789abcdeg.tmp", ".brevalo-migration-0123456789abcde.tmp",
                           "brevalo-migration-0123456789abcdef.tmp", ".brevalo-migration-0123456789ABCDEF.tmp",
                           ".brevalo-migration-0123456789abcdef.tmpx"}) {
    EXPECT_FALSE(IsCopyTemporaryName(name)) << name;
  }
}

}  // namespace
}  // namespace sarnovel::shell
