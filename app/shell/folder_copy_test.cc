// A migration killed at any moment never leaves a short file under a final name: the next full run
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

#include "app/shell/identity_migration.h"
#include "app/shell/testing/settings_roots.h"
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

TEST(FolderCopy, MigrationKilledAtRandomMomentsThenCompleted) {
  // On tmpfs, where fsync costs nothing, most of a run is copying, so most kills land in the
  // middle of a file.
  testing::SettingsRoots roots("/dev/shm");
  const TempTree& tree = roots.tree();
  std::map<std::string, std::string> source, before;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "s" + std::to_string(i % 7) + "/file" + std::to_string(i) + ".dat";
    source[name] = PatternBytes(100 + static_cast<size_t>(i) * 37, static_cast<uint32_t>(i));
  }
  source["s0/large.bin"] = PatternBytes(8u << 20, 99);
  for (const auto& [name, bytes] : source) tree.Write("config/OvBrevalo/" + name, bytes);
  // Files already in the destination, some shorter and some longer than their sources.
  for (int i = 0; i < 300; i += 10) {
    const std::string name = "s" + std::to_string(i % 7) + "/file" + std::to_string(i) + ".dat";
    before[name] = std::string(static_cast<size_t>(i % 3) * 5000 + 1, 'b');
    tree.Write("config/OvBrevaloTessin/" + name, before[name]);
  }

  // Kill moments spread over how long one whole copy takes on this machine, measured on a
  // scratch copy, so the kills land inside files whatever the machine's speed.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(CopyFolderTree(platform::Utf8ToUtf16Lossless(roots.Legacy()),
                           platform::Utf8ToUtf16Lossless(tree.Path("scratch")), 0),
            0u);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  platform::testing::RemoveTree(tree.Path("scratch"));
  std::mt19937 random(20261214);
  std::uniform_int_distribution<int64_t> delay_us(0, whole.count());
  for (int round = 0; round < 25; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(MigrateLegacyIdentity(roots.env()) ? 0 : 1);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "round " << round;
    // Every file under a final name is whole at any moment.
    for (const auto& [name, bytes] : source) {
      const std::string path = roots.Root(name);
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

  ASSERT_TRUE(MigrateLegacyIdentity(roots.env()));
  EXPECT_TRUE(platform::testing::Exists(roots.Root("identity-migration-v1.complete")));
  for (const auto& [name, bytes] : source) {
    const auto old = before.find(name);
    EXPECT_TRUE(TempTree::Read(roots.Root(name)) == (old != before.end() ? old->second : bytes)) << name;
  }
  std::vector<std::string> temporaries;
  CollectTemporaries(roots.Root(), &temporaries);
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
