// An install interrupted at any point, by a kill or by a power loss, leaves the previous or the
// new generation active and the next install clean.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "app/virus/testing/virus_db_test_support.h"
#include "app/virus/virus_db_store.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::virus {
namespace {

using namespace sarnovel::virus::testing;
using platform::testing::TempTree;

std::string Tag(const std::string& contents) { return contents.substr(4); }  // "sig-X" -> "X"

// Empty when the store at `root` is sound after an interruption: the active folder is a
// generation whose "main.cvd" is one of `allowed` (with its own manifest), each pointer is
// absent or one accepted name and LF, and one more install leaves no pending folder or staging.
std::string CheckStore(const std::string& root, const std::vector<std::string>& allowed) {
  const std::string active = N(ResolveActiveVirusDbDirIn(W(root), u""));
  if (active.rfind(root + "/.versions/generation-", 0) != 0) return "active folder is '" + active + "'";
  if (active.find(".pending") != std::string::npos) return "active folder is pending: " + active;
  const std::string contents = TempTree::Read(active + "/main.cvd");
  if (std::find(allowed.begin(), allowed.end(), contents) == allowed.end())
    return "active main.cvd is '" + contents + "'";
  VirusDbManifest manifest;
  if (!ReadVirusDbManifest(W(active), manifest) || manifest.tag != Tag(contents)) {
    return "manifest does not belong to main.cvd '" + contents + "'";
  }
  for (const char* pointer : {"/current.generation", "/current.generation.bak"}) {
    if (!Exists(root + pointer)) continue;
    const std::string text = TempTree::Read(root + pointer);
    if (text.empty() || text.back() != '\n' || !IsVirusDbGenerationName(text.substr(0, text.size() - 1))) {
      return std::string(pointer) + " holds '" + text + "'";
    }
  }
  if (const std::string e = InstallOnce(root, "sig-next", "next"); !e.empty()) return "next install: " + e;
  if (TempTree::Read(N(ResolveActiveVirusDbDirIn(W(root), u"")) + "/main.cvd") != "sig-next")
    return "next install not active";
  if (Exists(root + "/.staging")) return "staging left after the next install";
  for (const std::string& name : ListNames(root + "/.versions")) {
    if (name.find(".pending") != std::string::npos) return "pending left after the next install: " + name;
  }
  return std::string();
}

// The number of file operations one install of "sig-B" over "sig-A" takes.
uint64_t CountInstallOperations() {
  TempTree tree;
  const std::string root = tree.Path("store");
  EXPECT_EQ(InstallOnce(root, "sig-A", "A"), "");
  RecordingFileOps counter;
  EXPECT_EQ(InstallOnce(root, "sig-B", "B", &counter), "");
  return counter.count;
}

TEST(VirusDbCrashTest, KilledAtEveryFileOperation) {
  const uint64_t operations = CountInstallOperations();
  ASSERT_GT(operations, 10u);
  for (uint64_t n = 1; n <= operations + 1; ++n) {
    SCOPED_TRACE("killed at operation " + std::to_string(n) + " of " + std::to_string(operations));
    TempTree tree;
    const std::string root = tree.Path("store");
    ASSERT_EQ(InstallOnce(root, "sig-A", "A"), "");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      RecordingFileOps killer;
      killer.kill_at = n;
      ::_exit(InstallOnce(root, "sig-B", "B", &killer).empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (n <= operations) {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    } else {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(CheckStore(root, {"sig-A", "sig-B"}), "");
  }
}

TEST(VirusDbCrashTest, KilledAtRandomTimes) {
  TempTree tree;
  const std::string root = tree.Path("store");
  ASSERT_EQ(InstallOnce(root, "sig-first", "first"), "");
  std::mt19937 random(20261213);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0;; ++i) {
        const std::string tag = std::to_string(round) + "x" + std::to_string(i);
        if (!InstallOnce(root, "sig-" + tag, tag).empty()) ::_exit(1);
      }
    }
    ::usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(random));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the installing child failed on its own";
    // Any generation the child or the previous round installed may be active; its main.cvd
    // must be the one installed with its manifest.
    const std::string active = N(ResolveActiveVirusDbDirIn(W(root), u""));
    VirusDbManifest manifest;
    ASSERT_TRUE(ReadVirusDbManifest(W(active), manifest)) << active;
    EXPECT_EQ(CheckStore(root, {"sig-" + manifest.tag}), "");
  }
}

// Records two installs ("sig-B", then "sig-C") over a store holding "sig-A" and checks the
// store that a power loss after each recorded operation would leave. Returns the first fault.
std::string PowerLossAtEveryOperation(bool (*drop_sync)(const std::string&)) {
  TempTree tree;
  const std::string root = tree.Path("store");
  EXPECT_EQ(InstallOnce(root, "sig-A", "A"), "");
  const PowerLossModel durable(root);
  RecordingFileOps recorder;
  recorder.drop_sync = drop_sync;
  EXPECT_EQ(InstallOnce(root, "sig-B", "B", &recorder), "");
  const size_t first_install_ops = recorder.ops.size();
  EXPECT_EQ(InstallOnce(root, "sig-C", "C", &recorder), "");

  for (size_t crash = 0; crash <= recorder.ops.size(); ++crash) {
    PowerLossModel model = durable;
    for (size_t i = 0; i < crash; ++i) model.Apply(recorder.ops[i]);
    const std::string disk = tree.Path("disk-" + std::to_string(crash));
    ::mkdir(disk.c_str(), 0755);
    model.Materialize(disk);
    const std::vector<std::string> allowed = crash <= first_install_ops ? std::vector<std::string>{"sig-A", "sig-B"}
                                                                        : std::vector<std::string>{"sig-B", "sig-C"};
    if (const std::string fault = CheckStore(disk, allowed); !fault.empty()) {
      return "power loss after operation " + std::to_string(crash) + ": " + fault;
    }
  }
  return std::string();
}

TEST(VirusDbCrashTest, PowerLossAtEveryOperationLeavesAUsableGeneration) {
  EXPECT_EQ(PowerLossAtEveryOperation(nullptr), "");
}

TEST(VirusDbCrashTest, WithoutFlushingTheGenerationAPowerLossLosesTheDatabase) {
  // The flushes that make a generation durable before a pointer names it: its main.cvd, its
  // pending folder and ".versions".
  auto generation_flushes = [](const std::string& path) {
    return path.ends_with("/main.cvd") || path.ends_with("/.versions") || path.ends_with(".pending");
  };
  const std::string fault = PowerLossAtEveryOperation(generation_flushes);
  EXPECT_NE(fault, "");
  std::printf("without the flushes: %s\n", fault.c_str());
}

}  // namespace
}  // namespace sarnovel::virus
