#include "app/shell/restart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "app/foundation/testing/fake_environment.h"
#include "platform/sys/process_spawn.h"
#include "platform/testing/temp_tree.h"

namespace sarnovel::shell {
namespace {

// The probe restarts itself once: the old process ends with 0, a new one (another pid) starts
// without arguments, finds the environment handed on, holds the instance lock and keeps the
// process name ("ps" and "top" show the program, not "exe").
TEST(Restart, TheProgramStartsAgainAndTheNewProcessHoldsTheLock) {
  platform::testing::TempTree tree;
  ::mkdir(tree.Path("run").c_str(), 0700);
  const std::string out = tree.Path("starts.txt");
  ::setenv("XDG_RUNTIME_DIR", tree.Path("run").c_str(), 1);
  ::setenv("RESTART_PROBE_OUT", out.c_str(), 1);
  ::unsetenv("RESTART_PROBE_GENERATION");

  platform::SpawnedProcess first;
  ASSERT_EQ(platform::SpawnProcess(RESTART_PROBE, {}, platform::SpawnStdio{-1, -1, 2}, &first), 0);
  int status = -1;
  ASSERT_EQ(platform::WaitForProcess(first, 60000, &status), platform::WaitResult::kExited);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // The new process is no child of ours: wait for its line.
  std::vector<std::string> lines;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    lines.clear();
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() >= 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(lines.size(), 2u);
  const std::regex line(R"((\d) pid=(\d+) lock=(\d) comm=(.*))");
  std::smatch a, b;
  ASSERT_TRUE(std::regex_match(lines[0], a, line)) << lines[0];
  ASSERT_TRUE(std::regex_match(lines[1], b, line)) << lines[1];
  EXPECT_EQ(a[1], "1");
  EXPECT_EQ(std::stoi(a[2]), first.pid);
  EXPECT_EQ(a[3], "1");
  EXPECT_EQ(b[1], "2");
  EXPECT_NE(b[2], a[2]);
  EXPECT_EQ(b[3], "1");
  EXPECT_EQ(b[4], a[4]);
  EXPECT_NE(b[4], "exe");
  ::unsetenv("RESTART_PROBE_OUT");
  ::unsetenv("XDG_RUNTIME_DIR");
}

// The program's steps start through the environment with the standard descriptors, hand back
// its error, and keep no descriptor of a started child.
TEST(Restart, StepsStartThroughTheEnvironment) {
  struct Start {
    std::string program;
    std::vector<std::string> args;
    int in, out, err;
  };
  std::vector<Start> starts;
  int result = 0;
  int given_pidfd = -1;
  sarnovel::testing::FakeEnvironment env;
  env.SetSpawner([&](const std::string& program, const std::vector<std::string>& args,
                     const platform::SpawnStdio& stdio, platform::SpawnedProcess* child) {
    starts.push_back({program, args, stdio.in, stdio.out, stdio.err});
    if (result == 0) {
      given_pidfd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      child->pid = 4242;
      child->pidfd = given_pidfd;
    }
    return result;
  });
  const RestartSteps steps = SystemRestartSteps(env);
  EXPECT_EQ(steps.spawn("/opt/brevalo/brevalo", {}), 0);
  ASSERT_GE(given_pidfd, 0);
  EXPECT_EQ(::fcntl(given_pidfd, F_GETFD), -1) << "the child's pidfd is left open";
  result = ENOENT;
  EXPECT_EQ(steps.spawn("/gone", {"x"}), ENOENT);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].program, "/opt/brevalo/brevalo");
  EXPECT_TRUE(starts[0].args.empty());
  EXPECT_EQ(std::vector<int>({starts[0].in, starts[0].out, starts[0].err}), std::vector<int>({0, 1, 2}));
  EXPECT_EQ(starts[1].args, std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace sarnovel::shell
