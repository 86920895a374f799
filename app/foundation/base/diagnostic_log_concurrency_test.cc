// Eight threads of this process and two other processes append to one event log at once:
// every line must come out whole and exactly once.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <thread>

#include "app/foundation/base/diagnostic_log.h"
#include "app/foundation/base/diagnostic_log_line_matcher_for_test.h"
#include "platform/sys/user_folders.h"
#include "platform/testing/scoped_folders.h"
#include "platform/testing/temp_tree.h"

// Runs twelve writers against one log file and then checks that no line was torn, lost or doubled.
// The test starts this same binary twice as a child, narrowed by a gtest filter to the disabled
// writer test, and hands it the log folder and a writer name through environment variables. Parent
// and children have only the file in common, so both sides set their program folder to the same
// directory. The file is read back after the parent's threads are joined and both children are
// reaped.
extern char** environ;

namespace sarnovel {
namespace {

constexpr char kChildFolderVar[] = "BREVALO_TEST_LOG_CHILD_FOLDER";
constexpr char kChildNameVar[] = "BREVALO_TEST_LOG_CHILD_NAME";
constexpr int kLinesPerWriter = 40;
constexpr int kParentThreads = 8;
constexpr int kChildThreads = 2;

// Details of varied length (up to ~3 KiB) so a torn write would show.
void WriteLines(const std::string& writer, int* failures) {
  for (int i = 0; i < kLinesPerWriter; ++i) {
    // The pad runs from 0 to 2931 bytes (i=3 gives 2931, i=4 wraps to 908), which keeps the detail
    // under the 4096-byte field limit, so it is never cut.
    const std::string detail = "writer=" + writer + " seq=" + std::to_string(i) +
                               " pad=" + std::string(static_cast<size_t>((i * 977) % 3000), 'p');
    if (!LogDiagnosticEvent(i % 3, "concurrency.line", detail)) ++*failures;
  }
}

void WriteFromThreads(const std::string& prefix, int threads, int* failures) {
  // Sized before the first thread starts, because each thread keeps a pointer to its own slot;
  // separate slots need no lock and are summed after the joins.
  std::vector<int> fails(static_cast<size_t>(threads), 0);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back(WriteLines, prefix + std::to_string(t), &fails[static_cast<size_t>(t)]);
  }
  for (auto& th : pool) th.join();
  for (int f : fails) *failures += f;
}

// The writer process: disabled in an ordinary run, started by the parent test with the variables
// set.
TEST(DISABLED_DiagnosticLogChild, WriteLinesWhenStartedByTheConcurrencyTest) {
  const char* folder = std::getenv(kChildFolderVar);
  const char* name = std::getenv(kChildNameVar);
  ASSERT_NE(folder, nullptr);
  ASSERT_NE(name, nullptr);
  platform::FolderInputs in;
  in.program_folder = folder;
  const platform::testing::ScopedFolders folders(in);
  int failures = 0;
  WriteFromThreads(name, kChildThreads, &failures);
  EXPECT_EQ(failures, 0);
}

pid_t SpawnChild(const std::string& folder, const std::string& name) {
  std::vector<std::string> env_s;
  for (char** e = environ; *e; ++e) env_s.emplace_back(*e);
  env_s.push_back(std::string(kChildFolderVar) + "=" + folder);
  env_s.push_back(std::string(kChildNameVar) + "=" + name);
  std::vector<char*> envp;
  // Pointers are taken once env_s is complete: a later push_back could move the strings and leave
  // these dangling.
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe = platform::ExecutablePath();
  // The filter does not match the parent test, so a child cannot start children of its own.
  std::string filter = "--gtest_filter=DISABLED_DiagnosticLogChild.*";
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {exe.data(), filter.data(), disabled.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  return pid;
}

TEST(DiagnosticLogConcurrency, ThreadsAndProcessesLeaveOnlyWholeLines) {
  platform::testing::TempTree tree;
  const std::string folder = tree.Folder("prog");
  platform::FolderInputs in;
  in.program_folder = folder;
  const platform::testing::ScopedFolders folders(in);

  const pid_t a = SpawnChild(folder, "childA-");
  const pid_t b = SpawnChild(folder, "childB-");
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  int failures = 0;
  WriteFromThreads("parent-", kParentThreads, &failures);
  for (const pid_t kid : {a, b}) {
    int status = 0;
    ASSERT_EQ(::waitpid(kid, &status, 0), kid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(failures, 0);

  const std::string text = platform::testing::TempTree::Read(folder + "/virusdb-download.log");
  std::set<std::string> seen;
  size_t start = 0;
  size_t lines = 0;
  while (start < text.size()) {
    const size_t nl = text.find('\n', start);
    ASSERT_NE(nl, std::string::npos) << "unterminated tail";
    const std::string line = text.substr(start, nl + 1 - start);
    start = nl + 1;
    ++lines;
    ASSERT_TRUE(IsDiagnosticLogLine(line)) << line.substr(0, 200);
    // The key is the text before the pad, such as "writer=childA-0 seq=7", and is unique to one
    // written line.
    const size_t w = line.find("writer=");
    const size_t pad = line.find(" pad=");
    ASSERT_TRUE(w != std::string::npos && pad != std::string::npos);
    EXPECT_TRUE(seen.insert(line.substr(w, pad - w)).second) << "duplicate " << line.substr(w, pad - w);
  }
  // 8 + 2 * 2 = 12 writers of 40 lines make 480; reaching that count without a duplicate key means
  // none is missing.
  const size_t writers = kParentThreads + 2 * kChildThreads;
  EXPECT_EQ(lines, writers * kLinesPerWriter);
  EXPECT_EQ(seen.size(), writers * kLinesPerWriter);
}

}  // namespace
}  // namespace sarnovel
